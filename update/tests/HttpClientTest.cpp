#include "update/http/HttpClient.h"

#include "LocalServer.h"
#include "platform/Exceptions.h"
#include "tests/support/ThrowsMessage.h"
#include "update/http/HttpExceptions.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <future>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

using namespace Tallowmere::UpdateClient::Http;
using Quorvane::UpdateTests::LocalServer;

namespace {

// Records what the client hands to its logging hook.
struct RecordingLogger final : IHttpClientLogger {
    struct Call {
        std::string What; // "start", "stop", "failed"
        std::string Uri;
        int Status = 0;
        std::exception_ptr Error;
    };
    std::vector<Call> Calls;
    std::any LogRequestStart(const HttpRequestMessage& request) override {
        Calls.push_back({"start", request.RequestUri, 0, nullptr});
        return {};
    }
    void LogRequestStop(const std::any&, const HttpRequestMessage& request,
                        const HttpResponseMessage& response, std::chrono::nanoseconds) override {
        Calls.push_back({"stop", request.RequestUri, response.StatusCode, nullptr});
    }
    void LogRequestFailed(const std::any&, const HttpRequestMessage& request, const HttpResponseMessage*,
                          std::exception_ptr error, std::chrono::nanoseconds) override {
        Calls.push_back({"failed", request.RequestUri, 0, error});
    }
};

class HttpClientTest : public ::testing::Test {
protected:
    HttpClient Client(std::chrono::milliseconds timeout = std::chrono::seconds(20), bool plainHttp = true) {
        HttpClientOptions options;
        options.BaseAddress = server.BaseAddress();
        options.Timeout = timeout;
        options.AllowPlainHttp = plainHttp;
        return HttpClient(options, {logger});
    }
    static HttpRequestMessage Get(std::string uri) {
        HttpRequestMessage request;
        request.RequestUri = std::move(uri);
        return request;
    }

    LocalServer server;
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
};

} // namespace

TEST_F(HttpClientTest, AddressesResolveAgainstTheBaseAddress) {
    const auto client = Client();
    const auto base = server.BaseAddress();
    EXPECT_EQ(client.ResolveAddress("https://other.example/a?b#c"), "https://other.example/a?b#c");
    EXPECT_EQ(client.ResolveAddress("/v1/update"), base + "/v1/update");
    EXPECT_EQ(client.ResolveAddress("files/setup.exe"), base + "/files/setup.exe");
    EXPECT_EQ(client.ResolveAddress(""), base);

    const HttpClient noBase(HttpClientOptions{}, {});
    EXPECT_THROW_MSG(noBase.ResolveAddress("/v1/update"), Platform::InvalidOperationException,
                     "An invalid request URI was provided. Either the request URI must be an absolute URI or "
                     "BaseAddress must be set.");
    EXPECT_THROW(noBase.ResolveAddress(""), Platform::InvalidOperationException);

    EXPECT_TRUE(HttpClient::IsAbsoluteAddress("https://x.example"));
    EXPECT_FALSE(HttpClient::IsAbsoluteAddress("/files/setup.exe"));
    EXPECT_FALSE(HttpClient::IsAbsoluteAddress(""));
}

TEST_F(HttpClientTest, APostSendsExactlyOurHeadersAndBody) {
    server.Post("/v1/update", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    auto client = Client();
    HttpRequestMessage request;
    request.Method = "POST";
    request.RequestUri = "/v1/update";
    request.Headers = {{"X-Correlation-Id", "c1"}, {"X-Session-Id", "s1"}};
    request.Content = HttpContent{"{\"a\":1}", "application/json", "utf-8"};
    const auto response = client.Send(request);

    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_EQ(response.Body, "{}");
    EXPECT_EQ(response.FindHeader("content-type"), "application/json");
    EXPECT_EQ(request.RequestUri, server.BaseAddress() + "/v1/update"); // resolved in place
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Method, "POST");
    EXPECT_EQ(seen[0].Body, "{\"a\":1}");
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/json; charset=utf-8");
    std::vector<std::string> names;
    for (const auto& [name, value] : seen[0].Headers)
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
            names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Length", "Content-Type", "Host", "X-Correlation-Id",
                                               "X-Session-Id"}));
    ASSERT_EQ(logger->Calls.size(), 2u);
    EXPECT_EQ(logger->Calls[0].What, "start");
    EXPECT_EQ(logger->Calls[0].Uri, server.BaseAddress() + "/v1/update");
    EXPECT_EQ(logger->Calls[1].What, "stop");
    EXPECT_EQ(logger->Calls[1].Status, 200);
}

