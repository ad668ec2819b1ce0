#pragma once

// CGameDescription: what a hosting session tells the master server about its
// game every 20 seconds, and what a joining player reads back, one record per
// game, from the master server's list. A plain record: the session server
// fills it for each announcement and the browser turns each one read into a
// server-list entry.
//
// Wire form (little-endian, no padding), in this order, not in field order:
//   i32 client key, i32 master id, string name, string quest,
//   u8 players, u8 max players, u8 password, u8 mode, i32 protocol id.
// A string is CWriteBuffer's byte string: a length prefix (one byte 2n below
// 128 bytes, else four bytes 2n + 1) and the bytes, without a terminator.
//
// The list comes from a server outside this program, so a reader takes
// nothing on trust: strings longer than kMaxTextLength fail the read, and
// control bytes, which the browser would print, are read back as '|'.

#include <cstdint>
#include <string>

class CWriteBuffer;

class CGameDescription {
public:
    // The longest name or quest text a reader accepts; a writer shortens to it.
    static constexpr uint32_t kMaxTextLength = 256;
    // What a control byte in a received text is shown as.
    static constexpr char kControlStandIn = '|';

    // The session protocol's id in the protocol field, everything else empty.
    CGameDescription();

    // Writes the record at the buffer's position.
    void Write(CWriteBuffer& buffer) const;
    // Reads a record at the buffer's position. False when the buffer's failed
    // bit is set afterwards (a read past the data, a text over the limit);
    // the record then keeps what it held before.
    bool Read(CWriteBuffer& buffer);

    bool operator==(const CGameDescription&) const = default;

    std::string name;
    std::string quest;
    uint8_t players = 0;
    uint8_t maxPlayers = 0;
    uint8_t mode = 0;
    uint8_t password = 0;
    int32_t clientKey = 0;
    int32_t masterId = 0;
    int32_t protocolId = 0;
};
