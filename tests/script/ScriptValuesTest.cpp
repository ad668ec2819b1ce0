/*
 * Checks the value types that scripts compute with: float to integer conversion, object groups,
 * object holders, variable tables and areas. The tests call these types directly, without
 * compiling or running a script. Ownership is checked through the refCount of test objects, so an
 * expected count depends on who holds the object at that line. Group tests mostly take their
 * objects from a host that keeps one hold of its own, while the holder and variable tests use
 * local objects whose count starts at zero.
 */
#include "script/ScriptValues.h"

#include "net/MemoryStream.h"
#include "script/ScriptState.h"
#include "tests/script/ScriptTestHost.h"
#include "tests/support/StreamBytes.h"
#include "world/MapObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The lowest int32 is also the true result for -2147483648.0f, so the number alone does not tell a
// failed conversion from that one input.
constexpr int32_t kNoInteger = std::numeric_limits<int32_t>::min();

// ---- Float to integer ----------------------------------------------------------------

struct SConversionCase {
    float value;
    int32_t truncated;
    int32_t rounded;
};

// Ties show the rounding rule: 2.5 gives 2 and 3.5 gives 4, the even neighbour each time.
// 0.49999997f is the largest float below one half; adding 0.5 and cutting off would give 1, since
// the float sum rounds up to 1.0. 2147483520 is the largest float below 2^31, so the next row is
// the first that no int32 can hold.
TEST(ScriptConversion, TruncatesTowardZeroAndRoundsTiesToEven) {
    const SConversionCase cases[] = {
        {2.5f, 2, 2},
        {3.5f, 3, 4},
        {-2.5f, -2, -2},
        {-2.7f, -2, -3},
        {0.49999997f, 0, 0},
        {-2147483648.0f, -2147483647 - 1, -2147483647 - 1},
        {2147483520.0f, 2147483520, 2147483520},
        // Out of range and NaN: one answer no real value has by accident.
        {2147483648.0f, kNoInteger, kNoInteger},
        {-3e9f, kNoInteger, kNoInteger},
        {std::numeric_limits<float>::infinity(), kNoInteger, kNoInteger},
        {std::nanf(""), kNoInteger, kNoInteger},
    };
    for (const SConversionCase& row : cases) {
        EXPECT_EQ(ScriptTruncate(row.value), row.truncated) << row.value;
        EXPECT_EQ(ScriptRound(row.value), row.rounded) << row.value;
    }
}

// ---- Groups --------------------------------------------------------------------------

class ScriptGroupTest : public ::testing::Test {
protected:
    // Asking again for a key gives the same object, which tests use to reach a member after it was
    // added. The host's own hold makes the count 1 when no one else holds it.
    CScriptTestObject& Object(int32_t key) { return host.AddObject(key); }
    // A null member is shown as -1, so expected lists can name its place in the group.
    std::vector<int32_t> Keys(const CObjectGroup& group) const {
        std::vector<int32_t> keys;
        for (int32_t i = 0; i < group.Size(); ++i)
            keys.push_back(group.At(i) ? group.At(i)->GetKey() : -1);
        return keys;
    }
    CObjectGroup Of(std::initializer_list<int32_t> keys) {
        CObjectGroup group;
        for (int32_t key : keys)
            group.Add(&Object(key));
        return group;
    }
    CScriptTestHost host;
};

// The group orders by key and not by time of adding, and it takes neither a second copy nor a null
// pointer.
TEST_F(ScriptGroupTest, MembersAreHeldOnceAndOrderedByKey) {
    CScriptTestObject& seven = Object(7);
    CScriptTestObject& two = Object(2);
    {
        // The inner scope ends the group's life, so the last check sees its holds given back.
        CObjectGroup group;
        group.Add(&seven);
        group.Add(&two);
        group.Add(&seven);
        group.Add(nullptr);
        EXPECT_EQ(Keys(group), (std::vector<int32_t>{2, 7}));
        // One hold from the host and one from the group: adding seven twice must not count twice.
        EXPECT_EQ(seven.refCount, 2);
        EXPECT_EQ(group.Contains(&two), 1);
        group.Remove(&two);
        EXPECT_EQ(group.Contains(&two), 0);
        EXPECT_EQ(two.refCount, 1);
    }
    EXPECT_EQ(seven.refCount, 1);
}

