#pragma once

// The map-object file loader: turns a zone's ".mob" file into the server
// world's objects.
//
// LoadMobFile reads the whole file into records first (so a damaged file
// throws CFormatError before anything is created), applies the players'
// relations, evens out the morph parameters of objects that share a model,
// has the server world create one object per record and keeps the zone
// script's text. The records live only during the call; what the server
// world creates from them belongs to its managers. Main thread only.
//
// Records that carry a key replace an earlier record with the same key;
// records without a key never replace each other: each is kept and created.
// A player byte outside 0..31 never indexes the relation matrix.

#include "world/MapObjectRecords.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CChunkFile;
class CWorldServer;

// The records of one file: keyed records by key (a later one replaces an
// earlier one), records without a key in file order.
struct CMobKeyTable {
    std::map<int32_t, std::unique_ptr<CMobRecord>> keyed;
    std::vector<std::unique_ptr<CMobRecord>> unkeyed;

    void Add(std::unique_ptr<CMobRecord> record);
    size_t Count() const { return keyed.size() + unkeyed.size(); }
    // Every record, keyed ones in key order first, then the unkeyed ones.
    std::vector<CMobRecord*> All() const;
};

using CMorphTriple = std::array<float, 3>;

struct CWeightedPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int32_t weight = 0;
};
using CMorphCluster = std::vector<CWeightedPoint>;

// What a load did besides creating objects; for the caller's log and tests.
struct SMobLoadSummary {
    int32_t records = 0;
    int32_t created = 0;
    // Records the server world refused or does not build (effects).
    int32_t notCreated = 0;
    std::vector<int32_t> progressFrames;
};

// Reads the whole file whose root `root` is (its header not yet read). The
// environment is applied to `world` when given. Answers the apply-relations
// flag. Throws CFormatError on a malformed file.
bool ReadMobChunks(CChunkStream& root, CMobKeyTable& keys, CMobPlayersTable& players, std::string& script,
                   CWorldServer* world = nullptr);

// Loads the file into the server world; `progress` (may be empty) is called
// with the loading movie's frames. Answers true; throws CFormatError on a
// malformed file, before any object is created.
bool LoadMobFile(CChunkFile& root, CWorldServer& world, bool keepScript,
                 const std::function<void(int32_t)>& progress = {}, SMobLoadSummary* summary = nullptr);

// At most 2^levels representatives of the triples.
void QuantizeMorphParams(const std::vector<CMorphTriple>& input, std::vector<CMorphTriple>& output, int levels);
// Appends the cluster's two halves (split by count along its widest axis) to the list.
void SplitCluster(CMorphCluster& cluster, std::vector<CMorphCluster>& clusters);
// The first representative with the smallest squared distance; the triple
// itself when there is none.
CMorphTriple NearestRepresentative(const std::vector<CMorphTriple>& representatives, const CMorphTriple& triple);
