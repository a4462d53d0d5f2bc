/*
 * Drives UpdateService end to end against a local HTTP server. It covers the update-check POST,
 * the download POST, the installer and signature GETs, and the hand-over to a shell opener. The
 * fixture builds each service through an HttpClientFactory whose named client points at the test
 * server, with plain HTTP allowed and per-test time-out and low-speed bounds. It also supplies a
 * registry folder for the client id, a capturing log sink and a fake opener. Tests then check the
 * returned outcome, the logged lines and their exceptions, the requests the server saw, what the
 * opener was given, and what stays in the temp folder.
 */
#include "update/services/UpdateService.h"

#include "LocalServer.h"
#include "Signing.h"
#include "TestFolder.h"
#include "platform/Exceptions.h"
#include "platform/logging/CapturingSink.h"
#include "platform/os/RegistryStore.h"
#include "tests/support/ThrowsMessage.h"
#include "update/http/HttpExceptions.h"
#include "update/logging/HttpClientRequestLogger.h"
#include "update/models/JsonException.h"
#include "update/models/UpdateJsonContext.h"
#include "update/services/ClientIdService.h"
#include "update/services/Sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace Tallowmere::UpdateClient;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogEvent;
using Platform::Logging::LogLevel;
using Quorvane::UpdateTests::LocalServer;
using Quorvane::UpdateTests::TestFolder;
using Services::InstallOutcome;
namespace fs = std::filesystem;

namespace {

// These are the installer bytes the test servers hand out. Every started installer must read back
// equal to them, so a truncated or altered download shows up.
constexpr const char* InstallerBytes = "MZ installer bytes \x01\x02\x03";

// The installer's signature by the trusted test key, for a version newer than the "1.2.3" the tests run.
const std::string& InstallerSignature() {
    // The signature is made once on first use and reused by every test. Its trusted comment names
    // a version newer than 1.2.3, so a good download passes the version check.
    static const std::string signature = Quorvane::UpdateTests::Sign(InstallerBytes, "Quorvane 9.9.9");
    return signature;
}

// Serves the installer, and its signature at the installer's address with ".minisig" appended.
void ServeInstaller(const httplib::Request& req, httplib::Response& res) {
    // Any path ending in .minisig gets the signature. The signature address the service derives
    // from any installer path therefore finds it, query or not.
    if (req.path.ends_with(".minisig"))
        res.set_content(InstallerSignature(), "text/plain");
    else
        res.set_content(InstallerBytes, "application/octet-stream");
}

// Serves `bytes` at `path`, as a slow link brings them: `piece` bytes every `gap`, on a steady clock (so the
// rate holds however long each write takes), with their length declared; and their signature for "Quorvane
// 9.9.9" at the path with ".minisig".
void ServeSteadily(LocalServer& server, const std::string& path, std::shared_ptr<const std::string> bytes,
                   std::size_t piece, std::chrono::milliseconds gap) {
    // The signature covers the whole byte string, so only a download that arrives complete
    // verifies.
    auto signature =
        std::make_shared<const std::string>(Quorvane::UpdateTests::Sign(*bytes, "Quorvane 9.9.9"));
    server.Get(path + ".minisig", [signature](const httplib::Request&, httplib::Response& res) {
        res.set_content(*signature, "text/plain");
    });
    // The length is declared up front through the content provider, so the client knows the full
    // size from the start while the bytes arrive slowly.
    server.Get(path, [bytes, piece, gap](const httplib::Request&, httplib::Response& res) {
        // start is taken once per response, so every piece's deadline counts from the same
        // instant.
        const auto start = std::chrono::steady_clock::now();
        res.set_content_provider(
            bytes->size(), "application/octet-stream",
            [bytes, piece, gap, start](std::size_t offset, std::size_t, httplib::DataSink& out) {
                // Piece n, where n is offset/piece, is released at start + (n+1)*gap. With piece
                // 100 and gap 100 ms, offset 0 waits until 100 ms and offset 100 until 200 ms.
                // Waiting for a deadline rather than for a gap keeps write time from slowing the
                // rate.
                std::this_thread::sleep_until(start + gap * (offset / piece + 1));
                // The last piece may be short: min(piece, remaining). Returning the write's result
                // ends the transfer once the client has gone.
                return out.write(bytes->data() + offset, std::min(piece, bytes->size() - offset));
            });
    });
}

// Passes every line on to `next`, and runs `action` once as the line with this message is written.
class ActingSink final : public Platform::Logging::ILogSink {
public:
    // Every event goes to next first, so the captured log stays complete even on the line that
    // fires the action.
    ActingSink(std::shared_ptr<CapturingSink> next, std::string message, std::function<void()> action)
        : m_next(std::move(next)), m_message(std::move(message)), m_action(std::move(action)) {}
    bool IsEnabled(LogLevel level, std::string_view category) const noexcept override {
        return m_next->IsEnabled(level, category);
    }
    void Emit(const LogEvent& event) override {
        m_next->Emit(event);
        // std::exchange clears the action before calling it. It therefore runs at most once, even
        // if the message repeats or the action itself logs it.
        if (m_action && event.RenderMessage() == m_message)
            std::exchange(m_action, nullptr)();
    }

private:
    std::shared_ptr<CapturingSink> m_next;
    std::string m_message;
    std::function<void()> m_action;
};

// Records each target before it throws or returns Result, so tests can count attempts that failed
// as well. Throws takes precedence over Result.
struct FakeShellOpener final : Platform::Os::IShellOpener {
    std::vector<std::string> Opened;
    bool Result = true;
    bool Throws = false;
    bool Open(const std::string& target) override {
        Opened.push_back(target);
        if (Throws)
            throw Platform::FileNotFoundException("Could not find file '" + target + "'.", target);
        return Result;
    }
};

// A std::exception_ptr shows its type only when rethrown, so the check rethrows and catches E. Any
// other type, or no exception, gives false.
template <typename E> bool HoldsException(const LogEvent& event) {
    if (!event.Exception)
        return false;
    try {
        std::rethrow_exception(event.Exception);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Binary mode keeps the bytes unchanged for comparison with the served content.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own server, temp folder, sink and fake opener. The tmp folder is made up
// front because the service creates its download folders inside it.
class UpdateServiceTest : public ::testing::Test {
protected:
    UpdateServiceTest() { fs::create_directories(TempFolder()); }

    fs::path RegistryRoot() const { return folder.Path() / "registry"; }
    fs::path TempFolder() const { return folder.Path() / "tmp"; }

    /// `serviceSink`, when given, takes the service's own lines in place of `sink`; `api`, when given, is
    /// the update service in place of `server`.
    std::unique_ptr<Services::UpdateService>
    Make(std::shared_ptr<Platform::Logging::ILogSink> serviceSink = {}, const LocalServer* api = nullptr) {
        // Every Make builds a new factory. The options lambda reads timeout and the low-speed
        // fields from the fixture, so a test sets them before calling Make.
        auto factory = std::make_shared<Http::HttpClientFactory>();
        auto logSink = sink;
        // The default loggers are replaced by one request logger bound to sink. HTTP lines thus
        // always reach the fixture's sink, even when serviceSink takes the service's own lines.
        factory->ConfigureHttpClientDefaults([logSink](Http::HttpClientBuilder& b) {
            b.RemoveAllLoggers().AddLogger([logSink] {
                return std::make_shared<Logging::HttpClientRequestLogger>(
                    Platform::Logging::Logger(Logging::HttpClientRequestLogger::Category, logSink));
            });
        });
        factory->AddHttpClient("UpdateService", [this, api](Http::HttpClientOptions& o) {
            // api lets a concurrent row aim its service at a server of its own.
            o.BaseAddress = (api ? *api : server).BaseAddress();
            // Without this flag the client refuses the local http address and sends nothing, as
            // OutsideTestsOnlyHttpsIsSpoken shows.
            o.AllowPlainHttp = true;
            o.Timeout = timeout;
            o.LowSpeedBytes = lowSpeedBytes;
            o.LowSpeedTime = lowSpeedTime;
        });
        Services::UpdateServiceOptions options;
        options.TempFolder = TempFolder();
        options.PublicKey = Quorvane::UpdateTests::PublicKeyOf();
        // "session-1" is the value the wire test expects in every POST's X-Session-Id header.
        return std::make_unique<Services::UpdateService>(
            factory,
            Platform::Logging::Logger("Tallowmere.UpdateClient.Services.UpdateService",
                                      serviceSink ? serviceSink : sink),
            std::make_shared<Services::ClientIdService>(RegistryRoot()), "session-1", shell, options);
    }

    // Status, body and type are captured by value, so the handler stays valid after this call
    // returns.
    void AnswerPosts(int status, std::string body, std::string type = "application/json") {
        server.Post("/v1/update", [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, type);
        });
    }
    // Every GET: "/missing" is 404, "/to-file" redirects to a file address, anything else is the installer.
    void ServeFiles() {
        // The regex route takes every GET path. A .minisig path falls through to ServeInstaller,
        // which gives the signature.
        server.Get("/(.*)", [](const httplib::Request& req, httplib::Response& res) {
            if (req.path == "/missing") {
                res.status = 404;
                res.set_content("gone", "text/plain");
            } else if (req.path == "/to-file") {
                // The redirect target is a file address. A client that followed it would leave
                // HTTP, so this route checks that redirects stay on http or https.
                res.set_redirect("file:///etc/passwd");
            } else {
                ServeInstaller(req, res);
            }
        });
    }

    // The events at Information and above, as "Level|message".
    std::vector<std::string> Lines() const {
        // Levels below Information are dropped so that assertions don't depend on debug detail.
        // Each entry is the level's name, a '|', then the rendered message.
        std::vector<std::string> lines;
        for (const auto& e : sink->Events())
            if (e.Level >= LogLevel::Information)
                lines.push_back(std::string(Platform::Logging::ToString(e.Level)) + "|" + e.RenderMessage());
        return lines;
    }
    std::optional<LogEvent> FindEvent(std::string_view message) const {
        for (auto& e : sink->Events())
            if (e.RenderMessage() == message)
                return e;
        return std::nullopt;
    }
    // This lists every entry, recursively. A kept download counts as two entries, its folder and
    // its installer, so 0 means no leftovers and 2 means one started installer.
    std::vector<fs::path> FilesUnderTemp() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(TempFolder()))
            files.push_back(e.path());
        return files;
    }
    // Each path is as the server received it, query included, fragment never sent.
    std::vector<std::string> Gets() const {
        std::vector<std::string> paths;
        for (const auto& r : server.Requests())
            if (r.Method == "GET")
                paths.push_back(r.Path);
        return paths;
    }

