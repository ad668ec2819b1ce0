// The client world's tick (CWorldClient::Segment) with 1,000 objects beside
// the same tick of an empty client world, measured in the same run.
//
// The objects stand at random over a 256 x 256 zone: 800 stones that ask for
// per-tick updates and 200 units. No link is attached, so the tick does the
// client world's own work only (environment, sound, update list, effects,
// prints); later issues add to what each object does in its tick.
//
//   empty   - one tick of a freshly created client world;
//   objects - one tick of the world holding the 1,000 objects;
//   units   - one tick and one frame's advance of a world holding 1,000
//             units with their client companions: each walks a straight
//             path (motion prediction), plays a looping walk animation with
//             two steps (step sounds on the program's sound manager) and
//             ticks its voices and fade-in;
//   draw    - the frame's object pass (CWorldClient::DrawObjects) on the
//             recording device over a loaded 256 x 256 zone: 1,000 objects
//             within the pass's reach around the camera's focus, each with
//             two part figures (2,000 drawables) over 16 shared textures and
//             8 shared meshes, classified against the view, sorted by
//             texture, mesh and depth, and handed to their companions.
//
// Counters: "of_tick" (the share of the 55 ms of a tick). After the run a
// line gives the shares; the aim is a few percent at most for the ticks and
// under a tenth of a tick for the object pass.
// Run by hand: build/<release>/bench/bench_client_tick.

#include "bench/BenchMain.h"

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/Object3DClientSpecific.h"
#include "client/UnitClientSpecific.h"
#include "client/WorldClient.h"
#include "core/MsRand.h"
#include "environment/Terrain.h"
#include "models/AnimationSystem2.h"
#include "models/Figure.h"
#include "models/FigureManager.h"
#include "models/FigureMesh.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/CameraProjection.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "tests/support/TerrainFileWriter.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using bench::Uniform;

constexpr int kStones = 800;
constexpr int kUnits = 200;
constexpr float kZoneSide = 256.0f;
constexpr double kTickSeconds = 0.055;

double emptyShare = 0.0;
double objectsShare = 0.0;
double drawShare = 0.0;
double unitsShare = 0.0;
constexpr int kCompanionUnits = 1000;

std::unique_ptr<CWorldClient> MakeClientWorld(bool withObjects) {
    // The figure manager reads the menu rectangles when the world is created.
    UseServerTestResources();
    auto world = std::make_unique<CWorldClient>();
    world->Create();
    // The grid as a zone of this size would have it.
    const auto cells = static_cast<uint32_t>(kZoneSide / CClientObjectGrid::kCellSize);
    world->GetObjectGrid().Resize(cells, cells);
    if (!withObjects)
        return world;
    CMsRand rand(1000);
    CMapObjectManager* manager = world->GetMapObjectManager();
    for (int i = 0; i < kStones + kUnits; ++i) {
        const ETypeID kind = i < kStones ? CMapObjectManager::kStoneKind : CMapObjectManager::kUnitKind;
        auto* object = dynamic_cast<CMapObject*>(manager->RegisterInstant(kind, i + 1));
        if (!object)
            continue;
        object->flags |= ObjectFlagActiveObject;
        object->localPosition = {Uniform(rand, 0.0f, kZoneSide), Uniform(rand, 0.0f, kZoneSide), 0.0f};
        world->AddObject(object);
    }
    return world;
}

// Runs the measured ticks and answers the share of the 55 ms one tick took.
void Measure(benchmark::State& state, bool withObjects, double& share) {
    std::unique_ptr<CWorldClient> world = MakeClientWorld(withObjects);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(world->Segment());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    world->Destroy();
    if (state.iterations() == 0)
        return;
    share = elapsed.count() / static_cast<double>(state.iterations()) / kTickSeconds;
    state.counters["of_tick"] = share;
}

void BM_ClientTickEmpty(benchmark::State& state) {
    Measure(state, false, emptyShare);
}

void BM_ClientTickObjects(benchmark::State& state) {
    Measure(state, true, objectsShare);
}

// A walk with steps at 5 and 25 of 40 frames, looping (the record as the
// animation database stores it).
SAnimationEntry MakeWalkEntry() {
    SAnimationEntry entry;
    entry.name = "walk";
    entry.code = 0x80000000u | CUnitClientSpecific::kKindWalk;
    entry.frameCount = 40;
    const uint32_t steps[2] = {6, 26};
    std::memcpy(entry.record.data() + SAnimationSounds::kStepTimesOffset, steps, sizeof(steps));
    const float stride = 1.0f;
    std::memcpy(entry.record.data() + SAnimationSounds::kStrideOffset, &stride, sizeof(stride));
    return entry;
}

