// The replication half of a connection: which shared objects the peer must
// hear of, the records that tell it, what acknowledgements and losses mean
// for them, and the peer's objects this end keeps. Also the reference codec
// that object states use to name each other across the connection.
//
// Object record (after the update datagram's record count), bit-packed:
//   1 bit present (1) or removed (0) | u8 class byte | u16 net id |
//   when present, the object's state as its Write stores it
// Object reference (inside a state):
//   1 bit (0: an object the writer shares, 1: one the writer received from
//   the reader) | u8 class byte | u16 net id; no object is 0, 0, 0
//
// A peer is never trusted with this end's memory: the keys it may introduce,
// the placeholders its references may create, and the classes it may name are
// bounded, and a record of an unknown class or a state its object refuses
// fails the update, so the host drops the peer. A record too large for the
// packet budget goes alone in a packet instead of holding its level back; one
// that not even a whole datagram holds is logged and left unsent.

#include "net/NetConnection.h"

#include "core/BitReader.h"
#include "core/BitWriter.h"
#include "net/NetHost.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

constexpr uint16_t kLastId = 0xFFFF;
// Sequence, acknowledgements, chunk header and record count of an update datagram.
constexpr uint64_t kFixedBytesAfterKind = 12;

uint32_t KeyOf(uint8_t classByte, uint16_t id) {
    return (uint32_t{classByte} << 16) | id;
}

bool IsAlive(const CNetObject* object) {
    return object != nullptr && !object->IsDead();
}

// Ends the life of a received object as its owner: others still holding it
// see it dead; with no other holder it is deleted.
void Kill(CRefPtr<CNetObject>& holder) {
    CNetObject* object = holder.Detach();
    if (object != nullptr)
        COwnerPtr<CNetObject> owner(object);
}

void RunHandlers(int event, uint8_t classByte, CNetObject& object) {
    if (CNetHost* host = CNetHost::GetCurrent())
        host->RunHandlers(event, classByte, object);
}

// The list every packet asks its host for, reused.
std::vector<std::pair<CNetObject*, int>>& SharedList() {
    static std::vector<std::pair<CNetObject*, int>> list;
    return list;
}

} // namespace

CNetObject* CNetConnection::CreateObject(uint8_t classByte) {
    const CNetHost* host = CNetHost::GetCurrent();
    if (host == nullptr)
        return nullptr;
    const CNetHost::Creator creator = host->GetCreator(classByte);
    return creator != nullptr ? creator() : nullptr;
}

void CNetConnection::SyncShared() {
    auto& list = SharedList();
    list.clear();
    if (CNetHost* host = CNetHost::GetCurrent()) {
        const CScope current(this);
        host->CollectShared(list);
    }
    std::unordered_set<const CNetObject*> listed;
    listed.reserve(list.size());
    for (const auto& [object, level] : list) {
        if (!IsAlive(object))
            continue;
        listed.insert(object);
        if (!ownByObject.contains(object))
            Share(object, level);
    }
    std::vector<const CNetObject*> gone;
    for (const auto& [object, entry] : ownByObject) {
        if (!listed.contains(object))
            gone.push_back(object);
    }
    for (const CNetObject* object : gone) {
        const CRefPtr<CReplicaEntry> entry = ownByObject[object];
        ownByObject.erase(object);
        Unshare(*entry);
    }
}

void CNetConnection::Share(CNetObject* object, int level) {
    if (!IsAlive(object))
        return;
    level = std::clamp(level, 0, kPriorityLevels - 1);
    const CNetHost* host = CNetHost::GetCurrent();
    const int classByte = host != nullptr ? host->ClassOf(*object) : -1;

    CRefPtr<CReplicaEntry> entry(new CReplicaEntry);
    entry->classByte = classByte >= 0 ? static_cast<uint8_t>(classByte) : kUnregisteredClass;
    entry->flags = static_cast<uint8_t>(level << 1);
    if (host != nullptr && (host->GetClassFlags(entry->classByte) & CReplicaEntry::kGuaranteedFlag) != 0)
        entry->flags |= CReplicaEntry::kGuaranteedFlag;
    entry->order = nextEntryOrder++;
    entry->listed = true;
    // The very object, not a holder's copy: its version and death are what the entry watches.
    entry->object.Assign(object);
    ownByObject[object] = entry;
    priorityLevels[level][entry->order] = entry;
}