struct SMergeCase {
    const char* name;
    std::vector<int32_t> a;
    std::vector<int32_t> b;
    std::vector<int32_t> united;
    // Members of a that b lacks, so swapping the operands changes the answer.
    std::vector<int32_t> difference;
    std::vector<int32_t> intersection;
};

TEST_F(ScriptGroupTest, MergesFollowSetRules) {
    const SMergeCase cases[] = {
        {"overlap", {1, 3, 5}, {3, 4}, {1, 3, 4, 5}, {1, 5}, {3}},
        {"disjoint", {1, 2}, {8, 9}, {1, 2, 8, 9}, {1, 2}, {}},
        {"empty b", {1, 2}, {}, {1, 2}, {1, 2}, {}},
        {"empty a", {}, {4}, {4}, {}, {}},
        {"equal", {2, 6}, {2, 6}, {2, 6}, {}, {2, 6}},
    };
    for (const SMergeCase& row : cases) {
        CObjectGroup a;
        CObjectGroup b;
        for (int32_t key : row.a)
            a.Add(&Object(key));
        for (int32_t key : row.b)
            b.Add(&Object(key));
        // One result serves all three operations, so each of them has to replace what the one
        // before left in it.
        CObjectGroup result;
        result.Union(a, b);
        EXPECT_EQ(Keys(result), row.united) << row.name;
        result.Difference(a, b);
        EXPECT_EQ(Keys(result), row.difference) << row.name;
        result.Intersection(a, b);
        EXPECT_EQ(Keys(result), row.intersection) << row.name;
    }
}

// The output is also an input here. An operation that emptied its output before reading the
// operands would lose the members and fail the first check.
TEST_F(ScriptGroupTest, MergingAGroupWithItselfInPlace) {
    CObjectGroup group = Of({4, 1, 9});
    group.Union(group, group);
    EXPECT_EQ(Keys(group), (std::vector<int32_t>{1, 4, 9}));
    group.Intersection(group, CObjectGroup());
    EXPECT_TRUE(group.Empty());
    group = Of({4, 1});
    group.Difference(group, group);
    EXPECT_TRUE(group.Empty());
}

// Members are told apart by object and not by key alone: old and fresh both have key 5, yet their
// union has two members.
TEST_F(ScriptGroupTest, ARemovedObjectAndItsKeysNextOwnerAreTwoMembers) {
    // Until a purge a removed object keeps its key, which the world may give again.
    CScriptTestObject old(5);
    // The host does not know this object, so the test gives it the one outside hold that host
    // objects have.
    old.refCount = 1;
    old.flags |= ObjectFlagRemoved;
    CScriptTestObject& fresh = Object(5);
    CObjectGroup a;
    a.Add(&old);
    CObjectGroup b;
    b.Add(&fresh);
    CObjectGroup both;
    both.Union(a, b);
    EXPECT_EQ(both.Size(), 2);
    // Sharing key 5 with a member of b is not enough to stay; only fresh itself is in both groups.
    both.Intersection(both, b);
    ASSERT_EQ(both.Size(), 1);
    EXPECT_EQ(both.At(0), &fresh);
    both.Union(a, b);
    both.PurgeRemoved();
    ASSERT_EQ(both.Size(), 1);
    EXPECT_EQ(both.At(0), &fresh);
    EXPECT_EQ(old.refCount, 2); // a still holds it
}

