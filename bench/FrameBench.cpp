// One frame of the 3D device: N textured meshes of 256 triangles each (a
// 16 x 8 grid of quads inside the view volume, tested against it as figures
// are) drawn through the transform library and the device with render effect
// 4 (the stage-two overlay, blended by source alpha) and a real texture,
// beside a bare frame that only clears and presents, on a 128 x 128 target.
//
// The scene runs twice: on the OpenGL back end (offscreen, on the software
// rasteriser when there is no display) and on the recording device. OpenGL
// frames end with a read of the picture, so that each frame is finished when
// it is counted. The OpenGL figures are the whole cost of a mesh; the
// recording figures are the renderer's own share (transform, vertex building,
// effect and counters) plus the recording copy. The summary prints, for each
// back end, the ratio to the bare frame and the cost per mesh, and the
// recording device's share of the OpenGL frame.

#include "core/FatalError.h"
#include "platform/OpenGLGraphicsDevice.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/DXDirect3DDevice.h"
#include "render/GeometryProcessor.h"
#include "render/RenderEffect.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 128;
constexpr uint32_t kHeight = 128;
constexpr uint32_t kTextureSide = 64;
constexpr int32_t kOverlayEffect = 4;
constexpr uint32_t kClearColour = 0xFF000000;
constexpr int kColumns = 16;
constexpr int kRows = 8; // 16 x 8 quads = 256 triangles

// A grid mesh in clip space, the layout a figure hands the device.
struct SGridMesh {
    std::vector<SPositionBlock> blocks;
    std::vector<uint32_t> diffuse;
    std::vector<uint32_t> specular;
    std::vector<STexCoord> texCoords;
    std::vector<uint16_t> corners;
    std::vector<uint16_t> indices;

    SGridMesh() {
        const int points = (kColumns + 1) * (kRows + 1);
        blocks.resize(static_cast<size_t>((points + 3) / 4));
        diffuse.resize(blocks.size() * 4, 0xFFFFFFFF);
        specular.resize(blocks.size() * 4, 0xFF000000);
        for (int i = 0; i < static_cast<int>(blocks.size()) * 4; ++i) {
            const int p = std::min(i, points - 1); // unused lanes repeat a real position
            const int column = p % (kColumns + 1);
            const int row = p / (kColumns + 1);
            const float x = -0.8f + 1.6f * static_cast<float>(column) / kColumns;
            const float y = -0.8f + 1.6f * static_cast<float>(row) / kRows;
            blocks[static_cast<size_t>(i / 4)].Set(i % 4, {x, y, 0.25f + 0.5f * static_cast<float>(column) / kColumns});
            texCoords.push_back({static_cast<float>(column) / kColumns, static_cast<float>(row) / kRows});
        }
        for (uint16_t p = 0; p < points; ++p)
            corners.insert(corners.end(), {p, p, p});
        for (int row = 0; row < kRows; ++row)
            for (int column = 0; column < kColumns; ++column) {
                const auto at = [](int c, int r) { return static_cast<uint16_t>(r * (kColumns + 1) + c); };
                // Clockwise on the screen (y grows downwards there), so that the default culling keeps them.
                indices.insert(indices.end(), {at(column, row), at(column + 1, row + 1), at(column + 1, row),
                                               at(column, row), at(column, row + 1), at(column + 1, row + 1)});
            }
    }

    CMeshDrawRecord Record() {
        CMeshDrawRecord r;
        r.positions = blocks.data();
        r.positionBlockCount = static_cast<uint32_t>(blocks.size());
        r.colourBlockCount = static_cast<uint32_t>(blocks.size());
        r.diffuse = diffuse.data();
        r.specular = specular.data();
        r.texCoords = texCoords.data();
        r.corners = corners.data();
        r.cornerCount = static_cast<uint32_t>(corners.size() / 3);
        r.indices = indices.data();
        r.indexCount = static_cast<uint32_t>(indices.size());
        r.flags = CMeshDrawRecord::kMayCross;
        return r;
    }
};

enum class EBackEnd { Recording, OpenGL };

const char* NameOf(EBackEnd backEnd) {
    return backEnd == EBackEnd::OpenGL ? "OpenGL" : "recording";
}

