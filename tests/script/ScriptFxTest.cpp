// The effect commands on the runtime's records, with the test host standing
// in for the world: which record a command makes, finds or reuses, which
// effect it asks the host for, and that every effect it lets go of leaves
// the update map first.

#include "script/Script.h"

#include "core/IsaacRandom.h"
#include "script/ScriptFxTable.h"
#include "tests/script/ScriptTestHost.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Calls the effect commands directly on the runtime instead of compiling them from a script text,
// then looks at the tables and at the host. The helpers find a record by its id and an effect by
// its address.
class ScriptFxTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetIsaacRandom().InitWithSeed(99u);
        ASSERT_TRUE(Compiles(script, ""));
    }

    // An empty holder gives null. Otherwise the cast is unchecked and relies on the host making
    // CScriptTestEffect objects for these commands.
    static CScriptTestEffect* Effect(const CObjectPtr& holder) { return static_cast<CScriptTestEffect*>(holder.Get()); }
    bool InUpdate(const CBaseObject* effect) const {
        for (const auto& [key, held] : host.updateMap)
            if (held.Get() == effect)
                return true;
        return false;
    }
    // Returns the first record of the id, or null when there is none. The pointer is good only as
    // long as that record stays in the table.
    const SScriptParticleSource* Particles(int32_t id) const {
        for (const SScriptParticleSource& source : script.particleSources)
            if (source.id == id)
                return &source;
        return nullptr;
    }
    const SScriptFXSource* FXSource(int32_t id) const {
        for (const SScriptFXSource& source : script.fxSources)
            if (source.id == id)
                return &source;
        return nullptr;
    }

    // Must come before the script, which keeps a pointer to it and is destroyed first.
    CScriptTestHost host;
    CScript script{&host};
};

// A kind of 0 marks a name that must not be found; its lifetime is then not looked at.
struct SNameCase {
    const char* name;
    int32_t kind;
    int32_t lifetime;
};

TEST(ScriptFxTableTest, NamesMatchWholeAndWithoutCase) {
    const SNameCase cases[] = {
        {"Mushroom", 8206, 200},
        {"mushroom", 8206, 200},
        {"MUSHROOM", 8206, 200},
        {"fireblast", 8194, 200},
        {"Fire", 8195, -1},
        {"AcidRay", 8210, -1},
        {"Transform", 8274, 200},
        {"Sparks", 8259, 60},
        {"AcidStar", 8258, 20},
        {"Modifier1", 8219, 200},
        {"modifier12", 8230, 200},
        // Not a row: a prefix, a longer name, spaces, nothing.
        {"Fir", 0, 0},
        {"FireBlast2", 0, 0},
        {" Fire", 0, 0},
        {"Fire ", 0, 0},
        {"", 0, 0},
        {"Modifier13", 0, 0},
    };
    for (const SNameCase& row : cases) {
        // The search ignores case but takes the whole name: "Fir", "Fire " and "FireBlast2" find
        // nothing although rows for Fire and FireBlast exist.
        const SScriptFXRow* found = FindScriptFX(row.name);
        if (row.kind == 0) {
            EXPECT_EQ(found, nullptr) << row.name;
            continue;
        }
        ASSERT_NE(found, nullptr) << row.name;
        EXPECT_EQ(found->kind, row.kind) << row.name;
        EXPECT_EQ(found->lifetime, row.lifetime) << row.name;
    }
}

// Guards the table against slips when rows are edited: a name entered twice, a kind used twice or
// a kind outside the particle range. A lifetime is either -1 for no end or a positive number of
// ticks, so 0 is refused.
TEST(ScriptFxTableTest, EveryRowIsFoundByItsOwnNameAndNamesAParticleKind) {
    ASSERT_EQ(GetScriptFXTable().size(), 64u);
    std::set<int32_t> kinds;
    for (const SScriptFXRow& row : GetScriptFXTable()) {
        // A later row with a name equal without case would never be found.
        EXPECT_EQ(FindScriptFX(row.name), &row) << row.name;
        EXPECT_GE(row.kind, 8192) << row.name;
        EXPECT_LE(row.kind, 8274) << row.name;
        EXPECT_TRUE(row.lifetime == -1 || row.lifetime > 0) << row.name;
        kinds.insert(row.kind);
    }
    // As many different kinds as rows, so no two names share one. The range above has 83 numbers,
    // so some of them have no name.
    EXPECT_EQ(kinds.size(), 64u);
}

// ---- Point lights ----

