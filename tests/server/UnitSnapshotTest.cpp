/*
 * Checks how units are gathered into a snapshot and how that snapshot travels as bytes. AddUnit
 * folds units of equal equipment and packed morph into one entry, and separately keeps looks,
 * which ignore the morph. Write lays out the entries and then the looks, and Read rebuilds both or
 * refuses the data and leaves its outputs empty. The fixture owns the units and items, because
 * units hold plain pointers to what they wear.
 */
#include "server/UnitSnapshot.h"

#include "net/MemoryStream.h"
#include "tests/support/StreamBytes.h"
#include "tests/world/OwnedTestItem.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int32_t kEquipped = CUnitSnapshot::kEquippedKind;
constexpr int32_t kCreature = 51;
// Has two uses here: the word of an empty or invalid equipment slot, and the key of an entry or
// look that more than one unit shares.
constexpr int32_t kNone = -1;

// Describes one unit to build; the defaults give an equipped unit with one armour piece and one
// weapon, so a test names only what differs.
struct SUnitRow {
    int32_t key = 0;
    int32_t kind = kEquipped;
    int32_t prototype = 3;
    std::array<float, 3> morph{0.5f, 0.25f, 0.0f};
    // Armour row worn at its own position, and the weapon row in slot 0 (-1: none).
    int32_t armorRow = 2;
    int32_t weaponRow = 1;
    int32_t weaponSlot = 0;
    std::vector<std::string> partNames{};
};

// Units and their items, owned by the test; the slot item database gives
// armour row p at body position p and one material.
class CUnitSnapshotTest : public ::testing::Test {
protected:
    CUnitSnapshotTest() { LoadSlotItemDatabase(); }
    // Lets the units release their items while both containers are still alive. Items are also
    // declared before units, so they are destroyed after them.
    ~CUnitSnapshotTest() override {
        for (CUnit& unit : units)
            unit.DropLinks();
    }

    CUnit& MakeUnit(const SUnitRow& row) {
        CUnit& unit = units.emplace_back();
        // Counts the fixture's own hold on the unit, which lives in the deque and not on its own
        // in the heap.
        unit.refCount = 1;
        unit.kind = row.kind;
        unit.key = row.key;
        unit.savedValue = row.prototype;
        unit.SetMorphParams(row.morph[0], row.morph[1], row.morph[2]);
        unit.weaponSlot = row.weaponSlot;
        unit.partNames = row.partNames;
        if (row.armorRow >= 0) {
            COwnedTestItem& item = items.emplace_back(0);
            item.SetArmorPosition(row.armorRow);
            // A new unit has nothing at that position, so no earlier item may come back.
            CItem* previous = unit.EquipArmor(&item);
            EXPECT_EQ(previous, nullptr);
        }
        if (row.weaponRow >= 0) {
            COwnedTestItem& item = items.emplace_back(0, EClassId::ItemWeapon);
            item.SetRecordSubtype(row.weaponRow);
            unit.AddWeapon(&item);
        }
        return unit;
    }

    // An item with any record word, put straight into the armour position or
    // weapon slot (the unit's own checks would refuse a record it cannot find).
    COwnedTestItem& ItemWithWord(int32_t word, EClassId id) {
        COwnedTestItem& item = items.emplace_back(word, id);
        ++item.refCount; // the unit's slot
        return item;
    }

    // Deques, because adding at the end leaves references to earlier elements valid. MakeUnit
    // returns such references and units point at items; a vector would move them as it grows.
    std::deque<COwnedTestItem> items;
    std::deque<CUnit> units;
};

// Lists keys in the order the snapshot keeps its entries, so comparing the result checks both the
// number of entries and which of them are shared.
std::vector<int32_t> EntryKeys(const CUnitSnapshot& snapshot) {
    std::vector<int32_t> keys;
    for (const auto& held : snapshot.GetUnits())
        keys.push_back(held.second.look.key);
    return keys;
}

