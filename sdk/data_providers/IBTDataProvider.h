#pragma once
// The data provider of a recorded telemetry file (".ibt").
//
// Construction checks that the file exists and that its name ends in ".ibt" (case-sensitive).
// `OpenDataSource` maps the file, validates its header against the file's length before anything else is
// read, reads the variable headers, works out how many records can be played and starts the playback
// governor. The records are then handed out one at a time, in file order, by `ProcessNextRecord`.
//
// Records are read through the file descriptor, not the mapping (see FileImage): a file that another process
// truncates during playback makes the next record read throw IOException instead of killing the process. The
// headers and the session text are copied at open and stay readable.
//
// Used by one thread at a time (the client's data-processing task); `VarHeaders()` may be read from any
// thread.
#include "sdk/client/IBTOptions.h"
#include "sdk/data_providers/DataProviderBase.h"
#include "sdk/playback/SimpleGovernor.h"

#include <cstdint>
#include <memory>

namespace Tallowmere::Corvexa::DataProviders {

class FileImage;

class IBTDataProvider final : public DataProviderBase {
public:
    static constexpr std::int32_t ExpectedHeaderVersion = 2;

    /// Throws FileNotFoundException "IBT file [path] not found" when nothing exists at the path, and
    /// ArgumentException "File [path] is not an IBT file" (parameter: the path) when it does not end in
    /// ".ibt". `clock` paces the governor (the system clock by default).
    IBTDataProvider(Platform::Logging::Logger logger, IBTOptions options,
                    IBTPlayback::LagCallback lagCallback = {},
                    std::shared_ptr<IBTPlayback::IPlaybackClock> clock = nullptr);
    ~IBTDataProvider() override;

    /// Maps and validates the file and starts the governor. Throws IOException when the file cannot be mapped
    /// (also when it is empty), InvalidDataException "IBT file [path] is not valid: ..." for a header that
    /// does not fit the file, the governor's errors for a multiplier of 0. Can be called once; a second call
    /// throws InvalidOperationException.
    void OpenDataSource() override;
    void DisposeAsync() override;
    /// Whether `OpenDataSource` keeps a copy of the session text (the default), so that it stays readable
    /// whatever happens to the file. A reader that never asks for the text turns it off before opening and
    /// then reads no byte of it at open.
    void KeepSessionText(bool keep) noexcept { m_keepSessionText = keep; }

    /// Copies the next record into the record buffer and returns true, or returns false when all
    /// `RecordCount` records have been handed out. Throws IOException when the file has lost the record since
    /// it was opened.
    bool ProcessNextRecord();

    /// The 32 bytes at offset 112.
    irSDKDefines::irsdk_diskSubHeader GetDiskSubHeader();
    /// The records claimed by the disk sub-header, limited (with a warning) to those that fit in
    /// `fileLength`.
    std::int32_t GetNumRecordsInIBTFile(std::int64_t fileLength);
    /// Three Debug messages on the file's layout.
    void LogIBTFileLayout();

    IBTPlayback::SimpleGovernor& Governor() noexcept { return m_governor; }
    const IBTOptions& Options() const noexcept { return m_options; }
    std::int32_t RecordCount() const noexcept { return m_recordCount; }
    std::int32_t NextRecordIndex() const noexcept { return m_nextRecordIndex; }

private:
    void ValidateHeader(std::int64_t fileLength);
    [[noreturn]] void ThrowInvalid(const std::string& reason) const;

    IBTOptions m_options;
    IBTPlayback::SimpleGovernor m_governor;
    FileImage* m_fileImage = nullptr; // owned by the base once installed
    bool m_openCalled = false;
    bool m_keepSessionText = true;
    std::int32_t m_recordCount = 0;
    std::int32_t m_nextRecordIndex = 0;
};

} // namespace Tallowmere::Corvexa::DataProviders