TEST_F(ScriptFxTest, ALightTakesItsColourAsFractionsAndEntersTheUpdateMap) {
    // Colours are given as 0..255 and stored divided by 255: 255 becomes 1, 128 becomes about
    // 0.50196 and 0 stays 0.
    script.CreatePointLight(4, {1.0f, 2.0f, 3.0f}, 80.0f, {255.0f, 128.0f, 0.0f});
    const SScriptLightSlot& slot = script.lights[0];
    EXPECT_EQ(slot.id, 4);
    CScriptTestEffect* light = Effect(slot.light);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->type, 75);
    EXPECT_TRUE(InUpdate(light));
    EXPECT_FLOAT_EQ(light->colour.x, 1.0f);
    EXPECT_NEAR(light->colour.y, 0.50196f, 1e-5f);
    EXPECT_EQ(light->colour.z, 0.0f);
    EXPECT_EQ(light->radius, 80.0f);
    EXPECT_EQ(light->localPosition.y, 2.0f);
}

TEST_F(ScriptFxTest, ALightTakesTheFirstFreeSlotOrTheSlotOfItsIdAndTheLowerOfTwoAnswers) {
    // Ids 1, 2 and 3 land in slots 0, 1 and 2, so the id and the slot number are never the same
    // here.
    for (const int32_t id : {1, 2, 3})
        script.CreatePointLight(id, {}, 5.0f, {});
    CScriptTestEffect* third = Effect(script.lights[2].light);
    // The same id again: that slot, its old light gone from the world.
    const int32_t firstKey = script.lights[0].light.GetKey();
    // The old light leaves the map and the new one enters it under another key, so the map still
    // holds three. The old key had to be read beforehand.
    script.CreatePointLight(1, {}, 6.0f, {});
    EXPECT_EQ(host.removed, std::vector<int32_t>{firstKey});
    EXPECT_EQ(host.updateMap.size(), 3u);
    EXPECT_EQ(Effect(script.lights[0].light)->radius, 6.0f);
    EXPECT_FALSE(script.lights[3].light);

    // A freed slot comes before the slot of the id: two lights share id 3.
    script.DeletePointLight(1);
    // Slot 0 is free again and is met before slot 2, which still holds the light of id 3. The
    // search stops at the first slot that is free or has the id, so both lights stay.
    script.CreatePointLight(3, {}, 7.0f, {});
    ASSERT_TRUE(script.lights[0].light);
    EXPECT_EQ(script.lights[0].id, 3);
    EXPECT_EQ(Effect(script.lights[2].light), third);

    // Move and delete act on the lower slot.
    script.MovePointLight(3, {10.0f, 0.0f, 0.0f}, 5, 0);
    EXPECT_EQ(script.lights[0].moving, 1);
    EXPECT_EQ(script.lights[2].moving, 0);
    script.DeletePointLight(3);
    EXPECT_FALSE(script.lights[0].light);
    EXPECT_EQ(script.lights[0].moving, 1) << "a deleted light's slot keeps its other fields";
    // One delete takes one light: the second light of id 3 is untouched until another delete
    // reaches it.
    EXPECT_EQ(Effect(script.lights[2].light), third);
    EXPECT_TRUE(InUpdate(third));
}

TEST_F(ScriptFxTest, AFullLightTableTakesNoNewIdButStillReplacesALightOfItsId) {
    for (int32_t id = 0; id < CScript::kLightSlots; ++id)
        script.CreatePointLight(id, {}, 1.0f, {});
    ASSERT_EQ(host.updateMap.size(), 256u);
    // Taken with the table full, so any light made and thrown away by the refused commands would
    // show in the count.
    const int32_t made = host.effects.GetCount();

    // With no free slot and no light of this id there is nowhere to put it. The same goes for -1,
    // and the loop below checks that no slot was given another id.
    script.CreatePointLight(1000, {}, 1.0f, {});
    script.CreatePointLight(-1, {}, 1.0f, {});
    EXPECT_EQ(host.effects.GetCount(), made) << "no light was made";
    EXPECT_EQ(host.updateMap.size(), 256u);
    EXPECT_EQ(script.lights.size(), 256u);
    for (int32_t slot = 0; slot < CScript::kLightSlots; ++slot)
        EXPECT_EQ(script.lights[static_cast<size_t>(slot)].id, slot);

    // The id is in use, so its own slot is taken over even in a full table. It is the last slot,
    // so the search has to go through all of them.
    script.CreatePointLight(255, {}, 9.0f, {});
    EXPECT_EQ(Effect(script.lights[255].light)->radius, 9.0f);
    EXPECT_EQ(host.updateMap.size(), 256u);
}

