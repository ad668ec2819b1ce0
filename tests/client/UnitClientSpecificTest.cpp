/*
 * Checks how the client half of a unit turns animation time, hits, voices, equipment and effects
 * into sounds, prints, opacity and attack figures. Most tests use a fixture: Play sets an
 * animation and zeroes the clocks, half.Advance takes an absolute time and sets off what lies in
 * the stretch since the last call, and Tick steps the recording sound manager and the companion.
 * The assertions then read the recorded sounds and prints. Tests of lights, particles and fading
 * on arrival build a client world instead. The unit and item databases are shared by the whole
 * process, so rows added to them have to be taken out again.
 */
#include "client/UnitClientSpecific.h"

#include "core/IsaacRandom.h"
#include "items/ItemDatabase.h"
#include "rules/HitRecord.h"
#include "models/Figure.h"
#include "tests/client/UnitCompanionFixture.h"
#include "client/WorldClient.h"
#include "app/GameSettings.h"
#include "client/MapObjectClientSpecific.h"
#include "core/BaseManager.h"
#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "render/Light.h"
#include "server/Player.h"
#include "tests/support/ServerTestResources.h"
#include "client/ClientSpecificManager.h"
#include "world/MapObjectManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using CUnitClientSpecificTest = CUnitCompanionFixture;

TEST(UnitClientSpecificFactory, KindSeventyTwoIsTheUnitCompanion) {
    CClientSpecificManager manager;
    CBaseObject* made = manager.CreateInstant(CUnitSpecific::kKind);
    // A fatal check, because the lines below dereference the pointer.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassId(), EClassId::UnitClientSpecific);
    EXPECT_STREQ(made->GetClassName(), "CUnitClientSpecific");
    EXPECT_TRUE(static_cast<CUnitSpecific*>(made)->IsClientHalf());
    delete made;
}

// ---- Advance ----

TEST_F(CUnitClientSpecificTest, AGapAboveFiveHundredTicksCatchesUpFiveToSixHundredOnly) {
    // The entry is far longer than the gap of 10000, so no loop end can disguise the time that is
    // reached.
    const SAnimationEntry idle = MakeAnimationEntry({.kind = 0, .frameCount = 100000});
    // The catch-up has a random part, so several seeds are tried and a range is checked instead of
    // one value.
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        GetIsaacRandom().InitWithSeed(seed);
        Play(idle);
        // Ten seconds and more without an update.
        half.Advance(10000.0f);
        EXPECT_GE(animation.GetTime(), 500.0f) << seed;
        EXPECT_LE(animation.GetTime(), 600.0f) << seed;
        // The clock takes the full time although the animation moved by 600 at most; the rest of
        // the gap is dropped and not made up by the next call.
        EXPECT_EQ(half.GetLastAdvanceTime(), 10000.0f);
    }
    // A gap of 500 or less is taken whole.
    Play(idle);
    // Play has put the clock back to 0, so the gap is exactly 500, the largest one that is still
    // taken whole.
    half.Advance(500.0f);
    EXPECT_EQ(animation.GetTime(), 500.0f);
}

TEST_F(CUnitClientSpecificTest, TimeRunningBackPutsTheUnitOnTheGroundWithoutAnimating) {
    const SAnimationEntry idle = MakeAnimationEntry({.kind = 0, .frameCount = 1000});
    Play(idle);
    half.Advance(50.0f);
    // A height of 9 is deliberately off the ground, so that the landing at ground plus
    // heightOffset can be told from a height left alone.
    unit.localPosition = {3.0f, 4.0f, 9.0f};
    unit.heightOffset = 0.5f;
    const float ground = unit.GetGroundHeight(3.0f, 4.0f);
    // 10 lies before the last time of 50. The animation stays at 50 while the clock follows back
    // to 10, so the next gap is measured from there.
    half.Advance(10.0f);
    EXPECT_EQ(animation.GetTime(), 50.0f);
    EXPECT_EQ(half.GetLastAdvanceTime(), 10.0f);
    EXPECT_EQ(unit.localPosition.z, ground + 0.5f);
}

// ---- Steps ----

struct SStepCase {
    // Becomes the suffix of the generated test name, so it has to be unique and made of letters,
    // digits and underscores.
    const char* name;
    // In the rows below 1 is crawling and 2 is walking.
    int32_t posture;
    int32_t surface;
    // The sample's folder; crawl sounds have six variants, the model's three.
    const char* folder;
    // The highest variant number allowed; numbering starts at 1.
    int32_t variants;
};

class CStepSoundTest : public CUnitCompanionFixture, public ::testing::WithParamInterface<SStepCase> {};

