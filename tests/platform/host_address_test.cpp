#include "platform/host_address.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovrin {
namespace {

TEST(GetLocalIp, ResolvesNamesOffline) {
    EXPECT_EQ(GetLocalIp("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(GetLocalIp("localhost"), "127.0.0.1");
    EXPECT_EQ(GetLocalIp("no-such-host.invalid"), "");
}

TEST(GetLocalIp, EmptyNameGivesThisMachine) {
    const std::string own = GetLocalIp("");
    // The machine's own name may be unresolvable in a sandbox; when it resolves, it is dotted.
    if (!own.empty()) {
        EXPECT_EQ(std::count(own.begin(), own.end(), '.'), 3);
    }
}

}  // namespace
}  // namespace tovrin
