#include "ViewModels/SettingsViewModel.h"

#include "App.h"
#include "QmlInstance.h"

#include <QDesktopServices>
#include <QStringList>

namespace Quorvane::ViewModels {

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
    m_dispatcher.Close();
    m_stop.request_stop();
    m_workers.clear(); // joins
}

SettingsViewModel* SettingsViewModel::create(QQmlEngine*, QJSEngine*) {
    return HostInstanceForQml<SettingsViewModel>();
}

bool SettingsViewModel::IsPrerelease() const {
    return App::IsPrerelease;
}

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
    if (SetProperty(m_isUpdating, value, QStringLiteral("IsUpdating"))) {
        CheckForUpdatesCommand()->NotifyCanExecuteChanged();
        InstallUpdateCommand()->NotifyCanExecuteChanged();
    }
}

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
    InstallUpdateCommand()->NotifyCanExecuteChanged();
}

void SettingsViewModel::SetUpdateTitle(const QString& value) {
    SetProperty(m_updateTitle, value, QStringLiteral("UpdateTitle"));
}

void SettingsViewModel::SetUpdateStatus(const QString& value) {
    SetProperty(m_updateStatus, value, QStringLiteral("UpdateStatus"));
}

template <typename Work, typename Then> void SettingsViewModel::RunInBackground(Work work, Then then) {
    m_workers.emplace_back([work = std::move(work), then = std::move(then), dispatcher = m_dispatcher,
                            token = m_stop.get_token()]() mutable {
        auto result = work(token);
        dispatcher.TryEnqueue(
            [then = std::move(then), result = std::move(result)]() mutable { then(result); });
    });
}

void SettingsViewModel::CheckForUpdatesAsync(std::function<void()> done) {
    SetIsChecking(true);
    SetIsUpdating(true);
    SetUpdateStatus(QStringLiteral("Checking for updates…"));
    RunInBackground(
        [updates = m_updates, version = m_version.toStdString()](std::stop_token token) {
            return updates->CheckForUpdate("Quorvane", version, token);
        },
        [this, done = std::move(done)](const Tallowmere::UpdateClient::Services::UpdateCheckResult& result) {
            const auto& info = result.Update;
            SetIsChecking(false);
            SetIsUpdateAvailable(info.has_value());
            SetUpdateTitle(info && info->IsCriticalUpdate ? QStringLiteral("A critical update is available")
                                                          : QStringLiteral("A new version is available"));
            SetUpdateStatus(StatusAfterCheck(result));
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

void SettingsViewModel::InstallUpdateAsync(std::function<void()> done) {
    SetIsUpdating(true);
    SetUpdateStatus(QStringLiteral("Downloading the update. Quorvane will close to install it."));
    RunInBackground(
        [updates = m_updates, version = m_version.toStdString()](std::stop_token token) {
            return updates->DownloadAndInstall("Quorvane", version, token);
        },
        [this, done = std::move(done)](bool started) {
            if (started) {
                if (done)
                    done();
                m_exit();
                return;
            }
            SetIsUpdating(false);
            SetUpdateStatus(QStringLiteral("The update could not be downloaded. Please try again later."));
            if (done)
                done();
        });
}

void SettingsViewModel::OpenWebsite() {
    m_openUrl(WebsiteUrl());
}

RelayCommand* SettingsViewModel::CheckForUpdatesCommand() {
    if (!m_check)
        m_check = RelayCommand::Async(
            [this](const QVariant&, std::function<void()> done) { CheckForUpdatesAsync(std::move(done)); },
            [this](const QVariant&) { return !m_isUpdating; }, this);
    return m_check;
}

RelayCommand* SettingsViewModel::InstallUpdateCommand() {
    if (!m_install)
        m_install = RelayCommand::Async(
            [this](const QVariant&, std::function<void()> done) { InstallUpdateAsync(std::move(done)); },
            [this](const QVariant&) { return m_isUpdateAvailable && !m_isUpdating; }, this);
    return m_install;
}

RelayCommand* SettingsViewModel::OpenWebsiteCommand() {
    if (!m_openWebsite)
        m_openWebsite = new RelayCommand([this](const QVariant&) { OpenWebsite(); }, {}, this);
    return m_openWebsite;
}

} // namespace Quorvane::ViewModels
