/*
 * Tests LiveFeedPublisher against the shared-memory image a reader sees. Each test opens the same
 * memory and event by name, as a reader would, copies the header out with HeaderOf and reads
 * buffers through Buffer. In the stamped layout curBuf rotates through numBuf buffers and both
 * ticks are stamped. The simulator layout leaves curBuf, curBufTickCount and tickCountBegin at
 * zero and writes each record into the buffer with the lowest tick. The event is signalled once
 * per finished record and on each change of the connected bit, and Play paces a recording at a
 * rate, optionally looping with ticks that keep counting.
 */
#include "tools/livefeed/LiveFeedPublisher.h"

#include "platform/Exceptions.h"
#include "platform/os/NamedEvent.h"
#include "platform/os/SharedMemory.h"

#include "tests/support/LiveFeedTestKit.h"
#include "tests/support/SharedMemoryNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace std::chrono_literals;
using Platform::Os::NamedEvent;
using Platform::Os::SharedMemory;
using Platform::Os::WaitResult;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::MatchesPattern;
using Quorvane::TestSupport::PatternRecording;
using Quorvane::TestSupport::UniqueFeedOptions;
using Quorvane::Tools::LiveFeed::IbtRecording;
using Quorvane::Tools::LiveFeed::LiveFeedPublisher;
using Tallowmere::Corvexa::irSDKDefines::irsdk_header;
using Tallowmere::Corvexa::irSDKDefines::irsdk_varHeader;

namespace {

class LiveFeedPublisherTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty()); }
};

// Copying the header out gives a snapshot that later publishes do not change, which the simulator
// test compares byte for byte.
irsdk_header HeaderOf(const SharedMemory& m) {
    irsdk_header h;
    std::memcpy(&h, m.Data(), sizeof h);
    return h;
}

// Reads through the offset and length the publisher wrote, as a reader following the header would,
// so a wrong offset shows up as a wrong pattern.
std::span<const std::byte> Buffer(const SharedMemory& m, int i) {
    const irsdk_header h = HeaderOf(m);
    return m.Bytes().subspan(static_cast<std::size_t>(h.varBuf[i].bufOffset),
                             static_cast<std::size_t>(h.bufLen));
}

} // namespace

TEST_F(LiveFeedPublisherTest, LaysOutTheImageAsTheSimulatorDoes) {
    const IbtRecording recording = PatternRecording(2);
    // With three buffers varBuf[3] stays unused, and the test checks that its offset stays 0.
    const auto o = UniqueFeedOptions("layout", 3);
    LiveFeedPublisher publisher(recording, o);
    const SharedMemory m(o.MemMapFileName);
    const irsdk_header h = HeaderOf(m);
    EXPECT_EQ(h.ver, 2);
    EXPECT_EQ(h.status, 1);
    EXPECT_EQ(h.tickRate, 60);
    EXPECT_EQ(h.numVars, 2);
    EXPECT_EQ(h.varHeaderOffset, 112); // no disk sub-header in the live image
    EXPECT_EQ(h.numBuf, 3);
    EXPECT_EQ(h.bufLen, recording.BufLen());
    EXPECT_EQ(h.sessionInfoLen, static_cast<std::int32_t>(recording.SessionInfo().size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Data()) + h.sessionInfoOffset,
                          static_cast<std::size_t>(h.sessionInfoLen)),
              recording.SessionInfo());
    for (int i = 0; i < 2; ++i) {
        irsdk_varHeader v;
        std::memcpy(&v, m.Data() + h.varHeaderOffset + i * 144, sizeof v);
        EXPECT_EQ(v.Name(), recording.VarHeaders()[static_cast<std::size_t>(i)].Name());
    }
    // Buffers follow the session area, 16-byte aligned, one after another, all inside the object.
    EXPECT_GE(h.varBuf[0].bufOffset, h.sessionInfoOffset + h.sessionInfoLen);
    EXPECT_EQ(h.varBuf[0].bufOffset % 16, 0);
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(h.varBuf[i].bufOffset, h.varBuf[i - 1].bufOffset + h.bufLen);
    EXPECT_EQ(h.varBuf[3].bufOffset, 0);
    // The object ends exactly at the last buffer, so nothing follows it: with three buffers its
    // size is varBuf[2].bufOffset plus bufLen.
    EXPECT_EQ(m.Size(), h.varBuf[2].bufOffset + h.bufLen);
}

