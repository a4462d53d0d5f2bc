/*
 * Tests JsonLinesLogSink through Logger. Each event becomes one JSON object line ended by CRLF,
 * with "@t", "@mt", the named properties and "SourceContext", a level key only from Warning up,
 * and "@x" for an exception. The tests also cover the timestamp's seven fractional digits and file
 * naming with appending on a second open. They further cover the size limit, the error from an
 * unmakeable folder, discarding after close, value escaping, and placeholders rendered with their
 * format in "@r". Each test writes into its own QTemporaryDir.
 */
#include "Services/JsonLinesLogSink.h"

#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

#include <unistd.h>

using Platform::Logging::Logger;
using Platform::Logging::LogLevel;
using Quorvane::Services::JsonLinesLogSink;

class JsonLinesLogSinkTest : public QObject {
    Q_OBJECT

    static QByteArray ReadAll(const std::string& path) {
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private slots:
    void LineHasKeysInOrderAndEndsInCrLf() {
        QTemporaryDir dir;
        auto sink = std::make_shared<JsonLinesLogSink>(dir.path().toStdString());
        // At Information no "@l" key is written. The integer stays a JSON number and the file name
        // a JSON string.
        Logger(std::string("Quorvane.Services.SettingsService"), sink)
            .LogInformation("read {Count} variables from {File}", 12, "a.ibt");
        const QByteArray text = ReadAll(sink->FilePath());
        QVERIFY(text.endsWith("\r\n"));
        QCOMPARE(text.count('\n'), 1);
        // chopped(2) removes the CRLF, leaving the bare object for the JSON parse.
        const QByteArray line = text.chopped(2);
        QVERIFY(line.startsWith("{\"@t\":\""));
        // The Z before "@mt" ends the UTC timestamp value.
        QVERIFY2(line.contains(
                     "Z\",\"@mt\":\"read {Count} variables from {File}\",\"Count\":12,\"File\":\"a.ibt\","
                     "\"SourceContext\":\"Quorvane.Services.SettingsService\"}"),
                 line.constData());
        QVERIFY(!line.contains("\"@l\""));
        QVERIFY(QJsonDocument::fromJson(line).isObject());
    }

    void LevelsAndException_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expected");
        QTest::newRow("warning") << int(LogLevel::Warning) << "\"@l\":\"Warning\"";
        QTest::newRow("error") << int(LogLevel::Error) << "\"@l\":\"Error\"";
        // Critical is written with the level name Fatal.
        QTest::newRow("critical is Fatal") << int(LogLevel::Critical) << "\"@l\":\"Fatal\"";
    }
    void LevelsAndException() {
        QFETCH(int, level);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        auto sink = std::make_shared<JsonLinesLogSink>(dir.path().toStdString());
        Logger logger("Quorvane.App", sink);
        try {
            // The message holds a quote and a newline to test escaping in "@x". That key carries
            // the exception's type name, a colon and its message.
            throw Platform::InvalidOperationException("disk \"full\"\nreally");
        } catch (...) {
            logger.Log(static_cast<LogLevel>(level), std::current_exception(), "fatal error during startup");
        }
        const QByteArray line = ReadAll(sink->FilePath()).chopped(2);
        QVERIFY2(line.contains(expected.toUtf8()), line.constData());
        QVERIFY2(line.contains("\"@x\":\"InvalidOperationException: disk \\\"full\\\"\\nreally\""),
                 line.constData());
        const QJsonObject json = QJsonDocument::fromJson(line).object();
        // Parsing returns the unescaped text, which shows that the escapes are valid JSON.
        QCOMPARE(json.value("@x").toString(), QString("InvalidOperationException: disk \"full\"\nreally"));
    }

    void DebugAndLifetimeInformationAreNotWritten() {
        QTemporaryDir dir;
        auto sink = std::make_shared<JsonLinesLogSink>(dir.path().toStdString());
        // Debug is below the sink's floor, and Information from the host's lifetime category is
        // dropped while its Warning is kept, so one line remains.
        Logger("Quorvane.App", sink).LogDebug("hidden");
        Logger("Microsoft.Hosting.Lifetime", sink).LogInformation("Application started.");
        Logger("Microsoft.Hosting.Lifetime", sink).LogWarning("late stop");
        const QByteArray text = ReadAll(sink->FilePath());
        QCOMPARE(text.count('\n'), 1);
        QVERIFY(text.contains("late stop"));
    }

    void TimestampHasSevenFractionalDigits() {
        using namespace std::chrono;
        // Worked value: 123456789 ns becomes the seven digits 1234567, cut off rather than rounded
        // to 1234568.
        const sys_time<nanoseconds> t =
            sys_days{year{2026} / 12 / 15} + hours{3} + minutes{4} + seconds{5} + nanoseconds{123456789};
        QCOMPARE(QString::fromStdString(
                     JsonLinesLogSink::FormatTimestamp(time_point_cast<system_clock::duration>(t))),
                 QString("2026-12-15T03:04:05.1234567Z"));
        // The clock's epoch keeps all seven zero digits rather than dropping the fraction.
        QCOMPARE(QString::fromStdString(JsonLinesLogSink::FormatTimestamp(system_clock::time_point{})),
                 QString("1970-01-01T00:00:00.0000000Z"));
    }

