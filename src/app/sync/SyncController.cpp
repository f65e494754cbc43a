/*
 * Connects the application to the sync engine. setUp reads the configuration, claims and prepares
 * the sync folder, starts the engine and then the local file observer, in that order. The engine
 * reports statuses, item states and events from its own threads. Statuses and events are moved
 * onto the main thread; there they are held back while offline or signed out, or shown through the
 * observable properties and notifications. Item statuses are gathered under statusMutex_ and sent
 * to the extensions by one serial queue, and pushToExtensions hands its messages to that same
 * queue after them. A disk-space shortage pauses syncing, and a timer then probes the free space
 * on a worker queue until syncing can resume.
 */
#include "app/sync/SyncController.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <utility>

#include <sys/statvfs.h>

#include "app/common/AppActions.h"
#include "app/common/LogChannels.h"
#include "app/config/Api.h"
#include "app/core/BusinessFacadeHolder.h"
#include "app/core/OVPathResolver.h"
#include "app/core/ReachabilityController.h"
#include "app/core/SettingsController.h"
#include "app/core/SyncFolderPaths.h"
#include "app/core/UserController.h"
#include "app/sync/CommServer.h"
#include "app/sync/FinderSidebarController.h"
#include "app/sync/FolderIcon.h"
#include "app/sync/IgnoreRules.h"
#include "app/sync/ObjCSyncError.h"
#include "app/sync/ObjCSyncQueueCount.h"
#include "app/sync/SyncControllerDelegate.h"
#include "app/sync/SyncErrorTexts.h"
#include "app/sync/SyncExtensionController.h"
#include "app/sync/SyncStatusImages.h"
#include "frameworks/business/BusinessFacade.h"
#include "frameworks/sync/SyncFacade.h"
#include "frameworks/sync/SyncFileSystem.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/notifications/NotificationCenter.h"

namespace {

// How long an item's status may wait for others to be pushed with it.
constexpr int statusGatheringMs = 20;

// Null when no engine is set up; every caller below checks for that before using it.
SyncFacade* engineFacade() { return BusinessFacadeHolder::facade().syncFacade(); }

// Builds a fresh settings controller on each call, so the answer reflects the settings as they are
// now.
bool isAlreadyLaunched() { return SettingsController().settings()->isAlreadyLaunched(); }

// A URL the configuration can use: absolute, with a scheme and a host.
std::optional<QUrl> configurationURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
    return url;
}

// None when nobody is signed in. The copy kept in userName_ feeds isRegularItem's check for the
// user's own folder.
std::optional<QString> userNameOf(const UserController& controller) {
    if (const auto user = controller.user()) return user->name();
    return std::nullopt;
}

// Each service function left empty is filled from defaultServices, so a caller can replace only
// some of them. createAccountInfoFile is not among these, because its default needs the controller
// itself; the constructor fills it.
SyncController::Services withDefaults(SyncController::Services services) {
    const SyncController::Services defaults = SyncController::defaultServices();
    if (!services.syncFolderPath) services.syncFolderPath = defaults.syncFolderPath;
    if (!services.updateFinderSidebar) services.updateFinderSidebar = defaults.updateFinderSidebar;
    if (!services.startLocalChangesObserver) services.startLocalChangesObserver = defaults.startLocalChangesObserver;
    if (!services.setFolderIcon) services.setFolderIcon = defaults.setFolderIcon;
    if (!services.freeDiskSpace) services.freeDiskSpace = defaults.freeDiskSpace;
    return services;
}

}  // namespace

// Runs with every default service.
SyncController::SyncController(CommServer* commServer, QuotaController& quotaController,
                               UserController& userController, ReachabilityController& reachabilityController,
                               QObject* parent)
    : SyncController(commServer, quotaController, userController, reachabilityController, defaultServices(),
                     parent) {}

// Until the engine reports, the status item shows the offline image and the disconnected text.
SyncController::SyncController(CommServer* commServer, QuotaController& quotaController,
                               UserController& userController, ReachabilityController& reachabilityController,
                               Services services, QObject* parent)
    : QObject(parent),
      services_(withDefaults(std::move(services))),
      syncStatusImage_(SyncStatusImages::icon(SyncStatusImages::statusBarOffline)),
      syncStatusImageName_(SyncStatusImages::statusBarOffline),
      queueCount_(new ObjCSyncQueueCount(this)),
      syncStatusDescription_(LocalizationController().mbMenuItemSyncStatusDisconnected()),
      commServer_(commServer),
      pathResolver_(OVPathResolver::shared()),
      fileSystemMetadataController_(userController),
      quotaController_(quotaController),
      userController_(userController),
      reachabilityController_(reachabilityController),
      notificationController_(std::make_unique<UserNotificationController>(NotificationCenter::current())),
      userName_(userNameOf(userController)),
      pushQueue_(std::make_unique<SerialQueue>(QStringLiteral("SyncController.extensionPushes"))) {
    // The timer only runs while syncing is paused for disk space; pauseForDiskSpace starts it and
    // endDiskSpacePause stops it.
    diskSpaceTimer_ = new QTimer(this);
    // A zero or negative interval from the services becomes 1 ms, so the timer still fires.
    diskSpaceTimer_->setInterval(std::max(1, services_.diskSpaceCheckIntervalMs));
    connect(diskSpaceTimer_, &QTimer::timeout, this, [this] { checkDiskSpace(); });
    // The default captures this controller because it calls the metadata controller that the
    // controller owns.
    if (!services_.createAccountInfoFile) {
        services_.createAccountInfoFile = [this](const QString& path) {
            fileSystemMetadataController_.createAccountInfoFile(path);
        };
    }
    // The destructor clears this delegate again before the controller goes.
    notificationController_->setDelegate(this);
    notificationController_->startDispatchTimer();
    // The desktop's theme change reaches the application as a change of its palette.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    // The connection is kept so that the destructor can break it explicitly.
    observation_ = connect(&userController_, &UserController::userChanged, this, [this] { userDidChange(); });
    // A status held back is shown as soon as what held it back is over, not only at the next
    // sign-in: the network returning, or the user becoming available after onboarding.
    connect(&reachabilityController_, &ReachabilityController::isConnectedChanged, this,
            [this] { presentCachedSyncStatus(); });
    // Each of the three user-state signals gets its own connection to the same replay of a
    // held-back status.
    for (auto signal : {&UserController::isAvailableChanged, &UserController::isLoggedInChanged,
                        &UserController::isOnboardingChanged})
        connect(&userController_, signal, this, [this] { presentCachedSyncStatus(); });
}

