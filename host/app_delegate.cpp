/*
 * Offers updates only when the bundle configuration names both a feed and a key: it then builds a
 * network manager and an UpdateChecker, adds a menu item for manual checks and starts the
 * automatic check. Both checks await the same checker and report through `tell_`. The time of the
 * last automatic check is kept in the caller's QSettings, so the once-a-day limit holds across
 * launches.
 */
#include "host/app_delegate.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSettings>
#include <QVersionNumber>

namespace inkshade::host {

AppDelegate::AppDelegate(BundleConfig config, QSettings& state, QString downloadDir, Tell tell, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      state_(state),
      downloadDir_(std::move(downloadDir)),
      tell_(std::move(tell)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationWillFinishLaunching(QMenu* applicationMenu) {
    // Without a feed and a key, `network_` and `checker_` stay null, so `hasUpdater()` is false
    // and both checks return at once.
    if (!updatesConfigured()) return;
    network_ = std::make_unique<QNetworkAccessManager>();
    // `checker_` holds a reference to `*network_`; it is declared after `network_`, so it is
    // destroyed first.
    checker_ = std::make_unique<UpdateChecker>(*network_, QUrl(config_.feedUrl), config_.publicKey,
                                               QVersionNumber::fromString(QCoreApplication::applicationVersion()),
                                               downloadDir_);
    installUpdateMenuItem(applicationMenu);
    checkAutomatically();
}

void AppDelegate::installUpdateMenuItem(QMenu* applicationMenu) {
    if (!applicationMenu) return;
    auto* item = new QAction(QStringLiteral("アップデートを確認…"), applicationMenu);
    item->setMenuRole(QAction::ApplicationSpecificRole);
    connect(item, &QAction::triggered, this, [this] { checkForUpdates(); });
    const QList<QAction*> actions = applicationMenu->actions();
    // The application menu holds about, separator and quit, so inserting before `actions[1]` puts
    // the item right after about; with fewer than two actions, nullptr appends it.
    applicationMenu->insertAction(actions.size() > 1 ? actions[1] : nullptr, item);
}

QCoro::Task<UpdateResult> AppDelegate::checkForUpdates() {
    if (!checker_) co_return UpdateResult{};
    QPointer<AppDelegate> self(this);
    UpdateResult result = co_await checker_->check();
    // If the delegate was destroyed during the wait, the result is still returned but `tell_` is
    // not called.
    if (!self) co_return result;
    tell_(QStringLiteral("アップデート"), result.message);
    co_return result;
}

QCoro::Task<void> AppDelegate::checkAutomatically() {
    if (!checker_) co_return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime last = state_.value(QLatin1String(kLastCheckKey)).toDateTime();
    // A check 23 hours ago skips this one and 25 hours ago lets it run; a stored time later than
    // now does not skip it.
    if (last.isValid() && last <= now && last.secsTo(now) < 24 * 60 * 60) co_return;
    // The time is stored before checking, so a failed or interrupted check still counts as the
    // day's check.
    state_.setValue(QLatin1String(kLastCheckKey), now);
    state_.sync();
    QPointer<AppDelegate> self(this);
    const UpdateResult result = co_await checker_->check();
    if (!self) co_return;
    if (result.outcome == UpdateResult::Outcome::ready) tell_(QStringLiteral("アップデート"), result.message);
}

}  // namespace inkshade::host