void CNetConnection::Unshare(CReplicaEntry& entry) {
    if (entry.netId != 0) {
        // The peer knows it: its removal goes out with the next packets.
        entry.object = nullptr;
        entry.version = CReplicaEntry::kMustSend;
        return;
    }
    priorityLevels[entry.GetLevel()].erase(entry.order);
    entry.listed = false;
    entry.object = nullptr;
}

bool CNetConnection::WriteRecords(CBitWriter& writer, SSentPacket& packet, int32_t budget, uint8_t& recordCount) {
    for (int level = kPriorityLevels - 1; level >= 0; --level) {
        auto& entries = priorityLevels[level];
        for (auto it = entries.begin(); it != entries.end();) {
            const CRefPtr<CReplicaEntry> entry = it->second;
            ++it;
            CNetObject* object = entry->object.Get();
            const CBitWriter before = writer;
            bool removal = false;
            bool idAllocated = false;
            // Takes the record back out; an id it took goes back too, as the peer never heard it.
            const auto undo = [&] {
                writer = before;
                if (idAllocated) {
                    ownById.erase(entry->GetKey());
                    idPools[entry->classByte].freeIds.push_back(entry->netId);
                    entry->netId = 0;
                }
            };
            if (IsAlive(object)) {
                if (entry->version == object->GetVersion())
                    continue;
                if (entry->netId == 0) {
                    const uint16_t id = AllocateId(entry->classByte);
                    if (id == 0)
                        continue; // every id of the class is taken: it waits for one to come free
                    entry->netId = id;
                    ownById[entry->GetKey()] = entry;
                    idAllocated = true;
                }
                writer.WriteBit(true);
                writer.WriteByte(entry->classByte);
                writer.WriteU16(entry->netId);
                object->Write(writer);
            } else {
                if (object != nullptr) {
                    // Died while shared: unshared here and now.
                    const auto own = ownByObject.find(object);
                    if (own != ownByObject.end() && own->second == entry)
                        ownByObject.erase(own);
                    entry->object = nullptr;
                    entry->version = CReplicaEntry::kMustSend;
                }
                if (entry->netId == 0) {
                    // The peer never heard of it: nothing to remove.
                    entries.erase(entry->order);
                    entry->listed = false;
                    continue;
                }
                if (entry->version != CReplicaEntry::kMustSend)
                    continue;
                writer.WriteBit(false);
                writer.WriteByte(entry->classByte);
                writer.WriteU16(entry->netId);
                removal = true;
            }

            const uint64_t afterKind = writer.GetPosition() - 1;
            bool last = false;
            if (afterKind > static_cast<uint64_t>(budget)) {
                // Would it fit a packet whose chunk is empty? Then it waits for one.
                const uint64_t recordBytes = writer.GetPosition() - before.GetPosition();
                if (recordCount != 0 || recordBytes + kFixedBytesAfterKind <= static_cast<uint64_t>(budget)) {
                    undo();
                    return false;
                }
                if (writer.GetPosition() > CDatagramSocket::kMaxDatagram) {
                    const uint16_t id = entry->netId;
                    undo();
                    NetLog("SKIP object too large to send, class " + std::to_string(entry->classByte) + " id " +
                               std::to_string(id) + " to ",
                           address);
                    // Left unsent until its state changes again.
                    if (object != nullptr)
                        entry->version = object->GetVersion();
                    continue;
                }
                // Larger than any packet's budget: it goes first and alone.
                last = true;
            }

            ++recordCount;
            SContentItem& item = packet.contents.emplace_back();
            item.entry = entry;
            if (entry->IsGuaranteed()) {
                item.kind = removal ? kRemovalGuaranteed : kStateGuaranteed;
                item.value = removal ? 0 : object->GetVersion();
            } else if (removal) {
                item.kind = kRemovalUnguaranteed;
                entry->version = CReplicaEntry::kRemovalSent;
            } else {
                item.kind = kStateUnguaranteed;
                item.value = object->GetVersion();
                entry->version = item.value;
            }
            // The count is one byte.
            if (last || recordCount == 0xFF)
                return false;
        }
    }
    return true;
}

