/*
 * Tests a metrics API in which a Meter creates counters and histograms, and a started
 * MeterListener is offered each published instrument through InstrumentPublished and decides
 * whether to enable it. Measurements reach the listener's typed callbacks only while some listener
 * has the instrument enabled. Disabling it, disposing the listener, or disposing or destroying the
 * meter ends that and reports MeasurementsCompleted for the instrument. Further tests cover
 * factory-owned meters, validation of histogram bucket advice, recording from several threads
 * while listeners come and go, and a callback that disposes its own listener.
 */
#include "platform/metrics/Metrics.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Platform::Metrics;

namespace {

// One measurement as the Recorder saw it; integer values are widened to double so both callback
// kinds fit one list.
struct Seen {
    std::string Instrument;
    double Value;
    TagList Tags;
};

// A listener that enables every instrument of one meter and keeps what it receives.
struct Recorder {
    explicit Recorder(std::string meterName) {
        // The filter captures the meter name by value, because instruments are published after
        // Start, when the constructor argument no longer exists.
        listener.InstrumentPublished = [meterName](Instrument& i, MeterListener& l) {
            if (i.MeterInfo().Name == meterName)
                l.EnableMeasurementEvents(i);
        };
        // Receives each instrument whose events stop for this listener, whether through Disable,
        // listener Dispose or meter Dispose; tests compare both the names and their order.
        listener.MeasurementsCompleted = [this](Instrument& i) { completed.push_back(i.Name()); };
        listener.SetMeasurementEventCallback<std::int64_t>(
            [this](const Instrument& i, std::int64_t v, std::span<const Tag> t) {
                // Callbacks run on whichever thread records, so the list is guarded by the mutex.
                std::lock_guard lock(mutex);
                seen.push_back({i.Name(), static_cast<double>(v), TagList(t.begin(), t.end())});
            });
        listener.SetMeasurementEventCallback<double>(
            [this](const Instrument& i, double v, std::span<const Tag> t) {
                std::lock_guard lock(mutex);
                seen.push_back({i.Name(), v, TagList(t.begin(), t.end())});
            });
    }
    std::mutex mutex;
    std::vector<Seen> seen;
    std::vector<std::string> completed;
    // Declared last, so it is destroyed before the containers its callbacks write to.
    MeterListener listener;
};

// An instrument made before the listener starts is still offered to it by Start; one made
// afterwards is offered when it is created.
TEST(Metrics, InstrumentsAreEnabledOnlyWhileAListenerSubscribes) {
    Meter meter("Test.Enabled", "1.2.3.4", {Tag{"k", std::string("v")}});
    auto early = meter.CreateCounter<std::int64_t>("early", "{x}", "made before the listener");
    early->Add(5); // nobody listens: dropped
    EXPECT_FALSE(early->Enabled());
    Recorder recorder("Test.Enabled");
    // Start is what enables early; the instrument is not recreated.
    recorder.listener.Start();
    auto late = meter.CreateHistogram<double>("late", "s", "made after", {},
                                              InstrumentAdvice<double>{std::vector<double>{0.1, 1.0}});
    EXPECT_TRUE(early->Enabled());
    EXPECT_TRUE(late->Enabled());
    const Tag tags[] = {Tag{"reason", std::string("r")}};
    early->Add(2, tags);
    late->Record(0.5);
    // Only the two measurements made after Start arrive; the Add(5) left no trace.
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[0].Instrument, "early");
    EXPECT_EQ(recorder.seen[0].Value, 2);
    EXPECT_EQ(recorder.seen[0].Tags, TagList(std::begin(tags), std::end(tags)));
    EXPECT_EQ(recorder.seen[1].Value, 0.5);
    EXPECT_EQ(late->Advice().HistogramBucketBoundaries, (std::vector<double>{0.1, 1.0}));
    EXPECT_EQ(late->MeterInfo().Version, "1.2.3.4");

    // Disabling one instrument reports it completed at once, while late keeps recording.
    recorder.listener.DisableMeasurementEvents(*early);
    EXPECT_FALSE(early->Enabled());
    EXPECT_EQ(recorder.completed, std::vector<std::string>{"early"});
    // Dispose completes the instrument still enabled, so completed reads early then late, and the
    // following Record is dropped.
    recorder.listener.Dispose();
    EXPECT_FALSE(late->Enabled());
    late->Record(1.0);
    EXPECT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.completed, (std::vector<std::string>{"early", "late"}));
}

