/*
 * Checks that minisign keys and signature files parse from the forms minisign writes, that bad
 * ones throw FormatException with a fixed message, and that a parsed signature verifies against a
 * digest. Signatures come from Sign, so each test reads real minisign output made with the trusted
 * test key.
 */
#include "update/services/MinisignVerifier.h"

#include "Signing.h"
#include "platform/Exceptions.h"
#include "tests/support/ThrowsMessage.h"

#include <gtest/gtest.h>

using namespace Tallowmere::UpdateClient::Services;
using Quorvane::UpdateTests::PublicKeyOf;
using Quorvane::UpdateTests::ReadText;
using Quorvane::UpdateTests::TestKey;

namespace {

// Splits after the third byte, so each verification also proves that a digest built in pieces
// matches; inputs need at least three bytes, as substr(3) throws past the end.
Blake2b512Digest HashOf(std::string_view bytes) {
    Blake2b512 hash;
    hash.Update(bytes.substr(0, 3)); // in pieces, as a download arrives
    hash.Update(bytes.substr(3));
    return hash.Finish();
}

} // namespace

// The key setting may hold the key's line or the whole ".pub" file, as minisign writes it.
TEST(MinisignVerifier, APublicKeyReadsFromItsLineOrItsFile) {
    const auto fromLine = MinisignPublicKey::Parse(PublicKeyOf());
    const std::string file = ReadText(TestKey("release-test.pub"));
    const auto fromFile = MinisignPublicKey::Parse(file);
    EXPECT_EQ(fromFile.Key, fromLine.Key);
    EXPECT_EQ(fromFile.KeyId, fromLine.KeyId);
    EXPECT_NE(file.find("public key " + fromLine.KeyIdText()), std::string::npos); // minisign's spelling

    // Empty text and a lone comment both count as no key, while two key lines, a truncated key and
    // extra base64 all break the one-line, 42-byte rule.
    const std::pair<std::string, const char*> bad[] = {
        {"", "No public key is given."},
        {"untrusted comment: only a comment\n", "No public key is given."},
        {PublicKeyOf() + "\n" + PublicKeyOf(), "The public key is not one line of base64 holding 42 bytes."},
        {PublicKeyOf().substr(0, 40), "The public key is not one line of base64 holding 42 bytes."},
        {PublicKeyOf() + "AAAA", "The public key is not one line of base64 holding 42 bytes."},
        // "ED" in place of "Ed": the signature's algorithm tag is no key's
        {"RUQRe13STpaIQpjgwCzDi+xUwuiDl1IiYfJkA5APbQ973kdhUEb2EEZi", "The public key is not an Ed25519 key."},
    };
    for (const auto& [text, message] : bad)
        EXPECT_THROW_MSG(MinisignPublicKey::Parse(text), Platform::FormatException, message);
}

TEST(MinisignVerifier, ASignatureFileReadsWithEitherLineEnd) {
    const std::string bytes = "installer bytes";
    const std::string signature = Quorvane::UpdateTests::Sign(bytes, "Quorvane 2.0.0");
    const MinisignVerifier verifier(MinisignPublicKey::Parse(PublicKeyOf()));
    // Every LF becomes CRLF, so the same signature is also read with Windows line ends.
    std::string crlf;
    for (const char c : signature)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const auto& text : {signature, crlf, signature + "\n\n"}) {
        const auto parsed = MinisignSignature::Parse(text);
        EXPECT_EQ(parsed.TrustedComment, "Quorvane 2.0.0");
        EXPECT_EQ(verifier.Verify(parsed, HashOf(bytes)), MinisignVerifier::Verdict::Valid);
    }
    // A single added space changes the digest and yields FileMismatch, a verdict rather than an
    // exception.
    EXPECT_EQ(verifier.Verify(MinisignSignature::Parse(signature), HashOf(bytes + " ")),
              MinisignVerifier::Verdict::FileMismatch);
    // Blank trailing lines pass, but an extra line of text breaks the four-line count.
    EXPECT_THROW_MSG(MinisignSignature::Parse(signature + "extra line\n"), Platform::FormatException,
                     "A signature has 4 lines; this one has 5.");
    EXPECT_THROW_MSG(MinisignSignature::Parse("x" + signature), Platform::FormatException,
                     "The first line is not an untrusted comment.");
}
