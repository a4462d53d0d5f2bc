// Drives the real main window and its pages with mouse and keys over the real view models, loaded with the real
// recording, and checks what the window draws: the highlighted row, the lit shape segment, whether the
// suggestion list and the copy menu are open, the clipboard, the header at the minimum width, the settings
// page's Tab order. Skips when the recording is absent.
#include "PopupPressGuard.h"
#include "Recording.h"
#include "Services/FilePickerService.h"
#include "TestHost.h"
#include "ViewModels/SessionInfoViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "ViewModels/Suggestions.h"
#include "ViewModels/VariablesViewModel.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <optional>

Q_IMPORT_QML_PLUGIN(QuorvanePlugin)

using namespace Quorvane;
using Core::Services::SourceKind;
using Core::Services::SourceStatus;

namespace {

void CollectItems(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item)
        return;
    if (item->objectName() == name && item->isVisible())
        out.append(item);
    for (QQuickItem* child : item->childItems())
        CollectItems(child, name, out);
}

// The main window with the recording loaded, and the probes of what it draws.
class Ui {
public:
    Tests::TestHost host;
    QQuickWindow* window = nullptr;
    QString selected; // the variable a step chose, for the expectations
    int start = -1;   // the row a step selected
    mutable quint64 wheelClock = 0; // the time of the last wheel notch sent, in milliseconds

    /// With `loaded`, the window opens on the recording; else it opens waiting for the simulator, as the
    /// program starts, and `Load` brings the recording in the way the source service does.
    explicit Ui(bool loaded = true) {
        if (loaded)
            Load();
        host.Window().Activate();
        window = host.Window().Window();
        QGuiApplication::clipboard()->clear();
    }
    void Load() {
        const auto& recording = Tests::Spielberg();
        const std::string path = "/recordings/recorded-spielberg.ibt";
        host.source->SetState(SourceStatus::Loading, SourceKind::File, path);
        QCoreApplication::processEvents();
        host.source->SetVariables(*recording->Variables);
        host.source->SetYaml(recording->Yaml);
        host.source->SetState(SourceStatus::Loaded, SourceKind::File, path);
        QCoreApplication::processEvents();
    }
    ~Ui() {
        if (window)
            window->close();
    }

    QList<QQuickItem*> Items(const QString& name, QQuickItem* root = nullptr) const {
        QList<QQuickItem*> out;
        CollectItems(root ? root : window->contentItem(), name, out);
        return out;
    }
    QQuickItem* Item(const QString& name) const {
        const auto items = Items(name);
        return items.isEmpty() ? nullptr : items.constFirst();
    }
    /// Popups and menus are objects, not items; the visible one of that name, else any.
    QObject* Object(const QString& name) const {
        QObject* any = nullptr;
        for (QObject* o : window->findChildren<QObject*>(name)) {
            if (o->property("visible").toBool())
                return o;
            any = any ? any : o;
        }
        for (QQuickItem* i : Items(name))
            return i;
        return any;
    }

    QPoint Center(QQuickItem* item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    void Click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) const {
        QVERIFY2(item, "nothing to click");
        QTest::mouseClick(window, button, {}, Center(item));
    }
    /// A click near the item's left end, clear of the pop-ups that open in the middle of the window.
    void ClickLeftEnd(QQuickItem* item) const {
        QVERIFY2(item, "nothing to click");
        QTest::mouseClick(window, Qt::LeftButton, {},
                          item->mapToScene(QPointF(12, item->height() / 2)).toPoint());
    }
    /// The point near the item's left end that `ClickLeftEnd` presses.
    static QPoint LeftEnd(QQuickItem* item) {
        return item->mapToScene(QPointF(12, item->height() / 2)).toPoint();
    }
    /// Two clicks close enough in time and place to make a double click.
    void DoubleClick(QPoint at, Qt::MouseButton button = Qt::LeftButton) const {
        QTest::mouseDClick(window, button, {}, at);
    }
    /// Notches of the wheel towards the user, turned quickly (120 ms apart), as a mouse turns it.
    void Wheel(QPoint at, int notches = 1) const {
        for (int i = 0; i < notches; ++i) {
            QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            wheel.setTimestamp(wheelClock += 120);
            QCoreApplication::sendEvent(window, &wheel);
        }
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = {}) const {
        QTest::keyClick(window, Qt::Key(key), modifiers);
    }
    void Type(const QString& text) const {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }

    void Settle() const { Tests::Settle(window); }
    /// Waits until the window is on screen with the recording's variables listed, and settled.
    bool ShowsTheRecording() const {
        if (!QTest::qWaitForWindowExposed(window) ||
            !QTest::qWaitFor([this] { return RowCount() > 20; }, 30000))
            return false;
        Settle();
        return true;
    }

    // The variables list.
    /// The rows the list draws (not those it keeps for reuse).
    QList<QQuickItem*> Rows() const {
        QQuickItem* list = Item("variableList");
        auto rows = Items("variableRow", list);
        rows.removeIf([list](QQuickItem* row) {
            QQuickItem* shown = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, shown),
                                      Q_ARG(int, row->property("index").toInt()));
            return shown != row;
        });
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->property("index").toInt() < b->property("index").toInt();
        });
        return rows;
    }
    QQuickItem* Row(int index) const {
        for (QQuickItem* row : Rows())
            if (row->property("index").toInt() == index)
                return row;
        return nullptr;
    }
    static QString NameOf(QQuickItem* row) {
        const auto cells = row->findChildren<QQuickItem*>("nameCell");
        if (!cells.isEmpty())
            return cells.constFirst()->property("text").toString();
        QList<QQuickItem*> found;
        CollectItems(row, "nameCell", found);
        return found.isEmpty() ? QString() : found.constFirst()->property("text").toString();
    }
    QStringList Highlighted() const {
        QStringList out;
        for (QQuickItem* row : Rows())
            if (row->property("highlighted").toBool())
                out << NameOf(row);
        return out;
    }
    QList<int> HighlightedRows() const {
        QList<int> out;
        for (QQuickItem* row : Rows())
            if (row->property("highlighted").toBool())
                out << row->property("index").toInt();
        return out;
    }
    int PageRows() const {
        const QQuickItem* list = Item("variableList");
        return static_cast<int>(list->height() / Rows().constFirst()->height());
    }
    int RowCount() const { return Item("variableList")->property("count").toInt(); }
    static int AllRows() { return static_cast<int>(Tests::Spielberg()->Variables->size()); }
    void SelectRow(int index) {
        QQuickItem* row = Row(index);
        QVERIFY(row);
        selected = NameOf(row);
        start = index;
        Click(row);
    }

    // The session-info list.
    /// The rows it draws, top to bottom (not those it keeps for reuse).
    QList<QQuickItem*> SessionRows() const {
        QQuickItem* list = Item("rowList");
        QList<QQuickItem*> rows;
        const int count = list ? list->property("count").toInt() : 0;
        for (int i = 0; i < count; ++i) {
            QQuickItem* row = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
            if (row && row->isVisible())
                rows << row;
        }
        return rows;
    }
    QQuickItem* SessionRow(const QString& path) const {
        for (QQuickItem* row : SessionRows())
            if (row->property("path").toString() == path)
                return row;
        return nullptr;
    }
    ViewModels::SessionInfoViewModel& SessionVm() const {
        return *host.provider->GetRequiredService<ViewModels::SessionInfoViewModel>();
    }
    ViewModels::VariablesViewModel& VariablesVm() const {
        return *host.provider->GetRequiredService<ViewModels::VariablesViewModel>();
    }
    /// Whether the keyboard is in the item called `name` (or in an item inside it).
    bool HasKeyboard(const QString& name) const {
        for (QQuickItem* f = window->activeFocusItem(); f; f = f->parentItem())
            if (f->objectName() == name)
                return true;
        return false;
    }
    /// Whether a focus frame is drawn inside the item called `name`.
    bool FocusFrameIn(const QString& name) const {
        QQuickItem* list = Item(name);
        return list && !Items("focusFrame", list).isEmpty();
    }

    // The shape selector.
    QQuickItem* Segment(const QString& text) const {
        for (QQuickItem* s : Items("segment"))
            if (s->property("text").toString() == text)
                return s;
        return nullptr;
    }
    QStringList Lit() const {
        QStringList out;
        for (QQuickItem* s : Items("segment"))
            if (s->property("checked").toBool())
                out << s->property("text").toString();
        return out;
    }

    // The search box.
    void TypeInSearch(const QString& text) const {
        Click(Item("searchField"));
        Type(text);
    }
    bool SuggestionsOpen() const {
        QObject* popup = Object("suggestionPopup");
        return popup && popup->property("visible").toBool();
    }
    /// The suggestion row of the variable called `name`.
    QQuickItem* VariableSuggestionRow(const QString& name) const {
        for (QQuickItem* row : Items("suggestion")) {
            const QVariant item = row->property("modelData");
            if (item.metaType() == QMetaType::fromType<ViewModels::VariableSuggestion>() &&
                item.value<ViewModels::VariableSuggestion>().VariableName() == name)
                return row;
        }
        return nullptr;
    }

    /// The variable suggestion rows whose middle lies over a drawn row of the list called `list`, the lowest
    /// first (the suggestion list opens over the page).
    QList<QQuickItem*> SuggestionsOverRowsOf(const QString& list) const {
        QQuickItem* target = Item(list);
        QList<QQuickItem*> out;
        if (!target)
            return out;
        const QRectF area = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        for (QQuickItem* row : Items("suggestion")) {
            const QVariant item = row->property("modelData");
            const QPointF at = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
            QQuickItem* popupList = Item("suggestionList");
            const QRectF shown =
                popupList->mapRectToScene(QRectF(0, 0, popupList->width(), popupList->height()));
            if (item.metaType() == QMetaType::fromType<ViewModels::VariableSuggestion>() &&
                area.contains(at) && shown.contains(at))
                out.prepend(row);
        }
        return out;
    }
    /// Whether each page of the window's frame has loaded (the pages not shown load after the first frame).
    bool PagesLoaded() const {
        QList<QQuickItem*> pages;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->inherits("QQuickLoader") && item->property("page").isValid())
                pages.append(item);
            for (QQuickItem* child : item->childItems())
                collect(child);
        };
        collect(window->contentItem());
        return !pages.isEmpty() && std::all_of(pages.cbegin(), pages.cend(), [](const QQuickItem* page) {
            return page->property("status").toInt() == 1; // Loader.Ready
        });
    }
    /// The names of the pop-ups open in the window.
    QStringList OpenPopups() const {
        QStringList out;
        for (const auto& popup : PopupPressGuard::OpenPopups(window))
            out << (popup.Popup->objectName().isEmpty() ? popup.Popup->metaObject()->className()
                                                        : popup.Popup->objectName());
        return out;
    }

    /// The first item's text of the open copy menu, or "" when none is open.
    QString OpenMenu() const {
        for (QObject* menu : window->findChildren<QObject*>("variableRowMenu")) {
            if (!menu->property("visible").toBool())
                continue;
            QQuickItem* first = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
            return first ? first->property("text").toString() : QStringLiteral("?");
        }
        return QString();
    }
    /// Clicks the item of the open copy menu with that text.
    void ClickMenuItem(const QString& text) const {
        for (QObject* menu : window->findChildren<QObject*>("variableRowMenu")) {
            if (!menu->property("visible").toBool())
                continue;
            for (int i = 0; i < menu->property("count").toInt(); ++i) {
                QQuickItem* item = nullptr;
                QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
                if (item && item->property("text").toString() == text)
                    return Click(item);
            }
        }
        QFAIL("no open menu item with that text");
    }

    /// Whether some visible text item of the window, its pages or its popups shows `text` (or, with `part`,
    /// a text holding it).
    bool ShownText(const QString& text, bool part = false) const {
        std::function<bool(QQuickItem*)> find = [&](QQuickItem* item) {
            if (!item->isVisible())
                return false;
            const QString shown =
                item->inherits("QQuickText") ? item->property("text").toString() : QString();
            if (part ? shown.contains(text) : shown == text)
                return true;
            for (QQuickItem* child : item->childItems())
                if (find(child))
                    return true;
            return false;
        };
        QQuickItem* root = window->contentItem();
        while (root->parentItem())
            root = root->parentItem();
        return find(root);
    }
    /// The visible texts under `item`.
    static QStringList DrawnTexts(QQuickItem* item) {
        QStringList out;
        if (!item || !item->isVisible())
            return out;
        if (item->inherits("QQuickText"))
            out << item->property("text").toString();
        for (QQuickItem* child : item->childItems())
            out << DrawnTexts(child);
        return out;
    }

    /// A scalar variable of the recording with a distinctive name, for reveals.
    QString AScalar() const {
        for (const auto& v : *Tests::Spielberg()->Variables)
            if (!v.IsArray() && v.Name.size() > 8)
                return QString::fromStdString(v.Name);
        return QString();
    }
};

