// The live provider against a real publisher in the same process: shared memory, event and tick protocol as
// the simulator drives them.
#include "sdk/data_providers/LiveDataProvider.h"
#include "sdk/data_providers/LiveDataProviderAsyncHelper.h"

#include "platform/Exceptions.h"
#include "platform/logging/CapturingSink.h"
#include "platform/os/NamedEventWriter.h"
#include "platform/os/SharedMemoryWriter.h"

#include "tests/support/ChildWait.h"
#include "tests/support/IbtImageBuilder.h"
#include "tests/support/LiveFeedTestKit.h"
#include "tests/support/SharedMemoryNames.h"
#include "tests/support/ThrowsMessage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

using namespace std::chrono_literals;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;
using Quorvane::TestSupport::DescribeWaitStatus;
using Quorvane::TestSupport::ExitedWithZero;
using Quorvane::TestSupport::KillChild;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::MatchesPattern;
using Quorvane::TestSupport::PatternRecording;
using Quorvane::TestSupport::PatternTick;
using Quorvane::TestSupport::ReadByteWithin;
using Quorvane::TestSupport::UniqueFeedOptions;
using Quorvane::TestSupport::UniqueShmName;
using Quorvane::TestSupport::WaitForChild;
using Quorvane::Tools::LiveFeed::IbtRecording;
using Quorvane::Tools::LiveFeed::LiveFeedLayout;
using Quorvane::Tools::LiveFeed::LiveFeedOptions;
using Quorvane::Tools::LiveFeed::LiveFeedPublisher;
using Tallowmere::Corvexa::DataProviders::LiveDataProvider;
using Tallowmere::Corvexa::DataProviders::LiveDataProviderAsyncHelper;
using Tallowmere::Corvexa::DataProviders::LiveSourceState;

namespace {

class LiveDataProviderTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty()); }

    std::unique_ptr<LiveDataProvider> ProviderFor(const LiveFeedOptions& o) {
        auto p = std::make_unique<LiveDataProvider>(logger, o.MemMapFileName, o.DataValidEventName);
        return p;
    }

    std::vector<std::byte> Record(const LiveFeedPublisher& publisher, std::int32_t tick) {
        std::vector<std::byte> r(static_cast<std::size_t>(publisher.BufLen()));
        Quorvane::TestSupport::FillPattern(r, tick);
        return r;
    }

    std::pair<Platform::Logging::Logger, std::shared_ptr<CapturingSink>> capture =
        CapturingSink::Create("Tallowmere.Corvexa.DataProviders.LiveDataProvider");
    Platform::Logging::Logger& logger = capture.first;
    std::shared_ptr<CapturingSink>& sink = capture.second;
    const IbtRecording recording = PatternRecording(4);
};

// The tests that hold for both layouts a publisher may write: the stamped one and the simulator's own.
class LiveDataProviderLayoutTest : public LiveDataProviderTest,
                                   public ::testing::WithParamInterface<LiveFeedLayout> {
protected:
    LiveFeedOptions Options(const std::string& tag, std::int32_t numBuf = 3) {
        LiveFeedOptions o = UniqueFeedOptions(tag, numBuf);
        o.Layout = GetParam();
        return o;
    }
};

constexpr const char* kTorn = "data changed while we were reading it. skipping this sample";
constexpr const char* kOlder = "new data is older than our last sample. lost connection?  will resync";

} // namespace

TEST_P(LiveDataProviderLayoutTest, OpensTheFeedReadOnlyWithItsLayoutAndEvent) {
    const auto o = Options("open");
    LiveFeedPublisher publisher(recording, o);
    auto provider = ProviderFor(o);
    EXPECT_EQ(provider->DataValidEvent(), nullptr);
    provider->OpenDataSource();

    EXPECT_TRUE(sink->Contains(LogLevel::Debug, "live layout: memoryMappedFile=" + o.MemMapFileName));
    EXPECT_TRUE(sink->Contains(LogLevel::Debug, "Initializing LiveDataProvider."));
    ASSERT_NE(provider->DataValidEvent(), nullptr);
    EXPECT_EQ(provider->DataValidEvent()->Name(), o.DataValidEventName);
    EXPECT_TRUE(provider->IsConnected());
    ASSERT_NE(provider->VarHeaders(), nullptr);
    EXPECT_NE(provider->VarHeaders()->Find("Tick"), nullptr);
    EXPECT_NE(provider->VarHeaders()->Find("fill"), nullptr); // names ignore case
    EXPECT_EQ(provider->GetSessionInfoYaml(), Quorvane::TestSupport::kPatternSessionText);
    EXPECT_EQ(provider->RecordBuffer().size(), static_cast<std::size_t>(publisher.BufLen()));
    EXPECT_EQ(provider->LastTick(), 0);
    EXPECT_EQ(provider->TotalMissedTicks(), 0);

    publisher.Disconnect();
    EXPECT_FALSE(provider->IsConnected()); // the provider reads the live header, it does not cache the bit
}

