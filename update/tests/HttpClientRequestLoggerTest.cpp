#include "update/logging/HttpClientRequestLogger.h"

#include "LocalServer.h"
#include "platform/logging/CapturingSink.h"
#include "update/http/HttpClient.h"

#include <gtest/gtest.h>

using namespace Tallowmere::UpdateClient;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;

namespace {
Http::HttpRequestMessage Request(std::string method, std::string uri) {
    Http::HttpRequestMessage request;
    request.Method = std::move(method);
    request.RequestUri = std::move(uri);
    return request;
}
} // namespace

TEST(HttpClientRequestLogger, AnAnswerIsDebugBelow400AndWarningFrom400) {
    const std::pair<int, LogLevel> cases[] = {{200, LogLevel::Debug},   {304, LogLevel::Debug},
                                              {399, LogLevel::Debug},   {400, LogLevel::Warning},
                                              {404, LogLevel::Warning}, {500, LogLevel::Warning}};
    for (const auto& [status, level] : cases) {
        auto [logger, sink] = CapturingSink::Create(Logging::HttpClientRequestLogger::Category);
        Logging::HttpClientRequestLogger requestLogger(logger);
        const auto request = Request("POST", "https://updates.example/v1/update");
        Http::HttpResponseMessage response;
        response.StatusCode = status;
        EXPECT_FALSE(requestLogger.LogRequestStart(request).has_value()); // no context, nothing logged
        requestLogger.LogRequestStop({}, request, response, std::chrono::microseconds(12345));
        const auto events = sink->Events();
        ASSERT_EQ(events.size(), 1u) << status;
        const auto& e = events[0];
        EXPECT_EQ(e.Level, level) << status;
        EXPECT_EQ(e.Category, "Tallowmere.UpdateClient.Logging.HttpClientRequestLogger");
        EXPECT_EQ(e.MessageTemplate, "HTTP {Method} {Uri} responded {StatusCode} in {ElapsedMs:F1}ms");
        EXPECT_EQ(*e.Find("Method"), Platform::Logging::LogValue(std::string("POST")));
        EXPECT_EQ(*e.Find("Uri"),
                  Platform::Logging::LogValue(std::string("https://updates.example/v1/update")));
        EXPECT_EQ(*e.Find("StatusCode"), Platform::Logging::LogValue(std::int64_t{status}));
        EXPECT_DOUBLE_EQ(std::get<double>(*e.Find("ElapsedMs")), 12.345);
        EXPECT_FALSE(e.Exception);
    }
}

TEST(HttpClientRequestLogger, AFailureIsAnErrorWithTheException) {
    auto [logger, sink] = CapturingSink::Create();
    Logging::HttpClientRequestLogger requestLogger(logger);
    const auto error = std::make_exception_ptr(std::runtime_error("refused"));
    requestLogger.LogRequestFailed({}, Request("GET", "https://cdn.example/setup.exe"), nullptr, error,
                                   std::chrono::milliseconds(3));
    const auto events = sink->Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Level, LogLevel::Error);
    EXPECT_EQ(events[0].MessageTemplate, "HTTP {Method} {Uri} failed after {ElapsedMs:F1}ms");
    EXPECT_EQ(events[0].Exception, error);
    EXPECT_DOUBLE_EQ(std::get<double>(*events[0].Find("ElapsedMs")), 3.0);
}

TEST(HttpClientRequestLogger, AddressesAreLoggedWithoutCredentialsOrQueryValues) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://updates.example/v1/update", "https://updates.example/v1/update"},
        {"https://user:secret@cdn.example/a.exe", "https://cdn.example/a.exe"},
        {"https://cdn.example/a.exe?X-Signature=abc&Expires=1", "https://cdn.example/a.exe?*"},
        {"https://cdn.example:8443/a%20b.exe#frag", "https://cdn.example:8443/a%20b.exe"},
    };
    for (const auto& [address, logged] : cases)
        EXPECT_EQ(Logging::HttpClientRequestLogger::LoggedAddress(address), logged) << address;
}

TEST(HttpClientRequestLogger, RealRequestsLogOneLineEach) {
    Quorvane::UpdateTests::LocalServer server;
    server.Get("/ok",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        server.HoldUntilReleased();
        res.status = 200;
    });
    auto [logger, sink] = CapturingSink::Create();
    Http::HttpClientOptions options;
    options.BaseAddress = server.BaseAddress();
    options.AllowPlainHttp = true;
    options.Timeout = std::chrono::milliseconds(200);
    Http::HttpClient client(options, {std::make_shared<Logging::HttpClientRequestLogger>(logger)});

    for (const char* path : {"/ok", "/gone", "/slow"}) {
        auto request = Request("GET", path);
        try {
            client.Send(request);
        } catch (const std::exception&) {
        }
    }
    const auto events = sink->Events();
    ASSERT_EQ(events.size(), 3u);
    const std::string base = server.BaseAddress();
    EXPECT_EQ(events[0].Level, LogLevel::Debug);
    EXPECT_EQ(std::get<std::string>(*events[0].Find("Uri")), base + "/ok");
    EXPECT_EQ(events[1].Level, LogLevel::Warning);
    EXPECT_EQ(std::get<std::int64_t>(*events[1].Find("StatusCode")), 500);
    EXPECT_EQ(events[2].Level, LogLevel::Error); // the time-out came before the answer's headers
    EXPECT_TRUE(events[2].Exception);
    EXPECT_GE(std::get<double>(*events[2].Find("ElapsedMs")), 150.0);
}
