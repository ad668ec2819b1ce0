/*
 * Checks CUnit from its item slots up to the two ways its state leaves it: saved-state streams and
 * update records. Small companions stand in for the map-object and unit sides and record what the
 * unit tells them, while the items are locals whose reference counts show who holds them.
 * Saved-state tests build a stream by hand for a chosen data version, or write one unit and read
 * it into another. Update tests change a server unit, mark the channels, build a record and feed
 * it to a client unit. Links must be dropped before the items, players and companions they point
 * at are destroyed, and global tables and parameters are put back after use.
 */
#include "world/Unit.h"

#include "ai/AIParams.h"
#include "core/ByteReader.h"
#include "items/Item.h"
#include "models/AnimationDatabase.h"
#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "net/PacketId.h"
#include "server/PlayerServer.h"
#include "rules/UnitDatabase.h"
#include "server/Player.h"
#include "tests/app/LogCapture.h"
#include "tests/support/StreamBytes.h"
#include "tests/world/OwnedTestItem.h"
#include "world/MapObjectSpecific.h"
#include "world/UnitSpecific.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace {

using CTestItem = COwnedTestItem;

// The map-object companion that saved states and updates need.
class CTestMapCompanion : public CMapObjectSpecific {
public:
    // The count of 1 is the owner's hold, so a unit that lets go of the companion cannot bring it
    // to 0 while it is still a member or a local.
    CTestMapCompanion() { refCount = 1; }
    const char* GetClassName() const override { return "CTestMapCompanion"; }
    EClassId GetClassId() const override { return EClassId::MapObjectClientSpecific; }
    int IsDead() override { return 0; }
    int IsBodyDestroyed() override { return 0; }
    // Keeps the last call and a count. The count is needed because an amount of 0 is a real number
    // to show and would look the same as no call.
    void ShowHitPoints(int32_t amount, int32_t reportBits) override {
        shownAmount = amount;
        shownBits = reportBits;
        ++shownCount;
    }
    int32_t shownCount = 0;
    int32_t shownAmount = 0;
    // Starts at -1 because 0 is a value the tests expect from a real call.
    int32_t shownBits = -1;
};

// A unit companion that records what the unit tells it.
class CRecordingUnitCompanion : public CUnitSpecific {
public:
    // The class id is a parameter so that one recorder can act as the server side or the client
    // side of a unit.
    explicit CRecordingUnitCompanion(EClassId id) : classId(id) {
        kind = kKind;
        refCount = 1;
    }
    const char* GetClassName() const override { return "CRecordingUnitCompanion"; }
    EClassId GetClassId() const override { return classId; }
    // Stores bare pointers without taking a reference, so the reference counts the tests check are
    // not disturbed. Compare the entries while the items are alive.
    void OnArmorChanged(int32_t position, CItem* item) override { armorCalls.emplace_back(position, item); }
    // Copies the ids, since the arrays belong to the caller. The lengths are those of the unit's
    // rows: 7 armour positions and 4 weapon slots.
    void SetEquipmentIds(const int32_t* armorIds, const int32_t* weaponIds) override {
        shownArmor.assign(armorIds, armorIds + 7);
        shownWeapons.assign(weaponIds, weaponIds + 4);
    }
    void SelectWeapon(int32_t slot) override { selectedWeapon = slot; }
    void OnMotionChanged() override { ++motionChanges; }

    EClassId classId;
    int32_t motionChanges = 0;
    std::vector<std::pair<int32_t, CItem*>> armorCalls;
    std::vector<int32_t> shownArmor;
    std::vector<int32_t> shownWeapons;
    // Differs from the slots 0 to 3 and from -1, the value for no slot, so an untouched recorder
    // cannot pass for a call.
    int32_t selectedWeapon = -99;
};

class CUnitFixture : public ::testing::Test {
protected:
    // The slot item database is loaded first because the tests put items into slots. Kind 50 makes
    // the unit a humanoid, and the count of 1 is the fixture's own hold.
    CUnitFixture() {
        LoadSlotItemDatabase();
        unit.kind = 50;
        unit.refCount = 1;
    }
    // Runs after the test body has ended, when the body's local items are already destroyed. A
    // test that leaves local items in the unit must therefore call DropLinks itself; this call
    // covers the links to members.
    ~CUnitFixture() override { unit.DropLinks(); }

    // Joins the two masks, so a test sees a mark whichever of them holds it.
    uint16_t Marked() { return unit.GetUpdateBlock().accumulatedMask | unit.GetUpdateBlock().changedMask; }

    // Declared before the unit, so they outlive its last hold on them.
    CRecordingUnitCompanion companion{EClassId::UnitServer};
    CTestMapCompanion mapCompanion;
    CUnit unit;
};

// ---- Item slots -------------------------------------------------------------

struct SAddCase {
    const char* name;
    // Slots 0..3 before the call: 0 empty, 1 the added item, 2 another item.
    int before[4];
    int expectedAnswer;
    // Slots after the call, in the same code.
    int after[4];
};

class AddWeaponTest : public CUnitFixture, public ::testing::WithParamInterface<SAddCase> {};

// Fills the row by hand, with one reference per stored item, then checks the answer, each slot and
// the count. An item already in the row must neither be stored a second time nor gain a reference.
TEST_P(AddWeaponTest, ScansTheRowAndNeverStoresAnItemTwice) {
    const SAddCase& c = GetParam();
    CTestItem added(7);
    std::vector<std::unique_ptr<CTestItem>> others;
    for (int i = 0; i < 4; ++i) {
        if (c.before[i] == 1)
            unit.weapons[static_cast<size_t>(i)] = &added, ++added.refCount;
        else if (c.before[i] == 2) {
            others.push_back(std::make_unique<CTestItem>(100 + i));
            unit.weapons[static_cast<size_t>(i)] = others.back().get();
            ++others.back()->refCount;
        }
    }
    // One for the test's own hold plus one for each slot that held the item before the call.
    const int32_t refsBefore = added.refCount;
    EXPECT_EQ(unit.AddWeapon(&added), c.expectedAnswer);
    int heldTimes = 0;
    for (int i = 0; i < 4; ++i) {
        CItem* slot = unit.weapons[static_cast<size_t>(i)];
        const int code = slot == nullptr ? 0 : (slot == &added ? 1 : 2);
        EXPECT_EQ(code, c.after[i]) << "slot " << i;
        heldTimes += code == 1 ? 1 : 0;
    }
    // refsBefore - 1 is the number of slots that held the item before, so the bracket is the
    // change. A new item goes 1 + (1 - 0) = 2; one already in slot 2 stays at 2 + (1 - 1) = 2;
    // with a full row it stays at 1 + (0 - 0) = 1.
    EXPECT_EQ(added.refCount, refsBefore + (heldTimes - (refsBefore - 1)));
    EXPECT_LE(heldTimes, 1);
    unit.DropLinks();
    EXPECT_EQ(added.refCount, 1);
}

// The answer is not a slot index for an item that is already held: it is 1 even when the item sits
// in slot 2. In the row {2, 0, 1, 0} the free slot 1 comes first, yet the item must not be stored
// there, so the search has to look past an empty slot before it stores. A full row without the
// item gives -1.
INSTANTIATE_TEST_SUITE_P(Slots, AddWeaponTest,
                         ::testing::Values(SAddCase{"EmptyRowTakesSlot0", {0, 0, 0, 0}, 0, {1, 0, 0, 0}},
                                           SAddCase{"NewItemInSlot1AlsoAnswers1", {2, 0, 0, 0}, 1, {2, 1, 0, 0}},
                                           SAddCase{"HeldInSlot2BehindOthersAnswers1", {2, 2, 1, 0}, 1, {2, 2, 1, 0}},
                                           SAddCase{
                                               "HeldBehindAnEmptySlotIsNotStoredAgain", {2, 0, 1, 0}, 1, {2, 0, 1, 0}},
                                           SAddCase{"FullRowAnswersMinus1", {2, 2, 2, 2}, -1, {2, 2, 2, 2}}),
                         [](const ::testing::TestParamInfo<SAddCase>& row) { return std::string(row.param.name); });

// The answer 0 for a null item equals the answer for a new item in slot 0, so the missing
// equipment mark is what tells the two apart.
TEST_F(CUnitFixture, AddingNothingAnswers0AndMarksNothing) {
    EXPECT_EQ(unit.AddWeapon(nullptr), 0);
    EXPECT_EQ(unit.AddSpellItem(nullptr), 0);
    EXPECT_EQ(Marked() & (1u << CUnit::ChannelEquipment), 0u);
}

// Item i must land in slot i, and the ninth is refused with -1. The last loop covers that one as
// well: a refused item must not keep a reference.
TEST_F(CUnitFixture, SpellItemsUseEightSlots) {
    std::vector<std::unique_ptr<CTestItem>> items;
    for (int i = 0; i < 9; ++i)
        items.push_back(std::make_unique<CTestItem>(i));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(unit.AddSpellItem(items[static_cast<size_t>(i)].get()), i);
    EXPECT_EQ(unit.AddSpellItem(items[8].get()), -1);
    EXPECT_TRUE(Marked() & (1u << CUnit::ChannelEquipment));
    unit.DropLinks();
    for (auto& item : items)
        EXPECT_EQ(item->refCount, 1);
}

struct SArmorCase {
    const char* name;
    float condition;
    int32_t position;
    bool accepted;
};

class EquipArmorTest : public CUnitFixture, public ::testing::WithParamInterface<SArmorCase> {};

