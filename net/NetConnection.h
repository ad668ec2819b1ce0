#pragma once

// CNetConnection: one end of a session connection. Stand-in: only the two
// reliable byte streams that the game links ride on and the dead flag of the
// counted-object family; the packets, acknowledgements, chunking and object
// replication of the real connection replace it. The host owns its
// connections; links share them through CRefPtr and treat a dead one as gone.
//
// The stream calls below are what the links use, so the real connection keeps
// them: a link appends whole frames to the outgoing stream, takes everything
// the incoming stream holds, and on leaving gives back what it did not read.

#include "core/GrowingWriteBuffer.h"
#include "net/RefCounted.h"

#include <cstddef>
#include <span>

class CNetConnection : public CClonable {
public:
    void DestroyInPlace() override;
    CClonable* Clone() const override;

    // Appends bytes to the outgoing reliable stream (marked written).
    void WriteOutgoing(std::span<const std::byte> bytes);
    // The bytes that arrived in order and wait to be read.
    std::span<const std::byte> GetIncoming();
    // Forgets every waiting incoming byte.
    void ClearIncoming();
    // Puts bytes in front of what waits in the incoming stream.
    void PutBackIncoming(std::span<const std::byte> bytes);

    // What the session layer does with a peer's stream data: appends it, in order, to the incoming stream.
    void DeliverIncoming(std::span<const std::byte> bytes);
    // What the session layer cuts into chunks: every byte written so far.
    std::span<const std::byte> GetOutgoing();

private:
    CGrowingWriteBuffer outgoingStream;
    CGrowingWriteBuffer incomingStream;
};
