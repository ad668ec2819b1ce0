// Live effects against the 55 ms tick, each measurement beside its baseline
// in the same run.
//
// The server world holds a game zone of 4 x 4 sectors (128 world units a
// side) with 50 stones as missiles' targets and 4 players, one looking from
// the middle of each quarter over local links whose client ends are emptied
// after every tick. 2,000 effects live in it: 500 point lights, 500 looping
// sounds, 500 smoke emitters and 500 spell arrows flying at the stones (a
// fifth of the lights, sounds and emitters drift, so they change every
// tick); an arrow that lands is replaced by a new one outside the measured
// time, so that 500 are always in flight.
//
//   server_empty   - one server tick of the same world and players without effects;
//   server_effects - one server tick with the 2,000: their steps and their
//                    records 80 to 82 to the 4 players.
//
// The client world holds copies of the same 2,000 effects, made from their
// arrival records as a client makes them, with the stones they fly at; its
// presenter makes the copies' lights, emitters and sounds.
//
//   client_empty   - one tick of a freshly created client world;
//   client_effects - one tick of the world holding the 2,000 copies.
//
// The frame draws on the recording device at 128 x 128 over a zone of
// 4 x 4 sectors with the camera above its middle:
//
//   frame_bare    - the scene begun and ended;
//   frame_zone    - the client world's draw of the bare zone;
//   frame_emitters, frame_lights, frame_effects
//                 - the same with copies in view: 100 smoke emitters (after
//                   40 ticks of their life), 100 point lights, and both.
//
// Counters: "of_tick" (the share of the 55 ms of a tick). After the run a
// summary sets each measurement beside its baseline.
// Run by hand: build/<release>/bench/bench_effects.

#include "bench/BenchMain.h"
#include "bench/BenchWorld.h"

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "core/MsRand.h"
#include "environment/Terrain.h"
#include "items/EffectArrow.h"
#include "items/EffectManager.h"
#include "items/EffectParticle.h"
#include "items/EffectPointLight.h"
#include "items/EffectSound.h"
#include "net/LinkListener.h"
#include "net/LocalLink.h"
#include "net/MemoryStream.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/CameraProjection.h"
#include "render/Visualizator3D.h"
#include "server/Player.h"
#include "server/PlayerServer.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "tests/support/TerrainFileWriter.h"
#include "world/MapObjectManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using bench::Uniform;

constexpr int32_t kSectors = 4;
constexpr float kZoneSide = kSectors * 32.0f;
constexpr int kPlayers = 4;
constexpr int kTargets = 50;
constexpr int kEachKind = 500;
constexpr int kEffects = 4 * kEachKind;
// One in this many lights, sounds and emitters drifts.
constexpr int kDriftOneIn = 5;
constexpr float kDriftSpeed = 0.05f;
constexpr float kSoundReach = 30.0f;
// Smoke: an emitter that burns until its owner removes it.
constexpr int32_t kSmokeKind = 8200;
constexpr int32_t kFireArrowKind = 8209;
constexpr const char* kFlightSound = "magic\\Firearrow\\circle.wav";
constexpr int kDrawEach = 100;
constexpr int32_t kDrawSide = 128;
constexpr int kEmitterWarmUpTicks = 40;

CVector3 Drift(CMsRand& rand) {
    const float angle = Uniform(rand, 0.0f, 2.0f * std::numbers::pi_v<float>);
    return {kDriftSpeed * std::cos(angle), kDriftSpeed * std::sin(angle), 0.0f};
}

// The client copy of a server effect, made from its arrival record's update
// as the client's record 80 makes it, and held by the caller.
CEffect* CopyToClient(CEffect& source, CWorldClient& client) {
    if ((source.flags & CEffect::kFlagChanged) != 0)
        source.WriteUpdateForSend();
    auto* copy = dynamic_cast<CEffect*>(
        client.GetEffectManager()->RegisterInstant(static_cast<ETypeID>(source.GetClassId()), source.GetKey()));
    if (!copy)
        return nullptr;
    const CPacketStream& update = source.GetDeltaStream().output1;
    CMemoryStream record;
    record.Write(update.GetBuffer(), update.GetLength());
    record.Seek(0);
    ++copy->refCount;
    copy->ReadUpdateFromStream(0, record);
    return copy;
}

// ---- The server world with its players and effects ----------------------------