std::vector<int32_t> LookKeys(const CUnitSnapshot& snapshot) {
    std::vector<int32_t> keys;
    for (const auto& held : snapshot.GetLooks())
        keys.push_back(held.second.key);
    return keys;
}

// Each part is multiplied by 127, cut toward zero and masked to ten bits, the first at bit 20, the
// second at bit 10 and the third at bit 0. So 0.999 gives 126.87 and then 126; -1 gives -127, kept
// as 1024 - 127 = 0x381; 9 gives 1143, which wraps to 119. A value that is not a number packs as
// 0.
TEST(UnitSnapshotMorph, PacksTruncatedTenBitFields) {
    struct SCase {
        const char* name;
        std::array<float, 3> morph;
        uint32_t expected;
    };
    const SCase cases[] = {
        {"zero", {0.0f, 0.0f, 0.0f}, 0u},
        {"one in each place", {1.0f, 1.0f, 1.0f}, (127u << 20) | (127u << 10) | 127u},
        {"truncated toward zero", {0.999f, 0.5f, 0.004f}, (126u << 20) | (63u << 10) | 0u},
        {"negative keeps ten bits", {-1.0f, 0.0f, -0.999f}, (0x381u << 20) | 0x382u},
        {"large wraps in its field", {9.0f, 0.0f, 0.0f}, ((9u * 127u) & 0x3FFu) << 20},
        {"not a number", {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f}, 127u},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CUnitSnapshot::PackMorph(row.morph[0], row.morph[1], row.morph[2]), row.expected);
    }
}

TEST_F(CUnitSnapshotTest, EqualUnitsShareOneEntry) {
    const SUnitRow base{.key = 10};
    SUnitRow otherMorph = base;
    otherMorph.morph = {0.75f, 0.25f, 0.0f};
    SUnitRow tinyMorphChange = base; // the same packed word
    // 0.5 * 127 is 63.5 and the changed value gives 63.7. Both are cut to 63, so the packed words
    // agree although the floats differ.
    tinyMorphChange.morph = {0.5f + 0.2f / 127.0f, 0.25f, 0.0f};
    SUnitRow otherArmor = base;
    otherArmor.armorRow = 4;
    SUnitRow otherWeapon = base;
    otherWeapon.weaponRow = 5;
    SUnitRow otherSlot = base;
    otherSlot.weaponSlot = 3;
    SUnitRow otherPrototype = base;
    otherPrototype.prototype = 4;

    struct SCase {
        const char* name;
        std::vector<SUnitRow> units;
        std::vector<int32_t> entryKeys;
        std::vector<int32_t> lookKeys;
    };
    // All rows use key 10, so {10, 10} means two separate entries and {-1} one shared entry.
    // Sharing drops the key even when the units carry the same one. A different morph splits the
    // entries but not the looks, while armour, weapon or prototype splits both.
    const SCase cases[] = {
        {"one unit keeps its key", {base}, {10}, {10}},
        {"two equal units", {base, base}, {kNone}, {kNone}},
        {"a third changes nothing further", {base, base, base}, {kNone}, {kNone}},
        {"other morph, same look", {base, otherMorph}, {10, 10}, {kNone}},
        {"morph change within one step", {base, tinyMorphChange}, {kNone}, {kNone}},
        {"other armour", {base, otherArmor}, {10, 10}, {10, 10}},
        {"other weapon", {base, otherWeapon}, {10, 10}, {10, 10}},
        {"weapon slot does not count", {base, otherSlot}, {kNone}, {kNone}},
        {"other prototype", {base, otherPrototype}, {10, 10}, {10, 10}},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.name);
        CUnitSnapshot snapshot;
        for (const SUnitRow& unitRow : row.units)
            snapshot.AddUnit(MakeUnit(unitRow));
        EXPECT_EQ(EntryKeys(snapshot), row.entryKeys);
        EXPECT_EQ(LookKeys(snapshot), row.lookKeys);
    }
}

