/*
 * Exercises LiveDataProviderAsyncHelper::WaitForDataReady against a publisher in the same process
 * with a single buffer, so a record being read can be overwritten. SetUp opens the provider, and
 * Wait passes its data-valid event, a timeout, an optional stop token and the capturing logger.
 * The tests cover a signalled read, a wait woken later, a timeout, a torn copy, a stop request,
 * and null, closed or disposed events. TearDown destroys both sides and expects no shared-memory
 * objects left.
 */
#include "sdk/data_providers/LiveDataProviderAsyncHelper.h"

#include "platform/Exceptions.h"
#include "platform/logging/CapturingSink.h"

#include "tests/support/LiveFeedTestKit.h"
#include "tests/support/SharedMemoryNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace std::chrono_literals;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::MatchesPattern;
using Quorvane::TestSupport::PatternRecording;
using Quorvane::TestSupport::UniqueFeedOptions;
using Quorvane::Tools::LiveFeed::IbtRecording;
using Quorvane::Tools::LiveFeed::LiveFeedPublisher;
using Tallowmere::Corvexa::DataProviders::LiveDataProvider;
using Tallowmere::Corvexa::DataProviders::LiveDataProviderAsyncHelper;

namespace {

class LiveDataProviderAsyncHelperTest : public ::testing::Test {
protected:
    void SetUp() override { provider->OpenDataSource(); }
    void TearDown() override {
        provider.reset();
        publisher.reset();
        EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty());
    }

    bool Wait(std::chrono::milliseconds timeout, std::stop_token token = {}) {
        return LiveDataProviderAsyncHelper::WaitForDataReady(provider->DataValidEvent(), timeout,
                                                             std::move(token), logger, *provider);
    }
    // Fills a record of the publisher's buffer length with tick's pattern, so MatchesPattern can
    // later tell which record the provider copied.
    void Publish(std::int32_t tick) {
        std::vector<std::byte> r(static_cast<std::size_t>(publisher->BufLen()));
        Quorvane::TestSupport::FillPattern(r, tick);
        publisher->Publish(r, tick);
    }

    // Members initialise in declaration order, so the logger, recording and options exist before
    // the publisher and provider that use them.
    std::pair<Platform::Logging::Logger, std::shared_ptr<CapturingSink>> capture =
        CapturingSink::Create("Live");
    Platform::Logging::Logger& logger = capture.first;
    std::shared_ptr<CapturingSink>& sink = capture.second;
    const IbtRecording recording = PatternRecording(1);
    const Quorvane::Tools::LiveFeed::LiveFeedOptions options = UniqueFeedOptions("helper", 1);
    std::unique_ptr<LiveFeedPublisher> publisher = std::make_unique<LiveFeedPublisher>(recording, options);
    std::unique_ptr<LiveDataProvider> provider =
        std::make_unique<LiveDataProvider>(logger, options.MemMapFileName, options.DataValidEventName);
};

// The debug line the helper logs on timeout; tests also check that it is absent after a read or a
// torn copy.
constexpr const char* kTimeout = "timeout waiting for data ready event";

} // namespace

TEST_F(LiveDataProviderAsyncHelperTest, ASignalledEventReadsTheNewRecord) {
    Publish(42);
    // Publish has already set the event, so the wait returns at once and copies tick 42.
    EXPECT_TRUE(Wait(30ms));
    EXPECT_EQ(provider->LastTick(), 42);
    EXPECT_TRUE(MatchesPattern(provider->RecordBuffer(), 42));
    EXPECT_FALSE(sink->Contains(kTimeout));
}

TEST_F(LiveDataProviderAsyncHelperTest, AWaitWakesWhenTheRecordArrives) {
    auto waiting = std::async(std::launch::async, [&] { return Wait(10s); });
    // The sleep lets the waiter block first, so the event has to wake it rather than being found
    // already set.
    std::this_thread::sleep_for(50ms);
    Publish(7);
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(provider->LastTick(), 7);
}