// Meter Dispose completes its instruments once. A second Dispose does nothing, instruments created
// afterwards stay disabled, and the counter handle remains usable after the meter is destroyed.
TEST(Metrics, RecordingAfterTheMeterIsDisposedOrGoneIsHarmless) {
    Recorder recorder("Test.Disposed");
    recorder.listener.Start();
    std::shared_ptr<Counter<std::int64_t>> counter;
    {
        Meter meter("Test.Disposed");
        counter = meter.CreateCounter<std::int64_t>("c");
        counter->Add(1);
        meter.Dispose();
        EXPECT_EQ(recorder.completed, std::vector<std::string>{"c"});
        // Dropped because the meter is disposed, so only the first Add of 1 is ever seen.
        counter->Add(1);
        meter.Dispose();
        auto afterwards = meter.CreateCounter<std::int64_t>("after");
        afterwards->Add(1);
        EXPECT_FALSE(afterwards->Enabled());
    }
    // The shared_ptr keeps the counter alive past the meter; recording through it is a no-op.
    counter->Add(1);
    EXPECT_FALSE(counter->Enabled());
    EXPECT_EQ(recorder.seen.size(), 1u);
}

// A factory returns the same meter for equal options and a new one when the version differs. Such
// a meter ignores its own Dispose and is retired only when the factory is destroyed.
TEST(Metrics, FactoryOwnsItsMeters) {
    Recorder recorder("Test.Factory");
    recorder.listener.Start();
    std::shared_ptr<Counter<std::int64_t>> counter;
    {
        MeterFactory factory;
        MeterOptions options{"Test.Factory", "1", {}};
        auto meter = factory.Create(options);
        EXPECT_EQ(factory.Create(options), meter);
        EXPECT_NE(factory.Create(MeterOptions{"Test.Factory", "2", {}}), meter);
        EXPECT_TRUE(meter->IsFactoryOwned());
        counter = meter->CreateCounter<std::int64_t>("c");
        meter->Dispose(); // not the owner's call: no effect
        EXPECT_TRUE(counter->Enabled());
        counter->Add(1);
    }
    // The factory was destroyed with the block, and that disabled the counter.
    EXPECT_FALSE(counter->Enabled());
    EXPECT_EQ(recorder.seen.size(), 1u);
}

// Equal neighbours (1.0, 1.0) are rejected as well as a falling pair (2.0, 1.0), so boundaries
// must strictly increase.
TEST(Metrics, BucketBoundariesMustIncrease) {
    Meter meter("Test.Buckets");
    for (auto bad : {std::vector<double>{1.0, 1.0}, std::vector<double>{2.0, 1.0}})
        EXPECT_THROW(meter.CreateHistogram<double>("h", "s", "", {}, InstrumentAdvice<double>{bad}),
                     Platform::ArgumentException);
}

// Four writers add without pause while fifty listeners in turn start and are destroyed, checking
// that a listener's callbacks stop before its destruction returns.
TEST(Metrics, ConcurrentRecordingWhileListenersComeAndGo) {
    Meter meter("Test.Threads");
    auto counter = meter.CreateCounter<std::int64_t>("c");
    std::atomic<std::int64_t> total{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            while (!stop)
                counter->Add(1);
        });
    for (int round = 0; round < 50; ++round) {
        // The count is held in a shared_ptr that the callback captures, so a late callback would
        // still write to live memory.
        auto count = std::make_shared<std::atomic<std::int64_t>>(0);
        {
            MeterListener listener;
            listener.InstrumentPublished = [](Instrument& i, MeterListener& l) {
                if (i.MeterInfo().Name == "Test.Threads")
                    l.EnableMeasurementEvents(i);
            };
            listener.SetMeasurementEventCallback<std::int64_t>(
                [count](const Instrument&, std::int64_t v, std::span<const Tag>) { *count += v; });
            listener.Start();
            // Gives the writers a chance to record while this listener is enabled.
            std::this_thread::yield();
        }
        // After Dispose returned no callback of that listener runs: the count no longer moves.
        std::int64_t settled = *count;
        std::this_thread::yield();
        EXPECT_EQ(*count, settled);
        total += settled;
    }
    stop = true;
    for (auto& w : writers)
        w.join();
    // With every listener gone, the counter ends disabled.
    EXPECT_FALSE(counter->Enabled());
}

// Disposing from inside the callback must return, and the second Add must not reach the callback,
// so calls stays at 1.
TEST(Metrics, ACallbackMayDisposeItsOwnListener) {
    Meter meter("Test.SelfDispose");
    auto counter = meter.CreateCounter<std::int64_t>("c");
    int calls = 0;
    auto listener = std::make_unique<MeterListener>();
    listener->InstrumentPublished = [](Instrument& i, MeterListener& l) {
        if (i.MeterInfo().Name == "Test.SelfDispose")
            l.EnableMeasurementEvents(i);
    };
    // Taken before the callback is set, because the lambda needs a way to reach the listener that
    // owns it.
    MeterListener* self = listener.get();
    listener->SetMeasurementEventCallback<std::int64_t>(
        [&](const Instrument&, std::int64_t, std::span<const Tag>) {
            ++calls;
            self->Dispose();
        });
    listener->Start();
    counter->Add(1);
    counter->Add(1);
    EXPECT_EQ(calls, 1);
}

} // namespace