class CEffectsScene {
public:
    explicit CEffectsScene(bool withEffects) : rand(withEffects ? 4500 : 4501) {
        world = bench::MakeZoneWorld(kSectors);
        world->zoneKind = ZoneKindGame;
        world->zoneLive = 1;
        for (int i = 0; i < kTargets; ++i) {
            CMobObjectRecord record;
            record.kindCode = CMapObjectManager::kStoneKind;
            record.position = RandomPoint();
            record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
            const int32_t key = world->CreateMapObject(record);
            if (key >= 0)
                targets.push_back({key, record.position});
        }
        for (int p = 0; p < kPlayers; ++p) {
            CPlayer* player = world->AddPlayer(p + 1);
            CRefPtr<CLocalLink> client = CLocalLink::CreateLocalPair(*listener);
            CLinkListener::LinkList taken;
            listener->TakePending(taken);
            player->SetLink(taken.at(0).Get());
            CPlayerServer* end = player->GetServerEnd();
            end->SetLinkState(CPlayerServer::kStateInZone);
            end->viewPoint = {kZoneSide * (0.25f + 0.5f * static_cast<float>(p % 2)),
                              kZoneSide * (0.25f + 0.5f * static_cast<float>(p / 2)), 0.0f};
            player->notificationFlags = 0;
            // Served by the world's own tick, as a player that came in over a link.
            player->servedByLink = true;
            clients.push_back(client);
        }
        if (withEffects) {
            for (int i = 0; i < kEachKind; ++i) {
                AddLight(i % kDriftOneIn == 0);
                AddSound(i % kDriftOneIn == 0);
                AddEmitter(i % kDriftOneIn == 0);
                arrows.push_back(LaunchArrow());
            }
        }
        // The first tick sends every effect's arrival; the measurement is of the ticks after it.
        Tick();
        Drain();
    }
    ~CEffectsScene() {
        for (CRefPtr<CLocalLink>& client : clients)
            client->Disconnect();
        for (CEffect* arrow : arrows)
            if (arrow)
                arrow->Release();
        world->Destroy();
    }
    CEffectsScene(const CEffectsScene&) = delete;
    CEffectsScene& operator=(const CEffectsScene&) = delete;

    int Tick() { return world->Segment(); }

    // Outside the measured time: the clients' packets dropped, landed arrows replaced.
    void Drain() {
        CPacketStream packet;
        for (CRefPtr<CLocalLink>& client : clients)
            while (client->Receive(packet)) {
                sentBytes += packet.GetLength();
                packet.SetSize(0);
            }
        for (CEffect*& arrow : arrows)
            if (arrow && world->GetActiveEffects().Find(arrow->GetKey()) != arrow) {
                arrow->Release();
                arrow = LaunchArrow();
            }
    }

    CWorldServer& World() { return *world; }
    // The effects the players know, summed over them.
    size_t EffectsInView() const {
        size_t known = 0;
        for (CPlayer* player : world->CollectPlayers())
            if (const CPlayerServer* end = player->GetServerEnd())
                known += static_cast<size_t>(end->visibleEffects.GetSize());
        return known;
    }
    // Bytes the players' clients received (the packets squeezed) since the count was cleared.
    int64_t sentBytes = 0;
    const std::vector<std::pair<int32_t, CVector3>>& Targets() const { return targets; }

private:
    CVector3 RandomPoint() {
        return {Uniform(rand, 1.0f, kZoneSide - 1.0f), Uniform(rand, 1.0f, kZoneSide - 1.0f), 0.0f};
    }
    template <typename T> T* Register(ETypeID kind) {
        return dynamic_cast<T*>(world->GetEffectManager()->RegisterInstant(kind, -1));
    }
    void Enter(CEffect& effect, bool drifts) {
        effect.SetPosition({RandomPoint().x, RandomPoint().y, 2.0f});
        if (drifts)
            effect.SetVelocity(Drift(rand));
        world->AddToUpdate(&effect);
    }
    void AddLight(bool drifts) {
        if (auto* light = Register<CEffectPointLight>(kPointLightKind)) {
            light->colour = {1.0f, Uniform(rand, 0.3f, 1.0f), 0.2f};
            light->radius = Uniform(rand, 3.0f, 8.0f);
            Enter(*light, drifts);
        }
    }
    void AddSound(bool drifts) {
        if (auto* sound = Register<CEffectSound>(kSoundKind)) {
            sound->SetSoundName(kFlightSound);
            sound->minimumRadius = 5.0f;
            sound->maximumRadius = kSoundReach;
            Enter(*sound, drifts);
        }
    }
    void AddEmitter(bool drifts) {
        if (auto* emitter = Register<CEffectParticle>(kParticleKind)) {
            emitter->particleKind = kSmokeKind;
            emitter->scale = Uniform(rand, 0.5f, 1.5f);
            Enter(*emitter, false);
            // A drifting emitter flies toward a point over the ground.
            if (drifts) {
                emitter->SetTarget(RandomPoint());
                emitter->SetVelocity(Drift(rand));
            }
        }
    }
    // Held by the scene until it lands.
    CEffect* LaunchArrow() {
        auto* arrow = Register<CEffectArrow>(kArrowKind);
        if (!arrow || targets.empty())
            return nullptr;
        ++arrow->refCount;
        const auto& [targetKey, at] = targets[rand.Next() % targets.size()];
        (void)at;
        arrow->SetPosition({RandomPoint().x, RandomPoint().y, 2.0f});
        arrow->SetTarget(targetKey);
        arrow->particleKind = kFireArrowKind;
        arrow->particleScale = 0.8f;
        arrow->soundName = kFlightSound;
        arrow->lightColour = {1.0f, 0.55f, 0.15f};
        arrow->lightRadius = 3.0f;
        world->AddToUpdate(arrow);
        return arrow;
    }

