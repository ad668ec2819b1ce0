/*
 * Runs a client world with no server behind it and checks how it takes in quest variables, party
 * members, and streams of items and spells. Placed objects note the states they are given, a
 * recorder notes effect figures, and the tests read the rest from deferred call lines and captured
 * log text. For the stream tests a second pair of managers plays the server: instances are
 * registered there, written to a memory stream and read back by the world under the same keys. The
 * fixture must create the world before objects are placed, and it owns those objects itself.
 */
#include "client/WorldClient.h"

#include "client/UnitClientSpecific.h"
#include "core/BaseManager.h"
#include "items/EffectManager.h"
#include "items/EffectMoshka.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellManager.h"
#include "net/MemoryStream.h"
#include "server/PartyMember.h"
#include "server/Player.h"
#include "tests/app/LogCapture.h"
#include "tests/support/ItemsAndSpellsWriter.h"
#include "tests/support/RecordingEffectPresenter.h"
#include "tests/support/ServerTestResources.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// Lines are run together with no separator, which is enough for the substring searches made on the
// result.
std::string Joined(const CLogCapture& log) {
    std::string text;
    for (const std::string& line : log.received)
        text += line;
    return text;
}

// A named object that notes every quest state it is given.
class CStateObject : public CMapObject {
public:
    // The key is set by hand because no manager makes these objects, so each test picks the
    // numbers and has to keep them apart itself.
    CStateObject(int32_t objectKey, const std::string& objectName) {
        key = objectKey;
        name = objectName;
    }
    const char* GetClassName() const override { return "CStateObject"; }
    EClassId GetClassId() const override { return EClassId::Building; }
    // Appends instead of overwriting, so comparing the list with a one-element vector also proves
    // that the state was set exactly once.
    void SetState(int32_t value) override { states.push_back(value); }

    std::vector<int32_t> states;
};

// A client world that shows its effects' figures through a recorder.
class CQuestWorld : public CWorldClient {
public:
    // The recorder is a member of this derived class and is gone before the base destructor runs.
    // TearDown therefore calls Destroy while it still exists.
    CEffectPresenter* GetEffectPresenter() override { return &presenter; }
    CRecordingEffectPresenter presenter;
};

class WorldClientQuestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseServerTestResources();
        world.Create();
        // Party() dereferences the own player, so this has to hold before the next line. A fatal
        // failure in SetUp also keeps the test body from running.
        ASSERT_NE(world.GetOwnPlayer(), nullptr);
        // Variable names are built from this zone name: with "zone" set, the object "gate" belongs
        // to "q.zone.gate".
        Party().zoneName = "zone";
    }
    void TearDown() override { world.Destroy(); }

    CParty& Party() { return world.GetOwnPlayer()->party; }
    // The world gets a raw pointer while the fixture keeps ownership. Each object has its own
    // allocation, so the returned reference stays valid when the vector grows.
    CStateObject& Place(int32_t objectKey, const std::string& objectName) {
        placed.push_back(std::make_unique<CStateObject>(objectKey, objectName));
        world.AddObject(placed.back().get());
        return *placed.back();
    }
    // Compares whole lines, arguments included, so a line with another unit key does not count as
    // a match.
    bool Called(const std::string& line) const {
        const auto& calls = world.GetDeferredCalls();
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }
    // Counts starts for whichever unit key follows, since the last ClearDeferredCalls. With a
    // start position of 0, rfind can match only at the beginning of the line, which makes it a
    // prefix test.
    int32_t BirdStarts() const {
        const auto& calls = world.GetDeferredCalls();
        return static_cast<int32_t>(std::count_if(
            calls.begin(), calls.end(), [](const std::string& line) { return line.rfind("StartBirds", 0) == 0; }));
    }

    // Objects outlive the world that holds them.
    std::vector<std::unique_ptr<CStateObject>> placed;
    // Declared after the placed objects, because members are destroyed in reverse order of
    // declaration: the world goes first, while the objects it points to still exist.
    CQuestWorld world;
};

// ---- Quest variables ----

