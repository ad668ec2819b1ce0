/*
 * Reads a zone's chunk stream into a table of records, builds the world's objects from them and,
 * for units, lays a record's stats and gear onto the finished unit. LoadMobFile drives the load:
 * it parses everything first, copies the player relations, optionally evens out the morph
 * parameters, creates one object per record, and compiles the script last. The key table owns the
 * records for the whole load, while later steps work on borrowed pointers. Changes to a record
 * must therefore be made before CreateMapObject sees it. ApplyToUnit stands apart from that loop
 * and needs a unit that already exists.
 */
#include "world/MapObjectLoader.h"

#include "app/GameSettings.h"
#include "core/ByteReader.h"
#include "core/ChunkFile.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitServer.h"
#include "rules/UnitStats.h"
#include "rules/UnitVitals.h"
#include "server/WorldServer.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>

// ---- Key table ---------------------------------------------------------------

void CMobKeyTable::Add(std::unique_ptr<CMobRecord> record) {
    if (!record)
        return;
    // Key -1 means the record has no key, so any number of such records can coexist. For a real
    // key the later record wins: the assignment destroys the one stored before, and pointers to it
    // from an earlier All() dangle.
    if (record->key == -1)
        unkeyed.push_back(std::move(record));
    else
        keyed[record->key] = std::move(record);
}

// The pointers are borrowed: they stay valid only while the table lives and no record is replaced.
// Keyed records come before unkeyed ones, which fixes the order in which the world creates them.
std::vector<CMobRecord*> CMobKeyTable::All() const {
    std::vector<CMobRecord*> all;
    all.reserve(Count());
    for (const auto& [key, record] : keyed)
        all.push_back(record.get());
    for (const auto& record : unkeyed)
        all.push_back(record.get());
    return all;
}

// ---- Reading -----------------------------------------------------------------

namespace {

void ReadObjectContainer(CChunkStream& container, CMobKeyTable& keys) {
    CChunkStream cursor(&container);
    while (!cursor.IsParentUsedUp()) {
        cursor.NextChunk();
        std::unique_ptr<CMobRecord> record = CreateMobRecord(cursor.GetChunkId(), &cursor);
        if (!record)
            continue; // an unknown record is skipped whole by the next NextChunk
        record->ReadChunks();
        // The record was created on the local cursor but outlives it, so the link is cut before
        // the table takes ownership.
        record->SetParent(nullptr);
        keys.Add(std::move(record));
    }
}

} // namespace

// Fills keys, players and script from the stream and returns whether the file's player relations
// should be applied. The world may be null; the environment chunk is then still read, but its time
// and light go nowhere.
bool ReadMobChunks(CChunkStream& root, CMobKeyTable& keys, CMobPlayersTable& players, std::string& script,
                   CWorldServer* world) {
    bool applyRelations = true;
    // Steps into the outermost chunk, whose children the cursor below walks.
    root.NextChunk();
    CChunkStream cursor(&root);
    while (!cursor.IsParentUsedUp()) {
        cursor.NextChunk();
        const uint32_t id = cursor.GetChunkId();
        // Content is parsed only for chunks larger than 8. The two relation markers are tested
        // after this block, so they count whatever their size.
        if (cursor.GetChunkSize() > 8) {
            switch (id) {
            case mobchunk::kEnvironment: {
                CMobEnvironment environment;
                environment.Read(cursor);
                if (world) {
                    world->SetTime(environment.hour);
                    world->SetSunLight(environment.sunDirection,
                                       std::min(environment.sunLevel, GetGameSettings().DefaultWindForce));
                }
                break;
            }
            case mobchunk::kObjects:
                ReadObjectContainer(cursor, keys);
                break;
            // Plain and scrambled scripts go through the same reader. If a file holds several
            // script chunks, the last one replaces the others.
            case mobchunk::kScript:
            case mobchunk::kScrambledScript:
                script = ReadMobScript(cursor);
                break;
            case mobchunk::kPlayers:
                players.Read(cursor);
                break;
            default:
                break;
            }
        }
        // Without a marker the answer stays true; with several, the last one in the stream
        // decides.
        if (id == mobchunk::kApplyRelations)
            applyRelations = true;
        else if (id == mobchunk::kKeepRelations)
            applyRelations = false;
    }
    return applyRelations;
}

