/*
 * Drives the static map objects by hand on a flat world, and passes their state through save
 * streams and update blocks into a second object of the same kind. The fixture ties world and
 * manager to each other, owns the companions it hands out and empties the shared lever database
 * after each test. Save tests write an object, may damage bytes at an offset past the map-object
 * part, and read the result into a fresh copy. Update tests mark channels as changed, write the
 * block, and let a receiver read a copy of one record. Sender and receiver share one world, so a
 * test flips its server flag between the two halves.
 */
#include "world/StaticObjects.h"

#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "world/FakeUnit.h"
#include "world/LeverDatabase.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectServer.h"
#include "world/MapObjectSpecific.h"
#include "world/TorchSpecific.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A flat world that answers as a server or as a client.
class CTestWorld : public CWorld {
public:
    // With every height at 0, distances in these tests come from x and y alone.
    float GetTerrainHeight(float, float) override { return 0.0f; }
    float GetSurfaceHeight(float, float) override { return 0.0f; }
    float GetWalkHeight(float, float) override { return 0.0f; }
    float GetSurfaceWalkHeight(float, float) override { return 0.0f; }
    const char* GetClassName() const override { return "CTestWorld"; }
    // Both answers read the flag when asked, so flipping `server` in the middle of a test changes
    // the role at once for objects that already exist.
    EClassId GetClassId() const override { return server ? EClassId::WorldServer : EClassId::WorldClient; }
    int IsServer() const override { return server ? 1 : 0; }
    CMapObjectManager* GetMapObjectManager() override { return objects; }
    // Writes the position and does nothing more: no grid or map follows a move in this world.
    void MoveObject(CMapObject* object, const CVector3& position) override { object->localPosition = position; }

    bool server = true;
    // Not owned. It is null until the fixture's `SetUp` points it at the manager.
    CMapObjectManager* objects = nullptr;
};

// A client companion that only answers whether its host is dead.
class CClientCompanion : public CMapObjectSpecific {
public:
    // The same kind that `NewServerCompanion` gives, so either companion fills the same place on
    // an object.
    CClientCompanion() { kind = CMapObject::kMapSpecificKind; }
    const char* GetClassName() const override { return "CClientCompanion"; }
    EClassId GetClassId() const override { return EClassId::MapObjectClientSpecific; }
    int IsDead() override { return dead ? 1 : 0; }
    int IsBodyDestroyed() override { return 0; }
    // Read on each `IsDead` call, so a test can kill and revive the host between two `Segment`
    // calls.
    bool dead = false;
};

// Objects belong to the manager and companions to the vectors below; tests get plain pointers to
// both and free neither.
class StaticObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The link must go both ways: objects ask the world for the manager, and the manager is
        // created for this world.
        world.objects = &objects;
        objects.Create(&world);
    }
    // The lever database is shared by the whole program. A "lever01" record left behind would give
    // a later test a duration or use points it expects not to find.
    void TearDown() override { GetLeverDatabase().Clear(); }

    template <typename T> T* New(ETypeID kindCode) {
        // The cast checks that the kind code makes the class the test asked for.
        auto* object = dynamic_cast<T*>(objects.RegisterInstant(kindCode));
        EXPECT_NE(object, nullptr);
        // Stands for the fixture's own hold, so an object does not reach zero when another holder
        // lets go.
        object->refCount = 1;
        return object;
    }
    CMapObjectServer* NewServerCompanion() {
        // The vector may move its pointers as it grows, but the companion itself stays where it
        // is, so the returned pointer remains valid.
        auto& made = serverCompanions.emplace_back(std::make_unique<CMapObjectServer>());
        made->Create();
        made->kind = CMapObject::kMapSpecificKind;
        made->refCount = 1;
        return made.get();
    }
    CClientCompanion* NewClientCompanion() {
        auto& made = clientCompanions.emplace_back(std::make_unique<CClientCompanion>());
        made->refCount = 1;
        return made.get();
    }
    // A registered object with a server companion, ready to be saved.
    template <typename T> T* NewSaveable(ETypeID kindCode) {
        T* object = New<T>(kindCode);
        object->SetSpecific(NewServerCompanion());
        return object;
    }
    // Length of the map-object part of a saved state of `object`.
    int32_t BaseStateLength(CMapObject& object) {
        CMemoryStream stream;
        // The qualified call skips the override of the derived class, so only the shared part is
        // written. Its length is the offset at which the derived class's own bytes begin, which
        // the corruption tests rely on.
        object.CMapObject::Write(stream);
        return stream.GetLength();
    }

    CTestWorld world;
    std::vector<std::unique_ptr<CMapObjectServer>> serverCompanions;
    std::vector<std::unique_ptr<CClientCompanion>> clientCompanions;
    // Kept apart from the other companions because a torch holds one of these in addition to its
    // map-object companion.
    std::vector<std::unique_ptr<CTorchObjectSpecific>> torchCompanions;
    // Declared last: its objects let go of their companions first.
    CMapObjectManager objects;
};

// ---- Kinds ----

struct SKindRow {
    // Serves both as the expected class name and as the name of the test case.
    const char* name;
    ETypeID kindCode;
    EClassId classId;
    int32_t channels;
    bool active;
};

class StaticKindTest : public StaticObjectsTest, public ::testing::WithParamInterface<SKindRow> {};

TEST_P(StaticKindTest, ManagerMakesTheKindWithItsNameIdAndChannels) {
    const SKindRow& row = GetParam();
    // Asks only for the base class, so one test body fits all rows; the name and class id below
    // tell whether the right kind was made.
    auto* object = New<CMapObject>(row.kindCode);
    ASSERT_NE(object, nullptr);
    object->Create();
    EXPECT_STREQ(object->GetClassName(), row.name);
    EXPECT_EQ(object->GetClassId(), row.classId);
    EXPECT_EQ(object->GetUpdateBlock().GetChannelCount(), row.channels);
    EXPECT_EQ(object->IsActiveObject(), row.active);
}

