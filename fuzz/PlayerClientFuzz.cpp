// Feeds arbitrary packets to the client end of a player link, as the server
// end of a local pair would send them: the input is a sequence of packets,
// each a 16-bit little-endian length and that many bytes of records. The
// client world holds two units (one of them the player's) and an item under
// small keys, so that records naming keys find something. A packet that
// cannot be parsed must drop the link and never end the program; whatever
// the records did, the world lets go of everything when it is destroyed.

#include "client/WorldClient.h"
#include "core/LzCompressor.h"
#include "fuzz/FuzzSupport.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "net/LinkListener.h"
#include "net/PacketSqueeze.h"
#include "client/PlayerClient.h"
#include "server/Player.h"
#include "tests/support/ServerTestResources.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <cstddef>
#include <cstdint>

namespace {

void PlaceUnit(CWorldClient& world, int32_t unitKey, CPlayer* player) {
    CUnit* unit = ToUnit(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind, unitKey));
    if (!unit)
        return;
    world.AddObject(unit);
    if (player)
        unit->SetPlayer(player);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    // The world's figure manager reads the menu rectangles when it is made.
    static const bool resources = (UseServerTestResources(), true);
    (void)resources;
    CWorldClient world;
    world.Create();
    world.ConnectLocal(world.GetLocalLinkListener());
    CLink* serverEnd = world.GetLocalLinkListener()->GetPending();
    CPlayerClient* end = world.GetPlayerClient();
    Check(serverEnd != nullptr && end != nullptr);
    end->SetLinkState(CPlayerClient::kStateLoggedIn);
    PlaceUnit(world, 1, world.GetOwnPlayer());
    PlaceUnit(world, 2, nullptr);
    world.GetItemManager()->RegisterInstant(itemkind::kLoot, 1);

    CLzCompressor compressor;
    compressor.Reset();
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>(data[at] | (size_t{data[at + 1]} << 8), size - at - 2);
        CMemoryStream records;
        if (length > 0)
            records.Write(data + at + 2, static_cast<int32_t>(length));
        at += 2 + length;
        CMemoryStream packet;
        Check(Squeeze(records, compressor, packet));
        serverEnd->Send(packet);
    }
    // The client world's pacing: every waiting packet, until one drops the link.
    while (world.GetOwnPlayer()->GetLink() && world.GetOwnPlayer()->GetLink()->HasPacket())
        if (end->Receive() == 0)
            world.GetOwnPlayer()->Disconnect();
    world.Destroy();
    return 0;
}
