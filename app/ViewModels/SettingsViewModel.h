#pragma once
// The settings page's view model, which also drives the main window's update bar: the theme choice, the
// update check and install, the maker's website and the version line.
//
// UI thread only. The update operations block, so each runs on a worker thread of its own and its result
// comes back through the UI thread's queue; at most one runs at a time (IsUpdating disables both commands).
// A check that failed shows "Couldn't check for updates. Please try again later." where "You're up to date."
// would stand, and leaves the check button enabled.
#include "Services/DispatcherQueue.h"
#include "Services/IThemeService.h"
#include "update/services/IUpdateService.h"
#include "ViewModels/ObservableObject.h"
#include "ViewModels/RelayCommand.h"

#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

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
    Q_PROPERTY(QString updateTitle READ UpdateTitle NOTIFY updateTitleChanged)
    Q_PROPERTY(QString updateStatus READ UpdateStatus NOTIFY updateStatusChanged)
    Q_PROPERTY(
        bool checkForUpdatesVisibility READ CheckForUpdatesVisibility NOTIFY checkForUpdatesVisibilityChanged)
    Q_PROPERTY(
        bool installUpdateVisibility READ InstallUpdateVisibility NOTIFY installUpdateVisibilityChanged)
    Q_PROPERTY(bool isPrerelease READ IsPrerelease CONSTANT)
    Q_PROPERTY(
        Quorvane::ViewModels::RelayCommand* checkForUpdatesCommand READ CheckForUpdatesCommand CONSTANT)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* installUpdateCommand READ InstallUpdateCommand CONSTANT)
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
    QString UpdateTitle() const { return m_updateTitle; }
    QString UpdateStatus() const { return m_updateStatus; }
    bool CheckForUpdatesVisibility() const { return !m_isUpdateAvailable; }
    bool InstallUpdateVisibility() const { return m_isUpdateAvailable; }
    bool IsPrerelease() const;

    RelayCommand* CheckForUpdatesCommand();
    RelayCommand* InstallUpdateCommand();
    RelayCommand* OpenWebsiteCommand();

    /// `done` runs on the UI thread when the operation has finished.
    void CheckForUpdatesAsync(std::function<void()> done = {});
    void InstallUpdateAsync(std::function<void()> done = {});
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

    /// For tests: what ends the application after an installer has started, and what opens a URL.
    void SetExitForTests(std::function<void()> exit) { m_exit = std::move(exit); }
    void SetOpenUrlForTests(std::function<void(const QUrl&)> open) { m_openUrl = std::move(open); }

signals:
    void themeIndexChanged();
    void isCheckingChanged();
    void isUpdatingChanged();
    void isUpdateAvailableChanged();
    void updateTitleChanged();
    void updateStatusChanged();
    void checkForUpdatesVisibilityChanged();
    void installUpdateVisibilityChanged();

private:
    void OnThemeIndexChanged(int index);
    void SetIsChecking(bool value);
    void SetIsUpdating(bool value);
    void SetIsUpdateAvailable(bool value);
    void SetUpdateTitle(const QString& value);
    void SetUpdateStatus(const QString& value);
    /// Runs `work` on a worker thread and `then` with its result on the UI thread.
    template <typename Work, typename Then> void RunInBackground(Work work, Then then);

    std::shared_ptr<Services::IThemeService> m_theme;
    std::shared_ptr<Tallowmere::UpdateClient::Services::IUpdateService> m_updates;
    Services::DispatcherQueue m_dispatcher;
    std::stop_source m_stop; // cancels a running update operation when the view model goes away
    std::vector<std::jthread> m_workers;
    QString m_version;
    int m_themeIndex = 0;
    bool m_isChecking = false;
    bool m_isUpdating = false;
    bool m_isUpdateAvailable = false;
    QString m_updateTitle;
    QString m_updateStatus;
    RelayCommand* m_check = nullptr;
    RelayCommand* m_install = nullptr;
    RelayCommand* m_openWebsite = nullptr;
    std::function<void()> m_exit;
    std::function<void(const QUrl&)> m_openUrl;
};

} // namespace Quorvane::ViewModels
