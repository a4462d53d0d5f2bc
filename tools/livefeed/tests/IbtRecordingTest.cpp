/*
 * Tests for IbtRecording, which builds telemetry file images in memory with IbtImageBuilder, loads
 * them through FromBytes or Open, and checks what the recording reports. The checks cover the
 * layout, reading each record, clamping the record count to what the file holds, and the exact
 * refusal message for each malformed header or variable. Real fixture files, when present, cover a
 * full recording and a truncated fragment. A file shrunk on disk after opening must give an
 * IOException on read.
 */
#include "tools/livefeed/IbtRecording.h"

#include "platform/Exceptions.h"

#include "tests/support/IbtImageBuilder.h"
#include "tests/support/TempFile.h"
#include "tests/support/ThrowsMessage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using Quorvane::TestSupport::Bytes;
using Quorvane::TestSupport::FixturePath;
using Quorvane::TestSupport::IbtImageBuilder;
using Quorvane::TestSupport::irsdk_diskSubHeader;
using Quorvane::TestSupport::irsdk_header;
using Quorvane::TestSupport::irsdk_VarType;
using Quorvane::TestSupport::TempFile;
using Quorvane::Tools::LiveFeed::IbtRecording;

namespace {

// Count, offset and raw type go to the builder as given, so a case can plant values the builder
// would not choose itself, such as raw type 9 below.
Quorvane::TestSupport::VarSpec Var(std::string name, irsdk_VarType type, std::int32_t count = 1,
                                   std::int32_t offset = -1, std::int32_t rawType = -1) {
    Quorvane::TestSupport::VarSpec v;
    v.Name = std::move(name);
    v.Type = type;
    v.Count = count;
    v.Offset = offset;
    v.RawType = rawType;
    return v;
}

// Returns the builder rather than bytes so that a test can chain ClaimedRecordCount, TickRate or
// EditHeader before BuildFile; Gear holds 1, 2, 3 in records 0 to 2.
IbtImageBuilder ThreeRecords() {
    IbtImageBuilder b;
    b.AddVariable(Var("Speed", irsdk_VarType::irsdk_float));
    b.AddVariable(Var("Gear", irsdk_VarType::irsdk_int));
    b.SessionText("---\nWeekendInfo:\n TrackName: x\n...\n");
    b.AddRecords(3, [](auto& w, int i) { w.Set("Gear", std::int32_t{i + 1}); });
    return b;
}

// Gear comes after the 4-byte float Speed in ThreeRecords, hence offset 4; memcpy reads it without
// assuming alignment.
std::int32_t GearOf(const std::vector<std::byte>& record) {
    std::int32_t gear = 0;
    std::memcpy(&gear, record.data() + 4, sizeof gear);
    return gear;
}

} // namespace

TEST(IbtRecording, KeepsTheLayoutAndReadsEveryRecord) {
    const IbtRecording r = IbtRecording::FromBytes(ThreeRecords().BuildFile());
    EXPECT_EQ(r.RecordCount(), 3);
    EXPECT_EQ(r.BufLen(), 16);
    EXPECT_EQ(r.TickRate(), 60);
    ASSERT_EQ(r.VarHeaders().size(), 2u);
    EXPECT_EQ(r.VarHeaders()[1].Name(), "Gear");
    // The session information is the whole declared region, padding included: 35 characters of
    // text plus 4 zero bytes, 39 in all, the length the bad-offset message below quotes.
    EXPECT_EQ(r.SessionInfo(), std::string("---\nWeekendInfo:\n TrackName: x\n...\n") + std::string(4, '\0'));
    std::vector<std::byte> record(16);
    for (int i = 0; i < 3; ++i) {
        r.ReadRecord(i, record);
        EXPECT_EQ(GearOf(record), i + 1);
    }
    // Index 3 is one past the last record, -1 is below the first, and a 15-byte buffer is one
    // short of BufLen; all three are refused.
    EXPECT_THROW(r.ReadRecord(3, record), Platform::ArgumentOutOfRangeException);
    EXPECT_THROW(r.ReadRecord(-1, record), Platform::ArgumentOutOfRangeException);
    std::vector<std::byte> wrong(15);
    EXPECT_THROW(r.ReadRecord(0, wrong), Platform::ArgumentOutOfRangeException);
}

TEST(IbtRecording, CountsOnlyTheRecordsThatFitInTheFile) {
    const IbtRecording claimsMore =
        IbtRecording::FromBytes(ThreeRecords().ClaimedRecordCount(1000).BuildFile());
    EXPECT_EQ(claimsMore.RecordCount(), 3);
    const IbtRecording claimsFewer =
        IbtRecording::FromBytes(ThreeRecords().ClaimedRecordCount(2).BuildFile());
    EXPECT_EQ(claimsFewer.RecordCount(), 2);
    // A tick rate of 0 falls back to 60.
    const IbtRecording noRate = IbtRecording::FromBytes(ThreeRecords().TickRate(0).BuildFile());
    EXPECT_EQ(noRate.TickRate(), 60);
}

