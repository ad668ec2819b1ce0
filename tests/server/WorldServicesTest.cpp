// The services the server world offers between and inside ticks: objects
// made from records and deleted, spells cast, alarms, items and loot, zone
// exits and the clock.

#include "server/WorldServer.h"

#include "items/EffectAmbientSound.h"
#include "items/EffectParticle.h"
#include "items/EffectPointLight.h"
#include "items/EffectSound.h"
#include "items/SpellVisual.h"
#include "net/MemoryStream.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/SpellDatabaseWriter.h"
#include "world/MapObjectManager.h"
#include "world/StaticObjects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Drives a server world directly through its own calls and checks what each call leaves behind in
// the object tables, casts, alarms, bundles, exits and clock. Tests fill records and spells by
// hand, pass them to the world, and find the results again by key or by their place in the list of
// spell visuals. Switches and counters such as the zone kind and the tick are set before the call
// that reads them, and time moves on where a test steps the world, a trap or a cast itself. Spells
// made here are shared with the world by reference count, so the fixture keeps one reference on
// each until its teardown.
class WorldServicesTest : public UnitServerTest {
protected:
    // Returns what CreateMapObject returns: the new object's key, or -1 when it was refused. The
    // defaults give a plain static object; a script name or the active byte makes the same record
    // count as an active one.
    int32_t MakeStatic(int32_t kind, const CVector3& position, const std::string& name = {}, bool active = false) {
        CMobObjectRecord record;
        record.kindCode = kind;
        record.modelName = "none";
        record.name = name;
        record.active = active;
        record.position = position;
        record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        return world.CreateMapObject(record);
    }
    // A spell of the world's spell manager, held by the test, with the fields a cast reads.
    CSpell* MakeSpell(int32_t spellKind, uint32_t flags, uint32_t targets, float radius, float flightSpeed) {
        CSpell* spell = world.GetSpellManager()->NewSpell();
        // This reference belongs to the test, so the pointer stays good even after the world has
        // dropped its casts. TearDown gives it back.
        ++spell->refCount;
        spells.push_back(spell);
        // The kind lies in the upper 16 bits of the kind word: kind 5 becomes 0x00050000, with the
        // lower half left at zero.
        spell->SetKindWord(static_cast<uint32_t>(spellKind) << 16);
        spell->flags = flags;
        spell->targets = targets;
        spell->effect.radius = radius;
        spell->flightSpeed = flightSpeed;
        return spell;
    }
    // Keys come in the order of the world's list, so comparing the whole vector also checks the
    // order in which targets were picked. A cast that goes to a point instead of a unit shows up
    // as -1.
    std::vector<int32_t> VisualTargets() const {
        std::vector<int32_t> keys;
        for (const auto& visual : world.GetSpellVisuals())
            keys.push_back(visual->target.GetKey());
        return keys;
    }
    // The test's references go back before the base class takes its own things down, while the
    // world whose manager made the spells is still there.
    void TearDown() override {
        for (CSpell* spell : spells)
            spell->Release();
        UnitServerTest::TearDown();
    }

    // Each entry stands for exactly one reference to release.
    std::vector<CSpell*> spells;
};

// A spell kind that is neither refused nor an attack, and lingers a while
// after its first step (an acid column, striking only later).
constexpr int32_t kPlainKind = 5;
// The flight speed handed to each spell the tests below make.
constexpr float kSlow = 0.25f;

} // namespace

// ---- Creating objects ---------------------------------------------------------------------

// While a save restores its own objects, only plain static objects come from the zone's files.
TEST_F(WorldServicesTest, WithActiveCreationOffOnlyPlainStaticObjectsAreMade) {
    world.createActiveObjects = 0;
    CMobUnitRecord unit;
    unit.kindCode = CMapObjectManager::kHumanoidKind;
    unit.unitPrototypeName = "townsman";
    unit.modelName = "none";
    unit.position = {10.0f, 10.0f, 0.0f};
    CMobLightRecord light;
    light.position = {14.0f, 10.0f, 0.0f};

    EXPECT_EQ(world.CreateMapObject(unit), -1);
    EXPECT_EQ(world.CreateMapObject(light), -1);
    EXPECT_EQ(MakeStatic(CMapObjectManager::kTreeKind, {12.0f, 10.0f, 0.0f}, "oak"), -1) << "a script name";
    EXPECT_EQ(MakeStatic(CMapObjectManager::kTreeKind, {13.0f, 10.0f, 0.0f}, {}, true), -1) << "the active byte";
    // A refused record must leave no trace: no object in the key table, and no back pointer
    // written into the record.
    EXPECT_EQ(world.GetObjectsByKey().Size(), 0u);
    EXPECT_EQ(unit.worldObject, nullptr);

    // The same kind of tree as the two refused above, but with neither name nor active byte, so it
    // is made and also enters the grid.
    const int32_t tree = MakeStatic(CMapObjectManager::kTreeKind, {15.0f, 10.0f, 0.0f});
    ASSERT_GE(tree, 0);
    EXPECT_EQ(world.GetObjectsByKey().Size(), 1u);
    EXPECT_TRUE(world.GetObjectGrid().Contains(world.GetObjectsByKey().Find(tree)));

    // With the switches the other way round, the plain tree is the one refused, while the name
    // "elm" alone is enough to count as active and get through.
    world.createActiveObjects = 1;
    world.createStaticObjects = 0;
    EXPECT_EQ(MakeStatic(CMapObjectManager::kTreeKind, {16.0f, 10.0f, 0.0f}), -1);
    EXPECT_GE(MakeStatic(CMapObjectManager::kTreeKind, {17.0f, 10.0f, 0.0f}, "elm"), 0);
}

