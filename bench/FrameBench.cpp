// One frame of the 3D device: N textured meshes of 256 triangles each (a
// 16 x 8 grid of quads inside the view volume, tested against it as figures
// are) drawn through the transform library and the device, beside a bare
// frame that only clears and presents. Runs on the recording device, so the
// figure is the renderer's own cost per mesh (transform, vertex building,
// effect and counters) plus the recording copy; the summary prints the ratio
// to the bare frame and the cost per mesh.

#include "bench/BenchMain.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/DXDirect3DDevice.h"
#include "render/GeometryProcessor.h"
#include "render/TLPipeline.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr uint32_t kWidth = 800;
constexpr uint32_t kHeight = 600;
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
                indices.insert(indices.end(), {at(column, row), at(column + 1, row), at(column + 1, row + 1),
                                               at(column, row), at(column + 1, row + 1), at(column, row + 1)});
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

// The device on the recording back end, a texture and the pipeline set up as the visualizator leaves it.
struct SFrameWorld {
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CDXPtr<CDXDirect3DDevice> device;
    CDXPtr<CDXDirectDrawSurface> texture;

    SFrameWorld() {
        device.Assign(new CDXDirect3DDevice(&window, nullptr, false, kWidth, kHeight, 32, 0, 1, 16, 0));
        device->pipeline.Assign(new CTLPipeline(""));
        CMatrix4 viewport;
        CTLPipeline::BuildViewport(viewport, {0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)});
        device->pipeline->PushMatrix(1, viewport);
        device->pipeline->PushMatrix(2, CMatrix4{});
        device->pipeline->processor->SetViewportSize(static_cast<float>(kWidth), static_cast<float>(kHeight));
        platform::SSurfaceDesc desc;
        desc.flags = platform::SSurfaceDesc::kCaps | platform::SSurfaceDesc::kWidth | platform::SSurfaceDesc::kHeight |
                     platform::SSurfaceDesc::kPixelFormat;
        desc.caps = platform::caps::kTexture;
        desc.width = 64;
        desc.height = 64;
        desc.pixelFormat = platform::SPixelFormat::FromMasks(16, 0, 0xF800, 0x07E0, 0x001F);
        texture.Assign(new CDXDirectDrawSurface);
        texture->CreateDDSurface(device.Get(), desc);
    }

    void Frame(int meshes, SGridMesh& mesh) {
        platform::CGraphicsDevice& g = device->Device();
        recording.backend.lastDevice->draws.clear();
        recording.backend.lastDevice->clears.clear();
        g.BeginScene();
        g.Clear(platform::kClearTarget | platform::kClearZBuffer, 0xFF000000, 1.0f, 0);
        for (int i = 0; i < meshes; ++i) {
            device->SetStageSurface(0, i % 2 == 0 ? texture.Get() : nullptr);
            benchmark::DoNotOptimize(device->DrawMesh(mesh.Record()));
        }
        g.EndScene();
        device->Present();
    }
};

std::map<int, double> frameSeconds; // 0 = the bare frame

void RunFrames(benchmark::State& state, int meshes) {
    SFrameWorld world;
    SGridMesh mesh;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        world.Frame(meshes, mesh);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    frameSeconds[meshes] = elapsed.count() / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["triangles"] = static_cast<double>(world.device->triangleCounter) /
                                  static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

void BM_BareFrame(benchmark::State& state) {
    RunFrames(state, 0);
}
void BM_MeshFrame(benchmark::State& state) {
    RunFrames(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_BareFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshFrame)->ArgName("meshes")->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

void PrintSummary() {
    const auto bare = frameSeconds.find(0);
    if (bare == frameSeconds.end())
        return;
    std::printf("\n%7s %12s %12s %10s %14s\n", "meshes", "frame us", "bare us", "ratio", "us per mesh");
    for (const auto& [meshes, seconds] : frameSeconds) {
        if (meshes == 0)
            continue;
        const double ratio = bare->second > 0.0 ? seconds / bare->second : 0.0;
        std::printf("%7d %12.1f %12.2f %10.1f %14.2f\n", meshes, seconds * 1.0e6, bare->second * 1.0e6, ratio,
                    (seconds - bare->second) / meshes * 1.0e6);
    }
}

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