TEST_F(HttpClientTest, AnErrorStatusIsAnAnswerWithItsBody) {
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such file", "text/plain");
    });
    auto client = Client();
    auto request = Get("/missing");
    const auto response = client.Send(request);
    EXPECT_EQ(response.StatusCode, 404);
    EXPECT_EQ(response.Body, "no such file");
    EXPECT_FALSE(response.IsSuccessStatusCode());
    EXPECT_THROW_MSG(response.EnsureSuccessStatusCode(), HttpRequestException,
                     "Response status code does not indicate success: 404 (Not Found).");
    ASSERT_EQ(logger->Calls.size(), 2u);
    EXPECT_EQ(logger->Calls[1].Status, 404);
}

TEST_F(HttpClientTest, RefusedSchemesNeverReachTheNetwork) {
    server.Get("/x",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    struct Case {
        std::string Address;
        bool PlainHttp;
    };
    const Case cases[] = {
        {server.BaseAddress() + "/x", false}, // plain http outside tests
        {"file:///etc/passwd", true},
        {"ftp://127.0.0.1:" + std::to_string(server.Port()) + "/x", true},
        {"gopher://127.0.0.1/x", true},
    };
    for (const auto& c : cases) {
        logger->Calls.clear();
        auto client = Client(std::chrono::seconds(20), c.PlainHttp);
        auto request = Get(c.Address);
        EXPECT_THROW(client.Send(request), HttpRequestException) << c.Address;
        ASSERT_EQ(logger->Calls.size(), 2u);
        EXPECT_EQ(logger->Calls[1].What, "failed"); // the refusal is logged as a failed request
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyToAllowedSchemes) {
    server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/here"); });
    server.Get("/here", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("arrived", "text/plain");
    });
    server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
    });
    server.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    auto client = Client();

    auto moved = Get("/moved");
    const auto response = client.Send(moved);
    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_EQ(response.Body, "arrived");

    for (const char* path : {"/to-file", "/loop"}) {
        logger->Calls.clear();
        auto request = Get(path);
        EXPECT_THROW(client.Send(request), HttpRequestException) << path;
        ASSERT_EQ(logger->Calls.size(), 2u);
        EXPECT_EQ(logger->Calls[1].What, "failed") << path;
    }
}

TEST_F(HttpClientTest, BodiesOverTheLimitFailWhateverTheirFraming) {
    const std::string big(5000, 'x');
    server.Get("/sized",
               [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "text/plain"); });
    server.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            for (int i = 0; i < 5; ++i)
                sink.write(big.data(), 1000);
            sink.done();
            return true;
        });
    });
    auto client = Client();
    for (const char* path : {"/sized", "/chunked"}) {
        auto request = Get(path);
        request.MaxBufferedContentBytes = 4096;
        EXPECT_THROW_MSG(
            client.Send(request), HttpRequestException,
            "Cannot write more bytes to the buffer than the configured maximum buffer size: 4096.");
        auto streamed = Get(path);
        streamed.MaxStreamedContentBytes = 4096;
        std::size_t got = 0;
        streamed.ContentSink = [&](std::string_view bytes) { got += bytes.size(); };
        EXPECT_THROW(client.Send(streamed), HttpRequestException) << path;
        EXPECT_LE(got, 4096u);
    }
    // At the limit is fine, and a sink receives the whole body in order.
    auto exact = Get("/sized");
    exact.MaxBufferedContentBytes = 5000;
    EXPECT_EQ(client.Send(exact).Body, big);
    auto sunk = Get("/chunked");
    std::string collected;
    sunk.ContentSink = [&](std::string_view bytes) { collected.append(bytes); };
    EXPECT_TRUE(client.Send(sunk).Body.empty());
    EXPECT_EQ(collected, big);
}

