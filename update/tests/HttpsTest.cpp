// The update client against a loopback HTTPS server: certificate checks, and the rules for redirects.
#include "LocalServer.h"
#include "Signing.h"
#include "TestCertificates.h"
#include "TestFolder.h"
#include "platform/logging/CapturingSink.h"
#include "update/http/HttpClient.h"
#include "update/http/HttpExceptions.h"
#include "update/services/ClientIdService.h"
#include "update/services/UpdateService.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

using namespace Tallowmere::UpdateClient;
using Platform::Logging::CapturingSink;
using Quorvane::UpdateTests::LocalServer;
using Quorvane::UpdateTests::TestCertificates;
using Services::InstallOutcome;
namespace fs = std::filesystem;

namespace {

// The installer body that ServeInstaller signs and serves; tests read the file passed to the
// opener and compare it to this to prove the download arrived whole and verified.
constexpr const char* InstallerBytes = "MZ signed installer";

// Stands in for the shell opener: it records each target instead of launching it and always
// reports success, so a test can count launches and read the file at the recorded path.
struct RecordingOpener final : Platform::Os::IShellOpener {
    std::vector<std::string> Opened;
    bool Open(const std::string& target) override {
        Opened.push_back(target);
        return true;
    }
};

// Serves an installer and its signature under "/files/".
void ServeInstaller(LocalServer& server) {
    // Static, so the signature is made once per process and every server that serves the installer
    // hands out the same one.
    static const std::string signature = Quorvane::UpdateTests::Sign(InstallerBytes, "Quorvane 9.9.9");
    // One route serves both files: a path ending in ".minisig" gets the signature, and any other
    // path under "/files/" gets the installer bytes.
    server.Get("/files/(.*)", [](const httplib::Request& req, httplib::Response& res) {
        if (req.path.ends_with(".minisig"))
            res.set_content(signature, "text/plain");
        else
            res.set_content(InstallerBytes, "application/octet-stream");
    });
}

// Each test gets a fresh TestFolder, a capturing log sink and a recording opener, and Make wires
// an UpdateService to all three.
class HttpsTest : public ::testing::Test {
protected:
    // An update service that speaks https only and trusts the test CA alone, as a release trusts the
    // system's.
    std::unique_ptr<Services::UpdateService>
    Make(const LocalServer& api, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        // The client is registered under the name "UpdateService", and the options lambda captures
        // the base address and timeout by value, so it stays valid after Make returns.
        auto factory = std::make_shared<Http::HttpClientFactory>();
        factory->AddHttpClient("UpdateService",
                               [base = api.BaseAddress(), timeout](Http::HttpClientOptions& o) {
                                   o.BaseAddress = base;
                                   o.CaFile = TestCertificates::Get().CaFile();
                                   o.Timeout = timeout;
                               });
        // The folder must exist before any test lists it, since the recursive_directory_iterator
        // in FilesUnderTemp throws on a missing directory.
        fs::create_directories(TempFolder());
        Services::UpdateServiceOptions options;
        options.TempFolder = TempFolder();
        options.PublicKey = Quorvane::UpdateTests::PublicKeyOf();
        // The logger writes to sink, which FailureText reads back, and the opener is shared so the
        // test sees each launch.
        return std::make_unique<Services::UpdateService>(
            factory, Platform::Logging::Logger("U", sink),
            std::make_shared<Services::ClientIdService>(folder.Path() / "registry"), "session-1", opener,
            options);
    }
    // The certificate is issued by the test CA that Make trusts; two calls give two origins, one
    // host on different ports.
    static std::unique_ptr<LocalServer> Trusted() {
        const auto& c = TestCertificates::Get();
        return std::make_unique<LocalServer>(c.ServerCertificate(), c.ServerKey());
    }
    fs::path TempFolder() const { return folder.Path() / "tmp"; }
    // Lists folders as well as files, so a count of 2 after a stalled download means one private
    // folder holding one partial file.
    std::vector<fs::path> FilesUnderTemp() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(TempFolder()))
            files.push_back(e.path());
        return files;
    }
    // Returns the exception text of the first captured event whose rendered message matches, or a
    // marker naming the absent line so a failing expectation shows what was missing.
    std::string FailureText(const char* message) const {
        for (const auto& e : sink->Events())
            if (e.RenderMessage() == message)
                return e.ExceptionText();
        return "(no line \"" + std::string(message) + "\")";
    }

    Quorvane::UpdateTests::TestFolder folder;
    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
};

} // namespace

