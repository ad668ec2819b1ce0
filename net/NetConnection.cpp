// The packet layer and the ordered stream of a connection: sequences and
// acknowledgements, the round-trip estimate, retransmission of lost stream
// chunks, and reassembly of what arrives. The object records that ride in
// the same datagrams are NetReplication.cpp's.
//
// Whatever the peer sends is checked before it is used: a datagram that ends
// inside its own fields, or a peer that floods the chunk list, fails the
// update and the host drops the peer. Stream chunks at or behind the
// reassembly position are dropped on arrival, and twins left behind by a
// retransmission are swept out, so an old chunk can never splice into the
// stream after the 16-bit positions wrap. For the same reason the sender
// never has more than kMaxUnacknowledgedBytes of stream in flight.

#include "net/NetConnection.h"

#include "core/BitReader.h"
#include "core/BitWriter.h"
#include "net/NetHost.h"
#include "platform/Entropy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

// CScope alone writes this, saving the old value and restoring it, so nested scopes unwind in
// order. It is one plain pointer for the whole program, so connections must be driven from a
// single thread.
CNetConnection* currentConnection = nullptr;

// Share of the old estimate kept per sample: with a mean of 1.0 s, an answer after 0.2 s gives
// 0.93 * 1.0 + 0.07 * 0.2 = 0.944 s.
constexpr float kRoundTripWeight = 0.93f;
constexpr float kMinRetransmitWait = 0.1f;
// A 16-bit difference from this value up counts as behind, a smaller one as ahead. That reading
// holds only while compared positions lie less than 32768 bytes apart.
constexpr uint16_t kHalfRange = 0x8000;

// The one buffer every connection builds its datagrams in, one at a time.
CGrowingWriteBuffer& SendBuffer() {
    // The contents last only until the next SendPacket of any connection, which empties the buffer
    // first.
    static CGrowingWriteBuffer buffer;
    return buffer;
}

// A peer that has heard nothing yet acknowledges sequence 0, so no packet is
// ever numbered 0: that acknowledgement must not pass for the delivery of one
// of ours, whose chunk and records would then never go again.
uint16_t NextNonZero(uint16_t sequence) {
    // The cast wraps 65535 to 0, which becomes 1, so 65535 is followed by 1.
    const auto next = static_cast<uint16_t>(sequence + 1);
    return next != 0 ? next : 1;
}

// Starts numbering at a random value from 1 to 65535; the receiver takes whatever number comes
// first as its starting point.
uint16_t FirstSendSequence() {
    std::array<uint32_t, 1> word{};
    platform::FillSeedWords(word);
    const auto sequence = static_cast<uint16_t>(word[0]);
    return sequence != 0 ? sequence : 1;
}

// Seeks to the end first, because a write lands at the buffer's current position and would
// otherwise overwrite. An empty span may carry a null pointer, so it is never passed on.
void Append(CGrowingWriteBuffer& stream, std::span<const std::byte> bytes) {
    stream.SetPosition(stream.GetDataSize());
    if (!bytes.empty())
        stream.Write(bytes.data(), bytes.size());
}

// How far the stream offset lies ahead of the reference, in 16 bits.
uint16_t Ahead(uint16_t position, uint16_t reference) {
    // The subtraction wraps with the positions: position 5 against reference 65530 gives 11, while
    // 65530 against 5 gives 65525, which callers read as behind.
    return static_cast<uint16_t>(position - reference);
}

// Serves three purposes: the first round-trip estimate, the longest wait before a packet counts as
// lost, and the age at which a late packet is forgotten.
float RetransmitCap() {
    return static_cast<float>(CNetHost::kRetransmitCap);
}

} // namespace

CNetConnection::CScope::CScope(CNetConnection* connection) : previous(currentConnection) {
    currentConnection = connection;
}

CNetConnection::CScope::~CScope() {
    currentConnection = previous;
}

CNetConnection* CNetConnection::GetCurrent() {
    return currentConnection;
}

CNetConnection::CNetConnection() : CNetConnection(0) {}

