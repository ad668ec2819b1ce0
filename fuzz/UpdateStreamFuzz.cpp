// Feeds arbitrary bytes to the receiving end of a network link, as a peer's
// reliable stream would deliver them: in pieces of varying size (taken from
// the input itself), pumped after each piece. Frames must come out whole and
// in agreement with the count of waiting packets; a broken length must end
// the link without waiting for or allocating what it claims; a link that
// disconnects gives its unread bytes back to the connection intact.

#include "fuzz/FuzzSupport.h"
#include "core/ByteReader.h"
#include "net/NetConnection.h"
#include "net/UpdateStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

uint32_t LoadLength(const uint8_t* at) {
    return bytes::LoadU32(reinterpret_cast<const std::byte*>(at));
}

// Receives everything whole that waits and checks it against the frames the
// inbox held before.
void ReceiveAll(CUpdateStream& link, std::vector<uint8_t>& expected) {
    const int32_t count = link.CountPackets();
    Check(count >= 0);
    Check(link.HasPacket() == (count > 0));
    for (int32_t i = 0; i < count; ++i) {
        Check(expected.size() >= 4);
        const uint32_t length = LoadLength(expected.data());
        Check(length >= 1 && length <= static_cast<uint32_t>(CUpdateStream::kMaxPacketLength));
        Check(expected.size() - 4 >= length);
        CPacketStream packet;
        Check(link.Receive(packet));
        Check(packet.GetLength() == static_cast<int32_t>(length));
        Check(std::memcmp(packet.GetBuffer(), expected.data() + 4, length) == 0);
        expected.erase(expected.begin(), expected.begin() + 4 + length);
    }
    Check(!link.HasPacket());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1 || size > (1u << 18))
        return 0;
    // The first byte steers the piece sizes; the rest is the peer's stream.
    const uint8_t steer = data[0];
    const uint8_t* stream = data + 1;
    const size_t streamSize = size - 1;

    CRefPtr<CNetConnection> connection(new CNetConnection);
    CRefPtr<CUpdateStream> link(new CUpdateStream);
    link->Bind(connection.Get());
    // What the link has taken and not yet handed out, as the test sees it.
    std::vector<uint8_t> expected;
    size_t at = 0;
    for (size_t piece = steer % 17 + 1; at < streamSize && link->IsConnected();
         piece = (piece * 7 + steer) % 4099 + 1) {
        const size_t take = std::min(piece, streamSize - at);
        connection->DeliverIncoming({reinterpret_cast<const std::byte*>(stream + at), take});
        link->Pump();
        expected.insert(expected.end(), stream + at, stream + at + take);
        at += take;
        if (link->IsConnected()) {
            Check(link->GetInboxSize() == static_cast<int32_t>(expected.size()));
            ReceiveAll(*link, expected);
        }
        if (!link->IsConnected()) {
            // Only a broken length at the front ends the link.
            Check(expected.size() >= 4);
            const uint32_t length = LoadLength(expected.data());
            Check(length < 1 || length > static_cast<uint32_t>(CUpdateStream::kMaxPacketLength));
            break;
        }
        Check(link->GetInboxSize() == static_cast<int32_t>(expected.size()));
    }
    if (!link->IsConnected()) {
        Check(link->GetInboxSize() == 0);
        Check(link->GetConnection() == nullptr);
        Check(connection->GetIncoming().empty());
        return 0;
    }
    // Whatever is unread goes back to the connection, followed by what had not been pumped.
    link->Disconnect();
    const std::span<const std::byte> back = connection->GetIncoming();
    Check(back.size() == expected.size());
    Check(expected.empty() || std::memcmp(back.data(), expected.data(), expected.size()) == 0);
    return 0;
}
