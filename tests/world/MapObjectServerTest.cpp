/*
 * Exercises the server companion of a map object through a recording host: damage and death,
 * effects that run out tick by tick, and the byte layout of the state record. Most cases use a
 * fixture that attaches a heap-made companion to the host, then act on the companion and check its
 * vitals together with the host's flags, effect list, changed-channel bits and recorded calls. The
 * lifecycle and corrupt-record cases build their own objects instead. Value tables drive the
 * rounding, expiry and corruption cases, with one named row per test.
 */
#include "world/MapObjectServer.h"

#include "net/MemoryStream.h"
#include "rules/HitRecord.h"
#include "world/MapObject.h"
#include "tests/support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A host that records what its companion asks of it.
class CRecordingHost : public CMapObject {
public:
    const char* GetClassName() const override { return "CRecordingHost"; }
    EClassId GetClassId() const override { return EClassId::Tree; }
    void UpdateSpellEffects() override { ++sizeUpdates; }
    void OnEffectsChanged() override { ++effectChanges; }
    int RecalculateStats(bool full) override {
        // Stores the argument of each call in order, so its size counts the recalculations and its
        // entries can be compared with a row's expected flags.
        recalculations.push_back(full);
        return 1;
    }
    void SetHeld(bool held) override { heldCalls.push_back(held); }

    int sizeUpdates = 0;
    int effectChanges = 0;
    std::vector<bool> recalculations;
    std::vector<bool> heldCalls;
};

// Sets only the kind and the remaining ticks, which live in the effect's value field; other fields
// stay as default construction leaves them.
SActiveEffect Effect(uint8_t kind, int32_t ticksLeft) {
    SActiveEffect effect;
    effect.kind = kind;
    effect.value = ticksLeft;
    return effect;
}

// Reduces the effect list to its kinds in list order, so one comparison checks both which effects
// survived and that their order was kept.
std::vector<uint8_t> KindsOf(const CMapObject& host) {
    std::vector<uint8_t> kinds;
    for (const SActiveEffect& effect : host.effects)
        kinds.push_back(effect.kind);
    return kinds;
}

class MapObjectServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        companion = new CMapObjectServer;
        companion->Create();
        host.Create();
        // Attaching links the two objects: the companion's calls then reach this host, and
        // host.Destroy() in TearDown detaches it again.
        host.SetSpecific(companion);
    }
    void TearDown() override {
        // The count must be raised before host.Destroy(), because the detach gives up a reference;
        // with one to spare, the delete below is the only one.
        companion->refCount = 2; // keep it through the detach, then free it here
        host.Destroy();
        delete companion;
    }

    CRecordingHost host;
    CMapObjectServer* companion = nullptr;
};

// ---- Health ----

struct SHealthRow {
    // Becomes the suffix of the generated test name, so it has to be unique within the table and
    // hold only characters GoogleTest accepts there, which excludes spaces.
    const char* name;
    float health;
    int dead;
};

class MapObjectServerDeathTest : public MapObjectServerTest, public ::testing::WithParamInterface<SHealthRow> {};

TEST_P(MapObjectServerDeathTest, DeadWhenRoundedHealthIsAtMostZero) {
    companion->vitals.health = GetParam().health;
    EXPECT_EQ(companion->IsDead(), GetParam().dead);
}

