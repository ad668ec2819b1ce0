// The world words of zone scripts on the test zone: groups, the world's
// light, water, clock and alarms, hidden objects, traps and levers, spells
// without a caster, what the view is asked to show and the output stream.

#include "app/LogChannel.h"
#include "net/DeltaStream.h"
#include "script/Script.h"
#include "script/ScriptPresentation.h"
#include "server/WorldAccess.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/script/ScriptTestHost.h"
#include "tests/support/UnitStateDigest.h"
#include "world/MapObjectManager.h"
#include "world/StaticObjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iostream>
#include <locale>
#include <limits>
#include <string>
#include <vector>

namespace {

// What the scripts asked of the view, in order. Every camera path plays but "absent.cam".
class CRecordingScriptPresentation final : public CScriptPresentation {
public:
    // The name is recorded before the answer is decided, so a refused path also counts as a
    // request. The answer becomes the playing state too: asking for "absent.cam" while another
    // path plays leaves the recorder reporting that nothing plays.
    bool PlayCamera(const std::string& pathName) override {
        cameras.push_back(pathName);
        playing = pathName != "absent.cam";
        return playing;
    }
    bool IsCameraPlaying() override { return playing; }
    void PlayMovie(const std::string& path) override { movies.push_back(path); }
    void SetBackgroundColour(float red, float green, float blue) override { colours.push_back({red, green, blue}); }

    std::vector<std::string> cameras;
    std::vector<std::string> movies;
    // Red, green and blue sit in x, y and z, in the scale in which the view receives them.
    std::vector<CVector3> colours;
    bool playing = false;
};

// What the world words can change, for comparing before and after a word.
struct SWorldWordFacts {
    // Direction x, y and z, then the level.
    std::array<float, 4> sun{};
    size_t ramps = 0;
    float hour = 0.0f;
    float dayScale = 0.0f;
    // Sum of the slots' active fields, so an alarm that moves while it sounds leaves this value as
    // it was.
    int32_t alarmsActive = 0;
    int32_t spellsCast = 0;
    size_t shown = 0;
    uint64_t units = 0;

    // Compares member by member with plain float equality. A NaN is unequal to itself, so a word
    // that let one through into the sun or the clock would make the snapshots differ.
    bool operator==(const SWorldWordFacts&) const = default;
};

// Fixture for world words: a test puts its values into the script globals, runs statements through
// Run, then reads the world, the recording view or the captured console text. The globals are
// declared once in SetUp and outlive each Run, so one test can run several scripts on the same
// objects and look at results such as r and n afterwards.
class ScriptWorldCommandsTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        world.SetScriptPresentation(&shown);
        // The sink holds a pointer to this fixture, so TearDown must take it away before the
        // fixture is gone.
        SetLogConsoleSink([this](const std::string& text) { console += text; });
        // n holds what a test puts there (NaN for the bad arguments).
        ASSERT_TRUE(Compiles(Scripts(), "GlobalVars(n:float, r:float, o:object, p:object, q:object, g:group)"));
    }
    void TearDown() override {
        SetLogConsoleSink({});
        UnitServerTest::TearDown();
    }

    CScript& Scripts() { return world.GetWorldScript(); }
    // Runs the statements once as a world script.
    void Run(const std::string& statements) {
        // A failed compile ends only this helper, not the calling test, so the expectations after
        // it still run. The statement text in the message shows which script was at fault.
        ASSERT_TRUE(Compiles(Scripts(), "WorldScript( " + statements + " )")) << statements;
        // Only the script runtime advances here, not the world. That is why a test can still see a
        // freshly started ramp with all its steps left.
        Scripts().Segment();
    }
    // The indices below follow the order of declaration within each type in SetUp: n is float 0
    // and r float 1, o, p and q are objects 0 to 2, and g is group 0. Reordering GlobalVars means
    // changing these accessors as well.
    float& N() { return Scripts().globals.floats[0]; }
    float R() { return Global(Scripts(), "r"); }
    CObjectPtr& O() { return Scripts().globals.objects[0]; }
    CObjectPtr& P() { return Scripts().globals.objects[1]; }
    CObjectGroup& G() { return Scripts().globals.groups[0]; }

    // Each new lever replaces the one in o, so a loop over cases acts on a fresh lever every time.
    // The start position is written directly, without a script word, and no swing is started by
    // it.
    CLeverObject* MakeLever(int32_t count, int32_t cyclic, int32_t position) {
        auto* lever = MakeMapObject<CLeverObject>(CMapObjectManager::kLeverKind, {40.0f, 40.0f, 0.0f});
        lever->positionCount = count;
        lever->cyclic = cyclic;
        lever->position = position;
        O().Assign(lever);
        return lever;
    }

    // Take one snapshot before and one after a word. Objects must be made before the first one,
    // since the digest covers the units of the world.
    SWorldWordFacts Facts() {
        SWorldWordFacts facts;
        facts.sun = {world.sunDirection.x, world.sunDirection.y, world.sunDirection.z, world.sunLevel};
        facts.ramps = world.GetValueRamps().GetEntries().size();
        world.GetTime(facts.hour, facts.dayScale);
        for (int32_t slot = 0; slot < CWorldServer::kAlarmSlots; ++slot)
            facts.alarmsActive += world.GetAlarm(slot)->active;
        facts.spellsCast = world.spellsCast;
        // Requests of the three kinds are added up, so this tells that something was asked for but
        // not what.
        facts.shown = shown.cameras.size() + shown.movies.size() + shown.colours.size();
        facts.units = UnitStateDigest(world);
        return facts;
    }

    CRecordingScriptPresentation shown;
    std::string console;
};