TEST_F(LiveFeedPublisherTest, PublishesIntoRotatingBuffersWithTheTickProtocol) {
    const IbtRecording recording = PatternRecording(1);
    const auto o = UniqueFeedOptions("rotate", 3);
    LiveFeedPublisher publisher(recording, o);
    const SharedMemory m(o.MemMapFileName);
    NamedEvent event(o.DataValidEventName);
    std::vector<std::byte> r(static_cast<std::size_t>(publisher.BufLen()));
    // Ticks 10 to 14 go to buffers 0, 1, 2, 0, 1. With three buffers, tick t lands in (t - 10) mod
    // 3 because the first record goes to buffer 0.
    for (std::int32_t tick = 10; tick < 15; ++tick) {
        SCOPED_TRACE(tick);
        Quorvane::TestSupport::FillPattern(r, tick);
        publisher.Publish(r, tick);
        const irsdk_header h = HeaderOf(m);
        const int expected = (tick - 10) % 3;
        EXPECT_EQ(h.curBuf, expected);
        EXPECT_EQ(h.curBufTickCount, tick);
        EXPECT_EQ(h.varBuf[expected].tickCount, tick);
        EXPECT_EQ(h.varBuf[expected].tickCountBegin, tick);
        EXPECT_TRUE(MatchesPattern(Buffer(m, expected), tick));
        // A zero time-out checks the event without blocking. The second wait timing out shows that
        // the event was signalled once, not twice.
        EXPECT_EQ(event.Wait(0ms), WaitResult::Signalled); // one signal per record
        EXPECT_EQ(event.Wait(0ms), WaitResult::TimedOut);
        EXPECT_EQ(publisher.LastTick(), tick);
    }
    // The older buffers still hold their records.
    EXPECT_TRUE(MatchesPattern(Buffer(m, 2), 12));
    EXPECT_TRUE(MatchesPattern(Buffer(m, 0), 13));
}

TEST_F(LiveFeedPublisherTest, TheSimulatorLayoutWritesOnlyTicksAndFillsTheLowestBuffer) {
    const IbtRecording recording = PatternRecording(1);
    auto o = UniqueFeedOptions("simulator", 3);
    o.Layout = Quorvane::Tools::LiveFeed::LiveFeedLayout::Simulator;
    LiveFeedPublisher publisher(recording, o);
    const SharedMemory m(o.MemMapFileName);
    NamedEvent event(o.DataValidEventName);
    std::vector<std::byte> r(static_cast<std::size_t>(publisher.BufLen()));
    // Buffers fill in turn while their ticks rise, and a record goes to the buffer with the lowest tick.
    for (std::int32_t tick = 10; tick < 17; ++tick) {
        SCOPED_TRACE(tick);
        Quorvane::TestSupport::FillPattern(r, tick);
        publisher.Publish(r, tick);
        const irsdk_header h = HeaderOf(m);
        // The lowest tick is always in the buffer written three records earlier, so this layout
        // also cycles 0, 1, 2. At tick 13, for example, the buffers hold 10, 11 and 12, and buffer
        // 0 is chosen.
        const int expected = (tick - 10) % 3;
        EXPECT_EQ(h.varBuf[expected].tickCount, tick);
        EXPECT_TRUE(MatchesPattern(Buffer(m, expected), tick));
        EXPECT_EQ(h.curBuf, 0);
        EXPECT_EQ(h.curBufTickCount, 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(h.varBuf[i].tickCountBegin, 0);
            EXPECT_EQ(h.varBuf[i].pad, 0);
        }
        EXPECT_EQ(event.Wait(0ms), WaitResult::Signalled);
    }
    // A record under way leaves every tick as it was until it is done.
    const irsdk_header before = HeaderOf(m);
    const int buffer = publisher.BeginRecord(17);
    EXPECT_EQ(buffer, 1); // holding 14, the lowest
    publisher.WriteRecord(buffer, std::span(r).first(8));
    // Even with half the record written, the whole header is unchanged byte for byte: in the
    // simulator layout no header field moves until EndRecord.
    EXPECT_EQ(std::memcmp(&before, m.Data(), sizeof before), 0);
    publisher.EndRecord(buffer, 17);
    EXPECT_EQ(HeaderOf(m).varBuf[1].tickCount, 17);
}

