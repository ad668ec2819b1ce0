// Journeys of saved games through the game's own loop on the demo data set:
// a quick save taken back after a trip through the main menu, a quick save
// of a paused game, and a damaged save that the game refuses.

#include "tests/app/JourneyHarness.h"

#include "client/Camera.h"
#include "platform/FileSystem.h"
#include "screens/BattleScreen.h"
#include "server/WorldServer.h"
#include "tests/app/LogCapture.h"
#include "tests/support/TempDir.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The key table's number of the pause action.
constexpr uint8_t kPauseAction = 1;
// The clock and the camera of a loaded game come back as they were, to within these.
constexpr float kSavedHourWithin = 0.01f;
constexpr float kSavedFocusWithin = 0.5f;
constexpr float kSavedAngleWithin = 0.01f;

constexpr const char* kQuickSlot = "saves/saveq/";

struct SSnapshot {
    std::string zone;
    std::vector<int32_t> keys;
    std::vector<CVector3> positions;
    float hour = 0.0f;
    CVector3 focus;
    float distance = 0.0f;
    float pitch = 0.0f;
    CQuaternion heading;
};

class SaveJourneyTest : public JourneyTest {
protected:
    static SSnapshot Take() {
        SSnapshot shot;
        shot.zone = ServerZone();
        shot.keys = PartyKeys();
        for (const int32_t key : shot.keys)
            shot.positions.push_back(ServerPosition(key));
        float dayLength = 0.0f;
        GetWorldServer().GetTime(shot.hour, dayLength);
        const CCamera& camera = GetCamera();
        shot.focus = camera.focus;
        shot.distance = camera.distance;
        shot.pitch = camera.pitch;
        shot.heading = camera.heading;
        return shot;
    }

    // The party stands where it stood in the snapshot, on both worlds, on the battle screen.
    static bool PartyAsIn(const SSnapshot& shot) {
        if (ServerZone() != shot.zone || PartyKeys() != shot.keys || !PartyOnScreen())
            return false;
        for (size_t i = 0; i < shot.keys.size(); ++i)
            if (Distance2D(ServerPosition(shot.keys[i]), shot.positions[i]) > kSavedPlaceWithin)
                return false;
        return true;
    }

    // Walks the party a few steps off, so that a loaded game shows in the
    // positions, and lets it come to a stand.
    void WalkOff(const std::vector<int32_t>& keys) {
        SelectParty(keys);
        if (HasFatalFailure())
            return;
        const CVector3 from = ServerPosition(keys.front());
        const auto aside = [&](const CVector3& ground) -> std::optional<float> {
            const float distance = Distance2D(ground, from);
            if (distance < 2.5f || distance > 4.0f || ground.x > from.x)
                return std::nullopt;
            return std::abs(distance - 3.0f);
        };
        const std::optional<std::pair<SScreenPoint, CVector3>> click = FindGround(aside);
        ASSERT_TRUE(click.has_value()) << "no bare ground on screen a few steps west of the party";
        WalkPartyTo(keys, click->first, click->second);
        if (HasFatalFailure())
            return;
        WaitUntilStill(keys);
    }

    static bool Paused() { return GetWorldServer().paused != 0 && GetWorldClient().IsPaused(); }
};

