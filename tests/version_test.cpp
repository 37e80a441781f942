// The functions that need no instance: the FMI version, the types platform
// and the library's own version record.
#include <gtest/gtest.h>

#include <cstring>

#include "bvfmu.h"
#include "fmi2Functions.h"

TEST(Version, FmiVersionAndTypesPlatformAreTheStandardTexts) {
    EXPECT_STREQ(fmi2GetVersion(), "2.0");
    EXPECT_STREQ(fmi2GetTypesPlatform(), "default");
    // Static texts: the same address every time.
    EXPECT_EQ(fmi2GetVersion(), fmi2GetVersion());
    EXPECT_EQ(fmi2GetTypesPlatform(), fmi2GetTypesPlatform());
}

TEST(Version, GetverReadsSixOneZeroNinetySixAtOneAddress) {
    const bvfmuVersion* v = getver();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->major, 6);
    EXPECT_EQ(v->minor, 1);
    EXPECT_EQ(v->patch, 0);
    EXPECT_EQ(v->build, 96);
    EXPECT_EQ(getver(), v);
    static_assert(sizeof(bvfmuVersion) == 4 * sizeof(int32_t), "four 32-bit integers, nothing else");
}