TEST_F(LiveFeedPublisherTest, AnUnfinishedRecordShowsItsBeginTickOnlyAndIsNotTheNewest) {
    const IbtRecording recording = PatternRecording(1);
    // Two buffers: once tick 1 is in buffer 0, the next record must go to buffer 1.
    const auto o = UniqueFeedOptions("steps", 2);
    LiveFeedPublisher publisher(recording, o);
    const SharedMemory m(o.MemMapFileName);
    NamedEvent event(o.DataValidEventName);
    std::vector<std::byte> r(static_cast<std::size_t>(publisher.BufLen()));
    Quorvane::TestSupport::FillPattern(r, 1);
    publisher.Publish(r, 1);
    ASSERT_EQ(event.Wait(0ms), WaitResult::Signalled);

    // BeginRecord stamps only tickCountBegin. A reader therefore sees tickCount 0 there, and
    // curBuf still points at the last finished record.
    const int buffer = publisher.BeginRecord(2);
    EXPECT_EQ(buffer, 1);
    irsdk_header h = HeaderOf(m);
    EXPECT_EQ(h.varBuf[1].tickCountBegin, 2);
    EXPECT_EQ(h.varBuf[1].tickCount, 0);
    EXPECT_EQ(h.curBuf, 0);
    EXPECT_EQ(event.Wait(0ms), WaitResult::TimedOut); // no signal until the record is whole
    publisher.EndRecord(buffer, 2);
    h = HeaderOf(m);
    EXPECT_EQ(h.varBuf[1].tickCount, 2);
    EXPECT_EQ(h.curBuf, 1);
    EXPECT_EQ(event.Wait(0ms), WaitResult::Signalled);

    // Each call breaks one rule and throws ArgumentOutOfRangeException: Publish with a record one
    // byte short, WriteRecord into buffer 2 when only 0 and 1 exist, WriteRecord with a full
    // record and a third argument of 1, and EndRecord on buffer -1.
    EXPECT_THROW(publisher.Publish(std::span(r).first(r.size() - 1), 3),
                 Platform::ArgumentOutOfRangeException);
    EXPECT_THROW(publisher.WriteRecord(2, r), Platform::ArgumentOutOfRangeException);
    EXPECT_THROW(publisher.WriteRecord(0, r, 1), Platform::ArgumentOutOfRangeException);
    EXPECT_THROW(publisher.EndRecord(-1, 3), Platform::ArgumentOutOfRangeException);
}

TEST_F(LiveFeedPublisherTest, TheConnectedBitFollowsThePublisherAndItsObjectsGoWithIt) {
    const IbtRecording recording = PatternRecording(1);
    const auto o = UniqueFeedOptions("life");
    // The publisher is held in a unique_ptr so the test can destroy it while the reader's mapping
    // still exists.
    auto publisher = std::make_unique<LiveFeedPublisher>(recording, o);
    const SharedMemory m(o.MemMapFileName); // a reader that outlives the publisher
    NamedEvent event(o.DataValidEventName);
    EXPECT_TRUE(publisher->IsConnected());
    publisher->Disconnect();
    EXPECT_EQ(HeaderOf(m).status, 0);
    EXPECT_EQ(event.Wait(0ms), WaitResult::Signalled); // waiting readers are told to look
    publisher->Connect();
    EXPECT_EQ(HeaderOf(m).status, 1);
    EXPECT_EQ(event.Wait(0ms), WaitResult::Signalled);

    // A second publisher under the same names is refused, unless it replaces the first.
    EXPECT_THROW(LiveFeedPublisher(recording, o), Platform::IOException);
    publisher.reset();
    EXPECT_EQ(HeaderOf(m).status, 0); // cleared on the way out
    EXPECT_EQ(event.Wait(0ms), WaitResult::Signalled);
    // Opening by name fails once the publisher is gone, so the publisher unlinked both objects
    // even though a reader still maps the memory.
    EXPECT_THROW(SharedMemory{o.MemMapFileName}, Platform::FileNotFoundException);
    EXPECT_THROW(NamedEvent{o.DataValidEventName}, Platform::FileNotFoundException);
}

TEST_F(LiveFeedPublisherTest, ReplacesObjectsAStalePublisherLeftBehind) {
    const IbtRecording recording = PatternRecording(1);
    auto o = UniqueFeedOptions("stale");
    // The stale publisher stays alive to the end of the test, so the fresh one has to take over
    // names that are still in use.
    LiveFeedPublisher stale(recording, o);
    o.ReplaceExisting = true;
    LiveFeedPublisher fresh(recording, o);
    std::vector<std::byte> r(static_cast<std::size_t>(fresh.BufLen()));
    Quorvane::TestSupport::FillPattern(r, 5);
    fresh.Publish(r, 5);
    // Reading the tick through the name shows that a reader opening the memory now reaches the
    // fresh publisher's object.
    EXPECT_EQ(HeaderOf(SharedMemory(o.MemMapFileName)).curBufTickCount, 5);
}

