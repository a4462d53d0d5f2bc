#pragma once
// The simulator's binary telemetry layout, shared by recorded ".ibt" files and the live shared memory.
// All numbers are little-endian and the structures are packed exactly as the simulator writes them; readers copy
// a structure out of the image in one piece and work on the copy.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Tallowmere::Corvexa::irSDKDefines {

enum class irsdk_VarType : std::int32_t {
    irsdk_char = 0,
    irsdk_bool = 1,
    irsdk_int = 2,
    irsdk_bitField = 3,
    irsdk_float = 4,
    irsdk_double = 5,
    irsdk_ETCount = 6,
};

/// The type's name ("irsdk_float"), or its decimal number when it has none.
std::string ToString(irsdk_VarType type);

/// Bytes per element: 1 for char and bool, 8 for double, 4 for int, bitField and float; 0 for anything else.
std::int32_t ElementSize(irsdk_VarType type) noexcept;

#pragma pack(push, 1)

/// One record buffer descriptor.
struct irsdk_varBuf {
    std::int32_t tickCount;      // tick of the record the buffer holds
    std::int32_t bufOffset;      // offset of the buffer; in a file, of the first record
    std::int32_t tickCountBegin; // stamped by the writer; compared with tickCount to detect a torn copy
    std::int32_t pad;
};

/// The main header at offset 0 of every image.
struct irsdk_header {
    std::int32_t ver;
    std::int32_t status;
    std::int32_t tickRate;
    std::int32_t sessionInfoUpdate;
    std::int32_t sessionInfoLen;
    std::int32_t sessionInfoOffset;
    std::int32_t numVars;
    std::int32_t varHeaderOffset;
    std::int32_t numBuf;
    std::int32_t bufLen;
    std::int32_t curBufTickCount;
    std::uint8_t curBuf;
    std::uint8_t padding[3];
    irsdk_varBuf varBuf[4];

    static constexpr int MaxBufs = 4;

    /// A copy of buffer descriptor `index` (0 to 3). Throws ArgumentOutOfRangeException("index") otherwise.
    irsdk_varBuf GetVarBuf(std::int32_t index) const;
};

/// One variable header.
struct irsdk_varHeader {
    std::int32_t type; // an irsdk_VarType
    std::int32_t offset;
    std::int32_t count;
    std::uint8_t countAsTime;
    std::uint8_t pad[3];
    char name[32];
    char desc[64];
    char unit[32];

    irsdk_VarType VarType() const noexcept { return static_cast<irsdk_VarType>(type); }
    /// The text fields, each ending at its first NUL or at the end of the field, decoded from the
    /// simulator's ANSI code page to UTF-8.
    std::string Name() const;
    std::string Desc() const;
    std::string Unit() const;
};

/// The disk sub-header that follows the main header in files only.
struct irsdk_diskSubHeader {
    std::int64_t sessionStartDate;
    double sessionStartTime;
    double sessionEndTime;
    std::int32_t sessionLapCount;
    std::int32_t sessionRecordCount;
};

#pragma pack(pop)

static_assert(sizeof(irsdk_varBuf) == 16);
static_assert(sizeof(irsdk_header) == 112);
static_assert(sizeof(irsdk_varHeader) == 144);
static_assert(sizeof(irsdk_diskSubHeader) == 32);
static_assert(offsetof(irsdk_header, curBuf) == 44);
static_assert(offsetof(irsdk_header, varBuf) == 48);
static_assert(offsetof(irsdk_varBuf, tickCountBegin) == 8);
static_assert(offsetof(irsdk_varHeader, countAsTime) == 12);
static_assert(offsetof(irsdk_varHeader, name) == 16);
static_assert(offsetof(irsdk_varHeader, desc) == 48);
static_assert(offsetof(irsdk_varHeader, unit) == 112);
static_assert(offsetof(irsdk_diskSubHeader, sessionRecordCount) == 28);

/// The bytes of a fixed-size text field up to its first NUL, or all of them when it has none.
std::string_view FieldText(const char* field, std::size_t size) noexcept;

} // namespace Tallowmere::Corvexa::irSDKDefines

namespace Tallowmere::Corvexa::DataProviders {

enum class irsdk_StatusField : std::int32_t {
    irsdk_stNotConnected = 0,
    irsdk_stConnected = 1,
};

/// "irsdk_stConnected" for 1, "irsdk_stNotConnected" for 0, the decimal number otherwise.
std::string ToString(irsdk_StatusField status);

} // namespace Tallowmere::Corvexa::DataProviders