void CNetConnection::OnContentAcknowledged(const SContentItem& item) {
    CReplicaEntry& entry = *item.entry;
    switch (item.kind) {
    case kStateGuaranteed:
        entry.version = std::max(entry.version, item.value);
        break;
    case kRemovalUnguaranteed:
    case kRemovalGuaranteed:
        if (entry.listed) {
            const auto own = ownById.find(entry.GetKey());
            if (own != ownById.end() && own->second.Get() == &entry)
                ownById.erase(own);
            quarantine.back().push_back({entry.netId, entry.classByte});
            priorityLevels[entry.GetLevel()].erase(entry.order);
            entry.listed = false;
        }
        break;
    default:
        break;
    }
}

void CNetConnection::OnContentLost(const SContentItem& item) {
    CReplicaEntry& entry = *item.entry;
    if (item.kind == kStateUnguaranteed && entry.version == item.value)
        entry.version = CReplicaEntry::kMustSend;
    else if (item.kind == kRemovalUnguaranteed)
        entry.version = CReplicaEntry::kMustSend;
}

void CNetConnection::StepQuarantine(float dt) {
    quarantineTimer += dt;
    if (quarantineTimer <= static_cast<float>(CNetHost::kIdQuarantine))
        return;
    quarantineTimer = 0.0f;
    for (const SQuarantined& rested : quarantine.front())
        idPools[rested.classByte].freeIds.push_back(rested.id);
    quarantine.pop_front();
    quarantine.emplace_back();
}

uint16_t CNetConnection::AllocateId(uint8_t classByte) {
    SIdPool& pool = idPools[classByte];
    if (!pool.freeIds.empty()) {
        const uint16_t id = pool.freeIds.back();
        pool.freeIds.pop_back();
        return id;
    }
    if (pool.lastId == kLastId)
        return 0;
    return ++pool.lastId;
}

CNetObject* CNetConnection::CreateReceived(uint8_t classByte, uint16_t id) {
    CNetObject* created = CreateObject(classByte);
    if (created == nullptr)
        return nullptr;
    SReceived& slot = receivedById[KeyOf(classByte, id)];
    if (slot.object)
        receivedByObject.erase(slot.object.Get());
    slot.object = nullptr;
    slot.object.Hold(created);
    slot.lastApplied = 0;
    receivedByObject[created] = {id, classByte};
    return created;
}

size_t CNetConnection::CountPlaceholders() const {
    return static_cast<size_t>(std::count_if(receivedById.begin(), receivedById.end(), [](const auto& pair) {
        return pair.second.object && pair.second.lastApplied == 0;
    }));
}

bool CNetConnection::HasRoomForKey() {
    if (receivedById.size() < kMaxReceivedKeys)
        return true;
    // A removal's key is kept only to keep older states out; a packet older
    // than the window is skipped whole, so past it the key guards nothing.
    std::erase_if(receivedById, [&](const auto& pair) {
        return !pair.second.object &&
               int64_t{pair.second.lastApplied} + static_cast<int64_t>(kRecentSequences) < int64_t{highestReceived};
    });
    return receivedById.size() < kMaxReceivedKeys;
}

bool CNetConnection::ApplyRecord(CBitReader& reader, uint32_t extended) {
    const bool present = reader.ReadBit() != 0;
    const uint8_t classByte = reader.ReadByte();
    const uint16_t id = reader.ReadU16();
    if (reader.Failed())
        return false;
    const uint32_t key = KeyOf(classByte, id);
    auto found = receivedById.find(key);
    if (found == receivedById.end() && !HasRoomForKey())
        return false;

    if (!present) {
        if (found == receivedById.end()) {
            // Kept, so that an older state arriving later cannot bring it back.
            receivedById[key].lastApplied = extended;
            return true;
        }
        if (found->second.lastApplied >= extended) {
            NetLog("SKIP remove, newer version of object is already here");
            return true;
        }
        found->second.lastApplied = extended;
        CRefPtr<CNetObject> object = std::move(found->second.object);
        found->second.object = nullptr;
        if (object) {
            receivedByObject.erase(object.Get());
            RunHandlers(CNetHost::kRemoved, classByte, *object);
            Kill(object);
        }
        return true;
    }

    if (found != receivedById.end() && found->second.lastApplied >= extended) {
        NetLog("SKIP update, newer version of object is already here");
        CRefPtr<CNetObject> scratch(CreateObject(classByte));
        if (!scratch)
            return false;
        const bool read = scratch->Read(reader);
        Kill(scratch);
        return read;
    }

    if (found == receivedById.end() || !IsAlive(found->second.object.Get())) {
        if (CreateReceived(classByte, id) == nullptr)
            return false;
        found = receivedById.find(key);
    }

    // Reading may add placeholders to the map; the object is held across it.
    const CRefPtr<CNetObject> object = found->second.object;
    const bool first = found->second.lastApplied == 0;
    if (!object->Read(reader) || reader.Failed())
        return false;
    receivedById[key].lastApplied = extended;
    RunHandlers(first ? CNetHost::kCreated : CNetHost::kUpdated, classByte, *object);
    return true;
}

