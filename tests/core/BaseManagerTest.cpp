/*
 * Exercises a manager that registers objects under integer keys, pools the released ones for reuse
 * and carries its objects through streams. Test objects report set-up, tear-down and deletion to a
 * CLifeCounts they share with the manager that makes them, so a test can follow an object after
 * its pointer has become useless. Most tests use a fixture whose manager is already created and
 * set reference counts by hand to play the part of holders. The stream tests build their input and
 * expected bytes from lists of int32 words.
 */
#include "core/BaseManager.h"

#include "core/ByteReader.h"
#include "core/MsRand.h"
#include "core/RefObject.h"
#include "net/MemoryStream.h"
#include "tests/support/FatalCatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Counts what happens to test objects, so that tests see set-up, tear-down and deletion.
struct CLifeCounts {
    int creates = 0;
    int destroys = 0;
    // Raised by the destructor, so sending an object to a pool leaves it alone while freeing the
    // pool raises it.
    int deletes = 0;
};

// A small game object: one int32 of state, written and read through the stream.
class CTestObject : public CBaseObject {
public:
    explicit CTestObject(CLifeCounts& lifeCounts) : counts(lifeCounts) {}
    ~CTestObject() override { ++counts.deletes; }

    int Create() override {
        ++counts.creates;
        return 1;
    }
    void Destroy() override { ++counts.destroys; }
    bool Read(CStream& stream) override {
        // Zeroed so that a short read cannot leave state with indeterminate bytes; the failure
        // itself is reported through stream.good.
        std::byte raw[4] = {};
        stream.Read(raw, 4);
        state = bytes::LoadI32(raw);
        return stream.good != 0;
    }
    void Write(CStream& stream) override {
        std::byte raw[4];
        bytes::StoreU32(raw, static_cast<uint32_t>(state));
        stream.Write(raw, 4);
    }
    const char* GetClassName() const override { return "CTestObject"; }
    EClassId GetClassId() const override { return EClassId::Tree; }

    // Travels only through WriteStates and ReadStates. The instance list carries savedValue
    // instead, so the two formats can be checked apart.
    int32_t state = 0;

private:
    CLifeCounts& counts;
};

// Makes objects of kinds 1, 2 and 3; any other kind cannot be created.
class CTestManager : public CBaseManager {
public:
    using CBaseManager::Create;

    explicit CTestManager(CLifeCounts& lifeCounts) : counts(lifeCounts) {}
    // Deletes whatever is still registered or pooled. It also runs after a test has called Destroy
    // itself, so a second call must be harmless.
    ~CTestManager() override { CBaseManager::Destroy(); }

    // The null result is what the tests with kinds 77 and 99 depend on to reach the manager's
    // failure path.
    CBaseObject* CreateInstant(ETypeID kindCode) override {
        if (kindCode < 1 || kindCode > 3)
            return nullptr;
        return new CTestObject(counts);
    }
    const char* GetClassName() const override { return "CTestManager"; }
    EClassId GetClassId() const override { return EClassId::MapObjectManager; }

    // Narrows the range from which keys are drawn, so that a test can run out of keys after one
    // registration instead of two billion.
    void SetKeyRange(int32_t minimum, int32_t maximum) {
        minimumKey = minimum;
        maximumKey = maximum;
    }
    // Reads the instance list itself rather than the key look-up, so a test can notice when the
    // two disagree after a removal.
    std::vector<int32_t> KeysInOrder() const {
        std::vector<int32_t> keys;
        for (CBaseObject* object : instances)
            keys.push_back(object->key);
        return keys;
    }

private:
    CLifeCounts& counts;
};

class BaseManagerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running on a manager that was not set up.
    void SetUp() override { ASSERT_EQ(manager.Create(), 1); }

    // A key of -1 asks the manager to choose one. The cast holds because CreateInstant makes
    // nothing but CTestObject, and a null result stays null.
    CTestObject* Register(ETypeID kind, int32_t key = -1) {
        return static_cast<CTestObject*>(manager.RegisterInstant(kind, key));
    }

    // Must stay declared before the manager: members are destroyed in reverse order, and the
    // manager's destructor deletes objects that still raise these counts.
    CLifeCounts counts;
    CTestManager manager{counts};
};