// With the mean at the cap and the mean square at its square, the spread is zero and the first
// wait equals the cap. Nothing is retransmitted early before real samples have pulled the estimate
// down.
CNetConnection::CNetConnection(int32_t id)
    : nextSendSequence(FirstSendSequence()), linkId(id), roundTripMean(RetransmitCap()),
      roundTripMeanSquare(RetransmitCap() * RetransmitCap()) {}

// Members are listed by hand: a field added to the class but not here would silently take its
// default value in every copy.
CNetConnection::CNetConnection(const CNetConnection& other)
    : CClonable(other), nextSendSequence(other.nextSendSequence), highestReceived(other.highestReceived),
      sequenceBase(other.sequenceBase), recentReceived(other.recentReceived), linkId(other.linkId),
      roundTripMean(other.roundTripMean), roundTripMeanSquare(other.roundTripMeanSquare), address(other.address),
      sendInterval(other.sendInterval), sendAccount(other.sendAccount), silenceTime(other.silenceTime),
      clock(other.clock), packetBudget(other.packetBudget), idPools(other.idPools), quarantine(other.quarantine),
      quarantineTimer(other.quarantineTimer), ownById(other.ownById), ownByObject(other.ownByObject),
      priorityLevels(other.priorityLevels), nextEntryOrder(other.nextEntryOrder), waitingPackets(other.waitingPackets),
      latePackets(other.latePackets), receivedById(other.receivedById), receivedByObject(other.receivedByObject),
      outgoingPosition(other.outgoingPosition), incomingPosition(other.incomingPosition),
      outgoingChunks(other.outgoingChunks), incomingChunks(other.incomingChunks), ackHistory(other.ackHistory),
      lastAcknowledged(other.lastAcknowledged), outgoingStream(other.outgoingStream),
      incomingStream(other.incomingStream) {}

CNetConnection::~CNetConnection() = default;

void CNetConnection::ResetState() {
    nextSendSequence = 0;
    highestReceived = 0;
    // Extended sequences start at 65536 or above, which leaves highestReceived == 0 free to mean
    // that nothing has arrived yet.
    sequenceBase = 0x10000;
    recentReceived.clear();
    linkId = 0;
    roundTripMean = RetransmitCap();
    roundTripMeanSquare = RetransmitCap() * RetransmitCap();
    address = {};
    sendInterval = kStartSendInterval;
    sendAccount = 0.0f;
    silenceTime = 0.0f;
    clock = 0.0;
    packetBudget = kPacketBudget;
    idPools = {};
    quarantine.assign(2, {});
    quarantineTimer = 0.0f;
    // Moved out first: releasing an object may reach back into this connection.
    auto oldById = std::move(ownById);
    auto oldByObject = std::move(ownByObject);
    auto oldLevels = std::move(priorityLevels);
    auto oldWaiting = std::move(waitingPackets);
    auto oldLate = std::move(latePackets);
    auto oldReceived = std::move(receivedById);
    // A moved-from container may still hold something, so each is cleared explicitly. The old
    // contents are released when the locals go out of scope, after the last field below has been
    // reset.
    ownById.clear();
    ownByObject.clear();
    for (auto& level : priorityLevels)
        level.clear();
    waitingPackets.clear();
    latePackets.clear();
    receivedById.clear();
    receivedByObject.clear();
    nextEntryOrder = 0;
    outgoingPosition = 0;
    incomingPosition = 0;
    outgoingChunks.clear();
    incomingChunks.clear();
    ackHistory = 0;
    lastAcknowledged = 0;
    outgoingStream = CGrowingWriteBuffer();
    incomingStream = CGrowingWriteBuffer();
}

// Empties the connection but leaves the object itself in memory, since links may still hold a
// reference to it.
void CNetConnection::DestroyInPlace() {
    ResetState();
}

CClonable* CNetConnection::Clone() const {
    return new CNetConnection(*this);
}