    LocalServer server;
    TestFolder folder;
    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
    std::shared_ptr<FakeShellOpener> shell = std::make_shared<FakeShellOpener>();
    // 20 s is the fixture's default time-out. Tests that probe time bounds lower it before calling
    // Make.
    std::chrono::milliseconds timeout = std::chrono::seconds(20);
    // The low-speed bounds start from HttpClientOptions' own defaults. Only tests that set them
    // see other values.
    std::uint64_t lowSpeedBytes = Http::HttpClientOptions{}.LowSpeedBytes;
    std::chrono::milliseconds lowSpeedTime = Http::HttpClientOptions{}.LowSpeedTime;
};

} // namespace

// ---- check
// --------------------------------------------------------------------------------------------------

TEST_F(UpdateServiceTest, ACheckThatFindsACriticalUpdateGivesItsVersionInfo) {
    // A critical update is expected as a VersionInfo carrying the notes and both flags, with the
    // failure flag false. It yields a single Information line reporting True.
    AnswerPosts(200,
                R"({"update_available":true,"is_critical_update":true,"release_notes":"Faster loading"})");
    const auto result = Make()->CheckForUpdate("Quorvane", "1.2.3");
    EXPECT_EQ(result,
              (Services::UpdateCheckResult{Models::VersionInfo{"Faster loading", true, true}, false}));
    EXPECT_EQ(Lines(), std::vector<std::string>{
                           "Information|Checking for updates for Quorvane. Update available: True"});
}

TEST_F(UpdateServiceTest, ACheckWithoutAnUpdateOrWithANullAnswerGivesNone) {
    // The handler reads current by reference. One service can thus answer each body in turn; a
    // null answer counts as no update, not as a failure.
    std::string current;
    server.Post("/v1/update", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(current, "application/json");
    });
    auto service = Make();
    for (const char* body : {R"({"update_available":false,"release_notes":"x"})", "{}", "null"}) {
        current = body;
        sink->Clear();
        EXPECT_EQ(service->CheckForUpdate("Quorvane", "1.2.3"), Services::UpdateCheckResult{}) << body;
        EXPECT_EQ(Lines(),
                  std::vector<std::string>{
                      "Information|Checking for updates for Quorvane. Update available: False"})
            << body; // no error line, also for null
    }
}

TEST_F(UpdateServiceTest, AServerErrorIsLoggedWithItsBodyAndFailsTheCheck) {
    // A 503 is expected to give three lines in order. First the request logger's warning with
    // address, status and duration, then the service's error naming the status and body, and last
    // the summary, still reporting False.
    AnswerPosts(503, "down for maintenance", "text/plain");
    EXPECT_EQ(Make()->CheckForUpdate("Quorvane", "1.2.3"), Services::UpdateCheckResult::Failure());
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Warning|HTTP POST " + server.BaseAddress() + "/v1/update responded 503 in ", 0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1], "Error|API error ServiceUnavailable for update_check: down for maintenance");
    EXPECT_EQ(lines[2], "Information|Checking for updates for Quorvane. Update available: False");
    // StatusCode, Type and Body are template properties. No exception is attached: an error status
    // is logged as an answer, not as a thrown failure.
    const auto apiError = FindEvent("API error ServiceUnavailable for update_check: down for maintenance");
    ASSERT_NE(apiError, std::nullopt);
    EXPECT_EQ(apiError->MessageTemplate, "API error {StatusCode} for {Type}: {Body}");
    EXPECT_FALSE(apiError->Exception);
}

// An error body is logged to its first 4 KiB, cut between characters, with how much more there was: a
// server's error page may be up to the 1 MiB an answer may have.
TEST_F(UpdateServiceTest, ALoggedErrorBodyIsCutToAFewKiB) {
    // The leading 'x' shifts each two-byte é by one, so a 4096-byte cut would split a character.
    // The cut backs off to 4095 bytes. The text is 1 + 2×5000 = 10001 bytes, and 10001 − 4095 =
    // 5906 are reported as not logged.
    std::string accented = "x";
    for (int i = 0; i < 5000; ++i)
        accented += "\xc3\xa9"; // é, two bytes: byte 4096 is the second of one
    // 1 MiB is 1048576 bytes, and 1048576 − 4096 = 1044480 are not logged. A body longer than 1
    // MiB is read only to 1 MiB, so the count stays 1044480, and the note adds that the rest was
    // not read.
    const std::pair<std::string, std::string> cases[] = {
        {std::string(4096, 'a'), std::string(4096, 'a')},
        {std::string(4097, 'a'), std::string(4096, 'a') + "\u2026 (1 more byte not logged)"},
        {accented, accented.substr(0, 4095) + "\u2026 (5906 more bytes not logged)"},
        {std::string(1024 * 1024, 'a'), std::string(4096, 'a') + "\u2026 (1044480 more bytes not logged)"},
        // A longer page is an error answer all the same: its first 1 MiB is read, and its status logged.
        {std::string(1024 * 1024 + 1, 'a'),
         std::string(4096, 'a') +
             "\u2026 (1044480 more bytes not logged, and the rest of the answer was not read)"},
        {std::string(3 * 1024 * 1024, 'a'),
         std::string(4096, 'a') +
             "\u2026 (1044480 more bytes not logged, and the rest of the answer was not read)"},
    };
    std::string body;
    // body is captured by reference, so each row changes the answer without registering a new
    // handler.
    server.Post("/v1/update", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_content(body, "text/plain");
    });
    auto service = Make();
    for (const auto& [sent, logged] : cases) {
        body = sent;
        sink->Clear();
        EXPECT_EQ(service->CheckForUpdate("Quorvane", "1.2.3"), Services::UpdateCheckResult::Failure());
        EXPECT_TRUE(
            sink->Contains(LogLevel::Error, "API error ServiceUnavailable for update_check: " + logged))
            << sent.size() << " bytes";
    }
}

