#include "tools/DemoTerrain.h"

#include "tests/support/TerrainFileWriter.h"
#include "tools/DemoColour.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kAtlasSize = 256;
constexpr int32_t kCellSize = 64;
constexpr int32_t kCellsPerSide = kAtlasSize / kCellSize;
constexpr int32_t kCellsPerAtlas = kCellsPerSide * kCellsPerSide;
// Second atlas: its first row holds the kinds the AI never sees, its second
// row the four frames of the water surface.
constexpr uint16_t kSandCell = kCellsPerAtlas + 0;
constexpr uint16_t kWaterCell = kCellsPerAtlas + 1;
constexpr uint16_t kSwampCell = kCellsPerAtlas + 2;
constexpr uint16_t kGroundCell = kCellsPerAtlas + 3;
constexpr uint16_t kWaveCell = kCellsPerAtlas + 4;
constexpr uint16_t kWaveFrames = 4;
constexpr int32_t kSandKind = 3;
constexpr int32_t kWaterKind = 6;
constexpr int32_t kSwampKind = 14;
constexpr int32_t kGroundKind = 1;

// A small smooth noise of a cell, wrapping at its edges.
double CellNoise(int32_t x, int32_t y, int32_t seed) {
    const double t = 2.0 * 3.14159265358979 / kCellSize;
    return 0.5 + 0.25 * std::sin(t * x * 3 + seed) * std::cos(t * y * 2 + seed * 0.7) +
           0.25 * std::sin(t * (x + y) * 5 + seed * 1.3);
}

struct SCellColour {
    uint32_t r, g, b;
};

} // namespace

void DecorateDemoTerrain(STerrainZone& zone, const std::function<float(float x, float y)>& groundAt,
                         uint16_t waterSurfaceKind) {
    STerrainMap& map = zone.map;
    map.atlasCount = 2;
    map.atlasSize = kAtlasSize;
    map.cellSize = kCellSize;
    // The first atlas keeps its kinds (the AI reads them); the second adds the terrain's own.
    map.cellKinds.resize(kCellsPerAtlas);
    for (int32_t c = 0; c < kCellsPerAtlas; ++c)
        map.cellKinds[static_cast<size_t>(c)] = c;
    std::vector<int32_t> second(kCellsPerAtlas, waterSurfaceKind);
    second[kSandCell - kCellsPerAtlas] = kSandKind;
    second[kWaterCell - kCellsPerAtlas] = kWaterKind;
    second[kSwampCell - kCellsPerAtlas] = kSwampKind;
    second[kGroundCell - kCellsPerAtlas] = kGroundKind;
    map.cellKinds.insert(map.cellKinds.end(), second.begin(), second.end());
    map.animatedCells = {{kWaveCell, kWaveFrames}};

    for (STerrainWaterKind& water : map.waterKinds) {
        water.colour = {0.16f, 0.34f, 0.46f};
        water.opacity = 0.6f;
        water.brightness = 1.3f;
        water.waveFactor = 1.0f;
    }
    // Where water lies, its surface shows the wave frames.
    const auto waterKind = zone.waterKind;
    zone.secondTile = [waterKind](int32_t column, int32_t row) {
        return waterKind && waterKind(column, row) != kTerrainNone ? kWaveCell : kTerrainNone;
    };
    zone.normal = [groundAt](int32_t x, int32_t y) {
        const float fx = static_cast<float>(x);
        const float fy = static_cast<float>(y);
        const float dx = (groundAt(fx + 1.0f, fy) - groundAt(fx - 1.0f, fy)) / 2.0f;
        const float dy = (groundAt(fx, fy + 1.0f) - groundAt(fx, fy - 1.0f)) / 2.0f;
        const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
        return PackTerrainNormal(-dx / length, -dy / length, 1.0f / length);
    };
}