    void FileNameAndSecondLaunchAppends() {
        QTemporaryDir dir;
        const auto now = std::chrono::system_clock::now();
        const QString name = QString::fromStdString(JsonLinesLogSink::FileNameFor(now));
        // The name is the fixed prefix, eight digits, a dash, six digits and .jsonl.
        QVERIFY(QRegularExpression("^Quorvane-\\d{8}-\\d{6}\\.jsonl$").match(name).hasMatch());
        // The logs folder does not exist yet, so the first sink has to create it.
        const std::string folder = dir.path().toStdString() + "/logs";
        {
            auto first = std::make_shared<JsonLinesLogSink>(folder, JsonLinesLogSink::DefaultSizeLimit, now);
            Logger("A", first).LogInformation("one");
        }
        // The same time point gives the same file name, so the second sink appends to the first
        // file instead of truncating it, leaving two lines.
        auto second = std::make_shared<JsonLinesLogSink>(folder, JsonLinesLogSink::DefaultSizeLimit, now);
        Logger("A", second).LogInformation("two");
        QCOMPARE(ReadAll(second->FilePath()).count('\n'), 2);
    }

    void SizeLimitWritesTheCrossingEventThenDrops() {
        QTemporaryDir dir;
        // With a 150-byte limit, the first line fits and the second is written whole though it
        // crosses the limit. Events after that are dropped.
        auto sink = std::make_shared<JsonLinesLogSink>(dir.path().toStdString(), 150);
        Logger logger("A", sink);
        logger.LogInformation("first event of a reasonable length {N}", 1);
        logger.LogInformation("second event that crosses the limit {N}", 2);
        logger.LogInformation("third event is dropped {N}", 3);
        const QByteArray text = ReadAll(sink->FilePath());
        QCOMPARE(text.count('\n'), 2);
        QVERIFY(!text.contains("third"));
    }

    // A log folder that cannot be made (its parent is read-only) is named as such, with the reason, not as a
    // missing log file.
    void UnmakeableFolderSaysWhatHappened() {
        QTemporaryDir dir;
        std::string folder = (dir.path() + "/read-only/logs").toStdString();
        // Root ignores permission bits, so the test needs a folder where mkdir fails even for
        // root. It uses /sys when a probe mkdir there fails, and skips otherwise.
        if (::geteuid() == 0) {
            // Permissions do not stop root; a folder of the kernel's own does.
            if (!QFileInfo("/sys").isDir() || QDir("/sys").mkdir("quorvane-log-probe"))
                QSKIP("no read-only folder for root here");
            folder = "/sys/quorvane-logs";
        } else {
            QVERIFY(QDir().mkpath(dir.path() + "/read-only"));
            // The owner gets read and execute only, so creating the logs folder inside fails.
            QVERIFY(QFile::setPermissions(dir.path() + "/read-only", QFile::ReadOwner | QFile::ExeOwner));
        }
        try {
            JsonLinesLogSink sink(folder);
            QFAIL("the sink opened");
        } catch (const std::runtime_error& e) {
            const QString message = QString::fromUtf8(e.what());
            // The message names the folder and then the reason after the colon. Ruling out "No
            // such file or directory" shows the reason is the failed creation, not a later open of
            // a missing file.
            QVERIFY2(message.startsWith(QString::fromStdString("Could not create the log folder " + folder + ": ")),
                     qPrintable(message));
            QVERIFY2(!message.contains("No such file or directory"), qPrintable(message));
        }
    }

    void ClosedSinkDiscards() {
        QTemporaryDir dir;
        auto sink = std::make_shared<JsonLinesLogSink>(dir.path().toStdString());
        // After CloseAndFlush the sink discards events but keeps FilePath, so the file exists and
        // stays empty.
        sink->CloseAndFlush();
        Logger("A", sink).LogWarning("after close");
        QCOMPARE(ReadAll(sink->FilePath()).size(), 0);
    }

    void ValuesAndNames() {
        QTemporaryDir dir;
        auto sink = std::make_shared<JsonLinesLogSink>(dir.path().toStdString());
        // {@Obj} is stored under Obj, without the @. The :0.0 format of Ratio shows only in "@r",
        // while the property keeps the plain number.
        Logger("A", sink).LogInformation("{@Obj} {Flag} {Ratio:0.0} {Text}", "x", true, 0.5,
                                         std::string("bad\x01\xff"));
        const QByteArray line = ReadAll(sink->FilePath()).chopped(2);
        QVERIFY2(line.contains("\"@r\":[\"0.5\"]"), line.constData());
        QVERIFY2(
            line.contains("\"Obj\":\"x\",\"Flag\":true,\"Ratio\":0.5,\"Text\":\"bad\\u0001\xEF\xBF\xBD\""),
            line.constData());
        QVERIFY(QJsonDocument::fromJson(line).isObject());
    }

    // "@r" ignored the format: the request logger's one decimal place came out as "100005.680568".
    void RenderedPlaceholdersFollowTheirFormat() {
        QTemporaryDir dir;
        auto sink = std::make_shared<JsonLinesLogSink>(dir.path().toStdString());
        // F1 rounds 100005.680568 to 100005.7. N0 gives "1,234,567", nine characters, already
        // wider than the alignment of 8, so no padding appears.
        Logger("Tallowmere.UpdateClient.Logging.HttpClientRequestLogger", sink)
            .LogWarning("HTTP {Method} {Uri} responded {StatusCode} in {ElapsedMs:F1}ms ({Bytes,8:N0} bytes)",
                        "POST", "https://example.test/v1/update", 503, 100005.680568, 1234567);
        const QByteArray line = ReadAll(sink->FilePath()).chopped(2);
        // Only formatted placeholders get an entry in "@r", in their order; Method, Uri and
        // StatusCode have none.
        QVERIFY2(line.contains("\"@r\":[\"100005.7\",\"1,234,567\"],\"@l\":\"Warning\""), line.constData());
        // The properties keep their values.
        QVERIFY2(line.contains("\"ElapsedMs\":100005.680568,\"Bytes\":1234567,"), line.constData());
    }
};

QTEST_GUILESS_MAIN(JsonLinesLogSinkTest)
#include "JsonLinesLogSinkTest.moc"
