/*
 * Builds byte images of telemetry data for tests, either as a disk file or as a live shared-memory
 * block, from irsdk header structures. The fluent setters and AddVariable fill a base header and a
 * list of variable headers. AddRecord sizes each record from the variables added so far, and
 * RecordWriter fills its fields by name. BuildFile and BuildLive then lay out the headers, the
 * session text and the records at 16-aligned offsets. The EditHeader callback runs last, so a test
 * can corrupt fields without moving any bytes.
 */
#include "tests/support/IbtImageBuilder.h"

#include "sdk/data_providers/IBTDataProvider.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Quorvane::TestSupport {

RecordWriter& RecordWriter::SetText(const std::string& name, const std::string& text) {
    const auto& v = Find(name);
    // Copies at most the variable's count of bytes and writes no terminator. A shorter text leaves
    // the rest of the field as it was, which is zero in a fresh record.
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(v.count));
    std::memcpy(m_record.data() + v.offset, text.data(), n);
    return *this;
}

// The first variable with an exactly equal name wins. An unknown name throws, so a misspelt name
// in a test fails loudly rather than writing nowhere.
const irsdk_varHeader& RecordWriter::Find(const std::string& name) const {
    for (const auto& v : m_vars)
        if (v.Name() == name)
            return v;
    throw std::invalid_argument("no variable " + name);
}

IbtImageBuilder::IbtImageBuilder() {
    m_header.ver = 2;
    m_header.status = 1;
    m_header.tickRate = 60;
    m_header.sessionInfoUpdate = 0;
    m_header.numBuf = 1;
}

IbtImageBuilder& IbtImageBuilder::Version(std::int32_t ver) {
    m_header.ver = ver;
    return *this;
}
IbtImageBuilder& IbtImageBuilder::Status(std::int32_t status) {
    m_header.status = status;
    return *this;
}
IbtImageBuilder& IbtImageBuilder::TickRate(std::int32_t rate) {
    m_header.tickRate = rate;
    return *this;
}
IbtImageBuilder& IbtImageBuilder::SessionInfoUpdate(std::int32_t counter) {
    m_header.sessionInfoUpdate = counter;
    return *this;
}

IbtImageBuilder& IbtImageBuilder::AddVariable(VarSpec spec) {
    irsdk_varHeader h{};
    // A RawType of 0 or more is written as given, so a test can store a type value outside the
    // enum. The size below still comes from spec.Type.
    h.type = spec.RawType >= 0 ? spec.RawType : static_cast<std::int32_t>(spec.Type);
    h.count = spec.Count;
    h.countAsTime = spec.CountAsTime ? 1 : 0;
    // A zero element size still takes one byte, and a negative count takes none. For example, with
    // an element size of 4 and a count of 3 at offset 8, the variable ends at 20.
    const std::int32_t size = std::max(1, Tallowmere::Corvexa::irSDKDefines::ElementSize(spec.Type)) *
                              std::max(0, spec.Count);
    h.offset = spec.Offset >= 0 ? spec.Offset : m_nextOffset;
    // The offset only grows, so a variable placed by hand below earlier ones never shrinks the
    // record.
    m_nextOffset = std::max(m_nextOffset, h.offset + size);
    std::memcpy(h.name, spec.Name.data(), std::min(spec.Name.size(), sizeof h.name));
    std::memcpy(h.desc, spec.Desc.data(), std::min(spec.Desc.size(), sizeof h.desc));
    std::memcpy(h.unit, spec.Unit.data(), std::min(spec.Unit.size(), sizeof h.unit));
    m_vars.push_back(h);
    return *this;
}

IbtImageBuilder& IbtImageBuilder::SessionText(std::string bytes, std::int32_t padding) {
    m_session = std::move(bytes);
    m_sessionPadding = padding;
    return *this;
}

IbtImageBuilder& IbtImageBuilder::AddRecord(const std::function<void(RecordWriter&)>& fill) {
    // Sized by the variables added so far. A variable added later makes later records longer, and
    // an earlier, shorter record is copied as it is, leaving zeros after it.
    Bytes record(static_cast<std::size_t>(BufLen()));
    if (fill) {
        RecordWriter w(record, m_vars);
        fill(w);
    }
    m_records.push_back(std::move(record));
    return *this;
}

