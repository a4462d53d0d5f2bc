/*
 * Tests a cross-process event built on a shared memory object. NamedEventWriter creates the named
 * object, raises it with Set and counts each call in Sequence. NamedEvent opens the same name and
 * waits, with a timeout, for a Set made since its previous wait. The tests cover timeouts, merging
 * several Sets into one, waking waiters in other threads, readers and processes, closing during a
 * wait, the checks made on open, a truncated object, and how a signal was noticed. TearDown fails
 * a test that leaves shared memory objects behind.
 */
#include "platform/os/NamedEvent.h"
#include "platform/Exceptions.h"
#include "platform/os/NamedEventWriter.h"
#include "platform/os/SharedMemoryWriter.h"

#include "tests/support/ChildWait.h"
#include "tests/support/SharedMemoryNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace std::chrono_literals;
using Platform::Os::NamedEvent;
using Platform::Os::NamedEventWriter;
using Platform::Os::SharedMemoryWriter;
using Platform::Os::WaitResult;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::UniqueShmName;

namespace {

class NamedEventTest : public ::testing::Test {
protected:
    // Each test must remove every object it made; anything left over fails the test here.
    void TearDown() override { EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty()); }
};

// Long enough that a waiter that was never woken is plainly told apart from one that was.
constexpr auto kLongWait = 20s;
// A wake counts as prompt only within a quarter of kLongWait, so a missed wake, which would take
// the full 20 s, cannot pass.
constexpr auto kWokenWithin = 5s;

} // namespace

// Wait(0ms) polls without blocking. A positive timeout blocks at least that long, and a negative
// one is rejected.
TEST_F(NamedEventTest, TimesOutWhileNothingIsSignalled) {
    NamedEventWriter writer(UniqueShmName("idle"));
    NamedEvent event(writer.Name());
    EXPECT_EQ(event.Wait(0ms), WaitResult::TimedOut);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Wait(30ms), WaitResult::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms); // it did wait, and did not return early
    EXPECT_THROW(event.Wait(-1ms), Platform::ArgumentOutOfRangeException);
}

TEST_F(NamedEventTest, ASignalIsTakenByTheNextWaitEvenWhenNobodyWaited) {
    NamedEventWriter writer(UniqueShmName("pending"));
    writer.Set(); // before the reader opened: not a signal for it
    NamedEvent event(writer.Name());
    EXPECT_EQ(event.Wait(0ms), WaitResult::TimedOut);
    writer.Set();
    writer.Set();
    writer.Set();
    EXPECT_EQ(event.Wait(0ms), WaitResult::Signalled); // three signals since the last wait count as one
    EXPECT_EQ(event.Wait(0ms), WaitResult::TimedOut);
    // Sequence counts all four Sets, including the one made before the reader opened.
    EXPECT_EQ(writer.Sequence(), 4u);
}

TEST_F(NamedEventTest, ASetWakesAWaiterAtOnce) {
    NamedEventWriter writer(UniqueShmName("wake"));
    NamedEvent event(writer.Name());
    // The waiter runs on another thread and measures how long its own Wait took.
    auto waiting = std::async(std::launch::async, [&] {
        const auto start = std::chrono::steady_clock::now();
        const WaitResult r = event.Wait(kLongWait);
        return std::pair(r, std::chrono::steady_clock::now() - start);
    });
    // Gives the waiter time to block, so the Set most likely exercises a wake rather than finding
    // the event already raised.
    std::this_thread::sleep_for(50ms);
    writer.Set();
    const auto [result, took] = waiting.get();
    EXPECT_EQ(result, WaitResult::Signalled);
    EXPECT_LT(took, kWokenWithin);
}

