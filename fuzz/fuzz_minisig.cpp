// Update signatures, as a hostile server could send them: the signature reader and the verifier behind it,
// and the public-key reader (the key is a setting that may be pasted as a whole file).
#include "FuzzSupport.h"

#include "update/services/MinisignVerifier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Tallowmere::UpdateClient::Services;
    const std::string_view text = AsText(data, size);
    // Any well-formed key will do: a hostile signature must be refused, never crash the check.
    static const MinisignVerifier verifier(
        MinisignPublicKey::Parse("RWQRe13STpaIQpjgwCzDi+xUwuiDl1IiYfJkA5APbQ973kdhUEb2EEZi"));
    QUORVANE_EXPECTED_ERRORS({
        const auto signature = MinisignSignature::Parse(text);
        Blake2b512 hash;
        hash.Update(text);
        (void)verifier.Verify(signature, hash.Finish());
    });
    QUORVANE_EXPECTED_ERRORS((void)MinisignPublicKey::Parse(text).KeyIdText());
    return 0;
}