// Once an error answer's status line and headers are in, its outcome is decided: an error page that trickles
// in at a byte a second (for 40 s) holds neither the update check, nor the installer, nor its signature for
// more than a few seconds, and each ends with its status's outcome. The rows run at once, each against a
// server of its own, so that a client that waits for the pages takes 40 s in all, not for each.
TEST_F(UpdateServiceTest, AnErrorAnswerWithATricklingBodyEndsAtItsStatus) {
    struct Case {
        std::string Answered; // "check", "installer" or "signature"
        int Status;
        std::string Line; // the service's line that tells the outcome (a prefix for the check)
    };
    struct Row {
        // Each row owns its server and sink, so concurrent rows never mix requests or lines.
        std::unique_ptr<LocalServer> Api = std::make_unique<LocalServer>();
        std::shared_ptr<CapturingSink> Lines = std::make_shared<CapturingSink>();
        std::future<std::string> Outcome;
        // Took is written by the async task. It is read only after Outcome.get(), which orders the
        // write before the read.
        std::chrono::steady_clock::duration Took{};
    };
    const Case cases[] = {
        {"check", 404, "API error NotFound for update_check: "},
        {"check", 500, "API error InternalServerError for update_check: "},
        {"installer", 404, "Failed to download and install update for Quorvane"},
        {"installer", 403, "Failed to download and install update for Quorvane"},
        {"signature", 404, "its signature is missing (NotFound)"},
        {"signature", 403, "its signature is missing (Forbidden)"},
    };
    // All six services share RegistryRoot(). The id is made here, once, before any of them run.
    Services::ClientIdService(RegistryRoot()).GetClientId(); // so that the rows only read it
    std::vector<Row> rows(std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& c = cases[i];
        LocalServer& api = *rows[i].Api;
        // Dripping answers with the status, then feeds its body slowly for 40 s. A row passes only
        // if the client decides on the status without waiting for that body.
        const auto trickle = api.Dripping(c.Status, std::chrono::seconds(1), std::chrono::seconds(40));
        if (c.Answered == "check") {
            api.Post("/v1/update", trickle);
        } else {
            const std::string address = api.BaseAddress() + "/files/setup.exe";
            api.Post("/v1/update", [address](const httplib::Request&, httplib::Response& res) {
                res.set_content("{\"download_url\":\"" + address + "\"}", "application/json");
            });
            // Only the GET under test trickles. The other file is served normally, so the download
            // reaches the step being probed.
            api.Get("/files/setup.exe", c.Answered == "installer" ? trickle : ServeInstaller);
            api.Get("/files/setup.exe.minisig", c.Answered == "signature" ? trickle : ServeInstaller);
        }
        auto service = Make(rows[i].Lines, &api);
        // The task owns the service by move, and it holds c and the row by reference. rows is
        // never resized after this, so those references stay valid until get().
        rows[i].Outcome = std::async(std::launch::async, [&c, &row = rows[i], service = std::move(service)] {
            const auto start = std::chrono::steady_clock::now();
            std::string outcome;
            if (c.Answered == "check")
                outcome =
                    service->CheckForUpdate("Quorvane", "1.2.3") == Services::UpdateCheckResult::Failure()
                        ? "failed"
                        : "not failed";
            else
                outcome = testing::PrintToString(service->DownloadAndInstall("Quorvane", "1.2.3"));
            row.Took = std::chrono::steady_clock::now() - start;
            return outcome;
        });
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& c = cases[i];
        auto& row = rows[i];
        const std::string name = c.Answered + " " + std::to_string(c.Status);
        const std::string outcome = row.Outcome.get();
        std::vector<std::string> lines;
        for (const auto& e : row.Lines->Events())
            lines.push_back(e.RenderMessage());
        // 30 s is well below the 40 s drip, so a client that waited for the error page fails here.
        EXPECT_LT(row.Took, std::chrono::seconds(30)) << name;
        if (c.Answered == "check") {
            EXPECT_EQ(outcome, "failed") << name;
            ASSERT_FALSE(lines.empty()) << name;
            EXPECT_EQ(lines[0].rfind(c.Line, 0), 0u) << name << ": " << lines[0];
            EXPECT_TRUE(lines[0].ends_with("(the rest of the answer was not read)")) << lines[0];
        } else if (c.Answered == "installer") {
            EXPECT_EQ(outcome, testing::PrintToString(InstallOutcome::DownloadFailed)) << name;
            // The installer's status appears in the exception text attached to the failure line,
            // not in the message. The loop finds that line among the row's events.
            std::string failure = "(no line)";
            for (const auto& e : row.Lines->Events())
                if (e.RenderMessage() == c.Line)
                    failure = e.ExceptionText();
            EXPECT_NE(
                failure.find("Response status code does not indicate success: " + std::to_string(c.Status)),
                std::string::npos)
                << name << ": " << failure;
        } else {
            EXPECT_EQ(outcome, testing::PrintToString(InstallOutcome::Refused)) << name;
            EXPECT_TRUE(row.Lines->Contains(LogLevel::Error, "The update installer from " +
                                                                 row.Api->BaseAddress() +
                                                                 "/files/setup.exe was refused: " + c.Line))
                << name << ": " << testing::PrintToString(lines);
        }
    }
    // No row may start anything: each one ends in failure or refusal.
    EXPECT_TRUE(shell->Opened.empty());
}

// Each body is unreadable as a check answer. The failure line must be an Error carrying a
// JsonException, and unlike a server error, no summary line is logged.
TEST_F(UpdateServiceTest, UnreadableAnswersFailTheCheckWithAJsonError) {
    const char* bodies[] = {"not json", "", R"({"update_available":"yes"})", "[true]",
                            R"({"update_available":true)"};
    auto service = Make();
    std::string current;
    server.Post("/v1/update", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(current, "application/json");
    });
    for (const char* body : bodies) {
        current = body;
        sink->Clear();
        EXPECT_EQ(service->CheckForUpdate("Quorvane", "1.2.3"), Services::UpdateCheckResult::Failure())
            << body;
        const auto failed = FindEvent("Update check for Quorvane failed");
        ASSERT_NE(failed, std::nullopt) << body;
        EXPECT_EQ(failed->Level, LogLevel::Error);
        EXPECT_TRUE(HoldsException<Models::JsonException>(*failed)) << body;
        EXPECT_EQ(sink->Count("Checking for updates for Quorvane. Update available: False"), 0u);
    }
}

TEST_F(UpdateServiceTest, AnOversizedAnswerFailsTheCheck) {
    // The body is valid JSON but 2 MiB, over the 1 MiB cap on an answer. It is expected to fail as
    // an HTTP error before any JSON is read.
    AnswerPosts(200, "{\"release_notes\":\"" + std::string(2 * 1024 * 1024, 'x') +
                         "\",\"update_available\":true}");
    EXPECT_EQ(Make()->CheckForUpdate("Quorvane", "1.2.3"), Services::UpdateCheckResult::Failure());
    const auto failed = FindEvent("Update check for Quorvane failed");
    ASSERT_NE(failed, std::nullopt);
    EXPECT_TRUE(HoldsException<Http::HttpRequestException>(*failed));
}

TEST_F(UpdateServiceTest, ASlowServerRunsIntoTheTimeOut) {
    // The handler blocks until the server releases it, so only the 200 ms time-out can end the
    // call. That surfaces as TaskCanceledException.
    server.Post("/v1/update", [&](const httplib::Request&, httplib::Response& res) {
        server.HoldUntilReleased();
        res.set_content(R"({"update_available":true})", "application/json");
    });
    timeout = std::chrono::milliseconds(200);
    EXPECT_EQ(Make()->CheckForUpdate("Quorvane", "1.2.3"), Services::UpdateCheckResult::Failure());
    const auto failed = FindEvent("Update check for Quorvane failed");
    ASSERT_NE(failed, std::nullopt);
    EXPECT_TRUE(HoldsException<Http::TaskCanceledException>(*failed));
    // Two lines are expected: the request logger's 'failed after' error and the service's failure
    // line.
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Error|HTTP POST " + server.BaseAddress() + "/v1/update failed after ", 0), 0u);
}

TEST_F(UpdateServiceTest, NoServerAndCancellationAreFailedChecks) {
    auto factory = std::make_shared<Http::HttpClientFactory>();
    factory->AddHttpClient("UpdateService", [](Http::HttpClientOptions& o) {
        // Nothing listens on this port, so the connection fails and the check is expected to log
        // an HttpRequestException.
        o.BaseAddress = "http://127.0.0.1:" + std::to_string(Quorvane::UpdateTests::UnusedPort());
        o.AllowPlainHttp = true;
    });
    Services::UpdateService service(factory, Platform::Logging::Logger("U", sink),
                                    std::make_shared<Services::ClientIdService>(RegistryRoot()), "s", shell);
    EXPECT_EQ(service.CheckForUpdate("Quorvane", "1.2.3"), Services::UpdateCheckResult::Failure());
    ASSERT_NE(FindEvent("Update check for Quorvane failed"), std::nullopt);
    EXPECT_TRUE(HoldsException<Http::HttpRequestException>(*FindEvent("Update check for Quorvane failed")));

    sink->Clear();
    AnswerPosts(200, R"({"update_available":true})");
    // A token stopped before the call fails the check with OperationCanceledException, although
    // the server would have answered with an update.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(Make()->CheckForUpdate("Quorvane", "1.2.3", stop.get_token()),
              Services::UpdateCheckResult::Failure());
    ASSERT_NE(FindEvent("Update check for Quorvane failed"), std::nullopt);
    EXPECT_TRUE(
        HoldsException<Platform::OperationCanceledException>(*FindEvent("Update check for Quorvane failed")));
    EXPECT_FALSE(shell->Opened.size());
}