// EquipArmor answers null both when it refuses a piece and when it fills an empty position.
// Acceptance therefore has to be read from the position and from the count, which is 2 once the
// unit holds the piece.
TEST_P(EquipArmorTest, RefusesWornOutPiecesAndUnknownPositions) {
    const SArmorCase& c = GetParam();
    CTestItem piece(30);
    piece.wear.condition = c.condition;
    piece.SetArmorPosition(c.position);
    EXPECT_EQ(unit.EquipArmor(&piece), nullptr);
    // Checks the range first, so a row with position -1 or 7 counts as not worn without asking for
    // a position that does not exist.
    const bool worn = c.position >= 0 && c.position < 7 && unit.GetArmor(c.position) == &piece;
    EXPECT_EQ(worn, c.accepted);
    EXPECT_EQ(piece.refCount, c.accepted ? 2 : 1);
    // The items die with this test; the unit lets go of them first.
    unit.DropLinks();
}

// The condition is rounded to a whole number with halves going to the even one, and 0 means worn
// out: 0.5 gives 0 and is refused, 1.5 gives 2 and is accepted, 0.49 gives 0. Positions run from 0
// to 6, so 7 and -1 are refused however good the condition is.
INSTANTIATE_TEST_SUITE_P(
    Conditions, EquipArmorTest,
    ::testing::Values(SArmorCase{"Whole", 1.0f, 3, true}, SArmorCase{"HalfRoundsToEvenZero", 0.5f, 3, false},
                      SArmorCase{"OneAndAHalfRoundsUp", 1.5f, 0, true}, SArmorCase{"JustBelowHalf", 0.49f, 6, false},
                      SArmorCase{"PositionBeyondSix", 5.0f, 7, false}, SArmorCase{"NegativePosition", 5.0f, -1, false}),
    [](const ::testing::TestParamInfo<SArmorCase>& row) { return std::string(row.param.name); });

// Follows the reference of a replaced piece. The first piece goes from 1 to 2 when worn and stays
// at 2 after the swap, because the slot's reference passes to the caller instead of being
// released; the caller must release it, or the piece leaks. UnequipArmor hands its piece over in
// the same way.
TEST_F(CUnitFixture, EquipArmorHandsThePreviousPieceBackWithItsReference) {
    unit.AttachSpecific(&companion);
    CTestItem first(1);
    CTestItem second(2);
    first.SetArmorPosition(2);
    second.SetArmorPosition(2);
    EXPECT_EQ(unit.EquipArmor(&first), nullptr);
    CItem* previous = unit.EquipArmor(&second);
    EXPECT_EQ(previous, &first);
    EXPECT_EQ(first.refCount, 2) << "the caller now holds the slot's reference";
    previous->Release();
    EXPECT_EQ(unit.GetArmor(2), &second);
    ASSERT_EQ(companion.armorCalls.size(), 2u);
    // The companion gets one call per equip, and on a swap it is told the new piece, not the one
    // that left.
    EXPECT_EQ(companion.armorCalls[1].second, &second);
    CItem* taken = unit.UnequipArmor(2);
    EXPECT_EQ(taken, &second);
    taken->Release();
    EXPECT_EQ(second.refCount, 1);
    EXPECT_TRUE(Marked() & (1u << CUnit::ChannelStats));
}

// With a single item in each list there is nothing left to chance, so the order backpack first,
// quick items second can be checked exactly. Each taken item comes with the reference its slot
// held, and the caller releases it.
TEST_F(CUnitFixture, TakeRandomItemTakesTheBackpackFirstThenAQuickItem) {
    CTestItem carried(1);
    CTestItem quick(2);
    unit.AddBackpackItem(&carried);
    unit.AddQuickItem(&quick);
    CItem* taken = unit.TakeRandomItem();
    EXPECT_EQ(taken, &carried);
    EXPECT_TRUE(unit.backpack.empty());
    taken->Release();
    taken = unit.TakeRandomItem();
    EXPECT_EQ(taken, &quick);
    taken->Release();
    EXPECT_EQ(unit.TakeRandomItem(), nullptr);
    EXPECT_EQ(carried.refCount, 1);
    EXPECT_EQ(quick.refCount, 1);
}

TEST_F(CUnitFixture, BrokenWeaponsLeaveAndTheOthersMoveForward) {
    CPlayerServer end;
    CPlayer player;
    // The player's companion owns the outgoing packet stream, from which the record is read back
    // below.
    player.SetCompanion(&end);
    unit.SetPlayer(&player);
    CTestItem good0(10), broken1(11), good2(12), brokenArmor(13);
    // 0.4 rounds to 0, so this weapon is already broken. AddWeapon still takes it, whereas
    // EquipArmor would refuse such a piece; that is why the armour starts at 1.0 and is broken
    // after it is worn.
    broken1.wear.condition = 0.4f;
    brokenArmor.wear.condition = 1.0f;
    brokenArmor.SetArmorPosition(4);
    unit.AddWeapon(&good0);
    unit.AddWeapon(&broken1);
    unit.AddWeapon(&good2);
    unit.EquipArmor(&brokenArmor);
    brokenArmor.wear.condition = 0.0f;
    unit.DropBrokenItems();
    EXPECT_EQ(unit.GetWeapon(0), &good0);
    EXPECT_EQ(unit.GetWeapon(1), &good2);
    EXPECT_EQ(unit.GetWeapon(2), nullptr);
    EXPECT_EQ(unit.GetArmor(4), nullptr);
    // One record 22 tells the client which slot went: the unit's key, slot 1.
    CPacketStream& sent = end.GetOutgoing();
    // Writing left the position at the end of the stream, so it has to be rewound before the
    // record can be read.
    sent.Seek(0);
    EXPECT_EQ(sent.ReadUInt8(), RecordWeaponRemoved);
    EXPECT_EQ(sent.ReadInt32(), unit.GetKey());
    // The slot number is the one the weapon had before the row closed up. By now slot 1 holds the
    // weapon that was in slot 2.
    EXPECT_EQ(sent.ReadInt32(), 1);
    // The stream ends right after the one record, so the dropped armour sends no record of this
    // sort, although the player receives both items.
    EXPECT_EQ(sent.GetPosition(), sent.GetLength());
    EXPECT_EQ(player.GetReceivedItems().size(), 2u);
    // The unit leaves the player first, then Reset releases the two received items. A count of 1
    // on each afterwards shows that neither the unit nor the player kept a hold.
    unit.SetPlayer(nullptr);
    player.Reset();
    EXPECT_EQ(broken1.refCount, 1);
    EXPECT_EQ(brokenArmor.refCount, 1);
    // The items die with this test; the unit lets go of them first.
    unit.DropLinks();
}