void BM_ClientTickUnits(benchmark::State& state) {
    UseServerTestResources();
    auto world = std::make_unique<CWorldClient>();
    world->Create();
    const auto cells = static_cast<uint32_t>(kZoneSide / CClientObjectGrid::kCellSize);
    world->GetObjectGrid().Resize(cells, cells);
    const SAnimationEntry walk = MakeWalkEntry();
    CMsRand rand(3000);
    CMapObjectManager* manager = world->GetMapObjectManager();
    std::vector<CUnit*> units;
    // The bench keeps the animation systems; each unit holds one reference.
    std::vector<std::unique_ptr<CAnimationSystem2>> animations;
    for (int i = 0; i < kCompanionUnits; ++i) {
        auto* unit = dynamic_cast<CUnit*>(manager->RegisterInstant(CMapObjectManager::kUnitKind, i + 1));
        if (!unit)
            continue;
        const float x = Uniform(rand, 8.0f, kZoneSide - 8.0f);
        const float y = Uniform(rand, 8.0f, kZoneSide - 8.0f);
        unit->localPosition = {x, y, 0.0f};
        unit->moveOrder.SetStand(unit->localPosition, {1.0f, 0.0f, 0.0f}, 0);
        unit->moveOrder.SetPath(2.0f * x + 8.0f, 2.0f * y);
        unit->moveOrder.type = MoveOrderPath;
        unit->SetMotionSpeeds(0.1f, 0.0f);
        unit->movingFlag = 1;
        auto* animation = animations.emplace_back(std::make_unique<CAnimationSystem2>()).get();
        animation->Create();
        animation->refCount = 1;
        unit->SetAnimationSystem(animation);
        animation->PlayAnimation(&walk);
        world->AddObject(unit);
        units.push_back(unit);
    }
    float time = 0.0f;
    double seconds = 0.0;
    bench::TimedPasses(state, seconds, [&] {
        world->Segment();
        time += 1.0f;
        for (CUnit* unit : units)
            if (CUnitSpecific* half = unit->GetUnitSpecific())
                half->Advance(time);
    });
    unitsShare = seconds / kTickSeconds;
    state.counters["of_tick"] = unitsShare;
    for (CUnit* unit : units)
        unit->SetAnimationSystem(nullptr);
    world->Destroy();
}

// The object pass's world: the renderer on the recording device, a zone of
// 8 x 8 sectors, the camera high over its middle, the objects around it.
constexpr int kDrawObjects = 1000;
constexpr int kSharedTextures = 16;
constexpr int kSharedMeshes = 8;
constexpr float kDrawReach = 100.0f;

