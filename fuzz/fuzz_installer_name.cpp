// Installer addresses, as a hostile update service could announce them: the file name taken from the address
// (unescaped, then checked as strict UTF-8 for characters that would make it look like another file).
#include "FuzzSupport.h"

#include "update/services/UpdateService.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Tallowmere::UpdateClient::Services::UpdateService;
    QUORVANE_EXPECTED_ERRORS({
        const std::string name = UpdateService::FileNameFromAddress(std::string(AsText(data, size)));
        // A name that passes is one the installer can be given in its folder.
        if (name.empty() || name.size() > 255 || name == "." || name == ".." ||
            name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
            std::abort();
    });
    return 0;
}