TEST_F(UpdateServiceTest, ADamagedRegistryFailsTheCheckBeforeAnyRequest) {
    AnswerPosts(200, R"({"update_available":true})");
    // Unreadable data is written where the client id is kept. Reading it raises
    // InvalidDataException before the POST is built, so the server records no request.
    const auto keyFolder = Platform::Os::RegistryStore(RegistryRoot()).KeyFolder("Software\\Tallowmere");
    fs::create_directories(keyFolder);
    std::ofstream(keyFolder / "values.reg") << "damaged";
    EXPECT_EQ(Make()->CheckForUpdate("Quorvane", "1.2.3"), Services::UpdateCheckResult::Failure());
    const auto failed = FindEvent("Update check for Quorvane failed");
    ASSERT_NE(failed, std::nullopt);
    EXPECT_TRUE(HoldsException<Platform::InvalidDataException>(*failed));
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(UpdateServiceTest, OutsideTestsOnlyHttpsIsSpoken) {
    AnswerPosts(200, R"({"update_available":true})");
    auto factory = std::make_shared<Http::HttpClientFactory>();
    // AllowPlainHttp is left unset here, so the http base address is refused and no request
    // reaches the server.
    factory->AddHttpClient("UpdateService",
                           [&](Http::HttpClientOptions& o) { o.BaseAddress = server.BaseAddress(); });
    Services::UpdateService service(factory, Platform::Logging::Logger("U", sink),
                                    std::make_shared<Services::ClientIdService>(RegistryRoot()), "s", shell);
    EXPECT_EQ(service.CheckForUpdate("Quorvane", "1.2.3"), Services::UpdateCheckResult::Failure());
    EXPECT_NE(FindEvent("Update check for Quorvane failed"), std::nullopt);
    EXPECT_TRUE(server.Requests().empty());
}

// ---- the wire
// -------------------------------------------------------------------------------------------------

TEST_F(UpdateServiceTest, RequestsCarryTheExactBodyAndOnlyTheTwoHeadersOfOurOwn) {
    ServeFiles();
    // The check answer also names a download URL, but only the download POST should fetch it. The
    // service makes four requests: two POSTs, then the installer and signature GETs.
    AnswerPosts(200,
                R"({"update_available":false,"download_url":")" + server.BaseAddress() + R"(/files/a.exe"})");
    auto service = Make();
    service->CheckForUpdate("Quorvane", "1.2.3");
    service->DownloadAndInstall("Quorvane", "1.2.3");

    // The client id the service stored under the registry key is read back, so the expected bodies
    // can embed it.
    const std::string clientId = Platform::Os::RegistryStore(RegistryRoot())
                                     .OpenSubKey("Software\\Tallowmere")
                                     ->GetValue("ClientID")
                                     ->String;
    const auto requests = server.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Path, "/v1/update");
    EXPECT_EQ(requests[0].Body, "{\r\n"
                                "  \"version\": 1,\r\n"
                                "  \"app_name\": \"Quorvane\",\r\n"
                                "  \"type\": \"update_check\",\r\n"
                                "  \"client_id\": \"" +
                                    clientId +
                                    "\",\r\n"
                                    "  \"app_version\": \"1.2.3\"\r\n"
                                    "}");
    EXPECT_EQ(requests[1].Body, "{\r\n"
                                "  \"version\": 1,\r\n"
                                "  \"app_name\": \"Quorvane\",\r\n"
                                "  \"type\": \"update_download\",\r\n"
                                "  \"client_id\": \"" +
                                    clientId +
                                    "\",\r\n"
                                    "  \"app_version\": \"1.2.3\",\r\n"
                                    "  \"download_action\": \"accept\"\r\n"
                                    "}");
    // Both POSTs carry exactly five headers once the server's REMOTE_ and LOCAL_ entries are
    // dropped. The correlation id is 36 characters with '4' at index 14, where a random UUID keeps
    // its version digit. It also differs between the two requests.
    for (int i = 0; i < 2; ++i) {
        const auto& r = requests[static_cast<std::size_t>(i)];
        EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(r.Header("X-Session-Id"), "session-1");
        const std::string correlation = r.Header("X-Correlation-Id");
        EXPECT_EQ(correlation.size(), 36u);
        EXPECT_EQ(correlation[14], '4');
        std::vector<std::string> names;
        for (const auto& [name, value] : r.Headers)
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                name != "LOCAL_PORT")
                names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string>{"Content-Length", "Content-Type", "Host",
                                                   "X-Correlation-Id", "X-Session-Id"}));
    }
    EXPECT_NE(requests[0].Header("X-Correlation-Id"), requests[1].Header("X-Correlation-Id"));
    // The installer's and its signature's GETs carry neither header.
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(requests[i].Method, "GET");
        EXPECT_EQ(requests[i].Header("X-Session-Id"), "");
        EXPECT_EQ(requests[i].Header("X-Correlation-Id"), "");
    }
}

// ---- download and install
// -------------------------------------------------------------------------------------

TEST_F(UpdateServiceTest, ADownloadWritesAPrivateFileNamedAfterTheAddressAndStartsIt) {
    ServeFiles();
    // The address has an escaped space, a query and a fragment. The query is sent but the fragment
    // is not, and the file name is the unescaped last segment.
    AnswerPosts(200, "{\"download_url\":\"" + server.BaseAddress() + "/files/My%20Setup.exe?token=abc#x\"}");
    // progress records each report. openedWhenStarting notes how many opens had happened at the
    // latest one, so 0 proves the StartingInstaller report came before the opener ran.
    std::vector<Services::DownloadProgress> progress;
    std::size_t openedWhenStarting = 0;
    EXPECT_EQ(Make()->DownloadAndInstall("Quorvane", "1.2.3", {},
                                         [&](const Services::DownloadProgress& p) {
                                             progress.push_back(p);
                                             openedWhenStarting = shell->Opened.size();
                                         }),
              InstallOutcome::Started);
    // From nothing to the whole file, of the size the answer declared; then the hand-over to the opener is
    // told, before the opener runs.
    const std::uint64_t size = std::string_view(InstallerBytes).size();
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), (Services::DownloadProgress{0, size}));
    // end()[-2] is the last ordinary report: the full size, reached just before the hand-over
    // report.
    EXPECT_EQ(progress.end()[-2], (Services::DownloadProgress{size, size}));
    EXPECT_EQ(progress.back(), (Services::DownloadProgress{size, size, true}));
    EXPECT_EQ(openedWhenStarting, 0u);

    ASSERT_EQ(shell->Opened.size(), 1u);
    const fs::path path = shell->Opened[0];
    EXPECT_EQ(path.filename(), "My Setup.exe");
    EXPECT_EQ(path.parent_path().parent_path(), TempFolder());
    EXPECT_EQ(path.parent_path().filename().string().rfind("quorvane-update-", 0), 0u);
    EXPECT_EQ(ReadFile(path), InstallerBytes);
    // The folder must be 0700 and the file 0600, so no other user can read or swap the installer
    // before it runs.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(FilesUnderTemp().size(), 2u); // the folder and the installer, no leftovers
    // The signature is asked for at the installer's path with .minisig added before the query. The
    // query itself is kept.
    EXPECT_EQ(Gets(), (std::vector<std::string>{"/files/My%20Setup.exe?token=abc",
                                                "/files/My%20Setup.exe.minisig?token=abc"}));

    const auto lines = Lines();
    const std::vector<std::string> expectedTail{
        "Information|downloading update installer",
        "Information|download complete: " + path.string(),
        "Information|Requesting download for Quorvane. Download successful: True.",
    };
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), expectedTail);
    // The request logger never shows the query's value.
    for (const auto& e : sink->Events())
        EXPECT_EQ(e.RenderMessage().find("token=abc"), std::string::npos) << e.RenderMessage();
}

// On a slow link the installer takes far longer than the time-out; it is cut only when it stops arriving.
TEST_F(UpdateServiceTest, ADownloadThatKeepsArrivingOutlastsTheTimeOut) {
    // 25 pieces a tenth of a second apart: longer than the time-out in all, far shorter between pieces.
    auto bytes = std::make_shared<const std::string>(25 * 100, 'x');
    ServeSteadily(server, "/files/setup.exe", bytes, 100, std::chrono::milliseconds(100));
    AnswerPosts(200, "{\"download_url\":\"" + server.BaseAddress() + "/files/setup.exe\"}");
    // The pieces arrive over 2.5 s, past the 2 s bound set here before Make. The download must
    // still finish, because the time-out does not cut a body that keeps arriving.
    timeout = std::chrono::seconds(2);
    EXPECT_EQ(Make()->DownloadAndInstall("Quorvane", "1.2.3"), InstallOutcome::Started)
        << testing::PrintToString(Lines());
    ASSERT_EQ(shell->Opened.size(), 1u);
    EXPECT_EQ(ReadFile(shell->Opened[0]), *bytes);
}