// A light, a sound source (plain or a named set) and a particle source each
// become an effect of their class under the record's key, with the record's
// values, ticking among the active effects from the tick they were made.
TEST_F(WorldServicesTest, EffectRecordsMakeEffectsWithTheRecordsValues) {
    // An arbitrary tick other than zero, so that the start tick checked below can only have come
    // from this counter.
    world.tickCounter = 31;
    CMobLightRecord light;
    light.key = 40;
    light.position = {10.0f, 11.0f, 2.0f};
    light.colour = {0.25f, 0.5f, 0.75f};
    light.range = 7.5f;
    CMobSoundRecord ambient;
    ambient.key = 41;
    ambient.position = {12.0f, 13.0f, 0.0f};
    ambient.ambient = true;
    ambient.soundFiles = {"nature\\a.wav", "nature\\b.wav"};
    ambient.minimumRadius = 6;
    ambient.maximumRadius = 25;
    ambient.firstInterval = 900;
    ambient.secondInterval = 2500;
    CMobSoundRecord sound;
    sound.key = 42;
    sound.position = {14.0f, 15.0f, 1.0f};
    sound.soundFiles = {"water.wav", "never.wav"};
    sound.minimumRadius = 3;
    sound.maximumRadius = 9;
    CMobSoundRecord silent; // without a wave name: made all the same
    silent.key = 43;
    CMobParticleSourceRecord particles;
    particles.key = 44;
    particles.position = {16.0f, 17.0f, 0.5f};
    particles.particleKind = 8200;
    particles.scale = 2.5f;

    // The loop runs over pointers to the local records, so what CreateMapObject writes into them,
    // the effect pointer above all, is still there for the checks by class that follow.
    for (CMobEffectRecord* record :
         std::initializer_list<CMobEffectRecord*>{&light, &ambient, &sound, &silent, &particles}) {
        SCOPED_TRACE(record->key);
        const int32_t key = record->key;
        // The record chooses the key: 40 to 44 come back unchanged instead of a freshly drawn
        // number.
        EXPECT_EQ(world.CreateMapObject(*record), key);
        auto* effect = dynamic_cast<CEffect*>(world.GetActiveEffects().Find(key));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(record->effectObject, effect);
        EXPECT_EQ(effect->GetPosition().x, record->position.x);
        EXPECT_EQ(effect->GetPosition().y, record->position.y);
        EXPECT_EQ(effect->GetPosition().z, record->position.z);
        EXPECT_EQ(effect->startTick, 31);
        EXPECT_NE(effect->flags & CEffect::kFlagChanged, 0u);
        EXPECT_EQ(effect->updateStamp, world.updateCounter);
        // The record's own effect pointer is not counted. The effects read below therefore live
        // only as long as they stay among the world's active effects.
        EXPECT_EQ(effect->refCount, 1) << "the active effects hold it";
    }

    auto* lamp = dynamic_cast<CEffectPointLight*>(light.effectObject);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->colour.y, 0.5f);
    EXPECT_EQ(lamp->colour.z, 0.75f);
    EXPECT_EQ(lamp->radius, 7.5f);
    EXPECT_EQ(lamp->lightFlags, 0);

    auto* set = dynamic_cast<CEffectAmbientSound*>(ambient.effectObject);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->fileNames, ambient.soundFiles);
    // The record's whole numbers 6 and 25 arrive as floats, and the view radius follows the outer
    // one, not the inner.
    EXPECT_EQ(set->innerRadius, 6.0f);
    EXPECT_EQ(set->outerRadius, 25.0f);
    EXPECT_EQ(set->GetViewRadius(), 25.0f);
    EXPECT_EQ(set->shortestPause, 900);
    EXPECT_EQ(set->longestPause, 2500);

    auto* water = dynamic_cast<CEffectSound*>(sound.effectObject);
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->GetSoundName(), "water.wav") << "the first wave only";
    EXPECT_EQ(water->minimumRadius, 3.0f);
    EXPECT_EQ(water->maximumRadius, 9.0f);
    EXPECT_EQ(water->loop, 1) << "a source keeps sounding";
    auto* quiet = dynamic_cast<CEffectSound*>(silent.effectObject);
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(quiet->GetSoundName(), "");

    auto* smoke = dynamic_cast<CEffectParticle*>(particles.effectObject);
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke->particleKind, 8200);
    EXPECT_EQ(smoke->scale, 2.5f);

    // Key 40 already belongs to the lamp. The count of five afterwards shows that the second light
    // was not added beside it.
    CMobLightRecord taken;
    taken.key = 40;
    EXPECT_EQ(world.CreateMapObject(taken), -1) << "a key already taken makes nothing";
    EXPECT_EQ(world.GetActiveEffects().Size(), 5u);
}

// Each parameter pairs the height of the fire with whether a campfire is expected. The plain
// TEST_F on this fixture runs without a parameter, so it, and the shared SetUp, must not call
// GetParam.
class TorchCampfireTest : public WorldServicesTest, public ::testing::WithParamInterface<std::pair<float, bool>> {
protected:
    void SetUp() override {
        WorldServicesTest::SetUp();
        // Loaded after the base setup, this database holds a single prototype, the campfire that a
        // low torch needs to find.
        CSpellDatabaseWriter writer;
        SSpellPrototype campfire;
        campfire.name = "Campfire";
        campfire.code = "campfire";
        writer.prototypes = {campfire};
        GetSpellDatabase().LoadFromBytes(writer.Build());
    }
};

// A torch whose fire point (position + fire offset) lies within 0.7 of height 0 lights a campfire.
TEST_P(TorchCampfireTest, ATorchFireNearTheGroundCastsACampfire) {
    const auto [fireHeight, casts] = GetParam();
    world.zoneKind = ZoneKindBrief; // a cast without caster works in every kind of zone
    CMobTorchRecord torch;
    torch.kindCode = CMapObjectManager::kTorchKind;
    torch.modelName = "none";
    torch.name = "brazier";
    // The torch stands one unit above the wanted fire height and the offset takes that unit away
    // again: for 0.5 it stands at 1.5, and 1.5 - 1 gives 0.5. A world that looked at the position
    // alone, without the offset, would fail the rows expected to cast at 0.5.
    torch.position = {20.0f, 20.0f, fireHeight + 1.0f};
    torch.fireOffset = {0.0f, 0.0f, -1.0f};
    // Only the difference is compared, so the test does not depend on the counter starting at
    // zero.
    const int32_t before = world.spellsCast;
    const int32_t key = world.CreateMapObject(torch);
    ASSERT_GE(key, 0);
    EXPECT_EQ(world.spellsCast - before, casts ? 1 : 0);
    // The record carries the name "brazier", yet the torch is not filed among the named objects.
    // It does join the active units, whether or not it cast anything.
    EXPECT_FALSE(world.GetNamedObjects().Contains(key));
    EXPECT_TRUE(world.GetAIActiveUnits().Contains(key));
}

