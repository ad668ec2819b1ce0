// Loading .mmp textures into surface memory: a 512 x 512 16-bit image with
// its full mip chain copied level by level into pitched rows, beside a plain
// memcpy of the same bytes (the copy should stay within twice the memcpy);
// and the two slower paths, 8888 converted to 4444 and DXT1 decoded to 565.

#include "render/MmpImage.h"
#include "tests/support/MmpWriter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kSide = 512;
constexpr uint32_t kLevels = 10;

const SPixelFormat k565 = SPixelFormat::FromMasks(16, 0, 0xF800, 0x07E0, 0x001F);
const SPixelFormat k4444 = SPixelFormat::FromMasks(16, 0xF000, 0x0F00, 0x00F0, 0x000F);

std::vector<std::byte> Image(uint32_t tag, uint32_t levels) {
    SMmpFile file = SMmpFile::ForTag(tag, kSide, kSide, levels);
    uint64_t bytesOfLevels = 0;
    for (uint32_t level = 0; level < levels; ++level)
        bytesOfLevels += uint64_t{kSide >> level} * (kSide >> level) * file.bitsPerPixel / 8;
    file.pixels.resize(static_cast<size_t>(bytesOfLevels));
    for (size_t i = 0; i < file.pixels.size(); ++i)
        file.pixels[i] = static_cast<std::byte>(i * 131 + (i >> 9));
    return file.Build();
}

// Surfaces for every level, `pixelBytes` per pixel, rows padded to 32 bytes.
struct SSurfaces {
    SSurfaces(uint32_t levels, uint32_t pixelBytes, const SPixelFormat& format) {
        for (uint32_t level = 0; level < levels; ++level) {
            const uint32_t side = kSide >> level;
            const uint32_t pitch = (side * pixelBytes + 31) / 32 * 32;
            memory.emplace_back(size_t{pitch} * side);
            targets.push_back({memory.back(), pitch, format});
        }
    }
    std::vector<std::vector<std::byte>> memory;
    std::vector<SMmpTarget> targets;
};

void Run(benchmark::State& state, uint32_t tag, uint32_t levels, uint32_t pixelBytes, const SPixelFormat& format) {
    const auto file = Image(tag, levels);
    SSurfaces surfaces(levels, pixelBytes, format);
    for (auto _ : state) {
        const CMmpImage image = CMmpImage::Parse(file, "bench.mmp");
        benchmark::DoNotOptimize(image.FillLevels(surfaces.targets, 0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(file.size() - mmp::kHeaderSize));
}

void BM_MmpLoad16(benchmark::State& state) {
    Run(state, mmp::kTag565, kLevels, 2, k565);
}

void BM_MemcpySameBytes(benchmark::State& state) {
    const auto file = Image(mmp::kTag565, kLevels);
    std::vector<std::byte> to(file.size());
    for (auto _ : state) {
        std::memcpy(to.data(), file.data(), file.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}

void BM_MmpConvert8888To4444(benchmark::State& state) {
    Run(state, mmp::kTag8888, kLevels, 2, k4444);
}

void BM_MmpDecodeDxt1To565(benchmark::State& state) {
    Run(state, mmp::kTagDxt1, kLevels, 2, k565);
}

} // namespace

BENCHMARK(BM_MmpLoad16);
BENCHMARK(BM_MemcpySameBytes);
BENCHMARK(BM_MmpConvert8888To4444);
BENCHMARK(BM_MmpDecodeDxt1To565);
BENCHMARK_MAIN();
