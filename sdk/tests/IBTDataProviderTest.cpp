/*
 * Exercises IBTDataProvider on irsdk telemetry files built in memory by IbtImageBuilder and
 * written to temporary files, plus two optional fixtures. Construction only checks that the path
 * exists and ends in exactly ".ibt". OpenDataSource validates the header in a fixed order and
 * reads the variable headers, the disk sub-header and the session text. ProcessNextRecord then
 * copies one record at a time into the buffer that GetVarValue reads. The tests pin exact
 * exception and log texts, record counts derived from the file length, files cut short after
 * opening, and offsets past 2 GiB.
 */
#include "sdk/data_providers/IBTDataProvider.h"
#include "tests/support/IbtImageBuilder.h"
#include "tests/support/TempFile.h"
#include "tests/support/ThrowsMessage.h"

#include "platform/Exceptions.h"
#include "platform/logging/CapturingSink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace Tallowmere::Corvexa;
using namespace Tallowmere::Corvexa::DataProviders;
using namespace Quorvane::TestSupport;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;

namespace {

/// Two variables, a short session text and `records` records whose "Index" holds the record's number.
IbtImageBuilder SmallFile(int records = 3) {
    IbtImageBuilder b;
    b.AddVariable(Var("Index", irsdk_VarType::irsdk_int))
        .AddVariable(Var("Speed", irsdk_VarType::irsdk_float, 1, "m/s"))
        .SessionText("---\nWeekendInfo:\n TrackName: test\n...\n")
        .AddRecords(records, [](RecordWriter& w, int i) {
            w.Set<std::int32_t>("Index", i + 1).Set<float>("Speed", 10.0f * static_cast<float>(i + 1));
        });
    return b;
}

// Returns -1 when "Index" has no value. No record built here holds -1, so a missing value cannot
// pass for a record.
std::int32_t IndexOfRecord(IBTDataProvider& p) {
    const auto v = p.GetVarValue("Index");
    return v ? std::get<std::int32_t>(*v) : -1;
}

// Unpaced options let a test copy records back to back without the governor waiting.
IBTOptions Unpaced(const std::string& path) {
    return IBTOptions{path, IBTOptions::Unpaced};
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. It fills in "{len}" in the expected texts.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

// The path does not exist, so the not-found error comes first, even though ".IBT" would also fail
// the extension check. The debug line shows that construction logged before it failed.
TEST(IBTDataProvider, ConstructionRefusesAMissingFileBeforeLookingAtTheExtension) {
    auto [logger, sink] = CapturingSink::Create();
    const std::string missing = "/nonexistent/dir/lap.IBT";
    try {
        IBTDataProvider p(logger, Unpaced(missing));
        FAIL() << "expected FileNotFoundException";
    } catch (const Platform::FileNotFoundException& e) {
        EXPECT_EQ(std::string(e.what()), "IBT file [/nonexistent/dir/lap.IBT] not found");
        EXPECT_EQ(e.FileName(), missing);
    }
    EXPECT_TRUE(sink->Contains(LogLevel::Debug, "Initializing IBTDataProvider."));
}

TEST(IBTDataProvider, ConstructionRefusesAnExistingFileWhoseExtensionIsNotExactlyIbt) {
    auto [logger, sink] = CapturingSink::Create();
    // Case and any trailing suffix both count: upper case, mixed case, a suffix after ".ibt" and
    // another extension are each refused. The path itself is the parameter name.
    for (const std::string suffix : {".IBT", ".Ibt", ".ibt.bak", ".txt"}) {
        // TempFile takes the suffix, so the file exists and only the extension check can fail.
        TempFile file(SmallFile().BuildFile(), suffix);
        try {
            IBTDataProvider p(logger, Unpaced(file.Path()));
            ADD_FAILURE() << "expected ArgumentException for " << suffix;
        } catch (const Platform::ArgumentException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "File [" + file.Path() + "] is not an IBT file (Parameter '" + file.Path() + "')");
            EXPECT_EQ(e.ParamName(), file.Path());
        }
    }
}

// One header corruption. Edit changes the main header, the disk sub-header or both, given the good
// file's length. Reason is the expected text after "is not valid: ".
struct ValidationCase {
    const char* Name;
    std::function<void(irsdk_header&, irsdk_diskSubHeader&, std::int64_t fileLength)> Edit;
    std::string Reason; // "{len}" is the file's length
};

TEST(IBTDataProvider, ValidationChecksRunInOrderWithTheirExactTexts) {
    const Bytes good = SmallFile().BuildFile();
    const std::int64_t len = static_cast<std::int64_t>(good.size());
    // The unedited file's bufLen, used in the first-record texts.
    const std::int32_t bufLen = SmallFile().BufLen();
    // Ranges are checked in this order: version 1 to 3, numVars above 0, bufLen above 0, numBuf 1
    // to 4, then the regions. Var headers are 144 bytes each and start at 144 by default, so
    // 2147483647 of them end at 144 + 2147483647 × 144 = 309237645312; that end is computed in 64
    // bits. Two headers at offset 111 end at 399, inside the file, yet fail because they start
    // before the 112-byte main header ends. They get the same past-the-end text.
    const std::vector<ValidationCase> cases = {
        {"version 0", [](auto& h, auto&, auto) { h.ver = 0; },
         "header version 0 is not a valid irsdk version"},
        {"version 4", [](auto& h, auto&, auto) { h.ver = 4; },
         "header version 4 is not a valid irsdk version"},
        // The version is checked before anything else in the header.
        {"version 4 and no vars",
         [](auto& h, auto&, auto) {
             h.ver = 4;
             h.numVars = 0;
         },
         "header version 4 is not a valid irsdk version"},
        {"numVars 0", [](auto& h, auto&, auto) { h.numVars = 0; }, "numVars is 0"},
        {"numVars negative, bufLen 0",
         [](auto& h, auto&, auto) {
             // numVars is checked before bufLen, so only the numVars text appears, even though
             // both values are bad.
             h.numVars = -3;
             h.bufLen = 0;
         },
         "numVars is -3"},
        {"bufLen 0", [](auto& h, auto&, auto) { h.bufLen = 0; }, "bufLen is 0"},
        {"bufLen negative", [](auto& h, auto&, auto) { h.bufLen = -16; }, "bufLen is -16"},
        {"numBuf 0", [](auto& h, auto&, auto) { h.numBuf = 0; }, "numBuf is 0"},
        {"numBuf 5", [](auto& h, auto&, auto) { h.numBuf = 5; }, "numBuf is 5"},
        {"numVars huge", [](auto& h, auto&, auto) { h.numVars = 2147483647; },
         "the 2147483647 var headers at offset 144 end at 309237645312, past the end of the {len} byte file"},
        {"var headers inside the main header", [](auto& h, auto&, auto) { h.varHeaderOffset = 111; },
         "the 2 var headers at offset 111 end at 399, past the end of the {len} byte file"},
        {"var headers at a negative offset",
         [](auto& h, auto&, auto) { h.varHeaderOffset = -2147483647 - 1; },
         "the 2 var headers at offset -2147483648 end at -2147483360, past the end of the {len} byte file"},
        {"session area past the end",
         [](auto& h, auto&, auto n) {
             // Ten bytes before the end plus a length of 11 ends at len + 1, one byte past the
             // file.
             h.sessionInfoOffset = static_cast<std::int32_t>(n - 10);
             h.sessionInfoLen = 11;
         },
         "session info at offset " + std::to_string(len - 10) + " with length 11 ends at " +
             std::to_string(len + 1) + ", past the end of the {len} byte file"},
        {"session length -1 inside the file",
         [](auto& h, auto&, auto) {
             // A length of -1 puts the end at 199, before the start, and this fails with the same
             // past-the-end text.
             h.sessionInfoOffset = 200;
             h.sessionInfoLen = -1;
         },
         "session info at offset 200 with length -1 ends at 199, past the end of the {len} byte file"},
        {"session area at the main header",
         [](auto& h, auto&, auto) {
             // Offset 0 lies inside the main header. The area ends at 40, well within the file,
             // yet it is refused with the past-the-end text.
             h.sessionInfoOffset = 0;
             h.sessionInfoLen = 40;
         },
         "session info at offset 0 with length 40 ends at 40, past the end of the {len} byte file"},
        {"session length overflowing 32 bits",
         [](auto& h, auto&, auto) {
             // The end is reported as 4294967294, so offset plus length is summed in 64 bits
             // rather than wrapping in 32.
             h.sessionInfoOffset = 2147483647;
             h.sessionInfoLen = 2147483647;
         },
         "session info at offset 2147483647 with length 2147483647 ends at 4294967294, past the end of the "
         "{len} byte file"},
        {"first record inside the main header", [](auto& h, auto&, auto) { h.varBuf[0].bufOffset = 100; },
         "the first " + std::to_string(bufLen) +
             " byte record at offset 100 runs past the end of the {len} byte file"},
        {"first record one byte past the end",
         [](auto& h, auto&, auto n) { h.varBuf[0].bufOffset = static_cast<std::int32_t>(n - h.bufLen + 1); },
         "the first " + std::to_string(bufLen) + " byte record at offset " +
             std::to_string(len - bufLen + 1) + " runs past the end of the {len} byte file"},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto [logger, sink] = CapturingSink::Create();
        // Every case edits a fresh SmallFile image. The lambda adapts the three-argument Edit to
        // EditHeader by passing the good file's length, which the expected texts assume the edit
        // leaves unchanged.
        TempFile file(SmallFile().EditHeader([&](auto& h, auto& d) { c.Edit(h, d, len); }).BuildFile());
        IBTDataProvider p(logger, Unpaced(file.Path()));
        // Construction passed, so every one of these failures comes from the validation in
        // OpenDataSource.
        EXPECT_THROW_MSG(p.OpenDataSource(), Platform::InvalidDataException,
                         "IBT file [" + file.Path() +
                             "] is not valid: " + Replace(c.Reason, "{len}", std::to_string(len)));
        // Disposal after a failed open must not throw, or the loop would stop here.
        p.DisposeAsync();
    }
}

TEST(IBTDataProvider, AFileTooSmallForBothHeadersIsRefusedAndAnEmptyOneCannotBeMapped) {
    auto [logger, sink] = CapturingSink::Create();
    Bytes bytes = SmallFile().BuildFile();
    // 143 bytes is one short of the 112-byte main header plus the 32-byte disk sub-header.
    bytes.resize(143);
    TempFile small(bytes);
    IBTDataProvider p(logger, Unpaced(small.Path()));
    EXPECT_THROW_MSG(p.OpenDataSource(), Platform::InvalidDataException,
                     "IBT file [" + small.Path() +
                         "] is not valid: file is 143 bytes, too small to hold the 144 byte header");

    // A zero-length file fails before the size check, with an IOException from opening the file
    // rather than InvalidDataException.
    TempFile empty(Bytes{});
    IBTDataProvider e(logger, Unpaced(empty.Path()));
    EXPECT_THROW_MSG(e.OpenDataSource(), Platform::IOException, "The file '" + empty.Path() + "' is empty.");
    e.DisposeAsync();
}

TEST(IBTDataProvider, VersionsOneAndThreeWarnAndOpenVersionTwoIsQuiet) {
    // Versions 1 to 3 all open with the same record count; only version 2 logs no warning.
    for (const int ver : {1, 2, 3}) {
        auto [logger, sink] = CapturingSink::Create();
        TempFile file(SmallFile().Version(ver).BuildFile());
        IBTDataProvider p(logger, Unpaced(file.Path()));
        ASSERT_NO_THROW(p.OpenDataSource());
        const std::string warning = "IBT file [" + file.Path() + "] has header version " +
                                    std::to_string(ver) + ", expected 2. attempting to read it anyway";
        EXPECT_EQ(sink->Contains(LogLevel::Warning, warning), ver != 2) << ver;
        EXPECT_EQ(p.RecordCount(), 3);
    }
}

TEST(IBTDataProvider, BoundaryValuesThatPassValidation) {
    // Edits at the accepted edge of each range: numBuf at its upper limit of 4, a session area
    // starting right where the main header ends, and a session area of length 0.
    const std::vector<std::pair<const char*, std::function<void(irsdk_header&, irsdk_diskSubHeader&)>>>
        cases = {
            {"numBuf 4", [](auto& h, auto&) { h.numBuf = 4; }},
            // The lower bound of every region is the end of the main header, so overlapping the disk
            // sub-header passes.
            {"session area over the disk sub-header",
             [](auto& h, auto&) {
                 // 112 + 32 = 144, so the session area exactly covers the disk sub-header.
                 h.sessionInfoOffset = 112;
                 h.sessionInfoLen = 32;
             }},
            {"empty session area", [](auto& h, auto&) { h.sessionInfoLen = 0; }},
        };
    for (const auto& [name, edit] : cases) {
        SCOPED_TRACE(name);
        auto [logger, sink] = CapturingSink::Create();
        TempFile file(SmallFile().EditHeader(edit).BuildFile());
        IBTDataProvider p(logger, Unpaced(file.Path()));
        EXPECT_NO_THROW(p.OpenDataSource());
        EXPECT_EQ(p.RecordCount(), 3);
    }
}

TEST(IBTDataProvider, DuplicateVariableNamesFailTheOpenWithTheDuplicateKeyError) {
    auto [logger, sink] = CapturingSink::Create();
    IbtImageBuilder b;
    // The two names differ only in case and still collide, because variable lookup ignores case
    // ("speed" is found below). The open fails with the duplicate-key text naming the second name.
    b.AddVariable(Var("Speed")).AddVariable(Var("SPEED")).AddRecords(1);
    TempFile file(b.BuildFile());
    IBTDataProvider p(logger, Unpaced(file.Path()));
    EXPECT_THROW_MSG(p.OpenDataSource(), Platform::ArgumentException,
                     "An item with the same key has already been added. Key: SPEED");
}

TEST(IBTDataProvider, ThreeRecordsGiveThreeTruesThenFalseEachCopyingItsRecord) {
    auto [logger, sink] = CapturingSink::Create();
    TempFile file(SmallFile(3).BuildFile());
    IBTDataProvider p(logger, Unpaced(file.Path()));
    p.OpenDataSource();
    ASSERT_EQ(p.RecordCount(), 3);
    EXPECT_EQ(p.NextRecordIndex(), 0);
    // Record i holds Index i and Speed 10 × i, and after each copy NextRecordIndex equals the
    // number of records copied.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(p.ProcessNextRecord());
        EXPECT_EQ(IndexOfRecord(p), i);
        EXPECT_EQ(std::get<float>(*p.GetVarValue("speed")), 10.0f * static_cast<float>(i));
        EXPECT_EQ(p.NextRecordIndex(), i);
    }
    // Past the end, ProcessNextRecord keeps returning false and neither copies nor advances.
    EXPECT_FALSE(p.ProcessNextRecord());
    EXPECT_FALSE(p.ProcessNextRecord());
    EXPECT_EQ(IndexOfRecord(p), 3); // nothing copied after the end
    EXPECT_EQ(p.NextRecordIndex(), 3);
    EXPECT_EQ(p.GetSessionInfoYaml(), "---\nWeekendInfo:\n TrackName: test\n...\n");
}

