/*
 * Runs the map-object manager under gtest: creation by kind code, companion requests, animation
 * lookups, turning a unit prototype into vitals and stats, and equipping a unit from it.
 * Subclasses with recording overrides replace units, trees, items and companions, so a test can
 * compare the calls it provoked, in order, with a table. The main fixtures build on each other:
 * one loads the demo unit and perk databases, the next adds a world and a recording factory, the
 * last adds spells and items. Those databases are global and edited in place, so the fixtures
 * reload them around their tests.
 */
#include "world/MapObjectManager.h"

#include "app/LogChannel.h"
#include "core/ByteReader.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/SpellDatabase.h"
#include "models/AnimationDatabase.h"
#include "models/AnimationSystem2.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitStats.h"
#include "tests/support/AnimationDatabaseWriter.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"
#include "world/MapObjectServer.h"
#include "world/ServerSpecificManager.h"
#include "world/Unit.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A companion manager that records every kind asked of it and makes a bare
// companion that no object accepts.
class CBareCompanion : public CBaseObject {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CBareCompanion"; }
    EClassId GetClassId() const override { return EClassId::MapObjectClientSpecific; }
};

// The request is noted before the base class handles it, so the log also keeps requests whose
// companion is later turned down. Registration itself still runs in CBaseManager, which is what
// makes GetCount() meaningful in the companion test.
class CRecordingSpecificManager : public CBaseManager {
public:
    const char* GetClassName() const override { return "CRecordingSpecificManager"; }
    EClassId GetClassId() const override { return EClassId::ClientSpecificManager; }
    CBaseObject* CreateInstant(ETypeID /*kindCode*/) override { return new CBareCompanion; }
    CBaseObject* RegisterInstant(ETypeID kindCode, int32_t wantedKey = -1) override {
        asked.push_back(kindCode);
        return CBaseManager::RegisterInstant(kindCode, wantedKey);
    }
    std::vector<ETypeID> asked;
};

// The real item manager, recording the texts it is asked for and refusing one.
class CRecordingItemManager : public CItemManager {
public:
    // The text is logged before the refusal is checked, so a refused item still shows up in
    // `asked`. A refusal looks to the caller just like a failed creation: a null pointer.
    CItem* CreateItemFromText(const std::string& text) override {
        asked.push_back(text);
        return Keep(text == refuse ? nullptr : CItemManager::CreateItemFromText(text));
    }
    CItem* CreateSpellContainer(const std::string& text, CSpellManager* spellManager) override {
        // The "spell " prefix exists only in the log, to tell spell containers from plain items.
        // `refuse` is compared with the bare text, so a test that wants this call to fail sets
        // "firearrow", not "spell firearrow".
        asked.push_back("spell " + text);
        return Keep(text == refuse ? nullptr : CItemManager::CreateSpellContainer(text, spellManager));
    }
    std::vector<std::string> asked;
    std::string refuse;
    // Holds successes only, so its indexes follow the order of `asked` only while nothing was
    // refused. The pointers are not owned here; they must not be used after the manager has been
    // destroyed.
    std::vector<CItem*> made;

private:
    CItem* Keep(CItem* item) {
        if (item)
            made.push_back(item);
        return item;
    }
};

// A unit that records what the prototype operations hand it.
class CRecordingUnit : public CUnit {
public:
    // The setters keep a copy and do not forward to CUnit, so the unit's own packed blocks stay as
    // they were. A test on those blocks therefore has to go through a path that does not end in
    // these overrides.
    void SetStats(const CUnitStats& newStats) override {
        gotStats = newStats;
        ++statsCalls;
    }
    void SetVitals(const CUnitVitals& newVitals) override {
        gotVitals = newVitals;
        ++vitalsCalls;
    }
    // Only the `full` argument is stored and nothing is recalculated, so values captured by the
    // setters cannot be changed by this call. Comparing the whole vector checks both the number of
    // calls and their arguments.
    int RecalculateStats(bool full) override {
        recalculated.push_back(full);
        return 1;
    }
    CUnitStats gotStats;
    CUnitVitals gotVitals;
    int statsCalls = 0;
    int vitalsCalls = 0;
    std::vector<bool> recalculated;
};

// Derives straight from CMapObject but reports the class id of a tree. Stats are merely counted,
// because the tests expect a plain object to receive no stats at all; vitals are kept for
// inspection.
class CRecordingTree : public CMapObject {
public:
    const char* GetClassName() const override { return "CRecordingTree"; }
    EClassId GetClassId() const override { return EClassId::Tree; }
    void SetStats(const CUnitStats& /*newStats*/) override { ++statsCalls; }
    void SetVitals(const CUnitVitals& newVitals) override {
        gotVitals = newVitals;
        ++vitalsCalls;
    }
    int RecalculateStats(bool full) override {
        recalculated.push_back(full);
        return 1;
    }
    CUnitVitals gotVitals;
    int statsCalls = 0;
    int vitalsCalls = 0;
    std::vector<bool> recalculated;
};

// The real factory, except that units and trees record what they are given.
class CRecordingObjectManager : public CMapObjectManager {
public:
    // Tests reach the recorders through RegisterInstant, which asks this override for the object.
    // The kinds from kHumanoidKind to kMonsterKind share one recorder class, so
    // New<CRecordingUnit> works for both 50 and 51; other kinds still come from the real factory.
    CBaseObject* CreateInstant(ETypeID kindCode) override {
        if (kindCode >= kHumanoidKind && kindCode <= kMonsterKind)
            return new CRecordingUnit;
        if (kindCode == kTreeKind)
            return new CRecordingTree;
        return CMapObjectManager::CreateInstant(kindCode);
    }
};

