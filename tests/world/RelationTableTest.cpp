/*
 * Checks a table of how 32 players regard one another, first alone, then as saved bytes, then
 * through the units of a small world. A relation is 0 for allied, 1 for neutral and 2 for hostile,
 * and it is kept as bits: bit j in the words of player i is i's view of j. The last argument of
 * SetRelation decides whether the change is also pushed into the hostile masks of i's units, which
 * is why the unit fixture gives the table its world before any test runs.
 */
#include "world/RelationTable.h"

#include "net/MemoryStream.h"
#include "server/Player.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// n must be 0 to 31, since shifting a 32-bit value by a negative count or by 32 and more is
// undefined. Bit(4) is 0x10.
constexpr uint32_t Bit(int32_t n) {
    return 1u << n;
}

// ---- The table alone ---------------------------------------------------------

TEST(RelationTable, ResetMakesEveryPlayerItsOwnAllyAndOthersNeutral) {
    CRelationTable table;
    // Both calls move the table away from its defaults, (3, 4) to hostile and (3, 3) to neutral,
    // so the checks cannot pass merely because the table is new.
    table.SetRelation(3, 4, 2, 0);
    table.SetRelation(3, 3, 1, 0);
    table.Reset();
    EXPECT_EQ(table.GetRelation(3, 3), 0);
    EXPECT_EQ(table.GetRelation(3, 4), 1);
    for (int32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(table.allied[static_cast<size_t>(i)], Bit(i));
        EXPECT_EQ(table.GetHostileMask(i), 0u);
    }
}

struct SRelationStep {
    const char* name;
    std::vector<int32_t> relations; // applied in order to (2, 5)
    int32_t expected;               // GetRelation (2, 5)
    bool hostileBit;                // bit 5 of GetHostileMask (2)
    bool alliedBit;                 // bit 5 of allied[2]
};

class RelationSteps : public ::testing::TestWithParam<SRelationStep> {};

// A pair may hold the allied bit or the hostile bit but not both. In AlliedThenHostile, 0 sets bit
// 5 of allied[2], and the following 2 has to clear it while setting the hostile bit. The values 3
// and -1 must leave both words as the call before them did.
TEST_P(RelationSteps, LastValidRelationWinsAndTheBitsAgree) {
    CRelationTable table;
    for (int32_t relation : GetParam().relations)
        table.SetRelation(2, 5, relation, 0);
    EXPECT_EQ(table.GetRelation(2, 5), GetParam().expected);
    EXPECT_EQ((table.GetHostileMask(2) & Bit(5)) != 0, GetParam().hostileBit);
    EXPECT_EQ((table.allied[2] & Bit(5)) != 0, GetParam().alliedBit);
    // Relations are one-sided: the other direction stays untouched.
    EXPECT_EQ(table.GetRelation(5, 2), 1);
}

INSTANTIATE_TEST_SUITE_P(RelationTable, RelationSteps,
                         ::testing::Values(SRelationStep{"Hostile", {2}, 2, true, false},
                                           SRelationStep{"Allied", {0}, 0, false, true},
                                           SRelationStep{"HostileThenAllied", {2, 0}, 0, false, true},
                                           SRelationStep{"AlliedThenHostile", {0, 2}, 2, true, false},
                                           SRelationStep{"HostileThenNeutral", {2, 1}, 1, false, false},
                                           SRelationStep{"UnknownValueKeepsHostile", {2, 3}, 2, true, false},
                                           SRelationStep{"NegativeValueKeepsAllied", {0, -1}, 0, false, true}),
                         [](const ::testing::TestParamInfo<SRelationStep>& rowInfo) {
                             // GoogleTest builds the test's name from this string, so row names
                             // must be unique and free of spaces and punctuation.
                             return std::string(rowInfo.param.name);
                         });

struct SBadPlayers {
    const char* name;
    int32_t i;
    int32_t j;
};

class OutOfRangePlayers : public ::testing::TestWithParam<SBadPlayers> {};

