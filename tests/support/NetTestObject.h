#pragma once

// Small pieces for tests of the transport: a replicated object with a value,
// a reference to another object and a payload of any size; a host on a
// recording socket that remembers which of its operations ran; a pipe that
// carries datagrams between two such hosts, losing the ones a test names;
// and a builder and a parser for update datagrams.

#include "core/BitReader.h"
#include "core/BitWriter.h"
#include "core/GrowingWriteBuffer.h"
#include "net/NetConnection.h"
#include "net/NetHost.h"
#include "net/NetObject.h"
#include "tests/support/RecordingDatagramSocket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

class CNetTestObject : public CNetObject {
public:
    static constexpr uint8_t kClass = 7;
    // A state with this value is refused by Read, as a malformed one would be.
    static constexpr int32_t kRefusedValue = -559038737;
    static constexpr size_t kMaxPayload = 4096;

    CNetTestObject() { ++alive; }
    CNetTestObject(const CNetTestObject& other)
        : CNetObject(other), value(other.value), target(other.target), payload(other.payload) {
        ++alive;
    }
    ~CNetTestObject() override { --alive; }

    void DestroyInPlace() override {
        value = 0;
        target = nullptr;
        payload.clear();
    }
    CClonable* Clone() const override { return new CNetTestObject(*this); }

    void Write(CBitWriter& writer) const override {
        writer.WriteBits(static_cast<uint32_t>(value), 32);
        WriteNetObjectRef(writer, target.Get());
        writer.WriteBits(static_cast<uint32_t>(payload.size()), 16);
        writer.WriteBytes(payload.data(), payload.size());
    }
    bool Read(CBitReader& reader) override {
        value = static_cast<int32_t>(reader.ReadBits(32));
        bool valid = true;
        target.Assign(ReadNetObjectRef(reader, valid));
        const uint32_t size = reader.ReadBits(16);
        if (size > kMaxPayload)
            return false;
        payload.assign(size, 0);
        reader.ReadBytes(payload.data(), size);
        return valid && !reader.Failed() && value != kRefusedValue;
    }

    static CNetObject* Create() { return new CNetTestObject; }

    int32_t value = 0;
    CRefPtr<CNetObject> target;
    std::vector<uint8_t> payload;

    static inline int alive = 0;
};

// A second class, for tests that need two.
class CNetOtherObject : public CNetTestObject {
public:
    static constexpr uint8_t kClass = 9;
    CClonable* Clone() const override { return new CNetOtherObject(*this); }
    static CNetObject* Create() { return new CNetOtherObject; }
};

// A host on a recording socket that notes each operation the dispatch and
// the connection table call, and shares the objects a test lists.
class CRecordingNetHost : public CNetHost {
public:
    CRecordingNetHost()
        : CNetHost(std::make_unique<CRecordingDatagramSocket>()),
          socket(&static_cast<CRecordingDatagramSocket&>(GetSocket())) {
        socket->Open(0);
        RegisterClass(CNetTestObject::kClass, &CNetTestObject::Create);
        RegisterClass(CNetOtherObject::kClass, &CNetOtherObject::Create);
    }

    void OnGetInfo(const SNetAddress& a, CBitReader& r) override {
        Note("get info", a);
        CNetHost::OnGetInfo(a, r);
    }
    void OnLogin(const SNetAddress& a, CBitReader& r) override {
        Note("login", a);
        CNetHost::OnLogin(a, r);
    }
    void OnInfo(const SNetAddress& a, CBitReader& r) override {
        Note("info", a);
        CNetHost::OnInfo(a, r);
    }
    void OnAccepted(const SNetAddress& a, CBitReader& r) override {
        Note("accepted", a);
        CNetHost::OnAccepted(a, r);
    }
    void OnRejected(const SNetAddress& a, CBitReader& r) override {
        Note("rejected", a);
        CNetHost::OnRejected(a, r);
    }
    void OnMaster(const SNetAddress& a, CBitReader& r) override {
        Note("master", a);
        CNetHost::OnMaster(a, r);
    }
    void OnClientDropped(CNetConnection& connection) override {
        calls.push_back("dropped " + FormatNetAddress(connection.GetAddress()));
    }
    void OnClientClosed(CNetConnection& connection) override {
        calls.push_back("closed " + FormatNetAddress(connection.GetAddress()));
    }
    void CollectShared(std::vector<std::pair<CNetObject*, int>>& list) override {
        for (const auto& [object, level] : shared)
            list.emplace_back(object.Get(), level);
    }

    void Share(CNetObject* object, int level) { shared.emplace_back(CRefPtr<CNetObject>(object), level); }
    void Unshare(CNetObject* object) {
        std::erase_if(shared, [&](const auto& pair) { return pair.first.Get() == object; });
    }

    CRecordingDatagramSocket* socket;
    std::vector<std::string> calls;
    std::vector<std::pair<CRefPtr<CNetObject>, int>> shared;

private:
    void Note(const char* name, const SNetAddress& address) {
        calls.push_back(std::string(name) + " " + FormatNetAddress(address));
    }
};

// Carries what each host sent to the other's queue. A loss filter sees each
// datagram in order (its index counts every datagram carried) and answers
// true to drop it.
class CNetPipe {
public:
    CNetPipe(CRecordingNetHost& first, const SNetAddress& firstAddress, CRecordingNetHost& second,
             const SNetAddress& secondAddress)
        : a(first), b(second), aAddress(firstAddress), bAddress(secondAddress) {}