TEST_F(ScriptFxTest, AGlidingLightReachesItsTargetInItsTicksAndGoesAtTheNext) {
    script.CreatePointLight(-7, {0.0f, 10.0f, 2.0f}, 5.0f, {});
    CScriptTestEffect* light = Effect(script.lights[0].light);
    EXPECT_EQ(script.lights[0].id, -7) << "a light keeps a negative id";
    // The way from 0, 10 to 10, 0 in ten ticks is a step of 1 and -1 per tick, with the height
    // unchanged. The last argument asks for the light to go once the move is over, which happens
    // on tick 11.
    script.MovePointLight(-7, {10.0f, 0.0f, 2.0f}, 10, 1);
    Tick(script, 10);
    EXPECT_NEAR(light->localPosition.x, 10.0f, 1e-4f);
    EXPECT_NEAR(light->localPosition.y, 0.0f, 1e-4f);
    EXPECT_TRUE(InUpdate(light));
    Tick(script);
    EXPECT_FALSE(script.lights[0].light);
    EXPECT_FALSE(InUpdate(light));
}

TEST_F(ScriptFxTest, AMoveOfNoTicksStopsAtTheNextTickWithoutMoving) {
    for (const int32_t deleteAtEnd : {0, 1}) {
        // In the second round this replaces the light that the first round left in slot 0 under
        // the same id.
        script.CreatePointLight(1, {3.0f, 3.0f, 3.0f}, 5.0f, {});
        CScriptTestEffect* light = Effect(script.lights[0].light);
        // The number of ticks is 0, so there is no step to work out: the light must neither jump
        // to the target nor get a position that is not a number.
        script.MovePointLight(1, {9.0f, 9.0f, 9.0f}, 0, deleteAtEnd);
        Tick(script);
        EXPECT_EQ(script.lights[0].moving, 0) << deleteAtEnd;
        EXPECT_EQ(light->localPosition.x, 3.0f) << deleteAtEnd;
        EXPECT_EQ(static_cast<bool>(script.lights[0].light), deleteAtEnd == 0) << deleteAtEnd;
        EXPECT_EQ(InUpdate(light), deleteAtEnd == 0) << deleteAtEnd;
    }
}

TEST_F(ScriptFxTest, CommandsOnAnIdWithoutALightDoNothing) {
    script.MovePointLight(5, {1.0f, 1.0f, 1.0f}, 3, 1);
    script.DeletePointLight(5);
    // A slot's id without a light is no light of that id.
    script.lights[0].id = 5;
    // A command needs a slot with both the id and a light in it. Otherwise it would start a move
    // in an empty slot, which the next light placed there could inherit.
    script.MovePointLight(5, {1.0f, 1.0f, 1.0f}, 3, 1);
    EXPECT_EQ(script.lights[0].moving, 0);
    EXPECT_TRUE(host.updateMap.empty());
}

// ---- Particle sources ----

TEST_F(ScriptFxTest, AParticleSourceByNameMakesItsKindAtThePointAndScale) {
    // The name is written in small letters on purpose. The row gives the kind 8206 and the
    // lifetime 200, while the point and the scale come from the command.
    script.CreateParticleSource(100, {5.0f, 6.0f, 0.5f}, 1.5f, "mushroom");
    const SScriptParticleSource* source = Particles(100);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->lifetime, 200);
    CScriptTestEffect* effect = Effect(source->effect);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->type, 74);
    EXPECT_EQ(effect->particleKind, 8206);
    EXPECT_EQ(effect->scale, 1.5f);
    EXPECT_EQ(effect->localPosition.x, 5.0f);
    EXPECT_TRUE(InUpdate(effect));
}

TEST_F(ScriptFxTest, AnUnknownNameMakesNothingAndTakesNoAutomaticId) {
    // The name is looked up before an id is drawn, so a misspelt name leaves the counter at its
    // first value and later automatic ids do not shift.
    script.CreateParticleSource(-1, {}, 1.0f, "Mushrooms");
    script.CreateParticleSource(3, {}, 1.0f, "");
    EXPECT_TRUE(script.particleSources.empty());
    EXPECT_EQ(host.effects.GetCount(), 0);
    EXPECT_EQ(script.nextAutomaticId, CScript::kFirstAutomaticId);
}

