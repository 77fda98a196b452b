#include "core/document_load_error.h"

namespace inkshade {

QString message(DocumentLoadError error) {
    switch (error) {
    case DocumentLoadError::unreadable:
        return QStringLiteral("ファイルを読み込めませんでした");
    case DocumentLoadError::animatedImage:
        return QStringLiteral("アニメーションする画像は未対応です（GIF・APNG）。1コマずつ画像に書き出してから読み込んでください");
    case DocumentLoadError::extremeAspect:
        return QStringLiteral("縦横比が極端な画像は文字を読み取れません（長いスクロールショットなど）。分割してから読み込んでください");
    case DocumentLoadError::noTextLayer:
        return QStringLiteral("文字を読み取れませんでした（画像が粗い・傾いていると読み取れないことがあります）");
    }
    return {};
}

QString valueName(DocumentLoadError error) {
    switch (error) {
    case DocumentLoadError::unreadable: return QStringLiteral("unreadable");
    case DocumentLoadError::animatedImage: return QStringLiteral("animatedImage");
    case DocumentLoadError::extremeAspect: return QStringLiteral("extremeAspect");
    case DocumentLoadError::noTextLayer: return QStringLiteral("noTextLayer");
    }
    return {};
}

QString toString(DocumentLoadError error) {
    return QStringLiteral("DocumentLoadError.") + valueName(error);
}

DocumentLoadException::DocumentLoadException(DocumentLoadError error)
    : Exception(QStringLiteral("DocumentLoadException: ") + message(error)), error_(error) {}

}  // namespace inkshade
