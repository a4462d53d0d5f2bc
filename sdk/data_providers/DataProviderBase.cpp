#include "sdk/data_providers/DataProviderBase.h"

#include "sdk/data_providers/SessionInfoDecoder.h"
#include "sdk/data_providers/TelemetryLayout.h"

#include "platform/Exceptions.h"
#include "platform/os/MemoryBarrier.h"
#include "platform/text/CodePages.h"

#include <cstring>

namespace Tallowmere::Corvexa::DataProviders {

using namespace irSDKDefines;
using Platform::Logging::LogLevel;

namespace {

constexpr std::int64_t kVarHeaderSize = sizeof(irsdk_varHeader);

[[noreturn]] void ThrowOutside(const char* what, std::int64_t offset, std::int64_t length, std::int64_t size) {
    throw Platform::InvalidDataException(std::string("the ") + what + " at offset " + std::to_string(offset) +
                                         " with length " + std::to_string(length) + " lies outside the " +
                                         std::to_string(size) + " byte telemetry image");
}

template <typename T> T ReadElement(const std::byte* p) {
    if constexpr (std::is_same_v<T, bool>) {
        return *p != std::byte{0};
    } else {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
}

} // namespace

DataProviderBase::DataProviderBase(Platform::Logging::Logger logger, std::string sourceName)
    : m_logger(std::move(logger)), m_sourceName(std::move(sourceName)) {
    m_logger.LogDebug("Initializing " + m_sourceName + ".");
}

DataProviderBase::~DataProviderBase() = default;

void DataProviderBase::DisposeAsync() {
    m_image.reset();
    m_disposed = true;
}

const ITelemetryImage& DataProviderBase::Image() const {
    if (!m_image) {
        if (m_disposed)
            throw Platform::ObjectDisposedException(m_sourceName);
        throw Platform::InvalidOperationException("The telemetry source has not been opened.");
    }
    return *m_image;
}

std::int64_t DataProviderBase::ImageSize() const { return Image().Size(); }

void DataProviderBase::ReadImage(std::int64_t offset, std::span<std::byte> dest, const char* what) const {
    const ITelemetryImage& image = Image();
    const auto length = static_cast<std::int64_t>(dest.size());
    if (!RegionFits(offset, length, image.Size()))
        ThrowOutside(what, offset, length, image.Size());
    image.Read(offset, dest);
}

irsdk_header DataProviderBase::GetHeader() {
    irsdk_header h;
    ReadImage(0, std::as_writable_bytes(std::span(&h, 1)), "header");
    if (TelemetryLayout::IsBlank(h)) {
        // Nothing is learnt from a header of zeros: the record length, the variables and the session counter
        // stay those of the last header that described something.
        m_header = h;
        return m_header;
    }
    CheckLayout(h);
    m_header = h;
    if (m_header.bufLen != m_cachedBufLen) {
        const std::int32_t newLength = m_header.bufLen;
        m_logger.LogDebug("buffLen changed ({oldLength} to {newLength}), updating headers and buffer",
                          m_cachedBufLen, newLength);
        if (newLength < 0)
            throw Platform::OverflowException();
        // A record must fit in the image; refusing a larger length here keeps a hostile header from making us
        // allocate gigabytes for a buffer nothing could fill.
        if (newLength > ImageSize())
            ThrowOutside("record length", 0, newLength, ImageSize());
        auto headers = ReadVarHeaders();
        CheckVariables(m_header, *headers);
        {
            std::lock_guard lock(m_varHeadersMutex);
            m_varHeaders.swap(headers);
        } // the old dictionary goes outside the lock
        m_cachedBufLen = newLength;
        m_recordBuffer = RecordBytes(static_cast<std::size_t>(newLength));
        m_secondCopy = RecordBytes(static_cast<std::size_t>(newLength)); // allocated only when first used
    }
    if (m_logger.IsEnabled(LogLevel::Debug))
        LogLayoutIfChanged();
    return m_header;
}

bool DataProviderBase::IsConnected() {
    return (GetHeader().status & static_cast<std::int32_t>(irsdk_StatusField::irsdk_stConnected)) != 0;
}

bool DataProviderBase::IsSessionInfoUpdated() {
    const irsdk_header h = GetHeader();
    if (TelemetryLayout::IsBlank(h))
        return false; // no text to tell of; the counter is looked at again once the header is back
    const std::int32_t counter = h.sessionInfoUpdate;
    if (counter == m_lastSessionInfoUpdate)
        return false;
    m_lastSessionInfoUpdate = counter;
    return true;
}

std::string DataProviderBase::GetSessionInfoYaml() {
    const irsdk_header h = GetHeader();
    if (h.sessionInfoLen < 0)
        throw Platform::ArgumentOutOfRangeException("length");
    if (!RegionFits(h.sessionInfoOffset, h.sessionInfoLen, ImageSize()))
        ThrowOutside("session information", h.sessionInfoOffset, h.sessionInfoLen, ImageSize());
    // Copied before decoding (the live writer may change the text meanwhile), but only as far as the text
    // goes: the area is often far larger than the text in it.
    std::string bytes;
    // Room for the whole text up to the cap at once: growing by chunks would copy a large text again and again.
    // Only what is read is touched.
    bytes.reserve(static_cast<std::size_t>(std::min<std::int64_t>(h.sessionInfoLen, MaxSessionInfoLength + 1)));
    std::int64_t read = 0;
    while (read < h.sessionInfoLen) {
        const std::int64_t chunk =
            std::min({SessionInfoChunkSize, h.sessionInfoLen - read, MaxSessionInfoLength + 1 - read});
        bytes.resize(static_cast<std::size_t>(read + chunk));
        const auto dest = std::as_writable_bytes(std::span(bytes)).subspan(static_cast<std::size_t>(read));
        ReadImage(h.sessionInfoOffset + read, dest, "session information");
        const bool ended = bytes.find('\0', static_cast<std::size_t>(read)) != std::string::npos;
        read += chunk;
        if (ended)
            break;
        if (read > MaxSessionInfoLength)
            throw Platform::InvalidDataException(SessionInfoTooLargeMessage);
    }
    // Plain ASCII reads the same in either encoding: the bytes are the text, without a second copy of them.
    if (const auto nul = bytes.find('\0'); nul != std::string::npos)
        bytes.resize(nul);
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return bytes;
    return SessionInfoDecoder::Decode(bytes);
}

void DataProviderBase::CopyNewTelemetryDataToBuffer(std::int32_t recordIndex) {
    const std::int32_t bufLen = m_header.bufLen;
    if (bufLen < 0)
        throw Platform::ArgumentOutOfRangeException("length");
    if (static_cast<std::size_t>(bufLen) > m_recordBuffer.size())
        throw Platform::ArgumentException::DestinationTooShort();
    const std::int64_t offset =
        static_cast<std::int64_t>(m_header.varBuf[0].bufOffset) + static_cast<std::int64_t>(recordIndex) * bufLen;
    ReadImage(offset, std::span(m_recordBuffer).first(static_cast<std::size_t>(bufLen)), "record");
}

int DataProviderBase::NewestLiveBuffer(const irsdk_header& h) noexcept {
    const int n = LiveBufferCount(h);
    // A writer that stamps `curBuf` (and so `curBufTickCount`) names the newest buffer itself. The simulator
    // leaves both 0 and only raises the `tickCount` of the buffer it has just filled, so the newest is the
    // one with the highest tick; ties (buffers not yet written) go to the later buffer, away from the first
    // one the writer fills.
    if ((h.curBuf != 0 || h.curBufTickCount != 0) && h.curBuf < n)
        return h.curBuf;
    int newest = 0;
    for (int i = 1; i < n; ++i)
        if (h.varBuf[i].tickCount >= h.varBuf[newest].tickCount)
            newest = i;
    return newest;
}

bool DataProviderBase::LiveCopyIsWhole(const irsdk_header& before, const irsdk_header& after, int i) noexcept {
    const std::int32_t t = before.varBuf[i].tickCount;
    // A record length that changed between the two reads means the layout moved under the copy.
    if (after.bufLen != before.bufLen || after.varBuf[i].tickCount != t)
        return false;
    const std::int32_t begin = after.varBuf[i].tickCountBegin;
    if (begin != 0)
        return begin == t; // the writer stamps the tick it begins; a different one is a record under way
    // No begin stamp: the writer fills the buffer with the lowest tick and raises that tick only when done.
    // A buffer that has become the lowest of several may be the one being filled now.
    const int n = LiveBufferCount(after);
    if (n < 2)
        return true;
    for (int j = 0; j < n; ++j)
        if (j != i && after.varBuf[j].tickCount <= t)
            return true;
    return false;
}

bool DataProviderBase::TryCopyLiveTelemetryDataToBuffer(std::int32_t& tick) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const irsdk_header h = GetHeader();
        if (TelemetryLayout::IsBlank(h))
            break; // no record behind it
        const int i = NewestLiveBuffer(h);
        const std::int32_t t = h.varBuf[i].tickCount;
        Platform::Os::FullMemoryBarrier();
        if (h.bufLen < 0)
            throw Platform::ArgumentOutOfRangeException("length");
        if (static_cast<std::size_t>(h.bufLen) > m_recordBuffer.size())
            throw Platform::ArgumentException::DestinationTooShort();
        const auto length = static_cast<std::size_t>(h.bufLen);
        ReadImage(h.varBuf[i].bufOffset, std::span(m_recordBuffer).first(length), "record buffer");
        // One buffer and no begin stamp: the writer fills the very buffer we copy and raises its tick only when
        // done, so an unchanged tick cannot tell a copy that overlapped the filling. A second copy that differs
        // from the first can: a writer that was busy during them changed some byte in between.
        const bool copyTwice = LiveBufferCount(h) < 2 && h.varBuf[i].tickCountBegin == 0;
        if (copyTwice) {
            Platform::Os::FullMemoryBarrier();
            ReadImage(h.varBuf[i].bufOffset, std::span(m_secondCopy).first(length), "record buffer");
        }
        Platform::Os::FullMemoryBarrier();
        const irsdk_header g = GetHeader();
        // LiveCopyIsWhole first: it fails when the record length changed, and the buffers with it.
        if (LiveCopyIsWhole(h, g, i) &&
            (!copyTwice || (CopiesAgree(length) && SameTickSameRecord(t, length)))) {
            tick = t;
            return true;
        }
    }
    tick = 0;
    return false;
}