SyncController::~SyncController() {
    // The event filter is removed first, so a palette change during teardown no longer reaches
    // interfaceThemeChanged.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    disconnect(observation_);
    // A look at the disk still under way finishes here; its answer finds the controller gone.
    diskSpaceTimer_->stop();
    diskSpaceQueue_.reset();
    // The observer feeds the engine's listener, so it stops before the engine is torn down below.
    if (localChangesListener_) localChangesListener_->stop();
    localChangesListener_.reset();
    // The engine reports to this controller from its own threads: it stops before the controller goes.
    BusinessFacadeHolder::facade().tearDownSync(this);
    // Every push already handed over is still sent, while the server is certainly alive.
    pushQueue_.reset();
    // Runs last, after every push has been sent.
    notificationController_->setDelegate(nullptr);
}

// MARK: - Set-up and control

void SyncController::setUp() {
    // Counts every call, including those that return early below.
    ++setUpCount_;
    // A new set-up starts the engine afresh: whatever paused the old one is over.
    noteSyncChoice();
    // Shared by every exit where settings or configuration are missing or unusable, and by a root
    // folder that cannot be created.
    const auto presentPreferencesGone = [this] {
        if (delegate_) delegate_->presentPreferencesGoneAlert();
    };

    // Without an earlier launch there are no settings to build a configuration from.
    if (!isAlreadyLaunched()) return presentPreferencesGone();
    const std::unique_ptr<ApiProtocol> api = configuration(Api::orvella);
    const std::optional<QUrl> apiBaseURL = configurationURL(api->apiBaseURL());
    const std::optional<QUrl> chunkSizeURL = configurationURL(api->endPointChunkSize().absoluteURL());
    // Both the base URL and the chunk-size URL must be absolute with a scheme and a host, or
    // nothing is set up.
    if (!apiBaseURL || !chunkSizeURL) return presentPreferencesGone();
    const std::optional<QString> path = services_.syncFolderPath();
    if (!path) return presentPreferencesGone();
    // Before the engine sees the folder: syncing another account's folder would upload its files
    // into this account and delete there what this one lacks.
    if (!claimSyncFolder(*path)) return;

    SyncFacadeConfiguration configuration;
    configuration.websocketBaseURL = *apiBaseURL;
    configuration.rootDirectoryLocalURL = *path;
    configuration.syncStatusDelegate = this;
    configuration.conflictSuffix = localizationController_.ssFileSuffixConflict();
    configuration.chunkSizeURL = *chunkSizeURL;
    configuration.minimumFreeDiskSpace = minimumFreeDiskSpace;
    // Kept for the disk-space probe and its log lines, which must look at the same folder the
    // engine was given.
    configuredSyncFolder_ = *path;
    // diskSpaceChecked measures room against this figure, so resuming uses the same minimum the
    // engine keeps.
    configuredMinimumFreeDiskSpace_ = configuration.minimumFreeDiskSpace;
    // The error report and the factory reset find the engine's state there.
    configuration.dataDirectoryLocalURL = syncDataDirectoryPath().value_or(QString());

    BusinessFacade& facade = BusinessFacadeHolder::facade();
    // The old observer feeds the old engine, which the set-up replaces: it must stop first.
    if (localChangesListener_) {
        localChangesListener_->stop();
        localChangesListener_.reset();
    }
    // A failed set-up does not return here: the check for a null engine below decides whether the
    // rest goes on.
    try {
        facade.setUpSync(SyncFacadeImplementation::standard, configuration);
        setIsSyncEnabled(true);
        OVLOG_DEBUG(AppLog::setup(), QStringLiteral("Setup sync framework completed with configuration: ") +
                                         describe(configuration));
    } catch (const std::exception& error) {
        setIsSyncEnabled(false);
        OVLOG_ERROR(AppLog::setup(), QStringLiteral("Could not setup sync framework with configuration: ") +
                                         describe(configuration) + QStringLiteral(". Error: ") +
                                         QString::fromUtf8(error.what()));
    }

    OVLOG_DEBUG(AppLog::setup(), QStringLiteral("Setting up local changes listener with root path: \"") + *path +
                                     QStringLiteral("\"."));
    SyncFacade* engine = facade.syncFacade();
    if (!engine) {
        OVLOG_ERROR(AppLog::setup(), QStringLiteral("Error: The sync facade is nil."));
        setIsSyncEnabled(false);
        return;
    }

    // Only runs once an engine exists, so sidebar, icon and extension updates are never made for a
    // folder nothing syncs.
    if (const std::optional<QString> error = prepareRootFolder(*path)) {
        OVLOG_ERROR(AppLog::setup(), QStringLiteral("Failed creating the root folder. Error: ") + *error);
        return presentPreferencesGone();
    }

    LocalChangesListener& listener = engine->localChangesListener();
    if (localChangesListener_) {
        localChangesListener_->stop();
        localChangesListener_.reset();
    }
    // The engine's listener receives the observer's changes. The controller is the observer's
    // delegate, so a removed root folder reaches rootFolderRemoved.
    localChangesListener_ = services_.startLocalChangesObserver(*path, listener, *this);
}