TEST_F(ScriptFxTest, AParticleSourceOfAnIdInUseIsReplacedInPlace) {
    script.CreateParticleSource(1, {}, 1.0f, "Fire");
    script.CreateParticleSource(2, {}, 1.0f, "Smoke");
    const int32_t fireKey = script.particleSources.front().effect.GetKey();
    // Sets the moving and deleteAtEnd fields so that the replacement has something to clear. Left
    // in place, they would make the new effect glide off and vanish after four ticks.
    script.MoveParticleSource(1, {4.0f, 0.0f, 0.0f}, 4, 1);
    script.CreateParticleSource(1, {}, 2.0f, "FireBlast");
    // The record keeps its place at the front and is not added again at the back. Its lifetime
    // changes from no end to the 200 of the new name.
    ASSERT_EQ(script.particleSources.size(), 2u);
    const SScriptParticleSource& replaced = script.particleSources.front();
    EXPECT_EQ(replaced.id, 1);
    EXPECT_EQ(replaced.lifetime, 200);
    EXPECT_EQ(replaced.moving, 0);
    EXPECT_EQ(replaced.deleteAtEnd, 0);
    EXPECT_EQ(Effect(replaced.effect)->particleKind, 8194);
    EXPECT_EQ(host.removed, std::vector<int32_t>{fireKey});
    EXPECT_EQ(host.updateMap.size(), 2u);
}

TEST_F(ScriptFxTest, AFireBlastIsGone201TicksLaterAFireStaysUntilDeleted) {
    script.CreateParticleSource(1, {}, 1.0f, "FireBlast");
    script.CreateParticleSource(2, {}, 1.0f, "Fire");
    CScriptTestEffect* blast = Effect(Particles(1)->effect);
    // The blast is still there after exactly 200 ticks, because the tick that finds its lifetime
    // used up comes one later.
    Tick(script, 200);
    ASSERT_NE(Particles(1), nullptr);
    EXPECT_TRUE(InUpdate(blast));
    Tick(script);
    EXPECT_EQ(Particles(1), nullptr);
    EXPECT_FALSE(InUpdate(blast));
    // The fire has now run for 701 ticks without ending, so only the delete command can remove it.
    Tick(script, 500);
    ASSERT_NE(Particles(2), nullptr);
    CScriptTestEffect* fire = Effect(Particles(2)->effect);
    script.DeleteParticleSource(2);
    EXPECT_TRUE(script.particleSources.empty());
    EXPECT_FALSE(InUpdate(fire));
    EXPECT_EQ(host.effects.GetCount(), 0) << "every effect went back to its manager";
}

TEST_F(ScriptFxTest, AParticleSourceGlidesAndGoesAtTheEndWhenAsked) {
    script.CreateParticleSource(5, {0.0f, 0.0f, 1.0f}, 1.0f, "Smoke");
    CScriptTestEffect* smoke = Effect(Particles(5)->effect);
    // Eight units in four ticks is a step of 2. The source arrives on the fourth tick, is still
    // there, and goes on the fifth.
    script.MoveParticleSource(5, {0.0f, 8.0f, 1.0f}, 4, 1);
    Tick(script, 4);
    EXPECT_FLOAT_EQ(smoke->localPosition.y, 8.0f);
    EXPECT_NE(Particles(5), nullptr);
    Tick(script);
    EXPECT_EQ(Particles(5), nullptr);
    EXPECT_FALSE(InUpdate(smoke));
}

TEST_F(ScriptFxTest, AttachAndSizeReachTheFirstSourceOfTheId) {
    script.CreateParticleSource(8, {}, 1.0f, "Healing");
    script.CreateParticleSource(9, {}, 1.0f, "Healing");
    // Id 8 has a source and 77 has none. The calls for 77 must do nothing, and source 9 shows that
    // no neighbour is changed by mistake: it keeps the carrier -1 and the scale 1.
    script.AttachParticleSource(8, 4711);
    script.SetParticleSourceSize(8, 3.0f);
    script.AttachParticleSource(77, 1);
    script.SetParticleSourceSize(77, 5.0f);
    EXPECT_EQ(Effect(Particles(8)->effect)->carrierKey, 4711);
    EXPECT_EQ(Effect(Particles(8)->effect)->scale, 3.0f);
    EXPECT_EQ(Effect(Particles(9)->effect)->carrierKey, -1);
    EXPECT_EQ(Effect(Particles(9)->effect)->scale, 1.0f);
}

// ---- Automatic ids ----

