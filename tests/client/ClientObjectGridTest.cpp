/*
 * Exercises the client's object grid, the order in which pick candidates are ranked, and the test
 * that turns a screen point into hits. The grid tests start from 4 by 4 cells of 16 units, so
 * positions from 0 up to just under 64 are inside on both axes. Objects live in a list owned by
 * the fixture, and their counts are read to see what the grid holds. The pick tests build on the
 * same fixture and add a view matrix and a lookup that turns the key in a draw record back into an
 * object.
 */
#include "client/ClientObjectGrid.h"

#include "client/Object3DClientSpecific.h"
#include "world/MapObject.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

// A placed object that can be dead; nobody owns it, so its count shows
// exactly what the grid holds.
class CGridObject : public CMapObject {
public:
    // The key and position are members of a base class, so they are assigned in the body; an
    // initializer list cannot name them.
    CGridObject(int32_t objectKey, CVector3 position, bool isDead = false) : dead(isDead) {
        key = objectKey;
        localPosition = position;
    }
    const char* GetClassName() const override { return "CGridObject"; }
    EClassId GetClassId() const override { return EClassId::Stone; }
    // Answers from the flag alone, so a test can have a dead object without setting its health.
    int IsDead() override { return dead ? 1 : 0; }

    bool dead;
};

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters and digits.
struct SCellCase {
    const char* name;
    float coordinate;
    uint32_t cell;
};

class CellIndexTest : public ::testing::TestWithParam<SCellCase> {};

// Worked through: 15.4 rounds to 15 and 15 / 16 gives cell 0, while 15.6 rounds to 16 and gives
// cell 1. The tie 47.5 goes to the even 48, cell 3, and -0.4 rounds to zero, which is still
// inside.
TEST_P(CellIndexTest, RoundsToEvenThenDividesBySixteen) {
    EXPECT_EQ(CClientObjectGrid::CellIndex(GetParam().coordinate), GetParam().cell);
}

constexpr uint32_t kOut = CClientObjectGrid::kOutside;

// The later rows hold values that do not fit a 32-bit integer, or are no number; they must be
// sorted out before a conversion, whose result would be undefined.
INSTANTIATE_TEST_SUITE_P(Coordinates, CellIndexTest,
                         ::testing::Values(SCellCase{"Origin", 0.0f, 0}, SCellCase{"JustBelowTheEdge", 15.4f, 0},
                                           SCellCase{"RoundsOverTheEdge", 15.6f, 1},
                                           SCellCase{"TieToEvenDown", 47.5f, 3}, SCellCase{"TieToEvenUp", 31.5f, 2},
                                           SCellCase{"RoundsUpToZero", -0.4f, 0}, SCellCase{"Negative", -0.6f, kOut},
                                           SCellCase{"HugeNegative", -3.0e9f, kOut},
                                           SCellCase{"TooLargeForAnyGrid", 5.0e9f, kOut},
                                           SCellCase{"Infinite", std::numeric_limits<float>::infinity(), kOut},
                                           SCellCase{"NaN", std::numeric_limits<float>::quiet_NaN(), kOut}),
                         [](const ::testing::TestParamInfo<SCellCase>& row) { return row.param.name; });

class ClientObjectGridTest : public ::testing::Test {
protected:
    void SetUp() override { grid.Resize(4, 4); }
    // A change of size empties the grid, so its holds are given back here while the objects still
    // exist.
    void TearDown() override { grid.Resize(1, 1); }

    // The object is on the heap, so the reference stays good when the list grows. It is not added
    // to the grid; the test does that.
    CGridObject& Make(int32_t objectKey, CVector3 position, bool dead = false) {
        objects.push_back(std::make_unique<CGridObject>(objectKey, position, dead));
        return *objects.back();
    }

    // Objects outlive the grid's holds.
    std::vector<std::unique_ptr<CGridObject>> objects;
    CClientObjectGrid grid;
};

