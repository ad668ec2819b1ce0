// Loads a terrain from a fuzzed map archive: the map file and up to four
// sector files (a map of up to 2 x 2 sectors) packed into a well-formed
// archive under a temporary maps folder. A load either succeeds or ends in a
// fatal report naming the archive or the sector; nothing may read outside a
// file. A loaded map has every sector built and lit, with a light on it, and
// answers height and surface queries inside and around it.
//
// Input: one byte of switches (bit 0 self-shadowing, bit 1 a sun), then
// length-prefixed pieces (u32 little-endian, clamped to what is left): the
// map file and the sectors (0,0), (1,0), (0,1), (1,1).

#include "environment/Terrain.h"
#include "environment/TerrainSector.h"
#include "fuzz/FuzzSupport.h"
#include "render/Light.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "world/World.h"

#include <array>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

constexpr const char* kSectorNames[] = {"zone000000.SEC", "zone001000.SEC", "zone000001.SEC", "zone001001.SEC"};

Bytes Next(const uint8_t*& at, size_t& left) {
    if (left < 4) {
        left = 0;
        return {};
    }
    size_t length = static_cast<size_t>(at[0]) | (static_cast<size_t>(at[1]) << 8) |
                    (static_cast<size_t>(at[2]) << 16) | (static_cast<size_t>(at[3]) << 24);
    at += 4;
    left -= 4;
    length = std::min(length, left);
    Bytes piece(reinterpret_cast<const std::byte*>(at), reinterpret_cast<const std::byte*>(at) + length);
    at += length;
    left -= length;
    return piece;
}

void CheckNamesTheFile(const std::string& text) {
    Check(text.find("zone") != std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1)
        return 0;
    static CTempDir dir;
    WorkPath = dir.Path().string() + "/";
    const uint8_t switches = data[0];
    const uint8_t* at = data + 1;
    size_t left = size - 1;
    CResourceArchiveWriter writer;
    writer.Add("zone.MP", Next(at, left));
    for (const char* name : kSectorNames) {
        const Bytes sector = Next(at, left);
        if (!sector.empty())
            writer.Add(name, sector);
    }
    dir.WriteFile("maps/zone.mpr", writer.Build());

    CTerrain terrain;
    terrain.Create();
    CLight sun(CLight::kDirectionalKind);
    sun.SetDirectionalLight({0.8f, 0.7f, 0.6f}, {0.6f, 0.3f, -0.5f});
    CLight torch;
    torch.SetPointLight({1.0f, 0.5f, 0.2f}, {20.0f, 20.0f, 3.0f});
    torch.record.range = 10.0f;
    torch.squaredRange = 100.0f;
    torch.inverseSquaredRange = 0.01f;
    torch.key = 1;
    torch.refCount = 1;
    try {
        if (!terrain.LoadMap("zone.mpr", "ruvev", false))
            std::abort(); // an archive with a map file either loads or is fatal
        if (!(switches & 0x01))
            terrain.options &= ~CTerrain::kSelfShadowing;
        if (switches & 0x02)
            terrain.SetSunLight(&sun, {0.2f, 0.2f, 0.2f, 1.0f});
        terrain.AddLight(&torch);
        const int32_t columns = std::min(terrain.sectorsX, 2);
        const int32_t rows = std::min(terrain.sectorsY, 2);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c)
                terrain.GetSector(c, r, CTerrainSector::kLit, true);
        for (const float x : {-1.0f, 0.0f, 7.3f, 31.5f, 32.0f, 40.25f, 63.9f, 64.0f, 70.0f})
            for (const float y : {-1.0f, 0.0f, 12.7f, 32.0f, 50.5f, 64.0f}) {
                terrain.GetHeight(x, y, 0);
                terrain.GetHeight(x, y, 1);
                terrain.GetSurfaceKind(x, y);
            }
        terrain.SetViewArea(32.0f, 32.0f, 64.0f);
        terrain.SetLightLevel(1.0f);
        for (int32_t t = 0; t < 4; ++t)
            terrain.Segment();
        terrain.MoveLight(&torch, {5.0f, -3.0f, 0.0f});
        terrain.RemoveLight(&torch);
    } catch (const SFatal& fatal) {
        CheckNamesTheFile(fatal.what());
    }
    terrain.Destroy();
    Check(torch.refCount == 1);
    return 0;
}