TEST_F(NamedEventTest, WakesAWaiterInAnotherProcess) {
    // The futex is a shared one: a private futex would not reach a waiter in another address space.
    const std::string name = UniqueShmName("process");
    NamedEventWriter writer(name);
    // The pipe tells the parent that the child has opened the event, so the Set does not come
    // before the child's baseline.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The code stays 3 if opening or waiting throws; otherwise it is 0 for a prompt signal, 1
        // for a late one and 2 for none.
        int code = 3;
        try {
            NamedEvent event(name);
            const char one = 1;
            (void)!::write(ready[1], &one, 1);
            const auto start = std::chrono::steady_clock::now();
            const WaitResult r = event.Wait(kLongWait);
            const bool prompt = std::chrono::steady_clock::now() - start < kWokenWithin;
            code = r == WaitResult::Signalled ? (prompt ? 0 : 1) : 2;
        } catch (...) {
        }
        ::_exit(code);
    }
    ::close(ready[1]); // so that a child that ends before it is ready ends the read
    char one = 0;
    const bool started = Quorvane::TestSupport::ReadByteWithin(ready[0], one);
    ::close(ready[0]);
    // A child that never got ready is killed before the assertion fails, so it does not outlive
    // the test.
    if (!started)
        Quorvane::TestSupport::KillChild(child);
    ASSERT_TRUE(started) << "the waiting process did not open the event within "
                         << Quorvane::TestSupport::kChildWaitLimit.count() << " s";
    std::this_thread::sleep_for(50ms);
    writer.Set();
    const auto status = Quorvane::TestSupport::WaitForChild(child);
    // When WaitForChild yields no status, the child is killed before the result is reported.
    if (!status)
        Quorvane::TestSupport::KillChild(child);
    EXPECT_TRUE(Quorvane::TestSupport::ExitedWithZero(status))
        << "the waiting process " << Quorvane::TestSupport::DescribeWaitStatus(status)
        << " (1: woken late, 2: not signalled, 3: could not open)";
}

// One Set wakes four readers of the same name, each blocked in its own thread; every one must
// report Signalled within kWokenWithin of the Set.
TEST_F(NamedEventTest, ASetWakesEveryWaiterOfEveryReader) {
    NamedEventWriter writer(UniqueShmName("all"));
    std::vector<std::unique_ptr<NamedEvent>> readers;
    for (int i = 0; i < 4; ++i)
        readers.push_back(std::make_unique<NamedEvent>(writer.Name()));
    std::vector<std::future<WaitResult>> waits;
    for (auto& r : readers)
        waits.push_back(std::async(std::launch::async, [&r] { return r->Wait(kLongWait); }));
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    writer.Set();
    for (auto& w : waits)
        EXPECT_EQ(w.get(), WaitResult::Signalled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kWokenWithin);
}

// Close from another thread ends the pending wait with Failed while LastError stays 0; later waits
// fail at once.
TEST_F(NamedEventTest, ClosingWhileAnotherThreadWaitsEndsThatWaitSafely) {
    NamedEventWriter writer(UniqueShmName("close"));
    auto event = std::make_unique<NamedEvent>(writer.Name());
    auto waiting = std::async(std::launch::async, [&] {
        const auto start = std::chrono::steady_clock::now();
        const WaitResult r = event->Wait(kLongWait);
        return std::pair(r, std::chrono::steady_clock::now() - start);
    });
    std::this_thread::sleep_for(50ms);
    event->Close();
    const auto [result, took] = waiting.get();
    EXPECT_EQ(result, WaitResult::Failed);
    EXPECT_LT(took, kWokenWithin);
    EXPECT_TRUE(event->IsClosed());
    EXPECT_EQ(event->LastError(), 0); // closed, not a failing system call
    EXPECT_EQ(event->Wait(0ms), WaitResult::Failed);
    // Closing a second time is allowed.
    event->Close();
    writer.Set(); // nothing is mapped any more on the reader's side
}

