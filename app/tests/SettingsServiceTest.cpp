/*
 * Tests the settings store against a throwaway folder. Each test points the application paths at a
 * fresh random subfolder, writes or plants whatever should sit at the settings file's place,
 * builds a service with a capturing logger, then checks the loaded theme, the warnings logged and
 * what ended up on disk. Reading must fall back to defaults on an unreadable file, log exactly one
 * warning for it and leave its bytes untouched, while a missing file stays silent. Saving writes a
 * fixed CRLF layout and keeps the new value in memory even when the write fails.
 */
#include "Services/SettingsService.h"
#include "Services/AppPaths.h"

#include "platform/logging/CapturingSink.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;
using Quorvane::Services::AppPaths;
using Quorvane::Services::AppSettings;
using Quorvane::Services::ElementTheme;
using Quorvane::Services::SettingsService;

// m_dir lives as long as the test object, so every per-test root made in init sits beneath one
// temporary folder that is removed with it.
class SettingsServiceTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Creates the root first because each test's root does not exist yet. A failing QVERIFY
    // returns only from this helper, so the calling test carries on and fails on its later checks
    // instead.
    void Write(const QByteArray& bytes) {
        QDir().mkpath(AppPaths::Root());
        QFile f(AppPaths::SettingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The open is not checked, so a missing or unreadable file reads back as an empty array.
    static QByteArray Read() {
        QFile f(AppPaths::SettingsFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private slots:
    // QtTest calls init before every test function and, for data-driven tests, before each row.
    // Every case therefore gets its own not-yet-created root, and no settings file is left over
    // from an earlier case.
    void init() {
        AppPaths::SetRootForTests(m_dir.path() + "/" +
                                  QString::number(QRandomGenerator::global()->generate()));
    }
    // Clears the override so that later path lookups in the process come from the environment
    // again.
    void cleanupTestCase() { AppPaths::SetRootForTests({}); }

    // With no override, the data folder follows XDG_DATA_HOME when it is set and falls back to
    // ~/.local/share otherwise. With an override, logs and settings.json sit directly under the
    // given root.
    void PathsFollowTheDataFolder() {
        AppPaths::SetRootForTests({});
        qputenv("XDG_DATA_HOME", "/tmp/xdg-example");
        QCOMPARE(AppPaths::LocalApplicationData(), QString("/tmp/xdg-example"));
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(AppPaths::LocalApplicationData(), QDir::homePath() + "/.local/share");
        AppPaths::SetRootForTests("/x/Tallowmere/Quorvane");
        QCOMPARE(AppPaths::Logs(), QString("/x/Tallowmere/Quorvane/logs"));
        QCOMPARE(AppPaths::SettingsFile(), QString("/x/Tallowmere/Quorvane/settings.json"));
    }

    // The capturing sink listens under the service's logger name. An empty event list proves no
    // warning was logged, and the absent file proves that loading never creates one.
    void MissingFileGivesDefaultsQuietlyAndWritesNothing() {
        auto [logger, sink] = CapturingSink::Create("Quorvane.Services.SettingsService");
        SettingsService service(logger);
        QCOMPARE(service.Current(), AppSettings{});
        QVERIFY(sink->Events().empty());
        QVERIFY(!QFile::exists(AppPaths::SettingsFile()));
    }

    // Each row writes its content as is; theme is the expected numeric theme, and warns says
    // whether one warning is logged. An unknown value such as 7 is kept, a member spelled in
    // another case counts as absent, and JSON null gives defaults without a warning. A file that
    // is not one strict JSON object, or a Theme that is not a whole number small enough for the
    // field, gives theme 0 and one warning.
    void Reading_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("theme");
        QTest::addColumn<bool>("warns");
        QTest::newRow("dark") << QByteArray("{\"Theme\": 2}") << 2 << false;
        QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF{\"Theme\":1}") << 1 << false;
        QTest::newRow("null") << QByteArray("null") << 0 << false;
        QTest::newRow("other case is ignored") << QByteArray("{\"theme\": 2}") << 0 << false;
        QTest::newRow("other members ignored") << QByteArray("{\"Theme\": 1, \"X\": [1]}") << 1 << false;
        QTest::newRow("out of range kept") << QByteArray("{\"Theme\": 7}") << 7 << false;
        QTest::newRow("string") << QByteArray("{\"Theme\": \"Dark\"}") << 0 << true;
        QTest::newRow("fraction") << QByteArray("{\"Theme\": 1.5}") << 0 << true;
        QTest::newRow("huge") << QByteArray("{\"Theme\": 99999999999}") << 0 << true;
        QTest::newRow("trailing comma") << QByteArray("{\"Theme\": 1,}") << 0 << true;
        QTest::newRow("comment") << QByteArray("{\"Theme\": 1 // x\n}") << 0 << true;
        QTest::newRow("empty") << QByteArray("") << 0 << true;
        QTest::newRow("array") << QByteArray("[1]") << 0 << true;
        QTest::newRow("truncated") << QByteArray("{\"Th") << 0 << true;
        // The explicit length of 20 keeps the embedded NUL and what follows it: 12 bytes of
        // object, 1 NUL and 7 bytes of garbage.
        QTest::newRow("NUL then garbage") << QByteArray("{\"Theme\": 2}\0garbage", 20) << 0 << true;
        QTest::newRow("text after the value") << QByteArray("{\"Theme\": 2} x") << 0 << true;
        // Valid settings padded with blanks: the size alone decides (a 300 MB file once took 16 s to start).
        const auto padded = [](qint64 size) {
            // For example, padded(1048576) keeps the 12-byte object and adds 1048564 spaces, so
            // the file is exactly at the limit and still parses. One more space puts it over the
            // limit.
            QByteArray bytes("{\"Theme\": 2}");
            return bytes.append(QByteArray(size - bytes.size(), ' '));
        };
        QTest::newRow("1 MiB is read") << padded(SettingsService::MaxFileSize) << 2 << false;
        QTest::newRow("over 1 MiB is too large") << padded(SettingsService::MaxFileSize + 1) << 0 << true;
    }
    // The expected warning names the settings path, and for a file over the limit the logged
    // exception text also states the 1048576-byte limit. Reading the file back afterwards shows
    // that the service neither rewrites nor deletes what it failed to read.
    void Reading() {
        QFETCH(QByteArray, content);
        QFETCH(int, theme);
        QFETCH(bool, warns);
        Write(content);
        auto [logger, sink] = CapturingSink::Create("Quorvane.Services.SettingsService");
        SettingsService service(logger);
        QCOMPARE(int(service.Current().Theme), theme);
        const std::string message = "could not read settings from " + AppPaths::SettingsFile().toStdString();
        QCOMPARE(sink->Contains(LogLevel::Warning, message), warns);
        QCOMPARE(sink->Events().size(), warns ? std::size_t(1) : std::size_t(0));
        if (content.size() > SettingsService::MaxFileSize)
            QCOMPARE(sink->Events()[0].ExceptionText(),
                     std::string("IOException: The file is larger than 1048576 bytes."));
        // A bad file is left as it was.
        QCOMPARE(Read(), content);
    }

    // Something other than a regular file in the file's place: a FIFO nobody writes to would block an open
    // for reading, and reading a folder fails.
    void NotARegularFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("folder") << "folder";
    }
    // Both kinds must give defaults and exactly one warning, whose exception text quotes the path.
    // The path is passed through encodeName so that mkfifo and the expected message use the same
    // local file name.
    void NotARegularFile() {
        QFETCH(QString, kind);
        QVERIFY(QDir().mkpath(AppPaths::Root()));
        const QByteArray path = QFile::encodeName(AppPaths::SettingsFile());
        if (kind == "fifo")
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(AppPaths::SettingsFile()));
        auto [logger, sink] = CapturingSink::Create("Quorvane.Services.SettingsService");
        SettingsService service(logger);
        QCOMPARE(service.Current(), AppSettings{});
        QCOMPARE(sink->Events().size(), std::size_t(1));
        QVERIFY(sink->Contains(LogLevel::Warning, "could not read settings from " + path.toStdString()));
        QCOMPARE(sink->Events()[0].ExceptionText(), "IOException: '" + path.toStdString() + "' is not a regular file.");
    }

    // The file must be exactly an opening brace, a Theme line indented by two spaces, and a
    // closing brace. The lines are joined by CRLF, with no trailing line end and no byte order
    // mark, and Dark is stored as 2. A second service reading the file back shows that the format
    // round-trips.
    void SaveWritesThreeCrLfLinesWithoutBom() {
        auto [logger, sink] = CapturingSink::Create();
        SettingsService service(logger);
        service.Save(AppSettings{ElementTheme::Dark});
        QCOMPARE(Read(), QByteArray("{\r\n  \"Theme\": 2\r\n}"));
        QCOMPARE(service.Current().Theme, ElementTheme::Dark);
        SettingsService again(logger);
        QCOMPARE(again.Current().Theme, ElementTheme::Dark);
    }

    // Current holds the new setting even though the write cannot happen, and the failure appears
    // only as a warning that names the settings path.
    void SaveFailureWarnsAndKeepsTheNewSetting() {
        // The application folder's place is a file, so the folder cannot be made.
        QFile blocker(m_dir.path() + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Making this root fails because blocker is a regular file, not a folder.
        AppPaths::SetRootForTests(m_dir.path() + "/blocker/Quorvane");
        auto [logger, sink] = CapturingSink::Create();
        SettingsService service(logger);
        service.Save(AppSettings{ElementTheme::Light});
        QCOMPARE(service.Current().Theme, ElementTheme::Light);
        QVERIFY(sink->Contains(LogLevel::Warning,
                               "could not save settings to " + AppPaths::SettingsFile().toStdString()));
    }

    // ToString names the theme by its enumerator rather than by its number.
    void TextForm() {
        QCOMPARE(AppSettings{ElementTheme::Dark}.ToString(), QString("AppSettings { Theme = Dark }"));
    }
};

QTEST_GUILESS_MAIN(SettingsServiceTest)
#include "SettingsServiceTest.moc"
