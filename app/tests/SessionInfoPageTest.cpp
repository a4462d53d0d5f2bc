// The real session-info page (SessionInfoPage.qml) over the real view model, driven by mouse and keyboard in an
// offscreen window. Every case checks what the list draws: the rows in view (chevron, key and value texts as
// shown), the highlighted row, whether the copy menu is open and what reached the clipboard. Any QML warning,
// such as a TypeError from a removed row's delegate, fails the case.
#include "PopupPressGuard.h"
#include "TestHost.h"

#include "Services/Clipboard.h"
#include "ViewModels/SessionInfoViewModel.h"

#include <QAbstractItemModelTester>
#include <QMap>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(QuorvanePlugin)

using namespace Quorvane;
using Quorvane::ViewModels::SessionInfoViewModel;

namespace {

const char* const Text1 = "WeekendInfo:\n"
                          " TrackName: spielberg\n"
                          " TrackDisplayName: Red Bull Ring\n"
                          " WeekendOptions:\n"
                          "  NumStarters: 20\n"
                          "  Date: 2024-04-01\n"
                          "DriverInfo:\n"
                          " DriverCarIdx: 0\n"
                          " Drivers:\n"
                          " - CarIdx: 0\n"
                          "   UserName: First Driver\n"
                          " - CarIdx: 1\n"
                          "   UserName: Second Driver\n"
                          "SessionInfo:\n"
                          " Sessions:\n"
                          " - SessionNum: 0\n"
                          "   SessionName: ShortParadeLap\n"
                          "   SessionLaps: 1\n"
                          " - SessionNum: 1\n"
                          "   SessionName: RACE\n"
                          "   SessionLaps: 20\n";

// The next version of the text, as a live session sends it: a driver joined, the track's name is longer.
const char* const Text2 = "WeekendInfo:\n"
                          " TrackName: spielberg gp\n"
                          " TrackDisplayName: Red Bull Ring\n"
                          " WeekendOptions:\n"
                          "  NumStarters: 20\n"
                          "  Date: 2024-04-01\n"
                          "DriverInfo:\n"
                          " DriverCarIdx: 0\n"
                          " Drivers:\n"
                          " - CarIdx: 0\n"
                          "   UserName: First Driver\n"
                          " - CarIdx: 2\n"
                          "   UserName: New Driver\n"
                          " - CarIdx: 1\n"
                          "   UserName: Second Driver\n"
                          "SessionInfo:\n"
                          " Sessions:\n"
                          " - SessionNum: 0\n"
                          "   SessionName: ShortParadeLap\n"
                          "   SessionLaps: 1\n"
                          " - SessionNum: 1\n"
                          "   SessionName: RACE\n"
                          "   SessionLaps: 20\n";

// A shorter text: most rows go away at once.
const char* const Text3 = "WeekendInfo:\n TrackName: spielberg\n";

// How the chevrons draw (FontIcon maps the icon font's glyphs to these characters).
const QString Down = QString::fromUtf8("\u25BE");
const QString Right = QString::fromUtf8("\u25B8");

QStringList Expanded() {
    return {Down + " WeekendInfo",
            "TrackName spielberg",
            "TrackDisplayName Red Bull Ring",
            Down + " WeekendOptions",
            "NumStarters 20",
            "Date 2024-04-01",
            Down + " DriverInfo",
            "DriverCarIdx 0",
            Down + " Drivers[0]",
            "CarIdx 0",
            "UserName First Driver",
            Down + " Drivers[1]",
            "CarIdx 1",
            "UserName Second Driver",
            Down + " SessionInfo",
            Down + " Sessions[0]",
            "SessionNum 0",
            "SessionName ShortParadeLap",
            "SessionLaps 1",
            Down + " Sessions[1]",
            "SessionNum 1",
            "SessionName RACE",
            "SessionLaps 20"};
}

QStringList Without(QStringList rows, const QStringList& gone) {
    for (const QString& row : gone)
        rows.removeOne(row);
    return rows;
}

QStringList Replaced(QStringList rows, const QString& from, const QString& to) {
    rows[rows.indexOf(from)] = to;
    return rows;
}

// The visible text items of a delegate, left to right, joined by a space.
QString DrawnText(QQuickItem* row) {
    QList<QPair<qreal, QString>> parts;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (!child->isVisible() || child->opacity() == 0)
                continue;
            if (child->inherits("QQuickText")) {
                const QString text = child->property("text").toString();
                if (!text.isEmpty() && child->width() > 0)
                    parts.append({child->mapToItem(row, QPointF(0, 0)).x(), text});
            }
            walk(child);
        }
    };
    walk(row);
    std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList texts;
    for (const auto& part : parts)
        texts << part.second;
    return texts.join(' ');
}