// The torch's companion carries its flame, light and sound to the clients.
TEST_F(TorchCampfireTest, ATorchGetsItsFlameLightAndSoundFromItsRecord) {
    CMobTorchRecord record;
    record.kindCode = CMapObjectManager::kTorchKind;
    record.modelName = "none";
    record.position = {20.0f, 20.0f, 0.0f};
    // The fire point lies at 0 + 2.5, well above the 0.7 limit, so no campfire comes into this
    // test. The three components differ so that a mixed-up axis shows.
    record.fireOffset = {0.0f, 0.5f, 2.5f};
    record.fireSize = 0.6f;
    record.fireSound = "nature\\fire\\big.wav";
    const int32_t key = world.CreateMapObject(record);
    ASSERT_GE(key, 0);
    auto* torch = dynamic_cast<CTorchObject*>(world.GetObjectsByKey().Find(key));
    ASSERT_NE(torch, nullptr);
    const CTorchObjectSpecific* companion = torch->GetTorchSpecific();
    ASSERT_NE(companion, nullptr);
    // The record sets no flame kind, light range or light colour, so the values 8193, 6 and 0.8
    // checked here do not come from anything this test filled in. The scale, the offsets and the
    // sound do.
    EXPECT_EQ(companion->flameKind, 8193);
    EXPECT_FLOAT_EQ(companion->flameScale, 0.6f);
    // The flame and the light both take their place from the one fire offset; one component is
    // checked on each.
    EXPECT_FLOAT_EQ(companion->flameOffset.z, 2.5f);
    EXPECT_FLOAT_EQ(companion->lightOffset.y, 0.5f);
    EXPECT_FLOAT_EQ(companion->lightRange, 6.0f);
    EXPECT_FLOAT_EQ(companion->lightColor[0], 0.8f);
    EXPECT_FLOAT_EQ(companion->lightColor[3], 1.0f);
    EXPECT_EQ(companion->soundName, "nature\\fire\\big.wav");
}

// The row at 0.7 puts the limit itself on the side that does not cast. The row at -0.5 shows that
// a fire below height 0 counts by its distance, just like one above.
INSTANTIATE_TEST_SUITE_P(FireHeights, TorchCampfireTest,
                         ::testing::Values(std::pair{0.5f, true}, std::pair{-0.5f, true}, std::pair{0.7f, false},
                                           std::pair{2.0f, false}));

TEST_F(WorldServicesTest, AMagicTrapStepsButNeverEntersTheGrid) {
    // The tree shares the trap's exact position, so it would be the one to suffer if deleting the
    // trap disturbed the grid there.
    const int32_t bystander = MakeStatic(CMapObjectManager::kTreeKind, {30.0f, 30.0f, 0.0f});
    CMobMagicTrapRecord record;
    record.kindCode = CMapObjectManager::kMagicTrapKind;
    record.modelName = "none";
    record.position = {30.0f, 30.0f, 0.0f};
    const int32_t trap = world.CreateMapObject(record);
    ASSERT_GE(trap, 0);
    CMapObject* object = world.GetObjectsByKey().Find(trap);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(world.GetAIActiveUnits().Contains(trap));
    EXPECT_FALSE(world.GetObjectGrid().Contains(object));
    EXPECT_TRUE(object->flags & ObjectFlagHidden);

    // The trap was never entered in the grid, so deletion has to clear the key table and the
    // active units without taking out a grid entry that belongs to something else.
    world.DeleteObject(trap);
    EXPECT_FALSE(world.GetObjectsByKey().Contains(trap));
    EXPECT_FALSE(world.GetAIActiveUnits().Contains(trap));
    EXPECT_TRUE(world.GetObjectGrid().Contains(world.GetObjectsByKey().Find(bystander)));
}

// A magic trap casts its spell from above its place at the units of its
// players in its areas, or at its target points when its spell is cast at
// a point; then it waits its period before it casts again.
TEST_F(WorldServicesTest, AMagicTrapCastsItsSpellAtItsTargets) {
    struct SRow {
        const char* spell;
        bool atPoint;
    };
    for (const SRow row : {SRow{"firearrow", false}, SRow{"campfire", true}}) {
        SCOPED_TRACE(row.spell);
        // Casts from the first row are still in the list when the second begins, because only the
        // trap is stepped here and not the world. New casts are therefore counted and indexed from
        // this size.
        const size_t before = world.GetSpellVisuals().size();
        // The rows lie 30 units apart, which keeps the units left over from the first row away
        // from the second trap.
        const float y = row.atPoint ? 60.0f : 30.0f;
        CUnit* intruder = MakeUnit("townsman", {31.0f, y, 0.0f}, 3);
        // It stands one unit from the trap, exactly as near as the intruder, so only the player
        // mask can tell the two apart.
        MakeUnit("townsman", {29.0f, y, 0.0f}, 2); // not one of the trap's players
        CMobMagicTrapRecord record;
        record.kindCode = CMapObjectManager::kMagicTrapKind;
        record.modelName = "none";
        record.position = {30.0f, y, 0.0f};
        record.spellText = row.spell;
        record.areas = {{30.0f, y, 3.0f}};
        record.targetPoints = {{40.0f, y + 5.0f}};
        // Bit n stands for player n: 1 << 3 is 8, which picks player 3 and leaves out player 2.
        record.playerMask = 1 << 3;
        record.period = 5;
        CMapObject* trap = world.GetObjectsByKey().Find(world.CreateMapObject(record));
        ASSERT_NE(trap, nullptr);

        // A new trap does not wait first: its very first step casts.
        trap->Segment();
        ASSERT_EQ(world.GetSpellVisuals().size(), before + 1);
        const CSpellVisual& cast = *world.GetSpellVisuals()[before];
        // The trap does not appear as the caster. The cast has none, which is also why the zone
        // kind need not be set for it.
        EXPECT_EQ(cast.caster.GetKey(), -1);
        if (row.atPoint) {
            EXPECT_EQ(cast.target.GetKey(), -1);
            EXPECT_FLOAT_EQ(cast.targetPoint.x, 40.0f);
        } else {
            EXPECT_EQ(cast.target.GetKey(), intruder->GetKey());
        }
        // Four quiet steps follow the one that cast, and the next casts again. With a period of 5
        // the casts fall on steps 1 and 6.
        for (int32_t tick = 1; tick < 5; ++tick)
            trap->Segment();
        EXPECT_EQ(world.GetSpellVisuals().size(), before + 1) << "waiting its period";
        trap->Segment();
        EXPECT_EQ(world.GetSpellVisuals().size(), before + 2);
    }
}

