#pragma once

// CNetConnection: one end of a UDP connection between two hosts. Over plain
// datagrams it gives three services at once: numbered packets with
// acknowledgements and a round-trip estimate; an ordered, lossless byte stream
// each way (the game's player link rides on it); and the replication of the
// objects each end shares with the other. It sends at most one update
// datagram per send interval, and every datagram carries the acknowledgements,
// one chunk of the stream and as many changed objects as the budget allows,
// the most important first.
//
// The host creates connections (AddClient), ticks them, hands them their
// peer's update datagrams and drops them; it owns them, while links share
// them through CRefPtr and treat a dead one as gone. A connection never talks
// to the socket itself: it sends through the current host, so Tick and
// ProcessUpdate run only inside the host's Receive.
//
// Everything a peer sends is untrusted: a malformed update, an unknown class,
// a bad reference or a flood of keys, placeholders or chunks makes
// ProcessUpdate fail, and the host drops the peer, never itself.
//
// Update datagram (kind 0), little-endian:
//   u8 kind 0 | u16 sequence | u16 acknowledged sequence | u32 acknowledgement
//   bits (bit j-1: acknowledged - j received) | u16 chunk position | u8 chunk
//   length n | n chunk bytes | u8 record count | records (bit-packed, see
//   NetReplication.cpp)

#include "core/GrowingWriteBuffer.h"
#include "net/NetObject.h"
#include "net/RefCounted.h"
#include "net/ReplicaEntry.h"
#include "platform/Sockets.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <unordered_map>
#include <vector>

class CBitReader;
class CBitWriter;
class CNetHost;

class CNetConnection : public CClonable {
public:
    static constexpr int32_t kPacketBudget = 220;
    static constexpr float kStartSendInterval = 0.04f;
    // Bytes of the budget kept for the header when the chunk is cut.
    static constexpr int32_t kChunkHeadroom = 16;
    static constexpr size_t kMaxChunkLength = 255;
    // Tick fails when the link has written this much that is not yet cut into chunks.
    static constexpr uint64_t kMaxOutgoingBacklog = 32000;
    // Stream bytes in flight (sent or queued, not acknowledged) never pass
    // this, so a chunk's 16-bit position can never be taken for another's.
    static constexpr uint32_t kMaxUnacknowledgedBytes = 32000;
    // A peer beyond any of these is faulty and dropped. The keys leave room
    // for a whole shared file of the session's largest size (16384 pieces)
    // beside the lobby's records, all held at once while it arrives.
    static constexpr size_t kMaxReceivedKeys = 20480;
    static constexpr size_t kMaxPlaceholders = 1024;
    static constexpr size_t kMaxIncomingChunks = 512;
    static constexpr size_t kRecentSequences = 32;
    static constexpr int kPriorityLevels = 11;
    static constexpr uint8_t kUnregisteredClass = 255;

    // A piece of the ordered stream: its stream offset, up to 255 bytes.
    struct SChunk {
        uint16_t position = 0;
        uint8_t length = 0;
        std::array<std::byte, kMaxChunkLength> bytes{};
        std::span<const std::byte> Data() const { return {bytes.data(), length}; }
    };

    // An object record a packet carried, for the acknowledged and lost steps.
    enum EContentKind : int32_t {
        kStateUnguaranteed = 0,
        kStateGuaranteed = 1,
        kRemovalUnguaranteed = 2,
        kRemovalGuaranteed = 3,
    };
    struct SContentItem {
        int32_t kind = kStateUnguaranteed;
        uint32_t value = 0;
        CRefPtr<CReplicaEntry> entry;
    };

    // A packet sent and neither acknowledged nor forgotten.
    struct SSentPacket {
        double sendTime = 0.0;
        uint16_t sequence = 0;
        std::vector<SContentItem> contents;
        SChunk chunk;
        bool lost = false;
    };