// Since the weapon slot takes no part in the comparison, units with different slots can share an
// entry. The first one added decides the stored slot, here 2, so the order of AddUnit calls
// matters.
TEST_F(CUnitSnapshotTest, TheFirstUnitOfALookGivesItsWeaponSlot) {
    SUnitRow first{.key = 1, .weaponSlot = 2};
    SUnitRow second = first;
    second.weaponSlot = 0;
    CUnitSnapshot snapshot;
    snapshot.AddUnit(MakeUnit(first));
    snapshot.AddUnit(MakeUnit(second));
    ASSERT_EQ(snapshot.GetUnits().size(), 1u);
    EXPECT_EQ(snapshot.GetUnits().begin()->second.look.weaponSlot, 2);
    EXPECT_EQ(snapshot.GetLooks().begin()->second.weaponSlot, 2);
}

TEST_F(CUnitSnapshotTest, EquipmentWordsAreCheckedAgainstTheItemRecords) {
    // An equipment word has the record in its upper 16 bits and the material in the lower 16.
    // Record 6 with material 0 is 0x00060000; both at 0xFFFF make -1, the same as an empty slot.
    constexpr auto Word = [](uint32_t record, uint32_t material) {
        return static_cast<int32_t>((record << 16) | material);
    };
    struct SCase {
        const char* name;
        int32_t word;
        int32_t expected;
    };
    // Seven armour and seven weapon records, one material.
    const SCase cases[] = {
        {"first record", Word(0, 0), Word(0, 0)},         {"last record", Word(6, 0), Word(6, 0)},
        {"record past the table", Word(7, 0), kNone},     {"material past the table", Word(3, 1), kNone},
        {"both at the top", Word(0xFFFF, 0xFFFF), kNone},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Starts without equipment, so that the two slots filled by hand are the only ones that
        // can hold a word.
        CUnit& unit = MakeUnit({.key = 5, .armorRow = kNone, .weaponRow = kNone});
        unit.armor[1] = &ItemWithWord(row.word, EClassId::ItemArmor);
        unit.weapons[2] = &ItemWithWord(row.word, EClassId::ItemWeapon);
        CUnitSnapshot snapshot;
        snapshot.AddUnit(unit);
        const SUnitLook& look = snapshot.GetUnits().begin()->second.look;
        // All seven armour positions and four weapon slots are written out, empty ones as -1, so a
        // word's index is its slot.
        EXPECT_EQ(look.armorWords, (std::vector<int32_t>{kNone, row.expected, kNone, kNone, kNone, kNone, kNone}));
        EXPECT_EQ(look.weaponWords, (std::vector<int32_t>{kNone, kNone, row.expected, kNone}));
    }
}

// The unit's kind decides what is kept. The creature is given a weapon, yet has no words and no
// weapon slot, only its part names; the equipped soldier keeps its words and loses its part name.
// Of the prototype only the low 16 bits stay, so 0x12345 becomes 0x2345.
TEST_F(CUnitSnapshotTest, UnitsWithoutEquipmentKeepTheirPartsAndNoWords) {
    CUnit& creature = MakeUnit({.key = 8,
                                .kind = kCreature,
                                .prototype = 0x12345,
                                .armorRow = kNone,
                                .weaponRow = 0,
                                .weaponSlot = 0,
                                .partNames = {"head", "tail"}});
    CUnit& soldier = MakeUnit({.key = 9, .partNames = {"helmet"}});
    CUnitSnapshot snapshot;
    snapshot.AddUnit(creature);
    snapshot.AddUnit(soldier);

    // In prototype order: the soldier (3) first.
    ASSERT_EQ(snapshot.GetUnits().size(), 2u);
    const SUnitSnapshotEntry& soldierEntry = snapshot.GetUnits().begin()->second;
    EXPECT_EQ(soldierEntry.look.armorWords.size(), 7u);
    EXPECT_TRUE(soldierEntry.partNames.empty());
    const SUnitSnapshotEntry& creatureEntry = std::next(snapshot.GetUnits().begin())->second;
    EXPECT_EQ(creatureEntry.look.prototype, 0x2345);
    EXPECT_TRUE(creatureEntry.look.armorWords.empty());
    EXPECT_TRUE(creatureEntry.look.weaponWords.empty());
    EXPECT_EQ(creatureEntry.look.weaponSlot, CUnitSnapshot::kNoWeaponSlot);
    EXPECT_EQ(creatureEntry.partNames, (std::vector<std::string>{"head", "tail"}));
}

