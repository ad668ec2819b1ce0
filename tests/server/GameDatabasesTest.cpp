#include "server/GameDatabases.h"

#include "app/GameSettings.h"
#include "items/ItemDatabase.h"
#include "items/SpellDatabase.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "server/MapList.h"
#include "server/QuestDatabase.h"
#include "server/session/StartupDatabases.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/MarkedDatabaseArchive.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoAcks.h"
#include "tools/DemoItems.h"
#include "tools/DemoLevers.h"
#include "tools/DemoPrints.h"
#include "tools/DemoQuests.h"
#include "tools/DemoSpells.h"
#include "tools/DemoZoneList.h"
#include "world/LeverDatabase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Two game archives that differ in one unit prototype, so a test can tell
// which one the databases came from.
class GameDatabasesTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteArchive("database.res", "single_only");
        WriteArchive("databaseKWD.res", "network_only");
        CGameSettings& settings = GetGameSettings();
        savedPath = settings.ResourcesPath;
        savedCdRomPath = settings.CdRomPath;
        settings.ResourcesPath = (dir.Path() / "res").string() + "/";
        settings.DifficultyLevel = 2;
        settings.CurrentDifficultyLevel = 2;
        SetSavedDifficulty(2);
        // Every test starts from the single-play databases.
        ReloadDatabases("database.res");
    }
    void TearDown() override {
        GetGameSettings().ResourcesPath = savedPath;
        GetGameSettings().CdRomPath = savedCdRomPath;
        GetGameSettings().DifficultyLevel = 0;
        GetGameSettings().CurrentDifficultyLevel = 0;
    }

    void WriteArchive(const std::string& name, const char* marker) {
        dir.WriteFile("res/" + name, BuildMarkedDatabaseArchive(marker));
    }

    static bool Has(const char* prototype) { return GetUnitDatabase().FindPrototype(prototype) != nullptr; }

    // Leaves a trace in every database that only a rebuild removes.
    static void MarkDatabases() {
        GetUnitDatabase().prototypes.clear();
        GetUnitDatabase().Reindex();
        GetPerkTable().perks.clear();
        GetSpellDatabase().runes.clear();
        GetItemDatabase().weapons.rows.clear();
        GetItemDatabase().Reindex();
    }
    static bool Rebuilt() {
        return !GetUnitDatabase().prototypes.empty() && !GetPerkTable().perks.empty() &&
               !GetSpellDatabase().runes.empty() && GetItemDatabase().GetWeaponCount() > 0;
    }

    // A sound archive of empty entries under those names.
    void WriteSoundArchive(const std::string& path, const std::vector<std::string>& names) {
        CResourceArchiveWriter writer;
        for (const std::string& name : names)
            writer.Add(name, std::string_view("RIFF"));
        dir.WriteFile(path, writer.Build());
    }
    // The variant counts of the named model, by sound prefix.
    static std::vector<int32_t> SoundCounts(const char* model) {
        const SUnitModel* found = GetUnitDatabase().FindModel(model);
        return found ? found->soundCounts : std::vector<int32_t>{};
    }

    CTempDir dir;
    std::string savedPath;
    std::string savedCdRomPath;
};

TEST_F(GameDatabasesTest, SinglePlayRightAfterStartUpChangesNothing) {
    EXPECT_EQ(GetDatabaseArchiveName(), "database.res");
    MarkDatabases();
    LoadDatabases(false);
    EXPECT_FALSE(Rebuilt());
    EXPECT_EQ(GetGameSettings().CurrentDifficultyLevel, 2);
}

TEST_F(GameDatabasesTest, NetworkPlayRebuildsOnceAndRunsAtDifficultyZero) {
    LoadDatabases(true);
    EXPECT_EQ(GetDatabaseArchiveName(), "databaseKWD.res");
    EXPECT_TRUE(Has("network_only"));
    EXPECT_FALSE(Has("single_only"));
    EXPECT_EQ(GetGameSettings().CurrentDifficultyLevel, 0);
    EXPECT_EQ(GetSavedDifficulty(), 2);

    MarkDatabases();
    LoadDatabases(true);
    EXPECT_FALSE(Rebuilt());
    EXPECT_EQ(GetGameSettings().CurrentDifficultyLevel, 0);
    EXPECT_EQ(GetSavedDifficulty(), 2);
    // The player's own stored choice is never touched.
    EXPECT_EQ(GetGameSettings().DifficultyLevel, 2);
}

TEST_F(GameDatabasesTest, BackToSinglePlayRestoresItsDatabasesAndDifficulty) {
    LoadDatabases(true);
    MarkDatabases();
    LoadDatabases(false);
    EXPECT_TRUE(Rebuilt());
    EXPECT_TRUE(Has("single_only"));
    EXPECT_FALSE(Has("network_only"));
    EXPECT_EQ(GetGameSettings().CurrentDifficultyLevel, 2);
    EXPECT_EQ(GetDatabaseArchiveName(), "database.res");
}