    // Link id 0: a connection outside any host (tests and fuzzing of the stream).
    CNetConnection();
    explicit CNetConnection(int32_t linkId);
    CNetConnection(const CNetConnection& other);
    CNetConnection& operator=(const CNetConnection&) = delete;
    ~CNetConnection() override;

    void DestroyInPlace() override;
    CClonable* Clone() const override;

    // The connection being ticked, processing an update or dropping its
    // objects; null otherwise. Object states read and write references through it.
    static CNetConnection* GetCurrent();
    // Makes a connection current for its lifetime and restores the previous one after.
    class CScope {
    public:
        explicit CScope(CNetConnection* connection);
        ~CScope();
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;

    private:
        CNetConnection* previous;
    };

    int32_t GetLinkId() const { return linkId; }
    const SNetAddress& GetAddress() const { return address; }
    void SetAddress(const SNetAddress& value) { address = value; }
    float GetSendInterval() const { return sendInterval; }
    void SetSendInterval(float seconds) { sendInterval = seconds; }
    int32_t GetPacketBudget() const { return packetBudget; }
    void SetPacketBudget(int32_t bytes) { packetBudget = bytes; }
    float GetRoundTripMean() const { return roundTripMean; }
    float GetRoundTripMeanSquare() const { return roundTripMeanSquare; }
    float GetSilenceTime() const { return silenceTime; }
    double GetClock() const { return clock; }
    uint16_t GetNextSendSequence() const { return nextSendSequence; }
    int32_t GetHighestReceivedSequence() const { return highestReceived; }
    int32_t GetSequenceBase() const { return sequenceBase; }

    // False when the connection is to be dropped: silent too long, or the
    // link wrote more than the stream can carry.
    bool Tick(float dt);
    // Builds and sends one update datagram. True when everything due went
    // in; false when the budget ran out or the datagram could not be sent.
    bool SendPacket(int32_t budget);
    // One update datagram, the reader placed after its kind byte. False when
    // the datagram is malformed or a record cannot be applied: the peer is faulty.
    bool ProcessUpdate(CBitReader& reader);

    // The ordered stream, as the network link uses it.
    // Appends bytes to the outgoing stream.
    void WriteOutgoing(std::span<const std::byte> bytes);
    // The bytes that arrived in order and wait to be read.
    std::span<const std::byte> GetIncoming();
    // Forgets every waiting incoming byte.
    void ClearIncoming();
    // Puts bytes in front of what waits in the incoming stream.
    void PutBackIncoming(std::span<const std::byte> bytes);
    // Appends bytes to the incoming stream as if they had arrived in order.
    void DeliverIncoming(std::span<const std::byte> bytes);
    // The bytes written and not yet cut into chunks.
    std::span<const std::byte> GetOutgoing();

    uint16_t GetOutgoingStreamPosition() const { return outgoingPosition; }
    uint16_t GetIncomingStreamPosition() const { return incomingPosition; }
    const std::deque<SChunk>& GetOutgoingChunks() const { return outgoingChunks; }
    size_t GetIncomingChunkCount() const { return incomingChunks.size(); }
    const std::deque<SSentPacket>& GetWaitingPackets() const { return waitingPackets; }
    const std::deque<SSentPacket>& GetLatePackets() const { return latePackets; }

    // Replication (NetReplication.cpp).
    // The reference codec under WriteNetObjectRef / ReadNetObjectRef.
    void WriteObjectRef(CBitWriter& writer, const CNetObject* object);
    CNetObject* ReadObjectRef(CBitReader& reader, bool& valid);
    // Runs the removed handlers for every object received from the peer and
    // ends each one's life; the host calls it when it removes the connection.
    void DropReceived();
    // The peer's object under the class and id, null when none is held.
    CNetObject* FindReceived(uint8_t classByte, uint16_t id) const;
    size_t GetReceivedCount() const { return receivedByObject.size(); }
    // The entry of a shared object, null when the object is not shared.
    const CReplicaEntry* FindShared(const CNetObject* object) const;

private:
    void ResetState();

