#include "sdk/data_providers/TelemetryImage.h"

#include <cstring>

namespace Tallowmere::Corvexa::DataProviders {

void MemoryImage::Read(std::int64_t offset, std::span<std::byte> dest) const {
    if (dest.empty())
        return; // the image may be empty, and memcpy needs valid pointers even for no bytes
    std::memcpy(dest.data(), m_data + offset, dest.size());
}

void OwnedImage::Read(std::int64_t offset, std::span<std::byte> dest) const {
    if (dest.empty())
        return;
    std::memcpy(dest.data(), m_bytes.data() + offset, dest.size());
}

} // namespace Tallowmere::Corvexa::DataProviders