// ---- Groups -------------------------------------------------------------------------------

TEST_F(ScriptWorldCommandsTest, AddObjectAndRemoveObjectChangeTheGroupVariableItself) {
    CUnit* wolf = MakeUnit("grey_wolf", {3.0f, 3.0f, 0.0f});
    CUnit* bat = MakeUnit("cave_bat", {5.0f, 3.0f, 0.0f});
    O().Assign(wolf);
    P().Assign(bat);

    // q is empty: adding and removing it changes nothing.
    Run("AddObject(g, o) AddObject(g, o) AddObject(g, q) AddObject(g, p) RemoveObject(g, q)");
    // Three additions of filled variables give two members: the second AddObject of the wolf finds
    // it already there.
    ASSERT_EQ(G().Size(), 2);
    EXPECT_EQ(G().Contains(wolf), 1);
    EXPECT_EQ(G().Contains(bat), 1);

    // The second removal names an object that is no longer a member and must leave the wolf alone.
    Run("RemoveObject(g, p) RemoveObject(g, p)");
    ASSERT_EQ(G().Size(), 1);
    EXPECT_EQ(G().At(0), wolf);
    EXPECT_TRUE(console.empty()) << console;
}

// ---- World state ----------------------------------------------------------------------------

TEST_F(ScriptWorldCommandsTest, SetWindSetsTheSunWithItsLevelClampedAndTellsThePlayers) {
    CPlayer* player = world.AddPlayer(0);
    ASSERT_NE(player, nullptr);
    // Cleared so that the sunlight bit checked below can only come from SetWind.
    player->notificationFlags = 0;
    Run("SetWind(0.5, 0, -1, 2)");
    EXPECT_EQ(world.sunDirection.x, 0.5f);
    EXPECT_EQ(world.sunDirection.z, -1.0f);
    // The script asked for 2, which is cut to the upper bound of 1. The direction is taken as
    // given and is not normalised.
    EXPECT_EQ(world.sunLevel, 1.0f);
    EXPECT_NE(player->notificationFlags & NotifySunLight, 0);
}

// Rounding and truncation would differ here: 2.6 becomes key 3 rather than 2, and 3.6 becomes 4
// ticks rather than 3. The amount 2 spread over 4 ticks gives a step of 0.5.
TEST_F(ScriptWorldCommandsTest, SetWaterLevelRampsTheRoundedKeyOverTheRoundedTicks) {
    Run("SetWaterLevel(2.6, 2, 3.6)");
    const auto& ramps = world.GetValueRamps().GetEntries();
    ASSERT_EQ(ramps.size(), 1u);
    EXPECT_EQ(ramps[0].key, 3);
    EXPECT_EQ(ramps[0].stepsLeft, 4);
    EXPECT_EQ(ramps[0].step, 0.5f);
}