// Copies the whole buffer whatever the current position is, so it can be used straight after
// writing.
std::vector<std::byte> Bytes(const CMemoryStream& stream) {
    const auto* data = reinterpret_cast<const std::byte*>(stream.GetBuffer());
    return {data, data + stream.GetLength()};
}

// Stores each word as four bytes; the cast to unsigned keeps the bit pattern of negative values
// such as -7.
CMemoryStream StreamOf(const std::vector<int32_t>& words) {
    CMemoryStream stream;
    for (int32_t word : words) {
        std::byte raw[4];
        bytes::StoreU32(raw, static_cast<uint32_t>(word));
        stream.Write(raw, 4);
    }
    // Writing leaves the position at the end, so without this a reader would find no data.
    stream.Seek(0);
    return stream;
}

TEST_F(BaseManagerTest, FreshManagerGivesSequentialKeysAndExplicitKeyMovesThemOn) {
    EXPECT_EQ(Register(1)->key, 1);
    EXPECT_EQ(Register(2)->key, 2);
    EXPECT_EQ(Register(1)->key, 3);
    CTestObject* explicitObject = Register(3, 40);
    ASSERT_NE(explicitObject, nullptr);
    EXPECT_EQ(explicitObject->key, 40);
    // The next key follows the largest one given, so after 40 comes 41 and the gap from 4 to 39
    // stays unused.
    EXPECT_EQ(Register(1)->key, 41);
    EXPECT_EQ(manager.GetLastKey(), 41);
    EXPECT_EQ(manager.KeysInOrder(), (std::vector<int32_t>{1, 2, 3, 40, 41}));
    EXPECT_EQ(manager.FindInstant(40), explicitObject);
    EXPECT_EQ(manager.FindInstant(-1), nullptr);
    EXPECT_EQ(manager.FindInstant(7), nullptr);
}

TEST_F(BaseManagerTest, RegistrationSetsKindOwnerClearsFlagsAndCallsCreate) {
    CTestObject* object = Register(2);
    EXPECT_EQ(object->kind, 2);
    EXPECT_EQ(object->GetOwner(), &manager);
    EXPECT_EQ(object->flags, 0u);
    // Registering does not count as holding: the caller has to raise the count itself.
    EXPECT_EQ(object->refCount, 0);
    EXPECT_EQ(counts.creates, 1);
}

TEST_F(BaseManagerTest, KeysBecomeRandomOnceTheLargestReachesTheMaximum) {
    ASSERT_NE(Register(1, 1999999999), nullptr);
    // The largest key is still below the maximum: one more sequential key, the maximum itself.
    EXPECT_EQ(Register(1)->key, 2000000000);

    // Seeding the shared generator and a private one alike lets the test predict the manager's
    // draws.
    CrtRand().Seed(12345);
    CMsRand expected(12345);
    for (int i = 0; i < 50; ++i) {
        // The first draw is the high part, so the order of these two statements matters. If draws
        // stay below 0x8000, the largest candidate is 32767 * 32768 + 32767 = 1073741823, and the
        // remainder changes nothing.
        const int32_t high = expected.Next();
        const int32_t low = expected.Next();
        const int32_t candidate = (high * 0x8000 + low) % 2000000000;
        CTestObject* object = Register(2);
        ASSERT_NE(object, nullptr);
        // Expecting the first candidate each time works only while none of the fifty is 0 or
        // already registered.
        EXPECT_EQ(object->key, candidate);
        EXPECT_NE(object->key, 0);
    }
}

TEST_F(BaseManagerTest, RunningOutOfKeysIsFatalWithTheKeyMessage) {
    // The span is 1 - 0 = 1, and any number modulo 1 is 0. Once key 1 is given, drawing can
    // produce nothing usable.
    manager.SetKeyRange(0, 1);
    ASSERT_EQ(Register(1)->key, 1); // sequential while the largest key (0) lies in the range
    // Now every candidate is 0, which is never given.
    EXPECT_EQ(FatalTextOf([&] { Register(1); }), "CBaseManager::RegisterInstant.\n Can't find first free key.\n");
}

