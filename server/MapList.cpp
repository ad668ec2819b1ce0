#include "server/MapList.h"

// Stand-in bodies: the zone-list reader replaces them.

bool CMapList::ReadZoneList(CTextManager& /*text*/, const std::string& /*entryName*/) {
    return false;
}

void CMapList::LoadZoneLists(CTextManager& text) {
    ReadZoneList(text, "map.txt");
    ReadZoneList(text, "map-KWD.txt");
}

const SZoneRecord* CMapList::FindZone(const std::string& name) const {
    for (const SZoneRecord& zone : zones)
        if (zone.name == name)
            return &zone;
    return nullptr;
}

const SIslandRecord* CMapList::FindIsland(const std::string& name) const {
    for (const SIslandRecord& island : islands)
        if (island.name == name)
            return &island;
    return nullptr;
}

void CMapList::Clear() {
    islands.clear();
    zones.clear();
}

CMapList& GetMapList() {
    static CMapList list;
    return list;
}
