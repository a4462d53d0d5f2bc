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

#include <mutex>

using namespace Tallowmere::UpdateClient;
using Platform::Logging::CapturingSink;
using Quorvane::UpdateTests::LocalServer;
using Quorvane::UpdateTests::TestCertificates;
namespace fs = std::filesystem;

namespace {

constexpr const char* InstallerBytes = "MZ signed installer";

struct RecordingOpener final : Platform::Os::IShellOpener {
    std::vector<std::string> Opened;
    bool Open(const std::string& target) override {
        Opened.push_back(target);
        return true;
    }
};

// Serves an installer and its signature under "/files/".
void ServeInstaller(LocalServer& server) {
    static const std::string signature = Quorvane::UpdateTests::Sign(InstallerBytes, "Quorvane 9.9.9");
    server.Get("/files/(.*)", [](const httplib::Request& req, httplib::Response& res) {
        if (req.path.ends_with(".minisig"))
            res.set_content(signature, "text/plain");
        else
            res.set_content(InstallerBytes, "application/octet-stream");
    });
}

class HttpsTest : public ::testing::Test {
protected:
    // An update service that speaks https only and trusts the test CA alone, as a release trusts the
    // system's.
    std::unique_ptr<Services::UpdateService> Make(const LocalServer& api) {
        auto factory = std::make_shared<Http::HttpClientFactory>();
        factory->AddHttpClient("UpdateService", [base = api.BaseAddress()](Http::HttpClientOptions& o) {
            o.BaseAddress = base;
            o.CaFile = TestCertificates::Get().CaFile();
            o.Timeout = std::chrono::seconds(20);
        });
        Services::UpdateServiceOptions options;
        options.TempFolder = folder.Path();
        options.PublicKey = Quorvane::UpdateTests::PublicKeyOf();
        return std::make_unique<Services::UpdateService>(
            factory, Platform::Logging::Logger("U", sink),
            std::make_shared<Services::ClientIdService>(folder.Path() / "registry"), "session-1", opener,
            options);
    }
    static std::unique_ptr<LocalServer> Trusted() {
        const auto& c = TestCertificates::Get();
        return std::make_unique<LocalServer>(c.ServerCertificate(), c.ServerKey());
    }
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
    api->Post("/v1/update", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(answer, "application/json");
    });
    ServeInstaller(*api);
    auto service = Make(*api);

    answer = R"({"update_available":true})";
    EXPECT_TRUE(service->CheckForUpdate("Quorvane", "1.2.3").Update.has_value())
        << FailureText("Update check for Quorvane failed");
    answer = "{\"download_url\":\"" + api->BaseAddress() + "/files/setup.exe\"}";
    EXPECT_TRUE(service->DownloadAndInstall("Quorvane", "1.2.3"))
        << FailureText("Failed to download and install update for Quorvane");
    ASSERT_EQ(opener->Opened.size(), 1u);
    EXPECT_EQ(Quorvane::UpdateTests::ReadText(opener->Opened[0]), InstallerBytes);
}

TEST_F(HttpsTest, ASelfSignedCertificateIsRefused) {
    const auto& c = TestCertificates::Get();
    LocalServer api(c.SelfSignedCertificate(), c.SelfSignedKey());
    api.Post("/v1/update", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"update_available":true})", "application/json");
    });
    EXPECT_EQ(Make(api)->CheckForUpdate("Quorvane", "1.2.3"), Services::UpdateCheckResult::Failure());
    EXPECT_NE(FailureText("Update check for Quorvane failed").find("HttpRequestException"), std::string::npos)
        << FailureText("Update check for Quorvane failed");
    EXPECT_TRUE(api.Requests().empty()); // refused in the handshake, before any request
}

// Where the service may send the client: the POST stays on its origin (it carries the client identifier and
// the two headers); a download may move, but to https only, and carries no header of ours.
TEST_F(HttpsTest, RedirectsStayOnOriginForThePostAndOnHttpsForDownloads) {
    auto api = Trusted();
    auto other = Trusted(); // another origin: the same host on another port
    LocalServer plain;
    for (LocalServer* server : {other.get(), &plain}) {
        ServeInstaller(*server);
        server->Post("/v1/update", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"update_available":true})", "application/json");
        });
    }
    std::mutex mutex;
    std::string checkMovesTo;    // where the check's POST is redirected; empty: it is answered
    std::string downloadsMoveTo; // the folder "/moved/<name>" redirects to
    api->Post("/v1/update", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        if (req.body.find("update_download") != std::string::npos)
            return res.set_content("{\"download_url\":\"" + api->BaseAddress() + "/moved/setup.exe\"}",
                                   "application/json");
        if (checkMovesTo.empty())
            return res.set_content(R"({"update_available":true})", "application/json");
        res.status = 307; // keeps the method and the body
        res.set_header("Location", checkMovesTo);
    });
    api->Post("/v2/update", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"update_available":true})", "application/json");
    });
    api->Get("/moved/(.*)", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        res.set_redirect(downloadsMoveTo + req.matches[1].str());
    });
    auto service = Make(*api);

    struct Case {
        std::string Name;
        std::string CheckMovesTo;    // set for a check
        std::string DownloadsMoveTo; // set for a download
        bool Succeeds;
    };
    const Case cases[] = {
        {"the POST moved on its own origin", api->BaseAddress() + "/v2/update", "", true},
        {"the POST moved to another origin", other->BaseAddress() + "/v1/update", "", false},
        {"the POST moved to plain http", plain.BaseAddress() + "/v1/update", "", false},
        {"a download moved to another https origin", "", other->BaseAddress() + "/files/", true},
        {"a download moved to plain http", "", plain.BaseAddress() + "/files/", false},
    };
    for (const auto& c : cases) {
        sink->Clear();
        opener->Opened.clear();
        const std::size_t otherBefore = other->Requests().size();
        {
            std::lock_guard lock(mutex);
            checkMovesTo = c.CheckMovesTo;
            downloadsMoveTo = c.DownloadsMoveTo;
        }
        const bool isDownload = !c.DownloadsMoveTo.empty();
        if (isDownload) {
            EXPECT_EQ(service->DownloadAndInstall("Quorvane", "1.2.3"), c.Succeeds)
                << c.Name << ": " << FailureText("Failed to download and install update for Quorvane");
        } else {
            const auto result = service->CheckForUpdate("Quorvane", "1.2.3");
            EXPECT_EQ(result.Update.has_value(), c.Succeeds) << c.Name;
            EXPECT_EQ(result.Failed, !c.Succeeds) << c.Name;
        }
        const auto otherRequests = other->Requests();
        if (!isDownload) {
            EXPECT_EQ(otherRequests.size(), otherBefore) << c.Name; // nothing at all reached another origin
        } else if (c.Succeeds) {
            ASSERT_EQ(otherRequests.size(), otherBefore + 2) << c.Name; // the installer and its signature
            for (std::size_t i = otherBefore; i < otherRequests.size(); ++i)
                for (const auto& [name, value] : otherRequests[i].Headers)
                    EXPECT_NE(name.substr(0, 2), "X-") << c.Name << ": " << name;
        }
        EXPECT_TRUE(plain.Requests().empty()) << c.Name; // plain http is never spoken
        EXPECT_EQ(opener->Opened.size(), isDownload && c.Succeeds ? 1u : 0u) << c.Name;
    }
}