// What the window draws after a step; unset members are not checked.
struct Drawn {
    std::optional<QString> highlighted;     // the name in the highlighted row ("" for none)
    std::optional<int> row;                 // the index of the highlighted row
    std::optional<QString> lit;             // the lit shape segment
    std::optional<bool> suggestionsOpen;    // the suggestion list
    std::optional<QString> menu;            // the open copy menu's first item ("" for none)
    std::optional<QString> clipboard;       // the clipboard's text
    std::optional<QString> searchSelection; // the search box's selected text
    std::optional<int> exports;             // save dialogs asked for
    std::optional<int> requests;            // source requests made
    std::optional<int> rows;                // rows in the variables list

    Drawn& Highlighted(const QString& v) { return highlighted = v, *this; }
    Drawn& Row(int v) { return row = v, *this; }
    Drawn& Lit(const QString& v) { return lit = v, *this; }
    Drawn& SuggestionsOpen(bool v) { return suggestionsOpen = v, *this; }
    Drawn& Menu(const QString& v) { return menu = v, *this; }
    Drawn& Clipboard(const QString& v) { return clipboard = v, *this; }
    Drawn& SearchSelection(const QString& v) { return searchSelection = v, *this; }
    Drawn& Exports(int v) { return exports = v, *this; }
    Drawn& Requests(int v) { return requests = v, *this; }
    Drawn& Rows(int v) { return rows = v, *this; }
};

using Step = std::function<void(Ui&)>;
using Expect = std::function<Drawn(const Ui&)>;

QString Joined(const QStringList& list) {
    return list.join(", ");
}

/// Runs the steps in order, each followed by a settled frame; false once one of them failed.
bool Perform(Ui& ui, std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
        step(ui);
        if (QTest::currentTestFailed())
            return false;
        ui.Settle();
    }
    return true;
}

// Opens the source menu and checks that it draws each item whole, as wide as on its first opening.
void OpenSourceMenuAndCheckItsItems(Ui& ui, int opening, qreal& firstWidth) {
    ui.Click(ui.Item("sourceButton"));
    QObject* menu = ui.Object("sourceMenu");
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("visible").toBool());
    ui.Settle();
    const qreal width = menu->property("width").toReal();
    if (opening == 1)
        firstWidth = width;
    QVERIFY2(
        width == firstWidth,
        qPrintable(
            QString("opening %1 is %2 px wide, the first %3 px").arg(opening).arg(width).arg(firstWidth)));
    const auto items = ui.Items("sourceMenuItem");
    QCOMPARE(items.size(), 2);
    const QStringList texts{"Live from iRacing", "Open .ibt file\u2026"};
    const QStringList accelerators{"Not running", "Ctrl+O"};
    for (int i = 0; i < 2; ++i) {
        QQuickItem* item = items[i];
        QVERIFY2(item->property("autoExclusive").toBool(), "a radio item");
        QCOMPARE(item->property("checked").toBool(), i == 1); // a file is shown
        const auto label = ui.Items("sourceMenuItemText", item);
        const auto accelerator = ui.Items("sourceMenuItemAccelerator", item);
        QCOMPARE(label.size(), 1);
        QCOMPARE(accelerator.size(), 1);
        QCOMPARE(label[0]->property("text").toString(), texts[i]);
        QCOMPARE(accelerator[0]->property("text").toString(), accelerators[i]);
        QVERIFY(!label[0]->property("truncated").toBool());
        QVERIFY(!accelerator[0]->property("truncated").toBool());
        QVERIFY2(label[0]->mapToItem(item, QPointF(label[0]->width(), 0)).x() <=
                     accelerator[0]->mapToItem(item, QPointF(0, 0)).x(),
                 "the accelerator sits beside the text, not over it");
        QVERIFY(accelerator[0]->mapToItem(item, QPointF(accelerator[0]->width(), 0)).x() <= item->width());
    }
}

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Expect)

class WindowInteractionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QQuickStyle::setStyle("Universal");
        if (!Tests::Spielberg())
            QSKIP("the recorded fixture is absent");
    }

    void WhatTheWindowDraws_data() {
        QTest::addColumn<Step>("arrange");
        QTest::addColumn<Step>("act");
        QTest::addColumn<Expect>("expect");
        const Step nothing = [](Ui&) {};
        const Step thirdRow = [](Ui& ui) { ui.SelectRow(2); };
        const Expect selectedStaysLit = [](const Ui& ui) { return Drawn().Highlighted(ui.selected); };

        // The highlight follows the selected variable, wherever a change moves it.
        QTest::newRow("sort keeps the selected variable lit")
            << thirdRow << Step([](Ui& ui) { ui.Click(ui.Item("headerName")); }) << selectedStaysLit;
        QTest::newRow("filter keeps the selected variable lit")
            << thirdRow << Step([](Ui& ui) {
                   ui.TypeInSearch(ui.selected);
                   ui.Key(Qt::Key_Return);
               })
            << selectedStaysLit;
        QTest::newRow("shape change keeps the selected variable lit")
            << Step([](Ui& ui) {
                   // the last variable, which an array precedes, so that hiding the arrays moves it up
                   QMetaObject::invokeMethod(ui.Item("variableList"), "positionViewAtEnd");
                   ui.Settle();
                   ui.SelectRow(ui.RowCount() - 1);
               })
            << Step([](Ui& ui) { ui.Click(ui.Segment("Scalars")); }) << selectedStaysLit;
        QTest::newRow("reload keeps the selected variable lit")
            << thirdRow << Step([](Ui& ui) {
                   auto list = *Tests::Spielberg()->Variables;
                   list.insert(list.begin(), Tests::Variable("AAAFirstOfAll"));
                   ui.host.source->SetVariables(std::move(list));
               })
            << selectedStaysLit;

        // The shape selector follows the view model and keeps one segment lit.
        QTest::newRow("a reveal after a click on Arrays lights All")
            << Step([](Ui& ui) {
                   ui.Click(ui.Segment("Arrays"));
                   ui.selected = ui.AScalar();
                   ui.TypeInSearch(ui.selected);
               })
            << Step([](Ui& ui) { ui.Click(ui.VariableSuggestionRow(ui.selected)); })
            << Expect([](const Ui& ui) { return Drawn().Highlighted(ui.selected).Lit("All").Rows(ui.AllRows()); });
        QTest::newRow("a click on the lit segment keeps it lit")
            << nothing << Step([](Ui& ui) { ui.Click(ui.Segment("All")); })
            << Expect([](const Ui&) { return Drawn().Lit("All"); });
        QTest::newRow("a click on another segment lights it")
            << nothing << Step([](Ui& ui) { ui.Click(ui.Segment("Arrays")); })
            << Expect([](const Ui&) { return Drawn().Lit("Arrays"); });

        // The suggestion list opens only with text and suggestions.
        const Expect listClosed = [](const Ui&) { return Drawn().SuggestionsOpen(false); };
        const Expect listOpen = [](const Ui&) { return Drawn().SuggestionsOpen(true); };
        const Step spacesThenAway = [](Ui& ui) {
            ui.TypeInSearch("   ");
            ui.Key(Qt::Key_Tab);
        };
        QTest::newRow("focus with only spaces opens no list")
            << spacesThenAway << Step([](Ui& ui) { ui.Key(Qt::Key_F, Qt::ControlModifier); }) << listClosed;
        QTest::newRow("a press with only spaces opens no list")
            << Step([](Ui& ui) { ui.TypeInSearch("   "); })
            << Step([](Ui& ui) { ui.Click(ui.Item("searchField")); }) << listClosed;
        QTest::newRow("focus with text opens the list")
            << Step([](Ui& ui) {
                   ui.TypeInSearch("spe");
                   ui.Key(Qt::Key_Escape);
                   ui.Key(Qt::Key_Tab);
               })
            << Step([](Ui& ui) { ui.Key(Qt::Key_F, Qt::ControlModifier); }) << listOpen;
        QTest::newRow("a press reopens a dismissed list")
            << Step([](Ui& ui) {
                   ui.TypeInSearch("spe");
                   ui.Key(Qt::Key_Escape);
               })
            << Step([](Ui& ui) { ui.Click(ui.Item("searchField")); }) << listOpen;
        QTest::newRow("the window's return leaves a dismissed list closed")
            << Step([](Ui& ui) {
                   ui.TypeInSearch("spe");
                   ui.Key(Qt::Key_Escape);
               })
            << Step([](Ui& ui) {
                   QWindow other;
                   other.resize(100, 100);
                   other.show();
                   other.requestActivate();
                   QTRY_COMPARE(QGuiApplication::focusWindow(), &other);
                   ui.window->requestActivate();
                   QTRY_COMPARE(QGuiApplication::focusWindow(), ui.window);
               })
            << listClosed;

        // The window's shortcuts work while the list is open.
        const Step listShown = [](Ui& ui) {
            ui.TypeInSearch("spe");
            QTRY_VERIFY(ui.SuggestionsOpen());
        };
        QTest::newRow("Ctrl+S with the list open exports")
            << listShown << Step([](Ui& ui) { ui.Key(Qt::Key_S, Qt::ControlModifier); })
            << Expect([](const Ui&) { return Drawn().Exports(1); });
        QTest::newRow("Ctrl+O with the list open opens a file")
            << Step([](Ui& ui) {
                   ui.host.picker->openResult = "/recordings/other.ibt";
                   ui.TypeInSearch("spe");
                   QTRY_VERIFY(ui.SuggestionsOpen());
               })
            << Step([](Ui& ui) { ui.Key(Qt::Key_O, Qt::ControlModifier); })
            << Expect([](const Ui&) { return Drawn().Requests(1); });
        QTest::newRow("Ctrl+F with the list open selects the search text")
            << listShown << Step([](Ui& ui) { ui.Key(Qt::Key_F, Qt::ControlModifier); })
            << Expect([](const Ui&) { return Drawn().SearchSelection("spe"); });
        QTest::newRow("Down and Enter choose the first variable, not its header")
            << Step([](Ui& ui) {
                   ui.TypeInSearch(ui.AScalar());
                   QTRY_VERIFY(ui.SuggestionsOpen());
                   const auto items = ui.host.Shell().Suggestions();
                   ui.selected = items.value(1).value<ViewModels::VariableSuggestion>().VariableName();
               })
            << Step([](Ui& ui) {
                   ui.Key(Qt::Key_Down);
                   ui.Key(Qt::Key_Return);
               })
            << Expect([](const Ui& ui) {
                   return Drawn().Highlighted(ui.selected).SuggestionsOpen(false).Rows(ui.AllRows());
               });

        // The variables list from the keyboard.
        QTest::newRow("Down") << thirdRow << Step([](Ui& ui) { ui.Key(Qt::Key_Down); })
                              << Expect([](const Ui& ui) { return Drawn().Row(ui.start + 1); });
        QTest::newRow("Up") << thirdRow << Step([](Ui& ui) { ui.Key(Qt::Key_Up); })
                            << Expect([](const Ui& ui) { return Drawn().Row(ui.start - 1); });
        QTest::newRow("Home") << thirdRow << Step([](Ui& ui) { ui.Key(Qt::Key_Home); })
                              << Expect([](const Ui&) { return Drawn().Row(0); });
        QTest::newRow("End") << thirdRow << Step([](Ui& ui) { ui.Key(Qt::Key_End); })
                             << Expect([](const Ui& ui) { return Drawn().Row(ui.RowCount() - 1); });
        QTest::newRow("Page Down")
            << thirdRow << Step([](Ui& ui) { ui.Key(Qt::Key_PageDown); })
            << Expect([](const Ui& ui) { return Drawn().Row(ui.start + ui.PageRows()); });
        QTest::newRow("Page Up after Page Down")
            << Step([](Ui& ui) {
                   ui.SelectRow(2);
                   ui.Key(Qt::Key_PageDown);
                   ui.Key(Qt::Key_PageDown);
               })
            << Step([](Ui& ui) { ui.Key(Qt::Key_PageUp); })
            << Expect([](const Ui& ui) { return Drawn().Row(ui.start + ui.PageRows()); });
        QTest::newRow("Menu key opens the copy menu")
            << thirdRow << Step([](Ui& ui) { ui.Key(Qt::Key_Menu); })
            << Expect([](const Ui&) { return Drawn().Menu("Copy name"); });
        QTest::newRow("Shift+F10 opens the copy menu")
            << thirdRow << Step([](Ui& ui) { ui.Key(Qt::Key_F10, Qt::ShiftModifier); })
            << Expect([](const Ui&) { return Drawn().Menu("Copy name"); });
        QTest::newRow("Ctrl+C copies the name, as the menu's first item does")
            << thirdRow << Step([](Ui& ui) { ui.Key(Qt::Key_C, Qt::ControlModifier); })
            << Expect([](const Ui& ui) { return Drawn().Clipboard(ui.selected); });
        QTest::newRow("the menu of a right-clicked row copies that row") << thirdRow << Step([](Ui& ui) {
            ui.Click(ui.Row(4), Qt::RightButton);
            QTRY_COMPARE(ui.OpenMenu(), QString("Copy name"));
            ui.ClickMenuItem("Copy row");
        }) << Expect([](const Ui& ui) { // the right-click selects the row, as in desktop lists
            const auto& v = ui.host.provider->GetRequiredService<ViewModels::VariablesViewModel>();
            return Drawn().Row(4).Menu("").Clipboard(
                ViewModels::VariablesViewModel::DetailsText(*v->Variables()[4]));
        });
    }
    void WhatTheWindowDraws() {
        QFETCH(Step, arrange);
        QFETCH(Step, act);
        QFETCH(Expect, expect);
        Ui ui;
        QVERIFY2(ui.ShowsTheRecording(), "the window does not show the recording");
        if (!Perform(ui, {arrange, act}))
            return;
        const Drawn want = expect(ui);
        if (want.highlighted)
            QTRY_COMPARE(Joined(ui.Highlighted()), *want.highlighted);
        if (want.row) {
            QTRY_COMPARE(ui.HighlightedRows(), QList<int>{*want.row});
        }
        if (want.lit)
            QTRY_COMPARE(Joined(ui.Lit()), *want.lit);
        if (want.suggestionsOpen)
            QTRY_COMPARE(ui.SuggestionsOpen(), *want.suggestionsOpen);
        if (want.menu)
            QTRY_COMPARE(ui.OpenMenu(), *want.menu);
        if (want.clipboard)
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), *want.clipboard);
        if (want.searchSelection)
            QTRY_COMPARE(ui.Item("searchField")->property("selectedText").toString(), *want.searchSelection);
        if (want.exports)
            QTRY_COMPARE(int(ui.host.picker->SaveCalls.size()), *want.exports);
        if (want.requests)
            QTRY_COMPARE(int(ui.host.source->Requests.size()), *want.requests);
        if (want.rows)
            QTRY_COMPARE(ui.RowCount(), *want.rows);
    }

    // The press that closes a menu, the suggestion list or the navigation pane over the content closes it and
    // goes no further: the table's sort and scroll, the lists' selection, the page, the dialogs and the
    // website stay as they were. A double click outside is one gesture, whose second click goes nowhere
    // either, and a wheel turned outside closes the pop-up as a press does and scrolls nothing beneath it.
    void ADismissingClickDoesNothingElse_data() {
        QTest::addColumn<Step>("open");
        QTest::addColumn<Step>("dismiss");
        const Step sourceMenu = [](Ui& ui) {
            ui.Click(ui.Item("sourceButton"));
            QTRY_VERIFY(ui.Object("sourceMenu")->property("opened").toBool());
        };
        const Step rowMenu = [](Ui& ui) {
            ui.Click(ui.Row(4), Qt::RightButton);
            QTRY_COMPARE(ui.OpenMenu(), QString("Copy name"));
        };
        const Step suggestions = [](Ui& ui) {
            ui.TypeInSearch("spe");
            QTRY_VERIFY(ui.SuggestionsOpen());
        };
        const auto onHeader = [](const QString& column) {
            return Step([column](Ui& ui) { ui.ClickLeftEnd(ui.Item("header" + column)); });
        };
        const Step onRow = [](Ui& ui) { ui.ClickLeftEnd(ui.Row(6)); };
        QTest::newRow("the source menu, then the Type header") << sourceMenu << onHeader("Type");
        QTest::newRow("the source menu, then a row") << sourceMenu << onRow;
        QTest::newRow("a row's menu, then another row") << rowMenu << onRow;
        QTest::newRow("a row's menu, then the Type header") << rowMenu << onHeader("Type");
        QTest::newRow("the suggestions, then a row") << suggestions << onRow;
        QTest::newRow("the suggestions, then the Name header") << suggestions << onHeader("Name");

        // The settings page's theme list, as every pop-up of the window.
        const auto onItem = [](const QString& name) {
            return Step([name](Ui& ui) { ui.ClickLeftEnd(ui.Item(name)); });
        };
        const Step themeList = [](Ui& ui) {
            ui.Key(Qt::Key_3, Qt::ControlModifier);
            QTRY_VERIFY(ui.Item("themeComboBox"));
            ui.Settle();
            ui.Click(ui.Item("themeComboBox"));
            QTRY_COMPARE(ui.OpenPopups(), QStringList{"QQuickPopup"});
        };
        QTest::newRow("the theme list, then Check for updates")
            << themeList << Step([](Ui& ui) { ui.Click(ui.Item("checkForUpdatesButton")); });
        QTest::newRow("the theme list, then the Variables item") << themeList << onItem("navItemVariables");

        // A double click outside: its second click would sort, select, switch the page, export or open the
        // website.
        const auto twiceOnLeftEnd = [](const QString& name) {
            return Step([name](Ui& ui) { ui.DoubleClick(Ui::LeftEnd(ui.Item(name))); });
        };
        const auto twiceOnCenter = [](const QString& name) {
            return Step([name](Ui& ui) { ui.DoubleClick(ui.Center(ui.Item(name))); });
        };
        const Step twiceOnRow = [](Ui& ui) { ui.DoubleClick(Ui::LeftEnd(ui.Row(6))); };
        // In the narrow window, with the pane open over the rows.
        const Step pane = [](Ui& ui) {
            ui.window->resize(ui.window->minimumWidth(), ui.window->minimumHeight());
            QTRY_COMPARE(ui.window->width(), ui.window->minimumWidth());
            ui.Settle();
            ui.Click(ui.Item("paneToggle"));
            QTRY_VERIFY(ui.Item("navView")->property("isPaneOpen").toBool());
            QTRY_VERIFY(ui.Item("navView")->width() > 150);
        };
        QTest::newRow("the source menu, then a double click on the Type header")
            << sourceMenu << twiceOnLeftEnd("headerType");
        QTest::newRow("the source menu, then a double click on Export")
            << sourceMenu << twiceOnCenter("exportButton");
        QTest::newRow("a row's menu, then a double click on another row") << rowMenu << twiceOnRow;
        QTest::newRow("the suggestions, then a double click on the Name header")
            << suggestions << twiceOnLeftEnd("headerName");
        QTest::newRow("the suggestions, then a double click on the session item")
            << suggestions << twiceOnLeftEnd("navItemSessionInfo");
        QTest::newRow("the theme list, then a double click on the website card")
            << themeList << twiceOnLeftEnd("websiteCard");
        QTest::newRow("the theme list, then a double click on the Variables item")
            << themeList << twiceOnLeftEnd("navItemVariables");
        QTest::newRow("the pane, then a double click on a row")
            << pane << Step([](Ui& ui) { ui.DoubleClick(ui.Center(ui.Row(6))); });
        QTest::newRow("the pane, then a double click on the Type header")
            << pane << twiceOnCenter("headerType");
        QTest::newRow("the pane, then a double click on Export") << pane << twiceOnCenter("exportButton");

        // A wheel outside, over the rows.
        const Step wheelOnRow = [](Ui& ui) { ui.Wheel(Ui::LeftEnd(ui.Row(6))); };
        QTest::newRow("the source menu, then a wheel over the rows") << sourceMenu << wheelOnRow;
        QTest::newRow("a row's menu, then a wheel over the rows") << rowMenu << wheelOnRow;
        QTest::newRow("a row's menu, then a quick turn of three notches over the rows")
            << rowMenu << Step([](Ui& ui) { ui.Wheel(Ui::LeftEnd(ui.Row(6)), 3); });
        QTest::newRow("the suggestions, then a wheel over the rows") << suggestions << wheelOnRow;
        QTest::newRow("the theme list, then a wheel over the page")
            << themeList << Step([](Ui& ui) { ui.Wheel(Ui::LeftEnd(ui.Item("websiteCard"))); });
        QTest::newRow("the pane, then a wheel over the rows")
            << pane << Step([](Ui& ui) { ui.Wheel(ui.Center(ui.Row(6))); });
    }
    void ADismissingClickDoesNothingElse() {
        QFETCH(Step, open);
        QFETCH(Step, dismiss);
        Ui ui;
        QVERIFY2(ui.ShowsTheRecording(), "the window does not show the recording");
        QVERIFY(QTest::qWaitFor([&] { return ui.PagesLoaded(); }, 60000));
        auto& settings = *ui.host.provider->GetRequiredService<ViewModels::SettingsViewModel>();
        int websiteOpened = 0;
        settings.SetOpenUrlForTests([&websiteOpened](const QUrl&) { ++websiteOpened; });
        if (!Perform(ui, {open}))
            return;
        const auto paneOver = [&ui] {
            return ui.window->property("compact").toBool() &&
                   ui.Item("navView")->property("isPaneOpen").toBool();
        };
        QVERIFY2(!ui.OpenPopups().isEmpty() || paneOver(), "nothing is open");
        const int column = ui.VariablesVm().SortColumnValue();
        const bool descending = ui.VariablesVm().SortDescending();
        const int variable = ui.VariablesVm().SelectedIndex();
        const int sessionRow = ui.SessionVm().SelectedIndex();
        const int sessionRows = ui.SessionVm().Rows()->Count();
        const auto page = ui.host.Shell().CurrentPage();
        const QString updateStatus = settings.UpdateStatus();
        const QString theme = ui.host.Window().property("requestedTheme").toString();
        QQuickItem* list = ui.Item("variableList");
        const qreal scroll = list ? list->property("contentY").toReal() : 0;
        if (!Perform(ui, {dismiss}))
            return;
        QTRY_COMPARE(ui.OpenPopups(), QStringList());
        QTRY_VERIFY2(!paneOver(), "the pane stays open over the rows");
        ui.Settle();
        QCOMPARE(ui.host.Shell().CurrentPage(), page);
        QCOMPARE(ui.VariablesVm().SortColumnValue(), column);
        QCOMPARE(ui.VariablesVm().SortDescending(), descending);
        QCOMPARE(ui.VariablesVm().SelectedIndex(), variable);
        QCOMPARE(ui.SessionVm().SelectedIndex(), sessionRow);
        QCOMPARE(ui.SessionVm().Rows()->Count(), sessionRows);
        QVERIFY2(!settings.IsChecking(), "an update check runs");
        QCOMPARE(settings.UpdateStatus(), updateStatus);
        QCOMPARE(ui.host.Window().property("requestedTheme").toString(), theme);
        QCOMPARE(int(ui.host.picker->SaveCalls.size()), 0);
        QCOMPARE(websiteOpened, 0);
        if (list) {
            QVERIFY2(!list->property("moving").toBool(), "the rows scroll");
            QCOMPARE(list->property("contentY").toReal(), scroll);
        }
    }

    // A click on a suggestion that lies over a row of the page below chooses the suggestion and nothing else:
    // the row beneath, on the page shown or on the one the choice leaves, stays as it was.
    // A double click there is one gesture: its second click, after the first has closed the list, reaches
    // nothing.
    void AClickOnASuggestionActsOnItOnly_data() {
        QTest::addColumn<bool>("fromSessionPage");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("twice");
        QTest::newRow("over a variable row") << false << "Brake" << false;
        QTest::newRow("over a session row, from the session page") << true << "Track" << false;
        QTest::newRow("double click over a variable row") << false << "Brake" << true;
        QTest::newRow("double click over a session row, from the session page") << true << "Track" << true;
    }
    void AClickOnASuggestionActsOnItOnly() {
        QFETCH(bool, fromSessionPage);
        QFETCH(QString, query);
        QFETCH(bool, twice);
        Ui ui;
        QVERIFY2(ui.ShowsTheRecording(), "the window does not show the recording");
        QVERIFY(QTest::qWaitFor([&] { return ui.PagesLoaded(); }, 60000));
        if (fromSessionPage) {
            ui.Key(Qt::Key_2, Qt::ControlModifier);
            QTRY_VERIFY(ui.SessionRow("WeekendInfo"));
            ui.Settle();
            ui.Click(ui.SessionRow("WeekendInfo")); // collapsed, so that the groups after it come up
            QTRY_VERIFY(!ui.SessionRow("WeekendInfo.TrackName"));
        }
        ui.TypeInSearch(query);
        QTRY_VERIFY(ui.SuggestionsOpen());
        ui.Settle();
        const QList<QQuickItem*> over =
            ui.SuggestionsOverRowsOf(fromSessionPage ? "rowList" : "variableList");
        QVERIFY2(!over.isEmpty(), "no variable suggestion lies over the page's rows");
        const QString chosen =
            over.constFirst()->property("modelData").value<ViewModels::VariableSuggestion>().VariableName();
        const int sessionRow = ui.SessionVm().SelectedIndex();
        const int sessionRows = ui.SessionVm().Rows()->Count();

        if (twice)
            ui.DoubleClick(ui.Center(over.constFirst()));
        else
            ui.Click(over.constFirst());
        ui.Settle();
        QTRY_COMPARE(ui.host.Shell().CurrentPage(), ViewModels::AppPage::Variables);
        QTRY_COMPARE(Joined(ui.Highlighted()), chosen);
        QCOMPARE(QString::fromStdString(ui.VariablesVm().Variables()[ui.VariablesVm().SelectedIndex()]->Name),
                 chosen);
        QCOMPARE(ui.SessionVm().SelectedIndex(), sessionRow);
        QCOMPARE(ui.SessionVm().Rows()->Count(), sessionRows);
        QTRY_VERIFY2(ui.HasKeyboard("variableList"), "the chosen variable's list has no keyboard");
    }

    // A list that opens again after a choice has no row highlighted, so Enter applies the typed text.
    void AReopenedSuggestionListHasNoCurrentRow() {
        Ui ui;
        QVERIFY2(ui.ShowsTheRecording(), "the window does not show the recording");
        ui.TypeInSearch("spe");
        QTRY_VERIFY(ui.SuggestionsOpen());
        ui.Key(Qt::Key_Down);
        ui.Key(Qt::Key_Return);
        QTRY_VERIFY(!ui.SuggestionsOpen());
        ui.Settle();
        QVERIFY(ui.host.Shell().AppliedFilter().isEmpty());

        ui.Click(ui.Item("searchField"));
        QTRY_VERIFY(ui.SuggestionsOpen());
        ui.Settle();
        QCOMPARE(ui.Item("suggestionList")->property("currentIndex").toInt(), -1);
        ui.Key(Qt::Key_Return);
        QTRY_COMPARE(ui.host.Shell().AppliedFilter(), ui.Item("searchField")->property("text").toString());
        QVERIFY(!ui.host.Shell().AppliedFilter().isEmpty());
    }

    // Ctrl+3 gives the keyboard to the settings page's first control, and Tab goes on through the page.
    void TheSettingsPageTakesTheKeyboard() {
        Ui ui;
        QVERIFY2(ui.ShowsTheRecording(), "the window does not show the recording");
        ui.SelectRow(2);
        ui.Settle();
        ui.Key(Qt::Key_3, Qt::ControlModifier);
        QTRY_VERIFY(ui.Item("themeComboBox"));
        QTRY_VERIFY2(ui.HasKeyboard("themeComboBox"),
                     qPrintable("the keyboard is in " +
                                (ui.window->activeFocusItem()
                                     ? QString(ui.window->activeFocusItem()->metaObject()->className())
                                     : QString("nothing"))));
        ui.Key(Qt::Key_Tab);
        QVERIFY2(!ui.HasKeyboard("titleBar"), "Tab goes to the title bar");
        QVERIFY(ui.HasKeyboard("aboutCard"));
    }

    // A page switch, by key, click or suggestion, moves the keyboard into the shown page's list, which draws
    // its focus frame and takes the keys; the hidden pages take none.
    void APageSwitchMovesTheKeyboard_data() {
        QTest::addColumn<Step>("arrange");
        QTest::addColumn<Step>("act");
        QTest::addColumn<QString>("list"); // the list that has the keyboard after `act`, "" for none
        const auto key = [](int k) { return Step([k](Ui& ui) { ui.Key(k, Qt::ControlModifier); }); };
        const Step sessionPage = [](Ui& ui) {
            ui.Key(Qt::Key_2, Qt::ControlModifier);
            QTRY_VERIFY(ui.SessionRow("WeekendInfo.TrackName"));
            ui.Settle();
        };
        QTest::newRow("Ctrl+2 from the Type header")
            << Step([](Ui& ui) { ui.Click(ui.Item("headerType")); }) << key(Qt::Key_2) << "rowList";
        QTest::newRow("Ctrl+1 from a session group") << Step([sessionPage](Ui& ui) {
            sessionPage(ui);
            ui.Click(ui.SessionRow("WeekendInfo.TrackName"));
            ui.Key(Qt::Key_Up);
        }) << key(Qt::Key_1) << "variableList";
        QTest::newRow("Ctrl+1 from a session value") << Step([sessionPage](Ui& ui) {
            sessionPage(ui);
            ui.Click(ui.SessionRow("WeekendInfo.TrackName"));
        }) << key(Qt::Key_1) << "variableList";
        QTest::newRow("Ctrl+3 from a variable")
            << Step([](Ui& ui) { ui.SelectRow(2); }) << key(Qt::Key_3) << "";
        QTest::newRow("a click on the session item")
            << Step([](Ui& ui) { ui.SelectRow(2); })
            << Step([](Ui& ui) { ui.Click(ui.Item("navItemSessionInfo")); }) << "rowList";
        const Step downAndReturn = [](Ui& ui) {
            ui.Key(Qt::Key_Down);
            ui.Key(Qt::Key_Return);
        };
        QTest::newRow("a session suggestion") << Step([](Ui& ui) {
            ui.TypeInSearch("TrackDisplayName");
            QTRY_VERIFY(ui.SuggestionsOpen());
        }) << downAndReturn << "rowList";
        // A suggestion of the page already shown gives the keyboard to its list too.
        QTest::newRow("a session suggestion on the session page") << Step([sessionPage](Ui& ui) {
            sessionPage(ui);
            ui.TypeInSearch("TrackDisplayName");
            QTRY_VERIFY(ui.SuggestionsOpen());
        }) << downAndReturn << "rowList";
        QTest::newRow("a variable suggestion on the variables page") << Step([](Ui& ui) {
            ui.TypeInSearch(ui.AScalar());
            QTRY_VERIFY(ui.SuggestionsOpen());
        }) << downAndReturn << "variableList";
    }
    void APageSwitchMovesTheKeyboard() {
        QFETCH(Step, arrange);
        QFETCH(Step, act);
        QFETCH(QString, list);
        Ui ui;
        QVERIFY2(ui.ShowsTheRecording(), "the window does not show the recording");
        if (!Perform(ui, {arrange, act}))
            return;
        ui.Settle();
        const bool variablesShown = list == "variableList";
        const bool sessionShown = list == "rowList";
        if (!list.isEmpty())
            QTRY_VERIFY2(ui.HasKeyboard(list),
                         qPrintable(list + " has no keyboard; it is in " +
                                    (ui.window->activeFocusItem() ? ui.window->activeFocusItem()->objectName()
                                                                  : QString("nothing"))));
        QVERIFY(!ui.HasKeyboard(variablesShown ? "rowList" : "variableList"));

        auto& variables = ui.VariablesVm();
        auto& session = ui.SessionVm();
        const int column = variables.SortColumnValue();
        const bool descending = variables.SortDescending();
        const int variable = variables.SelectedIndex();
        const int sessionRow = session.SelectedIndex();
        const int sessionRows = session.Rows()->Count();
        QGuiApplication::clipboard()->setText("untouched");
        for (const int k : {int(Qt::Key_Space), int(Qt::Key_Return), int(Qt::Key_Down)})
            ui.Key(k);
        ui.Key(Qt::Key_C, Qt::ControlModifier);
        ui.Settle();

        // The shown list took the keys: Down moved its selection, and it draws its focus frame.
        if (variablesShown)
            QTRY_COMPARE(variables.SelectedIndex(), variable + 1);
        else
            QCOMPARE(variables.SelectedIndex(), variable);
        if (sessionShown)
            QTRY_VERIFY(session.SelectedIndex() != sessionRow);
        else
            QCOMPARE(session.SelectedIndex(), sessionRow);
        if (!list.isEmpty())
            QTRY_VERIFY2(ui.FocusFrameIn(list), "the list with the keyboard draws no focus frame");
        // The hidden ones did not: no sort, no group closed, nothing copied from them.
        QCOMPARE(variables.SortColumnValue(), column);
        QCOMPARE(variables.SortDescending(), descending);
        if (!sessionShown)
            QCOMPARE(session.Rows()->Count(), sessionRows);
        const QString copied = QGuiApplication::clipboard()->text();
        if (variablesShown)
            QCOMPARE(copied, QString::fromStdString((*variables.Variables()[variable + 1]).Name));
        else if (!sessionShown)
            QCOMPARE(copied, QString("untouched"));
    }

    // The first window lies within its screen's available area, at its default size where that area holds it.
    // It also runs on a 1280x720 screen and on a 1600x1000 one at 150%, each a test of its own.
    void TheFirstWindowFitsTheScreen() {
        Ui ui;
        QVERIFY(QTest::qWaitForWindowExposed(ui.window));
        ui.Settle(); // the first frame fits it again, with its frame known
        ui.Settle();
        const QRect available = ui.window->screen()->availableGeometry();
        const QRect outer = ui.window->frameGeometry();
        QVERIFY2(available.contains(outer),
                 qPrintable(QString("the window at %1,%2 %3x%4 leaves the screen's area %5,%6 %7x%8")
                                .arg(outer.x())
                                .arg(outer.y())
                                .arg(outer.width())
                                .arg(outer.height())
                                .arg(available.x())
                                .arg(available.y())
                                .arg(available.width())
                                .arg(available.height())));
        QVERIFY(ui.window->width() >= ui.window->minimumWidth());
        QVERIFY(ui.window->height() >= ui.window->minimumHeight());
        if (available.width() >= MainWindow::Width + 100 && available.height() >= MainWindow::Height + 100)
            QCOMPARE(ui.window->size(), QSize(MainWindow::Width, MainWindow::Height));
    }

    // A second file opened after a first shows its session outline afresh: "updated" nowhere, no group
    // collapsed, no row selected.
    void ASecondFileStartsAfresh() {
        Ui ui;
        QVERIFY(QTest::qWaitForWindowExposed(ui.window));
        ui.Key(Qt::Key_2, Qt::ControlModifier);
        QTRY_VERIFY(ui.SessionRow("WeekendInfo"));
        ui.Settle();
        ui.Click(ui.SessionRow("WeekendInfo")); // collapses and selects it
        QTRY_VERIFY(!ui.SessionRow("WeekendInfo.TrackName"));
        QVERIFY(ui.SessionVm().SelectedRow());

        // As the source service opens a file: its state, an empty catalogue and no text, then its own.
        std::string text = Tests::Spielberg()->Yaml;
        const auto at = text.find("WeekendInfo:");
        QVERIFY(at != std::string::npos);
        text.insert(at, "RecordedBy: second file\n");
        const std::string path = "/recordings/recorded-spielberg-again.ibt";
        ui.host.source->SetState(SourceStatus::Loading, SourceKind::File, path);
        ui.host.source->SetVariables({});
        ui.host.source->SetYaml(std::nullopt);
        ui.host.source->SetVariables(*Tests::Spielberg()->Variables);
        ui.host.source->SetYaml(text);
        ui.host.source->SetState(SourceStatus::Loaded, SourceKind::File, path);
        QTRY_COMPARE(ui.SessionVm().Yaml(), std::optional<std::string>(text));
        ui.Settle();
        QTRY_VERIFY(ui.SessionRow("WeekendInfo.TrackName"));
        QVERIFY2(!ui.ShownText("updated", true), "the footer counts an update");
        for (QQuickItem* row : ui.SessionRows()) {
            QVERIFY2(!row->property("isGroup").toBool() || row->property("isExpanded").toBool(),
                     qPrintable(row->property("path").toString() + " is collapsed"));
            QVERIFY2(!row->property("highlighted").toBool(),
                     qPrintable(row->property("path").toString() + " is selected"));
        }
        QCOMPARE(ui.SessionVm().SelectedRow(), nullptr);
    }

    // The source menu draws each item whole: its text, the source's state or accelerator, and a radio mark.
    // Every opening draws it as the first one does.
    void SourceMenuShowsItemsWhole() {
        Ui ui;
        QVERIFY(QTest::qWaitForWindowExposed(ui.window));
        qreal firstWidth = 0;
        for (int opening = 1; opening <= 3; ++opening) {
            OpenSourceMenuAndCheckItsItems(ui, opening, firstWidth);
            if (QTest::currentTestFailed())
                return;
            ui.Key(Qt::Key_Escape);
            QTRY_VERIFY(!ui.Object("sourceMenu")->property("visible").toBool());
            ui.Settle();
        }
    }
    // At the minimum width, with every indicator shown, the page header and the title bar cut nothing off.
    void HeaderFitsAtTheMinimumWidth() {
        Ui ui;
        ui.host.sim->Set(true); // shows the simulator indicator beside the status
        QVERIFY(QTest::qWaitForWindowExposed(ui.window));
        ui.window->resize(ui.window->minimumWidth(), ui.window->minimumHeight());
        QTRY_COMPARE(ui.window->width(), 720);
        ui.Settle();
        for (const QString& name : {QString("pageHeader"), QString("titleBar")}) {
            QQuickItem* header = ui.Item(name);
            QVERIFY2(header, qPrintable(name));
            const QRectF bounds = header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
            QVERIFY(bounds.right() <= ui.window->width() + 0.5);
            std::function<void(QQuickItem*)> check = [&](QQuickItem* item) {
                if (!item->isVisible())
                    return;
                if (item->inherits("QQuickText")) {
                    const QString text = item->property("text").toString();
                    QVERIFY2(!item->property("truncated").toBool(), qPrintable(name + ": " + text));
                    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                    if (!text.isEmpty() && item->width() > 0)
                        QVERIFY2(r.left() >= bounds.left() - 0.5 && r.right() <= bounds.right() + 0.5,
                                 qPrintable(name + ": " + text + " lies outside"));
                }
                for (QQuickItem* child : item->childItems())
                    check(child);
            };
            check(header);
        }
    }

    // With a long status, a long error and a long export path, at every width from the minimum up: the header's
    // buttons and the filter bar's stay whole inside the window, the status is cut short with its whole text in
    // its tool tip, and the messages wrap inside the page.
    void LongTextsFitAtEveryWidth_data() {
        QTest::addColumn<int>("width");
        for (int width : {720, 800, 1007, 1008, 1280, 1600})
            QTest::newRow(qPrintable(QString::number(width))) << width;
    }
    void LongTextsFitAtEveryWidth() {
        QFETCH(int, width);
        QTemporaryDir dir;
        const QString folder = dir.filePath("exports/" + QString("a-folder-with-a-rather-long-name/").repeated(6));
        QVERIFY(QDir().mkpath(folder));
        Ui ui;
        ui.host.sim->Set(true);
        QVERIFY(QTest::qWaitForWindowExposed(ui.window));
        ui.window->resize(width, ui.window->minimumHeight() + 200);
        QTRY_COMPARE(ui.window->width(), width);
        ui.host.picker->saveResult = folder + "recorded-spielberg_variables.csv";
        ui.Key(Qt::Key_S, Qt::ControlModifier); // a successful export, to a long path
        QTRY_VERIFY(!ui.host.Shell().ExportMessage().isEmpty());
        ui.Settle();
        ui.host.Shell().SetQuery("speed");
        ui.host.Shell().Submit(QVariant()); // shows the filter bar
        const std::string file = "/recordings/truncated-fragment-of-a-long-practice-session-at-spielberg.ibt";
        ui.host.source->SetVariables({});
        ui.host.source->SetState(SourceStatus::Error, SourceKind::File, file,
                                 "The file " + file + " ends inside its variable headers, 1234 bytes short of " +
                                     "the 98765 bytes they take.");
        QTRY_VERIFY(ui.host.Shell().StatusText().startsWith("Couldn't open truncated-fragment"));
        ui.Settle();
        ui.Settle();

        const auto inside = [&](QQuickItem* item, const QString& name) {
            QVERIFY2(item, qPrintable(name + " is not shown"));
            const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            QVERIFY2(r.left() >= -0.5 && r.right() <= ui.window->width() + 0.5 && r.width() >= 1,
                     qPrintable(QString("%1 lies at %2..%3 in a window %4 wide")
                                    .arg(name).arg(r.left()).arg(r.right()).arg(ui.window->width())));
        };
        for (const QString name : {"sourceButton", "exportButton", "clearFilterButton", "statusText"})
            inside(ui.Item(name), name);
        if (QTest::currentTestFailed())
            return;
        QQuickItem* status = ui.Item("statusText");
        QQuickItem* indicator = ui.Item("statusIndicator");
        QVERIFY(indicator);
        const QString tip = indicator->property("statusTip").toString();
        if (status->property("truncated").toBool())
            QVERIFY2(tip.startsWith(ui.host.Shell().StatusText()), qPrintable(tip));
        QVERIFY2(tip.contains(ui.host.Shell().StatusDetail()), qPrintable(tip));
        // The buttons do not overlap the status.
        const QRectF statusRect = status->mapRectToScene(QRectF(0, 0, status->width(), status->height()));
        for (const QString name : {"sourceButton", "exportButton"}) {
            QQuickItem* b = ui.Item(name);
            const QRectF r = b->mapRectToScene(QRectF(0, 0, b->width(), b->height()));
            QVERIFY2(!r.intersects(statusRect), qPrintable(name + " covers the status"));
        }

        // The messages wrap: whole, on more than one line at the narrow widths, inside the window.
        for (const QString name : {"emptyMessage", "infoBarMessage"}) {
            QQuickItem* message = nullptr;
            for (QQuickItem* item : ui.Items(name))
                if (item->property("text").toString().size() > 80)
                    message = item;
            inside(message, name);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(!message->property("truncated").toBool(), qPrintable(name));
            const QRectF r = message->mapRectToScene(QRectF(0, 0, message->width(), message->height()));
            QVERIFY2(r.right() <= ui.window->width() - 8, qPrintable(name + " touches the window's edge"));
            if (width < 1000)
                QVERIFY2(message->property("lineCount").toInt() > 1, qPrintable(name + " does not wrap"));
            QVERIFY2(message->property("contentWidth").toReal() <= message->width() + 0.5,
                     qPrintable(name + " is drawn wider than its place"));
        }
    }

    // The page header and the filter bar as first arranged when a file given at start-up loads once the window is
    // up: the tools share the title's line while they fit, and each part is inside the window, apart from the
    // others, and whole where there is room.
    void TheHeaderIsArrangedWhenAFileLoadsAfterStartUp_data() {
        QTest::addColumn<int>("width");
        for (int width : {720, 1280, 1600})
            QTest::newRow(qPrintable(QString::number(width))) << width;
    }
    void TheHeaderIsArrangedWhenAFileLoadsAfterStartUp() {
        QFETCH(int, width);
        Ui ui(false);
        QVERIFY(QTest::qWaitForWindowExposed(ui.window));
        if (ui.window->width() != width) {
            ui.window->resize(width, ui.window->height());
            QTRY_COMPARE(ui.window->width(), width);
        }
        ui.Settle();
        ui.Load();
        ui.Settle();
        ui.Settle();

        // The scene rectangles of the named parts, each checked inside the window and apart from the others.
        const auto apart = [&](std::initializer_list<const char*> names) {
            QList<QPair<QString, QRectF>> parts;
            for (const QString name : names) {
                QQuickItem* item = ui.Item(name);
                if (!item) {
                    QTest::qFail(qPrintable(name + " is not shown"), __FILE__, __LINE__);
                    return parts;
                }
                const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                if (r.left() < -0.5 || r.right() > width + 0.5 || r.width() < 1)
                    QTest::qFail(qPrintable(QString("%1 lies at %2..%3 in a window %4 wide").arg(name)
                                                .arg(r.left()).arg(r.right()).arg(width)), __FILE__, __LINE__);
                for (const auto& [other, o] : parts)
                    if (r.intersects(o))
                        QTest::qFail(qPrintable(QString("%1 at %2..%3 covers %4 at %5..%6").arg(name).arg(r.left())
                                                    .arg(r.right()).arg(other).arg(o.left()).arg(o.right())),
                                     __FILE__, __LINE__);
                parts.append({name, r});
            }
            return parts;
        };
        const auto header = apart({"sourceButton", "statusIndicator", "simIndicator", "exportButton"});
        if (QTest::currentTestFailed())
            return;
        // The recording's name fits at every width, stacked below the title at 720 px.
        QQuickItem* name = ui.Item("sourceText");
        QVERIFY2(!name->property("truncated").toBool(),
                 qPrintable(QString("the file name is cut: %1 of %2 px")
                                .arg(name->width())
                                .arg(name->property("implicitWidth").toReal())));
        if (width >= 1280) {
            QVERIFY(!ui.Item("pageHeader")->property("stacked").toBool());
            QVERIFY2(!ui.Item("statusText")->property("truncated").toBool(), "the status is cut at full width");
            QQuickItem* title = ui.Item("pageTitle");
            const QRectF t = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
            QVERIFY2(header.constFirst().second.top() < t.bottom(), "the tools are below the title");
        }

        ui.host.Shell().SetQuery("speed");
        ui.host.Shell().Submit(QVariant()); // shows the filter bar, with the session page's matches
        QTRY_VERIFY(ui.Item("clearFilterButton"));
        ui.Settle();
        apart({"filterSummary", "otherMatchesLink", "clearFilterButton"});
        if (QTest::currentTestFailed())
            return;
        if (width >= 1280)
            QVERIFY2(!ui.Item("filterSummary")->property("truncated").toBool(),
                     qPrintable("the filter summary is cut: " + ui.Item("filterSummary")->property("text").toString()));
    }

    // The navigation items are in the Tab order, and Ctrl+1, Ctrl+2 and Ctrl+3 choose them.
    void NavigationFromTheKeyboard() {
        Ui ui;
        QVERIFY(QTest::qWaitForWindowExposed(ui.window));
        ui.Settle();
        ui.Key(Qt::Key_2, Qt::ControlModifier);
        QTRY_COMPARE(ui.host.Shell().CurrentPage(), ViewModels::AppPage::SessionInfo);
        ui.Key(Qt::Key_3, Qt::ControlModifier);
        QTRY_COMPARE(ui.host.Shell().CurrentPage(), ViewModels::AppPage::Settings);
        ui.Key(Qt::Key_1, Qt::ControlModifier);
        QTRY_COMPARE(ui.host.Shell().CurrentPage(), ViewModels::AppPage::Variables);

        // Tab from the search box reaches the three items; Space on one chooses it.
        ui.Click(ui.Item("searchField"));
        QStringList reached;
        for (int i = 0; i < 6 && !reached.contains("navItemSettings"); ++i) {
            ui.Key(Qt::Key_Tab);
            if (QQuickItem* f = ui.window->activeFocusItem())
                reached << f->objectName();
        }
        QCOMPARE(reached.filter("navItem"),
                 QStringList({"navItemVariables", "navItemSessionInfo", "navItemSettings"}));
        ui.Key(Qt::Key_Backtab);
        QCOMPARE(ui.window->activeFocusItem()->objectName(), QString("navItemSessionInfo"));
        ui.Key(Qt::Key_Space);
        QTRY_COMPARE(ui.host.Shell().CurrentPage(), ViewModels::AppPage::SessionInfo);

        // The narrow pane of icons: the items stay in reach of the pointer.
        ui.window->resize(ui.window->minimumWidth(), ui.window->minimumHeight());
        QTRY_COMPARE(ui.window->width(), 720);
        ui.Settle();
        for (const QString name : {"navItemVariables", "navItemSessionInfo", "navItemSettings"}) {
            QQuickItem* item = ui.Item(name);
            QVERIFY(item);
            QTest::mouseMove(ui.window, ui.Center(item));
            QTRY_VERIFY(item->property("hovered").toBool());
        }
        // The session item's icon is not the pane toggle's.
        const QString toggleGlyph = ui.Item("paneToggle")->property("text").toString();
        QVERIFY(!ui.DrawnTexts(ui.Item("navItemSessionInfo")).contains(toggleGlyph));
    }

    // In the narrow width the pane opens over the content and closes on Escape or on a press outside it, which
    // acts on nothing else.
    void OverlayPaneClosesOnEscapeAndOutside() {
        Ui ui;
        QVERIFY(QTest::qWaitForWindowExposed(ui.window));
        ui.window->resize(ui.window->minimumWidth(), ui.window->minimumHeight());
        QTRY_COMPARE(ui.window->width(), 720);
        ui.Settle();
        QQuickItem* nav = ui.Item("navView");
        QVERIFY(nav);
        QVERIFY(!nav->property("isPaneOpen").toBool());
        ui.Click(ui.Item("paneToggle"));
        QTRY_VERIFY(nav->property("isPaneOpen").toBool());
        ui.Key(Qt::Key_Escape);
        QTRY_VERIFY(!nav->property("isPaneOpen").toBool());

        ui.Click(ui.Item("paneToggle"));
        QTRY_VERIFY(nav->property("isPaneOpen").toBool());
        QTRY_VERIFY(nav->width() > 150);
        ui.Settle();
        QQuickItem* row = ui.Row(3);
        QVERIFY(row);
        ui.Click(row); // beside the pane, on a row of the list
        QTRY_VERIFY(!nav->property("isPaneOpen").toBool());
        QCOMPARE(ui.HighlightedRows(), QList<int>());
        QCOMPARE(ui.host.Shell().CurrentPage(), ViewModels::AppPage::Variables);

        // A press on the title bar, the search box included, closes it too and goes no further.
        for (const QString name : {"searchField", "titleBar"}) {
            ui.Click(ui.Item("paneToggle"));
            QTRY_VERIFY(nav->property("isPaneOpen").toBool());
            ui.Settle();
            ui.ClickLeftEnd(ui.Item(name));
            QTRY_VERIFY2(!nav->property("isPaneOpen").toBool(), qPrintable("a press on " + name));
            QVERIFY2(!ui.HasKeyboard("searchField"),
                     qPrintable("a press on " + name + " reached the search box"));
        }

        // Escape closes the suggestion list over the pane first, then the pane.
        ui.Click(ui.Item("paneToggle"));
        QTRY_VERIFY(nav->property("isPaneOpen").toBool());
        ui.Key(Qt::Key_F, Qt::ControlModifier);
        ui.Type("spe");
        QTRY_VERIFY(ui.SuggestionsOpen());
        ui.Key(Qt::Key_Escape);
        QTRY_VERIFY(!ui.SuggestionsOpen());
        QVERIFY(nav->property("isPaneOpen").toBool());
        ui.Key(Qt::Key_Escape);
        QTRY_VERIFY(!nav->property("isPaneOpen").toBool());
    }

    // A press on the pane open over the content, on its blank area between the items too, reaches only the
    // pane: the row beneath is not selected, gets no menu and does not scroll, and the pane stays open.
    void APressOnThePaneReachesOnlyThePane_data() {
        QTest::addColumn<Step>("press");
        const auto onBlank = [](const std::function<void(Ui&, QPoint)>& gesture) {
            return Step([gesture](Ui& ui) {
                QQuickItem* nav = ui.Item("navView");
                gesture(ui, nav->mapToScene(QPointF(nav->width() * 0.6, nav->height() / 2)).toPoint());
            });
        };
        QTest::newRow("left press") << onBlank(
            [](Ui& ui, QPoint at) { QTest::mouseClick(ui.window, Qt::LeftButton, {}, at); });
        QTest::newRow("right press") << onBlank(
            [](Ui& ui, QPoint at) { QTest::mouseClick(ui.window, Qt::RightButton, {}, at); });
        QTest::newRow("double click") << onBlank([](Ui& ui, QPoint at) { ui.DoubleClick(at); });
        QTest::newRow("wheel") << onBlank([](Ui& ui, QPoint at) { ui.Wheel(at); });
    }
    void APressOnThePaneReachesOnlyThePane() {
        QFETCH(Step, press);
        Ui ui;
        QVERIFY2(ui.ShowsTheRecording(), "the window does not show the recording");
        ui.window->resize(ui.window->minimumWidth(), ui.window->minimumHeight());
        QTRY_COMPARE(ui.window->width(), ui.window->minimumWidth());
        ui.Settle();
        QQuickItem* nav = ui.Item("navView");
        ui.Click(ui.Item("paneToggle"));
        QTRY_VERIFY(nav->property("isPaneOpen").toBool());
        QTRY_VERIFY(nav->width() > 150);
        ui.Settle();
        // A row lies beneath the blank area.
        const QPointF blank = nav->mapToScene(QPointF(nav->width() * 0.6, nav->height() / 2));
        const auto rows = ui.Rows();
        QVERIFY2(
            std::any_of(
                rows.cbegin(), rows.cend(),
                [&](QQuickItem* row) {
                    return row->mapRectToScene(QRectF(0, 0, row->width(), row->height())).contains(blank);
                }),
            "no row lies beneath the pane's blank area");
        QQuickItem* list = ui.Item("variableList");
        const qreal scroll = list->property("contentY").toReal();
        const int variable = ui.VariablesVm().SelectedIndex();

        if (!Perform(ui, {press}))
            return;
        QCOMPARE(ui.VariablesVm().SelectedIndex(), variable);
        QCOMPARE(ui.HighlightedRows(), QList<int>());
        QCOMPARE(ui.OpenMenu(), QString());
        QVERIFY2(!list->property("moving").toBool(), "the rows scroll");
        QCOMPARE(list->property("contentY").toReal(), scroll);
        QVERIFY2(nav->property("isPaneOpen").toBool(), "a press on the pane closed it");
    }

    // A copy and a successful export each say so.
    void CopyAndExportAreConfirmed() {
        QTemporaryDir dir;
        Ui ui;
        QVERIFY(QTest::qWaitForWindowExposed(ui.window));
        ui.Settle();
        ui.SelectRow(2);
        ui.Settle();
        QVERIFY(!ui.Item("copyNotice"));
        ui.Key(Qt::Key_C, Qt::ControlModifier);
        QTRY_VERIFY(ui.Item("copyNotice"));
        QVERIFY(ui.ShownText("Copied"));
        QTRY_VERIFY_WITH_TIMEOUT(!ui.Item("copyNotice"), 10000); // it goes by itself

        ui.host.picker->saveResult = dir.filePath("spielberg.csv");
        ui.Key(Qt::Key_S, Qt::ControlModifier);
        const QString message =
            QString("Exported %1 variables to %2").arg(ui.AllRows()).arg(dir.filePath("spielberg.csv"));
        QTRY_VERIFY2(ui.ShownText(message), qPrintable(message));
        QVERIFY(QFileInfo(dir.filePath("spielberg.csv")).size() > 0);
    }

    // The other-matches link is drawn as a link, and a long suggestion list scrolls with a scroll bar inside
    // the window.
    void LinkAndLongSuggestionList() {
        Ui ui;
        QVERIFY(QTest::qWaitForWindowExposed(ui.window));
        ui.window->resize(ui.window->minimumWidth(), ui.window->minimumHeight());
        ui.Settle();
        ui.TypeInSearch("a");
        QTRY_VERIFY(ui.SuggestionsOpen());
        QCOMPARE(ui.host.Shell().Suggestions().size(), 12);
        ui.Settle();
        QQuickItem* list = ui.Item("suggestionList");
        QVERIFY(list);
        QVERIFY(list->property("contentHeight").toReal() > list->height());
        const QRectF drawn = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        QVERIFY2(drawn.bottom() <= ui.window->height(), "the list fits the window");
        QQuickItem* bar = ui.Item("suggestionScrollBar");
        QVERIFY2(bar, "a scroll bar is shown");
        QVERIFY(bar->property("size").toReal() < 1.0);

        ui.Key(Qt::Key_Return); // applies "a" as the filter
        QTRY_VERIFY(ui.host.Shell().HasOtherMatches());
        ui.Settle();
        QQuickItem* link = ui.Item("otherMatchesLink");
        QVERIFY(link);
        QCOMPARE(link->property("text").toString(), ui.host.Shell().OtherMatches());
        QVERIFY2(link->property("font").value<QFont>().underline(), "a link is underlined");
        QTest::mouseMove(ui.window, ui.Center(link));
        QTRY_COMPARE(ui.window->cursor().shape(), Qt::PointingHandCursor);
        ui.Click(link);
        QTRY_COMPARE(ui.host.Shell().CurrentPage(), ViewModels::AppPage::SessionInfo);
    }

    // The field keeps at most 32,767 characters and cuts a longer paste without a word; the list says so.
    void TheSearchBoxSaysWhenItCutsAPaste() {
        Ui ui;
        QVERIFY(QTest::qWaitForWindowExposed(ui.window));
        ui.Settle();
        ui.TypeInSearch("a");
        QTRY_VERIFY(ui.SuggestionsOpen());
        QVERIFY(!ui.Item("lengthLimitNotice")); // only visible items are found
        QGuiApplication::clipboard()->setText(QString(40000, QLatin1Char('x')));
        ui.Key(Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(ui.Item("searchField")->property("length").toInt(), 32767);
        QTRY_VERIFY(ui.SuggestionsOpen());
        QTRY_VERIFY(ui.Item("lengthLimitNotice"));
        QCOMPARE(ui.Item("lengthLimitNotice")->property("text").toString(),
                 QString("Only the first 32,767 characters are searched."));
        ui.Key(Qt::Key_Backspace);
        QTRY_VERIFY(!ui.Item("lengthLimitNotice"));
    }

    // Tab reaches every card and button of the settings page.
    void SettingsPageTabOrder() {
        Ui ui;
        QVERIFY(QTest::qWaitForWindowExposed(ui.window));
        ui.host.Window().SelectItem(MainWindow::SettingsItem);
        QTRY_VERIFY(ui.Item("websiteCard"));
        ui.Settle();
        ui.Item("themeComboBox")->forceActiveFocus(Qt::TabFocusReason);
        QSet<QString> reached;
        for (int i = 0; i < 40; ++i) {
            ui.Key(Qt::Key_Tab);
            for (QQuickItem* f = ui.window->activeFocusItem(); f; f = f->parentItem())
                if (!f->objectName().isEmpty()) {
                    reached.insert(f->objectName());
                    break;
                }
        }
        for (const QString name :
             {"themeComboBox", "aboutCard", "checkForUpdatesButton", "websiteCard"})
            QVERIFY2(reached.contains(name), qPrintable(name + " is not reached; reached: " +
                                                        QStringList(reached.values()).join(", ")));
    }

    // The file dialogs take the window's dark or light colours.
    void FileDialogsFollowTheTheme_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }
    void FileDialogsFollowTheTheme() {
        QFETCH(bool, dark);
        QWindow owner;
        owner.setProperty("dark", dark);
        QFileDialog dialog;
        Services::FilePickerService::ConfigureOpen(dialog);
        Services::FilePickerService::ApplyTheme(dialog, &owner);
        QCOMPARE(dialog.palette().color(QPalette::Window).lightness() < 128, dark);
        QCOMPARE(dialog.palette().color(QPalette::WindowText).lightness() > 128, dark);
        QVERIFY2(dialog.testOption(QFileDialog::DontUseNativeDialog), "a dialog that takes our palette");
    }
};

QTEST_MAIN(WindowInteractionTest)
#include "WindowInteractionTest.moc"
