#pragma once

#include "core/enum_table.h"
#include "core/exception.h"

#include <QString>

namespace inkshade {

// Why a file is refused when it is opened. Every value has a Japanese message that the user is
// shown after the file's name.
enum class DocumentLoadError { unreadable, animatedImage, extremeAspect, noTextLayer };

template <>
struct EnumTable<DocumentLoadError> {
    static constexpr std::string_view type = "DocumentLoadError";
    // Each value's name and its message.
    static constexpr std::array<EnumMessageEntry, 4> entries{{
        {"unreadable", u"ファイルを読み込めませんでした"},
        {"animatedImage",
         u"アニメーションする画像は未対応です（GIF・APNG）。1コマずつ画像に書き出してから読み込んでください"},
        {"extremeAspect",
         u"縦横比が極端な画像は文字を読み取れません（長いスクロールショットなど）。分割してから読み込んでください"},
        {"noTextLayer", u"文字を読み取れませんでした（画像が粗い・傾いていると読み取れないことがあります）"},
    }};
};
static_assert(enumCount<DocumentLoadError> == indexOf(DocumentLoadError::noTextLayer) + 1);

inline constexpr int kDocumentLoadErrorCount = enumCount<DocumentLoadError>;

// Carries a `DocumentLoadError` to the application. Text form: "DocumentLoadException: " and the
// reason's message (`message(error)`); `valueName` and `toString` give the reason's name.
class DocumentLoadException : public ReasonException<DocumentLoadError> {
public:
    explicit DocumentLoadException(DocumentLoadError error)
        : ReasonException(QStringLiteral("DocumentLoadException"), error) {}
};

}  // namespace inkshade