// A world with flat ground at height zero, so no terrain data is needed. It also opens two points
// for the tests: the specific manager can be replaced, and the item manager can be redirected.
class CTestWorld : public CWorld {
public:
    float GetTerrainHeight(float, float) override { return 0.0f; }
    float GetSurfaceHeight(float, float) override { return 0.0f; }
    float GetWalkHeight(float, float) override { return 0.0f; }
    float GetSurfaceWalkHeight(float, float) override { return 0.0f; }
    const char* GetClassName() const override { return "CTestWorld"; }
    EClassId GetClassId() const override { return EClassId::WorldServer; }
    CItemManager* GetItemManager() override { return testItems ? testItems : CWorld::GetItemManager(); }
    // Ownership moves into the world. A test that wants to look at the manager later has to take a
    // raw pointer before the move and stop using it once the world is destroyed.
    void UseSpecificManager(std::unique_ptr<CBaseManager> manager) { SetSpecificManager(std::move(manager)); }
    // Borrowed, not owned. While it is null, GetItemManager() answers with the world's own
    // manager, so fixtures without items need no setup.
    CItemManager* testItems = nullptr;
};

// The demo units and perks databases, loaded fresh for every test.
class DemoDatabases : public ::testing::Test {
protected:
    void SetUp() override {
        GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
        GetPerkTable().LoadFromBytes(BuildDemoPerks());
    }
    // Reloading undoes edits such as a modelIndex of 99, which would otherwise leak into later
    // tests through the global database. The console sink is cleared because tests install lambdas
    // that capture local variables by reference, and those variables are gone by now.
    void TearDown() override {
        GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
        SetLogConsoleSink({});
    }
    // Gives a writable reference into the global database, found by an exact, case-sensitive name.
    // An edit through it affects every later lookup until the database is loaded again, and the
    // reference should not be kept across such a load. A missing name throws, so a changed demo
    // set shows up as a clear failure.
    static SUnitPrototype& Prototype(const std::string& name) {
        for (SUnitPrototype& p : GetUnitDatabase().prototypes)
            if (p.name == name)
                return p;
        throw std::runtime_error("no demo prototype " + name);
    }
    // Used without Create() or a world: the lookups and fills tested on this fixture need only the
    // global databases.
    CMapObjectManager manager;
};

// ---- Factory and companions ------------------------------------------------

struct SFactoryRow {
    ETypeID kind;
    const char* className; // nullptr: no object
};

class FactoryTable : public ::testing::TestWithParam<SFactoryRow> {};

// CreateInstant gives back an object that is not registered anywhere, so the unique_ptr frees it.
// A row without a class name expects null, and the early return keeps the null pointer away from
// GetClassName().
TEST_P(FactoryTable, CreatesTheClassOfTheKind) {
    CMapObjectManager manager;
    std::unique_ptr<CBaseObject> made(manager.CreateInstant(GetParam().kind));
    if (!GetParam().className) {
        EXPECT_EQ(made, nullptr);
        return;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetClassName(), GetParam().className);
}

// The rows cover both edges of the run of object kinds: 49 and 61 give nothing, 50 and 60 give an
// object. Kind 70 is refused here although objects ask the specific manager for it, and 12302
// shows that the numbers between 12301 and 12304 are not accepted as a range.
INSTANTIATE_TEST_SUITE_P(MapObjectManager, FactoryTable,
                         ::testing::Values(SFactoryRow{49, nullptr}, SFactoryRow{50, "CUnit"}, SFactoryRow{51, "CUnit"},
                                           SFactoryRow{52, "CUnit"}, SFactoryRow{53, "CTree"},
                                           SFactoryRow{54, "CBuilding"}, SFactoryRow{55, "CStone"},
                                           SFactoryRow{56, "CStuffObject"}, SFactoryRow{57, "CFakeUnit"},
                                           SFactoryRow{58, "CTorchObject"}, SFactoryRow{59, "CMagicTrapObject"},
                                           SFactoryRow{60, "CLeverObject"}, SFactoryRow{61, nullptr},
                                           SFactoryRow{70, nullptr}, SFactoryRow{12301, "CAnimationSystem2"},
                                           SFactoryRow{12302, nullptr}, SFactoryRow{12304, "CTrapObject"}));

struct SCompanionRow {
    ETypeID kind;
    std::vector<ETypeID> asked;
};

class CompanionTable : public ::testing::TestWithParam<SCompanionRow> {};

TEST_P(CompanionTable, AsksForTheCompanionsOfTheKindInOrder) {
    CTestWorld world;
    world.Create();
    auto recording = std::make_unique<CRecordingSpecificManager>();
    // Taken before the move, since `recording` is empty afterwards. The world owns the manager
    // from then on, so this pointer is good until world.Destroy().
    CRecordingSpecificManager* companions = recording.get();
    world.UseSpecificManager(std::move(recording));

    CBaseObject* made = world.GetMapObjectManager()->RegisterInstant(GetParam().kind);
    EXPECT_EQ(companions->asked, GetParam().asked);
    // No object takes a bare companion: each went back to the pool.
    EXPECT_EQ(companions->GetCount(), 0);
    // An empty list marks a kind that has no object: registration must answer null without having
    // asked for a companion. For the other rows the object must survive although its companions
    // were all turned down.
    if (GetParam().asked.empty()) {
        EXPECT_EQ(made, nullptr);
    } else {
        auto* object = dynamic_cast<CObject3D*>(made);
        ASSERT_NE(object, nullptr);
        EXPECT_NE(object->GetAnimationSystem(), nullptr);
    }
    world.Destroy();
}

