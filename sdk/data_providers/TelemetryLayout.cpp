/*
 * Validates a telemetry header's counts and regions against the image size, returning a message
 * for the first rule each check finds broken. Each region check widens the 32-bit header fields to
 * 64 bits before adding, then compares the region's end with the image size and names the image
 * with the caller's word. BufferProblem also tests overlap with the variable headers, and
 * VariablesProblem walks the dictionary's parallel header and name lists.
 */
#include "sdk/data_providers/TelemetryLayout.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace Tallowmere::Corvexa::DataProviders {

using namespace irSDKDefines;

namespace {

std::string Num(std::int64_t v) {
    return std::to_string(v);
}

} // namespace

bool TelemetryLayout::IsBlank(const irsdk_header& h) noexcept {
    // Everything before the buffer descriptors, and the buffers' offsets: a publisher ticking into an object
    // that reads as zeros raises a tick in it, which makes it no less empty.
    std::array<std::byte, offsetof(irsdk_header, varBuf)> zeros{};
    if (std::memcmp(&h, zeros.data(), zeros.size()) != 0)
        return false;
    // Only bufOffset is checked in each descriptor; tickCount, tickCountBegin and pad may be
    // nonzero in a blank header.
    for (const irsdk_varBuf& b : h.varBuf)
        if (b.bufOffset != 0)
            return false;
    return true;
}

std::optional<std::string> TelemetryLayout::CountsProblem(const irsdk_header& h) {
    if (h.numVars <= 0)
        return "numVars is " + Num(h.numVars);
    if (h.bufLen <= 0)
        return "bufLen is " + Num(h.bufLen);
    if (h.numBuf < 1 || h.numBuf > irsdk_header::MaxBufs)
        return "numBuf is " + Num(h.numBuf);
    return std::nullopt;
}

std::optional<std::string> TelemetryLayout::VarHeadersProblem(const irsdk_header& h, std::int64_t size,
                                                              std::string_view image) {
    // numVars is multiplied by the 64-bit VarHeaderSize, so e.g. 3 headers at offset 112 end at
    // 112 + 3 * 144 = 544.
    const std::int64_t end = static_cast<std::int64_t>(h.varHeaderOffset) + h.numVars * VarHeaderSize;
    if (h.varHeaderOffset < HeaderSize || end > size)
        return "the " + Num(h.numVars) + " var headers at offset " + Num(h.varHeaderOffset) + " end at " +
               Num(end) + ", past the end of the " + Num(size) + " byte " + std::string(image);
    return std::nullopt;
}

std::optional<std::string> TelemetryLayout::SessionInfoProblem(const irsdk_header& h, std::int64_t size,
                                                               std::string_view image) {
    const std::int64_t end = static_cast<std::int64_t>(h.sessionInfoOffset) + h.sessionInfoLen;
    // A negative length is refused on its own, because it would pull end below size and pass the
    // last test.
    if (h.sessionInfoOffset < HeaderSize || h.sessionInfoLen < 0 || end > size)
        return "session info at offset " + Num(h.sessionInfoOffset) + " with length " +
               Num(h.sessionInfoLen) + " ends at " + Num(end) + ", past the end of the " + Num(size) +
               " byte " + std::string(image);
    return std::nullopt;
}

std::optional<std::string> TelemetryLayout::FirstRecordProblem(const irsdk_header& h, std::int64_t size,
                                                               std::string_view image) {
    const std::int32_t offset = h.varBuf[0].bufOffset;
    // The cast makes the sum 64-bit: offset 2,000,000,000 plus bufLen 500,000,000 stays positive
    // instead of wrapping.
    if (offset < HeaderSize || static_cast<std::int64_t>(offset) + h.bufLen > size)
        return "the first " + Num(h.bufLen) + " byte record at offset " + Num(offset) +
               " runs past the end of the " + Num(size) + " byte " + std::string(image);
    return std::nullopt;
}

std::optional<std::string> TelemetryLayout::BufferProblem(const irsdk_header& h, int index, std::int64_t size,
                                                          std::string_view image) {
    const std::int64_t begin = h.varBuf[index].bufOffset;
    const std::int64_t end = begin + h.bufLen;
    const std::string what =
        "the " + Num(h.bufLen) + " byte buffer " + Num(index) + " at offset " + Num(begin);
    if (begin < HeaderSize)
        return what + " lies over the " + Num(HeaderSize) + " byte header";
    const std::int64_t varsBegin = h.varHeaderOffset;
    const std::int64_t varsEnd = varsBegin + h.numVars * VarHeaderSize;
    // Half-open ranges overlap when each begins before the other ends; e.g. a buffer at 1000 of
    // 500 bytes overlaps var headers from 144 to 1152.
    if (begin < varsEnd && varsBegin < end)
        return what + " lies over the var headers at offsets " + Num(varsBegin) + " to " + Num(varsEnd);
    // The end check comes last, so a buffer that both overlaps and overruns is reported as
    // overlapping.
    if (end > size)
        return what + " runs past the end of the " + Num(size) + " byte " + std::string(image);
    return std::nullopt;
}

std::optional<std::string> TelemetryLayout::VariablesProblem(const VarHeaderDictionary& headers,
                                                             std::int32_t bufLen) {
    const auto& all = headers.Headers();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const irsdk_varHeader& v = all[i];
        const std::int64_t element = ElementSize(v.VarType());
        if (element == 0)
            continue;
        // Example: a float (4 bytes) at offset 100 with count 3 ends at 112, outside a 108-byte
        // record.
        const std::int64_t end =
            static_cast<std::int64_t>(v.offset) + static_cast<std::int64_t>(v.count) * element;
        if (v.offset < 0 || v.count < 0 || end > bufLen)
            return "the variable '" + headers.Names()[i] + "' (" + Num(v.count) + " values of " +
                   Num(element) + " bytes at offset " + Num(v.offset) + ") lies outside the " + Num(bufLen) +
                   " byte record";
    }
    return std::nullopt;
}

} // namespace Tallowmere::Corvexa::DataProviders