TEST(IBTDataProvider, AClaimedCountOfZeroOrLessPlaysNothing) {
    // The disk sub-header's count is used as given, even when it is zero or negative, and then no
    // record plays.
    for (const int claimed : {0, -5}) {
        auto [logger, sink] = CapturingSink::Create();
        TempFile file(
            SmallFile(3)
                .EditHeader([&](irsdk_header&, irsdk_diskSubHeader& d) { d.sessionRecordCount = claimed; })
                .BuildFile());
        IBTDataProvider p(logger, Unpaced(file.Path()));
        p.OpenDataSource();
        EXPECT_EQ(p.RecordCount(), claimed);
        EXPECT_FALSE(p.ProcessNextRecord());
        EXPECT_EQ(p.NextRecordIndex(), 0);
    }
}

TEST(IBTDataProvider, AFileShorterThanItsClaimPlaysWhatIsThereWithAWarning) {
    auto [logger, sink] = CapturingSink::Create();
    // bufLen is 100 and the first record is at 10000. A 60050-byte file holds (60050 − 10000) /
    // 100 = 500 whole records; the last 50 bytes are a partial one. That is fewer than the 1000
    // claimed, so RecordCount drops to 500 with a warning.
    Bytes bytes = IbtImageBuilder()
                      .AddVariable(Var("Index", irsdk_VarType::irsdk_int))
                      .EditHeader([](irsdk_header& h, irsdk_diskSubHeader& d) {
                          h.bufLen = 100;
                          h.varBuf[0].bufOffset = 10000;
                          d.sessionRecordCount = 1000;
                      })
                      .BuildFile();
    bytes.resize(60050);
    TempFile file(bytes);
    IBTDataProvider p(logger, Unpaced(file.Path()));
    p.OpenDataSource();
    EXPECT_EQ(p.RecordCount(), 500);
    EXPECT_TRUE(sink->Contains(
        LogLevel::Warning, "IBT file [" + file.Path() +
                               "] claims 1000 records, but only 500 fit in its 60050 bytes. the file looks "
                               "truncated - playing back what is there"));
    int played = 0;
    while (p.ProcessNextRecord())
        ++played;
    EXPECT_EQ(played, 500);
}

