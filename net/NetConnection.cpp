#include "net/NetConnection.h"

#include <vector>

namespace {

void Append(CGrowingWriteBuffer& stream, std::span<const std::byte> bytes) {
    stream.SetPosition(stream.GetDataSize());
    if (!bytes.empty())
        stream.Write(bytes.data(), bytes.size());
}

} // namespace

void CNetConnection::DestroyInPlace() {
    outgoingStream = CGrowingWriteBuffer();
    incomingStream = CGrowingWriteBuffer();
}

CClonable* CNetConnection::Clone() const {
    auto* copy = new CNetConnection;
    copy->outgoingStream = outgoingStream;
    copy->incomingStream = incomingStream;
    return copy;
}

void CNetConnection::WriteOutgoing(std::span<const std::byte> bytes) {
    Append(outgoingStream, bytes);
}

std::span<const std::byte> CNetConnection::GetIncoming() {
    return incomingStream.GetData();
}

void CNetConnection::ClearIncoming() {
    incomingStream = CGrowingWriteBuffer();
}

void CNetConnection::PutBackIncoming(std::span<const std::byte> bytes) {
    if (bytes.empty())
        return;
    const std::span<const std::byte> waiting = incomingStream.GetData();
    const std::vector<std::byte> later(waiting.begin(), waiting.end());
    CGrowingWriteBuffer joined;
    Append(joined, bytes);
    Append(joined, later);
    incomingStream = joined;
}

void CNetConnection::DeliverIncoming(std::span<const std::byte> bytes) {
    Append(incomingStream, bytes);
}

std::span<const std::byte> CNetConnection::GetOutgoing() {
    return outgoingStream.GetData();
}
