/*
 * Checks that LazySimController builds its SimController from the factory on the first Get, hands
 * that one instance to every thread, and runs the factory again after it threw rather than keeping
 * the failure.
 */
#include "sdk/sim_control/LazySimController.h"

#include "SimControlTestSenders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

using namespace Tallowmere::Corvexa::SimControl;
using Quorvane::TestSupport::RecordingSender;

TEST(LazySimControllerTest, TheFactoryRunsOnceWhenManyThreadsAskFirst) {
    std::atomic<int> runs{0};
    LazySimController lazy([&] {
        ++runs;
        return std::make_unique<SimController>(std::make_shared<RecordingSender>());
    });
    constexpr int kThreads = 16;
    // The latch releases all 16 threads together so their first Gets race; the jthreads join when
    // the block ends, before the counts are read.
    std::latch start(kThreads);
    std::vector<const SimController*> got(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                got[static_cast<std::size_t>(i)] = &lazy.Get();
            });
    }
    EXPECT_EQ(runs.load(), 1);
    for (const SimController* c : got)
        EXPECT_EQ(c, got[0]);
    EXPECT_EQ(&lazy.Get(), got[0]);
    EXPECT_EQ(runs.load(), 1);
}

TEST(LazySimControllerTest, AFactoryThatFailsRunsAgainOnTheNextRequest) {
    int runs = 0;
    LazySimController lazy([&]() -> std::unique_ptr<SimController> {
        if (++runs == 1)
            throw Platform::IOException("no socket");
        return std::make_unique<SimController>(std::make_shared<RecordingSender>());
    });
    // The first run throws and stores nothing; the second succeeds and the third reuses its
    // result, so runs stays at 2.
    EXPECT_THROW(lazy.Get(), Platform::IOException);
    EXPECT_NO_THROW(lazy.Get());
    EXPECT_NO_THROW(lazy.Get());
    EXPECT_EQ(runs, 2);
}