// An error answer's status is judged before its body's length, with a sink or without: the answer is given
// with the first bytes of its body up to the buffered limit, however long the body, while a success answer
// over its limit still fails.
TEST_F(HttpClientTest, AnErrorAnswerIsGivenWhateverTheLengthOfItsBody) {
    // Static: the server may still be writing a page the client has cut when the test ends.
    static const std::string page(1024 * 1024, 'e');
    server.Get("/sized/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content(page, "text/html");
    });
    server.Get("/chunked/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& out) {
            for (std::size_t at = 0; at < page.size(); at += 4096)
                if (!out.write(page.data() + at, 4096))
                    return false;
            out.done();
            return true;
        });
    });
    auto client = Client();
    for (const std::string framing : {"/sized/", "/chunked/"}) {
        for (const int status : {404, 500}) {
            for (const bool sink : {true, false}) {
                const std::string name = framing + std::to_string(status) + (sink ? " to a sink" : "");
                auto request = Get(framing + std::to_string(status));
                request.MaxBufferedContentBytes = 64 * 1024;
                std::size_t streamed = 0;
                if (sink)
                    request.ContentSink = [&](std::string_view bytes) { streamed += bytes.size(); };
                const auto response = client.Send(request);
                EXPECT_EQ(response.StatusCode, status) << name;
                EXPECT_EQ(response.Body, page.substr(0, 64 * 1024)) << name;
                EXPECT_TRUE(response.BodyCut) << name;
                EXPECT_EQ(streamed, 0u) << name;
            }
        }
        auto success = Get(framing + "200");
        success.MaxStreamedContentBytes = 64 * 1024;
        success.ContentSink = [](std::string_view) {};
        EXPECT_THROW_MSG(
            client.Send(success), HttpRequestException,
            "Cannot write more bytes to the buffer than the configured maximum buffer size: 65536.");
    }
}

// Once an error answer's headers are in, its outcome is decided: a body that trickles is read for the
// client's ErrorBodyTime and the answer given with what came, in either time-out scope, with a sink or
// without; a redirect is followed at its headers, its body never waited for. The body trickles for far
// longer than that, so a client that waits for it runs into the time-out or takes that long.
TEST_F(HttpClientTest, AnAnswerOutsideSuccessIsDecidedByItsHeadersNotItsBodysPace) {
    const auto dripFor = std::chrono::seconds(40);
    server.Get("/drip/(\\d+)", [&](const httplib::Request& req, httplib::Response& res) {
        server.Dripping(std::stoi(req.matches[1]), std::chrono::milliseconds(200), dripFor)(req, res);
    });
    server.Get("/moved", [&](const httplib::Request& req, httplib::Response& res) {
        server.Dripping(302, std::chrono::milliseconds(200), dripFor)(req, res);
        res.set_header("Location", "/done");
    });
    server.Get("/done", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("done", "text/plain");
    });
    struct Case {
        std::string Path;
        HttpTimeoutScope Scope;
        bool Sink;
        bool StayOnOrigin;
    };
    std::vector<Case> cases;
    for (const auto scope : {HttpTimeoutScope::WholeRequest, HttpTimeoutScope::HeadersAndSilence})
        for (const bool sink : {false, true}) {
            for (const char* path : {"/drip/404", "/drip/403", "/drip/500"})
                cases.push_back({path, scope, sink, false});
            for (const bool stayOnOrigin : {false, true})
                cases.push_back({"/moved", scope, sink, stayOnOrigin});
        }
    HttpClientOptions options;
    options.BaseAddress = server.BaseAddress();
    options.AllowPlainHttp = true;
    options.Timeout = std::chrono::seconds(20);
    options.ErrorBodyTime = std::chrono::seconds(1);
    struct Result {
        std::optional<HttpResponseMessage> Response;
        std::string Sunk;
        std::string Failure;
        std::chrono::steady_clock::duration Took{};
    };
    // All at once, each with its own client: a client that waits for the bodies fails in one time-out.
    std::vector<std::future<Result>> results;
    for (const auto& c : cases)
        results.push_back(std::async(std::launch::async, [&options, c] {
            HttpClient client(options, {});
            Result r;
            auto request = Get(c.Path);
            request.TimeoutScope = c.Scope;
            request.RedirectsStayOnOrigin = c.StayOnOrigin;
            if (c.Sink)
                request.ContentSink = [&r](std::string_view bytes) { r.Sunk.append(bytes); };
            const auto start = std::chrono::steady_clock::now();
            try {
                r.Response = client.Send(request);
            } catch (const std::exception& e) {
                r.Failure = e.what();
            }
            r.Took = std::chrono::steady_clock::now() - start;
            return r;
        }));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const std::string name = c.Path +
                                 (c.Scope == HttpTimeoutScope::WholeRequest ? " whole" : " silence") +
                                 (c.Sink ? " to a sink" : "") + (c.StayOnOrigin ? " on its origin" : "");
        const Result r = results[i].get();
        ASSERT_TRUE(r.Response) << name << ": " << r.Failure;
        EXPECT_LT(r.Took, std::chrono::seconds(15)) << name;
        if (c.Path == "/moved") {
            EXPECT_EQ(r.Response->StatusCode, 200) << name;
            EXPECT_EQ(c.Sink ? r.Sunk : r.Response->Body, "done") << name;
            continue;
        }
        EXPECT_EQ(r.Response->StatusCode, std::stoi(c.Path.substr(6))) << name;
        EXPECT_TRUE(r.Response->BodyCut) << name;
        EXPECT_EQ(r.Response->Body.find_first_not_of('x'), std::string::npos) << name;
        EXPECT_TRUE(r.Sunk.empty()) << name;
    }
}