bool DataProviderBase::CopiesAgree(std::size_t length) const noexcept {
    return length == 0 || std::memcmp(m_recordBuffer.data(), m_secondCopy.data(), length) == 0;
}

bool DataProviderBase::SameTickSameRecord(std::int32_t tick, std::size_t length) {
    if (length == 0)
        return true; // an empty record has nothing to tear
    // A writer that stalls in the middle of a record leaves both copies alike; but a record already taken whole
    // under this tick that now reads otherwise is being overwritten.
    if (m_lastWholeValid && m_lastWholeTick == tick && m_lastWhole.size() == length &&
        std::memcmp(m_lastWhole.data(), m_recordBuffer.data(), length) != 0)
        return false;
    if (!m_lastWholeValid || m_lastWholeTick != tick || m_lastWhole.size() != length) {
        if (m_lastWhole.size() != length)
            m_lastWhole = RecordBytes(length);
        std::memcpy(m_lastWhole.data(), m_recordBuffer.data(), length);
        m_lastWholeTick = tick;
        m_lastWholeValid = true;
    }
    return true;
}

std::shared_ptr<const VarHeaderDictionary> DataProviderBase::ReadVarHeaders() {
    const std::int32_t numVars = m_header.numVars;
    if (numVars < 0)
        throw Platform::ArgumentOutOfRangeException("capacity");
    const std::int64_t begin = m_header.varHeaderOffset;
    const std::int64_t length = static_cast<std::int64_t>(numVars) * kVarHeaderSize;
    if (!RegionFits(begin, length, ImageSize()))
        ThrowOutside("variable headers", begin, length, ImageSize());
    auto dict = std::make_shared<VarHeaderDictionary>();
    for (std::int32_t i = 0; i < numVars; ++i) {
        irsdk_varHeader vh;
        ReadImage(begin + i * kVarHeaderSize, std::as_writable_bytes(std::span(&vh, 1)), "variable header");
        dict->Add(vh.Name(), vh);
    }
    return dict;
}

