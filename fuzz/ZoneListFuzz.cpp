// Arbitrary bytes as a zone list ("map.txt" in a text archive), read twice so
// that the second read continues the first one's last zone. Every zone found
// by name must be the first of that name, every island's zone index must lie
// in the zone array, and every exit must survive its stream form unchanged.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTextArchive.h"
#include "server/ZoneExit.h"
#include "core/TextManager.h"
#include "server/MapList.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameExit(const CZoneExit& a, const CZoneExit& b) {
    return SameBits(a.passTime, b.passTime) && SameBits(a.deployX1, b.deployX1) && SameBits(a.deployY1, b.deployY1) &&
           SameBits(a.deployX2, b.deployX2) && SameBits(a.deployY2, b.deployY2) && SameBits(a.x1, b.x1) &&
           SameBits(a.y1, b.y1) && SameBits(a.x2, b.x2) && SameBits(a.y2, b.y2) && SameBits(a.angle, b.angle) &&
           a.entrance == b.entrance && SameBits(a.viewAngle, b.viewAngle) && a.hasDeployAngle == b.hasDeployAngle &&
           SameBits(a.deployAngle, b.deployAngle);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CTextManager texts;
    const std::filesystem::path& path = OpenFuzzTexts(texts, "qv-fuzz-zone-list-", data, size, {"map.txt"});

    CMapList list;
    const bool found = list.ReadZoneList(texts, "map.txt");
    Check(found || size == 0);
    list.ReadZoneList(texts, "map.txt");
    Check(!list.ReadZoneList(texts, "absent.txt"));

    for (const SIslandRecord& island : list.islands) {
        Check(list.FindIsland(island.name) != nullptr);
        for (const uint32_t zone : island.zones)
            Check(zone < list.zones.size() && list.zones[zone].island == island.name);
    }
    CMemoryStream stream;
    for (const SZoneRecord& zone : list.zones) {
        const SZoneRecord* first = list.FindZone(zone.name);
        Check(first != nullptr && first <= &zone);
        Check(zone.type >= ZoneTypeGame && zone.type <= ZoneTypeBrief);
        for (const CZoneExit& exit : zone.exits) {
            stream.Clear();
            exit.Write(stream);
            stream.Seek(0);
            CZoneExit back;
            back.Read(stream);
            // A target with a zero byte inside is cut there; everything else comes back.
            Check(stream.good && SameExit(exit, back));
            Check(back.target == exit.target.substr(0, exit.target.find('\0')));
            (void)exit.Contains(exit.GetDeployCenterX(), exit.GetDeployCenterY());
        }
    }
    std::remove(path.c_str());
    return 0;
}