TEST_F(WorldClientQuestsTest, AVariableNamesItsObjectsByThePartAfterTheZone) {
    EXPECT_EQ(world.QuestVariableName("gate"), "q.zone.gate");

    struct SRow {
        const char* variable;
        float value;
        int32_t wantedState;
        bool birds;
    };
    // State and birds are separate results. Both 2.0 and 0.5 give state 2, but among these rows
    // only 2.0 starts the birds.
    const SRow rows[] = {
        {"q.zone.gate", 2.0f, 2, true},
        {"q.zone.gate", 1.0f, 1, false},
        {"q.zone.gate", 0.0f, 0, false},
        {"q.zone.gate", 0.5f, 2, false},
        // A name with fewer than two dots is the object's name itself.
        {"gate", 2.0f, 2, true},
    };
    // Keys run on from row to row (10 to 12, then 13 to 15, up to 24), because the objects of
    // earlier rows are kept. From the third row on, the removal loop also names keys that have
    // already left the world.
    int32_t objectKey = 10;
    for (const SRow& row : rows) {
        SCOPED_TRACE(std::string(row.variable) + " = " + std::to_string(row.value));
        // Without this, the starts of earlier rows would be added to the count checked at the end
        // of the row.
        world.ClearDeferredCalls();
        // The objects of the row before leave the world (they stay alive with the test).
        for (const auto& object : placed)
            world.RemoveObject(object->GetKey());
        CStateObject& first = Place(objectKey++, "gate");
        CStateObject& second = Place(objectKey++, "gate");
        CStateObject& other = Place(objectKey++, "Gate");
        world.SetQuestVariable(row.variable, row.value);
        EXPECT_EQ(first.states, std::vector<int32_t>{row.wantedState});
        EXPECT_EQ(second.states, std::vector<int32_t>{row.wantedState});
        EXPECT_TRUE(other.states.empty()) << "names are compared with their case";
        EXPECT_EQ(BirdStarts(), row.birds ? 1 : 0);
    }
}

// The bird is the client world's own: none of the effects the server sent.
TEST_F(WorldClientQuestsTest, TheBirdFliesToThePartyLeaderAndStartsOverEachTime) {
    // Two members, so that the test can tell the leader from the rest: the bird is expected at
    // unit 77, the first entry, and not at 78.
    Party().members.resize(2);
    Party().members[0].unitKey = 77;
    Party().members[1].unitKey = 78;
    for (const int32_t unitKey : {77, 78}) {
        CUnit* unit = ToUnit(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind, unitKey));
        ASSERT_NE(unit, nullptr);
        // Both units stand at the same point, the one the distances below are measured to. The
        // position cannot show which unit was chosen; the key in the call line and in the effect
        // does.
        unit->localPosition = {40.0f, 40.0f, 0.0f};
    }
    Place(10, "gate");

    world.SetQuestVariable("q.zone.gate", 2.0f);
    auto* bird = dynamic_cast<CEffectMoshka*>(world.GetQuestEffect());
    ASSERT_NE(bird, nullptr);
    EXPECT_TRUE(Called("StartBirds 77"));
    EXPECT_EQ(bird->unitKey, 77);
    EXPECT_EQ(world.GetEffectManager()->GetCount(), 0) << "outside the effect manager";
    ASSERT_EQ(world.presenter.figures.size(), 1u);
    EXPECT_EQ(bird->GetFigure(), world.presenter.figures[0].object);
    // Kept by value, because the restart below removes this figure and the recorder reports
    // removals by key.
    const int32_t firstFigure = world.presenter.figures[0].key;

    // The client world steps it with its tick.
    const CVector3 start = world.presenter.figures[0].object->localPosition;
    // The start position was copied beforehand, since the tick moves the figure's object in place.
    // A single tick has to bring it measurably closer.
    world.Segment();
    EXPECT_LT(CVector3::GroundDistance(world.presenter.figures[0].object->localPosition, {40.0f, 40.0f, 0.0f}),
              CVector3::GroundDistance(start, {40.0f, 40.0f, 0.0f}))
        << "it comes closer";

    // Setting the value it already has is not ignored: the running flight is stopped and a new one
    // begins with a new figure.
    world.SetQuestVariable("q.zone.gate", 2.0f);
    EXPECT_EQ(world.GetQuestEffect(), bird) << "made once, then stopped and started over";
    EXPECT_TRUE(Called("StopBirds"));
    EXPECT_EQ(BirdStarts(), 2);
    EXPECT_EQ(world.presenter.removedFigures, std::vector<int32_t>{firstFigure});
    // The recorder keeps removed figures in its list, so after one removal the size is 2 and the
    // new figure stands at index 1.
    ASSERT_EQ(world.presenter.figures.size(), 2u);
    EXPECT_EQ(bird->GetFigure(), world.presenter.figures[1].object);
    EXPECT_EQ(bird->state, CEffectMoshka::StateApproaching);

    // A new zone lets go of it and of its figure.
    world.ResetZoneState();
    EXPECT_EQ(world.GetQuestEffect(), nullptr);
    // One removal came from the restart and the second from the reset, so neither figure is left
    // showing.
    EXPECT_EQ(world.presenter.removedFigures.size(), 2u);
}