// True means set-up may go on.
bool SyncController::claimSyncFolder(const QString& path) {
    // A folder yet to be made is made and marked for this account below, and something that is no
    // folder fails there; without a user the engine refuses to start anyway.
    if (!QFileInfo(path).isDir()) return true;
    const auto claim = fileSystemMetadataController_.claimSyncFolder(path);
    // A claim that could not be checked at all lets set-up proceed. Only a definite other-account
    // result or a damaged marker stops it.
    if (!claim.isSuccess() || claim.value() == OVSyncFolderClaim::usable) return true;
    OVLOG_ERROR(AppLog::setup(),
                (claim.value() == OVSyncFolderClaim::otherAccount
                     ? QStringLiteral("The folder \"%1\" belongs to another account; it is not synced.")
                     : QStringLiteral("The account marker of \"%1\" is damaged and the folder cannot be shown to "
                                      "belong to this account; it is not synced."))
                    .arg(path));
    // Stopped before the engine is torn down, as in the destructor.
    if (localChangesListener_) {
        localChangesListener_->stop();
        localChangesListener_.reset();
    }
    // An engine from an earlier set-up would go on syncing the folder now found to be foreign.
    BusinessFacadeHolder::facade().tearDownSync(this);
    setIsSyncEnabled(false);
    // The alert comes after syncing is disabled, so while it is up nothing touches the folder.
    if (delegate_) delegate_->presentSyncFolderNotOwnedAlert(path);
    return false;
}

// Returns an error text, or none on success.
std::optional<QString> SyncController::prepareRootFolder(const QString& path) {
    // Only a folder made here is restricted to its owner; an existing folder keeps its
    // permissions.
    if (!QFileInfo::exists(path)) {
        if (!QDir().mkpath(path)) return QStringLiteral("Cannot create the folder at ") + path;
        if (QString error = OVFileSystemMetadataController::makeItemOwnerExclusive(path); !error.isEmpty())
            return error;
    }
    // The steps from here on run on every set-up, also for an existing folder.
    services_.updateFinderSidebar(path);
    // The sidebar entry shows the folder's own icon, so the folder gets ours with it.
    services_.setFolderIcon(path, SyncStatusImages::finderSyncRootIcon);
    // Queued behind any item statuses already waiting, so the extensions see the new root after
    // the old statuses.
    pushToExtensions([path](CommServer& server) { server.sendUpdatedRootDirectoryToExtensions(path); });
    services_.createAccountInfoFile(path);
    return std::nullopt;
}

void SyncController::pauseSync() {
    // An explicit pause is a user choice: it ends any disk-space pause, so free space will not
    // resume syncing behind the user's back.
    noteSyncChoice();
    SyncFacade* engine = engineFacade();
    setIsSyncEnabled(false);
    // The engine is told the flag as just set, so the controller and the engine agree even when no
    // engine exists.
    if (engine) engine->setSyncEnabled(isSyncEnabled_);
}

void SyncController::toggleSync() {
    noteSyncChoice();
    SyncFacade* engine = engineFacade();
    // Without an engine the toggle cannot resume anything, so syncing is shown as disabled
    // whatever it was.
    if (!engine) return setIsSyncEnabled(false);
    setIsSyncEnabled(!isSyncEnabled_);
    engine->setSyncEnabled(isSyncEnabled_);
}

void SyncController::setSubscriptions(const std::vector<SelectiveSyncItem>& items) {
    if (SyncFacade* engine = engineFacade()) engine->setSubscriptions(items);
}

// None means there is no engine; an engine without errors gives an empty list instead.
std::optional<std::vector<std::shared_ptr<ObjCSyncError>>> SyncController::syncErrors() const {
    SyncFacade* engine = engineFacade();
    if (!engine) return std::nullopt;
    std::vector<std::shared_ptr<ObjCSyncError>> rows;
    for (const SyncErrorInfo& info : engine->syncErrors()) rows.push_back(std::make_shared<ObjCSyncError>(info));
    return rows;
}

// Comes from the observer's watch on its own queue.
void SyncController::rootFolderRemoved() {
    // The folder's watch reports from its own queue; the state it changes belongs to the main thread.
    QPointer<SyncController> self(this);
    MainQueue::runOrAsync([self] {
        if (!self) return;
        self->pauseSync();
        if (self->delegate_) self->delegate_->presentRootFolderMovedAlert();
    });
}

