#pragma once

#include "core/exception.h"

namespace inkshade {

// A failure of the named-entity model's data: a vocabulary without its special tokens, a model
// output that is not the expected one. Declared apart from the detector so that the tokenizer,
// which the detector builds on, can raise it.
class NERException : public Exception {
public:
    explicit NERException(QString message) : Exception(QStringLiteral("NERException"), std::move(message)) {}
};

}  // namespace inkshade