TEST_F(WorldServicesTest, PlaceTrapLaysAHiddenTrapAtTheUnitsFeet) {
    CUnit* unit = MakeUnit("townsman", {40.0f, 41.0f, 3.0f});
    const int32_t trap = world.PlaceTrap(unit);
    ASSERT_GE(trap, 0);
    CMapObject* object = world.GetObjectsByKey().Find(trap);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->kind, CMapObjectManager::kTrapKind);
    EXPECT_EQ(object->localPosition.x, 40.0f);
    EXPECT_EQ(object->localPosition.y, 41.0f);
    // The unit's height of 3 is not taken over; only its x and y are.
    EXPECT_EQ(object->localPosition.z, 0.0f);
    // Masking first demands that all the laid-trap flags are set, while leaving the object free to
    // carry others.
    EXPECT_EQ(object->flags & CWorldServer::kLaidTrapFlags, CWorldServer::kLaidTrapFlags);
    EXPECT_TRUE(world.GetAIActiveUnits().Contains(trap));
    EXPECT_EQ(world.PlaceTrap(nullptr), -1);
}

// ---- Terrain ------------------------------------------------------------------------------

// Cells are half a unit: column = 2x - 0.5 rounded to nearest, ties to even.
TEST_F(WorldServicesTest, TerrainHeightRoundsToTheNearestCellTiesToEven) {
    CAIMap& map = world.GetAIMap();
    // Each column gets its own height, 10 for column 0 up to 60 for column 5, so the result tells
    // which cell was read. Column 0 is not left at zero, because zero is the answer for a place
    // off the map.
    for (int32_t column = 0; column < 6; ++column)
        map.Tile(column, 10).ground = static_cast<uint16_t>(10 * (column + 1));
    const float scale = map.GetHeightScale();
    // Worked through: 0.5 gives 0.5, a tie that goes to 0; 1.0 gives 1.5 and 1.5 gives 2.5, ties
    // that both go to 2; 1.76 gives 3.02, so 3; -0.3 gives -1.1, so -1 and off the map. Rounding
    // halves upward would put 0.5 in column 1 and 1.5 in column 3.
    const struct {
        float x;
        int32_t column; // -1: off the map
    } rows[] = {{-0.3f, -1}, {0.0f, 0}, {0.5f, 0}, {0.6f, 1}, {1.0f, 2}, {1.5f, 2}, {1.76f, 3}, {2.25f, 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        const float expected = row.column < 0 ? 0.0f : static_cast<float>(10 * (row.column + 1)) / scale;
        // The y of 5.25 falls exactly on row 10, the row filled above: 2 * 5.25 - 0.5 = 10.
        EXPECT_EQ(world.GetTerrainHeight(row.x, 5.25f), expected);
    }
}

// ---- Spells -------------------------------------------------------------------------------

TEST_F(WorldServicesTest, AUnitsCastTakesEffectOnlyInGameZonesACasterlessOneEverywhere) {
    CUnit* caster = MakeUnit("townsman", {10.0f, 10.0f, 0.0f});
    CSpell* spell = MakeSpell(kPlainKind, 0, 1, 0.0f, kSlow);
    const CVector3 point{14.0f, 10.0f, 0.0f};

    world.zoneKind = ZoneKindBrief;
    // The refusal must be complete: the call returns false and no visual is left in the list.
    EXPECT_FALSE(world.CastSpell(*spell, caster, caster->localPosition, nullptr, point, 0));
    EXPECT_TRUE(world.GetSpellVisuals().empty());
    EXPECT_TRUE(world.CastSpell(*spell, nullptr, {10.0f, 10.0f, 0.0f}, nullptr, point, 7));
    ASSERT_EQ(world.GetSpellVisuals().size(), 1u);
    EXPECT_EQ(world.GetSpellVisuals()[0]->caster.GetKey(), -1);
    // The 7 passed as the last argument of the cast arrives in the visual unchanged.
    EXPECT_EQ(world.GetSpellVisuals()[0]->castFlag, 7);

    world.zoneKind = ZoneKindGame;
    EXPECT_TRUE(world.CastSpell(*spell, caster, caster->localPosition, nullptr, point, 0));
    ASSERT_EQ(world.GetSpellVisuals().size(), 2u);
    EXPECT_EQ(world.GetSpellVisuals()[1]->caster.GetKey(), caster->GetKey());
    // The point was given at height 0, but the cast aims 0.3 above the surface there, so the z of
    // a given point is replaced and not kept.
    EXPECT_FLOAT_EQ(world.GetSpellVisuals()[1]->targetPoint.z, world.GetSurfaceHeight(14.0f, 10.0f) + 0.3f);
}

TEST_F(WorldServicesTest, SpellKindsThatAreNeverCastStartNothing) {
    for (const int32_t kind : {21, 27, 36}) {
        SCOPED_TRACE(kind);
        CSpell* spell = MakeSpell(kind, 0, 1, 0.0f, kSlow);
        // Without a caster the zone cannot be the reason for a refusal, so a false here comes from
        // the kind alone.
        EXPECT_FALSE(world.CastSpell(*spell, nullptr, {10.0f, 10.0f, 0.0f}, nullptr, {14.0f, 10.0f, 0.0f}, 0));
    }
    EXPECT_TRUE(world.GetSpellVisuals().empty());
}

// Around a dead given target, the nearest living units to the point are hit; the dead one never.
TEST_F(WorldServicesTest, AMultiTargetCastPicksTheNearestLivingUnitsToThePoint) {
    CUnit* dead = MakeUnit("townsman", {20.0f, 20.0f, 0.0f}, 3);
    // The dead unit lies right on the point at distance 0. If it were not skipped it would take
    // the first place.
    dead->SetDead(1);
    CUnit* near1 = MakeUnit("townsman", {21.0f, 20.0f, 0.0f}, 3);
    CUnit* near2 = MakeUnit("townsman", {20.0f, 22.0f, 0.0f}, 3);
    CUnit* near3 = MakeUnit("townsman", {17.0f, 20.0f, 0.0f}, 3);
    MakeUnit("townsman", {24.5f, 20.0f, 0.0f}, 3); // fourth nearest
    // The living units stand 1, 2, 3 and 4.5 units from the point. All are within the radius of 8,
    // so it is the limit of three targets that leaves the last one out.
    CSpell* spell = MakeSpell(kPlainKind, 0, 3, 8.0f, kSlow);
    world.CastSpell(*spell, nullptr, {20.0f, 20.0f, 0.0f}, dead, dead->localPosition, 0);
    EXPECT_EQ(VisualTargets(), (std::vector<int32_t>{near1->GetKey(), near2->GetKey(), near3->GetKey()}));
}

// A given living target goes first, however far from the point.
TEST_F(WorldServicesTest, AMultiTargetCastTakesTheGivenTargetFirst) {
    CUnit* given = MakeUnit("townsman", {26.0f, 20.0f, 0.0f}, 3);
    CUnit* close = MakeUnit("townsman", {20.5f, 20.0f, 0.0f}, 3);
    // The given unit is 6 units from the point and the other half a unit. By distance alone the
    // order would be reversed; as it is, the given one takes the first of the two places and the
    // nearest fills the second.
    CSpell* spell = MakeSpell(kPlainKind, 0, 2, 10.0f, kSlow);
    world.CastSpell(*spell, nullptr, {20.0f, 20.0f, 0.0f}, given, {20.0f, 20.0f, 0.0f}, 0);
    EXPECT_EQ(VisualTargets(), (std::vector<int32_t>{given->GetKey(), close->GetKey()}));
}

TEST_F(WorldServicesTest, AGroundSpellCastsAtThePointThenAtTheNearestUnit) {
    CUnit* near1 = MakeUnit("townsman", {21.0f, 20.0f, 0.0f}, 3);
    MakeUnit("townsman", {25.0f, 20.0f, 0.0f}, 3);
    // Of the two targets allowed, the point itself uses up the first and the unit one unit away
    // the second. The unit at distance 5 is within the radius but gets nothing.
    CSpell* spell = MakeSpell(kPlainKind, SpellFlagAtPoint, 2, 10.0f, kSlow);
    EXPECT_TRUE(world.CastSpell(*spell, nullptr, {20.0f, 28.0f, 0.0f}, nullptr, {20.0f, 20.0f, 0.0f}, 0));
    // List order matters here: entry 0 is the cast at the given point, entry 1 the one at the
    // unit's spot.
    ASSERT_EQ(world.GetSpellVisuals().size(), 2u);
    EXPECT_FLOAT_EQ(world.GetSpellVisuals()[0]->targetPoint.x, 20.0f);
    // A ground spell lands on the unit's spot, not on the unit.
    EXPECT_EQ(VisualTargets(), (std::vector<int32_t>{-1, -1}));
    EXPECT_FLOAT_EQ(world.GetSpellVisuals()[1]->targetPoint.x, near1->localPosition.x);
}

// A caster without a player reaches only units it sees or its allies.
TEST_F(WorldServicesTest, ACasterWithoutPlayerReachesOnlyWhatItSeesOrItsAllies) {
    world.zoneKind = ZoneKindGame;
    // The unit has the number 2 but no player object was added for it, which is the case this test
    // is about.
    CUnit* caster = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f}, 2);
    CUnit* stranger = MakeUnit("townsman", {21.0f, 20.0f, 0.0f}, 3);
    CSpell* spell = MakeSpell(kPlainKind, 0, 2, 10.0f, kSlow);
    // Row 3, bit 2 says whether player 3 counts player 2 as an ally. It is cleared here and set
    // again below, so that this one bit is all that differs between the two casts.
    world.GetRelationTable().allied[3] &= ~(1u << 2);
    world.CastSpell(*spell, caster, caster->localPosition, nullptr, {21.0f, 20.0f, 0.0f}, 0);
    const std::vector<int32_t> before = VisualTargets();
    // Only the stranger's key is counted, because the cast is free to pick another unit in range,
    // such as the caster itself.
    EXPECT_EQ(std::count(before.begin(), before.end(), stranger->GetKey()), 0)
        << "the stranger is neither seen nor an ally";

    world.GetRelationTable().allied[3] |= 1u << 2;
    world.CastSpell(*spell, caster, caster->localPosition, nullptr, {21.0f, 20.0f, 0.0f}, 0);
    const std::vector<int32_t> targets = VisualTargets();
    // The visuals of the first cast may still be in the list. As none of them aimed at the
    // stranger, the single hit must come from the second.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), stranger->GetKey()), 1);
}