// From {1, 2, 3, 4} the first call takes positions 1 and 2, which hold keys 2 and 3. A range
// running past the end stops there, and a start of 5 or -1 on the one member left changes nothing.
TEST_F(ScriptGroupTest, RemovingARangeClampsToTheGroup) {
    CObjectGroup group = Of({1, 2, 3, 4});
    group.RemoveRange(1, 2);
    EXPECT_EQ(Keys(group), (std::vector<int32_t>{1, 4}));
    group.RemoveRange(1, 100);
    EXPECT_EQ(Keys(group), (std::vector<int32_t>{1}));
    group.RemoveRange(5, 1);
    group.RemoveRange(-1, 1);
    EXPECT_EQ(Keys(group), (std::vector<int32_t>{1}));
}

TEST_F(ScriptGroupTest, ListsGoInAndOutInGroupOrder) {
    std::vector<CObjectPtr> list{CObjectPtr(&Object(9)), CObjectPtr(&Object(3)), CObjectPtr(&Object(9))};
    CObjectGroup group;
    group.AddList(list);
    EXPECT_EQ(Keys(group), (std::vector<int32_t>{3, 9}));
    std::vector<CObjectPtr> out{CObjectPtr(&Object(1))};
    // The list is replaced and not extended: the object with key 1 goes back to the host's single
    // hold.
    group.ToList(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].GetKey(), 3);
    EXPECT_EQ(Object(1).refCount, 1);
}

TEST_F(ScriptGroupTest, ASavedKeyNobodyHasIsANullMemberUntilThePurge) {
    Object(4);
    Object(8);
    CMemoryStream stream;
    // The saved form is a count followed by that many keys, here 8, 77, 4 in no special order.
    // Reading looks each key up through the callback and sorts the result, with the null member
    // for 77 in front.
    stream.WriteInt32(3);
    for (int32_t key : {8, 77, 4})
        stream.WriteInt32(key);
    stream.Seek(0);
    CScriptStateReader reader(stream);
    CObjectGroup group;
    group.Read(reader, [this](int32_t key) { return host.GetObjectByKey(key); });
    EXPECT_EQ(Keys(group), (std::vector<int32_t>{-1, 4, 8}));
    group.PurgeRemoved();
    EXPECT_EQ(Keys(group), (std::vector<int32_t>{4, 8}));
}

TEST_F(ScriptGroupTest, PurgeDropsMarkedMembersAndKeepsTheOrder) {
    CObjectGroup group = Of({1, 2, 3, 4});
    Object(2).flags |= ObjectFlagRemoved;
    group.PurgeRemoved();
    EXPECT_EQ(Keys(group), (std::vector<int32_t>{1, 3, 4}));
}

// ---- Object holders ------------------------------------------------------------------

TEST(ScriptObjectPtr, AssigningTheHeldObjectKeepsItsCount) {
    // No host holds this object, so its count is exactly the number of holds the test makes.
    CScriptTestObject object(3);
    CObjectPtr holder;
    holder.Assign(&object);
    holder.Assign(&object);
    EXPECT_EQ(object.refCount, 1);
    // Without the removed flag the purge leaves the holder alone; once the flag is set it lets go
    // and the count falls to 0.
    holder.PurgeIfRemoved();
    EXPECT_EQ(holder.Get(), &object);
    object.flags |= ObjectFlagRemoved;
    holder.PurgeIfRemoved();
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(object.refCount, 0);
    // Not a unit: none of the unit views.
    holder.Assign(&object);
    EXPECT_EQ(holder.GetUnit(), nullptr);
    EXPECT_EQ(holder.GetUnitServer(), nullptr);
    EXPECT_EQ(holder.GetServerCompanion(), nullptr);
    holder.Release();
}

// ---- Variables -----------------------------------------------------------------------

