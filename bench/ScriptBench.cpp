// Mission scripts against the 55 ms tick, each measurement beside its
// baseline in the same run.
//
// A server world on a flat zone of 6 x 6 sectors holds 200 units of the two
// hostile demo sides standing sentry in two blocks facing each other, warmed
// up until they see and fight each other. Its zone script runs 1,000 world
// scripts: each sleeps a staggered 0..15 ticks, then loops, and every 1 to 4
// ticks asks whether Any unit of one of ten 20-unit groups sees more than 50
// units (never, so Any visits all 20 and builds each one's UnitSee group).
//
//   server_empty   - one server tick of the world with its 200 units, no script;
//   script_tick    - the zone script's tick alone with the 1,000 scripts;
//   server_scripts - one server tick of the world with the scripts running.
//
// The compiler: a text of 10,000 lines (declared scripts with conditions,
// then lists and world scripts, as a large mission has them):
//
//   read_bytes  - reading the text's file into memory;
//   load_text   - CScript::Load of the same text into an emptied runtime.
//
// Counters: "of_tick" (the share of the 55 ms of a tick). After the run a
// summary sets each measurement beside its baseline.
// Run by hand: build/<release>/bench/bench_script.

#include "bench/BenchMain.h"
#include "bench/BenchWorld.h"

#include "rules/UnitServer.h"
#include "script/Script.h"
#include "world/Unit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

constexpr int32_t kZoneSectors = 6;
constexpr int kUnits = 200;
constexpr int kScripts = 1000;
constexpr int kGroups = 10;
constexpr int kGroupSize = kUnits / kGroups;
constexpr int kWarmUpTicks = 150;
constexpr int kTextLines = 10000;
constexpr float kBattleOrigin = 20.0f;

double serverEmptySeconds = 0.0;
double scriptTickSeconds = 0.0;
double serverScriptsSeconds = 0.0;
double readBytesSeconds = 0.0;
double loadTextSeconds = 0.0;
size_t textBytes = 0;

// Two blocks of 100 facing each other across 8 units of ground, 2 apart.
std::unique_ptr<CWorldServer> MakeBattle(std::vector<CUnit*>& units) {
    return bench::MakeFacingBlocks(kZoneSectors, kUnits, kBattleOrigin, kWarmUpTicks, &units);
}

// A text holds one world script: it starts the 1,000 as instances of forty
// declared scripts, one per group and wait. Each instance ends its own
// conditions at once (KillScript) and its then list runs on: a staggered
// first sleep, then the question and a sleep of the wait, again and again,
// for longer than the measured ticks. (A loop body runs whole within its
// tick, so the repetition is written out.)
constexpr int kWaits = 4;
constexpr int kRepeats = 120;
constexpr int kMeasuredTicks = 100;

std::string WatchName(int group, int wait) {
    return "Watch" + std::to_string(group) + "_" + std::to_string(wait);
}

std::string WatchScripts() {
    std::string text = "GlobalVars(n:float, v:object";
    for (int g = 0; g < kGroups; ++g)
        text += ", g" + std::to_string(g) + ":group";
    text += ")\n";
    for (int g = 0; g < kGroups; ++g)
        for (int wait = 1; wait <= kWaits; ++wait) {
            const std::string name = WatchName(g, wait);
            text += "DeclareScript " + name + "(first:float)\n";
            text += "Script " + name + "( if() then( KillScript() Sleep(first)";
            for (int r = 0; r < kRepeats; ++r)
                text += "\n  n = Any(v, g" + std::to_string(g) + ", IsGreater(GroupSize(UnitSee(v)), 50)) Sleep(" +
                        std::to_string(wait) + ")";
            text += " ) )\n";
        }
    text += "WorldScript(";
    for (int i = 0; i < kScripts; ++i)
        text += "\n  " + WatchName(i % kGroups, 1 + (i / kGroups) % kWaits) + "(" + std::to_string(i % 16) + ")";
    return text + " )\n";
}

struct SScriptScene {
    std::vector<CUnit*> units;
    std::unique_ptr<CWorldServer> world;

    explicit SScriptScene(bool withScripts) : world(MakeBattle(units)) {
        if (!withScripts)
            return;
        world->CompileZoneScript(WatchScripts());
        CScript& script = world->GetZoneScript();
        const auto group = [&](const std::string& name) -> CObjectGroup& {
            return script.globals.groups[static_cast<size_t>(script.globals.FindIndex(ScriptKindGroup, name))];
        };
        for (size_t i = 0; i < units.size(); ++i) {
            group("g" + std::to_string(static_cast<int>(i) / kGroupSize)).Add(units[i]);
        }
        world->runZoneScript = 1;
    }
    ~SScriptScene() { world->Destroy(); }
    SScriptScene(const SScriptScene&) = delete;
    SScriptScene& operator=(const SScriptScene&) = delete;
};

void BM_ServerEmpty(benchmark::State& state) {
    SScriptScene scene(false);
    serverEmptySeconds = bench::RunTicks(state, [&] { return scene.world->Segment(); });
}

