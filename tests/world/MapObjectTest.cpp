/*
 * Checks the map object base class: set-up, change marking, size effects, companions, saved state,
 * update records and counted holders. A shared fixture links a test world with an object manager
 * that creates recording objects, so a test acts on an object and then compares its fields, its
 * channel mask and the ordered list of hooks it called. Saved-state tests write to a memory stream
 * and read back into a second object, or damage the bytes first. Update tests add a sender with a
 * server companion and a receiver with a client companion, and pass records between them. Objects
 * must come from the fixture after its set-up, because they are registered with its manager, and
 * saved state also needs a companion attached before writing or reading.
 */
#include "world/MapObject.h"

#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectServer.h"
#include "world/ObjectPtr.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A plain map object that records the hooks the base calls on it.
class CTestMapObject : public CMapObject {
public:
    const char* GetClassName() const override { return "CTestMapObject"; }
    EClassId GetClassId() const override { return EClassId::Tree; }
    int RecalculateStats(bool full) override {
        calls.push_back(full ? "recalc full" : "recalc");
        return 1;
    }
    void SetHeld(bool held) override { calls.push_back(held ? "held" : "freed"); }
    void OnEffectsChanged() override { calls.push_back("effects"); }
    // Records the call and then still runs the base version, so tests can check both the order of
    // hooks and the resulting morph parameters.
    void UpdateSpellEffects() override {
        calls.push_back("size");
        CMapObject::UpdateSpellEffects();
    }
    void OnHealthChanged() override { ++healthChanges; }

    // Hook names in call order. Tests compare the whole list, so an extra, missing or reordered
    // hook fails them.
    std::vector<std::string> calls;
    // Counted apart from the call list, so that health notices don't show up in the hook sequences
    // the effect tests compare.
    int healthChanges = 0;
};

// Creates the recording object for whatever kind code is asked for. The downcast in NewObject
// relies on this.
class CTestObjectManager : public CMapObjectManager {
public:
    CBaseObject* CreateInstant(ETypeID /*kindCode*/) override { return new CTestMapObject; }
};

// A world that stores received positions as the client world does.
class CTestWorld : public CWorld {
public:
    // The four height queries give the same number, so expected heights hold whichever of them the
    // object asks for.
    float GetTerrainHeight(float, float) override { return terrain; }
    float GetSurfaceHeight(float, float) override { return terrain; }
    float GetWalkHeight(float, float) override { return terrain; }
    float GetSurfaceWalkHeight(float, float) override { return terrain; }
    const char* GetClassName() const override { return "CTestWorld"; }
    EClassId GetClassId() const override { return EClassId::WorldClient; }
    CMapObjectManager* GetMapObjectManager() override { return objects; }
    // Stores the position as given and counts the call, which lets update tests tell a placement
    // that was received from one that was not sent.
    void MoveObject(CMapObject* object, const CVector3& position) override {
        ++moves;
        object->localPosition = position;
    }

    float terrain = 0.0f;
    // Not owned. It points at the fixture's manager and stays null until SetUp assigns it.
    CMapObjectManager* objects = nullptr;
    int moves = 0;
};

// A client-side companion that records what its host forwards.
class CRecordingCompanion : public CMapObjectSpecific {
public:
    // Takes the kind that marks a map-object companion, the same one NewServerCompanion assigns,
    // so the two sorts differ by class and not by kind.
    CRecordingCompanion() { kind = CMapObject::kMapSpecificKind; }
    const char* GetClassName() const override { return "CRecordingCompanion"; }
    EClassId GetClassId() const override { return EClassId::MapObjectClientSpecific; }
    // Without a host the answer is 0. With one, it reads the host's packed vitals, not a copy of
    // its own.
    int IsDead() override { return host && host->vitals.health <= 0 ? 1 : 0; }
    int IsBodyDestroyed() override { return 0; }
    void SetState(int32_t value) override { states.push_back(value); }
    void OnSpellEffectsChanged(int32_t firstUpdate) override { effectNotices.push_back(firstUpdate); }

    std::vector<int32_t> states;
    // Holds the first-update argument of each notice: 1 after a record read in mode 0, and 0 after
    // a later one.
    std::vector<int32_t> effectNotices;
};

// Builds an effect from the three values tests vary most. The remaining fields keep the defaults
// of the struct, and tests that need them set them afterwards.
SActiveEffect Effect(uint8_t kind, int32_t value = 0, float power = 0.0f) {
    SActiveEffect effect;
    effect.kind = kind;
    effect.value = value;
    effect.power = power;
    return effect;
}

class MapObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The world must know its manager before objects are registered, since holders later look
        // keys up through the world.
        world.objects = &objects;
        objects.Create(&world);
    }

    // A registered object (one reference held by the test).
    CTestMapObject* NewObject(ETypeID kindCode = 82) {
        // The cast is valid because CreateInstant of the test manager makes nothing but
        // CTestMapObject.
        auto* object = static_cast<CTestMapObject*>(objects.RegisterInstant(kindCode));
        // SetChanged writes the update stamp just for referenced objects, so a count of zero here
        // would change what the stamp tests see.
        object->refCount = 1;
        return object;
    }
    CMapObjectServer* NewServerCompanion() {
        // Each companion sits in its own allocation, so the returned raw pointer stays valid when
        // the vector grows. The reference named made is used up before the next insertion.
        auto& made = serverCompanions.emplace_back(std::make_unique<CMapObjectServer>());
        made->Create();
        made->kind = CMapObject::kMapSpecificKind;
        made->refCount = 1; // the test's own reference outlives the host's
        return made.get();
    }
    // Needs no kind assignment, as the constructor of the recording companion sets it. The
    // starting count of 1 again belongs to the test, so attaching raises it to 2 and detaching
    // never brings it to zero.
    CRecordingCompanion* NewClientCompanion() {
        auto& made = clientCompanions.emplace_back(std::make_unique<CRecordingCompanion>());
        made->refCount = 1;
        return made.get();
    }

    CTestWorld world;
    std::vector<std::unique_ptr<CMapObjectServer>> serverCompanions;
    std::vector<std::unique_ptr<CRecordingCompanion>> clientCompanions;
    // Declared last: its objects let go of their companions first.
    CTestObjectManager objects;
};