// Losses are settled before sending, so a chunk that has just timed out can go out again in the
// same tick.
bool CNetConnection::Tick(float dt) {
    const CScope current(this);
    silenceTime += dt;
    clock += dt;

    const float cap = RetransmitCap();
    // The spread is the standard deviation, from mean and mean square; fabs keeps rounding from
    // putting a negative number under the root. With mean 0.2 and mean square 0.05 it is 0.1, so
    // the wait is 0.2 + 0.3 = 0.5 s, if the cap allows it.
    const float spread = std::sqrt(std::fabs(roundTripMean * roundTripMean - roundTripMeanSquare));
    const float wait = std::min(cap, std::max(kMinRetransmitWait, roundTripMean + 3.0f * spread));
    // Packets wait in send order, so the loop can stop at the first one young enough. A lost
    // packet moves to latePackets instead of vanishing, so an acknowledgement that is merely slow
    // still finds it.
    while (!waitingPackets.empty() && clock - waitingPackets.front().sendTime > wait) {
        MarkLost(waitingPackets.front());
        latePackets.push_back(std::move(waitingPackets.front()));
        waitingPackets.pop_front();
    }
    // Past the cap a packet is forgotten, and an acknowledgement for it no longer matches
    // anything.
    std::erase_if(latePackets, [&](const SSentPacket& packet) { return clock - packet.sendTime > cap; });

    // A zero interval would never leave the loop.
    const float interval = std::max(sendInterval, 1e-4f);
    sendAccount += dt;
    // Each elapsed interval pays for one datagram, and sending ends early once nothing is left to
    // say. With interval 0.04 and an account of 0.1, at most two go out and 0.02 stays.
    while (sendAccount > interval) {
        sendAccount -= interval;
        if (SendPacket(packetBudget) && outgoingChunks.empty() && outgoingStream.GetDataSize() == 0)
            break;
    }
    // Discards the turns left over after an early stop; saved up, they would later go out as a
    // burst.
    while (sendAccount > interval)
        sendAccount -= interval;

    StepQuarantine(dt);

    // The backlog is measured after this tick's sends and counts only bytes not yet cut into
    // chunks; those in flight have their own limit.
    return silenceTime < static_cast<float>(CNetHost::kSilenceTimeout) &&
           outgoingStream.GetDataSize() < kMaxOutgoingBacklog;
}

bool CNetConnection::SendPacket(int32_t budget) {
    const CScope current(this);
    SyncShared();

    CGrowingWriteBuffer& buffer = SendBuffer();
    buffer.Assign({});
    CBitWriter writer;
    writer.Init(buffer, static_cast<size_t>(std::max(budget, 0)) + 1024);

    writer.WriteByte(static_cast<uint8_t>(kDatagramUpdate));
    SSentPacket record;
    record.sendTime = clock;
    record.sequence = nextSendSequence;
    // The number is used up even if the send fails below; the peer just sees a gap, and no number
    // is reused for different content.
    nextSendSequence = NextNonZero(nextSendSequence);
    writer.WriteU16(record.sequence);
    WriteAcks(writer);

    // With the default budget of 220, a new chunk gets at most 204 bytes. A retransmitted chunk
    // keeps its original length, whatever the budget is now.
    PrepareChunk(budget - kChunkHeadroom);
    if (!outgoingChunks.empty()) {
        // The chunk leaves the queue and travels with the packet record; MarkLost is what brings
        // it back. A chunk of length zero is sent too, because the fields are always present in
        // the datagram.
        record.chunk = outgoingChunks.front();
        outgoingChunks.pop_front();
    }
    writer.WriteU16(record.chunk.position);
    writer.WriteByte(record.chunk.length);
    writer.WriteBytes(record.chunk.bytes.data(), record.chunk.length);

    // The number of records is known only after they are written, so a placeholder byte goes in
    // here and is patched once Finish has completed the buffer.
    const size_t countOffset = static_cast<size_t>(writer.GetPosition());
    writer.WriteByte(0);
    uint8_t recordCount = 0;
    const bool complete = WriteRecords(writer, record, budget, recordCount);
    writer.Finish();
    const uint64_t end = buffer.GetDataSize();
    buffer.SetPosition(countOffset);
    buffer.Write(&recordCount, 1);
    buffer.SetPosition(end);

    waitingPackets.push_back(std::move(record));
    CNetHost* host = CNetHost::GetCurrent();
    // Without a current host or with a failed send, the packet counts as lost at once: its chunk
    // and records are queued again now, not after the retransmit wait.
    if (host == nullptr || !host->SendTo(address, buffer)) {
        MarkLost(waitingPackets.back());
        waitingPackets.pop_back();
        return false;
    }
    return complete;
}

