#include "core/MsRand.h"

#include <gtest/gtest.h>

TEST(MsRand, FollowsTheRunTimeLibrarySequence) {
    // The first values of the classic generator with its default seed of 1.
    CMsRand r;
    EXPECT_EQ(r.Next(), 41);
    EXPECT_EQ(r.Next(), 18467);
    EXPECT_EQ(r.Next(), 6334);
    EXPECT_EQ(r.Next(), 26500);
}

TEST(MsRand, StaysWithinItsRangeAndRestartsOnSeed) {
    CMsRand r(12345);
    int first = r.Next();
    for (int i = 0; i < 10000; ++i) {
        int v = r.Next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, CMsRand::kMax);
    }
    r.Seed(12345);
    EXPECT_EQ(r.Next(), first);
}
