// Launches the real application with its folders in a temporary directory: in this process (App with the real
// host, services and QML, over a stand-in update service) and as the real program. Covers what the user sees
// at start-up (the saved theme, an unwritable log folder) and that every way out runs the stop sequence.
#include "App.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "Services/AppPaths.h"
#include "ViewModels/SettingsViewModel.h"

#include "platform/hosting/HostedService.h"
#include "platform/logging/Logger.h"
#include "update/http/HttpClientFactory.h"
#include "update/services/ClientIdService.h"
#include "update/services/UpdateService.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(QuorvanePlugin)

using Quorvane::App;
using Quorvane::Services::AppPaths;

namespace {

// A hosted service that only records that the host stopped it.
class StopProbe final : public Platform::Hosting::IHostedService {
public:
    void StartAsync(std::stop_token) override { Started = true; }
    void StopAsync(std::stop_token) override { Stopped = true; }
    std::atomic<bool> Started{false};
    std::atomic<bool> Stopped{false};
};

// Standard error (the descriptor, so C stdio and Qt are both caught) into a file while it lives.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture() { Finish(); }
    QByteArray Finish() {
        if (m_saved < 0)
            return m_text;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
        std::rewind(m_file);
        char buf[4096];
        while (const std::size_t n = std::fread(buf, 1, sizeof buf, m_file))
            m_text.append(buf, static_cast<qsizetype>(n));
        std::fclose(m_file);
        return m_text;
    }

private:
    int m_saved = -1;
    std::FILE* m_file = nullptr;
    QByteArray m_text;
};

// The application folder of a run: `<dir>/Tallowmere/Quorvane` under a temporary data folder.
struct Folders {
    QTemporaryDir dir;
    QString Root() const { return dir.path() + "/data/Tallowmere/Quorvane"; }
    QString Logs() const { return Root() + "/logs"; }

    void WriteSettings(int theme) const {
        QDir().mkpath(Root());
        QFile f(Root() + "/settings.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\r\n  \"Theme\": " + QByteArray::number(theme) + "\r\n}");
    }
    // The log folder's place holds a file, so no log file can be made there, whoever runs the test.
    void BlockLogs() const {
        QDir().mkpath(Root());
        QFile f(Logs());
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QByteArray LogText() const {
        const QStringList files = QDir(Logs()).entryList({"Quorvane-*.jsonl"});
        if (files.size() != 1)
            return {};
        QFile f(Logs() + "/" + files[0]);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The real program with every per-user folder in the temporary directory.
    void Start(QProcess& program) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = dir.path() + "/" + QString(name).toLower();
            QDir().mkpath(path);
            QFile::setPermissions(path,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(name, path);
        }
        env.insert("XDG_DATA_HOME", dir.path() + "/data");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.start(QUORVANE_PROGRAM, {});
        QVERIFY2(program.waitForStarted(30000), qPrintable(program.errorString()));
    }
};

// An App over the real host and QML whose update service is a stand-in and whose host also stops `probe`.
App::ConfigureServices StandIns(std::shared_ptr<Quorvane::Tests::FakeUpdates> updates,
                                std::shared_ptr<StopProbe> probe = nullptr) {
    return [updates, probe](Platform::Hosting::ServiceCollection& services) {
        services.AddSingleton<Tallowmere::UpdateClient::Services::IUpdateService>(
            std::static_pointer_cast<Tallowmere::UpdateClient::Services::IUpdateService>(updates));
        if (probe)
            services.AddSingleton<Platform::Hosting::IHostedService>(
                std::static_pointer_cast<Platform::Hosting::IHostedService>(probe));
    };
}

// Mean lightness of what the window draws, 0 to 255.
int MeanGray(QQuickWindow* window) {
    const QImage image = window->grabWindow();
    qint64 sum = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            sum += qGray(image.pixel(x, y));
    const qint64 samples = qint64((image.height() + 3) / 4) * ((image.width() + 3) / 4);
    return samples ? int(sum / samples) : -1;
}

} // namespace

class LaunchTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle("Universal"); }
    void cleanup() { AppPaths::SetRootForTests({}); }

    // The saved theme was applied before the window's QML existed, so the window opened in the system theme.
    void SavedThemeIsDrawnAtStartUp_data() {
        QTest::addColumn<int>("theme");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("background");
        QTest::newRow("dark") << 2 << true << QColor("#202020");
        QTest::newRow("light") << 1 << false << QColor("#f3f3f3");
    }
    void SavedThemeIsDrawnAtStartUp() {
        QFETCH(int, theme);
        QFETCH(bool, dark);
        QFETCH(QColor, background);
        Folders folders;
        folders.WriteSettings(theme);
        AppPaths::SetRootForTests(folders.Root());
        App app({"/bin/quorvane"}, StandIns(std::make_shared<Quorvane::Tests::FakeUpdates>()));
        QCOMPARE(app.OnLaunched(), 0);
        QQuickWindow* window = App::MainWindowInstance()->Window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(App::MainWindowInstance()->RequestedTheme(), theme);
        QCOMPARE(window->property("dark").toBool(), dark);
        QCOMPARE(window->color(), background);
        const int gray = MeanGray(window);
        QVERIFY2(dark ? gray < 96 : gray > 160, qPrintable(QString::number(gray)));
        // The settings page shows the same choice (index 0 Light, 1 Dark).
        QCOMPARE(App::Services().GetRequiredService<Quorvane::ViewModels::SettingsViewModel>()->ThemeIndex(),
                 theme - 1);
        window->close();
    }

    // The log file could not be opened: an uncaught exception ended the process (SIGABRT) before any window.
    void UnwritableLogFolderStillGivesTheWindow() {
        Folders folders;
        folders.BlockLogs();
        AppPaths::SetRootForTests(folders.Root());
        StderrCapture capture;
        App app({"/bin/quorvane"}, StandIns(std::make_shared<Quorvane::Tests::FakeUpdates>()));
        const QByteArray err = capture.Finish();
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith("Quorvane: ") && err.endsWith("; running without the log file.\n"), err);
        QVERIFY2(err.contains(folders.Logs().toUtf8()), err);
        QCOMPARE(app.OnLaunched(), 0);
        QVERIFY(App::MainWindowHandle());
        QVERIFY(QTest::qWaitForWindowExposed(App::MainWindowHandle()));
        App::MainWindowHandle()->close();
        QVERIFY(QFileInfo(folders.Logs()).isFile());
    }

    // The real program, the same: one line on standard error, and a normal end (exit code 0) when asked to
    // quit, which it can only do once its launch has succeeded.
    void ProgramWithAnUnwritableLogFolderRunsAndQuits() {
        Folders folders;
        folders.BlockLogs();
        QProcess program;
        folders.Start(program);
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains('\n'), 60000);
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(program.waitForFinished(60000));
        err += program.readAllStandardError();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(err.count('\n') == 1 && err.endsWith("; running without the log file.\n"), err);
    }

    // SIGTERM ended the process at once: no "application stopping", the hosted services never stopped.
    void SigtermStopsTheHostAndClosesTheLog() {
        Folders folders;
        QProcess program;
        folders.Start(program);
        QTRY_VERIFY_WITH_TIMEOUT(folders.LogText().contains("\"application starting\""), 60000);
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QByteArray log = folders.LogText();
        QVERIFY2(log.endsWith("\r\n"), log); // every line whole
        QCOMPARE(log.count("\"@mt\":\"application stopping\""), 1);
        // The host stopped its services within its time-out (it warns otherwise).
        QVERIFY2(!log.contains("did not stop its services"), log);
        QVERIFY2(!log.contains("\"@l\":\"Fatal\""), log);
    }

    // The window closed while the launch's check still waited for its answer: the check is cancelled, and its
    // failure is in the log, which closes after it.
    void AnUnansweredCheckIsLoggedAsFailedBeforeTheLogCloses() {
        Folders folders;
        AppPaths::SetRootForTests(folders.Root());
        // A server that takes the connection and never answers.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        QCOMPARE(::listen(listener, 4), 0);
        QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        const std::filesystem::path registry = (folders.dir.path() + "/registry").toStdString();

        using Tallowmere::UpdateClient::Services::IUpdateService;
        App app({"/bin/quorvane"}, [base, registry](Platform::Hosting::ServiceCollection& services) {
            services.AddSingleton<IUpdateService>(
                [base, registry](Platform::Hosting::ServiceProvider& sp) -> std::shared_ptr<IUpdateService> {
                    auto factory = std::make_shared<Tallowmere::UpdateClient::Http::HttpClientFactory>();
                    factory->AddHttpClient("UpdateService",
                                           [base](Tallowmere::UpdateClient::Http::HttpClientOptions& o) {
                                               o.BaseAddress = base;
                                               o.AllowPlainHttp = true;
                                           });
                    return std::make_shared<Tallowmere::UpdateClient::Services::UpdateService>(
                        factory,
                        sp.GetRequiredService<Platform::Logging::LoggerFactory>()->CreateLogger(
                            "Tallowmere.UpdateClient.Services.UpdateService"),
                        std::make_shared<Tallowmere::UpdateClient::Services::ClientIdService>(registry), "s");
                });
        });
        QCOMPARE(app.OnLaunched(), 0); // starts the check
        QVERIFY(QTest::qWaitForWindowExposed(App::MainWindowHandle()));
        int connection = -1;
        QVERIFY2(QTest::qWaitFor(
                     [&] { return (connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; },
                     30000),
                 folders.LogText().constData());
        QVERIFY(App::Services().GetRequiredService<Quorvane::ViewModels::SettingsViewModel>()->IsChecking());

        App::MainWindowHandle()->close();
        QTRY_VERIFY_WITH_TIMEOUT(folders.LogText().contains("\"@mt\":\"application stopping\""), 30000);
        const QByteArray log = folders.LogText();
        ::close(connection);
        ::close(listener);
        const qsizetype failed = log.indexOf("\"@mt\":\"Update check for {App} failed\"");
        QVERIFY2(failed > log.indexOf("\"@mt\":\"application stopping\""), log);
        QVERIFY2(log.indexOf("OperationCanceledException", failed) > failed, log);
        QVERIFY2(log.endsWith("\r\n"), log);
    }

    // The installer's start ended the event loop without the stop: the host never stopped its services.
    void InstallerStartStopsTheHostAsACloseDoes() {
        Folders folders;
        AppPaths::SetRootForTests(folders.Root());
        auto updates = std::make_shared<Quorvane::Tests::FakeUpdates>();
        updates->installOutcome = Tallowmere::UpdateClient::Services::InstallOutcome::Started;
        auto probe = std::make_shared<StopProbe>();
        App app({"/bin/quorvane"}, StandIns(updates, probe));
        QCOMPARE(app.OnLaunched(), 0);
        QVERIFY(probe->Started);
        QVERIFY(QTest::qWaitForWindowExposed(App::MainWindowHandle()));
        App::Services().GetRequiredService<Quorvane::ViewModels::SettingsViewModel>()->InstallUpdateAsync();
        QTRY_VERIFY_WITH_TIMEOUT(probe->Stopped, 30000);
        QVERIFY(!App::MainWindowHandle()->isVisible());
        const QByteArray log = folders.LogText();
        QCOMPARE(log.count("\"@mt\":\"application stopping\""), 1);
        // The log is closed: a later stop writes nothing.
        app.Stop();
        App::OnUnhandledException(std::make_exception_ptr(std::runtime_error("after the stop")));
        QCOMPARE(folders.LogText().count("\r\n"), log.count("\r\n"));
    }
};

QTEST_MAIN(LaunchTest)
#include "LaunchTest.moc"
