#pragma once
// The settings page's view model, which also drives the main window's update bar: the theme choice, the
// update check and install, the maker's website and the version line.
//
// UI thread only. The update operations block, so each runs on the view model's one worker thread (joined
// before the next starts) and its result comes back through the UI thread's queue; at most one runs at a time
// (IsUpdating disables both commands). A check that failed shows "Couldn't check for updates. Please try
// again later." where "You're up to date." would stand, and leaves the check button enabled.
//
// While the installer downloads, `IsDownloading` holds, the bytes received so far (and, when its size is
// known, the share of it) are shown, and `CancelDownloadCommand` stops the download at once, up to the moment
// the verified installer is handed over to be started: from then on a Cancel could not keep it from starting,
// so `IsStartingInstaller` holds, the command is disabled and the status says "Starting the installer...".
// How an install ended decides the status: a transfer that failed, an installer that arrived but was refused,
// one that could not be started and a cancelled download each have their own text, and each leaves the
// install button enabled. `UpdateSeverity` gives the update bar the warning style after a check or an install that failed
// (and `IsCheckFailed` the settings page's bar after a failed check), so a failure never looks like a
// success. `CancelUpdates` ends a running operation and waits for it, so that the application's stop logs it
// before the log closes.
#include "Services/DispatcherQueue.h"
#include "Services/IThemeService.h"
#include "update/services/IUpdateService.h"
#include "ViewModels/ObservableObject.h"
#include "ViewModels/RelayCommand.h"

#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QQmlEngine;
class QJSEngine;

namespace Quorvane::ViewModels {

class SettingsViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int themeIndex READ ThemeIndex WRITE SetThemeIndex NOTIFY themeIndexChanged)
    Q_PROPERTY(QString version READ Version CONSTANT)
    Q_PROPERTY(bool isChecking READ IsChecking NOTIFY isCheckingChanged)
    Q_PROPERTY(bool isUpdating READ IsUpdating NOTIFY isUpdatingChanged)
    Q_PROPERTY(bool isUpdateAvailable READ IsUpdateAvailable NOTIFY isUpdateAvailableChanged)
    Q_PROPERTY(bool isDownloading READ IsDownloading NOTIFY isDownloadingChanged)
    Q_PROPERTY(bool isStartingInstaller READ IsStartingInstaller NOTIFY isStartingInstallerChanged)
    Q_PROPERTY(qint64 downloadedBytes READ DownloadedBytes NOTIFY downloadedBytesChanged)
    Q_PROPERTY(qint64 downloadTotalBytes READ DownloadTotalBytes NOTIFY downloadTotalBytesChanged)
    Q_PROPERTY(bool hasDownloadTotal READ HasDownloadTotal NOTIFY hasDownloadTotalChanged)
    Q_PROPERTY(double downloadFraction READ DownloadFraction NOTIFY downloadFractionChanged)
    Q_PROPERTY(QString downloadProgressText READ DownloadProgressText NOTIFY downloadProgressTextChanged)
    Q_PROPERTY(QString updateTitle READ UpdateTitle NOTIFY updateTitleChanged)
    Q_PROPERTY(QString updateStatus READ UpdateStatus NOTIFY updateStatusChanged)
    Q_PROPERTY(QString updateSeverity READ UpdateSeverity NOTIFY updateSeverityChanged)
    Q_PROPERTY(bool isCheckFailed READ IsCheckFailed NOTIFY isCheckFailedChanged)
    Q_PROPERTY(
        bool checkForUpdatesVisibility READ CheckForUpdatesVisibility NOTIFY checkForUpdatesVisibilityChanged)
    Q_PROPERTY(
        bool installUpdateVisibility READ InstallUpdateVisibility NOTIFY installUpdateVisibilityChanged)
    Q_PROPERTY(bool isPrerelease READ IsPrerelease CONSTANT)
    Q_PROPERTY(
        Quorvane::ViewModels::RelayCommand* checkForUpdatesCommand READ CheckForUpdatesCommand CONSTANT)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* installUpdateCommand READ InstallUpdateCommand CONSTANT)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* cancelDownloadCommand READ CancelDownloadCommand CONSTANT)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* openWebsiteCommand READ OpenWebsiteCommand CONSTANT)