TEST_F(ScriptWorldCommandsTest, FixWorldTimeHoldsTheClockAndRunWorldTimeLetsItGoAtTheConfiguredPace) {
    Run("FixWorldTime(6)");
    Tick(300);
    float hour = 0.0f;
    // Starts at a value the clock does not report here, so the 0 below must have been written by
    // GetTime.
    float scale = -1.0f;
    world.GetTime(hour, scale);
    EXPECT_FLOAT_EQ(hour, 6.0f);
    EXPECT_EQ(scale, 0.0f);

    Run("RunWorldTime(20)");
    world.GetTime(hour, scale);
    EXPECT_FLOAT_EQ(hour, 20.0f);
    EXPECT_FLOAT_EQ(scale, static_cast<float>(GetGameSettings().DefaultTimeScale));
    // How far the clock gets depends on the configured pace, so only its direction is checked.
    Tick(300);
    world.GetTime(hour, scale);
    EXPECT_GT(hour, 20.0f);
}

// Unlike the key of SetWaterLevel, the slot is cut and not rounded: 2.9 means slot 2, where
// rounding would raise slot 3.
TEST_F(ScriptWorldCommandsTest, InvokeAlarmRaisesTheTruncatedSlotAtThePointAgainWhenItSounds) {
    Run("InvokeAlarm(2.9, 10, 20)");
    const CWorldServer::SAlarmSlot* alarm = world.GetAlarm(2);
    EXPECT_EQ(alarm->active, 1);
    EXPECT_EQ(alarm->x, 10.0f);
    EXPECT_EQ(alarm->y, 20.0f);
    // A script raises a sounding alarm again.
    Run("InvokeAlarm(2, 30, 40)");
    // The second call moves the point from 10 to 30 although the slot is still active, so an
    // active slot does not block a script.
    EXPECT_EQ(world.GetAlarm(2)->x, 30.0f);
}

// ---- Map objects ----------------------------------------------------------------------------

TEST_F(ScriptWorldCommandsTest, HideObjectAndActivateTrapSetAndClearTheirFlags) {
    auto* trap = MakeMapObject<CTrapObject>(CMapObjectManager::kTrapKind, {20.0f, 20.0f, 0.0f});
    O().Assign(trap);
    Run("HideObject(o, 1) ActivateTrap(o, 2)");
    // 0x10000 is the bit HideObject sets for 1 and clears for 0. ActivateTrap likewise takes the 2
    // as on and 0 as off.
    EXPECT_NE(trap->flags & 0x10000u, 0u);
    EXPECT_TRUE(trap->IsArmed());
    Run("HideObject(o, 0) ActivateTrap(o, 0)");
    EXPECT_EQ(trap->flags & 0x10000u, 0u);
    EXPECT_FALSE(trap->IsArmed());
}

struct SLeverStateCase {
    const char* name;
    int32_t count;
    int32_t cyclic;
    int32_t start;
    // Kept as text because it is pasted into the statement, so signs and fractions pass through
    // the script parser as well.
    const char* state;
    int32_t expected;
};

// A state of -1 means one step on; other values select a position. With 3 positions, 2 is the
// last: stepping from it stays at 2, or goes to 0 when the lever is cyclic. A selected 7 is cut to
// 2, and 1.9 is truncated to 1. A cyclic lever with a count of 0 must stay at 0, so wrapping
// cannot simply divide by the count.
TEST_F(ScriptWorldCommandsTest, SwitchLeverStateSelectsOrAdvancesTheState) {
    const SLeverStateCase cases[] = {
        {"LastStaysLast", 3, 0, 2, "-1", 2},
        {"CyclicWrapsToZero", 3, 1, 2, "-1", 0},
        {"Advances", 3, 0, 0, "-1", 1},
        {"ClampedToTheLast", 3, 0, 0, "7", 2},
        {"Truncated", 3, 0, 2, "1.9", 1},
        {"NoPositionsStaysAtZero", 0, 1, 0, "-1", 0},
    };
    for (const SLeverStateCase& row : cases) {
        CLeverObject* lever = MakeLever(row.count, row.cyclic, row.start);
        Run(std::string("SwitchLeverState(o, ") + row.state + ")");
        EXPECT_EQ(lever->position, row.expected) << row.name;
    }
}