// A body dripped under the silence bound never ends on its own; the low-speed bound ends it with its own
// message, while a slow link that keeps going is never cut, however long it takes.
TEST_F(UpdateServiceTest, ADrippedDownloadFailsAsTooSlowWhileASteadySlowOneIsStarted) {
    // The floor is 300 bytes in 3 s. The drip brings about 15 bytes in that window and fails,
    // while the steady file brings 15000 and passes.
    lowSpeedBytes = 300;
    lowSpeedTime = std::chrono::seconds(3);
    // A byte every fifth of a second, far under the 20 s silence bound, until the test ends; after a minute
    // the body ends, so that a client without the bound fails the row instead of hanging.
    server.Get("/files/drip.exe", [this](const httplib::Request&, httplib::Response& res) {
        const auto start = std::chrono::steady_clock::now();
        res.set_chunked_content_provider(
            "application/octet-stream", [this, start](size_t, httplib::DataSink& out) {
                // Each call waits about 200 ms before sending its single byte, so the body never
                // falls silent long enough for the 20 s bound.
                server.HoldUntilReleased(std::chrono::milliseconds(200));
                if (std::chrono::steady_clock::now() - start > std::chrono::minutes(1))
                    out.done();
                else if (!out.write("x", 1))
                    return false;
                return true;
            });
    });
    // 20,000 bytes at 5,000 bytes a second: longer than the low-speed time, 50 times its speed.
    auto bytes = std::make_shared<const std::string>(40 * 500, 'x');
    ServeSteadily(server, "/files/steady.exe", bytes, 500, std::chrono::milliseconds(100));
    struct Case {
        const char* Path;
        InstallOutcome Outcome;
    };
    const Case cases[] = {
        {"/files/drip.exe", InstallOutcome::DownloadFailed},
        {"/files/steady.exe", InstallOutcome::Started},
    };
    std::string path;
    server.Post("/v1/update", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"download_url\":\"" + server.BaseAddress() + path + "\"}", "application/json");
    });
    auto service = Make();
    for (const auto& c : cases) {
        path = c.Path;
        sink->Clear();
        shell->Opened.clear();
        EXPECT_EQ(service->DownloadAndInstall("Quorvane", "1.2.3"), c.Outcome)
            << c.Path << ": " << testing::PrintToString(Lines());
        if (c.Outcome == InstallOutcome::Started) {
            ASSERT_EQ(shell->Opened.size(), 1u);
            EXPECT_EQ(ReadFile(shell->Opened[0]), *bytes);
            continue;
        }
        EXPECT_TRUE(shell->Opened.empty());
        // A download cut for being too slow leaves neither its folder nor a partial file.
        EXPECT_TRUE(FilesUnderTemp().empty()) << testing::PrintToString(FilesUnderTemp());
        const auto failed = FindEvent("Failed to download and install update for Quorvane");
        ASSERT_NE(failed, std::nullopt) << testing::PrintToString(Lines());
        ASSERT_TRUE(HoldsException<Http::HttpRequestException>(*failed));
        // The message names the configured floor and window, 300 bytes and 3 seconds.
        try {
            std::rethrow_exception(failed->Exception);
        } catch (const Http::HttpRequestException& e) {
            EXPECT_STREQ(e.what(), "The download is too slow: fewer than 300 bytes arrived in 3 seconds.");
        }
    }
}

// With the client's own time-out of 100 s, a 3 MB installer sent at 25 KB/s (two minutes) is downloaded,
// verified and started. Too slow for every run: run it with --gtest_also_run_disabled_tests.
TEST_F(UpdateServiceTest, DISABLED_AThreeMegabyteInstallerAt25KBPerSecondIsStarted) {
    // Each byte is the top byte of its index times a fixed multiplier. The content thus varies
    // along the file, and a misplaced or repeated piece changes it.
    std::string installer(3'000'000, '\0');
    for (std::size_t i = 0; i < installer.size(); ++i)
        installer[i] = static_cast<char>(i * 2654435761u >> 24);
    auto bytes = std::make_shared<const std::string>(std::move(installer));
    // 2500 bytes every 100 ms is 25000 bytes a second. 3000000 bytes then take 120 s, past the 100
    // s default time-out, so only the silence-based bound lets the download through.
    ServeSteadily(server, "/files/setup.exe", bytes, 2'500, std::chrono::milliseconds(100));
    AnswerPosts(200, "{\"download_url\":\"" + server.BaseAddress() + "/files/setup.exe\"}");
    // This uses the library's default time-out, not the fixture's 20 s.
    timeout = Http::HttpClientOptions{}.Timeout;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Make()->DownloadAndInstall("Quorvane", "1.2.3"), InstallOutcome::Started)
        << testing::PrintToString(Lines());
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(shell->Opened.size(), 1u);
    EXPECT_EQ(ReadFile(shell->Opened[0]), *bytes);
    std::cout << "3,000,000 bytes at 25,000 bytes/s with a time-out of " << timeout.count()
              << " ms: started after " << took << " s\n";
}

// A Cancel that comes after the installer was verified but before it is handed to the opener keeps it from
// starting, and leaves nothing behind.
TEST_F(UpdateServiceTest, ACancelDuringTheHandOverStartsNothing) {
    ServeFiles();
    AnswerPosts(200, "{\"download_url\":\"" + server.BaseAddress() + "/files/setup.exe\"}");
    std::stop_source stop;
    // The ActingSink stops the token just as the download-success line is logged: after
    // verification, before the hand-over. The service's lines still reach sink through it.
    auto service = Make(std::make_shared<ActingSink>(
        sink, "Requesting download for Quorvane. Download successful: True.", [&] { stop.request_stop(); }));
    bool toldStarting = false;
    EXPECT_EQ(service->DownloadAndInstall("Quorvane", "1.2.3", stop.get_token(),
                                          [&](const Services::DownloadProgress& p) {
                                              toldStarting = toldStarting || p.StartingInstaller;
                                          }),
              InstallOutcome::Cancelled);
    EXPECT_FALSE(toldStarting); // the hand-over was never reached
    EXPECT_TRUE(shell->Opened.empty());
    EXPECT_TRUE(FilesUnderTemp().empty()) << testing::PrintToString(FilesUnderTemp());
    const auto failed = FindEvent("Failed to download and install update for Quorvane");
    ASSERT_NE(failed, std::nullopt);
    EXPECT_TRUE(HoldsException<Platform::OperationCanceledException>(*failed));
}

// A running version that does not parse could be compared with nothing; read as none, every signed version
// would pass as newer. Every installer is refused, before anything is fetched.
TEST_F(UpdateServiceTest, ARunningVersionThatDoesNotParseRefusesEveryInstaller) {
    ServeFiles();
    const std::string url = server.BaseAddress() + "/files/setup.exe";
    AnswerPosts(200, "{\"download_url\":\"" + url + "\"}");
    auto service = Make();
    // A suffix, a bare word, empty text, five parts and an empty part all fail to parse. The
    // refusal quotes the version as given, and no GET is sent.
    for (const char* version : {"1.2.3-dev", "dev", "", "1.2.3.4.5", "1..2"}) {
        sink->Clear();
        EXPECT_EQ(service->DownloadAndInstall("Quorvane", version), InstallOutcome::Refused) << version;
        EXPECT_TRUE(sink->Contains(LogLevel::Error, "The update installer from " + url +
                                                        " was refused: the running version \"" + version +
                                                        "\" cannot be compared"))
            << version << ": " << testing::PrintToString(Lines());
    }
    EXPECT_TRUE(Gets().empty());
    EXPECT_TRUE(shell->Opened.empty());
    EXPECT_TRUE(FilesUnderTemp().empty());
}

// The signature is asked for at the download address's own text with ".minisig" appended, so a server that
// compares paths exactly finds it, whatever the case of the address's escapes.
TEST_F(UpdateServiceTest, TheSignatureAddressKeepsTheDownloadAddressesEscapes) {
    // The escapes mix upper and lower case. The handler compares the raw target, so a client that
    // re-encoded the address would get 404 for either file.
    const std::string path = "/files/Quorvane%5Bbeta%5d%20Set%2Dup.exe";
    server.Get("/(.*)", [&](const httplib::Request& req, httplib::Response& res) {
        // req.target is the request target as sent, before the server decodes it. The query is cut
        // off so only the path is compared.
        const std::string target = req.target.substr(0, req.target.find('?'));
        if (target == path)
            res.set_content(InstallerBytes, "application/octet-stream");
        else if (target == path + ".minisig")
            res.set_content(InstallerSignature(), "text/plain");
        else
            res.status = 404;
    });
    // The query's own escapes must also pass unchanged. The fragment is dropped.
    AnswerPosts(200, "{\"download_url\":\"" + server.BaseAddress() + path + "?sig=%2Fab%3d#top\"}");
    EXPECT_EQ(Make()->DownloadAndInstall("Quorvane", "1.2.3"), InstallOutcome::Started)
        << testing::PrintToString(Lines());
    EXPECT_EQ(Gets(), (std::vector<std::string>{path + "?sig=%2Fab%3d", path + ".minisig?sig=%2Fab%3d"}));
    ASSERT_EQ(shell->Opened.size(), 1u);
    EXPECT_EQ(fs::path(shell->Opened[0]).filename(), "Quorvane[beta] Set-up.exe");
}