TEST_F(LiveFeedPublisherTest, RefusesABufferCountOutsideOneToFour) {
    const IbtRecording recording = PatternRecording(1);
    // Zero, five and minus one cover both sides of the 1 to 4 range.
    for (int n : {0, 5, -1}) {
        auto o = UniqueFeedOptions("numbuf", n);
        EXPECT_THROW(LiveFeedPublisher(recording, o), Platform::ArgumentOutOfRangeException) << n;
    }
}

TEST_F(LiveFeedPublisherTest, PlaysARecordingAtItsRateWithConsecutiveTicks) {
    const IbtRecording recording = PatternRecording(30, 1);
    const auto o = UniqueFeedOptions("play", 4);
    LiveFeedPublisher publisher(recording, o);
    std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    // Play returns how many records it published. Its last argument is the first tick, so 30
    // records starting at tick 1 end at tick 30.
    EXPECT_EQ(publisher.Play(recording, 300.0, false, stop, 1), 30);
    const auto took = std::chrono::steady_clock::now() - start;
    // With chrono's integer division, 29 × 1000 ms / 300 is 96 ms.
    EXPECT_GE(took, 29 * 1000ms / 300); // paced: the 30th record is due 29 periods after the first
    EXPECT_EQ(publisher.LastTick(), 30);
    const SharedMemory m(o.MemMapFileName);
    const irsdk_header h = HeaderOf(m);
    EXPECT_TRUE(MatchesPattern(Buffer(m, h.curBuf), 30)); // record i carries tick i + 1, as it was built
}

TEST_F(LiveFeedPublisherTest, LoopsWithTicksThatGoOnCountingUntilStopped) {
    const IbtRecording recording = PatternRecording(3, 1);
    const auto o = UniqueFeedOptions("loop", 3);
    LiveFeedPublisher publisher(recording, o);
    std::atomic<bool> stop{false};
    std::int64_t published = 0;
    // Play runs on its own thread so this one can watch the header and then set stop. At 1000 Hz,
    // reaching tick 110 takes about 10 ms.
    std::jthread player([&] { published = publisher.Play(recording, 1000.0, true, stop, 100); });
    const SharedMemory m(o.MemMapFileName);
    // Tick 110 is the eleventh record counted from tick 100, which is why at least 11 published
    // records are expected.
    while (HeaderOf(m).curBufTickCount < 110)
        std::this_thread::sleep_for(1ms);
    stop = true;
    player.join();
    EXPECT_GE(published, 11);
    // Ticks keep counting across passes instead of restarting, so the last tick is the first tick
    // plus the count minus one.
    EXPECT_EQ(publisher.LastTick(), 100 + published - 1);
    const irsdk_header h = HeaderOf(m);
    // The record at tick t is the recording's record (t - 100) mod 3, whose pattern is for tick 1 + that
    // index.
    const std::int32_t last = h.curBufTickCount;
    // For example, with last tick 110, (110 - 100) mod 3 is 1, so the buffer holds the recording's
    // record 1, which carries the pattern for tick 2.
    EXPECT_TRUE(MatchesPattern(Buffer(m, h.curBuf), 1 + (last - 100) % 3));
}

TEST_F(LiveFeedPublisherTest, AStopIsNoticedWithinALongPeriod) {
    const IbtRecording recording = PatternRecording(3, 1);
    const auto o = UniqueFeedOptions("slow", 3);
    LiveFeedPublisher publisher(recording, o);
    NamedEvent event(o.DataValidEventName); // opened before the player starts, so its first signal is seen
    std::atomic<bool> stop{false};
    std::int64_t published = -1;
    // At 0.01 records a second the second record is due 100 s after the first. A quick join
    // therefore shows that Play wakes on stop instead of sleeping through the period.
    std::jthread player([&] { published = publisher.Play(recording, 0.01, true, stop); }); // one per 100 s
    EXPECT_EQ(event.Wait(60s), WaitResult::Signalled); // the first record is out; the next is due in 100 s
    const auto start = std::chrono::steady_clock::now();
    stop = true;
    player.join();
    // Far less than the period, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(published, 1); // the first record is due at once
    // A rate of 0 is refused, and Play also refuses, with ArgumentException, a recording other
    // than the one this publisher was built from.
    EXPECT_THROW(publisher.Play(recording, 0, false, stop), Platform::ArgumentOutOfRangeException);
    EXPECT_THROW(publisher.Play(PatternRecording(1, 1, 500), 60, false, stop), Platform::ArgumentException);
}
