#pragma once
// The application's only top-level window. The window itself is QML ("MainWindow.qml"); this class loads it,
// configures it (title, icon, size), keeps the navigation selection, the current page and the frame's page
// consistent, builds the source menu each time it opens, defers opening the suggestion list, holds the theme
// the window shows, and offers the small functions the window's bindings call. It holds no application state
// of its own: everything shown comes from `ViewModel` (the shell) and `Updates` (the settings view model).
//
// UI thread only. Made once by the service container during the launch.
#include "Services/IThemeService.h"
#include "ViewModels/AppPage.h"
#include "ViewModels/SettingsViewModel.h"
#include "ViewModels/ShellViewModel.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlApplicationEngine;
class QQmlEngine;
class QJSEngine;

namespace Quorvane {

/// One entry of the source menu.
struct SourceMenuItem {
    Q_GADGET
    QML_VALUE_TYPE(sourceMenuItem)
    Q_PROPERTY(QString text MEMBER Text CONSTANT)
    Q_PROPERTY(QString groupName MEMBER GroupName CONSTANT)
    Q_PROPERTY(bool isChecked MEMBER IsChecked CONSTANT)
    Q_PROPERTY(QString acceleratorText MEMBER AcceleratorText CONSTANT)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* command MEMBER Command CONSTANT)
public:
    QString Text;
    QString GroupName;
    bool IsChecked = false;
    QString AcceleratorText;
    ViewModels::RelayCommand* Command = nullptr;
    bool operator==(const SourceMenuItem&) const = default;
};

class MainWindow : public QObject, public Services::IThemedWindow {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Quorvane::ViewModels::ShellViewModel* viewModel READ ViewModel CONSTANT)
    Q_PROPERTY(Quorvane::ViewModels::SettingsViewModel* updates READ Updates CONSTANT)
    Q_PROPERTY(QString selectedItem READ SelectedItem NOTIFY selectedItemChanged)
    Q_PROPERTY(QString framePage READ FramePage NOTIFY framePageChanged)
    Q_PROPERTY(bool isPaneOpen READ IsPaneOpen WRITE SetIsPaneOpen NOTIFY isPaneOpenChanged)
    Q_PROPERTY(QVariantList sourceMenuItems READ SourceMenuItems NOTIFY sourceMenuItemsChanged)
    Q_PROPERTY(int requestedTheme READ RequestedTheme NOTIFY requestedThemeChanged)
    Q_PROPERTY(int titleBarTheme READ TitleBarThemeValue NOTIFY titleBarThemeChanged)
    Q_PROPERTY(QString iconSource READ IconSource CONSTANT)