void SyncController::userDidChange() {
    {
        // The engine reads userName_ from its own threads through isRegularItem, hence the lock.
        std::lock_guard lock(userNameMutex_);
        userName_ = userNameOf(userController_);
    }
    replayCachedSyncStatus();
}

// The engine is asked to sync again even when no status was held back.
void SyncController::replayCachedSyncStatus() {
    if (!userController_.user() || !isAlreadyLaunched()) return;
    if (SyncFacade* engine = engineFacade()) engine->triggerSync();
    // Taken out before it is presented: a status the replay has to hold back again stays held.
    if (std::optional<SyncStatus> cached = std::exchange(cachedSyncStatus_, std::nullopt)) presentSyncStatus(*cached);
}

// Unlike replayCachedSyncStatus, this does nothing unless a status was held back, and it does not
// trigger a sync.
void SyncController::presentCachedSyncStatus() {
    if (!cachedSyncStatus_ || !userController_.user() || !isAlreadyLaunched()) return;
    presentSyncStatus(*std::exchange(cachedSyncStatus_, std::nullopt));
}

void SyncController::interfaceThemeChanged() { refreshFinderIntegration(); }

// The extension is disabled first and brought back after themeRefreshDelayMs. The folder icon is
// set again with it, so both are redrawn for the new theme.
void SyncController::refreshFinderIntegration() {
    const std::optional<QString> path = services_.syncFolderPath();
    if (!path) return;
    SyncExtensionController::shared().disableExtension();
    QPointer<SyncController> self(this);
    MainQueue::asyncAfter(services_.themeRefreshDelayMs, [self, folder = *path] {
        if (!self) return;
        self->services_.setFolderIcon(folder, SyncStatusImages::finderSyncRootIcon);
        SyncExtensionController::shared().updateExtensionState(self->userController_.isLoggedIn());
    });
}

// The base result is returned, so the event is only watched, never swallowed.
bool SyncController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
        interfaceThemeChanged();
    }
    return QObject::eventFilter(watched, event);
}

// MARK: - Observable properties

void SyncController::setIsSyncEnabled(bool value) {
    // Each setter emits its signal only on a real change, so repeated reports of the same status
    // do not wake bindings.
    if (isSyncEnabled_ == value) return;
    isSyncEnabled_ = value;
    emit isSyncEnabledChanged();
}

void SyncController::setSyncStatusImageName(const QString& name) {
    if (syncStatusImageName_ == name) return;
    syncStatusImageName_ = name;
    // The image is looked up again only when its name changes.
    syncStatusImage_ = SyncStatusImages::icon(name);
    emit syncStatusImageChanged();
}

void SyncController::setShowSyncingUIElements(bool value) {
    if (showSyncingUIElements_ == value) return;
    showSyncingUIElements_ = value;
    emit showSyncingUIElementsChanged();
}

void SyncController::setSyncStatusDescription(const QString& text) {
    if (syncStatusDescription_ == text) return;
    syncStatusDescription_ = text;
    emit syncStatusDescriptionChanged();
}

void SyncController::setDebugMessages(const QStringList& messages) {
    if (debugMessages_ == messages) return;
    debugMessages_ = messages;
    emit debugMessagesChanged();
}

const QString& SyncController::ignoreCharacterSet() const { return IgnoreRules::ignoreCharacters(); }

// MARK: - Sync status

void SyncController::syncStatusChanged(const SyncStatus& status) {
    // Called from the engine's threads. The status is copied into the task, so the engine's object
    // need not outlive the call.
    QPointer<SyncController> self(this);
    MainQueue::runOrAsync([self, status] {
        if (self) self->presentSyncStatus(status);
    });
}

// An offline status always passes the connectivity check, so the status item can show that it is
// disconnected.
void SyncController::presentSyncStatus(const SyncStatus& status) {
    // Only the most recent held-back status is kept. For example, progress and then an error while
    // disconnected leave only the error, shown once the network returns.
    if (!reachabilityController_.isConnected() && status.kind != SyncStatus::Kind::offline) {
        OVLOG_INFO(AppLog::syncStatus(),
                   QStringLiteral("Received ") + ::describe(status) + QStringLiteral(" while offline. Caching status"));
        cachedSyncStatus_ = status;
        return;
    }
    if (userController_.isAvailable() && userController_.isLoggedIn() && !userController_.isOnboarding()) {
        updateSyncStatus(status);
        // Notifications use the flag as it stood before this status; an interrupting status
        // silences only the ones after it.
        postStatusNotification(status, shouldReportSyncingStatus_);
        // Stays false until a progress report or a flagged syncing status sets it again in
        // updateSyncStatus.
        if (status.isInterruptingSync()) shouldReportSyncingStatus_ = false;
        return;
    }
    OVLOG_INFO(AppLog::syncStatus(), QStringLiteral("Received ") + ::describe(status) +
                                         QStringLiteral(" while user is logged out. Caching status"));
    cachedSyncStatus_ = status;
}