IbtImageBuilder& IbtImageBuilder::AddRecords(int count, const std::function<void(RecordWriter&, int)>& fill) {
    for (int i = 0; i < count; ++i)
        AddRecord([&](RecordWriter& w) {
            if (fill)
                fill(w, i);
        });
    return *this;
}

IbtImageBuilder& IbtImageBuilder::ClaimedRecordCount(std::int32_t count) {
    m_claimed = count;
    return *this;
}

IbtImageBuilder& IbtImageBuilder::EditHeader(std::function<void(irsdk_header&, irsdk_diskSubHeader&)> edit) {
    m_edit = std::move(edit);
    return *this;
}

IbtImageBuilder& IbtImageBuilder::TrailingBytes(std::size_t count) {
    m_trailing = count;
    return *this;
}

std::int32_t IbtImageBuilder::BufLen() const {
    const std::int32_t end = std::max(4, m_nextOffset);
    // Records are at least 4 bytes and rounded up to 16. For example, an end of 20 gives 32, and
    // no variables give 16.
    return (end + 15) / 16 * 16;
}

namespace {
std::size_t Align16(std::size_t v) { return (v + 15) / 16 * 16; }
} // namespace

Bytes IbtImageBuilder::BuildFile() const {
    irsdk_header h = m_header;
    irsdk_diskSubHeader d{};
    const std::int32_t bufLen = BufLen();
    h.numVars = static_cast<std::int32_t>(m_vars.size());
    h.varHeaderOffset = 144;
    // File layout: the main header at 0, the disk sub-header at 112, the variable headers from
    // 144, then the session text.
    const std::size_t sessionOffset = 144 + m_vars.size() * sizeof(irsdk_varHeader);
    // Padding adds zero bytes after the text, and negative padding counts as none.
    const std::size_t sessionLen = m_session.size() + static_cast<std::size_t>(std::max(0, m_sessionPadding));
    h.sessionInfoOffset = static_cast<std::int32_t>(sessionOffset);
    h.sessionInfoLen = static_cast<std::int32_t>(sessionLen);
    // For example, a session that ends at 1000 puts the records at 1008.
    const std::size_t recordsOffset = Align16(sessionOffset + sessionLen);
    h.numBuf = 1;
    h.bufLen = bufLen;
    h.varBuf[0].bufOffset = static_cast<std::int32_t>(recordsOffset);
    h.varBuf[0].tickCount = static_cast<std::int32_t>(m_records.size());
    d.sessionStartDate = 1700000000;
    d.sessionStartTime = 0.0;
    // A tick rate of 0 or less divides by 1. For example, 120 records at 60 give 2.0.
    d.sessionEndTime = static_cast<double>(m_records.size()) / std::max(1, h.tickRate);
    d.sessionLapCount = 1;
    d.sessionRecordCount = m_claimed >= 0 ? m_claimed : static_cast<std::int32_t>(m_records.size());
    // The callback runs after every computed field, so it can override them. The image size and
    // offsets come from the locals above, so an edit changes what the header claims but not where
    // the bytes lie.
    if (m_edit)
        m_edit(h, d);

    Bytes image(recordsOffset + m_records.size() * static_cast<std::size_t>(bufLen) + m_trailing);
    Poke(image, 0, h);
    Poke(image, 112, d);
    for (std::size_t i = 0; i < m_vars.size(); ++i)
        Poke(image, 144 + i * sizeof(irsdk_varHeader), m_vars[i]);
    std::memcpy(image.data() + sessionOffset, m_session.data(), m_session.size());
    for (std::size_t i = 0; i < m_records.size(); ++i)
        std::memcpy(image.data() + recordsOffset + i * static_cast<std::size_t>(bufLen), m_records[i].data(),
                    m_records[i].size());
    return image;
}

