#pragma once

#include <QString>

namespace inkshade {

// The class name, without namespaces, of the exception being handled ("NERException"); for use
// inside a catch handler. "unknown" outside one.
QString currentFailureName();

}  // namespace inkshade