// The list has 4 weapon slots followed by 7 armour positions, so position p is at index 4 + p: the
// helmet at position 0 lands at index 4. Empty places read -1.
TEST_F(CUnitFixture, ItemTypeIdsListWeaponsThenArmour) {
    CTestItem sword(41), helmet(42);
    helmet.SetArmorPosition(0);
    unit.AddWeapon(&sword);
    unit.EquipArmor(&helmet);
    int32_t ids[11];
    unit.GetItemTypeIds(ids);
    const int32_t expected[11] = {41, -1, -1, -1, 42, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(std::vector<int32_t>(ids, ids + 11), std::vector<int32_t>(expected, expected + 11));
    // The items die with this test; the unit lets go of them first.
    unit.DropLinks();
}

// ---- Relations and player ---------------------------------------------------

struct SHostileCase {
    const char* name;
    uint32_t hostileMask;
    uint32_t relationMask;
    int32_t otherNumber;
    int expected;
};

class HostilityTest : public CUnitFixture, public ::testing::WithParamInterface<SHostileCase> {};

// Hostility is judged from one side: both masks belong to the asking unit, and the other unit
// gives just its player number.
TEST_P(HostilityTest, NeedsTheBitInBothMasks) {
    const SHostileCase& c = GetParam();
    CUnit other;
    other.playerNumber = c.otherNumber;
    unit.hostileMask = c.hostileMask;
    unit.relationMask = c.relationMask;
    EXPECT_EQ(unit.IsHostileTo(other), c.expected);
}

// The tested bit is 1 shifted by the other's player number modulo 32: number 2 tests 0x4, number
// 31 tests 0x80000000, and 33 becomes 1 and tests 0x2. The reduction matters because shifting a
// 32-bit value by 33 is undefined in C++.
INSTANTIATE_TEST_SUITE_P(Masks, HostilityTest,
                         ::testing::Values(SHostileCase{"BothMasks", 0x4u, 0xFFFFFFFFu, 2, 1},
                                           SHostileCase{"RelationMaskZeroIsHostileToNobody", 0xFFFFFFFFu, 0u, 2, 0},
                                           SHostileCase{"OnlyTheRelationBit", 0x0u, 0xFFFFFFFFu, 2, 0},
                                           SHostileCase{"Player31", 0x80000000u, 0x80000000u, 31, 1},
                                           SHostileCase{"NumberTakenModulo32", 0x2u, 0xFFFFFFFFu, 33, 1}),
                         [](const ::testing::TestParamInfo<SHostileCase>& row) { return std::string(row.param.name); });

// Adding 0 changes no bit, so nothing may be marked; otherwise every empty call would send an
// update. A real change sets both the channel mark and the unit's own flag.
TEST_F(CUnitFixture, AddHostileMaskMarksOnlyAChange) {
    unit.AddHostileMask(0);
    EXPECT_EQ(Marked() & (1u << CUnit::ChannelRelations), 0u);
    EXPECT_EQ(unit.flags & CUnit::FlagRelationsChanged, 0u);
    unit.AddHostileMask(0x10);
    EXPECT_TRUE(Marked() & (1u << CUnit::ChannelRelations));
    EXPECT_TRUE(unit.flags & CUnit::FlagRelationsChanged);
}

// A count of 2 is the fixture's hold plus the player's. Moving to another player swaps one hold
// for the other, so the count stays at 2. The players are locals, so the unit must leave the
// second one before the body ends.
TEST_F(CUnitFixture, APlayerHoldsItsUnitsUntilTheyLeave) {
    CPlayer first, second;
    unit.SetPlayer(&first);
    EXPECT_TRUE(first.HasUnit(&unit));
    EXPECT_EQ(unit.refCount, 2);
    unit.SetPlayer(&second);
    EXPECT_FALSE(first.HasUnit(&unit));
    EXPECT_TRUE(second.HasUnit(&unit));
    EXPECT_EQ(unit.refCount, 2);
    unit.DropLinks();
    EXPECT_FALSE(second.HasUnit(&unit));
    EXPECT_EQ(unit.refCount, 1);
    EXPECT_FALSE(unit.HasPlayer());
}

// ---- State ------------------------------------------------------------------

TEST_F(CUnitFixture, SettingTheSameTimelineModeMarksNothing) {
    // A fresh unit already has mode 0 and shift 0, so both calls repeat what is there. Setting
    // mode 2 is the first real change and the first mark.
    unit.SetTimelineMode(0);
    unit.SetShiftFlag(0);
    EXPECT_EQ(Marked() & (1u << CUnit::ChannelStateByte), 0u);
    unit.SetTimelineMode(2);
    EXPECT_TRUE(Marked() & (1u << CUnit::ChannelStateByte));
}

// The packed byte is given as a literal between the values written and the values read, so packing
// and unpacking are each held to the format, not just to each other.
struct SStateByteCase {
    const char* name;
    int32_t timeline, shift, dead, moving;
    uint8_t packed;
    int32_t readTimeline, readShift, readDead, readMoving;
};

class StateByteTest : public ::testing::TestWithParam<SStateByteCase> {};

TEST_P(StateByteTest, PacksIntoOneByteAndReadsBackSigned) {
    const SStateByteCase& c = GetParam();
    CUnit writer;
    writer.timelineMode = c.timeline;
    writer.shiftFlag = c.shift;
    writer.deadFlag = c.dead;
    writer.movingFlag = c.moving;
    EXPECT_EQ(writer.PackStateByte(), c.packed);
    CUnit reader;
    reader.UnpackStateByte(c.packed);
    EXPECT_EQ(reader.timelineMode, c.readTimeline);
    EXPECT_EQ(reader.shiftFlag, c.readShift);
    EXPECT_EQ(reader.deadFlag, c.readDead);
    EXPECT_EQ(reader.movingFlag, c.readMoving);
}

// Timeline mode takes bits 0 to 2, the shift flag bits 3 to 5, dead bit 6 and moving bit 7: 2 + (1
// << 3) = 0x0A. Reading treats each field as signed, so a one-bit flag that is set comes back as
// -1. In three bits 4 reads as -4 and 7 as -1: 4 + (7 << 3) = 0x3C. Test these flags against 0,
// not against 1.
INSTANTIATE_TEST_SUITE_P(Fields, StateByteTest,
                         ::testing::Values(SStateByteCase{"LocomotionShifted", 2, 1, 0, 0, 0x0A, 2, 1, 0, 0},
                                           SStateByteCase{"DeadReadsMinus1", 0, 0, 1, 0, 0x40, 0, 0, -1, 0},
                                           SStateByteCase{"MovingReadsMinus1", 1, 0, 0, 1, 0x81, 1, 0, 0, -1},
                                           SStateByteCase{"FourIsMinus4", 4, 7, 0, 0, 0x3C, -4, -1, 0, 0}),
                         [](const ::testing::TestParamInfo<SStateByteCase>& row) {
                             return std::string(row.param.name);
                         });

// Disturbs several fields and then reuses the unit through Create, which must bring back the
// starting values: 0xFF for no action, posture 2, weapon slot -1 and a full relation mask. A value
// left over would leak from one use of the object into the next.
TEST_F(CUnitFixture, ResetStateMatchesAFreshUnit) {
    unit.SetActionState(3, 4, 99, 1);
    unit.SetPostures(0, 1);
    unit.SetPlayerSetting(9);
    unit.unitName = "Brakk";
    unit.Create();
    EXPECT_EQ(unit.action, 0xFF);
    EXPECT_EQ(unit.actionVariant, 0xFF);
    EXPECT_EQ(unit.posture, 2);
    EXPECT_EQ(unit.desiredPosture, 2);
    EXPECT_EQ(unit.playerSetting, 1);
    EXPECT_EQ(unit.relationMask, 0xFFFFFFFFu);
    EXPECT_EQ(unit.weaponSlot, -1);
    EXPECT_EQ(unit.GetName(), "");
    EXPECT_EQ(unit.GetUpdateBlock().GetChannelCount(), CUnit::kChannelCount);
}

// ---- Rules queries ------------------------------------------------------------

struct SChaseCase {
    const char* name;
    bool withPlayer;
    bool limitFlag;
    float d;
    float expected;
};

class ChaseLimitTest : public CUnitFixture, public ::testing::WithParamInterface<SChaseCase> {};

// The player is a local and the fixture's unit outlives it, so the unit is detached before the
// body ends.
TEST_P(ChaseLimitTest, DependsOnPlayerAndFlag) {
    const SChaseCase& c = GetParam();
    CPlayer player;
    if (c.withPlayer)
        unit.SetPlayer(&player);
    if (c.limitFlag)
        unit.flags |= CUnit::FlagChaseLimit;
    EXPECT_FLOAT_EQ(unit.GetChaseLimit(c.d), c.expected);
    unit.SetPlayer(nullptr);
}

// Without a player the limit is 70 for the input 20. With a player and the flag, 20 gives 40 and 4
// gives 22, so the result is not a plain multiple of the input. Without the flag the answer is
// 1000000, in effect no limit.
INSTANTIATE_TEST_SUITE_P(Cases, ChaseLimitTest,
                         ::testing::Values(SChaseCase{"NoPlayer", false, false, 20.0f, 70.0f},
                                           SChaseCase{"PlayerWithLimit", true, true, 20.0f, 40.0f},
                                           SChaseCase{"PlayerWithLimitNear", true, true, 4.0f, 22.0f},
                                           SChaseCase{"PlayerWithoutLimit", true, false, 20.0f, 1000000.0f}),
                         [](const ::testing::TestParamInfo<SChaseCase>& row) { return std::string(row.param.name); });

// A box 2 high gives 1.8 standing. Posture 0 scales that by 0.2 and posture 1 by 0.7.
TEST_F(CUnitFixture, EyeHeightShrinksWhenLyingCrawlingOrDead) {
    unit.bounds.flags = CBoundingVolume::BoxValid;
    unit.bounds.boxMin = {-0.5f, -0.5f, -1.0f};
    unit.bounds.boxMax = {0.5f, 0.5f, 1.0f};
    const float standing = unit.GetEyeHeight();
    EXPECT_FLOAT_EQ(standing, 1.8f);
    unit.posture = 0;
    EXPECT_FLOAT_EQ(unit.GetEyeHeight(), standing * 0.2f);
    unit.posture = 1;
    EXPECT_FLOAT_EQ(unit.GetEyeHeight(), standing * 0.7f);
    // The posture is still 1 here, so the factor 0.2 shows that being dead wins over the crawling
    // factor 0.7.
    unit.deadFlag = 1;
    EXPECT_FLOAT_EQ(unit.GetEyeHeight(), standing * 0.2f);
    // With just a sphere valid the answer is its radius, 1.0. The centre's height of 0.3 is not
    // added, and the box values still stored in the bounds must be ignored.
    unit.bounds.flags = CBoundingVolume::SphereValid;
    unit.bounds.radius = 1.0f;
    unit.bounds.centre = {0.0f, 0.0f, 0.3f};
    unit.deadFlag = 0;
    unit.posture = 2;
    EXPECT_FLOAT_EQ(unit.GetEyeHeight(), 1.0f);
}

// The difficulty scales a rating and drops the fraction; a product the
// integer cannot hold stops at its limit and a NaN factor gives 0, never an
// undefined conversion. Every level holds the same factor here.
TEST_F(CUnitFixture, DifficultyScalesRatingsAndSaturates) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct SCase {
        float attackFactor;
        float defenceFactor;
        int32_t attack;
        int32_t defence;
        int32_t expectedAttack;
        int32_t expectedDefence;
    };
    // The fraction is cut towards zero on both sides: 7 x 0.5 = 3.5 gives 3 and -7 x 1.5 = -10.5
    // gives -10, not -11. In the third row 2000000000 x 100 is far beyond 2147483647, so it stops
    // at the limit instead of wrapping.
    const SCase cases[] = {
        {0.5f, 1.5f, 7, -7, 3, -10},
        {1.0e30f, 1.0e30f, 5, -5, kMax, kMin},
        {100.0f, 100.0f, 2000000000, -2000000000, kMax, kMin},
        {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 5, 5, 0, kMax},
    };
    // The parameters are global and shared by other tests, so a full copy is taken here and put
    // back at the end.
    const CAIParams saved = GetAIParams();
    for (const SCase& c : cases) {
        GetAIParams().attack.fill(c.attackFactor);
        GetAIParams().defence.fill(c.defenceFactor);
        int32_t attack = c.attack;
        int32_t defence = c.defence;
        // Both ratings are changed in place, which is why each pass, and the hero check below,
        // starts from fresh copies.
        unit.ApplyDifficultyToAttack(attack, defence, false);
        EXPECT_EQ(attack, c.expectedAttack) << c.attackFactor << " x " << c.attack;
        EXPECT_EQ(defence, c.expectedDefence) << c.defenceFactor << " x " << c.defence;
        // A hero's ratings are left alone.
        attack = c.attack;
        defence = c.defence;
        unit.ApplyDifficultyToAttack(attack, defence, true);
        EXPECT_EQ(attack, c.attack);
        EXPECT_EQ(defence, c.defence);
    }
    GetAIParams() = saved;
}