// ---- Morph evening -----------------------------------------------------------

namespace {

// c x 127 truncated toward zero; values no int32 can hold (and NaN) do not
// reach the conversion.
int32_t QuantizeCoordinate(float c) {
    // The product is formed in double, so a large finite float cannot overflow before the clamp.
    // Truncation gives 0.5 -> 63 and -0.5 -> -63.
    const double q = std::trunc(static_cast<double>(c) * 127.0);
    if (!std::isfinite(q))
        return 0;
    return static_cast<int32_t>(std::clamp(q, -2147483648.0, 2147483647.0));
}

// Undoes the 10-bit masking: values above 512 stand for negatives, so 961 becomes -63 and then
// about -0.496. The representable steps are -511 to 512, roughly coordinates -4.02 to 4.03; beyond
// that the mask wraps.
float DecodeCoordinate(uint32_t v) {
    const int32_t signedValue = v > 512 ? static_cast<int32_t>(v) - 1024 : static_cast<int32_t>(v);
    return static_cast<float>(signedValue) * (1.0f / 127.0f);
}

} // namespace

// Halves a cluster at the median of its widest axis and appends the halves to clusters. The input
// is sorted in place. It must not be an element of clusters itself, because appending can
// reallocate that vector.
void SplitCluster(CMorphCluster& cluster, std::vector<CMorphCluster>& clusters) {
    if (cluster.empty())
        return;
    float lo[3] = {cluster[0].x, cluster[0].y, cluster[0].z};
    float hi[3] = {lo[0], lo[1], lo[2]};
    for (const CWeightedPoint& p : cluster) {
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }
    // Strict comparisons settle ties in favour of x, then y, so a cluster of identical extents is
    // split along x.
    int axis = 0;
    if (hi[1] - lo[1] > hi[0] - lo[0])
        axis = 1;
    if (hi[2] - lo[2] > std::max(hi[0] - lo[0], hi[1] - lo[1]))
        axis = 2;
    const auto coordinate = [axis](const CWeightedPoint& p) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
    std::stable_sort(cluster.begin(), cluster.end(),
                     [&](const CWeightedPoint& a, const CWeightedPoint& b) { return coordinate(a) < coordinate(b); });
    // The split counts points and ignores their weights. Five points give halves of 2 and 3; a
    // single point gives half = 0, so only the upper part is appended and no empty cluster arises.
    const size_t half = cluster.size() / 2;
    if (half >= 1)
        clusters.emplace_back(cluster.begin(), cluster.begin() + static_cast<std::ptrdiff_t>(half));
    if (half < cluster.size())
        clusters.emplace_back(cluster.begin() + static_cast<std::ptrdiff_t>(half), cluster.end());
}