TEST_P(OutOfRangePlayers, ChangeNothingAndAnswerNeutral) {
    CRelationTable table;
    // A hostile pair gives the arrays something to lose, so a stray clear shows up as well as a
    // stray set.
    table.SetRelation(1, 2, 2, 0);
    const auto allied = table.allied;
    const auto hostile = table.hostile;
    // The update is requested although SetOwner was not called, so these calls also run without a
    // world.
    for (int32_t relation = 0; relation < 3; ++relation)
        table.SetRelation(GetParam().i, GetParam().j, relation, 1);
    EXPECT_EQ(table.allied, allied);
    EXPECT_EQ(table.hostile, hostile);
    EXPECT_EQ(table.GetRelation(GetParam().i, GetParam().j), 1);
}

// Most rows spoil one argument at a time, so a bound checked for only one of the two players is
// noticed. If a shift count wrapped at 32 bits, 32 would land on bit 0 and 1000 on bit 8 (31 * 32
// + 8), and the array comparison would show it.
INSTANTIATE_TEST_SUITE_P(RelationTable, OutOfRangePlayers,
                         ::testing::Values(SBadPlayers{"FirstIs32", 32, 1}, SBadPlayers{"SecondIs32", 1, 32},
                                           SBadPlayers{"FirstNegative", -1, 1}, SBadPlayers{"SecondNegative", 1, -1},
                                           SBadPlayers{"SecondHuge", 0, 1000},
                                           SBadPlayers{"BothMinimum", INT32_MIN, INT32_MIN}),
                         [](const ::testing::TestParamInfo<SBadPlayers>& rowInfo) {
                             return std::string(rowInfo.param.name);
                         });

// An unknown player gets a full mask here, although GetRelation answers neutral for the same
// numbers; callers cannot treat the two as interchangeable.
TEST(RelationTable, HostileMaskOfAnUnknownPlayerHasEveryBit) {
    CRelationTable table;
    table.SetRelation(31, 0, 2, 0);
    EXPECT_EQ(table.GetHostileMask(31), 1u);
    EXPECT_EQ(table.GetHostileMask(32), 0xFFFFFFFFu);
    EXPECT_EQ(table.GetHostileMask(-1), 0xFFFFFFFFu);
}

// ---- Saved form --------------------------------------------------------------

TEST(RelationTableSave, ResetTableWritesPowersOfTwoThenZeros) {
    CRelationTable table;
    CMemoryStream stream;
    table.Write(stream);
    // Fatal on mismatch, because the loop reads up to byte 4 * 63 + 3 = 255 of the buffer.
    ASSERT_EQ(stream.GetLength(), CRelationTable::kSavedSize);
    const auto* bytes = static_cast<const uint8_t*>(stream.GetBuffer());
    for (int32_t word = 0; word < 64; ++word) {
        const uint32_t expected = word < 32 ? Bit(word) : 0u;
        // Assembling the word by hand fixes the saved order as little-endian whatever the host
        // uses. Word 9 starts at byte 36 and must hold 00 02 00 00, which is 0x200.
        const uint32_t got = static_cast<uint32_t>(bytes[4 * word]) | static_cast<uint32_t>(bytes[4 * word + 1]) << 8 |
                             static_cast<uint32_t>(bytes[4 * word + 2]) << 16 |
                             static_cast<uint32_t>(bytes[4 * word + 3]) << 24;
        EXPECT_EQ(got, expected) << "word " << word;
    }
}

TEST(RelationTableSave, ChangedRelationsRoundTrip) {
    CRelationTable saved;
    // Players 0 and 31 reach the first and last word and bit. Clearing (7, 7) removes a default
    // bit, so a Read that only added bits to the new table would fail.
    saved.SetRelation(0, 31, 2, 0);
    saved.SetRelation(31, 0, 0, 0);
    saved.SetRelation(7, 7, 1, 0);
    saved.SetRelation(4, 9, 2, 0);
    CMemoryStream stream;
    saved.Write(stream);
    stream.Seek(0);
    CRelationTable loaded;
    ASSERT_TRUE(loaded.Read(stream));
    EXPECT_EQ(loaded.allied, saved.allied);
    EXPECT_EQ(loaded.hostile, saved.hostile);
    EXPECT_EQ(loaded.GetRelation(0, 31), 2);
    EXPECT_EQ(loaded.GetRelation(31, 0), 0);
    EXPECT_EQ(loaded.GetRelation(7, 7), 1);
    // Read must stop exactly at the end of the record, where anything stored after it would begin.
    EXPECT_EQ(stream.GetPosition(), CRelationTable::kSavedSize);
}