// The vectors are compared element by element, so order counts. Kinds 70 and 71 are the common
// pair; 58 adds 75, and the rows for 50, 52 and 57 add 72. Kind 49 has no object and so asks for
// nothing.
INSTANTIATE_TEST_SUITE_P(MapObjectManager, CompanionTable,
                         ::testing::Values(SCompanionRow{53, {70, 71}}, SCompanionRow{55, {70, 71}},
                                           SCompanionRow{58, {70, 71, 75}}, SCompanionRow{50, {70, 71, 72}},
                                           SCompanionRow{52, {70, 71, 72}}, SCompanionRow{57, {70, 71, 72}},
                                           SCompanionRow{12304, {70, 71}}, SCompanionRow{49, {}}));

// The counterpart of the bare-companion case: with the real server manager the tree keeps both
// companions it asked for, so the count stays at 2 instead of falling back to 0. The object must
// also be found in the world under its own key.
TEST(MapObjectManagerWorld, ObjectInTheServerWorldHoldsItsServerCompanions) {
    CTestWorld world;
    world.Create();
    world.UseSpecificManager(std::make_unique<CServerSpecificManager>());
    auto* tree = dynamic_cast<CMapObject*>(world.GetMapObjectManager()->RegisterInstant(53));
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(tree->GetSpecific3D(), nullptr);
    EXPECT_NE(tree->GetServerSpecific(), nullptr);
    EXPECT_EQ(world.GetObjectByKey(tree->GetKey()), tree);
    EXPECT_EQ(world.GetSpecificManager()->GetCount(), 2);
    world.Destroy();
}

TEST(MapObjectManagerWorld, AttachesTheDatabaseArchiveOnlyWhenItExists) {
    CTempDir dir;
    // ResourcesPath is global, so the old value is put back at the end; otherwise later tests
    // would look into a temporary directory that no longer exists.
    const std::string saved = ResourcesPath;
    ResourcesPath = dir.Path().string() + "/";
    CMapObjectManager without;
    EXPECT_EQ(without.Create(), 1);
    EXPECT_EQ(without.GetResourceCount(), 0u);

    // The archive is written only after the first manager has run Create(), so that one saw an
    // empty directory. Create() answers 1 in both cases: a missing archive is no error, and only
    // the resource count tells the two apart.
    CResourceArchiveWriter writer;
    writer.Add("human.adb", WriteAnimationDatabase({{"idle", 0, 100}}));
    dir.WriteFile("database.res", writer.Build());
    CMapObjectManager with;
    EXPECT_EQ(with.Create(), 1);
    EXPECT_EQ(with.GetResourceCount(), 1u);
    EXPECT_NE(with.FindAnimationByName("human", "idle"), nullptr);
    ResourcesPath = saved;
}

// ---- Animation lookups -------------------------------------------------------

class AnimationLookup : public ::testing::Test {
protected:
    // The order of the entries matters: Walk_Sword stands before walk, so a lookup that ignored
    // the low bits would return the wrong one for the plain walk code.
    void SetUp() override {
        CResourceArchiveWriter writer;
        writer.Add("human.adb", WriteAnimationDatabase({{"Walk_Sword", 0x00400001u, 100},
                                                        {"walk", 0x00400000u, 100},
                                                        {"stand", 0u, 100},
                                                        {"walk_two", 0x00400003u, 100}}));
        auto broken = WriteAnimationDatabase({{"idle", 0, 100}});
        // Overwriting the 32-bit field at offset 4 with 1000 spoils this one database while the
        // archive around it stays readable, so human.adb can still be searched in the same tests.
        bytes::StoreU32(broken.data() + 4, 1000);
        writer.Add("orc.adb", broken);
        archive = dir.WriteFile("database.res", writer.Build());
        manager.AttachResource(archive.string());
    }
    CTempDir dir;
    std::filesystem::path archive;
    CMapObjectManager manager;
};

// Matching is neither plain equality nor a simple subset test. 0x00400002 finds walk_two, whose
// code is 0x00400003, because they share a low bit. 0x00400000 skips Walk_Sword, which comes
// first, and finds walk, whose low bits are also zero. 0x00400001 fits both Walk_Sword and
// walk_two, and the earlier one wins.
TEST_F(AnimationLookup, FindsTheFirstEntryWhoseCodeMatches) {
    const struct {
        uint32_t code;
        const char* expected;
    } rows[] = {{0x00400001u, "Walk_Sword"},
                {0x00400002u, "walk_two"},
                {0x00400000u, "walk"},
                {0u, "stand"},
                {0x00800000u, nullptr}};
    for (const auto& row : rows) {
        const SAnimationEntry* found = manager.FindAnimation("human", row.code);
        if (!row.expected) {
            EXPECT_EQ(found, nullptr) << std::hex << row.code;
        } else {
            ASSERT_NE(found, nullptr) << std::hex << row.code;
            EXPECT_EQ(found->name, row.expected);
        }
    }
}

TEST_F(AnimationLookup, FindsByNameIgnoringCase) {
    const SAnimationEntry* found = manager.FindAnimationByName("human", "walk_sword");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->code, 0x00400001u);
    EXPECT_EQ(manager.FindAnimationByName("human", "run"), nullptr);
}

