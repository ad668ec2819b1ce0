/*
 * Checks the path of a sound from the noise to a unit's attention, and the store of timed sound
 * events. A sound, a footstep, an action or a call for help puts an entry with a delay in the
 * pending list of each unit that takes it. UpdateHeard counts the delays down, and an entry that
 * runs out raises the attention or, for a hostility report, sets the unit's hostile mask. The
 * wheel tests fill the store through its saved form, built by WriteEvent and closed by a zero
 * byte, so they need no world that makes noise. Tests with units run on the server fixture with a
 * fixed random seed.
 */
#include "ai/SoundEventWheel.h"
#include "ai/UnitPerception.h"

#include "core/MsRand.h"
#include "net/MemoryStream.h"
#include "tests/app/LogCapture.h"
#include "tests/rules/UnitServerFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The parts of a saved event that the tests vary; WriteEvent fills the rest with zeros.
struct SSavedEvent {
    float x;
    float y;
    // The event lands in slot (tick - 1) & 1023, so ticks 1024 apart share a slot: 5 and 1029 both
    // give 4.
    int32_t tick;
    int32_t source;
    // The low four bits pick the channel: 0x35 gives 5 and -1 gives 15.
    int32_t channel;
};

// Appends one event as 37 bytes: a marker byte of 1, then nine values of four bytes. Order and
// widths must match what the wheel reads, and the length checks below count on the 37. The caller
// ends the list with a zero byte where the next marker would stand.
void WriteEvent(CStream& stream, const SSavedEvent& event) {
    stream.WriteUInt8(1);
    stream.WriteFloat(event.x);
    stream.WriteFloat(event.y);
    // The zero words hold their place in the record; without them each later field would be read
    // from the wrong offset.
    stream.WriteUInt32(0);
    stream.WriteUInt32(0);
    stream.WriteInt32(event.tick);
    stream.WriteUInt32(0);
    stream.WriteUInt32(0);
    stream.WriteInt32(event.source);
    stream.WriteInt32(event.channel);
}

} // namespace

class HearingTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        // A fixed seed makes draws from this generator repeat from run to run.
        CrtRand().Seed(3);
    }
    // A listener of player 0 hostile to player 2, with that hearing range.
    CUnit* MakeListener(const CVector3& at, float hearing) {
        CUnit* unit = MakeUnit("town_guard", at);
        // Index 2 is the hearing range: the reach of a sound of loudness 1 in world units. A
        // loudness of 2 doubles it.
        Half(unit).stats.perception[2] = hearing;
        unit->SetHostileMask(1u << 2);
        return unit;
    }
    static CUnitPerception& Of(CUnit* unit) { return Half(unit).ai.perception; }
    // The place dy along y from the unit.
    static CVector3 Beside(const CUnit* unit, float dy) {
        return {unit->localPosition.x, unit->localPosition.y + dy, unit->localPosition.z};
    }
};

