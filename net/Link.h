#pragma once

// CLink: the counted pipe that carries whole game packets between one client
// player and the server. Two kinds stand behind this interface: CLocalLink,
// an in-process pair of packet queues (single play), and CUpdateStream, length
// frames in a session connection's reliable byte stream (multiplayer). The
// player links put the packets on it; the world holds it through its player.
//
// Any link can record what it receives into a file: each received packet, as
// it came off the link, behind a blob prefix, in order, without a header. The
// first packet after StartRecording is left out. A recording file that cannot
// be opened swallows the packets silently.

#include "net/FileBackedStream.h"
#include "net/MemoryStream.h"
#include "net/RefCounted.h"

#include <cstdint>
#include <string_view>

class CLink : public CClonable {
public:
    // The other end can still be reached.
    virtual bool IsConnected() const = 0;
    // Something is still to be read, or the other end is reachable.
    virtual bool IsOpen() const = 0;
    // A whole packet waits.
    virtual bool HasPacket() const = 0;
    // How many whole packets wait.
    virtual int32_t CountPackets() const { return HasPacket() ? 1 : 0; }
    // Hands one packet to the other end; the packet stream may be reused at once.
    // This base accepts and drops it.
    virtual bool Send(CMemoryStream& packet);
    // Takes the oldest waiting packet into target, rewound. This base only records target.
    virtual bool Receive(CMemoryStream& target);
    // Moves what arrived underneath into the link.
    virtual void Pump() {}
    virtual void Disconnect() = 0;

    // Opens the recording file (created, written from its start) and records from
    // the packet after next on; a file that cannot be opened leaves the file
    // stream's `good` at 0.
    void StartRecording(std::string_view path);
    void StopRecording();
    bool IsRecording() const { return recording != 0; }
    const CFileBackedStream& GetRecordingFile() const { return recordingFile; }

protected:
    // The recording step of a receive: writes the packet (whole content) to the
    // file unless it is the one packet skipped after the start. Leaves the
    // packet's position wherever the copy left it.
    void RecordReceived(CStream& packet);
    // Recording flags of another link, for Clone (its file stays its own).
    void CopyRecordingFlags(const CLink& other);
    // Closes the recording file and clears both flags, for DestroyInPlace.
    void ResetRecording();

private:
    uint8_t recording = 0;
    uint8_t skipNext = 0;
    CFileBackedStream recordingFile;
};