TEST_P(CStepSoundTest, OneStepPlaysOneSoundOfTheSurfaceOrTheCrawl) {
    const SStepCase& c = GetParam();
    unit.posture = c.posture;
    surface = c.surface;
    const SAnimationEntry walk =
        MakeAnimationEntry({.kind = CUnitClientSpecific::kKindWalk, .frameCount = 40, .steps = {5, 25}});
    // The variant is drawn at random, so twelve runs sample it. Clearing the record and replaying
    // from time 0 makes each run stand for one step.
    for (int run = 0; run < 12; ++run) {
        sounds.played.clear();
        Play(walk);
        half.Advance(10.0f); // passes the step at 5 only
        ASSERT_EQ(sounds.played.size(), 1u) << c.name;
        const std::string& sample = sounds.played[0].sampleName;
        const std::string folder = c.folder;
        // Searching backwards from position 0 can match only there, which makes this a prefix
        // test. It is fatal because the number is cut out right behind the prefix.
        ASSERT_EQ(sample.rfind(folder, 0), 0u) << sample;
        // The conversion stops at the dot, so "3.wav" gives 3.
        const int variant = std::stoi(sample.substr(folder.size()));
        EXPECT_GE(variant, 1) << sample;
        EXPECT_LE(variant, c.variants) << sample;
        EXPECT_TRUE(sounds.played[0].positional);
        EXPECT_EQ(sounds.played[0].minRadius, 8.0f);
        EXPECT_EQ(sounds.played[0].maxRadius, 40.0f);
    }
}

// Crawling changes the sound on grass only: in water (6) and swamp (14) the crawl rows still
// expect the model's own folder and its three variants.
INSTANTIATE_TEST_SUITE_P(Surfaces, CStepSoundTest,
                         ::testing::Values(SStepCase{"walk_grass", 2, 1, "steps\\wolf\\s1\\", 3},
                                           SStepCase{"crawl_grass", 1, 1, "steps\\human\\crawl\\", 6},
                                           SStepCase{"crawl_water", 1, 6, "steps\\wolf\\s6\\", 3},
                                           SStepCase{"crawl_swamp", 1, 14, "steps\\wolf\\s14\\", 3}),
                         [](const ::testing::TestParamInfo<SStepCase>& row) { return std::string(row.param.name); });

TEST_F(CUnitClientSpecificTest, CrawlSoundsUseAllSixVariants) {
    unit.posture = 1;
    const SAnimationEntry walk = MakeAnimationEntry({.kind = CUnitClientSpecific::kKindWalk, .steps = {5}});
    std::set<std::string> heard;
    // With even odds, the chance that one of six variants is missed in 200 draws is about 1 in 10
    // to the 15th. No Tick runs in between, so step sounds do not wait for the previous one to
    // end.
    for (int run = 0; run < 200; ++run) {
        Play(walk);
        half.Advance(10.0f);
    }
    for (const std::string& name : sounds.Names())
        heard.insert(name);
    EXPECT_EQ(heard, (std::set<std::string>{"steps\\human\\crawl\\1.wav", "steps\\human\\crawl\\2.wav",
                                            "steps\\human\\crawl\\3.wav", "steps\\human\\crawl\\4.wav",
                                            "steps\\human\\crawl\\5.wav", "steps\\human\\crawl\\6.wav"}));
}

// Gives the unit two feet with a size, from which the tests below get their footprints.
class CFootprintTest : public CUnitCompanionFixture {
protected:
    CFootprintTest() {
        for (CFigure* foot : {&left, &right}) {
            // The feet are members of the test and not heap objects; the reference counted here
            // keeps the unit's release from being the last one.
            foot->refCount = 1;
            // The x and y extents come back as the width 0.2 and the length 0.4 of a print.
            foot->bounds.boxMax = {0.2f, 0.4f, 0.1f};
        }
        // The digit agrees with the footPartNumber of 1 in the fixture's model.
        left.name = "ll1";
        right.name = "rl1";
        unit.AddFigure(&left);
        unit.AddFigure(&right);
    }
    // The feet have to leave the unit here: they are destroyed before the base destructor runs,
    // and that one still works on the unit.
    ~CFootprintTest() override {
        unit.RemoveFigure(&left);
        unit.RemoveFigure(&right);
    }
    CFigure left;
    CFigure right;
};

TEST_F(CFootprintTest, ASilencedUnitLeavesFootprintsWithoutStepSounds) {
    unit.effects.push_back({});
    unit.effects.back().kind = CUnitClientSpecific::kSilenceEffect;
    const SAnimationEntry walk = MakeAnimationEntry({.kind = CUnitClientSpecific::kKindWalk, .steps = {5, 25}});
    Play(walk);
    // Two calls give each step a stretch of its own: 5 lies between 0 and 10, 25 between 10 and
    // 30.
    half.Advance(10.0f);
    half.Advance(30.0f);
    EXPECT_TRUE(sounds.played.empty());
    ASSERT_EQ(prints.size(), 2u);
    // Even steps are the left foot (side bit 1), odd ones the right.
    EXPECT_EQ(prints[0].textureCode, 2u | (1u << 16));
    // The low half is the model's footprintKind of 2. The left foot adds bit 16, which makes
    // 65538, and the right foot adds nothing.
    EXPECT_EQ(prints[1].textureCode, 2u);
    // Taken from the prototype's footprintRadius.
    EXPECT_EQ(prints[0].revealRadius, 4.0f);
    EXPECT_EQ(prints[0].width, 0.2f);
    EXPECT_EQ(prints[0].length, 0.4f);
}

