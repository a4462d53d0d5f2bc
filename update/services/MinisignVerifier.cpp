/*
 * Parses minisign public keys and signature files into fixed-size byte arrays, hashes a file's
 * bytes with BLAKE2b-512 and checks a parsed signature against that hash with libsodium's Ed25519.
 * Callers parse the key and signature, feed the file through one Blake2b512, and pass its digest
 * to Verify. libsodium is started once, on first use by the hasher or the verifier.
 */
#include "update/services/MinisignVerifier.h"

#include "platform/Exceptions.h"

#include <sodium.h>

#include <mutex>
#include <vector>

namespace Tallowmere::UpdateClient::Services {
namespace {

void EnsureSodium() {
    static std::once_flag once;
    static int result = 0;
    // call_once runs sodium_init once per process; a failed result is kept, so every later call
    // throws as well.
    std::call_once(once, [] { result = sodium_init(); });
    if (result < 0)
        throw Platform::InvalidOperationException("The signature library could not start.");
}

// Strict base64 (the standard alphabet with padding) of exactly `N` bytes.
template <std::size_t N> bool DecodeExactly(std::string_view text, unsigned char (&out)[N]) {
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters are ignored; decoding fails when the text holds more than N bytes, and the
    // checks after it refuse a shorter result or characters left after the point where decoding
    // stopped.
    if (text.empty() || sodium_base642bin(out, N, text.data(), text.size(), nullptr, &length, &end,
                                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    return length == N && end == text.data() + text.size();
}

// Splits on LF and drops one trailing CR per line; a final line break adds no empty line, but
// empty lines in between are kept. Example: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto cut = text.find('\n');
        std::string_view line = text.substr(0, cut);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (cut == std::string_view::npos)
            break;
        text.remove_prefix(cut + 1);
    }
    return lines;
}

constexpr std::string_view UntrustedPrefix = "untrusted comment: ";
constexpr std::string_view TrustedPrefix = "trusted comment: ";

[[noreturn]] void Malformed(const std::string& why) {
    throw Platform::FormatException(why);
}

} // namespace

MinisignPublicKey MinisignPublicKey::Parse(std::string_view text) {
    std::string_view keyLine;
    int keyLines = 0;
    for (const auto line : Lines(text)) {
        // Blank and untrusted-comment lines are skipped, so a bare key line and a whole .pub file
        // both leave one key line; any other line raises the count above 1.
        if (line.empty() || line.substr(0, UntrustedPrefix.size()) == UntrustedPrefix)
            continue;
        keyLine = line;
        ++keyLines;
    }
    if (keyLines == 0)
        Malformed("No public key is given.");
    unsigned char raw[42];
    if (keyLines != 1 || !DecodeExactly(keyLine, raw))
        Malformed("The public key is not one line of base64 holding 42 bytes.");
    // Bytes 0-1 hold the algorithm tag, 2-9 the key id and 10-41 the Ed25519 key.
    if (raw[0] != 'E' || raw[1] != 'd')
        Malformed("The public key is not an Ed25519 key.");
    MinisignPublicKey key;
    std::copy(raw + 2, raw + 10, key.KeyId.begin());
    std::copy(raw + 10, raw + 42, key.Key.begin());
    return key;
}

std::string MinisignPublicKey::KeyIdText() const {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes go from last to first, so a key id stored as 01 02 … 08 shows as "0807060504030201".
    for (auto it = KeyId.rbegin(); it != KeyId.rend(); ++it) {
        out.push_back(Hex[*it >> 4]);
        out.push_back(Hex[*it & 0xF]);
    }
    return out;
}

MinisignSignature MinisignSignature::Parse(std::string_view text) {
    auto lines = Lines(text);
    // Only trailing empty lines are dropped, so an empty line before the fourth line makes the
    // count wrong.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.size() != 4)
        Malformed("A signature has 4 lines; this one has " + std::to_string(lines.size()) + ".");
    if (lines[0].substr(0, UntrustedPrefix.size()) != UntrustedPrefix)
        Malformed("The first line is not an untrusted comment.");
    if (lines[2].substr(0, TrustedPrefix.size()) != TrustedPrefix)
        Malformed("The third line is not a trusted comment.");

    MinisignSignature sig;
    unsigned char raw[74];
    if (!DecodeExactly(lines[1], raw))
        Malformed("The signature line is not base64 holding 74 bytes.");
    std::copy(raw, raw + 2, sig.Algorithm.begin());
    std::copy(raw + 2, raw + 10, sig.KeyId.begin());
    std::copy(raw + 10, raw + 74, sig.Signature.begin());
    // "Ed" is the form that is not prehashed, so it gets its own message apart from unknown tags.
    if (sig.Algorithm[0] != 'E' || sig.Algorithm[1] != 'D')
        Malformed(sig.Algorithm[0] == 'E' && sig.Algorithm[1] == 'd'
                      ? "The signature is not of the prehashed (ED) form."
                      : "The signature's algorithm is unknown.");

    unsigned char global[64];
    if (!DecodeExactly(lines[3], global))
        Malformed("The global signature line is not base64 holding 64 bytes.");
    std::copy(global, global + 64, sig.GlobalSignature.begin());
    // Kept exactly as given after the prefix; Verify checks these bytes, so even trailing spaces
    // count.
    sig.TrustedComment = std::string(lines[2].substr(TrustedPrefix.size()));
    return sig;
}

struct Blake2b512::State {
    crypto_generichash_state Hash{};
};

Blake2b512::Blake2b512() : m_state(std::make_unique<State>()) {
    EnsureSodium();
    if (crypto_generichash_init(&m_state->Hash, nullptr, 0, 64) != 0)
        throw Platform::InvalidOperationException("BLAKE2b is not available.");
}

Blake2b512::~Blake2b512() = default;

void Blake2b512::Update(std::string_view bytes) {
    crypto_generichash_update(&m_state->Hash, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
}

Blake2b512Digest Blake2b512::Finish() {
    Blake2b512Digest digest{};
    crypto_generichash_final(&m_state->Hash, digest.data(), digest.size());
    return digest;
}

MinisignVerifier::Verdict MinisignVerifier::Verify(const MinisignSignature& signature,
                                                   const Blake2b512Digest& fileHash) const {
    EnsureSodium();
    // The order of checks decides the verdict: a key-id mismatch comes before a bad file
    // signature, which comes before a changed trusted comment.
    if (signature.KeyId != m_key.KeyId)
        return Verdict::OtherKey;
    if (crypto_sign_verify_detached(signature.Signature.data(), fileHash.data(), fileHash.size(),
                                    m_key.Key.data()) != 0)
        return Verdict::FileMismatch;
    // The global signature covers the 64 signature bytes followed by the trusted comment text, so
    // both are joined into one buffer for the check.
    std::vector<unsigned char> signedComment(signature.Signature.begin(), signature.Signature.end());
    signedComment.insert(signedComment.end(), signature.TrustedComment.begin(),
                         signature.TrustedComment.end());
    if (crypto_sign_verify_detached(signature.GlobalSignature.data(), signedComment.data(),
                                    signedComment.size(), m_key.Key.data()) != 0)
        return Verdict::TrustedCommentMismatch;
    return Verdict::Valid;
}

} // namespace Tallowmere::UpdateClient::Services