struct PageWindow {
    Tests::TestHost host;
    QQuickView view;
    QQuickItem* list = nullptr;
    ulong wheelTime = 0;

    SessionInfoViewModel& ViewModel() {
        return *host.provider->GetRequiredService<SessionInfoViewModel>();
    }

    bool Load(int height) {
        host.source->SetYaml(std::string(Text1));
        QCoreApplication::processEvents();
        view.engine()->addImportPath("qrc:/qt/qml");
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(640, height);
        new PopupPressGuard(&view); // the main window's rule for its pop-ups
        view.setSource(QUrl("qrc:/qt/qml/Quorvane/Views/SessionInfoPage.qml"));
        if (view.status() != QQuickView::Ready)
            return false;
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return false;
        for (QQuickItem* item : view.rootObject()->findChildren<QQuickItem*>())
            if (item->inherits("QQuickListView") && item->property("model").value<QObject*>() == ViewModel().Rows())
                list = item;
        return list && Frames();
    }

    // Waits for two rendered frames, so that layout, queued calls and the frame after them have run.
    bool Frames() {
        for (int i = 0; i < 2; ++i) {
            QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
            view.update();
            if (!swapped.wait(5000))
                return false;
        }
        return true;
    }

    // The delegates the list shows in view, top to bottom; `whole` keeps only those not cut off. Delegates
    // the list keeps for reuse are not drawn (the list culls them), so they are not asked for.
    QList<QQuickItem*> RowsInView(bool whole = false) const {
        const qreal top = list->property("contentY").toReal();
        const qreal bottom = top + list->height();
        QList<QQuickItem*> rows;
        const int count = list->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            if (!item || !item->isVisible() || item->height() <= 0)
                continue;
            const bool inView = whole ? item->y() >= top - 0.5 && item->y() + item->height() <= bottom + 0.5
                                      : item->y() + item->height() > top && item->y() < bottom;
            if (inView)
                rows.append(item);
        }
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return rows;
    }

    QStringList Drawn() const {
        QStringList texts;
        for (QQuickItem* row : RowsInView())
            texts << DrawnText(row);
        return texts;
    }

    QQuickItem* Highlighted() const {
        for (QQuickItem* row : RowsInView())
            if (row->property("highlighted").toBool())
                return row;
        return nullptr;
    }

    QQuickItem* Find(const QString& drawn) const {
        for (QQuickItem* row : RowsInView(true))
            if (DrawnText(row) == drawn)
                return row;
        return nullptr;
    }

    // The page's open copy menu, or null.
    QObject* OpenMenu() const {
        for (QObject* object : view.rootObject()->findChildren<QObject*>())
            if (object->inherits("QQuickMenu") && object->property("opened").toBool())
                return object;
        return nullptr;
    }

    void Click(QQuickItem* item, Qt::MouseButton button) {
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&view, button, {}, at.toPoint());
    }

    // Turns the mouse wheel over the list by `notches` (down for a positive count), as a mouse does, one
    // notch at a time.
    void Wheel(int notches) {
        const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? -120 : 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // The list reads the wheel's speed from the events' times, as a real mouse gives them.
            wheelTime += 200;
            event.setTimestamp(wheelTime);
            QCoreApplication::sendEvent(&view, &event);
        }
    }

    // Leaf rows in view whose value does not start in the value column, as "row: value at x, key at x width
    // w". The value column starts at the same x on every leaf, whatever its depth, past the key's cell.
    QStringList ValuesOutOfColumn() const {
        struct Leaf {
            QString drawn;
            QQuickItem* key;
            QQuickItem* value;
        };
        QList<Leaf> leaves;
        for (QQuickItem* row : RowsInView()) {
            if (row->property("isGroup").toBool())
                continue;
            QList<QQuickItem*> texts;
            for (QQuickItem* child : row->childItems())
                if (child->isVisible() && child->inherits("QQuickText") &&
                    !child->property("text").toString().isEmpty())
                    texts << child;
            std::sort(texts.begin(), texts.end(), [](QQuickItem* a, QQuickItem* b) { return a->x() < b->x(); });
            if (texts.size() == 2)
                leaves.append({DrawnText(row), texts[0], texts[1]});
            else
                leaves.append({DrawnText(row), nullptr, nullptr});
        }
        QMap<qreal, int> starts; // where values start, and how many leaves start there
        for (const Leaf& leaf : leaves)
            if (leaf.key)
                ++starts[std::round(leaf.value->x())];
        const qreal column = starts.isEmpty() ? 0 : std::max_element(starts.begin(), starts.end()).key();
        QStringList out;
        for (const Leaf& leaf : leaves) {
            if (leaf.key && std::round(leaf.value->x()) == column &&
                leaf.value->x() >= leaf.key->x() + leaf.key->width())
                continue;
            out << QStringLiteral("%1: value at %2, key at %3 width %4")
                       .arg(leaf.drawn)
                       .arg(leaf.value ? leaf.value->x() : -1)
                       .arg(leaf.key ? leaf.key->x() : -1)
                       .arg(leaf.key ? leaf.key->width() : -1);
        }
        return out;
    }
};

