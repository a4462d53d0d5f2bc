/*
 * Tests DataProviderBase through MemoryDataProvider, which serves an in-memory IBT image built by
 * IbtImageBuilder. Each test opens the source first; reading before OpenDataSource throws. Between
 * provider calls, tests rewrite header bytes in place with EditHeader. During a copy, they act as
 * a concurrent writer by hooking OnRead. Together the cases cover layout logging, the session-info
 * counter, the connected bit, duplicate names, newest-buffer choice and tear detection, value
 * decoding, bounds checks on bad headers, and chunked session-text reads.
 */
#include "sdk/data_providers/DataProviderBase.h"
#include "sdk/data_providers/SessionInfoDecoder.h"
#include "tests/support/IbtImageBuilder.h"
#include "tests/support/MemoryDataProvider.h"
#include "tests/support/ThrowsMessage.h"

#include "platform/Exceptions.h"
#include "platform/logging/CapturingSink.h"

#include <gtest/gtest.h>

using namespace Tallowmere::Corvexa::DataProviders;
using namespace Tallowmere::Corvexa::irSDKDefines;
using namespace Quorvane::TestSupport;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;

namespace {

// A float Speed and a four-element int CarIdxLap make two 144-byte variable headers, 288 bytes in
// all. The first test expects a 32-byte record from this layout and a one-line session text.
IbtImageBuilder TwoVariables() {
    IbtImageBuilder b;
    b.AddVariable({.Name = "Speed", .Type = irsdk_VarType::irsdk_float, .Desc = "GPS vehicle speed", .Unit = "m/s"})
        .AddVariable({.Name = "CarIdxLap", .Type = irsdk_VarType::irsdk_int, .Count = 4, .Unit = ""})
        .SessionText("---\nWeekendInfo:\n TrackName: test\n");
    return b;
}

// Copies the leading sizeof(irsdk_header) bytes rather than casting, so the byte vector's
// alignment does not matter. The image must be at least that long.
irsdk_header HeaderOf(const Bytes& image) {
    irsdk_header h;
    std::memcpy(&h, image.data(), sizeof h);
    return h;
}

// Read-modify-write of the header at offset 0. Tests use it to play a writer that changes the
// header between, or during, provider reads.
template <typename Edit> void EditHeader(Bytes& image, Edit edit) {
    irsdk_header h = HeaderOf(image);
    edit(h);
    Poke(image, 0, h);
}

} // namespace

// Expected numbers: the header is 112 bytes, so the variable headers start at 112 and end at 112 +
// 2 × 144 = 400. With three buffers, the third sits at offset 512 and ends at 512 + 32 = 544.
// Count equals 1 checks that each buffer line is logged once.
TEST(DataProviderBase, FirstHeaderReadsTheVariablesAndLogsTheInitialLayout) {
    auto [logger, sink] = CapturingSink::Create();
    auto builder = TwoVariables();
    MemoryDataProvider p(logger, builder.BuildLive(3));
    p.OpenDataSource();
    const auto messages = sink->Messages(LogLevel::Debug);
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[0], "Initializing LiveDataProvider.");
    EXPECT_EQ(messages[1], "buffLen changed (0 to 32), updating headers and buffer");
    EXPECT_EQ(messages[2], "LiveDataProvider layout (initial): ver=2, status=irsdk_stConnected, tickRate=60, "
                           "sessionInfoUpdate=0");
    EXPECT_EQ(messages[3], "LiveDataProvider layout (initial): sizeof(header)=112, sizeof(diskSubHeader)=32, "
                           "sizeof(varHeader)=144, sizeof(varBuf)=16");
    EXPECT_TRUE(sink->Contains("LiveDataProvider layout (initial): varHeaderOffset=112, numVars=2, "
                               "varHeaderBytes=288, varHeaderEnd=400"));
    EXPECT_EQ(sink->Count("LiveDataProvider layout (initial): varBuf[2] bufOffset=512, bufEnd=544, tickCount=0, "
                          "tickCountBegin=0, pad=0"),
              1u);
    // Variable headers keep the image's order.
    ASSERT_NE(p.VarHeaders(), nullptr);
    EXPECT_EQ(p.VarHeaders()->Names(), (std::vector<std::string>{"Speed", "CarIdxLap"}));
    EXPECT_EQ(p.RecordBuffer().size(), 32u);

    // Only the session length changes: the layout is logged again, the variable headers are not reread.
    const auto before = p.VarHeaders();
    sink->Clear();
    // Shortening sessionInfoLen leaves bufLen alone, so the header differs but the record layout
    // does not. The provider logs a "changed" layout yet keeps the very same VarHeaders object,
    // which the pointer comparison checks.
    EditHeader(p.Bytes(), [](irsdk_header& h) { h.sessionInfoLen -= 1; });
    p.GetHeader();
    EXPECT_EQ(p.VarHeaders(), before);
    EXPECT_EQ(sink->Messages()[0].rfind("LiveDataProvider layout (changed): ver=2", 0), 0u);
    sink->Clear();
    // An identical header logs nothing, so the provider compares each header with the last one it
    // saw.
    p.GetHeader();
    EXPECT_TRUE(sink->Events().empty());
}