TEST_F(UpdateServiceTest, AnAnnouncedHashAndSizeMustMatch) {
    ServeFiles();
    const std::string url = server.BaseAddress() + "/files/setup.exe";
    // This is the installer's real SHA-256 as hex text, the value an honest announcement would
    // carry.
    const std::string good = Services::Sha256::HashHex(InstallerBytes);
    const std::string size = std::to_string(std::string_view(InstallerBytes).size());
    struct Case {
        std::string Extra;
        std::string Refusal; // the reason of the refusal line; empty when the installer is started
    };
    // A size of 3 is shorter than the installer, so the refusal says only that the file is longer.
    // One more than the real size shows only once the body ends, so that refusal gives both
    // lengths.
    const Case cases[] = {
        {",\"sha256\":\"" + good + "\",\"size\":" + size, ""},
        {",\"sha256\":\"" + std::string(64, '0') + "\"",
         "it does not match the SHA-256 hash that the update service announced"},
        // The server sends more than announced, or less.
        {",\"size\":3", "it is longer than the 3 bytes that the update service announced"},
        {",\"size\":" + std::to_string(std::stoul(size) + 1),
         "it is " + size + " bytes long; the update service announced " +
             std::to_string(std::stoul(size) + 1)},
    };
    std::string answer;
    server.Post("/v1/update", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(answer, "application/json");
    });
    auto service = Make();
    for (const auto& c : cases) {
        answer = "{\"download_url\":\"" + url + "\"" + c.Extra + "}";
        sink->Clear();
        shell->Opened.clear();
        // The temp folder is emptied each row, so FilesUnderTemp counts only this row's download:
        // 2 when started, 0 when refused.
        fs::remove_all(TempFolder());
        fs::create_directories(TempFolder());
        const bool accepted = c.Refusal.empty();
        EXPECT_EQ(service->DownloadAndInstall("Quorvane", "1.2.3"),
                  accepted ? InstallOutcome::Started : InstallOutcome::Refused)
            << c.Extra;
        EXPECT_EQ(shell->Opened.size(), accepted ? 1u : 0u) << c.Extra;
        EXPECT_EQ(FilesUnderTemp().size(), accepted ? 2u : 0u) << c.Extra;
        // A hash or size mismatch gets only its refusal line, never the generic failure line.
        EXPECT_EQ(sink->Count("Failed to download and install update for Quorvane"), 0u) << c.Extra;
        if (!accepted) {
            EXPECT_TRUE(sink->Contains(LogLevel::Error,
                                       "The update installer from " + url + " was refused: " + c.Refusal))
                << c.Extra << ": " << testing::PrintToString(Lines());
        }
    }
}