void BM_ClientDrawObjects(benchmark::State& state) {
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings displaySettings;
    displaySettings.FullScreen = 0;
    CTempDir zoneDir;
    const std::string savedWork = WorkPath;

    std::unique_ptr<CWorldClient> world = MakeClientWorld(false);
    CCamera& camera = GetCamera();
    camera.nearClipDistance = 1.0f;
    camera.farClipDistance = 2000.0f;
    camera.fieldOfView = 2.0f * std::numbers::pi_v<float> / 7.0f;
    camera.PlaceAt({kZoneSide / 2.0f, kZoneSide / 2.0f - 60.0f, 120.0f}, {kZoneSide / 2.0f, kZoneSide / 2.0f, 0.0f});
    camera.focus = {kZoneSide / 2.0f, kZoneSide / 2.0f, 0.0f};
    CVisualizator3D& renderer = GetVisualizator();
    renderer.Create(&window, displaySettings);
    renderer.SetActive(true);
    renderer.ApplyCamera({0, 0, 800, 600}, 0.0f);
    // The terrain's textures are made on the device.
    world->InitGraphics(renderer.GetDevice());

    WorkPath = zoneDir.Path().string() + "/";
    STerrainZone zone;
    zone.map.sectorsX = 8;
    zone.map.sectorsY = 8;
    zoneDir.WriteFile("maps/zone.mpr", BuildTerrainArchive(zone));
    if (world->GetTerrain()->LoadMap("zone.mpr", "ruvev", false) != 1) {
        state.SkipWithError("the zone could not be loaded");
        renderer.Destroy();
        world->Destroy();
        WorkPath = savedWork;
        return;
    }

    renderer.BeginScene();

    // Two figures an object, their textures and meshes drawn from small shared pools.
    CMsRand rand(2000);
    CMapObjectManager* manager = world->GetMapObjectManager();
    CFigureManager* figures = world->GetFigureManager();
    std::vector<CTexture*> textures;
    std::vector<CFigureMesh*> meshes;
    for (int i = 0; i < kSharedMeshes; ++i) {
        meshes.push_back(new CFigureMesh(nullptr, "mesh" + std::to_string(i), 0.0f, 0.0f, 0.0f));
        ++meshes.back()->refCount;
    }
    const float centre = kZoneSide / 2.0f;
    for (int i = 0; i < kDrawObjects; ++i) {
        const ETypeID kind = i < kStones ? CMapObjectManager::kStoneKind : CMapObjectManager::kUnitKind;
        auto* object = dynamic_cast<CMapObject*>(manager->RegisterInstant(kind, i + 1));
        if (!object)
            continue;
        object->localPosition = {Uniform(rand, centre - kDrawReach, centre + kDrawReach),
                                 Uniform(rand, centre - kDrawReach, centre + kDrawReach), 0.0f};
        object->bounds.flags = CBoundingVolume::SphereValid;
        object->bounds.radius = 1.5f;
        for (const char* part : {"body", "head"}) {
            CFigure* figure = figures->CreatePartFigure("stone", part, false);
            figure->textureKind = 6;
            figure->materialKey = 1;
            object->AddFigure(figure);
        }
        if (auto* companion = dynamic_cast<CObject3DClientSpecific*>(object->GetSpecific3D())) {
            const size_t pick = rand.Next() % kSharedTextures;
            if (textures.size() < static_cast<size_t>(kSharedTextures))
                textures.push_back(companion->GetPrimarySlot() ? companion->GetPrimarySlot()->texture : nullptr);
            else if (textures[pick])
                companion->ReplaceTexture(textures[pick]);
        }
        CFigureMesh* mesh = meshes[rand.Next() % kSharedMeshes];
        ++mesh->refCount;
        object->figureMesh = mesh;
        world->AddObject(object);
    }

    CTLPipeline& stacks = *renderer.pipeline;
    const CMatrix4 view = CWorldClient::ViewMatrixOf(camera);
    stacks.PushMatrix(CTLPipeline::kStackScreen, view);
    stacks.PushMatrix(CTLPipeline::kStackClip, view);
    double seconds = 0.0;
    bench::TimedPasses(state, seconds, [&] {
        benchmark::DoNotOptimize(world->DrawObjects());
        recording.backend.lastDevice->draws.clear();
    });
    stacks.PopMatrix(CTLPipeline::kStackClip);
    stacks.PopMatrix(CTLPipeline::kStackScreen);
    drawShare = seconds / kTickSeconds;
    state.counters["of_tick"] = drawShare;

    renderer.EndScene();
    renderer.Destroy();
    world->Destroy();
    for (CFigureMesh* mesh : meshes)
        mesh->Release();
    SetProjectionSource(nullptr);
    WorkPath = savedWork;
}

BENCHMARK(BM_ClientTickEmpty)->Name("empty")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientTickObjects)->Name("objects")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientTickUnits)->Name("units")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientDrawObjects)->Name("draw")->Unit(benchmark::kMicrosecond);

void PrintSummary() {
    if (emptyShare <= 0.0 || objectsShare <= 0.0)
        return;
    std::printf("\nclient tick as a share of the 55 ms tick: empty %.3g, with %d objects %.3g (%.2f us a tick)\n",
                emptyShare, kStones + kUnits, objectsShare, objectsShare * kTickSeconds * 1e6);
    if (unitsShare > 0.0)
        std::printf("client tick and frame advance with %d unit companions: %.3g of a tick (%.2f us), empty %.3g\n",
                    kCompanionUnits, unitsShare, unitsShare * kTickSeconds * 1e6, emptyShare);
    if (drawShare > 0.0)
        std::printf("object pass of a frame with %d objects and %d drawables: %.3g of a tick (%.2f us)\n", kDrawObjects,
                    2 * kDrawObjects, drawShare, drawShare * kTickSeconds * 1e6);
}

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
