#pragma once

#include "ui/dialogs.h"

#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace inkshade {

class InferenceBridge;

// The services of the platform that the host hands to the application library. Anything left
// unset is replaced by the library's own default, except the inference bridge, which is required.
struct PlatformServices {
    // The window that takes dropped files.
    QWidget* dropTarget = nullptr;
    // The file dialogs and the final check.
    std::function<std::unique_ptr<Dialogs>()> makeDialogs;
    // The bridge that runs the models (required); the host owns it and shuts it down after the
    // window, before static destruction.
    InferenceBridge* inferenceBridge = nullptr;
    // Opens a link in the desktop's browser.
    std::function<bool(const QUrl&)> openUrl;
};

}  // namespace inkshade