// If the newest is 65541 and 65540 and 65538 also arrived, this writes 5 (the low 16 bits) and the
// bits 0 and 2, again 5. Before anything has arrived it writes zeros.
void CNetConnection::WriteAcks(CBitWriter& writer) {
    const int32_t highest = highestReceived;
    uint32_t bits = 0;
    for (int32_t j = 1; j <= 32; ++j) {
        if (std::find(recentReceived.begin(), recentReceived.end(), highest - j) != recentReceived.end())
            bits |= uint32_t{1} << (j - 1);
    }
    writer.WriteU16(static_cast<uint16_t>(highest));
    writer.WriteU32(bits);
    // Numbers more than 32 behind the newest no longer fit in the bits.
    std::erase_if(recentReceived, [&](int32_t value) { return value + 32 < highest; });
}

void CNetConnection::ReadAcks(CBitReader& reader) {
    const uint16_t acknowledged = reader.ReadU16();
    const uint32_t bits = reader.ReadU32();
    // Turns the wrapped difference into a signed step: from 65534 to 3 is +5, from 3 back to 65534
    // is -5.
    int32_t d = static_cast<uint16_t>(acknowledged - lastAcknowledged);
    if (d > 32768)
        d -= 65536;
    // Bit j-1 of the history says that lastAcknowledged - j was handled. Moving ahead by 3 must
    // put the old newest number at bit 2: an empty history becomes 1, then 4. Shifts of 32 or more
    // are undefined in C++, hence the explicit zeros.
    if (d > 0) {
        ackHistory = (ackHistory << 1) | 1;
        ackHistory = d - 1 >= 32 ? 0 : ackHistory << (d - 1);
    } else {
        // A datagram that was overtaken moves the reference back. Bits for newer packets drop out,
        // which at worst repeats an Acknowledge that finds nothing.
        ackHistory = -d >= 32 ? 0 : ackHistory >> -d;
    }
    lastAcknowledged = acknowledged;
    // Only bits not seen before are looked up, as neighbouring datagrams repeat most of the same
    // 32.
    const uint32_t fresh = bits & ~ackHistory;
    ackHistory |= bits;
    Acknowledge(acknowledged);
    for (int j = 1; j <= 32; ++j) {
        if ((fresh >> (j - 1)) & 1)
            Acknowledge(static_cast<uint16_t>(acknowledged - j));
    }
}

// Numbers that match no packet are ignored. The packet leaves its list before it is processed, so
// a repeated acknowledgement cannot count twice.
void CNetConnection::Acknowledge(uint16_t sequence) {
    for (auto* list : {&waitingPackets, &latePackets}) {
        const auto found = std::find_if(list->begin(), list->end(),
                                        [&](const SSentPacket& packet) { return packet.sequence == sequence; });
        if (found != list->end()) {
            SSentPacket packet = std::move(*found);
            list->erase(found);
            OnAcknowledged(packet);
            return;
        }
    }
}

// Late packets are sampled too, which lets the estimate grow when the link slows down. The chunk
// is not touched: if it was queued again already, it still goes out and the peer drops the twin.
void CNetConnection::OnAcknowledged(SSentPacket& packet) {
    const float sample = static_cast<float>(clock - packet.sendTime);
    const float weight = 1.0f - kRoundTripWeight;
    roundTripMean = kRoundTripWeight * roundTripMean + weight * sample;
    roundTripMeanSquare = kRoundTripWeight * roundTripMeanSquare + weight * sample * sample;
    for (const SContentItem& item : packet.contents)
        OnContentAcknowledged(item);
}

// The flag keeps the chunk from being queued twice. The contents stay in the record because a late
// acknowledgement still needs them.
void CNetConnection::MarkLost(SSentPacket& packet) {
    if (packet.lost)
        return;
    for (const SContentItem& item : packet.contents)
        OnContentLost(item);
    if (packet.chunk.length > 0)
        outgoingChunks.push_back(packet.chunk);
    packet.lost = true;
}

