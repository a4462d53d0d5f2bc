#pragma once
// Checking detached signatures in minisign's format with libsodium.
//
// A public key is the base64 of "Ed", an 8-byte key id and the 32-byte Ed25519 key; it may be given as that
// one line or as a whole ".pub" file (its "untrusted comment:" line is skipped). A signature file has four
// lines: "untrusted comment: …", the base64 of the 2-byte algorithm, the key id and the 64-byte signature,
// "trusted comment: …", and the base64 of the 64-byte global signature. Only the prehashed algorithm "ED" is
// accepted: its signature covers the BLAKE2b-512 hash of the file, so the file is hashed while it streams in.
// The global signature covers the signature followed by the trusted comment's text, so the trusted comment
// is as trustworthy as the file.
//
// All functions are pure and thread-safe. Parsing throws FormatException with the reason.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Tallowmere::UpdateClient::Services {

struct MinisignPublicKey {
    std::array<unsigned char, 8> KeyId{};
    std::array<unsigned char, 32> Key{};

    static MinisignPublicKey Parse(std::string_view text);
    /// The key id as minisign shows it: 16 upper-case hexadecimal digits, last byte first.
    std::string KeyIdText() const;
};

struct MinisignSignature {
    std::array<unsigned char, 2> Algorithm{};
    std::array<unsigned char, 8> KeyId{};
    std::array<unsigned char, 64> Signature{};
    std::string TrustedComment; // without "trusted comment: " and the line break
    std::array<unsigned char, 64> GlobalSignature{};

    /// Refuses a text that is not exactly the four lines above (a final line break, and CR LF line ends, are
    /// allowed), lines that are not base64 of the right length, and an algorithm other than "ED".
    static MinisignSignature Parse(std::string_view text);
};

using Blake2b512Digest = std::array<unsigned char, 64>;

/// Incremental BLAKE2b with a 64-byte digest and no key. Not thread-safe; one per stream of bytes.
class Blake2b512 {
public:
    Blake2b512();
    ~Blake2b512();
    Blake2b512(const Blake2b512&) = delete;
    Blake2b512& operator=(const Blake2b512&) = delete;

    void Update(std::string_view bytes);
    /// Ends the stream.
    Blake2b512Digest Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

class MinisignVerifier {
public:
    enum class Verdict {
        Valid,
        OtherKey,              // made with another key (the key ids differ)
        FileMismatch,          // the signature does not cover this file
        TrustedCommentMismatch // the trusted comment was changed after signing
    };

    explicit MinisignVerifier(MinisignPublicKey key) : m_key(key) {}

    /// `fileHash` is the BLAKE2b-512 hash of the signed file.
    Verdict Verify(const MinisignSignature& signature, const Blake2b512Digest& fileHash) const;

private:
    MinisignPublicKey m_key;
};

} // namespace Tallowmere::UpdateClient::Services