// A failed download and a refused name leave nothing behind. The name is checked before anything is fetched.
TEST_F(UpdateServiceTest, FailedDownloadsAndRefusedNamesLeaveNothingBehind) {
    ServeFiles();
    const std::string base = server.BaseAddress();
    constexpr auto Failed = InstallOutcome::DownloadFailed;
    constexpr auto Refused = InstallOutcome::Refused;
    struct Case {
        std::string Name;
        int PostStatus;
        std::string Answer;
        std::vector<std::string> ExpectedGets;
        InstallOutcome Outcome;
        bool FailedLine; // "Failed to download and install update for Quorvane"
    };
    // Failed covers an unusable answer, a bad scheme or address, an HTTP error and a redirect off
    // http(s). Refused is kept for a last segment that cannot be a safe file name, judged before
    // any GET. FailedLine marks which failures log the generic line.
    const Case cases[] = {
        {"the POST is answered 404", 404, "missing", {}, Failed, false},
        {"the POST answers null", 200, "null", {}, Failed, false},
        {"the installer is 404",
         200,
         R"({"download_url":")" + base + R"(/missing"})",
         {"/missing"},
         Failed,
         true},
        {"the address ends in a slash",
         200,
         R"({"download_url":")" + base + R"(/files/"})",
         {},
         Refused,
         false},
        {"the address is relative", 200, R"({"download_url":"/files/setup.exe"})", {}, Failed, true},
        {"the address is empty", 200, R"({"download_url":""})", {}, Failed, true},
        {"the address is missing", 200, R"({})", {}, Failed, true},
        {"the address is null", 200, R"({"download_url":null})", {}, Failed, true},
        {"the address is a file", 200, R"({"download_url":"file:///etc/passwd"})", {}, Failed, true},
        {"the address is ftp", 200, R"({"download_url":"ftp://127.0.0.1/setup.exe"})", {}, Failed, true},
        {"the name climbs out",
         200,
         R"({"download_url":")" + base + R"(/files/..%2F..%2Fevil.exe"})",
         {},
         Refused,
         false},
        {"the name is dot-dot",
         200,
         R"({"download_url":")" + base + R"(/files/%2E%2E"})",
         {},
         Refused,
         false},
        {"the name holds a line break",
         200,
         R"({"download_url":")" + base + R"(/files/setup%0A.exe"})",
         {},
         Refused,
         false},
        {"the name is longer than a file name may be",
         200,
         R"({"download_url":")" + base + "/files/" + std::string(252, 'a') + R"(.exe"})",
         {},
         Refused,
         false},
        {"a redirect leaves https and http",
         200,
         R"({"download_url":")" + base + R"(/to-file"})",
         {"/to-file"},
         Failed,
         true},
        {"the answer is no JSON", 200, "<html>", {}, Failed, true},
    };
    for (const auto& c : cases) {
        // Each row runs its own server, so its GET list holds only its own requests.
        LocalServer local;
        local.Get("/(.*)", [](const httplib::Request& req, httplib::Response& res) {
            if (req.path == "/missing")
                res.status = 404;
            else if (req.path == "/to-file")
                res.set_redirect("file:///etc/passwd");
            else
                ServeInstaller(req, res);
        });
        // The answers were written against the fixture's address, so every occurrence is rewritten
        // to this row's server.
        std::string answer = c.Answer;
        const std::string from = base;
        for (std::size_t at; (at = answer.find(from)) != std::string::npos;)
            answer.replace(at, from.size(), local.BaseAddress());
        local.Post("/v1/update", [&](const httplib::Request&, httplib::Response& res) {
            res.status = c.PostStatus;
            // A non-200 answer is sent as plain text, like a server's error page.
            res.set_content(answer, c.PostStatus == 200 ? "application/json" : "text/plain");
        });
        auto factory = std::make_shared<Http::HttpClientFactory>();
        factory->AddHttpClient("UpdateService", [&](Http::HttpClientOptions& o) {
            o.BaseAddress = local.BaseAddress();
            o.AllowPlainHttp = true;
        });
        Services::UpdateServiceOptions options;
        options.TempFolder = TempFolder();
        options.PublicKey = Quorvane::UpdateTests::PublicKeyOf();
        // The service is built fresh per row with the same registry and opener, so its outcome
        // depends only on this row's answer.
        Services::UpdateService service(factory, Platform::Logging::Logger("U", sink),
                                        std::make_shared<Services::ClientIdService>(RegistryRoot()), "s",
                                        shell, options);
        sink->Clear();
        EXPECT_EQ(service.DownloadAndInstall("Quorvane", "1.2.3"), c.Outcome) << c.Name;
        std::vector<std::string> gets;
        for (const auto& r : local.Requests())
            if (r.Method == "GET")
                gets.push_back(r.Path);
        EXPECT_EQ(gets, c.ExpectedGets) << c.Name;
        EXPECT_EQ(sink->Count("Failed to download and install update for Quorvane"), c.FailedLine ? 1u : 0u)
            << c.Name;
        if (c.Outcome == Refused) {
            // The refusal is the last event logged. It is looked up again by its rendered text to
            // read its template.
            const auto refusal = FindEvent(sink->Events().back().RenderMessage());
            ASSERT_NE(refusal, std::nullopt);
            EXPECT_EQ(refusal->MessageTemplate, "The update installer from {Address} was refused: {Reason}")
                << c.Name;
            // Every Refused row in this table is refused for its file name.
            EXPECT_NE(refusal->RenderMessage().find("its address names no usable file"), std::string::npos)
                << refusal->RenderMessage();
        }
        EXPECT_TRUE(FilesUnderTemp().empty()) << c.Name;
        // A name such as ../../evil.exe, resolved from tmp/<download folder>, would land at
        // folder/evil.exe. Its absence shows nothing escaped the temp folder.
        EXPECT_FALSE(fs::exists(folder.Path() / "evil.exe")) << c.Name;
        EXPECT_TRUE(shell->Opened.empty()) << c.Name;
    }
}

TEST_F(UpdateServiceTest, ThePostErrorLineNamesTheDownloadType) {
    // A 404 on the download POST is logged as an API error for update_download and ends as
    // DownloadFailed, without the generic failure line.
    AnswerPosts(404, "no such product", "text/plain");
    EXPECT_EQ(Make()->DownloadAndInstall("Quorvane", "1.2.3"), InstallOutcome::DownloadFailed);
    EXPECT_TRUE(sink->Contains(LogLevel::Error, "API error NotFound for update_download: no such product"));
    EXPECT_EQ(sink->Count("Failed to download and install update for Quorvane"), 0u);
}

// An installer that could not be started is removed with its folder: each attempt would otherwise leave a
// copy behind.
TEST_F(UpdateServiceTest, AStartThatFailsIsNotStartedAndLeavesNoCopies) {
    ServeFiles();
    AnswerPosts(200, "{\"download_url\":\"" + server.BaseAddress() + "/files/setup.exe\"}");
    // The opener throws on each of three attempts. Each one must remove its folder, or copies
    // would pile up.
    shell->Throws = true;
    auto service = Make();
    for (int attempt = 0; attempt < 3; ++attempt) {
        sink->Clear();
        EXPECT_EQ(service->DownloadAndInstall("Quorvane", "1.2.3"), InstallOutcome::NotStarted);
        const auto failed = FindEvent("Failed to download and install update for Quorvane");
        ASSERT_NE(failed, std::nullopt);
        EXPECT_TRUE(HoldsException<Platform::FileNotFoundException>(*failed));
        EXPECT_TRUE(sink->Contains("Requesting download for Quorvane. Download successful: True."));
        EXPECT_TRUE(FilesUnderTemp().empty()) << testing::PrintToString(FilesUnderTemp());
    }
    ASSERT_EQ(shell->Opened.size(), 3u);
    EXPECT_EQ(fs::path(shell->Opened[0]).filename(), "setup.exe");

    // A shell that opened it without starting a process: not started, with a line of its own.
    sink->Clear();
    shell->Throws = false;
    // An opener that returns false without throwing is also NotStarted. It gets its own Error line
    // naming the path, and the files are removed.
    shell->Result = false;
    EXPECT_EQ(service->DownloadAndInstall("Quorvane", "1.2.3"), InstallOutcome::NotStarted);
    EXPECT_EQ(sink->Count("Failed to download and install update for Quorvane"), 0u);
    EXPECT_TRUE(sink->Contains(LogLevel::Error, "The update installer was opened, but no process was started "
                                                "for it: " +
                                                    shell->Opened.back()));
    EXPECT_TRUE(FilesUnderTemp().empty());
}

TEST_F(UpdateServiceTest, TheFileNameIsTheUnescapedLastPathSegment) {
    // 100% has no hex digits after the %, so it is kept as a literal percent sign. Valid
    // multi-byte UTF-8 escapes are unescaped into the name.
    const std::pair<const char*, const char*> cases[] = {
        {"https://cdn.example/files/My%20Setup.exe", "My Setup.exe"},
        {"https://cdn.example/setup.exe?v=2#top", "setup.exe"},
        {"https://cdn.example/a/b/Quorvane-1.2.3.msi", "Quorvane-1.2.3.msi"},
        {"https://cdn.example/%E2%9C%93.exe", "\xe2\x9c\x93.exe"},
        {"https://cdn.example/100%.exe", "100%.exe"},
        {"https://cdn.example/Quorvane%E2%80%931.4.exe", "Quorvane\xe2\x80\x93"
                                                         "1.4.exe"}, // an en dash is fine
        {"https://cdn.example/caf%C3%A9.exe", "caf\xc3\xa9.exe"},
        {"https://cdn.example/%F0%9F%9A%80.exe", "\xf0\x9f\x9a\x80.exe"}, // four bytes, U+1F680
        {"https://cdn.example/a%E2%80%8A.exe", "a\xe2\x80\x8a.exe"},      // a hair space is visible
    };
    for (const auto& [address, name] : cases)
        EXPECT_EQ(Services::UpdateService::FileNameFromAddress(address), name) << address;
    // A file name may have 255 bytes, escapes counted unescaped.
    const std::string longest(251, 'a');
    EXPECT_EQ(Services::UpdateService::FileNameFromAddress("https://cdn.example/" + longest + ".exe"),
              longest + ".exe");
    for (const std::string& tooLong : {longest + "a.exe", std::string(250, 'a') + "%C3%A9.exe"})
        EXPECT_THROW_MSG(Services::UpdateService::FileNameFromAddress("https://cdn.example/" + tooLong),
                         Platform::IOException, "The download address names a file longer than 255 bytes.");
    // A relative or empty address fails with FormatException. An absolute address without a usable
    // name fails with IOException.
    EXPECT_THROW(Services::UpdateService::FileNameFromAddress("/files/setup.exe"), Platform::FormatException);
    EXPECT_THROW(Services::UpdateService::FileNameFromAddress(""), Platform::FormatException);
    // These fail with IOException: an address with no segment or only a slash, an escaped slash or
    // dot-dot that could leave the folder, and an escaped NUL.
    for (const char* bad :
         {"https://cdn.example/files/", "https://cdn.example", "https://cdn.example/a%2Fb.exe",
          "https://cdn.example/%2e%2e", "https://cdn.example/a%00b"})
        EXPECT_THROW(Services::UpdateService::FileNameFromAddress(bad), Platform::IOException) << bad;
    // Control characters, and characters that reorder the text around them so that "setup<RLO>exe.msi"
    // shows as "setupism.exe".
    for (const char* bad :
         {"a%0Ab.exe", "a%0Db.exe", "a%09b.exe", "a%1Bb.exe", "a%7Fb.exe", "a%C2%85b.exe", "a%C2%9Bb.exe",
          "setup%E2%80%AEexe.msi", "a%E2%80%ADb.exe", "a%E2%80%AAb.exe", "a%E2%80%8Fb.exe", "a%E2%80%8Eb.exe",
          "a%E2%81%A6b.exe", "a%E2%81%A9b.exe", "a%D8%9Cb.exe",
          // Line and paragraph separators, and invisible characters.
          "a%E2%80%A8b.exe", "a%E2%80%A9b.exe", "a%E2%80%8Bb.exe", "a%E2%80%8Cb.exe", "a%E2%80%8Db.exe",
          "a%EF%BB%BFb.exe",
          // Bytes that are not UTF-8: a stray continuation byte, a lone lead byte, a truncated sequence, an
          // overlong '/', an overlong three-byte form, a surrogate, past U+10FFFF, and bytes never in UTF-8.
          "a%80b.exe", "a%C3b.exe", "a%E2%80b.exe", "a%C0%AFb.exe", "a%E0%80%AFb.exe", "a%ED%A0%80b.exe",
          "a%F4%90%80%80b.exe", "a%FFb.exe", "a%F8%88%80%80%80b.exe"})
        EXPECT_THROW(Services::UpdateService::FileNameFromAddress(std::string("https://cdn.example/") + bad),
                     Platform::IOException)
            << bad;
}

// ---- signed installers
// ----------------------------------------------------------------------------------------

namespace {

// Replaces the text of the line that starts with `prefix`.
std::string WithLine(std::string signature, const std::string& prefix, const std::string& text) {
    // The prefix is assumed present. The text between it and the next newline is replaced, and the
    // newline kept.
    const auto at = signature.find(prefix);
    const auto end = signature.find('\n', at + prefix.size());
    return signature.replace(at + prefix.size(), end - at - prefix.size(), text);
}

std::string KeyIdOf(const std::string& keyPair) {
    const std::string pub = Quorvane::UpdateTests::ReadText(Quorvane::UpdateTests::TestKey(keyPair + ".pub"));
    // The 16 characters after "public key " in the .pub file are the key id that the refusal line
    // reports.
    return pub.substr(pub.find("public key ") + 11, 16);
}

} // namespace

// The installer is started only with a good signature by the trusted key, for this product and a newer
// version; every refusal has its own line, and the downloaded file is removed.
TEST_F(UpdateServiceTest, OnlyAnInstallerSignedForANewerVersionOfThisProductIsStarted) {
    using Quorvane::UpdateTests::Sign;
    const std::string good = InstallerSignature();
    // The signing tool's -l flag makes the legacy, non-prehashed form, which the service refuses
    // as malformed.
    const std::string legacy = [] {
        Quorvane::UpdateTests::TestFolder keys("qv-legacy-");
        const auto file = keys.Path() / "f";
        std::ofstream(file, std::ios::binary) << InstallerBytes;
        Quorvane::UpdateTests::RunProgram({QUORVANE_MINISIGN, "-S", "-l", "-s",
                                           Quorvane::UpdateTests::TestKey("release-test.key").string(), "-m",
                                           file.string(), "-t", "Quorvane 9.9.9"});
        return Quorvane::UpdateTests::ReadText(file.string() + ".minisig");
    }();
    struct Case {
        std::string Name;
        int Status; // of the signature's GET
        std::string Signature;
        std::string Reason;   // the refusal's reason; empty when the installer is started
        bool Chunked = false; // sent without a declared length
    };
    const Case cases[] = {
        {"good", 200, good, ""},
        {"good, with the untrusted comment changed", 200, WithLine(good, "untrusted comment: ", "anything"),
         ""},
        {"good, for a much newer version", 200, Sign(InstallerBytes, "Quorvane 1.10"), ""},
        {"missing", 404, "", "its signature is missing (NotFound)"},
        // An error status is judged before its body's length: a large error page is still a missing
        // signature, not a failed transfer.
        {"missing, with an error page over the cap", 404, std::string(1024 * 1024, 'x'),
         "its signature is missing (NotFound)"},
        {"missing, with a chunked error page over the cap", 404, std::string(1024 * 1024, 'x'),
         "its signature is missing (NotFound)", true},
        {"malformed", 200, "<html>not found</html>",
         "its signature is malformed: A signature has 4 lines; this one has 1."},
        {"malformed base64", 200, WithLine(good, "\n", "RUT!!!!"),
         "its signature is malformed: The signature line is not base64 holding 74 bytes."},
        {"legacy form", 200, legacy,
         "its signature is malformed: The signature is not of the prehashed (ED) form."},
        {"other key", 200, Sign(InstallerBytes, "Quorvane 9.9.9", "other"),
         "it is signed by another key: " + KeyIdOf("other")},
        {"tampered file", 200, Sign(std::string(InstallerBytes) + "!", "Quorvane 9.9.9"),
         "it does not match its signature"},
        {"tampered trusted comment", 200,
         WithLine(Sign(InstallerBytes, "Quorvane 1.0.0"), "\ntrusted comment: ", "Quorvane 9.9.9"),
         "its trusted comment does not match its signature"},
        {"another product", 200, Sign(InstallerBytes, "Tallowmere 9.9.9"),
         "it is signed for another product: Tallowmere 9.9.9"},
        {"the running version", 200, Sign(InstallerBytes, "Quorvane 1.2.3.0"),
         "its version 1.2.3.0 is not newer than 1.2.3"},
        {"an older version", 200, Sign(InstallerBytes, "Quorvane 1.2.2"),
         "its version 1.2.2 is not newer than 1.2.3"},
        {"no version", 200, Sign(InstallerBytes, "timestamp:1700000000\tfile:setup.exe"),
         "its trusted comment names no product and version: timestamp:1700000000\tfile:setup.exe"},
        // A signature over its 64 KiB is refused, whether its length is declared or not.
        {"oversized", 200, good + std::string(64 * 1024, '\n'), "its signature is larger than 65536 bytes"},
        {"oversized, chunked", 200, good + std::string(64 * 1024, '\n'),
         "its signature is larger than 65536 bytes", true},
        {"at the limit", 200, std::string(64 * 1024, 'x'),
         "its signature is malformed: A signature has 4 lines; this one has 1."},
    };

    std::string signature;
    int status = 200;
    bool chunked = false;
    // One handler serves both files. The signature's status, body and framing come from the row's
    // variables, read by reference.
    server.Get("/(.*)", [&](const httplib::Request& req, httplib::Response& res) {
        if (!req.path.ends_with(".minisig"))
            return res.set_content(InstallerBytes, "application/octet-stream");
        res.status = status;
        if (!chunked)
            return res.set_content(signature, "text/plain");
        // Chunked framing sends no Content-Length, so the size cap must be enforced while the body
        // is read.
        res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& out) {
            out.write(signature.data(), signature.size());
            out.done();
            return true;
        });
    });
    AnswerPosts(200, "{\"download_url\":\"" + server.BaseAddress() + "/files/setup.exe\"}");
    auto service = Make();
    for (const auto& c : cases) {
        signature = c.Signature;
        status = c.Status;
        chunked = c.Chunked;
        sink->Clear();
        shell->Opened.clear();
        const bool accepted = c.Reason.empty();
        EXPECT_EQ(service->DownloadAndInstall("Quorvane", "1.2.3"),
                  accepted ? InstallOutcome::Started : InstallOutcome::Refused)
            << c.Name;
        EXPECT_EQ(shell->Opened.size(), accepted ? 1u : 0u) << c.Name;
        if (accepted) {
            ASSERT_EQ(shell->Opened.size(), 1u);
            EXPECT_EQ(ReadFile(shell->Opened[0]), InstallerBytes) << c.Name;
            // An accepted installer stays with its folder. It is removed here so the next row's
            // temp-folder check starts empty.
            fs::remove_all(fs::path(shell->Opened[0]).parent_path());
            continue;
        }
        // One line names the check and the address.
        const std::string refusal =
            "The update installer from " + server.BaseAddress() + "/files/setup.exe was refused: " + c.Reason;
        EXPECT_EQ(sink->Count(refusal), 1u) << c.Name << ": " << testing::PrintToString(Lines());
        EXPECT_TRUE(sink->Contains(LogLevel::Error, refusal)) << c.Name;
        EXPECT_EQ(sink->Count("Failed to download and install update for Quorvane"), 0u) << c.Name;
        EXPECT_TRUE(FilesUnderTemp().empty()) << c.Name; // the download is removed
        for (const auto& line : Lines())
            EXPECT_EQ(line.find("download complete"), std::string::npos) << c.Name;
    }
}