// The device on one back end with the pipeline set up as the visualizator
// leaves it, a filled 565 texture and default effect 4 as the current effect
// (blend on, source alpha over inverse source alpha, the texture on its one
// stage texture).
class CFrameWorld {
public:
    explicit CFrameWorld(EBackEnd kind) : backEnd(kind) {
        if (backEnd == EBackEnd::Recording)
            recording.emplace();
        else if (!window.Create("frame bench", static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)))
            ReportFatalError("No window: %s\n", window.GetLastError().c_str());
        device.Assign(new CDXDirect3DDevice(&window, nullptr, false, kWidth, kHeight, 32, 0, 1, 16, 0));
        device->pipeline.Assign(new CTLPipeline(""));
        CMatrix4 viewport;
        CTLPipeline::BuildViewport(viewport, {0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)});
        device->pipeline->PushMatrix(1, viewport);
        device->pipeline->PushMatrix(2, CMatrix4{});
        device->pipeline->processor->SetViewportSize(static_cast<float>(kWidth), static_cast<float>(kHeight));

        textures.emplace("", "");
        textures->SetDevice(device.Get());
        texture = textures->CreateBlankTexture(kTextureSide, kTextureSide, CTextureManager::kKindBlank565);
        if (texture == nullptr || texture->GetSurface() == nullptr)
            ReportFatalError("Can't make the bench texture.\n");
        Fill(*texture->GetSurface()->surface);

        effects.emplace(device->Device(), false);
        CRenderEffect* overlay = effects->GetDefaultEffect(kOverlayEffect);
        if (overlay == nullptr)
            ReportFatalError("No default effect %d.\n", static_cast<int>(kOverlayEffect));
        auto* instance = new CRenderEffectInstance;
        instance->SetEffect(overlay);
        instance->blend = true;
        instance->sourceBlend = platform::BLEND_SRCALPHA;
        instance->destinationBlend = platform::BLEND_INVSRCALPHA;
        instance->stageTextures.resize(1);
        instance->stageTextures[0].SetCached(texture);
        device->SetEffect(instance); // the device holds the only reference
    }

    ~CFrameWorld() {
        device->SetEffect(nullptr);
        effects.reset();
        textures->SetDevice(nullptr);
        textures.reset();
        device.Reset();
    }

    CFrameWorld(const CFrameWorld&) = delete;
    CFrameWorld& operator=(const CFrameWorld&) = delete;

    void Frame(int meshes, SGridMesh& mesh) {
        Draw(meshes, mesh);
        if (backEnd == EBackEnd::OpenGL) {
            // An offscreen present neither shows nor waits for the picture; reading it back makes the
            // rasteriser finish the frame inside the frame, the bare one included.
            int32_t width = 0;
            int32_t height = 0;
            benchmark::DoNotOptimize(device->Device().ReadPixels(picture, width, height));
        }
        device->Present();
    }

    // A frame up to its present.
    void Draw(int meshes, SGridMesh& mesh) {
        platform::CGraphicsDevice& g = device->Device();
        if (recording) {
            recording->backend.lastDevice->draws.clear();
            recording->backend.lastDevice->clears.clear();
        }
        g.BeginScene();
        g.Clear(platform::kClearTarget | platform::kClearZBuffer, kClearColour, 1.0f, 0);
        for (int i = 0; i < meshes; ++i)
            benchmark::DoNotOptimize(device->DrawMesh(mesh.Record()));
        g.EndScene();
    }

    // Zeroes the frame counters (the figures after a run are per frame run since).
    void ResetCounters() {
        device->vertexCounter = 0;
        device->triangleCounter = 0;
        device->drawCallCounter = 0;
        device->textureChangeCounter = 0;
    }

    EBackEnd backEnd;
    std::optional<platform::CScopedRecordingBackend> recording;
    platform::CWindow window;
    CDXPtr<CDXDirect3DDevice> device;
    std::optional<CTextureManager> textures;
    std::optional<CRenderEffectManager> effects;
    CTexture* texture = nullptr;    // held by the effect instance
    std::vector<std::byte> picture; // the last frame read back (OpenGL)

private:
    // A checker of two colours, so that the texture's texels are not all alike.
    static void Fill(platform::CGraphicsSurface& surface) {
        platform::SLockedSurface locked;
        if (surface.Lock(locked, platform::lock::kWait) != platform::gfx::kOk)
            ReportFatalError("Can't lock the bench texture.\n");
        for (uint32_t y = 0; y < locked.height; ++y)
            for (uint32_t x = 0; x < locked.width; ++x) {
                const uint16_t texel = ((x / 8 + y / 8) % 2 == 0) ? 0xF81F : 0x07E0;
                std::memcpy(locked.bits + static_cast<size_t>(y) * static_cast<size_t>(locked.pitch) + x * 2, &texel,
                            sizeof(texel));
            }
        surface.Unlock();
    }
};

