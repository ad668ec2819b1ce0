/*
 * Pushes plain damage through CUnitVitals from a table of hits, then checks its binary record and
 * Clear. A damage case copies one row into a vitals object and a hit record, applies the hit, and
 * compares both the returned flag and the health that remains. The record case writes to a memory
 * stream, compares bytes at fixed offsets, then rewinds and reads them into a second object.
 */
#include "rules/UnitVitals.h"

#include "net/MemoryStream.h"
#include "rules/HitRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// shares and protection run in parallel: index k is the same kind of damage in both.
struct SPlainDamageRow {
    const char* name;
    float health;
    float maxHealth;
    float shares[7];
    float damage;
    float protection[7];
    bool took;
    float healthAfter;
};

class UnitVitalsDamageTest : public ::testing::TestWithParam<SPlainDamageRow> {};

TEST_P(UnitVitalsDamageTest, PlainDamageIsSharesMinusProtection) {
    const SPlainDamageRow& row = GetParam();
    CUnitVitals vitals;
    vitals.health = row.health;
    vitals.maxHealth = row.maxHealth;
    CHitRecord hit;
    for (int k = 0; k < 7; ++k) {
        hit.shares[k] = row.shares[k];
        vitals.protection[k].current = row.protection[k];
        vitals.protection[k].base = 1000.0f; // only the current value protects
    }
    hit.damage = row.damage;
    hit.armorFactor = 0.0f; // no armour factor on plain damage
    EXPECT_EQ(vitals.ApplyPlainDamage(hit), row.took);
    EXPECT_FLOAT_EQ(vitals.health, row.healthAfter);
}

// A kind whose protection exceeds its damage counts as zero: 10 - 20 adds nothing, the second kind
// takes 10, and 90 is left. In the last row 7 * 1000 would leave -6990, but health stops at -5 *
// 10 = -50.
INSTANTIATE_TEST_SUITE_P(
    Hits, UnitVitalsDamageTest,
    ::testing::Values(
        SPlainDamageRow{"twoKindsPass", 100, 100, {1, 0.5f, 0, 0, 0, 0, 0}, 10, {3, 1, 0, 0, 0, 0, 0}, true, 89},
        SPlainDamageRow{"protectionNeverHeals", 100, 100, {1, 1, 0, 0, 0, 0, 0}, 10, {20, 0, 0, 0, 0, 0, 0}, true, 90},
        SPlainDamageRow{"fullyStopped", 100, 100, {1, 0, 0, 0, 0, 0, 0}, 10, {10, 0, 0, 0, 0, 0, 0}, false, 100},
        SPlainDamageRow{
            "floorAtFiveTimesMaximum", 10, 10, {1, 1, 1, 1, 1, 1, 1}, 1000, {0, 0, 0, 0, 0, 0, 0}, true, -50}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(UnitVitalsTest, RecordIsEightyEightBytesFieldByField) {
    CUnitVitals vitals;
    vitals.reserved = 0x11223344;
    vitals.regenCounter = -1;
    vitals.health = 2.0f;
    vitals.maxMana = 1.0f;
    vitals.protection[0].base = 2.0f;
    vitals.protection[6].current = 1.0f;
    CMemoryStream stream;
    vitals.Write(stream);
    ASSERT_EQ(stream.GetLength(), CUnitVitals::kRecordSize);
    const uint8_t* b = stream.GetBuffer();
    EXPECT_EQ((std::vector<uint8_t>(b, b + 12)),
              (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x40}));
    EXPECT_EQ((std::vector<uint8_t>(b + 24, b + 28)), (std::vector<uint8_t>{0, 0, 0x80, 0x3F})); // maxMana
    // Protection pairs start at byte 32, eight bytes each with base first, so pair 6 has its
    // current value at 32 + 6 * 8 + 4 = 84.
    EXPECT_EQ((std::vector<uint8_t>(b + 32, b + 36)), (std::vector<uint8_t>{0, 0, 0, 0x40}));    // protection 0 base
    EXPECT_EQ((std::vector<uint8_t>(b + 84, b + 88)), (std::vector<uint8_t>{0, 0, 0x80, 0x3F})); // protection 6 current

    stream.Seek(0);
    CUnitVitals copy;
    copy.Read(stream);
    EXPECT_TRUE(stream.good);
    EXPECT_EQ(copy.reserved, vitals.reserved);
    EXPECT_EQ(copy.regenCounter, -1);
    EXPECT_EQ(copy.protection[6].current, 1.0f);
}

TEST(UnitVitalsTest, ClearKeepsOnlyTheReservedWord) {
    CUnitVitals vitals;
    vitals.reserved = 1;
    vitals.health = 5.0f;
    vitals.protection[3] = {1.0f, 2.0f};
    vitals.Clear();
    EXPECT_EQ(vitals.reserved, 1u);
    EXPECT_EQ(vitals.health, 0.0f);
    EXPECT_EQ(vitals.protection[3].current, 0.0f);
}

} // namespace