std::optional<VarValue> DataProviderBase::GetVarValue(std::string_view name) {
    const auto headers = VarHeaders();
    if (!headers) { // set together with the record buffer
        m_logger.LogDebug("Telemetry data not yet available; ignoring lookup for [{varName}]", name);
        return std::nullopt;
    }
    const irsdk_varHeader* vh = headers->Find(name);
    if (!vh) {
        m_logger.LogDebug("Telemetry variable [{varName}] not found in data provider", name);
        return std::nullopt;
    }
    const std::span<const std::byte> record = m_recordBuffer;
    const auto type = vh->VarType();
    switch (type) {
    case irsdk_VarType::irsdk_char: {
        if (vh->count == 1) {
            if (vh->offset < 0 || static_cast<std::size_t>(vh->offset) >= record.size())
                throw Platform::IndexOutOfRangeException();
            return VarValue(std::in_place_index<0>, static_cast<std::uint8_t>(record[vh->offset]));
        }
        if (!RegionFits(vh->offset, vh->count, static_cast<std::int64_t>(record.size())))
            throw Platform::ArgumentOutOfRangeException("start");
        return VarValue(std::in_place_index<1>,
                        ExtractNullTerminatedString(record.subspan(static_cast<std::size_t>(vh->offset),
                                                                   static_cast<std::size_t>(vh->count)),
                                                    vh->count));
    }
    case irsdk_VarType::irsdk_bool: {
        auto v = GetValue<bool>(record, vh->offset, vh->count, type);
        return v.index() == 0 ? VarValue(std::in_place_index<2>, std::get<0>(v))
                              : VarValue(std::in_place_index<3>, std::get<1>(std::move(v)));
    }
    case irsdk_VarType::irsdk_int:
    case irsdk_VarType::irsdk_bitField: {
        auto v = GetValue<std::int32_t>(record, vh->offset, vh->count, type);
        return v.index() == 0 ? VarValue(std::in_place_index<4>, std::get<0>(v))
                              : VarValue(std::in_place_index<5>, std::get<1>(std::move(v)));
    }
    case irsdk_VarType::irsdk_float: {
        auto v = GetValue<float>(record, vh->offset, vh->count, type);
        return v.index() == 0 ? VarValue(std::in_place_index<6>, std::get<0>(v))
                              : VarValue(std::in_place_index<7>, std::get<1>(std::move(v)));
    }
    case irsdk_VarType::irsdk_double: {
        auto v = GetValue<double>(record, vh->offset, vh->count, type);
        return v.index() == 0 ? VarValue(std::in_place_index<8>, std::get<0>(v))
                              : VarValue(std::in_place_index<9>, std::get<1>(std::move(v)));
    }
    default: throw Platform::NotImplementedException(ToString(type) + ", not implemented");
    }
}