TEST(ScriptVariablesTest, LookupGoesByKindOrderAndNamesKeepTheirCase) {
    CScriptVariables variables;
    variables.AddVariable(ScriptKindGroup, "x");
    variables.AddVariable(ScriptKindString, "x");
    variables.AddVariable(ScriptKindFloat, "Y");
    // Starting from 5 proves that the lookup writes the index: 0 on a hit, -1 on a miss.
    int32_t index = 5;
    int32_t kind = 0;
    EXPECT_EQ(variables.FindVariable("x", index, kind), 1);
    // The string wins although the group was added first. The index counts within the found kind's
    // own list, hence 0.
    EXPECT_EQ(kind, ScriptKindString);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(variables.FindVariable("y", index, kind), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(variables.HasVariable("Y"), 1);
}

TEST(ScriptVariablesTest, AppendHoldsAgainAndClearKeepsNamesAndSizes) {
    CScriptTestObject object(1);
    CScriptVariables first;
    first.AddVariable(ScriptKindFloat, "a");
    CScriptVariables second;
    second.AddVariable(ScriptKindFloat, "a");
    second.floats[0] = 4.0f;
    second.AddVariable(ScriptKindObject, "o");
    second.objects[0].Assign(&object);
    second.AddVariable(ScriptKindGroup, "g");
    second.groups[0].Add(&object);
    first.Append(second);
    EXPECT_EQ(first.floats, (std::vector<float>{0.0f, 4.0f}));
    EXPECT_EQ(first.floatNames, (std::vector<std::string>{"a", "a"}));
    // Two holds in second, by its object and its group, and two more in the copies that first
    // received.
    EXPECT_EQ(object.refCount, 4);

    // Clearing resets the values and gives back first's two holds, but the slots stay, so an index
    // found earlier still fits.
    first.Clear();
    EXPECT_EQ(first.floats, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(first.objectNames, std::vector<std::string>{"o"});
    EXPECT_EQ(first.objects.size(), 1u);
    EXPECT_EQ(first.objects[0].Get(), nullptr);
    EXPECT_TRUE(first.groups[0].Empty());
    EXPECT_EQ(object.refCount, 2);

    CScriptVariables copy;
    // The target starts without variables, so its lists have to grow to the source's sizes.
    copy.CopyValuesFrom(second);
    EXPECT_EQ(copy.floats, second.floats);
    EXPECT_EQ(copy.floatNames, std::vector<std::string>{""});
    EXPECT_EQ(copy.objects[0].Get(), &object);
}

// ---- Areas ---------------------------------------------------------------------------

struct SAreaCase {
    const char* name;
    float x;
    float y;
    bool inside;
};

// Circles leave out their rim and rectangles include their edges. With radius 2, (1.4, 1.4) gives
// 1.96 + 1.96 = 3.92, below 4 and inside, while (2, 0) gives exactly 4 and is outside.
TEST(ScriptAreaTest, ShapesContainTheirPoints) {
    CScriptArea area;
    area.AddRound(0.0f, 0.0f, 2.0f);
    area.AddRect(10.0f, 10.0f, 12.0f, 11.0f);
    // Corners given the wrong way round make a rectangle without points.
    area.AddRect(30.0f, 30.0f, 20.0f, 40.0f);
    const SAreaCase cases[] = {
        {"centre", 0.0f, 0.0f, true},
        {"inside the circle", 1.4f, 1.4f, true},
        {"on the circle", 2.0f, 0.0f, false},
        {"rectangle corner", 10.0f, 11.0f, true},
        {"rectangle edge", 12.0f, 10.5f, true},
        {"beyond the rectangle", 12.01f, 10.5f, false},
        {"inside reversed corners", 25.0f, 35.0f, false},
    };
    for (const SAreaCase& row : cases)
        EXPECT_EQ(area.Contains(row.x, row.y), row.inside) << row.name;
    // Only the lowest byte tells the kinds apart.
    area.shapes = {{0x100, {0.0f, 0.0f, 4.0f, 0.0f}}};
    // As a rectangle from (0, 0) to (4, 0) the shape would miss y = 1, so the hit shows that 0x100
    // was read as a circle.
    EXPECT_TRUE(area.Contains(1.0f, 1.0f));
}

} // namespace