// Everything after the second dot is the object name, further dots included: "q.zone.gate.north"
// names "gate.north". The value 2.0 that starts the birds for "gate" gives just the state here.
TEST_F(WorldClientQuestsTest, ADeeperObjectNameSwitchesItsObjectsButStartsNoBirds) {
    CStateObject& dotted = Place(10, "gate.north");
    world.SetQuestVariable("q.zone.gate.north", 2.0f);
    EXPECT_EQ(dotted.states, std::vector<int32_t>{2});
    EXPECT_EQ(world.GetQuestEffect(), nullptr);
}

TEST_F(WorldClientQuestsTest, ApplyingTheVariablesGivesEveryNamedObjectItsPartyValue) {
    CStateObject& gate = Place(10, "gate");
    CStateObject& door = Place(11, "door");
    CStateObject& unnamed = Place(12, "");
    // Written straight into the party's values, which switches nothing by itself. The objects get
    // their states when ApplyQuestVariables looks each one up.
    Party().values.Set("q.zone.gate", 1.0f);
    Party().values.Set("q.other.door", 1.0f);
    world.ApplyQuestVariables();
    EXPECT_EQ(gate.states, std::vector<int32_t>{1});
    // The lookup goes to "q.zone.door", which was not set, and a missing value is applied as 0
    // instead of leaving the object alone.
    EXPECT_EQ(door.states, std::vector<int32_t>{0}) << "another zone's value does not count";
    EXPECT_TRUE(unnamed.states.empty());
    EXPECT_EQ(world.GetQuestEffect(), nullptr) << "only a variable being set starts the birds";
}

// ---- Party objects ----

TEST_F(WorldClientQuestsTest, RemovingMembersTakesTheirUnitObjectsOut) {
    Place(20, "");
    Place(21, "");
    Place(22, "");
    std::vector<CPartyMember> members(2);
    members[0].unitKey = 20;
    members[1].unitKey = 22;
    // Removal goes by unit key alone. The objects here are plain state objects, not units, and 21
    // stays because no member has that key.
    world.RemoveMemberObjects(members);
    EXPECT_EQ(world.FindObject(20), nullptr);
    EXPECT_NE(world.FindObject(21), nullptr);
    EXPECT_EQ(world.FindObject(22), nullptr);
}

TEST_F(WorldClientQuestsTest, MembersBecomeHeroUnitsUntilOneCannotBeMade) {
    Place(31, "");
    std::vector<CPartyMember> members(3);
    members[0].unitKey = 30;
    members[0].name = "Aldo";
    members[0].prototypeFactors = {0.5f, 0.25f, 0.75f};
    members[1].unitKey = 31; // taken: the loop ends here
    members[2].unitKey = 32;
    // Returns how many were made: 30 is made, 31 is taken, and 32 is not tried although its key is
    // free, so the result is 1.
    EXPECT_EQ(world.AddMemberObjects(members, false), 1);

    auto* hero = dynamic_cast<CUnit*>(world.FindObject(30));
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->GetKind(), CMapObjectManager::kHumanoidKind);
    EXPECT_NE(hero->flags & 0x4000000u, 0u) << "a member object";
    EXPECT_EQ(hero->GetName(), "Aldo");
    EXPECT_EQ(hero->savedValue, -1) << "a prototype the database lacks";
    // The member's factors go to both morph arrays in the same order, and a different index is
    // checked in each. The values are exact in binary, so plain equality works.
    EXPECT_EQ(hero->morphParams[1], 0.25f);
    EXPECT_EQ(hero->baseMorph[2], 0.75f);
    EXPECT_EQ(hero->partNames.front(), "hd");
    EXPECT_EQ(hero->partNames.size(), 15u) << "no hair without a prototype";
    EXPECT_TRUE(Called("RefreshUnit 30"));
    EXPECT_FALSE(Called("RefreshUnitWeapons 30")) << "it carries no weapons";
    EXPECT_NE(dynamic_cast<CStateObject*>(world.FindObject(31)), nullptr) << "the object under the taken key stays";
    EXPECT_EQ(world.FindObject(32), nullptr);

    // Just the first member is passed, since the object under 31 was placed by the test and was
    // not made for a member.
    world.RemoveMemberObjects(std::span<const CPartyMember>(members.data(), 1));
    EXPECT_EQ(world.FindObject(30), nullptr);
}

