// One interface frame (the root's Update, Draw and DrawSurfaces) with the
// battle screen and its full HUD for a party of four heroes, beside a bare
// frame of the same root without a screen, at 800 x 600, measured in the same
// run on two back ends: the recording device and the real window on SDL's
// offscreen video driver (the software rasteriser when there is no display).
//
// The demo data set is written to a temporary folder and started as the game
// starts it: the databases, both worlds, the display, the demo zone on the
// server with the client joined over the local link. Four heroes (two of each
// hero prototype, so both face pictures show) are made as the own player's
// party units and reach the client; the battle screen is activated on the
// interface root and told of each, as the client world reports joined units.
//
//   bare   - the root's update, its 3D pass inside a begun and ended scene,
//            its 2D pass and the present, with no screen on the root;
//   battle - the same with the battle screen on top.
//
// The world itself is not drawn: the game draws it before the interface, and
// it is the same with and without the HUD. Frames on the window end with a
// read of the picture, so that the rasteriser finishes each frame inside it;
// on the recording device the frame drops the draws it recorded, as the
// device's copies are part of its cost.
//
// Each frame kind gives its wall-clock time and the main thread's own CPU
// time. The CPU figure leaves out the rasteriser's threads and stays put when
// other work shares the cores, where the wall-clock figures (the window's
// above all) swing from run to run. Counters: triangles and draw calls of the
// 3D pass, the main thread's CPU time, and on the battle frame the time it
// adds to the bare one (added_ms, added_cpu_ms) and the ratio of the two. The
// summary after the run sets both back ends side by side and holds the
// recording device's added time against the 2 ms a frame the HUD may cost.
// Run by hand: build/<release>/bench/bench_battle_screen.

#include "bench/BenchDemoData.h"
#include "bench/BenchMain.h"
#include "bench/InterfaceFrameHarness.h"

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "core/FatalError.h"
#include "core/NamedValues.h"
#include "core/TextManager.h"
#include "environment/Terrain.h"
#include "items/ItemDatabase.h"
#include "items/SpellDatabase.h"
#include "platform/GraphicsDevice.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/DXDirect3DDevice.h"
#include "render/Visualizator3D.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "screens/BattleScreen.h"
#include "screens/PortraitBar.h"
#include "server/MapList.h"
#include "server/Party.h"
#include "server/Player.h"
#include "server/QuestDatabase.h"
#include "server/StartupClasses.h"
#include "server/WorldServer.h"
#include "tools/DemoDataSet.h"
#include "ui/Interface3D.h"
#include "world/LeverDatabase.h"
#include "world/Unit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

using bench::EBackEnd;
using bench::kHeroes;
using bench::NameOf;
using bench::ThreadCpuSeconds;

constexpr int32_t kWidth = bench::kFrameWidth;
constexpr int32_t kHeight = bench::kFrameHeight;
// What the battle screen may add to a frame on the recording device.
constexpr double kTargetAddedMs = 2.0;

// The demo data set of this run, written once and removed at the end.
class CDemoFolder {
public:
    CDemoFolder() : folder("battle_screen", kWidth, kHeight) {
        CGameSettings& settings = GetGameSettings();
        // A tutorial page would open over the battle screen and hide it.
        settings.ShowTutorial = 0;
        LoadDemoDatabases();
    }

private:
    CBenchDemoFolder folder;
};

// The interface frame's world with the battle screen to put on the root.
class CBattleFrameWorld : public bench::CInterfaceFrameWorld {
public:
    explicit CBattleFrameWorld(EBackEnd kind) : CInterfaceFrameWorld(kind, "battle screen bench") {}

    // Puts the battle screen on the root, activated and told of the party
    // as in the game, or closes every screen for the bare frame.
    void ShowBattle(bool shown) {
        if (!shown) {
            root.CloseAllScreens();
            return;
        }
        if (root.GetTopScreen() != nullptr)
            return;
        auto made = std::make_unique<CBattleScreen>(root, GetWorldClient());
        made->SetNetworkGameOverride(false);
        CBattleScreen* battle = made.get();
        root.ActivateScreen(std::move(made));
        if (root.GetTopScreen() != battle || battle->GetPortraitBar() == nullptr)
            ReportFatalError("The battle screen is not on top after its activation.\n");
        // As the client world reports its joined party units to the root.
        for (CUnit* hero : heroes)
            root.ReportPartyUnitAdded(hero);
        if (battle->GetUnitList().size() != kHeroes.size() ||
            battle->GetPortraitBar()->GetPortraitCount() != static_cast<int32_t>(kHeroes.size()))
            ReportFatalError("The HUD shows %zu of the %zu heroes.\n", battle->GetUnitList().size(), kHeroes.size());
        // The first hero selected: the weapon, quick item, spell and skill bars and the unit panel show it.
        battle->SelectListUnit(0);
    }
};

std::unique_ptr<CDemoFolder> demo;
std::unique_ptr<CBattleFrameWorld> world;

// The world of the back end; the other back end's world goes first.
CBattleFrameWorld& WorldOf(EBackEnd backEnd) {
    if (world && world->backEnd != backEnd)
        world.reset();
    if (!world)
        world = std::make_unique<CBattleFrameWorld>(backEnd);
    return *world;
}

