#include "platform/Event.h"

#include <gtest/gtest.h>

TEST(Event, HandlersRunOutsideTheLockAndMayChangeTheList) {
    Platform::Event<int> changed;
    std::vector<int> seen;
    Platform::Event<int>::Token self = 0;
    self = changed.Subscribe([&](int v) {
        seen.push_back(v);
        changed.Unsubscribe(self); // would deadlock if raised under the lock
        changed.Subscribe([&](int w) { seen.push_back(w * 10); });
    });
    changed.Raise(1); // the handler added during the raise is not called for this raise
    changed.Raise(2);
    EXPECT_EQ(seen, (std::vector<int>{1, 20}));
    EXPECT_EQ(changed.Count(), 1u);
}
