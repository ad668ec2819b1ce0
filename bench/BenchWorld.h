#pragma once

// What the unit benchmarks share: the demo databases, flat zones written into
// a temporary folder for the run, server worlds on them, units of the two
// hostile demo sides, and the timing of ticks against the 55 ms a tick may take.

#include "bench/BenchMain.h"
#include "app/GameSettings.h"
#include "core/Fnv1a.h"
#include "core/MsRand.h"
#include "items/ItemDatabase.h"
#include "items/SpellDatabase.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/SideRecords.h"
#include "tests/support/MenuRectsWriter.h"
#include "tests/support/ServerMessageBase.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"
#include "world/MapObjectRecords.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace bench {

inline constexpr double kTickSeconds = 0.055;

inline void LoadDatabasesOnce() {
    static const bool loaded = [] {
        GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
        GetPerkTable().LoadFromBytes(BuildDemoPerks());
        // Units are armed from item texts, and items may carry spells.
        GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
        GetItemDatabase().LoadFromBytes(BuildDemoItems());
        return true;
    }();
    (void)loaded;
}

// A flat zone's files in a folder of their own for this run, removed with it.
class CBenchZone {
public:
    explicit CBenchZone(int32_t sectors)
        : folder(std::filesystem::temp_directory_path() /
                 ("qv_bench_zone_" + std::to_string(getpid()) + "_" + std::to_string(sectors))),
          files(WriteFlatTestZone(folder, sectors)) {
        // The server world opens its message base and its figure manager the
        // menu rectangles from the zone's resources when it is created.
        WriteServerMessageBase(files.resources);
        WriteMenusArchive(files.resources);
    }
    ~CBenchZone() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    CBenchZone(const CBenchZone&) = delete;
    CBenchZone& operator=(const CBenchZone&) = delete;
    const SFlatTestZone& Files() const { return files; }

private:
    std::filesystem::path folder;
    SFlatTestZone files;
};

// The zone of that many sectors a side (32 world units each), written once
// per run: its path graph is read from the file kept between runs, or built
// on the first load (see LoadBenchZone).
inline const SFlatTestZone& BenchZone(int32_t sectors) {
    static std::map<int32_t, std::unique_ptr<CBenchZone>> zones;
    std::unique_ptr<CBenchZone>& zone = zones[sectors];
    if (!zone)
        zone = std::make_unique<CBenchZone>(sectors);
    return zone->Files();
}

// The path graph of a bench zone is kept between runs in one file of the
// temporary folder per program and zone size: building it takes about 20 s for the
// largest zone, every run. The file holds a key of what built it (the
// zone's map and ground kinds, and the size and time of this program); a
// file of another key is built again, so a change to how graphs are built
// never meets a graph of the old build.
class CBenchGraphFile {
public:
    explicit CBenchGraphFile(int32_t sectors)
        : path(std::filesystem::temp_directory_path() /
               ("qv_bench_graph_" + ProgramName() + "_" + std::to_string(sectors) + ".grp")),
          key(KeyOf(BenchZone(sectors))) {}

