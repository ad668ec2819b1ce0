// The demo data set's network play: the multiplayer zone list, the session's
// texts, and the map package "wolfden" read as a host reads its packages.

#include "tools/DemoNetwork.h"

#include "core/IsaacRandom.h"
#include "core/TextManager.h"
#include "net/NetHost.h"
#include "server/MapList.h"
#include "server/QuestDatabase.h"
#include "server/session/Briefings.h"
#include "server/session/MapPackages.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/support/SharedDemoDataSet.h"
#include "tools/DemoModels.h"
#include "tools/DemoZone.h"
#include "ui/Interface3D_Data.h"
#include "world/MapObjectManager.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Loads the demo texts and zone lists for each test and points the global work path and network
// log at the fixture's own values. Tests can then require an empty log to prove that nothing was
// reported.
class DemoNetworkTest : public ::testing::Test {
protected:
    // The old globals are saved in the initializer list, before the body replaces them.
    DemoNetworkTest() : root(SharedDemoDataSet()), savedWorkPath(WorkPath), savedLog(netLogStream) {
        WorkPath = root.string() + "/";
        netLogStream = &log;
        texts.Create();
        texts.AddSource((root / "res" / "texts.res").string());
        zones.LoadZoneLists(texts);
    }
    // Detaches the package's message files while the text manager still has its sources, then puts
    // the globals back. The log pointer has to be restored here because the stream it points to is
    // a member and dies right after this body.
    ~DemoNetworkTest() override {
        packages.DetachMessageFiles(&texts);
        texts.ClearSources();
        WorkPath = savedWorkPath;
        netLogStream = savedLog;
    }
    bool MapsFileExists(const std::string& name) const { return fs::is_regular_file(root / "maps" / name); }

    const fs::path& root;
    std::string savedWorkPath;
    std::ostream* savedLog;
    std::ostringstream log;
    CTextManager texts;
    CMapList zones;
    CQuestDatabase quests;
    // Built on the two members above, which must be declared first: loading a package adds its
    // zone to zones and its quests and briefings to quests.
    CMapPackages packages{zones, quests};
};

TEST_F(DemoNetworkTest, BaseZoneStandsOnTheMeadow) {
    const SZoneRecord* base = zones.FindZone(kDemoBaseZone);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->type, ZoneTypeGame);
    EXPECT_EQ(base->mapFile, "demo");
    ASSERT_EQ(base->exits.size(), 1u);
    EXPECT_TRUE(MapsFileExists(base->mapFile + ".mpr"));
    EXPECT_TRUE(MapsFileExists(base->objectFile + ".mob"));
    // Network play loads one more object file named after the zone itself, besides the one in the
    // zone's record; BuildZone below does the same.
    for (const char* zone : kDemoNetworkZones)
        EXPECT_TRUE(MapsFileExists(std::string(zone) + ".mob")) << zone;
    EXPECT_TRUE(fs::is_regular_file(root / "res" / "databaseKWD.res"));
}

TEST_F(DemoNetworkTest, WolfdenIsAPackageOfTheFirstClass) {
    packages.BuildPackageList(&texts);
    ASSERT_EQ(packages.GetPackages().size(), 1u);
    const SMapPackage& package = packages.GetPackages()[0];
    EXPECT_EQ(package.fileTitle, kDemoPackageName);
    EXPECT_EQ(package.mapName, kDemoPackageMap);
    EXPECT_EQ(package.packageClass, 0);
    std::vector<std::string> chosen;
    CIsaacRandom random;
    // A fixed seed makes the choice repeatable.
    random.InitWithSeed(1u);
    packages.ChoosePackages(chosen, 0, kDemoPackageName, random);
    EXPECT_EQ(chosen, std::vector<std::string>{kDemoPackageName});
    EXPECT_TRUE(log.str().empty()) << log.str();
}

