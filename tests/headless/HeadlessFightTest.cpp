// The demo fight run by a program that holds the simulation and nothing of
// the display, sound or interface: the server alone must come to the end the
// whole game comes to.

#include "tests/support/DemoFight.h"

#include "tests/support/FatalCatcher.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The zone's files, written by the build; each run reads its own copy.
SDemoFightResult RunOnCopy(const SDemoFightSetUp& setUp = {}) {
    const CTempDir copy;
    std::filesystem::copy(QV_DEMO_FIGHT_DATA, copy.Path(), std::filesystem::copy_options::recursive);
    const CFatalCatcher fatal;
    return RunDemoFight(copy.Path(), setUp);
}

} // namespace

TEST(HeadlessFight, TheServerAloneComesToTheRecordedEndOfTheFight) {
    const SDemoFightResult result = RunOnCopy();
    EXPECT_EQ(result.units, 4);
    EXPECT_GT(result.blows + result.deaths, 0) << "nobody was hurt: the digest is of an idle zone";
    EXPECT_EQ(result.digest, kDemoFightDigest) << std::hex << "digest 0x" << result.digest;
}

// A second run in the same program starts from what the first left behind:
// anything kept from it (a cache, a counter) would move the end.
TEST(HeadlessFight, ASecondRunInTheSameProgramEndsTheSame) {
    const SDemoFightResult first = RunOnCopy();
    const SDemoFightResult second = RunOnCopy();
    EXPECT_EQ(second.digest, first.digest);
    EXPECT_EQ(second.blows, first.blows);
    EXPECT_EQ(second.deaths, first.deaths);
}

// The digest must see the random draws: a part of the program that drew from
// the shared generators during the fight (as a client world ticking in
// between would) has to move the end, or the comparison proves nothing.
TEST(HeadlessFight, AnotherSeedEndsTheFightDifferently) {
    SDemoFightSetUp other;
    other.seed = SDemoFightSetUp::kDefaultSeed + 1;
    EXPECT_NE(RunOnCopy(other).digest, RunOnCopy().digest);
}