// The lever and the torch have channels of their own, 6 and 5 against the 4 of the others. The
// codes 55, 58, 59, 60 and 12304 come back as plain numbers in later tests, so a changed code must
// be changed there too.
INSTANTIATE_TEST_SUITE_P(Kinds, StaticKindTest,
                         ::testing::Values(SKindRow{"CTree", 53, EClassId::Tree, 4, false},
                                           SKindRow{"CBuilding", 54, EClassId::Building, 4, false},
                                           SKindRow{"CStone", 55, EClassId::Stone, 4, false},
                                           SKindRow{"CStuffObject", 56, EClassId::StuffObject, 4, false},
                                           SKindRow{"CTrapObject", 12304, EClassId::TrapObject, 4, true},
                                           SKindRow{"CMagicTrapObject", 59, EClassId::MagicTrapObject, 4, true},
                                           SKindRow{"CLeverObject", 60, EClassId::LeverObject, 6, true},
                                           SKindRow{"CTorchObject", 58, EClassId::TorchObject, 5, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Trap ----

TEST_F(StaticObjectsTest, TrapIsDrawnAndArmsAndDisarmsOnce) {
    auto* trap = New<CTrapObject>(12304);
    // Set by hand first, so the check below shows that `Create` clears it.
    trap->flags |= ObjectFlagNotDrawn;
    trap->Create();
    EXPECT_EQ(trap->flags & ObjectFlagNotDrawn, 0u);
    EXPECT_FALSE(trap->IsArmed());
    // An unarmed trap has nothing to open, so the attempt fails.
    EXPECT_FALSE(trap->ApplyScience(nullptr, 0));

    trap->Arm();
    // Arming also marks the trap as occupied. That keeps it from going off under the unit that
    // laid it until the ground has once been clear.
    EXPECT_EQ(trap->flags & (StaticFlagArmed | StaticFlagOccupied), StaticFlagArmed | StaticFlagOccupied);
    EXPECT_EQ(trap->IsLocked(), 1);
    // A null opener is enough, so here the answer follows from the trap being armed and not from
    // the opener.
    EXPECT_EQ(trap->CanApplyScience(nullptr), 1);
    EXPECT_TRUE(trap->ApplyScience(nullptr, 0));
    EXPECT_FALSE(trap->IsArmed());
    // The first success disarmed the trap, so a second one cannot be had from it.
    EXPECT_FALSE(trap->ApplyScience(nullptr, 0));
}

TEST_F(StaticObjectsTest, TrapValueFollowsTheMapObjectState) {
    auto* trap = NewSaveable<CTrapObject>(12304);
    trap->trapValue = -123456;
    trap->Arm();
    CMemoryStream stream;
    trap->Write(stream);
    // Only the 4 bytes of `trapValue` are added. The armed state needs none of its own, as it
    // travels with the flags in the map-object part.
    EXPECT_EQ(stream.GetLength(), BaseStateLength(*trap) + 4);

    auto* copy = NewSaveable<CTrapObject>(12304);
    stream.Seek(0);
    ASSERT_TRUE(copy->Read(stream));
    // Ending exactly at the length shows that `Read` takes as many bytes as `Write` puts out; any
    // other count would shift whatever is read next.
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
    EXPECT_EQ(copy->trapValue, -123456);
    EXPECT_TRUE(copy->IsArmed());

    // Cut inside the trap value: refused, the value kept.
    CMemoryStream cut;
    // The map-object part stays whole and only two of the four value bytes remain, so the failure
    // falls on the trap's own part.
    cut.Write(stream.GetBuffer(), stream.GetLength() - 2);
    cut.Seek(0);
    // Differs from the saved -123456, so a value that was partly or wholly taken over would show.
    copy->trapValue = 7;
    EXPECT_FALSE(copy->Read(cut));
    EXPECT_EQ(copy->trapValue, 7);
}

// ---- Magic trap ----

TEST_F(StaticObjectsTest, MagicTrapStartsArmedHiddenForEveryPlayer) {
    auto* trap = New<CMagicTrapObject>(59);
    trap->Create();
    // One bit for each player, all set. The server tests narrow it to `1u << 1` for player 1.
    EXPECT_EQ(trap->playerMask, 0xFFFFFFFFu);
    EXPECT_EQ(trap->period, 10);
    EXPECT_EQ(trap->countdown, 0);
    // -1 stands for no spell, and such a trap does nothing in `Segment`.
    EXPECT_EQ(trap->spellKey, -1);
    EXPECT_NE(trap->flags & StaticFlagArmed, 0u);
    EXPECT_NE(trap->flags & ObjectFlagNotDrawn, 0u);
    // Unlike the plain trap, this one is armed without counting as locked.
    EXPECT_EQ(trap->IsLocked(), 0);
}

class MagicTrapStateTest : public StaticObjectsTest {
protected:
    // Gives the trap's fields recognisable values and saves it once. The tests then read that
    // state, read a damaged copy of it, or run the trap itself.
    void SetUp() override {
        StaticObjectsTest::SetUp();
        // A stone will do as the thing inside, since the list takes map objects in general and the
        // state holds only a key.
        unit = New<CStone>(55);
        trap = NewSaveable<CMagicTrapObject>(59);
        trap->spellKey = 12;
        trap->areas = {{1.0f, 2.0f, 3.0f}, {-4.0f, 5.5f, 0.25f}};
        trap->inside.emplace_back(unit);
        trap->targetPoints = {{7.0f, 8.0f}};
        // A negative period makes the trap continuous, the mode in which `Segment` keeps the
        // `inside` list up to date.
        trap->period = -1;
        trap->countdown = 3;
        trap->singleTarget = 1;
        trap->playerMask = 0x5;
        trap->Write(state);
        // Measured on the same unchanged object, so it marks exactly where the trap's own bytes
        // start in `state`.
        baseLength = BaseStateLength(*trap);
    }

    // The saved bytes with one change made.
    CMemoryStream Changed(const std::function<void(std::vector<uint8_t>&)>& change) {
        // Works on a copy of the bytes, so `state` stays intact for other reads.
        std::vector<uint8_t> bytes(state.GetBuffer(), state.GetBuffer() + state.GetLength());
        change(bytes);
        CMemoryStream stream;
        stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        // Writing leaves the position at the end, so without this a read would find nothing left.
        stream.Seek(0);
        return stream;
    }

    CStone* unit = nullptr;
    CMagicTrapObject* trap = nullptr;
    CMemoryStream state;
    int32_t baseLength = 0;
};

TEST_F(MagicTrapStateTest, EveryFieldRoundTrips) {
    // Spell, area count + 2 areas, inside count + 1 key, point count + 1 point, 4 int32.
    EXPECT_EQ(state.GetLength(), baseLength + 4 + 4 + 24 + 4 + 4 + 4 + 8 + 16);
    auto* copy = NewSaveable<CMagicTrapObject>(59);
    state.Seek(0);
    ASSERT_TRUE(copy->Read(state));
    EXPECT_EQ(state.GetPosition(), state.GetLength());
    EXPECT_EQ(copy->spellKey, 12);
    ASSERT_EQ(copy->areas.size(), 2u);
    EXPECT_EQ(copy->areas[1].x, -4.0f);
    EXPECT_EQ(copy->areas[1].y, 5.5f);
    EXPECT_EQ(copy->areas[1].radius, 0.25f);
    ASSERT_EQ(copy->inside.size(), 1u);
    // The saved key leads back to the very same stone because both traps live in one manager.
    EXPECT_EQ(copy->inside.front().Get(), unit);
    ASSERT_EQ(copy->targetPoints.size(), 1u);
    EXPECT_EQ(copy->targetPoints[0].y, 8.0f);
    EXPECT_EQ(copy->period, -1);
    EXPECT_EQ(copy->countdown, 3);
    EXPECT_EQ(copy->singleTarget, 1);
    EXPECT_EQ(copy->playerMask, 0x5u);
}

void ExpectSameLock(const COpenerRecord& found, const COpenerRecord& expected) {
    EXPECT_EQ(found.kindMask, expected.kindMask);
    EXPECT_EQ(found.keyId, expected.keyId);
    EXPECT_EQ(found.level, expected.level);
}

void PutI32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    // Lowest byte first, and through an unsigned type so that negative values shift predictably:
    // 1000000 is 0x000F4240 and becomes 40 42 0F 00. The four bytes must already exist, as nothing
    // is appended.
    for (int b = 0; b < 4; ++b)
        bytes[at + b] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * b));
}