TEST_F(HttpClientTest, ASinkThatThrowsEndsTheRequestWithItsException) {
    server.Get(
        "/f", [](const httplib::Request&, httplib::Response& res) { res.set_content("data", "text/plain"); });
    auto client = Client();
    auto request = Get("/f");
    request.ContentSink = [](std::string_view) { throw Platform::IOException("disk full"); };
    EXPECT_THROW_MSG(client.Send(request), Platform::IOException, "disk full");
    ASSERT_EQ(logger->Calls.size(), 2u);
    EXPECT_EQ(logger->Calls[1].What, "stop"); // the answer had arrived; only its body failed
}

TEST_F(HttpClientTest, ASlowServerRunsIntoTheTimeOut) {
    server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        server.HoldUntilReleased();
        res.set_content("late", "text/plain");
    });
    auto client = Client(std::chrono::milliseconds(200));
    auto request = Get("/slow");
    EXPECT_THROW_MSG(
        client.Send(request), TaskCanceledException,
        "The request was canceled due to the configured HttpClient.Timeout of 0.2 seconds elapsing.");
    ASSERT_EQ(logger->Calls.size(), 2u);
    EXPECT_EQ(logger->Calls[1].What, "failed");
}

TEST_F(HttpClientTest, ATrickleOfBodyBytesIsBoundedByTheSameTimeOut) {
    server.Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            sink.write("x", 1);
            server.HoldUntilReleased();
            sink.done();
            return true;
        });
    });
    auto client = Client(std::chrono::milliseconds(300));
    auto request = Get("/trickle");
    EXPECT_THROW(client.Send(request), TaskCanceledException);
    ASSERT_EQ(logger->Calls.size(), 2u);
    EXPECT_EQ(logger->Calls[1].What, "stop"); // headers had come; the time-out hit the body
}