void CNetConnection::WriteObjectRef(CBitWriter& writer, const CNetObject* object) {
    uint8_t classByte = 0;
    uint16_t id = 0;
    bool received = false;
    if (IsAlive(object)) {
        if (const auto own = ownByObject.find(object); own != ownByObject.end()) {
            CReplicaEntry& entry = *own->second;
            if (entry.netId == 0) {
                entry.netId = AllocateId(entry.classByte);
                if (entry.netId != 0)
                    ownById[entry.GetKey()] = own->second;
            }
            classByte = entry.netId != 0 ? entry.classByte : 0;
            id = entry.netId;
        } else if (const auto peer = receivedByObject.find(object); peer != receivedByObject.end()) {
            received = true;
            classByte = peer->second.classByte;
            id = peer->second.id;
        }
    }
    writer.WriteBit(received);
    writer.WriteByte(classByte);
    writer.WriteU16(id);
}

CNetObject* CNetConnection::ReadObjectRef(CBitReader& reader, bool& valid) {
    const bool ours = reader.ReadBit() != 0;
    const uint8_t classByte = reader.ReadByte();
    const uint16_t id = reader.ReadU16();
    if (reader.Failed()) {
        valid = false;
        return nullptr;
    }
    if (id == 0)
        return nullptr;
    const uint32_t key = KeyOf(classByte, id);
    if (ours) {
        const auto own = ownById.find(key);
        if (own == ownById.end())
            return nullptr;
        CNetObject* object = own->second->object.Get();
        return IsAlive(object) ? object : nullptr;
    }

    auto found = receivedById.find(key);
    if (found != receivedById.end() && IsAlive(found->second.object.Get()))
        return found->second.object.Get();
    if ((found == receivedById.end() && !HasRoomForKey()) || CountPlaceholders() >= kMaxPlaceholders) {
        valid = false;
        return nullptr;
    }
    CNetObject* created = CreateReceived(classByte, id);
    if (created == nullptr)
        valid = false;
    return created;
}

void CNetConnection::DropReceived() {
    const CScope current(this);
    std::vector<std::pair<uint8_t, CRefPtr<CNetObject>>> dropped;
    for (auto& [key, slot] : receivedById) {
        if (!slot.object)
            continue;
        dropped.emplace_back(static_cast<uint8_t>(key >> 16), std::move(slot.object));
        slot.object = nullptr;
    }
    receivedByObject.clear();
    const CNetHost* host = CNetHost::GetCurrent();
    for (auto& [keyClass, object] : dropped) {
        int classByte = host != nullptr ? host->ClassOf(*object) : -1;
        if (classByte < 0)
            classByte = kUnregisteredClass;
        RunHandlers(CNetHost::kRemoved, static_cast<uint8_t>(classByte), *object);
        Kill(object);
    }
}

CNetObject* CNetConnection::FindReceived(uint8_t classByte, uint16_t id) const {
    const auto found = receivedById.find(KeyOf(classByte, id));
    return found != receivedById.end() ? found->second.object.Get() : nullptr;
}

const CReplicaEntry* CNetConnection::FindShared(const CNetObject* object) const {
    const auto found = ownByObject.find(object);
    return found != ownByObject.end() ? found->second.Get() : nullptr;
}

void WriteNetObjectRef(CBitWriter& writer, const CNetObject* object) {
    if (CNetConnection* connection = CNetConnection::GetCurrent()) {
        connection->WriteObjectRef(writer, object);
        return;
    }
    writer.WriteBit(false);
    writer.WriteByte(0);
    writer.WriteU16(0);
}

CNetObject* ReadNetObjectRef(CBitReader& reader, bool& valid) {
    if (CNetConnection* connection = CNetConnection::GetCurrent())
        return connection->ReadObjectRef(reader, valid);
    reader.ReadBit();
    reader.ReadByte();
    reader.ReadU16();
    if (reader.Failed())
        valid = false;
    return nullptr;
}