// The unit companion of a member object wears what the member carries; the
// head's piece only when every piece is asked for.
TEST_F(WorldClientQuestsTest, AMembersCompanionWearsItsPiecesAndTheHeadOnlyWithAllArmour) {
    std::vector<SArmorPrototype>& armourRows = GetItemDatabase().armor.rows;
    // The item database is shared beyond this test, so the rows are appended at the end and cut
    // off again when the cases are done. This index also goes into the item words below.
    const size_t firstRow = armourRows.size();
    for (int32_t position : {0, 1}) {
        SArmorPrototype row;
        row.name = "test armour " + std::to_string(position);
        row.itemClass = position;
        armourRows.push_back(row);
    }
    // Registers the item in the client world's own manager and stores the word that the companion
    // is later expected to show for it.
    auto make = [this](ETypeID kind, int32_t itemKey, int32_t recordWord) {
        auto* item = dynamic_cast<CItem*>(world.GetItemManager()->RegisterInstant(kind, itemKey));
        EXPECT_NE(item, nullptr);
        item->savedValue = recordWord;
        item->wear.condition = 1.0f;
        return item;
    };
    // An armour word holds the row index in its upper 16 bits. If the table had 3 rows before, the
    // helm is 3 << 16 = 196608 and the plate, one row further, 4 << 16 = 262144.
    const int32_t helmWord = static_cast<int32_t>(firstRow) << 16;
    const int32_t plateWord = static_cast<int32_t>(firstRow + 1) << 16;
    const int32_t swordWord = 0x00000001;
    struct SCase {
        bool allArmour;
        int32_t headPiece;
    };
    // The weapon and the plate are expected in both cases. The head slot alone differs: -1 without
    // all armour, the helm's word with it.
    for (const SCase& c : {SCase{false, -1}, SCase{true, helmWord}}) {
        // Fresh items each time: the member object lets go of its items when it leaves.
        const int32_t firstKey = c.allArmour ? 710 : 700;
        std::vector<CPartyMember> members(1);
        members[0].unitKey = c.allArmour ? 41 : 40;
        members[0].weapons = {make(itemkind::kWeapon, firstKey, swordWord)};
        members[0].armor = {make(itemkind::kArmor, firstKey + 1, helmWord),
                            make(itemkind::kArmor, firstKey + 2, plateWord)};
        ASSERT_EQ(world.AddMemberObjects(members, c.allArmour), 1);
        auto* hero = dynamic_cast<CUnit*>(world.FindObject(members[0].unitKey));
        ASSERT_NE(hero, nullptr);
        const auto* half = dynamic_cast<const CUnitClientSpecific*>(hero->GetUnitSpecific());
        ASSERT_NE(half, nullptr);
        EXPECT_EQ(half->GetWeapons()[0], swordWord) << c.allArmour;
        EXPECT_EQ(half->GetArmour()[0], c.headPiece) << c.allArmour;
        EXPECT_EQ(half->GetArmour()[1], plateWord) << c.allArmour;
        world.RemoveMemberObjects(members);
    }
    // Puts the shared table back to its former size, so that later tests do not find the two added
    // rows.
    armourRows.resize(firstRow);
}

// ---- Item and spell instances ----

// The server's side of the instances: its own managers, outside any world.
class WorldClientInstancesTest : public WorldClientQuestsTest {
protected:
    void SetUp() override {
        WorldClientQuestsTest::SetUp();
        serverSpells.Create();
        serverItems.Create();
    }
    // Takes things down in the reverse order of SetUp, with the client world last.
    void TearDown() override {
        serverItems.Destroy();
        serverSpells.Destroy();
        WorldClientQuestsTest::TearDown();
    }

    // Gives null when the manager does not make the item under this kind and key, so callers
    // assert on the result before using it.
    CItem* ServerItem(int32_t itemKey, int32_t count, ETypeID itemKind = itemkind::kLoot) {
        auto* item = dynamic_cast<CItem*>(serverItems.RegisterInstant(itemKind, itemKey));
        if (item)
            item->count = count;
        return item;
    }
    CSpell* ServerSpell(int32_t spellKey) {
        return dynamic_cast<CSpell*>(serverSpells.RegisterInstant(CSpell::kKind, spellKey));
    }
    CItemManager& Items() { return *world.GetItemManager(); }
    CSpellManager& Spells() { return *world.GetSpellManager(); }
    // A key that is not there gives null, as does an instance that is not an item, because
    // dynamic_cast passes a null pointer through.
    CItem* ClientItem(int32_t itemKey) { return dynamic_cast<CItem*>(Items().FindInstant(itemKey)); }

