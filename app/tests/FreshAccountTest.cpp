// The application on a fresh user account: an empty home folder and no XDG variables. Its folders are made
// where they are missing, so the launch's update check gets as far as the network (which the placeholder
// addresses make fail, as "Couldn't check for updates").
#include "App.h"
#include "MainWindow.h"
#include "Services/AppPaths.h"
#include "Services/FilePickerService.h"
#include "ViewModels/SettingsViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuorvanePlugin)

using Quorvane::App;

class FreshAccountTest : public QObject {
    Q_OBJECT
private slots:
    void ALaunchOnAnEmptyHomeLogsNoFolderError() {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qunsetenv(name);
        QQuickStyle::setStyle("Universal");
        {
            App app({"/bin/quorvane"});
            QCOMPARE(app.OnLaunched(), 0);
            const auto settings =
                App::Services().GetRequiredService<Quorvane::ViewModels::SettingsViewModel>();
            QTRY_VERIFY_WITH_TIMEOUT(!settings->IsUpdating(), 60000);
            QCOMPARE(settings->UpdateStatus(),
                     QString("Couldn't check for updates. Please try again later."));
            QVERIFY(settings->CheckForUpdatesCommand()->CanExecute());
            App::MainWindowHandle()->close();
            QCoreApplication::processEvents();
        }
        QVERIFY(QFile::exists(home.path() + "/.config/Tallowmere/registry/Software/Tallowmere/values.reg"));
        const QString logs = home.path() + "/.local/share/Tallowmere/Quorvane/logs";
        const QStringList files = QDir(logs).entryList({"Quorvane-*.jsonl"});
        QCOMPARE(files.size(), 1);
        QFile file(logs + "/" + files[0]);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(!text.contains("Could not create the folder"), text.constData());
        QVERIFY2(text.contains("\"@mt\":\"Update check for {App} failed\""),
                 text.constData()); // at the network
    }

    // Both file dialogs open in the home folder while there is no documents folder, and in the documents
    // folder once there is one.
    void DialogsOpenAtHomeWithoutDocuments() {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        for (const QString& documents : {QString(), home.path() + "/Documents"}) {
            if (!documents.isEmpty())
                QVERIFY(QDir().mkpath(documents));
            const QString expected = documents.isEmpty() ? home.path() : documents;
            QFileDialog open;
            Quorvane::Services::FilePickerService::ConfigureOpen(open);
            QCOMPARE(open.directory().absolutePath(), expected);
            QFileDialog save;
            Quorvane::Services::FilePickerService::ConfigureSave(save, "race_variables", "CSV", ".csv");
            QCOMPARE(save.directory().absolutePath(), expected);
        }
    }
};

QTEST_MAIN(FreshAccountTest)
#include "FreshAccountTest.moc"
