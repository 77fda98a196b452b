#pragma once

#include "host/bundle_config.h"
#include "host/update_checker.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QNetworkAccessManager;
class QSettings;

namespace inkshade::host {

// The host's launch logic: decides from the configuration whether updates are offered, starts the
// updater and adds its menu item. Checking for updates never installs or runs anything.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // How results reach the person: (title, text).
    using Tell = std::function<void(const QString&, const QString&)>;

    AppDelegate(BundleConfig config, QSettings& state, QString downloadDir, Tell tell, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Called once before the window is shown: without configuration nothing happens; otherwise the
    // updater starts (an automatic check at most once a day) and its menu item goes into
    // `applicationMenu` at index 1.
    void applicationWillFinishLaunching(QMenu* applicationMenu);

    bool updatesConfigured() const { return config_.updatesConfigured(); }
    bool hasUpdater() const { return checker_ != nullptr; }

    // The check the person asks for: every outcome is told.
    QCoro::Task<UpdateResult> checkForUpdates();
    // The automatic check: skipped when one ran within the last day; only a ready update is told.
    QCoro::Task<void> checkAutomatically();

    static constexpr const char* kLastCheckKey = "updates/lastAutomaticCheck";

private:
    void installUpdateMenuItem(QMenu* applicationMenu);

    BundleConfig config_;
    QSettings& state_;
    QString downloadDir_;
    Tell tell_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<UpdateChecker> checker_;
};

}  // namespace inkshade::host