// Byte 20 gives the base speed s, here 2, and a posture byte p scales it as s x p x 2 / 255.
// Posture 3 reads byte 16, posture 2 byte 17, posture 1 byte 18 and posture 0 byte 19. So posture
// 3 gives 2 x 255 x 2 / 255 = 4 and posture 1 gives 2 x 51 x 2 / 255 = 0.8.
TEST_F(CUnitFixture, MotionSpeedsFollowThePostureBytes) {
    unit.stats.bytes[20] = 51; // s = 2
    unit.stats.bytes[16] = 255;
    unit.stats.bytes[17] = 127;
    unit.stats.bytes[18] = 51;
    unit.stats.bytes[19] = 0;
    float a = 0.0f, b = 0.0f;
    // The second rate carries the rules' global factor, the first and the posture speed do not.
    const float savedFactor = GetAIParams().rotateSpeedMult;
    GetAIParams().rotateSpeedMult = 2.5f;
    unit.posture = 2;
    unit.GetMotionSpeeds(a, b);
    EXPECT_FLOAT_EQ(a, 2.0f * 127.0f * 2.0f / 255.0f);
    // The second rate is the same for postures 2 and 3: 4 x 2.5 = 10.
    EXPECT_FLOAT_EQ(b, 4.0f * 2.5f);
    unit.posture = 3;
    unit.GetMotionSpeeds(a, b);
    EXPECT_FLOAT_EQ(a, 4.0f);
    EXPECT_FLOAT_EQ(b, 4.0f * 2.5f);
    // Put back before the last checks, which look just at values that do not use the factor.
    GetAIParams().rotateSpeedMult = savedFactor;
    // An unknown posture has no byte of its own, so the first speed falls back to the unscaled s
    // of 2.
    unit.posture = 9;
    unit.GetMotionSpeeds(a, b);
    EXPECT_FLOAT_EQ(a, 2.0f);
    EXPECT_FLOAT_EQ(unit.GetPostureSpeed(1), 2.0f * 51.0f * 2.0f / 255.0f);
    unit.desiredPosture = 0;
    EXPECT_FLOAT_EQ(unit.GetDesiredPostureSpeed(), 0.0f);
}

// The answers are 3 for a bad or empty slot, 4 for a silenced unit, 1 for too little mana and 0
// for a spell that can be cast. Each step removes the reason found before it, so the next check
// comes to light. Silence is tested before the slot's content: the empty slot 0 gives 4 while the
// effect lasts and 3 once it is gone.
TEST_F(CUnitFixture, CheckSpellCastTestsInOrder) {
    unit.AttachSpecific(&companion);
    SActiveEffect silence;
    silence.kind = 32;
    unit.effects.push_back(silence);
    EXPECT_EQ(unit.CheckSpellCast(8), 3) << "slot 8 is refused before anything else";
    EXPECT_EQ(unit.CheckSpellCast(0), 4);
    unit.effects.clear();
    EXPECT_EQ(unit.CheckSpellCast(0), 3) << "no spell in the slot";
    CTestItem spell(5);
    spell.GiveSpell().manaCost = 10.0f;
    unit.AddSpellItem(&spell);
    unit.stats.bytes[14] = 25; // intelligence 25: mana cost factor 1
    // With a factor of 1 the spell costs 10: 9 mana is too little, and exactly 10 is enough.
    unit.vitals.mana = 9;
    EXPECT_EQ(unit.CheckSpellCast(0), 1);
    unit.vitals.mana = 10;
    EXPECT_EQ(unit.CheckSpellCast(0), 0);
    // The items die with this test; the unit lets go of them first.
    unit.DropLinks();
}

// Answers 1 for a wand with too little charge, 0 for a usable item and 3 for anything else. The
// sword has the wand's subtype 5 but another class, so the subtype alone does not make a wand.
// Empty and negative slots also give 3.
TEST_F(CUnitFixture, QuickItemUseNeedsAPotionOrAChargedWand) {
    CTestItem wand(1), potion(2), sword(3, EClassId::ItemWeapon);
    wand.SetRecordSubtype(5);
    wand.GiveSpell().manaCost = 4.0f;
    wand.charge = 3.0f;
    potion.SetRecordSubtype(8);
    sword.SetRecordSubtype(5);
    unit.AddQuickItem(&wand);
    unit.AddQuickItem(&potion);
    unit.AddQuickItem(&sword);
    EXPECT_EQ(unit.CheckQuickItemUse(0), 1);
    // The charge has to reach the mana cost of 4, and equality is enough; 3 was refused above. The
    // potion passes without a charge being set.
    wand.charge = 4.0f;
    EXPECT_EQ(unit.CheckQuickItemUse(0), 0);
    EXPECT_EQ(unit.CheckQuickItemUse(1), 0);
    EXPECT_EQ(unit.CheckQuickItemUse(2), 3);
    EXPECT_EQ(unit.CheckQuickItemUse(3), 3);
    EXPECT_EQ(unit.CheckQuickItemUse(-1), 3);
    // The items die with this test; the unit lets go of them first.
    unit.DropLinks();
}

// One part's 20000 still fits in 16 bits, but the sum over the parts does not. The totals must
// stop at 32767 and -32768, since a plain narrowing could turn a huge maximum into a small or
// negative one.
TEST_F(CUnitFixture, HealthFromStatsSaturatesTo16Bits) {
    CUnitStats source;
    for (auto& part : source.bodyParts) {
        part.maxHealth = 20000.0f;
        part.health = -20000.0f;
    }
    unit.UpdateHealthFromStats(source);
    EXPECT_EQ(unit.vitals.maxHealth, 32767);
    EXPECT_EQ(unit.vitals.health, -32768);
}

TEST_F(CUnitFixture, ItemGettersRefuseSlotsOutOfRange) {
    EXPECT_EQ(unit.GetWeapon(4), nullptr);
    EXPECT_EQ(unit.GetWeapon(-1), nullptr);
    EXPECT_EQ(unit.GetSpellItem(8), nullptr);
    EXPECT_EQ(unit.GetArmor(7), nullptr);
    // 23 is one past the last combined slot, matching the 23 item keys in a saved state.
    EXPECT_EQ(unit.GetItemInSlot(23), nullptr);
    // The remove calls have no result to compare. The test passes if an index out of range is
    // ignored.
    unit.RemoveWeapon(9);
    unit.RemoveQuickItem(-3);
}

struct SRateCase {
    uint32_t rateClass;
    float expected;
    // Rows that name no kind use 51, so they avoid the special case of kind 50.
    ETypeID kind = 51;
};

class AnimationRateTest : public CUnitFixture, public ::testing::WithParamInterface<SRateCase> {};

TEST_P(AnimationRateTest, PicksTheFactorByTheEntrysClass) {
    // The value is global, so it is saved here and restored after the check. 0.25 differs from the
    // six rates below, which shows where a result came from.
    const float savedRate = GetAIParams().humanCrossAnimationSpeed;
    GetAIParams().humanCrossAnimationSpeed = 0.25f;
    unit.kind = GetParam().kind;
    // In this array the rates stand for classes 2, 3, 8, 7, 9 and 1, in that order, and a class
    // without a place, such as 0 or 15, plays at 1.0. Kind 50 swaps just class 9 for the global
    // value; its class 8 still reads 8.0.
    unit.animationRates = {2.0f, 3.0f, 8.0f, 7.0f, 9.0f, 1.5f};
    SAnimationEntry entry;
    // The class number sits in the code from bit 18 upwards.
    entry.code = GetParam().rateClass << 18;
    EXPECT_FLOAT_EQ(unit.GetAnimationRate(entry), GetParam().expected);
    GetAIParams().humanCrossAnimationSpeed = savedRate;
}

// Humanoids (kind 50) take the posture-change rate (class 9) from the rules.
INSTANTIATE_TEST_SUITE_P(Classes, AnimationRateTest,
                         ::testing::Values(SRateCase{2, 2.0f}, SRateCase{3, 3.0f}, SRateCase{8, 8.0f},
                                           SRateCase{7, 7.0f}, SRateCase{9, 9.0f}, SRateCase{1, 1.5f},
                                           SRateCase{0, 1.0f}, SRateCase{15, 1.0f}, SRateCase{9, 0.25f, 50},
                                           SRateCase{8, 8.0f, 50}, SRateCase{9, 9.0f, 52}));

// A unit model's animation database with one entry per given code pair.
std::unique_ptr<CAnimationDatabase> DatabaseOf(const std::vector<std::pair<uint32_t, uint32_t>>& codes) {
    auto database = std::make_unique<CAnimationDatabase>();
    for (const auto& [code, second] : codes) {
        SAnimationEntry entry;
        entry.code = code;
        // The code goes both into the parsed field and into the raw record at byte 20, so the two
        // agree. The second word, which carries the death direction, is put into the raw record at
        // byte 24.
        bytes::StoreU32(entry.record.data() + 20, code);
        bytes::StoreU32(entry.record.data() + 24, second);
        database->entries.push_back(entry);
    }
    return database;
}

