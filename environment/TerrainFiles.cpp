/*
 * Turns the bytes of a map file into an STerrainMapData, spells sector file and texture names, and
 * fills the texture coordinate tables of the tiles. ReadTerrainMap checks the header and the exact
 * size first, then walks the rest with one running offset; a fault goes to WrongFormat, which does
 * not return, so a returned map has passed the checks. CTerrainCoordinates stands apart: Build
 * must fill its tables before Atlas or Strip is called.
 */
#include "environment/TerrainFiles.h"

#include "core/FatalError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Copies the value out because the format has no padding: the u32 at offset 34 is not aligned.
// Nothing is bounds-checked here, so the caller must have proved that offset + sizeof(T) lies
// inside bytes.
template <class T> T ReadAt(std::span<const std::byte> bytes, size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

[[noreturn]] void WrongFormat(const std::string& archiveName) {
    ReportFatalError("%s", ("Wrong file format: " + archiveName).c_str());
}

} // namespace

STerrainMapData ReadTerrainMap(std::span<const std::byte> bytes, const std::string& archiveName) {
    if (bytes.size() < static_cast<size_t>(kMapHeaderSize) || ReadAt<uint32_t>(bytes, 0) != kTerrainMapFileMagic)
        WrongFormat(archiveName);
    STerrainMapData map;
    map.heightScale = ReadAt<float>(bytes, 4);
    map.sectorsX = ReadAt<int32_t>(bytes, 8);
    map.sectorsY = ReadAt<int32_t>(bytes, 12);
    map.atlasCount = ReadAt<int32_t>(bytes, 16);
    map.atlasSize = ReadAt<int32_t>(bytes, 20);
    map.cellKindCount = ReadAt<int32_t>(bytes, 24);
    map.cellSize = ReadAt<int32_t>(bytes, 28);
    const uint16_t waterCount = ReadAt<uint16_t>(bytes, 32);
    const uint32_t animatedCount = ReadAt<uint32_t>(bytes, 34);
    // Must come before the sum: a negative count cast to uint64_t would become a huge number.
    if (map.cellKindCount < 0 || map.atlasCount < 0)
        WrongFormat(archiveName);
    // Summed in 64 bits so that large counts cannot wrap round to a matching size. With 2 water
    // kinds, 100 cell kinds and 3 animated pairs it is 38 + 88 + 400 + 12 = 538.
    const uint64_t expected = uint64_t{kMapHeaderSize} + uint64_t{kWaterKindSize} * waterCount +
                              4u * static_cast<uint64_t>(map.cellKindCount) + 4u * uint64_t{animatedCount};
    if (expected != bytes.size())
        WrongFormat(archiveName);
    // Values the size rule lets through but nothing can be built from: no
    // cells per atlas side (a division by zero later), no sectors at all, or
    // counts whose tables would not fit in memory (a tile word names at most
    // 16384 cells, so larger atlases could never be used anyway).
    if (map.cellSize <= 0 || map.atlasSize / map.cellSize <= 0 || map.sectorsX <= 0 || map.sectorsY <= 0 ||
        map.sectorsX > kMaxSectorsPerSide || map.sectorsY > kMaxSectorsPerSide ||
        map.atlasSize / map.cellSize > kMaxCellsPerSide || map.atlasCount > kMaxAtlasCount)
        WrongFormat(archiveName);

    // The size rule now keeps each read below inside bytes, provided at advances by whole records,
    // unread fields included.
    size_t at = kMapHeaderSize;
    map.waterKinds.resize(waterCount);
    for (SWaterKind& kind : map.waterKinds) {
        kind.style = ReadAt<int32_t>(bytes, at);
        kind.colour = {ReadAt<float>(bytes, at + 4), ReadAt<float>(bytes, at + 8), ReadAt<float>(bytes, at + 12)};
        kind.opacity = ReadAt<float>(bytes, at + 16);
        // An opacity that is not a number gives neither an alpha byte nor a depth factor: the file is damaged.
        if (std::isnan(kind.opacity))
            WrongFormat(archiveName);
        const float brightness = ReadAt<float>(bytes, at + 20);
        kind.waveFactor = ReadAt<float>(bytes, at + 24);
        kind.reserved1 = ReadAt<uint32_t>(bytes, at + 28);
        kind.clearness = 1.0f / (1.0f - kind.opacity);
        // Truncation of t x 255 into a byte, kept inside the byte's range.
        kind.alpha = static_cast<uint8_t>(std::clamp(kind.opacity * 255.0f, 0.0f, 255.0f));
        kind.brightColour = {std::min(1.0f, brightness * kind.colour.x), std::min(1.0f, brightness * kind.colour.y),
                             std::min(1.0f, brightness * kind.colour.z)};
        at += kWaterKindSize;
    }
    // The resize fills the table with kStripKind and the loop overwrites the first C entries, so
    // the last 16 keep kind 15.
    map.cellKinds.resize(static_cast<size_t>(map.cellKindCount) + kStripKindEntries, kStripKind);
    for (int32_t c = 0; c < map.cellKindCount; ++c) {
        const int32_t kind = ReadAt<int32_t>(bytes, at);
        map.cellKinds[static_cast<size_t>(c)] = kind >= 0 && kind < kSurfaceKindCount ? kind : kOutsideKind;
        at += 4;
    }
    map.animatedFrames.assign(static_cast<size_t>(map.cellKindCount), 0);
    for (uint32_t p = 0; p < animatedCount; ++p) {
        const uint16_t cell = ReadAt<uint16_t>(bytes, at);
        const uint16_t frames = ReadAt<uint16_t>(bytes, at + 2);
        // If a cell appears in more than one pair, the last pair wins.
        if (cell < map.cellKindCount)
            map.animatedFrames[cell] = frames;
        at += 4;
    }
    return map;
}