TEST_F(LiveDataProviderAsyncHelperTest, ATimeoutLogsAndLeavesTheRecordBufferAlone) {
    Publish(3);
    ASSERT_TRUE(Wait(30ms));
    // New bytes in the shared buffer, but no signal: a wait that times out must not copy them.
    std::vector<std::byte> other(static_cast<std::size_t>(publisher->BufLen()));
    Quorvane::TestSupport::FillPattern(other, 99);
    publisher->WriteRecord(0, other);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Wait(30ms));
    // The wait must last the full 30 ms, so a timeout is not reported early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_THAT(sink->Messages(LogLevel::Debug), ::testing::Contains(kTimeout));
    EXPECT_TRUE(MatchesPattern(provider->RecordBuffer(), 3));
    EXPECT_EQ(provider->LastTick(), 3);
}

TEST_F(LiveDataProviderAsyncHelperTest, ATornRecordGivesFalseWithItsWarning) {
    Publish(1);
    ASSERT_TRUE(Wait(30ms));
    // Record 2 is new to the reader, but the writer has begun record 3 over it in the only buffer.
    Publish(2);
    // BeginRecord claims the only buffer for tick 3 without ending it, and the manual Set wakes
    // the wait as if a record were ready.
    const int buffer = publisher->BeginRecord(3);
    publisher->Event().Set();
    // Reading record 2 overlaps the unfinished record 3, so the helper returns false with the
    // warning rather than timing out.
    EXPECT_FALSE(Wait(30ms));
    EXPECT_TRUE(
        sink->Contains(LogLevel::Warning, "data changed while we were reading it. skipping this sample"));
    EXPECT_FALSE(sink->Contains(kTimeout));
    publisher->EndRecord(buffer, 3);
}

TEST_F(LiveDataProviderAsyncHelperTest, AStopBeforeTheWaitCancelsWithoutTakingTheSignal) {
    Publish(9);
    std::stop_source stop;
    stop.request_stop();
    // With stop already requested, the helper throws before it takes the event, so nothing is
    // copied and LastTick stays 0.
    EXPECT_THROW(Wait(30ms, stop.get_token()), Platform::OperationCanceledException);
    EXPECT_EQ(provider->LastTick(), 0);
    EXPECT_TRUE(Wait(0ms)); // the signal is still there for the next wait
}

TEST_F(LiveDataProviderAsyncHelperTest, AMissingOrClosedEventIsAnError) {
    // A null event is rejected before any wait.
    EXPECT_THROW(LiveDataProviderAsyncHelper::WaitForDataReady(nullptr, 30ms, {}, logger, *provider),
                 Platform::ArgumentNullException);
    const auto event = provider->DataValidEvent();
    provider->DisposeAsync(); // closes the event
    try {
        // Waiting on the event after DisposeAsync names the event in the disposed error.
        LiveDataProviderAsyncHelper::WaitForDataReady(event, 30ms, {}, logger, *provider);
        FAIL() << "waited on a closed event";
    } catch (const Platform::ObjectDisposedException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot access a disposed object.\nObject name: '" + options.DataValidEventName + "'.");
    }
}

TEST_F(LiveDataProviderAsyncHelperTest, DisposingWhileAnotherThreadWaitsEndsThatWait) {
    const auto event = provider->DataValidEvent();
    // The waiter captures its own copy of the event handle, so it still holds one after
    // DisposeAsync.
    auto waiting = std::async(std::launch::async, [&, event] {
        try {
            LiveDataProviderAsyncHelper::WaitForDataReady(event, 10s, {}, logger, *provider);
            return std::string("returned");
        } catch (const Platform::ObjectDisposedException&) {
            return std::string("disposed");
        }
    });
    std::this_thread::sleep_for(50ms);
    provider->DisposeAsync();
    // The waiter must finish within 5 s, half its 10 s timeout, so the dispose ended it and not
    // the timeout.
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), "disposed");
}