TEST_F(CFootprintTest, OnlyTheFirstStepOfAnAdvanceCountsAndCrawlingLeavesNoPrint) {
    const SAnimationEntry walk = MakeAnimationEntry({.kind = CUnitClientSpecific::kKindWalk, .steps = {5, 25}});
    Play(walk);
    half.Advance(30.0f); // both steps lie in the stretch
    // One call yields one step at most, so a long stretch loses the step at 25 for good.
    EXPECT_EQ(sounds.played.size(), 1u);
    EXPECT_EQ(prints.size(), 1u);

    unit.posture = 1;
    prints.clear();
    Play(walk);
    half.Advance(10.0f);
    EXPECT_TRUE(prints.empty());
}

TEST_F(CFootprintTest, AStepIntoBloodCarriesTheTrackForSomeSteps) {
    // Replaces the fixture's sink, whose destructor clears the hook again. The return value tells
    // the companion which track the foot fell into, with -1 for none.
    CUnitClientSpecific::SetFootprintSink([](const CUnitClientSpecific::SFootprint& print) {
        prints.push_back(print);
        return prints.size() == 1 ? 2 : -1; // the first step falls into a pool of track 2
    });
    const SAnimationEntry walk = MakeAnimationEntry({.kind = CUnitClientSpecific::kKindWalk, .steps = {5}});
    for (int step = 0; step < 12; ++step) {
        Play(walk);
        half.Advance(10.0f);
    }
    ASSERT_EQ(prints.size(), 12u);
    // The sink answers after it has been handed the print, so the pool colours the prints from the
    // second one on.
    EXPECT_EQ(prints[0].trail, -1);
    EXPECT_EQ(prints[1].trail, 2);
    // Four to seven bloody steps follow the pool, then plain ones.
    int bloody = 0;
    // Counts from prints[1]; the bound keeps the index below 12 even if the track never ran out.
    while (bloody + 1 < 12 && prints[static_cast<size_t>(bloody + 1)].trail == 2)
        ++bloody;
    EXPECT_GE(bloody, 4);
    EXPECT_LE(bloody, 8);
    // Even eight bloody steps would end at index 8, so the last print, at index 11, has to be
    // plain again.
    EXPECT_EQ(prints.back().trail, -1);
}

// ---- Animation sounds ----

TEST_F(CUnitClientSpecificTest, AnAnimationSoundPicksOnlyAmongItsVariants) {
    const SAnimationEntry none =
        MakeAnimationEntry({.kind = CUnitClientSpecific::kKindHit, .soundTime = 2, .variants = {0, 0, 0, 0}});
    Play(none);
    half.Advance(5.0f);
    EXPECT_TRUE(sounds.played.empty());

    // The zero in third place ends the list, which leaves two candidates. Forty runs make it all
    // but certain that both are heard.
    const SAnimationEntry two =
        MakeAnimationEntry({.kind = CUnitClientSpecific::kKindHit, .soundTime = 2, .variants = {4, 9, 0, 7}});
    std::set<std::string> heard;
    for (int run = 0; run < 40; ++run) {
        Play(two);
        half.Advance(5.0f);
    }
    for (const std::string& name : sounds.Names())
        heard.insert(name);
    // The list ends at the first zero: 7 is never drawn.
    EXPECT_EQ(heard, (std::set<std::string>{"creatures\\wolf\\hit\\4.wav", "creatures\\wolf\\hit\\9.wav"}));
}

TEST_F(CUnitClientSpecificTest, TheSoundTimeMustLieInTheStretchJustPlayed) {
    const SAnimationEntry death = MakeAnimationEntry(
        {.kind = CUnitClientSpecific::kKindDeath, .soundTime = 8, .variants = {1}, .looping = false});
    Play(death);
    // The three calls cover 0 to 5, 5 to 9 and 9 to 12. The sound time of 8 lies in the second
    // alone, so the sound is neither early nor repeated.
    half.Advance(5.0f);
    EXPECT_TRUE(sounds.played.empty());
    half.Advance(9.0f);
    EXPECT_EQ(sounds.Names(), (std::vector<std::string>{"creatures\\wolf\\death\\1.wav"}));
    half.Advance(12.0f);
    EXPECT_EQ(sounds.played.size(), 1u);
}