TEST_F(BaseManagerTest, EmptyKeyRangeIsFatalNotADivisionByZero) {
    // Here the span is 5 - 5 = 0, which cannot serve as a divisor. The fresh manager's largest
    // key, 0, lies outside the range, so the sequential way is closed too.
    manager.SetKeyRange(5, 5);
    EXPECT_EQ(FatalTextOf([&] { Register(1); }), "CBaseManager::RegisterInstant.\n Can't find first free key.\n");
}

TEST_F(BaseManagerTest, LastReleaseSendsTheObjectToItsPoolAndRegisterReusesIt) {
    CTestObject* object = Register(1);
    // Set to something other than 0 so that the check after reuse proves the flags were cleared.
    object->flags = 0x2;
    object->refCount = 1;
    // Takes the count from 1 to 0, which tears the object down and moves it to the pool of its
    // kind instead of deleting it. The pointer therefore stays valid for the checks below.
    object->Release();
    EXPECT_EQ(object->key, -1);
    EXPECT_EQ(object->GetOwner(), nullptr);
    EXPECT_EQ(counts.destroys, 1);
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_EQ(manager.FindInstant(1), nullptr);
    EXPECT_EQ(manager.GetPooledCount(1), 1);
    EXPECT_EQ(manager.GetPoolCount(1), 1);

    // Another kind does not take it.
    CTestObject* other = Register(2);
    EXPECT_NE(other, object);

    CTestObject* reused = Register(1);
    EXPECT_EQ(reused, object);
    // Keys 1 and 2 were already given, and releasing key 1 does not bring it back, so the reused
    // object gets 3.
    EXPECT_EQ(reused->key, 3);
    EXPECT_EQ(reused->flags, 0u);
    EXPECT_EQ(reused->GetOwner(), &manager);
    // Two new objects and one reused one: Create runs again when an object leaves the pool.
    EXPECT_EQ(counts.creates, 3);
    EXPECT_EQ(manager.GetPooledCount(1), 0);
    EXPECT_EQ(manager.GetPoolCount(1), 1); // counts every pooling ever
}

TEST_F(BaseManagerTest, ReleaseInstanceOfAHeldObjectDoesNothing) {
    CTestObject* object = Register(1);
    object->refCount = 2;
    // With a count of 2 the object is still held, so the call must leave it registered. Only the
    // second Release below takes the count to 0 and removes it.
    manager.ReleaseInstance(object);
    manager.ReleaseInstance(nullptr);
    EXPECT_EQ(manager.FindInstant(1), object);
    EXPECT_EQ(counts.destroys, 0);
    object->Release();
    EXPECT_EQ(manager.FindInstant(1), object);
    object->Release();
    EXPECT_EQ(manager.FindInstant(1), nullptr);
}

TEST_F(BaseManagerTest, ExplicitKeyThatIsTakenIsRefusedAndLeavesTheHolderIntact) {
    CTestObject* first = Register(1, 7);
    // The refusal must come without replacing the map entry, adding to the list or calling Create
    // on a second object.
    EXPECT_EQ(Register(2, 7), nullptr);
    EXPECT_EQ(manager.FindInstant(7), first);
    EXPECT_EQ(manager.GetCount(), 1);
    EXPECT_EQ(counts.creates, 1);
}

TEST_F(BaseManagerTest, KindThatCannotBeMadeGivesNull) {
    EXPECT_EQ(Register(99), nullptr);
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_EQ(Register(1)->key, 1); // no key was used up
}

TEST_F(BaseManagerTest, RegisterObjectAndUnregisterKey) {
    auto* outside = new CTestObject(counts);
    EXPECT_EQ(Register(1)->key, 1);
    // Returns the key it chose, here the next sequential one, and makes the manager the owner.
    EXPECT_EQ(manager.RegisterObject(outside), 2);
    EXPECT_EQ(outside->key, 2);
    EXPECT_EQ(outside->GetOwner(), &manager);
    EXPECT_EQ(counts.creates, 1); // no Create for an object made elsewhere
    // Hands the object back without Destroy and without pooling it, taking it out of both the
    // look-up and the list.
    EXPECT_EQ(manager.UnregisterKey(2), outside);
    EXPECT_EQ(manager.FindInstant(2), nullptr);
    EXPECT_EQ(manager.KeysInOrder(), (std::vector<int32_t>{1}));
    EXPECT_EQ(counts.destroys, 0);
    EXPECT_EQ(manager.UnregisterKey(2), nullptr);
    // After UnregisterKey the manager no longer deletes this object, so the test has to.
    delete outside;
}