TEST(IBTDataProvider, AClaimThatFitsExactlyIsUsedWithoutAWarning) {
    auto [logger, sink] = CapturingSink::Create();
    // Four records are written but two are claimed. Since two fit, the claim stands with no
    // warning, and GetNumRecordsInIBTFile for the real length returns 2, not the 4 that fit.
    TempFile file(SmallFile(4).ClaimedRecordCount(2).BuildFile());
    IBTDataProvider p(logger, Unpaced(file.Path()));
    p.OpenDataSource();
    EXPECT_EQ(p.RecordCount(), 2);
    EXPECT_EQ(p.GetNumRecordsInIBTFile(static_cast<std::int64_t>(std::filesystem::file_size(file.Path()))),
              2);
    EXPECT_TRUE(sink->Messages(LogLevel::Warning).empty());
}

TEST(IBTDataProvider, LayoutMessagesReportTheClaimedCountAndWhetherTheLengthMatches) {
    // The computed length is the first record's offset + 3 × bufLen. With no trailing bytes it
    // equals the file size and the log says matches=True; seven extra bytes make it False.
    for (const std::size_t trailing : {std::size_t{0}, std::size_t{7}}) {
        auto [logger, sink] = CapturingSink::Create();
        const IbtImageBuilder b = SmallFile(3).TrailingBytes(trailing);
        const Bytes bytes = b.BuildFile();
        TempFile file(bytes);
        IBTDataProvider p(logger, Unpaced(file.Path()));
        p.OpenDataSource();
        irsdk_header h;
        // Reads back the header the builder wrote, to learn the first record offset and bufLen it
        // chose.
        std::memcpy(&h, bytes.data(), sizeof h);
        const std::int64_t first = h.varBuf[0].bufOffset;
        const std::int64_t computed = first + 3 * h.bufLen;
        EXPECT_TRUE(sink->Contains(LogLevel::Debug, "IBT layout: file=" + file.Path()));
        // The sub-header values are IbtImageBuilder's defaults, since SmallFile does not set them.
        EXPECT_TRUE(sink->Contains(LogLevel::Debug,
                                   "IBT layout: diskSubHeaderOffset=112, diskSubHeaderEnd=144, "
                                   "sessionStartDate=1700000000, sessionStartTime=0, sessionEndTime=0.05, "
                                   "sessionLapCount=1, sessionRecordCount=3"));
        EXPECT_TRUE(
            sink->Contains(LogLevel::Debug, "IBT layout: firstRecordOffset=" + std::to_string(first) +
                                                ", recordCount=3, bufLen=" + std::to_string(h.bufLen) +
                                                ", recordBytes=" + std::to_string(3 * h.bufLen) +
                                                ", computedFileLength=" + std::to_string(computed) +
                                                ", actualFileLength=" + std::to_string(bytes.size()) +
                                                ", matches=" + (trailing == 0 ? "True" : "False")));
        // The base's own layout dump comes first, from the header read of the open.
        EXPECT_TRUE(sink->Contains(LogLevel::Debug, "buffLen changed (0 to " + std::to_string(h.bufLen) +
                                                        "), updating headers and buffer"));
    }
}