TEST_F(CUnitClientSpecificTest, AnAttackSoundWaitsForTheLastOneToEnd) {
    const SAnimationEntry attack =
        MakeAnimationEntry({.kind = CUnitClientSpecific::kKindAttack, .soundTime = 1, .variants = {3}});
    Play(attack);
    half.Advance(2.0f);
    ASSERT_EQ(sounds.played.size(), 1u);
    EXPECT_EQ(sounds.played[0].sampleName, "creatures\\wolf\\attack\\3.wav");
    EXPECT_EQ(sounds.played[0].priority, 1000);
    // Replaying the animation does not move the sound manager, so the first sample is still
    // running and the second strike stays silent.
    Play(attack);
    half.Advance(2.0f);
    EXPECT_EQ(sounds.played.size(), 1u); // the first still plays
    // The fixture's samples last ten ticks, so this is just enough to end the first one.
    Tick(10);
    Play(attack);
    half.Advance(2.0f);
    EXPECT_EQ(sounds.played.size(), 2u);
}

TEST_F(CUnitClientSpecificTest, AHerosStrikeThatTheServerCountsAMissSoundsTheMiss) {
    // The order in heard matters: the miss is expected before the attack sound.
    struct SCase {
        ETypeID kind;
        uint8_t actionFlags;
        std::vector<std::string> heard;
    };
    const std::string attack = "creatures\\wolf\\attack\\3.wav";
    const SCase cases[] = {
        {50, 1, {"weapons\\miss.wav", attack}}, {50, 0, {attack}}, {51, 1, {attack}}, // only heroes
    };
    const SAnimationEntry strike =
        MakeAnimationEntry({.kind = CUnitClientSpecific::kKindAttack, .soundTime = 1, .variants = {3}});
    for (const SCase& c : cases) {
        sounds.played.clear();
        // This follows the clear, so the comparison below also requires that the twenty ticks
        // record no sound of their own.
        Tick(20); // the last attack sound has ended
        unit.kind = c.kind;
        unit.actionFlags = c.actionFlags;
        Play(strike);
        half.Advance(2.0f);
        EXPECT_EQ(sounds.Names(), c.heard) << c.kind << " " << int{c.actionFlags};
    }
}

// ---- Attack info ----

TEST_F(CUnitClientSpecificTest, AttackInfoWithoutAWeaponReadsTheNaturalAttackOfThePackedStats) {
    // A hero by its key, so that the difficulty does not scale the ratings.
    unit.key = 1000000007;
    // The share at index 2 is what the test expects back as damageKind 2. The fixture rebuilds the
    // database for each test, so the change does not leak.
    GetUnitDatabase().models[0].naturalDamageShares[2] = 0.5f;
    auto& packed = unit.stats.bytes;
    packed[25] = 40; // attack
    packed[26] = 3;  // spread
    packed[27] = 30; // defence
    packed[28] = 5;  // weight
    packed[29] = 4;  // least damage
    packed[30] = 6;  // damage range
    // Both classes read the same bytes. Class 5 is the bow, for which the defence of 30 must come
    // out as 0.
    for (uint8_t naturalClass : {uint8_t{9}, uint8_t{5}}) {
        packed[31] = naturalClass;
        // A fresh object for each class, so that the defence of the first pass cannot linger into
        // the second.
        CAttackInfo info;
        half.GetAttackInfo(info);
        EXPECT_EQ(info.weaponClass, naturalClass);
        EXPECT_EQ(info.damageKind, 2);
        EXPECT_EQ(info.attack, 40);
        // A bow gives no defence.
        EXPECT_EQ(info.defence, naturalClass == 5 ? 0 : 30);
        EXPECT_EQ(info.weight, 5.0f);
        EXPECT_EQ(info.minDamage, 4.0f);
        // The packed range is added to the least damage: 4 + 6 = 10.
        EXPECT_EQ(info.maxDamage, 10.0f);
        EXPECT_EQ(info.attackSpread, 3.0f);
    }
}