TEST_F(HttpsTest, AValidCertificateCarriesTheCheckAndTheSignedDownload) {
    auto api = Trusted();
    std::string answer;
    // One handler answers both the check and the download request; the test swaps answer between
    // the two calls.
    api->Post("/v1/update", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(answer, "application/json");
    });
    ServeInstaller(*api);
    auto service = Make(*api);

    answer = R"({"update_available":true})";
    EXPECT_TRUE(service->CheckForUpdate("Quorvane", "1.2.3").Update.has_value())
        << FailureText("Update check for Quorvane failed");
    // The download URL is absolute on the same origin, so no redirect takes part here.
    answer = "{\"download_url\":\"" + api->BaseAddress() + "/files/setup.exe\"}";
    EXPECT_EQ(service->DownloadAndInstall("Quorvane", "1.2.3"), InstallOutcome::Started)
        << FailureText("Failed to download and install update for Quorvane");
    // Exactly one launch, of a file holding the installer bytes, shows the signature was fetched
    // and accepted before opening.
    ASSERT_EQ(opener->Opened.size(), 1u);
    EXPECT_EQ(Quorvane::UpdateTests::ReadText(opener->Opened[0]), InstallerBytes);
}

TEST_F(HttpsTest, ASelfSignedCertificateIsRefused) {
    const auto& c = TestCertificates::Get();
    // This certificate is not issued by the test CA, so the handshake against CaFile must fail.
    LocalServer api(c.SelfSignedCertificate(), c.SelfSignedKey());
    api.Post("/v1/update", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"update_available":true})", "application/json");
    });
    // The failed check compares equal to UpdateCheckResult::Failure(), and the logged exception
    // names HttpRequestException.
    EXPECT_EQ(Make(api)->CheckForUpdate("Quorvane", "1.2.3"), Services::UpdateCheckResult::Failure());
    EXPECT_NE(FailureText("Update check for Quorvane failed").find("HttpRequestException"), std::string::npos)
        << FailureText("Update check for Quorvane failed");
    EXPECT_TRUE(api.Requests().empty()); // refused in the handshake, before any request
}

