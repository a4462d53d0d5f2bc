// The live reader against a publisher that is not ours whose header describes a layout its object does not
// hold: buffers over the header, an object cut short behind a whole header, a header that reads as zeros.
#include "sdk/tests/LivePeerRun.h"

#include "sdk/data_providers/LiveDataProvider.h"

#include "tests/support/RawSimulatorFeed.h"
#include "tests/support/SharedMemoryNames.h"
#include "tests/support/ThrowsMessage.h"

#include "platform/Exceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

using namespace Tallowmere::Corvexa;
using namespace std::chrono_literals;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::PeerClock;
using Quorvane::TestSupport::PeerRun;
using Quorvane::TestSupport::Play;
using Quorvane::TestSupport::RawSimulatorFeed;
using Quorvane::TestSupport::TickUntilConnected;
using Quorvane::TestSupport::UniqueShmName;
using Tallowmere::Corvexa::DataProviders::LiveDataProvider;
using ::testing::HasSubstr;

namespace {

// Builds options whose memory and event names come from `tag` through UniqueShmName, so each loop
// pass or test opens objects of its own; the other options keep their defaults.
RawSimulatorFeed::Options FeedOptions(const std::string& tag) {
    RawSimulatorFeed::Options o;
    o.MemName = UniqueShmName(tag + "-mem");
    o.EventName = UniqueShmName(tag + "-ev");
    return o;
}

// Ticks `feed` at 60 Hz on a thread of its own for as long as it lives.
class Ticker {
public:
    // The jthread hands its stop token to the loop and asks it to stop and joins it when the
    // Ticker is destroyed, so ticking ends at most one sleep after destruction. `1000ms / 60` is
    // integer milliseconds, so the pause is 16 ms.
    explicit Ticker(RawSimulatorFeed& feed)
        : m_thread([&feed](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  feed.Tick();
                  std::this_thread::sleep_for(1000ms / 60);
              }
          }) {}

private:
    std::jthread m_thread;
};

::testing::AssertionResult WaitForQuietLooks(PeerRun& run, std::ptrdiff_t looks) {
    // Polls every 5 ms for at most 30 s, then checks the count once more so that a count reached
    // on the last look still passes; the failure message names the count reached.
    const auto limit = PeerClock::now() + 30s;
    while (run.QuietLooks() < looks && PeerClock::now() < limit)
        std::this_thread::sleep_for(5ms);
    if (run.QuietLooks() >= looks)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "only " << run.QuietLooks() << " quiet looks within 30 s";
}

// Each sample came from a record of the publisher's (its "Tick" read), each record at most once, in order.
::testing::AssertionResult EachRecordAtMostOnce(const std::vector<int>& ticks, int last) {
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        if (ticks[i] < 1 || ticks[i] > last)
            return ::testing::AssertionFailure()
                   << "sample " << i << " read tick " << ticks[i] << " (last published " << last
                   << "): " << ::testing::PrintToString(ticks);
        if (i > 0 && ticks[i] <= ticks[i - 1])
            return ::testing::AssertionFailure()
                   << "sample " << i << " repeats or goes back: " << ::testing::PrintToString(ticks);
    }
    return ::testing::AssertionSuccess();
}

class LivePeerLayout : public ::testing::Test {
protected:
    // Runs after every test and every parameter of the derived suites, so each publisher and
    // reader must have released its named objects by then.
    void TearDown() override { EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty()); }
};

} // namespace