struct SMagicCorruption {
    const char* name;
    // Offset after the map-object state and the value put there (or a cut when value is absent).
    int32_t offset;
    int32_t value;
    bool cut;
};

class MagicTrapCorruptionTest : public MagicTrapStateTest, public ::testing::WithParamInterface<SMagicCorruption> {};

TEST_P(MagicTrapCorruptionTest, DamagedStateIsRefusedAndChangesNothing) {
    const SMagicCorruption& row = GetParam();
    CMemoryStream damaged = Changed([&](std::vector<uint8_t>& bytes) {
        if (row.cut)
            bytes.resize(static_cast<size_t>(baseLength + row.offset));
        else
            PutI32(bytes, static_cast<size_t>(baseLength + row.offset), row.value);
    });
    auto* copy = NewSaveable<CMagicTrapObject>(59);
    EXPECT_FALSE(copy->Read(damaged));
    // A refusal also marks the stream as bad, so whoever reads on from it can tell.
    EXPECT_FALSE(damaged.good);
    // These are the values of a new trap. In each row the spell key can still be read before the
    // damage, so `Read` must hold everything back until the whole state has proved good.
    EXPECT_EQ(copy->spellKey, -1);
    EXPECT_TRUE(copy->areas.empty());
    EXPECT_TRUE(copy->inside.empty());
    EXPECT_EQ(copy->period, 10);
}