TEST(IBTDataProvider, WithoutDebugNoLayoutIsLogged) {
    // At Information level the debug layout lines are dropped, and a valid version 2 file logs
    // nothing else.
    auto [logger, sink] = CapturingSink::Create("Test", LogLevel::Information);
    TempFile file(SmallFile().BuildFile());
    IBTDataProvider p(logger, Unpaced(file.Path()));
    p.OpenDataSource();
    EXPECT_TRUE(sink->Messages().empty());
}

TEST(IBTDataProvider, DiskSubHeaderIsTheThirtyTwoBytesAfterTheMainHeader) {
    auto [logger, sink] = CapturingSink::Create();
    TempFile file(SmallFile()
                      .EditHeader([](irsdk_header&, irsdk_diskSubHeader& d) {
                          d.sessionStartDate = 1719258336;
                          d.sessionStartTime = 932.5;
                          d.sessionEndTime = 938.25;
                          d.sessionLapCount = 4;
                      })
                      .BuildFile());
    IBTDataProvider p(logger, Unpaced(file.Path()));
    p.OpenDataSource();
    // The sub-header is the 32 bytes at offset 112. Each edited field comes back unchanged, and
    // sessionRecordCount is the builder's own 3.
    const irsdk_diskSubHeader d = p.GetDiskSubHeader();
    EXPECT_EQ(d.sessionStartDate, 1719258336);
    EXPECT_EQ(d.sessionStartTime, 932.5);
    EXPECT_EQ(d.sessionEndTime, 938.25);
    EXPECT_EQ(d.sessionLapCount, 4);
    EXPECT_EQ(d.sessionRecordCount, 3);
}