TEST_F(GameDatabasesTest, ReloadRebuildsWithoutLookingAtTheNameOrTheDifficulty) {
    MarkDatabases();
    GetGameSettings().CurrentDifficultyLevel = 1;
    ReloadDatabases("database.res");
    EXPECT_TRUE(Rebuilt());
    EXPECT_EQ(GetGameSettings().CurrentDifficultyLevel, 1);

    // Nothing loaded before survives: the records come only from the archive.
    ReloadDatabases("databaseKWD.res");
    EXPECT_TRUE(Has("network_only"));
    EXPECT_FALSE(Has("single_only"));
    EXPECT_EQ(GetDatabaseArchiveName(), "databaseKWD.res");
}

// The unit models count their sound variants among the samples of the
// effects archive and the speech archive, whatever the case of the names.
TEST_F(GameDatabasesTest, UnitModelsCountTheirSoundsInBothSoundArchives) {
    WriteSoundArchive("res/sfx.res", {"Steps\\Human\\Surface02\\1.wav", "steps\\human\\surface02\\2.wav",
                                      "steps\\human\\surface02\\notes.txt", "steps\\wolf\\surface05\\1.wav"});
    WriteSoundArchive("cd/res/speech.res", {"steps\\human\\surface02\\3.WAV"});
    GetGameSettings().CdRomPath = (dir.Path() / "cd").string() + "/";
    std::vector<int32_t> human(16, 0);
    human[2] = 3;
    std::vector<int32_t> wolf(16, 0);
    wolf[5] = 1;

    ReloadDatabases("database.res");
    EXPECT_EQ(SoundCounts("human"), human);
    EXPECT_EQ(SoundCounts("wolf"), wolf);
    // The switch to network play rebuilds the databases and counts again.
    LoadDatabases(true);
    EXPECT_EQ(SoundCounts("human"), human);
    EXPECT_EQ(SoundCounts("wolf"), wolf);

    // Without the speech archive only the effects count.
    std::filesystem::remove(dir.Path() / "cd/res/speech.res");
    LoadDatabases(false);
    human[2] = 2;
    EXPECT_EQ(SoundCounts("human"), human);
}

TEST_F(GameDatabasesTest, AMissingArchiveEndsTheProgramNamingIt) {
    const std::string text = FatalTextOf([] { ReloadDatabases("nowhere.res"); });
    EXPECT_NE(text.find("nowhere.res"), std::string::npos) << text;
}

// A folder that holds the simulation's databases: everything but the view's
// prints and acknowledgements, which only the game's start-up adds.
class StartupDatabasesTest : public GameDatabasesTest {
protected:
    void SetUp() override {
        GameDatabasesTest::SetUp();
        WriteDatabase(false, false);
        CResourceArchiveWriter texts;
        texts.Add("map.txt", BuildDemoZoneList());
        dir.WriteFile("res/texts.res", texts.Build());
        ClearLoaded();
    }
    void TearDown() override {
        ClearLoaded();
        GameDatabasesTest::TearDown();
    }

    void WriteDatabase(bool withPrints, bool withAcks) {
        CResourceArchiveWriter writer;
        writer.Add("perks.pdb", BuildDemoPerks());
        writer.Add("units.udb", BuildDemoUnits());
        writer.Add("Levers.ldb", BuildDemoLevers());
        writer.Add("spells.sdb", BuildDemoSpells());
        writer.Add("items.idb", BuildDemoItems());
        writer.Add("quests.qdb", BuildDemoQuests());
        if (withPrints)
            writer.Add("prints.db", BuildDemoPrints());
        if (withAcks)
            writer.Add("acks.db", BuildDemoAcks());
        dir.WriteFile("res/database.res", writer.Build());
    }
    static void ClearLoaded() {
        MarkDatabases();
        GetLeverDatabase().Clear();
        GetQuestDatabase().Clear();
        GetMapList().Clear();
    }
};

// A program that runs the world server without a view loads every database
// the simulation reads, and needs none of the view's.
TEST_F(StartupDatabasesTest, TheSimulationLoadsWithoutTheViewsDatabases) {
    const std::string fatal = FatalTextOf([] { LoadSimulationDatabases(); });
    EXPECT_EQ(fatal, "");
    EXPECT_TRUE(Rebuilt());
    EXPECT_FALSE(GetLeverDatabase().GetRecords().empty());
    EXPECT_FALSE(GetQuestDatabase().quests.empty());
    EXPECT_FALSE(GetMapList().zones.empty());
}

// The game's start-up loads the view's databases after the simulation's
// records and before the zone lists: a missing one is reported before the
// zone lists are read.
TEST_F(StartupDatabasesTest, TheGameLoadsPrintsThenAcksBetweenTheRecordsAndTheZoneLists) {
    struct SCase {
        bool withPrints;
        const char* named;
    };
    for (const SCase& c : {SCase{false, "prints"}, SCase{true, "acks"}}) {
        SCOPED_TRACE(c.named);
        WriteDatabase(c.withPrints, false);
        ClearLoaded();
        const std::string fatal = FatalTextOf([] { LoadStartupDatabases(); });
        EXPECT_NE(fatal.find(c.named), std::string::npos) << fatal;
        EXPECT_TRUE(Rebuilt());
        EXPECT_FALSE(GetQuestDatabase().quests.empty());
        EXPECT_TRUE(GetMapList().zones.empty());
    }
    WriteDatabase(true, true);
    ClearLoaded();
    EXPECT_EQ(FatalTextOf([] { LoadStartupDatabases(); }), "");
    EXPECT_FALSE(GetMapList().zones.empty());
}

} // namespace