// Reduces the input to at most 2^levels weighted means, for example up to four for levels = 2.
// Fewer come out when there are fewer distinct points, and empty input gives empty output.
void QuantizeMorphParams(const std::vector<CMorphTriple>& input, std::vector<CMorphTriple>& output, int levels) {
    output.clear();
    std::vector<CMorphCluster> clusters;
    // With no levels the result is one plain mean of the unrounded triples, each with weight 1.
    if (levels <= 0) {
        CMorphCluster all;
        for (const CMorphTriple& t : input)
            all.push_back({t[0], t[1], t[2], 1});
        clusters.push_back(std::move(all));
    } else {
        // Ordered by key so that the result never depends on hashing.
        std::map<uint32_t, int32_t> counts;
        // Triples that round to the same steps share one 30-bit key, ten bits per axis, and the
        // count becomes the point's weight. Masking keeps the low ten bits of a negative step: -63
        // is stored as 961.
        for (const CMorphTriple& t : input) {
            const uint32_t qx = static_cast<uint32_t>(QuantizeCoordinate(t[0])) & 0x3FF;
            const uint32_t qy = static_cast<uint32_t>(QuantizeCoordinate(t[1])) & 0x3FF;
            const uint32_t qz = static_cast<uint32_t>(QuantizeCoordinate(t[2])) & 0x3FF;
            ++counts[(qx << 20) | (qy << 10) | qz];
        }
        CMorphCluster distinct;
        for (const auto& [key, count] : counts)
            distinct.push_back({DecodeCoordinate((key >> 20) & 0x3FF), DecodeCoordinate((key >> 10) & 0x3FF),
                                DecodeCoordinate(key & 0x3FF), count});
        SplitCluster(distinct, clusters);
        // The first split has already been made, so levels - 1 passes remain. The count m is taken
        // before the loop because the halves are appended to the same vector; the m parents at the
        // front are erased afterwards.
        for (int pass = 1; pass < levels; ++pass) {
            const size_t m = clusters.size();
            for (size_t i = 0; i < m; ++i) {
                // A copy is needed: SplitCluster appends to clusters, which could move the element
                // out from under a reference.
                CMorphCluster taken = clusters[i];
                SplitCluster(taken, clusters);
            }
            clusters.erase(clusters.begin(), clusters.begin() + static_cast<std::ptrdiff_t>(m));
        }
    }
    for (const CMorphCluster& cluster : clusters) {
        if (cluster.empty())
            continue;
        float sum[3] = {0.0f, 0.0f, 0.0f};
        int64_t weights = 0;
        // Weighting by count makes a representative the mean of all rounded triples in its
        // cluster, duplicates included. Weights 3 at x = 0 and 1 at x = 1 give 0.25.
        for (const CWeightedPoint& p : cluster) {
            const float w = static_cast<float>(p.weight);
            sum[0] += w * p.x;
            sum[1] += w * p.y;
            sum[2] += w * p.z;
            weights += p.weight;
        }
        const float scale = weights != 0 ? 1.0f / static_cast<float>(weights) : 0.0f;
        output.push_back({sum[0] * scale, sum[1] * scale, sum[2] * scale});
    }
}

// Compares squared distances, which order the same way as true ones. On a tie the earlier
// representative stays. With no representatives the triple comes back unchanged, and a triple
// containing NaN gets the first one, since no comparison succeeds.
CMorphTriple NearestRepresentative(const std::vector<CMorphTriple>& representatives, const CMorphTriple& triple) {
    if (representatives.empty())
        return triple;
    const CMorphTriple* best = &representatives.front();
    float bestDistance = std::numeric_limits<float>::infinity();
    for (const CMorphTriple& r : representatives) {
        const float dx = r[0] - triple[0];
        const float dy = r[1] - triple[1];
        const float dz = r[2] - triple[2];
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < bestDistance) {
            bestDistance = d;
            best = &r;
        }
    }
    return *best;
}

namespace {

// Makes plain objects of the same model share at most four morph triples. Units, humanoids and
// monsters keep their own values.
void EvenOutMorphParams(const std::vector<CMobRecord*>& records) {
    std::map<std::string, std::vector<CMobObjectRecord*>> groups;
    for (CMobRecord* record : records) {
        if (record->typeCode != MobRecordObject)
            continue;
        auto* object = dynamic_cast<CMobObjectRecord*>(record);
        if (!object || object->kindCode == CMapObjectManager::kHumanoidKind ||
            object->kindCode == CMapObjectManager::kUnitKind || object->kindCode == CMapObjectManager::kMonsterKind)
            continue;
        groups[object->modelName].push_back(object);
    }
    for (auto& [model, members] : groups) {
        std::vector<CMorphTriple> triples;
        for (const CMobObjectRecord* member : members)
            triples.push_back(member->morphParams);
        std::vector<CMorphTriple> representatives;
        // Even a model with a single member is changed, because its triple passes through the
        // rounding: 0.5 becomes 63/127, about 0.496.
        QuantizeMorphParams(triples, representatives, 2);
        for (CMobObjectRecord* member : members)
            member->morphParams = NearestRepresentative(representatives, member->morphParams);
    }
}

} // namespace