TEST_F(CUnitClientSpecificTest, AHerosAttackInfoComesFromItsWeaponAndItsSkill) {
    CItemDatabase& items = GetItemDatabase();
    // The sizes before the push are the indexes of the new rows, and also the sizes to go back to
    // at the end.
    const size_t weaponRow = items.weapons.rows.size();
    const size_t materialRow = items.materials.rows.size();
    SWeaponPrototype sword;
    sword.itemClass = 1;
    sword.attack = 12.0f;
    sword.defence = 7.0f;
    sword.minDamage = 3.0f;
    sword.damageSpread = 5.0f;
    sword.weight = 4.0f;
    sword.bonusBytes[0] = 2;
    sword.damageByKind[1] = 1.0f;
    items.weapons.rows.push_back(sword);
    SItemMaterial steel;
    steel.damageFactor = 2.0f;
    steel.weightFactor = 0.5f;
    items.materials.rows.push_back(steel);
    // A key holds the weapon row in its upper 16 bits and the material row in the lower 16; rows 3
    // and 2 would give 0x00030002.
    const int32_t word = static_cast<int32_t>(weaponRow << 16 | materialRow);

    unit.key = 1000000007;
    unit.stats.bytes[219] = 20; // melee skill
    // Differs from the melee skill so that reading the wrong one shows: the attack would be 104
    // instead of 34.
    unit.stats.bytes[220] = 90; // bow skill
    // -1 marks an empty slot.
    const int32_t keys[4] = {word, -1, -1, -1};
    half.SetWeapons(keys, 4);
    unit.weaponSlot = 0;
    CAttackInfo info;
    half.GetAttackInfo(info);
    EXPECT_EQ(info.weaponClass, 1);
    EXPECT_EQ(info.damageKind, 1);
    // Skill 20, the weapon's bonus byte 2 and its attack 12 make 34. The defence adds the same
    // skill and bonus to 7, which makes 29.
    EXPECT_EQ(info.attack, 20 + 2 + 12);
    EXPECT_EQ(info.defence, 20 + 2 + 7);
    // The material scales the damage after the spread is added: 3 * 2 = 6 and (3 + 5) * 2 = 16.
    // The weight is 4 * 0.5 = 2.
    EXPECT_EQ(info.minDamage, 6.0f);
    EXPECT_EQ(info.maxDamage, 16.0f);
    EXPECT_EQ(info.weight, 2.0f);

    // The item database outlives the test, so its tables go back to their old sizes. The checks
    // above are not fatal, so a failed one still gets here.
    items.weapons.rows.resize(weaponRow);
    items.materials.rows.resize(materialRow);
}

// ---- Voices ----

TEST_F(CUnitClientSpecificTest, TheSameVoiceTwiceWithinFiveSecondsPlaysOnce) {
    const SVoice hail{1, "voices\\wolf\\hail.wav"};
    half.QueueVoice(hail, 1);
    ASSERT_EQ(sounds.played.size(), 1u);
    EXPECT_EQ(sounds.played[0].priority, 100);
    EXPECT_FALSE(sounds.played[0].positional);
    Tick(20); // the sample ended and the record went
    EXPECT_TRUE(half.GetVoices().empty());
    // 20 ticks of 55 ms are 1100 ms. The voice is refused although the queue is empty, so the time
    // of its last playing is remembered beyond its record.
    half.QueueVoice(hail, 1);
    EXPECT_EQ(sounds.played.size(), 1u);
    Tick(80); // 100 ticks of 55 ms after the first: more than five seconds
    half.QueueVoice(hail, 1);
    EXPECT_EQ(sounds.played.size(), 2u);
}

TEST_F(CUnitClientSpecificTest, AVoiceWaitsWhileAnotherPlaysUnlessItIsUrgent) {
    half.QueueVoice({1, "a.wav"}, 1);
    half.QueueVoice({4, "b.wav"}, 4);
    EXPECT_EQ(half.GetVoices().size(), 1u); // dropped: another is queued
    // An urgent voice is queued beside the one that plays, but does not cut it off.
    half.QueueVoice({30, "c.wav"}, 30);
    ASSERT_EQ(half.GetVoices().size(), 2u);
    EXPECT_EQ(half.GetVoices()[1].delay, 3);
    Tick(12); // a.wav ends after 10 ticks, then c.wav counts down its delay of 3
    // Ten ticks for a.wav and three of delay make thirteen, so after twelve the second voice must
    // not have started.
    EXPECT_EQ(sounds.Names(), (std::vector<std::string>{"a.wav"}));
    Tick();
    EXPECT_EQ(sounds.Names(), (std::vector<std::string>{"a.wav", "c.wav"}));
}

TEST_F(CUnitClientSpecificTest, ATalkingVoiceSetsTheTalkingBitWhilePlaying) {
    half.QueueVoice({43, "talk.wav"}, 43);
    // The bit is set by queueing itself, before a tick has passed.
    EXPECT_NE(unit.flags & CUnitClientSpecific::kFlagTalking, 0u);
    Tick(12);
    EXPECT_EQ(unit.flags & CUnitClientSpecific::kFlagTalking, 0u);
    // Another sample name, because the same voice would be refused so soon after the first.
    half.QueueVoice({43, "talk2.wav"}, 43);
    half.StopVoices();
    EXPECT_EQ(unit.flags & CUnitClientSpecific::kFlagTalking, 0u);
    EXPECT_TRUE(half.GetVoices().empty());
    // Only the voice cut off by StopVoices counts; the first one ended by itself.
    EXPECT_EQ(sounds.stopped.size(), 1u);
}

