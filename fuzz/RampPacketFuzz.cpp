// Feeds arbitrary bytes to the client world as a value-ramps record, with the
// test zone's terrain (one water kind) loaded: the record is applied or
// refused whole, and nothing may crash.

#include "fuzz/ClientZoneFuzz.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/MapPacketWriter.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CWorldClient& world = FuzzClientWithZone();
    static const bool loaded = [&world] {
        SMapPacket zone;
        zone.mapName = "zone.mpr";
        zone.objectName = "zone.mob";
        CMemoryStream packet = MapPacket(zone);
        return world.LoadMap(packet) == 1;
    }();
    Check(loaded);
    CMemoryStream record = StreamOf(data, size);
    world.ApplyValueRamps(record);
    world.ClearDeferredCalls();
    return 0;
}