// ---- Set-up ----

TEST_F(MapObjectTest, CreateLeavesTheDocumentedStartingState) {
    CTestMapObject* object = NewObject();
    object->effects = {Effect(3)};
    object->name = "old";
    object->motionFactor = 3.0f;
    object->checkCountdown = 99;
    object->baseMorph[1] = 2.0f;
    object->vitals.health = 7;
    object->SetChanged(2);
    // Attaching takes the companion's count from 1 to 2. Create must give that reference back and
    // clear the host link, which the checks below see as 1 and null.
    object->SetSpecific(NewServerCompanion());

    // Called on an object that was already in use, so each field dirtied above has to be reset,
    // not just left at its constructed value.
    object->Create();
    EXPECT_TRUE(object->effects.empty());
    EXPECT_TRUE(object->name.empty());
    EXPECT_EQ(object->motionFactor, 1.0f);
    EXPECT_EQ(object->checkCountdown, 5);
    EXPECT_EQ(object->baseMorph[1], 0.0f);
    EXPECT_EQ(object->vitals.health, 0);
    // SetChanged(2) ran while the object was referenced, so the stamp had been overwritten and has
    // to return to -1.
    EXPECT_EQ(object->updateStamp, -1);
    EXPECT_EQ(object->GetChangedChannels(), 0u);
    EXPECT_EQ(object->GetSpecific(), nullptr);
    EXPECT_EQ(serverCompanions[0]->refCount, 1);
    EXPECT_EQ(serverCompanions[0]->host, nullptr);
    EXPECT_EQ(object->GetUpdateBlock().GetChannelCount(), CMapObject::kBaseChannelCount);
}

// ---- Changed channels ----

TEST_F(MapObjectTest, SetChangedMarksTheChannelAndStampsHeldObjects) {
    // A recognisable counter value, so the stamp checked below can only have come from the world.
    world.updateCounter = 41;
    CTestMapObject* object = NewObject();
    object->SetChanged(3);
    EXPECT_EQ(object->GetChangedChannels(), 1u << 3);
    EXPECT_NE(object->flags & ObjectFlagChanged, 0u);
    EXPECT_EQ(object->updateStamp, 41);
}

// A negative channel means "changed, but no particular channel": the flag and stamp are set while
// the mask stays 0. The number must not reach a shift, which would be undefined for a negative
// count.
TEST_F(MapObjectTest, NegativeChannelSetsFlagAndStampButNoBit) {
    world.updateCounter = 7;
    CTestMapObject* object = NewObject();
    object->SetChanged(-1);
    EXPECT_EQ(object->GetChangedChannels(), 0u);
    EXPECT_NE(object->flags & ObjectFlagChanged, 0u);
    EXPECT_EQ(object->updateStamp, 7);
}

TEST_F(MapObjectTest, UnreferencedObjectGetsNoStamp) {
    world.updateCounter = 7;
    CTestMapObject* object = NewObject();
    // With no reference held, the channel bit is still set but the stamp keeps its starting -1 and
    // does not become 7.
    object->refCount = 0;
    object->SetChanged(1);
    EXPECT_EQ(object->GetChangedChannels(), 1u << 1);
    EXPECT_EQ(object->updateStamp, -1);
    // Gives the object back the reference NewObject set, so teardown meets the same count as in
    // the other tests.
    object->refCount = 1;
}

// Channel 16 lies just past the mask and 1000 far past it. Both must be turned away before the
// shift, because shifting by 1000 is undefined and could set an arbitrary bit.
TEST_F(MapObjectTest, ChannelsBeyondTheMaskMarkNothing) {
    CTestMapObject* object = NewObject();
    object->SetChanged(16);
    object->SetChanged(1000);
    EXPECT_EQ(object->GetChangedChannels(), 0u);
}

// ---- Size effects ----

struct SSizeRow {
    // Becomes the suffix of the generated test name, so it must be unique within the table and
    // made of letters and digits.
    const char* name;
    // Effect kinds in list order. Repeats are kept, since one row checks that they count once.
    std::vector<uint8_t> kinds;
    // Decides whether the third parameter follows an ordinary size effect: it does for 82 and does
    // not for 50.
    ETypeID kindCode;
    float base;
    float expected[3];
};

class MapObjectSizeTest : public MapObjectTest, public ::testing::WithParamInterface<SSizeRow> {};

// Puts effects straight into the list instead of calling AddSpellEffect, so that the size rule
// runs once, alone, and the morph channel is the single one marked.
TEST_P(MapObjectSizeTest, MorphParametersFollowTheSizeEffects) {
    const SSizeRow& row = GetParam();
    CTestMapObject* object = NewObject(row.kindCode);
    object->baseMorph[0] = object->baseMorph[1] = object->baseMorph[2] = row.base;
    for (uint8_t effectKind : row.kinds)
        object->effects.push_back(Effect(effectKind));
    object->UpdateSpellEffects();
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(object->morphParams[i], row.expected[i]) << "parameter " << i;
    // Holds for the row without effects too: recomputing marks the morph channel even when the
    // result equals the base.
    EXPECT_EQ(object->GetChangedChannels(), 1u << UpdateChannelMorph);
}

