#pragma once

// A datagram socket for unit tests of the transport: it records every
// datagram sent and hands out the datagrams a test queued, in order, so a
// host can be stepped without a real socket. Local addresses follow the same
// broadcast-entry rule as the real socket; a test sets the entries.

#include "platform/Sockets.h"

#include <deque>
#include <vector>

class CRecordingDatagramSocket : public CDatagramSocket {
public:
    struct SDatagram {
        SNetAddress address; // receiver of a sent datagram, sender of a queued one
        std::vector<std::byte> bytes;
        bool oversized = false; // a queued datagram that the real socket would drop
    };

    bool Open(int32_t port) override {
        openedPorts.push_back(port);
        open = openSucceeds;
        return open;
    }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }

    bool SendTo(const SNetAddress& address, std::span<const std::byte> datagram) override {
        if (!open || failSends)
            return false;
        sent.push_back({address, {datagram.begin(), datagram.end()}, false});
        return true;
    }

    EReceiveResult ReceiveFrom(SNetAddress& address, CGrowingWriteBuffer& buffer) override {
        if (!open || incoming.empty())
            return EReceiveResult::Nothing;
        SDatagram next = std::move(incoming.front());
        incoming.pop_front();
        address = next.address;
        if (next.oversized)
            return EReceiveResult::Oversized;
        buffer.Assign(next.bytes);
        return EReceiveResult::Received;
    }

    bool GetBroadcastAddress(size_t index, uint16_t port, SNetAddress& address) const override {
        if (index >= broadcastEntries.size())
            return false;
        address = broadcastEntries[index];
        address.SetPort(port);
        return true;
    }
    bool IsLocalAddress(const SNetAddress& address) const override {
        return IsLocalNetAddress(address, broadcastEntries);
    }

    // Queues a datagram from the sender for a later ReceiveFrom.
    void Queue(const SNetAddress& from, std::vector<std::byte> bytes) {
        incoming.push_back({from, std::move(bytes), false});
    }
    // Queues a datagram too long to be taken in.
    void QueueOversized(const SNetAddress& from) { incoming.push_back({from, {}, true}); }

    std::vector<SDatagram> sent;
    std::deque<SDatagram> incoming;
    std::vector<SNetAddress> broadcastEntries;
    std::vector<int32_t> openedPorts;
    bool openSucceeds = true;
    bool failSends = false;

private:
    bool open = false;
};