    static constexpr ETypeID kSoundKind = 'H';
    static constexpr ETypeID kParticleKind = 'J';
    static constexpr ETypeID kPointLightKind = 'K';
    static constexpr ETypeID kArrowKind = 'N';

    CMsRand rand;
    std::unique_ptr<CWorldServer> world;
    CRefPtr<CLocalLinkListener> listener{new CLocalLinkListener};
    std::vector<CRefPtr<CLocalLink>> clients;
    std::vector<std::pair<int32_t, CVector3>> targets;
    std::vector<CEffect*> arrows;
};

double serverEmptySeconds = 0.0;
double serverEffectsSeconds = 0.0;
double clientEmptySeconds = 0.0;
double clientEffectsSeconds = 0.0;
double frameBareSeconds = 0.0;
double frameZoneSeconds = 0.0;
double frameEmittersSeconds = 0.0;
double frameLightsSeconds = 0.0;
double frameEffectsSeconds = 0.0;
size_t clientCopies = 0;

void RunServer(benchmark::State& state, bool withEffects, double& seconds) {
    CEffectsScene scene(withEffects);
    std::vector<double> ticks;
    scene.sentBytes = 0;
    seconds = bench::RunEachTick(state, ticks, [&] { return scene.Tick(); }, [&] { scene.Drain(); });
    state.counters["effects"] = static_cast<double>(scene.World().GetActiveEffects().Size());
    state.counters["known"] = static_cast<double>(scene.EffectsInView());
    if (!ticks.empty())
        state.counters["bytes_sent"] = static_cast<double>(scene.sentBytes) / static_cast<double>(ticks.size());
}

void BM_ServerEmpty(benchmark::State& state) {
    RunServer(state, false, serverEmptySeconds);
}
void BM_ServerEffects(benchmark::State& state) {
    RunServer(state, true, serverEffectsSeconds);
}

// ---- The client world ------------------------------------------------------------

std::unique_ptr<CWorldClient> MakeClientWorld() {
    // The figure manager reads the menu rectangles when the world is created.
    UseServerTestResources();
    auto world = std::make_unique<CWorldClient>();
    world->Create();
    const auto cells = static_cast<uint32_t>(kZoneSide / CClientObjectGrid::kCellSize);
    world->GetObjectGrid().Resize(cells, cells);
    return world;
}

void BM_ClientEmpty(benchmark::State& state) {
    std::unique_ptr<CWorldClient> world = MakeClientWorld();
    bench::TimedPasses(state, clientEmptySeconds, [&] { benchmark::DoNotOptimize(world->Segment()); });
    state.counters["of_tick"] = clientEmptySeconds / bench::kTickSeconds;
    world->Destroy();
}

void BM_ClientEffects(benchmark::State& state) {
    CEffectsScene scene(true);
    std::unique_ptr<CWorldClient> world = MakeClientWorld();
    // The stones the arrows fly at, under the server's keys.
    CMapObjectManager* objects = world->GetMapObjectManager();
    for (const auto& [key, at] : scene.Targets())
        if (auto* stone = dynamic_cast<CMapObject*>(objects->RegisterInstant(CMapObjectManager::kStoneKind, key))) {
            stone->localPosition = at;
            stone->worldPosition = at;
            world->AddObject(stone);
        }
    std::vector<CEffect*> copies;
    for (const auto& [key, object] : scene.World().GetActiveEffects())
        if (auto* effect = dynamic_cast<CEffect*>(object))
            if (CEffect* copy = CopyToClient(*effect, *world))
                copies.push_back(copy);
    clientCopies = copies.size();
    bench::TimedPasses(state, clientEffectsSeconds, [&] { benchmark::DoNotOptimize(world->Segment()); });
    state.counters["of_tick"] = clientEffectsSeconds / bench::kTickSeconds;
    state.counters["copies"] = static_cast<double>(copies.size());
    for (CEffect* copy : copies) {
        copy->flags |= CEffect::kFlagRemoved;
        copy->Release();
    }
    world->Destroy();
}

