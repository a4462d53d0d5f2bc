/*
 * Checks that NewText gives distinct 36-character lower-case hexadecimal strings, with hyphens at
 * 8, 13, 18 and 23, the version digit 4 at 14, and 8, 9, a or b at 19.
 */
#include "platform/os/RandomGuid.h"

#include <gtest/gtest.h>

#include <set>

using Platform::Os::RandomGuid;

TEST(RandomGuid, TextIsAVersion4GuidInLowerCaseWithHyphens) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string g = RandomGuid::NewText();
        ASSERT_EQ(g.size(), 36u) << g;
        for (std::size_t k = 0; k < g.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23)
                EXPECT_EQ(g[k], '-') << g;
            else
                EXPECT_TRUE((g[k] >= '0' && g[k] <= '9') || (g[k] >= 'a' && g[k] <= 'f')) << g;
        }
        EXPECT_EQ(g[14], '4') << g;
        EXPECT_NE(std::string("89ab").find(g[19]), std::string::npos) << g;
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 200u);
}