// Each listener differs from a successful one in a single condition. Near is 20 away with a range
// of 25 and hears; deaf is as far off with a range of 15 and does not. The ranges of 1000 leave
// the limit of 50 units, the hostile mask or the attention as the deciding test.
TEST_F(HearingTest, OnlyHostileListenersWithin50UnitsWhoseHearingReachesTakeASound) {
    CLogCapture log;
    SetLogFilter(LogCategoryAi);
    CUnit* source = MakeUnit("grey_wolf", {10.0f, 10.0f, 0.0f}, 2);
    CUnit* near = MakeListener({10.0f, 30.0f, 0.0f}, 25.0f);
    CUnit* deaf = MakeListener({30.0f, 10.0f, 0.0f}, 15.0f);
    CUnit* far = MakeListener({10.0f, 60.0f, 0.0f}, 1000.0f); // exactly 50 away
    // 49.5 away, so it passes the strict limit of 50 that shuts out the unit at exactly 50.
    CUnit* inside = MakeListener({10.0f, 59.5f, 0.0f}, 1000.0f);
    CUnit* friendly = MakeListener({12.0f, 10.0f, 0.0f}, 1000.0f);
    friendly->SetHostileMask(0);
    CUnit* alert = MakeListener({14.0f, 10.0f, 0.0f}, 1000.0f);
    // A unit whose attention already stands at 900 takes no new sound, even from 4 units away.
    Of(alert).SetAttention({0.0f, 0.0f, 0.0f}, 900, 0);

    CSoundEventWheel& wheel = world.GetSoundWheel();
    // The result is the number of listeners that took the sound, here near and inside.
    EXPECT_EQ(wheel.HearSound(source, 1.0f, 26), 2);
    EXPECT_EQ(Of(near).GetHeard().size(), 1u);
    EXPECT_EQ(Of(inside).GetHeard().size(), 1u);
    for (CUnit* unit : {deaf, far, friendly, alert})
        EXPECT_TRUE(Of(unit).GetHeard().empty());
    ASSERT_FALSE(Of(near).GetHeard().empty());
    const CUnitPerception::SHeard& entry = Of(near).GetHeard()[0];
    EXPECT_EQ(entry.delay, 26);
    EXPECT_EQ(entry.y, 10.0f) << "the source's place";
    // The text is matched in full, so the distance must keep the six decimals that std::to_string
    // also gives: 30 - 10 = 20.000000.
    EXPECT_EQ(entry.text, "Unit " + std::to_string(near->GetKey()) + " heard unit " + std::to_string(source->GetKey()) +
                              " from 20.000000m distance");

    // A point of its own: the loudness counts from there, the entry still names the source's place.
    const CVector3 bang{10.0f, 58.0f, 0.0f};
    // Distances now count from y = 58: far is 2 away, inside 1.5, and near 28, beyond its range of
    // 25. Deaf is about 52 away, outside the general limit as well.
    EXPECT_EQ(wheel.HearSound(source, 1.0f, 4, &bang), 2) << "inside and far (2 away); near is 28 away";
    ASSERT_EQ(Of(far).GetHeard().size(), 1u);
    EXPECT_EQ(Of(inside).GetHeard().size(), 1u) << "the sooner sound replaced the pending one";
    // The pending entry had a delay of 26, which is not sooner than 4, so it gave way to the new
    // one.
    EXPECT_EQ(Of(inside).GetHeard()[0].delay, 4);
    EXPECT_EQ(Of(far).GetHeard()[0].y, 10.0f);
}

TEST_F(HearingTest, FootstepsAreAsLoudAsTheWalkersNoise) {
    CUnit* walker = MakeUnit("grey_wolf", {10.0f, 10.0f, 0.0f}, 2);
    CUnit* listener = MakeListener({10.0f, 15.0f, 0.0f}, 100.0f);
    // Noise exposure is a percentage: 100 times a noise factor of 1 gives loudness 1, and a factor
    // of 0 gives silence at any distance.
    Half(walker).stats.exposure[2] = 100.0f;
    Half(walker).noiseFactor = 0.0f;
    CSoundEventWheel& wheel = world.GetSoundWheel();
    EXPECT_EQ(wheel.HearFootstep(walker->localPosition, walker), 0) << "a unit standing still makes no noise";
    Half(walker).noiseFactor = 1.0f;
    EXPECT_EQ(wheel.HearFootstep(walker->localPosition, walker), 1);
    ASSERT_EQ(Of(listener).GetHeard().size(), 1u);
    EXPECT_EQ(Of(listener).GetHeard()[0].delay, 26);

    // The server tick turns the wheel.
    Tick();
    // The wheel is a reference to the world's own, so this shows that the world's tick carried it
    // along to the same count.
    EXPECT_EQ(wheel.GetTick(), world.tickCounter);
}

