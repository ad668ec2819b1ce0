/*
 * Exercises reference counting through one probe class whose static counter records each
 * destructor run. The tests drive the raw count with AddRef and Release, then the Assign, Hold and
 * Detach calls of CRefPtr, and finally COwnerPtr, which ends an object's life even while other
 * holders keep its memory allocated. They read the outcome from the deletion counter together with
 * the object's own count and flags. That counter is shared by all probes, so the fixture sets it
 * to zero before each test.
 */
#include "net/RefCounted.h"

#include "tests/support/FatalCatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A clonable with the kinds of members a service object has: text, a buffer
// and a held reference to another object.
class CProbe : public CClonable {
public:
    static inline int deleted = 0;

    CProbe() = default;
    explicit CProbe(std::string text) : name(std::move(text)) {}
    // Clone relies on this memberwise copy: name and values are duplicated, while link is copied
    // as a pointer and adds a reference to the same target.
    CProbe(const CProbe&) = default;
    ~CProbe() override { ++deleted; }

    // Puts the members back to their defaults but leaves the memory allocated, since other holders
    // may still read the object. Clearing link can drop the last reference to its target.
    void DestroyInPlace() override {
        name.clear();
        values.clear();
        link = nullptr;
        level = 1;
    }
    CClonable* Clone() const override { return new CProbe(*this); }

    std::string name;
    std::vector<int> values;
    CRefPtr<CProbe> link;
    int level = 1;
};

class RefCountedTest : public testing::Test {
protected:
    void SetUp() override { CProbe::deleted = 0; }
};

} // namespace

TEST_F(RefCountedTest, ReleaseDeletesExactlyAtZeroAndReportsTheNewCount) {
    auto* probe = new CProbe;
    EXPECT_EQ(probe->GetRefCount(), 0);
    probe->AddRef();
    probe->AddRef();
    EXPECT_EQ(probe->Release(), 1);
    EXPECT_EQ(CProbe::deleted, 0);
    // Only the returned value can be checked here: the object is gone once the count reaches 0, so
    // probe must not be used again.
    EXPECT_EQ(probe->Release(), 0);
    EXPECT_EQ(CProbe::deleted, 1);
}

TEST_F(RefCountedTest, SharingPointersCountOneReferenceEach) {
    CRefPtr<CProbe> first(new CProbe);
    {
        CRefPtr<CProbe> second(first);
        std::vector<CRefPtr<CProbe>> many(3, first);
        // One for first, one for second and three for the vector elements make 5; leaving the
        // block drops four of them.
        EXPECT_EQ(first->GetRefCount(), 5);
    }
    EXPECT_EQ(first->GetRefCount(), 1);
    first = nullptr;
    EXPECT_EQ(CProbe::deleted, 1);
}

TEST_F(RefCountedTest, AssignOfTheObjectAlreadyHeldNeverFreesIt) {
    CRefPtr<CProbe> pointer(new CProbe("kept"));
    CProbe* object = pointer.Get();
    // The old reference must not be released before the new one is taken: the count would go from
    // 1 to 0 and delete the object being assigned.
    pointer.Assign(object);
    CRefPtr<CProbe>& alias = pointer;
    pointer = alias; // self copy-assignment goes through the same path
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(CProbe::deleted, 0);
    EXPECT_EQ(pointer->name, "kept");
}

TEST_F(RefCountedTest, AssignReleasesTheOldObject) {
    CRefPtr<CProbe> pointer(new CProbe("old"));
    CRefPtr<CProbe> other(new CProbe("new"));
    pointer.Assign(other.Get());
    EXPECT_EQ(CProbe::deleted, 1);
    EXPECT_EQ(pointer->name, "new");
    EXPECT_EQ(other->GetRefCount(), 2);
}

