#include "tools/DemoSky.h"

#include "render/MmpFormat.h"
#include "tests/support/LightningDataWriter.h"
#include "tests/support/MmpWriter.h"
#include "tests/support/ModelWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tools/DemoColour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

constexpr float kDomeRadius = 80.0f;
constexpr int32_t kRings = 8;     // rings of vertices from the horizon up, then the apex
constexpr int32_t kSegments = 16; // around, plus a seam copy of the first
constexpr uint32_t kPictureSide = 64;
constexpr float kPi = std::numbers::pi_v<float>;

// A fixed hash: the same pictures and curves on every run.
uint32_t Hash(uint32_t x, uint32_t y) {
    uint32_t h = x * 374761393u + y * 668265263u + 0x9E3779B9u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float UnitHash(uint32_t x, uint32_t y) {
    return static_cast<float>(Hash(x, y) & 0xFFFFu) / 65535.0f;
}

// Smooth noise along one axis: hashed knots every `cell` steps, eased between.
float SmoothNoise(uint32_t row, float position, float cell) {
    const float f = position / cell;
    const auto knot = static_cast<uint32_t>(f);
    const float t = f - static_cast<float>(knot);
    const float eased = t * t * (3.0f - 2.0f * t);
    const float a = UnitHash(knot, row) * 2.0f - 1.0f;
    const float b = UnitHash(knot + 1, row) * 2.0f - 1.0f;
    return a + (b - a) * eased;
}

STestFigure DomeFigure() {
    std::vector<CVector3> vertices;
    std::vector<CVector3> normals;
    std::vector<STexCoord> texCoords;
    for (int32_t ring = 0; ring < kRings; ++ring) {
        const float elevation = 0.5f * kPi * static_cast<float>(ring) / static_cast<float>(kRings);
        for (int32_t s = 0; s <= kSegments; ++s) {
            const float around = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(kSegments);
            const CVector3 unit{std::cos(elevation) * std::cos(around), std::cos(elevation) * std::sin(around),
                                std::sin(elevation)};
            vertices.push_back(CVector3::Scale(unit, kDomeRadius));
            normals.push_back(CVector3::Scale(unit, -1.0f));
            texCoords.push_back({static_cast<float>(s) / kSegments, 1.0f - static_cast<float>(ring) / kRings});
        }
    }
    vertices.push_back({0.0f, 0.0f, kDomeRadius});
    normals.push_back({0.0f, 0.0f, -1.0f});
    texCoords.push_back({0.5f, 0.0f});
    const auto apex = static_cast<uint16_t>(vertices.size() - 1);

    STestFigure figure;
    figure.materialKey = 0;
    figure.textureKind = 61;
    STestFigureFrame frame;
    frame.centre = {0.0f, 0.0f, kDomeRadius / 2.0f};
    frame.boxMin = {-kDomeRadius, -kDomeRadius, -kDomeRadius / 2.0f};
    frame.boxMax = {kDomeRadius, kDomeRadius, kDomeRadius / 2.0f};
    frame.radius = kDomeRadius * 1.2f;
    frame.vertices = vertices;
    figure.frames.assign(8, frame);
    for (size_t i = 0; i < normals.size(); i += 4) {
        SPositionBlock block{};
        for (int32_t lane = 0; lane < 4; ++lane) {
            // The last block repeats the last normal in its unused lanes.
            const CVector3& n = normals[std::min(i + static_cast<size_t>(lane), normals.size() - 1)];
            block.Set(lane, n);
            block.w[lane] = 0.0f;
        }
        figure.normals.push_back(block);
    }
    figure.texCoords = texCoords;
    for (size_t v = 0; v < vertices.size(); ++v) {
        const auto index = static_cast<uint16_t>(v);
        figure.corners.push_back({index, index, index});
        figure.attributes.push_back({{0, 0, 0, 0}});
    }
    const int32_t row = kSegments + 1;
    for (int32_t ring = 0; ring < kRings; ++ring) {
        for (int32_t s = 0; s < kSegments; ++s) {
            const auto a = static_cast<uint16_t>(ring * row + s);
            const auto b = static_cast<uint16_t>(a + 1);
            if (ring + 1 < kRings) {
                const auto c = static_cast<uint16_t>(a + row);
                const auto d = static_cast<uint16_t>(c + 1);
                figure.indices.insert(figure.indices.end(), {a, b, d, a, d, c});
            } else {
                figure.indices.insert(figure.indices.end(), {a, b, apex});
            }
        }
    }
    return figure;
}

using PixelFunction = uint32_t (*)(uint32_t x, uint32_t y);

std::vector<uint32_t> Paint(uint32_t side, PixelFunction pixel) {
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t{side} * side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            pixels.push_back(pixel(x, y));
    return pixels;
}

uint32_t OpenSky(uint32_t x, uint32_t y) {
    // Lighter towards the horizon (the bottom rows), soft clouds over it.
    const float height = static_cast<float>(y) / kPictureSide;
    const float cloud = std::max(0.0f, SmoothNoise(y / 8, static_cast<float>(x), 12.0f) - 0.3f);
    const float white = std::min(1.0f, cloud * 1.5f);
    const auto mix = [white](float base) { return static_cast<uint32_t>(255.0f * (base + (1.0f - base) * white)); };
    return Argb(255, mix(0.35f + 0.3f * height), mix(0.55f + 0.25f * height), mix(0.9f));
}

uint32_t CaveVault(uint32_t x, uint32_t y) {
    const auto grain = static_cast<uint32_t>(20.0f * UnitHash(x, y));
    return Argb(255, 24 + grain, 20 + grain, 18 + grain);
}

// The weather and blood atlas. The device's texture v runs from the
// picture's first row (0) to its last (1), and the weather hands its v on
// as it is: the rain reads its streaks from the bottom quarter (v 0.75 to
// 1), the snow its flakes from the quarter above (v 0.5 to 0.75). The blood
// sprays show frames 12 to 15 of the 4 x 4 grid, which the particles turn
// (1 - v) into the top row (v 0 to 0.25).
uint32_t RainSnow(uint32_t x, uint32_t y) {
    const float cell = kPictureSide / 4.0f;
    const float u = std::fmod(static_cast<float>(x), cell) / cell - 0.5f;
    const float v = (static_cast<float>(y) + 0.5f) / kPictureSide;
    if (v >= 0.75f) {
        const float fade = 1.0f - std::min(1.0f, std::fabs(u) * 4.0f);
        return Argb(static_cast<uint32_t>(160.0f * fade), 200, 210, 230);
    }
    if (v >= 0.5f) {
        const float w = (v - 0.62f) * 4.0f;
        const float r = std::sqrt(u * u + w * w);
        const float fade = 1.0f - std::min(1.0f, r * 2.5f);
        return Argb(static_cast<uint32_t>(255.0f * fade), 255, 255, 255);
    }
    if (v < 0.25f) {
        // A round drop a little smaller in each later frame, each frame in
        // the colour of the blood kinds that splash it: red, dark red, the
        // green of crawling things and the pale ichor of the undead.
        static constexpr uint8_t kBlood[4][3] = {{150, 8, 10}, {95, 4, 12}, {60, 120, 20}, {170, 160, 90}};
        const auto column = static_cast<size_t>(std::min(3.0f, std::floor(static_cast<float>(x) / cell)));
        const float size = 0.3f - 0.04f * static_cast<float>(column);
        const float w = v / 0.25f - 0.5f;
        const float fade = 1.0f - std::min(1.0f, std::sqrt(u * u + w * w) / size);
        const uint8_t* tint = kBlood[column];
        return Argb(static_cast<uint32_t>(230.0f * std::min(1.0f, fade * 2.0f)), tint[0], tint[1], tint[2]);
    }
    return 0;
}

// Four bands of a jagged bright line, fading to the band's edges.
uint32_t BoltBands(uint32_t x, uint32_t y, uint32_t tint) {
    const float band = kPictureSide / 4.0f;
    const float across = std::fmod(static_cast<float>(y), band) / band - 0.5f;
    const float wiggle = 0.15f * SmoothNoise(y / static_cast<uint32_t>(band), static_cast<float>(x), 6.0f);
    const float core = 1.0f - std::min(1.0f, std::fabs(across - wiggle) * 5.0f);
    const auto a = static_cast<uint32_t>(255.0f * core);
    return Argb(a, (tint >> 16) & 0xFF, (tint >> 8) & 0xFF, tint & 0xFF);
}

// A 4 x 4 atlas of soft round glows, each a little different.
uint32_t GlowCells(uint32_t x, uint32_t y, uint32_t tint) {
    const float cell = kPictureSide / 4.0f;
    const uint32_t k = (y / static_cast<uint32_t>(cell)) * 4 + x / static_cast<uint32_t>(cell);
    const float u = std::fmod(static_cast<float>(x), cell) / cell - 0.5f;
    const float v = std::fmod(static_cast<float>(y), cell) / cell - 0.5f;
    const float size = 0.35f + 0.15f * UnitHash(k, 77);
    const float fade = 1.0f - std::min(1.0f, std::sqrt(u * u + v * v) / size);
    return Argb(static_cast<uint32_t>(255.0f * fade * fade), (tint >> 16) & 0xFF, (tint >> 8) & 0xFF, tint & 0xFF);
}

std::vector<std::byte> Image8888(const std::vector<uint32_t>& pixels) {
    SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, kPictureSide, kPictureSide, 1);
    mmp_pixels::Append(file.pixels, mmp_pixels::Pixels32(pixels));
    return file.Build();
}

