#include "update/http/HttpClientFactory.h"

#include <gtest/gtest.h>

using namespace Tallowmere::UpdateClient::Http;

namespace {
struct NamedLogger final : IHttpClientLogger {
    explicit NamedLogger(std::string n) : Name(std::move(n)) {}
    std::string Name;
    std::any LogRequestStart(const HttpRequestMessage&) override { return {}; }
    void LogRequestStop(const std::any&, const HttpRequestMessage&, const HttpResponseMessage&,
                        std::chrono::nanoseconds) override {}
    void LogRequestFailed(const std::any&, const HttpRequestMessage&, const HttpResponseMessage*,
                          std::exception_ptr, std::chrono::nanoseconds) override {}
};
} // namespace

TEST(HttpClientFactory, DefaultsApplyFirstThenTheNamedConfigurationEachTimeAClientIsMade) {
    HttpClientFactory factory;
    int made = 0;
    factory.ConfigureHttpClientDefaults([](HttpClientBuilder& b) {
        b.ConfigureHttpClient([](HttpClientOptions& o) {
            o.BaseAddress = "https://default.example";
            o.Timeout = std::chrono::seconds(5);
        });
    });
    factory.AddHttpClient("UpdateService", [&](HttpClientOptions& o) {
        ++made;
        o.BaseAddress = "https://named.example";
    });
    EXPECT_EQ(made, 0); // nothing runs at registration
    const auto named = factory.CreateClient("UpdateService");
    EXPECT_EQ(named.Options().BaseAddress, "https://named.example");
    EXPECT_EQ(named.Options().Timeout, std::chrono::seconds(5));
    factory.CreateClient("UpdateService");
    EXPECT_EQ(made, 2);
    EXPECT_EQ(factory.CreateClient("Other").Options().BaseAddress, "https://default.example");
    // Unconfigured values keep the client's defaults: 100 s, 2 GiB - 1, https only.
    const auto plain = HttpClientFactory().CreateClient("x");
    EXPECT_EQ(plain.Options().Timeout, std::chrono::seconds(100));
    EXPECT_EQ(plain.Options().MaxResponseContentBufferSize, 2147483647u);
    EXPECT_FALSE(plain.Options().AllowPlainHttp);
}

TEST(HttpClientFactory, RemovingLoggersDropsThoseAddedBeforeAndLoggersAreMadePerClient) {
    HttpClientFactory factory;
    int made = 0;
    factory.ConfigureHttpClientDefaults(
        [](HttpClientBuilder& b) { b.AddLogger([] { return std::make_shared<NamedLogger>("built-in"); }); });
    factory.ConfigureHttpClientDefaults([&](HttpClientBuilder& b) {
        b.RemoveAllLoggers().AddLogger([&] {
            ++made;
            return std::make_shared<NamedLogger>("ours");
        });
    });
    factory.CreateClient("a");
    factory.CreateClient("b");
    EXPECT_EQ(made, 2);
}

TEST(HttpClientFactory, AFailingConfigurationStepFailsTheCreation) {
    HttpClientFactory factory;
    factory.AddHttpClient("bad", [](HttpClientOptions&) { throw std::runtime_error("no address"); });
    EXPECT_THROW(factory.CreateClient("bad"), std::runtime_error);
    EXPECT_NO_THROW(factory.CreateClient("good"));
}