    // The graph the file holds for this key; empty when there is none.
    std::vector<uint8_t> Read() const {
        std::ifstream file(path, std::ios::binary);
        std::array<char, sizeof kMagic> magic{};
        uint64_t stored = 0;
        if (!file.read(magic.data(), magic.size()) || std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0 ||
            !file.read(reinterpret_cast<char*>(&stored), sizeof stored) || stored != key)
            return {};
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    // Replaces the file whole (a run beside this one reads the old file or the new).
    void Write(const std::vector<uint8_t>& graph) const {
        const std::filesystem::path temporary = path.string() + "." + std::to_string(getpid());
        {
            std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
            file.write(kMagic, sizeof kMagic);
            file.write(reinterpret_cast<const char*>(&key), sizeof key);
            file.write(reinterpret_cast<const char*>(graph.data()), static_cast<std::streamsize>(graph.size()));
            if (!file)
                return;
        }
        std::error_code ignored;
        std::filesystem::rename(temporary, path, ignored);
        std::filesystem::remove(temporary, ignored);
    }

private:
    static constexpr char kMagic[4] = {'Q', 'B', 'G', '1'};

    static std::string ProgramName() {
        std::error_code error;
        const std::string name = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
        return name.empty() ? "bench" : name;
    }

    static uint64_t KeyOf(const SFlatTestZone& zone) {
        CFnv1a hash;
        for (const std::filesystem::path& file : {zone.map, zone.resources / "aiinfo.res"}) {
            std::ifstream stream(file, std::ios::binary);
            for (std::istreambuf_iterator<char> at(stream), end; at != end; ++at)
                hash.MixByte(static_cast<uint8_t>(*at));
        }
        std::error_code error;
        const std::filesystem::path program = "/proc/self/exe";
        const auto size = std::filesystem::file_size(program, error);
        const auto time = std::filesystem::last_write_time(program, error).time_since_epoch().count();
        for (const uint64_t value : {static_cast<uint64_t>(size), static_cast<uint64_t>(time)}) {
            hash.MixWord(static_cast<uint32_t>(value));
            hash.MixWord(static_cast<uint32_t>(value >> 32));
        }
        return hash.Value();
    }

    std::filesystem::path path;
    uint64_t key;
};

// Loads the bench zone into the map with its path graph, the graph update on
// afterwards, as the world server loads a zone with its graph file. The graph
// is read from the run's copy, else from the file kept between runs, else
// built (and kept in both).
inline bool LoadBenchZone(CAIMap& map, int32_t sectors) {
    const bool loaded = LoadZoneMap(map, BenchZone(sectors));
    if (loaded) {
        static std::map<int32_t, std::vector<uint8_t>> graphs;
        std::vector<uint8_t>& graph = graphs[sectors];
        if (graph.empty())
            graph = CBenchGraphFile(sectors).Read();
        if (ReadOrRebuildGraph(map, graph))
            CBenchGraphFile(sectors).Write(graph);
    }
    map.SetGraphUpdate(loaded);
    return loaded;
}

// A server world on the flat zone, with no objects yet. Its zone kind stays
// 0, so every placed unit steps every tick (none falls asleep) as in a zone
// where the players' units see everything.
inline std::unique_ptr<CWorldServer> MakeZoneWorld(int32_t sectors) {
    LoadDatabasesOnce();
    GetGameSettings().ResourcesPath = BenchZone(sectors).resources.string() + "/";
    auto world = std::make_unique<CWorldServer>();
    world->Create();
    LoadBenchZone(world->GetAIMap(), sectors);
    return world;
}

// Creates the record's unit as an enemy of the other side. Health is raised
// so that a fight lasts through the measurement. Null when nothing was made.
inline CUnit* CreateSideUnit(CWorldServer& world, CMobUnitRecord& record) {
    const int32_t key = world.CreateMapObject(record);
    auto* unit = dynamic_cast<CUnit*>(world.GetObjectByKey(key));
    if (!unit)
        return nullptr;
    unit->SetHostileMask(1u << (1 - record.player));
    if (CMapObjectServer* server = unit->GetServerSpecific()) {
        server->vitals.maxHealth = 30000.0f;
        server->vitals.health = 30000.0f;
        unit->PackVitals();
    }
    return unit;
}

// A zone of `sectors` with two blocks of `count` units in all, one a side,
// facing each other across 8 units of ground from `origin`, 2 apart; each
// stands sentry where it is placed and fights what it sees, as a zone's
// units do. The units made go to `units` when given; the world has run
// `warmUpTicks` ticks.
inline std::unique_ptr<CWorldServer> MakeFacingBlocks(int32_t sectors, int count, float origin, int warmUpTicks,
                                                      std::vector<CUnit*>* units = nullptr) {
    auto world = MakeZoneWorld(sectors);
    const int perSide = count / 2;
    const int columns = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(perSide))));
    for (int i = 0; i < count; ++i) {
        const int side = i % 2;
        const int index = i / 2;
        const float x = static_cast<float>(index % columns) * 2.0f;
        const float y =
            static_cast<float>(index / columns) * 2.0f + (side == 0 ? 0.0f : 8.0f + 2.0f * perSide / columns);
        CMobUnitRecord record;
        FillSideRecord(record, side, {origin + x, origin + y, 0.0f});
        if (CUnit* unit = CreateSideUnit(*world, record)) {
            if (auto* half = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()))
                half->ai.SetSentry(unit->localPosition);
            if (units)
                units->push_back(unit);
        }
    }
    for (int i = 0; i < warmUpTicks; ++i)
        world->Segment();
    return world;
}

// Runs the measured loop timing each tick alone: `seconds` receives the
// seconds of every tick in order, and `after` runs after each tick, outside
// its time (to read what the tick did). Answers the mean and sets "of_tick"
// as RunTicks does.
template <typename Body, typename After>
double RunEachTick(benchmark::State& state, std::vector<double>& seconds, Body&& tick, After&& after) {
    seconds.clear();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(tick());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        seconds.push_back(elapsed.count());
        after();
    }
    if (seconds.empty())
        return 0.0;
    double sum = 0.0;
    for (const double tickSeconds : seconds)
        sum += tickSeconds;
    const double perTick = sum / static_cast<double>(seconds.size());
    state.counters["of_tick"] = perTick / kTickSeconds;
    return perTick;
}

// Runs the measured loop and answers the seconds one tick took; sets the
// "of_tick" counter, that time as a fraction of the 55 ms of a tick (Google
// Benchmark's own columns give the time per tick).
template <typename Body> double RunTicks(benchmark::State& state, Body&& tick) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(tick());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (state.iterations() == 0)
        return 0.0;
    const double perTick = elapsed.count() / static_cast<double>(state.iterations());
    state.counters["of_tick"] = perTick / kTickSeconds;
    return perTick;
}

} // namespace bench
