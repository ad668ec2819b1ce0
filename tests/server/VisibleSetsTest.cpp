/*
 * Checks how an unordered list of candidates becomes a sorted set without duplicates, and how that
 * set is split against the one from the previous pass. RadixSortUnique is compared with the
 * standard algorithms, and DiffSortedSets with a table of expected arrived, left and kept keys.
 * The same table runs over plain keys and over entries that point to objects. For the entries the
 * tests also follow reference counts: the owner holds one reference and the visible set another,
 * which the diff has to hand over as objects come and go.
 */
#include "server/VisibleSets.h"

#include "core/BaseObject.h"
#include "core/MsRand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace {

// An object that only counts its holders and remembers the lowest count it fell to.
class CCountedObject : public CBaseObject {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    // Only counts and never destroys, so an object whose count fell to zero can still be inspected
    // by the test.
    void Release() override {
        --refCount;
        lowestCount = std::min(lowestCount, refCount);
    }
    const char* GetClassName() const override { return "CCountedObject"; }
    EClassId GetClassId() const override { return EClassId::Player; }

    // Starts far above any real count, so the first Release sets it. Raising refCount does not
    // touch it.
    int32_t lowestCount = 1 << 30;
};

CAlignedArray<uint32_t> KeyArray(const std::vector<uint32_t>& keys) {
    CAlignedArray<uint32_t> array;
    array.SetSize(static_cast<int32_t>(keys.size()));
    std::copy(keys.begin(), keys.end(), array.begin());
    return array;
}

std::vector<uint32_t> KeysOf(const CAlignedArray<uint32_t>& array) {
    return {array.begin(), array.end()};
}

std::vector<uint32_t> KeysOf(const CAlignedArray<SVisibleEntry>& array) {
    std::vector<uint32_t> keys;
    for (const SVisibleEntry& entry : array)
        keys.push_back(entry.key);
    return keys;
}

// The expected result by standard means. The sort has to come first, because std::unique removes
// only equal neighbours.
std::vector<uint32_t> SortedUnique(std::vector<uint32_t> keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

TEST(RadixSortUnique, SortsAndRemovesDuplicatesLikeTheStandardAlgorithms) {
    struct SCase {
        const char* name;
        int32_t count;
        // Applied before the shift: mask 0xFF with shift 24 gives keys that differ only in the top
        // byte, from 0x00000000 to 0xFF000000.
        uint32_t keyMask;
        uint32_t keyShift;
    };
    // Keys of every width: those that differ only in one byte leave the other
    // passes nothing to do; full-width keys need all four; the top bit tests
    // that keys sort unsigned.
    const SCase cases[] = {
        {"small keys", 5000, 0xFFFu, 0},       {"one byte, many duplicates", 3000, 0xFFu, 0},
        {"high byte only", 2000, 0xFFu, 24},   {"middle bytes", 4000, 0xFFFFu, 8},
        {"full width", 20000, 0xFFFFFFFFu, 0}, {"two values", 2, 0xFFFFFFFFu, 0},
    };
    // A fixed seed lets a failing row be repeated.
    CMsRand rand(7);
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<uint32_t> keys;
        for (int32_t i = 0; i < row.count; ++i) {
            // Three draws are overlaid at shifts 17, 2 and 0, so even draws of only 15 bits fill
            // the key up to bit 31.
            const uint32_t wide = (static_cast<uint32_t>(rand.Next()) << 17) ^
                                  (static_cast<uint32_t>(rand.Next()) << 2) ^ static_cast<uint32_t>(rand.Next());
            keys.push_back((wide & row.keyMask) << row.keyShift);
        }
        CAlignedArray<uint32_t> array = KeyArray(keys);
        RadixSortUnique(array);
        // The array was sorted in place, so the expected keys are worked out from the untouched
        // vector.
        EXPECT_EQ(KeysOf(array), SortedUnique(keys));
    }
}

TEST(RadixSortUnique, EdgeArrays) {
    struct SCase {
        const char* name;
        std::vector<uint32_t> keys;
        std::vector<uint32_t> expected;
    };
    // The descending row has keys from 0x80000000 up, which would come first if compared as
    // signed. In the last row the lower three bytes are equal, so only the top byte can order the
    // keys and tell the duplicate.
    const SCase cases[] = {
        {"empty", {}, {}},
        {"one", {42}, {42}},
        {"all equal", {9, 9, 9, 9}, {9}},
        {"descending across bytes",
         {0xFFFFFFFFu, 0x80000000u, 0x01000000u, 0x00010000u, 0x100u, 1u, 0u},
         {0u, 1u, 0x100u, 0x00010000u, 0x01000000u, 0x80000000u, 0xFFFFFFFFu}},
        {"differ only in the top byte", {0x7F000005u, 0x01000005u, 0x7F000005u}, {0x01000005u, 0x7F000005u}},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.name);
        CAlignedArray<uint32_t> array = KeyArray(row.keys);
        RadixSortUnique(array);
        EXPECT_EQ(KeysOf(array), row.expected);
    }
}