// Quick save, back to the main menu, a new game, quick load: the saved zone
// with the party on its places, the clock's hour and the camera.
TEST_F(SaveJourneyTest, AQuickSaveComesBackAfterTheMainMenu) {
    ASSERT_TRUE(StartNewGame());
    const std::vector<int32_t> keys = PartyKeys();
    WalkOff(keys);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(RunUntil(PartyOnScreen, kLookFrames, "the party in view"));
    const SSnapshot saved = Take();
    QuickSave();
    if (HasFatalFailure())
        return;
    ExitToMainMenu();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(ChooseNewGame());
    ASSERT_TRUE(RunUntil(PartyOnScreen, kStartFrames, "the new game's party on the battle screen"));
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_GT(Distance2D(ServerPosition(keys[i]), saved.positions[i]), 1.0f) << "the new game starts afresh";

    const int loadFrame = GetFrameCount();
    QuickLoad();
    WaitForLoadedGame();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(ServerZone(), saved.zone);
    EXPECT_EQ(PartyKeys(), saved.keys);
    float hour = 0.0f;
    float dayLength = 0.0f;
    GetWorldServer().GetTime(hour, dayLength);
    // The loaded clock has run on since, one tick a frame.
    const auto ticks = static_cast<float>(GetFrameCount() - loadFrame);
    EXPECT_NEAR(hour, saved.hour + ticks * GetWorldServer().clockRate, kSavedHourWithin) << "the saved time of day";

    EXPECT_TRUE(PartyAsIn(saved)) << "the party stands on its saved places";
    const CCamera& camera = GetCamera();
    EXPECT_LE(Distance2D(camera.focus, saved.focus), kSavedFocusWithin);
    EXPECT_NEAR(camera.distance, saved.distance, kSavedAngleWithin);
    EXPECT_NEAR(camera.pitch, saved.pitch, kSavedAngleWithin);
    const float alike = camera.heading.w * saved.heading.w + camera.heading.x * saved.heading.x +
                        camera.heading.y * saved.heading.y + camera.heading.z * saved.heading.z;
    EXPECT_NEAR(std::abs(alike), 1.0f, kSavedAngleWithin) << "the same heading";
}

// A game quick-saved while paused loads paused, however the game ran since.
TEST_F(SaveJourneyTest, AQuickSaveOfAPausedGameLoadsPaused) {
    ASSERT_TRUE(StartNewGame());
    const std::optional<uint32_t> pause = KeyOf(kPauseAction);
    ASSERT_TRUE(pause.has_value()) << "the key table binds the pause";
    Press(*pause);
    ASSERT_TRUE(RunUntil(Paused, kAnswerFrames, "the pause"));
    const SSnapshot saved = Take();
    QuickSave();
    if (HasFatalFailure())
        return;
    Press(*pause);
    ASSERT_TRUE(RunUntil([] { return !Paused(); }, kAnswerFrames, "the game running again"));
    ASSERT_TRUE(Frame(kTicksPerLongFrame));

    QuickLoad();
    WaitForLoadedGame();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(Paused()) << "the loaded game is paused as it was saved";
    EXPECT_TRUE(PartyAsIn(saved));
}

// A quick save whose world block is damaged: the load is refused with a word
// on the console, and the game that runs goes on as it was.
TEST_F(SaveJourneyTest, ADamagedSaveIsRefusedAndTheGameGoesOn) {
    ASSERT_TRUE(StartNewGame());
    const std::vector<int32_t> keys = PartyKeys();
    QuickSave();
    if (HasFatalFailure())
        return;
    WalkOff(keys);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(RunUntil(PartyOnScreen, kLookFrames, "the party in view"));
    const SSnapshot running = Take();

    // One byte in the middle of the world's block turned over.
    const std::filesystem::path mission = game / (std::string(kQuickSlot) + "mission.sav");
    std::vector<std::byte> bytes = ReadWholeFile(mission);
    ASSERT_GT(bytes.size(), 64u);
    bytes[bytes.size() / 2] ^= std::byte{0xFF};
    std::ofstream(mission, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    CLogCapture log;
    QuickLoad();
    for (int frame = 0; frame < kSettleFrames; ++frame)
        ASSERT_TRUE(Frame());
    const bool told = std::any_of(log.received.begin(), log.received.end(), [](const std::string& line) {
        return line.find("mission.sav") != std::string::npos;
    });
    EXPECT_TRUE(told) << "a console line names the damaged file";
    EXPECT_TRUE(PartyAsIn(running)) << "the running game goes on where it was";
}

} // namespace
