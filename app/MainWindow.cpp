/*
 * Loads the QML main window into an engine it owns, exposes itself to QML as a singleton, and
 * keeps the navigation selection, the shell view model's current page and the frame's page in
 * step. SelectItem feeds NavView_SelectionChanged, which sets the page on the view model and emits
 * framePageChanged only when the page type changes; Navigate routes the view model's requests back
 * through SelectItem. Activate shows the window, fitting it to the screen before the first show
 * and again after the first swapped frame, when the real frame margins are known. The other
 * members hold theme and menu state for QML bindings, plus static helpers those bindings call.
 */
#include "MainWindow.h"

#include "App.h"
#include "PopupPressGuard.h"

#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QJSEngine>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

#if QUORVANE_HAS_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

namespace Quorvane {

using ViewModels::AppPage;

namespace {

MainWindow* g_instance = nullptr; // the window being built or the one built, for QML

} // namespace

MainWindow::MainWindow(std::shared_ptr<ViewModels::ShellViewModel> viewModel,
                       std::shared_ptr<ViewModels::SettingsViewModel> updates, QObject* parent)
    : QObject(parent), m_viewModel(std::move(viewModel)), m_updates(std::move(updates)) {
    // Recorded at construction, so create() returns this instance instead of resolving another;
    // the QML engine is only made later, in InitializeComponent.
    g_instance = this;
    connect(m_viewModel.get(), &ViewModels::ShellViewModel::NavigateRequested, this, &MainWindow::Navigate);
    // Sets the view model's page and the frame page before any QML reads them.
    SelectItem(ToString(AppPage::Variables));
}

MainWindow::~MainWindow() {
    // Clears the slot only when it still holds this window.
    if (g_instance == this)
        g_instance = nullptr;
    // The QML goes first: its bindings still read this object and the view models.
    m_engine.reset();
}

// QML's singleton factory reuses the window already made and resolves MainWindow from the services
// only when none exists. CppOwnership keeps the QML engine from deleting an object that the C++
// side owns.
MainWindow* MainWindow::create(QQmlEngine*, QJSEngine*) {
    MainWindow* instance = g_instance;
    if (!instance)
        instance = App::Services().GetRequiredService<MainWindow>().get();
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

void MainWindow::InitializeComponent() {
    if (m_loaded)
        return;
    m_loaded = true;
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // Lets Main.qml find the module's QML types inside the resources.
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Quorvane/Main.qml")));
    const auto roots = m_engine->rootObjects();
    // Only a QQuickWindow root is accepted; an empty root list means the load failed.
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
    if (!m_window)
        throw Platform::InvalidOperationException("The main window's markup could not be loaded.");
    new PopupPressGuard(m_window);
    m_window->setIcon(QIcon(IconSource()));
    // The default size; FitToScreen may shrink it during Activate.
    m_window->resize(Width, Height);
}

void MainWindow::Activate() {
    InitializeComponent();
    // Screen fitting, background painting and the colour connection happen only when the window is
    // hidden; otherwise the call only shows and activates it.
    const bool first = !m_window->isVisible();
    if (first) {
        FitToScreen();
        PaintNativeBackground();
        // The native background follows later colour changes; UniqueConnection keeps repeated
        // first shows from adding the connection twice.
        connect(m_window, &QQuickWindow::colorChanged, this, &MainWindow::PaintNativeBackground,
                Qt::UniqueConnection);
    }
    m_window->show();
    m_window->requestActivate();
    // The window manager adds its frame once the window is shown: the first frame fits it again.
    if (first)
        connect(m_window, &QQuickWindow::frameSwapped, this, &MainWindow::FitToScreen,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

// Example: wanted 1280x860, available 1366x728, frame (8,40,8,8) leaves room for 1350x680, so the
// result is 1280x680, then raised to `minimum` where that is larger. An empty available area
// leaves the wanted size unchanged.
QSize MainWindow::FittedSize(QSize wanted, QSize minimum, const QRect& available, const QMargins& frame) {
    if (available.isEmpty())
        return wanted;
    return wanted.boundedTo(available.size().shrunkBy(frame)).expandedTo(minimum);
}

void MainWindow::FitToScreen() {
    // With no window or no screen there is nothing to fit against.
    QScreen* screen = m_window ? m_window->screen() : nullptr;
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const bool shown = m_window->isVisible();
    QMargins frame = m_window->frameMargins();
    // Before the first show, null margins are replaced by an assumed frame; once shown, the
    // reported margins are used as they are, zero included.
    if (!shown && frame.isNull())
        frame = QMargins(8, 40, 8, 8); // a title bar and borders, until the window manager tells its own
    const QSize fitted = FittedSize(m_window->size(), m_window->minimumSize(), available, frame);
    // A shown window whose size already fits is still moved when its frame reaches outside the
    // available area.
    const bool outside = shown && !available.contains(m_window->frameGeometry());
    if (fitted == m_window->size() && !outside)
        return; // whole on the screen, where the window manager put it
    m_window->resize(fitted);
    // Centres the frame in the available area; a negative room, from a minimum larger than the
    // area, is clamped so the frame starts at the area's top-left. Example: 1366x728 available
    // with 1280x680 plus the assumed frame leaves room 70x0, so the frame starts 35 px from the
    // area's left edge.
    const QSize room = available.size() - fitted.grownBy(frame);
    m_window->setFramePosition(available.topLeft() +
                               QPoint(std::max(0, room.width() / 2), std::max(0, room.height() / 2)));
}

void MainWindow::PaintNativeBackground() {
#if QUORVANE_HAS_XCB
    // The X server fills the window with this colour wherever the scene has not drawn yet (its first frame
    // comes a while after the window is mapped, and a resize uncovers more), instead of leaving it black.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Also skipped on any platform other than xcb, even in a build with X support.
    if (!x11 || !x11->connection() || !m_window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const QColor color = m_window->color();
    // Packs the colour's 8-bit red, green and blue as 0xffRRGGBB, with the top byte forced to
    // 0xff.
    const uint32_t pixel =
        0xff000000u | (uint32_t(color.red()) << 16) | (uint32_t(color.green()) << 8) | uint32_t(color.blue());
    xcb_connection_t* connection = x11->connection();
    xcb_change_window_attributes(connection, static_cast<xcb_window_t>(m_window->winId()), XCB_CW_BACK_PIXEL,
                                 &pixel);
    // Flushed at once, so the request is sent to the X server now instead of waiting in the
    // connection's buffer.
    xcb_flush(connection);
#endif
}

QString MainWindow::IconSource() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Assets/WindowIcon.ico"));
}

void MainWindow::SetIsPaneOpen(bool open) {
    // These setters emit only on a real change, as do the two theme setters below, so QML bindings
    // are not re-evaluated for writes that change nothing.
    if (m_isPaneOpen == open)
        return;
    m_isPaneOpen = open;
    emit isPaneOpenChanged();
}

// True only once the QML window exists and has a content item.
bool MainWindow::HasThemeableContent() const {
    return m_window && m_window->contentItem();
}

void MainWindow::SetContentTheme(Services::ElementTheme theme) {
    if (m_requestedTheme == theme)
        return;
    m_requestedTheme = theme;
    emit requestedThemeChanged();
}

void MainWindow::SetTitleBarTheme(Services::TitleBarTheme theme) {
    if (m_titleBarTheme == theme)
        return;
    m_titleBarTheme = theme;
    emit titleBarThemeChanged();
}

void MainWindow::SelectItem(const QString& tag) {
    if (tag == m_selectedItem)
        return;
    m_selectedItem = tag;
    emit selectedItemChanged();
    // The settings item is recognised by its tag alone.
    NavView_SelectionChanged(tag == SettingsItem, tag);
}

QString MainWindow::PageTypeFor(AppPage page) {
    switch (page) {
    case AppPage::SessionInfo:
        return QStringLiteral("SessionInfoPage");
    case AppPage::Settings:
        return QStringLiteral("SettingsPage");
    // Variables, and any page not listed, map to VariablesPage.
    default:
        return QStringLiteral("VariablesPage");
    }
}

// SessionInfo is chosen only when the tag is a QString; any other tag, an invalid QVariant
// included, falls back to Variables.
void MainWindow::NavView_SelectionChanged(bool isSettingsSelected, const QVariant& tag) {
    AppPage page = AppPage::Variables;
    if (isSettingsSelected)
        page = AppPage::Settings;
    else if (tag.metaType() == QMetaType::fromType<QString>() &&
             tag.toString() == QLatin1String("SessionInfo"))
        page = AppPage::SessionInfo;
    // The view model's page is set on every call, even when the frame page stays the same.
    m_viewModel->SetCurrentPage(page);
    const QString pageType = PageTypeFor(page);
    // m_framePage starts empty, so the constructor's first selection always emits.
    if (m_framePage == pageType)
        return;
    m_framePage = pageType;
    emit framePageChanged();
}

void MainWindow::Navigate(AppPage page) {
    if (page == AppPage::Settings) {
        SelectItem(SettingsItem);
        return;
    }
    // The menu items are "Variables" and "SessionInfo"; a page without an item selects nothing.
    const QString tag = ToString(page);
    if (tag == QLatin1String("Variables") || tag == QLatin1String("SessionInfo"))
        SelectItem(tag);
}

// Rebuilt at each opening, so the checked state and the sim text match the source at that moment.
// Both items share the group "Source", and IsFile checks exactly one of them.
void MainWindow::SourceMenu_Opening() {
    m_sourceMenuItems.clear();
    m_sourceMenuItems.append(QVariant::fromValue(
        SourceMenuItem{QStringLiteral("Live from iRacing"), QStringLiteral("Source"), !m_viewModel->IsFile(),
                       m_viewModel->SimMenuText(), m_viewModel->UseLiveCommand()}));
    m_sourceMenuItems.append(QVariant::fromValue(
        SourceMenuItem{QStringLiteral("Open .ibt file…"), QStringLiteral("Source"), m_viewModel->IsFile(),
                       QStringLiteral("Ctrl+O"), m_viewModel->OpenFileCommand()}));
    emit sourceMenuItemsChanged();
}

// Queued: the query and the suggestions are read when the step runs on the event loop, not at the
// time of the call.
void MainWindow::ShowSuggestions() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_viewModel->Query().trimmed().isEmpty() || m_viewModel->Suggestions().isEmpty())
                return;
            emit SuggestionListOpenRequested();
            // Both signals are raised for each opening, one under each name.
            emit suggestionListOpenRequested();
        },
        Qt::QueuedConnection);
}