TEST_F(BaseManagerTest, ReleaseAllPoolsOnlyTheUnheldObjects) {
    Register(1);
    CTestObject* held = Register(2);
    Register(3);
    // The one held object sits between two unheld ones, so the walk has to pass over it and still
    // reach the third.
    held->refCount = 1;
    manager.ReleaseAll();
    EXPECT_EQ(manager.KeysInOrder(), (std::vector<int32_t>{2}));
    EXPECT_EQ(manager.GetPooledCount(1) + manager.GetPooledCount(3), 2);
    EXPECT_EQ(held->refCount, 1);
}

TEST_F(BaseManagerTest, DestroyTearsDownEverythingAndDeletesHeldObjectsToo) {
    Register(1);
    CTestObject* held = Register(2);
    held->refCount = 5;
    CTestObject* pooled = Register(3);
    pooled->refCount = 1;
    pooled->Release();
    ASSERT_EQ(counts.destroys, 1);

    // Frees registered, held and pooled objects alike. The three pointers dangle from here on, so
    // the checks use only the counts and the manager.
    manager.Destroy();
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_EQ(manager.FindInstant(1), nullptr);
    EXPECT_EQ(manager.FindInstant(2), nullptr);
    EXPECT_EQ(counts.deletes, 3);
    // Unheld objects are destroyed once while collecting and once more on their way to the pool.
    EXPECT_EQ(counts.destroys, 1 + 2 + 1);
}

TEST_F(BaseManagerTest, CreatingAgainTearsDownWhatWasRegistered) {
    Register(1);
    Register(2)->refCount = 1;
    // A second Create drops even the held object and starts the keys again at 1.
    ASSERT_EQ(manager.Create(), 1);
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_EQ(manager.FindInstant(1), nullptr);
    EXPECT_EQ(counts.deletes, 2);
    EXPECT_EQ(Register(1)->key, 1);
}

TEST_F(BaseManagerTest, CreateWithContainerAndWorldLookUp) {
    class CTestWorld : public CManagerContainer {
    public:
        int Create() override { return 1; }
        void Destroy() override {}
        const char* GetClassName() const override { return "CTestWorld"; }
        EClassId GetClassId() const override { return EClassId::WorldServer; }
        // The pointer is only compared as an address and must never be dereferenced, since this
        // object is not a CWorld.
        CWorld* GetWorld() override { return reinterpret_cast<CWorld*>(this); }
    } world;
    ASSERT_EQ(manager.Create(&world), 1);
    CTestObject* object = Register(1);
    // The object stores neither answer in this test; it finds both by way of its owner, the
    // manager that was given the container.
    EXPECT_EQ(object->GetContainer(), &world);
    EXPECT_EQ(object->GetWorld(), reinterpret_cast<CWorld*>(&world));

    // Never registered, so it has no owner through which to reach a container or a world.
    CTestObject loose(counts);
    EXPECT_EQ(loose.GetContainer(), nullptr);
    EXPECT_EQ(loose.GetWorld(), nullptr);
}

TEST(BaseManagerCreateTest, FailedCreateClearsTheContainerAgain) {
    class CFailingManager : public CTestManager {
    public:
        using CBaseManager::Create;
        using CTestManager::CTestManager;
        // Declaring this hides the overload that takes a container, hence the using-declaration
        // above. That overload runs this one, so the 0 makes the whole call fail after the
        // container was passed in.
        int Create() override { return 0; }
    };
    class CTestParty : public CManagerContainer {
    public:
        int Create() override { return 1; }
        void Destroy() override {}
        const char* GetClassName() const override { return "CTestParty"; }
        EClassId GetClassId() const override { return EClassId::Party; }
        CWorld* GetWorld() override { return nullptr; }
    } party;
    CLifeCounts counts;
    CFailingManager failing(counts);
    EXPECT_EQ(failing.Create(&party), 0);
    EXPECT_EQ(failing.GetOwnContainer(), nullptr);
    CTestManager working(counts);
    EXPECT_EQ(working.Create(&party), 1);
    EXPECT_EQ(working.GetOwnContainer(), &party);
}

