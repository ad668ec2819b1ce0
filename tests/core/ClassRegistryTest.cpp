/*
 * Checks that a class registry maps a class to its id and an id back to its class, and keeps both
 * directions in step when either side is registered anew. The test classes count themselves in and
 * out of one shared counter. The fixture sets that counter to zero before a test and expects zero
 * after it, so creators, registry and created objects are all held to account.
 */
#include "core/ClassRegistry.h"

#include "core/TaggedArchive.h"

#include <gtest/gtest.h>

namespace {

int livePrototypes = 0;
int createdAlpha = 0;

class CAlpha : public CArchivable {
public:
    CAlpha() {
        ++livePrototypes;
        ++createdAlpha;
    }
    ~CAlpha() override { --livePrototypes; }
    void Exchange(CTaggedArchive&) override {}
};

class CBeta : public CArchivable {
public:
    CBeta() { ++livePrototypes; }
    ~CBeta() override { --livePrototypes; }
    void Exchange(CTaggedArchive&) override {}
};

// A class derived from a registered one is a class of its own.
class CAlphaPlus : public CAlpha {};

CArchivable* MakeAlpha() {
    return new CAlpha;
}
CArchivable* MakeBeta() {
    return new CBeta;
}
CArchivable* MakeNothing() {
    return nullptr;
}

class ClassRegistryTest : public testing::Test {
protected:
    void SetUp() override { livePrototypes = 0; }
    // Runs after the locals of the test body are gone but before the registry member is destroyed,
    // so a prototype the registry still held would be counted here.
    void TearDown() override { EXPECT_EQ(livePrototypes, 0) << "a prototype or created object leaked"; }

    // Releases a created object the way every holder does.
    static void Drop(CArchivable* object) {
        object->AddRef();
        object->Release();
    }

    CClassRegistry registry;
};

TEST_F(ClassRegistryTest, RegisterMapsClassAndIdBothWays) {
    // SetUp resets only the live counter, so the total left by earlier tests is cleared here.
    createdAlpha = 0;
    registry.Register(1, MakeAlpha);
    EXPECT_EQ(createdAlpha, 1) << "one prototype is made to learn the class";
    EXPECT_EQ(livePrototypes, 0) << "and destroyed again";

    CAlpha alpha;
    EXPECT_EQ(registry.GetClassId(alpha), 1);
    CArchivable* made = registry.Create(1);
    // Stops the test before Drop, which would call through a null pointer.
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CAlpha*>(made), nullptr);
    Drop(made);
}

TEST_F(ClassRegistryTest, UnknownClassesAndIdsAreAbsent) {
    registry.Register(1, MakeAlpha);
    CBeta beta;
    // Its CAlpha base must not lend it id 1: the lookup goes by the exact class.
    CAlphaPlus derived;
    EXPECT_EQ(registry.GetClassId(beta), -1);
    EXPECT_EQ(registry.GetClassId(derived), -1);
    EXPECT_EQ(registry.Create(2), nullptr);
    EXPECT_EQ(registry.Create(-1), nullptr);
}

TEST_F(ClassRegistryTest, NewIdForAClassReplacesItsOldId) {
    registry.Register(1, MakeAlpha);
    registry.Register(3, MakeAlpha);
    CAlpha alpha;
    EXPECT_EQ(registry.GetClassId(alpha), 3);
    EXPECT_EQ(registry.Create(1), nullptr) << "the old id would read back as a class that no longer writes it";
}

TEST_F(ClassRegistryTest, NewClassForAnIdReplacesTheOldClass) {
    registry.Register(1, MakeAlpha);
    registry.Register(1, MakeBeta);
    CAlpha alpha;
    CBeta beta;
    EXPECT_EQ(registry.GetClassId(alpha), -1);
    EXPECT_EQ(registry.GetClassId(beta), 1);
    CArchivable* made = registry.Create(1);
    EXPECT_NE(dynamic_cast<CBeta*>(made), nullptr);
    Drop(made);
}

TEST_F(ClassRegistryTest, CreatorWithoutObjectRegistersNothing) {
    // A creator that yields null leaves no prototype to learn a class from, and a null creator
    // can't be called at all; both must leave the id unknown.
    registry.Register(4, MakeNothing);
    registry.Register(5, nullptr);
    EXPECT_EQ(registry.Create(4), nullptr);
    EXPECT_EQ(registry.Create(5), nullptr);
}

TEST(ClassRegistryGlobal, IsOneInstance) {
    EXPECT_EQ(&GetClassRegistry(), &GetClassRegistry());
}

} // namespace