QString MainWindow::StatusBrush(int status) {
    using S = Core::Services::SourceStatus;
    // QML passes an int, cast here to SourceStatus; a value outside the listed cases falls through
    // to the neutral brush.
    switch (static_cast<S>(status)) {
    case S::WaitingForSim:
        return QStringLiteral("SystemFillColorCautionBrush");
    case S::Connected:
        return QStringLiteral("SystemFillColorSuccessBrush");
    case S::Loading:
        return QStringLiteral("SystemFillColorAttentionBrush");
    case S::Loaded:
        return QStringLiteral("SystemFillColorNeutralBrush");
    case S::Error:
        return QStringLiteral("SystemFillColorCriticalBrush");
    }
    return QStringLiteral("SystemFillColorNeutralBrush");
}

QString MainWindow::SimBrush(bool active) {
    return active ? QStringLiteral("SystemFillColorSuccessBrush")
                  : QStringLiteral("SystemFillColorNeutralBrush");
}

} // namespace Quorvane

namespace Quorvane {

// Example: ("a<", "b", "c") gives "a&lt;<b>b</b>c"; an empty hit adds no bold tags.
QString MainWindow::EscapeHighlight(const QString& before, const QString& hit, const QString& after) {
    QString out = before.toHtmlEscaped();
    if (!hit.isEmpty())
        out += QStringLiteral("<b>") + hit.toHtmlEscaped() + QStringLiteral("</b>");
    return out + after.toHtmlEscaped();
}

} // namespace Quorvane
