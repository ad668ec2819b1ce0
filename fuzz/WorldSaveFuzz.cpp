// Feeds arbitrary saved-zone bytes to the world's save reader at every
// version where the layout changes: it must refuse what it cannot use
// (answer 0, no half-loaded zone left ticking) and never crash, read outside
// the save or allocate by a count the save cannot hold.
//
// The first input byte picks the version. A valid head and graph
// difference for a small flat zone (built once) come first, so the fuzzer's
// bytes reach the objects, managers, scripts, players and the tail; the
// zone's own files are never the fuzzer's.

#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"
#include "server/WorldServer.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "world/World.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

namespace {

// Every version at which some record of the save changes, effects and spell visuals included.
constexpr std::array<int32_t, 17> kVersionGates = {66, 67, 70, 73, 75, 76, 78, 85, 88, 89, 92, 96, 100, 103, 109, 110, 115};

struct SZone {
    CTempDir folder;
    std::unique_ptr<CWorldServer> world;
    // A save of the empty zone up to and including its graph difference.
    std::vector<uint8_t> prefix;
};

void WriteFile(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

SZone& Zone() {
    // Never destroyed: the world outlives every input and the process ends with it.
    static SZone* const zone = [] {
        auto* owned = new SZone;
        SZone& made = *owned;
        const SFlatTestZone files = WriteFlatTestZone(made.folder.Path(), 2);
        const std::string work = made.folder.Path().string();
        const std::string resources = files.resources.string();
        WriteFile(files.map.parent_path() / "flat.grp", BuildAIGraphFile(files.map, resources));
        UseServerTestResources();
        made.world = std::make_unique<CWorldServer>();
        made.world->Create();
        WorkPath = work + "/";
        ResourcesPath = resources + "/";
        Check(made.world->NewZone(files.map.filename().string(), ""));
        CMemoryStream save;
        made.world->SaveWorld(save);
        // Head: three names, 5 floats, 5 alarms, tick, precipitation (2),
        // hour, day length, zone kind; then the graph difference, then the
        // placed objects, which the fuzzer's bytes replace.
        save.Seek(0);
        for (int i = 0; i < 3; ++i)
            CStream::ReadString(save);
        save.Seek(save.GetPosition() + 5 * 4 + 5 * 16 + 3 * 4 + 4);
        save.Seek(save.GetPosition() + 4 + 4);
        CMemoryStream base;
        Check(made.world->LoadAIGraph(made.world->GetMapFile(), "", base));
        CMemoryStream rebuilt;
        Check(rebuilt.ReadDifference(base, save));
        made.prefix.assign(save.GetBuffer(), save.GetBuffer() + save.GetPosition());
        return owned;
    }();
    return *zone;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1 || size > (1u << 16))
        return 0;
    SZone& zone = Zone();
    const int32_t version = kVersionGates[data[0] % kVersionGates.size()];
    CMemoryStream save;
    save.Write(zone.prefix.data(), static_cast<int32_t>(zone.prefix.size()));
    if (size > 1)
        save.Write(data + 1, static_cast<int32_t>(size - 1));
    save.Seek(0);
    save.dataVersion = version;
    try {
        CWorldServer& world = *zone.world;
        const int loaded = world.LoadSave(save);
        if (loaded == 0) {
            Check(world.GetPlacedObjects().IsEmpty());
            Check(world.zoneLive == 0);
        }
        // Whatever was loaded steps and saves again.
        world.StepWorld(true);
        CMemoryStream again;
        world.SaveWorld(again);
    } catch (const SFatal&) {
    }
    return 0;
}