// A blow, a cast and a looting are heard as a multiple of the actor's noise
// (its noise exposure as a fraction), never of its scent: with a hearing
// range of 10 and full noise a blow carries 20 units, a looting 15.
TEST_F(HearingTest, ActionsAreAsLoudAsAMultipleOfTheActorsNoise) {
    const struct {
        const char* what;
        // Hearing range times loudness: 10 * 2 = 20 for the blow and the cast, 10 * 1.5 = 15 for
        // the looting.
        float reach;
        std::function<void(CUnit*)> act;
    } rows[] = {
        {"a blow", 20.0f,
         [this](CUnit* actor) {
             // The victim stands on the far side of the actor from the listeners and belongs to
             // the actor's player.
             CUnit* target = MakeUnit("townsman", Beside(actor, -1.0f), 2);
             CHitRecord record;
             record.power = 1.0f;
             Half(actor).DeliverHit(target, record);
         }},
        {"a cast", 20.0f,
         [this](CUnit* actor) {
             CItem* item = MakeSpellItem();
             GiveSpell(item);
             CUnitServer& half = Half(actor);
             half.currentAction.Empty();
             half.currentAction.type = CommandCastAtPoint;
             // The cast names its spell by the value AddSpellItem returns, so the item must be
             // added while the action is being filled in.
             half.currentAction.argument = actor->AddSpellItem(item);
             half.currentAction.point = Beside(actor, -3.0f);
             half.CastAtTarget();
         }},
        {"a looting", 15.0f,
         [this](CUnit* actor) {
             CUnit* corpse = MakeUnit("townsman", Beside(actor, -1.0f), 2);
             corpse->SetDead(1);
             CUnitServer& half = Half(actor);
             half.currentAction.type = CommandInteract;
             half.currentAction.argument = InteractLoot;
             half.currentAction.target = corpse;
             half.UseSkill(corpse);
         }},
    };
    // The rows share one world, so each plays 30 units further along x, where listeners of earlier
    // rows are out of earshot.
    float x = 10.0f;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CUnit* actor = MakeUnit("grey_wolf", {x, 10.0f, 0.0f}, 2);
        Half(actor).stats.exposure[2] = 100.0f; // noise
        // Scent is set high to expose a mix-up: read as noise, 500 would make a blow five times as
        // loud, and the listener at 20.5 would hear it.
        Half(actor).stats.exposure[3] = 500.0f; // scent
        // The two listeners stand half a unit either side of the expected reach, which pins the
        // multiple from below and above.
        CUnit* inside = MakeListener({x, 10.0f + row.reach - 0.5f, 0.0f}, 10.0f);
        CUnit* beyond = MakeListener({x + 1.0f, 10.0f + row.reach + 0.5f, 0.0f}, 10.0f);
        row.act(actor);
        ASSERT_EQ(Of(inside).GetHeard().size(), 1u);
        EXPECT_EQ(Of(inside).GetHeard()[0].delay, 26);
        EXPECT_TRUE(Of(beyond).GetHeard().empty());
        x += 30.0f;
    }
}

// Hear first removes pending sounds whose delay is equal to or longer than the new one, then
// appends. Reports from HearCommand stay in the list whatever their delay.
TEST_F(HearingTest, ALaterSoundReplacesThoseThatWouldFireNoSooner) {
    CUnitPerception perception;
    perception.Hear({1.0f, 0.0f, 0.0f}, 10, "first");
    perception.HearCommand(0x4u, 5, "report");
    // The delay equals that of "first", which is enough to replace it. The report stays, now in
    // front, and "second" takes index 1.
    perception.Hear({2.0f, 0.0f, 0.0f}, 10, "second");
    ASSERT_EQ(perception.GetHeard().size(), 2u);
    EXPECT_EQ(perception.GetHeard()[1].text, "second");
    // 10 is sooner than 12, so "second" stays and the list holds the report, "second" and "third".
    perception.Hear({3.0f, 0.0f, 0.0f}, 12, "third");
    EXPECT_EQ(perception.GetHeard().size(), 3u) << "a longer delay keeps the earlier one";
    perception.DropCommandSounds();
    ASSERT_EQ(perception.GetHeard().size(), 2u);
    EXPECT_EQ(perception.GetHeard()[0].text, "second");
}

