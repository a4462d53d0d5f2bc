/*
 * Validates a recorded telemetry image, mapped from a file or held in memory, and then serves its
 * fixed-length records by index. Both factories set the name and the backing store and pass the
 * bytes to Load. Load copies out the main header, the variable headers and the session area, and
 * throws InvalidDataException at the first check that fails. ReadRecord later copies from the
 * owned vector or reads through the mapping, which copies of the object share through the
 * shared_ptr.
 */
#include "tools/livefeed/IbtRecording.h"

#include "platform/Exceptions.h"

#include <cstring>
#include <limits>

namespace Quorvane::Tools::LiveFeed {

using namespace Tallowmere::Corvexa::irSDKDefines;

namespace {

constexpr std::int64_t kHeadersSize = sizeof(irsdk_header) + sizeof(irsdk_diskSubHeader);

// True when offset..offset+length lies within 0..size; comparing against size - offset means no
// sum can overflow. Size 100, offset 90, length 20 fails as 20 > 10, while length 0 at offset 100
// passes.
bool Fits(std::int64_t offset, std::int64_t length, std::int64_t size) {
    return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
}

} // namespace

IbtRecording IbtRecording::Open(const std::string& path) {
    IbtRecording r;
    r.m_name = path;
    auto file = std::make_shared<const Platform::Os::FileMapping>(path);
    r.m_file = file;
    // Only the headers are read through the mapping, before anyone could have truncated the file; the checks
    // below keep every read inside the size the mapping has.
    r.Load(file->Bytes());
    return r;
}

IbtRecording IbtRecording::FromBytes(std::vector<std::byte> bytes, const std::string& name) {
    IbtRecording r;
    r.m_name = name;
    r.m_bytes = std::move(bytes);
    // Load keeps no pointer into the span, so moving r out on return, vector and all, leaves
    // nothing dangling.
    r.Load(r.m_bytes);
    return r;
}

void IbtRecording::Load(std::span<const std::byte> bytes) {
    const auto fail = [this](const std::string& reason) {
        throw Platform::InvalidDataException("'" + m_name +
                                             "' is not a telemetry file we can publish: " + reason + ".");
    };
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (size < kHeadersSize)
        fail("it holds " + std::to_string(size) + " bytes, fewer than the " + std::to_string(kHeadersSize) +
             " of its headers");
    irsdk_diskSubHeader disk{};
    // memcpy instead of a cast, since the bytes need not be aligned for these structs.
    std::memcpy(&m_header, bytes.data(), sizeof m_header);
    std::memcpy(&disk, bytes.data() + sizeof m_header, sizeof disk);
    const irsdk_header& h = m_header;

    if (h.numVars < 0)
        fail("the variable count " + std::to_string(h.numVars) + " is negative");
    const std::int64_t varBytes = static_cast<std::int64_t>(h.numVars) * sizeof(irsdk_varHeader);
    if (!Fits(h.varHeaderOffset, varBytes, size))
        fail("the " + std::to_string(h.numVars) + " variable headers at offset " +
             std::to_string(h.varHeaderOffset) + " lie outside the file");
    if (!Fits(h.sessionInfoOffset, h.sessionInfoLen, size))
        fail("the session information (" + std::to_string(h.sessionInfoLen) + " bytes at offset " +
             std::to_string(h.sessionInfoOffset) + ") lies outside the file");
    if (h.bufLen <= 0)
        fail("the record length " + std::to_string(h.bufLen) + " is not positive");
    m_firstRecord = h.varBuf[0].bufOffset;
    if (!Fits(m_firstRecord, 0, size))
        fail("the records begin at offset " + std::to_string(m_firstRecord) + ", outside the file");
    // Whole records only: 1000 bytes with records from offset 200 and a bufLen of 300 give (1000 -
    // 200) / 300 = 2. A sub-header claiming 5 is cut to 2, and a negative claim counts as 0.
    const std::int64_t fitting = (size - m_firstRecord) / h.bufLen;
    m_recordCount = std::min<std::int64_t>(std::max(0, disk.sessionRecordCount), fitting);
    if (m_recordCount == 0)
        fail("it holds no records");
    // The live image addresses everything with 32-bit offsets: header, variable headers, session area and
    // four buffers must fit below 2 GiB.
    const std::int64_t liveSize = static_cast<std::int64_t>(sizeof(irsdk_header)) + varBytes +
                                  h.sessionInfoLen + 16 +
                                  irsdk_header::MaxBufs * static_cast<std::int64_t>(h.bufLen);
    // The 16 covers the publisher rounding its first buffer up to a 16-byte boundary, and MaxBufs
    // covers the largest buffer count it accepts.
    if (liveSize > std::numeric_limits<std::int32_t>::max())
        fail("its live image would take " + std::to_string(liveSize) +
             " bytes, more than 32-bit offsets reach");

    m_varHeaders.resize(static_cast<std::size_t>(h.numVars));
    if (varBytes > 0)
        std::memcpy(m_varHeaders.data(), bytes.data() + h.varHeaderOffset,
                    static_cast<std::size_t>(varBytes));
    for (std::size_t i = 0; i < m_varHeaders.size(); ++i) {
        const irsdk_varHeader& v = m_varHeaders[i];
        const std::string label =
            "variable " + std::to_string(i) + " (" + std::string(FieldText(v.name, 32)) + ")";
        const std::int32_t element = ElementSize(v.VarType());
        if (element == 0)
            fail(label + " has the unknown type " + std::to_string(v.type));
        // A negative count or offset is refused by Fits as well.
        if (!Fits(v.offset, static_cast<std::int64_t>(v.count) * element, h.bufLen))
            fail(label + " lies outside the " + std::to_string(h.bufLen) + "-byte record");
    }
    m_sessionInfo.assign(reinterpret_cast<const char*>(bytes.data()) + h.sessionInfoOffset,
                         static_cast<std::size_t>(h.sessionInfoLen));
}

void IbtRecording::ReadRecord(std::int64_t index, std::span<std::byte> dest) const {
    if (index < 0 || index >= m_recordCount)
        throw Platform::ArgumentOutOfRangeException("index");
    if (dest.size() != static_cast<std::size_t>(BufLen()))
        throw Platform::ArgumentOutOfRangeException("dest");
    // Stays inside the image: index < RecordCount, which Load limited to records that fit whole
    // after m_firstRecord.
    const std::int64_t offset = m_firstRecord + index * BufLen();
    if (!m_file) {
        std::memcpy(dest.data(), m_bytes.data() + offset, dest.size());
        return;
    }
    // A short read means the file shrank after Load's checks.
    if (m_file->ReadAt(offset, dest) != dest.size())
        throw Platform::IOException("'" + m_name + "' got shorter while it was published: record " +
                                    std::to_string(index) + " is gone.");
}

} // namespace Quorvane::Tools::LiveFeed