// Where the service may send the client: the POST stays on its origin (it carries the client identifier and
// the two headers), whatever the 3xx status that carries the Location, since libcurl would follow any of
// them; a download may move, but to https only, and carries no header of ours.
TEST_F(HttpsTest, RedirectsStayOnOriginForThePostAndOnHttpsForDownloads) {
    auto api = Trusted();
    auto other = Trusted(); // another origin: the same host on another port
    LocalServer plain;
    // Both other origins serve the installer and answer the POST with a download URL of their own,
    // so a client that followed a redirect there would get a full answer; only the assertions
    // below show it was refused.
    for (LocalServer* server : {other.get(), &plain}) {
        ServeInstaller(*server);
        server->Post("/v1/update", [server](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"update_available\":true,\"download_url\":\"" + server->BaseAddress() +
                                "/files/setup.exe\"}",
                            "application/json");
        });
    }
    ServeInstaller(*api);
    std::mutex mutex;
    int postStatus = 0;          // the status the POST to "/v1/update" is answered with; 0: it is answered
    std::string postMovesTo;     // its Location
    std::string downloadsMoveTo; // the folder "/moved/<name>" redirects to
    // A body containing "update_download" marks the download request, which is pointed at
    // "/moved/" on api so the download's redirect can be steered per case.
    auto answer = [&](const httplib::Request& req, httplib::Response& res) {
        if (req.body.find("update_download") != std::string::npos)
            return res.set_content("{\"download_url\":\"" + api->BaseAddress() + "/moved/setup.exe\"}",
                                   "application/json");
        res.set_content(R"({"update_available":true})", "application/json");
    };
    // Handlers run on server threads while the loop rewrites the settings, so both sides take
    // mutex.
    api->Post("/v1/update", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        if (postStatus == 0)
            return answer(req, res);
        res.status = postStatus;
        res.set_header("Location", postMovesTo);
    });
    // "/v2/update" accepts POST for 307 and 308 and GET for 303, so each on-origin redirect has
    // somewhere to land.
    api->Post("/v2/update", answer);
    api->Get("/v2/update", answer); // where a 303 sends the check
    // Every download passes through one redirect: back to "/files/" on the same origin when
    // downloadsMoveTo is empty, else to that prefix plus the captured name.
    api->Get("/moved/(.*)", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        if (downloadsMoveTo.empty())
            return res.set_redirect("/files/" + req.matches[1].str());
        res.set_redirect(downloadsMoveTo + req.matches[1].str());
    });
    auto service = Make(*api);

    struct Case {
        std::string Name;
        bool Download;  // the download request, else the check
        int PostStatus; // 0: the POST is answered
        std::string PostMovesTo;
        std::string DownloadsMoveTo;
        bool Succeeds;
    };
    std::vector<Case> cases;
    // Ten statuses times check and download give twenty cases, all expected to fail because the
    // Location points to another origin, including 304, 306 and 399.
    for (const int status : {300, 301, 302, 303, 304, 305, 306, 307, 308, 399})
        for (const bool download : {false, true})
            cases.push_back({"the POST answered " + std::to_string(status) + " to another origin", download,
                             status, other->BaseAddress() + "/v1/update", "", false});
    const std::vector<Case> more = {
        {"the POST moved to plain http", false, 307, plain.BaseAddress() + "/v1/update", "", false},
        {"the POST moved to plain http", true, 308, plain.BaseAddress() + "/v1/update", "", false},
        {"the POST moved on its origin", false, 307, api->BaseAddress() + "/v2/update", "", true},
        {"the POST moved on its origin", true, 308, api->BaseAddress() + "/v2/update", "", true},
        {"the POST moved on its origin", false, 303, "/v2/update", "", true},
        {"the POST answered 304 on its origin", false, 304, "/v2/update", "",
         false}, // an answer, not followed
        {"a download moved to another https origin", true, 0, "", other->BaseAddress() + "/files/", true},
        {"a download moved to plain http", true, 0, "", plain.BaseAddress() + "/files/", false},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    // Sink, opener and the other server's request count are reset or recorded per case, so each
    // case's checks see only its own traffic.
    for (const auto& c : cases) {
        const std::string name = c.Name + (c.Download ? " (download)" : " (check)");
        sink->Clear();
        opener->Opened.clear();
        const std::size_t otherBefore = other->Requests().size();
        {
            std::lock_guard lock(mutex);
            postStatus = c.PostStatus;
            postMovesTo = c.PostMovesTo;
            downloadsMoveTo = c.DownloadsMoveTo;
        }
        std::string failure;
        if (c.Download) {
            EXPECT_EQ(service->DownloadAndInstall("Quorvane", "1.2.3"),
                      c.Succeeds ? InstallOutcome::Started : InstallOutcome::DownloadFailed)
                << name;
            failure = FailureText("Failed to download and install update for Quorvane");
        } else {
            const auto result = service->CheckForUpdate("Quorvane", "1.2.3");
            EXPECT_EQ(result.Update.has_value(), c.Succeeds) << name;
            EXPECT_EQ(result.Failed, !c.Succeeds) << name;
            failure = FailureText("Update check for Quorvane failed");
        }
        // The cross-origin message is required only for a refused POST redirect; a 304 is an
        // answer that is never followed, and a download moved to plain http has PostStatus 0.
        if (!c.Succeeds && c.PostStatus != 0 && c.PostStatus != 304) {
            EXPECT_NE(failure.find("redirected the request to another origin"), std::string::npos)
                << name << ": " << failure;
        }
        const auto otherRequests = other->Requests();
        // With no download redirect nothing may reach the other origin; a successful move there
        // costs exactly two requests, and a failed move to plain http is covered by the
        // plain-server check.
        if (c.DownloadsMoveTo.empty()) {
            EXPECT_EQ(otherRequests.size(), otherBefore) << name; // nothing at all reached another origin
        } else if (c.Succeeds) {
            ASSERT_EQ(otherRequests.size(), otherBefore + 2) << name; // the installer and its signature
            for (std::size_t i = otherBefore; i < otherRequests.size(); ++i)
                for (const auto& [header, value] : otherRequests[i].Headers)
                    EXPECT_NE(header.substr(0, 2), "X-") << name << ": " << header;
        }
        EXPECT_TRUE(plain.Requests().empty()) << name; // plain http is never spoken
        // A launch happens only when a download case succeeds; every check case and every failure
        // leaves the opener untouched.
        EXPECT_EQ(opener->Opened.size(), c.Download && c.Succeeds ? 1u : 0u) << name;
    }
    // On its origin, 307 and 308 ask again with the same method and body, 303 with a GET.
    std::vector<std::string> moved;
    // Only the three followed on-origin cases reach "/v2/update", in case order: 307 check, 308
    // download, then 303 as a GET with an empty body.
    for (const auto& r : api->Requests())
        if (r.Path == "/v2/update")
            moved.push_back(r.Method + " " +
                            (r.Body.find("update_download") != std::string::npos ? "download"
                             : r.Body.empty()                                    ? "-"
                                                                                 : "check"));
    EXPECT_EQ(moved, (std::vector<std::string>{"POST check", "POST download", "GET -"}));
}