// Halves go to the even neighbour: 0.5 becomes 0 and counts as dead, while 1.5 and 2.5 both become
// 2 and count as alive. 0.6 becomes 1, so it is alive although below one. -1e30 does not fit a
// 32-bit integer and must still come out as dead.
INSTANTIATE_TEST_SUITE_P(
    Rounding, MapObjectServerDeathTest,
    ::testing::Values(SHealthRow{"pointFour", 0.4f, 1}, SHealthRow{"halfRoundsToEvenZero", 0.5f, 1},
                      SHealthRow{"pointSix", 0.6f, 0}, SHealthRow{"oneAndHalfRoundsToTwo", 1.5f, 0},
                      SHealthRow{"twoAndHalfRoundsToTwo", 2.5f, 0}, SHealthRow{"negativeHalf", -0.5f, 1},
                      SHealthRow{"zero", 0.0f, 1}, SHealthRow{"largestShort", 32767.0f, 0},
                      SHealthRow{"deepNegative", -300.0f, 1}, SHealthRow{"beyondThirtyTwoBits", -1e30f, 1}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(MapObjectServerTest, BodyDestroyedBelowFiveTimesMaximum) {
    companion->vitals.maxHealth = 10.0f;
    companion->vitals.health = -50.5f;
    EXPECT_EQ(companion->IsBodyDestroyed(), 1);
    companion->vitals.health = -50.0f;
    EXPECT_EQ(companion->IsBodyDestroyed(), 0);
}

TEST_F(MapObjectServerTest, DamageThroughProtectionMarksVitals) {
    companion->vitals.health = 10.0f;
    companion->vitals.maxHealth = 10.0f;
    companion->vitals.protection[0].current = 2.0f;
    CHitRecord hit;
    // The whole hit goes to the first share, so only protection[0] counts: 5 - 2 = 3 gets through
    // and health drops from 10 to 7.
    hit.shares = {1.0f, 0, 0, 0, 0, 0, 0};
    hit.damage = 5.0f;

    EXPECT_EQ(companion->ApplyDamage(hit), 1);
    EXPECT_FLOAT_EQ(companion->vitals.health, 7.0f);
    // Vitals travel on channel 0, so only that bit may be set; a hit that is survived leaves the
    // effects channel alone.
    EXPECT_EQ(host.GetChangedChannels(), 1u << 0);
    EXPECT_EQ(host.flags & ObjectFlagDead, 0u);
}

TEST_F(MapObjectServerTest, FatalDamageClearsEffectsAndMarksTheHostDead) {
    companion->vitals.health = 10.0f;
    companion->vitals.maxHealth = 10.0f;
    host.effects = {Effect(25, 100), Effect(9, 100)};
    EXPECT_EQ(companion->ApplyDamage(CHitRecord{}), 1);
    EXPECT_FLOAT_EQ(companion->vitals.health, -50.0f); // never below -5 x maximum
    EXPECT_TRUE(host.effects.empty());
    EXPECT_NE(host.flags & ObjectFlagDead, 0u);
    // Death touches two channels: bit 0 for the lowered health and bit 3 for the emptied effect
    // list.
    EXPECT_EQ(host.GetChangedChannels(), (1u << 0) | (1u << 3));
}

TEST_F(MapObjectServerTest, DamageStoppedByProtectionChangesNothing) {
    companion->vitals.health = 10.0f;
    // Protection of 50 in each pair exceeds the full damage of 40, so nothing gets through however
    // the hit is shared out. The result is then 0 and no channel is marked.
    for (auto& pair : companion->vitals.protection)
        pair.current = 50.0f;
    CHitRecord hit;
    hit.damage = 40.0f;
    EXPECT_EQ(companion->ApplyDamage(hit), 0);
    EXPECT_FLOAT_EQ(companion->vitals.health, 10.0f);
    EXPECT_EQ(host.GetChangedChannels(), 0u);
}

TEST_F(MapObjectServerTest, SetVitalsCopiesTheBlockAndMarksChannelZero) {
    CUnitVitals vitals;
    vitals.health = 3.0f;
    // The current value is the second member of the pair, so this sets it to 5, not 4.
    vitals.protection[6] = {4.0f, 5.0f};
    companion->SetVitals(vitals);
    EXPECT_FLOAT_EQ(companion->vitals.health, 3.0f);
    EXPECT_FLOAT_EQ(companion->vitals.protection[6].current, 5.0f);
    EXPECT_EQ(host.GetChangedChannels(), 1u << 0);
}

// ---- Effects running out ----

struct SExpiryRow {
    const char* name;
    std::vector<SActiveEffect> before;
    std::vector<uint8_t> kindsAfter;
    std::vector<bool> recalculations; // one per removed effect, with its redraw flag
    int sizeUpdates;
};

class MapObjectServerExpiryTest : public MapObjectServerTest, public ::testing::WithParamInterface<SExpiryRow> {};

// Each removal brings one recalculation and one effects-changed call, so the length of the
// expected flag list also gives the expected number of notifications. Channel 3 is marked only if
// something was removed; merely counting down does not mark it.
TEST_P(MapObjectServerExpiryTest, SegmentRemovesEffectsThatRanOut) {
    const SExpiryRow& row = GetParam();
    host.effects = row.before;
    EXPECT_EQ(companion->Segment(), 0);
    EXPECT_EQ(KindsOf(host), row.kindsAfter);
    EXPECT_EQ(host.recalculations, row.recalculations);
    EXPECT_EQ(host.sizeUpdates, row.sizeUpdates);
    EXPECT_EQ(host.effectChanges, static_cast<int>(row.recalculations.size()));
    EXPECT_EQ((host.GetChangedChannels() & (1u << 3)) != 0, !row.recalculations.empty());
}

// A tick is taken off first and the effect goes once none is left, so 1 is removed and 2 survives.
// The neighbours row guards the loop: after kind 10 is erased, kind 11 moves into its place and
// must not be skipped. Kinds 29 and 37 change the size and ask for a redraw, kind 12 does not.
// INT32_MIN cannot be decremented without overflow, yet has to be removed like 0.
INSTANTIATE_TEST_SUITE_P(
    Ticks, MapObjectServerExpiryTest,
    ::testing::Values(
        SExpiryRow{"oneTickLeftIsRemoved", {Effect(9, 1)}, {}, {false}, 0},
        SExpiryRow{"twoTicksLeftSurvive", {Effect(9, 2)}, {9}, {}, 0},
        SExpiryRow{"neighboursBothRemoved",
                   {Effect(9, 5), Effect(10, 1), Effect(11, 1), Effect(12, 5)},
                   {9, 12},
                   {false, false},
                   0},
        SExpiryRow{"sizeEffectRedraws", {Effect(29, 1), Effect(37, 1), Effect(12, 1)}, {}, {true, true, false}, 2},
        SExpiryRow{"corruptCountIsRemoved", {Effect(9, INT32_MIN), Effect(10, 0)}, {}, {false, false}, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(MapObjectServerTest, EffectWithTwoTicksLeavesOnTheSecondSegment) {
    host.effects = {Effect(9, 2)};
    companion->Segment();
    ASSERT_EQ(host.effects.size(), 1u);
    EXPECT_EQ(host.effects[0].value, 1);
    companion->Segment();
    EXPECT_TRUE(host.effects.empty());
}

TEST_F(MapObjectServerTest, HoldIsLiftedOnlyWhenNoHoldingEffectRemains) {
    // Kind 25 leaves on the first segment while kind 28 goes from 3 to 2. Two more segments bring
    // 28 to zero, and only then does a single SetHeld(false) arrive.
    host.effects = {Effect(25, 1), Effect(28, 3)};
    companion->Segment();
    EXPECT_TRUE(host.heldCalls.empty()); // kind 28 still holds
    companion->Segment();
    companion->Segment();
    EXPECT_EQ(host.heldCalls, std::vector<bool>{false});
}

TEST(MapObjectServerLifecycleTest, SegmentWithoutHostDoesNothing) {
    CMapObjectServer lonely;
    lonely.Create();
    EXPECT_EQ(lonely.Segment(), 0);
    lonely.vitals.health = 5.0f;
    // Damage is still applied and reported as 1 without a host to notify, so the host pointer must
    // be checked before use.
    EXPECT_EQ(lonely.ApplyDamage(CHitRecord{}), 1);
}

TEST(MapObjectServerLifecycleTest, DestroyClearsVitalsTextsAndHost) {
    CMapObjectServer companion;
    CRecordingHost host;
    // Sets only the companion's side of the link; the host never learns of it, so the test covers
    // just the clearing of this pointer.
    companion.host = &host;
    companion.vitals.health = 4.0f;
    companion.texts = {"a", "b"};
    companion.Destroy();
    EXPECT_EQ(companion.vitals.health, 0.0f);
    EXPECT_TRUE(companion.texts.empty());
    EXPECT_EQ(companion.host, nullptr);
}

// ---- State record ----

TEST_F(MapObjectServerTest, EmptyStateRecordIsVitalsTwoZerosAndZeroCount) {
    CMemoryStream stream;
    companion->Write(stream);
    // 88 bytes of vitals, then one terminator for each of the two empty texts and a four-byte
    // count: 94 bytes in all.
    std::vector<uint8_t> expected(88, 0);
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(BytesOf(stream), expected);
}

TEST_F(MapObjectServerTest, StateRecordLaysFieldsOutInOrder) {
    companion->vitals.reserved = 1;
    companion->vitals.regenCounter = 2;
    companion->vitals.health = 1.0f;
    companion->vitals.protection[6].current = -2.0f;
    companion->firstText = "ab";
    companion->secondText = "";
    companion->texts = {"x", "yz"};
    CMemoryStream stream;
    companion->Write(stream);
    const std::vector<uint8_t> bytes = BytesOf(stream);
    // After the vitals come "ab" with its terminator (3), the empty text (1), the count (4), "x"
    // (2) and "yz" (3), 101 bytes together.
    ASSERT_EQ(bytes.size(), 88u + 3 + 1 + 4 + 2 + 3);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[4], 2);
    // Floats are stored low byte first: 1.0f is 0x3F800000 and -2.0f is 0xC0000000. Health sits at
    // offset 8, and the last protection's current value fills the final four bytes of the block,
    // from 84.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 12), (std::vector<uint8_t>{0, 0, 0x80, 0x3F}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 84, bytes.begin() + 88), (std::vector<uint8_t>{0, 0, 0, 0xC0}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 88, bytes.end()),
              (std::vector<uint8_t>{'a', 'b', 0, 0, 2, 0, 0, 0, 'x', 0, 'y', 'z', 0}));
}

TEST_F(MapObjectServerTest, StateRecordRoundTripAppendsTexts) {
    companion->vitals.health = 12.5f;
    companion->vitals.manaRegen = 0.25f;
    companion->firstText = "first";
    companion->secondText = "second";
    companion->texts = {"one", "", "three"};
    CMemoryStream stream;
    companion->Write(stream);
    // Writing leaves the position at the end, so the stream must be rewound before it can be read
    // back.
    stream.Seek(0);

    CMapObjectServer copy;
    copy.Create();
    copy.texts = {"kept"};
    ASSERT_TRUE(copy.Read(stream));
    EXPECT_TRUE(stream.good);
    EXPECT_FLOAT_EQ(copy.vitals.health, 12.5f);
    EXPECT_FLOAT_EQ(copy.vitals.manaRegen, 0.25f);
    EXPECT_EQ(copy.firstText, "first");
    EXPECT_EQ(copy.secondText, "second");
    // Read replaces the vitals and the two single texts but adds to the list: "kept" stays in
    // front, and the empty text in the middle survives as an entry of its own.
    EXPECT_EQ(copy.texts, (std::vector<std::string>{"kept", "one", "", "three"}));
}

// One corruption per row: the read fails, the stream's good flag drops, and
// nothing of the record is taken over.
struct SCorruptRow {
    const char* name;
    void (*corrupt)(std::vector<uint8_t>& bytes);
};

class MapObjectServerCorruptTest : public ::testing::TestWithParam<SCorruptRow> {};

TEST_P(MapObjectServerCorruptTest, CorruptRecordIsRefused) {
    // The intact record is 109 bytes: 88 of vitals, 6 and 5 for the two texts, 4 for the count,
    // and 3 for each list entry. The cuts in the table below rely on these sizes.
    CMapObjectServer source;
    source.Create();
    source.vitals.health = 9.0f;
    source.firstText = "alpha";
    source.secondText = "beta";
    source.texts = {"t1", "t2"};
    CMemoryStream written;
    source.Write(written);
    std::vector<uint8_t> bytes = BytesOf(written);
    GetParam().corrupt(bytes);

    CMemoryStream stream;
    if (!bytes.empty())
        stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    CMapObjectServer target;
    target.Create();
    EXPECT_FALSE(target.Read(stream));
    EXPECT_FALSE(stream.good);
    // The vitals and first text come before the damaged spot in several rows, so these checks hold
    // only if Read takes values over after the whole record has been parsed.
    EXPECT_EQ(target.vitals.health, 0.0f);
    EXPECT_TRUE(target.firstText.empty());
    EXPECT_TRUE(target.texts.empty());
}

void SetCount(std::vector<uint8_t>& bytes, int32_t count) {
    // The count begins at offset 99, which is not aligned for an int32_t, hence the memcpy. The
    // record must still hold at least 103 bytes when this is called.
    const size_t at = 88 + 6 + 5; // "alpha\0beta\0"
    std::memcpy(bytes.data() + at, &count, 4);
}

// Cutting to 91 bytes leaves "alp" without a terminator, and 101 bytes leaves half of the count. A
// count of 5 promises more texts than the two present, so reading runs off the end. Dropping the
// last byte removes only the terminator of "t2", which is enough to refuse the record.
INSTANTIATE_TEST_SUITE_P(
    Corruptions, MapObjectServerCorruptTest,
    ::testing::Values(SCorruptRow{"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
                      SCorruptRow{"cutInVitals", [](std::vector<uint8_t>& b) { b.resize(40); }},
                      SCorruptRow{"cutInFirstText", [](std::vector<uint8_t>& b) { b.resize(91); }},
                      SCorruptRow{"cutInCount", [](std::vector<uint8_t>& b) { b.resize(88 + 11 + 2); }},
                      SCorruptRow{"negativeCount", [](std::vector<uint8_t>& b) { SetCount(b, -1); }},
                      SCorruptRow{"hugeCount", [](std::vector<uint8_t>& b) { SetCount(b, 0x7FFFFFFF); }},
                      SCorruptRow{"countBeyondTexts", [](std::vector<uint8_t>& b) { SetCount(b, 5); }},
                      SCorruptRow{"lastTextUnterminated", [](std::vector<uint8_t>& b) { b.pop_back(); }}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
