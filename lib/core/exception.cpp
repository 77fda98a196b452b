/*
 * Composes an exception's text form once, at construction, and keeps its UTF-8 bytes so what() can
 * return them for as long as the exception lives.
 */
#include "core/exception.h"

namespace inkshade {

Exception::Exception(QString kind, QString message)
    : kind_(std::move(kind)), message_(std::move(message)),
      text_(message_.isEmpty() ? kind_ : kind_ + QStringLiteral(": ") + message_), utf8_(text_.toUtf8()) {}

}  // namespace inkshade
