// The real settings page and the main window's update bar over the real view model, driven with the mouse in
// an offscreen window: the installer's progress as it downloads (bytes, and a bar with a percentage when the
// size is known), the Cancel buttons, and what each end of an install leaves on the page. Any QML warning
// fails.
#include "TestHost.h"

#include "ViewModels/SettingsViewModel.h"

#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(QuorvanePlugin)

using namespace Quorvane;
using Tallowmere::UpdateClient::Models::VersionInfo;
using Tallowmere::UpdateClient::Services::DownloadProgress;
using Tallowmere::UpdateClient::Services::InstallOutcome;

Q_DECLARE_METATYPE(InstallOutcome)

namespace {

void CollectItems(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item)
        return;
    if (item->objectName() == name)
        out.append(item);
    for (QQuickItem* child : item->childItems())
        CollectItems(child, name, out);
}

// Whether the item and all its parents are visible.
bool Shown(const QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (!item->isVisible())
            return false;
    return true;
}

// The main window on the settings page, with an update ready to install.
class Ui {
public:
    Tests::TestHost host;
    QQuickWindow* window = nullptr;

    Ui() {
        host.updates->checkResult = VersionInfo{"", true, false};
        host.Window().Activate();
        window = host.Window().Window();
    }
    ~Ui() {
        if (window)
            window->close();
    }

    ViewModels::SettingsViewModel& ViewModel() {
        return *host.provider->GetRequiredService<ViewModels::SettingsViewModel>();
    }

    bool Open() {
        if (!QTest::qWaitForWindowExposed(window))
            return false;
        ViewModel().CheckForUpdatesAsync();
        if (!QTest::qWaitFor([&] { return ViewModel().IsUpdateAvailable() && !ViewModel().IsUpdating(); },
                             20000))
            return false;
        host.Window().SelectItem(MainWindow::SettingsItem);
        if (!QTest::qWaitFor([&] { return Item("installUpdateButton") != nullptr; }, 20000))
            return false;
        // The pages not shown load in the background after the first frame; an engine destroyed while one
        // still loads warns, so a short test waits for them.
        if (!QTest::qWaitFor([&] { return PagesLoaded(); }, 60000))
            return false;
        Settle();
        return true;
    }
    // Whether each page of the window's frame has loaded.
    bool PagesLoaded() const {
        QList<QQuickItem*> pages;
        CollectLoaders(window->contentItem(), pages);
        return !pages.isEmpty() && std::all_of(pages.cbegin(), pages.cend(), [](const QQuickItem* page) {
            return page->property("status").toInt() == 1; // Loader.Ready
        });
    }
    static void CollectLoaders(QQuickItem* item, QList<QQuickItem*>& out) {
        if (!item)
            return;
        if (item->inherits("QQuickLoader") && item->property("page").isValid())
            out.append(item);
        for (QQuickItem* child : item->childItems())
            CollectLoaders(child, out);
    }

    QQuickItem* Item(const QString& name) const {
        QList<QQuickItem*> items;
        CollectItems(window->contentItem(), name, items);
        return items.isEmpty() ? nullptr : items.constFirst();
    }
    bool IsShown(const QString& name) const {
        const QQuickItem* item = Item(name);
        return item && Shown(item);
    }
    QString Text(const QString& name) const {
        const QQuickItem* item = Item(name);
        return item ? item->property("text").toString() : QString();
    }
    bool IsEnabled(const QString& name) const {
        const QQuickItem* item = Item(name);
        return item && item->isEnabled();
    }
    // The update card's description as the card shows it.
    QString CardStatus() const {
        const QQuickItem* card = Item("updatesCard");
        return card ? card->property("description").toString() : QString();
    }

    void Click(const QString& name) {
        QQuickItem* item = Item(name);
        QVERIFY2(item && Shown(item), qPrintable(name + " is not shown"));
        QVERIFY2(item->isEnabled(), qPrintable(name + " is not enabled"));
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, at.toPoint());
    }

    void Settle() const { Tests::Settle(window); }
};

} // namespace

class SettingsPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle("Universal"); }
    void init() { QTest::failOnWarning(QRegularExpression("^(?!QStandardPaths).*")); }

    // The page and the update bar show the bytes received, and with a known size a bar and a percentage; the
    // page's or the bar's Cancel stops the download, and the page is ready to try again.
    void ProgressAndCancel_data() {
        QTest::addColumn<QString>("cancel");
        QTest::newRow("the page's Cancel") << "cancelDownloadButton";
        QTest::newRow("the update bar's Cancel") << "updateBarCancelButton";
    }
    void ProgressAndCancel() {
        QFETCH(QString, cancel);
        Ui ui;
        QVERIFY(ui.Open());
        QVERIFY(!ui.IsShown("downloadProgress"));
        QVERIFY(!ui.IsShown("cancelDownloadButton"));
        QVERIFY(!ui.IsShown("updateBarProgress"));
        ui.host.updates->installProgress = {{0, 4096}, {1024, 4096}};
        ui.host.updates->holdInstall = true;

        ui.Click("installUpdateButton");
        QTRY_COMPARE(ui.Text("downloadProgressText"), QString("1.0 KB of 4.0 KB (25%)"));
        ui.Settle();
        for (const QString bar : {"downloadProgressBar", "updateBarProgressBar"}) {
            QVERIFY2(ui.IsShown(bar), qPrintable(bar));
            QCOMPARE(ui.Item(bar)->property("value").toDouble(), 0.25);
        }
        QCOMPARE(ui.Text("updateBarProgressText"), QString("1.0 KB of 4.0 KB (25%)"));
        QVERIFY(ui.IsShown("cancelDownloadButton"));
        QVERIFY(ui.IsShown("updateBarCancelButton"));
        QVERIFY(ui.IsEnabled(cancel));
        QVERIFY(!ui.IsEnabled("installUpdateButton"));
        QCOMPARE(ui.CardStatus(), QString("Downloading the update. Quorvane will close to install it."));

        ui.Click(cancel);
        QTRY_COMPARE(ui.CardStatus(), QString("The download was cancelled."));
        ui.Settle();
        QVERIFY(!ui.IsShown("downloadProgress"));
        QVERIFY(!ui.IsShown("cancelDownloadButton"));
        QVERIFY(!ui.IsShown("updateBarProgress"));
        QVERIFY(ui.IsEnabled("installUpdateButton"));
        {
            std::lock_guard lock(ui.host.updates->mutex);
            QCOMPARE(ui.host.updates->Calls.back(), std::string("install cancelled"));
        }

        // And again, to its end this time.
        ui.host.updates->holdInstall = false;
        ui.host.updates->installProgress = {{0, 4096}, {4096, 4096}};
        ui.Click("installUpdateButton");
        QTRY_COMPARE(ui.CardStatus(), QString("The update could not be downloaded. Please try again later."));
        QVERIFY(ui.IsEnabled("installUpdateButton"));
    }

    // Once the verified installer is handed over to be started, a Cancel could not stop it: neither the page
    // nor the update bar offers one, and both say the installer is starting.
    void FromTheHandOverNoCancelIsOffered() {
        Ui ui;
        QVERIFY(ui.Open());
        ui.host.updates->installProgress = {{0, 4096}, {4096, 4096}, {4096, 4096, true}};
        ui.host.updates->holdInstall = true;
        ui.Click("installUpdateButton");
        QTRY_COMPARE(ui.CardStatus(), QString("Starting the installer..."));
        ui.Settle();
        QCOMPARE(ui.Item("updateBar")->property("message").toString(), QString("Starting the installer..."));
        QVERIFY(ui.IsShown("downloadProgress"));
        QCOMPARE(ui.Text("downloadProgressText"), QString("4.0 KB of 4.0 KB (100%)"));
        QVERIFY(!ui.IsShown("cancelDownloadButton"));
        QVERIFY(!ui.IsShown("updateBarCancelButton"));
        QVERIFY(!ui.IsEnabled("installUpdateButton"));
    }

    // Without a known size: the bytes received, and no bar.
    void AnUnknownSizeShowsTheBytesOnly() {
        Ui ui;
        QVERIFY(ui.Open());
        ui.host.updates->installProgress = {{0, std::nullopt}, {3 * 1024 * 1024 + 512 * 1024, std::nullopt}};
        ui.host.updates->holdInstall = true;
        ui.Click("installUpdateButton");
        QTRY_COMPARE(ui.Text("downloadProgressText"), QString("3.5 MB received"));
        ui.Settle();
        QVERIFY(ui.IsShown("downloadProgress"));
        QVERIFY(!ui.IsShown("downloadProgressBar"));
        QVERIFY(!ui.IsShown("updateBarProgressBar"));
        QCOMPARE(ui.Text("updateBarProgressText"), QString("3.5 MB received"));
        ui.Click("cancelDownloadButton");
        QTRY_VERIFY(!ui.ViewModel().IsUpdating());
    }

    // What the page says after each way an install can end without starting the installer.
    void TheEndOfAnInstallIsShown_data() {
        QTest::addColumn<InstallOutcome>("outcome");
        QTest::addColumn<QString>("status");
        QTest::newRow("download failed") << InstallOutcome::DownloadFailed
                                         << "The update could not be downloaded. Please try again later.";
        QTest::newRow("refused") << InstallOutcome::Refused
                                 << "The downloaded update could not be verified, so it was not installed.";
        QTest::newRow("not started") << InstallOutcome::NotStarted
                                     << "The update was downloaded but could not be started.";
    }
    void TheEndOfAnInstallIsShown() {
        QFETCH(InstallOutcome, outcome);
        QFETCH(QString, status);
        Ui ui;
        QVERIFY(ui.Open());
        ui.host.updates->installOutcome = outcome;
        ui.Click("installUpdateButton");
        QTRY_COMPARE(ui.CardStatus(), status);
        ui.Settle();
        QCOMPARE(ui.Item("updateBar")->property("message").toString(), status);
        QCOMPARE(ui.Item("updateBar")->property("severity").toString(), QString("warning"));
        QVERIFY(ui.IsEnabled("installUpdateButton"));
        QVERIFY(!ui.IsShown("cancelDownloadButton"));
    }

    // A check that failed is told in a warning bar on the page, in place of the card's status line; a check
    // that then goes well closes it.
    void AFailedCheckIsAWarning() {
        Ui ui;
        ui.host.updates->checkResult.reset();
        ui.host.updates->checkFails = true;
        QVERIFY(QTest::qWaitForWindowExposed(ui.window));
        ui.host.Window().SelectItem(MainWindow::SettingsItem);
        QTRY_VERIFY(ui.Item("checkForUpdatesButton") != nullptr);
        QTRY_VERIFY(ui.IsEnabled("checkForUpdatesButton"));
        QVERIFY(QTest::qWaitFor([&] { return ui.PagesLoaded(); }, 60000)); // as Open() does
        ui.Settle();
        ui.Click("checkForUpdatesButton");
        QTRY_VERIFY(ui.IsShown("updateCheckFailedBar"));
        ui.Settle();
        const QQuickItem* bar = ui.Item("updateCheckFailedBar");
        QCOMPARE(bar->property("severity").toString(), QString("warning"));
        QCOMPARE(bar->property("message").toString(),
                 QString("Couldn't check for updates. Please try again later."));
        QCOMPARE(ui.CardStatus(), QString());
        QVERIFY(!ui.IsShown("updateBar"));

        ui.host.updates->checkFails = false;
        QTRY_VERIFY(ui.IsEnabled("checkForUpdatesButton"));
        ui.Click("checkForUpdatesButton");
        QTRY_COMPARE(ui.CardStatus(), QString("You're up to date."));
        ui.Settle();
        QVERIFY(!ui.IsShown("updateCheckFailedBar"));
    }
};

QTEST_MAIN(SettingsPageTest)
#include "SettingsPageTest.moc"
