/*
 * Tests loading of zone object files into a server world, from the evening-out of morph parameters
 * up to a whole zone change. Many tests fill an SMobFile with records, turn it into bytes with
 * Image(), pass those through the fixture's Load and then look the results up by key in the world.
 * The fixture prepares the global databases, settings and resources before each test and puts the
 * settings back afterwards. Damaged images are made by changing the bytes of a good one, and
 * errors that end the program are observed as text through FatalTextOf. The last tests use the
 * demo zone, first from memory and then from a temporary folder to which WorkPath and
 * ResourcesPath are pointed.
 */
#include "world/MapObjectLoader.h"

#include "app/GameSettings.h"
#include "core/ByteReader.h"
#include "core/ChunkFile.h"
#include "core/FormatError.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "tests/support/AIInfoWriter.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "models/FigureManager.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/ModelWriter.h"
#include "tools/DemoDatabases.h"
#include "core/NamedValues.h"
#include "tools/DemoZone.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectServer.h"
#include "world/StaticObjects.h"
#include "world/Unit.h"
#include "items/ItemDatabase.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "tools/DemoItems.h"
#include "tools/DemoModels.h"
#include "tools/DemoSpells.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;
constexpr uint32_t kRoot = 0x4D4F4230;

// ---- Morph evening -------------------------------------------------------------

CMorphTriple Quantized(const CMorphTriple& t) {
    std::vector<CMorphTriple> out;
    QuantizeMorphParams({t}, out, 2);
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? CMorphTriple{} : out[0];
}

// Components are scaled by 127 and cut toward zero: 0.5 * 127 = 63.5 becomes 63, and -63.5 becomes
// -63 rather than -64. Zero and one come back exactly.
TEST(MorphQuantization, SingleTripleComesBackQuantized) {
    const CMorphTriple q = Quantized({0.5f, 0.0f, 1.0f});
    EXPECT_FLOAT_EQ(q[0], 63.0f / 127.0f);
    EXPECT_FLOAT_EQ(q[1], 0.0f);
    EXPECT_FLOAT_EQ(q[2], 1.0f);
    // Negative values survive the 10-bit key.
    EXPECT_FLOAT_EQ(Quantized({-0.5f, 0.0f, 0.0f})[0], -63.0f / 127.0f);
}

// Two levels leave room for four clusters, but a single point cannot be split further, so two
// inputs give two results. The keys are 0.1 * 127 = 12.7, cut to 12, and 0.9 * 127 = 114.3, cut to
// 114.
TEST(MorphQuantization, TwoObjectsKeepTheirOwnQuantizedTriples) {
    std::vector<CMorphTriple> out;
    QuantizeMorphParams({{0.1f, 0.0f, 0.0f}, {0.9f, 0.0f, 0.0f}}, out, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0][0], 12.0f / 127.0f);
    EXPECT_FLOAT_EQ(out[1][0], 114.0f / 127.0f);
    EXPECT_EQ(NearestRepresentative(out, {0.1f, 0.0f, 0.0f}), out[0]);
    EXPECT_EQ(NearestRepresentative(out, {0.9f, 0.0f, 0.0f}), out[1]);
}

// Two levels of halving give at most 2 * 2 = 4 clusters. The eleven inputs fall on ten keys, 0,
// 12, 25, 38, 50, 63, 76, 88, 101 and 114, because the repeated zero adds weight to an existing
// point. Ten points split into 5 and 5, and each five into 2 and 3, so the first cluster holds
// just 0 and 12.
TEST(MorphQuantization, AtMostFourRepresentativesWeightedByCount) {
    std::vector<CMorphTriple> in;
    for (int i = 0; i < 10; ++i)
        in.push_back({static_cast<float>(i) / 10.0f, 0.0f, 0.0f});
    in.push_back({0.0f, 0.0f, 0.0f}); // the first point twice
    std::vector<CMorphTriple> out;
    QuantizeMorphParams(in, out, 2);
    ASSERT_EQ(out.size(), 4u);
    // Lowest quarter: points 0 (weight 2) and 12/127: mean (0*2 + 12/127) / 3.
    EXPECT_NEAR(out[0][0], (12.0f / 127.0f) / 3.0f, 1e-6f);
    // The lower half comes first at both levels of splitting, so the representatives must rise
    // strictly along x.
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_LT(out[i - 1][0], out[i][0]);
}

// With no levels the raw values are averaged without rounding to 127ths: (0.2 + 0.4) / 2 = 0.3,
// whereas the keys 25 and 50 would give 37.5 / 127, about 0.295. The second call reuses a filled
// vector, so it also shows that empty input clears the output.
TEST(MorphQuantization, ZeroLevelsIsThePlainMeanAndEmptyInputGivesNothing) {
    std::vector<CMorphTriple> out;
    QuantizeMorphParams({{0.2f, 0.4f, 0.0f}, {0.4f, 0.0f, 1.0f}}, out, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0][0], 0.3f);
    EXPECT_FLOAT_EQ(out[0][2], 0.5f);
    QuantizeMorphParams({}, out, 2);
    EXPECT_TRUE(out.empty());
}

// Converting NaN, infinity or a huge float to an integer key is undefined in C++, so such input
// has to be dealt with before the conversion. The test asks for finite results and leaves open
// which values they are.
TEST(MorphQuantization, NonFiniteParametersDoNotBreakTheKey) {
    std::vector<CMorphTriple> out;
    QuantizeMorphParams({{NAN, INFINITY, -1e30f}}, out, 2);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(std::isfinite(out[0][0]) && std::isfinite(out[0][1]) && std::isfinite(out[0][2]));
}

// The sizes are the expected point counts in output order; an empty list means that no cluster at
// all may be produced. The axis matters only for rows that end in two clusters.
struct SSplitRow {
    const char* name;
    CMorphCluster cluster;
    std::vector<size_t> sizes;
    int axis; // the axis whose lower half comes first
};

