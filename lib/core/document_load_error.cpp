/*
 * Builds a DocumentLoadException whose message is the Japanese text of its load error.
 */
#include "core/document_load_error.h"

namespace inkshade {

DocumentLoadException::DocumentLoadException(DocumentLoadError error)
    : Exception(QStringLiteral("DocumentLoadException"), inkshade::message(error)), error_(error) {}

}  // namespace inkshade