TEST(IBTDataProvider, OpenIsRefusedTheSecondTimeAndDisposalEndsReading) {
    auto [logger, sink] = CapturingSink::Create();
    TempFile file(SmallFile().BuildFile());
    IBTDataProvider p(logger, Unpaced(file.Path()));
    p.OpenDataSource();
    EXPECT_THROW_MSG(p.OpenDataSource(), Platform::InvalidOperationException,
                     "The IBT file has already been opened.");
    // DisposeAsync may be called twice. After it, header access throws ObjectDisposedException.
    p.DisposeAsync();
    p.DisposeAsync();
    EXPECT_THROW(p.GetHeader(), Platform::ObjectDisposedException);
}

TEST(IBTDataProvider, AFileThatVanishedAfterConstructionFailsTheOpen) {
    auto [logger, sink] = CapturingSink::Create();
    auto file = std::make_unique<TempFile>(SmallFile().BuildFile());
    const std::string path = file->Path();
    IBTDataProvider p(logger, Unpaced(path));
    // The file is removed after construction. The open checks again and fails with its own
    // not-found text, different from construction's.
    file.reset();
    EXPECT_THROW_MSG(p.OpenDataSource(), Platform::FileNotFoundException,
                     "Could not find file '" + path + "'.");
}

TEST(IBTDataProvider, MultiplierZeroFailsTheOpenInTheGovernor) {
    auto [logger, sink] = CapturingSink::Create();
    TempFile file(SmallFile().BuildFile());
    // With multiplier 0 the governor fails during the open with the TimeSpan overflow text and is
    // left not running.
    IBTDataProvider p(logger, IBTOptions{file.Path(), 0});
    EXPECT_THROW_MSG(p.OpenDataSource(), Platform::OverflowException,
                     "TimeSpan overflowed because the duration is too long.");
    EXPECT_FALSE(p.Governor().IsRunning());
}