// A download's time-out bounds the wait for its headers and each silence in its body, never its length: on a
// slow link a body that keeps arriving takes as long as it takes, and only a stalled one fails.
TEST_F(HttpClientTest, ADownloadsTimeOutBoundsItsSilencesNotItsLength) {
    // 25 pieces a tenth of a second apart: longer than the time-out in all, far shorter between pieces.
    const std::string piece(100, 'x');
    constexpr int Pieces = 25;
    server.Get("/steady", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(piece.size() * Pieces, "application/octet-stream",
                                 [&](std::size_t, std::size_t, httplib::DataSink& out) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                     return out.write(piece.data(), piece.size());
                                 });
    });
    server.Get("/no-headers", [&](const httplib::Request&, httplib::Response& res) {
        server.HoldUntilReleased();
        res.set_content("late", "text/plain");
    });
    server.Get("/stalls", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            sink.write("x", 1);
            server.HoldUntilReleased();
            sink.done();
            return true;
        });
    });
    struct Case {
        const char* Path;
        HttpTimeoutScope Scope;
        std::string Failure; // the TaskCanceledException's message; empty when the whole body arrives
        const char* Logged;  // the logging hook's last call
    };
    const std::string timedOut =
        "The request was canceled due to the configured HttpClient.Timeout of 2 seconds elapsing.";
    const Case cases[] = {
        {"/steady", HttpTimeoutScope::HeadersAndSilence, "", "stop"},
        {"/steady", HttpTimeoutScope::WholeRequest, timedOut, "stop"}, // the update request's own bound
        {"/no-headers", HttpTimeoutScope::HeadersAndSilence, timedOut, "failed"},
        {"/stalls", HttpTimeoutScope::HeadersAndSilence,
         "The response stalled: nothing arrived for the configured HttpClient.Timeout of 2 seconds.", "stop"},
    };
    auto client = Client(std::chrono::seconds(2));
    for (const auto& c : cases) {
        logger->Calls.clear();
        auto request = Get(c.Path);
        request.TimeoutScope = c.Scope;
        std::string received;
        request.ContentSink = [&](std::string_view bytes) { received.append(bytes); };
        if (c.Failure.empty()) {
            EXPECT_EQ(client.Send(request).StatusCode, 200) << c.Path;
            EXPECT_EQ(received.size(), piece.size() * Pieces) << c.Path;
        } else {
            EXPECT_THROW_MSG(client.Send(request), TaskCanceledException, c.Failure);
        }
        ASSERT_EQ(logger->Calls.size(), 2u) << c.Path;
        EXPECT_EQ(logger->Calls[1].What, c.Logged) << c.Path;
    }
}

TEST_F(HttpClientTest, CancellationEndsAWaitingRequest) {
    server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        server.HoldUntilReleased();
        res.set_content("late", "text/plain");
    });
    auto client = Client();
    std::stop_source stop;
    auto request = Get("/slow");
    auto sent = std::async(std::launch::async, [&] { return client.Send(request, stop.get_token()); });
    while (server.Requests().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.request_stop();
    EXPECT_THROW(sent.get(), Platform::OperationCanceledException);

    std::stop_source already;
    already.request_stop();
    auto second = Get("/slow");
    EXPECT_THROW(client.Send(second, already.get_token()), Platform::OperationCanceledException);
}

namespace {

// An environment variable set (or unset, for none) until the end of the scope, then restored.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value) : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str()))
            m_old = old;
        Set(value);
    }
    ~ScopedEnv() { Set(m_old ? m_old->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const char* value) const {
        if (value)
            ::setenv(m_name.c_str(), value, 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Whether this machine connects to `address` (an IPv6 address) at `port` directly.
bool Connects(const char* address, int port) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<std::uint16_t>(port));
    const bool connects = ::inet_pton(AF_INET6, address, &to.sin6_addr) == 1 &&
                          ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::close(fd);
    return connects;
}

} // namespace