TEST_F(WorldServicesTest, AnAttackSpellOnAUnitTurnsTheVictimHostileToTheCaster) {
    world.zoneKind = ZoneKindGame;
    CUnit* caster = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f}, 2);
    CUnit* victim = MakeUnit("townsman", {23.0f, 20.0f, 0.0f}, 3);
    // The victim starts out without an alliance to the caster, and both change marks are cleared
    // because making the units or setting them up could have left them on.
    world.GetRelationTable().allied[3] &= ~(1u << 2);
    victim->flags &= ~CUnit::FlagRelationsChanged;
    caster->flags &= ~CUnit::FlagRelationsChanged;
    // The counter-check comes first: the same caster, victim and call with a kind that is no
    // attack must leave both the mark and the relation alone. Turning the order round would spoil
    // it, since the victim would already be hostile.
    CSpell* calm = MakeSpell(kPlainKind, 0, 1, 0.0f, kSlow);
    world.CastSpell(*calm, caster, caster->localPosition, victim, victim->localPosition, 0);
    EXPECT_FALSE(victim->flags & CUnit::FlagRelationsChanged);
    EXPECT_FALSE(victim->IsHostileTo(*caster));

    // Kind 19 counts as an attack. The change is marked on both units, although it is the victim's
    // attitude that is checked.
    CSpell* bolt = MakeSpell(19, 0, 1, 0.0f, kSlow);
    world.CastSpell(*bolt, caster, caster->localPosition, victim, victim->localPosition, 0);
    EXPECT_TRUE(victim->flags & CUnit::FlagRelationsChanged);
    EXPECT_TRUE(caster->flags & CUnit::FlagRelationsChanged);
    EXPECT_TRUE(victim->IsHostileTo(*caster));
}

// Deleting a cast's target ends the cast; deleting its caster lets it go on without one.
TEST_F(WorldServicesTest, DeletingACastsTargetEndsItDeletingItsCasterDoesNot) {
    world.zoneKind = ZoneKindGame;
    CUnit* caster = MakeUnit("townsman", {10.0f, 10.0f, 0.0f});
    CUnit* target = MakeUnit("townsman", {18.0f, 10.0f, 0.0f}, 3);
    CUnit* other = MakeUnit("townsman", {10.0f, 18.0f, 0.0f}, 3);
    CSpell* spell = MakeSpell(kPlainKind, 0, 1, 0.0f, kSlow);
    // Two casts share one caster but have different targets, so deleting one target must end
    // exactly one of them.
    world.CastSpell(*spell, caster, caster->localPosition, target, target->localPosition, 0);
    world.CastSpell(*spell, caster, caster->localPosition, other, other->localPosition, 0);
    ASSERT_EQ(world.GetSpellVisuals().size(), 2u);

    // The cast goes during the deletion itself; the world is not stepped before the check.
    world.DeleteObject(target->GetKey());
    ASSERT_EQ(world.GetSpellVisuals().size(), 1u);
    EXPECT_EQ(VisualTargets(), (std::vector<int32_t>{other->GetKey()}));

    world.DeleteObject(caster->GetKey());
    ASSERT_EQ(world.GetSpellVisuals().size(), 1u);
    // The caster's reference falls back to -1 while the target stays, so code that steps a cast
    // has to cope with a caster that has gone.
    EXPECT_EQ(world.GetSpellVisuals()[0]->caster.GetKey(), -1);
    EXPECT_EQ(VisualTargets(), (std::vector<int32_t>{other->GetKey()}));
}