TEST_F(LivePeerLayout, EveryHeaderReadIsCheckedAgainstTheObjectAsItIsNow) {
    // A publisher breaks its layout while it is read, goes on ticking, and mends it: each read of the broken
    // header is refused before a record is taken by it, and the mended one is read on from the next tick.
    struct Case {
        const char* What;
        std::function<std::size_t(RawSimulatorFeed&)> Break; // returns the object's size afterwards
        std::function<void(RawSimulatorFeed&)> Mend;
        std::function<std::string(std::size_t size)> Reason;
    };
    // A negative offset counts back from the object's end. For an object of n bytes, claim(-100)
    // puts buffer 0 at n - 100. A claim leaves the size unchanged, so it returns the size as it
    // is.
    const auto claim = [](std::int32_t offset) {
        return [offset](RawSimulatorFeed& f) {
            f.ClaimBufferOffset(offset >= 0 ? offset : static_cast<std::int32_t>(f.ObjectSize()) + offset);
            return f.ObjectSize();
        };
    };
    // The mend passes -1, after which the next tick is read in the well-formed layout.
    const auto unclaim = [](RawSimulatorFeed& f) { f.ClaimBufferOffset(-1); };
    const auto regrow = [](RawSimulatorFeed& f) { f.Regrow(); };
    const Case cases[] = {
        {"buffers over the header", claim(0), unclaim,
         [](std::size_t) {
             // The 112 byte header is followed by the var headers up to offset 400 (see the next
             // case), so an offset of 200 lands among them.
             return std::string("the 244 byte buffer 0 at offset 0 lies over the 112 byte header");
         }},
        {"buffers over the variable headers", claim(200), unclaim,
         [](std::size_t) {
             return std::string(
                 "the 244 byte buffer 0 at offset 200 lies over the var headers at offsets 112 to 400");
         }},
        {"buffers past the end", claim(-100), unclaim,
         [](std::size_t n) {
             // `n` is the object's size returned by claim(-100): 100 bytes are left for a 244 byte
             // buffer.
             return "the 244 byte buffer 0 at offset " + std::to_string(n - 100) +
                    " runs past the end of the " + std::to_string(n) + " byte object";
         }},
        {"the object cut to just past the header",
         [](RawSimulatorFeed& f) {
             // 184 is the 112 byte header plus 72 bytes, while the two var headers end at 400.
             f.Shrink(184);
             return std::size_t{184};
         },
         regrow,
         [](std::size_t) {
             return std::string(
                 "the 2 var headers at offset 112 end at 400, past the end of the 184 byte object");
         }},
        {"the object cut just short of its last buffer",
         [](RawSimulatorFeed& f) {
             f.Shrink(f.ObjectSize() - 1);
             return f.ObjectSize() - 1;
         },
         regrow,
         [](std::size_t n) {
             // Shrink left n bytes of what was n + 1, and buffer 2 ended at the old end, so its
             // offset is n + 1 - 244.
             return "the 244 byte buffer 2 at offset " + std::to_string(n + 1 - 244) +
                    " runs past the end of the " + std::to_string(n) + " byte object";
         }},
    };
    // Each case gets a fresh feed and a fresh provider, so a case never sees the state an earlier
    // case left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const auto o = FeedOptions("layout");
        RawSimulatorFeed feed(o);
        LiveDataProvider provider({}, o.MemName, o.EventName);
        provider.OpenDataSource();
        // Tick 1 is read in the good layout before the break, so LastTick is 1 from here on.
        feed.Tick();
        ASSERT_TRUE(provider.ProcessNewData());
        const std::size_t size = c.Break(feed);
        // Tick 2 is published in the broken layout.
        feed.Tick();
        const std::string message = "The shared memory '" + o.MemName + "' is not valid: " + c.Reason(size);
        // All three calls check the header against the object and throw the same message; none of
        // them takes tick 2.
        EXPECT_THROW_MSG(provider.IsConnected(), Platform::InvalidDataException, message);
        EXPECT_THROW_MSG(provider.ProcessNewData(), Platform::InvalidDataException, message);
        EXPECT_THROW_MSG(provider.HasNewTick(), Platform::InvalidDataException, message);
        EXPECT_EQ(provider.LastTick(), 1);
        // After the mend the next tick is 3. Tick 2 is never delivered, and reading resumes with
        // tick 3.
        c.Mend(feed);
        feed.Tick();
        EXPECT_TRUE(provider.IsConnected());
        ASSERT_TRUE(provider.ProcessNewData());
        EXPECT_EQ(provider.LastTick(), 3);
        EXPECT_EQ(provider.GetVarValue("Tick"), DataProviders::VarValue(std::in_place_index<4>, 3));
    }
}