// Linux lets another process truncate a file we have mapped; touching a mapped page past the new end would
// raise SIGBUS. The provider must report the lost records instead, and keep what it read at open.
TEST(IBTDataProvider, AFileTruncatedAfterOpeningEndsPlaybackWithAnIOError) {
    auto [logger, sink] = CapturingSink::Create("Test", LogLevel::Information);
    IbtImageBuilder b;
    b.AddVariable(Var("Index", irsdk_VarType::irsdk_int))
        .AddVariable(Var("Block", irsdk_VarType::irsdk_char, 1020))
        .SessionText("---\nWeekendInfo:\n TrackName: cut\n...\n");
    TempFile file;
    const int records = 12000; // about 12 MB, several read windows
    b.WriteFileStreaming(file.Path(), records, [](RecordWriter& w, std::int64_t i) {
        w.Set<std::int32_t>("Index", static_cast<std::int32_t>(i));
    });
    IBTDataProvider p(logger, Unpaced(file.Path()));
    p.OpenDataSource();
    ASSERT_EQ(p.RecordCount(), records);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(p.ProcessNextRecord());
    const auto firstRecord = static_cast<std::int64_t>(p.Header().varBuf[0].bufOffset);
    // Cut the file after 6000 whole records. The loop below may read records up to that point
    // before the IOException, so played is bounded only from above.
    const std::int64_t kept = firstRecord + 6000LL * p.Header().bufLen;
    ASSERT_EQ(::truncate(file.Path().c_str(), kept), 0);

    int played = 10;
    try {
        while (p.ProcessNextRecord()) {
            // Every record read before the failure must still be the right one, in order.
            ASSERT_EQ(IndexOfRecord(p), played);
            ++played;
        }
        FAIL() << "playback went on past the truncation";
    } catch (const Platform::IOException& e) {
        EXPECT_NE(
            std::string(e.what()).find("IBT file [" + file.Path() + "] is shorter than when it was opened"),
            std::string::npos)
            << e.what();
    }
    EXPECT_LE(played, 6000);
    EXPECT_EQ(p.NextRecordIndex(), played); // the failed record was not counted
    // The headers and the session text were kept at open.
    EXPECT_EQ(p.GetSessionInfoYaml(), "---\nWeekendInfo:\n TrackName: cut\n...\n");
    EXPECT_EQ(p.VarHeaders()->Count(), 2u);
    EXPECT_EQ(p.GetHeader().bufLen, 1024);
}

