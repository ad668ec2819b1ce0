/*
 * Turns the bytes of a downloaded server list into browser entries. The stated length is checked
 * first, then the block behind it is unpacked under a size limit, and the records are read one
 * after another from that one buffer, whose position drives the loop. A refused list is logged and
 * answered with -1, while a list that breaks off midway keeps the entries already handed to the
 * client.
 */
#include "net/ServerList.h"

#include "core/ByteReader.h"
#include "core/GrowingWriteBuffer.h"
#include "core/LzCompressor.h"
#include "net/GameDescription.h"
#include "net/NetAddressCheck.h"
#include "net/NetClient.h"
#include "net/SessionServerInfo.h"

#include <array>
#include <string>

namespace {

void LogIgnored(const std::string& what) {
    NetLog("ERROR: Server list ignored: " + what);
}

} // namespace

int32_t ReadServerList(CNetClient& client, std::span<const std::byte> received) {
    if (received.size() < 4) {
        LogIgnored("only " + std::to_string(received.size()) + " bytes arrived");
        return -1;
    }
    const uint32_t stated = bytes::LoadU32(received.data());
    if (stated != received.size()) {
        LogIgnored("it states " + std::to_string(stated) + " bytes, " + std::to_string(received.size()) + " arrived");
        return -1;
    }
    if (stated > kMaxServerListSize) {
        LogIgnored("it states " + std::to_string(stated) + " bytes, more than a list can be");
        return -1;
    }

    CGrowingWriteBuffer packed;
    // The first 4 bytes are the length just checked, so the LZ block starts behind them.
    packed.Assign(received.subspan(4));
    CGrowingWriteBuffer list;
    CLzCompressor decompressor;
    if (!decompressor.Decompress(packed, list, kMaxServerListSize)) {
        LogIgnored("its block is damaged or unpacks to more than a list can be");
        return -1;
    }
    const uint64_t size = list.GetDataSize();
    list.SetPosition(0);

    int32_t listed = 0;
    while (list.GetPosition() < size && !list.Failed()) {
        std::array<std::byte, SNetAddress::kSize> raw{};
        list.Read(raw.data(), raw.size());
        CGameDescription description;
        if (!description.Read(list))
            break;
        SNetAddress address;
        // The description has been read by now, so skipping here leaves the position at the start
        // of the next record.
        if (!TakeInetAddress(raw, address))
            continue;
        CRefPtr<CSessionServerInfo> info(new CSessionServerInfo);
        info->address = address;
        info->name = description.name;
        info->quest = description.quest;
        info->players = description.players;
        info->maxPlayers = description.maxPlayers;
        info->password = description.password;
        info->mode = description.mode;
        client.AddListedServer(info.Get());
        ++listed;
    }
    return listed;
}