TEST_F(BaseManagerTest, InstanceListIsWrittenByteExactAndReadBack) {
    CTestObject* a = Register(2);
    CTestObject* b = Register(1, 500);
    a->savedValue = -7;
    b->savedValue = 0x01020304;
    CMemoryStream stream;
    manager.Write(stream);
    // The layout is the object count, then key, kind and saved value for each object in
    // registration order: seven words, 28 bytes.
    const std::vector<std::byte> expected = Bytes(StreamOf({2, 1, 2, -7, 500, 1, 0x01020304}));
    EXPECT_EQ(Bytes(stream), expected);

    // Separate counts, so that the two creations checked at the end can come only from the read.
    CLifeCounts otherCounts;
    CTestManager copy(otherCounts);
    copy.Create();
    stream.Seek(0);
    ASSERT_TRUE(copy.Read(stream)) << copy.GetReadError();
    EXPECT_EQ(copy.KeysInOrder(), (std::vector<int32_t>{1, 500}));
    EXPECT_EQ(copy.FindInstant(1)->kind, 2);
    EXPECT_EQ(copy.FindInstant(1)->savedValue, -7);
    EXPECT_EQ(copy.FindInstant(500)->kind, 1);
    EXPECT_EQ(copy.FindInstant(500)->savedValue, 0x01020304);
    EXPECT_EQ(otherCounts.creates, 2);
}

TEST_F(BaseManagerTest, ReadingAnEmptyListOnlyFreesThePools) {
    CTestObject* kept = Register(1);
    CTestObject* pooled = Register(2);
    pooled->refCount = 1;
    pooled->Release();
    ASSERT_EQ(manager.GetPooledCount(2), 1);
    // A count of 0 still empties the pools, so the released object is deleted, while the
    // registered one keeps its key and its place.
    CMemoryStream stream = StreamOf({0});
    EXPECT_TRUE(manager.Read(stream));
    EXPECT_EQ(manager.GetPooledCount(2), 0);
    EXPECT_EQ(counts.deletes, 1);
    EXPECT_EQ(manager.FindInstant(1), kept);
}

struct CorruptInstanceList {
    const char* name;
    // The list as int32 words: a count, then key, kind and saved value for each record.
    std::vector<int32_t> words;
    int cutBytes; // bytes dropped from the end
    // Only a part of the message is compared, which leaves its remaining wording free to change.
    const char* errorPart;
};

class BaseManagerCorruptReadTest : public ::testing::TestWithParam<CorruptInstanceList> {};

TEST_P(BaseManagerCorruptReadTest, RefusesTheListAndLeavesNothingHalfRegistered) {
    const CorruptInstanceList& row = GetParam();
    CLifeCounts counts;
    CTestManager manager(counts);
    manager.Create();
    // Key 9 must outlive the failed read, and it also serves as the clash in the
    // KeyAlreadyRegistered row.
    manager.RegisterInstant(1, 9); // an object that was there before the read
    CMemoryStream full = StreamOf(row.words);
    CMemoryStream stream;
    // Copies all but the last cutBytes bytes. RecordCutShort has 28 bytes and keeps 26: the count,
    // one whole record, and 10 of the 12 bytes of the second.
    stream.Write(full.GetBuffer(), full.GetLength() - row.cutBytes);
    stream.Seek(0);

    EXPECT_FALSE(manager.Read(stream));
    EXPECT_NE(manager.GetReadError().find(row.errorPart), std::string::npos) << manager.GetReadError();
    EXPECT_NE(manager.GetReadError().find("CTestManager"), std::string::npos);
    // Records that were read correctly before the bad one must be withdrawn too: in
    // KeyTwiceInTheList the first object with key 4 may not remain.
    EXPECT_EQ(manager.KeysInOrder(), (std::vector<int32_t>{9}));
    EXPECT_EQ(counts.creates - counts.destroys, 1); // every object made by the read was torn down again
}

