#pragma once

#include "core/exception.h"

#include <QString>

namespace inkshade {

// Why a file is refused when it is opened. Every value has a Japanese message that the user is
// shown after the file's name.
enum class DocumentLoadError { unreadable, animatedImage, extremeAspect, noTextLayer };

inline constexpr int kDocumentLoadErrorCount = 4;

// The Japanese message shown to the user.
QString message(DocumentLoadError error);
// "unreadable" and so on.
QString valueName(DocumentLoadError error);
// "DocumentLoadError.unreadable" and so on.
QString toString(DocumentLoadError error);

// Carries a `DocumentLoadError` to the application. Text form: "DocumentLoadException: " and the
// error's message.
class DocumentLoadException : public Exception {
public:
    explicit DocumentLoadException(DocumentLoadError error);

    DocumentLoadError error() const noexcept { return error_; }

private:
    DocumentLoadError error_;
};

}  // namespace inkshade
