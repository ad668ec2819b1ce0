#pragma once

// CLocalLink: one end of the in-process link pair of single play. Each end
// keeps the packets sent to it as private copies in a queue, oldest first, so
// a sender may reuse its packet stream at once and nothing is lost while both
// ends live. The two ends hold each other; Disconnect (of either end) breaks
// that cycle and silences both, and an owner that ends a shared end's life
// (dead, destroyed in place) lets its peer go the same way. An end whose peer
// is gone still hands out what was queued before.

#include "net/Link.h"

#include <cstdint>
#include <deque>

class CLocalLinkListener;

class CLocalLink : public CLink {
public:
    // Makes a connected pair: the first end becomes the listener's pending link
    // (replacing any earlier one), the second is returned to the caller.
    static CRefPtr<CLocalLink> CreateLocalPair(CLocalLinkListener& listener);

    void DestroyInPlace() override;
    CClonable* Clone() const override;

    bool IsConnected() const override;
    bool IsOpen() const override { return !queue.empty() || IsConnected(); }
    bool HasPacket() const override { return !queue.empty(); }
    int32_t CountPackets() const override { return static_cast<int32_t>(queue.size()); }
    // False when the peer is missing or dead; otherwise the peer queues a copy of the whole packet.
    bool Send(CMemoryStream& packet) override;
    // False when nothing waits; otherwise the oldest packet, recorded when recording.
    bool Receive(CMemoryStream& target) override;
    void Disconnect() override;

    CLocalLink* GetPeer() const { return peer.Get(); }

private:
    std::deque<CPacketStream> queue;
    CRefPtr<CLocalLink> peer;
};
