#pragma once

// CUpdateStream: the network link of multiplayer. It frames each game packet
// (a u32 little-endian length, then the packet's bytes) into the reliable byte
// stream of a session connection, and cuts whole frames off the front of what
// arrives. Frames may arrive in pieces: a partial frame stays in the inbox
// until its last byte is there.
//
// What arrives comes from a peer and is never trusted. A frame length of 0 or
// above kMaxPacketLength cannot come from a working peer; the stream behind it
// is out of step for good, so the link drops what it holds of it and
// disconnects (the world then drops the player) instead of waiting for, or
// allocating, what the length claims. Such a length is never sent either.
//
// The connection is shared with the host that owns it; a dead connection
// counts as gone. The link does not record what it receives.

#include "net/Link.h"
#include "net/NetConnection.h"

#include <cstddef>
#include <cstdint>

class CUpdateStream : public CLink {
public:
    // The largest packet a frame carries.
    static constexpr int32_t kMaxPacketLength = 32764;
    static constexpr int32_t kFrameHeaderSize = 4;

    void DestroyInPlace() override;
    CClonable* Clone() const override;

    // Binds the link to a connection (the listener or the client's connect does).
    void Bind(CNetConnection* connection);
    CNetConnection* GetConnection() const { return connection.Get(); }

    bool IsConnected() const override;
    bool IsOpen() const override { return true; }
    bool HasPacket() const override;
    // Whole frames from the front, up to the first partial or broken one.
    int32_t CountPackets() const override;
    // False for an empty packet or one above kMaxPacketLength (nothing sent); a
    // connection that is gone disconnects the link and answers false.
    bool Send(CMemoryStream& packet) override;
    // False while the first frame is partial (the inbox untouched); otherwise
    // the first frame's packet into target, rewound, and the frame cut off.
    bool Receive(CMemoryStream& target) override;
    // Moves everything waiting in the connection's incoming stream to the end of the inbox.
    void Pump() override;
    // Gives the unread bytes back to the front of the connection's incoming
    // stream, so a later link on it goes on where this one stopped, and lets go of it.
    void Disconnect() override;

    // Appends bytes to the connection's outgoing stream; false when the connection is gone.
    virtual bool WriteToConnection(const std::byte* bytes, int32_t n);

    // Bytes taken from the connection and not yet received.
    int32_t GetInboxSize() const { return inbox.GetLength(); }

private:
    // A broken first frame ends the link (see the class comment).
    void CheckFirstFrame();

    CMemoryStream inbox;
    CRefPtr<CNetConnection> connection;
};