std::vector<SDemoPicture> BuildDemoTerrainPictures(const std::string& mapName) {
    // Cells of the first atlas by the AI's kinds: grass, rock, mud, then plain earth.
    const SCellColour first[kCellsPerAtlas] = {{92, 140, 60},   {120, 116, 108}, {96, 78, 52},    {150, 130, 96},
                                               {110, 104, 98},  {130, 140, 70},  {60, 90, 120},   {140, 120, 90},
                                               {120, 120, 120}, {230, 230, 236}, {200, 220, 236}, {150, 140, 80},
                                               {220, 220, 230}, {180, 70, 30},   {70, 90, 60},    {110, 100, 95}};
    const SCellColour secondRow[kCellsPerSide] = {{196, 180, 130}, {60, 96, 130}, {72, 92, 58}, {118, 96, 70}};
    // The terrain samples an atlas at (u, 1 - v): cell row 0 lies at the
    // bottom of the picture, the last cell row at its top.
    const auto atlas = [&](const std::string& name, const auto& colourOf) {
        SDemoPicture picture{name + ".mmp", kAtlasSize, kAtlasSize, false, {}};
        picture.pixels.resize(static_cast<size_t>(kAtlasSize * kAtlasSize));
        for (int32_t y = 0; y < kAtlasSize; ++y)
            for (int32_t x = 0; x < kAtlasSize; ++x) {
                const int32_t cellRow = kCellsPerSide - 1 - y / kCellSize;
                const int32_t cell = cellRow * kCellsPerSide + x / kCellSize;
                picture.pixels[static_cast<size_t>(y * kAtlasSize + x)] = colourOf(cell, x % kCellSize, y % kCellSize);
            }
        return picture;
    };
    std::vector<SDemoPicture> pictures;
    pictures.push_back(atlas(mapName + "000", [&](int32_t cell, int32_t x, int32_t y) {
        const SCellColour& c = first[cell];
        const double n = 0.75 + 0.5 * CellNoise(x, y, cell);
        return Argb(255, static_cast<uint32_t>(c.r * n), static_cast<uint32_t>(c.g * n),
                    static_cast<uint32_t>(c.b * n));
    }));
    pictures.push_back(atlas(mapName + "001", [&](int32_t cell, int32_t x, int32_t y) {
        const int32_t row = cell / kCellsPerSide;
        const int32_t column = cell % kCellsPerSide;
        if (row == 1) {
            // Wave frames: ripples that move a quarter period per frame.
            const double phase = 2.0 * 3.14159265358979 * (x + y + column * kCellSize / 4.0) / (kCellSize / 2.0);
            const double n = 0.8 + 0.2 * std::sin(phase);
            return Argb(255, static_cast<uint32_t>(60 * n), static_cast<uint32_t>(100 * n),
                        static_cast<uint32_t>(140 * n));
        }
        const SCellColour& c = row == 0 ? secondRow[column] : secondRow[2];
        const double n = 0.75 + 0.5 * CellNoise(x, y, cell + 16);
        return Argb(255, static_cast<uint32_t>(c.r * n), static_cast<uint32_t>(c.g * n),
                    static_cast<uint32_t>(c.b * n));
    }));
    // One strip: eight cells side by side, a shore of sand fading into grass.
    SDemoPicture strip{mapName + "L00.mmp", kAtlasSize, kAtlasSize / 8, false, {}};
    strip.pixels.resize(static_cast<size_t>(strip.width * strip.height));
    for (uint32_t y = 0; y < strip.height; ++y)
        for (uint32_t x = 0; x < strip.width; ++x) {
            const double t = static_cast<double>(y) / strip.height;
            const double n = 0.8 + 0.4 * CellNoise(static_cast<int32_t>(x), static_cast<int32_t>(y), 5);
            strip.pixels[y * strip.width + x] =
                Argb(255, static_cast<uint32_t>((196 - 100 * t) * n), static_cast<uint32_t>((180 - 40 * t) * n),
                     static_cast<uint32_t>((130 - 70 * t) * n));
        }
    pictures.push_back(std::move(strip));
    return pictures;
}