void SyncController::updateSyncStatus(const SyncStatus& status) {
    using Kind = SyncStatus::Kind;
    const LocalizationController& texts = localizationController_;
    switch (status.kind) {
    case Kind::syncing:
        // After an interruption, an unflagged syncing report is dropped and the error or pause
        // stays on screen.
        if (!status.flag && !shouldReportSyncingStatus_) return;
        setSyncStatusImageName(SyncStatusImages::statusBarSyncing);
        shouldReportSyncingStatus_ = true;
        setSyncStatusDescription(texts.mbMenuItemSyncStatusSyncingGeneral());
        return;
    case Kind::progress: {
        setSyncStatusImageName(SyncStatusImages::statusBarSyncing);
        queueCount_->setDownload(status.download);
        queueCount_->setUpload(status.upload);
        setShowSyncingUIElements(true);
        shouldReportSyncingStatus_ = true;
        // A direction counts only with work known and unfinished. Download 0 of 0 and upload 3 of
        // 5 unfinished give the syncing text. With neither direction transferring and no flag, the
        // previous text stays.
        const auto transferring = [](const SyncProgress& progress) {
            return progress.total != 0 && !progress.isFinished;
        };
        if (transferring(status.download) || transferring(status.upload) || status.flag)
            setSyncStatusDescription(texts.mbMenuItemSyncStatusSyncingGeneral());
        return;
    }
    // The image is left as it was; only the counts and the text change.
    case Kind::finishing:
        queueCount_->setDownload(status.download);
        queueCount_->setUpload(status.upload);
        setSyncStatusDescription(texts.mbMenuItemSyncStatusFinishing());
        OVLOG_DEBUG(AppLog::syncStatus(), QStringLiteral("Sync status: finishing"));
        return;
    case Kind::error: {
        setShowSyncingUIElements(false);
        setSyncStatusDescription(texts.mbMenuItemSyncStatusError());
        // An error without details counts as not interrupting, so it gets the active error image.
        const bool interrupts = status.error && status.error->shouldInterruptSync();
        setSyncStatusImageName(interrupts ? SyncStatusImages::statusBarErrorInactive
                                          : SyncStatusImages::statusBarErrorActive);
        OVLOG_ERROR(AppLog::framework(), ::describe(status));
        return;
    }
    case Kind::paused:
        setShowSyncingUIElements(false);
        setSyncStatusDescription(texts.mbMenuItemSyncStatusPaused());
        setSyncStatusImageName(SyncStatusImages::statusBarPaused);
        return;
    case Kind::upToDate:
        setShowSyncingUIElements(false);
        setSyncStatusDescription(texts.mbMenuItemSyncStatusUpToDate());
        setSyncStatusImageName(SyncStatusImages::statusBarDefault);
        return;
    case Kind::offline:
        setShowSyncingUIElements(false);
        setSyncStatusDescription(texts.mbMenuItemSyncStatusDisconnected());
        setSyncStatusImageName(SyncStatusImages::statusBarOffline);
        return;
    case Kind::preparing:
        setShowSyncingUIElements(false);
        setSyncStatusDescription(texts.mbMenuItemSyncStatusPreparing());
        setSyncStatusImageName(SyncStatusImages::statusBarSyncing);
        return;
    }
}

// lastSyncStatus_ holds the last status that got this far, whether or not it notified.
void SyncController::postStatusNotification(const SyncStatus& status, bool shouldReport) {
    using Kind = SyncStatus::Kind;
    if (lastSyncStatus_ == status) return;
    // A run of progress reports is one piece of work: only its first one may notify.
    if (lastSyncStatus_ && lastSyncStatus_->kind == Kind::progress && status.kind == Kind::progress) return;
    lastSyncStatus_ = status;

    const LocalizationController& texts = localizationController_;
    UserNotificationController& notifications = *notificationController_;
    switch (status.kind) {
    case Kind::progress:
        // Notifies only at the start: download 0 of 10 with upload 0 of 0 notifies, while 1 of 10
        // does not.
        if (status.download.completed == 0 && status.upload.completed == 0)
            notifications.deliverCoalescedNotification(texts.unSyncPreparingTitle(), texts.unSyncPreparingInformative(),
                                                       NotificationIdentifier::syncing);
        return;
    case Kind::error:
        // Running out of remote storage is reported even when ordinary reporting is off.
        if (status.error && status.error->kind == SyncError::Kind::insufficientRemoteStorage) {
            notifications.deliverCoalescedNotification(texts.unSyncUpsellTitle(), texts.unSyncUpsellInformative(),
                                                       NotificationIdentifier::criticalError);
        } else if (shouldReport) {
            // An error without a description gives an empty informative text.
            const QString description = status.error ? errorDescription(*status.error).value_or(QString()) : QString();
            notifications.deliverCoalescedNotification(texts.unSyncErrorTitle(), description,
                                                       NotificationIdentifier::error);
        }
        return;
    case Kind::upToDate:
        if (shouldReport)
            notifications.deliverCoalescedNotification(texts.unSyncSyncedTitle(), texts.unSyncSyncedInformative(),
                                                       NotificationIdentifier::synced);
        return;
    default: return;
    }
}

// The notification is recognised by its localized title, so the titles compared here must stay
// distinct from one another.
void SyncController::notificationActivated(const QString& title) {
    if (title == localizationController_.unSyncUpsellTitle()) {
        Workspace::openUrlText(localizationController_.unSyncUpsellURL());
        return;
    }
    // The doctor lists the items that did not sync and why.
    if (title == localizationController_.unSyncErrorTitle())
        Application::shared().sendAction(AppAction::showConnectionDoctor, this);
}

// MARK: - Items