// Two different failures with the same null answer. The absent wolf database stays silent, while
// the spoiled orc database writes a line. It is asked for twice yet reported once, so the failed
// load has to be remembered rather than repeated.
TEST_F(AnimationLookup, MissingOrDamagedDatabaseAnswersNull) {
    std::vector<std::string> console;
    SetLogConsoleSink([&](const std::string& text) { console.push_back(text); });
    EXPECT_EQ(manager.FindAnimation("wolf", 0), nullptr);
    EXPECT_EQ(manager.FindAnimationByName("wolf", "walk"), nullptr);
    EXPECT_EQ(manager.FindAnimation("orc", 0), nullptr);
    EXPECT_EQ(manager.FindAnimationByName("orc", "idle"), nullptr);
    SetLogConsoleSink({});
    // The damaged one is reported once, naming the entry.
    ASSERT_EQ(console.size(), 1u);
    EXPECT_NE(console[0].find("orc.adb"), std::string::npos);
}

// ---- Prototype lookups --------------------------------------------------------

TEST_F(DemoDatabases, KindCodeOfThePrototypesModel) {
    EXPECT_EQ(manager.GetKindCode("Aldren"), 50);
    EXPECT_EQ(manager.GetKindCode("grey_wolf"), 51);
    EXPECT_EQ(manager.GetKindCode("cave_bat"), 52);
    EXPECT_EQ(manager.GetKindCode("nobody"), 51);
    EXPECT_EQ(manager.GetKindCode("aldren"), 51);
    Prototype("cave_bat").modelIndex = 99;
    EXPECT_EQ(manager.GetKindCode("cave_bat"), 51);
}

// The outputs start with "old" to show that they are replaced, not appended to. The text "none"
// for the second weapon is passed on unchanged; giving it a meaning is left to the equipping code.
// An unknown name is fatal here, unlike in GetKindCode.
TEST_F(DemoDatabases, PrototypeItemsAreCopied) {
    std::vector<std::string> armour{"old"};
    std::string weapon = "old";
    std::string second = "old";
    std::vector<std::string> spells;
    manager.GetPrototypeItems("Aldren", armour, weapon, second, spells);
    EXPECT_EQ(armour, (std::vector<std::string>{"leather_jacket.leather", "leather_boots.leather"}));
    EXPECT_EQ(weapon, "short_sword.iron");
    EXPECT_EQ(second, "none");
    EXPECT_EQ(spells, std::vector<std::string>{"firearrow"});
    EXPECT_EQ(FatalTextOf([&] { manager.GetPrototypeItems("nobody", armour, weapon, second, spells); }),
              "Can't find prototype \"nobody\".\n");
}

// ---- Defaults ------------------------------------------------------------------

TEST_F(DemoDatabases, MapObjectDefaultsFillOnlyTheVitals) {
    CUnitVitals vitals;
    vitals.Clear();
    vitals.regenCounter = 7;
    EXPECT_EQ(manager.FillDefaults(&vitals, nullptr), 1);
    EXPECT_EQ(vitals.health, 1000.0f);
    EXPECT_EQ(vitals.maxHealth, 1000.0f);
    EXPECT_EQ(vitals.healthRegen, 10.0f);
    EXPECT_EQ(vitals.mana, 1000.0f);
    EXPECT_EQ(vitals.manaRegen, 10.0f);
    for (const CUnitVitals::SProtection& pair : vitals.protection) {
        EXPECT_EQ(pair.base, 100.0f);
        EXPECT_EQ(pair.current, 100.0f);
    }
    EXPECT_EQ(vitals.regenCounter, 7);
}

// With a stats block present only that block is filled; health stays at the 0 left by Clear(). The
// experience and the armour layer are dirtied first, so the zeros checked below prove that the old
// contents were overwritten.
TEST_F(DemoDatabases, UnitDefaultsLeaveTheVitalsAlone) {
    CUnitVitals vitals;
    vitals.Clear();
    CUnitStats stats;
    stats.Reset();
    stats.experience = 50.0f;
    stats.bodyParts[2].layers[1].layerState = 3;
    stats.bodyParts[2].layers[1].protection[4] = 9.0f;
    EXPECT_EQ(manager.FillDefaults(&vitals, &stats), 1);
    EXPECT_EQ(vitals.health, 0.0f);
    EXPECT_EQ(stats.experience, 0.0f);
    EXPECT_EQ(stats.strengthBase, 50.0f);
    EXPECT_EQ(stats.speedBase, 0.2f);
    EXPECT_EQ(stats.attackSpeedBase, 1.0f);
    EXPECT_EQ(stats.poseSpeeds[3], 0.13333334f);
    EXPECT_EQ(stats.exposure[5], 100.0f);
    for (const CUnitStats::CBodyPart& part : stats.bodyParts) {
        EXPECT_EQ(part.partClass, 1);
        EXPECT_EQ(part.state, 3);
        EXPECT_EQ(part.maxHealth, 100.0f);
    }
    EXPECT_EQ(stats.bodyParts[2].layers[1].layerState, 0);
    EXPECT_EQ(stats.bodyParts[2].layers[1].protection[4], 0.0f);
}

// ---- Filling from a prototype ------------------------------------------------------