// Seconds per frame by back end and mesh count (0 = the bare frame), and
// draw calls per mesh as measured.
std::map<EBackEnd, std::map<int, double>> frameSeconds;
std::map<EBackEnd, std::map<int, double>> drawsPerMesh;
std::map<EBackEnd, std::unique_ptr<CFrameWorld>> worlds;

// The world of a back end, made once: an OpenGL context is slow to make.
CFrameWorld& WorldOf(EBackEnd backEnd) {
    std::unique_ptr<CFrameWorld>& world = worlds[backEnd];
    if (!world)
        world = std::make_unique<CFrameWorld>(backEnd);
    return *world;
}

void RunFrames(benchmark::State& state, EBackEnd backEnd, int meshes) {
    CFrameWorld& world = WorldOf(backEnd);
    SGridMesh mesh;
    world.Frame(meshes, mesh); // the texture's upload and the first-draw growth stay out of the figure
    world.ResetCounters();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        world.Frame(meshes, mesh);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double frames = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    frameSeconds[backEnd][meshes] = elapsed.count() / frames;
    state.counters["triangles"] = static_cast<double>(world.device->triangleCounter) / frames;
    state.counters["draws"] = static_cast<double>(world.device->drawCallCounter) / frames;
    if (meshes > 0)
        drawsPerMesh[backEnd][meshes] = static_cast<double>(world.device->drawCallCounter) / frames / meshes;
}

void Register(EBackEnd backEnd) {
    const std::string prefix = std::string("BM_") + (backEnd == EBackEnd::OpenGL ? "OpenGL" : "Recording");
    benchmark::RegisterBenchmark((prefix + "BareFrame").c_str(), [backEnd](benchmark::State& state) {
        RunFrames(state, backEnd, 0);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        (prefix + "MeshFrame").c_str(),
        [backEnd](benchmark::State& state) { RunFrames(state, backEnd, static_cast<int>(state.range(0))); })
        ->ArgName("meshes")
        ->Arg(10)
        ->Arg(100)
        ->Arg(500)
        ->Unit(benchmark::kMicrosecond);
}

// Makes the OpenGL world up front; the reason when it cannot be made.
std::optional<std::string> PrepareOpenGL() {
    {
        // A context of our own first: without one the device's set-up would end the program.
        platform::CWindow probe;
        if (!probe.Create("frame bench probe", static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)))
            return "no window: " + probe.GetLastError();
        std::string error;
        if (!platform::GetOpenGLBackend().CreateDevice(0, &probe, kWidth, kHeight, error))
            return "no OpenGL context: " + error;
    }
    struct SFatal {
        std::string text;
    };
    SetFatalErrorHook([](const std::string& text) { throw SFatal{text}; });
    std::optional<std::string> reason;
    try {
        WorldOf(EBackEnd::OpenGL);
    } catch (const SFatal& fatal) {
        worlds.erase(EBackEnd::OpenGL);
        reason = "the device could not be made: " + fatal.text;
    }
    SetFatalErrorHook({});
    return reason;
}

// One mesh drawn, then the device's state read back: the draw ran under
// effect 4 (one draw call per pass of the effect; on a device that does both
// stages at once, the stage-two operation with the instance's blend), with the
// texture on stage 0, and on a back end with pixels the texture reached the
// picture. The reason when it did not.
std::optional<std::string> CheckOverlayPath(CFrameWorld& world) {
    SGridMesh mesh;
    world.ResetCounters();
    world.Draw(1, mesh);
    const platform::CGraphicsDevice& g = world.device->Device();
    std::vector<std::byte> pixels;
    int32_t width = 0;
    int32_t height = 0;
    const bool read = world.backEnd == EBackEnd::OpenGL && world.device->Device().ReadPixels(pixels, width, height);
    world.device->Present();

    const size_t passes = world.effects->GetDefaultEffect(kOverlayEffect)->stateBlocks.size();
    const auto& states = g.RenderStates();
    char fault[160] = {};
    if (world.device->drawCallCounter != passes)
        std::snprintf(fault, sizeof(fault), "%u draw calls for one mesh of %zu passes", world.device->drawCallCounter,
                      passes);
    else if (passes == 1 &&
             (states[platform::RS_ALPHABLENDENABLE] != 1 || states[platform::RS_SRCBLEND] != platform::BLEND_SRCALPHA ||
              states[platform::RS_DESTBLEND] != platform::BLEND_INVSRCALPHA))
        std::snprintf(fault, sizeof(fault), "blend %u, %u, %u", states[platform::RS_ALPHABLENDENABLE],
                      states[platform::RS_SRCBLEND], states[platform::RS_DESTBLEND]);
    else if (passes == 1 && g.StageState(1, platform::TSS_COLOROP) != platform::TOP_BLENDTEXTUREALPHA)
        std::snprintf(fault, sizeof(fault), "stage 1 colour operation %u", g.StageState(1, platform::TSS_COLOROP));
    else if (g.GetTexture(0) != world.texture->GetSurface()->surface.get())
        std::snprintf(fault, sizeof(fault), "the texture is not on stage 0");
    if (fault[0] != 0)
        return fault;
    std::printf("%s: effect %d, %zu draw call(s) a mesh", NameOf(world.backEnd), static_cast<int>(kOverlayEffect),
                passes);
    if (world.backEnd != EBackEnd::OpenGL) {
        std::printf("\n");
        return std::nullopt;
    }
    if (!read || width != static_cast<int32_t>(kWidth) || height != static_cast<int32_t>(kHeight))
        return "the picture could not be read back";
    uint32_t centre = 0;
    std::memcpy(&centre, pixels.data() + (static_cast<size_t>(height / 2) * static_cast<size_t>(width) + width / 2) * 4,
                sizeof(centre));
    if ((centre & 0xFFFFFF) == (kClearColour & 0xFFFFFF))
        return "nothing was drawn at the centre";
    std::printf(", centre pixel 0x%06X\n", centre & 0xFFFFFF);
    return std::nullopt;
}

