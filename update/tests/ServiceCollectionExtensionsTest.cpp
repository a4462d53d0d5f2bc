/*
 * Tests that AddUpdateServices registers the update services with their lifetimes and the
 * environment's base address, and that the built graph works end to end. Graph registers the
 * logger factory first, then the update services, and after them the client id store, shell opener
 * and options. When a local base is given, it also registers a named client configuration. These
 * later registrations take the place of the defaults, so the real wiring runs with its files in a
 * temporary folder, its logs in a capturing sink and its requests going to a loopback server.
 */
#include "update/extensions/ServiceCollectionExtensions.h"

#include "LocalServer.h"
#include "Signing.h"
#include "TestFolder.h"
#include "platform/Exceptions.h"
#include "platform/logging/CapturingSink.h"
#include "platform/os/ShellOpener.h"
#include "update/Constants.h"
#include "update/logging/HttpClientRequestLogger.h"
#include "update/services/AppPaths.h"
#include "update/services/ClientIdService.h"
#include "update/services/UpdateService.h"

#include <gtest/gtest.h>

using namespace Tallowmere::UpdateClient;
using Extensions::ServiceCollectionExtensions;
using Platform::Hosting::ServiceCollection;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;
namespace fs = std::filesystem;

namespace {

// Records each target and reports success instead of opening anything on the machine running the
// tests.
struct NoShell final : Platform::Os::IShellOpener {
    std::vector<std::string> Opened;
    bool Open(const std::string& target) override {
        Opened.push_back(target);
        return true;
    }
};

// The container as the application builds it, with the outside world swapped for test doubles.
struct Graph {
    // localBase, when given, points the "UpdateService" client at a local server and allows plain
    // HTTP there; without it, the client keeps the environment's address.
    explicit Graph(ApiEnvironment environment, const std::string* localBase = nullptr) {
        services.AddSingleton<Platform::Logging::LoggerFactory>(std::make_shared<Platform::Logging::LoggerFactory>(sink));
        ServiceCollectionExtensions::AddUpdateServices(services, "Quorvane", environment, "session-42");
        services.AddSingleton<Services::IClientIdService>(
            std::make_shared<Services::ClientIdService>(folder.Path() / "registry"));
        services.AddSingleton<Platform::Os::IShellOpener>(shell);
        auto options = std::make_shared<Services::UpdateServiceOptions>();
        options->TempFolder = folder.Path();
        options->PublicKey = Quorvane::UpdateTests::PublicKeyOf();
        services.AddSingleton<Services::UpdateServiceOptions>(options);
        // Configured after AddUpdateServices, so requests reach the local server even under
        // Production, which the end-to-end test relies on.
        if (localBase)
            ServiceCollectionExtensions::AddHttpClient(services, "UpdateService",
                                                       [base = *localBase](Http::HttpClientOptions& o) {
                                                           o.BaseAddress = base;
                                                           o.AllowPlainHttp = true;
                                                       });
    }
    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
    std::shared_ptr<NoShell> shell = std::make_shared<NoShell>();
    Quorvane::UpdateTests::TestFolder folder;
    ServiceCollection services;
};

} // namespace

// No doubles are registered here: registration and building the provider must succeed on their
// own.
TEST(ServiceCollectionExtensions, RegistrationMakesTheServicesWithoutAnyInputOrOutput) {
    ServiceCollection services;
    auto& returned = ServiceCollectionExtensions::AddUpdateServices(services, "Quorvane", ApiEnvironment::Production,
                                                                    "session-42");
    // The returned reference is the same collection, so calls can be chained.
    EXPECT_EQ(&returned, &services);
    EXPECT_TRUE(services.Contains<Services::IAppPaths>());
    EXPECT_TRUE(services.Contains<Services::IClientIdService>());
    EXPECT_TRUE(services.Contains<Logging::HttpClientRequestLogger>());
    EXPECT_TRUE(services.Contains<Http::HttpClientFactory>());
    EXPECT_TRUE(services.Contains<Services::IUpdateService>());

    auto provider = services.BuildServiceProvider();
    const auto paths = provider->GetRequiredService<Services::IAppPaths>();
    EXPECT_EQ(paths->AppName(), "Quorvane");
    // The registry key path is the fixed vendor part joined with the app name passed to
    // AddUpdateServices.
    EXPECT_EQ(paths->RegistryKeyPath(), "Software\\Tallowmere\\Quorvane");
    // The request logger is new at each resolution; the others are one instance each.
    EXPECT_NE(provider->GetRequiredService<Logging::HttpClientRequestLogger>(),
              provider->GetRequiredService<Logging::HttpClientRequestLogger>());
    EXPECT_EQ(provider->GetRequiredService<Services::IUpdateService>(),
              provider->GetRequiredService<Services::IUpdateService>());
    EXPECT_EQ(provider->GetRequiredService<Services::IClientIdService>(),
              provider->GetRequiredService<Services::IClientIdService>());
    // The named client gets the environment's base address.
    const auto client = provider->GetRequiredService<Http::HttpClientFactory>()->CreateClient("UpdateService");
    // These are the Production defaults: its base address, a 100-second timeout and plain HTTP
    // refused.
    EXPECT_EQ(client.Options().BaseAddress, Constants::ProductionBaseUrl);
    EXPECT_EQ(client.Options().Timeout, std::chrono::seconds(100));
    EXPECT_FALSE(client.Options().AllowPlainHttp);
}