    // Moves every datagram sent so far; answers how many were carried.
    size_t Carry() { return Move(a, aAddress, b, bAddress) + Move(b, bAddress, a, aAddress); }
    // Both hosts receive dt, then the pipe carries.
    void Step(float dt) {
        a.Receive(dt);
        b.Receive(dt);
        Carry();
    }

    std::function<bool(size_t index, const std::vector<std::byte>& datagram, bool fromFirst)> lose;
    size_t carried = 0;
    size_t bytesCarried = 0;

private:
    size_t Move(CRecordingNetHost& from, const SNetAddress& fromAddress, CRecordingNetHost& to,
                const SNetAddress& toAddress) {
        size_t moved = 0;
        for (auto& datagram : from.socket->sent) {
            if (datagram.address != toAddress)
                continue;
            const size_t index = carried++;
            if (lose && lose(index, datagram.bytes, &from == &a))
                continue;
            bytesCarried += datagram.bytes.size();
            to.socket->Queue(fromAddress, std::move(datagram.bytes));
            ++moved;
        }
        from.socket->sent.clear();
        return moved;
    }

    CRecordingNetHost& a;
    CRecordingNetHost& b;
    SNetAddress aAddress;
    SNetAddress bAddress;
};

// An update datagram as a test writes it.
struct SNetUpdate {
    uint16_t sequence = 0;
    uint16_t acknowledged = 0;
    uint32_t acknowledgementBits = 0;
    uint16_t chunkPosition = 0;
    std::vector<uint8_t> chunk;
    uint8_t recordCount = 0;
    // Writes the records (bit-packed); with a current connection references resolve through it.
    std::function<void(CBitWriter&)> records;
    // Bytes cut off the end, for datagrams that stop inside their fields.
    size_t cut = 0;

    SNetUpdate& Sequence(uint16_t value) { sequence = value; return *this; }
    SNetUpdate& Acknowledged(uint16_t value) { acknowledged = value; return *this; }
    SNetUpdate& AcknowledgementBits(uint32_t value) { acknowledgementBits = value; return *this; }
    SNetUpdate& ChunkPosition(uint16_t value) { chunkPosition = value; return *this; }
    SNetUpdate& Chunk(std::vector<uint8_t> value) { chunk = std::move(value); return *this; }
    SNetUpdate& Records(uint8_t count, std::function<void(CBitWriter&)> writer) {
        recordCount = count;
        records = std::move(writer);
        return *this;
    }
    SNetUpdate& Cut(size_t value) { cut = value; return *this; }

    std::vector<std::byte> Build() const {
        CGrowingWriteBuffer buffer;
        CBitWriter writer;
        writer.Init(buffer, 64);
        const auto u16 = [&](uint16_t v) {
            writer.WriteByte(static_cast<uint8_t>(v));
            writer.WriteByte(static_cast<uint8_t>(v >> 8));
        };
        writer.WriteByte(0);
        u16(sequence);
        u16(acknowledged);
        u16(static_cast<uint16_t>(acknowledgementBits));
        u16(static_cast<uint16_t>(acknowledgementBits >> 16));
        u16(chunkPosition);
        writer.WriteByte(static_cast<uint8_t>(chunk.size()));
        writer.WriteBytes(chunk.data(), chunk.size());
        writer.WriteByte(recordCount);
        if (records)
            records(writer);
        writer.Finish();
        const std::span<const std::byte> data = buffer.GetData();
        return {data.begin(), data.end() - static_cast<std::ptrdiff_t>(std::min(cut, data.size()))};
    }
};

// Writes one object record: present with the object's state, or a removal.
inline void WriteTestRecord(CBitWriter& writer, uint8_t classByte, uint16_t id, const CNetObject* state) {
    writer.WriteBit(state != nullptr);
    writer.WriteByte(classByte);
    writer.WriteByte(static_cast<uint8_t>(id));
    writer.WriteByte(static_cast<uint8_t>(id >> 8));
    if (state != nullptr)
        state->Write(writer);
}

// The fixed fields of an update datagram as sent.
struct SSentUpdate {
    uint8_t kind = 0xFF;
    uint16_t sequence = 0;
    uint16_t acknowledged = 0;
    uint32_t acknowledgementBits = 0;
    uint16_t chunkPosition = 0;
    std::vector<uint8_t> chunk;
    uint8_t recordCount = 0;

    static SSentUpdate Parse(const std::vector<std::byte>& bytes) {
        SSentUpdate update;
        CBitReader reader(bytes);
        const auto u16 = [&] {
            const uint8_t low = reader.ReadByte();
            return static_cast<uint16_t>(low | (reader.ReadByte() << 8));
        };
        update.kind = reader.ReadByte();
        update.sequence = u16();
        update.acknowledged = u16();
        update.acknowledgementBits = u16();
        update.acknowledgementBits |= uint32_t{u16()} << 16;
        update.chunkPosition = u16();
        update.chunk.assign(reader.ReadByte(), 0);
        reader.ReadBytes(update.chunk.data(), update.chunk.size());
        update.recordCount = reader.ReadByte();
        return update;
    }
};

// Points the net log at a string for the life of the capture.
class CNetLogCapture {
public:
    CNetLogCapture() { netLogStream = &stream; }
    ~CNetLogCapture() { netLogStream = nullptr; }
    CNetLogCapture(const CNetLogCapture&) = delete;
    CNetLogCapture& operator=(const CNetLogCapture&) = delete;

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(stream.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    void Clear() { stream.str({}); }

private:
    std::ostringstream stream;
};