// With outgoingPosition 100 and the oldest chunk at 65500, the span is 136. Acknowledged chunks in
// between count as well, since the distance is what matters for wrapping. Late packets need no
// look: MarkLost has already queued their chunks again.
uint32_t CNetConnection::UnacknowledgedBytes() const {
    uint32_t span = 0;
    const auto consider = [&](const SChunk& chunk) {
        if (chunk.length > 0)
            span = std::max<uint32_t>(span, Ahead(outgoingPosition, chunk.position));
    };
    for (const SSentPacket& packet : waitingPackets)
        consider(packet.chunk);
    for (const SChunk& chunk : outgoingChunks)
        consider(chunk);
    return span;
}

// Leaves the chunk to send next at the front of the queue, so the queue is never empty afterwards.
// New bytes are cut only when no lost chunk waits.
void CNetConnection::PrepareChunk(int32_t limit) {
    if (outgoingChunks.empty()) {
        const uint64_t waiting = outgoingStream.GetDataSize();
        const uint32_t inFlight = UnacknowledgedBytes();
        const uint32_t room = inFlight < kMaxUnacknowledgedBytes ? kMaxUnacknowledgedBytes - inFlight : 0;
        // With limit 204, 5000 bytes waiting and 31900 in flight, room is 100 and so is the
        // length. When nothing waits or the window is full, the result is an empty chunk. The 255
        // limit makes the cast to a byte below lossless.
        const uint64_t length =
            std::min<uint64_t>({static_cast<uint64_t>(std::max(limit, 0)), kMaxChunkLength, waiting, room});
        SChunk& chunk = outgoingChunks.emplace_back();
        chunk.position = outgoingPosition;
        chunk.length = static_cast<uint8_t>(length);
        if (length > 0) {
            const std::span<const std::byte> data = outgoingStream.GetData();
            std::copy_n(data.begin(), length, chunk.bytes.begin());
            // The data span points into outgoingStream, so the remainder is built in a separate
            // buffer before the stream is replaced.
            CGrowingWriteBuffer rest;
            Append(rest, data.subspan(length));
            outgoingStream = rest;
            outgoingPosition = static_cast<uint16_t>(outgoingPosition + length);
        }
        return;
    }
    // The peer can only continue its stream from the earliest gap, so the chunk furthest behind
    // goes first. The in-flight limit keeps all positions within half the range, which makes this
    // comparison valid.
    auto oldest = outgoingChunks.begin();
    for (auto it = outgoingChunks.begin(); it != outgoingChunks.end(); ++it) {
        if (Ahead(oldest->position, it->position) != 0 && Ahead(oldest->position, it->position) < kHalfRange)
            oldest = it;
    }
    if (oldest != outgoingChunks.begin()) {
        SChunk chunk = *oldest;
        outgoingChunks.erase(oldest);
        outgoingChunks.push_front(chunk);
    }
}

bool CNetConnection::ProcessUpdate(CBitReader& reader) {
    const CScope current(this);
    // Reset before the sequence check, so duplicates and overtaken datagrams also count as a sign
    // of life.
    silenceTime = 0.0f;

    const uint16_t sequence = reader.ReadU16();
    if (reader.Failed())
        return false;
    // Widens the 16-bit number to the value nearest the highest one seen. With base 65536 and
    // highest 131071, sequence 2 gives 65538, far too low, so it becomes 131074 and the base moves
    // to 131072. A straggler numbered 65534 then gives 196606 and is taken back to 131070.
    int32_t extended = sequenceBase + sequence;
    if (highestReceived == 0)
        highestReceived = extended;
    if (extended - highestReceived > 32768) {
        extended -= 65536;
    } else if (extended - highestReceived < -32768) {
        extended += 65536;
        sequenceBase += 65536;
    }
    // An old or repeated datagram is normal on UDP, so it is skipped whole without blaming the
    // peer.
    if (!AcceptSequence(extended))
        return true;

    ReadAcks(reader);

    SChunk chunk;
    chunk.position = reader.ReadU16();
    chunk.length = reader.ReadByte();
    // The length is a single byte, so it cannot exceed the 255 bytes of the array.
    reader.ReadBytes(chunk.bytes.data(), chunk.length);
    if (reader.Failed())
        return false;
    if (chunk.length > 0 && !TakeChunk(chunk))
        return false;

    const uint8_t recordCount = reader.ReadByte();
    if (reader.Failed())
        return false;
    for (uint8_t i = 0; i < recordCount; ++i) {
        if (!ApplyRecord(reader, static_cast<uint32_t>(extended)) || reader.Failed())
            return false;
        // A handler removed this connection: what is left has nowhere to go.
        if (IsDead())
            return true;
    }
    return true;
}

