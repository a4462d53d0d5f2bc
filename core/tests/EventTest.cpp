/*
 * Checks the subscriber list of Event: handlers run in the order they subscribed, each token can
 * be removed once, and an empty handler is refused with token 0. It also checks that a handler may
 * change the list while a raise is running, that the first exception is thrown again only after
 * every handler has run, and that subscribing and raising from several threads at once leaves no
 * handlers behind.
 */
#include "core/services/Event.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using Quorvane::Core::Services::Event;

TEST(Event, CallsSubscribersInOrderUntilTheyUnsubscribe) {
    Event<int> event;
    std::vector<std::string> calls;
    const auto a = event.Subscribe([&](int v) { calls.push_back("a" + std::to_string(v)); });
    const auto b = event.Subscribe([&](int v) { calls.push_back("b" + std::to_string(v)); });
    EXPECT_NE(a, b);
    EXPECT_EQ(event.Subscribe({}), 0u); // an empty handler is not kept
    event.Raise(1);
    EXPECT_TRUE(event.Unsubscribe(a));
    // Removing the same token twice, or removing a token that was never issued, returns false
    // instead of throwing.
    EXPECT_FALSE(event.Unsubscribe(a));
    EXPECT_FALSE(event.Unsubscribe(12345));
    event.Raise(2);
    EXPECT_THAT(calls, ::testing::ElementsAre("a1", "b1", "b2"));
    EXPECT_EQ(event.SubscriberCount(), 1u);
    Event<> none;
    none.Raise(); // nobody listens: nothing happens
}

TEST(Event, ASubscriberMayChangeTheListFromInsideItsCall) {
    // Raise calls a copy taken before any subscriber ran, outside the lock: no deadlock, no invalidated list.
    Event<> event;
    int once = 0, later = 0;
    // The lambda captures self by reference, so it reads the token that Subscribe returned by the
    // time Raise calls it.
    Event<>::Token self = 0;
    self = event.Subscribe([&] {
        ++once;
        event.Unsubscribe(self);
        event.Subscribe([&] { ++later; });
    });
    event.Raise();
    EXPECT_EQ(once, 1);
    EXPECT_EQ(later, 0); // added during the raise: called from the next one on
    event.Raise();
    EXPECT_EQ(once, 1);
    EXPECT_EQ(later, 1);
}

TEST(Event, EverySubscriberRunsBeforeTheFirstFailureIsRaisedAgain) {
    // The runtime_error from the first handler is the one Raise throws again; the second handler's
    // logic_error is not, and the third handler still runs exactly once.
    Event<> event;
    int after = 0;
    event.Subscribe([] { throw std::runtime_error("first"); });
    event.Subscribe([] { throw std::logic_error("second"); });
    event.Subscribe([&] { ++after; });
    try {
        event.Raise();
        FAIL() << "the failure was swallowed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_EQ(after, 1);
}

TEST(Event, SubscribingAndRaisingFromManyThreadsIsSafe) {
    Event<int> event;
    std::atomic<long> sum{0};
    std::atomic<bool> stop{false};
    std::jthread raiser([&] {
        while (!stop)
            event.Raise(1);
    });
    std::vector<std::jthread> subscribers;
    for (int t = 0; t < 4; ++t)
        subscribers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const auto token = event.Subscribe([&](int v) { sum += v; });
                event.Unsubscribe(token);
            }
        });
    // Clearing the vector joins each jthread, so all 800 subscribe and unsubscribe pairs (4
    // threads × 200) finish while the raiser is still running; the count must then be zero.
    subscribers.clear();
    stop = true;
    raiser.join();
    EXPECT_EQ(event.SubscriberCount(), 0u);
}