// The join packet's bytes for one creature, laid out by hand.
TEST_F(CUnitSnapshotTest, WritesTheJoinLayout) {
    CUnitSnapshot snapshot;
    snapshot.AddUnit(MakeUnit({.key = 0x01020304,
                               .kind = kCreature,
                               .prototype = 0x0506,
                               .morph = {1.0f, 0.0f, -2.0f},
                               .armorRow = kNone,
                               .weaponRow = kNone,
                               .partNames = {"ab"}}));
    CMemoryStream stream;
    snapshot.Write(stream);

    std::vector<uint8_t> expected;
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            expected.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const auto f32 = [&](float f) {
        uint32_t v;
        // Copies the float's bit pattern; a cast would convert the value instead.
        std::memcpy(&v, &f, 4);
        u32(v);
    };
    // A look is a 16-bit prototype, an armour count, a weapon count, the slot byte and the key, 15
    // bytes when both counts are 0. It is used twice, inside the entry and again in the list of
    // looks at the end.
    const auto look = [&] {
        expected.insert(expected.end(), {0x06, 0x05});
        u32(0);
        u32(0);
        expected.push_back(0xFF);
        u32(0x01020304);
    };
    u32(1);
    look();
    f32(1.0f);
    f32(0.0f);
    f32(-2.0f);
    u32(1);
    expected.insert(expected.end(), {'a', 'b', 0});
    u32(1);
    look();
    EXPECT_EQ(BytesOf(stream), expected);
}

// Provides a written snapshot with a mix of cases. Units 1 and 2 are equal and share an entry
// without a key, unit 3 differs in morph and armour, and unit 4 is a creature whose part names
// include an empty one. That makes three entries.
class CWrittenSnapshotTest : public CUnitSnapshotTest {
protected:
    CWrittenSnapshotTest() {
        snapshot.AddUnit(MakeUnit({.key = 1, .weaponSlot = 1}));
        snapshot.AddUnit(MakeUnit({.key = 2, .weaponSlot = 1}));
        snapshot.AddUnit(MakeUnit({.key = 3, .morph = {0.1f, 0.2f, 0.3f}, .armorRow = 6}));
        snapshot.AddUnit(MakeUnit({.key = 4, .kind = kCreature, .prototype = 9, .partNames = {"body", "", "wing"}}));
        snapshot.Write(stream);
        bytes = BytesOf(stream);
    }

    CUnitSnapshot snapshot;
    CMemoryStream stream;
    std::vector<uint8_t> bytes;
};

