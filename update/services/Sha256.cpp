/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, either across several calls or in one.
 * The constructor creates and initializes a digest context that the object owns, Update adds bytes
 * to it, and FinishHex finalizes it and renders lower-case hex, so calls go in that order. Any
 * failing OpenSSL step throws InvalidOperationException.
 */
#include "update/services/Sha256.h"

#include "platform/Exceptions.h"

#include <openssl/evp.h>

namespace Tallowmere::UpdateClient::Services {

struct Sha256::Context {
    EVP_MD_CTX* Md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(Md); }
};

Sha256::Sha256() : m_context(std::make_unique<Context>()) {
    if (!m_context->Md || EVP_DigestInit_ex(m_context->Md, EVP_sha256(), nullptr) != 1)
        throw Platform::InvalidOperationException("SHA-256 is not available.");
}

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
    if (EVP_DigestUpdate(m_context->Md, bytes.data(), bytes.size()) != 1)
        throw Platform::InvalidOperationException("SHA-256 could not take more data.");
}

std::string Sha256::FinishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context->Md, digest, &length) != 1)
        throw Platform::InvalidOperationException("SHA-256 could not finish.");
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0xA7 gives 'a' then '7', so a 32-byte SHA-256 digest yields 64
        // characters.
        out.push_back(Hex[digest[i] >> 4]);
        out.push_back(Hex[digest[i] & 0xF]);
    }
    return out;
}

std::string Sha256::HashHex(std::string_view bytes) {
    Sha256 h;
    h.Update(bytes);
    return h.FinishHex();
}

} // namespace Tallowmere::UpdateClient::Services
