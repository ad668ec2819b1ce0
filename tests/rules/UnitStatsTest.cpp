/*
 * Checks how a unit's stat block behaves in its different forms: the live object, the compact
 * packed record, and the field-by-field saved form. Most tests start from a reset block or a
 * six-part body, change a few fields, run one operation and compare the result with exact bytes or
 * numbers. The packing and saving tests pin byte offsets, so moving a field in either layout fails
 * here even if writing and reading still agree with each other. Table-driven suites cover packed
 * fields, saved versions, opener rules and damaged input, each row giving its own data to one
 * shared test body. The rest covers experience debt, armour layers, healing and divisions by zero.
 */
#include "rules/UnitStats.h"

#include "tests/rules/SixPartBody.h"

#include "net/MemoryStream.h"
#include "rules/UnitVitals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Builds the value byte by byte, lowest byte first, so the expected layout does not depend on the
// byte order of the machine running the tests. The top byte is widened to unsigned before the
// shift because shifting it as an int could reach the sign bit.
uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

int16_t LoadI16(const uint8_t* p) {
    // Going through uint16_t keeps the bit pattern, so the bytes FD FF come back as -3 and not as
    // 65533.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

CUnitStats MakeBody(float maxHealth) {
    return MakeSixPartBody(maxHealth);
}

// ---- packing ---------------------------------------------------------------------

TEST(UnitStatsPackTest, FreshBlockPacksSixEmptyPartsOfClassFour) {
    CUnitStats stats;
    stats.Reset();
    CUnitStatsPacked packed;
    packed.Clear();
    // Clear has already set the last hit kind to 7. Checking it before and after Pack shows that
    // Pack leaves the byte alone, not that it happens to write the same value.
    EXPECT_EQ(packed.GetLastHitKind(), 7);
    stats.Pack(packed);
    EXPECT_EQ(packed.bytes[31], 8);
    EXPECT_EQ(packed.bytes[26], 1); // attack spread 1.0
    EXPECT_EQ(packed.GetLastHitKind(), 7) << "byte 32 belongs to the hit handling";
    for (int part = 0; part < 6; ++part) {
        EXPECT_EQ(packed.GetPartClass(part), 4) << part;
        EXPECT_EQ(packed.GetPartState(part), 0) << part;
        EXPECT_EQ(packed.GetPartHealth(part), 0) << part;
    }
}

// One row changes a reset block through set, then names the packed bytes that must result. Only
// the bytes from offset up to the length of expected are compared, so that range has to lie inside
// the packed record.
struct SPackRow {
    // Also used as the test's name suffix, so it must be unique within the table and made of
    // letters and digits.
    const char* name;
    std::function<void(CUnitStats&)> set;
    int offset;
    std::vector<uint8_t> expected;
};

class UnitStatsPackLayoutTest : public ::testing::TestWithParam<SPackRow> {};

TEST_P(UnitStatsPackLayoutTest, FieldLandsAtItsOffset) {
    const SPackRow& row = GetParam();
    CUnitStats stats;
    stats.Reset();
    row.set(stats);
    CUnitStatsPacked packed;
    packed.Clear();
    stats.Pack(packed);
    const std::vector<uint8_t> got(packed.bytes.begin() + row.offset,
                                   packed.bytes.begin() + row.offset + static_cast<int>(row.expected.size()));
    EXPECT_EQ(got, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, UnitStatsPackLayoutTest,
    ::testing::Values(
        SPackRow{"experienceRoundsTiesToEven", [](CUnitStats& s) { s.experience = 2.5f; }, 4, {2, 0, 0, 0}},
        SPackRow{"freeExperienceNegativeWhileInDebt",
                 [](CUnitStats& s) {
                     // Free experience is 100 - 90 - 30 = -20, stored as a signed 32-bit value:
                     // 0xFFFFFFEC, lowest byte first. The debt is added as a negative number, so
                     // changing its sign convention would turn this into 40.
                     s.experience = 100.0f;
                     s.spentExperience = 90.0f;
                     s.experienceDebt = -30.0f;
                 },
                 8,
                 {0xEC, 0xFF, 0xFF, 0xFF}},
        SPackRow{"attributesKeepLowBits",
                 [](CUnitStats& s) {
                     // Attributes wrap where other fields saturate: 300 is 256 + 44, so 44 is
                     // stored. The fractions of 25.4 and 12.5 are lost.
                     s.strength = 25.4f;
                     s.dexterity = 300.0f;
                     s.intelligence = 12.5f;
                 },
                 12,
                 {25, 44, 12}},
        SPackRow{"poseSpeedsScaledAndCappedAt255",
                 [](CUnitStats& s) {
                     // 1.0 packs as 128 and 2.0 reaches the limit of 255. Both 3.0 and -1.0 also
                     // become 255, so a negative speed packs as the largest value and not as zero.
                     s.poseSpeeds = {1.0f, 2.0f, 3.0f, -1.0f};
                 },
                 16,
                 {128, 255, 255, 255}},
        SPackRow{"speedTimes25Point5", [](CUnitStats& s) { s.speed = 2.0f; }, 20, {51}},
        SPackRow{"speedOutsideByteIs255", [](CUnitStats& s) { s.speed = 20.0f; }, 20, {255}},
        SPackRow{"capacitySaturatesAt16Bits", [](CUnitStats& s) { s.capacity = 1000000.0f; }, 22, {0xFF, 0x7F}},
        SPackRow{"naturalDamageTruncated",
                 [](CUnitStats& s) {
                     // Rounding to nearest would give 4 and 8 here, so these two bytes show that
                     // the fraction is cut off.
                     s.naturalMinDamage = 3.9f;
                     s.naturalDamageRange = 7.99f;
                 },
                 29,
                 {3, 7}},
        SPackRow{"perceptionAndExposure",
                 [](CUnitStats& s) {
                     // Six perception bytes are followed directly by six exposure bytes. The two
                     // zeros at the end show that nothing spills past offset 45.
                     s.perception = {40, 50, 30, 20, 1, 2};
                     s.exposure = {1, 2, 3, 4, 5, 6};
                 },
                 34,
                 {40, 50, 30, 20, 1, 2, 1, 2, 3, 4, 5, 6, 0, 0}},
        SPackRow{"bodyPartRecord",
                 [](CUnitStats& s) {
                     // Part records are 28 bytes each and start at offset 48, so part 1 starts at
                     // 76. The mask 0x1F3 keeps only its low byte, 0xF3. The three layers add up
                     // to 1 + 2 + 3.4 = 6.4, stored as 6. Health saturates at 32767, the bytes FF
                     // 7F, and the maximum of 12.5 becomes 12.
                     CUnitStats::CBodyPart& p = s.bodyParts[1];
                     p.partClass = 1;
                     p.vulnerableKinds = 0x1F3;
                     p.layers[0].protection[0] = 1.0f;
                     p.layers[1].protection[0] = 2.0f;
                     p.layers[2].protection[0] = 3.4f; // all three layers count, whatever their state
                     p.state = 3;
                     p.health = 40000.0f;
                     p.maxHealth = 12.5f;
                 },
                 48 + 28,
                 {1, 0, 0, 0, 0xF3, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0x7F, 12, 0}},
        SPackRow{"skillsPerksAndReserved",
                 [](CUnitStats& s) {
                     // Six 28-byte part records after offset 48 end at 216, where the three
                     // special skills begin. Eight skill bytes follow, putting skill 7 at 226 and
                     // perk 0 right after it at 227.
                     s.specialSkills = {1, 2, 3};
                     s.skills[7] = 9;
                     s.perkLevels[0] = 3;
                 },
                 216,
                 {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 9, 3}},
        SPackRow{"lastPerkReservedAndEventFlags",
                 [](CUnitStats& s) {
                     // Perk 25 sits at 227 + 25 = 252. Ten reserved bytes then run to 262, and
                     // offset 263 holds only the low byte of the event flags, 0x34 of 0x1234.
                     s.perkLevels[25] = 1;
                     s.reservedAfterPerks[9] = 5;
                     s.reservedAfterPerks[10] = 6; // the eleventh is not packed
                     s.eventFlags = 0x1234;
                 },
                 252,
                 {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0x34}}),
    [](const auto& row) { return std::string(row.param.name); });

// Plain narrowing would turn 40000 into -25536, which would read as a dead unit. Both ends of the
// 16-bit range therefore clamp, and a NaN protection becomes 0 because it has no meaningful
// integer value.
TEST(UnitStatsPackTest, LargeHealthNeverPacksAsDeadOrNegative) {
    CUnitVitals vitals;
    vitals.health = 40000.0f;
    vitals.maxHealth = 40000.0f;
    vitals.mana = -50000.0f;
    vitals.protection[2].current = std::numeric_limits<float>::quiet_NaN();
    CUnitVitalsPacked packed;
    packed.leading = 0xBEEF;
    vitals.Pack(packed);
    EXPECT_EQ(packed.health, 32767);
    EXPECT_EQ(packed.maxHealth, 32767);
    EXPECT_EQ(packed.mana, -32768);
    EXPECT_EQ(packed.protection[2], 0);
    EXPECT_EQ(packed.leading, 0xBEEF) << "the leading value is not the packing's";

    CMemoryStream stream;
    packed.Write(stream);
    ASSERT_EQ(stream.GetLength(), CUnitVitalsPacked::kRecordSize);
    // Health follows the two-byte leading value, hence offset 2.
    EXPECT_EQ(LoadI16(stream.GetBuffer() + 2), 32767);
    // Writing leaves the position at the end, so the stream has to be rewound before the record
    // can be read back.
    stream.Seek(0);
    CUnitVitalsPacked copy;
    copy.Read(stream);
    EXPECT_EQ(copy.health, 32767);
    EXPECT_EQ(copy.leading, 0xBEEF);
}

TEST(UnitStatsPackTest, ClientSightAndManaFactorFromPackedBytes) {
    CUnitStatsPacked packed;
    packed.Clear();
    packed.bytes[34] = 40; // daylight range
    packed.bytes[35] = 50; // night sight keeps half of it
    // The argument blends linearly from day at 0 to night at 1. Night range is 40 * 50 / 100 = 20,
    // and halfway between 40 and 20 gives 30.
    EXPECT_FLOAT_EQ(packed.GetSightRange(0.0f), 40.0f);
    EXPECT_FLOAT_EQ(packed.GetSightRange(1.0f), 20.0f);
    EXPECT_FLOAT_EQ(packed.GetSightRange(0.5f), 30.0f);
    // Byte 14 is the packed intelligence, and the factor is 25 divided by it, so 50 gives 0.5.
    // Zero yields the largest float instead of infinity, matching the unpacked block's own
    // calculation.
    packed.bytes[14] = 50;
    EXPECT_FLOAT_EQ(packed.GetManaCostFactor(), 0.5f);
    packed.bytes[14] = 0;
    EXPECT_EQ(packed.GetManaCostFactor(), std::numeric_limits<float>::max());
}

TEST(UnitStatsPackTest, ArmorSummaryWeighsSoundPartsByClass) {
    CUnitStats stats = MakeBody(100.0f);
    stats.bodyParts[0].layers[1].protection[0] = 10.0f; // head, class 0: weight 10
    stats.bodyParts[1].layers[1].protection[0] = 40.0f; // body, class 1: weight 30
    // Part 2 drops out of both the sum and the total weight. Left in the divisor alone, it would
    // lower the average to 1300 / 100; its huge protection makes any leak into the sum obvious.
    stats.bodyParts[2].state = 1;                       // a crippled arm does not count
    stats.bodyParts[2].layers[1].protection[0] = 1000.0f;
    CUnitStatsPacked packed;
    packed.Clear();
    stats.Pack(packed);
    CUnitVitalsPacked vitals;
    vitals.protection[0] = 2;
    vitals.protection[1] = 8;
    float out[7];
    // The weighted sum is 100 + 1200 = 1300, so the parts give about 15.29 and the vitals' own
    // protection of 2 is added on top, outside the average.
    packed.GetArmorSummary(vitals, out, true, 1.0f);
    // weights: head 10, body 30, right arm 15, legs 15 + 15 = 85
    EXPECT_FLOAT_EQ(out[0], (10.0f * 10 + 30.0f * 40) / 85.0f + 2.0f);
    // With the flag off, the body parts are ignored and only the vitals' protection remains,
    // scaled by the last argument: 2 * 0.5 = 1 and 8 * 0.5 = 4.
    packed.GetArmorSummary(vitals, out, false, 0.5f);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 4.0f);
}

// ---- saved form ---------------------------------------------------------------------

CUnitStats MakeDistinctBlock() {
    // Many of the values go into the last element of an array or the last layer of the last part.
    // A wrong element size or count earlier in the layout shifts these the furthest, so the
    // saved-form tests notice it.
    CUnitStats s = MakeBody(60.0f);
    s.reserved0 = 1;
    s.experience = 1234.0f;
    s.spentExperience = 200.0f;
    s.strengthBase = 30.0f;
    s.intelligence = 27.0f;
    s.poseSpeeds = {0.5f, 1.0f, 1.5f, 2.0f};
    s.passClassCrawl = -3;
    s.naturalDamageShares[6] = 0.25f;
    s.perceptionBase[5] = 5.0f;
    s.exposure[5] = 6.0f;
    s.bodyParts[5].layers[2].reservedTail[7] = 0x5A;
    s.bodyParts[5].conditionShare = 0.75f;
    s.skills[7] = 200;
    s.reservedAfterPerks[10] = 0x77;
    s.eventFlags = 0xA1B2C3D4;
    s.fixedMaxHealth = 321.0f;
    s.experienceDebt = -12.0f;
    return s;
}

TEST(UnitStatsSaveTest, WritesTheWholeBlockFieldByField) {
    const CUnitStats stats = MakeDistinctBlock();
    CMemoryStream stream;
    stats.Write(stream);
    ASSERT_EQ(stream.GetLength(), CUnitStats::kRecordSize);
    const uint8_t* b = stream.GetBuffer();
    EXPECT_EQ(LoadU32(b + 4), std::bit_cast<uint32_t>(1234.0f));
    EXPECT_EQ(LoadI16(b + 110), -3);
    EXPECT_EQ(LoadU32(b + 144 + 24), std::bit_cast<uint32_t>(0.25f));
    // Each index takes eight bytes here. Offset 40 is the first float of pair 5 and holds the base
    // value, while offset 44 below is the second float of its pair and holds the current one.
    EXPECT_EQ(LoadU32(b + 176 + 40), std::bit_cast<uint32_t>(5.0f)); // perception base 5
    EXPECT_EQ(LoadU32(b + 224 + 44), std::bit_cast<uint32_t>(6.0f)); // exposure 5
    // Inside a part, an 8-byte head is followed by three layers of 72 bytes each, which puts the
    // part's state at 224, its health at 228 and its condition share at 240. The reserved tail
    // starts 64 bytes into a layer.
    const int part5 = 272 + 5 * CUnitStats::kBodyPartSize;
    EXPECT_EQ(b[part5 + 8 + 2 * 72 + 64 + 7], 0x5A);
    EXPECT_EQ(LoadU32(b + part5 + 240), std::bit_cast<uint32_t>(0.75f));
    EXPECT_EQ(b[1739 + 7], 200);
    EXPECT_EQ(b[1783], 0x77);
    // The last three fields sit at the very end of the block, at 1784, 1788 and 1792. Older saves
    // simply stop before them, so a new saved field has to be appended here to keep those
    // readable.
    EXPECT_EQ(LoadU32(b + 1784), 0xA1B2C3D4u);
    EXPECT_EQ(LoadU32(b + 1788), std::bit_cast<uint32_t>(321.0f));
    EXPECT_EQ(LoadU32(b + 1792), std::bit_cast<uint32_t>(-12.0f));
}

// Pairs a data version with the block size it implies. The rows sit on both sides of each step: 69
// adds the event flags, 80 the fixed maximum health and 99 the experience debt, four bytes each.
struct SVersionRow {
    const char* name;
    int32_t version;
    int32_t size;
};

class UnitStatsVersionTest : public ::testing::TestWithParam<SVersionRow> {};

TEST_P(UnitStatsVersionTest, OldBlocksLeaveLaterFieldsAndClearTheDebt) {
    const SVersionRow& row = GetParam();
    EXPECT_EQ(CUnitStats::GetSavedSize(row.version), row.size);

    const CUnitStats saved = MakeDistinctBlock();
    CMemoryStream full;
    saved.Write(full);
    CMemoryStream stream;
    // An older block is a prefix of the current one, so cutting the full record to the row's size
    // is enough to imitate an old save.
    stream.Write(full.GetBuffer(), row.size);
    stream.Seek(0);
    // Read takes the block size from the stream's version, so this has to be set before the call.
    stream.dataVersion = row.version;

    CUnitStats target;
    target.Reset();
    // These starting values differ from both zero and the saved ones, so the checks below can tell
    // a field that was read from one that was kept or cleared.
    target.eventFlags = 0x11;
    target.fixedMaxHealth = 9.0f;
    target.experienceDebt = 55.0f;
    target.Read(stream);
    EXPECT_TRUE(stream.good);
    EXPECT_EQ(stream.GetPosition(), row.size);
    EXPECT_EQ(target.experience, 1234.0f);
    EXPECT_EQ(target.skills[7], 200);
    EXPECT_EQ(target.reservedAfterPerks[10], 0x77);
    EXPECT_EQ(target.eventFlags, row.size >= 1788 ? 0xA1B2C3D4u : 0x11u);
    EXPECT_EQ(target.fixedMaxHealth, row.size >= 1792 ? 321.0f : 9.0f);
    // The debt differs from the other two late fields: when the save lacks it, it is set to zero
    // instead of keeping the target's 55. A leftover debt would otherwise swallow experience the
    // loaded unit gains later.
    EXPECT_EQ(target.experienceDebt, row.size >= 1796 ? -12.0f : 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Versions, UnitStatsVersionTest,
                         ::testing::Values(SVersionRow{"v68", 68, 1784}, SVersionRow{"v69", 69, 1788},
                                           SVersionRow{"v79", 79, 1788}, SVersionRow{"v80", 80, 1792},
                                           SVersionRow{"v98", 98, 1792}, SVersionRow{"v99", 99, 1796},
                                           SVersionRow{"current", CStream::kCurrentVersion, 1796}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- experience accumulator -------------------------------------------------------------

TEST(UnitStatsExperienceTest, DebtIsPaidFromLaterGainsFirst) {
    CUnitStats s;
    s.Reset();
    s.intelligence = 25.0f;
    s.AddExperienceRaw(100.0f);
    EXPECT_EQ(s.experience, 100.0f);
    s.SubtractExperience(30.0f);
    EXPECT_EQ(s.experience, 100.0f);
    EXPECT_EQ(s.experienceDebt, -30.0f);
    s.AddExperienceRaw(20.0f);
    EXPECT_EQ(s.experience, 100.0f);
    EXPECT_EQ(s.experienceDebt, -10.0f);
    // Of the 15 gained, 10 clear the remaining debt and 5 reach the total.
    s.AddExperience(15.0f); // intelligence 25: no scaling
    EXPECT_FLOAT_EQ(s.experience, 105.0f);
    EXPECT_EQ(s.experienceDebt, 0.0f);
    s.intelligence = 27.0f;
    // Each point of intelligence above 25 compounds a 4 percent bonus, so 27 gives 100 * 1.0816 =
    // 108.16.
    s.AddExperience(100.0f);
    EXPECT_FLOAT_EQ(s.experience, 105.0f + 100.0f * 1.04f * 1.04f);
}

// ---- armour -----------------------------------------------------------------------------

SArmorPiece MakeMail(float protection, float condition) {
    SArmorPiece mail;
    mail.position = 1; // body and both hands
    mail.layer = 2;
    // The first protection set and coverage value go to the body, the second to the hands. Halving
    // the second lets the tests tell which set reached which part.
    mail.protection[0].fill(protection);
    mail.protection[1].fill(protection / 2);
    mail.coverage = {0x10, 0x20};
    mail.condition = condition;
    return mail;
}

TEST(UnitStatsArmorTest, AddClearAndRebuild) {
    CUnitStats s = MakeBody(100.0f);
    // State 0 marks a part as absent.
    s.bodyParts[3].state = 0; // no right hand
    s.AddArmor(MakeMail(8.0f, 1.0f));
    EXPECT_EQ(s.bodyParts[1].layers[2].protection[0], 8.0f);
    EXPECT_EQ(s.bodyParts[1].layers[2].coverageFlags, 0x10u);
    EXPECT_EQ(s.bodyParts[2].layers[2].protection[6], 4.0f);
    EXPECT_EQ(s.bodyParts[2].layers[2].coverageFlags, 0x20u);
    EXPECT_EQ(s.bodyParts[2].layers[2].layerState, 3);
    EXPECT_EQ(s.bodyParts[3].layers[2].layerState, 0) << "an absent part takes no armour";

    s.ClearArmor();
    EXPECT_EQ(s.bodyParts[1].layers[2].protection[0], 0.0f);
    EXPECT_EQ(s.bodyParts[1].layers[2].coverageFlags, 0u);
    EXPECT_EQ(s.bodyParts[1].layers[2].layerState, 3) << "clearing keeps the layer states";

    // The two pieces fall on either side of the condition limit for a broken item. Were both
    // counted, the body would show 8; the result is also the full 3, not reduced by the 0.6
    // condition.
    const SArmorPiece worn[] = {MakeMail(5.0f, 0.4f), MakeMail(3.0f, 0.6f)};
    s.RebuildArmor(worn);
    EXPECT_EQ(s.bodyParts[1].layers[2].protection[0], 3.0f) << "a broken item adds nothing";
    // RebuildArmor starts from empty layers and adds the given pieces again, so an empty list
    // strips everything. Unlike ClearArmor it resets the layer states too.
    s.RebuildArmor({});
    EXPECT_EQ(s.bodyParts[1].layers[2].layerState, 0) << "rebuilding resets the states";

    // A layer or position out of range makes AddArmor do nothing. The loop below can rely on zero
    // states because the empty rebuild has just reset them.
    SArmorPiece bad = MakeMail(1.0f, 1.0f);
    bad.layer = 7;
    s.AddArmor(bad);
    bad.layer = 1;
    bad.position = 9;
    s.AddArmor(bad);
    for (const auto& part : s.bodyParts)
        for (const auto& layer : part.layers)
            EXPECT_EQ(layer.layerState, 0);
}

TEST(UnitStatsArmorTest, CreatureArmorNeverEntersTheTotals) {
    CUnitStats s = MakeBody(100.0f);
    s.bodyParts[1].layers[0].protection[2] = 1.0f;
    s.bodyParts[1].layers[0].layerState = 2;
    s.AddArmor(MakeMail(8.0f, 1.0f));
    CUnitVitals vitals;
    vitals.protection[2].current = 2.4f;
    // Kind k is written to element k + 1, so the seven kinds need eight elements.
    int16_t out[8] = {-1, 0, 0, 0, 0, 0, 0, 0};
    s.GetArmorTotals(false, vitals, out);
    EXPECT_EQ(out[0], -1) << "the first element is the caller's";
    // The built-in layer's 1 plus the vitals' 2.4 gives 3.4, stored as 3. With the flag set, the
    // worn mail adds 8 for 11.4, stored as 11. With it clear, the mail is left out, which is why
    // element 1 is still 0.
    EXPECT_EQ(out[3], 3);
    EXPECT_EQ(out[1], 0);
    s.GetArmorTotals(true, vitals, out);
    EXPECT_EQ(out[3], 11);
    EXPECT_EQ(out[1], 8);
}

// ---- health -------------------------------------------------------------------------------

TEST(UnitStatsHealthTest, HealFullyRaisesCrippledPartsRestoreHealthDoesNot) {
    CUnitStats s = MakeBody(100.0f);
    s.bodyParts[0].state = 1;
    s.bodyParts[0].health = -250.0f;
    s.bodyParts[1].state = 2;
    s.bodyParts[1].health = -5.0f;
    s.bodyParts[5].state = 0;
    s.bodyParts[5].health = 0.0f;
    // The copy lets both ways of healing start from identical damage.
    CUnitStats restored = s;
    // RestoreHealth skips the part in state 1 and refills the one in state 2 without changing its
    // state. HealFully also raises the state 1 part to 3, but neither health nor state returns to
    // an absent part.
    restored.RestoreHealth();
    EXPECT_EQ(restored.bodyParts[0].health, -250.0f);
    EXPECT_EQ(restored.bodyParts[1].health, 100.0f);
    EXPECT_EQ(restored.bodyParts[1].state, 2);
    s.HealFully();
    EXPECT_EQ(s.bodyParts[0].state, 3);
    EXPECT_EQ(s.bodyParts[0].health, 50.0f);
    EXPECT_EQ(s.bodyParts[5].state, 0);
    EXPECT_EQ(s.bodyParts[5].health, 0.0f);
}

TEST(UnitStatsHealthTest, ConditionOfPartsWithoutMaximumIsLostNotUndefined) {
    CUnitStats s = MakeBody(100.0f);
    s.bodyParts[0].maxHealth = 0.0f;
    s.bodyParts[0].health = 0.0f;
    // A part with no maximum counts as entirely lost, which avoids 0 / 0. Losing the head this way
    // costs 10 of the 100.
    const float x = s.ScaleByCondition(100.0f);
    EXPECT_FLOAT_EQ(x, 90.0f);
    s.bodyParts[4].maxHealth = 0.0f;
    // Negative health over a zero maximum would divide to minus infinity. The leg counts as lost
    // instead, and the arm factor is unaffected.
    s.bodyParts[4].health = -1.0f;
    EXPECT_FLOAT_EQ(s.GetLegFactor(), 0.33f);
    EXPECT_EQ(s.GetArmFactor(), 1.0f);
}

TEST(UnitStatsHealthTest, OtherZeroDivisorsGiveTheirLimit) {
    CUnitStats s;
    s.Reset();
    EXPECT_EQ(s.GetManaCostFactor(), std::numeric_limits<float>::max());
    s.intelligence = 50.0f;
    EXPECT_FLOAT_EQ(s.GetManaCostFactor(), 0.5f);
    s.strength = 50.0f;
    EXPECT_FLOAT_EQ(s.GetStrengthRatio(), 2.0f);
    // Every part of a reset block has no maximum health, so a plain division would give NaN here.
    EXPECT_FALSE(std::isnan(s.ScaleByCondition(10.0f)));
}

// ---- opener records -------------------------------------------------------------------------

struct SOpenerRow {
    const char* name;
    COpenerRecord opener;
    COpenerRecord lock;
    bool opens;
};

class OpenerRecordTest : public ::testing::TestWithParam<SOpenerRow> {};

TEST_P(OpenerRecordTest, CanOpen) {
    const SOpenerRow& row = GetParam();
    EXPECT_EQ(row.opener.CanOpen(row.lock), row.opens);
}

INSTANTIATE_TEST_SUITE_P(Locks, OpenerRecordTest,
                         ::testing::Values(SOpenerRow{"noSharedBit", {0x1, 0, 99}, {0x2, 0, 0}, false},
                                           SOpenerRow{"keyMatches", {0x8, 7, 0}, {0x8, 7, 50}, true},
                                           SOpenerRow{"keyWrongNoOtherBit", {0x8, 7, 99}, {0x8, 8, 0}, false},
                                           SOpenerRow{"keyWrongButLevelEnough", {0x9, 7, 5}, {0x9, 8, 5}, true},
                                           SOpenerRow{"levelTooLow", {0x4, 0, 4}, {0x4, 0, 5}, false},
                                           SOpenerRow{
                                               "levelComparedUnsigned", {0x2, 0, 5}, {0x2, 0, 0x80000000u}, false},
                                           SOpenerRow{"sharedBitOutsideTheRules", {0x10, 0, 9}, {0x10, 0, 0}, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(OpenerRecordTest, RoundTripsAsThreeWords) {
    const COpenerRecord record{0x8, -2, 7};
    CMemoryStream stream;
    record.Write(stream);
    ASSERT_EQ(stream.GetLength(), COpenerRecord::kRecordSize);
    // The key id is signed and is written in two's complement, so -2 appears as 0xFFFFFFFE.
    EXPECT_EQ(LoadU32(stream.GetBuffer() + 4), 0xFFFFFFFEu);
    stream.Seek(0);
    COpenerRecord copy;
    copy.Read(stream);
    EXPECT_EQ(copy.kindMask, 0x8u);
    EXPECT_EQ(copy.keyId, -2);
    EXPECT_EQ(copy.level, 7u);
}

// The spellings are part of the expected log text and have to match exactly. Indexes outside the
// tables get a fallback name, so callers may pass a bad index such as -1.
TEST(UnitStatsNamesTest, LogNames) {
    EXPECT_EQ(GetDamageKindName(3), "termical");
    EXPECT_EQ(GetDamageKindName(7), "mistake");
    EXPECT_EQ(GetDamageKindName(-1), "mistake");
    EXPECT_EQ(GetBodyPartLogName(0), "Head!");
    EXPECT_EQ(GetBodyPartLogName(6), "all");
    EXPECT_EQ(GetBodyPartLogName(9), "xz");
}

// ---- damaged saved and sent data ------------------------------------------------------------

struct SCorruptionRow {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> corrupt;
    std::function<void(const CUnitStats&, bool good)> check;
};

class UnitStatsCorruptionTest : public ::testing::TestWithParam<SCorruptionRow> {};

TEST_P(UnitStatsCorruptionTest, DamagedBlockIsHandledSafely) {
    const SCorruptionRow& row = GetParam();
    CMemoryStream source;
    MakeDistinctBlock().Write(source);
    std::vector<uint8_t> bytes(source.GetBuffer(), source.GetBuffer() + source.GetLength());
    row.corrupt(bytes);
    CMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    CUnitStats stats;
    stats.Reset();
    stats.Read(stream);
    row.check(stats, stream.good != 0);
    // Whatever was read must pack and summarise without faults.
    CUnitStatsPacked packed;
    packed.Clear();
    // Read keeps odd values as they are, so the later steps have to cope with them. The results do
    // not matter here; the calls only have to finish for every row.
    stats.Pack(packed);
    float out[7];
    packed.GetArmorSummary(CUnitVitalsPacked{}, out, true, 1.0f);
    stats.GetLegFactor();
    stats.ScaleByCondition(1.0f);
}

// Stores the value lowest byte first, as the saved form does. The vector must already hold at
// least four bytes from at onward.
void StoreU32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

INSTANTIATE_TEST_SUITE_P(
    Corruptions, UnitStatsCorruptionTest,
    ::testing::Values(
        SCorruptionRow{"cutShort", [](std::vector<uint8_t>& b) { b.resize(1000); },
                       [](const CUnitStats& s, bool good) {
                           // A block shorter than its version requires is rejected as a whole.
                           // Experience stays at the reset value 0 even though its own bytes lie
                           // within the 1000 that are left.
                           EXPECT_FALSE(good);
                           EXPECT_EQ(s.experience, 0.0f) << "a cut block changes nothing";
                           EXPECT_EQ(s.naturalAttackClass, 8);
                       }},
        SCorruptionRow{"emptyStream", [](std::vector<uint8_t>& b) { b.clear(); },
                       [](const CUnitStats& s, bool good) {
                           EXPECT_FALSE(good);
                           EXPECT_EQ(s.bodyParts[0].partClass, 4);
                       }},
        SCorruptionRow{"partClassOutOfRange", [](std::vector<uint8_t>& b) { StoreU32At(b, 272, 0x7FFFFFFF); },
                       [](const CUnitStats& s, bool good) {
                           EXPECT_TRUE(good);
                           // The class is loaded unchanged, so code that uses it to look up a
                           // weight must check its range first.
                           EXPECT_EQ(s.bodyParts[0].partClass, 0x7FFFFFFF);
                       }},
        SCorruptionRow{"partStateOutOfRange", [](std::vector<uint8_t>& b) { StoreU32At(b, 272 + 224, 0xFFFFFF00); },
                       [](const CUnitStats&, bool good) { EXPECT_TRUE(good); }},
        SCorruptionRow{"healthNaN",
                       [](std::vector<uint8_t>& b) {
                           StoreU32At(b, 272 + 228, std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN()));
                       },
                       [](const CUnitStats& s, bool) { EXPECT_TRUE(std::isnan(s.bodyParts[0].health)); }},
        SCorruptionRow{"experienceHuge",
                       [](std::vector<uint8_t>& b) {
                           StoreU32At(b, 4, std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity()));
                       },
                       [](const CUnitStats& s, bool) { EXPECT_TRUE(std::isinf(s.experience)); }},
        SCorruptionRow{"perkLevelBeyondThree", [](std::vector<uint8_t>& b) { b[1747] = 200; },
                       [](const CUnitStats& s, bool) { EXPECT_EQ(s.perkLevels[0], 200); }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(UnitStatsCorruptionTest, PackedRecordCutShortReadsCleared) {
    CMemoryStream stream;
    const uint8_t some[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    stream.Write(some, 10);
    stream.Seek(0);
    CUnitStatsPacked packed;
    // The filler differs from both the input and the cleared state, so untouched or partly read
    // bytes would show up below.
    packed.bytes.fill(0xAA);
    packed.Read(stream);
    EXPECT_FALSE(stream.good);
    // A failed read leaves a packed record cleared, with hit kind 7 and part class 4. This differs
    // from the full block, whose failed read keeps the previous contents.
    EXPECT_EQ(packed.bytes[4], 0);
    EXPECT_EQ(packed.GetLastHitKind(), 7);
    EXPECT_EQ(packed.GetPartClass(0), 4);
    EXPECT_EQ(packed.GetPartClass(6), 0) << "indexes past the parts read nothing";
    EXPECT_EQ(packed.GetPartArmor(0, 7), 0);

    CMemoryStream vitalsStream;
    vitalsStream.Write(some, 10);
    vitalsStream.Seek(0);
    CUnitVitalsPacked vitals;
    // A partial read would give 0x0403 and a skipped one would leave 5, so the 0 below can only
    // come from clearing.
    vitals.health = 5;
    vitals.Read(vitalsStream);
    EXPECT_FALSE(vitalsStream.good);
    EXPECT_EQ(vitals.health, 0);
}

} // namespace