void SyncController::itemStatusChanged(const QString& path, OVItemSyncStatus status) {
    OVLOG_DEBUG(AppLog::framework(), QStringLiteral("Status changed for item at URL: ") + path +
                                         QStringLiteral(" New status: ") + itemSyncStatusWord(status));
    // An empty root means the path is already complete.
    if (!commServer_) return;
    queueStatuses(QString(), {path}, status);
}

// Each path is relative to root and joined to it only for the log; the queue keeps the root and
// joins later.
void SyncController::itemStatusesChanged(const QString& root, std::vector<QString> paths, OVItemSyncStatus status) {
    for (const QString& path : paths)
        OVLOG_DEBUG(AppLog::framework(), QStringLiteral("Status changed for item at URL: ") +
                                             SyncFileSystem::join(root, path) + QStringLiteral(" New status: ") +
                                             itemSyncStatusWord(status));
    // An empty batch schedules nothing.
    if (!commServer_ || paths.empty()) return;
    queueStatuses(root, std::move(paths), status);
}

// Called from engine threads. The statusMutex_ covers waitingStatuses_, waitingCount_ and
// foldWaitingAt_.
void SyncController::queueStatuses(QString root, std::vector<QString> paths, OVItemSyncStatus status) {
    constexpr std::size_t fewestFolded = 65536;
    bool queued = false;
    {
        std::lock_guard lock(statusMutex_);
        // Something already waiting means a push is already scheduled, so only the call that finds
        // the queue empty schedules one.
        queued = !waitingStatuses_.empty();
        waitingCount_ += paths.size();
        WaitingStatuses* last = queued ? &waitingStatuses_.back() : nullptr;
        // A batch with the same status and root as the last group joins it instead of opening a
        // new group.
        if (last && last->status == status && last->root == root)
            last->paths.insert(last->paths.end(), std::make_move_iterator(paths.begin()),
                               std::make_move_iterator(paths.end()));
        else
            waitingStatuses_.push_back({std::move(root), std::move(paths), status});
        // Extensions slower than the transfers (a first sync of many small files) must not make
        // two pushes per file wait in memory: then only each item's latest status waits.
        if (waitingCount_ >= std::max(fewestFolded, foldWaitingAt_)) {
            // The moved-from vector is in an unspecified state, so it is cleared before the
            // regrouping below fills it.
            const auto latest = latestOf(std::move(waitingStatuses_));
            waitingStatuses_.clear();
            // The folded paths are complete, so every new group has an empty root. Consecutive
            // paths with the same status share a group.
            for (const auto& [path, itemStatus] : latest) {
                if (waitingStatuses_.empty() || waitingStatuses_.back().status != itemStatus)
                    waitingStatuses_.push_back({QString(), {}, itemStatus});
                waitingStatuses_.back().paths.push_back(path);
            }
            waitingCount_ = latest.size();
            // The next fold waits until the count doubles. With 70000 waiting folded to 50000
            // distinct paths, the next fold comes at 100000. Folded to 1000, the 65536 floor
            // applies.
            foldWaitingAt_ = 2 * waitingCount_;
        }
    }
    // A moment's wait gathers the statuses of a busy sync into one wake-up of the queue instead
    // of one for each item.
    if (!queued) pushQueue_->asyncAfter(statusGatheringMs, [this] { pushWaitingStatuses(); });
}

// Keeps each path at the place it first appeared, with the last status it was given. Waiting a
// synced, b syncing, then a error gives a error, then b syncing.
std::vector<std::pair<QString, OVItemSyncStatus>> SyncController::latestOf(std::vector<WaitingStatuses> waiting) {
    std::size_t count = 0;
    for (const WaitingStatuses& group : waiting) count += group.paths.size();
    std::vector<std::pair<QString, OVItemSyncStatus>> latest;
    latest.reserve(count);
    // One look into the index: a path new to it finds 0 there, a waiting one its place plus one.
    QHash<QString, std::size_t> index;
    index.reserve(qsizetype(count));
    for (WaitingStatuses& group : waiting)
        for (QString& path : group.paths) {
            // Without a root the path is moved; otherwise it is joined to the group's root. A path
            // given both ways is therefore counted as one.
            QString full = group.root.isEmpty() ? std::move(path) : SyncFileSystem::join(group.root, path);
            std::size_t& at = index[full];
            if (at) {
                latest[at - 1].second = group.status;
            } else {
                latest.emplace_back(std::move(full), group.status);
                at = latest.size();
            }
        }
    return latest;
}

void SyncController::pushWaitingStatuses() {
    std::vector<WaitingStatuses> waiting;
    {
        std::lock_guard lock(statusMutex_);
        // Swapped out under the lock so that sending happens outside it, and the engine's threads
        // can keep queueing meanwhile.
        waiting.swap(waitingStatuses_);
        waitingCount_ = 0;
        // With the queue empty again, the next queueStatuses schedules a fresh push.
        foldWaitingAt_ = 0;
    }
    // A push that finds the queue already emptied, by pushToExtensions or waitForPendingPushes,
    // sends nothing.
    for (const auto& [path, status] : latestOf(std::move(waiting))) commServer_->sendStatus(status, path);
}

void SyncController::pushToExtensions(std::function<void(CommServer&)> push) {
    if (!commServer_) return;
    // After the statuses that wait, as it was handed in after them.
    pushQueue_->async([this, server = commServer_, push = std::move(push)] {
        pushWaitingStatuses();
        push(*server);
    });
}

void SyncController::waitForPendingPushes() {
    // Blocks the caller until everything handed to the queue before it has run and the waiting
    // statuses have been sent.
    pushQueue_->sync([this] { pushWaitingStatuses(); });
}

