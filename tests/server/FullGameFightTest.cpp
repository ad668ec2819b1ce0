// The demo fight in a program that holds the whole game: start-up loads
// every database the game loads (the prints and acknowledgements besides the
// simulation's), and the server world ticks alone, as a client world ticking
// in between would draw from the same random generators. It must come to the
// end the server alone comes to.

#include "tests/support/DemoFight.h"

#include "server/session/StartupDatabases.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(FullGameFight, TheWholeGamesStartUpComesToTheRecordedEndOfTheFight) {
    const CTempDir copy;
    std::filesystem::copy(QV_DEMO_FIGHT_DATA, copy.Path(), std::filesystem::copy_options::recursive);
    const CFatalCatcher fatal;
    SDemoFightSetUp setUp;
    setUp.loadDatabases = [] { LoadStartupDatabases(); };
    const SDemoFightResult result = RunDemoFight(copy.Path(), setUp);
    EXPECT_EQ(result.units, 4);
    EXPECT_GT(result.blows + result.deaths, 0) << "nobody was hurt: the digest is of an idle zone";
    EXPECT_EQ(result.digest, kDemoFightDigest) << std::hex << "digest 0x" << result.digest;
}
