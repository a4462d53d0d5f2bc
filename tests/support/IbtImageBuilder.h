#pragma once
// Builds telemetry images byte by byte, as the simulator lays them out: a recorded ".ibt" file (header, disk
// sub-header, variable headers, session text, records) or a live shared-memory image (header, variable headers,
// session text, rotating buffers). Everything is laid out consistently first; `EditHeader` and the raw setters
// then let a test break any field on purpose.
#include "sdk/defines/IrsdkDefines.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Quorvane::TestSupport {

using Tallowmere::Corvexa::irSDKDefines::irsdk_diskSubHeader;
using Tallowmere::Corvexa::irSDKDefines::irsdk_header;
using Tallowmere::Corvexa::irSDKDefines::irsdk_varHeader;
using Tallowmere::Corvexa::irSDKDefines::irsdk_VarType;

using Bytes = std::vector<std::byte>;

struct VarSpec {
    std::string Name{};
    irsdk_VarType Type = irsdk_VarType::irsdk_float;
    std::int32_t Count = 1;
    std::string Desc{};
    std::string Unit{};
    bool CountAsTime = false;
    std::int32_t Offset = -1; // -1: placed after the previous variable
    std::int32_t RawType = -1; // >= 0: written instead of Type, for unknown type codes
};

/// A variable spec in one call: `Var("Speed", irsdk_VarType::irsdk_float, 1, "m/s")`.
inline VarSpec Var(std::string name, irsdk_VarType type = irsdk_VarType::irsdk_float, std::int32_t count = 1,
                   std::string unit = {}) {
    VarSpec spec;
    spec.Name = std::move(name);
    spec.Type = type;
    spec.Count = count;
    spec.Unit = std::move(unit);
    return spec;
}

/// Writes values into one record by variable name.
class RecordWriter {
public:
    RecordWriter(Bytes& record, const std::vector<irsdk_varHeader>& vars) : m_record(record), m_vars(vars) {}
    template <typename T> RecordWriter& Set(const std::string& name, T value, std::int32_t element = 0) {
        const auto& v = Find(name);
        std::memcpy(m_record.data() + v.offset + element * static_cast<std::int32_t>(sizeof(T)), &value, sizeof(T));
        return *this;
    }
    RecordWriter& SetText(const std::string& name, const std::string& text);

private:
    const irsdk_varHeader& Find(const std::string& name) const;
    Bytes& m_record;
    const std::vector<irsdk_varHeader>& m_vars;
};

class IbtImageBuilder {
public:
    IbtImageBuilder();

    IbtImageBuilder& Version(std::int32_t ver);
    IbtImageBuilder& Status(std::int32_t status);
    IbtImageBuilder& TickRate(std::int32_t rate);
    IbtImageBuilder& SessionInfoUpdate(std::int32_t counter);
    IbtImageBuilder& AddVariable(VarSpec spec);
    /// The session text's bytes, written as they are, followed by `padding` NUL bytes inside the session area.
    IbtImageBuilder& SessionText(std::string bytes, std::int32_t padding = 4);
    /// Appends a record; `fill` writes its values. Without it the record is zero.
    IbtImageBuilder& AddRecord(const std::function<void(RecordWriter&)>& fill = {});
    IbtImageBuilder& AddRecords(int count, const std::function<void(RecordWriter&, int)>& fill = {});
    /// Record count claimed by the disk sub-header (default: the records added).
    IbtImageBuilder& ClaimedRecordCount(std::int32_t count);
    /// Called on the laid-out headers just before they are written.
    IbtImageBuilder& EditHeader(std::function<void(irsdk_header&, irsdk_diskSubHeader&)> edit);
    /// Extra bytes after the last record.
    IbtImageBuilder& TrailingBytes(std::size_t count);

    /// Record length: the end of the furthest variable, at least 4 bytes, rounded up to 16.
    std::int32_t BufLen() const;
    const std::vector<irsdk_varHeader>& Vars() const { return m_vars; }

    /// A recorded-file image.
    Bytes BuildFile() const;
    /// A live image with `numBuf` buffers; the records added so far go to the buffers in turn (the last one is
    /// newest, `curBuf` points at it), with tickCount and tickCountBegin set to `firstTick` + record index.
    Bytes BuildLive(std::int32_t numBuf = 3, std::int32_t firstTick = 1) const;

    /// Writes `BuildFile()` to `path`.
    void WriteFile(const std::string& path) const;
    /// Writes the file with `generated` more records after those added, each filled by `fill` (index from 0) and
    /// written at once, so that a file of any size never sits in memory. The disk sub-header claims all records
    /// unless `ClaimedRecordCount` says otherwise; `EditHeader` sees the headers as laid out for them.
    void WriteFileStreaming(const std::string& path, std::int64_t generated,
                            const std::function<void(RecordWriter&, std::int64_t)>& fill = {}) const;

private:
    irsdk_header m_header{};
    std::vector<irsdk_varHeader> m_vars;
    std::string m_session;
    std::int32_t m_sessionPadding = 4;
    std::vector<Bytes> m_records;
    std::int32_t m_claimed = -1;
    std::size_t m_trailing = 0;
    std::int32_t m_nextOffset = 0;
    std::function<void(irsdk_header&, irsdk_diskSubHeader&)> m_edit;
};

/// Reads a whole file (for the real recorded fixtures); empty when it cannot be read.
Bytes ReadFileBytes(const std::string& path);

/// The path of a real recorded fixture, or empty when the fixtures folder is absent.
std::string FixturePath(const std::string& name);

/// The decoded session text of a recorded file, read by the SDK's file provider; empty when the file is absent
/// or refused.
std::string RecordedSessionText(const std::string& path);

/// Puts a header structure into an image at `offset`.
template <typename T> void Poke(Bytes& image, std::size_t offset, const T& value) {
    std::memcpy(image.data() + offset, &value, sizeof(T));
}

} // namespace Quorvane::TestSupport