void BM_ScriptTick(benchmark::State& state) {
    SScriptScene scene(true);
    CScript& script = scene.world->GetZoneScript();
    // The first ticks start the instances and their then lists.
    for (int i = 0; i < 2; ++i)
        scene.world->Segment();
    if (script.contexts.empty()) {
        state.SkipWithError(("the scripts did not compile: " + script.GetError().message + ", line " +
                             std::to_string(script.GetError().line))
                                .c_str());
        return;
    }
    scriptTickSeconds = bench::RunTicks(state, [&] {
        script.Segment();
        return script.contexts.size();
    });
    state.counters["contexts"] = static_cast<double>(script.contexts.size());
}

void BM_ServerScripts(benchmark::State& state) {
    SScriptScene scene(true);
    // The first ticks start the instances and their then lists.
    for (int i = 0; i < 2; ++i)
        scene.world->Segment();
    serverScriptsSeconds = bench::RunTicks(state, [&] { return scene.world->Segment(); });
    state.counters["contexts"] = static_cast<double>(scene.world->GetZoneScript().contexts.size());
}

// ---- The compiler ---------------------------------------------------------------------

// Blocks of ten lines: a declared script watching a group in nine, and the
// line of the one world script that starts it.
std::string MissionText() {
    std::string text = "GlobalVars(n:float, v:object, party:group, watchers:group)\n";
    std::string starts = "WorldScript(\n";
    int lines = 3;
    for (int i = 0; lines + 10 <= kTextLines; ++i, lines += 10) {
        const std::string name = "Watch" + std::to_string(i);
        text += "DeclareScript " + name + "(g:group, wait:float)\n";
        text += "Script " + name + "(\n";
        text += "  if(Any(v, g, IsLess(DistanceUnitPoint(v, " + std::to_string(i % 128) + ", 40), 12)))\n";
        text += "  then(\n";
        text += "    n = Add(n, 1)\n";
        text += "    Sleep(wait)\n";
        text += "    ConsoleFloat(Sum(v, g, HP(v)))\n";
        text += "    KillScript() )\n";
        text += ")\n";
        starts += "  " + name + "(watchers, " + std::to_string(i % 7) + ")\n";
    }
    return text + starts + ")\n";
}

class CTextFile {
public:
    CTextFile()
        : path(std::filesystem::temp_directory_path() / ("qv_bench_script_" + std::to_string(getpid()) + ".txt")),
          text(MissionText()) {
        std::ofstream(path, std::ios::binary) << text;
    }
    ~CTextFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    CTextFile(const CTextFile&) = delete;
    CTextFile& operator=(const CTextFile&) = delete;

    std::filesystem::path path;
    std::string text;
};

const CTextFile& TextFile() {
    static const CTextFile file;
    return file;
}

void BM_ReadBytes(benchmark::State& state) {
    const CTextFile& file = TextFile();
    bench::TimedPasses(state, readBytesSeconds, [&] {
        std::ifstream stream(file.path, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        benchmark::DoNotOptimize(bytes.data());
    });
    textBytes = file.text.size();
}

void BM_LoadText(benchmark::State& state) {
    const CTextFile& file = TextFile();
    CScript script;
    int loaded = 1;
    bench::TimedPasses(state, loadTextSeconds, [&] {
        script.Reset();
        loaded &= script.Load(file.text);
    });
    if (!loaded)
        state.SkipWithError(("the text did not compile: " + script.GetError().message + ", line " +
                             std::to_string(script.GetError().line))
                                .c_str());
    state.counters["scripts"] = static_cast<double>(script.scripts.size());
}

BENCHMARK(BM_ServerEmpty)->Name("server_empty")->Unit(benchmark::kMicrosecond);
// A fixed count: the scripts' then lists run out after kRepeats questions.
BENCHMARK(BM_ScriptTick)->Name("script_tick")->Unit(benchmark::kMicrosecond)->Iterations(kMeasuredTicks);
BENCHMARK(BM_ServerScripts)->Name("server_scripts")->Unit(benchmark::kMicrosecond)->Iterations(kMeasuredTicks);
BENCHMARK(BM_ReadBytes)->Name("read_bytes")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadText)->Name("load_text")->Unit(benchmark::kMillisecond);

void PrintSummary() {
    const auto share = [](double seconds) { return seconds / bench::kTickSeconds; };
    std::printf("\nshares of the 55 ms tick:\n");
    if (scriptTickSeconds > 0.0)
        std::printf("  script tick, %d scripts among %d units: %.4f (%.1f us)\n", kScripts, kUnits,
                    share(scriptTickSeconds), scriptTickSeconds * 1e6);
    if (serverScriptsSeconds > 0.0)
        std::printf("  server tick with the scripts: %.4f (%.1f us) beside %.4f without (%.1f us)\n",
                    share(serverScriptsSeconds), serverScriptsSeconds * 1e6, share(serverEmptySeconds),
                    serverEmptySeconds * 1e6);
    if (loadTextSeconds > 0.0)
        std::printf("loading a text of %d lines (%zu bytes): %.2f ms beside %.3f ms to read its bytes\n", kTextLines,
                    textBytes, loadTextSeconds * 1e3, readBytesSeconds * 1e3);
}

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