TEST_F(DemoDatabases, PrototypeWithoutSheetTakesItsAttributesFromHealthAndMana) {
    CUnitVitals vitals;
    CUnitStats stats;
    ASSERT_EQ(manager.FillFromPrototype(&vitals, &stats, "grey_wolf"), 1);
    // Health 90 and mana 30.
    EXPECT_FLOAT_EQ(stats.strengthBase, 30.0f);
    EXPECT_FLOAT_EQ(stats.strength, 30.0f);
    EXPECT_FLOAT_EQ(stats.dexterityBase, 10.0f);
    EXPECT_EQ(stats.intelligenceBase, 25.0f);
    EXPECT_EQ(stats.attackSpeedBase, 15.0f);
    EXPECT_EQ(stats.speedBase, 1.0f) << "the prototype's speed, not the default";
    EXPECT_EQ(stats.attackSpeed, 0.0f);

    EXPECT_EQ(vitals.health, 90.0f);
    EXPECT_EQ(vitals.maxHealth, 90.0f);
    EXPECT_EQ(vitals.mana, 30.0f);
    EXPECT_EQ(vitals.healthRegen, 0.001f);
    EXPECT_EQ(vitals.manaRegen, 0.02f);
    EXPECT_EQ(stats.fixedMaxHealth, 90.0f);
    EXPECT_EQ(vitals.protection[3].base, 1.0f);
    EXPECT_EQ(vitals.protection[3].current, 1.0f);

    // Skills: every one at skillLevel 10, science and stealing from the
    // special level (0), taming 20, the magic schools from their levels (0).
    EXPECT_EQ(stats.skills, (std::array<uint8_t, 8>{10, 10, 10, 0, 0, 0, 10, 10}));
    EXPECT_EQ(stats.specialSkills, (std::array<uint8_t, 3>{0, 0, 20}));

    // The wolf's model: a 200 degree view, pass classes 1 and 2.
    EXPECT_FLOAT_EQ(stats.sightCone, static_cast<float>(std::cos(100.0 * 3.14159265358979323846 / 180.0)));
    // The cosine of a right angle in double precision is about 6.12e-17, not zero. The narrow
    // tolerance pins down that the calculation runs in double and is rounded to float only at the
    // end; a float calculation would be off by far more.
    EXPECT_NE(stats.secondCone, 0.0f);
    EXPECT_NEAR(stats.secondCone, 6.1e-17f, 1e-18f);
    EXPECT_EQ(stats.passClassStand, 1);
    EXPECT_EQ(stats.passClassLie, 2);
    EXPECT_EQ(stats.passClassCrawl, 2);
    EXPECT_EQ(stats.modelValue, 1.5f);
    EXPECT_EQ(stats.naturalAttackClass, 7);
    EXPECT_EQ(stats.naturalDamageShares[0], 1.0f);
    EXPECT_EQ(stats.experience, 0.0f);

    // Head (vulnerable to kind 0) and legs (class 3), all sound.
    EXPECT_EQ(stats.bodyParts[0].vulnerableKinds, 0x1u);
    EXPECT_EQ(stats.bodyParts[4].partClass, 3);
    EXPECT_EQ(stats.bodyParts[1].healthShare, 0.45f);
    for (const CUnitStats::CBodyPart& part : stats.bodyParts)
        EXPECT_EQ(part.state, 3);
}

// The bat's last two parts carry no health share and so get state 0, while part 3 has the state 3
// that marks a sound part. Code that walks the parts must allow for such gaps.
TEST_F(DemoDatabases, PartWithoutHealthShareIsAbsent) {
    CUnitVitals vitals;
    CUnitStats stats;
    ASSERT_EQ(manager.FillFromPrototype(&vitals, &stats, "cave_bat"), 1);
    EXPECT_EQ(stats.bodyParts[3].state, 3);
    EXPECT_EQ(stats.bodyParts[4].state, 0);
    EXPECT_EQ(stats.bodyParts[5].state, 0);
    EXPECT_EQ(stats.movementType, 1);
}

// With a sheet the attributes come from its own numbers and not from health and mana. Intelligence
// 30 lies above 25, so the 100 experience grows; spent equals total, meaning nothing is left to
// distribute.
TEST_F(DemoDatabases, CharacterSheetGivesAttributesSkillsExperienceAndPerks) {
    CUnitVitals vitals;
    CUnitStats stats;
    ASSERT_EQ(manager.FillFromPrototype(&vitals, &stats, "Aldren"), 1);
    EXPECT_EQ(stats.strengthBase, 40.0f);
    EXPECT_EQ(stats.dexterity, 35.0f);
    EXPECT_EQ(stats.intelligenceBase, 30.0f);
    EXPECT_EQ(stats.attackSpeedBase, 17.5f);
    EXPECT_EQ(stats.skills, (std::array<uint8_t, 8>{20, 10, 5, 10, 0, 0, 5, 5}));
    EXPECT_EQ(stats.specialSkills, (std::array<uint8_t, 3>{5, 5, 0}));
    // 100 experience scaled by the intelligence above 25, all of it spent.
    EXPECT_GT(stats.experience, 100.0f);
    EXPECT_EQ(stats.spentExperience, stats.experience);
    const CPerkTable& perks = GetPerkTable();
    EXPECT_EQ(stats.perkLevels[0], 1);  // Swordsman
    EXPECT_EQ(stats.perkLevels[16], 1); // Thick Skin
    EXPECT_NE(perks.FindPerk("Swordsman 1"), nullptr);
}

// The return value depends on the name first and the blocks second. A known prototype needs both
// blocks and answers 0, writing nothing, if one is null. An unknown one never gets that far: it
// falls back to the defaults and answers 1, even with a null stats pointer.
TEST_F(DemoDatabases, UnknownPrototypeGivesTheDefaultsAndMissingBlocksAnswerZero) {
    CUnitVitals vitals;
    vitals.Clear();
    CUnitStats stats;
    stats.Reset();
    EXPECT_EQ(manager.FillFromPrototype(&vitals, &stats, "nobody"), 1);
    EXPECT_EQ(stats.strengthBase, 50.0f);
    EXPECT_EQ(vitals.health, 0.0f);

    CUnitVitals untouched;
    untouched.health = 5.0f;
    EXPECT_EQ(manager.FillFromPrototype(&untouched, nullptr, "grey_wolf"), 0);
    EXPECT_EQ(manager.FillFromPrototype(nullptr, &stats, "grey_wolf"), 0);
    EXPECT_EQ(untouched.health, 5.0f);
    // Without characteristics an unknown prototype gives the map-object defaults.
    EXPECT_EQ(manager.FillFromPrototype(&untouched, nullptr, "nobody"), 1);
    EXPECT_EQ(untouched.health, 1000.0f);
}

