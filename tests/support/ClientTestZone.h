#pragma once

// A zone the client world may load: the 2 x 2-sector test terrain written as
// "maps\<name>.mpr" under the work folder, and a record for it in the zone
// list (its map and map-object files named after it). The record goes again
// with the object; the files stay with the work folder.

#include "server/MapList.h"
#include "tests/environment/TerrainTestZone.h"
#include "tests/support/TempDir.h"
#include "tests/support/TerrainFileWriter.h"

#include <string>

inline void WriteClientTestMap(const CTempDir& workFolder, const std::string& name) {
    workFolder.WriteFile("maps/" + name + ".mpr", BuildTerrainArchive(TwoByTwoZone()));
}

class CClientTestZone {
public:
    // `zoneName` on the island; the map is written only when `withMap`.
    CClientTestZone(const CTempDir& workFolder, const std::string& zoneName, const std::string& island,
                    const std::string& fileName, bool withMap = true)
        : name(zoneName) {
        if (withMap)
            WriteClientTestMap(workFolder, fileName);
        SZoneRecord record;
        record.name = zoneName;
        record.island = island;
        record.mapFile = fileName;
        record.objectFile = fileName;
        GetMapList().zones.push_back(record);
    }
    ~CClientTestZone() {
        std::erase_if(GetMapList().zones, [this](const SZoneRecord& record) { return record.name == name; });
    }
    CClientTestZone(const CClientTestZone&) = delete;
    CClientTestZone& operator=(const CClientTestZone&) = delete;

    std::string name;
};