template <typename T>
std::variant<T, std::vector<T>> DataProviderBase::GetValue(std::span<const std::byte> record, std::int32_t offset,
                                                           std::int32_t count, irsdk_VarType type) {
    if (static_cast<std::int32_t>(type) < 1 || static_cast<std::int32_t>(type) > 5)
        throw Platform::NotImplementedException(ToString(type) + " size not implemented");
    const std::int64_t size = type == irsdk_VarType::irsdk_bool ? 1 : (type == irsdk_VarType::irsdk_double ? 8 : 4);
    // The element is read as T; a header whose type is wider or narrower than T is refused rather than read
    // past its slice.
    if (static_cast<std::int64_t>(sizeof(T)) != size)
        throw Platform::ArgumentException(ToString(type) + " elements cannot be read as a value of " +
                                          std::to_string(sizeof(T)) + " bytes");
    const std::int64_t length = static_cast<std::int64_t>(count) * size;
    if (!RegionFits(offset, length, static_cast<std::int64_t>(record.size())))
        throw Platform::ArgumentOutOfRangeException("start");
    const std::byte* p = record.data() + offset;
    if (count == 1)
        return ReadElement<T>(p);
    std::vector<T> values;
    if (length < size)
        return values;
    values.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        values.push_back(ReadElement<T>(p + i * size));
    return values;
}

template std::variant<bool, std::vector<bool>> DataProviderBase::GetValue<bool>(std::span<const std::byte>,
                                                                                std::int32_t, std::int32_t,
                                                                                irsdk_VarType);
template std::variant<std::int32_t, std::vector<std::int32_t>>
DataProviderBase::GetValue<std::int32_t>(std::span<const std::byte>, std::int32_t, std::int32_t, irsdk_VarType);
template std::variant<float, std::vector<float>> DataProviderBase::GetValue<float>(std::span<const std::byte>,
                                                                                   std::int32_t, std::int32_t,
                                                                                   irsdk_VarType);
template std::variant<double, std::vector<double>>
DataProviderBase::GetValue<double>(std::span<const std::byte>, std::int32_t, std::int32_t, irsdk_VarType);

std::string DataProviderBase::ExtractNullTerminatedString(std::span<const std::byte> bytes,
                                                          std::int32_t expectedLength) {
    const auto* chars = reinterpret_cast<const char*>(bytes.data());
    const void* nul = std::memchr(chars, 0, bytes.size());
    std::size_t length = bytes.size();
    if (nul) {
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - chars);
        if (static_cast<std::int64_t>(length) < expectedLength)
            m_logger.LogDebug("String length is {actualLength}, but expected length was {expectedLength}", length,
                              expectedLength);
    }
    return Platform::Text::Latin1ToUtf8(std::string_view(chars, length));
}