TEST(RelationTableSave, ShortRecordLeavesTheTableAndReportsFailure) {
    CRelationTable saved;
    saved.SetRelation(1, 2, 2, 0);
    CMemoryStream full;
    saved.Write(full);
    // The cuts are an empty stream, a partial first word, the first 32 words complete (128 bytes)
    // and one byte missing. At 128 bytes a Read that stored words as they arrived would already
    // have replaced the allied half, losing the (3, 4) bit set below.
    for (int32_t length : {0, 1, 128, CRelationTable::kSavedSize - 1}) {
        CMemoryStream stream;
        if (length > 0)
            stream.Write(full.GetBuffer(), length);
        stream.Seek(0);
        CRelationTable table;
        table.SetRelation(3, 4, 0, 0);
        const auto allied = table.allied;
        const auto hostile = table.hostile;
        EXPECT_FALSE(table.Read(stream)) << length << " bytes";
        EXPECT_FALSE(stream.good) << length << " bytes";
        EXPECT_EQ(table.allied, allied) << length << " bytes";
        EXPECT_EQ(table.hostile, hostile) << length << " bytes";
    }
}

// ---- Units ---------------------------------------------------------------------

class CRelationWorld : public CWorld {
public:
    float GetTerrainHeight(float, float) override { return 0.0f; }
    float GetSurfaceHeight(float, float) override { return 0.0f; }
    float GetWalkHeight(float, float) override { return 0.0f; }
    float GetSurfaceWalkHeight(float, float) override { return 0.0f; }
    const char* GetClassName() const override { return "CRelationWorld"; }
    EClassId GetClassId() const override { return EClassId::WorldServer; }
};

// A world with units of players 1, 2 and 4 (two of player 1, both listed by
// their player) and a tree; the table belongs to that world.
class RelationUnits : public ::testing::Test {
protected:
    void SetUp() override {
        world.Create();
        table.SetOwner(&world);
        // The players are members of the fixture, so its own reference is counted here and
        // balanced references taken later cannot bring the count to zero.
        for (CPlayer* p : {&player1, &player2, &player4})
            p->refCount = 1;
        // The numbers must be set before NewUnit, which copies them into the units.
        player1.playerNumber = 1;
        player2.playerNumber = 2;
        player4.playerNumber = 4;
        first1 = NewUnit(&player1);
        second1 = NewUnit(&player1);
        unit2 = NewUnit(&player2);
        unit4 = NewUnit(&player4);
        // An object that is not a unit, so a walk over the world's objects meets one.
        tree = world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kTreeKind);
        ASSERT_NE(tree, nullptr);
    }
    void TearDown() override {
        // Units let go of their players before the world is destroyed, while the unit pointers are
        // still usable. A pointer is null if NewUnit failed.
        for (CUnit* unit : {first1, second1, unit2, unit4})
            if (unit)
                unit->SetPlayer(nullptr);
        world.Destroy();
    }
    CUnit* NewUnit(CPlayer* player) {
        auto* unit = dynamic_cast<CUnit*>(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind));
        EXPECT_NE(unit, nullptr);
        if (!unit)
            return nullptr;
        unit->refCount = 1;
        unit->SetPlayerNumber(player->playerNumber);
        unit->SetPlayer(player);
        // Cleared last, so a flag raised during set-up is not mistaken for one raised by the test.
        unit->flags = 0;
        return unit;
    }

    CRelationWorld world;
    // Declared after the world it points to, and therefore destroyed before it.
    CRelationTable table;
    CPlayer player1;
    CPlayer player2;
    CPlayer player4;
    CUnit* first1 = nullptr;
    CUnit* second1 = nullptr;
    CUnit* unit2 = nullptr;
    CUnit* unit4 = nullptr;
    CBaseObject* tree = nullptr;
};