class SplitTable : public ::testing::TestWithParam<SSplitRow> {};

TEST_P(SplitTable, SplitsByCountAlongTheWidestAxis) {
    CMorphCluster cluster = GetParam().cluster;
    std::vector<CMorphCluster> clusters;
    SplitCluster(cluster, clusters);
    ASSERT_EQ(clusters.size(), GetParam().sizes.size());
    for (size_t i = 0; i < clusters.size(); ++i)
        EXPECT_EQ(clusters[i].size(), GetParam().sizes[i]);
    // Each low point is compared with each high one, so the order inside a half does not matter,
    // and points that tie on the boundary may fall on either side.
    if (clusters.size() == 2) {
        const auto c = [&](const CWeightedPoint& p) {
            return GetParam().axis == 0 ? p.x : GetParam().axis == 1 ? p.y : p.z;
        };
        for (const CWeightedPoint& low : clusters[0])
            for (const CWeightedPoint& high : clusters[1])
                EXPECT_LE(c(low), c(high));
    }
}

// With an odd count the lower half is the smaller one: three points divide into 1 and 2. In the
// equal-extents row x and y both span 1, and x wins. In the last row z orders the points as 1, 2
// and 3, 9, although the point at 9 carries 100 of the total weight of 103. The row names become
// part of the test names, so they must be unique and use just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    MorphQuantization, SplitTable,
    ::testing::Values(
        SSplitRow{"empty", {}, {}, 0}, SSplitRow{"one_point", {{1, 2, 3, 5}}, {1}, 0},
        SSplitRow{"equal_extents_split_on_x", {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}, {1, 1, 0, 1}}, {2, 2}, 0},
        SSplitRow{"widest_y", {{0, 5, 0, 1}, {1, 0, 0, 1}, {0, 3, 0, 1}}, {1, 2}, 1},
        // Split by count: the heavy point does not pull the boundary.
        SSplitRow{"widest_z_by_count", {{0, 0, 9, 100}, {0, 0, 1, 1}, {0, 0, 2, 1}, {0, 0, 3, 1}}, {2, 2}, 2}),
    [](const auto& row) { return std::string(row.param.name); });

// The target lies at distance 1 from both representatives, so a later one must be strictly closer
// to win. With no representatives the target itself comes back unchanged.
TEST(MorphQuantization, NearestKeepsTheFirstOfEqualDistancesAndCopesWithNone) {
    const std::vector<CMorphTriple> reps{{0, 0, 0}, {2, 0, 0}};
    EXPECT_EQ(NearestRepresentative(reps, {1, 0, 0}), reps[0]);
    EXPECT_EQ(NearestRepresentative({}, {0.25f, 0.5f, 0.75f}), (CMorphTriple{0.25f, 0.5f, 0.75f}));
}

// ---- Loading into a server world ------------------------------------------------

class CTestWorldServer : public CWorldServer {
public:
    // The fixture's TearDown has normally destroyed the world by now, so Destroy() has to bear a
    // second call. Making the call here means that it runs while the derived object still exists.
    ~CTestWorldServer() override { Destroy(); }
};

// The prototype name of a demo item; "spell:" and the spell's code for a spell item.
std::string TextOf(CItem* item) {
    // A null item, like a spell without a prototype further down, gives an empty string, so a
    // missing item shows up as a failed comparison instead of a null access.
    if (!item)
        return "";
    if (const SItemPrototype* record = item->GetRecord())
        return record->name;
    const CSpell* spell = item->GetSpell();
    const SSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
    return prototype ? "spell:" + prototype->code : "";
}

// One record of every kind the loader builds, written by the records' writers.
struct SMobFile {
    CMobEnvironment environment;
    CMobPlayersTable players;
    // False leaves the players chunk out altogether, which is a different case from writing a
    // default matrix.
    bool withPlayers = true;
    std::vector<std::unique_ptr<CMobRecord>> records;
    std::string script = "print(\"zone\")";
    std::vector<uint32_t> markers;
    // What a newer tool may add: a record kind this reader does not know at
    // the end of the objects, and a last top-level chunk with an extra field.
    bool newerToolExtras = false;

    // Each record has its own heap allocation, so the returned reference stays valid while later
    // calls make the vector grow. Tests rely on this when they hold several records at once.
    template <typename T> T& Add() {
        records.push_back(std::make_unique<T>());
        return static_cast<T&>(*records.back());
    }

    // Writes the chunks in file order: environment, players, objects, script, markers. Chunks
    // nest, so the container is closed before the script is written and the root is closed last.
    // The records themselves are left as they were, so the same SMobFile can be written again.
    Bytes Image() const {
        CChunkFile file;
        file.CreateInMemory("zone.mob");
        file.BeginChunk(kRoot);
        CChunkStream c(&file);
        environment.Write(c);
        if (withPlayers)
            players.Write(c);
        CChunkStream container(&c);
        container.BeginChunk(mobchunk::kObjects);
        for (const auto& record : records) {
            // A record writes into whatever parent it is given. The parent is taken away again
            // after the write because the container is local to this method, while the records
            // live on and would keep a dangling pointer.
            record->SetParent(&container);
            record->Write();
            record->SetParent(nullptr);
        }
        if (newerToolExtras) {
            CChunkStream unknown(&container);
            unknown.BeginChunk(0x7A7A7A7A);
            unknown.WriteInt(0x7A7A0001, 5);
            unknown.EndChunk();
        }
        container.EndChunk();
        WriteMobScript(c, script, 0x2468ACE1);
        // Markers are chunks without content, so their ids and their order are all they carry. The
        // order is kept because the last one decides.
        for (uint32_t id : markers) {
            CChunkStream marker(&c);
            marker.BeginChunk(id);
            marker.EndChunk();
        }
        if (newerToolExtras) {
            CChunkStream last(&c);
            // This second environment chunk repeats the direction, level and hour of the first, so
            // checks on those values hold whichever of the two the reader ends up with. The field
            // written last is the one the reader does not know.
            last.BeginChunk(mobchunk::kEnvironment);
            last.WriteVector(0xABD1, environment.sunDirection);
            // The bits of the float go out through the integer writer unchanged. A numeric cast
            // would instead turn a level of 0.9 into 0.
            last.WriteInt(0xABD2, std::bit_cast<int32_t>(environment.sunLevel));
            last.WriteInt(0xABD3, std::bit_cast<int32_t>(environment.hour));
            last.WriteInt(0xABD4, 0);
            last.WriteInt(0xABD5, 0);
            last.WriteInt(0xABD6, 77);
            last.EndChunk();
        }
        file.EndChunk();
        return file.GetImage();
    }
};