// Objects whose addresses run against their keys: a set ordered by address
// would come out reversed.
class CVisibleSetsTest : public ::testing::Test {
protected:
    // Keys run from 0 to 11, so the rows of the tables below may use none above 11.
    static constexpr int32_t kObjects = 12;

    CVisibleSetsTest() {
        for (int32_t i = 0; i < kObjects; ++i) {
            CCountedObject& object = objects.emplace_back();
            // The first object gets key 11 and the last one key 0.
            object.key = kObjects - 1 - i;
            object.refCount = 1; // the owner's
        }
    }

    // Undoes the constructor's numbering: key 3 is at index 11 - 3 = 8. The key must be below
    // kObjects, since a larger one wraps the unsigned subtraction and indexes outside the deque.
    CCountedObject& ByKey(uint32_t key) { return objects[static_cast<size_t>(kObjects - 1) - key]; }

    // Keeps the order and the duplicates of the keys given. A test that needs the set's own
    // reference on these objects adds it by hand.
    CAlignedArray<SVisibleEntry> Entries(const std::vector<uint32_t>& keys) {
        CAlignedArray<SVisibleEntry> array;
        array.SetSize(static_cast<int32_t>(keys.size()));
        for (size_t i = 0; i < keys.size(); ++i)
            array[static_cast<int32_t>(i)] = MakeVisibleEntry(&ByKey(keys[i]));
        return array;
    }

    // A deque does not move its elements when it grows at the end, so pointers to them stay valid.
    std::deque<CCountedObject> objects;
};

TEST_F(CVisibleSetsTest, EntriesSortByKeyAndKeepOneOfEachObject) {
    CAlignedArray<SVisibleEntry> entries = Entries({7, 2, 11, 2, 0, 7, 7});
    RadixSortUnique(entries);
    ASSERT_EQ(KeysOf(entries), (std::vector<uint32_t>{0, 2, 7, 11}));
    // Each object pointer must have travelled with its key through the sort.
    for (const SVisibleEntry& entry : entries)
        EXPECT_EQ(entry.object, &ByKey(entry.key));
}

TEST_F(CVisibleSetsTest, TwoObjectsUnderOneKeyBothStay) {
    // A key handed out again while the old object is still held.
    CCountedObject& stale = ByKey(3);
    CCountedObject& fresh = ByKey(4);
    CAlignedArray<SVisibleEntry> entries;
    entries.SetSize(5);
    // Filled by hand, because here the entry's key differs from the key of the object. The two
    // objects alternate under key 3: dropping by key alone would leave one of them, while
    // comparing only neighbours after a stable sort would leave four entries.
    entries[0] = {3, &fresh};
    entries[1] = {3, &stale};
    entries[2] = {3, &fresh};
    entries[3] = {1, &ByKey(1)};
    entries[4] = {3, &stale};
    RadixSortUnique(entries);
    ASSERT_EQ(KeysOf(entries), (std::vector<uint32_t>{1, 3, 3}));
    // Which of the two comes first is left open; they only have to be different objects.
    EXPECT_NE(entries[1].object, entries[2].object);
}

// The previous keys must be ascending and unique, as a set left by an earlier pass is. The
// candidates may come in any order and repeat; the three results are listed in ascending order.
struct SDiffCase {
    const char* name;
    std::vector<uint32_t> previous;
    std::vector<uint32_t> candidates;
    std::vector<uint32_t> arrived;
    std::vector<uint32_t> left;
    std::vector<uint32_t> kept;
};

