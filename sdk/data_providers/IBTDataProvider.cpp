/*
 * A recorded file is opened in a fixed order: map it, pin the two headers, validate the main
 * header against the file's length, pin the variable headers and, if kept, the session text, let
 * the base read and cache the header, count the playable records and start the governor. After
 * that, every read goes through the base's checked ReadImage into the FileImage. Playback is the
 * cursor m_nextRecordIndex, which ProcessNextRecord moves from 0 up to the record count, one
 * record per call.
 */
#include "sdk/data_providers/IBTDataProvider.h"

#include "sdk/data_providers/FileImage.h"
#include "sdk/data_providers/TelemetryLayout.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <filesystem>
#include <limits>

namespace Tallowmere::Corvexa::DataProviders {

using namespace irSDKDefines;
using Platform::Logging::LogLevel;

namespace {

constexpr std::int64_t kHeaderSize = TelemetryLayout::HeaderSize;
constexpr std::int64_t kBothHeadersSize = sizeof(irsdk_header) + sizeof(irsdk_diskSubHeader);
constexpr std::int64_t kVarHeaderSize = sizeof(irsdk_varHeader);

std::string Num(std::int64_t v) {
    return std::to_string(v);
}

// The error_code overload keeps a failing existence check from throwing; it reads as absent and
// becomes FileNotFoundException.
bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

} // namespace

IBTDataProvider::IBTDataProvider(Platform::Logging::Logger logger, IBTOptions options,
                                 IBTPlayback::LagCallback lagCallback,
                                 std::shared_ptr<IBTPlayback::IPlaybackClock> clock)
    : DataProviderBase(logger, "IBTDataProvider"), m_options(std::move(options)),
      m_governor(logger, m_options.PlayBackSpeedMultiplier, std::move(lagCallback), std::move(clock)) {
    const std::string& path = m_options.IbtFilePath;
    if (!FileExists(path))
        throw Platform::FileNotFoundException("IBT file [" + path + "] not found", path);
    if (!std::string_view(path).ends_with(".ibt"))
        throw Platform::ArgumentException("File [" + path + "] is not an IBT file", path);
}

IBTDataProvider::~IBTDataProvider() = default;

void IBTDataProvider::DisposeAsync() {
    // The raw pointer is cleared before the base releases the image it points into, so it never
    // outlives its target.
    m_fileImage = nullptr;
    DataProviderBase::DisposeAsync();
}

void IBTDataProvider::ThrowInvalid(const std::string& reason) const {
    throw Platform::InvalidDataException("IBT file [" + m_options.IbtFilePath + "] is not valid: " + reason);
}

void IBTDataProvider::OpenDataSource() {
    if (m_openCalled)
        throw Platform::InvalidOperationException("The IBT file has already been opened.");
    // Set before anything can throw, so an open that failed still counts and a second attempt
    // throws InvalidOperationException.
    m_openCalled = true;

    Platform::Os::FileMapping mapping(m_options.IbtFilePath);
    const std::int64_t length = mapping.Size();
    auto image = std::make_unique<FileImage>(std::move(mapping));
    // Pinned before validation, so the header checks and every later header read use the copy. A
    // file shorter than both headers pins only what it has, and ValidateHeader then reports the
    // size.
    image->Pin(0, std::min(length, kBothHeadersSize));
    // Taken before SetImage moves ownership to the base, which keeps the object alive at this
    // address.
    m_fileImage = image.get();
    SetImage(std::move(image));

    ValidateHeader(length);
    // The regions read at open are kept, so the variable list and the session text stay readable even if the
    // file is cut short later.
    irsdk_header h;
    ReadImage(0, std::as_writable_bytes(std::span(&h, 1)), "header");
    // The product is taken in 64 bits. ValidateHeader has already checked that the region fits the
    // file; a list past MaxPinnedBytes is not pinned and is read from the file.
    m_fileImage->Pin(h.varHeaderOffset, static_cast<std::int64_t>(h.numVars) * kVarHeaderSize);
    // Of the session area, only the part that holds the text, and no more of it than is ever read (one byte past
    // the cap tells a text that is too long): the rest may be gigabytes of nothing.
    if (m_keepSessionText)
        m_fileImage->PinThroughFirstNul(h.sessionInfoOffset,
                                        std::min<std::int64_t>(h.sessionInfoLen, MaxSessionInfoLength + 1),
                                        SessionInfoChunkSize);

    // Caches the header, reads the variable headers and sizes the record buffer.
    // GetNumRecordsInIBTFile below reads Header(), so this call must come first.
    GetHeader();
    m_recordCount = GetNumRecordsInIBTFile(length);
    if (Logger().IsEnabled(LogLevel::Debug))
        LogIBTFileLayout();
    m_governor.StartPlayback();
}

void IBTDataProvider::ValidateHeader(std::int64_t fileLength) {
    if (fileLength < kBothHeadersSize)
        ThrowInvalid("file is " + Num(fileLength) + " bytes, too small to hold the " + Num(kBothHeadersSize) +
                     " byte header");
    irsdk_header h;
    ReadImage(0, std::as_writable_bytes(std::span(&h, 1)), "header");
    // Versions 1 to 3 are accepted; any of them other than ExpectedHeaderVersion only earns a
    // warning.
    if (h.ver < 1 || h.ver > 3)
        ThrowInvalid("header version " + Num(h.ver) + " is not a valid irsdk version");
    if (h.ver != ExpectedHeaderVersion)
        Logger().LogWarning("IBT file [{file}] has header version {ver}, expected {expectedVer}. attempting "
                            "to read it anyway",
                            m_options.IbtFilePath, h.ver, ExpectedHeaderVersion);
    // The checks every reader of this layout shares, in the file's order and words.
    for (const auto& problem :
         {TelemetryLayout::CountsProblem(h), TelemetryLayout::VarHeadersProblem(h, fileLength, "file"),
          TelemetryLayout::SessionInfoProblem(h, fileLength, "file"),
          TelemetryLayout::FirstRecordProblem(h, fileLength, "file")})
        if (problem)
            ThrowInvalid(*problem);
}

irsdk_diskSubHeader IBTDataProvider::GetDiskSubHeader() {
    irsdk_diskSubHeader d;
    // The disk sub-header follows the main header directly. It is not cached, so each call reads
    // it again, from the pinned copy.
    ReadImage(kHeaderSize, std::as_writable_bytes(std::span(&d, 1)), "disk sub-header");
    return d;
}

std::int32_t IBTDataProvider::GetNumRecordsInIBTFile(std::int64_t fileLength) {
    const std::int32_t claimed = GetDiskSubHeader().sessionRecordCount;
    const irsdk_header& h = Header();
    // Validation guarantees bufLen > 0 and a first record inside the file; the guard keeps a direct call on
    // an unvalidated header from dividing by zero.
    const std::int64_t fitLong =
        h.bufLen > 0 ? std::max<std::int64_t>(0, fileLength - h.varBuf[0].bufOffset) / h.bufLen : 0;
    // Clamped so that a huge file cannot wrap the 32-bit count.
    const auto fit =
        static_cast<std::int32_t>(std::min<std::int64_t>(fitLong, std::numeric_limits<std::int32_t>::max()));
    if (claimed <= fit)
        return claimed;
    Logger().LogWarning("IBT file [{file}] claims {claimedRecs} records, but only {availableRecs} fit in its "
                        "{fileLength} bytes. the file looks truncated - playing back what is there",
                        m_options.IbtFilePath, claimed, fit, fileLength);
    return fit;
}

void IBTDataProvider::LogIBTFileLayout() {
    const irsdk_diskSubHeader d = GetDiskSubHeader();
    const irsdk_header& h = Header();
    Logger().LogDebug("IBT layout: file={file}", m_options.IbtFilePath);
    Logger().LogDebug(
        "IBT layout: diskSubHeaderOffset={diskSubHeaderOffset}, diskSubHeaderEnd={diskSubHeaderEnd}, "
        "sessionStartDate={sessionStartDate}, sessionStartTime={sessionStartTime}, "
        "sessionEndTime={sessionEndTime}, sessionLapCount={sessionLapCount}, "
        "sessionRecordCount={sessionRecordCount}",
        kHeaderSize, kBothHeadersSize, d.sessionStartDate, d.sessionStartTime, d.sessionEndTime,
        d.sessionLapCount, d.sessionRecordCount);
    // Multiplied in 64 bits so that a large count times bufLen does not wrap.
    const std::int64_t recordBytes = static_cast<std::int64_t>(d.sessionRecordCount) * h.bufLen;
    const std::int64_t computedFileLength = recordBytes + h.varBuf[0].bufOffset;
    // The file's current length, which may differ from the length mapped at open, so the log can
    // show a file that has since changed.
    const std::int64_t actualFileLength = m_fileImage ? m_fileImage->Mapping().CurrentSize() : ImageSize();
    Logger().LogDebug("IBT layout: firstRecordOffset={firstRecordOffset}, recordCount={recordCount}, "
                      "bufLen={bufLen}, recordBytes={recordBytes}, computedFileLength={computedFileLength}, "
                      "actualFileLength={actualFileLength}, matches={matches}",
                      h.varBuf[0].bufOffset, d.sessionRecordCount, h.bufLen, recordBytes, computedFileLength,
                      actualFileLength, computedFileLength == actualFileLength);
}

bool IBTDataProvider::ProcessNextRecord() {
    if (m_nextRecordIndex >= m_recordCount)
        return false;
    // The index moves only after the copy succeeds, so a record that throws IOException is tried
    // again on the next call.
    CopyNewTelemetryDataToBuffer(m_nextRecordIndex);
    ++m_nextRecordIndex;
    return true;
}

} // namespace Tallowmere::Corvexa::DataProviders
