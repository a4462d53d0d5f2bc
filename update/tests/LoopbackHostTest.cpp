#include "update/http/LoopbackHost.h"

#include <gtest/gtest.h>

using Tallowmere::UpdateClient::Http::IsLoopbackHost;

// Hosts as libcurl gives them from an address (it spells most IPv4 forms out itself; the others are read
// here all the same).
TEST(LoopbackHost, EveryLoopbackSpellingIsLoopbackAndNothingElseIs) {
    const std::pair<const char*, bool> cases[] = {
        {"localhost", true},
        {"LocalHost.", true},
        {"updates.localhost", true},
        {"127.0.0.1", true},
        {"127.0.0.2", true},
        {"127.255.255.254", true},
        {"127.1", true},
        {"0x7f.0.0.1", true},
        {"0177.0.0.1", true},
        {"2130706433", true},
        {"127.0.0.1.", true},
        {"[::1]", true},
        {"[0:0:0:0:0:0:0:1]", true},
        {"[0000::0001]", true},
        {"[::1%25lo]", true},
        {"::1", true},
        {"[::ffff:127.0.0.1]", true},
        {"[::FFFF:127.0.0.2]", true},
        {"[::ffff:7f00:1]", true},
        {"[0:0:0:0:0:ffff:7fff:fffe]", true},
        // Not loopback: other addresses, names that only look like it, unspecified addresses.
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"0.0.0.0", false},
        {"10.127.0.1", false},
        {"localhost.example", false},
        {"notlocalhost", false},
        {"127.0.0.1.example", false},
        {"[::]", false},
        {"[::2]", false},
        {"[::ffff:128.0.0.1]", false},
        {"[::ffff:10.0.0.1]", false},
        {"[::127.0.0.1]", false},        // IPv4-compatible, which Linux does not route to loopback
        {"[::ffff:0:127.0.0.1]", false}, // IPv4-translated, likewise
        {"[64:ff9b::127.0.0.1]", false},
        {"[fe80::1%25lo]", false},
        {"", false},
        {"[]", false},
        {"[127.0.0.1]", false},
    };
    for (const auto& [host, loopback] : cases)
        EXPECT_EQ(IsLoopbackHost(host), loopback) << host;
}