TEST(ServiceCollectionExtensions, TheTestEnvironmentUsesTheTestAddress) {
    ServiceCollection services;
    ServiceCollectionExtensions::AddUpdateServices(services, "Quorvane", ApiEnvironment::Test, "s");
    const auto provider = services.BuildServiceProvider();
    EXPECT_EQ(provider->GetRequiredService<Http::HttpClientFactory>()->CreateClient("UpdateService").Options().BaseAddress,
              Constants::TestBaseUrl);
}

// The first POST gets an update and each later one a 500, so the check succeeds and the download
// request fails. This yields one logged request of each outcome.
TEST(ServiceCollectionExtensions, TheRegisteredGraphChecksDownloadsAndLogsEachRequest) {
    Quorvane::UpdateTests::LocalServer server;
    int postCount = 0;
    server.Post("/v1/update", [&](const httplib::Request&, httplib::Response& res) {
        if (postCount++ == 0) {
            res.set_content(R"({"update_available":true,"release_notes":"New"})", "application/json");
        } else {
            res.status = 500;
            res.set_content("oops", "text/plain");
        }
    });
    const std::string base = server.BaseAddress();
    Graph graph(ApiEnvironment::Production, &base);
    auto provider = graph.services.BuildServiceProvider();
    // Both the update check and the download go to /v1/update, since only that route is recorded
    // and two requests arrive.
    EXPECT_FALSE(fs::exists(graph.folder.Path() / "registry")); // nothing read or made before the first request

    auto update = provider->GetRequiredService<Services::IUpdateService>();
    const auto info = update->CheckForUpdate("Quorvane", "1.2.3").Update;
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->ReleaseNotes, "New");
    EXPECT_TRUE(fs::exists(graph.folder.Path() / "registry")); // the key was made with the first request
    // The 500 answer becomes DownloadFailed rather than an exception.
    EXPECT_EQ(update->DownloadAndInstall("Quorvane", "1.2.3"), Services::InstallOutcome::DownloadFailed);

    const auto events = graph.sink->Events();
    std::vector<std::pair<LogLevel, std::string>> seen;
    for (const auto& e : events)
        seen.emplace_back(e.Level, e.Category);
    using Cat = std::pair<LogLevel, std::string>;
    const std::string requestCategory = Logging::HttpClientRequestLogger::Category;
    const std::string serviceCategory = "Tallowmere.UpdateClient.Services.UpdateService";
    // The order pairs each request line with the service's reaction: Debug from the request logger
    // for the 200, then Information from the service, then Warning for the 500, then Error from
    // the service.
    EXPECT_EQ(seen, (std::vector<Cat>{{LogLevel::Debug, requestCategory},
                                      {LogLevel::Information, serviceCategory},
                                      {LogLevel::Warning, requestCategory},
                                      {LogLevel::Error, serviceCategory}}));
    const auto requests = server.Requests();
    // Both requests carry the session id given at registration, so it reaches every request of the
    // named client.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("X-Session-Id"), "session-42");
    EXPECT_EQ(requests[1].Header("X-Session-Id"), "session-42");
}

TEST(ServiceCollectionExtensions, AnUndefinedEnvironmentIsAcceptedButEveryRequestFails) {
    // 2 is cast to ApiEnvironment as a value past the defined ones. Registration and resolution
    // still succeed, and the failure only shows once a request is made.
    Graph graph(static_cast<ApiEnvironment>(2));
    auto provider = graph.services.BuildServiceProvider();
    auto update = provider->GetRequiredService<Services::IUpdateService>();
    // Two rounds, each with a cleared sink, show that each check logs exactly one event of its own
    // with the same exception, so the failure repeats instead of appearing once.
    for (int i = 0; i < 2; ++i) {
        graph.sink->Clear();
        EXPECT_EQ(update->CheckForUpdate("Quorvane", "1.2.3"), Services::UpdateCheckResult::Failure());
        const auto events = graph.sink->Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].RenderMessage(), "Update check for Quorvane failed");
        EXPECT_EQ(events[0].ExceptionText(), "ArgumentOutOfRangeException: Specified argument was out of the range of "
                                             "valid values. (Parameter 'environment')");
    }
    // The download path fails the same way and logs at Error.
    EXPECT_EQ(update->DownloadAndInstall("Quorvane", "1.2.3"), Services::InstallOutcome::DownloadFailed);
    EXPECT_TRUE(graph.sink->Contains(LogLevel::Error, "Failed to download and install update for Quorvane"));
}