// The window matches the acknowledgement bits: with highest 100, number 68 is still accepted and
// reportable, 67 is not.
bool CNetConnection::AcceptSequence(int32_t extended) {
    if (extended + 32 < highestReceived) {
        NetLog("SKIP too old update, dif=" + std::to_string(highestReceived - extended));
        return false;
    }
    highestReceived = std::max(highestReceived, extended);
    if (std::find(recentReceived.begin(), recentReceived.end(), extended) != recentReceived.end()) {
        NetLog("DUPLICATE update received from ", address);
        return false;
    }
    recentReceived.push_back(extended);
    // Older ones are never looked at again; a flood between two sends must not pile them up.
    std::erase_if(recentReceived, [&](int32_t value) { return value + 32 < highestReceived; });
    return true;
}

bool CNetConnection::TakeChunk(const SChunk& chunk) {
    // At or behind the position it was consumed already (or is a wrapped
    // stale copy); a twin already waiting adds nothing.
    if (Ahead(chunk.position, incomingPosition) >= kHalfRange)
        return true;
    for (const SChunk& waiting : incomingChunks) {
        if (waiting.position == chunk.position)
            return true;
    }
    // The chunk that comes next in the stream is taken even when the list is full, because it is
    // consumed at once and can free the ones waiting behind it.
    if (chunk.position != incomingPosition && incomingChunks.size() >= kMaxIncomingChunks)
        return false;
    incomingChunks.push_back(chunk);
    Reassemble();
    return true;
}

// Each hit moves the position and may make any other waiting chunk the next one, so the scan
// starts over; erasing also invalidates the iterator. At position 100 with a chunk waiting at 150,
// the arrival of 50 bytes at 100 releases both.
void CNetConnection::Reassemble() {
    bool found = true;
    while (found) {
        found = false;
        for (auto it = incomingChunks.begin(); it != incomingChunks.end(); ++it) {
            if (it->position == incomingPosition) {
                Append(incomingStream, it->Data());
                incomingPosition = static_cast<uint16_t>(incomingPosition + it->length);
                incomingChunks.erase(it);
                found = true;
                break;
            }
        }
    }
    std::erase_if(incomingChunks,
                  [&](const SChunk& chunk) { return Ahead(chunk.position, incomingPosition) >= kHalfRange; });
}

// Accepts any amount; the backlog limit takes effect only at the end of the next Tick.
void CNetConnection::WriteOutgoing(std::span<const std::byte> bytes) {
    Append(outgoingStream, bytes);
}

// The span points into the stream's buffer, so use or copy it before anything adds to, clears or
// replaces the stream.
std::span<const std::byte> CNetConnection::GetIncoming() {
    return incomingStream.GetData();
}

// The stream position stays as it is: these bytes were already counted when they were reassembled.
void CNetConnection::ClearIncoming() {
    incomingStream = CGrowingWriteBuffer();
}

// With CD waiting, putting back AB leaves ABCD. The joined buffer is complete before the stream is
// replaced, so the bytes may even come from GetIncoming.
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

// Bypasses chunks and positions, so the numbering shared with the peer is unaffected.
void CNetConnection::DeliverIncoming(std::span<const std::byte> bytes) {
    Append(incomingStream, bytes);
}

// Valid only until the next write or the next chunk cut from the stream; bytes already in chunks
// are not included.
std::span<const std::byte> CNetConnection::GetOutgoing() {
    return outgoingStream.GetData();
}