// ---- Loading -----------------------------------------------------------------

bool LoadMobFile(CChunkFile& root, CWorldServer& world, bool keepScript, const std::function<void(int32_t)>& progress,
                 SMobLoadSummary* summary) {
    // This table owns every record until the function returns; all record pointers used below
    // point into it.
    CMobKeyTable keys;
    CMobPlayersTable players;
    std::string script;
    const bool applyRelations = ReadMobChunks(root, keys, players, script, &world);

    if (applyRelations) {
        for (int i = 0; i < kMobPlayerCount; ++i)
            for (int j = 0; j < kMobPlayerCount; ++j)
                world.GetRelationTable().SetRelation(i, j, players.GetRelation(i, j), 1);
    }

    // The evening step rewrites the records in place, so it has to run before the creation loop
    // reads them.
    const std::vector<CMobRecord*> records = keys.All();
    if (GetGameSettings().AutomaticQuantization != 0)
        EvenOutMorphParams(records);

    SMobLoadSummary local;
    SMobLoadSummary& done = summary ? *summary : local;
    done = {};
    done.records = static_cast<int32_t>(records.size());
    // Adding 1 keeps the step above zero for small files. Ten records give step 3, with reports 2,
    // 3 and 4 after records 3, 6 and 9; the reported number never exceeds 5.
    const int32_t step = done.records / 5 + 1;
    int32_t count = 0;
    for (CMobRecord* record : records) {
        if (auto* trap = dynamic_cast<CMobMagicTrapRecord*>(record); trap && record->typeCode == MobRecordMagicTrap) {
            // The file's own matrix decides, whether or not it was applied; a
            // player byte outside 0..31 is hostile to nobody.
            const int owner = trap->GetPlayerIndex().value_or(-1);
            // One bit per player the owner is hostile to: hostility to players 0 and 5 gives 33.
            // Mask and centre are set before CreateMapObject so that the new object is built from
            // them.
            uint32_t mask = 0;
            for (int i = 0; i < kMobPlayerCount; ++i)
                if (owner >= 0 && players.GetRelation(owner, i) == CRelationTable::RelationHostile)
                    mask |= 1u << i;
            trap->playerMask = static_cast<int32_t>(mask);
            trap->centre = trap->position;
        }

        const int32_t key = world.CreateMapObject(*record);
        // A record that yields no object is only counted; loading goes on and the function still
        // returns true. Callers learn of failures through the summary.
        if (key == -1) {
            ++done.notCreated;
        } else {
            ++done.created;
            // The point sets are stored under the key CreateMapObject returned, whereas the
            // exception tests the record's own key. A unit matching that exception has its point
            // sets passed on to neither place.
            auto* unit = dynamic_cast<CMobUnitRecord*>(record);
            if (unit && record->typeCode == MobRecordUnit && record->worldObject &&
                !(record->key == 2 && unit->modelName == "unmoco2")) {
                // The unit's AI keeps its own copies; a unit without a server
                // half leaves them with the world.
                auto* made = dynamic_cast<CUnit*>(record->worldObject);
                auto* half = made ? dynamic_cast<CUnitServer*>(made->GetUnitSpecific()) : nullptr;
                if (half)
                    half->ai.LoadTemplates(unit->pointSets);
                else
                    world.unitPointSets[key] = unit->pointSets;
            }
        }
        // The pointer is needed only for the step above and is cleared for every record, created
        // or not.
        record->worldObject = nullptr;

        ++count;
        if (count % step == 0) {
            done.progressFrames.push_back(count / step + 1);
            if (progress)
                progress(count / step + 1);
        }
    }

    // Runs after the loop, so the objects already exist when the script is compiled. With
    // keepScript set, the script that was read is discarded.
    if (!keepScript)
        world.CompileZoneScript(script);
    return true;
}