// The trap's bytes are: spell at 0, area count at 4, areas from 8 to 31, inside count at 32, its
// key at 36, point count at 40, the point at 44 and four integers from 52, the mask last at 64.
// Cutting at 20 leaves one whole area where two are promised. A count of 0x40000000 points of 8
// bytes would give a length of 0 in 32 bits, so a count has to be checked before it is multiplied.
INSTANTIATE_TEST_SUITE_P(Corruptions, MagicTrapCorruptionTest,
                         ::testing::Values(SMagicCorruption{"areaCountNegative", 4, -1, false},
                                           SMagicCorruption{"areaCountHuge", 4, 0x7FFFFFFF, false},
                                           SMagicCorruption{"insideCountNegative", 32, -5, false},
                                           SMagicCorruption{"insideCountHuge", 32, 1000000, false},
                                           SMagicCorruption{"pointCountNegative", 40, -1, false},
                                           SMagicCorruption{"pointCountHuge", 40, 0x40000000, false},
                                           SMagicCorruption{"cutInAreas", 20, 0, true},
                                           SMagicCorruption{"cutBeforeMask", 64, 0, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MagicTrapStateTest, ForgottenObjectLeavesTheInsideList) {
    // The stone still exists here; the list must drop it on notice alone.
    trap->ForgetObject(unit);
    EXPECT_TRUE(trap->inside.empty());
}

TEST_F(MagicTrapStateTest, ContinuousTrapForgetsUnitsThatLeftOrDied) {
    // This companion lets the test decide whether the stone counts as dead.
    unit->SetSpecific(NewClientCompanion());
    auto* companion = clientCompanions.back().get();
    unit->localPosition = {1.5f, 2.0f, 0.0f}; // inside the first area
    trap->Segment();
    // 0.5 from the centre of an area of radius 3 and alive, so it stays listed.
    EXPECT_EQ(trap->inside.size(), 1u);

    // The position is unchanged, so death alone must remove it.
    companion->dead = true;
    trap->Segment();
    EXPECT_TRUE(trap->inside.empty());

    companion->dead = false;
    // The previous call emptied the list, so the stone is put back before the next case.
    trap->inside.emplace_back(unit);
    // (1, 5) is exactly 3 from the centre (1, 2), and far from the second area. The comparison is
    // strict, as it is when targets are sought.
    unit->localPosition = {1.0f, 5.0f, 0.0f}; // exactly on the edge: outside
    trap->Segment();
    EXPECT_TRUE(trap->inside.empty());
}

TEST_F(MagicTrapStateTest, NothingHappensWithoutASpellOrOnAClient) {
    // Far outside both areas: a trap that did its work would drop the stone, so its staying listed
    // shows that `Segment` did nothing.
    unit->localPosition = {100.0f, 100.0f, 0.0f};
    trap->spellKey = -1;
    trap->Segment();
    EXPECT_EQ(trap->inside.size(), 1u);
    // The spell is restored, so in the second half only the client role can hold the trap back.
    trap->spellKey = 12;
    world.server = false;
    trap->Segment();
    EXPECT_EQ(trap->inside.size(), 1u);
}

TEST_F(MagicTrapStateTest, PeriodicTrapCountsDown) {
    trap->period = 4;
    trap->countdown = 2;
    trap->Segment();
    EXPECT_EQ(trap->countdown, 1);
    trap->Segment();
    trap->Segment();
    // Three calls from 2: the first leaves 1, and after the other two the count is 0, neither
    // below zero nor back at the period of 4.
    EXPECT_EQ(trap->countdown, 0);
}

// ---- Lever ----

class LeverTest : public StaticObjectsTest {
protected:
    void SetUp() override {
        StaticObjectsTest::SetUp();
        lever = NewSaveable<CLeverObject>(60);
        // The lever database is searched by this name, so the records in the duration and
        // use-point tests carry the same one.
        lever->modelName = "lever01";
    }
    // Goes through `Setup` instead of setting the fields, so the shape is brought in line with the
    // position as well.
    void Place(int32_t position, int32_t count, bool cyclic) {
        SLeverPlacement record;
        record.position = position;
        record.positionCount = count;
        record.cyclic = cyclic ? 1 : 0;
        lever->Setup(record);
    }

    CLeverObject* lever = nullptr;
};

TEST_F(LeverTest, CreateLeavesOneLockedPosition) {
    EXPECT_EQ(lever->position, 0);
    EXPECT_EQ(lever->positionCount, 1);
    EXPECT_EQ(lever->lock.kindMask, 1u);
    EXPECT_EQ(lever->lock.keyId, 0);
    EXPECT_EQ(lever->lock.level, 0u);
    EXPECT_EQ(lever->IsLocked(), 1);
    // The shape is position / (count - 1). With a single position that would divide by zero, so it
    // is 0.
    EXPECT_EQ(lever->GetShape(), 0.0f);
}

TEST_F(LeverTest, SetupCopiesTheRecordAndSetsTheShape) {
    SLeverPlacement record;
    record.position = 1;
    record.positionCount = 3;
    // Any value other than zero counts as cyclic and is stored as 1.
    record.cyclic = 5;
    record.lock.kindMask = 0x8;
    record.lock.keyId = 44;
    record.optionA = 7;
    record.optionB = 0;
    lever->Setup(record);
    EXPECT_EQ(lever->cyclic, 1);
    // Position 1 of 3 gives 1 / (3 - 1) = 0.5.
    EXPECT_EQ(lever->morphParams[1], 0.5f);
    // Without this mark the new shape would not go out with the next update.
    EXPECT_NE(lever->GetChangedChannels() & (1u << UpdateChannelMorph), 0u);
    EXPECT_EQ(lever->GetOptionA(), 7);
    EXPECT_FALSE(lever->GetOptionB());
    EXPECT_EQ(lever->GetKeyId(), 44);
    // `keyId` still holds 44, but it is given out only when the mask has the key's bit: 0x8 does,
    // 0x1 does not.
    lever->lock.kindMask = 0x1;
    EXPECT_EQ(lever->GetKeyId(), 0);
}

struct SOperateRow {
    const char* name;
    // May be zero or negative, as in the last rows below, and must still give position 0.
    int32_t count;
    bool cyclic;
    int32_t start;
    // -1 asks for the next position; other values name one directly.
    int32_t target;
    int32_t expected;
};

class LeverOperateTest : public LeverTest, public ::testing::WithParamInterface<SOperateRow> {};

TEST_P(LeverOperateTest, OperateChoosesThePosition) {
    const SOperateRow& row = GetParam();
    Place(row.start, row.count, row.cyclic);
    lever->Operate(row.target, 0.0f);
    EXPECT_EQ(lever->position, row.expected);
    // Fewer than two positions have no range to divide by, so the shape is 0; the check for NaN
    // below guards the same case.
    const float shape = row.count < 2 ? 0.0f : static_cast<float>(row.expected) / static_cast<float>(row.count - 1);
    EXPECT_EQ(lever->morphParams[1], shape);
    EXPECT_FALSE(std::isnan(lever->morphParams[1]));
}

// With 3 positions the last is 2: a step from there stays at 2, or wraps to 0 when cyclic. Target
// 9 of 4 positions is held to 3. Counts of 0 and -2 would break a remainder or a clamp to count -
// 1, so they lead to position 0.
INSTANTIATE_TEST_SUITE_P(Positions, LeverOperateTest,
                         ::testing::Values(SOperateRow{"nextStep", 3, false, 0, -1, 1},
                                           SOperateRow{"lastStaysWhenNotCyclic", 3, false, 2, -1, 2},
                                           SOperateRow{"lastWrapsWhenCyclic", 3, true, 2, -1, 0},
                                           SOperateRow{"targetAboveLastClamped", 4, false, 0, 9, 3},
                                           SOperateRow{"explicitTarget", 4, true, 3, 1, 1},
                                           SOperateRow{"onePositionCyclic", 1, true, 0, -1, 0},
                                           SOperateRow{"zeroPositionsCyclic", 0, true, 0, -1, 0},
                                           SOperateRow{"zeroPositionsTarget", 0, false, 0, 5, 0},
                                           SOperateRow{"negativeCountCyclic", -2, true, 0, -1, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(LeverTest, ServerSwingRecordsItsCourse) {
    Place(0, 3, false);
    world.tickCounter = 100;
    lever->Operate(2, 4.0f);
    EXPECT_EQ(lever->moveFrom, 0.0f);
    EXPECT_EQ(lever->moveTo, 1.0f);
    // The swing begins one tick after the call: 100 + 1 + 4 = 105. The rate is the share of the
    // way covered in a tick, 1 / 4 = 0.25.
    EXPECT_EQ(lever->moveEndTick, 105.0f);
    EXPECT_EQ(lever->moveRate, 0.25f);
    // The server takes the final shape at once. The course is recorded for clients, which play the
    // movement from it.
    EXPECT_EQ(lever->morphParams[1], 1.0f);
    EXPECT_NE(lever->GetChangedChannels() & (1u << CLeverObject::kChannelLever), 0u);
}

TEST_F(LeverTest, ClientOperateOnlyChoosesThePosition) {
    Place(0, 3, false);
    world.server = false;
    lever->Operate(-1, 4.0f);
    EXPECT_EQ(lever->position, 1);
    // A client changes only its idea of the position; shape and swing wait for the server's lever
    // channel.
    EXPECT_EQ(lever->morphParams[1], 0.0f);
    EXPECT_EQ(lever->moveRate, 0.0f);
}

struct SDurationRow {
    const char* name;
    bool hasRecord;
    uint32_t swingTicks;
    float expectedRate;
};

class LeverDurationTest : public LeverTest, public ::testing::WithParamInterface<SDurationRow> {};

TEST_P(LeverDurationTest, NegativeDurationComesFromTheModel) {
    const SDurationRow& row = GetParam();
    if (row.hasRecord) {
        // The record has to be in place before `Operate`, which looks up the duration at the
        // moment of the call.
        SLeverRecord record;
        record.name = "lever01";
        record.swingTicks = row.swingTicks;
        GetLeverDatabase().SetRecords({record});
    }
    Place(0, 2, false);
    // A negative duration asks for the model's own.
    lever->Operate(-1, -1.0f);
    EXPECT_EQ(lever->moveRate, row.expectedRate);
    EXPECT_EQ(lever->position, 1);
}

// 5 ticks give 1 / 5 = 0.2. A model without a record falls back to 10 ticks, so 0.1. A record of 0
// ticks gives rate 0, a jump without a division by zero.
INSTANTIATE_TEST_SUITE_P(Durations, LeverDurationTest,
                         ::testing::Values(SDurationRow{"recordTicks", true, 5, 0.2f},
                                           SDurationRow{"noRecordTenTicks", false, 0, 0.1f},
                                           SDurationRow{"recordZeroTicksJumps", true, 0, 0.0f}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(LeverTest, FittingOpenerUnlocksAndMovesOn) {
    Place(0, 2, false);
    COpenerRecord lock;
    lock.kindMask = 0x2;
    lock.level = 3;
    lever->SetLock(lock);
    COpenerRecord weak;
    weak.kindMask = 0x2;
    // The kind bit fits but the level is one below the lock's 3. An equal level is enough, as
    // `strong` shows.
    weak.level = 2;
    EXPECT_EQ(lever->CanApplyScience(weak), 0);
    EXPECT_FALSE(lever->ApplyScience(weak, 0));
    // A refused opener must leave the lever where it was.
    EXPECT_EQ(lever->position, 0);

    COpenerRecord strong = weak;
    strong.level = 3;
    EXPECT_EQ(lever->CanApplyScience(strong), 1);
    EXPECT_TRUE(lever->ApplyScience(strong, 0));
    // One successful use does two things: it unlocks the lever and moves it to the next position.
    EXPECT_EQ(lever->position, 1);
    EXPECT_TRUE(lever->IsUnlocked());
    EXPECT_EQ(lever->IsLocked(), 0);
}

TEST_F(LeverTest, LockedStateFollowsFlagAndMask) {
    // Two things must hold for a lever to be locked: the locked flag, and a lock mask that is not
    // zero. Each is taken away in turn.
    lever->SetLocked(false);
    EXPECT_EQ(lever->IsLocked(), 0);
    lever->SetLocked(true);
    EXPECT_EQ(lever->IsLocked(), 1);
    lever->SetLock(COpenerRecord{});
    EXPECT_EQ(lever->IsLocked(), 0); // no way to open it means nothing locks it
    EXPECT_NE(lever->GetChangedChannels() & (1u << CLeverObject::kChannelLever), 0u);
}

struct SUsePointRow {
    const char* name;
    bool hasRecord;
    // The record has room for two offsets, so larger counts are held to 2.
    uint32_t useCount;
    size_t expectedPoints;
};

class LeverUsePointTest : public LeverTest, public ::testing::WithParamInterface<SUsePointRow> {};

TEST_P(LeverUsePointTest, UsePointsComeFromTheRecordOffsets) {
    const SUsePointRow& row = GetParam();
    if (row.hasRecord) {
        SLeverRecord record;
        record.name = "lever01";
        // Two pairs of x and y: (3, 4) with length 5, and (0, 0), which has no direction.
        record.useOffsets = {3.0f, 4.0f, 0.0f, 0.0f};
        record.useCount = row.useCount;
        record.distanceFactor = 2.0f;
        GetLeverDatabase().SetRecords({record});
    }
    lever->localPosition = {1.0f, 2.0f, 0.5f};
    // This parameter blends the offset's length between once and `distanceFactor` times itself: at
    // 0.5 with a factor of 2 it is multiplied by 1.5.
    lever->morphParams[2] = 0.5f;
    // Starts with a stale point, which must be gone afterwards even when the lever has no use
    // points at all.
    std::vector<CVector3> points{{9.0f, 9.0f, 9.0f}};
    lever->GetUsePoints(points, 1.0f);
    ASSERT_EQ(points.size(), row.expectedPoints);
    if (row.expectedPoints == 0)
        return;
    // L = 5, d = 5 x (0.5 x 2 + 1 - 0.5) + 1 = 8.5 along (0.6, 0.8).
    EXPECT_FLOAT_EQ(points[0].x, 1.0f + 8.5f * 0.6f);
    // 2 + 8.5 x 0.8 = 8.8. The lever's own position is the starting point, and its height is taken
    // over unchanged.
    EXPECT_FLOAT_EQ(points[0].y, 2.0f + 8.5f * 0.8f);
    EXPECT_FLOAT_EQ(points[0].z, 0.5f);
    if (row.expectedPoints == 2) {
        // A zero offset is not normalised: the point is `value` away along nothing.
        EXPECT_FLOAT_EQ(points[1].x, 1.0f);
        EXPECT_FLOAT_EQ(points[1].y, 2.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(UsePoints, LeverUsePointTest,
                         ::testing::Values(SUsePointRow{"noRecord", false, 0, 0},
                                           SUsePointRow{"useCountZero", true, 0, 0},
                                           SUsePointRow{"useCountOne", true, 1, 1},
                                           SUsePointRow{"useCountTwo", true, 2, 2},
                                           SUsePointRow{"useCountAboveTwo", true, 7, 2}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(LeverTest, UsePointsTurnWithTheLever) {
    SLeverRecord record;
    record.name = "lever01";
    record.useOffsets = {2.0f, 0.0f, 0.0f, 0.0f};
    record.useCount = 1;
    GetLeverDatabase().SetRecords({record});
    const float half = std::sqrt(0.5f);
    // The real part comes first and z last, so both hold the sine and cosine of half the turn, 45
    // degrees.
    lever->localOrientation = {half, 0.0f, 0.0f, half}; // a quarter turn about z
    std::vector<CVector3> points;
    lever->GetUsePoints(points, 0.0f);
    ASSERT_EQ(points.size(), 1u);
    // The offset (2, 0) turns into (0, 2). The rounded root leaves a tiny remainder, so the check
    // allows a small difference.
    EXPECT_NEAR(points[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(points[0].y, 2.0f, 1e-5f);
}

class LeverStateTest : public LeverTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(LeverStateTest, SavedStateRoundTripsButNotTheSwing) {
    SLeverPlacement record;
    record.position = 2;
    record.positionCount = 5;
    record.cyclic = 1;
    record.lock.kindMask = 0x9;
    record.lock.keyId = -3;
    record.lock.level = 4;
    record.optionA = 0xAB;
    record.optionB = 0xCD;
    lever->Setup(record);
    // Leaves a swing under way at position 3, so the zeros at the end show that the swing is not
    // saved and not merely that there was none.
    lever->Operate(3, 6.0f);
    CMemoryStream stream;
    lever->Write(stream);
    // 12 bytes for position, count and cyclic, 12 for the lock, and one byte for each option.
    EXPECT_EQ(stream.GetLength(), BaseStateLength(*lever) + 12 + 12 + 2);

    auto* copy = NewSaveable<CLeverObject>(60);
    // An older state lacks the base morph parameters; the lever's part is the same.
    std::vector<uint8_t> bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength());
    if (GetParam() < CMapObject::kBaseMorphVersion) {
        const size_t leverStart = static_cast<size_t>(BaseStateLength(*lever));
        // The base morph parameters are the last three floats before the lever's part. This cut
        // holds only while nothing follows them in the map-object state.
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(leverStart - 12),
                    bytes.begin() + static_cast<std::ptrdiff_t>(leverStart));
    }
    CMemoryStream input;
    input.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    input.Seek(0);
    // The bytes do not tell which layout they have; the reader goes by this number.
    input.dataVersion = GetParam();
    ASSERT_TRUE(copy->Read(input));
    EXPECT_EQ(input.GetPosition(), input.GetLength());
    EXPECT_EQ(copy->position, 3);
    EXPECT_EQ(copy->positionCount, 5);
    EXPECT_EQ(copy->cyclic, 1);
    ExpectSameLock(copy->lock, record.lock);
    EXPECT_EQ(copy->optionA, 0xAB);
    EXPECT_EQ(copy->optionB, 0xCD);
    // 3 / (5 - 1) = 0.75 for every version, with or without the saved base parameters. A loaded
    // lever rests in its final shape.
    EXPECT_EQ(copy->morphParams[1], 0.75f);
    EXPECT_EQ(copy->moveRate, 0.0f);
    EXPECT_EQ(copy->moveEndTick, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Versions, LeverStateTest, ::testing::Values(78, 79, 80));

struct SLeverCorruption {
    const char* name;
    int32_t offset;
    int32_t value;
    bool cut;
    // Some damage is put right instead of refused: an impossible position is moved into range,
    // while a negative count or a cut fails the read.
    bool accepted;
    int32_t expectedPosition;
};

class LeverCorruptionTest : public LeverTest, public ::testing::WithParamInterface<SLeverCorruption> {};

TEST_P(LeverCorruptionTest, DamagedStateIsRefusedOrBroughtIntoRange) {
    const SLeverCorruption& row = GetParam();
    Place(1, 3, false);
    CMemoryStream stream;
    lever->Write(stream);
    std::vector<uint8_t> bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength());
    // The lever's part starts here: position at 0, count at 4, cyclic at 8, the lock from 12 and
    // the options at 24 and 25.
    const size_t start = static_cast<size_t>(BaseStateLength(*lever));
    if (row.cut)
        bytes.resize(start + static_cast<size_t>(row.offset));
    else
        PutI32(bytes, start + static_cast<size_t>(row.offset), row.value);
    CMemoryStream input;
    input.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    input.Seek(0);

    auto* copy = NewSaveable<CLeverObject>(60);
    EXPECT_EQ(copy->Read(input), row.accepted);
    EXPECT_EQ(copy->position, row.expectedPosition);
    // Checked for refused states too, since the lever lives on after a failed read and its shape
    // must stay between 0 and 1.
    EXPECT_FALSE(std::isnan(copy->GetShape()));
    EXPECT_GE(copy->GetShape(), 0.0f);
    EXPECT_LE(copy->GetShape(), 1.0f);
}

// The saved count is 3, so position 40 becomes 2 and -7 becomes 0. A count of 0 is accepted with
// position 0. Cutting at 16 keeps just the first 4 bytes of the lock, and at 25 only option B is
// missing.
INSTANTIATE_TEST_SUITE_P(Corruptions, LeverCorruptionTest,
                         ::testing::Values(SLeverCorruption{"negativeCount", 4, -1, false, false, 0},
                                           SLeverCorruption{"positionBeyondCount", 0, 40, false, true, 2},
                                           SLeverCorruption{"negativePosition", 0, -7, false, true, 0},
                                           SLeverCorruption{"zeroCountKeepsPositionZero", 4, 0, false, true, 0},
                                           SLeverCorruption{"cutInLock", 16, 0, true, false, 0},
                                           SLeverCorruption{"cutBeforeOptionB", 25, 0, true, false, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

// A server lever sending its channels to a client lever.
class LeverUpdateTest : public LeverTest {
protected:
    void SetUp() override {
        LeverTest::SetUp();
        receiver = New<CLeverObject>(60);
        // The receiver has a client companion but stays in the same world as the sender, so the
        // world's server flag speaks for both.
        receiver->SetSpecific(NewClientCompanion());
    }
    // Carries one update from the sender to the receiver: mode 0 reads `record1`, any other mode
    // `record2`. The channels to send must be marked before the call, and the result is what the
    // receiver's read returned.
    int Send(int32_t mode) {
        // Fills both records from the marked channels, so it has to come before either is copied.
        lever->WriteUpdateToBlock();
        CDeltaUpdateBlock& block = lever->GetUpdateBlock();
        CMemoryStream record;
        const CPacketStream& source = mode == 0 ? block.record1 : block.record2;
        record.Write(source.GetBuffer(), source.GetLength());
        record.Seek(0);
        return receiver->ReadUpdateFromStream(mode, &record);
    }

    CLeverObject* receiver = nullptr;
};

TEST_F(LeverUpdateTest, LeverChannelRoundTripsAndTheClientSwings) {
    Place(0, 3, false);
    COpenerRecord lock;
    lock.kindMask = 0x8;
    lock.keyId = 77;
    lock.level = 2;
    lever->SetLock(lock);
    lever->SetLocked(false);
    world.tickCounter = 10;
    lever->Operate(2, 4.0f); // ends at tick 15, rate 0.25
    for (int channel = 0; channel < CLeverObject::kChannelCount; ++channel)
        lever->SetChanged(channel);
    ASSERT_EQ(Send(0), 1);
    ExpectSameLock(receiver->lock, lock);
    EXPECT_TRUE(receiver->IsUnlocked());
    EXPECT_EQ(receiver->moveFrom, 0.0f);
    EXPECT_EQ(receiver->moveTo, 1.0f);
    EXPECT_EQ(receiver->moveEndTick, 15.0f);
    EXPECT_EQ(receiver->moveRate, 0.25f);

    // Only a client plays the swing in `Segment`, so the role changes after the update has been
    // received.
    world.server = false;
    // Puts the shape back to the start, so the values below can only come from `Segment`.
    receiver->SetMorphParams(0.0f, 0.0f, 0.0f);
    world.tickCounter = 13; // x = 2 x 0.25 = 0.5: halfway
    // 1 means that the swing is still going on; at the end tick the result is 0.
    EXPECT_EQ(receiver->Segment(), 1);
    EXPECT_FLOAT_EQ(receiver->morphParams[1], 0.5f);
    world.tickCounter = 15;
    EXPECT_EQ(receiver->Segment(), 0);
    // Nothing of the way is left at tick 15, so the shape is exactly `moveTo`.
    EXPECT_EQ(receiver->morphParams[1], 1.0f);
}

TEST_F(LeverUpdateTest, ShapeChangedOutsideASwingIsSentAsItsEnd) {
    Place(0, 3, false);
    for (int channel = 0; channel < CLeverObject::kChannelCount; ++channel)
        lever->SetChanged(channel);
    ASSERT_EQ(Send(0), 1);

    // Imitates a shape set directly while an old swing is still recorded: the shape is now 0.5,
    // which is not where that swing ends.
    lever->moveRate = 0.5f;
    lever->morphParams[1] = 0.5f;
    lever->SetChanged(CLeverObject::kChannelLever);
    EXPECT_EQ(Send(1), 1);
    // Writing the channel also corrects the sender: the end takes the current shape and the rate
    // drops to 0, so both sides agree that the lever is at rest.
    EXPECT_EQ(lever->moveTo, 0.5f);
    EXPECT_EQ(lever->moveRate, 0.0f);
    EXPECT_EQ(receiver->moveTo, 0.5f);
    EXPECT_EQ(receiver->moveRate, 0.0f);
    EXPECT_FALSE(receiver->IsUnlocked());
}

TEST_F(LeverTest, ServerSegmentDoesNotSwing) {
    // A course that a client would play. The server leaves the shape alone because `Operate` has
    // already given it the final one.
    lever->moveTo = 1.0f;
    lever->moveRate = 1.0f;
    lever->moveEndTick = 50.0f;
    EXPECT_EQ(lever->Segment(), 0);
    EXPECT_EQ(lever->morphParams[1], 0.0f);
}

// ---- Torch ----

// A torch companion that records the calls a received update makes.
class CRecordingTorch : public CTorchObjectSpecific {
public:
    // Switching on and prewarming are only noted. The setters below also call the base class, so
    // the received settings can be compared as well as the calls.
    void SwitchOn() override { calls.push_back("on"); }
    void Prewarm() override { calls.push_back("prewarm"); }
    void SetFlame(int32_t kindCode, const CVector3& offset, float scale) override {
        calls.push_back("flame");
        CTorchObjectSpecific::SetFlame(kindCode, offset, scale);
    }
    void SetLight(const CVector3& offset, float range, const float (&color)[4]) override {
        calls.push_back("light");
        CTorchObjectSpecific::SetLight(offset, range, color);
    }
    void SetSound(const std::string& name) override {
        calls.push_back("sound " + name);
        CTorchObjectSpecific::SetSound(name);
    }
    std::vector<std::string> calls;
};

void FillTorch(CTorchObjectSpecific& torch) {
    const float color[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    torch.SetFlame(1234, CVector3{0.0f, 0.5f, 2.0f}, 1.5f);
    torch.SetLight(CVector3{-1.0f, 0.0f, 3.0f}, 12.0f, color);
    // The length of this name, 9 characters, enters the expected size of the saved state and
    // decides where the cuts fall.
    torch.SetSound("fire_loop");
}

void ExpectFilledTorch(const CTorchObjectSpecific& torch) {
    EXPECT_EQ(torch.flameKind, 1234);
    EXPECT_EQ(torch.flameOffset.z, 2.0f);
    EXPECT_EQ(torch.flameScale, 1.5f);
    EXPECT_EQ(torch.lightOffset.x, -1.0f);
    EXPECT_EQ(torch.lightRange, 12.0f);
    EXPECT_EQ(torch.lightColor[2], 0.125f);
    EXPECT_EQ(torch.soundName, "fire_loop");
}

class TorchTest : public StaticObjectsTest {
protected:
    CTorchObjectSpecific* NewTorchCompanion(bool recording = false) {
        auto& made = torchCompanions.emplace_back(recording ? std::make_unique<CRecordingTorch>()
                                                            : std::make_unique<CTorchObjectSpecific>());
        // This kind lets the torch take it as its own companion, beside the one for the map
        // object.
        made->kind = CTorchObject::kTorchSpecificKind;
        made->refCount = 1;
        return made.get();
    }
    // The torch gets both companions: the server one for the map-object state and the torch one
    // for flame, light and sound.
    CTorchObject* NewTorch(bool recording = false) {
        auto* torch = NewSaveable<CTorchObject>(58);
        torch->AttachSpecific(NewTorchCompanion(recording));
        return torch;
    }
};

TEST_F(TorchTest, CompanionStartsWithTheDefaultSettings) {
    CTorchObjectSpecific torch;
    // Filled first, so the defaults below must come from `Create` and not from a new object.
    FillTorch(torch);
    torch.Create();
    EXPECT_EQ(torch.flameKind, 0);
    EXPECT_EQ(torch.flameScale, 1.0f);
    EXPECT_EQ(torch.lightRange, 10.0f);
    EXPECT_EQ(torch.lightColor[0], 1.0f);
    EXPECT_EQ(torch.lightColor[3], 1.0f);
    EXPECT_EQ(torch.flameOffset.y, 0.0f);
    EXPECT_TRUE(torch.soundName.empty());
    EXPECT_STREQ(torch.GetClassName(), "CTorchObjectSpecific");
    EXPECT_EQ(torch.GetClassId(), EClassId::TorchObjectSpecific);
}

TEST_F(TorchTest, TorchHoldsItsCompanionUntilCreateOrDestroy) {
    CTorchObject* torch = NewTorch();
    CTorchObjectSpecific* companion = torchCompanions.back().get();
    EXPECT_EQ(torch->GetTorchSpecific(), companion);
    EXPECT_EQ(companion->torch, torch);
    // One count is the fixture's and one the torch's.
    EXPECT_EQ(companion->refCount, 2);
    // Other kinds still reach the map object.
    EXPECT_NE(torch->GetSpecific(), nullptr);

    torch->Create();
    EXPECT_EQ(torch->GetTorchSpecific(), nullptr);
    // The link is cut from both sides; a companion that kept the pointer could reach a torch that
    // no longer holds it.
    EXPECT_EQ(companion->torch, nullptr);
    EXPECT_EQ(companion->refCount, 1);

    torch->AttachSpecific(companion);
    torch->Destroy();
    EXPECT_EQ(torch->GetTorchSpecific(), nullptr);
    EXPECT_EQ(companion->refCount, 1);
}

TEST_F(TorchTest, SavedStateCarriesTheCompanionSettings) {
    CTorchObject* torch = NewTorch();
    FillTorch(*torch->GetTorchSpecific());
    CMemoryStream stream;
    torch->Write(stream);
    // The 9 is the text of "fire_loop" alone, so the fixed size already counts the closing NUL.
    EXPECT_EQ(stream.GetLength(), BaseStateLength(*torch) + CTorchObjectSpecific::kFixedStateSize + 9);

    // The copy needs a companion before the read, because the settings are stored there.
    CTorchObject* copy = NewTorch();
    stream.Seek(0);
    ASSERT_TRUE(copy->Read(stream));
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
    ExpectFilledTorch(*copy->GetTorchSpecific());
}

TEST_F(TorchTest, TorchWithoutCompanionIsNeitherSavedNorRead) {
    auto* torch = NewSaveable<CTorchObject>(58);
    CMemoryStream stream;
    torch->Write(stream);
    // Nothing can be written for the missing settings, so the stream is marked bad instead of
    // holding a state that cannot be read back.
    EXPECT_FALSE(stream.good);
    // The state comes from a complete torch, so the refusal is due only to the reader lacking a
    // companion.
    CTorchObject* filled = NewTorch();
    CMemoryStream state;
    filled->Write(state);
    state.Seek(0);
    EXPECT_FALSE(torch->Read(state));
}

struct STorchCut {
    const char* name;
    // Bytes of the companion state kept.
    int32_t kept;
};

class TorchCorruptionTest : public TorchTest, public ::testing::WithParamInterface<STorchCut> {};

TEST_P(TorchCorruptionTest, CompanionStateCutShortIsRefusedAndChangesNothing) {
    CTorchObjectSpecific original;
    FillTorch(original);
    CMemoryStream full;
    original.Write(full);
    CMemoryStream cut;
    cut.Write(full.GetBuffer(), GetParam().kept);
    cut.Seek(0);
    // Not passed through `Create`, so the unchanged values below are those of the constructor.
    CTorchObjectSpecific copy;
    EXPECT_FALSE(copy.Read(cut));
    EXPECT_EQ(copy.flameKind, 0);
    EXPECT_TRUE(copy.soundName.empty());
    EXPECT_EQ(copy.lightRange, 10.0f);
}

// The sound name needs 10 bytes with its NUL, so with 9 bytes kept in all its end cannot be there.
// The longer cuts get further and must still leave the kind and sound untouched.
INSTANTIATE_TEST_SUITE_P(Cuts, TorchCorruptionTest,
                         ::testing::Values(STorchCut{"empty", 0}, STorchCut{"inKind", 3},
                                           STorchCut{"soundWithoutNul", 9}, STorchCut{"inColour", 30},
                                           STorchCut{"inLightOffset", 60}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(TorchTest, TorchChannelRebuildsAndLightsTheClientTorch) {
    CTorchObject* sender = NewTorch();
    FillTorch(*sender->GetTorchSpecific());
    auto* receiver = New<CTorchObject>(58);
    receiver->SetSpecific(NewClientCompanion());
    receiver->AttachSpecific(NewTorchCompanion(true));
    // The cast holds because the companion was made with `recording` set.
    auto* recorder = static_cast<CRecordingTorch*>(receiver->GetTorchSpecific());

    for (int channel = 0; channel < CTorchObject::kChannelCount; ++channel)
        sender->SetChanged(channel);
    sender->WriteUpdateToBlock();
    CMemoryStream record;
    const CPacketStream& source = sender->GetUpdateBlock().record1;
    record.Write(source.GetBuffer(), source.GetLength());
    record.Seek(0);
    ASSERT_EQ(receiver->ReadUpdateFromStream(0, &record), 1);
    ExpectFilledTorch(*recorder);
    // The settings arrive before the torch is switched on, and prewarming comes last, when there
    // is a lit flame to prewarm.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"flame", "light", "sound fire_loop", "on", "prewarm"}));
}

// ---- Fake unit ----

TEST_F(StaticObjectsTest, FakeUnitIsAUnitWithItsOwnNameAndNoScene) {
    auto* fake = dynamic_cast<CFakeUnit*>(objects.RegisterInstant(57));
    ASSERT_NE(fake, nullptr);
    fake->refCount = 1;
    EXPECT_STREQ(fake->GetClassName(), "CFakeUnit");
    // It shares the class id of a real unit, so only the class name or the type tells them apart.
    EXPECT_EQ(fake->GetClassId(), EClassId::Unit);
    // Loading a scene is answered with 0 for a fake unit.
    EXPECT_EQ(fake->LoadScene("scenes\\double.amf", 3), 0);
}

} // namespace