// One step of a case: "click ROW", "right ROW" (ROW as drawn), "key KEYS" (a QKeySequence text), "menu N"
// (clicks item N of the open menu), "wheel N" (N notches of the mouse wheel, down when positive),
// "wheel-to ROW" (down until ROW is drawn whole), "filter TEXT" (submitted in the search box), "clear",
// "reveal PATH", "text N" (the source sends text N).
//
// Each step starts once no delegate is being made in the background. Qt 6.4's list keeps the index of a row
// whose delegate it is still making across the removal of rows, and when the list goes it cancels that index,
// which then may lie past the end, with the warning "DelegateModel::cancel: index out range". The rows'
// own notifications are checked by a model tester in every case.
bool Run(PageWindow& w, const QString& step) {
    QQmlIncubationController* incubation = w.view.engine()->incubationController();
    if (incubation && !QTest::qWaitFor([&] { return incubation->incubatingObjectCount() == 0; }, 30000)) {
        qWarning("delegates were still being made after 30 s");
        return false;
    }
    const QString verb = step.section(' ', 0, 0);
    const QString arg = step.section(' ', 1);
    if (verb == "click" || verb == "right") {
        QQuickItem* row = w.Find(arg);
        if (!row) {
            qWarning().noquote() << "no row drawn as" << arg << "in" << w.Drawn();
            return false;
        }
        w.Click(row, verb == "click" ? Qt::LeftButton : Qt::RightButton);
    } else if (verb == "key") {
        const QKeyCombination key = QKeySequence(arg)[0];
        QTest::keyClick(&w.view, key.key(), key.keyboardModifiers());
    } else if (verb == "menu") {
        QObject* menu = w.OpenMenu();
        if (!menu) {
            qWarning("no menu open");
            return false;
        }
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, arg.toInt()));
        if (!item)
            return false;
        w.Click(item, Qt::LeftButton);
    } else if (verb == "wheel") {
        w.Wheel(arg.toInt());
        // A wheel turn scrolls smoothly: wait until the list stands still.
        if (!QTest::qWaitFor([&] { return !w.list->property("moving").toBool(); }, 10000))
            return false;
    } else if (verb == "wheel-to") {
        // Down one notch at a time until the row is drawn whole.
        for (int i = 0; i < 40 && !w.Find(arg); ++i) {
            w.Wheel(1);
            if (!QTest::qWaitFor([&] { return !w.list->property("moving").toBool(); }, 10000) || !w.Frames())
                return false;
        }
        if (!w.Find(arg)) {
            qWarning().noquote() << "the wheel did not bring" << arg << "into view:" << w.Drawn();
            return false;
        }
        if (w.list->property("contentY").toReal() <= 0) {
            qWarning("the list did not scroll");
            return false;
        }
    } else if (verb == "filter") {
        w.host.Shell().SetQuery(arg);
        w.host.Shell().Submit(QVariant());
    } else if (verb == "clear") {
        w.host.Shell().ClearFilter();
    } else if (verb == "reveal") {
        w.ViewModel().Reveal(arg);
    } else if (verb == "text") {
        w.host.source->SetYaml(std::string(arg == "2" ? Text2 : arg == "3" ? Text3 : Text1));
        if (!QTest::qWaitFor([&] { return w.ViewModel().Yaml() == w.host.source->SessionYaml(); }))
            return false;
    } else {
        return false;
    }
    return w.Frames();
}

} // namespace

class SessionInfoPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle("Universal"); }
    void init() { QTest::failOnWarning(QRegularExpression("^(?!QStandardPaths).*")); }

    void DrawsWhatTheUserDid_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("rows");  // the rows in view from the top; empty: not checked
        QTest::addColumn<QString>("selected");  // the highlighted row as drawn, "" for none; "<last>" the
                                                // last whole row in view, "<first>" the first; null: unchecked
        QTest::addColumn<bool>("menuOpen");
        QTest::addColumn<QString>("clipboard"); // null: not checked

        const QStringList all = Expanded();
        const QStringList noWeekend =
            Without(Replaced(all, Down + " WeekendInfo", Right + " WeekendInfo"),
                    {"TrackName spielberg", "TrackDisplayName Red Bull Ring", Down + " WeekendOptions",
                     "NumStarters 20", "Date 2024-04-01"});
        const int tall = 800;
        const int small = 260;

        // In-place updates redraw keys and values, not only the chevrons.
        QTest::newRow("collapse redraws the rows below")
            << tall << QStringList{"click " + Down + " WeekendInfo"} << noWeekend << Right + " WeekendInfo"
            << false << QString();
        QTest::newRow("expand again")
            << tall << QStringList{"click " + Down + " WeekendInfo", "click " + Right + " WeekendInfo"} << all
            << Down + " WeekendInfo" << false << QString();
        QTest::newRow("filter applied while shown")
            << tall << QStringList{"filter lap"}
            << QStringList{Down + " SessionInfo", Down + " Sessions[0]", "SessionName ShortParadeLap",
                           "SessionLaps 1", Down + " Sessions[1]", "SessionLaps 20"}
            << "" << false << QString();
        QTest::newRow("filter cleared while shown")
            << tall << QStringList{"filter lap", "clear"} << all << "" << false << QString();
        QTest::newRow("reveal inside collapsed groups")
            << tall
            << QStringList{"click " + Down + " Drivers[1]", "click " + Down + " DriverInfo",
                           "reveal DriverInfo.Drivers[1].UserName"}
            << all << "UserName Second Driver" << false << QString();
        QTest::newRow("new live text")
            << tall << QStringList{"click UserName Second Driver", "text 2"}
            << QStringList(all.mid(0, 11))
                   .replaceInStrings("TrackName spielberg", "TrackName spielberg gp")
                   + QStringList{Down + " Drivers[1]", "CarIdx 2", "UserName New Driver", Down + " Drivers[2]",
                                 "CarIdx 1", "UserName Second Driver"} + all.mid(14)
            << "UserName New Driver" << false << QString(); // the selection keeps its path, Drivers[1]
        QTest::newRow("copy path of a row drawn after a collapse")
            << tall
            << QStringList{"click " + Down + " WeekendInfo", "click " + Down + " DriverInfo",
                           "right SessionName ShortParadeLap", "menu 1"}
            << QStringList() << QString() << false << "SessionInfo.Sessions[0].SessionName";

        // A right-click selects the row and opens its menu; a group stays open.
        QTest::newRow("right-click on a group")
            << tall << QStringList{"click TrackName spielberg", "right " + Down + " DriverInfo"} << all
            << Down + " DriverInfo" << true << QString();
        QTest::newRow("right-click on a group, copy path")
            << tall << QStringList{"right " + Down + " DriverInfo", "menu 1"} << all << Down + " DriverInfo"
            << false << "DriverInfo";
        // A group has no value to copy: the menu's item is disabled, and Ctrl+C copies nothing.
        QTest::newRow("right-click on a group, Copy value is disabled")
            << tall << QStringList{"right " + Down + " DriverInfo", "menu 0"} << all << Down + " DriverInfo"
            << true << "untouched";
        QTest::newRow("Ctrl+C on a group copies nothing")
            << tall << QStringList{"click TrackName spielberg", "key Up", "key Ctrl+C"} << all
            << Down + " WeekendInfo" << false << "untouched";
        // The click that closes the menu does nothing else: no group closes, the selection stays.
        QTest::newRow("a click outside the menu only closes it")
            << tall << QStringList{"right SessionName RACE", "click " + Down + " WeekendInfo"} << all
            << "SessionName RACE" << false << QString();

        // Rows that go away leave no errors behind (any warning fails the case).
        QTest::newRow("collapse removes many rows")
            << tall << QStringList{"click " + Down + " SessionInfo", "click " + Down + " DriverInfo"}
            << QStringList(all.mid(0, 6)) + QStringList{Right + " DriverInfo", Right + " SessionInfo"}
            << Right + " DriverInfo" << false << QString();
        QTest::newRow("shorter text removes rows")
            << tall << QStringList{"text 3"} << QStringList{Down + " WeekendInfo", "TrackName spielberg"} << ""
            << false << QString();

        // The keyboard.
        QTest::newRow("Down") << tall << QStringList{"click TrackName spielberg", "key Down"} << all
                              << "TrackDisplayName Red Bull Ring" << false << QString();
        QTest::newRow("Up") << tall << QStringList{"click TrackName spielberg", "key Up"} << all
                            << Down + " WeekendInfo" << false << QString();
        QTest::newRow("Up at the top stays")
            << tall << QStringList{"click TrackName spielberg", "key Up", "key Up"} << all
            << Down + " WeekendInfo" << false << QString();
        QTest::newRow("End scrolls to the last row")
            << small << QStringList{"click TrackName spielberg", "key End"} << QStringList() << "SessionLaps 20"
            << false << QString();
        QTest::newRow("Home after End")
            << small << QStringList{"click TrackName spielberg", "key End", "key Home"}
            << QStringList(all.mid(0, 3)) << Down + " WeekendInfo" << false << QString();
        QTest::newRow("Page Down selects the page's last row")
            << small << QStringList{"click " + Down + " WeekendInfo", "click " + Right + " WeekendInfo",
                                    "key PgDown"}
            << QStringList() << "<last>" << false << QString();
        QTest::newRow("Page Down twice scrolls")
            << small << QStringList{"click TrackName spielberg", "key PgDown", "key PgDown"} << QStringList()
            << "<last>" << false << QString();
        QTest::newRow("Page Up after End")
            << small << QStringList{"click TrackName spielberg", "key End", "key PgUp"} << QStringList()
            << "<first>" << false << QString();
        QTest::newRow("Space collapses the selected group")
            << tall << QStringList{"click TrackName spielberg", "key Up", "key Space"} << noWeekend
            << Right + " WeekendInfo" << false << QString();
        QTest::newRow("Enter expands it again")
            << tall << QStringList{"click TrackName spielberg", "key Up", "key Space", "key Return"} << all
            << Down + " WeekendInfo" << false << QString();
        QTest::newRow("Space on a leaf does nothing")
            << tall << QStringList{"click TrackName spielberg", "key Space"} << all << "TrackName spielberg"
            << false << QString();
        QTest::newRow("Menu key opens the row's menu")
            << tall << QStringList{"click TrackName spielberg", "key Menu"} << all << "TrackName spielberg"
            << true << QString();
        QTest::newRow("Shift+F10 opens it, Copy path")
            << tall << QStringList{"click TrackName spielberg", "key Down", "key Shift+F10", "menu 1"} << all
            << "TrackDisplayName Red Bull Ring" << false << "WeekendInfo.TrackDisplayName";
        QTest::newRow("Ctrl+C copies the value")
            << tall << QStringList{"click TrackName spielberg", "key Down", "key Ctrl+C"} << all
            << "TrackDisplayName Red Bull Ring" << false << "Red Bull Ring";
        // Scrolled by the wheel or the keyboard, or filtered, the pointer acts on the row it is over and the
        // menu opens beside it.
        QTest::newRow("scrolled by the wheel, a click selects the row under the pointer")
            << small << QStringList{"wheel-to UserName Second Driver", "click UserName Second Driver"}
            << QStringList()
            << "UserName Second Driver" << false << QString();
        QTest::newRow("scrolled by the wheel, a click toggles the group under the pointer")
            << small << QStringList{"wheel-to " + Down + " Drivers[1]", "click " + Down + " Drivers[1]"}
            << QStringList()
            << Right + " Drivers[1]" << false << QString();
        QTest::newRow("scrolled by the wheel, the menu copies the row under the pointer")
            << small << QStringList{"wheel-to CarIdx 1", "right CarIdx 1", "menu 1"} << QStringList()
            << "CarIdx 1" << false << "DriverInfo.Drivers[1].CarIdx";
        QTest::newRow("scrolled by the keyboard, a click selects the row under the pointer")
            << small << QStringList{"click TrackName spielberg", "key End", "click SessionName RACE"}
            << QStringList() << "SessionName RACE" << false << QString();
        QTest::newRow("scrolled by the keyboard, the menu copies the value under the pointer")
            << small << QStringList{"click TrackName spielberg", "key End", "right SessionNum 1", "menu 0"}
            << QStringList() << "SessionNum 1" << false << "1";
        QTest::newRow("filtered and scrolled, a click collapses the group under the pointer")
            << small << QStringList{"filter name", "wheel-to " + Down + " Sessions[1]",
                                   "click " + Down + " Sessions[1]"} << QStringList()
            << Right + " Sessions[1]" << false << QString();
        QTest::newRow("filtered and scrolled, the menu copies the path under the pointer")
            << small
            << QStringList{"filter name", "wheel-to SessionName RACE", "right SessionName RACE", "menu 1"}
            << QStringList() << "SessionName RACE" << false << "SessionInfo.Sessions[1].SessionName";
        // Delegates that drew groups draw leaves after a reveal (every case checks the value column).
        QTest::newRow("values stay in their column after a reveal")
            << small << QStringList{"click " + Down + " WeekendInfo", "reveal SessionInfo.Sessions[1].SessionLaps"}
            << QStringList() << "SessionLaps 20" << false << QString();
        QTest::newRow("Ctrl+C after a collapse copies the row drawn")
            << tall << QStringList{"click " + Down + " WeekendInfo", "click DriverCarIdx 0", "key Ctrl+C"}
            << noWeekend << "DriverCarIdx 0" << false << "0";
    }
    void DrawsWhatTheUserDid() {
        QFETCH(int, height);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rows);
        QFETCH(QString, selected);
        QFETCH(bool, menuOpen);
        QFETCH(QString, clipboard);

        PageWindow w;
        QVERIFY(w.Load(height));
        QAbstractItemModelTester tester(w.ViewModel().Rows());
        Services::Clipboard::SetText(QStringLiteral("untouched"));
        for (const QString& step : steps)
            QVERIFY2(Run(w, step), qPrintable(step));

        if (!rows.isEmpty()) {
            // A short window shows the top of the list only; a tall one shows all of it.
            const QStringList drawn = w.Drawn();
            QCOMPARE((height < 500 ? drawn.mid(0, rows.size()) : drawn).join(" | "), rows.join(" | "));
        }
        if (!selected.isNull()) {
            QQuickItem* highlighted = w.Highlighted();
            QString expected = selected;
            if (selected == "<last>" || selected == "<first>") {
                const QList<QQuickItem*> whole = w.RowsInView(true);
                QVERIFY(!whole.isEmpty());
                expected = DrawnText(selected == "<last>" ? whole.last() : whole.first());
                QVERIFY2(expected != "TrackName spielberg", "the selection did not move a page");
            }
            QCOMPARE(highlighted ? DrawnText(highlighted) : QString(), expected);
            // The view model selected the same row as the list shows.
            auto* vm = &w.ViewModel();
            const QString path = vm->SelectedRow() ? vm->SelectedRow()->Path() : QString();
            QCOMPARE(highlighted ? highlighted->property("index").toInt() : -1, vm->SelectedIndex());
            QCOMPARE(path.isEmpty(), expected.isEmpty());
        }
        QCOMPARE(w.OpenMenu() != nullptr, menuOpen);
        if (!clipboard.isNull())
            QCOMPARE(Services::Clipboard::Text(), clipboard);
        // Every leaf's value is drawn in the value column, whatever the delegate drew before.
        QCOMPARE(w.ValuesOutOfColumn().join(" | "), QString());
    }

    // A text the source refused is the page's main text, in place of the outline and of the empty state's own
    // title ("Waiting for telemetry" while samples arrive); a text shown says nothing of it.
    void ARefusedTextIsThePagesMainText() {
        PageWindow w;
        w.host.source->SetState(Core::Services::SourceStatus::Connected);
        QVERIFY(w.Load(600));
        QQuickItem* root = w.view.rootObject();
        auto* title = root->findChild<QQuickItem*>("emptyTitle");
        auto* corner = root->findChild<QQuickItem*>("noticeLabel");
        QVERIFY(title && corner);
        QVERIFY(!title->isVisible());
        const QString message = "The session information is larger than 16 MiB and was not read.";
        w.host.source->SetYaml(std::nullopt, message.toStdString());
        QTRY_VERIFY(title->isVisible());
        QVERIFY(w.Frames());
        QCOMPARE(title->property("text").toString(), message);
        QVERIFY(!corner->isVisible());
        const auto shown = [&](const QString& text) {
            const auto items = root->findChildren<QQuickItem*>();
            return std::any_of(items.begin(), items.end(), [&](QQuickItem* item) {
                return item->isVisible() && item->inherits("QQuickText") &&
                       item->property("text").toString().startsWith(text);
            });
        };
        QVERIFY2(!shown("Waiting for telemetry"), "the empty state's own title is drawn");
        w.host.source->SetYaml(std::string(Text1));
        QTRY_VERIFY(!title->isVisible());
        QVERIFY(!corner->isVisible());
        QVERIFY(!shown(message));
    }
};

QTEST_MAIN(SessionInfoPageTest)
#include "SessionInfoPageTest.moc"