TEST_F(ScriptFxTest, NegativeIdsCountDownFromMinusTwoOneCounterForParticlesAndBoltsOneForSounds) {
    // Any negative id asks for an automatic one, and the value given is not kept. Particles and
    // bolts draw -2, -3 and -4 from one counter, leaving it at -5. The sounds draw -2 and -3 from
    // their own, leaving it at -4, so the same number can name a sound and a particle source.
    script.CreateParticleSource(-1, {}, 1.0f, "Fire");
    script.CreateLightning(-9, {}, {}, 1.0f);
    script.CreateParticleSource(-100, {}, 1.0f, "Fire");
    script.CreateFXSource(-1, {}, 1.0f, 2.0f, "a.wav");
    const CScript::SRandomFX random{1, 2, 0.0f};
    script.CreateFXSource(-4, {}, 1.0f, 2.0f, "b.wav", &random);
    script.CreateLightning(0, {}, {}, 1.0f);

    EXPECT_NE(Particles(-2), nullptr);
    EXPECT_NE(Particles(-4), nullptr);
    ASSERT_EQ(script.lightning.size(), 2u);
    EXPECT_EQ(script.lightning.front().id, -3);
    EXPECT_EQ(script.lightning.back().id, 0) << "0 is an id of its own";
    EXPECT_NE(FXSource(-2), nullptr);
    EXPECT_NE(FXSource(-3), nullptr);
    EXPECT_EQ(script.nextAutomaticId, -5);
    EXPECT_EQ(script.nextFXAutomaticId, -4);
    // The script can still name what it was not told.
    script.DeleteFXSource(-3);
    EXPECT_EQ(FXSource(-3), nullptr);
}

// ---- Lightning ----

TEST_F(ScriptFxTest, BoltsOfOneIdAllGoWithOneDelete) {
    script.CreateLightning(1, {0.0f, 0.0f, 40.0f}, {2.0f, 4.0f, 0.0f}, -7.0f);
    script.CreateLightning(2, {}, {}, 1.0f);
    script.CreateLightning(1, {}, {}, 1.0f);
    // Unlike lights, particle sources and sounds, a bolt does not replace an earlier one of its
    // id. Two records share id 1, which is why the delete has to go through the whole table.
    ASSERT_EQ(script.lightning.size(), 3u);
    CScriptTestEffect* bolt = Effect(script.lightning.front().effect);
    ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(bolt->type, 77);
    EXPECT_EQ(bolt->end.y, 4.0f);
    EXPECT_EQ(bolt->strength, -7.0f);
    EXPECT_EQ(host.updateMap.size(), 3u);

    script.DeleteLightning(1);
    ASSERT_EQ(script.lightning.size(), 1u);
    EXPECT_EQ(script.lightning.front().id, 2);
    EXPECT_EQ(host.updateMap.size(), 1u);
    EXPECT_FALSE(InUpdate(bolt));
}

// ---- Sounds ----

TEST_F(ScriptFxTest, AOneShotSoundIsLeftToTheUpdateMapAlone) {
    script.CreateFX({1.0f, 2.0f, 3.0f}, 60.0f, 150.0f, "nature\\thunder\\1.wav");
    ASSERT_EQ(host.updateMap.size(), 1u);
    // No table keeps a record of this sound, so the map's only entry is the way to reach it.
    auto* sound = static_cast<CScriptTestEffect*>(host.updateMap.begin()->second.Get());
    EXPECT_EQ(sound->type, 72);
    EXPECT_TRUE(sound->once);
    EXPECT_EQ(sound->wave, "nature\\thunder\\1.wav");
    EXPECT_EQ(sound->minRadius, 60.0f);
    EXPECT_EQ(sound->maxRadius, 150.0f);
    EXPECT_TRUE(script.fxSources.empty());
    // When the world lets go of it, nothing keeps it.
    host.RemoveFromUpdate(sound->GetKey());
    EXPECT_EQ(host.effects.GetCount(), 0);
}

