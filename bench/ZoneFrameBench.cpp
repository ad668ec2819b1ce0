// One whole frame of the demo zone beside a bare frame, on the OpenGL back
// end offscreen (the software rasteriser when there is no display) at
// 800 x 600, measured in the same run.
//
// The demo data set is written to a temporary folder and started as the game
// starts it: the databases and zone list, both worlds, the display, then the
// demo zone on the server with the client joined over the local link and
// ticked until the zone and its objects have arrived. The camera looks over
// the meadow's middle, where most of its objects stand.
//
//   bare - the scene begun and ended (the clear) and presented;
//   zone - the same with the client world's draw inside the scene.
//
// Frames end with a read of the picture, so that the rasteriser finishes
// each frame inside it. Counters: vertices, triangles and draw calls a frame.
// After the run a line gives the ratio of the two frames.
// Run by hand: build/<release>/bench/bench_zone_frame.

#include "bench/BenchDemoData.h"
#include "bench/BenchMain.h"
#include "bench/InterfaceFrameHarness.h"

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "core/FatalError.h"
#include "core/TextManager.h"
#include "environment/Terrain.h"
#include "items/ItemDatabase.h"
#include "items/SpellDatabase.h"
#include "platform/Window.h"
#include "render/DXDirect3DDevice.h"
#include "render/Visualizator3D.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "server/MapList.h"
#include "server/QuestDatabase.h"
#include "server/StartupClasses.h"
#include "server/WorldServer.h"
#include "tools/DemoDataSet.h"
#include "world/LeverDatabase.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
// Ticks of both worlds that bring the zone and its objects.
constexpr int kJoinTicks = 60;
constexpr CVector3 kEye{48.0f, 30.0f, 24.0f};
constexpr CVector3 kTarget{48.0f, 64.0f, 2.0f};

// The demo zone joined and shown; made once (an OpenGL context is slow to make).
class CZoneFrameWorld {
public:
    CZoneFrameWorld() : folder("zone_frame", kWidth, kHeight) {
        CGameSettings& settings = GetGameSettings();
        // Shadows on, as the demo's settings have them.
        settings.ShadowQuality = 1;
        settings.UnitShadow = 1;
        settings.BuildingShadow = 1;
        settings.FloraShadow = 1;
        LoadDemoDatabases();

        bench::CreateWorlds(settings);
        CWorldClient& client = GetWorldClient();
        CWorldServer& server = GetWorldServer();
        CCamera& camera = GetCamera();

        if (!window.Create("zone frame bench", kWidth, kHeight))
            ReportFatalError("No window: %s\n", window.GetLastError().c_str());
        GetVisualizator().Create(&window, settings);
        GetVisualizator().SetActive(true);
        client.InitGraphics(GetVisualizator().GetDevice());

        if (!server.NewZone("demo.mpr", "demo.mob"))
            ReportFatalError("The demo zone does not start.\n");
        server.SetGameType(1);
        client.ConnectLocal(server.GetLocalLinkListener());
        for (int i = 0; i < kJoinTicks; ++i) {
            client.Segment();
            server.Segment();
        }
        // Over the middle of the meadow, looking north across the units
        // toward the tree: most of the zone's objects in one view.
        camera.PlaceAt(kEye, kTarget);
        if (!client.IsLoggedIn() || client.GetTerrain() == nullptr || !client.GetTerrain()->IsLoaded() ||
            client.GetObjectCount() == 0)
            ReportFatalError("The demo zone did not reach the client (logged in %d, objects %d).\n",
                             client.IsLoggedIn() ? 1 : 0, client.GetObjectCount());
    }
    ~CZoneFrameWorld() { bench::DestroyWorlds(); }
    CZoneFrameWorld(const CZoneFrameWorld&) = delete;
    CZoneFrameWorld& operator=(const CZoneFrameWorld&) = delete;

    void Frame(bool zone) {
        CVisualizator3D& display = GetVisualizator();
        if (!display.BeginScene())
            ReportFatalError("The display does not begin a scene.\n");
        if (zone)
            GetWorldClient().Draw();
        display.EndScene();
        const CDXDirect3DDevice& device = *display.GetDevice();
        load = {device.vertexCounter, device.triangleCounter, device.drawCallCounter};
        // An offscreen present neither shows nor waits for the picture: reading it back finishes the frame.
        int32_t width = 0;
        int32_t height = 0;
        benchmark::DoNotOptimize(device.GetDevice().ReadPixels(picture, width, height));
        display.Present();
    }

    struct SLoad {
        uint32_t vertices = 0, triangles = 0, drawCalls = 0;
    } load;

private:
    // The demo data set of this run, removed with it (after everything else).
    CBenchDemoFolder folder;
    platform::CWindow window;
    std::vector<std::byte> picture;
};

std::unique_ptr<CZoneFrameWorld> world;
double bareSeconds = 0.0;
double zoneSeconds = 0.0;
CZoneFrameWorld::SLoad zoneLoad;

void RunFrames(benchmark::State& state, bool zone, double& seconds) {
    world->Frame(zone); // the first frame loads textures and builds sectors: kept out of the figure
    bench::TimedPasses(state, seconds, [zone] { world->Frame(zone); });
    state.counters["vertices"] = world->load.vertices;
    state.counters["triangles"] = world->load.triangles;
    state.counters["draw_calls"] = world->load.drawCalls;
    if (zone)
        zoneLoad = world->load;
}

void BM_BareFrame(benchmark::State& state) {
    RunFrames(state, false, bareSeconds);
}
void BM_ZoneFrame(benchmark::State& state) {
    RunFrames(state, true, zoneSeconds);
}
BENCHMARK(BM_BareFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoneFrame)->Unit(benchmark::kMillisecond);

void PrintSummary() {
    if (bareSeconds <= 0.0 || zoneSeconds <= 0.0)
        return;
    std::printf("\ndemo zone at %d x %d: %.2f ms a frame beside %.2f ms bare (ratio %.1f); "
                "%u vertices, %u triangles, %u draw calls a frame\n",
                kWidth, kHeight, zoneSeconds * 1e3, bareSeconds * 1e3, zoneSeconds / bareSeconds, zoneLoad.vertices,
                zoneLoad.triangles, zoneLoad.drawCalls);
}

} // namespace

int main(int argc, char** argv) {
    // Headless unless a display driver was chosen: the software rasteriser offscreen.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    world = std::make_unique<CZoneFrameWorld>();
    const int code = bench::RunWithSummary(argc, argv, PrintSummary);
    world.reset();
    return code;
}