// With a proxy set, all of loopback goes direct in every spelling (127.0.0.1 and any other 127.x address,
// localhost, ::1, IPv4-mapped loopback, a redirect to one of them), and the hosts the user's no_proxy list
// exempts do as well: loopback is added to the list rather than put in its place.
TEST_F(HttpClientTest, TheUsersNoProxyListIsKeptAndAllOfLoopbackAdded) {
    std::unique_ptr<LocalServer> otherLoopback;
    try {
        otherLoopback = std::make_unique<LocalServer>(LocalServer::OnHost{"127.0.0.2"});
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << e.what();
    }
    std::unique_ptr<LocalServer> ipv6Loopback;
    try {
        ipv6Loopback = std::make_unique<LocalServer>(LocalServer::OnHost{"::1"});
    } catch (const std::runtime_error&) { // a machine without IPv6: the rows for ::1 are left out
    }
    for (LocalServer* s : {&server, otherLoopback.get(), ipv6Loopback.get()})
        if (s)
            s->Get("/f", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("direct", "text/plain");
            });
    const std::string port = std::to_string(server.Port());
    const std::string otherPort = std::to_string(otherLoopback->Port());
    // Addresses on loopback, each answered "direct".
    std::vector<std::string> loopback = {server.BaseAddress() + "/f", otherLoopback->BaseAddress() + "/f",
                                         "http://localhost:" + port + "/f", "http://127.1:" + port + "/f"};
    // IPv4-mapped loopback, where IPv6 sockets reach IPv4 ones (as on every Linux with IPv6).
    if (Connects("::ffff:127.0.0.1", server.Port())) {
        for (const char* host : {"[::ffff:127.0.0.1]", "[::FFFF:127.0.0.1]", "[::ffff:7f00:1]"})
            loopback.push_back("http://" + std::string(host) + ":" + port + "/f");
        loopback.push_back("http://[::ffff:127.0.0.2]:" + otherPort + "/f");
        // A redirect is a request of its own, and is not proxied either.
        server.Get("/to-mapped", [otherPort](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://[::ffff:7f00:2]:" + otherPort + "/f");
        });
        loopback.push_back(server.BaseAddress() + "/to-mapped");
    }
    if (ipv6Loopback) {
        const std::string v6Port = std::to_string(ipv6Loopback->Port());
        for (const char* host : {"[::1]", "[0:0:0:0:0:0:0:1]", "[::0:1]"})
            loopback.push_back("http://" + std::string(host) + ":" + v6Port + "/f");
    }
    // On Linux 0.0.0.0 reaches this machine's loopback, yet it is no loopback address: only the user's list
    // exempts it.
    const std::string unspecified = "http://0.0.0.0:" + std::to_string(server.Port()) + "/f";
    // A proxy that nobody answers: whatever is sent through it fails.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(Quorvane::UpdateTests::UnusedPort());
    ScopedEnv httpProxy("http_proxy", proxy.c_str());
    ScopedEnv lower("no_proxy", nullptr);
    ScopedEnv upper("NO_PROXY", nullptr);
    struct Case {
        const ScopedEnv& Variable;
        const char* List; // none for no list
        bool ExemptedGoesDirect;
    };
    const Case cases[] = {
        {lower, nullptr, false}, // the proxy is in use; 0.0.0.0 is not ours to exempt
        {lower, "0.0.0.0", true}, {upper, "0.0.0.0", true}, {lower, " example.test, 0.0.0.0 ", true},
        {lower, "*", true},
    };
    auto client = Client();
    for (const auto& c : cases) {
        const std::string name = c.List ? c.List : "(none)";
        c.Variable.Set(c.List);
        // Loopback never goes through the proxy.
        for (const auto& address : loopback) {
            auto local = Get(address);
            try {
                EXPECT_EQ(client.Send(local).Body, "direct") << name << ", " << address;
            } catch (const HttpRequestException& e) {
                ADD_FAILURE() << name << ", " << address << ": " << e.what();
            }
        }
        auto other = Get(unspecified);
        if (c.ExemptedGoesDirect)
            EXPECT_EQ(client.Send(other).Body, "direct") << name;
        else
            EXPECT_THROW(client.Send(other), HttpRequestException) << name;
        c.Variable.Set(nullptr);
    }
}

TEST_F(HttpClientTest, NoListenerIsAConnectionFailure) {
    HttpClientOptions options;
    options.BaseAddress = "http://127.0.0.1:" + std::to_string(Quorvane::UpdateTests::UnusedPort());
    options.AllowPlainHttp = true;
    HttpClient client(options, {logger});
    auto request = Get("/v1/update");
    EXPECT_THROW(client.Send(request), HttpRequestException);
    ASSERT_EQ(logger->Calls.size(), 2u);
    EXPECT_EQ(logger->Calls[1].What, "failed");
    EXPECT_TRUE(logger->Calls[1].Error);
}