// The world steps its casts every tick, after the effects, and lets a finished one go.
TEST_F(WorldServicesTest, TheWorldStepsItsCastsUntilTheyFinish) {
    CSpell* spell = MakeSpell(kPlainKind, 0, 1, 0.0f, kSlow);
    world.CastSpell(*spell, nullptr, {10.0f, 10.0f, 0.0f}, nullptr, {14.0f, 10.0f, 0.0f}, 0);
    ASSERT_EQ(world.GetSpellVisuals().size(), 1u);
    // A plain pointer without a reference: it is good only while the world's list holds the cast,
    // so it is not read again once the loop below may have let it go.
    const CSpellVisual* visual = world.GetSpellVisuals()[0].Get();
    const int32_t lingering = visual->timer;
    world.StepWorld(false);
    ASSERT_EQ(world.GetSpellVisuals().size(), 1u);
    EXPECT_EQ(visual->timer, lingering - 1);
    // The bound is there to end the loop if a cast never finishes; the check after it would then
    // fail instead of the test hanging.
    for (int32_t tick = 0; tick < lingering + 2 && !world.GetSpellVisuals().empty(); ++tick)
        world.StepWorld(false);
    EXPECT_TRUE(world.GetSpellVisuals().empty());
}

// A cast's record in a save keeps its caster, target point, cast flag and spell; a short one is refused.
TEST_F(WorldServicesTest, ASpellVisualKeepsItsCastInASaveAndRefusesAShortRecord) {
    CUnit* caster = MakeUnit("townsman", {10.0f, 10.0f, 0.0f});
    CSpell* spell = MakeSpell(kPlainKind, SpellFlagNotHumans, 1, 2.0f, kSlow);
    spell->manaCost = 6.5f;
    // This visual is made by hand and never enters the world's list, so its reference pointer is
    // what keeps it alive.
    CRefPtr<CSpellVisual> visual(new CSpellVisual);
    visual->Init(&world, *spell, caster, {10.0f, 10.0f, 0.0f}, nullptr, {14.0f, 10.0f, 0.3f}, 3);
    // One step before saving moves the cast on from where Init left it, so state and timer are
    // compared for a cast under way.
    ASSERT_EQ(visual->Segment(), 1);
    CMemoryStream stream;
    visual->Save(stream);

    stream.Seek(0);
    CRefPtr<CSpellVisual> read(new CSpellVisual);
    ASSERT_TRUE(read->Load(stream, &world)) << read->GetLoadError();
    // Reading must use up exactly the bytes that were written; stopping short or running over
    // would put whatever follows in a stream out of step.
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
    // The very same unit comes back, found in the world passed to Load and not built anew from the
    // record.
    EXPECT_EQ(read->caster.Get(), caster);
    EXPECT_EQ(read->target.GetKey(), -1);
    // Init was given 3, and the loaded cast starts at 0 instead. The spell's own flags, checked
    // below, do survive.
    EXPECT_EQ(read->castFlag, 0) << "the cast flag is not part of the record";
    EXPECT_FLOAT_EQ(read->targetPoint.x, 14.0f);
    EXPECT_EQ(read->state, visual->state);
    EXPECT_EQ(read->timer, visual->timer);
    EXPECT_EQ(read->spell.GetKindWord(), spell->GetKindWord());
    EXPECT_EQ(read->spell.flags, spell->flags);
    EXPECT_FLOAT_EQ(read->spell.manaCost, 6.5f);

    // The cuts are an empty stream, one that ends early, and one that lacks only its last byte.
    // The last is the hardest: nearly everything has been read by then, yet the visual must still
    // be left without a world.
    for (const int32_t cut : {0, 10, stream.GetLength() - 1}) {
        SCOPED_TRACE(cut);
        CMemoryStream shortStream;
        shortStream.Write(stream.GetBuffer(), cut);
        shortStream.Seek(0);
        CRefPtr<CSpellVisual> refused(new CSpellVisual);
        EXPECT_FALSE(refused->Load(shortStream, &world));
        EXPECT_FALSE(refused->GetLoadError().empty());
        EXPECT_EQ(refused->world, nullptr) << "nothing is taken over";
    }
}

// ---- Alarms -------------------------------------------------------------------------------

TEST_F(WorldServicesTest, AForcedAlarmZeroSilencesEverySlotAndAnUnforcedOneChangesNoSoundingSlot) {
    CUnit* guard = MakeUnit("town_guard", {10.0f, 10.0f, 0.0f}, 2);
    // Slot 0 is left out. Each other slot gets its own number as x, so a later look at a slot
    // shows whether its first alarm is still the one in place.
    for (int32_t slot = 1; slot < CWorldServer::kAlarmSlots; ++slot)
        world.InvokeAlarm(slot, {static_cast<float>(slot), 1.0f, 0.0f}, false);
    // The first alarms were raised at tick 0, so a slot that was written again can be told by its
    // 50.
    world.tickCounter = 50;

    // Not forced: a sounding slot keeps its tick and place, and nobody is woken.
    world.DeleteObject(guard->GetKey());
    // This guard is made after the first alarms so that they cannot have woken it. The next line
    // makes sure it really starts out asleep.
    CUnit* sleeper = MakeUnit("town_guard", {12.0f, 10.0f, 0.0f}, 2);
    ASSERT_FALSE(world.GetAIActiveUnits().Contains(sleeper->GetKey()));
    world.InvokeAlarm(2, {40.0f, 40.0f, 0.0f}, false);
    EXPECT_EQ(world.alarms[2].x, 2.0f);
    EXPECT_EQ(world.alarms[2].tick, 0);
    EXPECT_FALSE(world.GetAIActiveUnits().Contains(sleeper->GetKey()));

    // Alarm 0 is special: forced, it takes its own place and tick, switches off the slots from 1
    // up, and wakes the guard that the unforced alarm left asleep.
    world.InvokeAlarm(0, {7.0f, 8.0f, 0.0f}, true);
    EXPECT_EQ(world.alarms[0].active, 1);
    EXPECT_EQ(world.alarms[0].tick, 50);
    EXPECT_EQ(world.GetAlarmPosition(0).x, 7.0f);
    for (int32_t slot = 1; slot < CWorldServer::kAlarmSlots; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(world.alarms[static_cast<size_t>(slot)].active, 0);
    }
    EXPECT_TRUE(world.GetAIActiveUnits().Contains(sleeper->GetKey()));

    world.InvokeAlarm(3, {1.0f, 1.0f, 0.0f}, true);
    world.InvokeAlarm(3, {9.0f, 9.0f, 0.0f}, true);
    EXPECT_EQ(world.alarms[3].x, 9.0f) << "force changes a sounding slot";
    world.InvokeAlarm(5, {1.0f, 1.0f, 0.0f}, true);
    // -1 is no slot at all. Even when forced, neither this call nor the one before it may disturb
    // alarm 0, which has to be sounding still.
    world.InvokeAlarm(-1, {1.0f, 1.0f, 0.0f}, true);
    EXPECT_EQ(world.alarms[0].active, 1);
}