TEST_F(ScriptFxTest, AHeldSoundSourcePlaysAtOnceARandomizedOneFromTheNextTick) {
    // Without the random settings the source gets its sound at once and keeps it, which is why it
    // is not marked as played once.
    script.CreateFXSource(3, {10.0f, 10.0f, 0.0f}, 5.0f, 50.0f, "nature\\river.wav");
    const SScriptFXSource* held = FXSource(3);
    ASSERT_NE(held, nullptr);
    CScriptTestEffect* river = Effect(held->effect);
    ASSERT_NE(river, nullptr);
    EXPECT_FALSE(river->once);
    EXPECT_EQ(river->localPosition.x, 10.0f);
    EXPECT_EQ(held->random, 0);
    EXPECT_TRUE(InUpdate(river));

    // The same id as a randomized source: the held sound goes, no new one yet.
    const CScript::SRandomFX random{2, 4, 1.5f};
    script.CreateFXSource(3, {20.0f, 20.0f, 1.0f}, 5.0f, 40.0f, "nature\\bird.wav", &random);
    ASSERT_EQ(script.fxSources.size(), 1u);
    const SScriptFXSource& bird = script.fxSources.front();
    EXPECT_FALSE(bird.effect);
    EXPECT_FALSE(InUpdate(river));
    EXPECT_EQ(bird.random, 1);
    // A countdown of 0 makes the first sound come with the very next tick; the delay of 2 to 4
    // ticks applies only after that.
    EXPECT_EQ(bird.countdown, 0);
    EXPECT_EQ(bird.minDelay, 2);
    EXPECT_EQ(bird.maxDelay, 4);
    EXPECT_EQ(bird.spread, 1.5f);
    EXPECT_EQ(bird.maxRadius, 40.0f);
    Tick(script);
    ASSERT_TRUE(bird.effect);
    EXPECT_EQ(Effect(bird.effect)->wave, "nature\\bird.wav");
    EXPECT_TRUE(InUpdate(bird.effect.Get()));

    // Deleting the source also takes its current sound out of the update map, so no sound goes on
    // playing without a record.
    script.DeleteFXSource(3);
    EXPECT_TRUE(script.fxSources.empty());
    EXPECT_TRUE(host.updateMap.empty());
}

TEST_F(ScriptFxTest, WaveNamesAreCutTo255Characters) {
    // The name has 7 + 300 + 4 = 311 characters. The first 255 are the folder and 248 letters, so
    // the ending is lost with the cut.
    const std::string longName = "sounds\\" + std::string(300, 'w') + ".wav";
    const std::string kept = longName.substr(0, 255);
    script.CreateFXSource(1, {}, 1.0f, 2.0f, longName);
    script.CreateFX({}, 1.0f, 2.0f, longName);
    const CScript::SRandomFX random{0, 0, 0.0f};
    script.CreateFXSource(2, {}, 1.0f, 2.0f, longName, &random);
    // The randomized source has made no sound yet; this tick adds the third one to the two made at
    // once.
    Tick(script);
    EXPECT_EQ(FXSource(1)->wave, kept);
    EXPECT_EQ(FXSource(2)->wave, kept);
    ASSERT_EQ(host.soundWaves.size(), 3u);
    for (const std::string& wave : host.soundWaves)
        EXPECT_EQ(wave, kept);
    // A name that fits stays whole.
    script.CreateFX({}, 1.0f, 2.0f, std::string(255, 'x'));
    EXPECT_EQ(host.soundWaves.back().size(), 255u);
}

// ---- Without a world ----

TEST(ScriptFxWithoutHostTest, RecordsAreKeptAndNoEffectIsMade) {
    // Built without a host, so there is nothing to ask for an effect. The records must still be
    // made and counted down, with their holders empty.
    CScript script;
    ASSERT_TRUE(script.Load(""));
    script.CreatePointLight(1, {}, 1.0f, {255.0f, 255.0f, 255.0f});
    script.CreateParticleSource(-1, {}, 1.0f, "FireStar");
    script.CreateLightning(-1, {}, {}, 1.0f);
    script.CreateFXSource(-1, {}, 1.0f, 2.0f, "a.wav");
    script.CreateFX({}, 1.0f, 2.0f, "b.wav");
    EXPECT_FALSE(script.lights[0].light);
    ASSERT_EQ(script.particleSources.size(), 1u);
    EXPECT_FALSE(script.particleSources.front().effect);
    EXPECT_EQ(script.lightning.size(), 1u);
    EXPECT_EQ(script.fxSources.size(), 1u);
    // The particle source asked for an automatic id and got -2, the first one. Its move runs over
    // two ticks with no effect to shift, and since deleteAtEnd is 0 it does not end the record.
    script.MoveParticleSource(-2, {1.0f, 1.0f, 1.0f}, 2, 0);
    // Twenty ticks of life and the one after them, on which the record goes.
    Tick(script, 21);
    EXPECT_TRUE(script.particleSources.empty()) << "a FireStar lives 20 ticks";
}

} // namespace