TEST_F(RefCountedTest, HoldOfNullOrDeadGivesNull) {
    CRefPtr<CProbe> keeper(new CProbe); // keeps it allocated once its owner kills it
    // The owner adds a second reference, so Reset finds another holder and marks the object dead
    // instead of deleting it.
    COwnerPtr<CProbe> owner(keeper.Get());
    owner.Reset();
    ASSERT_TRUE(keeper->IsDead());

    CRefPtr<CProbe> pointer;
    EXPECT_EQ(pointer.Hold(nullptr), nullptr);
    EXPECT_EQ(pointer.Hold(keeper.Get()), nullptr);
    EXPECT_FALSE(pointer);
    EXPECT_EQ(keeper->GetRefCount(), 1);
}

TEST_F(RefCountedTest, FirstHoldTakesTheObjectItselfAndMarksItHeld) {
    auto* object = new CProbe("proto");
    CRefPtr<CProbe> pointer;
    EXPECT_EQ(pointer.Hold(object), object);
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_TRUE(object->IsHeld());
}

TEST_F(RefCountedTest, HoldOfAHeldObjectStoresAPrivateClone) {
    CRefPtr<CProbe> shared(new CProbe("shared"));
    auto* prototype = new CProbe("prototype");
    prototype->values = {1, 2, 3};
    prototype->link = shared;

    CRefPtr<CProbe> first;
    first.Hold(prototype);
    // Taken after the first Hold, so the comparison at the end shows that cloning left the
    // prototype's held mark as it was.
    const uint16_t flagsBefore = prototype->GetRefFlags();

    CRefPtr<CProbe> second;
    CProbe* clone = second.Hold(prototype);
    ASSERT_NE(clone, prototype);
    EXPECT_EQ(clone->GetRefCount(), 1);
    EXPECT_TRUE(clone->IsHeld());
    EXPECT_EQ(clone->name, "prototype");
    EXPECT_EQ(clone->values, prototype->values);
    EXPECT_NE(clone->values.data(), prototype->values.data());
    EXPECT_EQ(clone->link.Get(), shared.Get()); // references are shared, not copied
    // The local pointer, the prototype's link and the clone's link make 3.
    EXPECT_EQ(shared->GetRefCount(), 3);

    EXPECT_EQ(prototype->GetRefCount(), 1); // untouched
    EXPECT_EQ(prototype->GetRefFlags(), flagsBefore);
}

TEST_F(RefCountedTest, HoldReleasesWhatThePointerHeldBefore) {
    CRefPtr<CProbe> pointer;
    pointer.Hold(new CProbe("first"));
    pointer.Hold(new CProbe("second"));
    EXPECT_EQ(CProbe::deleted, 1);
    EXPECT_EQ(pointer->name, "second");
}

TEST_F(RefCountedTest, DetachHandsTheObjectOnWithoutDeletingIt) {
    CRefPtr<CProbe> pointer;
    CProbe* object = pointer.Hold(new CProbe("moving"));
    // Detach lets the count fall to 0 without deleting and clears the held mark, so nothing owns
    // the object until next takes it.
    EXPECT_EQ(pointer.Detach(), object);
    EXPECT_FALSE(pointer);
    EXPECT_EQ(object->GetRefCount(), 0);
    EXPECT_FALSE(object->IsHeld());
    EXPECT_EQ(CProbe::deleted, 0);

    // Not held any more: the next holder takes the object itself, not a clone.
    CRefPtr<CProbe> next;
    EXPECT_EQ(next.Hold(object), object);
    EXPECT_EQ(object->GetRefCount(), 1);
}

TEST_F(RefCountedTest, SoleOwnerDeletesWithoutDestroyingInPlace) {
    { COwnerPtr<CProbe> owner(new CProbe("alone")); }
    // The owner was the only holder, so the object is deleted as the owner goes out of scope. The
    // next test adds a viewer and takes the other path.
    EXPECT_EQ(CProbe::deleted, 1);
}