// Long runs of sounds, reports, ticks and dropped reports: the list must
// always be what the rule gives when applied to the whole list each time.
TEST_F(HearingTest, TheReplacedSoundIsAlwaysTheOneTheRuleNames) {
    // One call on the list under test; the delay is not used for 't' and 'd'.
    struct SStep {
        char op; // 'h' hear, 'c' report, 't' tick, 'd' drop the reports
        int32_t delay;
    };
    const struct {
        const char* what;
        std::vector<SStep> steps;
    } rows[] = {
        {"calls for help on every tick", {{'h', 26}, {'h', 26}, {'t', 0}, {'h', 26}, {'h', 26}, {'t', 0}, {'h', 26}}},
        {"a report behind the sound", {{'h', 26}, {'c', 30}, {'h', 26}, {'c', 2}, {'h', 26}, {'t', 0}, {'h', 25}}},
        {"reports dropped", {{'h', 5}, {'c', 9}, {'h', 9}, {'c', 1}, {'d', 0}, {'h', 9}, {'h', 4}}},
        {"a sound after a tick at the old one's delay",
         {{'h', 6}, {'t', 0}, {'h', 5}, {'t', 0}, {'h', 9}, {'h', 4}, {'h', 9}}},
        {"a shorter sound clears the later ones", {{'h', 3}, {'h', 8}, {'c', 4}, {'h', 2}, {'h', 2}, {'t', 0}}},
        {"sounds fire and leave", {{'h', 1}, {'h', 2}, {'t', 0}, {'t', 0}, {'t', 0}, {'h', 2}, {'h', 2}, {'h', 1}}},
    };
    // UpdateHeard needs a unit for its entries to fire on; the pending list itself belongs to the
    // separate perception made for each row.
    CUnit* listener = MakeUnit("town_guard", {10.0f, 10.0f, 0.0f});
    ASSERT_NE(listener, nullptr);
    for (const auto& row : rows) {
        CUnitPerception perception;
        std::vector<CUnitPerception::SHeard> expected;
        int32_t number = 0;
        for (const SStep& step : row.steps) {
            // Each step has its own text, so entries of equal delay can still be told apart and
            // the comparison shows which of them stayed.
            const std::string text = std::to_string(number++);
            switch (step.op) {
            case 'h':
                perception.Hear({static_cast<float>(number), 0.0f, 0.0f}, step.delay, text);
                // The plain form of the rule: players == 0 marks a sound, anything else a report.
                // After {'h', 6} and a tick the old delay is 5, so {'h', 5} removes it; a
                // comparison with the delay first given would be wrong.
                std::erase_if(expected, [&](const CUnitPerception::SHeard& entry) {
                    return entry.players == 0 && entry.delay >= step.delay;
                });
                expected.push_back({static_cast<float>(number), 0.0f, 0.0f, step.delay, 0, text});
                break;
            case 'c':
                perception.HearCommand(0x4u, step.delay, text);
                expected.push_back({0.0f, 0.0f, 0.0f, step.delay, 0x4u, text});
                break;
            case 't':
                perception.UpdateHeard(*listener);
                // The model counts down after the real list and drops what falls below 0, so a
                // delay of 1 lasts one tick at 0 and leaves on the second.
                for (auto& entry : expected)
                    --entry.delay;
                std::erase_if(expected, [](const CUnitPerception::SHeard& entry) { return entry.delay < 0; });
                break;
            default:
                perception.DropCommandSounds();
                std::erase_if(expected, [](const CUnitPerception::SHeard& entry) { return entry.players != 0; });
                break;
            }
            const auto& heard = perception.GetHeard();
            // Sizes must agree before the entries are compared by index; the order counts too, as
            // replacing moves a sound to the end.
            ASSERT_EQ(heard.size(), expected.size()) << row.what << ", step " << number;
            for (size_t i = 0; i < heard.size(); ++i) {
                EXPECT_EQ(heard[i].text, expected[i].text) << row.what << ", step " << number << ", entry " << i;
                EXPECT_EQ(heard[i].delay, expected[i].delay) << row.what << ", step " << number << ", entry " << i;
            }
        }
    }
}