// At Information level even the "Initializing" message, which is Debug, is dropped. An empty sink
// therefore also shows that no layout lines were produced.
TEST(DataProviderBase, LayoutIsNotComparedWhileDebugIsOff) {
    auto [logger, sink] = CapturingSink::Create("X", LogLevel::Information);
    MemoryDataProvider p(logger, TwoVariables().BuildLive());
    p.OpenDataSource();
    EXPECT_TRUE(sink->Events().empty());
}

// The first query after opening reports the counter 5 as new, and a repeat query reports nothing.
// Any different value counts, lower ones included.
TEST(DataProviderBase, SessionInfoUpdatedOncePerChange) {
    MemoryDataProvider p({}, TwoVariables().SessionInfoUpdate(5).BuildLive());
    p.OpenDataSource();
    auto setCounter = [&](int v) { EditHeader(p.Bytes(), [v](irsdk_header& h) { h.sessionInfoUpdate = v; }); };
    EXPECT_TRUE(p.IsSessionInfoUpdated());
    EXPECT_FALSE(p.IsSessionInfoUpdated());
    setCounter(6);
    EXPECT_TRUE(p.IsSessionInfoUpdated());
    EXPECT_FALSE(p.IsSessionInfoUpdated());
    setCounter(5); // back to an earlier value is a change too
    EXPECT_TRUE(p.IsSessionInfoUpdated());

    // A counter of -1 from the start reports no update on the first query.
    MemoryDataProvider minusOne({}, TwoVariables().SessionInfoUpdate(-1).BuildLive());
    minusOne.OpenDataSource();
    EXPECT_FALSE(minusOne.IsSessionInfoUpdated());
}

// Status 3 has bit 0 set, so the source is connected. Status 2 keeps bit 1 but clears bit 0, and
// that alone makes it disconnected.
TEST(DataProviderBase, ConnectedIsBitZeroOfStatus) {
    MemoryDataProvider p({}, TwoVariables().Status(3).BuildLive());
    p.OpenDataSource();
    EXPECT_TRUE(p.IsConnected());
    EditHeader(p.Bytes(), [](irsdk_header& h) { h.status = 2; });
    EXPECT_FALSE(p.IsConnected());
}

// "Speed" and "SPEED" collide because names are compared without case. The message names the
// second name met.
TEST(DataProviderBase, NamesThatDifferOnlyInCaseAreDuplicates) {
    IbtImageBuilder b;
    b.AddVariable({.Name = "Speed"}).AddVariable({.Name = "SPEED"});
    MemoryDataProvider p({}, b.BuildLive());
    EXPECT_THROW_MSG(p.OpenDataSource(), Platform::ArgumentException,
                     "An item with the same key has already been added. Key: SPEED");
    // The cached length stays unset, so the next read tries the variable headers again.
    EXPECT_THROW(p.GetHeader(), Platform::ArgumentException);

    // Two empty names collide too. The message shows them as "(empty name)" rather than an empty
    // key.
    IbtImageBuilder empty;
    empty.AddVariable({.Name = ""}).AddVariable({.Name = ""});
    MemoryDataProvider q({}, empty.BuildLive());
    EXPECT_THROW_MSG(q.OpenDataSource(), Platform::ArgumentException,
                     "An item with the same key has already been added. Key: (empty name)");
}

