// Journeys through the game's own loop on the demo data set: a new game to
// the first zone, a zone exit to the next zone and back, the escape menu's
// exit to the main menu and what the main menu then offers, and a map named
// on the command line as it lies under the game folder.

#include "tests/app/JourneyHarness.h"

#include "screens/MainMenuScreen.h"

#include "server/ZoneExit.h"
#include "core/Dib.h"
#include "platform/FileSystem.h"
#include "screens/BattleScreen.h"
#include "screens/MessageBoxScreen.h"
#include "server/CampaignProfile.h"
#include "server/session/Game.h"
#include "server/PartyFolder.h"
#include "server/SaveBlock.h"
#include "server/WorldServer.h"
#include "tests/support/FatalCatcher.h"
#include "ui/Interface3D.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

// The demo's zones: "gz1g" where a new game begins, "gz2g" beyond its
// exits. Each exit of one leads to the entrance of the same number of the
// other.
constexpr const char* kFirstZone = "gz1g";
constexpr const char* kSecondZone = "gz2g";
constexpr const char* kVillage = "bz1g";
// The second entrance of either zone stands a short walk from the exit of
// the same number (the first one of the first zone, where a new game
// begins, lies far inside).
constexpr size_t kEastEntrance = 1;
// How far from the middle of an entrance's deploy area the arrivals stand.
constexpr float kArrivalWithin = 6.0f;

bool InWorkingFolder(const std::string& file) {
    return platform::FileSize(platform::ResolveDataPath("saves\\current\\" + file)).value_or(0) > 0;
}

// The middle of the deploy area of the current zone's exit, as the zone list has it.
CVector3 DeployCentre(size_t entrance) {
    const std::vector<CZoneExit>& exits = GetWorldServer().GetZoneExits();
    if (entrance >= exits.size())
        return {};
    return {exits[entrance].GetDeployCenterX(), exits[entrance].GetDeployCenterY(), 0.0f};
}

class ZoneJourneyTest : public JourneyTest {
protected:
    // The demo's start party, made to begin the campaign at that entrance of the first zone.
    void StartPartyAtEntrance(int32_t entrance) {
        CPartyFile file;
        file.fileName = CCampaignProfile::kStartPartyFile;
        ASSERT_TRUE(file.LoadFile("res\\"));
        file.party.entrance = entrance;
        CMemoryStream record;
        file.party.Write(record, true);
        CMemoryStream block;
        WriteSaveBlock(block, kSaveMagicParty, kSaveVersion, record);
        const auto* bytes = reinterpret_cast<const std::byte*>(block.GetBuffer());
        game.WriteFile(std::string("res/") + CCampaignProfile::kStartPartyFile,
                       std::span<const std::byte>(bytes, static_cast<size_t>(block.GetLength())));
    }

    // Selects the party, takes the camera over the exit through the minimap,
    // clicks the ground inside it and answers the leave question with OK,
    // then waits until the party stands in the zone the exit leads to.
    void LeaveThroughExit(size_t exitIndex, const std::string& nextZone) {
        const std::vector<int32_t> keys = PartyKeys();
        const std::vector<CZoneExit>& exits = GetWorldClient().GetZoneExits();
        ASSERT_LT(exitIndex, exits.size()) << "the client knows the zone's exits";
        const CZoneExit exit = exits[exitIndex];
        ASSERT_EQ(exit.target, nextZone);
        const CVector3 centre{exit.GetCenterX(), exit.GetCenterY(), 0.0f};

        SelectParty(keys);
        if (HasFatalFailure())
            return;
        LookThroughMinimap(centre);
        if (HasFatalFailure())
            return;
        const auto insideExit = [&](const CVector3& ground) -> std::optional<float> {
            if (!exit.Contains(ground.x, ground.y))
                return std::nullopt;
            return Distance2D(ground, centre);
        };
        std::optional<std::pair<SScreenPoint, CVector3>> click;
        ASSERT_TRUE(RunUntil(
            [&] {
                click = FindGround(insideExit);
                return click.has_value();
            },
            kLookFrames, "the exit's ground on the screen"));
        Click(click->first);
        ASSERT_TRUE(RunUntil(
            [] {
                const CMessageBoxScreen* box = TopBox();
                return box != nullptr && box->GetResultCode() == CBattleScreen::kLeaveZoneCode;
            },
            kWalkFrames, "the question to leave the zone, once the party stands in the exit", kTicksPerLongFrame))
            << "top screen: " << TopScreenName();
        AnswerBox(true);
        ASSERT_TRUE(RunUntil([&] { return ServerZone() == nextZone && PartyOnScreen() && ClientSettled(); },
                             kLoadFrames, "the party on the battle screen in " + nextZone))
            << "server zone \"" << ServerZone() << "\", top screen " << TopScreenName();
    }

    // Both worlds hold the zone with the party at the entrance's deploy area,
    // and the battle screen takes input.
    void ExpectArrived(const std::string& zone, const std::string& exitsLeadTo, size_t entrance,
                       const std::vector<int32_t>& keys) {
        EXPECT_EQ(ServerZone(), zone);
        EXPECT_EQ(GetWorldServer().zoneKind, ZoneKindGame);
        // The second zone also leads north to the village.
        std::vector<std::string> targets(2, exitsLeadTo);
        if (zone == kSecondZone)
            targets.push_back(kVillage);
        EXPECT_EQ(ClientExitTargets(), targets) << "the client has the exits of " << zone << " and no others";
        EXPECT_EQ(PartyKeys(), keys) << "the same party arrives";
        const CVector3 arrival = DeployCentre(entrance);
        for (const int32_t key : keys) {
            SCOPED_TRACE(key);
            ASSERT_NE(ServerUnit(key), nullptr);
            ASSERT_NE(ClientUnit(key), nullptr) << "the client world shows the member";
            EXPECT_LE(Distance2D(ServerPosition(key), arrival), kArrivalWithin);
            CVector3 shown{};
            ClientUnit(key)->GetPosition(shown);
            EXPECT_LE(Distance2D(shown, ServerPosition(key)), 1.0f) << "the client shows the member where it stands";
        }
        // Input reaches the new battle screen: a frame selects the party.
        SelectParty(keys);
    }
};

