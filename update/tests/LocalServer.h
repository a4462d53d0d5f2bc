#pragma once
// A server on 127.0.0.1 for tests, plain HTTP or HTTPS, with every request it received recorded before it is
// answered.
#include <httplib.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Quorvane::UpdateTests {

struct RecordedRequest {
    std::string Method;
    std::string Path; // with the query, as sent
    std::multimap<std::string, std::string, httplib::detail::ci> Headers;
    std::string Body;

    std::string Header(const std::string& name) const {
        const auto it = Headers.find(name);
        return it == Headers.end() ? std::string() : it->second;
    }
};

class LocalServer {
public:
    /// A loopback address other than 127.0.0.1 (all of 127.0.0.0/8 is loopback on Linux), or ::1.
    struct OnHost {
        std::string Address;
    };

    /// A plain-HTTP server.
    LocalServer() : LocalServer(std::make_unique<httplib::Server>(), "http") {}
    /// A plain-HTTP server on another loopback address; throws when it cannot listen there.
    explicit LocalServer(OnHost host)
        : LocalServer(std::make_unique<httplib::Server>(), "http", host.Address) {}
    /// An HTTPS server with the PEM certificate (chain) and key in these files.
    LocalServer(const std::string& certificateFile, const std::string& keyFile)
        : LocalServer(std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str()),
                      "https") {}
    ~LocalServer() {
        Release();
        m_server->stop();
        m_thread.join();
    }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    /// Routes with every request recorded (body included) before the handler answers it.
    void Get(const std::string& pattern, httplib::Server::Handler handler) {
        m_server->Get(pattern, Recording(std::move(handler)));
    }
    void Post(const std::string& pattern, httplib::Server::Handler handler) {
        m_server->Post(pattern, Recording(std::move(handler)));
    }
    int Port() const { return m_port; }
    std::string BaseAddress() const {
        const bool ipv6 = m_host.find(':') != std::string::npos;
        return m_scheme + "://" + (ipv6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port);
    }

    std::vector<RecordedRequest> Requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    /// For slow handlers: waits until the test ends (or `limit` passes), so the server can stop at once.
    void HoldUntilReleased(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(m_mutex);
        m_released.wait_for(lock, limit, [this] { return m_isReleased; });
    }
    /// A handler that answers `status` with a body of one byte every `gap`, for `length` in all, so that a
    /// client that waits for the whole body waits that long; it ends at once when the test ends.
    httplib::Server::Handler Dripping(int status, std::chrono::milliseconds gap,
                                      std::chrono::milliseconds length) {
        return [this, status, gap, length](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            const auto start = std::chrono::steady_clock::now();
            res.set_chunked_content_provider(
                "text/html", [this, gap, length, start](size_t, httplib::DataSink& out) {
                    HoldUntilReleased(gap);
                    if (IsReleased() || std::chrono::steady_clock::now() - start > length)
                        out.done();
                    else if (!out.write("x", 1))
                        return false;
                    return true;
                });
        };
    }

    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_isReleased = true;
        }
        m_released.notify_all();
    }

private:
    bool IsReleased() const {
        std::lock_guard lock(m_mutex);
        return m_isReleased;
    }

    LocalServer(std::unique_ptr<httplib::Server> server, std::string scheme, std::string host = "127.0.0.1")
        : m_server(std::move(server)), m_scheme(std::move(scheme)), m_host(std::move(host)) {
        if (!m_server->is_valid())
            throw std::runtime_error("The test server could not start (its certificate or key is unusable).");
        m_port = m_server->bind_to_any_port(m_host);
        if (m_port <= 0)
            throw std::runtime_error("The test server could not listen on " + m_host + ".");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // stop() does nothing until the accept loop runs, so a server stopped too early would never end.
        while (!m_server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    httplib::Server::Handler Recording(httplib::Server::Handler handler) {
        return [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m_mutex);
                RecordedRequest r{req.method, req.target, {}, req.body};
                for (const auto& [name, value] : req.headers)
                    r.Headers.emplace(name, value);
                m_requests.push_back(std::move(r));
            }
            handler(req, res);
        };
    }

    std::unique_ptr<httplib::Server> m_server;
    std::string m_scheme;
    std::string m_host;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_isReleased = false;
    std::vector<RecordedRequest> m_requests;
};

/// A port on 127.0.0.1 that nothing listens on (bound, never listened on, and closed again).
inline int UnusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace Quorvane::UpdateTests