// Stores the value at a byte offset in the raw characteristics block; the cast to unsigned keeps
// the bits of negative numbers. Nothing checks the offset, so the caller must leave room for four
// bytes.
void PutI32(CMobUnitRecord& r, size_t offset, int32_t v) {
    bytes::StoreU32(r.characteristics.data() + offset, static_cast<uint32_t>(v));
}
// Works like PutI32 but stores the bit pattern of the float, not its value rounded to an integer.
void PutF32(CMobUnitRecord& r, size_t offset, float v) {
    bytes::StoreU32(r.characteristics.data() + offset, std::bit_cast<uint32_t>(v));
}

// The flat zone the loaded objects stand on, written once.
const SFlatTestZone& FlatZone() {
    // The folder is declared first so that it is destroyed after the zone whose files lie in it.
    // Both last until the program ends, so all tests share one copy, written on the first call.
    static const CTempDir folder;
    static const SFlatTestZone zone = WriteFlatTestZone(folder.Path());
    return zone;
}

class MobLoader : public ::testing::Test {
protected:
    // The global databases are filled before the world is created and any record is loaded, since
    // records refer to units, items and spells by name. Each test loads them afresh, so none
    // depends on what an earlier test left behind.
    void SetUp() override {
        GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
        GetPerkTable().LoadFromBytes(BuildDemoPerks());
        GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
        GetItemDatabase().LoadFromBytes(BuildDemoItems());
        // The copy has to be taken before the next line changes the settings, or TearDown would
        // restore the changed ones.
        savedSettings = GetGameSettings();
        // Switched off so that morph parameters arrive exactly as written. With it on, a value
        // such as 0.75 could come back as 95 / 127, because 0.75 * 127 = 95.25.
        GetGameSettings().AutomaticQuantization = 0;
        UseServerTestResources();
        world.Create();
        // Objects of the zones below stand on the demo models; the tests'
        // own model names get skeletons without nodes.
        AttachDemoModels(world, models.Path());
        CResourceArchiveWriter bare;
        for (const char* name : {"unmoco2", "rock"})
            bare.Add(std::string(name) + ".lnk", WriteLinkTable({}));
        world.GetFigureManager()->AttachResource(models.WriteFile("bare.res", bare.Build()).string());
        ASSERT_TRUE(LoadFlatTestZone(world.GetAIMap(), FlatZone()));
    }
    void TearDown() override {
        // The world is taken down while the test's settings are still in force; the saved ones
        // return after that.
        world.Destroy();
        GetGameSettings() = savedSettings;
    }

    // Passes the records through real file bytes, so writer and reader are tested together.
    // Progress values are appended to frames, which is not cleared here: a second Load in one test
    // would add to the list. A damaged image makes LoadMobFile throw, so the corruption tests call
    // it directly.
    SMobLoadSummary Load(const SMobFile& mob, bool keepScript = false) {
        CChunkFile file;
        file.OpenMemory(mob.Image(), "zone.mob");
        SMobLoadSummary summary;
        EXPECT_TRUE(LoadMobFile(
            file, world, keepScript, [&](int32_t f) { frames.push_back(f); }, &summary));
        return summary;
    }

    // Gives null both when the key is unknown and when the object is of another class, so one null
    // check covers presence and type.
    template <typename T = CMapObject> T* Object(int32_t key) { return dynamic_cast<T*>(world.GetObjectByKey(key)); }

    // Adds a unit record that is complete enough to be created. The key also goes into the name,
    // which lets a test tell several wolves apart; callers change further fields through the
    // returned reference.
    CMobUnitRecord& AddWolf(SMobFile& mob, int32_t key) {
        auto& unit = mob.Add<CMobUnitRecord>();
        unit.key = key;
        unit.kindCode = 52;
        unit.unitPrototypeName = "grey_wolf";
        unit.modelName = "wolf";
        unit.name = "wolf " + std::to_string(key);
        return unit;
    }

    // Declared before the world, so it is destroyed after it: the world has resource files from
    // this folder attached.
    CTempDir models;
    CTestWorldServer world;
    CGameSettings savedSettings;
    std::vector<int32_t> frames;
};