// ---- Fade-in, level, hits ----

TEST_F(CUnitClientSpecificTest, AFadeInTakesFifteenTicks) {
    half.StartFadeIn();
    EXPECT_EQ(half.GetOpacity(), 0.0f);
    // An even rise stands at 14/15, about 0.933, here, which lies between the two bounds below.
    Tick(14);
    EXPECT_LT(half.GetOpacity(), 1.0f);
    EXPECT_GT(half.GetOpacity(), 0.9f);
    Tick(1);
    EXPECT_EQ(half.GetOpacity(), 1.0f);
}

TEST(UnitClientSpecificWorld, APlayerlessUnitArrivingOnceTheZoneRunsFadesInOverFifteenTicks) {
    UseServerTestResources();
    // Declared before the world so that it is destroyed after it; the world holds its address.
    CRecordingSoundManager sounds;
    CWorldClient world;
    world.Create();
    world.SetSoundManager(&sounds);
    world.GetOwnPlayer()->mode = 1;
    // Returns -1 when the companion is missing, which equals neither the 0 nor the 1 asked for
    // below.
    auto opacityOf = [](CMapObject* object) {
        const CUnit* unit = ToUnit(object);
        const auto* half = unit ? dynamic_cast<const CUnitClientSpecific*>(unit->GetUnitSpecific()) : nullptr;
        return half ? half->GetOpacity() : -1.0f;
    };
    CMapObject* early =
        dynamic_cast<CMapObject*>(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind, 21));
    world.AddObject(early);
    // This step between the two arrivals is the only difference between the units: the first is
    // there before the world has run, the second comes after.
    world.Segment();
    CMapObject* late =
        dynamic_cast<CMapObject*>(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind, 22));
    world.AddObject(late);
    EXPECT_EQ(opacityOf(early), 1.0f) << "came with the zone";
    EXPECT_EQ(opacityOf(late), 0.0f);
    for (int tick = 0; tick < 14; ++tick)
        world.Segment();
    EXPECT_LT(opacityOf(late), 1.0f);
    world.Segment();
    EXPECT_EQ(opacityOf(late), 1.0f);
    world.Destroy();
}

// A unit of a running client world with its three companions.
class CUnitInWorldTest : public ::testing::Test {
protected:
    // The setup is here and not in a constructor because fatal assertions need a function that
    // returns void.
    void SetUp() override {
        UseServerTestResources();
        world.Create();
        world.SetSoundManager(&sounds);
        unit = ToUnit(
            dynamic_cast<CMapObject*>(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind, 21)));
        ASSERT_NE(unit, nullptr);
        world.AddObject(unit);
        half = dynamic_cast<CUnitClientSpecific*>(unit->GetUnitSpecific());
        body = dynamic_cast<CMapObjectClientSpecific*>(unit->GetSpecific());
        ASSERT_NE(half, nullptr);
        ASSERT_NE(body, nullptr);
    }
    // Runs even if an assertion in SetUp failed, so the world is taken down in that case too.
    void TearDown() override { world.Destroy(); }

    // Has to stay ahead of the world, which is given its address and must be destroyed first.
    CRecordingSoundManager sounds;
    CWorldClient world;
    // The three pointers are borrowed from objects in the world; the test must not delete them.
    CUnit* unit = nullptr;
    CUnitClientSpecific* half = nullptr;
    CMapObjectClientSpecific* body = nullptr;
};

TEST_F(CUnitInWorldTest, TheHeroLightTakesTheHeroSettingsAndGoesOutAtDeath) {
    half->SetHeroLight(false);
    EXPECT_EQ(body->GetGlowLight(), nullptr) << "off switches nothing on";
    half->SetHeroLight(true);
    CLight* light = body->GetGlowLight();
    ASSERT_NE(light, nullptr);
    const CGameSettings& settings = GetGameSettings();
    EXPECT_EQ(light->record.range, settings.HeroLightRadius);
    // The light can exist while switched off, so the flag is checked as well as the pointer.
    EXPECT_EQ(light->flags & CMapObjectClientSpecific::kLightOff, 0u) << "switched on";
    EXPECT_EQ(light->flags & CMapObjectClientSpecific::kLightMarked, 0u);
    half->OnDeath();
    EXPECT_NE(light->flags & CMapObjectClientSpecific::kLightOff, 0u) << "the dead carry no light";
}

TEST_F(CUnitInWorldTest, ASpellHitCarriesOneFlashOnTheUnit) {
    half->OnSpellHit();
    std::vector<CParticle*> flashes;
    CManagerIterator walk;
    // Walks all particles of the world and keeps those of the flash's kind, so that other effects
    // cannot disturb the count.
    for (CBaseObject* object = walk.First(world.GetParticles()); object; object = walk.Next())
        if (object->GetKind() == 8259)
            flashes.push_back(static_cast<CParticle*>(object));
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(flashes[0]->GetCarrier(), unit);
    EXPECT_EQ(flashes[0]->carrierPart, 7);
    EXPECT_EQ(flashes[0]->paramD, 10.0f);
}