// Opening throws a distinct exception for a missing name, an object too small for the event, and
// an object whose mode or owner does not fit.
TEST_F(NamedEventTest, OpeningChecksTheObjectLikeSharedMemory) {
    const std::string absent = UniqueShmName("absent");
    EXPECT_THROW(NamedEvent{absent}, Platform::FileNotFoundException);

    const std::string shortName = UniqueShmName("short");
    // Three bytes are fewer than the event needs; the truncation test uses 4 as the full size.
    SharedMemoryWriter tooShort(shortName, 3);
    EXPECT_THROW(NamedEvent{shortName}, Platform::InvalidDataException);

    NamedEventWriter writer(UniqueShmName("mode"));
    // Mode 0622 lets group and others write, so opening is refused; restoring 0600 lets it
    // succeed.
    ASSERT_EQ(::fchmod(writer.Descriptor(), 0622), 0);
    EXPECT_THROW(NamedEvent{writer.Name()}, Platform::UnauthorizedAccessException);
    ASSERT_EQ(::fchmod(writer.Descriptor(), 0600), 0);
    EXPECT_NO_THROW(NamedEvent{writer.Name()});
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing an object's owner needs root";
    // An object with another owner is refused too; only root can give it one, hence the skip
    // above.
    ASSERT_EQ(::fchown(writer.Descriptor(), 65534, static_cast<gid_t>(-1)), 0);
    EXPECT_THROW(NamedEvent{writer.Name()}, Platform::UnauthorizedAccessException);
}

// Shrinking the object to zero under a mapped reader makes the wait fail with EFAULT instead of
// raising SIGBUS, and restoring the size makes waits work again.
TEST_F(NamedEventTest, AnEventObjectTruncatedUnderTheReaderFailsTheWaitInsteadOfSigbus) {
    const std::string name = UniqueShmName("truncated");
    SharedMemoryWriter object(name, 4); // the event's object, as its producer has it
    NamedEvent event(name);
    EXPECT_EQ(event.Wait(0ms), WaitResult::TimedOut);
    object.Resize(0);
    EXPECT_EQ(event.Wait(10ms), WaitResult::Failed);
    EXPECT_EQ(event.LastError(), EFAULT);
    object.Resize(4); // back again: the wait works again
    EXPECT_EQ(event.Wait(0ms), WaitResult::TimedOut);
}

// Each WaitResult converts to its own enumerator name.
TEST(WaitResultText, NamesEveryResult) {
    EXPECT_STREQ(ToString(WaitResult::Signalled), "Signalled");
    EXPECT_STREQ(ToString(WaitResult::TimedOut), "TimedOut");
    EXPECT_STREQ(ToString(WaitResult::Failed), "Failed");
}

// LastNotice says whether a signal came through a wake, was already raised when the wait began, or
// was found only when a timed sleep ran out; the last case reveals a Set that skipped the wake.
TEST_F(NamedEventTest, TellsHowASignalWasNoticedSoThatAMissingWakeIsSeen) {
    NamedEventWriter writer(UniqueShmName("notice"));
    NamedEvent reader(writer.Name());
    // Raised with a wake while the reader sleeps: woken.
    std::jthread waker([&] {
        std::this_thread::sleep_for(50ms);
        writer.Set();
    });
    ASSERT_EQ(reader.Wait(kLongWait), WaitResult::Signalled);
    EXPECT_EQ(reader.LastNotice(), Platform::Os::SignalNotice::Woken);
    waker.join();
    // Raised before the wait: seen at once.
    writer.Set();
    ASSERT_EQ(reader.Wait(0ms), WaitResult::Signalled);
    EXPECT_EQ(reader.LastNotice(), Platform::Os::SignalNotice::AtOnce);
    // Raised without a wake (as a publisher that is not ours may do) while the reader sleeps: noticed only
    // when the sleep runs out.
    std::jthread silent([&] {
        std::this_thread::sleep_for(20ms);
        writer.SetWithoutWake();
    });
    // The silent Set lands before the next wait, which therefore sees it at once.
    silent.join();
    ASSERT_EQ(reader.Wait(0ms), WaitResult::Signalled); // already raised: at once
    std::jthread late([&] {
        std::this_thread::sleep_for(50ms);
        writer.SetWithoutWake();
    });
    // The 300 ms wait outlasts the 50 ms delay. No wake arrives, so the raise is noticed only when
    // the sleep runs out, not at the Set.
    ASSERT_EQ(reader.Wait(300ms), WaitResult::Signalled);
    EXPECT_EQ(reader.LastNotice(), Platform::Os::SignalNotice::AfterTimeOut);
}