TEST_F(LivePeerLayout, AnObjectWhoseLayoutIsBadFromTheStartIsNotOpened) {
    struct Case {
        const char* What;
        std::function<void(RawSimulatorFeed::Options&)> Make;
        std::function<void(RawSimulatorFeed&)> Edit;
        const char* Reason;
    };
    // The first case breaks the options before the feed exists. The second edits a feed already
    // made. Each case leaves its other step empty, and the checks at 186 and 189 skip it.
    const Case cases[] = {
        {"buffers over the header",
         [](auto& o) { o.ClaimedBufOffset = 0; },
         {},
         "the 244 byte buffer 0 at offset 0 lies over the 112 byte header"},
        {"a variable outside its buffer",
         {},
         [](RawSimulatorFeed& f) { f.MoveVariable(1, 10); },
         "the variable 'Fill' (240 values of 1 bytes at offset 10) lies outside the 244 byte record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        auto o = FeedOptions("bad-start");
        if (c.Make)
            c.Make(o);
        RawSimulatorFeed feed(o);
        if (c.Edit)
            c.Edit(feed);
        feed.Tick();
        LiveDataProvider provider({}, o.MemName, o.EventName);
        EXPECT_THROW_MSG(provider.OpenDataSource(), Platform::InvalidDataException,
                         "The shared memory '" + o.MemName + "' is not valid: " + c.Reason);
        // A refused open leaves the provider without an event.
        EXPECT_EQ(provider.DataValidEvent(), nullptr);
    }
}

TEST_F(LivePeerLayout, AHeaderOfZerosGivesNoRecordAndTakesNoneTwice) {
    // An object regrown and not yet rewritten reads as zeros while its publisher ticks into it.
    const auto o = FeedOptions("zeros");
    RawSimulatorFeed feed(o);
    LiveDataProvider provider({}, o.MemName, o.EventName);
    provider.OpenDataSource();
    // Opening reads the session text, which counts as updated once.
    EXPECT_TRUE(provider.IsSessionInfoUpdated());
    feed.Tick();
    ASSERT_TRUE(provider.ProcessNewData());
    // With the header zeroed, every query returns false and none of them throws, unlike the broken
    // layouts above.
    feed.ZeroHeader();
    EXPECT_FALSE(provider.IsConnected());
    EXPECT_FALSE(provider.HasNewTick());
    EXPECT_FALSE(provider.ProcessNewData());
    EXPECT_FALSE(provider.IsSessionInfoUpdated());
    feed.Tick(); // raises tick 2 in the header of zeros: still no layout to read it by
    EXPECT_FALSE(provider.HasNewTick());
    EXPECT_FALSE(provider.ProcessNewData());
    // Nothing was copied by a zeroed header, so no torn copy is counted and LastTick stays 1.
    EXPECT_EQ(provider.TornCopies(), 0);
    EXPECT_EQ(provider.LastTick(), 1);
    // The var headers read at the open are kept through the zeros.
    ASSERT_TRUE(provider.VarHeaders());
    EXPECT_EQ(provider.VarHeaders()->Count(), 2u);

    feed.WriteHeader(); // with tick 2, and tick 1 still in its buffer
    EXPECT_TRUE(provider.IsConnected());
    ASSERT_TRUE(provider.ProcessNewData());
    EXPECT_EQ(provider.LastTick(), 2);
    EXPECT_FALSE(provider.ProcessNewData());       // tick 2 was taken: not again
    EXPECT_FALSE(provider.IsSessionInfoUpdated()); // the text is the one read at the start
}

namespace {

// Whether the bad buffer offset is set when the feed is made, or set after the reader has
// connected and read good records.
enum class BadFrom { TheStart, WhileRead };

class LivePeerBadBuffers : public LivePeerLayout, public ::testing::WithParamInterface<BadFrom> {};

} // namespace

TEST_P(LivePeerBadBuffers, GiveNoSampleAndOneErrorUntilAWellFormedPublisherTakesTheNameOver) {
    PeerRun run;
    // Held in an optional so that reset at 269 can remove its name before the next publisher makes
    // it.
    std::optional<RawSimulatorFeed> feed;
    int lastGood = 0;
    {
        auto o = run.Feed(RawSimulatorFeed::Signal::Wake);
        if (GetParam() == BadFrom::TheStart)
            o.ClaimedBufOffset = 0;
        feed.emplace(o);
    }
    if (GetParam() == BadFrom::WhileRead) {
        ASSERT_TRUE(TickUntilConnected(*feed, run));
        Play(*feed, run, 3, true);
        // Samples taken up to here may read only ticks up to lastGood. From the start lastGood
        // stays 0, so no sample is allowed.
        lastGood = feed->LastTick();
        feed->ClaimBufferOffset(0);
    }
    {
        // The ticker lives only in this block, so ticking stops before the checks below run.
        Ticker ticker(*feed);
        ASSERT_TRUE(run.WaitFor([&] { return run.HasErrorUnlocked(); }, 30s));
        ASSERT_TRUE(WaitForQuietLooks(run, 3));
    }
    EXPECT_FALSE(run.Client->IsConnected());
    EXPECT_TRUE(EachRecordAtMostOnce(run.SampleTicks(), lastGood));
    const auto errors = run.Errors();
    ASSERT_THAT(errors, ::testing::SizeIs(1));
    EXPECT_THAT(errors[0],
                HasSubstr("is not valid: the 244 byte buffer 0 at offset 0 lies over the 112 byte header"));
    // A publisher bad from the start never connects, so no state change is reported.
    EXPECT_EQ(run.States(),
              GetParam() == BadFrom::TheStart
                  ? std::vector<ConnectState>{}
                  : (std::vector<ConnectState>{ConnectState::Connected, ConnectState::Disconnected}));

    feed.reset(); // its name goes, and a well-formed publisher makes it anew
    RawSimulatorFeed next(run.Feed(RawSimulatorFeed::Signal::Wake));
    const int before = run.Samples();
    ASSERT_TRUE(TickUntilConnected(next, run));
    Play(next, run, 3, true);
    EXPECT_GT(run.Samples(), before);
    const auto ticks = run.SampleTicks();
    // Only the samples taken since `before` are checked, and they are checked against the new
    // publisher's last tick.
    EXPECT_TRUE(EachRecordAtMostOnce(std::vector<int>(ticks.begin() + before, ticks.end()), next.LastTick()));
    // The new publisher brings no error of its own, so the one error of the bad publisher is still
    // the only one.
    EXPECT_THAT(run.Errors(), ::testing::SizeIs(1));
    EXPECT_EQ(run.States().back(), ConnectState::Connected);
}

INSTANTIATE_TEST_SUITE_P(Publishers, LivePeerBadBuffers,
                         ::testing::Values(BadFrom::TheStart, BadFrom::WhileRead), [](const auto& from) {
                             return std::string(from.param == BadFrom::TheStart ? "FromTheStart"
                                                                                : "ChangedWhileRead");
                         });

namespace {

struct CutCase {
    const char* Name;
    bool
        BehindHeader; // cut to just past the header (the variable headers cut), else short of the last buffer
    // PublisherTicks chooses whether the publisher keeps ticking after the cut.
    bool PublisherTicks; // the publisher lives on and keeps raising its ticks, else it is gone
};

class LivePeerCut : public LivePeerLayout, public ::testing::WithParamInterface<CutCase> {};

} // namespace

TEST_P(LivePeerCut, AnObjectCutBehindAWholeHeaderIsDisconnectedWithItsErrorAndConnectedOnceWhole) {
    const CutCase& c = GetParam();
    PeerRun run;
    RawSimulatorFeed feed(run.Feed(RawSimulatorFeed::Signal::Wake));
    ASSERT_TRUE(TickUntilConnected(feed, run));
    Play(feed, run, 3, true);
    const int lastWhole = feed.LastTick();
    // The second cut ends one byte before the end of the last buffer, as in the "cut just short"
    // case of the first test.
    const std::size_t cutTo =
        c.BehindHeader ? 184 : feed.LastBufferOffset() + static_cast<std::size_t>(feed.BufLen()) - 1;
    // The ticker starts only for cases whose publisher goes on ticking after the cut.
    std::optional<Ticker> ticker;
    // The time is taken before Shrink, so disconnect_ms measures from the cut to the reported
    // disconnect.
    const auto cut = PeerClock::now();
    feed.Shrink(cutTo);
    if (c.PublisherTicks)
        ticker.emplace(feed);
    ASSERT_TRUE(run.WaitFor([&] { return run.LastStateIs(ConnectState::Disconnected); }, 30s))
        << ::testing::PrintToString(run.Errors());
    RecordProperty(
        "disconnect_ms",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(run.LastStateAt() - cut).count()));
    ASSERT_TRUE(WaitForQuietLooks(run, 3));
    const auto errors = run.Errors();
    ASSERT_THAT(errors, ::testing::SizeIs(1));
    EXPECT_THAT(errors[0], HasSubstr("past the end of the " + std::to_string(cutTo) + " byte object"));
    EXPECT_TRUE(EachRecordAtMostOnce(run.SampleTicks(), lastWhole));

    // The ticker is stopped before Regrow and started again after it, so no Tick runs while the
    // object is regrown.
    ticker.reset();
    feed.Regrow();
    ticker.emplace(feed);
    ASSERT_TRUE(run.WaitFor([&] { return run.LastStateIs(ConnectState::Connected); }, 30s));
    const int samples = run.Samples();
    // Three more samples show that reading has resumed after the reconnect, not just the state
    // change.
    EXPECT_TRUE(run.WaitFor([&] { return run.SamplesUnlocked() >= samples + 3; }, 30s));
    // Ticking stops here so that the ticks checked below are final.
    ticker.reset();
    EXPECT_EQ(run.States(), (std::vector<ConnectState>{ConnectState::Connected, ConnectState::Disconnected,
                                                       ConnectState::Connected}));
    EXPECT_THAT(run.Errors(), ::testing::SizeIs(1));
    EXPECT_TRUE(EachRecordAtMostOnce(run.SampleTicks(), feed.LastTick()));
}

// Each case's Name gives its test name, as the cases are shown.
INSTANTIATE_TEST_SUITE_P(Cuts, LivePeerCut,
                         ::testing::Values(CutCase{"ToJustPastTheHeaderPublisherGone", true, false},
                                           CutCase{"ToJustPastTheHeaderPublisherTicking", true, true},
                                           CutCase{"ShortOfTheLastBufferPublisherGone", false, false},
                                           CutCase{"ShortOfTheLastBufferPublisherTicking", false, true}),
                         [](const auto& c) { return std::string(c.param.Name); });