// ---- Units -------------------------------------------------------------------

namespace {

// Offsets are byte positions in the block. The caller must leave room for four bytes, since
// nothing is checked here.
int32_t BlockI32(const std::array<std::byte, CMobUnitRecord::kCharacteristicsSize>& block, size_t offset) {
    return bytes::LoadI32(block.data() + offset);
}

// Reinterprets the four stored bytes as a float without numeric conversion: bits 0x3F800000 read
// as 1.0.
float BlockF32(const std::array<std::byte, CMobUnitRecord::kCharacteristicsSize>& block, size_t offset) {
    return std::bit_cast<float>(bytes::LoadU32(block.data() + offset));
}

uint8_t BlockU8(const std::array<std::byte, CMobUnitRecord::kCharacteristicsSize>& block, size_t offset) {
    return static_cast<uint8_t>(block[offset]);
}

// An item no slot took (full slots, already held) goes back to its manager.
void GiveBackUnheld(CItem* item) {
    // A reference count of zero after the item was offered shows that nobody kept it. The test is
    // therefore valid only after the add or equip call; an item without an owner is left alone.
    if (item && item->refCount == 0 && item->GetOwner())
        item->GetOwner()->ReleaseInstance(item);
}

} // namespace

void CMobUnitRecord::ApplyToUnit(CUnit& unit) const {
    CWorld* world = unit.GetWorld();
    CItemManager* items = world ? world->GetItemManager() : nullptr;
    // Without a world or an item manager this yields null, and the loops below skip every entry.
    const auto makeItem = [&](const std::string& text) { return items ? items->CreateItemFromText(text) : nullptr; };
    const auto addQuickAndBackpack = [&] {
        for (const std::string& text : quickItems)
            if (CItem* item = makeItem(text)) {
                unit.AddQuickItem(item);
                GiveBackUnheld(item);
            }
        for (const std::string& text : backpackItems)
            if (CItem* item = makeItem(text)) {
                unit.AddBackpackItem(item);
                GiveBackUnheld(item);
            }
    };

    const auto& block = characteristics;
    // The block counts as filled when the speed, maximum health or attack speed is nonzero, and
    // the record's flag must allow it too. Otherwise the unit keeps its stats and items and gains
    // only quick and backpack items; the record's spells, armour and weapons are not used.
    const bool applies = (BlockF32(block, 16) != 0.0f || BlockI32(block, 4) != 0 || BlockF32(block, 20) != 0.0f) &&
                         applyCharacteristics != 0;
    if (!applies) {
        addQuickAndBackpack();
        return;
    }

    // Clears the unit's present items before the record's own are added; doing it later would
    // remove those as well.
    unit.RemoveAllItems();

    // The prototype's characteristics are the base the block overrides.
    CUnitVitals vitals;
    vitals.Clear();
    CUnitStats stats;
    stats.Reset();
    if (auto* manager = dynamic_cast<CMapObjectManager*>(unit.GetOwner()))
        manager->FillFromPrototype(&vitals, &stats, unitPrototypeName);
    // With a server companion its whole vitals block replaces the prototype's, so the prototype
    // vitals count only for a unit without one. The prototype's stats remain the base either way.
    if (CMapObjectServer* server = unit.GetServerSpecific())
        vitals = server->vitals;

    vitals.health = static_cast<float>(BlockI32(block, 0));
    vitals.maxHealth = static_cast<float>(BlockI32(block, 4));
    vitals.mana = static_cast<float>(BlockI32(block, 8));
    vitals.maxMana = static_cast<float>(BlockI32(block, 12));
    stats.SetMaxHealth(vitals.maxHealth);
    stats.RestoreHealth();
    stats.fixedMaxHealth = vitals.maxHealth;

    stats.speed = BlockF32(block, 16);
    stats.attackSpeed = BlockF32(block, 20);
    // Entry i lies at byte 24 + 4 * i; entry 3, at 36, is the last that fits before the sight cone
    // at 40.
    for (size_t i = 0; i < stats.poseSpeeds.size(); ++i)
        stats.poseSpeeds[i] = BlockF32(block, 24 + 4 * i);
    stats.sightCone = BlockF32(block, 40);
    stats.prototypeValue = BlockF32(block, 44);
    stats.secondCone = BlockF32(block, 48);
    stats.modelValue = BlockF32(block, 52);
    stats.passClassStand = BlockU8(block, 56);
    stats.passClassLie = BlockU8(block, 57);
    stats.passClassCrawl = BlockU8(block, 57);
    stats.naturalValue = BlockF32(block, 60);
    stats.naturalAttack = BlockF32(block, 64);
    stats.naturalDefence = BlockF32(block, 68);
    stats.naturalWeight = BlockF32(block, 72);
    stats.naturalMinDamage = BlockF32(block, 76);
    stats.naturalDamageRange = BlockF32(block, 80);
    // Seven shares fit here, from byte 84 up to the protection multiplier at 112.
    for (size_t k = 0; k < stats.naturalDamageShares.size(); ++k)
        stats.naturalDamageShares[k] = BlockF32(block, 84 + 4 * k);
    for (size_t s = 0; s < stats.perception.size(); ++s) {
        // Base and current values both start from the block, so nothing of the prototype remains
        // in either. The perception floats begin at 116 and leave room for six before exposure
        // starts at 140.
        stats.perceptionBase[s] = stats.perception[s] = BlockF32(block, 116 + 4 * s);
        stats.exposureBase[s] = stats.exposure[s] = BlockF32(block, 140 + 4 * s);
    }
    for (size_t s = 0; s < stats.specialSkills.size(); ++s)
        stats.specialSkills[s] = BlockU8(block, 164 + s);

    // Without a model record the unit has no natural protection to scale.
    const SUnitModel* model = unit.GetModelRecord();
    const float multiplier = static_cast<float>(BlockU8(block, 112));
    // Replaces every protection pair with the byte multiplier times the model's natural value: 2
    // times 0.5 gives 1.0 in both base and current. Kinds the model does not list become zero.
    for (size_t k = 0; k < vitals.protection.size(); ++k) {
        const float natural = model && k < model->naturalProtection.size() ? model->naturalProtection[k] : 0.0f;
        vitals.protection[k].base = vitals.protection[k].current = multiplier * natural;
    }

    // The characteristics first: taking them restores full health, and the
    // record's own health and mana must be what the unit keeps.
    unit.SetStats(stats);
    unit.SetVitals(vitals);
    unit.UpdateHealthFromStats(stats);

    CSpellManager* spellManager = world ? world->GetSpellManager() : nullptr;
    for (const std::string& text : this->spells)
        if (CItem* spell = items ? items->CreateSpellContainer(text, spellManager) : nullptr) {
            unit.AddSpellItem(spell);
            GiveBackUnheld(spell);
        }
    addQuickAndBackpack();
    for (const std::string& text : armour)
        if (CItem* item = makeItem(text)) {
            // EquipArmor hands back the piece it displaced, and this code must release it. The new
            // item is checked separately, as it may not have been taken.
            if (CItem* previous = unit.EquipArmor(item))
                previous->Release();
            GiveBackUnheld(item);
        }
    for (const std::string& text : weapons)
        if (CItem* item = makeItem(text)) {
            unit.AddWeapon(item);
            GiveBackUnheld(item);
        }
}