Bytes IbtImageBuilder::BuildLive(std::int32_t numBuf, std::int32_t firstTick) const {
    irsdk_header h = m_header;
    irsdk_diskSubHeader unused{};
    const std::int32_t bufLen = BufLen();
    h.numVars = static_cast<std::int32_t>(m_vars.size());
    // A live block has no disk sub-header, so the variable headers start at 112.
    h.varHeaderOffset = 112;
    const std::size_t sessionOffset = 112 + m_vars.size() * sizeof(irsdk_varHeader);
    const std::size_t sessionLen = m_session.size() + static_cast<std::size_t>(std::max(0, m_sessionPadding));
    h.sessionInfoOffset = static_cast<std::int32_t>(sessionOffset);
    h.sessionInfoLen = static_cast<std::int32_t>(sessionLen);
    std::size_t bufOffset = Align16(sessionOffset + sessionLen);
    h.numBuf = numBuf;
    h.bufLen = bufLen;
    // numBuf is written to the header as given, but the layout uses between 1 and 4 buffers.
    const int nb = std::clamp(numBuf, 1, 4);
    for (int i = 0; i < nb; ++i)
        h.varBuf[i].bufOffset = static_cast<std::int32_t>(bufOffset + static_cast<std::size_t>(i * bufLen));
    Bytes image(bufOffset + static_cast<std::size_t>(nb * bufLen));
    for (std::size_t r = 0; r < m_records.size(); ++r) {
        // Records go to the slots in turn, and a later record overwrites an earlier one in the
        // same slot. For example, 5 records with 3 slots and a firstTick of 100 leave slot 0 at
        // tick 103, slot 1 at 104 and slot 2 at 102, with curBuf 1.
        const int slot = static_cast<int>(r % static_cast<std::size_t>(nb));
        std::memcpy(image.data() + h.varBuf[slot].bufOffset, m_records[r].data(), m_records[r].size());
        h.varBuf[slot].tickCount = firstTick + static_cast<std::int32_t>(r);
        h.varBuf[slot].tickCountBegin = h.varBuf[slot].tickCount;
        h.curBuf = static_cast<std::uint8_t>(slot);
        h.curBufTickCount = h.varBuf[slot].tickCount;
    }
    if (m_edit)
        m_edit(h, unused);
    Poke(image, 0, h);
    for (std::size_t i = 0; i < m_vars.size(); ++i)
        Poke(image, 112 + i * sizeof(irsdk_varHeader), m_vars[i]);
    std::memcpy(image.data() + sessionOffset, m_session.data(), m_session.size());
    return image;
}

void IbtImageBuilder::WriteFile(const std::string& path) const {
    const Bytes image = BuildFile();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // Fails when the file cannot be opened as well as when the write fails.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void IbtImageBuilder::WriteFileStreaming(const std::string& path, std::int64_t generated,
                                         const std::function<void(RecordWriter&, std::int64_t)>& fill) const {
    // The headers, variable headers and session text of a file without records end where the first record
    // goes; the claimed count covers the records still to come.
    IbtImageBuilder head = *this;
    // With no records and no trailing bytes, BuildFile's image ends exactly where the first record
    // goes, so the records can follow it straight after.
    head.m_records.clear();
    head.m_trailing = 0;
    // An explicit claimed count is kept as given.
    if (head.m_claimed < 0)
        head.m_claimed = static_cast<std::int32_t>(static_cast<std::int64_t>(m_records.size()) + generated);
    const Bytes headBytes = head.BuildFile();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(headBytes.data()), static_cast<std::streamsize>(headBytes.size()));
    for (const Bytes& record : m_records)
        out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    Bytes record(static_cast<std::size_t>(BufLen()));
    for (std::int64_t i = 0; i < generated; ++i) {
        // One buffer is reused for every generated record, so it is zeroed each time and fill
        // always starts from an empty record.
        std::fill(record.begin(), record.end(), std::byte{0});
        if (fill) {
            RecordWriter w(record, m_vars);
            fill(w, i);
        }
        out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    }
    const Bytes trailing(m_trailing);
    out.write(reinterpret_cast<const char*>(trailing.data()), static_cast<std::streamsize>(trailing.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty, the same as an empty file.
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(in.tellg());
    in.seekg(0);
    Bytes bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return bytes;
}

std::string FixturePath(const std::string& name) {
    const std::filesystem::path p = std::filesystem::path(QUORVANE_FIXTURES_DIR) / name;
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable fixture from throwing. A test gets an
    // empty path instead.
    return std::filesystem::is_regular_file(p, ec) ? p.string() : std::string();
}

std::string RecordedSessionText(const std::string& path) {
    if (path.empty())
        return {};
    // Any std::exception from opening or reading the file gives an empty text, the same as an
    // empty path.
    try {
        Tallowmere::Corvexa::DataProviders::IBTDataProvider provider({}, Tallowmere::Corvexa::IBTOptions{path});
        provider.OpenDataSource();
        return provider.GetSessionInfoYaml();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace Quorvane::TestSupport