// HugeCountFewRecords announces 2147483647 records but holds one, so the count cannot be relied on
// for the amount of data that follows.
INSTANTIATE_TEST_SUITE_P(
    Corruptions, BaseManagerCorruptReadTest,
    ::testing::Values(CorruptInstanceList{"EmptyStream", {0}, 4, "count"},
                      CorruptInstanceList{"CountCutShort", {1}, 2, "count"},
                      CorruptInstanceList{"NegativeCount", {-3}, 0, "count -3"},
                      CorruptInstanceList{"HugeCountFewRecords", {0x7FFFFFFF, 1, 1, 0}, 0, "ends after 1"},
                      CorruptInstanceList{"RecordCutShort", {2, 1, 1, 0, 2, 1, 0}, 2, "ends after 1"},
                      CorruptInstanceList{"KindCannotBeCreated", {2, 1, 1, 0, 2, 77, 0}, 0, "kind 77"},
                      CorruptInstanceList{"KeyAlreadyRegistered", {1, 9, 1, 0}, 0, "key 9"},
                      CorruptInstanceList{"KeyTwiceInTheList", {2, 4, 1, 0, 4, 2, 0}, 0, "key 4"},
                      CorruptInstanceList{"KeyMinusOne", {1, -1, 1, 0}, 0, "key -1"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(BaseManagerTest, StateRecordsEscapeTheEndMarkKeyAndRoundTrip) {
    // This key has the same value as the mark that ends the state list, which makes it the one key
    // the format has to escape.
    CTestObject* odd = Register(1, CBaseManager::kStateListEnd);
    CTestObject* plain = Register(2, 3);
    odd->state = 11;
    plain->state = 22;
    CMemoryStream stream;
    manager.WriteStates(stream);

    std::vector<std::byte> expected;
    auto addWord = [&](int32_t v) {
        std::byte raw[4];
        bytes::StoreU32(raw, static_cast<uint32_t>(v));
        expected.insert(expected.end(), raw, raw + 4);
    };
    // The mark value is followed by one byte: 1 means a real object with that key, whose state
    // comes next, and 0 means the end. Other keys, such as 3 below, have no extra byte. The total
    // is 22 bytes.
    addWord(-1313);
    expected.push_back(std::byte{1});
    addWord(11);
    addWord(3);
    addWord(22);
    addWord(-1313);
    expected.push_back(std::byte{0});
    EXPECT_EQ(Bytes(stream), expected);

    odd->state = 0;
    plain->state = 0;
    stream.Seek(0);
    EXPECT_TRUE(manager.ReadStates(stream)) << manager.GetReadError();
    EXPECT_EQ(odd->state, 11);
    EXPECT_EQ(plain->state, 22);
    // The closing 0 byte has to be consumed as well, or whatever follows in the same stream would
    // be read one byte off.
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
}

TEST_F(BaseManagerTest, ReadStatesStopsAtAnUnknownKeyWithTheRestUnread) {
    CTestObject* known = Register(1, 5);
    CMemoryStream stream = StreamOf({5, 55, 6, 66, 5, 77});
    EXPECT_FALSE(manager.ReadStates(stream));
    EXPECT_NE(manager.GetReadError().find("key 6"), std::string::npos);
    EXPECT_EQ(known->state, 55);
    // Eight bytes for the first record and four for the unknown key. A record carries no length,
    // so the reader cannot skip the state of an object it does not know, and the later 77 is never
    // applied.
    EXPECT_EQ(stream.GetPosition(), 12);
}

TEST_F(BaseManagerTest, ReadStatesOfCutShortDataStopsWithoutGarbage) {
    CTestObject* known = Register(1, 5);
    known->state = 1;
    const std::vector<int32_t> words{5, 55, -1313};
    // Of 12 bytes these leave 11, 8, 5 and 2: a partial end mark, a whole record with no mark, a
    // state with one of its four bytes, and half a key.
    for (int cut : {1, 4, 7, 10}) {
        CMemoryStream full = StreamOf(words);
        CMemoryStream stream;
        stream.Write(full.GetBuffer(), full.GetLength() - cut);
        stream.Seek(0);
        EXPECT_FALSE(manager.ReadStates(stream)) << "cut " << cut;
        EXPECT_FALSE(manager.GetReadError().empty());
    }
}

TEST_F(BaseManagerTest, IteratorWalksInRegistrationOrderAndSurvivesRemovingTheCurrentObject) {
    Register(1, 30);
    Register(1, 10);
    Register(1, 20);
    std::vector<int32_t> seen;
    {
        CManagerIterator it;
        for (CBaseObject* object = it.First(&manager); object; object = it.Next()) {
            seen.push_back(object->key);
            // The iterator holds the manager for the length of the walk and lets go when it leaves
            // the enclosing block.
            EXPECT_EQ(manager.refCount, 1);
            // The walk goes on to 20 because the next step was settled before this object was
            // handed out, so it does not depend on the removed one.
            if (object->key == 10)
                manager.ReleaseInstance(object); // count 0: pooled during the walk
        }
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{30, 10, 20}));
    EXPECT_EQ(manager.refCount, 0);
    EXPECT_EQ(manager.KeysInOrder(), (std::vector<int32_t>{30, 20}));
}

TEST_F(BaseManagerTest, IteratorEndsWhenTheNextObjectLeaves) {
    Register(1);
    CTestObject* second = Register(1);
    Register(1);
    CManagerIterator it;
    ASSERT_NE(it.First(&manager), nullptr);
    // Removes the object the iterator was about to visit. The walk then ends, although a third
    // object is still registered.
    manager.ReleaseInstance(second);
    EXPECT_EQ(it.Next(), nullptr);
}

TEST_F(BaseManagerTest, IteratorRebindingDropsTheFormerManagersCount) {
    CLifeCounts otherCounts;
    CTestManager other(otherCounts);
    other.Create();
    // Declared after both managers, so it is destroyed first and lowers the count of a manager
    // that still exists.
    CManagerIterator it;
    EXPECT_EQ(it.First(&manager), nullptr);
    EXPECT_EQ(it.First(&other), nullptr);
    EXPECT_EQ(manager.refCount, 0);
    // The iterator holds the manager even though First found nothing; only rebinding or destroying
    // the iterator gives the count back.
    EXPECT_EQ(other.refCount, 1);
}

TEST(BaseObjectTest, RootAnswersItsDefaultsAndCopiesTheRightFields) {
    CLifeCounts counts;
    CTestObject a(counts), b(counts);
    EXPECT_EQ(a.GetName(), "noname");
    EXPECT_EQ(a.GetDescription(), "nodesc");
    EXPECT_EQ(a.Segment(), 0);
    EXPECT_EQ(a.key, -1);
    b.flags = 6;
    b.kind = 4;
    b.savedValue = 99;
    b.key = 12;
    b.refCount = 3;
    // Copies flags, kind and savedValue. The key and the reference count stay as they were, since
    // they belong to the object's own registration and holders.
    a.CopyFrom(b);
    EXPECT_EQ(a.flags, 6u);
    EXPECT_EQ(a.kind, 4);
    EXPECT_EQ(a.savedValue, 99);
    EXPECT_EQ(a.key, -1);
    EXPECT_EQ(a.refCount, 0);
}

TEST(BaseObjectTest, ReleaseAndClearReleasesAndNullsTheHolder) {
    CLifeCounts counts;
    CTestManager manager(counts);
    manager.Create();
    CBaseObject* holder = manager.RegisterInstant(1);
    holder->refCount = 1;
    // The count goes from 1 to 0, so the manager pools the object, and the caller's own pointer is
    // set to null.
    CBaseObject::ReleaseAndClear(holder);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(manager.GetCount(), 0);
    CBaseObject::ReleaseAndClear(holder); // a null holder is left alone
}

TEST(RefObjectTest, LastReleaseDeletesThroughTheVirtualDestructor) {
    // Static because a local class cannot use the automatic variables of the function around it.
    static int deleted = 0;
    class CCounted : public CRefObject {
    public:
        ~CCounted() override { ++deleted; }
    };
    // Must come from new, since the last Release deletes it.
    auto* object = new CCounted;
    object->refCount = 2;
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(deleted, 0);
    // Release returns the remaining count. After 0 the object is gone, so only the static counter
    // may be examined.
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(deleted, 1);
}

} // namespace