// Covers one record each of a plain object, a unit, a lever and a light. All four count as
// created, but the light goes to the active effects, so looking up key 43 among the map objects
// must give null.
TEST_F(MobLoader, FileWrittenByTheRecordsLoadsBackIntoTheSameWorld) {
    SMobFile mob;
    mob.environment.hour = 9.0f;
    mob.environment.sunDirection = {0.0f, 0.6f, 0.8f};
    mob.environment.sunLevel = 0.9f;
    // The two directions are set differently on purpose. A loader that swapped the indices or
    // mirrored the matrix would fail the checks on (3, 4) and (4, 3) below.
    mob.players.relations[3][4] = CRelationTable::RelationHostile;
    mob.players.relations[4][3] = CRelationTable::RelationAllied;
    auto& tree = mob.Add<CMobObjectRecord>();
    tree.key = 40;
    tree.kindCode = 53;
    tree.name = "old oak";
    tree.position = {10.0f, 2.0f, 0.5f};
    tree.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    tree.morphParams = {0.25f, 0.5f, 0.75f};
    tree.visible = false;
    tree.companionTextA = "quest";
    tree.companionTexts = {"a", "b"};
    auto& wolf = AddWolf(mob, 41);
    wolf.player = 3;
    auto& lever = mob.Add<CMobLeverRecord>();
    lever.key = 42;
    lever.kindCode = 60;
    lever.positionCount = 3;
    lever.leverPosition = 1;
    lever.lock.keyId = 77;
    auto& light = mob.Add<CMobLightRecord>();
    light.key = 43;

    const SMobLoadSummary summary = Load(mob);
    EXPECT_EQ(summary.records, 4);
    EXPECT_EQ(summary.created, 4);
    EXPECT_EQ(summary.notCreated, 0);
    const CBaseObject* lamp = world.GetActiveEffects().Find(43);
    ASSERT_NE(lamp, nullptr) << "the light became an effect under its key";
    EXPECT_EQ(lamp->GetClassId(), EClassId::EffectPointLight);

    auto* oak = Object(40);
    ASSERT_NE(oak, nullptr);
    EXPECT_STREQ(oak->GetClassName(), "CTree");
    EXPECT_EQ(oak->name, "old oak");
    EXPECT_FLOAT_EQ(oak->localPosition.x, 10.0f);
    // The last of the four numbers in the record's orientation ends up in z, which shows that the
    // scalar part is not stored last.
    EXPECT_FLOAT_EQ(oak->localOrientation.z, 1.0f);
    EXPECT_FLOAT_EQ(oak->baseMorph[2], 0.75f);
    EXPECT_NE(oak->flags & ObjectFlagActiveObject, 0u); // named
    EXPECT_NE(oak->flags & ObjectFlagHidden, 0u);
    ASSERT_NE(oak->GetServerSpecific(), nullptr);
    EXPECT_EQ(oak->GetServerSpecific()->firstText, "quest");
    EXPECT_EQ(oak->GetServerSpecific()->texts, (std::vector<std::string>{"a", "b"}));
    // The countdown may take any of 16 values, 128 plus 0 to 15, so the test checks a range and
    // not one number.
    EXPECT_GE(oak->checkCountdown, 128);
    EXPECT_LE(oak->checkCountdown, 143);

    auto* unit = Object<CUnit>(41);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetName(), "wolf 41");
    EXPECT_EQ(unit->playerNumber, 3);
    // One bit for each player that player 3 is hostile to. Only the entry [3][4] is hostile, so
    // the mask is 1 << 4 = 16; the opposite direction, [4][3], plays no part.
    EXPECT_EQ(unit->hostileMask, 1u << 4);
    auto* unitHalf = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific());
    ASSERT_NE(unitHalf, nullptr);
    EXPECT_EQ(unitHalf->ai.templates.size(), CMobUnitRecord::kPointSets) << "the unit's AI keeps the point sets";
    // Once the unit's AI holds the point sets, the world's table must have no entry left under
    // this key.
    EXPECT_FALSE(world.unitPointSets.contains(41));

    auto* leverObject = Object<CLeverObject>(42);
    ASSERT_NE(leverObject, nullptr);
    EXPECT_EQ(leverObject->lock.keyId, 77);
    EXPECT_EQ(world.GetObjectByKey(43), nullptr);

    EXPECT_EQ(world.GetRelationTable().GetRelation(3, 4), CRelationTable::RelationHostile);
    EXPECT_EQ(world.GetRelationTable().GetRelation(4, 3), CRelationTable::RelationAllied);
    EXPECT_EQ(world.scriptText, "print(\"zone\")");
    float hour = 0.0f, scale = 0.0f;
    world.GetTime(hour, scale);
    EXPECT_NEAR(hour, 9.0f, 1e-4f);
    // The level is capped by the wind force setting.
    EXPECT_FLOAT_EQ(world.sunLevel, std::min(0.9f, GetGameSettings().DefaultWindForce));
    EXPECT_FLOAT_EQ(world.sunDirection.z, 0.8f);
}

TEST_F(MobLoader, ExtraRecordsAndFieldsOfANewerToolAreSkipped) {
    SMobFile mob;
    mob.environment.hour = 15.0f;
    mob.newerToolExtras = true;
    AddWolf(mob, 12).position = {3.0f, 4.0f, 0.0f};
    const SMobLoadSummary summary = Load(mob);
    EXPECT_EQ(summary.created, 1);
    EXPECT_NE(Object<CUnit>(12), nullptr);
    float hour = 0.0f, scale = 0.0f;
    world.GetTime(hour, scale);
    EXPECT_NEAR(hour, 15.0f, 1e-4f);
}

// Five records are written but four are counted, because the two with key 7 come down to one
// before the count, and the later one wins. The stones have no key and are found under 8, 9 and
// 10, past the key in use, although they stand before it in the file.
TEST_F(MobLoader, RecordsWithoutKeyAreAllCreatedAndAKeyedDuplicateReplaces) {
    SMobFile mob;
    for (int i = 0; i < 3; ++i) {
        auto& stone = mob.Add<CMobObjectRecord>();
        stone.kindCode = 55;
        stone.name = "stone " + std::to_string(i);
    }
    auto& first = mob.Add<CMobObjectRecord>();
    first.key = 7;
    first.kindCode = 53;
    first.name = "first";
    auto& second = mob.Add<CMobObjectRecord>();
    second.key = 7;
    second.kindCode = 53;
    second.name = "second";

    const SMobLoadSummary summary = Load(mob);
    EXPECT_EQ(summary.records, 4);
    EXPECT_EQ(summary.created, 4);
    ASSERT_NE(Object(7), nullptr);
    EXPECT_EQ(Object(7)->name, "second");
    std::vector<std::string> stones;
    for (int32_t key = 8; key <= 10; ++key)
        if (CMapObject* o = Object(key))
            stones.push_back(o->name);
    EXPECT_EQ(stones, (std::vector<std::string>{"stone 0", "stone 1", "stone 2"}));
}