void PrintBackEnd(EBackEnd backEnd) {
    const auto found = frameSeconds.find(backEnd);
    if (found == frameSeconds.end())
        return;
    const std::map<int, double>& figures = found->second;
    const auto bare = figures.find(0);
    if (bare == figures.end())
        return;
    std::printf("\n%s, effect %d, %u x %u\n", NameOf(backEnd), static_cast<int>(kOverlayEffect), kWidth, kHeight);
    std::printf("%7s %12s %12s %10s %14s %14s\n", "meshes", "frame us", "bare us", "ratio", "us per mesh",
                "draws per mesh");
    for (const auto& [meshes, seconds] : figures) {
        if (meshes == 0)
            continue;
        const double ratio = bare->second > 0.0 ? seconds / bare->second : 0.0;
        std::printf("%7d %12.1f %12.2f %10.1f %14.2f %14.2f\n", meshes, seconds * 1.0e6, bare->second * 1.0e6, ratio,
                    (seconds - bare->second) / meshes * 1.0e6, drawsPerMesh[backEnd][meshes]);
    }
}

void PrintSummary() {
    PrintBackEnd(EBackEnd::OpenGL);
    PrintBackEnd(EBackEnd::Recording);
    const auto gl = frameSeconds.find(EBackEnd::OpenGL);
    const auto rec = frameSeconds.find(EBackEnd::Recording);
    if (gl == frameSeconds.end() || rec == frameSeconds.end())
        return;
    std::printf("\nrecording device's share of the OpenGL frame\n%7s %12s\n", "meshes", "share");
    for (const auto& [meshes, seconds] : gl->second) {
        const auto same = rec->second.find(meshes);
        if (same == rec->second.end() || seconds <= 0.0)
            continue;
        if (meshes == 0)
            std::printf("%7s %11.1f%%\n", "bare", 100.0 * same->second / seconds);
        else
            std::printf("%7d %11.1f%%\n", meshes, 100.0 * same->second / seconds);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Headless unless a display driver was chosen: the software rasteriser offscreen.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The recording device copies every draw and the frame drops the copies:
    // megabytes freed and taken again each frame of many meshes. Left to
    // itself the allocator hands that memory back to the system every frame
    // and faults it in again (dearly, with the rasteriser's threads in the
    // process), depending on where the copies happened to land; the figure
    // then measures the allocator, not the renderer.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    if (const std::optional<std::string> reason = PrepareOpenGL())
        std::printf("OpenGL half skipped: %s\n", reason->c_str());
    else
        Register(EBackEnd::OpenGL);
    Register(EBackEnd::Recording);
    for (EBackEnd backEnd : {EBackEnd::OpenGL, EBackEnd::Recording}) {
        if (backEnd == EBackEnd::OpenGL && worlds.find(backEnd) == worlds.end())
            continue;
        if (const std::optional<std::string> fault = CheckOverlayPath(WorldOf(backEnd))) {
            std::printf("%s: the frame does not draw with effect %d: %s\n", NameOf(backEnd),
                        static_cast<int>(kOverlayEffect), fault->c_str());
            return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    worlds.clear();
    benchmark::Shutdown();
    return 0;
}
