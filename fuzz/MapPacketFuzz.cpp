// Feeds arbitrary bytes to the client world as the body of a map packet. With
// the first byte odd the bytes follow a valid head naming the test zone (tick
// and the two file names), so that the exits, the lighting mode, the unit
// snapshot and the whole load are reached; else they are the packet itself.
// A packet is loaded or refused with a log line; nothing may crash or end
// the program.

#include "fuzz/ClientZoneFuzz.h"
#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CWorldClient& world = FuzzClientWithZone();
    CMemoryStream packet;
    if (size > 0 && (data[0] & 1) != 0) {
        packet.WriteInt32(7);
        packet.Write("zone.mpr", 9);
        packet.Write("zone.mob", 9);
        ++data;
        --size;
    }
    if (size > 0)
        packet.Write(data, static_cast<int32_t>(size));
    packet.Seek(0);
    const int result = world.LoadMap(packet);
    Check(result == 0 || result == 1);
    // The exits read are the exits kept, and each has its effect slot.
    Check(world.GetZoneExitEffects().size() == world.GetZoneExits().size() || result == 0);
    world.ClearDeferredCalls();
    return 0;
}