TEST_P(LiveDataProviderLayoutTest, ReadsEveryRecordPublishedAt60HzWithoutTornOrMissedSamples) {
    constexpr int kRecords = 60;
    const IbtRecording second = PatternRecording(kRecords, 1);
    const auto o = Options("sixty");
    LiveFeedPublisher publisher(second, o);
    auto provider = ProviderFor(o);
    provider->OpenDataSource();
    std::int64_t missed = 0;
    provider->MissedTicksCallback = [&](std::int64_t gap) { missed += gap; };

    // The publisher keeps the 60 Hz schedule, but waits for the reader to have taken a record before it sends
    // the next: on a loaded machine a reader thread held up for a period would otherwise miss a tick, which
    // is right of the provider (and counted; see the gap tests) but not what this test looks at.
    std::atomic<std::int32_t> consumed{0};
    std::atomic<bool> played{false};
    std::jthread player([&] {
        std::vector<std::byte> record(static_cast<std::size_t>(publisher.BufLen()));
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRecords; ++i) {
            std::this_thread::sleep_until(start + i * 1000ms / 60);
            second.ReadRecord(i, record);
            publisher.Publish(record, i + 1);
            const auto limit = std::chrono::steady_clock::now() + 10s;
            while (consumed.load() < i + 1 && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(100us);
        }
        played = true;
    });
    std::vector<std::int32_t> ticks;
    int bad = 0;
    int repeats = 0;
    while (ticks.size() < kRecords) {
        const bool wasPlayed =
            played; // read before the wait: a time-out after the last record ends the reading
        if (!LiveDataProviderAsyncHelper::WaitForDataReady(provider->DataValidEvent(), 30ms, {}, logger,
                                                           *provider)) {
            if (wasPlayed)
                break;
            continue;
        }
        const std::int32_t tick = provider->LastTick();
        if (!ticks.empty() && tick == ticks.back()) {
            ++repeats; // one signal per record: a repeat would mean a signal without a record
            continue;
        }
        ticks.push_back(tick);
        if (!MatchesPattern(provider->RecordBuffer(), tick))
            ++bad;
        consumed = tick;
    }
    player.join();

    EXPECT_EQ(repeats, 0);
    ASSERT_EQ(ticks.size(), static_cast<std::size_t>(kRecords));
    for (int i = 0; i < kRecords; ++i)
        EXPECT_EQ(ticks[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(provider->TotalMissedTicks(), 0);
    EXPECT_EQ(missed, 0);
    EXPECT_THAT(sink->Messages(LogLevel::Warning), ::testing::IsEmpty());
}

TEST_F(LiveDataProviderTest, FollowsTheTicksCountingGapsAndNoticingJumpsBack) {
    const auto o = UniqueFeedOptions("ticks");
    LiveFeedPublisher publisher(recording, o);
    auto provider = ProviderFor(o);
    provider->OpenDataSource();
    std::vector<std::int64_t> gaps;
    provider->MissedTicksCallback = [&](std::int64_t gap) { gaps.push_back(gap); };

    struct Step {
        std::int32_t Tick;
        std::int64_t Gap; // 0: none reported
        std::int64_t Total;
        bool Older;
        bool Taken = true;
    };
    // The first copy never reports a gap, whatever its tick; the same tick again is no new record: not taken
    // a second time, and without a message.
    const Step steps[] = {{100, 0, 0, false},        {101, 0, 0, false}, {105, 3, 3, false},
                          {105, 0, 3, false, false}, {50, 0, 3, true},   {52, 1, 4, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE("tick " + std::to_string(s.Tick));
        sink->Clear();
        const std::size_t gapsBefore = gaps.size();
        publisher.Publish(Record(publisher, s.Tick), s.Tick);
        ASSERT_EQ(provider->ProcessNewData(), s.Taken);
        EXPECT_EQ(provider->LastTick(), s.Tick);
        EXPECT_TRUE(MatchesPattern(provider->RecordBuffer(), s.Tick));
        EXPECT_EQ(provider->TotalMissedTicks(), s.Total);
        EXPECT_EQ(sink->Contains(LogLevel::Debug, kOlder), s.Older);
        if (s.Gap == 0) {
            EXPECT_EQ(gaps.size(), gapsBefore);
            EXPECT_THAT(sink->Messages(LogLevel::Warning), ::testing::IsEmpty());
        } else {
            ASSERT_EQ(gaps.size(), gapsBefore + 1);
            EXPECT_EQ(gaps.back(), s.Gap);
        }
    }
}

TEST_P(LiveDataProviderLayoutTest, APublisherThatSkipsTicksGivesTheExactMessageAndCount) {
    const auto o = Options("skip");
    LiveFeedPublisher publisher(recording, o);
    auto provider = ProviderFor(o);
    provider->OpenDataSource(); // no callback: gaps are still totalled and logged
    publisher.Publish(Record(publisher, 100), 100);
    ASSERT_TRUE(provider->ProcessNewData());
    publisher.Publish(Record(publisher, 104), 104);
    ASSERT_TRUE(provider->ProcessNewData());
    EXPECT_THAT(sink->Messages(LogLevel::Warning),
                ::testing::ElementsAre(
                    "dropped 3 data records. a total of 3 missed so far. last tick: 100, current tick: 104"));
    EXPECT_EQ(provider->TotalMissedTicks(), 3);
}

TEST_F(LiveDataProviderTest, GapsAreComputedIn64BitsSoHostileTicksCannotOverflow) {
    const auto o = UniqueFeedOptions("wide");
    LiveFeedPublisher publisher(recording, o);
    auto provider = ProviderFor(o);
    provider->OpenDataSource();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    for (std::int32_t tick : {kMin + 1, kMax, kMin + 1, kMax}) {
        publisher.Publish(Record(publisher, tick), tick);
        ASSERT_TRUE(provider->ProcessNewData());
    }
    // Each climb from -2147483647 to 2147483647 skips 4294967293 ticks; two of them exceed 32 bits twice
    // over.
    EXPECT_EQ(provider->TotalMissedTicks(), 2 * 4294967293LL);
    // The second gap comes within 10 s of the first: counted, but not logged again.
    EXPECT_THAT(sink->Messages(LogLevel::Warning),
                ::testing::ElementsAre("dropped 4294967293 data records. a total of 4294967293 missed so far. last "
                                       "tick: -2147483647, current tick: 2147483647"));
    // Backwards twice: from 2147483647 to -2147483647, and already on the first copy, whose tick is below the
    // initial 0.
    EXPECT_EQ(sink->Count(kOlder), 2u);
}

TEST_F(LiveDataProviderTest, AWriterCaughtMidRecordIsDetectedAsTorn) {
    const auto o = UniqueFeedOptions("torn", 1); // one buffer: every record overwrites the one being read
    LiveFeedPublisher publisher(recording, o);
    auto provider = ProviderFor(o);
    provider->OpenDataSource();
    publisher.Publish(Record(publisher, 5), 5);
    ASSERT_TRUE(provider->ProcessNewData());

    const auto next = Record(publisher, 6);
    const int buffer = publisher.BeginRecord(6);
    publisher.WriteRecord(buffer, std::span(next).first(next.size() / 2));
    EXPECT_FALSE(provider->ProcessNewData());
    EXPECT_THAT(sink->Messages(LogLevel::Warning), ::testing::ElementsAre(kTorn));
    EXPECT_EQ(provider->LastTick(), 5);

    publisher.WriteRecord(buffer, std::span(next).subspan(next.size() / 2),
                          static_cast<std::int64_t>(next.size() / 2));
    EXPECT_FALSE(provider->ProcessNewData()); // written but not yet ended: still not a record
    publisher.EndRecord(buffer, 6);
    ASSERT_TRUE(provider->ProcessNewData());
    EXPECT_EQ(provider->LastTick(), 6);
    EXPECT_TRUE(MatchesPattern(provider->RecordBuffer(), 6));
}

TEST_P(LiveDataProviderLayoutTest, AWriterBusyInAnotherBufferDoesNotDisturbTheNewest) {
    const auto o = Options("rotate", 3);
    LiveFeedPublisher publisher(recording, o);
    auto provider = ProviderFor(o);
    provider->OpenDataSource();
    publisher.Publish(Record(publisher, 7), 7);
    const auto next = Record(publisher, 8);
    const int buffer = publisher.BeginRecord(8);
    publisher.WriteRecord(buffer, std::span(next).first(10));
    ASSERT_TRUE(provider->ProcessNewData());
    EXPECT_EQ(provider->LastTick(), 7);
    EXPECT_TRUE(MatchesPattern(provider->RecordBuffer(), 7));
}

TEST_P(LiveDataProviderLayoutTest, NeverDeliversATornRecordFromAWriterRacingTheReader) {
    // A writer far faster than the simulator: the reader is caught mid-record again and again (one buffer:
    // every record overwrites the one being read; three buffers: the writer laps the reader's buffer). Every
    // record it accepts must be whole; the torn ones are refused, counted, and logged at most once here.
    //
    // The writer never pauses, except on one unstamped buffer. There only the record's own bytes can show a
    // copy that overlapped the writing, and a writer descheduled in the middle of a record, before the reader
    // saw the record before it, cannot be told from a whole record by any reader of this layout. What the
    // reader promises there, under any schedule, is that a record it has taken whole is never taken again
    // torn: so that writer waits after each record until the reader has taken it, and then overwrites it at
    // once while the reader goes on copying.
    const bool stamped = GetParam() == LiveFeedLayout::Stamped;
    struct Row {
        std::int32_t NumBuf;
        bool WaitForReader;
    };
    const std::vector<Row> rows =
        stamped ? std::vector<Row>{{1, false}} : std::vector<Row>{{3, false}, {1, true}};
    for (const auto [numBuf, waitForReader] : rows) {
        SCOPED_TRACE(numBuf);
        sink->Clear();
        const auto o = Options("race", numBuf);
        const IbtRecording big = PatternRecording(1, 1, 16 * 1024);
        LiveFeedPublisher publisher(big, o);
        auto provider = ProviderFor(o);
        provider->OpenDataSource();
        std::vector<std::byte> first(static_cast<std::size_t>(publisher.BufLen()));
        for (std::int32_t tick = 1; tick <= publisher.NumBuf(); ++tick) { // no buffer is left empty from the start
            Quorvane::TestSupport::FillPattern(first, tick);
            publisher.Publish(first, tick);
        }
        std::atomic<bool> stop{false};
        std::atomic<std::int32_t> taken{0};
        std::jthread writer([&] {
            std::vector<std::byte> r(static_cast<std::size_t>(publisher.BufLen()));
            for (std::int32_t tick = publisher.NumBuf() + 1; !stop.load(std::memory_order_relaxed); ++tick) {
                while (waitForReader && taken.load() < tick - 1 && !stop.load(std::memory_order_relaxed))
                    std::this_thread::yield();
                Quorvane::TestSupport::FillPattern(r, tick);
                publisher.Publish(r, tick);
            }
        });
        int accepted = 0, refused = 0, repeated = 0, whole = 0;
        const auto until = std::chrono::steady_clock::now() + 1s;
        while (std::chrono::steady_clock::now() < until || accepted < 10) {
            const std::int64_t tornBefore = provider->TornCopies();
            if (!provider->ProcessNewData()) {
                ++(provider->TornCopies() > tornBefore ? refused : repeated);
                continue;
            }
            ++accepted;
            if (MatchesPattern(provider->RecordBuffer(), provider->LastTick()))
                ++whole;
            taken = provider->LastTick();
        }
        stop = true;
        writer.join();
        EXPECT_EQ(whole, accepted);
        EXPECT_GT(accepted, 0);
        EXPECT_EQ(provider->TornCopies(), refused);
        EXPECT_LE(sink->Count(kTorn), 1u); // one line per 10 s, however many copies were torn
        RecordProperty("refused" + std::to_string(numBuf), refused);
        RecordProperty("accepted" + std::to_string(numBuf), accepted);
        RecordProperty("repeated" + std::to_string(numBuf), repeated);
    }
}

TEST_F(LiveDataProviderTest, AbsentObjectsAreTheFileNotFoundKindAndLeaveTheProviderUnopened) {
    const auto o = UniqueFeedOptions("absent");
    auto provider = ProviderFor(o);
    EXPECT_THROW(provider->OpenDataSource(), Platform::FileNotFoundException);
    EXPECT_EQ(provider->DataValidEvent(), nullptr);
    EXPECT_THROW(provider->IsConnected(), Platform::InvalidOperationException);

    // The mapping without its event (a simulator still starting): the same kind, so the caller retries
    // quietly.
    const IbtRecording r = PatternRecording(1);
    LiveFeedPublisher publisher(r, o);
    publisher.Event().Remove();
    EXPECT_THROW(provider->OpenDataSource(), Platform::FileNotFoundException);
    EXPECT_EQ(provider->DataValidEvent(), nullptr);
    EXPECT_THROW(provider->IsConnected(), Platform::InvalidOperationException);
}

TEST_F(LiveDataProviderTest, RefusesObjectsOthersMayWriteOrThatBelongToAnotherUser) {
    const auto o = UniqueFeedOptions("trust");
    LiveFeedPublisher publisher(recording, o);
    auto provider = ProviderFor(o);
    struct Case {
        const char* What;
        int Fd;
        bool ChangeOwner;
    };
    for (const Case& c : {Case{"memory", publisher.Memory().Descriptor(), false},
                          Case{"event", publisher.Event().Descriptor(), false},
                          Case{"group-writable memory", publisher.Memory().Descriptor(), false},
                          Case{"memory", publisher.Memory().Descriptor(), true},
                          Case{"event", publisher.Event().Descriptor(), true}}) {
        SCOPED_TRACE(std::string(c.What) + (c.ChangeOwner ? " of another user" : " writable by others"));
        if (c.ChangeOwner && ::geteuid() != 0)
            continue; // changing an owner needs root
        if (c.ChangeOwner)
            ASSERT_EQ(::fchown(c.Fd, 65534, static_cast<gid_t>(-1)), 0);
        else
            ASSERT_EQ(::fchmod(c.Fd, std::string(c.What).rfind("group", 0) == 0 ? 0660 : 0606), 0);
        EXPECT_THROW(provider->OpenDataSource(), Platform::UnauthorizedAccessException);
        EXPECT_EQ(provider->DataValidEvent(), nullptr);
        ASSERT_EQ(::fchown(c.Fd, ::geteuid(), static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::fchmod(c.Fd, 0600), 0);
        EXPECT_NO_THROW(provider->OpenDataSource());
    }
}

TEST_F(LiveDataProviderTest, AHostileHeaderIsAClearErrorNeverAReadOutOfBounds) {
    struct Case {
        const char* What;
        std::int64_t Size;
        std::function<void(Tallowmere::Corvexa::irSDKDefines::irsdk_header&)> Edit;
    };
    const Case cases[] = {
        {"an object shorter than the header", 50, {}},
        {"an empty object", 0, {}},
        {"variable headers past the end", 4096,
         [](auto& h) {
             h.numVars = 1000;
             h.varHeaderOffset = 112;
             h.bufLen = 16;
         }},
        {"a record longer than the image", 4096, [](auto& h) { h.bufLen = 1 << 30; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string mem = UniqueShmName("hostile-mem");
        const std::string ev = UniqueShmName("hostile-event");
        Platform::Os::SharedMemoryWriter memory(mem, c.Size);
        Platform::Os::NamedEventWriter event(ev);
        if (c.Edit) {
            Tallowmere::Corvexa::irSDKDefines::irsdk_header h{};
            h.status = 1;
            c.Edit(h);
            memory.Write(0, std::as_bytes(std::span(&h, 1)));
        }
        LiveDataProvider provider(logger, mem, ev);
        EXPECT_THROW(provider.OpenDataSource(), Platform::InvalidDataException);
        EXPECT_EQ(provider.DataValidEvent(), nullptr);
    }

    // A buffer offset that points outside the image is caught when the record is copied.
    const auto o = UniqueFeedOptions("hostile-buffer", 1);
    LiveFeedPublisher publisher(recording, o);
    auto provider = ProviderFor(o);
    provider->OpenDataSource();
    const std::int32_t outside = static_cast<std::int32_t>(publisher.Memory().Size()) - 8;
    publisher.Memory().Write(offsetof(Tallowmere::Corvexa::irSDKDefines::irsdk_header, varBuf) + 4,
                             std::as_bytes(std::span(&outside, 1)));
    EXPECT_THROW(provider->ProcessNewData(), Platform::InvalidDataException);
}

TEST_F(LiveDataProviderTest, DisposingClosesTheEventThenTheImage) {
    const auto o = UniqueFeedOptions("dispose");
    LiveFeedPublisher publisher(recording, o);
    auto provider = ProviderFor(o);
    provider->OpenDataSource();
    const auto event = provider->DataValidEvent();
    provider->DisposeAsync();
    EXPECT_EQ(provider->DataValidEvent(), nullptr);
    EXPECT_TRUE(event->IsClosed());
    EXPECT_THROW(provider->ProcessNewData(), Platform::ObjectDisposedException);
    provider->DisposeAsync(); // a second time does nothing
}

TEST_P(LiveDataProviderLayoutTest, OpeningAgainReleasesWhatTheEarlierOpenHeld) {
    const auto o = Options("reopen");
    auto first = std::make_unique<LiveFeedPublisher>(recording, o);
    auto provider = ProviderFor(o);
    provider->OpenDataSource();
    const auto oldEvent = provider->DataValidEvent();
    first.reset(); // the simulator went away and came back with a new feed
    const IbtRecording wider = PatternRecording(1, 1, 500);
    LiveFeedPublisher second(wider, o);
    provider->OpenDataSource();
    EXPECT_TRUE(oldEvent->IsClosed());
    EXPECT_EQ(provider->RecordBuffer().size(), static_cast<std::size_t>(second.BufLen()));
    second.Publish(Record(second, 9), 9);
    ASSERT_TRUE(provider->ProcessNewData());
    EXPECT_EQ(PatternTick(provider->RecordBuffer()), 9);
}

TEST_P(LiveDataProviderLayoutTest, ReadsARealRecordingAsThePublisherPlaysIt) {
    const std::string path = Quorvane::TestSupport::FixturePath("recorded-spielberg.ibt");
    if (path.empty())
        GTEST_SKIP() << "no fixtures";
    const IbtRecording real = IbtRecording::Open(path);
    const auto o = Options("real");
    LiveFeedPublisher publisher(real, o);
    auto provider = ProviderFor(o);
    provider->OpenDataSource();
    ASSERT_NE(provider->VarHeaders(), nullptr);
    EXPECT_EQ(provider->VarHeaders()->Count(), real.VarHeaders().size());
    EXPECT_NE(provider->GetSessionInfoYaml().find("WeekendInfo:"), std::string::npos);
    std::vector<std::byte> record(static_cast<std::size_t>(real.BufLen()));
    for (std::int64_t i = 0; i < 5; ++i) {
        real.ReadRecord(i, record);
        publisher.Publish(record, static_cast<std::int32_t>(1000 + i));
        ASSERT_TRUE(provider->ProcessNewData());
        EXPECT_TRUE(std::equal(record.begin(), record.end(), provider->RecordBuffer().begin())) << i;
    }
    EXPECT_EQ(provider->LastTick(), 1004);
    EXPECT_EQ(provider->TotalMissedTicks(), 0);
    const auto time = provider->GetVarValue("SessionTime");
    ASSERT_TRUE(time.has_value());
    EXPECT_TRUE(std::holds_alternative<double>(*time));
}

TEST_F(LiveDataProviderTest, TellsASourceThatWasRemovedReplacedOrAbandoned) {
    const auto o = UniqueFeedOptions("source");
    auto first = std::make_unique<LiveFeedPublisher>(recording, o);
    auto provider = ProviderFor(o);
    EXPECT_THROW(provider->CheckSource(), Platform::InvalidOperationException);
    provider->OpenDataSource();
    EXPECT_EQ(provider->CheckSource(), LiveSourceState::Current);
    first.reset(); // the publisher ends and removes its names
    EXPECT_EQ(provider->CheckSource(), LiveSourceState::Removed);
    LiveFeedPublisher second(recording, o); // a new one, under the same names
    EXPECT_EQ(provider->CheckSource(), LiveSourceState::Removed);
    second.Publish(Record(second, 3), 3);
    provider->OpenDataSource();
    EXPECT_EQ(provider->CheckSource(), LiveSourceState::Current);
    ASSERT_TRUE(provider->ProcessNewData());
    EXPECT_EQ(provider->LastTick(), 3);

    // A publisher that dies without a word leaves its objects, connected bit and all, but not its lock.
    const auto d = UniqueFeedOptions("dead");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        new LiveFeedPublisher(recording, d); // never destroyed
        ::_exit(0);
    }
    const auto status = WaitForChild(child);
    ASSERT_TRUE(ExitedWithZero(status)) << "the dying publisher " << DescribeWaitStatus(status);
    auto orphan = ProviderFor(d);
    orphan->OpenDataSource();
    EXPECT_TRUE(orphan->IsConnected()); // the bit alone cannot tell
    // A reader that never saw the lock has only the ticks to go by, and they do not move.
    EXPECT_EQ(orphan->CheckSource(), LiveSourceState::Stalled);
    EXPECT_EQ(orphan->CheckSource(), LiveSourceState::Stalled);
    LiveFeedPublisher heir(recording, d); // takes the dead one's names over without being asked to
    EXPECT_EQ(orphan->CheckSource(), LiveSourceState::Removed);
    orphan->DisposeAsync();
    EXPECT_THROW(orphan->CheckSource(), Platform::ObjectDisposedException);

    // A reader that saw the lock held knows its loss at once: the publisher was killed.
    const auto k = UniqueFeedOptions("killed");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t victim = ::fork();
    ASSERT_GE(victim, 0);
    if (victim == 0) {
        new LiveFeedPublisher(recording, k);
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    // The child's end alone is left open, so a child that dies before it is ready ends the read.
    ::close(ready[1]);
    char byte = 0;
    const bool isReady = ReadByteWithin(ready[0], byte);
    ::close(ready[0]);
    if (!isReady)
        FAIL() << "the publisher to be killed did not say it was ready: it "
               << DescribeWaitStatus(KillChild(victim));
    auto watcher = ProviderFor(k);
    watcher->OpenDataSource();
    EXPECT_EQ(watcher->CheckSource(), LiveSourceState::Current);
    const auto killed = KillChild(victim);
    ASSERT_TRUE(killed && WIFSIGNALED(*killed)) << "the killed publisher " << DescribeWaitStatus(killed);
    EXPECT_EQ(watcher->CheckSource(), LiveSourceState::Abandoned);
    LiveFeedPublisher cleaner(recording, k); // removes the dead one's objects when it goes
}

TEST_F(LiveDataProviderTest, AnObjectShrunkUnderTheReaderIsAnErrorNotSigbus) {
    const auto o = UniqueFeedOptions("shrunk");
    LiveFeedPublisher publisher(recording, o);
    auto provider = ProviderFor(o);
    provider->OpenDataSource();
    publisher.Publish(Record(publisher, 1), 1);
    ASSERT_TRUE(provider->ProcessNewData());
    const std::int64_t size = publisher.Memory().Size();
    // Behind a whole header the header no longer fits the object; a header cut itself cannot be read.
    publisher.Memory().Resize(200);
    EXPECT_THROW(provider->ProcessNewData(), Platform::InvalidDataException);
    EXPECT_THROW(provider->GetSessionInfoYaml(), Platform::InvalidDataException);
    for (std::int64_t shrunk : {50, 0}) {
        SCOPED_TRACE(shrunk);
        publisher.Memory().Resize(shrunk);
        EXPECT_THROW(provider->ProcessNewData(), Platform::IOException);
        EXPECT_THROW(provider->GetSessionInfoYaml(), Platform::IOException);
    }
    publisher.Memory().Resize(size); // the publisher clears its connected bit when it goes
}

INSTANTIATE_TEST_SUITE_P(Layouts, LiveDataProviderLayoutTest,
                         ::testing::Values(LiveFeedLayout::Stamped, LiveFeedLayout::Simulator),
                         [](const auto& layout) { return std::string(ToString(layout.param)); });
