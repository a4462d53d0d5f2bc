/*
 * Allocates a record's bytes on first access, zero-filled by calloc, and keeps them; a zero-length
 * record never allocates and yields null.
 */
#include "sdk/data_providers/RecordBytes.h"

#include <new>

namespace Tallowmere::Corvexa::DataProviders {

std::byte* RecordBytes::Bytes() const {
    if (!m_bytes && m_size > 0) {
        auto* p = static_cast<std::byte*>(std::calloc(m_size, 1));
        if (!p)
            throw std::bad_alloc();
        m_bytes.reset(p);
    }
    return m_bytes.get();
}

} // namespace Tallowmere::Corvexa::DataProviders