// Links of the data that cannot be followed: each row breaks one, and the
// prototype must then act as an unknown one, with a console line naming it.
struct SBrokenLinkRow {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; each has to
    // find its target through the database it is given.
    void (*breakIt)(CUnitDatabase&);
    const char* mentioned;
};

class BrokenLinks : public DemoDatabases, public ::testing::WithParamInterface<SBrokenLinkRow> {};

TEST_P(BrokenLinks, PrototypeFallsBackToTheDefaults) {
    CUnitDatabase& database = GetUnitDatabase();
    GetParam().breakIt(database);
    std::string console;
    SetLogConsoleSink([&](const std::string& text) { console += text; });

    CUnitVitals vitals;
    vitals.Clear();
    CUnitStats stats;
    // The fill still answers 1, so the return value does not reveal the broken link. Strength
    // does: 50 is the default, while an intact wolf gives 30.
    EXPECT_EQ(manager.FillFromPrototype(&vitals, &stats, "grey_wolf"), 1);
    EXPECT_EQ(stats.strengthBase, 50.0f);
    EXPECT_NE(console.find(GetParam().mentioned), std::string::npos) << console;

    // A new hero has no fallback to defaults: the same broken link that only costs a console line
    // above ends in a fatal error here.
    CUnitStats hero;
    EXPECT_EQ(FatalTextOf([&] { manager.FillHeroStats(hero, "grey_wolf"); }),
              "Can't use prototype \"grey_wolf\" for new HERO: its model or a body-part type is missing.\n");
}

INSTANTIATE_TEST_SUITE_P(
    MapObjectManager, BrokenLinks,
    ::testing::Values(SBrokenLinkRow{"ModelIndexPastTheTable",
                                     [](CUnitDatabase& d) {
                                         for (SUnitPrototype& p : d.prototypes)
                                             if (p.name == "grey_wolf")
                                                 p.modelIndex = 1000;
                                     },
                                     "\"wolf\""},
                      SBrokenLinkRow{"NegativeModelIndex",
                                     [](CUnitDatabase& d) {
                                         for (SUnitPrototype& p : d.prototypes)
                                             if (p.name == "grey_wolf")
                                                 p.modelIndex = -7;
                                     },
                                     "\"wolf\""},
                      SBrokenLinkRow{"UnknownModelName",
                                     [](CUnitDatabase& d) {
                                         for (SUnitPrototype& p : d.prototypes)
                                             if (p.name == "grey_wolf")
                                                 p.modelName = "werewolf";
                                         // Without reindexing, the index found for the old name
                                         // would still lead to the wolf model and the changed name
                                         // would have no effect.
                                         d.Reindex();
                                     },
                                     "\"werewolf\""},
                      SBrokenLinkRow{"BodyPartTypeIndexPastTheTable",
                                     [](CUnitDatabase& d) { d.models[1].bodyParts[4].typeIndex = 4000; }, "\"leg\""},
                      SBrokenLinkRow{"UnknownBodyPartTypeName",
                                     [](CUnitDatabase& d) {
                                         d.models[1].bodyParts[0].typeName = "snout";
                                         d.Reindex();
                                     },
                                     "\"snout\""}),
    [](const ::testing::TestParamInfo<SBrokenLinkRow>& row) { return row.param.name; });

// The same bad index that breaks the wolf's leg is harmless here, because part 5 of the bat has no
// health share. The type of an absent part is not looked up, so the prototype's own 30 health
// comes through instead of the defaults.
TEST_F(DemoDatabases, AbsentPartNeedsNoBodyPartType) {
    GetUnitDatabase().models[2].bodyParts[5].typeIndex = 4000;
    CUnitVitals vitals;
    CUnitStats stats;
    ASSERT_EQ(manager.FillFromPrototype(&vitals, &stats, "cave_bat"), 1);
    EXPECT_EQ(vitals.health, 30.0f);
    EXPECT_EQ(stats.bodyParts[5].state, 0);
}

// ---- Prototypes on objects ---------------------------------------------------

class PrototypeOnObjects : public DemoDatabases {
protected:
    // The order matters: the databases come first, then the world, and the object manager last
    // because its Create() is given the world. `objects` is separate from the map-object manager
    // that the world holds itself.
    void SetUp() override {
        DemoDatabases::SetUp();
        world.Create();
        objects.Create(&world);
    }
    // Answers null when the kind gives another class than T, so a test asserts on the result or
    // relies on a kind that it knows to match. The count of 1 marks the object as held by the
    // test.
    template <class T> T* New(ETypeID kindCode) {
        auto* object = dynamic_cast<T*>(objects.RegisterInstant(kindCode));
        if (object)
            object->refCount = 1;
        return object;
    }
    // Declared before `objects`, so it is destroyed after it; the object manager was given a
    // pointer to this world.
    CTestWorld world;
    CRecordingObjectManager objects;
};