// The move rate is the share of the swing done per tick, the inverse of its length.
// SwitchLeverState uses the lever's default length, while the 4 ticks given to SwitchLeverStateEx
// make it 1 / 4 = 0.25.
TEST_F(ScriptWorldCommandsTest, ALeverSwingsForItsOwnTimeOrTheScriptsOne) {
    CLeverObject* lever = MakeLever(2, 0, 0);
    Run("SwitchLeverState(o, 1)");
    EXPECT_FLOAT_EQ(lever->moveRate, 1.0f / CLeverObject::kDefaultSwingTicks);
    Run("SwitchLeverStateEx(o, 0, 4)");
    EXPECT_EQ(lever->position, 0);
    EXPECT_FLOAT_EQ(lever->moveRate, 0.25f);
}

TEST_F(ScriptWorldCommandsTest, EnableLeverAndSetScienceChangeTheLockAndMarkTheLeversChannel) {
    CLeverObject* lever = MakeLever(2, 0, 0);
    // The channel constant is a bit index; the changed mask needs the bit itself.
    const uint16_t leverChannel = 1u << CLeverObject::kChannelLever;
    lever->flags |= StaticFlagUnlocked;
    // The lever starts unlocked and with nothing marked as changed, so both the lock and the
    // channel mark seen below must come from EnableLever. Its argument works against the flag: 1
    // locks the lever and 0 unlocks it.
    lever->GetUpdateBlock().changedMask = 0;
    Run("EnableLever(o, 1)");
    EXPECT_FALSE(lever->IsUnlocked());
    EXPECT_NE(lever->GetChangedChannels() & leverChannel, 0);

    Run("EnableLever(o, 0)");
    EXPECT_TRUE(lever->IsUnlocked());

    // Cleared again because EnableLever has marked the same channel, which would hide a missing
    // mark from SetScience.
    lever->GetUpdateBlock().changedMask = 0;
    Run("SetScience(o, 7.8, 3, 1, 0, 1, 1)");
    // The last four arguments are bits 0 to 3, the first one lowest: 1, 0, 1, 1 gives 0b1101.
    // Before them come the key, with 7.8 truncated to 7, and the level.
    EXPECT_EQ(lever->lock.kindMask, 0b1101u);
    EXPECT_EQ(lever->lock.keyId, 7);
    EXPECT_EQ(lever->lock.level, 3u);
    EXPECT_NE(lever->GetChangedChannels() & leverChannel, 0);
}

TEST_F(ScriptWorldCommandsTest, LeverWordsOnAnythingButALeverDoNothing) {
    CUnit* wolf = MakeUnit("grey_wolf", {3.0f, 3.0f, 0.0f});
    O().Assign(wolf);
    const uint32_t flags = wolf->flags;
    // Covers both ways of having no lever: o holds a unit and q is empty. Neither is an error for
    // a script, so the console must stay silent too.
    Run("EnableLever(o, 0) SwitchLeverState(o, 1) SwitchLeverStateEx(o, 1, 2) SetScience(o, 1, 1, 1, 1, 1, 1) "
        "EnableLever(q, 0) SetScience(q, 1, 1, 1, 1, 1, 1) HideObject(q, 1) ActivateTrap(q, 1)");
    EXPECT_EQ(wolf->flags, flags);
    EXPECT_TRUE(console.empty()) << console;
}

// ---- Spells without a caster ---------------------------------------------------------------

TEST_F(ScriptWorldCommandsTest, SpellsAreCastWithoutACasterAtAPointOrAnObject) {
    CUnit* wolf = MakeUnit("grey_wolf", {12.0f, 10.0f, 0.0f});
    O().Assign(wolf);
    Run("CastSpellPoint(\"firearrow\", 10, 10, 14, 11)");
    ASSERT_EQ(world.GetSpellVisuals().size(), 1u);
    const CSpellVisual& atPoint = *world.GetSpellVisuals()[0];
    EXPECT_FALSE(atPoint.caster);
    EXPECT_FALSE(atPoint.target);
    // The second pair of coordinates is the target; the first pair, 10 and 10, is where the spell
    // starts.
    EXPECT_EQ(atPoint.targetPoint.x, 14.0f);
    EXPECT_EQ(atPoint.targetPoint.y, 11.0f);

    Run("CastSpellUnit(\"firearrow\", 10, 10, o) CastSpellUnit(\"firearrow\", 10, 10, q)");
    // Three casts so far but only two visuals, since the one at the empty q makes none. The new
    // visual is appended, so index 1 is the cast at the wolf.
    ASSERT_EQ(world.GetSpellVisuals().size(), 2u);
    const CSpellVisual& atUnit = *world.GetSpellVisuals()[1];
    EXPECT_FALSE(atUnit.caster);
    EXPECT_EQ(atUnit.target.Get(), wolf);
    EXPECT_EQ(world.spellsCast, 2) << "the empty object casts nothing";
}