TEST_F(CWrittenSnapshotTest, ReadsBackWhatWasWritten) {
    CMemoryStream input = StreamOf(bytes);
    std::vector<SUnitSnapshotEntry> entries;
    std::vector<SUnitLook> looks;
    ASSERT_TRUE(CUnitSnapshot::Read(input, entries, looks));
    // Nothing may be left over, as unread bytes would mean that Read and Write disagree about the
    // layout.
    EXPECT_EQ(input.GetPosition(), input.GetLength());

    ASSERT_EQ(entries.size(), snapshot.GetUnits().size());
    auto written = snapshot.GetUnits().begin();
    for (const SUnitSnapshotEntry& entry : entries) {
        // Walks the map and the vector side by side, which works because entries are written in
        // map order. The size assertion above keeps the iterator from running past the end.
        const SUnitSnapshotEntry& original = (written++)->second;
        EXPECT_EQ(entry.look.prototype, original.look.prototype);
        EXPECT_EQ(entry.look.armorWords, original.look.armorWords);
        EXPECT_EQ(entry.look.weaponWords, original.look.weaponWords);
        EXPECT_EQ(entry.look.weaponSlot, original.look.weaponSlot);
        EXPECT_EQ(entry.look.key, original.look.key);
        EXPECT_EQ(entry.morph, original.morph);
        EXPECT_EQ(entry.partNames, original.partNames);
    }
    ASSERT_EQ(looks.size(), snapshot.GetLooks().size());
    auto writtenLook = snapshot.GetLooks().begin();
    for (const SUnitLook& look : looks) {
        const SUnitLook& original = (writtenLook++)->second;
        EXPECT_TRUE(look.SameEquipment(original));
        EXPECT_EQ(look.weaponSlot, original.weaponSlot);
        EXPECT_EQ(look.key, original.key);
    }
}

// Tries each shorter length, from no bytes to all but the last, so no trailing part of the layout
// can be optional.
TEST_F(CWrittenSnapshotTest, EveryCutIsRefused) {
    for (size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        CMemoryStream input = StreamOf({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)});
        // Both outputs start with one element, so finding them empty proves that a failed Read
        // clears them.
        std::vector<SUnitSnapshotEntry> entries(1);
        std::vector<SUnitLook> looks(1);
        std::string error;
        EXPECT_FALSE(CUnitSnapshot::Read(input, entries, looks, &error));
        EXPECT_TRUE(entries.empty());
        EXPECT_TRUE(looks.empty());
        EXPECT_NE(error.find("unit snapshot"), std::string::npos) << error;
    }
}

TEST_F(CWrittenSnapshotTest, CountsThatCannotFitAreRefused) {
    // Byte offsets of the counts in the first written entry.
    constexpr size_t kEntryCount = 0;
    // The offsets assume that the first entry has full equipment. Entries are ordered by
    // prototype, so those of prototype 3 come before the creature's 9. The armour count follows
    // the entry count and the 16-bit prototype, at byte 6.
    constexpr size_t kArmorCount = 4 + 2;
    // Past the armour count and its seven words: 6 + 4 + 28 = 38.
    constexpr size_t kWeaponCount = kArmorCount + 4 + 7 * 4;
    // Past the weapon count, four words, slot byte, key and three morph floats: 38 + 4 + 16 + 1 +
    // 4 + 12 = 75.
    constexpr size_t kPartCount = kWeaponCount + 4 + 4 * 4 + 1 + 4 + 3 * 4;
    struct SCase {
        const char* name;
        size_t offset;
        uint32_t value;
    };
    // The counts are either negative as signed numbers or far larger than the remaining bytes
    // could hold. Read must refuse them and leave both outputs empty.
    const SCase cases[] = {
        {"negative entry count", kEntryCount, 0xFFFFFFFFu},
        {"entry count past the data", kEntryCount, 0x7FFFFFFFu},
        {"armour count past the data", kArmorCount, 0x10000000u},
        {"negative armour count", kArmorCount, 0x80000000u},
        {"weapon count past the data", kWeaponCount, 100000u},
        {"part-name count past the data", kPartCount, 0x40000000u},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row damages a fresh copy, so only one count is wrong at a time.
        std::vector<uint8_t> damaged = bytes;
        for (size_t i = 0; i < 4; ++i)
            damaged[row.offset + i] = static_cast<uint8_t>(row.value >> (8 * i));
        CMemoryStream input = StreamOf(damaged);
        std::vector<SUnitSnapshotEntry> entries;
        std::vector<SUnitLook> looks;
        EXPECT_FALSE(CUnitSnapshot::Read(input, entries, looks));
        EXPECT_TRUE(entries.empty());
        EXPECT_TRUE(looks.empty());
    }
}

} // namespace
