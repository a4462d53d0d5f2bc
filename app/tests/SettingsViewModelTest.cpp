/*
 * Drives the settings view model with a fake theme service and a fake update client, covering
 * theme index mapping, version text and the update flow from check to install. Update work runs on
 * a worker thread, so tests start a command, check the state that is set synchronously, and then
 * use QTRY to spin the event loop until IsUpdating clears. The fake's fields choose each outcome:
 * checkResult and checkFails for the check, and installOutcome, installProgress and holdInstall
 * for the install. The fake records what the worker asked for in Calls, guarded by its mutex.
 * SetExitForTests and SetOpenUrlForTests replace exiting the process and opening links.
 */
#include "ViewModels/SettingsViewModel.h"
#include "Fakes.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Quorvane::ViewModels;
using namespace Quorvane::Tests;
using Quorvane::Services::ElementTheme;
using Tallowmere::UpdateClient::Models::VersionInfo;
using Tallowmere::UpdateClient::Services::DownloadProgress;
using Tallowmere::UpdateClient::Services::InstallOutcome;

// Registers InstallOutcome with the meta-type system so it can serve as a QTest data column and be
// read with QFETCH.
Q_DECLARE_METATYPE(InstallOutcome)

class SettingsViewModelTest : public QObject {
    Q_OBJECT
private slots:
    // Stored theme 1 maps to index 0 and 2 maps to index 1, while 0 or an unknown value such as 9
    // maps to index 2. Building the view model must only read the theme and never set it.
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

    // This is the reverse mapping: index 0 sets theme 1, index 1 sets theme 2, and -1 (no
    // selection) sets 0. Each choice sets the theme exactly once.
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

    // The version keeps its first three parts and pads missing ones with zeros. "1.2" gains ".0",
    // an empty string gives "0.0.0", and a fourth part is dropped.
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

