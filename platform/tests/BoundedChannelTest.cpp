/*
 * Tests BoundedChannel. A full channel drops its oldest item through the drop callback while
 * TryWrite still reports success. Completion lets readers drain what is left, then Read gives
 * nullopt or rethrows the completion's exception. Read blocks until a write arrives and throws
 * OperationCanceledException when its stop token fires.
 */
#include "platform/channels/BoundedChannel.h"

#include <gtest/gtest.h>

#include <thread>

using Platform::Channels::BoundedChannel;

TEST(BoundedChannel, FullChannelDropsTheOldestAndReportsIt) {
    std::vector<int> dropped;
    BoundedChannel<int> ch(60, [&](int&& v) { dropped.push_back(v); });
    // Writing 61 items into 60 slots pushes out only item 1, so the reads run from 2 to 61.
    for (int i = 1; i <= 61; ++i)
        EXPECT_TRUE(ch.TryWrite(i));
    EXPECT_EQ(dropped, std::vector<int>{1});
    ch.Complete();
    std::vector<int> read;
    while (auto v = ch.Read())
        read.push_back(*v);
    ASSERT_EQ(read.size(), 60u);
    EXPECT_EQ(read.front(), 2);
    EXPECT_EQ(read.back(), 61);
}

TEST(BoundedChannel, CompletionYieldsWhatIsLeftThenEndsOrRaises) {
    BoundedChannel<int> ok(10);
    for (int i : {1, 2, 3})
        ok.TryWrite(i);
    ok.Complete();
    // The second completion is ignored, so the reads below end with nullopt rather than a throw.
    ok.Complete(std::make_exception_ptr(std::runtime_error("ignored second completion")));
    EXPECT_FALSE(ok.TryWrite(4)); // discarded after completion
    EXPECT_EQ(*ok.Read(), 1);
    EXPECT_EQ(*ok.Read(), 2);
    EXPECT_EQ(*ok.Read(), 3);
    EXPECT_EQ(ok.Read(), std::nullopt);

    int drops = 0;
    BoundedChannel<int> failed(1, [&](int&&) { ++drops; });
    failed.TryWrite(7);
    // Item 7 stays readable, and the exception comes only after it has been read.
    failed.Complete(std::make_exception_ptr(Platform::InvalidDataException("boom")));
    failed.TryWrite(8);
    EXPECT_EQ(drops, 0); // a write after completion is not a drop
    EXPECT_EQ(*failed.Read(), 7);
    EXPECT_THROW(failed.Read(), Platform::InvalidDataException);
}

TEST(BoundedChannel, ReadersWaitAndCanBeCancelled) {
    BoundedChannel<int> ch(4);
    // The delayed write lands while Read is already waiting, so the read must block and then wake.
    std::jthread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ch.TryWrite(42);
    });
    EXPECT_EQ(*ch.Read(), 42);

    std::stop_source stop;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    // No writer comes this time, so only the stop request ends the wait.
    EXPECT_THROW(ch.Read(stop.get_token()), Platform::OperationCanceledException);
}
