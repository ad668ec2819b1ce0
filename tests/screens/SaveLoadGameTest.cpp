// Saving a running single game into slots: the quick save writes the game's
// files, "info.sav" with the party's game time, zone and island and an empty
// title, and a 0x18000-byte "shot.sav"; a save over a slot keeps it one
// slot; a new save named on the screen stores its name; the quick load asks
// the game to load the slot, which brings the party back.

#include "screens/BattleScreen.h"
#include "screens/SaveLoadScreen.h"
#include "screens/SaveSlots.h"

#include "items/ItemDatabase.h"
#include "items/SpellDatabase.h"
#include "platform/FileSystem.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "server/CampaignProfile.h"
#include "server/Player.h"
#include "server/StartupClasses.h"
#include "server/WorldAccess.h"
#include "tests/server/GameFixture.h"
#include "tests/support/TempDir.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoEscMenu.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"
#include "tools/DemoZone.h"
#include "ui/CursorManager.h"
#include "ui/Interface3D.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;

// One game zone of the island "isle" on the flat test map, holding the demo
// zone's objects.
class SaveLoadGameTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        RegisterStartupClasses();
        GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
        GetItemDatabase().LoadFromBytes(BuildDemoItems());
        GetPerkTable().LoadFromBytes(BuildDemoPerks());
        GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
        const SFlatTestZone flat = WriteFlatTestZone(dir.Path());
        dir.WriteFile("maps/flat.grp", BuildAIGraphFile(flat.map, flat.resources));
        dir.WriteFile("maps/gz1g.mob", BuildDemoZone());
        SZoneRecord zone;
        zone.name = "gz1g";
        zone.island = "isle";
        zone.mapFile = "flat";
        zone.objectFile = "gz1g";
        GetMapList().zones.push_back(zone);
        AttachDemoEscMenu(GetWorldClient(), dir.Path() / "res");
    }

    static void Tick(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            GetWorldClient().Segment();
            GetWorldServer().Segment();
        }
    }
    static bool HeroArrived() {
        const std::vector<CPlayer*> players = GetWorldServer().CollectPlayers();
        return !players.empty() && !players.front()->party.members.empty() &&
               GetWorldServer().GetUnitById(players.front()->party.members.front().unitKey) != nullptr;
    }
    void StartNewGame() {
        GetGame().RequestNewGame();
        GetGame().HandleRequest();
        for (int i = 0; i < 50 && !HeroArrived(); ++i)
            Tick(1);
        ASSERT_TRUE(HeroArrived());
        Tick(3);
    }
    fs::path SlotFile(const std::string& slot, const std::string& file) const {
        return platform::ResolveDataPath(GetGameSettings().WorkPath + "saves/" + slot + "/" + file);
    }

    CInterface3D root;
};

TEST_F(SaveLoadGameTest, AQuickSaveWritesTheGameItsDescriptionAndItsPicture) {
    StartNewGame();
    const int32_t before = static_cast<int32_t>(std::time(nullptr));
    ASSERT_EQ(SaveGameToSlot(root, "saveq", false), 1);
    const int32_t after = static_cast<int32_t>(std::time(nullptr));

    EXPECT_TRUE(platform::FileSize(SlotFile("saveq", "scenario.sav")));
    EXPECT_EQ(platform::FileSize(SlotFile("saveq", "shot.sav")), std::optional<uint64_t>(0x18000));
    const std::optional<SSaveInfo> info = saveslots::ReadSaveInfo("saveq");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->zone, "gz1g");
    EXPECT_EQ(info->island, "isle");
    EXPECT_EQ(info->gameTime, CWorldAccess::GetPartyValue("gtime"));
    EXPECT_GE(info->saveTime, before);
    EXPECT_LE(info->saveTime, after);
    EXPECT_EQ(info->title, "");

    // Saved again over itself: still one slot, listed under the quick save's title.
    ASSERT_EQ(SaveGameToSlot(root, "saveq", false), 1);
    const SSlotListing listing = saveslots::ListSlots(nullptr);
    ASSERT_EQ(listing.slots.size(), 1u);
    EXPECT_EQ(listing.slots[0].title, "save_quick");
    EXPECT_EQ(listing.slots[0].broken, 0);
}

// The battle screen keeps the game's pause with its state and takes it back
// when the loaded game shows it: a game paused when quick-saved loads paused.
TEST_F(SaveLoadGameTest, AQuickSaveKeepsWhetherTheGameWasPaused) {
    StartNewGame();
    GetCursorManager().Start(CCursorManager::SSetup{});
    for (const uint8_t paused : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE(static_cast<int>(paused));
        {
            CBattleScreen screen(root, GetWorldClient());
            screen.OnActivate();
            shell.prepareSave = [&] { screen.BeforeSave(); };
            CWorldAccess::SetServerPaused(paused);
            const int saved = SaveGameToSlot(root, "saveq", false);
            shell.prepareSave = nullptr;
            screen.OnClose();
            ASSERT_EQ(saved, 1);
        }
        // The game goes on the other way before the quick load.
        CWorldAccess::SetServerPaused(paused != 0 ? 0 : 1);
        LoadGameFromSlot(root, "saveq");
        GetGame().HandleRequest();
        for (int i = 0; i < 50 && !HeroArrived(); ++i)
            Tick(1);
        CBattleScreen loaded(root, GetWorldClient());
        loaded.OnActivate();
        EXPECT_EQ(CWorldAccess::IsServerPaused(), paused);
        loaded.OnClose();
    }
    CWorldAccess::SetServerPaused(0);
    GetCursorManager().Stop();
}

TEST_F(SaveLoadGameTest, ANewSaveNamedOnTheScreenStoresItsNameAndLoadsBack) {
    StartNewGame();
    ASSERT_EQ(SaveGameToSlot(root, "saveq", false), 1);
    {
        CSaveLoadScreen screen(root, true, false);
        screen.OnActivate();
        ASSERT_EQ(screen.GetSlots().at(0).folder, "save1") << "the quick save counts 0";
        for (const char c : std::string("Bridge")) {
            screen.handled = 0;
            screen.OnChar(c, 1, 0);
        }
        screen.handled = 0;
        screen.OnKeyDown(13, 1, 0);
        EXPECT_EQ(root.GetCloseResultCode(), CSaveLoadScreen::kResultSaved);
        screen.OnClose();
    }
    const std::optional<SSaveInfo> info = saveslots::ReadSaveInfo("save1");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->title, "Bridge");
    EXPECT_EQ(info->zone, "gz1g");
    EXPECT_TRUE(platform::FileSize(SlotFile("save1", "scenario.sav")));

    const SSlotListing listing = saveslots::ListSlots(nullptr);
    ASSERT_EQ(listing.slots.size(), 2u);
    EXPECT_EQ(listing.slots[0].title, listing.slots[0].folder == "save1" ? "Bridge" : "save_quick");

    LoadGameFromSlot(root, "save1");
    EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestLoadGame);
    EXPECT_EQ(GetGame().GetArgument(), "save1");
    GetGame().HandleRequest();
    EXPECT_EQ(GetWorldServer().GetZoneName(), "gz1g");
    for (int i = 0; i < 50 && !HeroArrived(); ++i)
        Tick(1);
    EXPECT_TRUE(HeroArrived()) << "the loaded party stands in its zone again";
}

} // namespace