// Each block must arrive exactly once, with bit 0 of its reserved word set. Both soundPrototype
// and savedValue end up as 3, the wolf's index in the prototype table.
TEST_F(PrototypeOnObjects, UnitTakesBlocksShapeMorphAndSoundFromThePrototype) {
    CRecordingUnit* unit = New<CRecordingUnit>(51);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(objects.ApplyPrototypeToObject(unit, "grey_wolf"), 1);
    EXPECT_EQ(unit->statsCalls, 1);
    EXPECT_EQ(unit->vitalsCalls, 1);
    EXPECT_EQ(unit->gotVitals.reserved & 1u, 1u);
    EXPECT_EQ(unit->gotStats.reserved0 & 1u, 1u);
    EXPECT_EQ(unit->gotVitals.maxHealth, 90.0f);
    EXPECT_FLOAT_EQ(unit->gotStats.strengthBase, 30.0f);
    EXPECT_EQ(unit->rootOffset.y, -0.4f);
    EXPECT_EQ(unit->rootOffset.x, 0.0f);
    EXPECT_EQ(unit->baseMorph[2], 1.0f);
    EXPECT_EQ(unit->morphParams[0], 0.5f);
    EXPECT_EQ(unit->morphParams[2], 1.0f);
    EXPECT_EQ(unit->soundPrototype, 3);
    EXPECT_EQ(unit->savedValue, 3);
}

// Which defaults arrive depends on the class: the unit gets stats and no vitals, the tree vitals
// and no stats. Both are followed by one RecalculateStats(false). The 9 stored beforehand shows
// that a remembered index is reset to 0, not left behind.
TEST_F(PrototypeOnObjects, UnknownPrototypeGivesTheClassDefaults) {
    CRecordingUnit* unit = New<CRecordingUnit>(50);
    unit->savedValue = 9;
    EXPECT_EQ(objects.ApplyPrototypeToObject(unit, "nobody"), 1);
    EXPECT_EQ(unit->statsCalls, 1);
    EXPECT_EQ(unit->vitalsCalls, 0);
    EXPECT_EQ(unit->gotStats.strengthBase, 50.0f);
    EXPECT_EQ(unit->recalculated, std::vector<bool>{false});
    EXPECT_EQ(unit->savedValue, 0);

    CRecordingTree* tree = New<CRecordingTree>(53);
    EXPECT_EQ(objects.ApplyDefaultPrototype(tree), 1);
    EXPECT_EQ(tree->vitalsCalls, 1);
    EXPECT_EQ(tree->statsCalls, 0);
    EXPECT_EQ(tree->gotVitals.health, 1000.0f);
    EXPECT_EQ(tree->recalculated, std::vector<bool>{false});
}

// Applied from outside, a known prototype gives a plain object only its index, 4 for the bat, and
// no vitals. An unknown one would hand it the default vitals instead.
TEST_F(PrototypeOnObjects, PlainObjectOnlyRemembersThePrototypeIndex) {
    CRecordingTree* tree = New<CRecordingTree>(53);
    EXPECT_EQ(objects.ApplyPrototypeToObject(tree, "cave_bat"), 1);
    EXPECT_EQ(tree->vitalsCalls, 0);
    EXPECT_EQ(tree->savedValue, 4);
}

// Here the objects start the work themselves. The recording setters do not forward, so the filled
// packed blocks show that this path writes them directly. The blocks hold whole numbers, hence 90
// rather than 90.0f. For the tree, "none" acts as an unknown prototype and brings back the default
// 1000.
TEST_F(PrototypeOnObjects, ObjectsFillTheirPackedBlocksThroughTheirManager) {
    CRecordingUnit* unit = New<CRecordingUnit>(51);
    unit->ApplyPrototype("grey_wolf");
    EXPECT_EQ(unit->vitals.maxHealth, 90);
    EXPECT_EQ(unit->stats.GetStrength(), 30);
    EXPECT_EQ(unit->stats.GetIntelligence(), 25);

    CRecordingTree* tree = New<CRecordingTree>(53);
    tree->ApplyPrototype("cave_bat");
    EXPECT_EQ(tree->vitals.health, 30);
    tree->ApplyPrototype("none");
    EXPECT_EQ(tree->vitals.health, 1000);
    EXPECT_EQ(tree->vitals.protection[0], 100);
}

// FillFromPrototype leaves some current values at zero, but a hero must be usable at once: speed
// is set and each checked body part starts at its full health. This holds with a sheet (Aldren)
// and without one (the wolf).
TEST_F(DemoDatabases, HeroStatsSetTheCurrentValuesToo) {
    CUnitStats withSheet;
    EXPECT_EQ(manager.FillHeroStats(withSheet, "Aldren"), 1);
    EXPECT_EQ(withSheet.speed, 1.0f);
    EXPECT_EQ(withSheet.strength, 40.0f);
    EXPECT_GT(withSheet.bodyParts[1].maxHealth, 0.0f);
    EXPECT_EQ(withSheet.bodyParts[1].health, withSheet.bodyParts[1].maxHealth);

    CUnitStats withoutSheet;
    EXPECT_EQ(manager.FillHeroStats(withoutSheet, "grey_wolf"), 1);
    EXPECT_FLOAT_EQ(withoutSheet.strength, 30.0f);
    EXPECT_EQ(withoutSheet.speed, 1.0f);
    EXPECT_EQ(withoutSheet.bodyParts[4].health, withoutSheet.bodyParts[4].maxHealth);
    EXPECT_EQ(withoutSheet.perception, withoutSheet.perceptionBase);
    EXPECT_EQ(withoutSheet.exposure[2], 100.0f);

    EXPECT_EQ(FatalTextOf([&] { manager.FillHeroStats(withoutSheet, "nobody"); }),
              "Can't find prototype \"nobody\" for new HERO.\n");
}