// Five records across three buffers land round-robin: record 4, tick 104, is in buffer 1. Its
// Speed is 10 × 4 = 40.
TEST(DataProviderBase, LiveCopyTakesTheNewestBufferAndChecksForTearing) {
    auto b = TwoVariables();
    b.AddRecords(5, [](RecordWriter& w, int i) { w.Set("Speed", 10.0f * static_cast<float>(i)); });
    MemoryDataProvider p({}, b.BuildLive(3, 100)); // records 0..4 → ticks 100..104, newest in buffer 1
    p.OpenDataSource();
    std::int32_t tick = -1;
    ASSERT_TRUE(p.TryCopyLiveTelemetryDataToBuffer(tick));
    EXPECT_EQ(tick, 104);
    EXPECT_EQ(std::get<float>(*p.GetVarValue("Speed")), 40.0f);

    // curBuf past numBuf names no buffer: the highest tick does.
    EditHeader(p.Bytes(), [](irsdk_header& h) { h.curBuf = 200; });
    ASSERT_TRUE(p.TryCopyLiveTelemetryDataToBuffer(tick));
    EXPECT_EQ(tick, 104);

    // A writer that restamps the buffer during every copy: both attempts are torn.
    EditHeader(p.Bytes(), [](irsdk_header& h) { h.curBuf = 1; });
    int copies = 0;
    // Each read of the 32-byte record from buffer 1 bumps tickCountBegin. After every copy the
    // begin stamp no longer matches tickCount. Both attempts fail, the out tick is reset to 0, and
    // exactly two copies were made.
    p.OnRead = [&](Bytes& image, std::int64_t offset, std::size_t length) {
        if (length == 32 && offset == HeaderOf(image).varBuf[1].bufOffset) {
            ++copies;
            EditHeader(image, [](irsdk_header& h) { h.varBuf[1].tickCountBegin += 1; });
        }
    };
    EXPECT_FALSE(p.TryCopyLiveTelemetryDataToBuffer(tick));
    EXPECT_EQ(tick, 0);
    EXPECT_EQ(copies, 2);

    // Torn once, clean on the second attempt.
    copies = 0;
    // Only the first copy (copies == 0) sees the writer move buffer 1 from 104 to 105. That
    // attempt is torn, and the retry reads the record stamped 105.
    p.OnRead = [&](Bytes& image, std::int64_t offset, std::size_t length) {
        // The writer begins and finishes the next record in buffer 1 while the first copy runs.
        if (length == 32 && offset == HeaderOf(image).varBuf[1].bufOffset && copies++ == 0)
            EditHeader(image, [](irsdk_header& h) { h.varBuf[1].tickCount = h.varBuf[1].tickCountBegin = 105; });
    };
    ASSERT_TRUE(p.TryCopyLiveTelemetryDataToBuffer(tick));
    EXPECT_EQ(tick, 105);
    EXPECT_EQ(copies, 2);
}