TEST_F(CUnitFixture, ADeadUnitLiesWhereItsDeathAnimationPointsIt) {
    constexpr uint32_t kDeath = 7u << 18;
    constexpr uint32_t kHit = 8u << 18;
    unit.localPosition = {10.0f, 20.0f, 1.0f};
    unit.localOrientation = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, std::numbers::pi_v<float> / 2);
    unit.bounds.flags = CBoundingVolume::BoxValid;
    // The offset is half the box size along the chosen axis: 1.5 along Y and 0.5 along X. Unequal
    // sizes make a mixed-up axis visible.
    unit.bounds.boxMin = {-0.5f, -1.5f, -1.0f};
    unit.bounds.boxMax = {0.5f, 1.5f, 1.0f};
    // Turned a quarter about z: its X axis points along world y, its Y axis along minus x.
    struct SCase {
        const char* name;
        int dead;
        uint32_t code;
        uint32_t direction;
        CVector3 expected;
    };
    // After the quarter turn the unit's Y axis points along minus x, so going back along it by 1.5
    // gives 10 + 1.5 = 11.5 and going forward gives 8.5. The X axis points along world y, so
    // directions 3 and 4 give 20 + 0.5 and 20 - 0.5. The unmoved rows show that a death animation,
    // a dead unit and a direction from 1 to 4 are all needed.
    const SCase cases[] = {
        {"1: back along its Y axis", 1, kDeath, 1, {11.5f, 20.0f, 1.0f}},
        {"2: along its Y axis", 1, kDeath, 2, {8.5f, 20.0f, 1.0f}},
        {"3: along its X axis", 1, kDeath, 3, {10.0f, 20.5f, 1.0f}},
        {"4: back along its X axis", 1, kDeath, 4, {10.0f, 19.5f, 1.0f}},
        {"no direction", 1, kDeath, 0, {10.0f, 20.0f, 1.0f}},
        {"unknown direction", 1, kDeath, 5, {10.0f, 20.0f, 1.0f}},
        {"not a death animation", 1, kHit, 2, {10.0f, 20.0f, 1.0f}},
        {"alive", 0, kDeath, 2, {10.0f, 20.0f, 1.0f}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only bits 22..24 of the second word count.
        unit.SetAnimationDatabase(DatabaseOf({{0, 0}, {c.code, (c.direction << 22) | 0xFE3FFFFFu}}));
        // The action is an index into the database. 1 picks the entry under test, behind the blank
        // one at index 0.
        unit.action = 1;
        unit.deadFlag = c.dead;
        CVector3 out;
        // GetPosition fills its argument and returns the position as well, and both must carry the
        // shift.
        const CVector3 answered = unit.GetPosition(out);
        EXPECT_NEAR(out.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(out.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(out.z, c.expected.z, 1e-5f);
        EXPECT_EQ(answered.x, out.x);
    }
    unit.action = 0xFF; // no entry there
    CVector3 out;
    unit.GetPosition(out);
    EXPECT_EQ(out.x, 10.0f);
}

TEST_F(CUnitFixture, IsBehindNeedsAPlayerAndAMeleeWeaponAndTheBackOfTheObject) {
    CUnit target;
    // The target faces -Y, so its rotated +Y axis points at its back.
    target.localPosition = {0.0f, 0.0f, 0.0f};
    // One unit along +Y from a target that faces -Y, which puts the attacker at its back.
    unit.localPosition = {0.0f, 1.0f, 0.0f};
    EXPECT_FALSE(unit.IsBehind(target)) << "no player";
    CPlayer player;
    unit.SetPlayer(&player);
    // The unit carries no weapon yet, so bare hands count as melee here.
    EXPECT_TRUE(unit.IsBehind(target));
    unit.localPosition = {0.0f, -1.0f, 0.0f};
    EXPECT_FALSE(unit.IsBehind(target)) << "in front";
    // Exactly a quarter turn away is not behind: standing level with the target gives no
    // advantage.
    unit.localPosition = {1.0f, 0.0f, 0.0f};
    EXPECT_FALSE(unit.IsBehind(target)) << "beside";
    unit.localPosition = {0.0f, 1.0f, 0.0f};
    CTestItem bow(3, EClassId::ItemWeapon);
    bow.SetRecordSubtype(5);
    unit.AddWeapon(&bow);
    // The bow has to be the selected weapon, not just a carried one, for this case to test what it
    // is meant to.
    unit.weaponSlot = 0;
    EXPECT_FALSE(unit.IsBehind(target)) << "a bow never strikes from behind";
    unit.SetPlayer(nullptr);
    unit.DropLinks();
}

// The radius of 3 set by hand is replaced by 0.75. Byte 15 decides the pass class in reverse
// order: 2 gives class 0 and 0 gives class 3.
TEST_F(CUnitFixture, PathParamsOutsideTheServerUseTheFixedRadius) {
    unit.radius = 3.0f;
    unit.stats.bytes[15] = 2;
    unit.UpdatePathParams();
    EXPECT_EQ(unit.passClass, 0);
    EXPECT_FLOAT_EQ(unit.radius, 0.75f);
    unit.stats.bytes[15] = 0;
    unit.UpdatePathParams();
    EXPECT_EQ(unit.passClass, 3);
}

// Without a companion the number changes and the unit's flag is set, but no channel is marked.
// Attaching the companion makes the next change count for an update and takes a reference, so its
// count goes to 2. Create must undo both sides of that link: the companion's pointer to the unit
// and the hold on it.
TEST_F(CUnitFixture, PlayerNumberMarksTheChannelOnlyWithACompanion) {
    unit.SetPlayerNumber(4);
    EXPECT_EQ(Marked() & (1u << CUnit::ChannelRelations), 0u);
    EXPECT_TRUE(unit.flags & CUnit::FlagRelationsChanged);
    unit.AttachSpecific(&companion);
    unit.SetPlayerNumber(5);
    EXPECT_TRUE(Marked() & (1u << CUnit::ChannelRelations));
    EXPECT_EQ(companion.unit, &unit);
    EXPECT_EQ(companion.refCount, 2);
    unit.Create();
    EXPECT_EQ(companion.unit, nullptr) << "a reused unit lets its companion go";
    EXPECT_EQ(companion.refCount, 1);
}

TEST_F(CUnitFixture, HeldFlagFollowsSetHeld) {
    unit.SetHeld(true);
    EXPECT_TRUE(unit.flags & CUnit::FlagHeld);
    unit.SetHeld(false);
    EXPECT_FALSE(unit.flags & CUnit::FlagHeld);
}

// ---- Saved state --------------------------------------------------------------

// Writes a unit's saved state by hand, as a file of a given data version held it.
struct SSavedUnit {
    std::string unitName = "Orla";
    uint32_t hostileMask = 0x5;
    // -1 is accepted as no owner, while playerNumber has no such value: -1 is refused there.
    int32_t ownerNumber = -1;
    int32_t playerNumber = 3;
    uint8_t action = 7, variant = 2;
    int32_t actionTime = 1234;
    int32_t state[8] = {1, 0, 3, 2, 1, 0, 0, 1};
    int32_t weaponSlot = 1;
    // Bytes writes two keys whatever this count says, so a corrupt row can announce more entries
    // than the stream holds.
    int32_t backpackCount = 2;
    uint32_t relationMask = 0xFFFF;
    int32_t playerSetting = 6;
    std::string prototypeName = "wolf";
    std::string soundName = "bear";
    int32_t motionSampleCount = 0;

    // The order of the writes is the format: the reader has no field names to go by, so a value
    // moved or left out shifts everything after it. The version decides which fields are present,
    // and each call builds the bytes anew.
    std::vector<uint8_t> Bytes(int32_t version) const {
        CMemoryStream s;
        // The map-object part (the test companion adds nothing).
        s.WriteFloat(1.0f);
        for (int i = 0; i < 3; ++i)
            s.WriteFloat(static_cast<float>(i));
        s.WriteFloat(1.0f);
        for (int i = 0; i < 3; ++i)
            s.WriteFloat(0.0f);
        // Six bytes for a name of five letters: strings travel with their closing zero, which is
        // also why size() + 1 is written for the other names.
        s.Write("model", 6);
        for (int i = 0; i < 3; ++i)
            s.WriteFloat(1.0f);
        s.WriteInt32(0);
        s.WriteUInt32(0x800000u);
        s.Write("", 1);
        if (version > 78)
            for (int i = 0; i < 3; ++i)
                s.WriteFloat(1.0f);
        // The unit part.
        s.Write(unitName.c_str(), static_cast<int32_t>(unitName.size()) + 1);
        s.WriteUInt32(hostileMask);
        s.WriteInt32(ownerNumber);
        s.WriteInt32(playerNumber);
        s.WriteUInt8(action);
        s.WriteUInt8(variant);
        s.WriteInt32(actionTime);
        for (int32_t v : state)
            s.WriteInt32(v);
        // The motion path: no samples, waypoints or node speeds, then move
        // speed, own turn rate, turn rate in use, start heading, turn angle.
        s.WriteInt32(motionSampleCount);
        for (int i = 0; i < 2; ++i)
            s.WriteInt32(0);
        for (float v : {0.5f, 0.25f, 0.25f, 1.0f, 0.0f})
            s.WriteFloat(v);
        s.WriteFloat(0.125f);
        // This 2 differs from the weaponSlot written two values later, so the check for 1 in the
        // version test shows which of them is kept.
        s.WriteInt32(2);
        s.WriteFloat(0.8f);
        s.WriteInt32(weaponSlot);
        // One key for each of the 23 item slots, with -1 for an empty one.
        for (int i = 0; i < 23; ++i)
            s.WriteInt32(-1);
        // Writes 0.5 up to 4.5, so each place has its own value and the check on the fifth would
        // notice a shift.
        for (int i = 0; i < 5; ++i)
            s.WriteFloat(static_cast<float>(i) + 0.5f);
        s.WriteUInt32(relationMask);
        s.WriteInt32(backpackCount);
        for (int i = 0; i < 2; ++i)
            s.WriteInt32(-1);
        s.WriteFloat(0.6f);
        // The newer fields stand at the end, each with its own first version: the setting from 73,
        // the prototype name from 77, the sound name from 106. Version 76 therefore has the
        // setting but neither name.
        if (version >= 73)
            s.WriteInt32(playerSetting);
        if (version >= 77)
            s.Write(prototypeName.c_str(), static_cast<int32_t>(prototypeName.size()) + 1);
        if (version >= 106)
            s.Write(soundName.c_str(), static_cast<int32_t>(soundName.size()) + 1);
        std::vector<uint8_t> bytes(static_cast<size_t>(s.GetLength()));
        s.Seek(0);
        s.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
        return bytes;
    }
};

class UnitSavedStateTest : public CUnitFixture {
protected:
    // Replaces the global prototype table with bear 0, wolf 1 and troll 2, the indexes the version
    // rows expect. Reindex has to follow the change, so that a lookup by name sees the new table.
    // The map companion is set because a unit without one refuses to read.
    void SetUp() override {
        CUnitDatabase& database = GetUnitDatabase();
        savedPrototypes = database.prototypes;
        database.prototypes.clear();
        for (const char* n : {"bear", "wolf", "troll"}) {
            SUnitPrototype p;
            p.name = n;
            database.prototypes.push_back(p);
        }
        database.Reindex();
        unit.SetSpecific(&mapCompanion);
    }
    // Undoes SetUp while the fixture's members are alive, and indexes the restored table again so
    // that later tests find its names.
    void TearDown() override {
        unit.DropLinks();
        unit.SetSpecific(nullptr);
        GetUnitDatabase().prototypes = savedPrototypes;
        GetUnitDatabase().Reindex();
    }

    bool ReadInto(CUnit& target, const std::vector<uint8_t>& bytes, int32_t version) {
        CMemoryStream s;
        s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        s.Seek(0);
        // The version belongs to the stream, not to the bytes, so it has to be set before Read
        // decides which fields to expect.
        s.dataVersion = version;
        return target.Read(s);
    }

    std::vector<SUnitPrototype> savedPrototypes;
};

struct SVersionCase {
    int32_t version;
    int32_t expectedSetting;
    int32_t expectedPrototype;
    int32_t expectedSound;
};

class UnitVersionTest : public UnitSavedStateTest, public ::testing::WithParamInterface<SVersionCase> {};

// Both prototype indexes start at 2, so a row shows whether a field was read or left alone.
TEST_P(UnitVersionTest, ReadsTheFieldsItsVersionHeld) {
    const SVersionCase& c = GetParam();
    unit.savedValue = 2; // troll, kept by versions without a prototype name
    unit.soundPrototype = 2;
    SSavedUnit saved;
    ASSERT_TRUE(ReadInto(unit, saved.Bytes(c.version), c.version));
    EXPECT_EQ(unit.unitName, "Orla");
    EXPECT_EQ(unit.hostileMask, 0x5u);
    EXPECT_EQ(unit.playerNumber, 3);
    EXPECT_EQ(unit.action, 7);
    EXPECT_EQ(unit.actionTime, 1234);
    EXPECT_EQ(unit.posture, 3);
    EXPECT_EQ(unit.weaponSlot, 1) << "the second weapon slot is the one kept";
    EXPECT_EQ(unit.movingFlag, 1);
    EXPECT_FLOAT_EQ(unit.radius, 0.8f);
    EXPECT_FLOAT_EQ(unit.clearance, 0.6f);
    EXPECT_FLOAT_EQ(unit.extraValues[4], 4.5f);
    EXPECT_EQ(unit.relationMask, 0xFFFFu);
    EXPECT_TRUE(unit.backpack.empty()) << "keys no item has leave nothing";
    EXPECT_EQ(unit.playerSetting, c.expectedSetting);
    EXPECT_EQ(unit.savedValue, c.expectedPrototype);
    EXPECT_EQ(unit.soundPrototype, c.expectedSound);
    EXPECT_EQ(unit.flags & CUnit::FlagClearedOnRead, 0u);
    EXPECT_FALSE(unit.HasPlayer());
}

// Below 73 the setting ends up at 1. Below 77 there is no name and both indexes keep their 2. From
// 77 to 105 the sound index follows the prototype wolf to 1, and from 106 the sound's own name,
// bear, gives 0. The rows sit on both sides of each step.
INSTANTIATE_TEST_SUITE_P(Versions, UnitVersionTest,
                         ::testing::Values(SVersionCase{72, 1, 2, 2}, SVersionCase{73, 6, 2, 2},
                                           SVersionCase{76, 6, 2, 2}, SVersionCase{77, 6, 1, 1},
                                           SVersionCase{105, 6, 1, 1}, SVersionCase{106, 6, 1, 0},
                                           SVersionCase{CStream::kCurrentVersion, 6, 1, 0}),
                         [](const ::testing::TestParamInfo<SVersionCase>& row) {
                             return "Version" + std::to_string(row.param.version);
                         });

TEST_F(UnitSavedStateTest, WriteThenReadGivesTheSameState) {
    unit.unitName = "Tamsin";
    unit.hostileMask = 0x30;
    unit.relationMask = 0x7;
    unit.playerNumber = 31;
    unit.SetActionState(4, 1, 77, 0);
    unit.SetPostures(1, 3);
    unit.weaponSlot = 3;
    unit.previousWeaponSlot = 2;
    unit.deadFlag = 1;
    unit.extraValues = {1, 2, 3, 4, 5};
    unit.playerSetting = 4;
    unit.savedValue = 1;
    unit.SetSoundPrototype("bear");
    CTestItem carried(9);
    carried.key = 55;
    unit.AddBackpackItem(&carried);
    unit.moveOrder.SetStand({2.0f, 3.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 40);
    // Node coordinates count half world units: the stand at x 2, y 3 is node 4, 6, and the path
    // runs on to x 7. The nodes are filled in before SetPath turns the standing order into a path.
    for (int16_t x = 4; x < 8; ++x)
        unit.moveOrder.nodes.PushBack(CPathNode{x, 6, 512, 0});
    unit.moveOrder.SetPath(7.5f, 6.5f);
    unit.SetMotionSpeeds(0.3f, 0.2f);
    CMemoryStream s;
    unit.Write(s);
    ASSERT_TRUE(s.good);

    // Declared before the copy, so that it is destroyed after the unit that uses it.
    CTestMapCompanion otherCompanion;
    CUnit copy;
    copy.SetSpecific(&otherCompanion);
    s.Seek(0);
    ASSERT_TRUE(copy.Read(s));
    // The reader must use up exactly what the writer produced; a rest or a shortfall means that
    // the two sides disagree on a field.
    EXPECT_EQ(s.GetPosition(), s.GetLength());
    EXPECT_EQ(copy.unitName, "Tamsin");
    EXPECT_EQ(copy.hostileMask, 0x30u);
    EXPECT_EQ(copy.relationMask, 0x7u);
    EXPECT_EQ(copy.playerNumber, 31);
    EXPECT_EQ(copy.action, 4);
    EXPECT_EQ(copy.actionTime, 77);
    EXPECT_EQ(copy.posture, 1);
    EXPECT_EQ(copy.desiredPosture, 3);
    EXPECT_EQ(copy.weaponSlot, 3);
    EXPECT_EQ(copy.previousWeaponSlot, 2);
    EXPECT_EQ(copy.deadFlag, 1);
    EXPECT_EQ(copy.extraValues, unit.extraValues);
    EXPECT_EQ(copy.playerSetting, 4);
    EXPECT_EQ(copy.savedValue, 1);
    EXPECT_EQ(copy.soundPrototype, 0);
    // Both paths are saved again and compared as bytes, which covers parts of the path that have
    // no check of their own here.
    CMemoryStream path;
    unit.motionPath.Save(path);
    CMemoryStream copiedPath;
    copy.motionPath.Save(copiedPath);
    EXPECT_EQ(BytesOf(copiedPath), BytesOf(path)) << "the motion path comes back byte for byte";
    EXPECT_EQ(copy.GetMoveSpeed(), 0.3f);
    copy.DropLinks();
    copy.SetSpecific(nullptr);
    // The items die with this test; the unit lets go of them first.
    unit.DropLinks();
}

// A key of 12 is below the hero range, so the level comes from the prototype that savedValue
// points to: index 1 has level 6. Index 99 is outside the table of three and must give 0 without
// reading past its end.
TEST_F(UnitSavedStateTest, ACreatureTakesItsLevelFromItsPrototype) {
    GetUnitDatabase().prototypes[1].level = 6;
    unit.key = 12;
    unit.savedValue = 1;
    EXPECT_EQ(unit.GetLevel(), 6);
    unit.savedValue = 99;
    EXPECT_EQ(unit.GetLevel(), 0) << "an index outside the table has no level";
}

// Version 200 is above every step in Bytes, so both names are in the stream. Unlike a version
// without names, an unknown name replaces the old index with -1.
TEST_F(UnitSavedStateTest, AnUnknownPrototypeNameGivesIndexMinus1) {
    SSavedUnit saved;
    saved.prototypeName = "dragon";
    saved.soundName = "phoenix";
    ASSERT_TRUE(ReadInto(unit, saved.Bytes(200), 200));
    EXPECT_EQ(unit.savedValue, -1);
    EXPECT_EQ(unit.soundPrototype, -1);
    EXPECT_EQ(unit.GetPrototype(), nullptr);
}

struct SCorruptCase {
    const char* name;
    void (*corrupt)(SSavedUnit&);
    // Bytes cut from the end (after the corruption).
    size_t cut;
};

class UnitCorruptStateTest : public UnitSavedStateTest, public ::testing::WithParamInterface<SCorruptCase> {};

// Read has to check the whole stream before it changes the unit. The name comes early and several
// faults lie well behind it, so a reader that stored values as it went would lose the name
// "before".
TEST_P(UnitCorruptStateTest, IsRefusedAndChangesNothing) {
    const SCorruptCase& c = GetParam();
    SSavedUnit saved;
    if (c.corrupt)
        c.corrupt(saved);
    std::vector<uint8_t> bytes = saved.Bytes(200);
    // The cut is limited to the size, since the subtraction is unsigned and would wrap to a huge
    // length.
    bytes.resize(bytes.size() - std::min(c.cut, bytes.size()));
    unit.unitName = "before";
    EXPECT_FALSE(ReadInto(unit, bytes, 200));
    EXPECT_EQ(unit.unitName, "before");
    EXPECT_EQ(unit.playerNumber, 0);
    EXPECT_TRUE(unit.backpack.empty());
}

// 32, 40 and 4 are outside the allowed ranges, since players run from 0 to 31 and weapon slots end
// at 3. The huge counts announce entries that do not follow and must be refused, not allocated.
// For the cuts, counted from the end: the sound name takes 5 bytes, so a cut of 2 removes its
// closing zero; the two names and the setting take 5 + 5 + 4 = 14, so a cut of 16 reaches past the
// whole setting.
INSTANTIATE_TEST_SUITE_P(
    Corruptions, UnitCorruptStateTest,
    ::testing::Values(SCorruptCase{"PlayerNumber32", [](SSavedUnit& s) { s.playerNumber = 32; }, 0},
                      SCorruptCase{"NegativePlayerNumber", [](SSavedUnit& s) { s.playerNumber = -1; }, 0},
                      SCorruptCase{"OwnerNumber40", [](SSavedUnit& s) { s.ownerNumber = 40; }, 0},
                      SCorruptCase{"WeaponSlot4", [](SSavedUnit& s) { s.weaponSlot = 4; }, 0},
                      SCorruptCase{"HugeBackpackCount", [](SSavedUnit& s) { s.backpackCount = 0x7FFFFFFF; }, 0},
                      SCorruptCase{"NegativeBackpackCount", [](SSavedUnit& s) { s.backpackCount = -5; }, 0},
                      SCorruptCase{"HugeMotionSampleCount", [](SSavedUnit& s) { s.motionSampleCount = 0x1000000; }, 0},
                      SCorruptCase{"CutInTheSoundName", nullptr, 2},
                      SCorruptCase{"CutBeforeThePlayerSetting", nullptr, 16},
                      SCorruptCase{"CutInTheItemKeys", nullptr, 100}, SCorruptCase{"CutInTheName", nullptr, 200}),
    [](const ::testing::TestParamInfo<SCorruptCase>& row) { return std::string(row.param.name); });

TEST_F(CUnitFixture, AStateWithoutCompanionIsNeitherWrittenNorRead) {
    CMemoryStream s;
    unit.Write(s);
    EXPECT_FALSE(s.good);
    s.Clear();
    // The refused write left the stream marked as failed. The mark is set back by hand, so the
    // refusal of the read comes from the missing companion and not from the stream's old state.
    s.good = 1;
    s.WriteInt32(0);
    s.Seek(0);
    EXPECT_FALSE(unit.Read(s));
}

// ---- Update channels ----------------------------------------------------------

class UnitUpdateTest : public ::testing::Test {
protected:
    // Each unit gets its own pair of companions, and the class ids make one side the server and
    // the other the client. The counts of 1 are the fixture's holds.
    UnitUpdateTest() : serverCompanion(EClassId::UnitServer), clientCompanion(EClassId::UnitClientSpecific) {
        LoadSlotItemDatabase();
        server.refCount = client.refCount = 1;
        server.SetSpecific(&serverMap);
        client.SetSpecific(&clientMap);
        server.AttachSpecific(&serverCompanion);
        client.AttachSpecific(&clientCompanion);
    }
    // Drops the links of both units before taking the map companions away. Items local to a test
    // are gone by this time, so such a test drops them itself.
    ~UnitUpdateTest() override {
        server.DropLinks();
        client.DropLinks();
        server.SetSpecific(nullptr);
        client.SetSpecific(nullptr);
    }

    // Carries one update across: the server packs its marked channels into its block, the first
    // record is copied into a new stream, and the client reads it from the start. The answer is
    // the client's, 1 for an update taken and 0 for one refused. The copy keeps the client's
    // reading apart from the server's buffer.
    int Send(int32_t mode) {
        server.WriteUpdateToBlock();
        CMemoryStream record;
        CPacketStream& built = server.GetUpdateBlock().record1;
        record.Write(built.GetBuffer(), built.GetLength());
        record.Seek(0);
        return client.ReadUpdateFromStream(mode, &record);
    }

    // Companions are declared before the units, so they are destroyed after them.
    CTestMapCompanion serverMap, clientMap;
    CRecordingUnitCompanion serverCompanion, clientCompanion;
    CUnit server;
    CUnit client;
};

TEST_F(UnitUpdateTest, UnitChannelsReachTheClient) {
    server.SetActionState(5, 6, 321, 2);
    server.SetPostures(1, 0);
    // Set directly and so without a mark of its own. The shift flag set next shares the state
    // byte, and its mark sends both.
    server.timelineMode = 2;
    server.SetShiftFlag(1);
    server.SetPlayerSetting(8);
    server.SetHostileMask(0xF0);
    server.SetRelationMask(0x30);
    server.SetPlayerNumber(5);
    server.stats.bytes[100] = 42;
    // A direct write to a field marks nothing, so the channel has to be marked by hand; the
    // setters above do that themselves.
    server.SetChanged(CUnit::ChannelStats);
    server.extraValues = {9, 8, 7, 6, 5};
    server.SetChanged(CUnit::ChannelExtraValues);
    EXPECT_EQ(Send(0), 1);
    EXPECT_EQ(client.action, 5);
    EXPECT_EQ(client.actionVariant, 6);
    EXPECT_EQ(client.actionTime, 321);
    EXPECT_EQ(client.posture, 1);
    EXPECT_EQ(client.desiredPosture, 0);
    EXPECT_EQ(client.timelineMode, 2);
    EXPECT_EQ(client.shiftFlag, 1);
    EXPECT_EQ(client.playerSetting, 8);
    EXPECT_EQ(client.hostileMask, 0x30u) << "the AND of both masks travels";
    EXPECT_EQ(client.playerNumber, 5);
    EXPECT_EQ(client.stats.bytes[100], 42);
    EXPECT_EQ(client.extraValues, server.extraValues);
}

// The number over a unit whose health an update lowers: the health points it
// lost, and a 0 for a hit that took nothing, but no number when only the
// maximum grew.
struct SHealthNumberCase {
    const char* name;
    int16_t maxBefore, healthBefore, maxAfter, healthAfter;
    // 0x10 is present in the rows with a hit, and the low bits are handed on as label bits: 0x12
    // shows 2, 0x10 shows 0.
    uint8_t report;
    // The amount and the bits are compared just in rows that expect a number.
    int32_t shownCount, shownAmount, shownBits;
};

// GoogleTest finds this by its name and arguments and prints the row's name in messages; without
// it a struct is printed as raw bytes.
void PrintTo(const SHealthNumberCase& row, std::ostream* os) {
    *os << row.name;
}

class UnitHealthNumberTest : public UnitUpdateTest, public ::testing::WithParamInterface<SHealthNumberCase> {};

// Sends two updates. The first sets the client's starting vitals with a report of 0 and must show
// nothing; the second carries the change. The health lost is the difference between the two, so
// the first step is needed for a known start.
TEST_P(UnitHealthNumberTest, ShowsTheHealthPointsLost) {
    const SHealthNumberCase& row = GetParam();
    const auto sendVitals = [&](int16_t maximum, int16_t health, uint8_t report, int32_t mode) {
        server.vitals.maxHealth = maximum;
        server.vitals.health = health;
        // The report is the last byte of the packed stats, while the health has its own channel.
        // Both channels must therefore be marked, or the client would get one without the other.
        server.stats.bytes[CUnitStatsPacked::kRecordSize - 1] = report;
        server.SetChanged(UpdateChannelVitals);
        server.SetChanged(CUnit::ChannelStats);
        return Send(mode);
    };
    ASSERT_EQ(sendVitals(row.maxBefore, row.healthBefore, 0, 0), 1);
    ASSERT_EQ(clientMap.shownCount, 0);
    ASSERT_EQ(sendVitals(row.maxAfter, row.healthAfter, row.report, 1), 1);
    EXPECT_EQ(client.vitals.health, row.healthAfter);
    EXPECT_EQ(clientMap.shownCount, row.shownCount);
    if (row.shownCount > 0) {
        EXPECT_EQ(clientMap.shownAmount, row.shownAmount);
        EXPECT_EQ(clientMap.shownBits, row.shownBits);
    }
}

// The amount is a difference in points, not a share of the maximum: 27 to 24 of 30 shows 3. With a
// report of 0 nothing appears, even when 21 of 43 becomes 21 of 44 and the share falls. A report
// of 0x10 with the health still at 9 shows a 0.
INSTANTIATE_TEST_SUITE_P(Rows, UnitHealthNumberTest,
                         ::testing::Values(
                             // 1 - 14/15 of 15 is 0.99999 in floats: the lost point read 0.
                             SHealthNumberCase{"OnePointOfFifteen", 15, 15, 15, 14, 0x10, 1, 1, 0},
                             SHealthNumberCase{"ThreePointsOfThirtyFromTwentySeven", 30, 27, 30, 24, 0x10, 1, 3, 0},
                             SHealthNumberCase{"HeadHitKeepsItsLabelBits", 15, 9, 15, 7, 0x12, 1, 2, 2},
                             SHealthNumberCase{"AHitThatTookNothingShowsZero", 15, 9, 15, 9, 0x10, 1, 0, 0},
                             SHealthNumberCase{"AGrownMaximumAloneShowsNothing", 43, 21, 44, 21, 0x00, 0, 0, 0},
                             SHealthNumberCase{"HealingShowsNothing", 15, 9, 15, 12, 0x00, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<SHealthNumberCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(UnitUpdateTest, EquipmentTravelsAsTypeIdsAndReplacesTheClientsItems) {
    CTestItem sword(71), helmet(72), oldItem(73);
    // Position 0 matters, as it is the one that SetFirstArmorVisible hides.
    helmet.SetArmorPosition(0);
    server.AddWeapon(&sword);
    server.EquipArmor(&helmet);
    server.SetFirstArmorVisible(false);
    client.AddBackpackItem(&oldItem);
    EXPECT_EQ(Send(0), 1);
    // The client's own items make way for the ones received: its backpack is emptied and the old
    // item's reference released, back to 1.
    EXPECT_TRUE(client.backpack.empty());
    EXPECT_EQ(oldItem.refCount, 1);
    ASSERT_EQ(clientCompanion.shownWeapons.size(), 4u);
    EXPECT_EQ(clientCompanion.shownWeapons[0], 71);
    EXPECT_EQ(clientCompanion.shownArmor[0], -1) << "a hidden first armour piece goes out as -1";
    // No channel is marked here by hand, yet the next update must carry the helmet's id 72 in
    // place of the -1.
    server.SetFirstArmorVisible(true);
    EXPECT_EQ(Send(0), 1);
    EXPECT_EQ(clientCompanion.shownArmor[0], 72);
    // The items die with this test; the unit lets go of them first.
    server.DropLinks();
    client.DropLinks();
}

// The slot is written directly, so it relies on the posture call to get it sent.
TEST_F(UnitUpdateTest, AWeaponSlotChangeIsHandedToTheCompanion) {
    server.weaponSlot = 2;
    server.SetPostures(2, 2);
    EXPECT_EQ(Send(0), 1);
    EXPECT_EQ(client.weaponSlot, 2);
    // The client's slot was -1 before the update, and that is what the previous slot must read
    // afterwards.
    EXPECT_EQ(client.previousWeaponSlot, -1);
    EXPECT_EQ(clientCompanion.selectedWeapon, 2);
}

// Mode 1 is the hold mode: an action time of 50 arrives as 49.
TEST_F(UnitUpdateTest, AHoldTimelineReadsTheActionOneTickEarlier) {
    server.SetTimelineMode(1);
    server.SetActionState(1, 0, 50, 0);
    EXPECT_EQ(Send(0), 1);
    EXPECT_EQ(client.actionTime, 49);
}

// Any server packet may carry the earliest time there is: it has no tick before it.
TEST_F(UnitUpdateTest, AHoldTimelineKeepsTheEarliestActionTime) {
    // Taking one tick from the smallest int32_t would be a signed overflow, which is undefined in
    // C++, so the value must arrive unchanged.
    server.SetTimelineMode(1);
    server.SetActionState(1, 0, std::numeric_limits<int32_t>::min(), 0);
    EXPECT_EQ(Send(0), 1);
    EXPECT_EQ(client.actionTime, std::numeric_limits<int32_t>::min());
}

// The number is written directly and the channel marked by hand, so that 40 gets into the record.
// The client accepts 0 to 31, as in a saved state, and keeps its own 4 when it refuses.
TEST_F(UnitUpdateTest, APlayerNumberBeyond31IsRefused) {
    server.playerNumber = 40;
    server.SetChanged(CUnit::ChannelRelations);
    client.playerNumber = 4;
    EXPECT_EQ(Send(0), 0);
    EXPECT_EQ(client.playerNumber, 4);
}

TEST_F(UnitUpdateTest, TheMoveOrderTravelsOnChannel10AndTheClientBuildsItsPath) {
    // Both sides work out their speeds from these packed bytes, so the stats must travel in the
    // same update as the order; without them the client would move at another pace.
    server.stats.bytes[20] = 51; // speed byte: the speeds come from the packed stats
    server.stats.bytes[17] = 200;
    server.stats.bytes[16] = 100;
    server.SetChanged(CUnit::ChannelStats);
    server.moveOrder.SetStand({10.0f, 20.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 300);
    // The stand at x 10, y 20 is node 20, 40 in half world units. From x 24 on the path lies one
    // node higher, so it bends and a client that drew a straight line would be noticed.
    for (int16_t x = 20; x <= 26; ++x)
        server.moveOrder.nodes.PushBack(CPathNode{x, static_cast<int16_t>(40 + (x > 23 ? 1 : 0)), 512, 0});
    server.moveOrder.SetPath(26.5f, 41.5f);
    server.UpdateMotion();
    // With a speed of 0 both units would stand still and the position checks below would prove
    // nothing.
    ASSERT_GT(server.GetMoveSpeed(), 0.0f);
    // Calls made while the fixture was set up do not count; the update itself must cause exactly
    // one.
    clientCompanion.motionChanges = 0;

    EXPECT_EQ(Send(0), 1);
    EXPECT_EQ(client.moveOrder.type, MoveOrderPath);
    EXPECT_TRUE(client.moveOrder.nodes == server.moveOrder.nodes);
    EXPECT_EQ(client.moveOrder.startTick, 300);
    EXPECT_EQ(client.GetMoveSpeed(), server.GetMoveSpeed()) << "the client takes the speeds of its own pose";
    EXPECT_EQ(clientCompanion.motionChanges, 1) << "the companion hears of the new motion";
    // The order starts at tick 300, so the first sample lies before it and the others follow the
    // movement up to tick 337. The client must predict each position within 0.01.
    for (int32_t tick = 298; tick < 340; tick += 3) {
        CVector3 there;
        CVector3 here;
        server.GetPosition(there, tick);
        client.GetPosition(here, tick);
        EXPECT_NEAR(here.x, there.x, 0.01f) << "tick " << tick;
        EXPECT_NEAR(here.y, there.y, 0.01f) << "tick " << tick;
    }
}

// The shift takes one tick off every time in the order: start 50 becomes 49, and the face order's
// 60 and 55 become 59 and 54.
TEST_F(UnitUpdateTest, AnOrderSentInAShiftedTickArrivesAShiftBack) {
    server.moveOrder.SetStand({1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 50);
    server.moveOrder.SetFace(-1, 60, 55);
    server.SetShiftFlag(1);
    server.UpdateMotion();
    EXPECT_EQ(Send(0), 1);
    EXPECT_EQ(client.moveOrder.startTick, 49);
    EXPECT_EQ(client.moveOrder.IntB(), 59);
    EXPECT_EQ(client.moveOrder.IntC(), 54);
}

// Sends a sound order first, so that the client has something to lose. The second record carries
// an order type the client does not know, and the refusal has to leave the whole old order in
// place, not a mix of the two.
TEST_F(UnitUpdateTest, ADamagedMoveOrderIsDroppedAndTheUnitKeepsItsOrder) {
    server.moveOrder.SetStand({1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 50);
    server.moveOrder.nodes.PushBack(CPathNode{2, 2, 512, 0});
    server.moveOrder.SetPath(2.5f, 2.5f);
    server.UpdateMotion();
    ASSERT_EQ(Send(0), 1);
    const CMoveOrder kept = client.moveOrder;

    server.moveOrder.type = 9;
    // The type was changed behind the unit's back, so the motion channel needs a mark by hand to
    // be sent.
    server.SetChanged(CUnit::ChannelMotion);
    CLogCapture log;
    // The filter must let the network category through, or the capture would have no message to
    // check.
    SetLogFilter(LogCategoryNet);
    EXPECT_EQ(Send(0), 0);
    EXPECT_TRUE(client.moveOrder == kept);
    ASSERT_FALSE(log.received.empty());
    EXPECT_NE(log.received.back().find("move order"), std::string::npos) << log.received.back();
}

// A unit cannot turn to face itself, so UpdateMotion replaces its own key by -1 for no target.
// Another unit's key, 45, is kept.
TEST_F(CUnitFixture, UpdateMotionDropsAFaceTargetThatIsTheUnitItself) {
    unit.key = 44;
    unit.moveOrder.SetFace(44, 10, 12);
    unit.UpdateMotion();
    EXPECT_EQ(unit.moveOrder.IntA(), -1);
    EXPECT_NE(Marked() & (1u << CUnit::ChannelMotion), 0) << "channel 10 is marked";
    unit.moveOrder.SetFace(45, 10, 12);
    unit.UpdateMotion();
    EXPECT_EQ(unit.moveOrder.IntA(), 45);
}

TEST_F(CUnitFixture, GetPositionAtATimeFollowsAPathOrderOnly) {
    unit.localPosition = {1.0f, 1.0f, 3.0f};
    unit.moveOrder.SetStand(unit.localPosition, {1.0f, 0.0f, 0.0f}, 10);
    // The path begins at node 2, 2, which is the unit's own place at 1, 1 in half world units.
    for (int16_t x = 2; x <= 6; ++x)
        unit.moveOrder.nodes.PushBack(CPathNode{x, 2, 512, 0});
    unit.moveOrder.SetPath(6.5f, 2.0f);
    unit.SetMotionSpeeds(0.5f, 0.5f);
    CVector3 out;
    // The order starts at tick 10, so tick 14 is four ticks in: 1 + 0.5 x 4 x 0.5 = 2. The height
    // is still the unit's own 3.
    unit.GetPosition(out, 14);
    EXPECT_FLOAT_EQ(out.x, 1.0f + 0.5f * 4.0f * 0.5f) << "four ticks at half a world unit every two ticks";
    EXPECT_FLOAT_EQ(out.y, 1.0f);
    EXPECT_EQ(out.z, 3.0f);
    // Each case from here on switches the path off in a different way: the plain-position flag, a
    // dead unit, then an order that is no path. Each must fall back to the stored position with x
    // 1, and the flag and the dead state are undone in between so that one case cannot hide
    // another.
    unit.flags |= CUnit::FlagPlainPosition;
    unit.GetPosition(out, 14);
    EXPECT_EQ(out.x, 1.0f);
    unit.flags &= ~CUnit::FlagPlainPosition;
    unit.SetDead(1);
    unit.GetPosition(out, 14);
    EXPECT_EQ(out.x, 1.0f);
    unit.SetDead(0);
    unit.moveOrder.SetTurn({0.0f, 1.0f, 0.0f}, 0.0f);
    unit.GetPosition(out, 14);
    EXPECT_EQ(out.x, 1.0f);
}

} // namespace