// ---- Items --------------------------------------------------------------------------------

TEST_F(WorldServicesTest, ConsumeItemBooksAMembersItemOnThePartyStock) {
    CUnit* unit = MakeUnit("townsman", {10.0f, 10.0f, 0.0f});
    // The unit now has a player, but it is not yet entered in that player's party; that difference
    // is what the second step below turns on.
    CPlayer* player = GivePlayer(unit, 0);
    CItem* potion = MakeItem("healing potion");
    potion->count = 3;
    // The party's own item is the one returned here, and the counts are checked on it, not on the
    // item handed in.
    CItem* stock = player->party.AddItem(potion, true, false);
    ASSERT_NE(stock, nullptr);

    CItem* loose = MakeItem("healing potion");
    loose->count = 2;
    world.ConsumeItem(unit, loose);
    EXPECT_EQ(loose->count, 1);
    EXPECT_EQ(stock->count, 3) << "no owner reference: only the item itself";

    // The reference ties the loose item to the stock by key. It is not enough by itself: the using
    // unit must also be a member of the party.
    loose->ownerRef = CItemOwnerRef{stock->GetKey()};
    world.ConsumeItem(unit, loose);
    EXPECT_EQ(stock->count, 3) << "the unit is no member of the party";

    player->party.AddMember("hero", "townsman", "Hero")->unitKey = unit->GetKey();
    // The call before took the last one, so the count is set back to 2. This time both go down
    // together, the loose item to 1 and the stock from 3 to 2.
    loose->count = 2;
    world.ConsumeItem(unit, loose);
    EXPECT_EQ(loose->count, 1);
    EXPECT_EQ(stock->count, 2);

    // Used up, both stay empty rather than owing items.
    loose->count = 0;
    // Both counts start at zero to show that using an empty item stops there and does not run to
    // -1.
    stock->count = 0;
    world.ConsumeItem(unit, loose);
    EXPECT_EQ(loose->count, 0);
    EXPECT_EQ(stock->count, 0);
    // These are the two references the test got from MakeItem. The stock is the party's and is not
    // released here.
    for (CItem* item : {potion, loose})
        item->Release();
}

TEST_F(WorldServicesTest, CreateObjectFromPackedIdCopiesTheItemAndTicksOneThatRecharges) {
    CItem* wand = MakeItem("wand.oak");
    // At 4 of 10 the wand is below its maximum, which makes the copy one that recharges and puts
    // it in the ticking list. The wand itself is not added.
    wand->maxCharge = 10.0f;
    wand->charge = 4.0f;
    CItem* copy = world.CreateObjectFromPackedId(wand);
    ASSERT_NE(copy, nullptr);
    // The copy is an object of its own under a new key, but it keeps the record word and the
    // charge reached so far.
    EXPECT_NE(copy->GetKey(), wand->GetKey());
    EXPECT_EQ(copy->GetRecordWord(), wand->GetRecordWord());
    EXPECT_EQ(copy->charge, 4.0f);
    EXPECT_EQ(world.GetTickingItems(), std::vector<CItem*>{copy});

    wand->charge = 10.0f;
    CItem* full = world.CreateObjectFromPackedId(wand);
    ASSERT_NE(full, nullptr);
    // The second copy starts at 10 of 10 and has nothing to regain, so the list still holds only
    // the first.
    EXPECT_EQ(world.GetTickingItems().size(), 1u);
    EXPECT_EQ(world.CreateObjectFromPackedId(nullptr), nullptr);
    for (CItem* item : {wand, full})
        item->Release();
}

// ---- Loot ---------------------------------------------------------------------------------

// A hero who fell in a network game leaves a bundle: only the bundle is looted from its corpse.
TEST_F(WorldServicesTest, ACorpseThatDiedInANetworkGameYieldsOnlyItsBundle) {
    CUnit* corpse = MakeUnit("townsman", {10.0f, 10.0f, 0.0f});
    CUnit* looterUnit = MakeUnit("townsman", {11.0f, 10.0f, 0.0f});
    CPlayer* looter = GivePlayer(looterUnit, 1);
    corpse->SetDead(1);
    // This flag, set on top of being dead, makes Loot look for a bundle and leave the backpack out
    // of it.
    corpse->flags |= CWorldServer::kDiedInNetworkGameFlag;
    corpse->AddBackpackItem(MakeItem("wolf pelt"));

    EXPECT_FALSE(world.Loot(corpse, looter)) << "no bundle: nothing, whatever it carries";
    EXPECT_EQ(corpse->backpack.size(), 1u);

    std::vector<CBaseObject*> lost{MakeItem("healing potion"), MakeItem("fire scroll")};
    world.AddLootBundle(corpse->GetKey(), 40, lost);
    // The test's references can go at once, since the bundle took its own. The pointers in the
    // vector are kept for the comparison after the looting.
    for (CBaseObject* item : lost)
        item->Release(); // the bundle holds its own
    ASSERT_EQ(world.GetLootBundles().size(), 1u);
    EXPECT_EQ(world.GetLootBundles()[0].owner, -1) << "no session server";
    EXPECT_TRUE(world.IsLootableBy(corpse->GetKey(), looterUnit->GetKey()));
    // Having a bundle is what counts: the looter's own unit has none, so it is not lootable.
    EXPECT_FALSE(world.IsLootableBy(looterUnit->GetKey(), looterUnit->GetKey()));
    EXPECT_EQ(world.GetLootableUnits(looterUnit->GetKey()), std::vector<int32_t>{corpse->GetKey()});

    const int32_t moneyBefore = looter->party.money;
    EXPECT_TRUE(world.Loot(corpse, looter));
    EXPECT_EQ(looter->party.money, moneyBefore + 40);
    // Pointers are compared, so the same two items change hands in the same order, not copies of
    // them.
    EXPECT_EQ(looter->GetReceivedItems(), lost);
    EXPECT_TRUE(world.GetLootBundles().empty());
    EXPECT_EQ(corpse->backpack.size(), 1u) << "the corpse's own things stay";
    // The bundle was removed with the first looting, so money and items cannot be taken twice.
    EXPECT_FALSE(world.Loot(corpse, looter));
}