// The download reports its progress as the bytes arrive, and a cancellation stops it at once: the partial
// file and its folder are removed, and the cancellation is logged as a failure.
TEST_F(HttpsTest, ADownloadReportsItsProgressAndStopsAtOnceWhenCancelled) {
    auto api = Trusted();
    // The declared length is four 64 KiB chunks, 262144 bytes, but only the first 65536 are ever
    // sent.
    const std::string first(64 * 1024, 'x');
    const std::size_t total = 4 * first.size();
    api->Post("/v1/update", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"download_url\":\"" + api->BaseAddress() + "/files/setup.exe\"}",
                        "application/json");
    });
    api->Get("/files/setup.exe", [&](const httplib::Request&, httplib::Response& res) {
        // At offset 0 the provider writes the first chunk; the next call parks the server thread
        // in HoldUntilReleased and then returns false, so the client waits mid-body.
        res.set_content_provider(total, "application/octet-stream",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& out) {
                                     if (offset == 0)
                                         return out.write(first.data(), first.size());
                                     api->HoldUntilReleased(std::chrono::minutes(5)); // the rest never comes
                                     return false;
                                 });
    });
    // The five-minute timeout keeps the stall from ending by timeout, so only the cancellation can
    // finish it within the 60-second wait below.
    auto service = Make(*api, std::chrono::minutes(5));

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Services::DownloadProgress> progress;
    std::stop_source stop;
    // DownloadAndInstall blocks until it ends, so it runs on another thread while this one watches
    // progress and then cancels.
    auto outcome = std::async(std::launch::async, [&] {
        return service->DownloadAndInstall("Quorvane", "1.2.3", stop.get_token(),
                                           [&](const Services::DownloadProgress& p) {
                                               std::lock_guard lock(mutex);
                                               progress.push_back(p);
                                               changed.notify_all();
                                           });
    });
    {
        std::unique_lock lock(mutex);
        // Waits until the last report equals the one chunk sent, which proves reports follow the
        // bytes as they arrive.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] {
            return !progress.empty() && progress.back().Received == first.size();
        }));
        EXPECT_EQ(progress.front(), (Services::DownloadProgress{0, total})); // the size the answer declared
        // Reports strictly increase, so no duplicate or backward report is passed on.
        for (std::size_t i = 1; i < progress.size(); ++i)
            EXPECT_GT(progress[i].Received, progress[i - 1].Received);
    }
    EXPECT_EQ(FilesUnderTemp().size(), 2u); // the private folder and the partial file

    // Cancelling must end the stalled read within 60 seconds and leave the temp folder empty.
    stop.request_stop();
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the download did not stop";
    EXPECT_EQ(outcome.get(), InstallOutcome::Cancelled);
    EXPECT_TRUE(FilesUnderTemp().empty());
    EXPECT_NE(
        FailureText("Failed to download and install update for Quorvane").find("OperationCanceledException"),
        std::string::npos)
        << FailureText("Failed to download and install update for Quorvane");
    EXPECT_TRUE(opener->Opened.empty());
}

// A refused installer is removed with its folder each time; retrying does not pile up copies.
TEST_F(HttpsTest, RefusedAttemptsLeaveNoCopiesBehind) {
    auto api = Trusted();
    // Signed with the extra "other" argument, so verification against the key Make configures
    // fails and each attempt ends Refused.
    static const std::string foreign = Quorvane::UpdateTests::Sign(InstallerBytes, "Quorvane 9.9.9", "other");
    api->Post("/v1/update", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"download_url\":\"" + api->BaseAddress() + "/files/setup.exe\"}",
                        "application/json");
    });
    api->Get("/files/(.*)", [](const httplib::Request& req, httplib::Response& res) {
        if (req.path.ends_with(".minisig"))
            res.set_content(foreign, "text/plain");
        else
            res.set_content(InstallerBytes, "application/octet-stream");
    });
    auto service = Make(*api);
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(service->DownloadAndInstall("Quorvane", "1.2.3"), InstallOutcome::Refused);
        EXPECT_TRUE(FilesUnderTemp().empty()) << attempt;
    }
    // Three attempts times three requests, the check POST, the installer and its signature, give
    // nine.
    EXPECT_EQ(api->Requests().size(), 9u); // each attempt asked, downloaded and fetched the signature again
    EXPECT_TRUE(opener->Opened.empty());
}