public:
    /// The tag that stands for the navigation view's built-in settings item.
    static inline const QString SettingsItem = QStringLiteral("Settings");
    static constexpr int Width = 1280;
    static constexpr int Height = 860;

    MainWindow(std::shared_ptr<ViewModels::ShellViewModel> viewModel,
               std::shared_ptr<ViewModels::SettingsViewModel> updates, QObject* parent = nullptr);
    ~MainWindow() override;

    static MainWindow* create(QQmlEngine*, QJSEngine*);

    ViewModels::ShellViewModel* ViewModel() const { return m_viewModel.get(); }
    ViewModels::SettingsViewModel* Updates() const { return m_updates.get(); }

    /// Loads the window's QML once (a second call does nothing); the window stays hidden until `Activate`.
    void InitializeComponent();
    /// Shows the window (loading it first when needed), at the default size or as much of it as the screen's
    /// available area holds with the window's frame.
    void Activate();
    /// The window's size on a screen whose available area (less panels and docks) is `available`, with a
    /// frame of `frame` around it: `wanted`, cut to fit, but never below `minimum`.
    static QSize FittedSize(QSize wanted, QSize minimum, const QRect& available, const QMargins& frame);
    /// The native window, or null before the QML is loaded.
    QQuickWindow* Window() const { return m_window; }

    /// The selected navigation item: "Variables", "SessionInfo", `SettingsItem`, or "" for none.
    QString SelectedItem() const { return m_selectedItem; }
    /// The page the frame shows: "VariablesPage", "SessionInfoPage", "SettingsPage", or "" before the first.
    QString FramePage() const { return m_framePage; }
    bool IsPaneOpen() const { return m_isPaneOpen; }
    void SetIsPaneOpen(bool open);
    QVariantList SourceMenuItems() const { return m_sourceMenuItems; }
    int RequestedTheme() const { return static_cast<int>(m_requestedTheme); }
    Services::TitleBarTheme TitleBarTheme() const { return m_titleBarTheme; }
    int TitleBarThemeValue() const { return static_cast<int>(m_titleBarTheme); }
    /// The window icon: "Assets/WindowIcon.ico" beside the executable.
    static QString IconSource();

    // IThemedWindow
    bool HasThemeableContent() const override;
    void SetContentTheme(Services::ElementTheme theme) override;
    void SetTitleBarTheme(Services::TitleBarTheme theme) override;

    /// The user (or `Navigate`) selected an item: `tag` is the item's tag, or `SettingsItem` for the settings
    /// item. A selection of the item already selected does nothing, as the navigation view raises nothing
    /// then.
    Q_INVOKABLE void SelectItem(const QString& tag);
    /// The navigation view's selection changed: decides the page, sets CurrentPage and, when the frame shows
    /// another page, navigates it.
    Q_INVOKABLE void NavView_SelectionChanged(bool isSettingsSelected, const QVariant& tag);
    /// Selects the navigation item of `page`.
    void Navigate(ViewModels::AppPage page);
    Q_INVOKABLE void AppTitleBar_PaneToggleRequested() { SetIsPaneOpen(!m_isPaneOpen); }
    /// Rebuilds the source menu's two items from the current source.
    Q_INVOKABLE void SourceMenu_Opening();
    Q_INVOKABLE void SearchBox_QuerySubmitted(const QVariant& chosen) { m_viewModel->Submit(chosen); }
    /// Queues one step that raises SuggestionListOpenRequested when the query is not blank and there are
    /// suggestions at the time the step runs.
    Q_INVOKABLE void ShowSuggestions();
    /// Ctrl+O.
    Q_INVOKABLE void OpenFile_Invoked() { m_viewModel->OpenFileCommand()->Execute(); }
    /// The QML window is closing.
    Q_INVOKABLE void OnWindowClosed() { emit Closed(); }

    // Binding functions.
    Q_INVOKABLE static bool HasText(const QString& text) { return !text.isEmpty(); }
    Q_INVOKABLE static bool VisibleIfText(const QString& text) { return !text.isEmpty(); }
    Q_INVOKABLE static bool Both(bool a, bool b) { return a && b; }
    /// The resource key of the status dot's brush.
    Q_INVOKABLE static QString StatusBrush(int status);
    Q_INVOKABLE static QString SimBrush(bool active);

    /// The three runs of a highlighted suggestion as styled text, the hit in bold, every run escaped.
    Q_INVOKABLE static QString EscapeHighlight(const QString& before, const QString& hit,
                                               const QString& after);

    /// The page type that shows `page`.
    static QString PageTypeFor(ViewModels::AppPage page);

signals:
    void Closed();
    void SuggestionListOpenRequested();
    /// The same as SuggestionListOpenRequested, under the name QML handlers can use.
    void suggestionListOpenRequested();
    void FocusSearchRequested();
    void selectedItemChanged();
    void framePageChanged();
    void isPaneOpenChanged();
    void sourceMenuItemsChanged();
    void requestedThemeChanged();
    void titleBarThemeChanged();

private:
    /// Fits the window into its screen's available area; its frame is known only once it is shown.
    void FitToScreen();
    /// Gives the native window the scene's background colour, shown before the first frame is drawn.
    void PaintNativeBackground();

    std::shared_ptr<ViewModels::ShellViewModel> m_viewModel;
    std::shared_ptr<ViewModels::SettingsViewModel> m_updates;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    bool m_loaded = false;
    QString m_selectedItem;
    QString m_framePage;
    bool m_isPaneOpen = true;
    QVariantList m_sourceMenuItems;
    Services::ElementTheme m_requestedTheme = Services::ElementTheme::Default;
    Services::TitleBarTheme m_titleBarTheme = Services::TitleBarTheme::UseDefaultAppMode;
};

} // namespace Quorvane
