/*
 * Backs the settings page: theme choice, version text and checking, downloading and installing
 * updates. Each long operation runs on m_worker through RunInBackground, and its result comes back
 * through m_dispatcher to the object's thread, where setters raise change notifications and
 * refresh the commands' CanExecute. IsUpdating keeps both update commands from starting a second
 * operation. Download progress is written by the worker into atomics and applied by
 * RefreshDownloadProgress, queued at most once at a time. The destructor closes the dispatcher,
 * then stops and joins the worker.
 */
#include "ViewModels/SettingsViewModel.h"

#include "App.h"
#include "QmlInstance.h"

#include <QDesktopServices>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace Quorvane::ViewModels {

// Exit and link opening are held as callables, set here to quitting the app and opening the URL
// with the desktop.
SettingsViewModel::SettingsViewModel(
    std::shared_ptr<Services::IThemeService> theme,
    std::shared_ptr<Tallowmere::UpdateClient::Services::IUpdateService> updates,
    const QString& applicationVersion, QObject* parent)
    : ObservableObject(parent), m_theme(std::move(theme)), m_updates(std::move(updates)),
      m_dispatcher(Services::DispatcherQueue::ForObject(this)),
      m_version(ThreePartVersion(applicationVersion)),
      m_updateTitle(QStringLiteral("A new version is available")),
      m_updateStatus(QStringLiteral("Check for the latest version of Quorvane.")),
      m_exit([] { App::Quit(); }),
      m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    // The saved theme is shown without being saved again: saving here would write the settings file at every
    // start and replace an unreadable one before the user has chosen anything.
    SetProperty(m_themeIndex, IndexForTheme(m_theme->Theme()), QStringLiteral("ThemeIndex"));
}

SettingsViewModel::~SettingsViewModel() {
    // The dispatcher is closed before the worker is stopped and joined.
    m_dispatcher.Close();
    CancelUpdates();
}

void SettingsViewModel::CancelUpdates() {
    // Nothing to stop when no operation has run.
    if (!m_worker.joinable())
        return;
    m_worker.request_stop();
    m_worker.join();
}

SettingsViewModel* SettingsViewModel::create(QQmlEngine*, QJSEngine*) {
    return HostInstanceForQml<SettingsViewModel>();
}

bool SettingsViewModel::IsPrerelease() const {
    return App::IsPrerelease;
}

// 0 is Light, 1 Dark, any other index Default; IndexForTheme is its inverse with Default at 2.
SettingsViewModel::Theme SettingsViewModel::ThemeForIndex(int index) {
    switch (index) {
    case 0:
        return Theme::Light;
    case 1:
        return Theme::Dark;
    default:
        return Theme::Default;
    }
}

int SettingsViewModel::IndexForTheme(Theme theme) {
    switch (theme) {
    case Theme::Light:
        return 0;
    case Theme::Dark:
        return 1;
    default:
        return 2;
    }
}