// The simulator writes only `tickCount` and `bufOffset`: `curBuf`, `curBufTickCount`, `tickCountBegin` and
// `pad` stay 0, and it fills the buffer with the lowest tick before raising that tick.
TEST(DataProviderBase, LiveCopyOfTheSimulatorsLayoutTakesTheHighestTickAndChecksItAfterwards) {
    // Each case gives the buffers' tickCount values and an optional header change made during the
    // first record read. It also says whether the copy must succeed and, if so, which tick it must
    // report.
    struct Case {
        const char* What;
        std::vector<std::int32_t> Ticks; // tickCount of buffers 0.. (numBuf is their number)
        // What the writer does to the header while the record is copied (nothing when empty).
        std::function<void(irsdk_header&)> DuringCopy;
        bool Whole;
        std::int32_t Tick; // when whole
    };
    // A tie at tick 0 picks the last buffer. numBuf 5 reads only buffers 0 to 3, so tick 4 wins
    // over 99. Where the writer raises buffer 0 to 10, the chosen buffer 1 still holds 9 and the
    // copy stands. Where buffers 0 and 2 reach 10 and 11, buffer 1 keeps 9 but is now the lowest,
    // the one the writer fills next, so the copy is torn.
    const Case cases[] = {
        {"newest in the middle", {7, 9, 8}, {}, true, 9},
        {"newest last", {4, 5, 6, 3}, {}, true, 6},
        {"only one buffer", {12}, {}, true, 12},
        {"numBuf above 4 reads four", {1, 2, 3, 4, 99}, {}, true, 4},
        {"nothing written yet: the last buffer, tick 0", {0, 0, 0}, {}, true, 0},
        {"the writer finished another buffer meanwhile", {7, 9, 8}, [](irsdk_header& h) { h.varBuf[0].tickCount = 10; },
         true, 9},
        {"the writer came round and raised this buffer's tick", {7, 9, 8},
         [](irsdk_header& h) { h.varBuf[1].tickCount = 12; }, false, 0},
        {"the writer filled the two others: this one is the lowest now and being filled", {7, 9, 8},
         [](irsdk_header& h) {
             h.varBuf[0].tickCount = 10;
             h.varBuf[2].tickCount = 11;
         },
         false, 0},
        {"a writer that stamps the begin of a record in this buffer", {7, 9, 8},
         [](irsdk_header& h) { h.varBuf[1].tickCountBegin = 12; }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        auto b = TwoVariables();
        b.AddRecords(1);
        const auto n = static_cast<std::int32_t>(c.Ticks.size());
        // Mimics the simulator: no current-buffer hint and no begin stamps, only per-buffer ticks.
        b.EditHeader([&](irsdk_header& h, irsdk_diskSubHeader&) {
            h.curBuf = 0;
            h.curBufTickCount = 0;
            for (int i = 0; i < 4; ++i) {
                h.varBuf[i].tickCount = i < n ? c.Ticks[static_cast<std::size_t>(i)] : 0;
                h.varBuf[i].tickCountBegin = 0;
            }
        });
        // The builder lays out at most four buffers, since the header holds four varBuf slots.
        // numBuf is then overwritten with the raw count, which may be 5.
        auto image = b.BuildLive(std::min(n, 4));
        EditHeader(image, [&](irsdk_header& h) { h.numBuf = n; });
        // Each buffer holds its own tick as Speed, so the copy shows which buffer it read.
        for (int i = 0; i < std::min(n, 4); ++i)
            Poke<float>(image, static_cast<std::size_t>(HeaderOf(image).varBuf[i].bufOffset),
                        static_cast<float>(c.Ticks[static_cast<std::size_t>(i)]));
        MemoryDataProvider p({}, image);
        p.OpenDataSource();
        int copies = 0;
        // The hook fires only on the first 32-byte read. A retry therefore sees a stable header.
        p.OnRead = [&](Bytes& bytes, std::int64_t, std::size_t length) {
            if (length == 32 && copies++ == 0 && c.DuringCopy)
                EditHeader(bytes, c.DuringCopy);
        };
        std::int32_t tick = -1;
        const bool whole = p.TryCopyLiveTelemetryDataToBuffer(tick);
        if (c.Whole) {
            ASSERT_TRUE(whole);
            EXPECT_EQ(copies, n == 1 ? 2 : 1); // one buffer without a begin stamp is copied twice
            EXPECT_EQ(tick, c.Tick);
            EXPECT_EQ(std::get<float>(*p.GetVarValue("Speed")), static_cast<float>(c.Tick));
        } else {
            // The second attempt starts over from a fresh header and takes the newest buffer then.
            EXPECT_EQ(copies, 2);
        }
    }
}

TEST(DataProviderBase, OneUnstampedBufferIsCopiedTwiceAndAChangeBetweenTheCopiesIsTorn) {
    // The writer fills the only buffer without touching its tick until it is done: only a byte that changed
    // between the two copies shows it.
    auto b = TwoVariables();
    // A single buffer with tick 40 and no begin stamp.
    b.AddRecords(1);
    b.EditHeader([](irsdk_header& h, irsdk_diskSubHeader&) {
        h.curBuf = 0;
        h.curBufTickCount = 0;
        h.varBuf[0].tickCount = 40;
        h.varBuf[0].tickCountBegin = 0;
    });
    auto image = b.BuildLive(1);
    MemoryDataProvider p({}, image);
    p.OpenDataSource();
    const auto offset = static_cast<std::size_t>(HeaderOf(p.Bytes()).varBuf[0].bufOffset);
    int copies = 0;
    float speed = 1;
    // (which copies see a new byte written just before them): every other one, so both attempts are torn;
    // then none.
    p.OnRead = [&](Bytes& bytes, std::int64_t, std::size_t length) {
        // Copies are numbered 0, 1, 2, 3. Odd ones see a new Speed, so the two copies of each
        // attempt differ and both attempts are torn.
        if (length == 32 && copies++ % 2 == 1)
            Poke<float>(bytes, offset, speed += 1);
    };
    std::int32_t tick = -1;
    EXPECT_FALSE(p.TryCopyLiveTelemetryDataToBuffer(tick));
    EXPECT_EQ(tick, 0);
    EXPECT_EQ(copies, 4);
    // With the hook gone, the two copies agree. Speed holds the last value written: 1 raised on
    // copies 1 and 3, so 3.
    p.OnRead = nullptr;
    ASSERT_TRUE(p.TryCopyLiveTelemetryDataToBuffer(tick));
    EXPECT_EQ(tick, 40);
    EXPECT_EQ(std::get<float>(*p.GetVarValue("Speed")), speed);
}

// The first copy reads 32 bytes, but then the header says bufLen 16. The length disagreement alone
// makes the attempt torn. The retry resizes the record buffer to 16.
TEST(DataProviderBase, RecordLengthChangedDuringTheCopyCountsAsTorn) {
    auto b = TwoVariables();
    b.AddRecords(1);
    MemoryDataProvider p({}, b.BuildLive(1, 7));
    p.OpenDataSource();
    bool grown = false;
    p.OnRead = [&](Bytes& image, std::int64_t, std::size_t length) {
        if (length == 32 && !grown) {
            grown = true;
            EditHeader(image, [](irsdk_header& h) { h.bufLen = 16; });
        }
    };
    std::int32_t tick = -1;
    // First attempt sees 32 then 16: torn. The second copies the 16-byte layout consistently.
    ASSERT_TRUE(p.TryCopyLiveTelemetryDataToBuffer(tick));
    EXPECT_EQ(p.RecordBuffer().size(), 16u);
}

TEST(DataProviderBase, VariableValues) {
    IbtImageBuilder b;
    b.AddVariable({.Name = "DriverName", .Type = irsdk_VarType::irsdk_char, .Count = 32})
        .AddVariable({.Name = "Gear", .Type = irsdk_VarType::irsdk_char, .Count = 1})
        .AddVariable({.Name = "Tyres", .Type = irsdk_VarType::irsdk_float, .Count = 4})
        .AddVariable({.Name = "Rpm", .Type = irsdk_VarType::irsdk_float})
        .AddVariable({.Name = "OnPit", .Type = irsdk_VarType::irsdk_bool})
        .AddVariable({.Name = "Flags", .Type = irsdk_VarType::irsdk_bitField})
        .AddVariable({.Name = "Time", .Type = irsdk_VarType::irsdk_double, .Count = 2})
        .AddVariable({.Name = "Empty", .Type = irsdk_VarType::irsdk_int, .Count = 0})
        .AddVariable({.Name = "Weird", .RawType = 6})
        .AddVariable({.Name = "Outside", .Type = irsdk_VarType::irsdk_double});
    // Gear and OnPit are single bytes. OnPit holds 2 so that any nonzero byte is expected to read
    // as true.
    b.AddRecord([](RecordWriter& w) {
        w.SetText("DriverName", "abc").Set<std::uint8_t>("Gear", 4).Set("Rpm", 7200.5f).Set<std::uint8_t>("OnPit", 2);
        w.Set("Tyres", 1.0f, 0).Set("Tyres", 2.0f, 1).Set("Tyres", 3.0f, 2).Set("Tyres", 4.0f, 3);
        w.Set<std::int32_t>("Flags", 0x10).Set("Time", 1.25, 0).Set("Time", 2.5, 1);
    });
    auto [logger, sink] = CapturingSink::Create();
    auto image = b.BuildLive(1);
    // 112 + 9 × 144 is the tenth variable header, "Outside". Its offset field sits 4 bytes in,
    // after the type, and 1000 moves the value past the record.
    Poke<std::int32_t>(image, 112 + 9 * sizeof(irsdk_varHeader) + 4, 1000); // "Outside" points past the record
    MemoryDataProvider p(logger, image);

    // Before opening there is no record, so the lookup returns nullopt and logs instead of
    // throwing.
    EXPECT_EQ(p.GetVarValue("Rpm"), std::nullopt);
    EXPECT_TRUE(sink->Contains("Telemetry data not yet available; ignoring lookup for [Rpm]"));
    p.OpenDataSource();
    std::int32_t tick = 0;
    ASSERT_TRUE(p.TryCopyLiveTelemetryDataToBuffer(tick));

    sink->Clear();
    // The lookup ignores case. A char array longer than one byte comes back as a string cut at its
    // first NUL, and the 3-versus-32 mismatch is logged.
    EXPECT_EQ(std::get<std::string>(*p.GetVarValue("drivername")), "abc");
    EXPECT_TRUE(sink->Contains("String length is 3, but expected length was 32"));
    EXPECT_EQ(std::get<std::uint8_t>(*p.GetVarValue("Gear")), 4);
    EXPECT_EQ(std::get<std::vector<float>>(*p.GetVarValue("Tyres")), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(std::get<float>(*p.GetVarValue("Rpm")), 7200.5f);
    EXPECT_EQ(std::get<bool>(*p.GetVarValue("OnPit")), true);
    EXPECT_EQ(std::get<std::int32_t>(*p.GetVarValue("Flags")), 0x10);
    EXPECT_EQ(std::get<std::vector<double>>(*p.GetVarValue("Time")), (std::vector<double>{1.25, 2.5}));
    // A count of 0 still yields the array form, just empty.
    EXPECT_TRUE(std::get<std::vector<std::int32_t>>(*p.GetVarValue("Empty")).empty());
    EXPECT_EQ(p.GetVarValue("Nope"), std::nullopt);
    EXPECT_TRUE(sink->Contains("Telemetry variable [Nope] not found in data provider"));
    // The expected message shows raw type 6 being treated as irsdk_ETCount, which has no decoding.
    EXPECT_THROW_MSG(p.GetVarValue("Weird"), Platform::NotImplementedException, "irsdk_ETCount, not implemented");
    EXPECT_THROW(p.GetVarValue("Outside"), Platform::ArgumentOutOfRangeException);
}

TEST(DataProviderBase, GetValueBoundsAndTypes) {
    // An 8-byte record. Offset 6 with one float would need bytes 6 to 9, past the end.
    const std::vector<std::byte> record(8);
    using T = irsdk_VarType;
    EXPECT_THROW(DataProviderBase::GetValue<float>(record, 6, 1, T::irsdk_float), Platform::ArgumentOutOfRangeException);
    EXPECT_THROW(DataProviderBase::GetValue<float>(record, -4, 1, T::irsdk_float), Platform::ArgumentOutOfRangeException);
    EXPECT_THROW(DataProviderBase::GetValue<float>(record, 0, -1, T::irsdk_float), Platform::ArgumentOutOfRangeException);
    EXPECT_THROW(DataProviderBase::GetValue<float>(record, 0, 0x40000001, T::irsdk_float),
                 Platform::ArgumentOutOfRangeException); // count × 4 wraps in 32 bits
    EXPECT_THROW_MSG(DataProviderBase::GetValue<float>(record, 0, 1, T::irsdk_char), Platform::NotImplementedException,
                     "irsdk_char size not implemented");
    // A count of 0 gives an empty array, the variant's second alternative, and no range error.
    EXPECT_EQ(std::get<1>(DataProviderBase::GetValue<double>(record, 0, 0, T::irsdk_double)).size(), 0u);
}

TEST(DataProviderBase, ClrTypes) {
    using T = irsdk_VarType;
    // A char count of at most 1 is a Byte; more is a String. Other types are scalar at count 1 or
    // below, even -1, and arrays above that. A bitField array maps to Int32Array.
    struct Case {
        T type;
        int count;
        ValueKind kind;
    } cases[] = {
        {T::irsdk_char, 0, ValueKind::Byte},      {T::irsdk_char, 1, ValueKind::Byte},
        {T::irsdk_char, 2, ValueKind::String},    {T::irsdk_bool, 1, ValueKind::Boolean},
        {T::irsdk_bool, 3, ValueKind::BooleanArray}, {T::irsdk_int, 1, ValueKind::Int32},
        {T::irsdk_bitField, 4, ValueKind::Int32Array}, {T::irsdk_float, -1, ValueKind::Single},
        {T::irsdk_float, 64, ValueKind::SingleArray},  {T::irsdk_double, 6, ValueKind::DoubleArray},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataProviderBase::GetClrType(c.type, c.count), c.kind) << static_cast<int>(c.type) << " " << c.count;
    // Only the start of the message is fixed: it must begin with the type name.
    try {
        DataProviderBase::GetClrType(T::irsdk_ETCount, 1);
        FAIL();
    } catch (const Platform::NotImplementedException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("irsdk_ETCount", 0), 0u);
    }
}

namespace {
// An image of 4 GB whose only real bytes are the header; it remembers where the last record copy came from.
class HugeProvider final : public DataProviderBase {
public:
    explicit HugeProvider(irsdk_header h) : DataProviderBase({}, "IBTDataProvider"), m_header(h) {}
    void OpenDataSource() override {
        SetImage(std::make_unique<Image>(*this));
        GetHeader();
    }
    std::int64_t lastOffset = -1;

private:
    class Image final : public ITelemetryImage {
    public:
        explicit Image(HugeProvider& owner) : m_owner(owner) {}
        std::int64_t Size() const noexcept override { return 4'000'000'000; }
        void Read(std::int64_t offset, std::span<std::byte> dest) const override {
            if (offset == 0 && dest.size() == sizeof(irsdk_header))
                std::memcpy(dest.data(), &m_owner.m_header, sizeof(irsdk_header));
            else
                m_owner.lastOffset = offset;
        }

    private:
        HugeProvider& m_owner;
    };
    irsdk_header m_header;
};
} // namespace

// Record n lies at bufOffset + n × bufLen. For n = 100,000 that is 1,000,000 + 3,000,000,000 =
// 3,001,000,000, above INT32_MAX. For n = 200,000 the offset is 6,001,000,000, past the 4 GB size,
// so it must throw.
TEST(DataProviderBase, RecordOffsetsAreComputedIn64Bits) {
    irsdk_header h{};
    h.ver = 2;
    h.bufLen = 30'000;
    h.numBuf = 1;
    h.varBuf[0].bufOffset = 1'000'000;
    HugeProvider p(h);
    p.OpenDataSource();
    p.CopyNewTelemetryDataToBuffer(100'000);
    EXPECT_EQ(p.lastOffset, 3'001'000'000);
    // Past the end of the image is refused, not read.
    EXPECT_THROW(p.CopyNewTelemetryDataToBuffer(200'000), Platform::InvalidDataException);
}

// Each case breaks one header field of a valid one-buffer image. It then runs the step that first
// uses that field: opening, reading session text, or a live copy. The thrown exception's Kind()
// must name the expected type.
TEST(DataProviderBase, HostileHeadersAreRefusedWithoutReadingOutOfBounds) {
    struct Case {
        const char* what;
        std::function<void(irsdk_header&)> edit;
        std::function<void(MemoryDataProvider&)> action;
        std::string kind;
    };
    const auto open = [](MemoryDataProvider& p) { p.OpenDataSource(); };
    const auto session = [](MemoryDataProvider& p) {
        p.OpenDataSource();
        p.GetSessionInfoYaml();
    };
    const auto live = [](MemoryDataProvider& p) {
        p.OpenDataSource();
        std::int32_t t;
        p.TryCopyLiveTelemetryDataToBuffer(t);
    };
    const Case cases[] = {
        {"negative numVars", [](irsdk_header& h) { h.numVars = -1; }, open, "ArgumentOutOfRangeException"},
        {"huge numVars", [](irsdk_header& h) { h.numVars = 0x7FFFFFFF; }, open, "InvalidDataException"},
        {"var headers past the end", [](irsdk_header& h) { h.varHeaderOffset = 100000; }, open, "InvalidDataException"},
        {"negative var header offset", [](irsdk_header& h) { h.varHeaderOffset = -144; }, open, "InvalidDataException"},
        {"negative bufLen", [](irsdk_header& h) { h.bufLen = -5; }, open, "OverflowException"},
        {"bufLen larger than the image", [](irsdk_header& h) { h.bufLen = 0x7FFFFFF0; }, open, "InvalidDataException"},
        {"negative session length", [](irsdk_header& h) { h.sessionInfoLen = -1; }, session, "ArgumentOutOfRangeException"},
        {"session past the end", [](irsdk_header& h) { h.sessionInfoOffset = 0x7FFFFFFF; h.sessionInfoLen = 10; }, session,
         "InvalidDataException"},
        {"session length overflowing", [](irsdk_header& h) { h.sessionInfoOffset = 400; h.sessionInfoLen = 0x7FFFFFFF; },
         session, "InvalidDataException"},
        {"buffer past the end", [](irsdk_header& h) { h.varBuf[0].bufOffset = 0x7FFFFF00; }, live, "InvalidDataException"},
        {"negative buffer offset", [](irsdk_header& h) { h.varBuf[0].bufOffset = -16; }, live, "InvalidDataException"},
    };
    // Reaching ADD_FAILURE means the bad header was accepted. Any Platform::Exception is caught so
    // a wrong type shows up as a Kind mismatch.
    for (const auto& c : cases) {
        auto image = TwoVariables().BuildLive(1);
        EditHeader(image, [&](irsdk_header& h) { c.edit(h); });
        MemoryDataProvider p({}, image);
        try {
            c.action(p);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Platform::Exception& e) {
            EXPECT_EQ(e.Kind(), c.kind) << c.what << ": " << e.what();
        }
    }
}

// Every size here is under the 112-byte header, including an empty image.
TEST(DataProviderBase, ImagesShorterThanAHeaderAreRefused) {
    for (std::size_t size : {0u, 1u, 111u}) {
        MemoryDataProvider p({}, Bytes(size));
        EXPECT_THROW(p.OpenDataSource(), Platform::InvalidDataException) << size;
    }
}

// Disposing twice is allowed. After that, reads report disposal rather than the not-opened error.
TEST(DataProviderBase, ReadsRefusedBeforeOpenAndAfterDispose) {
    MemoryDataProvider p({}, TwoVariables().BuildLive());
    EXPECT_THROW(p.GetHeader(), Platform::InvalidOperationException);
    p.OpenDataSource();
    p.DisposeAsync();
    p.DisposeAsync();
    EXPECT_THROW(p.GetHeader(), Platform::ObjectDisposedException);
}

// UTF-8 is chosen only when the very first line is exactly "Encoding: UTF8", with that case.
// Otherwise bytes are taken as Latin-1 and re-encoded. Output stops at the first NUL.
TEST(SessionInfoDecoder, ChoosesUtf8OnlyFromTheFirstEncodingLine) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"Name: \xC3\xA9", "Name: \xC3\x83\xC2\xA9"},                              // no line: Latin-1
        {"Encoding: UTF8\nName: \xC3\xA9", "Encoding: UTF8\nName: \xC3\xA9"},      // é
        {"Encoding: utf8\nName: \xC3\xA9", "Encoding: utf8\nName: \xC3\x83\xC2\xA9"},
        {"Encoding:\nUTF8 \xC3\xA9", "Encoding:\nUTF8 \xC3\x83\xC2\xA9"},          // on the next line: no
        {"Encoding: Latin\nEncoding: UTF8\n\xE9", "Encoding: Latin\nEncoding: UTF8\n\xC3\xA9"},
        {"Encoding: UTF8\n\xFF", "Encoding: UTF8\n\xEF\xBF\xBD"},                   // invalid UTF-8 repaired
        {std::string("ab\0cd", 5), "ab"},
        {std::string("\0abc", 4), ""},
        {"whole", "whole"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionInfoDecoder::Decode(c.bytes), c.text) << c.bytes;
}

// Skipped when the fixture is absent. Otherwise it checks counts known from that recording and
// reads its first record from disk, not from live buffers.
TEST(DataProviderBase, ReadsTheRealRecordedFile) {
    const std::string path = FixturePath("recorded-spielberg.ibt");
    if (path.empty())
        GTEST_SKIP() << "fixtures folder absent";
    MemoryDataProvider p({}, ReadFileBytes(path), "IBTDataProvider");
    p.OpenDataSource();
    EXPECT_EQ(p.Header().tickRate, 60);
    EXPECT_EQ(p.Header().bufLen, 1072);
    EXPECT_EQ(p.VarHeaders()->Count(), 276u);
    const std::string yaml = p.GetSessionInfoYaml();
    EXPECT_EQ(yaml.size(), 13876u);
    EXPECT_EQ(yaml.rfind("---\nWeekendInfo:", 0), 0u);
    p.CopyNewTelemetryDataToBuffer(0);
    EXPECT_TRUE(p.GetVarValue("SessionTime").has_value());
}

// An empty region at offset 0 fits an empty image. Offset 1 does not, even with no bytes. A
// negative length never fits, and a length whose sum with the offset would overflow int64 is
// refused rather than wrapping.
TEST(TelemetryImage, EmptyReadsOfAnEmptyImageTouchNoMemory) {
    // Regression: a zero-length session area or record of an empty image reached memcpy with a null source,
    // which is undefined even for no bytes.
    OwnedImage owned({});
    MemoryImage none(nullptr, 0);
    std::span<std::byte> nothing;
    owned.Read(0, nothing);
    none.Read(0, nothing);
    EXPECT_TRUE(RegionFits(0, 0, 0));
    EXPECT_FALSE(RegionFits(1, 0, 0));
    EXPECT_FALSE(RegionFits(0, -1, 10));
    EXPECT_FALSE(RegionFits(5, INT64_MAX, 10));
}

// Adds to `read` the bytes of the session-information area that `p` reads from here on.
static void CountSessionAreaReads(MemoryDataProvider& p, std::size_t& read) {
    // The header is captured once, so later header edits do not move the counted range. The end is
    // summed in 64 bits so a large offset plus length cannot wrap. A read counts when it starts
    // inside the area.
    const irsdk_header h = p.Header();
    p.OnRead = [h, &read](Bytes&, std::int64_t offset, std::size_t length) {
        if (offset >= h.sessionInfoOffset && offset < static_cast<std::int64_t>(h.sessionInfoOffset) + h.sessionInfoLen)
            read += length;
    };
}

// A session text longer than the cap is refused after one byte past it has been copied, whatever the area
// claims; a text of exactly the cap, with or without its NUL, is read whole.
TEST(DataProviderBase, SessionTextOverTheCapIsRefusedWithoutReadingFurther) {
    // With 64 NULs far past the cap, the area is huge. The count of cap + 1 shows the reader stops
    // at the first byte over the cap instead of looking for the NUL.
    constexpr auto cap = static_cast<std::size_t>(DataProviderBase::MaxSessionInfoLength);
    struct Case {
        const char* What;
        std::size_t TextLength;
        std::int32_t Nuls;
        bool Refused;
    };
    const Case cases[] = {
        {"exactly the cap, then a NUL", cap, 1, false},
        {"exactly the cap filling the area", cap, 0, false},
        {"one byte over the cap", cap + 1, 1, true},
        {"far over the cap", cap + (4u << 20), 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        IbtImageBuilder b;
        b.AddVariable({.Name = "Speed", .Type = irsdk_VarType::irsdk_float})
            .SessionText(std::string(c.TextLength, 'x'), c.Nuls);
        MemoryDataProvider p({}, b.BuildLive(1));
        p.OpenDataSource();
        std::size_t read = 0;
        CountSessionAreaReads(p, read);
        if (c.Refused) {
            EXPECT_THROW_MSG(p.GetSessionInfoYaml(), Platform::InvalidDataException,
                             DataProviderBase::SessionInfoTooLargeMessage);
            EXPECT_EQ(read, cap + 1);
        } else {
            EXPECT_EQ(p.GetSessionInfoYaml().size(), c.TextLength);
        }
    }
}

// Regression: the whole session area was copied before the text was cut at its first NUL, so a few kilobytes
// of text in a huge, mostly empty area cost the whole area. It is read in chunks and only as far as the text
// goes.
TEST(DataProviderBase, SessionTextIsReadInChunksOnlyAsFarAsItsFirstNul) {
    // Reading stops at the chunk holding the first NUL. A text of chunk − 1 bytes puts its NUL as
    // the last byte of chunk one, so one chunk is read. A text of exactly chunk bytes pushes the
    // NUL into chunk two. With no NUL, the whole area is read, 2 × chunk + 7 bytes.
    constexpr std::size_t chunk = DataProviderBase::SessionInfoChunkSize;
    struct Case {
        const char* What;
        std::size_t TextLength;
        std::int32_t Nuls;    // after the text
        std::size_t MostRead; // bytes of the session area read at most
    };
    const Case cases[] = {
        {"a short text in a large area reads one chunk", 100, 1 << 20, chunk},
        {"a text across a chunk boundary is joined whole", chunk + 300, 1 << 20, 2 * chunk},
        {"a NUL as the last byte of a chunk ends the read there", chunk - 1, 1 << 20, chunk},
        {"a NUL as the first byte of the next chunk", chunk, 1 << 20, 2 * chunk},
        {"a text without a NUL is the whole area", 2 * chunk + 7, 0, 2 * chunk + 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::string text(c.TextLength, 'x');
        // Newlines every 61 bytes give the text many lines that must survive the joining of
        // chunks.
        for (std::size_t i = 0; i < text.size(); i += 61)
            text[i] = '\n';
        IbtImageBuilder b;
        b.AddVariable({.Name = "Speed", .Type = irsdk_VarType::irsdk_float}).SessionText(text, c.Nuls);
        MemoryDataProvider p({}, b.BuildLive(1));
        p.OpenDataSource();
        std::size_t read = 0;
        CountSessionAreaReads(p, read);
        EXPECT_EQ(p.GetSessionInfoYaml(), text);
        EXPECT_LE(read, c.MostRead);
    }
}