TEST_F(UpdateServiceTest, WithoutAUsableKeyNothingIsDownloaded) {
    ServeFiles();
    AnswerPosts(200, "{\"download_url\":\"" + server.BaseAddress() + "/files/setup.exe\"}");
    auto factory = std::make_shared<Http::HttpClientFactory>();
    factory->AddHttpClient("UpdateService", [&](Http::HttpClientOptions& o) {
        o.BaseAddress = server.BaseAddress();
        o.AllowPlainHttp = true;
    });
    // An empty key and text that is not a key are both rejected before any request. The outcome is
    // DownloadFailed, and the reason is logged.
    const std::pair<std::string, std::string> keys[] = {
        {"", "No public key is given."}, // the placeholder a build without a key ships
        {"RWQ-not-base64", "The public key is not one line of base64 holding 42 bytes."},
    };
    for (const auto& [key, reason] : keys) {
        Services::UpdateServiceOptions options;
        options.TempFolder = TempFolder();
        options.PublicKey = key;
        Services::UpdateService service(factory, Platform::Logging::Logger("U", sink),
                                        std::make_shared<Services::ClientIdService>(RegistryRoot()), "s",
                                        shell, options);
        sink->Clear();
        EXPECT_EQ(service.DownloadAndInstall("Quorvane", "1.2.3"), InstallOutcome::DownloadFailed) << key;
        EXPECT_TRUE(
            sink->Contains(LogLevel::Error, "No usable key for update signatures is set up: " + reason))
            << key;
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(shell->Opened.empty());
}

// xdg-open reports a failure only through its exit status; the app must then stay open (false).
TEST_F(UpdateServiceTest, TheInstallIsStartedOnlyWhenTheOpenerSucceeds) {
    ServeFiles();
    AnswerPosts(200, "{\"download_url\":\"" + server.BaseAddress() + "/files/setup.exe\"}");
    auto factory = std::make_shared<Http::HttpClientFactory>();
    factory->AddHttpClient("UpdateService", [&](Http::HttpClientOptions& o) {
        o.BaseAddress = server.BaseAddress();
        o.AllowPlainHttp = true;
    });
    // /bin/true and /bin/false stand in for the opener program. Exit status 0 counts as started.
    // Status 1 becomes an IOException naming that status, and the download is removed.
    for (const auto& [program, started] : {std::pair{"/bin/true", true}, std::pair{"/bin/false", false}}) {
        fs::remove_all(TempFolder());
        fs::create_directories(TempFolder());
        Services::UpdateServiceOptions options;
        options.TempFolder = TempFolder();
        options.PublicKey = Quorvane::UpdateTests::PublicKeyOf();
        Services::UpdateService service(factory, Platform::Logging::Logger("U", sink),
                                        std::make_shared<Services::ClientIdService>(RegistryRoot()), "s",
                                        std::make_shared<Platform::Os::XdgShellOpener>(program), options);
        sink->Clear();
        EXPECT_EQ(service.DownloadAndInstall("Quorvane", "1.2.3"),
                  started ? InstallOutcome::Started : InstallOutcome::NotStarted)
            << program;
        EXPECT_EQ(FilesUnderTemp().size(), started ? 2u : 0u) << program; // a started installer stays
        const auto failed = FindEvent("Failed to download and install update for Quorvane");
        EXPECT_EQ(failed.has_value(), !started) << program;
        if (failed) {
            EXPECT_TRUE(HoldsException<Platform::IOException>(*failed));
            EXPECT_NE(failed->ExceptionText().find("exited with status 1"), std::string::npos)
                << failed->ExceptionText();
        }
    }
}