public:
    using Theme = Services::ElementTheme;

    /// `version` is the application's version in any number of parts ("1.2.3.4"); empty means none.
    SettingsViewModel(std::shared_ptr<Services::IThemeService> theme,
                      std::shared_ptr<Tallowmere::UpdateClient::Services::IUpdateService> updates,
                      const QString& applicationVersion, QObject* parent = nullptr);
    ~SettingsViewModel() override;

    static SettingsViewModel* create(QQmlEngine*, QJSEngine*);

    int ThemeIndex() const { return m_themeIndex; }
    void SetThemeIndex(int index);
    QString Version() const { return m_version; }
    bool IsChecking() const { return m_isChecking; }
    bool IsUpdating() const { return m_isUpdating; }
    bool IsUpdateAvailable() const { return m_isUpdateAvailable; }
    bool IsDownloading() const { return m_isDownloading; }
    /// The verified installer has been handed over to be started; a Cancel can no longer stop it.
    bool IsStartingInstaller() const { return m_isStartingInstaller; }
    /// The installer's bytes received so far, and its size (-1 while unknown).
    qint64 DownloadedBytes() const { return m_downloadedBytes; }
    qint64 DownloadTotalBytes() const { return m_downloadTotalBytes; }
    bool HasDownloadTotal() const { return m_downloadTotalBytes >= 0; }
    /// The share received, 0 to 1; 0 while the size is unknown.
    double DownloadFraction() const;
    /// "1.5 MB of 12.0 MB (12%)", or "1.5 MB received" while the size is unknown.
    QString DownloadProgressText() const { return ProgressText(m_downloadedBytes, m_downloadTotalBytes); }
    QString UpdateTitle() const { return m_updateTitle; }
    QString UpdateStatus() const { return m_updateStatus; }
    /// The update bar's style for the status: "warning" after a failed check or install, "informational"
    /// after a cancelled download, "success" otherwise.
    QString UpdateSeverity() const { return m_updateSeverity; }
    /// The last check failed; false again once another starts.
    bool IsCheckFailed() const { return m_isCheckFailed; }
    bool CheckForUpdatesVisibility() const { return !m_isUpdateAvailable; }
    bool InstallUpdateVisibility() const { return m_isUpdateAvailable; }
    bool IsPrerelease() const;

    RelayCommand* CheckForUpdatesCommand();
    RelayCommand* InstallUpdateCommand();
    RelayCommand* CancelDownloadCommand();
    RelayCommand* OpenWebsiteCommand();

    /// `done` runs on the UI thread when the operation has finished.
    void CheckForUpdatesAsync(std::function<void()> done = {});
    void InstallUpdateAsync(std::function<void()> done = {});
    /// Stops the running download; its result ("The download was cancelled.") follows once it has ended.
    void CancelDownload();
    /// Cancels the running update operation, if any, and waits until it has ended (and logged its end).
    void CancelUpdates();
    void OpenWebsite();

    /// Theme index 0 → Light, 1 → Dark, anything else → Default; and back.
    static Theme ThemeForIndex(int index);
    static int IndexForTheme(Theme theme);
    /// The first three parts of a version ("1.2.3.4" → "1.2.3"), "0.0.0" for none.
    static QString ThreePartVersion(const QString& version);
    /// The maker's website.
    static QUrl WebsiteUrl();
    /// The update status a finished check leaves: an update ready, up to date, or the check failed.
    static QString StatusAfterCheck(const Tallowmere::UpdateClient::Services::UpdateCheckResult& result);
    /// The update status an install that did not start the installer leaves.
    static QString StatusAfterInstall(Tallowmere::UpdateClient::Services::InstallOutcome outcome);
    /// The update bar's style after an install that did not start the installer.
    static QString SeverityAfterInstall(Tallowmere::UpdateClient::Services::InstallOutcome outcome);
    /// The download's progress text for `received` bytes of `total` (-1 for unknown).
    static QString ProgressText(qint64 received, qint64 total);

    /// For tests: what ends the application after an installer has started, and what opens a URL.
    void SetExitForTests(std::function<void()> exit) { m_exit = std::move(exit); }
    void SetOpenUrlForTests(std::function<void(const QUrl&)> open) { m_openUrl = std::move(open); }

signals:
    void themeIndexChanged();
    void isCheckingChanged();
    void isUpdatingChanged();
    void isUpdateAvailableChanged();
    void isDownloadingChanged();
    void isStartingInstallerChanged();
    void downloadedBytesChanged();
    void downloadTotalBytesChanged();
    void hasDownloadTotalChanged();
    void downloadFractionChanged();
    void downloadProgressTextChanged();
    void updateTitleChanged();
    void updateStatusChanged();
    void updateSeverityChanged();
    void isCheckFailedChanged();
    void checkForUpdatesVisibilityChanged();
    void installUpdateVisibilityChanged();

private:
    void OnThemeIndexChanged(int index);
    void SetIsChecking(bool value);
    void SetIsUpdating(bool value);
    void SetIsUpdateAvailable(bool value);
    void SetUpdateTitle(const QString& value);
    void SetUpdateStatus(const QString& value);
    void SetUpdateSeverity(const QString& value);
    void SetIsCheckFailed(bool value);
    void SetIsDownloading(bool value);
    void SetIsStartingInstaller(bool value);
    void SetDownloadProgress(qint64 received, qint64 total);
    /// Takes the progress the worker last stored; runs on the UI thread.
    void RefreshDownloadProgress();
    /// Runs `work` on a worker thread and `then` with its result on the UI thread.
    template <typename Work, typename Then> void RunInBackground(Work work, Then then);

    std::shared_ptr<Services::IThemeService> m_theme;
    std::shared_ptr<Tallowmere::UpdateClient::Services::IUpdateService> m_updates;
    Services::DispatcherQueue m_dispatcher;
    std::jthread m_worker; // the last update operation's thread; its stop source cancels that operation
    // The download's progress as the worker last reported it, and whether a refresh of it is queued.
    std::atomic<std::uint64_t> m_progressReceived{0};
    std::atomic<std::int64_t> m_progressTotal{-1};
    std::atomic<bool> m_progressQueued{false};
    std::atomic<bool> m_progressStarting{false};
    QString m_version;
    int m_themeIndex = 0;
    bool m_isChecking = false;
    bool m_isUpdating = false;
    bool m_isUpdateAvailable = false;
    bool m_isDownloading = false;
    bool m_isStartingInstaller = false;
    bool m_cancelRequested = false;
    qint64 m_downloadedBytes = 0;
    qint64 m_downloadTotalBytes = -1;
    QString m_updateTitle;
    QString m_updateStatus;
    QString m_updateSeverity = QStringLiteral("success");
    bool m_isCheckFailed = false;
    RelayCommand* m_check = nullptr;
    RelayCommand* m_install = nullptr;
    RelayCommand* m_cancelDownload = nullptr;
    RelayCommand* m_openWebsite = nullptr;
    std::function<void()> m_exit;
    std::function<void(const QUrl&)> m_openUrl;
};

} // namespace Quorvane::ViewModels