// ---- The frame -------------------------------------------------------------------

// The renderer on the recording device at 128 x 128 and a client world on a
// zone of 4 x 4 sectors, the camera above its middle looking down at it,
// and the effects' copies each measurement shows.
class CFrameScene {
public:
    CFrameScene() {
        settings.FullScreen = 0;
        settings.VideoWidth = kDrawSide;
        settings.VideoHeight = kDrawSide;
        world = MakeClientWorld();
        CCamera& camera = GetCamera();
        camera.nearClipDistance = 1.0f;
        camera.farClipDistance = 2000.0f;
        camera.fieldOfView = 2.0f * std::numbers::pi_v<float> / 7.0f;
        const float middle = kZoneSide / 2.0f;
        camera.PlaceAt({middle, middle - 40.0f, 60.0f}, {middle, middle, 0.0f});
        camera.focus = {middle, middle, 0.0f};
        renderer.Create(&window, settings);
        renderer.SetActive(true);
        renderer.ApplyCamera({0, 0, kDrawSide, kDrawSide}, 0.0f);
        world->InitGraphics(renderer.GetDevice());
        savedWork = WorkPath;
        WorkPath = zoneDir.Path().string() + "/";
        STerrainZone zone;
        zone.map.sectorsX = kSectors;
        zone.map.sectorsY = kSectors;
        zoneDir.WriteFile("maps/zone.mpr", BuildTerrainArchive(zone));
        loaded = world->GetTerrain()->LoadMap("zone.mpr", "ruvev", false) == 1;
    }
    ~CFrameScene() {
        DropCopies();
        renderer.Destroy();
        world->Destroy();
        SetProjectionSource(nullptr);
        WorkPath = savedWork;
    }
    CFrameScene(const CFrameScene&) = delete;
    CFrameScene& operator=(const CFrameScene&) = delete;

    bool IsLoaded() const { return loaded; }

    void Frame(bool drawWorld) {
        renderer.BeginScene();
        if (drawWorld)
            benchmark::DoNotOptimize(world->Draw());
        renderer.EndScene();
        lastDraws = recording.backend.lastDevice->draws.size();
        recording.backend.lastDevice->draws.clear();
    }
    // Draw calls that reached the device in the last frame.
    size_t lastDraws = 0;

    // The lights and emitters in the camera's view, copied from a server
    // world's effects in place of those shown so far; the emitters run for a
    // while so that they show smoke.
    void ShowEffects(int lights, int emitters) {
        if (lights == shownLights && emitters == shownEmitters)
            return;
        DropCopies();
        std::unique_ptr<CWorldServer> server = bench::MakeZoneWorld(kSectors);
        UseServerTestResources();
        CMsRand rand(4600);
        const float middle = kZoneSide / 2.0f;
        for (int i = 0; i < lights + emitters; ++i) {
            const bool light = i < lights;
            auto* effect =
                dynamic_cast<CEffect*>(server->GetEffectManager()->RegisterInstant(light ? 'K' : 'J', -1));
            if (!effect)
                continue;
            effect->SetPosition({Uniform(rand, middle - 20.0f, middle + 20.0f),
                                 Uniform(rand, middle - 20.0f, middle + 20.0f), 1.0f});
            if (auto* point = dynamic_cast<CEffectPointLight*>(effect)) {
                point->colour = {1.0f, 0.6f, 0.2f};
                point->radius = Uniform(rand, 3.0f, 6.0f);
            } else if (auto* emitter = dynamic_cast<CEffectParticle*>(effect)) {
                emitter->particleKind = kSmokeKind;
            }
            server->AddToUpdate(effect);
            if (CEffect* copy = CopyToClient(*effect, *world))
                copies.push_back(copy);
        }
        server->Destroy();
        for (int tick = 0; tick < kEmitterWarmUpTicks; ++tick)
            world->Segment();
        shownLights = lights;
        shownEmitters = emitters;
    }

private:
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings settings;
    CVisualizator3D& renderer = GetVisualizator();
    CTempDir zoneDir;
    std::string savedWork;
    std::unique_ptr<CWorldClient> world;
    std::vector<CEffect*> copies;
    int shownLights = 0;
    int shownEmitters = 0;
    bool loaded = false;