// Effects the companion lets go must end: a smoke that no one stops keeps
// emitting where it was left, for ever. The test holds a reference of its own
// to look at each effect after the companion let it go.
TEST_F(CUnitInWorldTest, EffectsTheUnitLetsGoStopEmittingAndEnd) {
    CParticleManager& particles = *world.GetParticles();
    // Makes an effect carried by the unit. The additional reference is the test's own and is given
    // back by the Release at the end.
    auto carried = [&] {
        CParticle* effect = particles.CreateParticle(8193); // emits while it lives, carrier or not
        effect->SetCarrier(unit);
        ++effect->refCount;
        return effect;
    };
    // Updates until the manager has dropped the effect, for 100 ticks at most, so an effect that
    // never ends fails the test instead of hanging it. Asking for the key afterwards works because
    // of the test's own reference.
    auto ended = [&](CParticle* effect) {
        for (int32_t tick = 0; tick < 100 && particles.HoldsEffect(effect->GetKey()); ++tick)
            particles.Update(false);
        return !particles.HoldsEffect(effect->GetKey());
    };
    constexpr uint32_t kRunning = CParticle::kEmitting | CParticle::kKeepAlive;

    CParticle* fire = carried();
    CParticle* smoke = carried();
    half->SetParticleEffects(fire, smoke);
    particles.Update(false);
    // Without sprites at this point, the count of 0 expected after the replacement would prove
    // nothing.
    ASSERT_GT(fire->GetSpriteCount(), 0);

    // Replaced: stopped at once, its sprites gone with it.
    CParticle* aura = carried();
    half->SetParticleEffects(aura, nullptr);
    for (CParticle* replaced : {fire, smoke}) {
        EXPECT_EQ(replaced->flags & kRunning, 0u);
        EXPECT_EQ(replaced->GetSpriteCount(), 0);
        EXPECT_EQ(replaced->GetCarrier(), nullptr);
        EXPECT_TRUE(ended(replaced));
    }

    // The unit leaving: its effect stops emitting and fades out.
    particles.Update(false);
    ASSERT_GT(aura->GetSpriteCount(), 0);
    // Unlike a replacement, leaving keeps the sprites that are already out and stops only the
    // emission.
    half->Destroy();
    EXPECT_EQ(aura->flags & kRunning, 0u);
    EXPECT_GT(aura->GetSpriteCount(), 0) << "left to fade";
    EXPECT_EQ(aura->GetCarrier(), nullptr);
    EXPECT_TRUE(ended(aura));

    for (CParticle* effect : {fire, smoke, aura})
        effect->Release();
}

TEST(UnitClientSpecificData, TheLookFieldsOfModelsAndPrototypesSurviveTheDatabaseFile) {
    CUnitDatabase written;
    // The fields get distinctive values so that one lost in writing or reading shows up.
    SUnitModel model;
    model.name = "wolf";
    model.texturePrefix = "units\\wolf\\";
    model.hitMaterial = "fur";
    model.bloodKind = 3;
    model.footprintKind = 1;
    model.footPartNumber = 2;
    model.mouthRect = {96, 60, 64, 24};
    written.models.push_back(model);
    SUnitPrototype prototype;
    prototype.name = "grey_wolf";
    prototype.modelName = "wolf";
    prototype.footprintRadius = 4.5f;
    written.prototypes.push_back(prototype);
    CUnitDatabase read;
    read.LoadFromBytes(written.Save());
    ASSERT_EQ(read.models.size(), 1u);
    ASSERT_EQ(read.prototypes.size(), 1u);
    EXPECT_EQ(read.models[0].texturePrefix, "units\\wolf\\");
    EXPECT_EQ(read.models[0].hitMaterial, "fur");
    EXPECT_EQ(read.models[0].bloodKind, 3);
    EXPECT_EQ(read.models[0].footprintKind, 1);
    EXPECT_EQ(read.models[0].footPartNumber, 2);
    EXPECT_EQ(read.models[0].mouthRect, (std::array<int32_t, 4>{96, 60, 64, 24}));
    EXPECT_EQ(read.prototypes[0].footprintRadius, 4.5f);
}