// Truncating to 0 fails the very first record. The text reports 0 bytes read out of bufLen at the
// first record's offset, NextRecordIndex stays 0, and IsSessionInfoUpdated is still true from the
// open.
TEST(IBTDataProvider, AFileEmptiedAfterOpeningFailsTheFirstRecordWithTheExactText) {
    auto [logger, sink] = CapturingSink::Create();
    TempFile file(SmallFile(3).BuildFile());
    IBTDataProvider p(logger, Unpaced(file.Path()));
    p.OpenDataSource();
    ASSERT_EQ(::truncate(file.Path().c_str(), 0), 0);
    const std::int32_t first = p.Header().varBuf[0].bufOffset;
    EXPECT_THROW_MSG(p.ProcessNextRecord(), Platform::IOException,
                     "IBT file [" + file.Path() + "] is shorter than when it was opened: only 0 of the " +
                         std::to_string(p.Header().bufLen) + " bytes at offset " + std::to_string(first) +
                         " could be read");
    EXPECT_EQ(p.NextRecordIndex(), 0);
    EXPECT_TRUE(p.IsSessionInfoUpdated());
    EXPECT_TRUE(sink->Contains(LogLevel::Debug, "IBT layout: file=" + file.Path()));
}

TEST(IBTDataProvider, TheRecordedFixturePlaysAllItsRecords) {
    // FixturePath gives an empty path when the fixture is not present, and the test is then
    // skipped.
    const std::string path = FixturePath("recorded-spielberg.ibt");
    if (path.empty())
        GTEST_SKIP() << "fixtures absent";
    auto [logger, sink] = CapturingSink::Create();
    IBTDataProvider p(logger, Unpaced(path));
    p.OpenDataSource();
    EXPECT_EQ(p.Header().tickRate, 60);
    EXPECT_EQ(p.Header().bufLen, 1072);
    EXPECT_EQ(p.VarHeaders()->Count(), 276u);
    EXPECT_EQ(p.RecordCount(), 390);
    EXPECT_TRUE(sink->Messages(LogLevel::Warning).empty());
    // The last debug line is the layout summary. matches=True means the file length equals the
    // first record's offset + 390 × 1072.
    EXPECT_NE(sink->Messages(LogLevel::Debug).back().find("matches=True"), std::string::npos);
    const std::string yaml = p.GetSessionInfoYaml();
    EXPECT_NE(yaml.find("WeekendInfo:"), std::string::npos);
    double lastTime = -1;
    int played = 0;
    while (p.ProcessNextRecord()) {
        // SessionTime must rise strictly from record to record, so records are read in order and
        // none repeats.
        const double t = std::get<double>(*p.GetVarValue("SessionTime"));
        EXPECT_GT(t, lastTime);
        lastTime = t;
        ++played;
    }
    EXPECT_EQ(played, 390);
}

TEST(IBTDataProvider, TheTruncatedFragmentIsRefused) {
    const std::string path = FixturePath("truncated-fragment.ibt");
    if (path.empty())
        GTEST_SKIP() << "fixtures absent";
    auto [logger, sink] = CapturingSink::Create();
    IBTDataProvider p(logger, Unpaced(path));
    // The fragment fails at the first check, the version, before any other header field is looked
    // at.
    EXPECT_THROW_MSG(p.OpenDataSource(), Platform::InvalidDataException,
                     "IBT file [" + path +
                         "] is not valid: header version 1635021600 is not a valid irsdk version");
}

TEST(IBTDataProvider, APathThatIsADirectoryFailsTheOpenWithAnIOError) {
    auto [logger, sink] = CapturingSink::Create();
    // The process id in the name keeps concurrent runs apart. The ".ibt" ending passes
    // construction, so the failure comes from the open.
    const std::string dir =
        std::filesystem::temp_directory_path() / ("quorvane-dir-" + std::to_string(::getpid()) + ".ibt");
    std::filesystem::create_directory(dir);
    IBTDataProvider p(logger, Unpaced(dir));
    EXPECT_THROW_MSG(p.OpenDataSource(), Platform::IOException, "'" + dir + "' is not a regular file.");
    std::filesystem::remove(dir);
}