    // The copies leave as record 82 takes them: their lights and emitters go with them.
    void DropCopies() {
        for (CEffect* copy : copies) {
            copy->flags |= CEffect::kFlagRemoved;
            copy->Release();
        }
        copies.clear();
        shownLights = 0;
        shownEmitters = 0;
    }
};

// Made by the first frame measured, after the client worlds of the ticks are gone.
std::unique_ptr<CFrameScene> frameScene;

void RunFrames(benchmark::State& state, bool drawWorld, int lights, int emitters, double& seconds) {
    if (!frameScene)
        frameScene = std::make_unique<CFrameScene>();
    if (!frameScene->IsLoaded()) {
        state.SkipWithError("the zone could not be loaded");
        return;
    }
    frameScene->ShowEffects(lights, emitters);
    frameScene->Frame(drawWorld); // the first frame builds the terrain's sectors: kept out of the figure
    bench::TimedPasses(state, seconds, [&] { frameScene->Frame(drawWorld); });
    state.counters["of_tick"] = seconds / bench::kTickSeconds;
    state.counters["draws"] = static_cast<double>(frameScene->lastDraws);
}

void BM_FrameBare(benchmark::State& state) {
    RunFrames(state, false, 0, 0, frameBareSeconds);
}
void BM_FrameZone(benchmark::State& state) {
    RunFrames(state, true, 0, 0, frameZoneSeconds);
}
void BM_FrameEmitters(benchmark::State& state) {
    RunFrames(state, true, 0, kDrawEach, frameEmittersSeconds);
}
void BM_FrameLights(benchmark::State& state) {
    RunFrames(state, true, kDrawEach, 0, frameLightsSeconds);
}
void BM_FrameEffects(benchmark::State& state) {
    RunFrames(state, true, kDrawEach, kDrawEach, frameEffectsSeconds);
}

BENCHMARK(BM_ServerEmpty)->Name("server_empty")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerEffects)->Name("server_effects")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientEmpty)->Name("client_empty")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientEffects)->Name("client_effects")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameBare)->Name("frame_bare")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameZone)->Name("frame_zone")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameEmitters)->Name("frame_emitters")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameLights)->Name("frame_lights")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameEffects)->Name("frame_effects")->Unit(benchmark::kMicrosecond);

void PrintSummary() {
    const auto share = [](double seconds) { return seconds / bench::kTickSeconds; };
    std::printf("\nshares of the 55 ms tick:\n");
    if (serverEffectsSeconds > 0.0)
        std::printf("  server, %d effects and %d players: %.4f (%.1f us) beside %.4f empty (%.1f us)\n", kEffects,
                    kPlayers, share(serverEffectsSeconds), serverEffectsSeconds * 1e6, share(serverEmptySeconds),
                    serverEmptySeconds * 1e6);
    if (clientEffectsSeconds > 0.0)
        std::printf("  client, %zu effect copies: %.4f (%.1f us) beside %.4f empty (%.1f us)\n", clientCopies,
                    share(clientEffectsSeconds), clientEffectsSeconds * 1e6, share(clientEmptySeconds),
                    clientEmptySeconds * 1e6);
    if (frameEffectsSeconds > 0.0)
        std::printf("  frame at %d x %d with %d emitters and %d lights: %.4f (%.1f us) beside %.4f for the bare "
                    "zone (%.1f us) and %.4f bare (%.1f us)\n",
                    kDrawSide, kDrawSide, kDrawEach, kDrawEach, share(frameEffectsSeconds), frameEffectsSeconds * 1e6,
                    share(frameZoneSeconds), frameZoneSeconds * 1e6, share(frameBareSeconds),
                    frameBareSeconds * 1e6);
    if (frameEmittersSeconds > 0.0 && frameLightsSeconds > 0.0)
        std::printf("  of which with the %d emitters alone %.4f (%.1f us), with the %d lights alone %.4f (%.1f us)\n",
                    kDrawEach, share(frameEmittersSeconds), frameEmittersSeconds * 1e6, kDrawEach,
                    share(frameLightsSeconds), frameLightsSeconds * 1e6);
}

} // namespace

int main(int argc, char** argv) {
    const int code = bench::RunWithSummary(argc, argv, PrintSummary);
    frameScene.reset();
    return code;
}