// MARK: - Ignore rules and events

bool SyncController::shouldIgnoreItem(const QString& path) { return IgnoreRules::shouldIgnoreItem(path); }
// The engine has just found a plain file or folder, so only access is checked, not whether it is a
// link.
bool SyncController::shouldIgnoreFileOrFolder(const QString& path) { return IgnoreRules::shouldIgnoreItem(path, true); }
// Name rules only; the disk is not asked.
bool SyncController::shouldIgnoreAbsentItem(const QString& path) { return IgnoreRules::shouldIgnoreAbsentItem(path); }

bool SyncController::isRegularItem(const QString& name, const QString& parentName) {
    std::optional<QString> userName;
    {
        std::lock_guard lock(userNameMutex_);
        // A copy is taken under the lock, so the check below runs without holding it.
        userName = userName_;
    }
    return IgnoreRules::isRegularItem(name, parentName, userName);
}

bool SyncController::isSystemFolder(const QString& name, const QString& path) {
    return IgnoreRules::isSystemFolder(name, path);
}

// Events arrive from engine threads; the alerts and properties they touch belong to the main
// thread.
void SyncController::handle(const SyncEvent& event) {
    QPointer<SyncController> self(this);
    MainQueue::runOrAsync([self, event] {
        if (self) self->handleOnMainThread(event);
    });
}

void SyncController::handleOnMainThread(const SyncEvent& event) {
    const LocalizationController& texts = localizationController_;
    switch (event.kind) {
    case SyncEvent::Kind::moveActionReverted:
        // Any other reason gets the system-folder texts.
        if (event.reason == MoveActionRevertReason::regularItem)
            notificationController_->deliverNotification(texts.unSyncEventRegularItemMoveActionRevertTitle(),
                                                         texts.unSyncEventRegularItemMoveActionRevertInformative());
        else
            notificationController_->deliverNotification(texts.unSyncEventSystemFolderMoveActionRevertTitle(),
                                                         texts.unSyncEventSystemFolderMoveActionRevertInformative());
        return;
    case SyncEvent::Kind::systemFolderDeleted:
        if (delegate_) delegate_->presentSystemFolderDeletedAlert(event.first);
        return;
    case SyncEvent::Kind::teamfolderAccessGranted:
        notificationController_->deliverNotification(
            texts.unSyncEventTeamfolderAccessGrantedTitle(),
            texts.unSyncEventTeamfolderAccessGrantedInformative().arg(event.first));
        return;
    case SyncEvent::Kind::teamfolderAccessRemoved:
        notificationController_->deliverNotification(
            texts.unSyncEventTeamfolderAccessRemovedTitle(),
            texts.unSyncEventTeamfolderAccessRemovedInformative().arg(event.first));
        return;
    case SyncEvent::Kind::localItemRenamed: {
        // The list only grows. Copying and setting it, rather than appending in place, makes
        // setDebugMessages emit its change signal.
        QStringList messages = debugMessages_;
        messages.append(texts.cdSyncNotificationMessageLocalItemRenamed().arg(event.first, event.second));
        setDebugMessages(messages);
        return;
    }
    case SyncEvent::Kind::notEnoughDiskSpace:
        handleNotEnoughDiskSpace();
        return;
    }
}

// MARK: - Disk space

void SyncController::handleNotEnoughDiskSpace() {
    // The alert's modal loop goes on delivering the engine's reports: one alert is enough, and so
    // is one pause until the space is back.
    if (isShowingDiskSpaceAlert_ || isPausedForDiskSpace_) {
        OVLOG_INFO(AppLog::syncStatus(), QStringLiteral("Not enough disk space again; the user has been told already"));
        return;
    }
    const LocalizationController& texts = localizationController_;
    Alert alert;
    alert.setMessageText(texts.syAlertNotEnoughDiskSpaceToSyncMessage());
    alert.setInformativeText(texts.syAlertNotEnoughDiskSpaceToSyncInformative());
    alert.addButton(texts.syAlertNotEnoughDiskSpaceToSyncButtonPauseSync());
    // syncChoices_ grows with every set-up, pause and toggle, so a difference after the alert
    // shows the user chose meanwhile.
    const std::uint64_t choicesBefore = syncChoices_;
    // Set before the modal loop starts, since reports delivered during it reach
    // handleNotEnoughDiskSpace again.
    isShowingDiskSpaceAlert_ = true;
    // Brings the application to the front so the alert is seen.
    Application::shared().activate(true);
    alert.runModal();
    isShowingDiskSpaceAlert_ = false;
    // The user paused or resumed while the alert was up (or sync was set up anew): that stands.
    if (syncChoices_ != choicesBefore) {
        OVLOG_INFO(AppLog::syncStatus(),
                   QStringLiteral("Not enough disk space, but sync was paused or resumed meanwhile; that choice stands"));
        return;
    }
    // However the alert was closed, syncing stops: there is no room for it.
    pauseForDiskSpace();
}

