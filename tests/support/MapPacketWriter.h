#pragma once

// The map packet's body as the server writes it (after the packet id, inside
// the zone-data record): tick i32, map file name and map-object file name
// (bytes and a zero each), exit count i32 and the exits in their stream form,
// lighting mode i32 (1 = cave), then the unit snapshot. Tests, fuzz seeds and
// the demo data build their packets with it.

#include "server/ZoneExit.h"
#include "net/MemoryStream.h"
#include "server/UnitSnapshot.h"

#include <cstdint>
#include <string>
#include <vector>

struct SMapPacket {
    int32_t tick = 0;
    std::string mapName;
    std::string objectName;
    std::vector<CZoneExit> exits;
    int32_t lightingMode = 0;
    CUnitSnapshot units;
};

inline void WriteMapPacket(CStream& out, const SMapPacket& packet) {
    out.WriteInt32(packet.tick);
    out.Write(packet.mapName.c_str(), static_cast<int32_t>(packet.mapName.size()) + 1);
    out.Write(packet.objectName.c_str(), static_cast<int32_t>(packet.objectName.size()) + 1);
    out.WriteInt32(static_cast<int32_t>(packet.exits.size()));
    for (const CZoneExit& exit : packet.exits)
        exit.Write(out);
    out.WriteInt32(packet.lightingMode);
    packet.units.Write(out);
}

inline CMemoryStream MapPacket(const SMapPacket& packet) {
    CMemoryStream out;
    WriteMapPacket(out, packet);
    out.Seek(0);
    return out;
}