CVector3 DecodeTerrainNormal(uint32_t packed) {
    // Subtracting on signed values lets a field of 0 give -1, 1000 give 0 and 1500 give 0.5. nz
    // has no offset, so it cannot be negative: 1000 gives 1.
    return {static_cast<float>(static_cast<int32_t>((packed >> 11) & 0x7FF) - 1000) * 0.001f,
            static_cast<float>(static_cast<int32_t>(packed & 0x7FF) - 1000) * 0.001f,
            static_cast<float>(packed >> 22) * 0.001f};
}

std::string SectorFileName(const std::string& base, int32_t column, int32_t row) {
    char digits[32];
    // Column 7 and row 12 give 007012. Three digits are the minimum, so 1000 takes four.
    std::snprintf(digits, sizeof digits, "%3.3i%3.3i", column, row);
    return base + digits + ".SEC";
}

std::string AtlasTextureName(const std::string& base, int32_t index) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%3.3i", index);
    return base + digits;
}

std::string StripTextureName(const std::string& base, int32_t index) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "L%2.2i", index);
    return base + digits;
}

namespace {

// One quarter turn of a 3 x 3 grid: new(row, col) = old(col, 2 - row).
std::array<float, 9> Turn(const std::array<float, 9>& old) {
    // Needs its own result array, as writing in place would destroy values still to be read. The
    // new top row is old[2], old[5], old[8], the former right column.
    std::array<float, 9> turned{};
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t col = 0; col < 3; ++col)
            turned[static_cast<size_t>(row * 3 + col)] = old[static_cast<size_t>(col * 3 + (2 - row))];
    return turned;
}

void FillRotations(std::array<std::vector<STileCoordinates>, 4>& tables, size_t index, const STileCoordinates& start) {
    STileCoordinates current = start;
    for (int32_t r = 0; r < 4; ++r) {
        tables[static_cast<size_t>(r)][index] = current;
        current.u = Turn(current.u);
        current.v = Turn(current.v);
    }
}

} // namespace

void CTerrainCoordinates::Build(int32_t cellsPerSide, int32_t cellSize) {
    const int32_t n = cellsPerSide;
    const float c = 1.0f / static_cast<float>(n);
    // d insets the outer vertices by 8 / cellSize of a cell, which keeps them off the neighbouring
    // cells. For n = 4 and cellSize = 64, c is 0.25, d is 0.03125 and steps is 0.03125, 0.125,
    // 0.21875. Both arguments must be above zero.
    const float d = c * 8.0f / static_cast<float>(cellSize);
    const std::array<float, 3> steps{d, c / 2.0f, c - d};
    for (auto& table : atlas)
        table.assign(static_cast<size_t>(n) * static_cast<size_t>(n), STileCoordinates{});
    for (auto& table : strip)
        table.assign(static_cast<size_t>(kStripCells), STileCoordinates{});
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            STileCoordinates cell;
            for (int32_t row = 0; row < 3; ++row)
                for (int32_t col = 0; col < 3; ++col) {
                    cell.u[static_cast<size_t>(row * 3 + col)] = steps[static_cast<size_t>(col)] + i * c;
                    cell.v[static_cast<size_t>(row * 3 + col)] = steps[static_cast<size_t>(row)] + j * c;
                }
            FillRotations(atlas, static_cast<size_t>(j * n + i), cell);
        }
    // A strip cell spans the full height of its texture, so only u moves from cell to cell, by the
    // same c as in the atlas.
    const std::array<float, 3> stripRows{d, 0.5f, 1.0f - d};
    for (int32_t i = 0; i < kStripCells; ++i) {
        STileCoordinates cell;
        for (int32_t row = 0; row < 3; ++row)
            for (int32_t col = 0; col < 3; ++col) {
                cell.u[static_cast<size_t>(row * 3 + col)] = steps[static_cast<size_t>(col)] + i * c;
                cell.v[static_cast<size_t>(row * 3 + col)] = stripRows[static_cast<size_t>(row)];
            }
        FillRotations(strip, static_cast<size_t>(i), cell);
    }
}

void CTerrainCoordinates::Clear() {
    for (auto& table : atlas)
        table.clear();
    for (auto& table : strip)
        table.clear();
}

const STileCoordinates& CTerrainCoordinates::Atlas(int32_t rotation, int32_t cell) const {
    const auto& table = atlas[static_cast<size_t>(rotation & 3)];
    // A cell past the end wraps round: in a table of 16, cell 18 reads cell 2. The table must not
    // be empty, or the modulo would divide by zero.
    return table[static_cast<size_t>(cell) % table.size()];
}

const STileCoordinates& CTerrainCoordinates::Strip(int32_t rotation, int32_t cell) const {
    const auto& table = strip[static_cast<size_t>(rotation & 3)];
    return table[static_cast<size_t>(cell) % table.size()];
}