// Files may exceed 2 GiB: record 100,000 of 30,000 bytes after a first record at 1,000,000 lies at
// 3,001,000,000. The file is sparse, so it costs no disk space.
TEST(IBTDataProvider, RecordsPastTwoGibibytesAreReadAtTheirSixtyFourBitOffset) {
    auto [logger, sink] = CapturingSink::Create();
    TempFile file(IbtImageBuilder()
                      .AddVariable(Var("Marker", irsdk_VarType::irsdk_int))
                      .EditHeader([](irsdk_header& h, irsdk_diskSubHeader& d) {
                          h.bufLen = 30000;
                          h.varBuf[0].bufOffset = 1'000'000;
                          d.sessionRecordCount = 100'001;
                      })
                      .BuildFile());
    // 1,000,000 + 100,001 × 30,000 = 3,001,030,000 bytes. The last record, index 100,000, starts
    // at 1,000,000 + 100,000 × 30,000 = 3,001,000,000, beyond the range of a 32-bit signed offset.
    const std::int64_t length = 1'000'000 + 100'001LL * 30000;
    // truncate extends the file with a hole, which is what makes it sparse.
    ASSERT_EQ(::truncate(file.Path().c_str(), length), 0);
    {
        std::fstream out(file.Path(), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(3'001'000'000LL);
        const std::int32_t marker = 0x5EED;
        out.write(reinterpret_cast<const char*>(&marker), sizeof marker);
        ASSERT_TRUE(out.good());
    }
    IBTDataProvider p(logger, Unpaced(file.Path()));
    p.OpenDataSource();
    EXPECT_EQ(p.RecordCount(), 100'001);
    // Records are copied by index directly. Record 99,999 reads 0 from the hole, showing the
    // marker is seen only at record 100,000's own offset.
    p.CopyNewTelemetryDataToBuffer(100'000);
    EXPECT_EQ(std::get<std::int32_t>(*p.GetVarValue("Marker")), 0x5EED);
    p.CopyNewTelemetryDataToBuffer(99'999);
    EXPECT_EQ(std::get<std::int32_t>(*p.GetVarValue("Marker")), 0);
}

// Regression: in a 2 GiB sparse file whose header claims a record of almost 2 GiB and a session area filling
// the file, the open zero-filled a 2 GB record buffer and the session text copied the whole area before being
// cut at its first NUL (2.1 GB and 17 s to print a short text). The record buffer is now sized without being
// touched and the text read only as far as it goes; the header and the text come out as written.
TEST(IBTDataProvider, AHugeSparseFileGivesItsHeaderAndSessionTextWithoutReadingTheRest) {
    auto [logger, sink] = CapturingSink::Create();
    const std::string text = "---\nWeekendInfo:\n TrackName: sparse\n...\n";
    // 2 << 30 bytes is 2 GiB. The session area and the single record are both sized to end exactly
    // there.
    constexpr std::int64_t length = std::int64_t{2} << 30;
    constexpr std::int32_t firstRecord = 4096;
    TempFile file(IbtImageBuilder()
                      .AddVariable(Var("Marker", irsdk_VarType::irsdk_int))
                      .SessionText(text)
                      .EditHeader([&](irsdk_header& h, irsdk_diskSubHeader& d) {
                          h.sessionInfoLen = static_cast<std::int32_t>(length - h.sessionInfoOffset);
                          h.varBuf[0].bufOffset = firstRecord;
                          // bufLen is 2147483648 − 4096 = 2147479552, just under the int32 limit,
                          // so exactly one record fits between 4096 and the end.
                          h.bufLen = static_cast<std::int32_t>(length - firstRecord);
                          d.sessionRecordCount = 1;
                      })
                      .BuildFile());
    ASSERT_EQ(::truncate(file.Path().c_str(), length), 0);
    IBTDataProvider p(logger, Unpaced(file.Path()));
    p.OpenDataSource();
    // bufLen is kept as written, and the one claimed record fits, so the count needs no warning.
    EXPECT_EQ(p.Header().bufLen, length - firstRecord);
    EXPECT_EQ(p.RecordCount(), 1);
    EXPECT_EQ(p.VarHeaders()->Names(), std::vector<std::string>{"Marker"});
    EXPECT_EQ(p.GetSessionInfoYaml(), text);
}