// ---- Presentation and output --------------------------------------------------------------

TEST_F(ScriptWorldCommandsTest, CameraMovieAndColourGoToTheViewsPresentation) {
    // The statements run in order within one pass, so r is read before the camera starts and n
    // after it, without a tick between them.
    Run("r = IsCameraPlaying() PlayCamera(\"fly.cam\") n = IsCameraPlaying() PlayMovie(\"intro.bik\") "
        "SetBackGroundColor(255, 128, 0)");
    EXPECT_EQ(R(), 0.0f);
    EXPECT_EQ(N(), 1.0f);
    EXPECT_EQ(shown.cameras, std::vector<std::string>{"fly.cam"});
    // A movie goes to the view with its full path under the data folder, whereas a camera path is
    // passed on by its bare name.
    EXPECT_EQ(shown.movies, std::vector<std::string>{CWorldAccess::GetDataPath() + "Movies\\intro.bik"});
    ASSERT_EQ(shown.colours.size(), 1u);
    EXPECT_EQ(shown.colours[0].x, 1.0f);
    // Scripts give components from 0 to 255 and the view gets them divided by 255.
    EXPECT_EQ(shown.colours[0].y, 128.0f / 255.0f);
    EXPECT_EQ(shown.colours[0].z, 0.0f);
    EXPECT_TRUE(console.empty()) << console;
}

TEST_F(ScriptWorldCommandsTest, AWorldThatShowsNothingPlaysNoCamera) {
    world.SetScriptPresentation(nullptr);
    // Any value but 0 will do: it shows that the 0 read below was assigned by the script, which
    // therefore got past the three words before it.
    N() = 5.0f;
    Run("PlayCamera(\"fly.cam\") PlayMovie(\"intro.bik\") SetBackGroundColor(1, 2, 3) n = IsCameraPlaying()");
    EXPECT_EQ(N(), 0.0f);
    EXPECT_TRUE(shown.cameras.empty());
    EXPECT_TRUE(console.empty()) << console;
}

// A stream locale whose decimal point is a comma.
struct SCommaPoint : std::numpunct<char> {
    // If the console words used the stream's own locale, 0.1 would come out as "0,1".
    char do_decimal_point() const override { return ','; }
};

TEST_F(ScriptWorldCommandsTest, ConsoleWordsWriteALineToTheOutputStreamAsTheCLocaleWrites) {
    // The new locale owns the facet and deletes it with its last copy. The former locale is put
    // back before the check, so a mismatch does not leave the comma to later output.
    const std::locale saved = std::cout.imbue(std::locale(std::cout.getloc(), new SCommaPoint));
    ::testing::internal::CaptureStdout();
    Run("ConsoleFloat(0.1) ConsoleFloat(1234567) ConsoleFloat(-2) ConsoleString(\"a b\")");
    const std::string written = ::testing::internal::GetCapturedStdout();
    std::cout.imbue(saved);
    // Numbers have six significant digits, as a stream writes them by default, so 1234567 turns
    // into 1.23457e+06. Each word ends its own line.
    EXPECT_EQ(written, "0.1\n1.23457e+06\n-2\na b\n");
}

