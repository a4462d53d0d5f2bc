#include "ViewModels/SettingsViewModel.h"
#include "Fakes.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Quorvane::ViewModels;
using namespace Quorvane::Tests;
using Quorvane::Services::ElementTheme;
using Tallowmere::UpdateClient::Models::VersionInfo;

class SettingsViewModelTest : public QObject {
    Q_OBJECT
private slots:
    void ThemeIndexAtStartDoesNotSave_data() {
        QTest::addColumn<int>("saved");
        QTest::addColumn<int>("index");
        QTest::newRow("light") << 1 << 0;
        QTest::newRow("dark") << 2 << 1;
        QTest::newRow("default") << 0 << 2;
        QTest::newRow("other") << 9 << 2;
    }
    void ThemeIndexAtStartDoesNotSave() {
        QFETCH(int, saved);
        QFETCH(int, index);
        auto theme = std::make_shared<FakeTheme>();
        theme->theme = static_cast<ElementTheme>(saved);
        SettingsViewModel vm(theme, std::make_shared<FakeUpdates>(), "1.2.3.4");
        QCOMPARE(vm.ThemeIndex(), index);
        QVERIFY(theme->SetThemes.empty());
    }

    void ChoosingAThemeSetsIt_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("theme");
        QTest::newRow("light") << 0 << 1;
        QTest::newRow("dark") << 1 << 2;
        QTest::newRow("no selection") << -1 << 0;
    }
    void ChoosingAThemeSetsIt() {
        QFETCH(int, index);
        QFETCH(int, theme);
        auto fake = std::make_shared<FakeTheme>();
        SettingsViewModel vm(fake, std::make_shared<FakeUpdates>(), {});
        vm.SetThemeIndex(index);
        QCOMPARE(fake->SetThemes.size(), std::size_t(1));
        QCOMPARE(int(fake->SetThemes[0]), theme);
    }

    void Versions_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("shown");
        QTest::newRow("four parts") << "1.2.3.4"
                                    << "1.2.3";
        QTest::newRow("two parts") << "1.2"
                                   << "1.2.0";
        QTest::newRow("none") << ""
                              << "0.0.0";
    }
    void Versions() {
        QFETCH(QString, version);
        QFETCH(QString, shown);
        QCOMPARE(SettingsViewModel::ThreePartVersion(version), shown);
    }

    void CheckFindsCriticalUpdate() {
        auto updates = std::make_shared<FakeUpdates>();
        updates->checkResult = VersionInfo{"", true, true};
        SettingsViewModel vm(std::make_shared<FakeTheme>(), updates, "1.2.3.4");
        QSignalSpy spy(&vm, &ObservableObject::PropertyChanged);
        vm.CheckForUpdatesCommand()->Execute();
        QVERIFY(vm.IsChecking());
        QCOMPARE(vm.UpdateStatus(), QString("Checking for updates…"));
        QVERIFY(!vm.CheckForUpdatesCommand()->CanExecute());
        QVERIFY(!vm.InstallUpdateCommand()->CanExecute());
        QTRY_VERIFY(!vm.IsUpdating());
        QVERIFY(vm.IsUpdateAvailable());
        QCOMPARE(vm.UpdateTitle(), QString("A critical update is available"));
        QCOMPARE(vm.UpdateStatus(), QString("An update is ready to download and install."));
        QVERIFY(!vm.CheckForUpdatesVisibility());
        QVERIFY(vm.InstallUpdateVisibility());
        QVERIFY(vm.InstallUpdateCommand()->CanExecute());
        QCOMPARE(QString::fromStdString(updates->Calls[0]), QString("Quorvane 1.2.3"));

        updates->checkResult.reset();
        vm.CheckForUpdatesAsync();
        QTRY_VERIFY(!vm.IsUpdating());
        QCOMPARE(vm.UpdateTitle(), QString("A new version is available"));
        QCOMPARE(vm.UpdateStatus(), QString("You're up to date."));
    }

    // What a finished check shows. A failed check (network error, time-out, error status) must not read
    // "You're up to date.", and the user can try again at once.
    void CheckOutcome_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("status");
        QTest::newRow("no update") << false << false << "You're up to date.";
        QTest::newRow("the check failed")
            << true << false << "Couldn't check for updates. Please try again later.";
        QTest::newRow("an update") << false << true << "An update is ready to download and install.";
    }
    void CheckOutcome() {
        QFETCH(bool, fails);
        QFETCH(bool, update);
        QFETCH(QString, status);
        auto updates = std::make_shared<FakeUpdates>();
        updates->checkFails = fails;
        if (update)
            updates->checkResult = VersionInfo{"", true, false};
        SettingsViewModel vm(std::make_shared<FakeTheme>(), updates, "1.2.3");
        vm.CheckForUpdatesCommand()->Execute();
        QTRY_VERIFY(!vm.IsUpdating());
        QCOMPARE(vm.UpdateStatus(), status);
        QCOMPARE(vm.IsUpdateAvailable(), update);
        QCOMPARE(vm.CheckForUpdatesVisibility(), !update);
        QVERIFY(vm.CheckForUpdatesCommand()->CanExecute()); // shown, and enabled, unless an update is ready
        QCOMPARE(vm.UpdateTitle(), QString("A new version is available"));
    }

    void AFailedCheckCanBeRetried() {
        auto updates = std::make_shared<FakeUpdates>();
        updates->checkFails = true;
        SettingsViewModel vm(std::make_shared<FakeTheme>(), updates, "1.2.3");
        vm.CheckForUpdatesCommand()->Execute();
        QTRY_COMPARE(vm.UpdateStatus(), QString("Couldn't check for updates. Please try again later."));
        QTRY_VERIFY(vm.CheckForUpdatesCommand()->CanExecute());
        updates->checkFails = false;
        vm.CheckForUpdatesCommand()->Execute();
        QCOMPARE(vm.UpdateStatus(), QString("Checking for updates…"));
        QTRY_COMPARE(vm.UpdateStatus(), QString("You're up to date."));
        QCOMPARE(updates->Calls.size(), std::size_t(2));
    }

    void InstallFailsThenSucceeds() {
        auto updates = std::make_shared<FakeUpdates>();
        updates->checkResult = VersionInfo{"", true, false};
        SettingsViewModel vm(std::make_shared<FakeTheme>(), updates, "2.0.0");
        int exits = 0;
        vm.SetExitForTests([&] { ++exits; });
        vm.CheckForUpdatesAsync();
        QTRY_VERIFY(vm.IsUpdateAvailable());
        QTRY_VERIFY(!vm.IsUpdating());
        vm.InstallUpdateCommand()->Execute();
        QCOMPARE(vm.UpdateStatus(), QString("Downloading the update. Quorvane will close to install it."));
        QTRY_VERIFY(!vm.IsUpdating());
        QCOMPARE(vm.UpdateStatus(), QString("The update could not be downloaded. Please try again later."));
        QVERIFY(vm.InstallUpdateCommand()->CanExecute());
        updates->installResult = true;
        vm.InstallUpdateCommand()->Execute();
        QTRY_COMPARE(exits, 1);
        QVERIFY(vm.IsUpdating());
        QCOMPARE(vm.UpdateStatus(), QString("Downloading the update. Quorvane will close to install it."));
    }

    void WebsiteAndBadge() {
        SettingsViewModel vm(std::make_shared<FakeTheme>(), std::make_shared<FakeUpdates>(), {});
        QUrl opened;
        vm.SetOpenUrlForTests([&](const QUrl& u) { opened = u; });
        vm.OpenWebsiteCommand()->Execute();
        QCOMPARE(opened.scheme(), QString("https"));
        QCOMPARE(opened.path(), QString("/iRacing/"));
        QVERIFY(vm.IsPrerelease());
    }
};

QTEST_MAIN(SettingsViewModelTest)
#include "SettingsViewModelTest.moc"