// The hostile entry set beforehand must not survive. Without a players chunk the loader puts back
// the default matrix, in which 1 is neutral to 2 and a player is allied to itself.
TEST_F(MobLoader, DefaultMatrixAppliesWithoutPlayersChunk) {
    world.GetRelationTable().SetRelation(1, 2, CRelationTable::RelationHostile, 0);
    SMobFile mob;
    mob.withPlayers = false;
    Load(mob);
    EXPECT_EQ(world.GetRelationTable().GetRelation(1, 2), CRelationTable::RelationNeutral);
    EXPECT_EQ(world.GetRelationTable().GetRelation(5, 5), CRelationTable::RelationAllied);
}

struct SMarkerRow {
    const char* name;
    std::vector<uint32_t> markers;
    bool applied;
};

class MobLoaderMarkers : public MobLoader, public ::testing::WithParamInterface<SMarkerRow> {};

// The same matrix is used in two ways. Whether it reaches the world's relation table depends on
// the last marker, but the trap takes its mask from the file in all three rows. Player 6 is
// hostile to 1 and 9, so the mask is 2 + 512 = 514.
TEST_P(MobLoaderMarkers, LastMarkerDecidesButTrapsAlwaysUseTheFileMatrix) {
    SMobFile mob;
    mob.markers = GetParam().markers;
    mob.players.relations[6][1] = CRelationTable::RelationHostile;
    mob.players.relations[6][9] = CRelationTable::RelationHostile;
    auto& trap = mob.Add<CMobMagicTrapRecord>();
    trap.key = 20;
    trap.kindCode = 59;
    trap.player = 6;
    trap.position = {3.0f, 4.0f, 0.0f};
    trap.areas = {{1.0f, 2.0f, 3.0f}};
    Load(mob);
    EXPECT_EQ(world.GetRelationTable().GetRelation(6, 1) == CRelationTable::RelationHostile, GetParam().applied);
    auto* trapObject = Object<CMagicTrapObject>(20);
    ASSERT_NE(trapObject, nullptr);
    EXPECT_EQ(trapObject->playerMask, (1u << 1) | (1u << 9));
    EXPECT_NE(trapObject->flags & ObjectFlagHidden, 0u);
    ASSERT_EQ(trapObject->areas.size(), 1u);
    EXPECT_FLOAT_EQ(trapObject->areas[0].radius, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(MobLoader, MobLoaderMarkers,
                         ::testing::Values(SMarkerRow{"none", {}, true},
                                           SMarkerRow{"keep_after_apply", {0xC000, 0xD000}, false},
                                           SMarkerRow{"apply_after_keep", {0xD000, 0xC000}, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// Valid players run from 0 to 31. The unit's 200 falls back to player 0, and the trap's 32, the
// first value past the end, leaves an empty mask.
TEST_F(MobLoader, PlayerByteOutside0To31NeverIndexesTheMatrix) {
    SMobFile mob;
    auto& wolf = AddWolf(mob, 30);
    wolf.player = 200;
    auto& trap = mob.Add<CMobMagicTrapRecord>();
    trap.key = 31;
    trap.kindCode = 59;
    trap.player = 32;
    Load(mob);
    ASSERT_NE(Object<CUnit>(30), nullptr);
    EXPECT_EQ(Object<CUnit>(30)->playerNumber, 0);
    ASSERT_NE(Object<CMagicTrapObject>(31), nullptr);
    EXPECT_EQ(Object<CMagicTrapObject>(31)->playerMask, 0u);
}

TEST_F(MobLoader, QuickItemsAreAddedOnceWhetherOrNotTheCharacteristicsApply) {
    SMobFile mob;
    auto& plain = AddWolf(mob, 50);
    plain.quickItems = {"healing potion", "bread"};
    plain.backpackItems = {"wolf pelt"};
    plain.weapons = {"club.oak"}; // ignored: the characteristics do not apply
    plain.applyCharacteristics = 1;
    // The second wolf has a filled characteristics block. The integers at offsets 0, 4, 8 and 12
    // come back as health 70, maximum health 80, mana 5 and maximum mana 9, and its weapon and
    // spell are created as well.
    auto& full = AddWolf(mob, 51);
    full.quickItems = {"healing potion"};
    full.weapons = {"dagger.iron"};
    full.spells = {"heal"};
    full.applyCharacteristics = 1;
    PutI32(full, 0, 70);
    PutI32(full, 4, 80);
    PutI32(full, 8, 5);
    PutI32(full, 12, 9);
    PutF32(full, 16, 0.3f);
    full.characteristics[56] = std::byte{4};
    full.characteristics[57] = std::byte{6};
    full.characteristics[112] = std::byte{2};
    full.characteristics[165] = std::byte{11};
    Load(mob);

    CUnit* a = Object<CUnit>(50);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(TextOf(a->GetQuickItem(0)), "healing potion");
    EXPECT_EQ(TextOf(a->GetQuickItem(1)), "bread");
    EXPECT_EQ(a->GetQuickItem(2), nullptr);
    ASSERT_EQ(a->backpack.size(), 1u);
    EXPECT_EQ(TextOf(a->backpack[0]), "wolf pelt");
    EXPECT_EQ(a->GetWeapon(0), nullptr);

    CUnit* b = Object<CUnit>(51);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(TextOf(b->GetQuickItem(0)), "healing potion");
    // An empty second slot shows that the one quick item was not added again when the
    // characteristics were applied.
    EXPECT_EQ(b->GetQuickItem(1), nullptr);
    // The record says "dagger.iron", while the prototype is named "dagger", so the part after the
    // dot is not in the prototype's name.
    EXPECT_EQ(TextOf(b->GetWeapon(0)), "dagger");
    EXPECT_EQ(TextOf(b->GetSpellItem(0)), "spell:heal");
    ASSERT_NE(b->GetServerSpecific(), nullptr);
    const CUnitVitals& v = b->GetServerSpecific()->vitals;
    EXPECT_FLOAT_EQ(v.health, 70.0f);
    EXPECT_FLOAT_EQ(v.maxHealth, 80.0f);
    EXPECT_FLOAT_EQ(v.mana, 5.0f);
    EXPECT_FLOAT_EQ(v.maxMana, 9.0f);
    const SUnitModel* model = b->GetModelRecord();
    ASSERT_NE(model, nullptr);
    for (size_t k = 0; k < v.protection.size(); ++k) {
        EXPECT_FLOAT_EQ(v.protection[k].base, 2.0f * model->naturalProtection[k]);
        EXPECT_FLOAT_EQ(v.protection[k].current, v.protection[k].base);
    }
}

// Both the key and the model must match for the exception: key 3 has the same model and still gets
// the full number of point sets.
TEST_F(MobLoader, UnmocoUnitUnderKey2GetsNoPointSets) {
    SMobFile mob;
    auto& special = AddWolf(mob, 2);
    special.modelName = "unmoco2";
    auto& other = AddWolf(mob, 3);
    other.modelName = "unmoco2";
    Load(mob);
    // This dereferences the unit without a check, so the two assertions below must come before the
    // first call. The 999 stands for a unit without a server half and matches neither expected
    // count.
    const auto pointSetsOf = [&](int32_t key) {
        auto* half = dynamic_cast<CUnitServer*>(Object<CUnit>(key)->GetUnitSpecific());
        return half ? half->ai.templates.size() : size_t{999};
    };
    ASSERT_NE(Object<CUnit>(2), nullptr);
    ASSERT_NE(Object<CUnit>(3), nullptr);
    EXPECT_EQ(pointSetsOf(2), 0u);
    EXPECT_EQ(pointSetsOf(3), CMobUnitRecord::kPointSets);
}

// Twelve records give four reports, which begin at 2 and rise by one. The exact list also fixes
// that no value is repeated or left out.
TEST_F(MobLoader, ProgressAdvancesAboutFiveStepsOverTheRecords) {
    SMobFile mob;
    for (int i = 0; i < 12; ++i)
        mob.Add<CMobObjectRecord>().kindCode = 55;
    Load(mob);
    EXPECT_EQ(frames, (std::vector<int32_t>{2, 3, 4, 5}));
}

// The file carries a script of its own, so finding the old text afterwards shows that it was
// ignored and not merely absent.
TEST_F(MobLoader, KeepScriptLeavesTheWorldScriptAlone) {
    world.scriptText = "old";
    SMobFile mob;
    Load(mob, true);
    EXPECT_EQ(world.scriptText, "old");
}

TEST_F(MobLoader, AutomaticQuantizationEvensOutObjectsOfOneModelButNotUnits) {
    GetGameSettings().AutomaticQuantization = 1;
    SMobFile mob;
    const float xs[] = {0.1f, 0.12f, 0.5f, 0.52f, 0.9f};
    int32_t key = 60;
    for (float x : xs) {
        auto& stone = mob.Add<CMobObjectRecord>();
        stone.key = key++;
        stone.kindCode = 55;
        stone.modelName = "rock";
        stone.morphParams = {x, 0.0f, 0.0f};
    }
    auto& wolf = AddWolf(mob, 70);
    wolf.morphParams = {0.123f, 0.0f, 0.0f};
    Load(mob);
    // Objects of one cluster must share exactly the same float, so counting distinct values counts
    // the clusters.
    std::map<float, int> distinct;
    for (int32_t k = 60; k < 65; ++k) {
        ASSERT_NE(Object(k), nullptr);
        ++distinct[Object(k)->baseMorph[0]];
    }
    // Keys 12, 15, 63, 66, 114 split by count into {12}, {15}, {63}, {66, 114}.
    EXPECT_EQ(distinct.size(), 4u);
    EXPECT_FLOAT_EQ(Object(60)->baseMorph[0], 12.0f / 127.0f);
    EXPECT_FLOAT_EQ(Object(63)->baseMorph[0], 63.0f / 127.0f);
    // The last cluster holds the keys 66 and 114, whose mean is (66 + 114) / 2 = 90. The other
    // clusters hold one key each and keep it.
    EXPECT_FLOAT_EQ(Object(64)->baseMorph[0], 90.0f / 127.0f);
}

// ---- Damaged files ----------------------------------------------------------------

struct SCorruptionRow {
    const char* name;
    std::function<void(Bytes&)> corrupt;
};

class MobLoaderCorruption : public MobLoader, public ::testing::WithParamInterface<SCorruptionRow> {};

// The image holds a good unit and a good object, so a count of zero afterwards means that the
// whole file is checked before anything is created.
TEST_P(MobLoaderCorruption, IsAFormatErrorNamingTheFileAndCreatesNothing) {
    SMobFile mob;
    AddWolf(mob, 5).quickItems = {"healing potion"};
    mob.Add<CMobObjectRecord>().kindCode = 53;
    Bytes image = mob.Image();
    GetParam().corrupt(image);
    CChunkFile file;
    // Opening stands outside the try block, so it must not throw even for an empty image; the
    // error has to come from the load.
    file.OpenMemory(image, "zone.mob");
    try {
        LoadMobFile(file, world, false);
        FAIL() << "no error";
    } catch (const CFormatError& error) {
        EXPECT_NE(std::string(error.what()).find("zone.mob"), std::string::npos) << error.what();
    }
    EXPECT_EQ(world.GetMapObjectManager()->GetCount(), 0);
}

// Offset of the first occurrence of a chunk id in the image.
size_t Find(const Bytes& image, uint32_t id) {
    // Tries every byte offset, since an id need not be aligned. Adding 4 to i, instead of
    // subtracting 4 from the size, avoids unsigned wrap-around for images shorter than four bytes.
    for (size_t i = 0; i + 4 <= image.size(); ++i)
        if (bytes::LoadU32(image.data() + i) == id)
            return i;
    throw std::runtime_error("chunk id not found");
}

// A chunk starts with its id, followed at +4 by its size, and that size is what three of these
// rows overwrite. The row for the players goes to +12, past the eight header bytes, and shortens
// the matrix field inside the chunk. The container and record rows leave the enclosing sizes
// intact, so the inner size itself has to be checked.
INSTANTIATE_TEST_SUITE_P(
    MobLoader, MobLoaderCorruption,
    ::testing::Values(
        SCorruptionRow{"truncated", [](Bytes& b) { b.resize(b.size() / 2); }},
        SCorruptionRow{"empty_file", [](Bytes& b) { b.clear(); }},
        SCorruptionRow{"root_size_past_file", [](Bytes& b) { bytes::StoreU32(b.data() + 4, 0x7FFFFFFF); }},
        SCorruptionRow{"container_past_root",
                       [](Bytes& b) { bytes::StoreU32(b.data() + Find(b, mobchunk::kObjects) + 4, 0x7FFFFFF0); }},
        SCorruptionRow{"record_size_below_header",
                       [](Bytes& b) { bytes::StoreU32(b.data() + Find(b, mobchunk::kUnitRecord) + 4, 3); }},
        SCorruptionRow{"players_matrix_short",
                       [](Bytes& b) { bytes::StoreU32(b.data() + Find(b, mobchunk::kPlayers) + 12, 100); }}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace

namespace {

// A key taken before the load is refused and the old object stays, unlike a duplicate inside the
// file, where the later record replaces the earlier one. Three refusals must not stop the fourth
// record from being created.
TEST_F(MobLoader, RefusedRecordsAreCountedAndTheRestIsCreated) {
    // Key 80 is already taken in the world before the load.
    ASSERT_NE(world.GetMapObjectManager()->RegisterInstant(53, 80), nullptr);
    SMobFile mob;
    auto& taken = mob.Add<CMobObjectRecord>();
    taken.key = 80;
    taken.kindCode = 55;
    auto& mismatch = AddWolf(mob, 81);
    mismatch.kindCode = 53; // a unit record never makes a tree
    auto& unknownKind = mob.Add<CMobObjectRecord>();
    unknownKind.key = 82;
    unknownKind.kindCode = 12301; // no map object of that kind
    auto& fine = mob.Add<CMobObjectRecord>();
    fine.key = 83;
    fine.kindCode = 54;
    const SMobLoadSummary summary = Load(mob);
    EXPECT_EQ(summary.created, 1);
    EXPECT_EQ(summary.notCreated, 3);
    EXPECT_STREQ(Object(80)->GetClassName(), "CTree");
    EXPECT_EQ(world.GetObjectByKey(81), nullptr);
    EXPECT_EQ(world.GetObjectByKey(82), nullptr);
    EXPECT_NE(Object(83), nullptr);
    // A refused unit record must not leave its point sets behind in the world's table.
    EXPECT_FALSE(world.unitPointSets.contains(81));
}

TEST_F(MobLoader, UnreadableFileEndsTheProgramNamingIt) {
    const std::string text = FatalTextOf([&] { world.LoadMapObjects("/nonexistent/zone.mob", false); });
    EXPECT_EQ(text, "CWorldServer::LoadMapObjects()\nUnable to read file \"/nonexistent/zone.mob\"\n");
}

// Here the file exists and can be opened, but its last 10 bytes are missing. The name is given
// without a folder and is found under maps in the work folder, which is why WorkPath is redirected
// around the call.
TEST_F(MobLoader, DamagedFileEndsTheProgramBeforeCreatingAnything) {
    SMobFile mob;
    AddWolf(mob, 5);
    Bytes image = mob.Image();
    image.resize(image.size() - 10);
    CTempDir dir;
    dir.WriteFile("maps/zone.mob", image);
    const std::string savedWork = WorkPath;
    WorkPath = dir.Path().string() + "/";
    const std::string text = FatalTextOf([&] { world.LoadMapObjects("zone.mob", false); });
    WorkPath = savedWork;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text that follows the file name is left open.
    EXPECT_EQ(text.rfind("CWorldServer::LoadMapObjects\nUnable to read file \"zone.mob\"", 0), 0u) << text;
    EXPECT_EQ(world.GetMapObjectManager()->GetCount(), 0);
}

} // namespace

// The 13 records are four units, six further map objects and three effects. The effects are looked
// up in the active effects because they are not map objects.
TEST_F(MobLoader, TheDemoZoneLoadsItsUnitsAndObjects) {
    CChunkFile file;
    file.OpenMemory(BuildDemoZone(), "demo.mob");
    SMobLoadSummary summary;
    ASSERT_TRUE(LoadMobFile(file, world, false, {}, &summary));
    EXPECT_EQ(summary.records, 13);
    EXPECT_EQ(summary.created, 13);
    for (int32_t key : {1, 2, 3, 4})
        EXPECT_NE(world.GetUnitById(key), nullptr) << key;
    // The lever and the trap the zone's script names carry their names' keys.
    for (int32_t key : {5, 6, 7, NameToId(kDemoLeverName), 9, NameToId(kDemoGapTrapName)})
        EXPECT_NE(Object(key), nullptr) << key;
    // A light, an ambient sound set and a particle source where the hero comes in.
    const std::pair<int32_t, EClassId> effects[] = {
        {10, EClassId::EffectPointLight}, {11, EClassId::EffectAmbientSound}, {12, EClassId::EffectParticle}};
    for (const auto& [key, classId] : effects) {
        const CBaseObject* effect = world.GetActiveEffects().Find(key);
        ASSERT_NE(effect, nullptr) << key;
        EXPECT_EQ(effect->GetClassId(), classId) << key;
    }
    EXPECT_EQ(world.GetRelationTable().GetRelation(0, 1), CRelationTable::RelationHostile);
}

TEST_F(MobLoader, TheDemoZoneGuardsAndWolvesFightWhenTheWorldTicks) {
    CChunkFile file;
    file.OpenMemory(BuildDemoZone(), "demo.mob");
    // An empty progress function and a null summary are both accepted, so a caller may leave out
    // either.
    ASSERT_TRUE(LoadMobFile(file, world, false, {}, nullptr));
    auto anyDead = [&] {
        // A unit that is no longer found gives null from the cast and does not count as dead, so
        // the body must still be in the world when this looks.
        for (int32_t key : {1, 2, 3, 4})
            if (auto* unit = dynamic_cast<CUnit*>(world.GetUnitById(key)); unit && unit->IsDead())
                return true;
        return false;
    };
    int ticks = 0;
    // The check comes before each tick, so the loop stops as soon as a unit has fallen. The limit
    // of 6000 turns a fight that never starts into a failure instead of an endless loop.
    while (ticks < 6000 && !anyDead()) {
        world.Segment();
        ++ticks;
    }
    EXPECT_TRUE(anyDead()) << "no unit fell in " << ticks << " ticks";
}

// The order of the files matters: the graph is built from the written map and the resource folder,
// so the map and the AI info archive must be on disk before it.
TEST_F(MobLoader, NewZoneLoadsTheMapWithItsGraphAndPlacesTheObjectsOnIt) {
    CTempDir dir;
    const std::string map = dir.WriteFile("maps/demo.mpr", BuildDemoMap()).string();
    dir.WriteFile("maps/demo.mob", BuildDemoZone());
    dir.WriteFile("res/aiinfo.res", BuildDefaultAIInfoArchive());
    dir.WriteFile("maps/demo.grp", BuildAIGraphFile(map, dir.Path() / "res"));
    const std::string savedResources = ResourcesPath;
    const std::string savedWork = WorkPath;
    // Zone names resolve under the work folder's maps folder.
    WorkPath = dir.Path().string() + "/";
    ResourcesPath = (dir.Path() / "res").string() + "/";
    const bool loaded = world.NewZone("demo.mpr", "demo.mob", "demo");
    ResourcesPath = savedResources;
    ASSERT_TRUE(loaded);

    CAIMap& ai = world.GetAIMap();
    EXPECT_TRUE(ai.IsLoaded());
    EXPECT_EQ(world.GetMapFile(), "demo.mpr");
    EXPECT_EQ(world.GetZoneName(), "demo");
    EXPECT_FALSE(ai.IsAreaUpdateOpen());
    EXPECT_TRUE(ai.IsGraphUpdateOn()) << "on once the zone is in";
    EXPECT_GT(ai.GetPathFinder().GetRegion(3, 0, 0), 0) << "the graph came from the zone's graph file";
    for (int32_t key : {1, 2, 3, 4, 5, 6, 7, NameToId(kDemoLeverName)})
        EXPECT_TRUE(world.GetObjectGrid().Contains(Object(key))) << key;
    EXPECT_FALSE(world.GetObjectGrid().Contains(Object(9))) << "magic traps stay out of the grid";
    const CVector3 guard = Object(1)->localPosition;
    EXPECT_GT(ai.Tile(WorldToTile(guard.x), WorldToTile(guard.y)).proximity, 0) << "a guard's stamp";

    // The same zone again: the objects are made anew, not added twice.
    const int32_t count = world.GetMapObjectManager()->GetCount();
    ResourcesPath = (dir.Path() / "res").string() + "/";
    // The zone name is left out this time. The matching object count shows that the first load's
    // objects were removed before the new ones were made.
    ASSERT_TRUE(world.NewZone("demo.mpr", "demo.mob"));
    ResourcesPath = savedResources;
    WorkPath = savedWork;
    EXPECT_EQ(world.GetMapObjectManager()->GetCount(), count);
    EXPECT_TRUE(world.GetObjectGrid().Contains(Object(1)));
}

// Missing or refused names are ordinary failures: NewZone answers false and no objects exist
// afterwards. Once both files are found, a missing graph ends the program instead.
TEST_F(MobLoader, NewZoneWithoutItsFilesAnswersFalseAndWithoutAGraphEndsTheProgram) {
    CTempDir dir;
    const std::string map = dir.WriteFile("maps/demo.mpr", BuildDemoMap()).string();
    dir.WriteFile("maps/demo.mob", BuildDemoZone());
    const std::string savedWork = WorkPath;
    WorkPath = dir.Path().string() + "/";
    EXPECT_FALSE(world.NewZone("none.mpr", "demo.mob"));
    EXPECT_FALSE(world.NewZone("demo.mpr", "none.mob"));
    // Names that would leave the maps folder are refused even where a file exists.
    EXPECT_FALSE(world.NewZone(map, "demo.mob"));
    EXPECT_FALSE(world.NewZone("..\\maps\\demo.mpr", "demo.mob"));
    EXPECT_EQ(world.GetMapObjectManager()->GetCount(), 0);
    EXPECT_EQ(FatalTextOf([&] { world.NewZone("demo.mpr", "demo.mob"); }),
              "CWorldServer::LoadMap.\n Can't load AIGraph.\n");

    // A graph made for another map is refused, naming the file.
    CTempDir other;
    const SFlatTestZone small = WriteFlatTestZone(other.Path(), 2);
    // The graph is valid in itself but was built from the small flat map. It is stored under the
    // name the demo zone looks for, so it is found and then turned down because of its contents.
    dir.WriteFile("maps/demo.grp", BuildAIGraphFile(small.map, small.resources));
    const std::string savedResources = ResourcesPath;
    ResourcesPath = (dir.Path() / "res").string() + "/";
    dir.WriteFile("res/aiinfo.res", BuildDefaultAIInfoArchive());
    const std::string text = FatalTextOf([&] { world.NewZone("demo.mpr", "demo.mob"); });
    ResourcesPath = savedResources;
    WorkPath = savedWork;
    // The message opens as it does for a missing graph, but more text follows, so the start and
    // the file name are checked separately.
    EXPECT_THAT(text, ::testing::StartsWith("CWorldServer::LoadMap.\n Can't load AIGraph.\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("demo.grp"));
}