TEST_F(RefCountedTest, SharedOwnerKillsInPlaceAndLastHolderFrees) {
    CRefPtr<CProbe> linked(new CProbe("linked"));
    CRefPtr<CProbe> viewer;
    {
        COwnerPtr<CProbe> owner;
        owner.Hold(new CProbe("message"));
        owner->values = {4, 5};
        owner->level = 9;
        owner->link = linked;
        viewer = CRefPtr<CProbe>(owner.Get());
        ASSERT_EQ(viewer->GetRefCount(), 2);
    }
    ASSERT_TRUE(viewer);
    EXPECT_EQ(CProbe::deleted, 0);
    EXPECT_TRUE(viewer->IsDead());
    // Being dead makes the combined count and flags negative, while GetRefCount still reports the
    // plain count, here the viewer's 1.
    EXPECT_LT(viewer->GetCountAndFlags(), 0);
    EXPECT_EQ(viewer->GetRefCount(), 1);
    EXPECT_TRUE(viewer->name.empty());
    EXPECT_TRUE(viewer->values.empty());
    EXPECT_EQ(viewer->level, 1);
    EXPECT_FALSE(viewer->link);
    EXPECT_EQ(linked->GetRefCount(), 1); // the dead object's reference was released

    // Dead stays dead, even through another destroy.
    viewer->DestroyGuarded();
    EXPECT_TRUE(viewer->IsDead());

    viewer = nullptr;
    EXPECT_EQ(CProbe::deleted, 1);
}

TEST_F(RefCountedTest, DestroyGuardedNeverDeletesEvenWhenMembersDropTheLastReference) {
    // The object's only reference is its own link: releasing members would free
    // it in the middle of its own destruction without the guard.
    auto* object = new CProbe("cycle");
    object->link = CRefPtr<CProbe>(object);
    ASSERT_EQ(object->GetRefCount(), 1);
    // DestroyInPlace clears link, which takes the count from 1 to 0 while the call is still
    // running.
    object->DestroyGuarded();
    EXPECT_EQ(CProbe::deleted, 0);
    EXPECT_EQ(object->GetRefCount(), 0);
    EXPECT_FALSE(object->link);
    // The count is already 0 and no pointer holds the object, so the test has to delete it by
    // hand.
    delete object;
}

TEST_F(RefCountedTest, OwnerHoldEndsThePreviousObjectsLife) {
    CRefPtr<CProbe> viewer;
    COwnerPtr<CProbe> owner;
    owner.Hold(new CProbe("first"));
    viewer = CRefPtr<CProbe>(owner.Get());
    owner.Hold(new CProbe("second"));
    EXPECT_TRUE(viewer->IsDead());
    EXPECT_EQ(owner->name, "second");
    EXPECT_FALSE(owner->IsDead());
}

TEST_F(RefCountedTest, MovingAnOwnerKeepsOneReference) {
    COwnerPtr<CProbe> owner(new CProbe("moved"));
    COwnerPtr<CProbe> next(std::move(owner));
    EXPECT_EQ(next->GetRefCount(), 1);
    COwnerPtr<CProbe> third(new CProbe("replaced"));
    third = std::move(next);
    // Only "replaced" is gone, its sole owner having been assigned over; "moved" passed through
    // three owners on a single reference.
    EXPECT_EQ(CProbe::deleted, 1);
    EXPECT_EQ(third->name, "moved");
}

TEST_F(RefCountedTest, CountIsSixteenBitsAndRefusesToWrap) {
    auto* object = new CProbe;
    // 65535 is the largest value sixteen bits can hold, so the next AddRef would wrap the count to
    // 0.
    for (int i = 0; i < 65535; ++i)
        object->AddRef();
    EXPECT_EQ(object->GetRefCount(), 65535);
    // Flags of 0 show that a full count doesn't spill over into them.
    EXPECT_EQ(object->GetRefFlags(), 0);
    const std::string text = FatalTextOf([&] { object->AddRef(); });
    EXPECT_NE(text.find("Reference count overflow"), std::string::npos);
    EXPECT_EQ(object->GetRefCount(), 65535);
    delete object;
}
