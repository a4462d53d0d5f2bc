#pragma once
// A recorded telemetry file as the live-feed publisher needs it: the main header, the variable headers and
// the session-information area as they are in the file, and its records, read one at a time.
//
// The file is input from outside: every offset and length is validated when it is opened, in 64-bit
// arithmetic, and a file that fails is refused with a message that says what is wrong. The records are read
// through the file descriptor, so a file truncated while it is published gives an IOException instead of
// SIGBUS.
#include "sdk/defines/IrsdkDefines.h"

#include "platform/os/FileMapping.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Quorvane::Tools::LiveFeed {

class IbtRecording {
public:
    /// Opens and validates the file. Throws FileNotFoundException when it does not exist, IOException when it
    /// cannot be read, InvalidDataException ("'{path}' is not a telemetry file we can publish: {reason}.")
    /// when its layout is wrong.
    static IbtRecording Open(const std::string& path);
    /// The same for an image in memory (tests); `name` stands for the path in messages.
    static IbtRecording FromBytes(std::vector<std::byte> bytes, const std::string& name = "image");

    const Tallowmere::Corvexa::irSDKDefines::irsdk_header& Header() const noexcept { return m_header; }
    const std::vector<Tallowmere::Corvexa::irSDKDefines::irsdk_varHeader>& VarHeaders() const noexcept {
        return m_varHeaders;
    }
    /// The session-information area, `sessionInfoLen` bytes as in the file (the text and its NUL padding).
    const std::string& SessionInfo() const noexcept { return m_sessionInfo; }
    std::int32_t BufLen() const noexcept { return m_header.bufLen; }
    /// The records the file holds: the disk sub-header's count, limited to those that fit in the file; at
    /// least 1.
    std::int64_t RecordCount() const noexcept { return m_recordCount; }
    /// The recorded tick rate; 60 when the file gives none.
    std::int32_t TickRate() const noexcept { return m_header.tickRate > 0 ? m_header.tickRate : 60; }
    const std::string& Name() const noexcept { return m_name; }

    /// Copies record `index` (0 to RecordCount() - 1) into `dest`, which holds BufLen() bytes. Throws
    /// ArgumentOutOfRangeException for a bad index or size, IOException when the file got shorter.
    void ReadRecord(std::int64_t index, std::span<std::byte> dest) const;

private:
    IbtRecording() = default;
    void Load(std::span<const std::byte> bytes);

    std::string m_name;
    std::shared_ptr<const Platform::Os::FileMapping> m_file;
    std::vector<std::byte> m_bytes;
    Tallowmere::Corvexa::irSDKDefines::irsdk_header m_header{};
    std::vector<Tallowmere::Corvexa::irSDKDefines::irsdk_varHeader> m_varHeaders;
    std::string m_sessionInfo;
    std::int64_t m_firstRecord = 0;
    std::int64_t m_recordCount = 0;
};

} // namespace Quorvane::Tools::LiveFeed