TEST_F(ScriptWorldCommandsTest, WordsWithoutEffectLeaveTheWorldAsItWas) {
    CUnit* wolf = MakeUnit("grey_wolf", {3.0f, 3.0f, 0.0f});
    O().Assign(wolf);
    // Taken after the wolf exists, so that the unit digest includes it in both snapshots.
    const SWorldWordFacts before = Facts();
    const uint32_t flags = wolf->flags;
    // The closing assignment to n matters: a word that suspended the script, as WaitEndAnimation
    // might be expected to, would leave n unset after the single pass.
    Run("SetSunLight(1, 2, 3, 4, 5, 6, 7, 8, 9) StartAnimation(o, \"walk\") SetDirectionToObject(1) "
        "WaitEndAnimation() SetCameraPosition(1, 2, 3) SetCameraOrientation(1) PlayFX(1, 2, 3, 4, \"fx\") "
        "ShowBitmap(1, \"b\") ShowCredits(\"c\") SetPlayerAggression(0, 1) n = 1");
    EXPECT_EQ(N(), 1.0f) << "the script ran to its end";
    EXPECT_TRUE(Facts() == before);
    EXPECT_EQ(wolf->flags, flags);
    EXPECT_TRUE(console.empty()) << console;
}

// ---- Bad arguments ----------------------------------------------------------------------------

struct SBadWorldWordCase {
    const char* name;
    const char* statement;
    const char* message;
};

TEST_F(ScriptWorldCommandsTest, AnArgumentNoWordCanUseGivesOneLineAndChangesNothing) {
    const SBadWorldWordCase cases[] = {
        {"WindNotANumber", "SetWind(n, 0, -1, 1)", "SetWind: an argument is not a number"},
        {"WaterNotANumber", "SetWaterLevel(1, n, 5)", "SetWaterLevel: an argument is not a number"},
        {"FixedHourNotANumber", "FixWorldTime(n)", "FixWorldTime: an argument is not a number"},
        {"RunningHourNotANumber", "RunWorldTime(n)", "RunWorldTime: an argument is not a number"},
        {"AlarmSlotAbove", "InvokeAlarm(5, 1, 1)", "InvokeAlarm: alarm slot 5 is outside 0..4"},
        {"AlarmSlotBelow", "InvokeAlarm(-1, 1, 1)", "InvokeAlarm: alarm slot -1 is outside 0..4"},
        {"AlarmPointNotANumber", "InvokeAlarm(0, n, 1)", "InvokeAlarm: an argument is not a number"},
        {"ColourAbove", "SetBackGroundColor(256, 0, 0)", "SetBackGroundColor: a colour component is outside 0..255"},
        {"ColourBelow", "SetBackGroundColor(0, -1, 0)", "SetBackGroundColor: a colour component is outside 0..255"},
        {"ColourNotANumber", "SetBackGroundColor(0, 0, n)", "SetBackGroundColor: a colour component is outside 0..255"},
        {"CameraUpward", "PlayCamera(\"../fly.cam\")", "PlayCamera: \"../fly.cam\" is not a bare file name"},
        {"CameraFolder", "PlayCamera(\"paths/fly.cam\")", "PlayCamera: \"paths/fly.cam\" is not a bare file name"},
        {"CameraMissing", "PlayCamera(\"absent.cam\")", "PlayCamera: no camera path \"absent.cam\""},
        {"MovieDrive", "PlayMovie(\"C:intro.bik\")", "PlayMovie: \"C:intro.bik\" is not a bare file name"},
        {"MovieAbsolute", "PlayMovie(\"/intro.bik\")", "PlayMovie: \"/intro.bik\" is not a bare file name"},
        {"MovieEmpty", "PlayMovie(\"\")", "PlayMovie: \"\" is not a bare file name"},
        {"NoSuchSpell", "CastSpellPoint(\"nothing\", 1, 1, 2, 2)", "CastSpellPoint: \"nothing\" makes no spell"},
        {"SpellPointNotANumber", "CastSpellPoint(\"firearrow\", 1, n, 2, 2)",
         "CastSpellPoint: an argument is not a number"},
    };
    for (const SBadWorldWordCase& row : cases) {
        // Rows that need a NaN name the variable n in their statement and read it from this
        // global.
        N() = std::numeric_limits<float>::quiet_NaN();
        console.clear();
        const SWorldWordFacts before = Facts();
        const size_t cameras = shown.cameras.size();
        Run(row.statement);
        SWorldWordFacts after = Facts();
        // A camera path that does not load was still asked for.
        after.shown -= shown.cameras.size() - cameras;
        EXPECT_TRUE(after == before) << row.name;
        // Only the end of the line is matched, from the line number on; what the log writes before
        // it is left open.
        EXPECT_NE(console.find(std::string(", line 1: ") + row.message + "\n"), std::string::npos)
            << row.name << ": " << console;
    }
}

} // namespace
