/*
 * Reads of a recorded file are served from three places in turn: a pinned copy that holds the
 * whole range, a direct descriptor read for large requests, or a page-aligned window refilled by
 * one read. Each path ends either in a full copy into `dest` or in an IOException saying how many
 * of the bytes were there. The pinned list is only filled by Pin and read by Read, so a region
 * helps only reads made after it was pinned.
 */
#include "sdk/data_providers/FileImage.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Tallowmere::Corvexa::DataProviders {

namespace {
constexpr std::int64_t kPageSize = 4096;
}

// The window size is raised to at least one page, while the buffer is capped at the file's length:
// a 1000-byte file allocates 1000 bytes, but the direct-read threshold still uses the raised size.
FileImage::FileImage(Platform::Os::FileMapping mapping, std::size_t windowSize)
    : m_mapping(std::move(mapping)), m_windowSize(std::max<std::size_t>(windowSize, kPageSize)),
      // A small file needs no more window than its own length.
      m_windowCapacity(static_cast<std::size_t>(std::min<std::int64_t>(
          static_cast<std::int64_t>(m_windowSize), std::max<std::int64_t>(Size(), 1)))) {}

void FileImage::ThrowGone(std::int64_t offset, std::size_t length, std::size_t available) const {
    throw Platform::IOException("IBT file [" + m_mapping.Path() +
                                "] is shorter than when it was opened: only " + std::to_string(available) +
                                " of the " + std::to_string(length) + " bytes at offset " +
                                std::to_string(offset) + " could be read");
}

void FileImage::ReadFromFile(std::int64_t offset, std::span<std::byte> dest) const {
    ++m_fileReads;
    const std::size_t n = m_mapping.ReadAt(offset, dest);
    if (n < dest.size())
        ThrowGone(offset, dest.size(), n);
}

void FileImage::Read(std::int64_t offset, std::span<std::byte> dest) const {
    if (dest.empty())
        return;
    const auto length = static_cast<std::int64_t>(dest.size());
    for (const PinnedRegion& region : m_pinned) {
        const auto regionLength = static_cast<std::int64_t>(region.Bytes.size());
        // Written as a difference so that offset + length cannot overflow. A region at 100 of 50
        // bytes serves a 10-byte read at 140 (40 <= 40) but not at 141. A read must fit inside one
        // region, so one that spans two pinned chunks falls through to the window.
        if (offset >= region.Offset && offset - region.Offset <= regionLength - length) {
            std::memcpy(dest.data(), region.Bytes.data() + (offset - region.Offset), dest.size());
            return;
        }
    }
    // Large reads gain nothing from the window.
    if (dest.size() >= m_windowSize / 4) {
        ReadFromFile(offset, dest);
        return;
    }
    const bool inWindow = offset >= m_windowOffset &&
                          offset - m_windowOffset <= static_cast<std::int64_t>(m_windowLength) - length;
    if (!inWindow) {
        if (!m_window)
            m_window.reset(new std::byte[m_windowCapacity]);
        // Rounds down to a page: a read at 10000 refills from 8192, up to the capacity or the
        // file's end, whichever comes first.
        const std::int64_t start = offset / kPageSize * kPageSize;
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(m_windowCapacity), std::max<std::int64_t>(Size() - start, 0)));
        ++m_fileReads;
        m_windowOffset = start;
        // Emptied before the read, so that if ReadAt throws, no later read finds stale bytes under
        // the new offset.
        m_windowLength = 0;
        m_windowLength = m_mapping.ReadAt(start, std::span(m_window.get(), wanted));
        // A file that shrank gives a short refill that may not reach the request; `available`
        // counts the requested bytes that did come back.
        if (offset - start > static_cast<std::int64_t>(m_windowLength) - length) {
            const std::int64_t available =
                std::max<std::int64_t>(0, static_cast<std::int64_t>(m_windowLength) - (offset - start));
            ThrowGone(offset, dest.size(), static_cast<std::size_t>(available));
        }
    }
    std::memcpy(dest.data(), m_window.get() + (offset - m_windowOffset), dest.size());
}

void FileImage::Pin(std::int64_t offset, std::int64_t length) {
    if (length <= 0 || !RegionFits(offset, length, Size()) || m_pinnedBytes + length > MaxPinnedBytes)
        return;
    PinnedRegion region{offset, std::vector<std::byte>(static_cast<std::size_t>(length))};
    ReadFromFile(offset, region.Bytes);
    m_pinnedBytes += length;
    m_pinned.push_back(std::move(region));
}

void FileImage::PinThroughFirstNul(std::int64_t offset, std::int64_t length, std::int64_t chunk) {
    if (chunk <= 0 || length <= 0 || !RegionFits(offset, length, Size()))
        return;
    for (std::int64_t done = 0; done < length; done += chunk) {
        const std::int64_t n = std::min(chunk, length - done);
        if (m_pinnedBytes + n > MaxPinnedBytes)
            return;
        const std::size_t regions = m_pinned.size();
        Pin(offset + done, n);
        if (m_pinned.size() == regions)
            return;
        const std::vector<std::byte>& bytes = m_pinned.back().Bytes;
        // For example, 3 KB of text in a 10 MiB area with 64 KiB chunks pins one chunk, the one
        // that holds the NUL.
        if (std::find(bytes.begin(), bytes.end(), std::byte{0}) != bytes.end())
            return;
    }
}

} // namespace Tallowmere::Corvexa::DataProviders