TEST_F(ClientObjectGridTest, AMoveAcrossTheRoundingEdgeChangesCell) {
    CGridObject& object = Make(1, {15.4f, 4.0f, 0.0f});
    ASSERT_TRUE(grid.Add(&object, object.localPosition));
    // Both cell pointers are taken before the moves and read after them, so a move must not
    // reallocate the cells themselves.
    std::vector<CBaseObject*>* first = grid.FindCell({0.0f, 0.0f, 0.0f});
    std::vector<CBaseObject*>* second = grid.FindCell({16.0f, 0.0f, 0.0f});
    ASSERT_EQ(first->size(), 1u);

    grid.MoveObject(&object, {15.6f, 4.0f, 0.0f});
    EXPECT_TRUE(first->empty());
    EXPECT_EQ(*second, (std::vector<CBaseObject*>{&object}));
    EXPECT_EQ(object.localPosition.x, 15.6f);
    EXPECT_EQ(object.refCount, 1) << "one hold, moved along";

    // 17 / 16 is still cell 1 and y = 8 still row 0.
    grid.MoveObject(&object, {17.0f, 8.0f, 0.0f});
    EXPECT_EQ(second->size(), 1u) << "a move within the cell only changes the position";
    EXPECT_EQ(object.localPosition.x, 17.0f);
}

TEST_F(ClientObjectGridTest, AMovedObjectGoesToTheFrontOfItsNewCell) {
    CGridObject& resident = Make(1, {40.0f, 40.0f, 0.0f});
    CGridObject& arriving = Make(2, {4.0f, 4.0f, 0.0f});
    grid.Add(&resident, resident.localPosition);
    grid.Add(&arriving, arriving.localPosition);
    grid.MoveObject(&arriving, {41.0f, 39.0f, 0.0f});
    // Positions 40, 41 and 39 fall in cell 2 on both axes. The comparison is ordered, so it checks
    // the place in the cell as well as the membership.
    EXPECT_EQ(*grid.FindCell({40.0f, 40.0f, 0.0f}), (std::vector<CBaseObject*>{&arriving, &resident}));
}

TEST_F(ClientObjectGridTest, OutsideTheGridIsInNoCellUntilItComesBack) {
    CGridObject& object = Make(1, {8.0f, 8.0f, 0.0f});
    grid.Add(&object, object.localPosition);
    // One position below zero, one exactly on the far edge (64 / 16 = 4, one past the last row 3),
    // and one too large for an integer.
    for (const CVector3 away :
         {CVector3{-3.0f, 8.0f, 0.0f}, CVector3{8.0f, 64.0f, 0.0f}, CVector3{1e30f, 8.0f, 0.0f}}) {
        grid.MoveObject(&object, away);
        EXPECT_EQ(grid.CountEntries(), 0);
        EXPECT_EQ(object.refCount, 0) << "the grid lets go of what it does not file";
        EXPECT_EQ(grid.FindCell(away), nullptr);
        grid.MoveObject(&object, {8.0f, 8.0f, 0.0f});
        EXPECT_EQ(grid.CountEntries(), 1) << "filed again once back inside";
        EXPECT_EQ(object.refCount, 1);
    }
    EXPECT_FALSE(grid.Add(&object, {-20.0f, 0.0f, 0.0f}));
}

TEST_F(ClientObjectGridTest, ResizingToTheSameSizeKeepsTheContents) {
    CGridObject& object = Make(1, {20.0f, 20.0f, 0.0f});
    grid.Add(&object, object.localPosition);
    grid.Resize(4, 4);
    EXPECT_EQ(grid.CountEntries(), 1);
    // One more row is a different size, which drops the contents and the holds with them.
    grid.Resize(4, 5);
    EXPECT_EQ(grid.CountEntries(), 0);
    EXPECT_EQ(object.refCount, 0);
    EXPECT_EQ(grid.GetHeight(), 5u);
}

TEST_F(ClientObjectGridTest, ReleaseIfReferencedOnlyReleasesHeldObjects) {
    CGridObject& object = Make(1, {0.0f, 0.0f, 0.0f});
    EXPECT_FALSE(ReleaseIfReferenced(&object));
    // The count is set by hand because no grid is involved here.
    object.refCount = 1;
    EXPECT_TRUE(ReleaseIfReferenced(&object));
    EXPECT_EQ(object.refCount, 0);
    EXPECT_FALSE(ReleaseIfReferenced(nullptr));
}

// ---- Pick order ----

