// Feeds arbitrary packets from a client to the server end of a player link:
// the receive loop and every request handler must take them without
// crashing, reading outside a packet or leaking, whatever they hold. A
// packet the server cannot parse ends the link (the receive answers 0),
// never the program.
//
// The input's first byte picks the game: single play, where the client is
// logged in first as the game's own client logs in, or one of the two
// network games, where the packets come from a peer that is not logged in
// yet and must upload its hero and log in itself, names and all. The rest
// is a run of packets, each a length byte and that many bytes of records;
// every packet is squeezed as the client's end squeezes it. After the
// packets one server tick sends what the handlers wrote.

#include "core/LzCompressor.h"
#include "fuzz/FuzzSupport.h"
#include "net/LocalLink.h"
#include "net/PacketId.h"
#include "net/PacketSqueeze.h"
#include "server/PlayerServer.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "tests/support/ServerTestResources.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

// Squeezes the records with the client's compressor and puts them on the link.
bool SendPacket(CLocalLink& link, CLzCompressor& compressor, const uint8_t* records, size_t size) {
    CPacketStream raw;
    if (size > 0)
        raw.Write(records, static_cast<int32_t>(size));
    CPacketStream packet;
    return Squeeze(raw, compressor, packet) && link.Send(packet);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1 || size > (1u << 16))
        return 0;
    static constexpr int32_t kGameTypes[] = {GameTypeSingle, GameTypeNetwork, GameTypeNetworkOther};
    const int32_t gameType = kGameTypes[data[0] % std::size(kGameTypes)];
    ++data;
    --size;
    UseServerTestResources();
    try {
        CWorldServer world;
        world.Create();
        world.SetGameType(gameType);
        CRefPtr<CLocalLink> client = CLocalLink::CreateLocalPair(*world.GetLocalLinkListener());
        world.Segment();
        std::vector<CPlayer*> players = world.CollectPlayers();
        Check(players.size() == 1);
        CPlayerServer* end = players.front()->GetServerEnd();
        Check(end != nullptr);

        CLzCompressor compressor;
        compressor.Reset();
        if (gameType == GameTypeSingle) {
            std::vector<uint8_t> login(1 + kLoginRecordSize, 0);
            login[0] = RequestLogin;
            login[1] = static_cast<uint8_t>(kProtocolVersion);
            std::copy_n("fuzz", 4, login.begin() + 5);
            std::copy_n("fuzz", 4, login.begin() + 5 + kLoginNameSize);
            Check(SendPacket(*client, compressor, login.data(), login.size()));
            Check(end->Receive() == 1);
            Check(end->GetLinkState() == CPlayerServer::kStateInZone);
        }

        size_t at = 0;
        while (at < size) {
            const size_t length = std::min<size_t>(data[at], size - at - 1);
            const uint8_t* records = data + at + 1;
            at += 1 + length;
            if (!SendPacket(*client, compressor, records, length))
                break;
            if (end->Receive() == 0)
                break;
        }
        world.Segment();
        client->Disconnect();
        world.Destroy();
    } catch (const SFatal&) {
    }
    return 0;
}