// One frame kind on one back end: wall-clock seconds a frame (what the frame
// takes) and the main thread's CPU seconds a frame (the interface's own work,
// steady on a busy machine and without the rasteriser's threads).
struct STiming {
    double wall = 0.0;
    double cpu = 0.0;
    bool Measured() const { return wall > 0.0; }
};
struct SFigures {
    STiming bare;
    STiming battle;
    CBattleFrameWorld::SLoad battleLoad;
};
std::map<EBackEnd, SFigures> figures;

void RunFrames(benchmark::State& state, EBackEnd backEnd, bool battle) {
    CBattleFrameWorld& frames = WorldOf(backEnd);
    frames.ShowBattle(battle);
    frames.Frame(); // the first frame loads textures and makes surfaces: kept out of the figure
    SFigures& kept = figures[backEnd];
    STiming& timing = battle ? kept.battle : kept.bare;
    const double cpuStart = ThreadCpuSeconds();
    bench::TimedPasses(state, timing.wall, [&frames] { frames.Frame(); });
    timing.cpu = (ThreadCpuSeconds() - cpuStart) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["triangles"] = frames.load.triangles;
    state.counters["draw_calls"] = frames.load.drawCalls;
    state.counters["thread_cpu_ms"] = timing.cpu * 1e3;
    if (!battle)
        return;
    kept.battleLoad = frames.load;
    if (kept.bare.Measured()) {
        state.counters["added_ms"] = (kept.battle.wall - kept.bare.wall) * 1e3;
        state.counters["added_cpu_ms"] = (kept.battle.cpu - kept.bare.cpu) * 1e3;
        state.counters["ratio"] = kept.battle.wall / kept.bare.wall;
    }
}

// Half a second of frames before each measured run, so that neither frame
// kind is measured on a new context or cold caches.
constexpr double kWarmUpSeconds = 0.5;

void Register(EBackEnd backEnd) {
    const std::string prefix = std::string("BM_") + (backEnd == EBackEnd::Offscreen ? "Offscreen" : "Recording");
    for (const bool battle : {false, true})
        benchmark::RegisterBenchmark((prefix + (battle ? "BattleFrame" : "BareFrame")).c_str(),
                                     [backEnd, battle](benchmark::State& state) { RunFrames(state, backEnd, battle); })
            ->MinWarmUpTime(kWarmUpSeconds)
            ->Unit(benchmark::kMillisecond);
}

void PrintSummary() {
    std::printf("\ninterface frame at %d x %d, battle screen with four heroes beside no screen\n", kWidth, kHeight);
    std::printf("%-18s %9s %9s %9s %7s | %9s %9s %9s | %9s %6s\n", "", "bare", "battle", "added", "", "bare cpu",
                "battle", "added", "", "");
    std::printf("%-18s %9s %9s %9s %7s | %9s %9s %9s | %9s %6s\n", "back end", "ms", "ms", "ms", "ratio", "ms", "ms",
                "ms", "triangles", "draws");
    for (const auto& [backEnd, kept] : figures) {
        if (!kept.bare.Measured() || !kept.battle.Measured())
            continue;
        std::printf("%-18s %9.3f %9.3f %9.3f %7.1f | %9.3f %9.3f %9.3f | %9u %6u\n", NameOf(backEnd),
                    kept.bare.wall * 1e3, kept.battle.wall * 1e3, (kept.battle.wall - kept.bare.wall) * 1e3,
                    kept.battle.wall / kept.bare.wall, kept.bare.cpu * 1e3, kept.battle.cpu * 1e3,
                    (kept.battle.cpu - kept.bare.cpu) * 1e3, kept.battleLoad.triangles, kept.battleLoad.drawCalls);
    }
    const auto recorded = figures.find(EBackEnd::Recording);
    if (recorded == figures.end() || !recorded->second.bare.Measured() || !recorded->second.battle.Measured())
        return;
    const SFigures& kept = recorded->second;
    const double added = (kept.battle.wall - kept.bare.wall) * 1e3;
    const double addedCpu = (kept.battle.cpu - kept.bare.cpu) * 1e3;
    std::printf("target: the battle screen adds under %.1f ms a frame on the recording device: "
                "%.3f ms (main thread's CPU %.3f ms), %s\n",
                kTargetAddedMs, added, addedCpu, added < kTargetAddedMs ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    // Headless unless a display driver was chosen: the software rasteriser offscreen.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The recording device copies every draw and the frame drops the copies;
    // the allocator keeps that memory instead of handing it back each frame,
    // so that the figure measures the interface, not the allocator.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    demo = std::make_unique<CDemoFolder>();
    Register(EBackEnd::Recording);
    if (const std::optional<std::string> reason = bench::ProbeOffscreen("battle screen bench probe"))
        std::printf("offscreen display half skipped: %s\n", reason->c_str());
    else
        Register(EBackEnd::Offscreen);
    const int code = bench::RunWithSummary(argc, argv, PrintSummary);
    world.reset();
    demo.reset();
    return code;
}