TEST_F(RelationUnits, HostileRelationReachesOnlyTheUnitsOfThatPlayer) {
    table.SetRelation(1, 4, 2, 1);
    EXPECT_EQ(first1->hostileMask, Bit(4));
    EXPECT_EQ(second1->hostileMask, Bit(4));
    EXPECT_EQ(unit2->hostileMask, 0u);
    EXPECT_EQ(unit4->hostileMask, 0u);
    EXPECT_NE(first1->flags & CUnit::FlagRelationsChanged, 0u);
    // The channel constant is a bit number and needs the shift, while FlagRelationsChanged is
    // already a mask.
    EXPECT_NE(first1->GetChangedChannels() & (1u << CUnit::ChannelRelations), 0u);
}

TEST_F(RelationUnits, WithoutUpdateOnlyTheTableChanges) {
    table.SetRelation(1, 4, 2, 0);
    EXPECT_EQ(table.GetRelation(1, 4), 2);
    EXPECT_EQ(first1->hostileMask, 0u);
}

TEST_F(RelationUnits, NonHostileRelationsClearTheBitEvenForAnUnknownValue) {
    for (int32_t relation : {0, 1, 3}) {
        // Each round starts from 0x14. Player 2 is hostile in the table too, so unit and table
        // agree on bit 2, and losing only bit 4 leaves 0x04.
        first1->SetHostileMask(Bit(4) | Bit(2));
        table.SetRelation(1, 2, 2, 0);
        table.SetRelation(1, 4, relation, 1);
        EXPECT_EQ(first1->hostileMask, Bit(2)) << "relation " << relation;
    }
    // The unknown value left the table as the previous call made it.
    EXPECT_EQ(table.GetRelation(1, 4), 1);
}

TEST_F(RelationUnits, AttackTurnsTheVictimsWholeSideHostile) {
    // The attacker comes first, the victim second. Only the victim's side gains a bit; unit4 does
    // not become hostile to player 1.
    table.RegisterAttack(unit4, first1);
    EXPECT_EQ(first1->hostileMask, Bit(4));
    EXPECT_EQ(second1->hostileMask, Bit(4));
    EXPECT_EQ(unit2->hostileMask, 0u);
    EXPECT_EQ(unit4->hostileMask, 0u);
    EXPECT_NE(first1->flags & CUnit::FlagRelationsChanged, 0u);
    // The table itself is not changed.
    EXPECT_EQ(table.GetRelation(1, 4), 1);
}

TEST_F(RelationUnits, AttackMarksTheVictimEvenWhenItsMaskAlreadyHeldTheBit) {
    first1->SetHostileMask(Bit(4));
    // Cleared after the mask is planted, so the flag checked below can only come from
    // RegisterAttack, although the mask stays 0x10 throughout.
    first1->flags = 0;
    table.RegisterAttack(unit4, first1);
    EXPECT_NE(first1->flags & CUnit::FlagRelationsChanged, 0u);
    EXPECT_EQ(first1->hostileMask, Bit(4));
}

TEST_F(RelationUnits, AttackByAnAllyChangesNoMask) {
    // The victim's view of the attacker decides: (1, 4) is allied while (4, 1) is still neutral,
    // and no mask changes.
    table.SetRelation(1, 4, 0, 0);
    table.RegisterAttack(unit4, first1);
    EXPECT_EQ(first1->hostileMask, 0u);
    EXPECT_EQ(second1->hostileMask, 0u);
    EXPECT_EQ(first1->flags & CUnit::FlagRelationsChanged, 0u);
}

TEST_F(RelationUnits, AttackWithAMissingOrUnnumberedUnitDoesNothing) {
    table.RegisterAttack(nullptr, first1);
    table.RegisterAttack(unit4, nullptr);
    // 40 and -3 name no bit in a 32-bit mask. Restoring 4 before the last call leaves the victim's
    // number as the sole reason for it to do nothing.
    unit4->playerNumber = 40;
    table.RegisterAttack(unit4, first1);
    unit4->playerNumber = 4;
    first1->playerNumber = -3;
    table.RegisterAttack(unit4, first1);
    EXPECT_EQ(first1->hostileMask, 0u);
    EXPECT_EQ(second1->hostileMask, 0u);
    EXPECT_EQ(first1->flags & CUnit::FlagRelationsChanged, 0u);
}

} // namespace