// In the mixed row the candidates sort to 0, 2, 4, 5, 9, 10. Against 1, 2, 4, 7, 9 this gives 0,
// 5, 10 as arrived, 1, 7 as left and 2, 4, 9 as kept. The two "runs past" rows cover the tail that
// remains when one list ends before the other.
const SDiffCase kDiffCases[] = {
    {"both empty", {}, {}, {}, {}, {}},
    {"first pass after the join", {}, {5, 1, 5, 9, 1}, {1, 5, 9}, {}, {}},
    {"everything leaves", {2, 4, 6}, {}, {}, {2, 4, 6}, {}},
    {"nothing changes", {1, 3, 8}, {8, 3, 1, 3}, {}, {}, {1, 3, 8}},
    {"mixed", {1, 2, 4, 7, 9}, {10, 4, 0, 2, 4, 9, 5}, {0, 5, 10}, {1, 7}, {2, 4, 9}},
    {"previous runs past current", {0, 6, 10, 11}, {6, 0}, {}, {10, 11}, {0, 6}},
    {"current runs past previous", {0, 1}, {1, 11, 0, 10}, {10, 11}, {}, {0, 1}},
};

// Test names show the row's name, not its bytes.
void PrintTo(const SDiffCase& row, std::ostream* out) {
    *out << row.name;
}

class CDiffTest : public CVisibleSetsTest, public ::testing::WithParamInterface<SDiffCase> {};

TEST_P(CDiffTest, EntriesMoveTheSetsReferences) {
    const SDiffCase& row = GetParam();
    CAlignedArray<SVisibleEntry> previous = Entries(row.previous);
    for (uint32_t key : row.previous)
        ++ByKey(key).refCount; // the set's
    CAlignedArray<SVisibleEntry> current = Entries(row.candidates);
    CAlignedArray<SVisibleEntry> arrived, left, kept;

    // The candidates go in unsorted and with duplicates, so the diff has to sort them itself.
    DiffSortedSets(previous, current, arrived, left, kept);

    EXPECT_EQ(KeysOf(arrived), row.arrived);
    EXPECT_EQ(KeysOf(left), row.left);
    EXPECT_EQ(KeysOf(kept), row.kept);
    const std::vector<uint32_t> visible = SortedUnique(row.candidates);
    // The new visible set ends up in previous, ready to be compared in the next pass.
    EXPECT_EQ(KeysOf(previous), visible);
    for (uint32_t key = 0; key < kObjects; ++key) {
        const bool held = std::binary_search(visible.begin(), visible.end(), key);
        // The owner's reference plus the set's make 2. Arrivals rise from 1 to 2, leavers fall
        // from 2 to 1, and kept objects stay at 2 however often they were collected.
        EXPECT_EQ(ByKey(key).refCount, held ? 2 : 1) << "object " << key;
    }
}

TEST_P(CDiffTest, PlainKeysGiveTheSameSplit) {
    const SDiffCase& row = GetParam();
    CAlignedArray<uint32_t> previous = KeyArray(row.previous);
    CAlignedArray<uint32_t> current = KeyArray(row.candidates);
    CAlignedArray<uint32_t> arrived, left, kept;

    DiffSortedSets(previous, current, arrived, left, kept);

    EXPECT_EQ(KeysOf(arrived), row.arrived);
    EXPECT_EQ(KeysOf(left), row.left);
    EXPECT_EQ(KeysOf(kept), row.kept);
    EXPECT_EQ(KeysOf(previous), SortedUnique(row.candidates));
}

INSTANTIATE_TEST_SUITE_P(Rows, CDiffTest, ::testing::ValuesIn(kDiffCases),
                         [](const ::testing::TestParamInfo<SDiffCase>& row) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "nothing changes" becomes "nothing_changes".
                             std::string name = row.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(CVisibleSetsTest, AnObjectOnBothSidesIsNeverLetGoOnTheWay) {
    // Collected under another key than the set holds it by (its key changed
    // while it was visible): it leaves and arrives in the same pass. The set's
    // reference is its only one, so giving it back first would free it.
    CCountedObject& object = ByKey(5);
    object.refCount = 1;
    CAlignedArray<SVisibleEntry> previous;
    previous.SetSize(1);
    previous[0] = {5, &object};
    CAlignedArray<SVisibleEntry> current;
    current.SetSize(1);
    current[0] = {9, &object};
    CAlignedArray<SVisibleEntry> arrived, left, kept;

    DiffSortedSets(previous, current, arrived, left, kept);

    EXPECT_EQ(KeysOf(arrived), std::vector<uint32_t>{9});
    EXPECT_EQ(KeysOf(left), std::vector<uint32_t>{5});
    // One reference gained under key 9 and one given back under key 5 leave the count where it
    // was.
    EXPECT_EQ(object.refCount, 1);
    // The final count alone would not show the order. Taking first gives 1, 2, 1; giving back
    // first would give 1, 0, 1 and record a lowest count of 0.
    EXPECT_GE(object.lowestCount, 1);
}

} // namespace
