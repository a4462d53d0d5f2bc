/*
 * Tests the livefeed command end to end through RunLiveFeed, which the Livefeed helper calls with
 * string streams and a stop flag so that each case sees its exit code and both outputs. A wrong
 * command line must give code 2 and a message followed by the usage on the error stream. An
 * unreadable file gives code 1, and a good file is published to its end with code 0. SmallFile
 * builds a small telemetry image with one int variable, every test uses unique shared-memory
 * names, and the fixture's TearDown checks that no shared-memory object outlives a test.
 */
#include "tools/livefeed/LiveFeedCommand.h"

#include "tests/support/IbtImageBuilder.h"
#include "tests/support/SharedMemoryNames.h"
#include "tests/support/TempFile.h"

#include "platform/os/SharedMemoryWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using Quorvane::TestSupport::FixturePath;
using Quorvane::TestSupport::IbtImageBuilder;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::TempFile;
using Quorvane::TestSupport::UniqueShmName;
using Quorvane::Tools::LiveFeed::RunLiveFeed;

namespace {

struct Result {
    int Code;
    std::string Out;
    std::string Err;
};

// Runs the command as a caller would. With stopAtOnce the flag is already set when the command
// starts, so a looping run ends before its first record, which the stop test sees as "published 0
// records, stopped".
Result Livefeed(std::vector<std::string> args, bool stopAtOnce = false) {
    std::ostringstream out, err;
    std::atomic<bool> stop{stopAtOnce};
    const int code = RunLiveFeed(args, out, err, stop);
    return {code, out.str(), err.str()};
}

class LiveFeedCommandTest : public ::testing::Test {
protected:
    // Runs after every test, so a command that leaves its memory or event behind fails the test
    // that did it, whether it succeeded or took an error path.
    void TearDown() override { EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty()); }
};

// The one int variable is all a record holds; the publishing test expects that to be 16 bytes a
// record.
std::vector<std::byte> SmallFile(int records) {
    IbtImageBuilder b;
    Quorvane::TestSupport::VarSpec gear;
    gear.Name = "Gear";
    gear.Type = Quorvane::TestSupport::irsdk_VarType::irsdk_int;
    b.AddVariable(gear);
    b.AddRecords(records);
    return b.BuildFile();
}

} // namespace