TEST_F(DemoNetworkTest, WolfdenBringsItsQuestBriefingsAndZone) {
    // Loading works from the package name alone; BuildPackageList is not called first.
    ASSERT_TRUE(packages.LoadMapPackage(&texts, kDemoPackageName));
    ASSERT_NE(quests.FindQuest("wolfden"), nullptr);
    const CBriefingRecord* receive = quests.FindBriefing("wolfden_1");
    ASSERT_NE(receive, nullptr);
    // Comparing whole vectors also rules out extra quests or items.
    EXPECT_EQ(receive->giveQuests, std::vector<std::string>{"q.wolfden.hunt"});
    EXPECT_EQ(receive->giveItems, std::vector<std::string>{"old key"});
    const CBriefingRecord* complete = quests.FindBriefing("wolfden_3");
    ASSERT_NE(complete, nullptr);
    EXPECT_GT(complete->experience, 0.0f);
    EXPECT_GT(complete->money, 0.0f);

    const SZoneRecord* zone = zones.FindZone(kDemoPackageName);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->mapFile, kDemoPackageMap);
    EXPECT_TRUE(MapsFileExists(zone->mapFile + ".mpr"));
    EXPECT_TRUE(MapsFileExists(zone->mapFile + ".grp"));
    EXPECT_TRUE(MapsFileExists(zone->objectFile + ".mob"));

    ASSERT_TRUE(texts.OpenText("quest wolfden"));
    std::string title;
    texts.ReadLine(title);
    EXPECT_EQ(title, "The Wolves' Den");
    // A briefing's text key is made of "b.", the speaker and the briefing name, joined by dots, so
    // the first ends in ".wolfden_1".
    for (const char* briefing : {"wolfden_1", "wolfden_2", "wolfden_3"})
        EXPECT_EQ(GetBriefingKey(&texts, briefing), std::string("b.") + kDemoPackageSpeaker + "." + briefing);
    EXPECT_TRUE(log.str().empty()) << log.str();
}

TEST_F(DemoNetworkTest, SessionTextsResolve) {
    // Event codes are walked from 0 until the first empty key, so they must run without a gap for
    // each text to be reached.
    for (int32_t event = 0;; ++event) {
        const std::string key(MultiplayerEventKey(event));
        if (key.empty())
            break;
        std::string text;
        EXPECT_TRUE(texts.GetString(key, text)) << key;
        // The player's name must survive formatting, which fails for a text that has no place for
        // it.
        EXPECT_NE(FormatEventText(text, "Mira").find("Mira"), std::string::npos) << key;
    }
    for (const char* refusal : {"kwd_server_full", "kwd_you_are_banned", "kwd_wrong_password", "kwd_cannot_connect"}) {
        std::string text;
        EXPECT_TRUE(texts.GetString(refusal, text)) << refusal;
        // Each refusal needs a second string under the same key with "_msg" added, such as
        // kwd_server_full_msg.
        EXPECT_TRUE(texts.GetString(refusal + std::string("_msg"), text)) << refusal;
    }
}

// The base and the mission zone built by the world server from their zone
// list records, each with the object file network play adds by zone name.
class DemoNetworkZonesTest : public UnitServerTest {
protected:
    // The base fixture goes first because the world is used right after it. The object database,
    // models and paths are then in place before a test builds a zone.
    void SetUp() override {
        UnitServerTest::SetUp();
        world.GetMapObjectManager()->AttachResource((root / "res" / "database.res").string());
        AttachDemoModels(world, root / "res");
        ResourcesPath = (root / "res").string() + "/";
        WorkPath = root.string() + "/";
        texts.Create();
        texts.AddSource((root / "res" / "texts.res").string());
        zones.LoadZoneLists(texts);
        // A failure here makes gtest skip the test body but still run TearDown, so the globals are
        // restored either way.
        ASSERT_TRUE(packages.LoadMapPackage(&texts, kDemoPackageName));
    }
    void TearDown() override {
        packages.DetachMessageFiles(&texts);
        ResourcesPath = savedResources;
        WorkPath = savedWork;
        UnitServerTest::TearDown();
    }
    // Replaces the current zone with the named one and returns false for an unknown name or a
    // failed load. The record supplies the map and its objects, and the zone name supplies the
    // extra object file: the base zone takes demo.mpr from its record, then its own name with
    // ".mob". That second load runs only if NewZone succeeded.
    bool BuildZone(const std::string& name) {
        const SZoneRecord* zone = zones.FindZone(name);
        if (zone == nullptr)
            return false;
        world.CloseZone();
        return world.NewZone(zone->mapFile + ".mpr", zone->objectFile + ".mob", name) && world.LoadMap(name + ".mob");
    }

    const fs::path& root = SharedDemoDataSet();
    // These initializers run at construction, before SetUp changes the globals, so they hold the
    // values TearDown puts back.
    std::string savedResources = ResourcesPath;
    std::string savedWork = WorkPath;
    CTextManager texts;
    CMapList zones;
    CQuestDatabase quests;
    CMapPackages packages{zones, quests};
};

TEST_F(DemoNetworkZonesTest, BaseAndMissionBuild) {
    ASSERT_TRUE(BuildZone(kDemoBaseZone));
    // The sentry must be missing from the base, so finding it after the second build shows that it
    // came with the mission and was not left over.
    EXPECT_EQ(world.GetUnitById(kDemoSentryKey), nullptr);
    // The mission holds the meadow's wolves.
    ASSERT_TRUE(BuildZone(kDemoPackageName));
    EXPECT_NE(world.GetUnitById(kDemoSentryKey), nullptr);
}

} // namespace