TEST_F(ZoneJourneyTest, ANewGameStartsInTheFirstZone) {
    ASSERT_TRUE(StartNewGame());
    ASSERT_TRUE(RunUntil(ClientSettled, kLoadFrames, "the client's zone"));
    EXPECT_EQ(GetWorldServer().GetGameType(), GameTypeSingle);
    ExpectArrived(kFirstZone, kSecondZone, 0, PartyKeys());
    EXPECT_EQ(PartyKeys().size(), 2u) << "the demo's start party";
}

// Scroll Lock writes the picture the player sees: the display keeps no copy
// of its frames until a shot asks for one.
TEST_F(ZoneJourneyTest, TheScreenshotKeyWritesThePictureOfTheGame) {
    constexpr uint32_t kScanScrollLock = 0x46;
    ASSERT_TRUE(StartNewGame());
    Press(kScanScrollLock);
    ASSERT_TRUE(Frame());
    std::ifstream file(game.Path() / "shot0000.bmp", std::ios::binary);
    ASSERT_TRUE(file) << "the shot is written to the game folder";
    CDib shot;
    ASSERT_EQ(shot.Read(file), 1);
    EXPECT_EQ(shot.GetSize().width, GetInterface3D().GetScreenWidth());
    EXPECT_EQ(shot.GetSize().height, GetInterface3D().GetScreenHeight());
    // The zone, its units and the HUD: far more than a cleared screen's one colour.
    const std::span<const std::byte> bits = shot.GetBits();
    std::set<uint32_t> colours;
    for (size_t at = 0; at + 4 <= bits.size() && colours.size() < 64; at += 4 * 97)
        colours.insert(static_cast<uint32_t>(bits[at]) | static_cast<uint32_t>(bits[at + 1]) << 8 |
                       static_cast<uint32_t>(bits[at + 2]) << 16);
    EXPECT_GE(colours.size(), 64u);

    // One key, one shot: the next frames write nothing more.
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(std::filesystem::exists(game.Path() / "shot0001.bmp"));
}

// Through the first zone's east exit to the second zone and back by the
// second zone's east exit: the zone that is left is kept in the working folder.
TEST_F(ZoneJourneyTest, AZoneExitLeadsToTheNextZoneAndBack) {
    StartPartyAtEntrance(kEastEntrance);
    ASSERT_TRUE(StartNewGame());
    const std::vector<int32_t> keys = PartyKeys();

    {
        SCOPED_TRACE("to the second zone");
        LeaveThroughExit(kEastEntrance, kSecondZone);
        if (HasFatalFailure())
            return;
        ExpectArrived(kSecondZone, kFirstZone, kEastEntrance, keys);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(InWorkingFolder(std::string(kFirstZone) + ".sav")) << "the first zone's state is kept";
    }
    {
        SCOPED_TRACE("back to the first zone");
        LeaveThroughExit(kEastEntrance, kFirstZone);
        if (HasFatalFailure())
            return;
        ExpectArrived(kFirstZone, kSecondZone, kEastEntrance, keys);
        EXPECT_TRUE(InWorkingFolder(std::string(kSecondZone) + ".sav")) << "the second zone's state is kept";
    }
}

// "Exit" in the escape menu, then OK: the main menu takes input. Its OK
// starts a new game; the second time, Esc ends the program.
TEST_F(ZoneJourneyTest, TheMainMenuAfterExitStartsANewGameOrQuits) {
    ASSERT_TRUE(StartNewGame());
    {
        SCOPED_TRACE("a new game from the main menu");
        ExitToMainMenu();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(ClientExitTargets().empty()) << "the main menu has no exits of the game's zone";
        ASSERT_TRUE(ChooseNewGame());
        ASSERT_TRUE(RunUntil([] { return ServerZone() == kFirstZone && PartyOnScreen(); }, kStartFrames,
                             "the new game's party on the battle screen"))
            << "top screen: " << TopScreenName();
    }
    {
        SCOPED_TRACE("Esc in the main menu");
        ExitToMainMenu();
        if (HasFatalFailure())
            return;
        Press(kScanEscape);
        ASSERT_TRUE(RunUntil(
            [] {
                const CMessageBoxScreen* box = TopBox();
                return box != nullptr && box->GetResultCode() == CMainMenuScreen::kAskQuit;
            },
            kAnswerFrames, "the question to quit"));
        AnswerBox(true);
        const std::optional<int> code = RunUntilExit(kAnswerFrames);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0);
    }
}

// The files named as they lie under the game folder, as a player types them.
TEST_F(ZoneJourneyTest, AMapOnTheCommandLineMayBeNamedFromTheGameFolder) {
    bool started = false;
    ASSERT_EQ(FatalTextOf([&] { started = Start("maps\\demo.mpr maps\\demo.mob demo.scr"); }), "");
    ASSERT_TRUE(started);
    EXPECT_EQ(GetWorldServer().GetMapFile(), "demo.mpr");
    EXPECT_EQ(GetWorldServer().GetObjectFile(), "demo.mob");
    EXPECT_EQ(GetWorldServer().zoneKind, ZoneKindCommandLine);
    ASSERT_TRUE(RunUntil(ClientSettled, kLoadFrames, "the client's zone"));
    EXPECT_EQ(GetWorldClient().GetZone().mapName, "demo.mpr");
}

} // namespace