QString SettingsViewModel::ThreePartVersion(const QString& version) {
    QStringList parts = version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QStringLiteral("0.0.0");
    while (parts.size() < 3)
        parts.append(QStringLiteral("0"));
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

QUrl SettingsViewModel::WebsiteUrl() {
    return QUrl(QStringLiteral("https://tallowmere.com/iRacing/"));
}

void SettingsViewModel::SetThemeIndex(int index) {
    // The theme is saved only through this callback, not through the constructor's SetProperty.
    SetProperty(m_themeIndex, index, QStringLiteral("ThemeIndex"),
                [this, index] { OnThemeIndexChanged(index); });
}

void SettingsViewModel::OnThemeIndexChanged(int index) {
    m_theme->SetTheme(ThemeForIndex(index));
}

void SettingsViewModel::SetIsChecking(bool value) {
    SetProperty(m_isChecking, value, QStringLiteral("IsChecking"));
}

void SettingsViewModel::SetIsUpdating(bool value) {
    // Both update commands' CanExecute read m_isUpdating, so they are refreshed when it changes.
    if (SetProperty(m_isUpdating, value, QStringLiteral("IsUpdating"))) {
        CheckForUpdatesCommand()->NotifyCanExecuteChanged();
        InstallUpdateCommand()->NotifyCanExecuteChanged();
    }
}

// Set by hand because three properties derive from this one field: all announce changing before it
// is written and changed after.
void SettingsViewModel::SetIsUpdateAvailable(bool value) {
    if (m_isUpdateAvailable == value)
        return;
    OnPropertyChanging(QStringLiteral("IsUpdateAvailable"));
    OnPropertyChanging(QStringLiteral("CheckForUpdatesVisibility"));
    OnPropertyChanging(QStringLiteral("InstallUpdateVisibility"));
    m_isUpdateAvailable = value;
    OnPropertyChanged(QStringLiteral("IsUpdateAvailable"));
    OnPropertyChanged(QStringLiteral("CheckForUpdatesVisibility"));
    OnPropertyChanged(QStringLiteral("InstallUpdateVisibility"));
    // Install's CanExecute reads m_isUpdateAvailable.
    InstallUpdateCommand()->NotifyCanExecuteChanged();
}

void SettingsViewModel::SetUpdateTitle(const QString& value) {
    SetProperty(m_updateTitle, value, QStringLiteral("UpdateTitle"));
}

void SettingsViewModel::SetUpdateStatus(const QString& value) {
    SetProperty(m_updateStatus, value, QStringLiteral("UpdateStatus"));
}

void SettingsViewModel::SetUpdateSeverity(const QString& value) {
    SetProperty(m_updateSeverity, value, QStringLiteral("UpdateSeverity"));
}

void SettingsViewModel::SetIsCheckFailed(bool value) {
    SetProperty(m_isCheckFailed, value, QStringLiteral("IsCheckFailed"));
}

void SettingsViewModel::SetIsDownloading(bool value) {
    if (SetProperty(m_isDownloading, value, QStringLiteral("IsDownloading")))
        CancelDownloadCommand()->NotifyCanExecuteChanged();
}

void SettingsViewModel::SetIsStartingInstaller(bool value) {
    if (!SetProperty(m_isStartingInstaller, value, QStringLiteral("IsStartingInstaller")))
        return;
    CancelDownloadCommand()->NotifyCanExecuteChanged();
    // The status text follows only when the installer starts.
    if (value)
        SetUpdateStatus(QStringLiteral("Starting the installer..."));
}

void SettingsViewModel::SetDownloadProgress(qint64 received, qint64 total) {
    // An unchanged pair raises no notifications.
    if (received == m_downloadedBytes && total == m_downloadTotalBytes)
        return;
    // HasDownloadTotal is announced changed only when it flips, e.g. from -1 to a known size.
    const bool hadTotal = HasDownloadTotal();
    for (const char* name : {"DownloadedBytes", "DownloadTotalBytes", "HasDownloadTotal", "DownloadFraction",
                             "DownloadProgressText"})
        OnPropertyChanging(QString::fromLatin1(name));
    m_downloadedBytes = received;
    m_downloadTotalBytes = total;
    OnPropertyChanged(QStringLiteral("DownloadedBytes"));
    OnPropertyChanged(QStringLiteral("DownloadTotalBytes"));
    if (hadTotal != HasDownloadTotal())
        OnPropertyChanged(QStringLiteral("HasDownloadTotal"));
    OnPropertyChanged(QStringLiteral("DownloadFraction"));
    OnPropertyChanged(QStringLiteral("DownloadProgressText"));
}

void SettingsViewModel::RefreshDownloadProgress() {
    // Cleared first, so a report from here on queues another refresh.
    m_progressQueued = false;
    // A refresh that arrives after the download ended changes nothing.
    if (!m_isDownloading)
        return;
    SetDownloadProgress(static_cast<qint64>(m_progressReceived.load()), m_progressTotal.load());
    if (m_progressStarting)
        SetIsStartingInstaller(true);
}

double SettingsViewModel::DownloadFraction() const {
    // An unknown (-1) or zero total gives 0.
    if (m_downloadTotalBytes <= 0)
        return 0.0;
    // Capped at 1 when more bytes arrived than the total said.
    return std::min(1.0, static_cast<double>(m_downloadedBytes) / static_cast<double>(m_downloadTotalBytes));
}

namespace {

// "512 bytes", "1.5 KB", "12.0 MB", "1.2 GB" (1 KB = 1024 bytes).
QString SizeText(qint64 bytes) {
    // Below 1024 the exact count is shown, singular only for 1.
    if (bytes < 1024)
        return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Divides until below 1024 or at TB: 1536 gives "1.5 KB", 1048576 gives "1.0 MB".
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace

QString SettingsViewModel::ProgressText(qint64 received, qint64 total) {
    // A negative total means unknown size, so no percentage.
    if (total < 0)
        return SizeText(received) + QStringLiteral(" received");
    // 512 of 2048 gives 25%; a zero total counts as done at 100%.
    const qint64 percent = total == 0 ? 100 : std::min<qint64>(100, received * 100 / total);
    return SizeText(received) + QStringLiteral(" of ") + SizeText(total) + QStringLiteral(" (") +
           QString::number(percent) + QStringLiteral("%)");
}

template <typename Work, typename Then> void SettingsViewModel::RunInBackground(Work work, Then then) {
    // The previous operation has handed over its result (IsUpdating keeps a new one from starting before), so
    // its thread has ended or is about to: join it rather than keep one finished thread per operation.
    if (m_worker.joinable())
        m_worker.join();
    m_worker = std::jthread([work = std::move(work), then = std::move(then),
                             dispatcher = m_dispatcher](std::stop_token token) mutable {
        auto result = work(token);
        // The continuation runs on the dispatcher's thread with the work's result.
        dispatcher.TryEnqueue(
            [then = std::move(then), result = std::move(result)]() mutable { then(result); });
    });
}

void SettingsViewModel::CheckForUpdatesAsync(std::function<void()> done) {
    // The busy state and status are set before the work starts.
    SetIsChecking(true);
    SetIsUpdating(true);
    SetUpdateStatus(QStringLiteral("Checking for updates…"));
    SetUpdateSeverity(QStringLiteral("success"));
    SetIsCheckFailed(false);
    RunInBackground(
        [updates = m_updates, version = m_version.toStdString()](std::stop_token token) {
            return updates->CheckForUpdate("Quorvane", version, token);
        },
        [this, done = std::move(done)](const Tallowmere::UpdateClient::Services::UpdateCheckResult& result) {
            const auto& info = result.Update;
            SetIsChecking(false);
            // IsUpdateAvailable is set before IsUpdating is cleared.
            SetIsUpdateAvailable(info.has_value());
            SetUpdateTitle(info && info->IsCriticalUpdate ? QStringLiteral("A critical update is available")
                                                          : QStringLiteral("A new version is available"));
            SetUpdateStatus(StatusAfterCheck(result));
            SetUpdateSeverity(result.Failed ? QStringLiteral("warning") : QStringLiteral("success"));
            SetIsCheckFailed(result.Failed);
            // Cleared last, re-enabling the commands once every other field is set.
            SetIsUpdating(false);
            if (done)
                done();
        });
}

QString
SettingsViewModel::StatusAfterCheck(const Tallowmere::UpdateClient::Services::UpdateCheckResult& result) {
    if (result.Update)
        return QStringLiteral("An update is ready to download and install.");
    // A check that could not be made says so: "up to date" would report a failure as a success.
    if (result.Failed)
        return QStringLiteral("Couldn't check for updates. Please try again later.");
    return QStringLiteral("You're up to date.");
}

QString SettingsViewModel::StatusAfterInstall(Tallowmere::UpdateClient::Services::InstallOutcome outcome) {
    using Tallowmere::UpdateClient::Services::InstallOutcome;
    // DownloadFailed leaves the switch and gets the text after it.
    switch (outcome) {
    case InstallOutcome::Refused:
        return QStringLiteral("The downloaded update could not be verified, so it was not installed.");
    case InstallOutcome::NotStarted:
        return QStringLiteral("The update was downloaded but could not be started.");
    case InstallOutcome::Cancelled:
        return QStringLiteral("The download was cancelled.");
    case InstallOutcome::Started:
        return QStringLiteral("Downloading the update. Quorvane will close to install it.");
    case InstallOutcome::DownloadFailed:
        break;
    }
    return QStringLiteral("The update could not be downloaded. Please try again later.");
}

QString SettingsViewModel::SeverityAfterInstall(Tallowmere::UpdateClient::Services::InstallOutcome outcome) {
    using Tallowmere::UpdateClient::Services::InstallOutcome;
    // Only Started is a success and only Cancelled informational; the rest fall through to
    // warning.
    switch (outcome) {
    case InstallOutcome::Started:
        return QStringLiteral("success");
    case InstallOutcome::Cancelled:
        return QStringLiteral("informational");
    case InstallOutcome::DownloadFailed:
    case InstallOutcome::Refused:
    case InstallOutcome::NotStarted:
        break;
    }
    return QStringLiteral("warning");
}

void SettingsViewModel::InstallUpdateAsync(std::function<void()> done) {
    using Tallowmere::UpdateClient::Services::DownloadProgress;
    using Tallowmere::UpdateClient::Services::InstallOutcome;
    SetIsUpdating(true);
    SetUpdateStatus(QStringLiteral("Downloading the update. Quorvane will close to install it."));
    SetUpdateSeverity(QStringLiteral("success"));
    // Progress fields are reset before the worker starts reporting.
    m_progressReceived = 0;
    m_progressTotal = -1;
    m_progressStarting = false;
    SetDownloadProgress(0, -1);
    SetIsStartingInstaller(false);
    m_cancelRequested = false;
    SetIsDownloading(true);
    // The worker stores the progress and queues one refresh at a time, which reads the latest when it runs.
    auto report = [this](const DownloadProgress& progress) {
        m_progressReceived = progress.Received;
        // An unknown total is stored as -1, the value the rest of the page reads as unknown.
        m_progressTotal = progress.Total ? static_cast<std::int64_t>(*progress.Total) : -1;
        if (progress.StartingInstaller)
            m_progressStarting = true;
        // exchange returns the old flag, so only the first report since the last refresh queues
        // one.
        if (!m_progressQueued.exchange(true))
            m_dispatcher.TryEnqueue([this] { RefreshDownloadProgress(); });
    };
    RunInBackground(
        [updates = m_updates, version = m_version.toStdString(), report](std::stop_token token) {
            return updates->DownloadAndInstall("Quorvane", version, token, report);
        },
        [this, done = std::move(done)](InstallOutcome outcome) {
            SetIsDownloading(false);
            // On Started, done runs and the app exits with IsUpdating still true.
            if (outcome == InstallOutcome::Started) {
                if (done)
                    done();
                m_exit();
                return;
            }
            SetIsStartingInstaller(false);
            SetIsUpdating(false);
            SetUpdateStatus(StatusAfterInstall(outcome));
            SetUpdateSeverity(SeverityAfterInstall(outcome));
            if (done)
                done();
        });
}

void SettingsViewModel::CancelDownload() {
    // Refused while not downloading, after one request, or once the installer is starting.
    if (!m_isDownloading || m_cancelRequested || m_isStartingInstaller)
        return;
    m_cancelRequested = true;
    // The stop token ends the download; the outcome arrives later through RunInBackground.
    m_worker.request_stop();
    CancelDownloadCommand()->NotifyCanExecuteChanged();
}

void SettingsViewModel::OpenWebsite() {
    m_openUrl(WebsiteUrl());
}

RelayCommand* SettingsViewModel::CheckForUpdatesCommand() {
    // Made on first use; Async hands a done callback to the operation, and CanExecute blocks it
    // while updating.
    if (!m_check)
        m_check = RelayCommand::Async(
            [this](const QVariant&, std::function<void()> done) { CheckForUpdatesAsync(std::move(done)); },
            [this](const QVariant&) { return !m_isUpdating; }, this);
    return m_check;
}

RelayCommand* SettingsViewModel::InstallUpdateCommand() {
    // Enabled only when an update is available and no operation runs.
    if (!m_install)
        m_install = RelayCommand::Async(
            [this](const QVariant&, std::function<void()> done) { InstallUpdateAsync(std::move(done)); },
            [this](const QVariant&) { return m_isUpdateAvailable && !m_isUpdating; }, this);
    return m_install;
}

RelayCommand* SettingsViewModel::CancelDownloadCommand() {
    // Available only while downloading, before a cancel was requested and before the installer
    // starts.
    if (!m_cancelDownload)
        m_cancelDownload =
            new RelayCommand([this](const QVariant&) { CancelDownload(); },
                             [this](const QVariant&) {
                                 return m_isDownloading && !m_cancelRequested && !m_isStartingInstaller;
                             },
                             this);
    return m_cancelDownload;
}

RelayCommand* SettingsViewModel::OpenWebsiteCommand() {
    if (!m_openWebsite)
        m_openWebsite = new RelayCommand([this](const QVariant&) { OpenWebsite(); }, {}, this);
    return m_openWebsite;
}

} // namespace Quorvane::ViewModels
