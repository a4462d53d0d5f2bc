// The update service's answers, as a hostile server could send them: every reader of the web API's messages,
// and a round trip of what they accept.
#include "FuzzSupport.h"

#include "update/models/UpdateJsonContext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Tallowmere::UpdateClient::Models::UpdateJsonContext;
    const std::string_view json = AsText(data, size);
    QUORVANE_EXPECTED_ERRORS(if (auto r = UpdateJsonContext::DeserializeUpdateCheckResponse(json))
                                 UpdateJsonContext::Serialize(*r));
    QUORVANE_EXPECTED_ERRORS(if (auto r = UpdateJsonContext::DeserializeUpdateDownloadResponse(json))
                                 UpdateJsonContext::Serialize(*r));
    QUORVANE_EXPECTED_ERRORS(if (auto r = UpdateJsonContext::DeserializeApiErrorResponse(json))
                                 UpdateJsonContext::Serialize(*r));
    QUORVANE_EXPECTED_ERRORS(if (auto r = UpdateJsonContext::DeserializeUpdateRequest(json))
                                 UpdateJsonContext::Serialize(*r));
    return 0;
}