TEST_F(LiveFeedCommandTest, AWrongCommandLineShowsWhatIsWrongAndTheUsage) {
    struct Case {
        std::vector<std::string> Args;
        const char* Problem;
    };
    // Each case has one fault, and all of them give code 2 although a.ibt does not exist, so the
    // command line is checked before any file is opened. A lone --loop still reports the missing
    // FILE.
    const Case cases[] = {
        {{}, "FILE is missing"},
        {{"--loop"}, "FILE is missing"},
        {{"a.ibt", "b.ibt"}, "only one FILE, not also 'b.ibt'"},
        {{"a.ibt", "--rate"}, "--rate needs a value"},
        {{"a.ibt", "--rate", "fast"},
         "--rate needs a number of records per second above 0 and at most 1000000, not 'fast'"},
        {{"a.ibt", "--rate", "0"},
         "--rate needs a number of records per second above 0 and at most 1000000, not '0'"},
        {{"a.ibt", "--rate", "60x"},
         "--rate needs a number of records per second above 0 and at most 1000000, not '60x'"},
        {{"a.ibt", "--numbuf", "5"}, "--numbuf needs 1, 2, 3 or 4, not '5'"},
        {{"a.ibt", "--fast"}, "unknown option --fast"},
        {{"a.ibt", "--layout", "windows"}, "--layout needs stamped or simulator, not 'windows'"},
        {{"a.ibt", "--layout"}, "--layout needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Problem);
        const Result r = Livefeed(c.Args);
        EXPECT_EQ(r.Code, 2);
        EXPECT_THAT(r.Err,
                    ::testing::StartsWith(std::string("livefeed: ") + c.Problem + "\nusage: livefeed FILE"));
        EXPECT_EQ(r.Out, "");
    }
}

TEST_F(LiveFeedCommandTest, ABadFileGivesAClearMessageAndExitCode1) {
    // Fifty bytes of one repeated value are too few for the headers, so the message can state
    // exact sizes.
    const TempFile garbage(std::vector<std::byte>(50, std::byte{0x41}));
    Result r = Livefeed({garbage.Path()});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Err,
              "livefeed: '" + garbage.Path() +
                  "' is not a telemetry file we can publish: it holds 50 bytes, fewer than the 144 of its "
                  "headers.\n");
    r = Livefeed({garbage.Path() + ".absent"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_THAT(r.Err, ::testing::StartsWith("livefeed: Could not find file"));
    const std::string fragment = FixturePath("truncated-fragment.ibt");
    // An empty path means the fixture is not there, and this check is skipped.
    if (!fragment.empty()) {
        r = Livefeed({fragment});
        EXPECT_EQ(r.Code, 1);
        EXPECT_THAT(r.Err, ::testing::HasSubstr("is not a telemetry file we can publish"));
    }
}

TEST_F(LiveFeedCommandTest, PublishesAFileToItsEndAndCleansUp) {
    const TempFile file(SmallFile(20));
    const std::string mem = UniqueShmName("cmd-mem"), event = UniqueShmName("cmd-event");
    // At 2000 Hz the 20 records take about 10 ms. No --layout is given, so the output must show
    // the stamped layout as the default.
    const Result r =
        Livefeed({file.Path(), "--rate", "2000", "--numbuf", "2", "--mem", mem, "--event", event});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_THAT(r.Out,
                ::testing::HasSubstr("20 records of 16 bytes at 2000 Hz into " + mem + " and " + event));
    EXPECT_THAT(r.Out, ::testing::EndsWith("livefeed: published 20 records\n"));
    EXPECT_THAT(r.Out, ::testing::HasSubstr("(stamped layout)"));

    // The same names can be used again because the first run removed its objects when it ended.
    const Result s = Livefeed({file.Path(), "--rate", "2000", "--layout", "simulator", "--mem", mem, "--event", event});
    EXPECT_EQ(s.Code, 0) << s.Err;
    EXPECT_THAT(s.Out, ::testing::HasSubstr("(simulator layout)"));
    EXPECT_THAT(s.Out, ::testing::EndsWith("livefeed: published 20 records\n"));
}

TEST_F(LiveFeedCommandTest, AStopEndsItAndAnOccupiedFeedIsRefused) {
    const TempFile file(SmallFile(3));
    const std::string mem = UniqueShmName("busy-mem"), event = UniqueShmName("busy-event");
    // Because stop is set from the start, the loop publishes nothing and still exits with code 0
    // rather than an error.
    Result r = Livefeed({file.Path(), "--loop", "--mem", mem, "--event", event}, true);
    EXPECT_EQ(r.Code, 0);
    EXPECT_THAT(r.Out, ::testing::HasSubstr(" in a loop "));
    EXPECT_THAT(r.Out, ::testing::EndsWith("livefeed: published 0 records, stopped\n"));

    // A live writer holding the memory name makes the next run find it taken. Without --replace
    // that run stops with code 1; with --replace it takes over and publishes.
    Platform::Os::SharedMemoryWriter occupied(mem, 16);
    r = Livefeed({file.Path(), "--mem", mem, "--event", event});
    EXPECT_EQ(r.Code, 1);
    EXPECT_THAT(r.Err, ::testing::HasSubstr("already exists"));
    r = Livefeed({file.Path(), "--mem", mem, "--event", event, "--replace", "--rate", "1000"}, false);
    EXPECT_EQ(r.Code, 0) << r.Err;
    // The writer's object has to be removed by hand, or TearDown would find it left over.
    occupied.Remove();
}