class PickOrderTest : public ClientObjectGridTest {
protected:
    // The view looks along +y: depth is the y coordinate.
    PickOrderTest() {
        view.m[2][0] = 0.0f;
        view.m[2][1] = 1.0f;
        view.m[2][2] = 0.0f;
        view.m[2][3] = 0.0f;
    }
    // Searches the fixture's list at the time of the call, so the function sees objects made after
    // it was created. An unknown key gives null.
    FObjectLookup Lookup() {
        return [this](int32_t objectKey) -> CMapObject* {
            for (const auto& object : objects)
                if (object->GetKey() == objectKey)
                    return object.get();
            return nullptr;
        };
    }
    static SDrawRecord Record(int32_t objectKey) { return {EClassId::Unit, objectKey, {}}; }

    CMatrix4 view;
};

TEST_F(PickOrderTest, ALivingCandidateComesBeforeANearerDeadOne) {
    Make(1, {0.0f, 5.0f, 0.0f}, true);
    Make(2, {0.0f, 50.0f, 0.0f}, false);
    EXPECT_TRUE(PickOrderLess(Record(2), Record(1), view, Lookup()));
    EXPECT_FALSE(PickOrderLess(Record(1), Record(2), view, Lookup()));
}

TEST_F(PickOrderTest, AlikeCandidatesGoByDepth) {
    for (bool dead : {false, true}) {
        // The lookup returns the first match, so without this the second round would find the
        // living objects of the first.
        objects.clear();
        Make(1, {0.0f, 5.0f, 0.0f}, dead);
        Make(2, {0.0f, 50.0f, 0.0f}, dead);
        EXPECT_TRUE(PickOrderLess(Record(1), Record(2), view, Lookup())) << dead;
        EXPECT_FALSE(PickOrderLess(Record(2), Record(1), view, Lookup())) << dead;
        // An ordering handed to a standard sort must answer false for an element compared with
        // itself.
        EXPECT_FALSE(PickOrderLess(Record(1), Record(1), view, Lookup())) << "strict";
    }
}

TEST_F(PickOrderTest, AnUnknownCandidateIsNeverBefore) {
    Make(1, {0.0f, 5.0f, 0.0f});
    EXPECT_FALSE(PickOrderLess(Record(1), Record(9), view, Lookup()));
    EXPECT_FALSE(PickOrderLess(Record(9), Record(1), view, Lookup()));
}

// ---- Point hits ----

TEST_F(PickOrderTest, PointHitsNeedTheRecordAndTheDrawnObjectsRectangle) {
    CGridObject& drawn = Make(1, {});
    CGridObject& undrawn = Make(2, {});
    CGridObject& bare = Make(3, {});
    // The objects are given raw pointers, so the companions are kept alive here.
    std::vector<std::unique_ptr<CObject3DClientSpecific>> companions;
    for (CGridObject* object : {&drawn, &undrawn}) {
        companions.push_back(std::make_unique<CObject3DClientSpecific>());
        companions.back()->kind = CObject3D::kSpecificKind;
        object->AttachSpecific(companions.back().get());
        object->screenRect = {10, 10, 50, 50};
    }
    // The bit is named by the companion's class but kept in the owner's flags.
    drawn.flags |= CObject3DClientSpecific::kOwnerDrawn;
    const std::vector<SDrawRecord> records = {{EClassId::Unit, 1, {0, 0, 100, 100}},
                                              {EClassId::Unit, 2, {0, 0, 100, 100}},
                                              {EClassId::Unit, 3, {0, 0, 100, 100}},
                                              {EClassId::Unit, 1, {60, 60, 100, 100}},
                                              {EClassId::Unit, 4, {0, 0, 100, 100}}};
    std::vector<SDrawRecord> hits;
    // A point is passed as a rectangle whose corners coincide. Only the first record passes: 20
    // lies in 0 to 100 and in the object's 10 to 50.
    CollectPointHits(records, {20, 20, 20, 20}, hits, Lookup());
    ASSERT_EQ(hits.size(), 1u) << "undrawn, without companion, outside its record, or unknown: no hit";
    EXPECT_EQ(hits[0].key, 1);
    hits.clear();
    CollectPointHits(records, {55, 20, 55, 20}, hits, Lookup());
    EXPECT_TRUE(hits.empty()) << "inside the record but outside the object's rectangle";
    // The companions die at the end of this body but the objects live on in the fixture, so they
    // are destroyed while both exist.
    for (CGridObject* object : {&drawn, &undrawn})
        object->Destroy();
    EXPECT_EQ(bare.GetSpecific3D(), nullptr);
}

} // namespace
