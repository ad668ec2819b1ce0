// Loads an AI map from fuzzed entries: the terrain map entry, up to four
// sector entries (a map of up to 2 x 2 sectors) and the two entries of
// "aiinfo.res", each packed into a well-formed archive. A load either
// succeeds or ends in a fatal report that names the file at fault; nothing
// may read outside an entry. A loaded map then takes a unit and a box.
//
// Input: one byte of switches (bit 0 no aiinfo.res, bit 1 no tileDesc.reg,
// bit 2 no normal.dat, bit 3 default ground kinds, bit 4 default normal
// table), then length-prefixed pieces (u32 little-endian, clamped to what is
// left): the map entry, tileDesc.reg, normal.dat and the sectors (0,0),
// (1,0), (0,1), (1,1).

#include "ai/AIMap.h"
#include "core/MappedResource.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "world/StaticObjects.h"
#include "world/Unit.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

constexpr const char* kSectorNames[] = {"zone000000.SEC", "zone001000.SEC", "zone000001.SEC", "zone001001.SEC"};

class CPieces {
public:
    CPieces(const uint8_t* data, size_t size) : at(data), left(size) {}
    Bytes Next() {
        if (left < 4) {
            left = 0;
            return {};
        }
        size_t length = static_cast<size_t>(at[0]) | (static_cast<size_t>(at[1]) << 8) |
                        (static_cast<size_t>(at[2]) << 16) | (static_cast<size_t>(at[3]) << 24);
        at += 4;
        left -= 4;
        if (length > left)
            length = left;
        Bytes piece(reinterpret_cast<const std::byte*>(at), reinterpret_cast<const std::byte*>(at) + length);
        at += length;
        left -= length;
        return piece;
    }

private:
    const uint8_t* at;
    size_t left;
};

// A fatal report must say which file failed.
void CheckNamesTheFile(const std::string& text) {
    for (const char* name : {"zone", "aiinfo.res", "tileDesc.reg", "aiReg", "normal.dat"})
        if (text.find(name) != std::string::npos)
            return;
    std::abort();
}

// Ground kinds every map may use: kind 0 open, kind 1 closed for the walking classes.
Bytes DefaultTileDesc() {
    // A registry image with no sections is enough to load; kinds keep their defaults.
    Bytes image(6, std::byte{0});
    const uint32_t magic = 0x45AB3EFB;
    for (int i = 0; i < 4; ++i)
        image[static_cast<size_t>(i)] = static_cast<std::byte>((magic >> (8 * i)) & 0xFF);
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1)
        return 0;
    const uint8_t switches = data[0];
    CPieces pieces(data + 1, size - 1);
    const Bytes mapEntry = pieces.Next();
    Bytes tileDesc = pieces.Next();
    Bytes normal = pieces.Next();
    std::array<Bytes, 4> sectors;
    for (Bytes& sector : sectors)
        sector = pieces.Next();
    if (switches & 0x08)
        tileDesc = DefaultTileDesc();
    if (switches & 0x10)
        normal.assign(4096, std::byte{0x5A});

    CResourceArchiveWriter mapWriter;
    mapWriter.Add("zone.MP", mapEntry);
    for (size_t i = 0; i < sectors.size(); ++i)
        if (!sectors[i].empty())
            mapWriter.Add(kSectorNames[i], sectors[i]);
    Bytes mapImage = mapWriter.Build();
    CResourceArchiveWriter infoWriter;
    if (!(switches & 0x02))
        infoWriter.Add("tileDesc.reg", tileDesc);
    if (!(switches & 0x04))
        infoWriter.Add("normal.dat", normal);
    infoWriter.Add("readme.txt", std::string_view("ai data"));
    Bytes infoImage = infoWriter.Build();

    CMappedResource mapArchive;
    mapArchive.AttachMemory(mapImage, "zone.mpr");
    CMappedResource info;
    info.AttachMemory(infoImage, "aiinfo.res");
    CAIMap map;
    try {
        map.BeginAreaUpdate();
        if (!map.LoadFromArchives(mapArchive, "maps\\zone.mpr", (switches & 0x01) ? nullptr : &info))
            std::abort(); // an archive that opened never answers false
        map.EndAreaUpdate();
    } catch (const SFatal& fatal) {
        CheckNamesTheFile(fatal.what());
        if (map.IsLoaded())
            std::abort(); // a failed load leaves the map as it was
        return 0;
    }

    // The loaded map takes a unit and a box and lets them go again.
    CUnit unit;
    unit.refCount = 1;
    unit.key = 1;
    unit.localPosition = {10.0f, 10.0f, 0.0f};
    CStone stone;
    stone.refCount = 1;
    stone.key = 2;
    stone.localPosition = {12.0f, 12.0f, 0.0f};
    stone.parts.SetSize(1);
    stone.parts[0].Clear();
    stone.parts[0].boxMin = {-1.0f, -1.0f, 0.0f};
    stone.parts[0].boxMax = {1.0f, 1.0f, 2.0f};
    stone.partNames = {"body"};
    CObjectGrid& grid = map.GetObjectGrid();
    grid.Add(&unit);
    grid.Add(&stone);
    grid.Move(&unit, {11.0f, 10.0f, 0.0f});
    grid.Remove(&stone);
    grid.Remove(&unit);
    map.Reset();
    unit.DropLinks();
    return 0;
}
