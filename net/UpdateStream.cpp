/*
 * Turns game packets into length-prefixed frames on a connection and back. Send builds a frame and
 * writes it out at once, while arrived bytes take two steps: Pump appends them to the inbox, and
 * Receive cuts one frame off its front per call. HasPacket and CountPackets look only at the
 * inbox, so they see nothing new until Pump has run. A link lets go of its connection either
 * through Disconnect, which hands unread bytes back, or through CheckFirstFrame, which discards
 * them.
 */
#include "net/UpdateStream.h"

#include "core/ByteReader.h"
#include "net/NetHost.h"

#include <cstring>
#include <vector>

namespace {

// Signed 64 bits, so adding a length read from the wire cannot wrap: in 32 bits, 4 + 4294967295
// would come out as 3 and pass a size check.
constexpr int64_t kHeader = CUpdateStream::kFrameHeaderSize;

uint32_t LoadLength(const uint8_t* at) {
    return bytes::LoadU32(reinterpret_cast<const std::byte*>(at));
}

bool IsValidLength(uint32_t length) {
    return length >= 1 && length <= static_cast<uint32_t>(CUpdateStream::kMaxPacketLength);
}

std::span<const std::byte> BytesOf(const CMemoryStream& stream) {
    if (stream.GetBuffer() == nullptr || stream.GetLength() <= 0)
        return {};
    return {reinterpret_cast<const std::byte*>(stream.GetBuffer()), static_cast<size_t>(stream.GetLength())};
}

} // namespace

// Disconnect has to come first: it returns the unread inbox to the connection, and clearing before
// it would lose those bytes.
void CUpdateStream::DestroyInPlace() {
    Disconnect();
    inbox.Clear();
    ResetRecording();
}

CClonable* CUpdateStream::Clone() const {
    auto* copy = new CUpdateStream;
    copy->CopyRecordingFlags(*this);
    copy->inbox = inbox;
    copy->connection = connection;
    return copy;
}

void CUpdateStream::Bind(CNetConnection* newConnection) {
    connection.Assign(newConnection);
}

bool CUpdateStream::IsConnected() const {
    return connection && !connection->IsDead();
}

bool CUpdateStream::HasPacket() const {
    const int64_t size = inbox.GetLength();
    if (size < kHeader)
        return false;
    const uint32_t length = LoadLength(inbox.GetBuffer());
    return IsValidLength(length) && size >= kHeader + length;
}

// With frames of 10 and 3 bytes and 2 stray bytes behind them, the offset goes 0, 14, 21; the 2
// bytes left cannot hold a header, so the count is 2.
int32_t CUpdateStream::CountPackets() const {
    const int64_t size = inbox.GetLength();
    const uint8_t* bytes = inbox.GetBuffer();
    int32_t count = 0;
    for (int64_t at = 0; size - at >= kHeader;) {
        const uint32_t length = LoadLength(bytes + at);
        if (!IsValidLength(length) || size - at - kHeader < length)
            break;
        ++count;
        at += kHeader + length;
    }
    return count;
}

bool CUpdateStream::Send(CMemoryStream& packet) {
    packet.FlushBits();
    const int32_t length = packet.GetLength();
    if (!IsValidLength(static_cast<uint32_t>(length)))
        return false;
    std::vector<std::byte> frame(static_cast<size_t>(kHeader + length));
    bytes::StoreU32(frame.data(), static_cast<uint32_t>(length));
    std::memcpy(frame.data() + kHeader, packet.GetBuffer(), static_cast<size_t>(length));
    if (!WriteToConnection(frame.data(), static_cast<int32_t>(frame.size()))) {
        Disconnect();
        return false;
    }
    return true;
}

bool CUpdateStream::WriteToConnection(const std::byte* bytes, int32_t n) {
    if (!IsConnected())
        return false;
    if (n > 0)
        connection->WriteOutgoing({bytes, static_cast<size_t>(n)});
    return true;
}

bool CUpdateStream::Receive(CMemoryStream& target) {
    const int64_t size = inbox.GetLength();
    if (size < kHeader)
        return false;
    const uint32_t length = LoadLength(inbox.GetBuffer());
    if (!IsValidLength(length)) {
        CheckFirstFrame();
        return false;
    }
    if (size - kHeader < length)
        return false;
    target.FlushBits();
    target.SetSize(static_cast<int32_t>(length));
    std::memcpy(target.GetBuffer(), inbox.GetBuffer() + kHeader, length);
    target.Seek(0);
    // Of 21 bytes with a first length of 10, 14 are used up and the last 7 move to the front. The
    // two ranges may overlap, hence memmove.
    const int64_t rest = size - kHeader - length;
    if (rest > 0)
        std::memmove(inbox.GetBuffer(), inbox.GetBuffer() + kHeader + length, static_cast<size_t>(rest));
    inbox.SetSize(static_cast<int32_t>(rest));
    // The next frame now stands in front. If its length is broken the link closes here, yet this
    // call still delivers its own packet.
    CheckFirstFrame();
    return true;
}

void CUpdateStream::Pump() {
    if (!IsConnected())
        return;
    const std::span<const std::byte> arrived = connection->GetIncoming();
    if (!arrived.empty()) {
        inbox.Seek(inbox.GetLength());
        inbox.Write(arrived.data(), static_cast<int32_t>(arrived.size()));
        connection->ClearIncoming();
    }
    CheckFirstFrame();
}

void CUpdateStream::Disconnect() {
    if (!connection)
        return;
    connection->PutBackIncoming(BytesOf(inbox));
    connection = nullptr;
    inbox.SetSize(0);
}

void CUpdateStream::CheckFirstFrame() {
    if (inbox.GetLength() < kHeader)
        return;
    const uint32_t length = LoadLength(inbox.GetBuffer());
    if (IsValidLength(length))
        return;
    if (netLogStream != nullptr)
        *netLogStream << "Link closed: broken frame length " << length << std::endl;
    // Nothing after a broken length can be framed again: none of it goes back to the connection.
    inbox.SetSize(0);
    if (connection)
        connection->ClearIncoming();
    connection = nullptr;
}