        // With the result reset the fake finds nothing, and the title falls back to the plain
        // text.
        updates->checkResult.reset();
        vm.CheckForUpdatesAsync();
        QTRY_VERIFY(!vm.IsUpdating());
        QCOMPARE(vm.UpdateTitle(), QString("A new version is available"));
        QCOMPARE(vm.UpdateStatus(), QString("You're up to date."));
    }

    // What a finished check shows. A failed check (network error, time-out, error status) must not read
    // "You're up to date.", and the user can try again at once.
    void CheckOutcome_data() {
        // A failed check uses the warning severity and sets IsCheckFailed, while a check finding
        // no update and one finding an update both use success. The check button hides only when
        // an update is ready.
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("severity");
        QTest::newRow("no update") << false << false << "You're up to date."
                                   << "success";
        QTest::newRow("the check failed")
            << true << false << "Couldn't check for updates. Please try again later."
            << "warning";
        QTest::newRow("an update") << false << true << "An update is ready to download and install."
                                   << "success";
    }
    // checkFails makes the fake's check fail. The update row uses a non-critical VersionInfo, so
    // every row keeps the plain title.
    void CheckOutcome() {
        QFETCH(bool, fails);
        QFETCH(bool, update);
        QFETCH(QString, status);
        QFETCH(QString, severity);
        auto updates = std::make_shared<FakeUpdates>();
        updates->checkFails = fails;
        if (update)
            updates->checkResult = VersionInfo{"", true, false};
        SettingsViewModel vm(std::make_shared<FakeTheme>(), updates, "1.2.3");
        vm.CheckForUpdatesCommand()->Execute();
        QTRY_VERIFY(!vm.IsUpdating());
        QCOMPARE(vm.UpdateStatus(), status);
        QCOMPARE(vm.UpdateSeverity(), severity); // a failure never in the green of a success
        QCOMPARE(vm.IsCheckFailed(), fails);
        QCOMPARE(vm.IsUpdateAvailable(), update);
        QCOMPARE(vm.CheckForUpdatesVisibility(), !update);
        QVERIFY(vm.CheckForUpdatesCommand()->CanExecute()); // shown, and enabled, unless an update is ready
        QCOMPARE(vm.UpdateTitle(), QString("A new version is available"));
    }

    // Executing the check again clears the failure at once, before the worker runs: the status
    // goes back to the checking text and the severity to success synchronously. Two recorded calls
    // show that the retry reached the client.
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
        QVERIFY(!vm.IsCheckFailed());
        QCOMPARE(vm.UpdateSeverity(), QString("success"));
        QTRY_COMPARE(vm.UpdateStatus(), QString("You're up to date."));
        QCOMPARE(updates->Calls.size(), std::size_t(2));
    }

    // With installOutcome left at the fake's default, the first install ends with the
    // download-failure text and leaves the install button enabled. Setting Started makes the
    // second try call the exit hook exactly once. IsUpdating then stays true and the status keeps
    // the downloading text.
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
        QCOMPARE(vm.UpdateSeverity(), QString("warning"));
        QVERIFY(vm.InstallUpdateCommand()->CanExecute());
        updates->installOutcome = InstallOutcome::Started;
        vm.InstallUpdateCommand()->Execute();
        // Execute resets the severity to success synchronously, before the worker finishes.
        QCOMPARE(vm.UpdateSeverity(), QString("success")); // the next try starts afresh
        QTRY_COMPARE(exits, 1);
        QVERIFY(vm.IsUpdating());
        QCOMPARE(vm.UpdateStatus(), QString("Downloading the update. Quorvane will close to install it."));
    }

    // Each way an install ends without starting the installer has its own text, and the install button stays
    // ready for another try.
    void InstallOutcomes_data() {
        QTest::addColumn<InstallOutcome>("outcome");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("severity");
        QTest::newRow("download failed")
            << InstallOutcome::DownloadFailed << "The update could not be downloaded. Please try again later."
            << "warning";
        QTest::newRow("refused") << InstallOutcome::Refused
                                 << "The downloaded update could not be verified, so it was not installed."
                                 << "warning";
        QTest::newRow("not started") << InstallOutcome::NotStarted
                                     << "The update was downloaded but could not be started."
                                     << "warning";
        QTest::newRow("cancelled") << InstallOutcome::Cancelled << "The download was cancelled."
                                   << "informational";
    }
    // IsDownloading is true right after Execute. Every outcome that does not start the installer
    // then clears it, keeps the update available with Install enabled and Cancel disabled, and
    // never calls the exit hook.
    void InstallOutcomes() {
        QFETCH(InstallOutcome, outcome);
        QFETCH(QString, status);
        QFETCH(QString, severity);
        auto updates = std::make_shared<FakeUpdates>();
        updates->checkResult = VersionInfo{"", true, false};
        updates->installOutcome = outcome;
        SettingsViewModel vm(std::make_shared<FakeTheme>(), updates, "2.0.0");
        int exits = 0;
        vm.SetExitForTests([&] { ++exits; });
        vm.CheckForUpdatesAsync();
        QTRY_VERIFY(vm.IsUpdateAvailable() && !vm.IsUpdating());
        vm.InstallUpdateCommand()->Execute();
        QVERIFY(vm.IsDownloading());
        QTRY_VERIFY(!vm.IsUpdating());
        QCOMPARE(vm.UpdateStatus(), status);
        QCOMPARE(vm.UpdateSeverity(), severity);
        QVERIFY(!vm.IsCheckFailed()); // the check itself went well
        QVERIFY(!vm.IsDownloading());
        QVERIFY(vm.IsUpdateAvailable());
        QVERIFY(vm.InstallUpdateCommand()->CanExecute());
        QVERIFY(!vm.CancelDownloadCommand()->CanExecute());
        QCOMPARE(exits, 0);
    }

    // The progress the download reports reaches the view model; Cancel stops it, once.
    void ProgressAndCancel() {
        // installProgress lists the {received, total} pairs the fake reports, in order.
        // holdInstall keeps the fake's install running until it is cancelled, so the test can
        // inspect the state mid-download. 500 of 2000 gives a fraction of 0.25 and the text "500
        // bytes of 2.0 KB (25%)", because 2000 / 1024 ≈ 1.95 is shown as 2.0 KB.
        auto updates = std::make_shared<FakeUpdates>();
        updates->checkResult = VersionInfo{"", true, false};
        updates->installProgress = {{0, 2000}, {500, 2000}};
        updates->holdInstall = true;
        SettingsViewModel vm(std::make_shared<FakeTheme>(), updates, "2.0.0");
        vm.CheckForUpdatesAsync();
        QTRY_VERIFY(vm.IsUpdateAvailable() && !vm.IsUpdating());
        QVERIFY(!vm.CancelDownloadCommand()->CanExecute());
        QSignalSpy announced(&vm, &ObservableObject::PropertyChanged);
        vm.InstallUpdateCommand()->Execute();
        QVERIFY(vm.CancelDownloadCommand()->CanExecute());
        QTRY_COMPARE(vm.DownloadedBytes(), qint64(500));
        QCOMPARE(vm.DownloadTotalBytes(), qint64(2000));
        QVERIFY(vm.HasDownloadTotal());
        QCOMPARE(vm.DownloadFraction(), 0.25);
        QCOMPARE(vm.DownloadProgressText(), QString("500 bytes of 2.0 KB (25%)"));
        QVERIFY(announced.contains({QString("DownloadProgressText")}));
        QVERIFY(!vm.InstallUpdateCommand()->CanExecute());

        // Cancel disables itself at once. The status and IsDownloading change only when the worker
        // ends, hence the QTRY.
        vm.CancelDownloadCommand()->Execute();
        QVERIFY(!vm.CancelDownloadCommand()->CanExecute()); // at once, before the download has ended
        QTRY_COMPARE(vm.UpdateStatus(), QString("The download was cancelled."));
        QVERIFY(!vm.IsDownloading());
        QVERIFY(vm.InstallUpdateCommand()->CanExecute());

        // A new attempt starts from nothing.
        updates->installProgress = {};
        updates->holdInstall = false;
        // Execute resets the progress fields before any report arrives: the byte count returns to
        // 0 and there is no known total.
        vm.InstallUpdateCommand()->Execute();
        QCOMPARE(vm.DownloadedBytes(), qint64(0));
        QVERIFY(!vm.HasDownloadTotal());
        QTRY_VERIFY(!vm.IsUpdating());
    }

    // From the hand-over of the verified installer on, Cancel is disabled and does nothing, and the status
    // says the installer is starting; a new attempt offers Cancel again.
    void NoCancelFromTheHandOver() {
        // The third progress entry has a true third field, which marks the hand-over. From that
        // entry IsStartingInstaller turns on with exactly one change signal, the status switches
        // to the starting text, and the progress stays at 2000 of 2000. Cancel is disabled, and
        // CancelDownload leaves the fake still inside its install call. That is checked under the
        // fake's mutex because the worker writes Calls.
        auto updates = std::make_shared<FakeUpdates>();
        updates->checkResult = VersionInfo{"", true, false};
        updates->installProgress = {{0, 2000}, {2000, 2000}, {2000, 2000, true}};
        updates->holdInstall = true;
        SettingsViewModel vm(std::make_shared<FakeTheme>(), updates, "2.0.0");
        vm.CheckForUpdatesAsync();
        QTRY_VERIFY(vm.IsUpdateAvailable() && !vm.IsUpdating());
        QSignalSpy starting(&vm, &SettingsViewModel::isStartingInstallerChanged);
        vm.InstallUpdateCommand()->Execute();
        QTRY_VERIFY(vm.IsStartingInstaller());
        QCOMPARE(starting.count(), 1);
        QCOMPARE(vm.UpdateStatus(), QString("Starting the installer..."));
        QVERIFY(vm.IsDownloading());
        QCOMPARE(vm.DownloadProgressText(), QString("2.0 KB of 2.0 KB (100%)"));
        QVERIFY(!vm.CancelDownloadCommand()->CanExecute());
        vm.CancelDownload();
        {
            std::lock_guard lock(updates->mutex);
            QCOMPARE(updates->Calls.back(), std::string("install Quorvane 2.0.0")); // still running
        }
        QVERIFY(vm.IsStartingInstaller());

        // The fake ends only when cancelled, as the application's stop does; the next attempt starts afresh.
        vm.CancelUpdates();
        QTRY_VERIFY(!vm.IsUpdating());
        QVERIFY(!vm.IsStartingInstaller());
        updates->installProgress = {{0, 2000}};
        vm.InstallUpdateCommand()->Execute();
        QVERIFY(vm.CancelDownloadCommand()->CanExecute());
        QCOMPARE(vm.UpdateStatus(), QString("Downloading the update. Quorvane will close to install it."));
        vm.CancelDownload();
        QTRY_VERIFY(!vm.IsUpdating());
    }

    // Sizes use 1024-byte units with one decimal, and plain bytes below 1 KB, with "byte" singular
    // for 1. A total of -1 means the size is unknown, so only the received amount is shown. The
    // percentage is truncated: 5 MB of 12 MB is 41.67%, shown as 41%. Zero received of a zero
    // total counts as 100%.
    void ProgressTexts_data() {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing yet, size unknown") << qint64(0) << qint64(-1) << "0 bytes received";
        QTest::newRow("one byte") << qint64(1) << qint64(-1) << "1 byte received";
        QTest::newRow("kilobytes") << qint64(1536) << qint64(-1) << "1.5 KB received";
        QTest::newRow("megabytes of a known size")
            << qint64(5 * 1024 * 1024) << qint64(12 * 1024 * 1024) << "5.0 MB of 12.0 MB (41%)";
        QTest::newRow("gigabytes") << qint64(1024) * 1024 * 1024 * 3 / 2 << qint64(-1) << "1.5 GB received";
        QTest::newRow("all of it") << qint64(4096) << qint64(4096) << "4.0 KB of 4.0 KB (100%)";
        QTest::newRow("an empty file") << qint64(0) << qint64(0) << "0 bytes of 0 bytes (100%)";
    }
    void ProgressTexts() {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QCOMPARE(SettingsViewModel::ProgressText(received, total), text);
    }

    // The application's stop cancels a running download and waits for it, so its end is logged while the log
    // is open; the view model keeps one worker thread, joined before the next operation.
    void CancelUpdatesWaitsForTheRunningOperation() {
        // The fake holds the install until it is cancelled. The test waits until the worker has
        // entered the install, then checks for "install cancelled" right after CancelUpdates
        // without QTRY. That proves CancelUpdates returns only once the operation has ended.
        auto updates = std::make_shared<FakeUpdates>();
        updates->checkResult = VersionInfo{"", true, false};
        updates->holdInstall = true;
        SettingsViewModel vm(std::make_shared<FakeTheme>(), updates, "2.0.0");
        vm.CheckForUpdatesAsync();
        QTRY_VERIFY(vm.IsUpdateAvailable() && !vm.IsUpdating());
        vm.InstallUpdateAsync();
        QTRY_VERIFY([&] {
            std::lock_guard lock(updates->mutex);
            return updates->Calls.back() == "install Quorvane 2.0.0";
        }());
        vm.CancelUpdates();
        std::lock_guard lock(updates->mutex);
        QCOMPARE(updates->Calls.back(), std::string("install cancelled"));
    }

    // The open hook captures the URL instead of launching a browser; only its scheme and path are
    // checked. The badge must report a prerelease.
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