// The rows fit one signed sum: 29 and 37 add 0.4, 30 and 38 subtract 0.4, each kind counted once.
// The sum is added to the first and third parameters, to the first alone for kind code 50, and to
// all three once 37 or 38 is present. So 29 with 37 gives 1.0 + 0.8 = 1.8 throughout, 29 with 38
// sums to 0 and leaves even the middle one alone, and 30 with 38 on a base of 0.5 gives -0.3,
// which is clamped to 0.
INSTANTIATE_TEST_SUITE_P(Effects, MapObjectSizeTest,
                         ::testing::Values(SSizeRow{"noEffectKeepsBase", {}, 82, 1.0f, {1.0f, 1.0f, 1.0f}},
                                           SSizeRow{"growWidensFirstAndThird", {29}, 82, 1.0f, {1.4f, 1.0f, 1.4f}},
                                           SSizeRow{
                                               "growOnNarrowKindWidensFirstOnly", {29}, 50, 1.0f, {1.4f, 1.0f, 1.0f}},
                                           SSizeRow{"shrink", {30}, 82, 1.0f, {0.6f, 1.0f, 0.6f}},
                                           SSizeRow{"growAndShrinkCancel", {29, 30}, 82, 1.0f, {1.0f, 1.0f, 1.0f}},
                                           SSizeRow{"bigGrowAllThree", {37}, 82, 1.0f, {1.4f, 1.4f, 1.4f}},
                                           SSizeRow{"growAndBigShrinkCancel", {29, 38}, 82, 1.0f, {1.0f, 1.0f, 1.0f}},
                                           SSizeRow{"bigGrowAndGrowAdd", {29, 37}, 50, 1.0f, {1.8f, 1.8f, 1.8f}},
                                           SSizeRow{"shrinkNeverBelowZero", {30, 38}, 82, 0.5f, {0.0f, 0.0f, 0.0f}},
                                           SSizeRow{"duplicatesCountOnce", {29, 29, 29}, 82, 1.0f, {1.4f, 1.0f, 1.4f}}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Adding and clearing effects ----

TEST_F(MapObjectTest, AddingAHoldingEffectHoldsWithoutResizing) {
    CTestMapObject* object = NewObject();
    object->AddSpellEffect(Effect(25, 40));
    ASSERT_EQ(object->effects.size(), 1u);
    EXPECT_EQ(object->effects[0].value, 40);
    // The order is part of the check: stats are recalculated first, then the object is held, and
    // the general notice comes last. No "size" entry may appear for kind 25.
    EXPECT_EQ(object->calls, (std::vector<std::string>{"recalc", "held", "effects"}));
    EXPECT_EQ(object->GetChangedChannels(), 1u << UpdateChannelEffects);
}

TEST_F(MapObjectTest, AddingASizeEffectRecalculatesFullyAndResizes) {
    CTestMapObject* object = NewObject();
    object->baseMorph[0] = object->baseMorph[1] = object->baseMorph[2] = 1.0f;
    object->AddSpellEffect(Effect(29));
    // A size kind asks for the full recalculation, where kind 25 asked for the short one. Resizing
    // follows the effects notice.
    EXPECT_EQ(object->calls, (std::vector<std::string>{"recalc full", "effects", "size"}));
    // The base of 1.0 plus 0.4 for kind 29. The base morph set above stays as the starting point,
    // so a later resize does not build on 1.4.
    EXPECT_FLOAT_EQ(object->morphParams[0], 1.4f);
    EXPECT_EQ(object->GetChangedChannels(), (1u << UpdateChannelEffects) | (1u << UpdateChannelMorph));
}

TEST_F(MapObjectTest, ClearingEffectsFreesAndRestoresSize) {
    CTestMapObject* object = NewObject();
    object->baseMorph[0] = object->baseMorph[1] = object->baseMorph[2] = 1.0f;
    object->AddSpellEffect(Effect(29));
    object->AddSpellEffect(Effect(28));
    // Drops the hooks recorded while adding, so the list checked below belongs to
    // ClearSpellEffects alone.
    object->calls.clear();
    object->ClearSpellEffects();
    EXPECT_TRUE(object->effects.empty());
    // Clearing frees the object and resizes it without an "effects" entry, unlike adding.
    EXPECT_EQ(object->calls, (std::vector<std::string>{"recalc full", "freed", "size"}));
    // Recomputed from the base with an empty list, so the first parameter falls from 1.4 back to
    // 1.0.
    EXPECT_FLOAT_EQ(object->morphParams[0], 1.0f);
    EXPECT_EQ(object->HasSpellEffect(29), 0);
}

struct SPowerRow {
    const char* name;
    std::vector<SActiveEffect> effects;
    float expected;
};

class MapObjectPowerTest : public MapObjectTest, public ::testing::WithParamInterface<SPowerRow> {};

// The search starts at 0 and takes a power only if it is larger. Of 2.0 and 3.5 for kind 31 the
// answer is 3.5, the 9.0 of kind 30 is ignored, and -2.0 with -1.0 leaves 0. A caller therefore
// can't tell a missing effect from a negative one.
TEST_P(MapObjectPowerTest, PowerIsTheLargestOfTheKindFromZero) {
    CTestMapObject* object = NewObject();
    object->effects = GetParam().effects;
    EXPECT_FLOAT_EQ(object->GetSpellEffectPower(31), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Powers, MapObjectPowerTest,
    ::testing::Values(SPowerRow{"noEffect", {}, 0.0f}, SPowerRow{"otherKindOnly", {Effect(30, 0, 5.0f)}, 0.0f},
                      SPowerRow{
                          "largestOfTheKind", {Effect(31, 0, 2.0f), Effect(30, 0, 9.0f), Effect(31, 0, 3.5f)}, 3.5f},
                      SPowerRow{"allNegativeGiveZero", {Effect(31, 0, -2.0f), Effect(31, 0, -1.0f)}, 0.0f}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Companions ----

TEST_F(MapObjectTest, AttachSpecificSortsCompanionsByKind) {
    CTestMapObject* object = NewObject();
    CMapObjectServer* first = NewServerCompanion();
    CMapObjectServer* second = NewServerCompanion();
    object->AttachSpecific(first);
    EXPECT_EQ(object->GetSpecific(), first);
    EXPECT_EQ(first->host, object);
    EXPECT_EQ(first->refCount, 2);

    // Attaching a second companion replaces the first, which must lose both its host link and the
    // object's reference, or it would keep pointing at an object that no longer uses it.
    object->AttachSpecific(second);
    EXPECT_EQ(object->GetSpecific(), second);
    EXPECT_EQ(first->host, nullptr);
    EXPECT_EQ(first->refCount, 1);
    EXPECT_EQ(second->refCount, 2);

    // A companion of another kind is not the map-object companion.
    CMapObjectServer* wrongKind = NewServerCompanion();
    // Overrides the kind NewServerCompanion set. A kind that fits neither slot is left unattached,
    // so its count stays at the test's own 1 and the current companion remains.
    wrongKind->kind = 72;
    object->AttachSpecific(wrongKind);
    EXPECT_EQ(object->GetSpecific(), second);
    EXPECT_EQ(object->GetSpecific3D(), nullptr);
    EXPECT_EQ(wrongKind->refCount, 1);

    // Destroy has to let go of the companion just as a replacement does: the count returns to 1
    // and the host link to null.
    object->Destroy();
    EXPECT_EQ(second->refCount, 1);
    EXPECT_EQ(second->host, nullptr);
}

// Tries the operations with no companion, with a client one and with a server one. In the first
// two cases PackVitals returns 0 and SetVitals leaves the channel mask empty.
TEST_F(MapObjectTest, VitalsOperationsNeedTheServerCompanion) {
    CTestMapObject* object = NewObject();
    CUnitVitals vitals;
    vitals.health = 12.0f;
    object->SetVitals(vitals);
    EXPECT_EQ(object->PackVitals(), 0);
    EXPECT_EQ(object->GetChangedChannels(), 0u);

    // This companion carries the same kind as a server companion, so the kind alone can't be what
    // allows access to the server vitals.
    object->SetSpecific(NewClientCompanion());
    EXPECT_EQ(object->PackVitals(), 0);
    object->SetVitals(vitals);
    EXPECT_EQ(object->GetChangedChannels(), 0u);

    CMapObjectServer* server = NewServerCompanion();
    object->SetSpecific(server);
    // Now the values reach the companion's own vitals and the vitals channel is marked for
    // sending.
    object->SetVitals(vitals);
    EXPECT_FLOAT_EQ(server->vitals.health, 12.0f);
    EXPECT_EQ(object->GetChangedChannels(), 1u << UpdateChannelVitals);
}

// The companion keeps floats and the object 16-bit integers. 40000 is held at 32767 and -90000 at
// -32768 instead of wrapping round, and 12.5 arrives as 12.
TEST_F(MapObjectTest, PackVitalsSaturatesToSixteenBits) {
    CTestMapObject* object = NewObject();
    CMapObjectServer* server = NewServerCompanion();
    object->SetSpecific(server);
    server->vitals.health = 40000.0f;
    server->vitals.maxHealth = -90000.0f;
    server->vitals.mana = 12.5f;
    EXPECT_EQ(object->PackVitals(), 1);
    EXPECT_EQ(object->vitals.health, 32767);
    EXPECT_EQ(object->vitals.maxHealth, -32768);
    EXPECT_EQ(object->vitals.mana, 12);
}

TEST_F(MapObjectTest, ClearVitalsKindsZeroesOnlyTheBases) {
    CTestMapObject* object = NewObject();
    CMapObjectServer* server = NewServerCompanion();
    object->SetSpecific(server);
    // The first number of each pair is the base and the second the current value. Different
    // non-zero numbers show which of the two was cleared.
    for (auto& pair : server->vitals.protection)
        pair = {3.0f, 5.0f};
    object->ClearVitalsKinds();
    for (const auto& pair : server->vitals.protection) {
        EXPECT_EQ(pair.base, 0.0f);
        EXPECT_EQ(pair.current, 5.0f);
    }
}

TEST_F(MapObjectTest, DeathIsTheCompanionsAnswer) {
    CTestMapObject* object = NewObject();
    // With no companion to ask, the object counts as alive.
    EXPECT_EQ(object->IsDead(), 0);
    CMapObjectServer* server = NewServerCompanion();
    object->SetSpecific(server);
    // 0.4 is above zero and still counts as dead, so the server companion does not simply compare
    // its float with zero. The object's packed vitals are not refreshed here, as the answer comes
    // from the companion.
    server->vitals.health = 0.4f;
    EXPECT_EQ(object->IsDead(), 1);
    server->vitals.health = 3.0f;
    EXPECT_EQ(object->IsDead(), 0);
}

struct SStateRow {
    const char* name;
    // The value handed to SetStateFromFloat.
    float value;
    int32_t state;
};

class MapObjectStateTest : public MapObjectTest, public ::testing::WithParamInterface<SStateRow> {};

TEST_P(MapObjectStateTest, QuestValueBecomesAState) {
    CTestMapObject* object = NewObject();
    CRecordingCompanion* companion = NewClientCompanion();
    object->SetSpecific(companion);
    object->SetStateFromFloat(GetParam().value);
    EXPECT_EQ(companion->states, std::vector<int32_t>{GetParam().state});
}

// Exactly 0 gives state 0, exactly 1 gives state 1, and the other values tried give 2. There is no
// rounding, so 0.999 becomes 2 and not 1, and -1 becomes 2 as well. Negative zero compares equal
// to zero and gives 0.
INSTANTIATE_TEST_SUITE_P(States, MapObjectStateTest,
                         ::testing::Values(SStateRow{"zero", 0.0f, 0}, SStateRow{"negativeZero", -0.0f, 0},
                                           SStateRow{"one", 1.0f, 1}, SStateRow{"two", 2.0f, 2},
                                           SStateRow{"almostOne", 0.999f, 2}, SStateRow{"minusOne", -1.0f, 2}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MapObjectTest, BaseAnswersOfTheOptionalOperations) {
    CTestMapObject* object = NewObject();
    // Starts with one point, so the check proves that the base empties the caller's list and does
    // not merely add nothing to it.
    std::vector<CVector3> points{{1, 2, 3}};
    object->GetUsePoints(points, 1.0f);
    EXPECT_TRUE(points.empty());
    EXPECT_FALSE(object->ApplyScience(nullptr, 1));
    EXPECT_EQ(object->CanApplyScience(nullptr), 0);
    EXPECT_EQ(object->GetKeyId(), -123);
    EXPECT_TRUE(object->GetOptionB());
    EXPECT_FLOAT_EQ(object->GetRadius(), 0.75f);
    EXPECT_FALSE(object->IsActiveObject());
    // Sets the hidden-by-effect bit and not the plain hidden one, and IsHidden must still answer
    // true.
    object->flags |= ObjectFlagActiveObject | ObjectFlagHiddenByEffect;
    EXPECT_TRUE(object->IsActiveObject());
    EXPECT_TRUE(object->IsHidden());
}

TEST_F(MapObjectTest, HeightsAreTakenOverTheTerrain) {
    world.terrain = 2.5f;
    CTestMapObject* object = NewObject();
    // The height of 99 must be overwritten, since PlaceOnGround computes terrain plus offset: 2.5
    // + 1.0 = 3.5.
    object->localPosition = {10.0f, 20.0f, 99.0f};
    object->PlaceOnGround(1.0f);
    EXPECT_FLOAT_EQ(object->localPosition.z, 3.5f);

    // The box centre shifts the point: x is 10 + 1 = 11 and y is 20 - 1 = 19. For z the terrain
    // height is added to the object's own z and the centre's: 2.5 + 3.5 + 0.5 = 6.5.
    object->bounds.centre = {1.0f, -1.0f, 0.5f};
    const CVector3 point = object->GetEffectPoint();
    EXPECT_FLOAT_EQ(point.x, 11.0f);
    EXPECT_FLOAT_EQ(point.y, 19.0f);
    EXPECT_FLOAT_EQ(point.z, 2.5f + 3.5f + 0.5f);
}

// ---- Saved state ----

// Fills an object with distinct values in every saved field.
void FillSavedFields(CTestMapObject& object) {
    object.motionFactor = 0.5f;
    object.localPosition = {1.0f, 2.0f, 3.0f};
    // The components stand in the order w, x, y, z. The single negative one is y, so a mixed-up
    // order shows when the state is read back.
    object.localOrientation = {0.5f, 0.5f, -0.5f, 0.5f};
    // Seven bytes in the stream with its terminating zero. The offset of the effect count depends
    // on this length, so a longer name here means changing that constant too.
    object.modelName = "tree01";
    object.morphParams[0] = 1.25f;
    object.morphParams[1] = 0.75f;
    object.morphParams[2] = 2.0f;
    // Needs more than 16 bits, to show that saved state keeps the full value, whereas the update
    // channel cuts it to the low 16.
    SActiveEffect effect = Effect(31, 0x12345, 1.5f);
    effect.intensity = 9;
    effect.radius = -7.5f;
    effect.tag = 4; // not saved
    object.effects = {effect, Effect(29, 3, -1.0f)};
    object.flags = 0x20008;
    object.name = "old oak";
    object.baseMorph[0] = 1.0f;
    object.baseMorph[1] = 1.1f;
    object.baseMorph[2] = 1.2f;
}

// Writes 201 bytes in total and reads them into a second object. One effect takes 14 bytes: kind
// and intensity at one byte each, then value, power and radius at four each.
TEST_F(MapObjectTest, SavedStateRoundTripsFieldByField) {
    CTestMapObject* original = NewObject();
    CMapObjectServer* server = NewServerCompanion();
    original->SetSpecific(server);
    server->vitals.health = 33.0f;
    FillSavedFields(*original);
    CMemoryStream stream;
    original->Write(stream);
    // Companion (88 + 1 + 1 + 4), motion, position, orientation, model name,
    // morph, effect count and 2 x 14, flags, name, base morph.
    EXPECT_EQ(stream.GetLength(), 94 + 4 + 12 + 16 + 7 + 12 + 4 + 28 + 4 + 8 + 12);

    CTestMapObject* copy = NewObject();
    // The copy needs its own companion before reading, because the state begins with the
    // companion's part and Read refuses an object without one.
    copy->SetSpecific(NewServerCompanion());
    stream.Seek(0);
    ASSERT_TRUE(copy->Read(stream));
    // Reading must end exactly at the last byte. A field of the wrong width would leave bytes over
    // or run short.
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
    EXPECT_FLOAT_EQ(static_cast<CMapObjectServer*>(copy->GetSpecific())->vitals.health, 33.0f);
    EXPECT_EQ(copy->motionFactor, 0.5f);
    EXPECT_EQ(copy->localPosition.z, 3.0f);
    EXPECT_EQ(copy->localOrientation.w, 0.5f);
    EXPECT_EQ(copy->localOrientation.y, -0.5f);
    EXPECT_EQ(copy->modelName, "tree01");
    EXPECT_EQ(copy->morphParams[2], 2.0f);
    ASSERT_EQ(copy->effects.size(), 2u);
    EXPECT_EQ(copy->effects[0].kind, 31);
    EXPECT_EQ(copy->effects[0].intensity, 9);
    EXPECT_EQ(copy->effects[0].value, 0x12345);
    EXPECT_EQ(copy->effects[0].power, 1.5f);
    EXPECT_EQ(copy->effects[0].radius, -7.5f);
    // The original had tag 4, but the tag is not part of the saved state, so the copy shows 0.
    EXPECT_EQ(copy->effects[0].tag, 0);
    EXPECT_EQ(copy->effects[1].power, -1.0f);
    EXPECT_EQ(copy->flags, 0x20008u);
    EXPECT_EQ(copy->name, "old oak");
    EXPECT_EQ(copy->baseMorph[2], 1.2f);
}

// A version-78 state by hand: no base morph parameters at the end.
CMemoryStream Version78State() {
    CMemoryStream stream;
    const std::vector<uint8_t> vitals(88, 0);
    stream.Write(vitals.data(), 88);
    stream.WriteUInt8(0);    // first companion text
    stream.WriteUInt8(0);    // second companion text
    stream.WriteInt32(0);    // companion text count
    stream.WriteFloat(2.0f); // motion factor
    // Three floats of position followed by the orientation 1, 0, 0, 0, which is no rotation with w
    // first.
    for (float value : {4.0f, 5.0f, 6.0f, 1.0f, 0.0f, 0.0f, 0.0f})
        stream.WriteFloat(value);
    // The length of 5 includes the terminating zero, which ends the text for the reader. The same
    // holds for "stone" with 6.
    stream.Write("rock", 5);
    for (float value : {1.0f, 1.0f, 1.0f})
        stream.WriteFloat(value);
    // One effect follows in its 14 bytes: kind 15, intensity 2, value 300, power 0.25 and a radius
    // of 0, whose zero bits are the same as an integer or a float.
    stream.WriteInt32(1);
    stream.WriteUInt8(15);
    stream.WriteUInt8(2);
    stream.WriteInt32(300);
    stream.WriteFloat(0.25f);
    stream.WriteInt32(0);
    stream.WriteUInt32(0x40);
    stream.Write("stone", 6);
    stream.Seek(0);
    // Tells Read which layout to expect. Under the newer layout it would look for three more
    // floats after the name.
    stream.dataVersion = 78;
    return stream;
}

TEST_F(MapObjectTest, Version78StateKeepsTheBaseMorph) {
    CTestMapObject* object = NewObject();
    object->SetSpecific(NewServerCompanion());
    // Set before reading because the old layout has nothing to replace it with: 0.9 must survive
    // the read.
    object->baseMorph[0] = object->baseMorph[1] = object->baseMorph[2] = 0.9f;
    CMemoryStream stream = Version78State();
    ASSERT_TRUE(object->Read(stream));
    EXPECT_TRUE(stream.good);
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
    EXPECT_EQ(object->baseMorph[1], 0.9f);
    EXPECT_EQ(object->modelName, "rock");
    EXPECT_EQ(object->name, "stone");
    EXPECT_EQ(object->localPosition.y, 5.0f);
    ASSERT_EQ(object->effects.size(), 1u);
    EXPECT_EQ(object->effects[0].value, 300);
    EXPECT_EQ(object->flags, 0x40u);
}

// Without a companion, Write adds no bytes at all and marks the stream bad, so no partial state is
// left behind. Read refuses as well, although the input is the same state the previous test
// accepts with a companion.
TEST_F(MapObjectTest, StateWithoutCompanionIsRefused) {
    CTestMapObject* object = NewObject();
    CMemoryStream stream;
    object->Write(stream);
    EXPECT_EQ(stream.GetLength(), 0);
    EXPECT_FALSE(stream.good);
    CMemoryStream input = Version78State();
    EXPECT_FALSE(object->Read(input));
}

// Single corruptions of a saved state: each must be refused with the object unchanged.
struct SCorruptionRow {
    const char* name;
    // Applied to the bytes of a valid current-version state.
    void (*corrupt)(std::vector<uint8_t>& bytes);
};

// Offset of the effect count in the state FillSavedFields writes.
constexpr size_t kEffectCountOffset = 94 + 4 + 12 + 16 + 7 + 12;

// Overwrites four bytes in place and never grows the vector, so the offset plus four must lie
// within it. Copying the bytes avoids an unaligned integer write.
void PutI32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    std::memcpy(&bytes[at], &value, 4); // tests run little-endian only
}

class MapObjectCorruptionTest : public MapObjectTest, public ::testing::WithParamInterface<SCorruptionRow> {};

// Read must keep what it parses aside until the whole state has passed. With the last three bytes
// cut off, the name and effects have already been read correctly, yet the target must still show
// its old ones.
TEST_P(MapObjectCorruptionTest, CorruptStateIsRefusedAndChangesNothing) {
    CTestMapObject* original = NewObject();
    original->SetSpecific(NewServerCompanion());
    FillSavedFields(*original);
    CMemoryStream written;
    original->Write(written);
    std::vector<uint8_t> bytes(written.GetBuffer(), written.GetBuffer() + written.GetLength());
    GetParam().corrupt(bytes);

    CTestMapObject* target = NewObject();
    target->SetSpecific(NewServerCompanion());
    target->name = "untouched";
    target->effects = {Effect(1)};
    CMemoryStream input;
    // Skips the write when the row removed all bytes, as an empty vector may give a null data
    // pointer.
    if (!bytes.empty())
        input.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    input.Seek(0);
    EXPECT_FALSE(target->Read(input));
    EXPECT_FALSE(input.good);
    EXPECT_EQ(target->name, "untouched");
    ASSERT_EQ(target->effects.size(), 1u);
    EXPECT_EQ(target->effects[0].kind, 1);
    // The model name comes before most of the damaged places, so it would be the first to show a
    // state stored too early.
    EXPECT_TRUE(target->modelName.empty());
}

// The state is 201 bytes long with the effect count at 145. A cut at 104 ends inside the position,
// which starts at 98. A cut at 147 halves the count, and one at 169 leaves one whole effect and 6
// bytes of the next. A count of 5 needs 70 bytes where 52 follow, and 0x7FFFFFFF times 14
// overflows 32 bits, so the count must be checked without a wrapping product. Offset 90 is the
// companion's text count, after 88 bytes of vitals and two empty texts.
INSTANTIATE_TEST_SUITE_P(
    Corruptions, MapObjectCorruptionTest,
    ::testing::Values(
        SCorruptionRow{"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        SCorruptionRow{"cutInCompanion", [](std::vector<uint8_t>& b) { b.resize(50); }},
        SCorruptionRow{"cutInPlacement", [](std::vector<uint8_t>& b) { b.resize(94 + 10); }},
        SCorruptionRow{"cutInEffectCount", [](std::vector<uint8_t>& b) { b.resize(kEffectCountOffset + 2); }},
        SCorruptionRow{"cutInEffects", [](std::vector<uint8_t>& b) { b.resize(kEffectCountOffset + 4 + 20); }},
        SCorruptionRow{"cutInBaseMorph", [](std::vector<uint8_t>& b) { b.resize(b.size() - 3); }},
        SCorruptionRow{"negativeEffectCount", [](std::vector<uint8_t>& b) { PutI32(b, kEffectCountOffset, -1); }},
        SCorruptionRow{"hugeEffectCount", [](std::vector<uint8_t>& b) { PutI32(b, kEffectCountOffset, 0x7FFFFFFF); }},
        SCorruptionRow{"effectCountOneTooMany", [](std::vector<uint8_t>& b) { PutI32(b, kEffectCountOffset, 5); }},
        SCorruptionRow{"companionTextCountHuge", [](std::vector<uint8_t>& b) { PutI32(b, 90, 1000000); }}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Update channels ----

// A server object sending to a client object of the same key.
class MapObjectUpdateTest : public MapObjectTest {
protected:
    void SetUp() override {
        // Must run first, since NewObject registers with the manager that the base set-up creates.
        MapObjectTest::SetUp();
        sender = NewObject();
        server = NewServerCompanion();
        sender->SetSpecific(server);
        receiver = NewObject();
        client = NewClientCompanion();
        receiver->SetSpecific(client);
    }

    // Sends what is marked; the receiver reads record 1 (first) or record 2.
    int Send(int32_t mode) {
        // Turns the marked channels into record 1, the form for a first update, and record 2, the
        // form for later ones.
        sender->WriteUpdateToBlock();
        CDeltaUpdateBlock& block = sender->GetUpdateBlock();
        CMemoryStream record;
        const CPacketStream& source = mode == 0 ? block.record1 : block.record2;
        // Copies the record into a separate stream, so reading starts at its beginning and doesn't
        // move the position in the sender's block.
        record.Write(source.GetBuffer(), source.GetLength());
        record.Seek(0);
        // Passes on the receiver's verdict: 1 when the record was read consistently, 0 otherwise.
        return receiver->ReadUpdateFromStream(mode, &record);
    }

    CTestMapObject* sender = nullptr;
    CMapObjectServer* server = nullptr;
    CTestMapObject* receiver = nullptr;
    CRecordingCompanion* client = nullptr;
};

TEST_F(MapObjectUpdateTest, EveryBaseChannelRoundTrips) {
    // Set on the companion and not packed by hand. Writing the update has to bring these floats
    // into the integers that are sent.
    server->vitals.health = 25.0f;
    server->vitals.maxHealth = 40.0f;
    server->vitals.protection[3].current = 6.0f;
    sender->morphParams[0] = 1.5f;
    sender->morphParams[2] = 0.5f;
    sender->flags |= ObjectFlagHidden;
    sender->localPosition = {100.0f, 200.5f, 1.25f};
    sender->localOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    SActiveEffect effect = Effect(15, 0x12345, 2.0f);
    effect.intensity = 3;
    effect.tag = 9;
    sender->effects = {effect, Effect(29, -1)};
    // Marks channels 0 to 3, the four the base class defines: vitals, morph, placement and
    // effects.
    for (int channel = 0; channel < 4; ++channel)
        sender->SetChanged(channel);
    world.terrain = 0.0f;

    EXPECT_EQ(Send(0), 1);
    EXPECT_EQ(sender->flags & ObjectFlagChanged, 0u);
    EXPECT_EQ(receiver->vitals.health, 25);
    EXPECT_EQ(receiver->vitals.maxHealth, 40);
    EXPECT_EQ(receiver->vitals.protection[3], 6);
    EXPECT_EQ(receiver->healthChanges, 1);
    EXPECT_EQ(receiver->morphParams[0], 1.5f);
    EXPECT_EQ(receiver->morphParams[2], 0.5f);
    EXPECT_NE(receiver->flags & ObjectFlagHidden, 0u);
    // The received position goes through the world's MoveObject and is not written to the field
    // directly, which is why the count is 1.
    EXPECT_EQ(world.moves, 1);
    EXPECT_EQ(receiver->localPosition.x, 100.0f);
    EXPECT_EQ(receiver->localPosition.y, 200.5f);
    EXPECT_EQ(receiver->localPosition.z, 1.25f);
    EXPECT_EQ(receiver->localOrientation.z, 1.0f);
    ASSERT_EQ(receiver->effects.size(), 2u);
    EXPECT_EQ(receiver->effects[0].kind, 15);
    EXPECT_EQ(receiver->effects[0].intensity, 3);
    EXPECT_EQ(receiver->effects[0].value, 0x2345); // low 16 bits only
    EXPECT_EQ(receiver->effects[0].tag, 9);
    EXPECT_EQ(receiver->effects[0].power, 0.0f);   // not sent
    // The sender's -1 travels as 16 bits and arrives as 65535, so the sign is lost.
    EXPECT_EQ(receiver->effects[1].value, 0xFFFF); // zero-extended
    EXPECT_EQ(client->effectNotices, std::vector<int32_t>{1});
}

// The first send gives the receiver a full set to build on. After it only the vitals are marked,
// so the mask holds one bit, the health hook runs a second time and MoveObject is not called
// again.
TEST_F(MapObjectUpdateTest, LaterUpdatesCarryOnlyTheChangedChannel) {
    server->vitals.health = 25.0f;
    sender->localPosition = {5.0f, 6.0f, 0.0f};
    for (int channel = 0; channel < 4; ++channel)
        sender->SetChanged(channel);
    ASSERT_EQ(Send(0), 1);

    server->vitals.health = 20.0f;
    sender->SetChanged(UpdateChannelVitals);
    EXPECT_EQ(Send(1), 1);
    EXPECT_EQ(sender->GetUpdateBlock().lastMask, 1u << UpdateChannelVitals);
    EXPECT_EQ(receiver->vitals.health, 20);
    EXPECT_EQ(receiver->healthChanges, 2);
    EXPECT_EQ(world.moves, 1); // placement was not sent again
}

// The height sent is taken as a distance above the receiver's own terrain: 3.0 + 0.5 = 3.5.
TEST_F(MapObjectUpdateTest, ReceivedHeightCountsAboveTheTerrain) {
    world.terrain = 3.0f;
    sender->localPosition = {1.0f, 1.0f, 0.5f};
    sender->SetChanged(UpdateChannelPlacement);
    ASSERT_EQ(Send(0), 1);
    EXPECT_FLOAT_EQ(receiver->localPosition.z, 3.5f);
}

TEST_F(MapObjectUpdateTest, EmptyEffectListFreesTheReceiversEffects) {
    sender->effects = {Effect(3), Effect(4)};
    sender->SetChanged(UpdateChannelEffects);
    ASSERT_EQ(Send(0), 1);
    ASSERT_EQ(receiver->effects.size(), 2u);

    // Emptying the list marks nothing by itself. Without the SetChanged below, the receiver would
    // keep its two effects.
    sender->effects.clear();
    sender->SetChanged(UpdateChannelEffects);
    EXPECT_EQ(Send(1), 1);
    EXPECT_TRUE(receiver->effects.empty());
    // Demands that the storage is released too, as clear() alone would leave the capacity in
    // place.
    EXPECT_EQ(receiver->effects.capacity(), 0u);
    // The companion is told about an emptied list as well: 1 for the first record, then 0 for the
    // later one.
    EXPECT_EQ(client->effectNotices, (std::vector<int32_t>{1, 0}));
}

TEST_F(MapObjectUpdateTest, EffectListBeyondTheCountByteIsCutAt255) {
    // The kind wraps after 255, but the value keeps counting and so identifies each entry. Entries
    // 0 to 254 arrive, and 255 to 299 are dropped.
    for (int i = 0; i < 300; ++i)
        sender->effects.push_back(Effect(static_cast<uint8_t>(i), i));
    sender->SetChanged(UpdateChannelEffects);
    EXPECT_EQ(Send(0), 1);
    ASSERT_EQ(receiver->effects.size(), 255u);
    EXPECT_EQ(receiver->effects[254].value, 254);
}

// Only the morph channel is marked, yet the pass fills the reference copies of the other channels
// too, then empties the record, the mask and the changed flag.
TEST_F(MapObjectUpdateTest, ReferencePassClearsTheRecordsAndTheFlag) {
    sender->SetChanged(UpdateChannelMorph);
    sender->StoreUpdateReference();
    EXPECT_EQ(sender->flags & ObjectFlagChanged, 0u);
    EXPECT_EQ(sender->GetUpdateBlock().record1.GetLength(), 0);
    EXPECT_EQ(sender->GetChangedChannels(), 0u);
    // Every channel now has its reference copy: 24 + 12 + 29 + 1 bytes.
    EXPECT_EQ(sender->GetUpdateBlock().channels[0].referenceA.GetLength(), 24);
    EXPECT_EQ(sender->GetUpdateBlock().channels[2].referenceA.GetLength(), 29);
}

// The morph channel reads 12 bytes, but its stored copy is made 20 bytes long, so 8 remain and the
// read returns 0. That result does not mean nothing was applied, because the effects in the same
// record still arrive.
TEST_F(MapObjectUpdateTest, ReferenceLeftOverMakesTheReadInconsistent) {
    sender->SetChanged(UpdateChannelMorph);
    ASSERT_EQ(Send(0), 1);
    sender->SetChanged(UpdateChannelMorph);
    sender->SetChanged(UpdateChannelEffects);

    // The receiver's copy of the morph channel holds more than the channel reads.
    const std::vector<uint8_t> stale(20, 0);
    // Goes back to the start so the 20 bytes replace the earlier copy instead of being added after
    // it.
    receiver->GetUpdateBlock().channels[UpdateChannelMorph].referenceB.Seek(0);
    receiver->GetUpdateBlock().channels[UpdateChannelMorph].referenceB.Write(stale.data(), 20);
    EXPECT_EQ(Send(1), 0);
    // The other channels are still applied.
    EXPECT_EQ(client->effectNotices, (std::vector<int32_t>{0}));
}

// A null record is reported with 0, the same answer as an inconsistent one.
TEST_F(MapObjectUpdateTest, MissingRecordReadsNothing) {
    EXPECT_EQ(receiver->ReadUpdateFromStream(0, nullptr), 0);
}

// ---- Object holders ----

TEST_F(MapObjectTest, EmptyHolderWritesMinusOne) {
    CObjectPtr holder;
    CMemoryStream stream;
    holder.Write(stream);
    // The key takes four bytes, and -1 stands for no object, which sets them all to 0xFF.
    ASSERT_EQ(stream.GetLength(), 4);
    EXPECT_EQ(std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + 4),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(MapObjectTest, HolderCountsItsReferenceOnce) {
    CTestMapObject* object = NewObject();
    {
        CObjectPtr holder(object);
        EXPECT_EQ(object->refCount, 2);
        // Assigning the object already held must leave the count at 2.
        holder = object;
        EXPECT_EQ(object->refCount, 2);
        CObjectPtr copy = holder;
        EXPECT_EQ(object->refCount, 3);
        // A move hands the reference over, so the count stays at 3 and the source is left empty.
        // At the end of the block just the two full holders release theirs, which brings 3 down to
        // 1.
        CObjectPtr moved = std::move(copy);
        EXPECT_EQ(object->refCount, 3);
    }
    EXPECT_EQ(object->refCount, 1);
}

// Four keys are read in turn from one stream: another object, the same again, one that is not
// registered, and -1. Each change of object must release the old reference and take the new one.
TEST_F(MapObjectTest, HolderReadsKeysThroughTheWorld) {
    CTestMapObject* first = NewObject();
    CTestMapObject* second = NewObject();
    CObjectPtr holder(first);

    CMemoryStream stream;
    stream.WriteInt32(second->GetKey());
    stream.WriteInt32(second->GetKey());
    stream.WriteInt32(123456);
    stream.WriteInt32(-1);
    stream.Seek(0);

    holder.Read(stream, &world);
    EXPECT_EQ(holder.Get(), second);
    EXPECT_EQ(first->refCount, 1);
    EXPECT_EQ(second->refCount, 2);
    holder.Read(stream, &world); // the same object: nothing changes
    EXPECT_EQ(second->refCount, 2);
    // An unknown key empties the holder and does not keep the previous object, so the second
    // object's count falls back to 1.
    holder.Read(stream, &world); // a key nobody has
    EXPECT_FALSE(holder);
    EXPECT_EQ(second->refCount, 1);

    // Filled again, so the final read of -1 has a reference to release.
    holder = first;
    holder.Read(stream, &world);
    EXPECT_FALSE(holder);
    EXPECT_EQ(first->refCount, 1);
}

// Just the key is in the stream, so reading needs the world to find the object again. The second
// holder ends up with the very same object, not a copy.
TEST_F(MapObjectTest, HolderRoundTripsItsKey) {
    CTestMapObject* object = NewObject();
    CObjectPtr holder(object);
    CMemoryStream stream;
    holder.Write(stream);
    stream.Seek(0);
    CObjectPtr other;
    other.Read(stream, &world);
    EXPECT_EQ(other.Get(), object);
    EXPECT_EQ(other.GetKey(), object->GetKey());
}

} // namespace