    // These managers have their own keys, apart from the client world's. The same number can be
    // registered on both sides, which lets a test compare what was sent with what arrived.
    CSpellManager serverSpells;
    CItemManager serverItems;
};

TEST_F(WorldClientInstancesTest, ChangedInstancesAreMadeHeldAndReplacedByKey) {
    CSpell* spell = ServerSpell(5);
    CItem* item = ServerItem(900, 4);
    ASSERT_NE(spell, nullptr);
    ASSERT_NE(item, nullptr);
    CMemoryStream stream;
    WriteChangedInstances({spell}, {item}, stream);
    ASSERT_TRUE(world.UpdateItemsAndSpells(stream));
    CItem* made = ClientItem(900);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->count, 4);
    EXPECT_EQ(made->refCount, 1) << "the client world holds what it was sent";
    ASSERT_NE(Spells().FindInstant(5), nullptr);

    // The same key again: read over in place, so that holders see the new state.
    item->count = 2;
    // Empties the stream for reuse, so that the next list does not follow the bytes of the one
    // already read.
    stream.SetSize(0);
    WriteChangedInstances({}, {item}, stream);
    ASSERT_TRUE(world.UpdateItemsAndSpells(stream));
    EXPECT_EQ(ClientItem(900), made);
    EXPECT_EQ(made->count, 2);
    // Reading an instance again adds no second hold; otherwise each update would raise the count.
    EXPECT_EQ(made->refCount, 1);

    // The key under another kind: the old instance goes, a new one comes.
    serverItems.ReleaseInstance(item);
    // Key 900 had to be released first to be free for another kind. The old client pointer is not
    // used after this update, and the new instance is told by its kind.
    CItem* quest = ServerItem(900, 1, itemkind::kQuestItem);
    ASSERT_NE(quest, nullptr);
    stream.SetSize(0);
    WriteChangedInstances({}, {quest}, stream);
    ASSERT_TRUE(world.UpdateItemsAndSpells(stream));
    ASSERT_NE(ClientItem(900), nullptr);
    EXPECT_EQ(ClientItem(900)->GetKind(), itemkind::kQuestItem);
}

TEST_F(WorldClientInstancesTest, ADamagedChangeListStopsAndKeepsWhatWasRead) {
    CItem* first = ServerItem(901, 3);
    ASSERT_NE(first, nullptr);
    CMemoryStream good;
    WriteChangedInstances({}, {first}, good);
    // The good bytes without the item list's end byte.
    const std::vector<uint8_t> head(good.GetBuffer(), good.GetBuffer() + good.GetLength() - 1);

    // Each row's stream is one complete item entry followed by this tail, so the damage always
    // comes after something was read. The last field is a piece of the expected log text.
    struct SRow {
        const char* name;
        std::vector<uint8_t> tail;
        const char* logged;
    };
    // Builds an entry's fixed fields: marker, key, kind and a closing zero. No state follows, so
    // an entry with a usable key and kind fails when its state is read.
    auto entry = [](uint8_t marker, int32_t entryKey, int32_t kindCode) {
        CMemoryStream bytes;
        bytes.WriteUInt8(marker);
        bytes.WriteInt32(entryKey);
        bytes.WriteInt32(kindCode);
        bytes.WriteInt32(0);
        return std::vector<uint8_t>(bytes.GetBuffer(), bytes.GetBuffer() + bytes.GetLength());
    };
    // 0x2222 is 8738 in decimal, the form in which the log names it. EntryCutShort ends inside the
    // key, after the marker and two more bytes.
    const SRow rows[] = {
        {"NoEnd", {}, "the list has no end"},
        {"EntryCutShort", {1, 7, 0}, "an entry cut short"},
        {"KindNoManagerMakes", entry(1, 902, 0x2222), "kind 8738 cannot be made"},
        {"ASpellKindAmongTheItems", entry(1, 902, CSpell::kKind), "cannot be made"},
        {"NegativeKey", entry(1, -1, itemkind::kLoot), "key -1"},
        {"StateCutShort", entry(1, 902, itemkind::kLoot), "the state of key 902"},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CMemoryStream stream;
        stream.Write(head.data(), static_cast<int32_t>(head.size()));
        // The NoEnd row has no tail, and data() of an empty vector may be null, so nothing is
        // written for it.
        if (!row.tail.empty())
            stream.Write(row.tail.data(), static_cast<int32_t>(row.tail.size()));
        CLogCapture log;
        SetLogFilter(LogCategoryNet);
        EXPECT_FALSE(world.UpdateItemsAndSpells(stream));
        EXPECT_NE(Joined(log).find(row.logged), std::string::npos) << Joined(log);
        // The rows share one world, so from the second row on item 901 is already there and is
        // read over in place.
        ASSERT_NE(ClientItem(901), nullptr) << "the entry read before the damage stays";
        EXPECT_EQ(ClientItem(901)->count, 3);
        EXPECT_EQ(Items().FindInstant(902), nullptr) << "nothing half-made stays";
    }
}

