#pragma once
// Incremental SHA-256 (OpenSSL's), for checking a downloaded file against the hash its server announced.
#include <memory>
#include <string>
#include <string_view>

namespace Tallowmere::UpdateClient::Services {

/// Not thread-safe; one per stream of bytes.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(std::string_view bytes);
    /// The hash of everything given so far, as 64 lower-case hexadecimal digits. Ends the stream.
    std::string FinishHex();

    static std::string HashHex(std::string_view bytes);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace Tallowmere::UpdateClient::Services