TEST_F(WorldServicesTest, LootIsRefusedWithoutPlayerOrFromALivingPlayersUnit) {
    CUnit* member = MakeUnit("townsman", {10.0f, 10.0f, 0.0f});
    CPlayer* owner = GivePlayer(member, 2);
    member->AddBackpackItem(MakeItem("wolf pelt"));
    EXPECT_FALSE(world.Loot(member, nullptr));
    // Being the unit's own player does not help while it lives. The pelt checked afterwards shows
    // that a refusal takes nothing.
    EXPECT_FALSE(world.Loot(member, owner));
    EXPECT_EQ(member->backpack.size(), 1u);
}

// A bundle whose corpse is gone is not offered; clearing the world lets its items go.
TEST_F(WorldServicesTest, LootableUnitsListOnlyCorpsesStillInTheWorld) {
    CUnit* corpse = MakeUnit("townsman", {10.0f, 10.0f, 0.0f});
    CItem* pelt = MakeItem("wolf pelt");
    world.AddLootBundle(corpse->GetKey(), 0, {pelt});
    // No object has this key, so the bundle exists in the world's list but is passed over when
    // lootable units are asked for. The bundle above is listed although it holds no money.
    world.AddLootBundle(987654, 5, {});
    EXPECT_EQ(world.GetLootableUnits(1), std::vector<int32_t>{corpse->GetKey()});
    // The count includes one reference of the bundle and one of the test. Clearing the world drops
    // the first; the second keeps the pelt alive to be looked at.
    const int32_t refs = pelt->refCount;
    world.ClearWorld();
    EXPECT_TRUE(world.GetLootBundles().empty());
    EXPECT_EQ(pelt->refCount, refs - 1);
    pelt->Release();
}

// ---- Zone exits, clock and sun ------------------------------------------------------------

TEST_F(WorldServicesTest, ZoneExitsKeepThoseThatLeadSomewhere) {
    std::vector<CZoneExit> exits(3);
    exits[0].target = "forest";
    exits[0].entrance = 2;
    exits[1].target = "";
    exits[2].target = "none";
    exits[2].entrance = -1;
    // Only the exit with the empty target is dropped, and the list closes up: what was index 2 is
    // afterwards found at index 1. The word "none" counts as a target, and there an entrance of -1
    // is accepted.
    world.SetZoneExits(exits);
    ASSERT_EQ(world.GetZoneExits().size(), 2u);
    std::string zone;
    // No exit above uses -7, so the 2 read below must have been written by the call.
    int32_t entrance = -7;
    EXPECT_TRUE(world.GetZoneExit(0, zone, entrance));
    EXPECT_EQ(zone, "forest");
    EXPECT_EQ(entrance, 2);
    EXPECT_TRUE(world.GetZoneExit(1, zone, entrance));
    EXPECT_EQ(zone, "none");
    // Index 2 was valid in the vector passed in but is one past the end of the kept list. A failed
    // lookup must leave the caller's string as it was.
    for (const int32_t outside : {-1, 2}) {
        zone = "kept";
        EXPECT_FALSE(world.GetZoneExit(outside, zone, entrance));
        EXPECT_EQ(zone, "kept");
    }

    // An entrance of -1 with a real target such as "forest" is a fatal error, though the same
    // number passed with "none" above.
    exits[0].entrance = -1;
    const std::string text = FatalTextOf([&] { world.SetZoneExits(exits); });
    EXPECT_NE(text.find("Wrong entrance number in zone exits data"), std::string::npos) << text;
}

// The exits belong to the zone: the next zone (the main menu has none of its
// own) must not offer the last zone's exits.
TEST_F(WorldServicesTest, ZoneExitsGoWithTheZone) {
    const struct {
        const char* what;
        std::function<void()> close;
    } rows[] = {
        {"ClearWorld", [&] { world.ClearWorld(); }},
        {"CloseZone", [&] { world.CloseZone(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The exits are set afresh for each row, because the row before has just cleared them.
        std::vector<CZoneExit> exits(1);
        exits[0].target = "forest";
        exits[0].entrance = 0;
        world.SetZoneExits(exits);
        ASSERT_EQ(world.GetZoneExits().size(), 1u);
        row.close();
        EXPECT_TRUE(world.GetZoneExits().empty());
        std::string zone;
        int32_t entrance = 0;
        EXPECT_FALSE(world.GetZoneExit(0, zone, entrance));
    }
}

TEST_F(WorldServicesTest, ClockAndSunChangesAreOwedToEveryPlayer) {
    CPlayer* player = world.AddPlayer(0);
    ASSERT_NE(player, nullptr);
    const struct {
        const char* what;
        std::function<void()> change;
        int32_t bit;
    } rows[] = {
        {"time", [&] { world.SetTime(9.0f); }, NotifyClock},
        {"day length", [&] { world.SetDayLength(2.0f); }, NotifyClock},
        {"sun", [&] { world.SetSunLight({0.0f, 1.0f, 0.0f}, 3.0f); }, NotifySunLight},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Cleared before each change so that the exact comparison below proves two things: the
        // expected bit is set, and no other came with it.
        player->notificationFlags = 0;
        row.change();
        EXPECT_EQ(player->notificationFlags, row.bit);
    }
    float hour = 0.0f;
    float dayLength = 0.0f;
    world.GetTime(hour, dayLength);
    // The hour was set before the day length, so this also shows that changing the length of the
    // day leaves the time of day where it was.
    EXPECT_NEAR(hour, 9.0f, 1e-3f);
    EXPECT_NEAR(dayLength, 2.0f, 1e-3f);
    // The level was given as 3 and is held at 1.
    EXPECT_EQ(world.sunLevel, 1.0f) << "clamped";
}