TEST(UnitClientSpecificLevel, ConsiderLevelIsZeroWhereTheLogarithmMeansNothing) {
    struct SRow {
        uint32_t value;
        float modifier;
        float base;
        int32_t level;
    };
    // The level is the logarithm of value / modifier to the given base. 834 / 200 = 4.17 gives
    // about 2.998 and is expected as 3, so the result is not cut off; the largest value gives
    // about 35.45 and stays at 35. A value of 0, a modifier of 0 or less and a base of 1 have no
    // usable logarithm and give 0.
    const SRow rows[] = {
        {0, 200.0f, 1.61f, 0},   {1000, 0.0f, 1.61f, 0},  {1000, -5.0f, 1.61f, 0},
        {1000, 200.0f, 1.0f, 0}, {200, 200.0f, 1.61f, 0}, {834, 200.0f, 1.61f, 3},
        {322, 200.0f, 1.61f, 1}, {100, 200.0f, 2.0f, -1}, {0xFFFFFFFFu, 200.0f, 1.61f, 35},
    };
    for (const SRow& row : rows)
        EXPECT_EQ(CUnitClientSpecific::ConsiderLevel(row.value, row.modifier, row.base), row.level)
            << row.value << " " << row.modifier << " " << row.base;
}

TEST_F(CUnitClientSpecificTest, ABodyPartOutsideTheSixIsIgnored) {
    unit.stats.SetLastHitKind(1); // a slashing weapon
    // -1 and 6 are the nearest numbers outside the valid range of 0 to 5.
    for (int32_t part : {-1, 6, 100})
        half.OnPartHealthChanged(part, 0.5f, 0);
    EXPECT_TRUE(sounds.played.empty());
    // The same blow on a valid part is heard, so the silence before came from the part number.
    half.OnPartHealthChanged(0, 0.5f, 0);
    EXPECT_EQ(sounds.Names(), (std::vector<std::string>{"weapons\\slash\\flesh\\1.wav"}));
}

TEST_F(CUnitClientSpecificTest, TheBlowsWeaponClassChoosesTheHitSound) {
    struct SRow {
        int16_t lastHit;
        const char* sample; // empty: silent
    };
    // Numbers below 16 are weapon classes themselves, with 9 to 15 giving hands1 to hands7. From
    // 16 on, the number less 16 is a prototype whose natural class is used: 40 means prototype 24,
    // and the fixture has only one.
    const SRow rows[] = {
        {0, "weapons\\slash\\flesh\\1.wav"},
        {4, "weapons\\crash\\flesh\\1.wav"},
        {9, "weapons\\hands1\\flesh\\1.wav"},
        {15, "weapons\\hands7\\flesh\\1.wav"},
        {2, "weapons\\pierce\\flesh\\1.wav"},
        {7, ""},
        {8, ""},
        {16, "weapons\\slash\\flesh\\1.wav"}, // prototype 0: natural class 0
        {40, ""},                             // no such prototype: class 7
    };
    for (const SRow& row : rows) {
        sounds.played.clear();
        // OnHit takes the weapon class from the stats, so this has to be set first.
        unit.stats.SetLastHitKind(row.lastHit);
        half.OnHit(1, 0.2f, 0);
        const std::vector<std::string> expected =
            row.sample[0] ? std::vector<std::string>{row.sample} : std::vector<std::string>{};
        EXPECT_EQ(sounds.Names(), expected) << row.lastHit;
    }
    sounds.played.clear();
    half.OnHit(1, 0.00005f, 0); // too small to hear
    half.OnHit(1, 0.5f, 0x08);  // flagged quiet
    EXPECT_TRUE(sounds.played.empty());
}

TEST_F(CUnitClientSpecificTest, ADeathLeavesAPoolThatColoursFootprints) {
    unit.SetDead(1);
    // The pool is laid by the companion's tick after the death.
    Tick();
    ASSERT_EQ(bloodprints.size(), 1u);
    EXPECT_EQ(bloodprints[0].tag, 0);
    // The low half holds the texture number, here 2 or 3; the mask leaves the upper bits out of
    // the check.
    EXPECT_GE(bloodprints[0].textureCode & 0xFFFFu, 2u);
    EXPECT_LE(bloodprints[0].textureCode & 0xFFFFu, 3u);
    Tick(5);
    EXPECT_EQ(bloodprints.size(), 1u); // once per death
}

// ---- Equipment slots ----

TEST_F(CUnitClientSpecificTest, AddWeaponRefusesKeysWithoutARecordOrMaterial) {
    // With the record in the upper half and the material in the lower, -1 lacks both and the next
    // two keys lack one each: a half of 0xFFFF means none.
    EXPECT_EQ(half.AddWeapon(-1), 0);
    EXPECT_EQ(half.AddWeapon(static_cast<int32_t>(0xFFFF0001u)), 0);
    EXPECT_EQ(half.AddWeapon(0x0001FFFF), 0);
    EXPECT_EQ(half.AddWeapon(0x00010002), 1);
    EXPECT_EQ(half.GetWeapons()[0], 0x00010002);
    half.RemoveWeapon(0x00010002);
    // Removal puts the empty mark back into the slot.
    EXPECT_EQ(half.GetWeapons()[0], -1);
}

} // namespace
