#pragma once

// What the interface-frame benchmarks share: both worlds made with the game's
// camera, the demo zone joined on the recording device or on the real window
// (SDL's offscreen driver when there is no display), four heroes of the own
// player's party reaching the client, the interface root on the display, and
// one interface frame as the main loop runs it (the world's draw left out).
// The worlds and the root are the game's single ones: one harness at a time.

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "core/FatalError.h"
#include "environment/Terrain.h"
#include "platform/GraphicsDevice.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/DXDirect3DDevice.h"
#include "render/Visualizator3D.h"
#include "server/Party.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "ui/Interface3D.h"
#include "world/Unit.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

constexpr int32_t kFrameWidth = 800;
constexpr int32_t kFrameHeight = 600;

enum class EBackEnd { Recording, Offscreen };

inline const char* NameOf(EBackEnd backEnd) {
    return backEnd == EBackEnd::Offscreen ? "offscreen display" : "recording device";
}

inline uint32_t NowMs() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Seconds of the main thread's own CPU time.
inline double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Whether the window (titled `title`) and a display device can be made; the reason when not.
inline std::optional<std::string> ProbeOffscreen(const char* title) {
    std::vector<platform::SDisplayDriver> drivers;
    platform::GetGraphicsBackend().EnumerateDrivers(drivers);
    if (drivers.empty())
        return "no display driver";
    platform::CWindow probe;
    if (!probe.Create(title, kFrameWidth, kFrameHeight))
        return "no window: " + probe.GetLastError();
    return std::nullopt;
}

// Both worlds made, the camera set up from the settings and tied to the client.
inline void CreateWorlds(CGameSettings& settings) {
    CWorldClient& client = GetWorldClient();
    client.Create();
    GetWorldServer().Create();
    CCamera& camera = GetCamera();
    camera.ApplySettings(settings, settings.NearClipDistance, settings.FarClipDistance,
                         2.0f * std::numbers::pi_v<float> / 7.0f);
    client.SetCamera(&camera);
    camera.SetClientWorld(&client);
}

// The client off the zone, the display gone, and both worlds taken down
// with the camera untied: the reverse of the above and of a join.
inline void DestroyWorlds() {
    CWorldClient& client = GetWorldClient();
    client.Disconnect();
    GetVisualizator().Destroy();
    client.SetCamera(nullptr);
    GetCamera().SetClientWorld(nullptr);
    GetWorldServer().Destroy();
    client.Destroy();
}

// The party: object names and hero prototypes (the two carry different faces).
constexpr std::array<std::pair<const char*, const char*>, 4> kHeroes{{
    {"bench_hero1", "Human Hero"},
    {"bench_hero2", "Aldren"},
    {"bench_hero3", "Human Hero"},
    {"bench_hero4", "Aldren"},
}};

// The demo zone joined on one back end with the interface root made on its
// display and the party's four units on the client.
class CInterfaceFrameWorld {
public:
    struct SLoad {
        uint32_t triangles = 0, drawCalls = 0;
    };

    CInterfaceFrameWorld(EBackEnd kind, const char* title) : backEnd(kind) {
        CGameSettings& settings = GetGameSettings();
        CreateWorlds(settings);
        CWorldClient& client = GetWorldClient();
        CWorldServer& server = GetWorldServer();
        if (backEnd == EBackEnd::Recording)
            recording.emplace();
        else if (!window.Create(title, kFrameWidth, kFrameHeight))
            ReportFatalError("No window: %s\n", window.GetLastError().c_str());
        CVisualizator3D& display = GetVisualizator();
        display.Create(&window, settings);
        display.SetActive(true);
        if (display.GetDevice() == nullptr)
            ReportFatalError("No display device on the %s.\n", NameOf(backEnd));
        client.InitGraphics(display.GetDevice());

        if (!server.NewZone("demo.mpr", "demo.mob"))
            ReportFatalError("The demo zone does not start.\n");
        server.SetGameType(1);
        client.ConnectLocal(server.GetLocalLinkListener());
        Tick(kJoinTicks);
        GetCamera().PlaceAt(kEye, kTarget);
        if (!client.IsLoggedIn() || client.GetOwnPlayer() == nullptr || client.GetTerrain() == nullptr ||
            !client.GetTerrain()->IsLoaded())
            ReportFatalError("The demo zone did not reach the client.\n");
        MakeParty();
        root.Create(display);
        rootOpen = true;
    }

    virtual ~CInterfaceFrameWorld() {
        CloseRoot();
        DestroyWorlds();
        window.Destroy();
        recording.reset();
    }
    CInterfaceFrameWorld(const CInterfaceFrameWorld&) = delete;
    CInterfaceFrameWorld& operator=(const CInterfaceFrameWorld&) = delete;

    // One interface frame as the main loop runs it, the world's draw left out.
    void Frame() {
        if (recording) {
            recording->backend.lastDevice->draws.clear();
            recording->backend.lastDevice->clears.clear();
        }
        CVisualizator3D& display = GetVisualizator();
        root.Update();
        if (!display.BeginScene())
            ReportFatalError("The display does not begin a scene.\n");
        root.Draw();
        display.EndScene();
        const CDXDirect3DDevice& device = *display.GetDevice();
        load = {device.triangleCounter, device.drawCallCounter};
        root.DrawSurfaces(NowMs());
        if (backEnd == EBackEnd::Offscreen) {
            // An offscreen present neither shows nor waits for the picture: reading it back finishes the frame.
            int32_t width = 0;
            int32_t height = 0;
            benchmark::DoNotOptimize(device.GetDevice().ReadPixels(picture, width, height));
        }
        if (display.Present() != 0)
            ReportFatalError("The display does not present.\n");
    }

    SLoad load;
    EBackEnd backEnd;

protected:
    // Shuts the root down once; what it shows may still need what the deriving world holds.
    void CloseRoot() {
        if (!rootOpen)
            return;
        root.Shutdown();
        rootOpen = false;
    }

    CInterface3D root;
    std::vector<CUnit*> heroes;

private:
    // Ticks of both worlds that bring the zone, its objects and the party's units.
    static constexpr int kJoinTicks = 60;
    static constexpr int kPartyTicks = 10;
    // Where the party stands: west of the guards, on open meadow.
    static constexpr CVector3 kPartyPoint{40.0f, 64.0f, 0.0f};
    static constexpr CVector3 kEye{30.0f, 50.0f, 24.0f};
    static constexpr CVector3 kTarget{44.0f, 64.0f, 2.0f};

    void Tick(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            GetWorldClient().Segment();
            GetWorldServer().Segment();
        }
    }

    // Four heroes join the own player on the server and are found on the client.
    void MakeParty() {
        CWorldServer& server = GetWorldServer();
        CPlayer* own = server.GetPlayer(GetWorldClient().GetOwnPlayer()->playerNumber);
        if (own == nullptr)
            ReportFatalError("The server has no player for the client.\n");
        for (const auto& [object, prototype] : kHeroes)
            own->party.AddMember(object, prototype, object);
        server.CreatePartyUnits(own, own->party.members, kPartyPoint, CQuaternion{}, nullptr);
        Tick(kPartyTicks);
        for (const auto& [object, prototype] : kHeroes) {
            CUnit* hero = ToUnit(GetWorldClient().GetUnitById(NameToId(object)));
            if (hero == nullptr)
                ReportFatalError("The hero %s did not reach the client.\n", object);
            heroes.push_back(hero);
        }
    }

    std::optional<platform::CScopedRecordingBackend> recording;
    platform::CWindow window;
    std::vector<std::byte> picture;
    bool rootOpen = false;
};

} // namespace bench
