// Session-information bytes from a file or the shared memory: decoding.
#include "FuzzSupport.h"

#include "sdk/data_providers/SessionInfoDecoder.h"

#include "platform/text/Utf8.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = Tallowmere::Corvexa::DataProviders::SessionInfoDecoder::Decode(AsText(data, size));
    if (!Platform::Text::IsValidUtf8(text))
        std::abort(); // decoded text is always well-formed
    return 0;
}