std::vector<uint32_t> PaintTinted(uint32_t (*pixel)(uint32_t, uint32_t, uint32_t), uint32_t tint) {
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < kPictureSide; ++y)
        for (uint32_t x = 0; x < kPictureSide; ++x)
            pixels.push_back(pixel(x, y, tint));
    return pixels;
}

// Smooth random curves of amplitude about 1, one per row.
std::vector<SLightningRow> LightningRows() {
    std::vector<SLightningRow> rows(32);
    for (uint32_t r = 0; r < rows.size(); ++r) {
        // Shape rows wander slowly; jitter rows (16 and on) change faster and less.
        const float cell = r < 16 ? 40.0f : 6.0f;
        const float amplitude = r < 16 ? 1.0f : 0.3f;
        for (uint32_t i = 0; i < 400; ++i)
            rows[r][i] = amplitude * SmoothNoise(1000 + r, static_cast<float>(i), cell);
    }
    return rows;
}

} // namespace

void AddDemoSkyEntries(CResourceArchiveWriter& archive) {
    archive.Add("nask0sky.fig", WriteFigFigure(DomeFigure()));
}

std::vector<SDemoPicture> BuildDemoSkyPictures() {
    return {
        {"Sky00.mmp", kPictureSide, kPictureSide, false, Paint(kPictureSide, OpenSky)},
        {"Sky01.mmp", kPictureSide, kPictureSide, false, Paint(kPictureSide, CaveVault)},
        {"RainSnow.mmp", kPictureSide, kPictureSide, true, Paint(kPictureSide, RainSnow)},
    };
}

std::vector<std::byte> BuildDemoGfxArchive() {
    const std::vector<SLightningRow> rows = LightningRows();
    return BuildGfxArchive(WriteLightningData(rows),
                           {{"Lightning.mmp", Image8888(PaintTinted(BoltBands, 0xD8E4FF))},
                            {"SmtgLight.mmp", Image8888(PaintTinted(GlowCells, 0xC8D8FF))},
                            {"DemonLightning.mmp", Image8888(PaintTinted(BoltBands, 0xFF6040))},
                            {"DemonLight.mmp", Image8888(PaintTinted(GlowCells, 0xFF8050))}});
}

void WriteDemoGfx(const std::filesystem::path& root) {
    const std::filesystem::path file = root / "res" / "gfx.res";
    std::filesystem::create_directories(file.parent_path());
    const std::vector<std::byte> bytes = BuildDemoGfxArchive();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}