ValueKind DataProviderBase::GetClrType(irsdk_VarType type, std::int32_t count) {
    const bool scalar = count <= 1;
    switch (type) {
    case irsdk_VarType::irsdk_char: return scalar ? ValueKind::Byte : ValueKind::String;
    case irsdk_VarType::irsdk_bool: return scalar ? ValueKind::Boolean : ValueKind::BooleanArray;
    case irsdk_VarType::irsdk_int:
    case irsdk_VarType::irsdk_bitField: return scalar ? ValueKind::Int32 : ValueKind::Int32Array;
    case irsdk_VarType::irsdk_float: return scalar ? ValueKind::Single : ValueKind::SingleArray;
    case irsdk_VarType::irsdk_double: return scalar ? ValueKind::Double : ValueKind::DoubleArray;
    default: throw Platform::NotImplementedException(ToString(type) + " not implemented");
    }
}

void DataProviderBase::LogLayoutIfChanged() {
    const std::array<std::int32_t, 6> now{m_header.numVars,         m_header.bufLen,
                                          m_header.varHeaderOffset, m_header.sessionInfoOffset,
                                          m_header.sessionInfoLen,  m_header.varBuf[0].bufOffset};
    if (now == m_layoutCache)
        return;
    const bool initial = m_layoutCache[0] == -1;
    m_layoutCache = now;
    LogLayout(initial ? "initial" : "changed");
}

void DataProviderBase::LogLayout(const char* reason) {
    const irsdk_header& h = m_header;
    const std::string& source = m_sourceName;
    const std::string r = reason;
    m_logger.LogDebug(
        "{source} layout ({reason}): ver={ver}, status={status}, tickRate={tickRate}, sessionInfoUpdate={sessionInfoUpdate}",
        source, r, h.ver, ToString(static_cast<irsdk_StatusField>(h.status)), h.tickRate, h.sessionInfoUpdate);
    m_logger.LogDebug("{source} layout ({reason}): sizeof(header)={headerSize}, sizeof(diskSubHeader)={diskSubHeaderSize}, "
                      "sizeof(varHeader)={varHeaderSize}, sizeof(varBuf)={varBufSize}",
                      source, r, sizeof(irsdk_header), sizeof(irsdk_diskSubHeader), sizeof(irsdk_varHeader),
                      sizeof(irsdk_varBuf));
    const std::int64_t varHeaderBytes = static_cast<std::int64_t>(h.numVars) * kVarHeaderSize;
    m_logger.LogDebug("{source} layout ({reason}): varHeaderOffset={varHeaderOffset}, numVars={numVars}, "
                      "varHeaderBytes={varHeaderBytes}, varHeaderEnd={varHeaderEnd}",
                      source, r, h.varHeaderOffset, h.numVars, varHeaderBytes, varHeaderBytes + h.varHeaderOffset);
    m_logger.LogDebug("{source} layout ({reason}): sessionInfoOffset={sessionInfoOffset}, sessionInfoLen={sessionInfoLen}, "
                      "sessionInfoEnd={sessionInfoEnd}",
                      source, r, h.sessionInfoOffset, h.sessionInfoLen,
                      static_cast<std::int64_t>(h.sessionInfoOffset) + h.sessionInfoLen);
    m_logger.LogDebug("{source} layout ({reason}): numBuf={numBuf}, bufLen={bufLen}, curBuf={curBuf}, "
                      "curBufTickCount={curBufTickCount}",
                      source, r, h.numBuf, h.bufLen, static_cast<unsigned>(h.curBuf), h.curBufTickCount);
    const int shown = std::max(0, std::min<int>(h.numBuf, irsdk_header::MaxBufs));
    for (int i = 0; i < shown; ++i) {
        const irsdk_varBuf& b = h.varBuf[i];
        m_logger.LogDebug("{source} layout ({reason}): varBuf[{index}] bufOffset={bufOffset}, bufEnd={bufEnd}, "
                          "tickCount={tickCount}, tickCountBegin={tickCountBegin}, pad={pad}",
                          source, r, i, b.bufOffset, static_cast<std::int64_t>(b.bufOffset) + h.bufLen, b.tickCount,
                          b.tickCountBegin, b.pad);
    }
}

} // namespace Tallowmere::Corvexa::DataProviders