void SyncController::pauseForDiskSpace() {
    SyncFacade* engine = engineFacade();
    // Already paused by someone else (the user, a removed sync folder): that pause is not the disk's,
    // and free space must not end it.
    const bool wasRunning = isSyncEnabled_ && engine;
    setIsSyncEnabled(false);
    // The engine is disabled even when the controller already showed syncing as off.
    if (engine) engine->setSyncEnabled(false);
    if (!wasRunning) return;
    isPausedForDiskSpace_ = true;
    // Every probe already in flight now carries an old generation, and diskSpaceChecked drops its
    // answer.
    ++diskSpaceGeneration_;
    OVLOG_WARNING(AppLog::syncStatus(),
                  QStringLiteral("Sync paused: not enough disk space at \"%1\"; it resumes once space is freed")
                      .arg(configuredSyncFolder_));
    // Each tick of the timer calls checkDiskSpace until endDiskSpacePause stops it.
    diskSpaceTimer_->start();
}

void SyncController::endDiskSpacePause() {
    if (!isPausedForDiskSpace_) return;
    isPausedForDiskSpace_ = false;
    // The generation changes here too, so an answer in flight cannot resume syncing after the
    // pause ended another way.
    ++diskSpaceGeneration_;
    diskSpaceTimer_->stop();
}

void SyncController::noteSyncChoice() {
    ++syncChoices_;
    if (isPausedForDiskSpace_)
        OVLOG_INFO(AppLog::syncStatus(),
                   QStringLiteral("Sync was paused for want of disk space; the new choice ends that pause"));
    endDiskSpacePause();
}

void SyncController::checkDiskSpace() {
    // At most one probe runs at a time; ticks that come while one is running are skipped.
    if (!isPausedForDiskSpace_ || isCheckingDiskSpace_) return;
    // Its thread is made for the first shortage, not for every controller.
    if (!diskSpaceQueue_) diskSpaceQueue_ = std::make_unique<SerialQueue>(QStringLiteral("SyncController.diskSpace"));
    isCheckingDiskSpace_ = true;
    QPointer<SyncController> self(this);
    // The probe, folder and generation are copied into the task, so the worker thread reads no
    // member of the controller.
    diskSpaceQueue_->async([self, probe = services_.freeDiskSpace, folder = configuredSyncFolder_,
                            generation = diskSpaceGeneration_] {
        const std::optional<std::int64_t> freeBytes = probe ? probe(folder) : std::nullopt;
        // The answer goes back to the main queue, where the pause state lives; the guard drops it
        // if the controller is gone.
        MainQueue::async([self, generation, freeBytes] {
            if (self) self->diskSpaceChecked(generation, freeBytes);
        });
    });
}

void SyncController::diskSpaceChecked(std::uint64_t generation, std::optional<std::int64_t> freeBytes) {
    // Cleared first, so an answer that is dropped below still lets the next tick probe.
    isCheckingDiskSpace_ = false;
    if (!isPausedForDiskSpace_ || generation != diskSpaceGeneration_) return;
    // Signed out, or the engine gone: there is nothing left to resume.
    SyncFacade* engine = engineFacade();
    if (!engine) return endDiskSpacePause();
    if (!freeBytes) return;  // the file system cannot tell now: look again later
    // The engine keeps the minimum free and skips what does not fit in the rest; it tells of a
    // shortage once until there is room again, so resuming cannot bring the alert back by itself.
    const std::int64_t room = *freeBytes - configuredMinimumFreeDiskSpace_;
    if (room <= 0) return;
    OVLOG_INFO(AppLog::syncStatus(), QStringLiteral("Disk space is available again (%1 bytes beyond the minimum); "
                                                    "sync resumes")
                                         .arg(room));
    endDiskSpacePause();
    setIsSyncEnabled(true);
    engine->setSyncEnabled(true);
}

// MARK: - Texts

QString SyncController::describe(const SyncFacadeConfiguration& configuration) {
    return QStringLiteral("SyncFacadeConfiguration(websocketBaseURL: %1, rootDirectoryLocalURL: %2, "
                          "conflictSuffix: \"%3\", chunkSizeURL: %4, minimumFreeDiskSpace: %5)")
        .arg(configuration.websocketBaseURL.toString(),
             QUrl::fromLocalFile(configuration.rootDirectoryLocalURL + QStringLiteral("/")).toString(),
             configuration.conflictSuffix, configuration.chunkSizeURL.toString())
        .arg(configuration.minimumFreeDiskSpace);
}

// MARK: - Services

SyncController::Services SyncController::defaultServices() {
    Services services;
    // Resolves the folder again on each call, so a change in the settings is seen at the next
    // set-up.
    services.syncFolderPath = [] { return ::syncFolderPath(); };
    services.updateFinderSidebar = [](const QString& path) {
        FinderSidebarController(OVPathResolver::shared()).replaceSyncRootFavorite(path);
    };
    services.startLocalChangesObserver = [](const QString& path, LocalChangesListener& listener,
                                            LocalFSObserverDelegate& delegate) {
        return std::make_unique<LocalFSObserver>(path, &listener, LocalFSObserver::defaultFileExists(), &delegate);
    };
    services.setFolderIcon = [](const QString& path, const QString& imageName) {
        // The icon is set asynchronously, so set-up and theme refresh do not wait for it.
        FolderIcon::setIconAsync(path, imageName);
    };
    services.freeDiskSpace = [](const QString& path) -> std::optional<std::int64_t> {
        struct statvfs info {};
        // An empty path gives none without calling statvfs.
        if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
        // Blocks free to an unprivileged process times the fragment size: 1,000,000 blocks of 4096
        // bytes give 4,096,000,000 bytes.
        return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
    };
    return services;
}