// A sound that fires sets the attention to 900 at its place unless the level is already there. The
// log line appears just when that rise is news: from 850 the rise is small, so the distance from
// (4, 5) decides.
TEST_F(HearingTest, DelayedSoundsMoveTheAttentionUnlessItIsAlreadyHigh) {
    CLogCapture log;
    SetLogFilter(LogCategoryAi);
    const struct {
        const char* what;
        int32_t level;
        CVector3 soundAt;
        int32_t levelAfter;
        float xAfter;
        bool logged;
    } rows[] = {
        {"calm unit", 0, {30.0f, 0.0f, 0.0f}, 900, 30.0f, true},
        {"near the attention at 850", 850, {5.0f, 6.0f, 1.0f}, 900, 5.0f, false},
        {"far from the attention at 850", 850, {9.0f, 6.0f, 0.0f}, 900, 9.0f, true},
        {"at 900", 900, {30.0f, 0.0f, 0.0f}, 900, 4.0f, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
        CUnitPerception& perception = Of(unit);
        // The fields are set directly, so that each row starts from a known level and place.
        perception.attentionX = 4.0f;
        perception.attentionY = 5.0f;
        perception.attentionLevel = row.level;
        perception.Hear(row.soundAt, 2, "noise");
        // Cleared after setting up, so that the count below covers what the updates write.
        log.received.clear();
        for (int i = 0; i < 2; ++i)
            perception.UpdateHeard(*unit);
        // A delay of 2 goes to 1 and then 0 in these two updates; the third takes it to -1 and
        // fires it.
        EXPECT_EQ(perception.GetHeard().size(), 1u) << "fires when its delay runs below 0";
        perception.UpdateHeard(*unit);
        EXPECT_TRUE(perception.GetHeard().empty());
        EXPECT_EQ(perception.attentionLevel, row.levelAfter);
        // The attention moves to the sound even when the rise is not logged, as in the row that
        // ends at 5.
        EXPECT_EQ(perception.attentionX, row.xAfter);
        EXPECT_EQ(log.received.size(), row.logged ? 1u : 0u);
        if (row.logged) {
            EXPECT_EQ(log.received[0], "Delayed sound: noise\n");
        }
        // The next row puts its unit on the same spot, so this one has to go first.
        world.DeleteObject(unit->GetKey());
    }
}

TEST_F(HearingTest, AHostilityReportMakesThePlayersEnemiesWhenItFires) {
    CLogCapture log;
    SetLogFilter(LogCategoryAi);
    CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    unit->SetHostileMask(0);
    // Bits 4 and 5 of 0x30 name players 4 and 5. With delay 0 the report fires on the first
    // update.
    Of(unit).HearCommand(0x30u, 0, "Unit 1 claims that player 4 are enemies! ");
    // Far above the 900 at which ordinary sounds are ignored, to show that a report does not pass
    // through that check.
    Of(unit).attentionLevel = 2000;
    Of(unit).UpdateHeard(*unit);
    EXPECT_EQ(unit->hostileMask, 0x30u) << "whatever the attention";
    EXPECT_EQ(log.received, std::vector<std::string>{"Unit " + std::to_string(unit->GetKey()) +
                                                     " hear delayed sound: Unit 1 claims that player 4 are enemies! \n"});
}

// A level that is not higher is refused. A higher one is taken, but it is news only if it rises by
// more than 100 or its point is far from the old one in three dimensions: 600 nearby is not news,
// 601 is.
TEST_F(HearingTest, SetAttentionTellsWhetherTheRiseIsNews) {
    const struct {
        const char* what;
        int32_t level;
        CVector3 point;
        bool news;
        int32_t levelAfter;
    } rows[] = {
        {"the same level", 500, {50.0f, 0.0f, 0.0f}, false, 500},
        {"lower", 400, {50.0f, 0.0f, 0.0f}, false, 500},
        {"a small rise nearby", 600, {2.0f, 3.0f, 0.0f}, false, 600},
        {"a small rise far off", 600, {5.0f, 3.0f, 0.0f}, true, 600},
        {"a small rise nearby but high up", 550, {1.0f, 2.0f, 4.0f}, true, 550},
        {"a large rise nearby", 601, {1.0f, 2.0f, 0.0f}, true, 601},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CUnitPerception perception;
        perception.SetAttention({1.0f, 2.0f, 0.0f}, 500, -1);
        // False has two meanings here, refused or raised quietly, so the level and the change are
        // checked as well.
        EXPECT_EQ(perception.SetAttention(row.point, row.level, -3), row.news);
        EXPECT_EQ(perception.attentionLevel, row.levelAfter);
        // The change per tick is replaced along with the level; after a refusal the first call's
        // -1 must still stand.
        EXPECT_EQ(perception.attentionChange, row.levelAfter == 500 ? -1 : -3);
    }
}

// Each update adds the change to the level: 100 - 10 * 3 = 70.
TEST_F(HearingTest, AttentionFadesEveryTickOfTheUnitsUpdate) {
    CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    Of(unit).SetAttention({0.0f, 0.0f, 0.0f}, 100, -3);
    for (int i = 0; i < 10; ++i)
        Of(unit).Update(Half(unit));
    EXPECT_EQ(Of(unit).attentionLevel, 70);
}

// ---- The sound event wheel -------------------------------------------------------------------

TEST(SoundEventWheel, AnEmptyWheelSavesAsOneZeroByte) {
    // With no events the saved form is just the closing zero byte.
    CSoundEventWheel wheel;
    wheel.Init(nullptr, 64.0f, 64.0f);
    EXPECT_EQ(wheel.GetGridWidth(), 9);
    CMemoryStream stream;
    wheel.Write(stream);
    ASSERT_EQ(stream.GetLength(), 1);
    EXPECT_EQ(stream.GetBuffer()[0], 0);
}

TEST(SoundEventWheel, SavedEventsGoToTheirSlotAndCellAndLeaveWhenTheirTickComes) {
    CSoundEventWheel wheel;
    wheel.Init(nullptr, 64.0f, 64.0f);
    CMemoryStream stream;
    // Slot 4, channel 2, the same list as the next event, which comes in later and so goes to the
    // head.
    WriteEvent(stream, {8.0f, 8.0f, 5, 70, 2});
    WriteEvent(stream, {12.0f, 3.0f, 1029, 71, 2});      // slot 4, cell (2, 0)
    WriteEvent(stream, {40.0f, 40.0f, 100, 72, 0x35});   // channel 5
    WriteEvent(stream, {0.0f, 0.0f, 0, 73, -1});         // tick -1 wraps to slot 1023, channel 15
    // Although it is dropped, its 37 bytes must still be read, or the next marker would be looked
    // for in the wrong place.
    WriteEvent(stream, {200.0f, 8.0f, 5, 74, 2});        // outside the grid: dropped
    // INT32_MIN - 1 must wrap to INT32_MAX, whose low ten bits are 1023.
    WriteEvent(stream, {8.0f, 8.0f, INT32_MIN, 75, 3});  // slot 1023
    stream.WriteUInt8(0);
    stream.Seek(0);
    ASSERT_TRUE(wheel.Read(stream));
    // The reader stops right after the closing zero, so whatever follows in a larger save would
    // start at the correct place.
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
    // Six were written and the one outside the grid is gone.
    EXPECT_EQ(wheel.GetEventCount(), 5);
    ASSERT_EQ(wheel.GetSlotEvents(4, 2).size(), 2u);
    EXPECT_EQ(wheel.GetSlotEvents(4, 2)[0].sourceKey, 71) << "newest at the head";
    EXPECT_EQ(wheel.GetSlotEvents(99, 5).size(), 1u);
    EXPECT_EQ(wheel.GetSlotEvents(1023, 15).size(), 1u);
    EXPECT_EQ(wheel.GetSlotEvents(1023, 3).size(), 1u);

    // Saved again cell by cell, the form reads back to the same store.
    CMemoryStream again;
    wheel.Write(again);
    again.Seek(0);
    CSoundEventWheel copy;
    copy.Init(nullptr, 64.0f, 64.0f);
    ASSERT_TRUE(copy.Read(again));
    EXPECT_EQ(copy.GetEventCount(), 5);

    // Clears the slot of the tick given, 1028 & 1023 = 4, and not the slots jumped over: the
    // events in slots 99 and 1023 remain.
    wheel.Advance(1028);
    EXPECT_TRUE(wheel.GetSlotEvents(4, 2).empty());
    EXPECT_EQ(wheel.GetEventCount(), 3);
    EXPECT_EQ(wheel.GetTick(), 1028);
    CMemoryStream after;
    wheel.Write(after);
    // Three events of 37 bytes and the closing zero make 112. Write goes through the cells, so an
    // event freed from its slot alone would still show up here.
    EXPECT_EQ(after.GetLength(), 3 * 37 + 1) << "the freed events left their cells too";
}

// Read must take in the whole form before it touches the store: one that emptied the wheel first
// would lose the event already there.
TEST(SoundEventWheel, ACutShortFormIsRefusedAndChangesNothing) {
    CSoundEventWheel wheel;
    wheel.Init(nullptr, 64.0f, 64.0f);
    CMemoryStream good;
    WriteEvent(good, {8.0f, 8.0f, 5, 70, 2});
    good.WriteUInt8(0);
    good.Seek(0);
    ASSERT_TRUE(wheel.Read(good));
    const std::vector<uint8_t> bytes(good.GetBuffer(), good.GetBuffer() + good.GetLength());
    // The cuts leave nothing, a marker alone, a record broken off in the middle, and 37 bytes: a
    // complete event without the closing zero, which is refused too.
    for (const size_t keep : {size_t{0}, size_t{1}, size_t{20}, bytes.size() - 1}) {
        SCOPED_TRACE(keep);
        CMemoryStream cut;
        cut.Write(bytes.data(), static_cast<int32_t>(keep));
        cut.Seek(0);
        EXPECT_FALSE(wheel.Read(cut));
        // The failure is also left on the stream, where later readers can see it.
        EXPECT_FALSE(cut.good);
        EXPECT_EQ(wheel.GetEventCount(), 1);
    }
}

TEST_F(HearingTest, RemoveSourceFreesTheEventsOfTheUnitOnItsChannel) {
    CSoundEventWheel wheel;
    wheel.Init(nullptr, 64.0f, 64.0f);
    // Channels are the low four bits of the player number: 18 & 15 = 2.
    CUnit* unit = MakeUnit("grey_wolf", {10.0f, 10.0f, 0.0f}, 18); // channel 2
    CMemoryStream stream;
    WriteEvent(stream, {8.0f, 8.0f, 5, unit->GetKey(), 2});
    WriteEvent(stream, {8.0f, 8.0f, 700, unit->GetKey(), 2});
    WriteEvent(stream, {8.0f, 8.0f, 5, unit->GetKey() + 1, 2});
    // Same unit but another channel: RemoveSource looks through the unit's own channel, so this
    // one stays.
    WriteEvent(stream, {8.0f, 8.0f, 5, unit->GetKey(), 3});
    stream.WriteUInt8(0);
    stream.Seek(0);
    ASSERT_TRUE(wheel.Read(stream));
    // Removes the unit's events at ticks 5 and 700, so all slots of the channel are covered. The
    // neighbour's event and the one on channel 3 remain.
    wheel.RemoveSource(Half(unit));
    EXPECT_EQ(wheel.GetEventCount(), 2);
    ASSERT_EQ(wheel.GetSlotEvents(4, 2).size(), 1u);
    EXPECT_EQ(wheel.GetSlotEvents(4, 2)[0].sourceKey, unit->GetKey() + 1);
    CMemoryStream after;
    wheel.Write(after);
    // 2 * 37 + 1 = 75 bytes: the removed events have left the cells as well as the slots.
    EXPECT_EQ(after.GetLength(), 2 * 37 + 1);
}

// A call for help reaches the caller's allies strictly within its help
// radius, across the grid's cells, and nobody else; each hears the point
// once, after the help delay. With the log on every friend reached is named.
TEST_F(HearingTest, ACallForHelpReachesTheAlliesWithinItsRadiusOnly) {
    CLogCapture log;
    SetLogFilter(LogCategoryAi);
    // The caller stands near a cell corner (cells are 16 world units), so
    // that its radius of 10 spans four cells.
    CUnit* caller = MakeUnit("town_guard", {47.0f, 47.0f, 0.0f});
    // The radius covers 37 to 57 on both axes, across the cell border at 48. The friend at (52,
    // 52) is about 7.07 away, in the diagonal cell.
    Half(caller).ai.helpRadius = 10.0f;
    const struct {
        const char* what;
        CVector3 at;
        int32_t player;
        bool hears;
    } rows[] = {
        {"a friend beside it", {49.0f, 47.0f, 0.0f}, 0, true},
        {"a friend in the next cell", {47.0f, 53.0f, 0.0f}, 0, true},
        {"a friend across the cell corner", {52.0f, 52.0f, 0.0f}, 0, true},
        {"a friend just inside", {47.0f, 37.01f, 0.0f}, 0, true},
        {"a friend at exactly the radius", {37.0f, 47.0f, 0.0f}, 0, false},
        {"a friend beyond it", {47.0f, 60.0f, 0.0f}, 0, false},
        {"an enemy beside it", {45.0f, 47.0f, 0.0f}, 2, false},
        {"a neutral unit beside it", {47.0f, 45.0f, 0.0f}, 1, false},
    };
    std::vector<CUnit*> units;
    for (const auto& row : rows) {
        units.push_back(MakeUnit("town_guard", row.at, row.player));
        ASSERT_NE(units.back(), nullptr) << row.what;
    }
    // More than 28 units from every friend in the table, so a search around this point instead of
    // the caller would reach none of them.
    const CVector3 point{70.0f, 20.0f, 0.0f};
    Half(caller).ai.CallForHelp(point);
    EXPECT_TRUE(Of(caller).GetHeard().empty()) << "the caller does not hear itself";
    int32_t reached = 0;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& heard = Of(units[i]).GetHeard();
        // This must hold before heard[0] is read below.
        ASSERT_EQ(heard.size(), rows[i].hears ? 1u : 0u) << rows[i].what;
        if (!rows[i].hears)
            continue;
        ++reached;
        EXPECT_EQ(heard[0].x, point.x) << rows[i].what;
        EXPECT_EQ(heard[0].y, point.y) << rows[i].what;
        EXPECT_EQ(heard[0].delay, CUnitAI::kHelpDelay) << rows[i].what;
        // No players means an ordinary sound, so a repeated call falls under the replacement rule.
        EXPECT_EQ(heard[0].players, 0u) << rows[i].what;
        // The text names the listener's key, not the caller's. The space after it keeps key 1 from
        // matching key 12.
        EXPECT_NE(heard[0].text.find("call for help unit " + std::to_string(units[i]->GetKey()) + " "),
                  std::string::npos)
            << rows[i].what << ": " << heard[0].text;
    }
    // Guards the loop itself: four of the eight rows must have gone through the detailed checks.
    EXPECT_EQ(reached, 4);

    // Called again on the next tick: the pending call is replaced, not doubled.
    Half(caller).ai.CallForHelp(point);
    // No update ran between the calls, so both entries have the same delay, and equal is enough to
    // replace the first.
    EXPECT_EQ(Of(units[0]).GetHeard().size(), 1u);
}