TEST(IbtRecording, RefusesABadLayoutWithAMessageThatSaysWhy) {
    using Edit = std::function<void(irsdk_header&, irsdk_diskSubHeader&)>;
    struct Case {
        Edit Change;
        const char* Reason;
    };
    // Offset 144 is the size of the two file headers, and 432 is 144 plus two 144-byte variable
    // headers, where the session text begins; a record count of 0 and of -5 give the same reason.
    const Case cases[] = {
        {[](auto& h, auto&) { h.numVars = -1; }, "the variable count -1 is negative"},
        {[](auto& h, auto&) { h.numVars = 100000; },
         "the 100000 variable headers at offset 144 lie outside the file"},
        {[](auto& h, auto&) { h.varHeaderOffset = -8; },
         "the 2 variable headers at offset -8 lie outside the file"},
        {[](auto& h, auto&) { h.sessionInfoLen = 1 << 30; },
         "the session information (1073741824 bytes at offset 432) lies outside the file"},
        {[](auto& h, auto&) { h.sessionInfoOffset = -1; },
         "the session information (39 bytes at offset -1) lies outside the file"},
        {[](auto& h, auto&) { h.bufLen = 0; }, "the record length 0 is not positive"},
        {[](auto& h, auto&) { h.varBuf[0].bufOffset = 1 << 30; },
         "the records begin at offset 1073741824, outside the file"},
        {[](auto&, auto& d) { d.sessionRecordCount = 0; }, "it holds no records"},
        {[](auto&, auto& d) { d.sessionRecordCount = -5; }, "it holds no records"},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's reason, since all cases share one assertion.
        SCOPED_TRACE(c.Reason);
        Bytes image = ThreeRecords().EditHeader(c.Change).BuildFile();
        EXPECT_THROW_MSG(IbtRecording::FromBytes(std::move(image), "bad.ibt"), Platform::InvalidDataException,
                         std::string("'bad.ibt' is not a telemetry file we can publish: ") + c.Reason + ".");
    }
    // 100 bytes cannot hold even the 144 bytes of headers, so this is refused before any field is
    // read.
    EXPECT_THROW_MSG(
        IbtRecording::FromBytes(Bytes(100), "short.ibt"), Platform::InvalidDataException,
        "'short.ibt' is not a telemetry file we can publish: it holds 100 bytes, fewer than the 144 of "
        "its headers.");
}

TEST(IbtRecording, RefusesVariablesOutsideTheRecordOrOfUnknownType) {
    struct Case {
        Quorvane::TestSupport::VarSpec Spec;
        const char* Reason;
    };
    const Case cases[] = {
        {Var("Far", irsdk_VarType::irsdk_int, 1, 1000), "variable 1 (Far) lies outside the 16-byte record"},
        {Var("Odd", irsdk_VarType::irsdk_float, 1, -1, 9), "variable 1 (Odd) has the unknown type 9"},
        {Var("Minus", irsdk_VarType::irsdk_int, -1, 0), "variable 1 (Minus) lies outside the 16-byte record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reason);
        IbtImageBuilder b;
        // Gear's four ints fill the whole 16-byte record, so the variable under test is index 1
        // and any room it claims lies outside.
        b.AddVariable(Var("Gear", irsdk_VarType::irsdk_int, 4));
        b.AddVariable(c.Spec);
        // Keep the record at 16 bytes whatever the odd variable claims.
        b.EditHeader([](auto& h, auto&) { h.bufLen = 16; });
        b.AddRecords(1);
        Bytes image = b.BuildFile();
        EXPECT_THROW_MSG(IbtRecording::FromBytes(std::move(image), "v.ibt"), Platform::InvalidDataException,
                         std::string("'v.ibt' is not a telemetry file we can publish: ") + c.Reason + ".");
    }
}

TEST(IbtRecording, OpensRealRecordingsAndRefusesAFragment) {
    const std::string real = FixturePath("recorded-spielberg.ibt");
    // FixturePath gives an empty string when no fixtures are installed.
    if (real.empty())
        GTEST_SKIP() << "no fixtures";
    const IbtRecording r = IbtRecording::Open(real);
    EXPECT_GT(r.RecordCount(), 0);
    EXPECT_GT(r.VarHeaders().size(), 100u);
    EXPECT_NE(r.SessionInfo().find("WeekendInfo:"), std::string::npos);
    std::vector<std::byte> record(static_cast<std::size_t>(r.BufLen()));
    // Reading the last record shows the whole file is reachable, not just its start.
    r.ReadRecord(r.RecordCount() - 1, record);

    const std::string fragment = FixturePath("truncated-fragment.ibt");
    EXPECT_THROW(IbtRecording::Open(fragment), Platform::InvalidDataException);
    EXPECT_THROW(IbtRecording::Open(real + ".absent"), Platform::FileNotFoundException);
}

TEST(IbtRecording, AFileThatShrinksWhilePublishedIsAnIOErrorNotACrash) {
    const TempFile file(ThreeRecords().BuildFile());
    const IbtRecording r = IbtRecording::Open(file.Path());
    // Record 2 lies past byte 100 after the shrink, so the read must fail as I/O at ReadRecord
    // time.
    std::filesystem::resize_file(file.Path(), 100);
    std::vector<std::byte> record(16);
    EXPECT_THROW(r.ReadRecord(2, record), Platform::IOException);
}