    struct SReceived {
        CRefPtr<CNetObject> object;
        uint32_t lastApplied = 0; // extended sequence of the last state or removal applied
    };
    struct SReceivedKey {
        uint16_t id = 0;
        uint8_t classByte = 0;
    };
    struct SIdPool {
        std::vector<uint16_t> freeIds;
        uint16_t lastId = 0;
    };
    struct SQuarantined {
        uint16_t id = 0;
        uint8_t classByte = 0;
    };

    // Packet layer (NetConnection.cpp).
    void WriteAcks(CBitWriter& writer);
    void ReadAcks(CBitReader& reader);
    void Acknowledge(uint16_t sequence);
    void OnAcknowledged(SSentPacket& packet);
    void MarkLost(SSentPacket& packet);
    void PrepareChunk(int32_t limit);
    bool AcceptSequence(int32_t extended);
    // False when the chunk cannot be kept (the peer floods the list).
    bool TakeChunk(const SChunk& chunk);
    void Reassemble();
    // Stream bytes from the oldest unacknowledged chunk to the next new one.
    uint32_t UnacknowledgedBytes() const;

    // Replication (NetReplication.cpp).
    void SyncShared();
    void Share(CNetObject* object, int level);
    void Unshare(CReplicaEntry& entry);
    // False when the budget ran out.
    bool WriteRecords(CBitWriter& writer, SSentPacket& packet, int32_t budget, uint8_t& recordCount);
    void OnContentAcknowledged(const SContentItem& item);
    void OnContentLost(const SContentItem& item);
    void StepQuarantine(float dt);
    // 0 when the class has run out of ids.
    uint16_t AllocateId(uint8_t classByte);
    bool ApplyRecord(CBitReader& reader, uint32_t extended);
    // A new object of the class through the current host's creator; null when none.
    static CNetObject* CreateObject(uint8_t classByte);
    // A new peer object held under the class and id with no state applied
    // yet, replacing what the key held; null when the class has no creator.
    CNetObject* CreateReceived(uint8_t classByte, uint16_t id);
    size_t CountPlaceholders() const;
    // Whether a new key may be held; first forgets the removals that no
    // packet the sequence window still accepts can be older than.
    bool HasRoomForKey();

    uint16_t nextSendSequence = 0;
    int32_t highestReceived = 0;
    int32_t sequenceBase = 0x10000;
    std::vector<int32_t> recentReceived;
    int32_t linkId = 0;
    float roundTripMean = 5.0f;
    float roundTripMeanSquare = 25.0f;
    SNetAddress address{};
    float sendInterval = kStartSendInterval;
    float sendAccount = 0.0f;
    float silenceTime = 0.0f;
    double clock = 0.0;
    int32_t packetBudget = kPacketBudget;

    std::array<SIdPool, 256> idPools{};
    std::deque<std::vector<SQuarantined>> quarantine{2};
    float quarantineTimer = 0.0f;
    std::map<uint32_t, CRefPtr<CReplicaEntry>> ownById;
    std::unordered_map<const CNetObject*, CRefPtr<CReplicaEntry>> ownByObject;
    std::array<std::map<uint64_t, CRefPtr<CReplicaEntry>>, kPriorityLevels> priorityLevels;
    uint64_t nextEntryOrder = 0;

    std::deque<SSentPacket> waitingPackets;
    std::deque<SSentPacket> latePackets;

    std::map<uint32_t, SReceived> receivedById;
    std::unordered_map<const CNetObject*, SReceivedKey> receivedByObject;

    uint16_t outgoingPosition = 0;
    uint16_t incomingPosition = 0;
    std::deque<SChunk> outgoingChunks;
    std::vector<SChunk> incomingChunks;
    uint32_t ackHistory = 0;
    uint16_t lastAcknowledged = 0;
    CGrowingWriteBuffer outgoingStream;
    CGrowingWriteBuffer incomingStream;
};