// ---- Equipping ---------------------------------------------------------------

class Equipping : public PrototypeOnObjects {
protected:
    // The item manager is created against the world first and only then made visible through
    // testItems, so the world never hands out a manager that is not ready.
    void SetUp() override {
        PrototypeOnObjects::SetUp();
        GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
        GetItemDatabase().LoadFromBytes(BuildDemoItems());
        items.Create(&world);
        world.testItems = &items;
    }
    void TearDown() override {
        // Items give their spells back to the world's spell manager: they go first.
        items.Destroy();
        // `items` belongs to the derived fixture and is destroyed before the world, so a pointer
        // left here would outlive its target.
        world.testItems = nullptr;
        PrototypeOnObjects::TearDown();
    }
    CRecordingItemManager items;
};

// The log fixes the order: armour pieces, then weapons, then spells. The second weapon is "none"
// and leaves no entry, so four requests yield four items, and `made` can be matched to the slots
// by index.
TEST_F(Equipping, HumanoidGetsArmourWeaponAndSpells) {
    CRecordingUnit* unit = New<CRecordingUnit>(50);
    EXPECT_EQ(objects.EquipFromPrototype(unit, "Aldren"), 1);
    EXPECT_EQ(items.asked, (std::vector<std::string>{"leather_jacket.leather", "leather_boots.leather",
                                                     "short_sword.iron", "spell firearrow"}));
    ASSERT_EQ(items.made.size(), 4u);
    EXPECT_EQ(unit->GetArmor(1), items.made[0]) << "a jacket covers the body";
    EXPECT_EQ(unit->GetArmor(6), items.made[1]) << "boots go to the feet";
    EXPECT_EQ(unit->GetWeapon(0), items.made[2]);
    EXPECT_EQ(unit->weaponSlot, 0);
    EXPECT_EQ(unit->GetSpellItem(0), items.made[3]);
    ASSERT_NE(unit->GetSpellItem(0)->GetSpell(), nullptr);
    // The unit has to let go of its items before TearDown destroys the manager that made them.
    unit->RemoveAllItems();
}

// The prototype is the same as in the humanoid case; only the kind, 51 instead of 50, differs.
// Armour and weapons are not even requested, so the decision is made before any item is created.
TEST_F(Equipping, OtherUnitsGetOnlyTheirSpells) {
    CRecordingUnit* unit = New<CRecordingUnit>(51);
    EXPECT_EQ(objects.EquipFromPrototype(unit, "Aldren"), 1);
    EXPECT_EQ(items.asked, std::vector<std::string>{"spell firearrow"});
    EXPECT_EQ(unit->GetWeapon(0), nullptr);
    unit->RemoveAllItems();
}

// Both "none" and an empty text request nothing. The weapon slot follows the main weapon alone:
// "none" with "dagger.iron" creates the dagger but leaves the slot at -1. Texts reach the item
// manager in their original case.
TEST_F(Equipping, WeaponTextsThatMeanNone) {
    const struct {
        const char* weapon;
        const char* second;
        std::vector<std::string> asked;
        int32_t slot;
    } rows[] = {{"none", "none", {}, -1},
                {"", "", {}, -1},
                {"Dagger.Iron", "", {"Dagger.Iron"}, 0},
                {"none", "dagger.iron", {"dagger.iron"}, -1},
                {"axe.iron", "dagger.iron", {"axe.iron", "dagger.iron"}, 0}};
    for (const auto& row : rows) {
        // Each row rewrites the same global prototype, so all the fields that matter are set again
        // every time; TearDown restores the original. The armour is cleared to keep its requests
        // out of the log.
        SUnitPrototype& guard = Prototype("town_guard");
        guard.armour.clear();
        guard.weapon = row.weapon;
        guard.secondWeapon = row.second;
        items.asked.clear();
        CRecordingUnit* unit = New<CRecordingUnit>(50);
        EXPECT_EQ(objects.EquipFromPrototype(unit, "town_guard"), 1);
        EXPECT_EQ(items.asked, row.asked) << row.weapon << "/" << row.second;
        EXPECT_EQ(unit->weaponSlot, row.slot) << row.weapon << "/" << row.second;
        unit->RemoveAllItems();
    }
}

// Equipping stops at the first item that fails, and earlier ones are already on the unit: refusing
// "firearrow" comes after two armour pieces and the sword. Hence the items are removed even after
// the fatal error. Each message names both the item and the prototype.
TEST_F(Equipping, ItemThatCannotBeMadeIsFatal) {
    const struct {
        const char* refuse;
        const char* text;
    } rows[] = {{"leather_boots.leather", "Can't create armor \"leather_boots.leather\" for unit \"Aldren\".\n"},
                {"short_sword.iron", "Can't create weapon \"short_sword.iron\" for unit \"Aldren\".\n"},
                {"firearrow", "Can't create spell \"firearrow\" for unit \"Aldren\".\n"}};
    for (const auto& row : rows) {
        items.refuse = row.refuse;
        CRecordingUnit* unit = New<CRecordingUnit>(50);
        EXPECT_EQ(FatalTextOf([&] { objects.EquipFromPrototype(unit, "Aldren"); }), row.text);
        unit->RemoveAllItems();
    }
    EXPECT_EQ(FatalTextOf([&] { objects.EquipFromPrototype(New<CRecordingUnit>(50), "nobody"); }),
              "Can't find prototype \"nobody\".\n");
}

} // namespace