TEST_F(WorldClientInstancesTest, TheWholeListsReplaceEveryInstance) {
    // Registered directly on the client side and absent from the server's managers, so it has to
    // disappear when the whole lists are loaded.
    CItem* old = dynamic_cast<CItem*>(Items().RegisterInstant(itemkind::kLoot, 950));
    ASSERT_NE(old, nullptr);
    ASSERT_NE(ServerSpell(6), nullptr);
    CItem* sent = ServerItem(951, 7);
    ASSERT_NE(sent, nullptr);
    CMemoryStream stream;
    WriteWholeInstances(serverSpells, serverItems, stream);
    ASSERT_TRUE(world.LoadItemsAndSpells(stream));
    EXPECT_EQ(Items().FindInstant(950), nullptr);
    ASSERT_NE(ClientItem(951), nullptr);
    EXPECT_EQ(ClientItem(951)->count, 7);
    EXPECT_EQ(ClientItem(951)->refCount, 1);
    ASSERT_NE(Spells().FindInstant(6), nullptr);

    // An empty stream only lets go of everything.
    CMemoryStream empty;
    // No bytes at all counts as success, unlike a list that breaks off partway, and leaves both
    // managers empty.
    EXPECT_TRUE(world.LoadItemsAndSpells(empty));
    EXPECT_EQ(Items().GetCount(), 0);
    EXPECT_EQ(Spells().GetCount(), 0);
}

TEST_F(WorldClientInstancesTest, DamagedWholeListsAreRefusedAndLogged) {
    ASSERT_NE(ServerItem(960, 2), nullptr);
    CMemoryStream good;
    WriteWholeInstances(serverSpells, serverItems, good);
    const std::vector<uint8_t> bytes(good.GetBuffer(), good.GetBuffer() + good.GetLength());

    // A whole list begins with the number of spells. The rows below append whatever entries they
    // need after it.
    auto withCount = [](int32_t spellCount) {
        CMemoryStream stream;
        stream.WriteInt32(spellCount);
        return stream;
    };
    struct SRow {
        const char* name;
        std::vector<uint8_t> data;
    };
    std::vector<SRow> rows;
    {
        // A count far beyond the bytes left ends at the bytes, not at the count.
        CMemoryStream huge = withCount(0x7fffffff);
        huge.WriteInt32(1);
        rows.push_back({"HugeCount", std::vector<uint8_t>(huge.GetBuffer(), huge.GetBuffer() + huge.GetLength())});
        // Here the count of 1 is right and the entry has its key and kind, so the refusal comes
        // from the kind and not from missing bytes.
        CMemoryStream kind = withCount(1);
        kind.WriteInt32(3);
        kind.WriteInt32(0x2222);
        kind.WriteInt32(0);
        rows.push_back(
            {"KindNoManagerMakes", std::vector<uint8_t>(kind.GetBuffer(), kind.GetBuffer() + kind.GetLength())});
    }
    // Starts from a good stream and drops its last three bytes, so the counts and the early
    // entries still read well and the damage shows up at the very end.
    rows.push_back({"StatesCutShort", std::vector<uint8_t>(bytes.begin(), bytes.end() - 3)});
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CMemoryStream stream;
        stream.Write(row.data.data(), static_cast<int32_t>(row.data.size()));
        CLogCapture log;
        SetLogFilter(LogCategoryNet);
        EXPECT_FALSE(world.LoadItemsAndSpells(stream));
        EXPECT_NE(Joined(log).find("Instances refused"), std::string::npos) << Joined(log);
        // A refused load leaves no spells behind, even when the list had promised some.
        EXPECT_EQ(Spells().GetCount(), 0);
    }
}

} // namespace
