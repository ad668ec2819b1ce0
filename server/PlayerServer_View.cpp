// The server link's view of the world: what the player's client has in view,
// what the player's units perceive, the alarm level, and the records of the
// per-player update (objects entering, changing and leaving the view, the
// world state, the zone data and the status record).
//
// The visible sets hold one reference on each member (DiffSortedSets keeps
// that count); the groups hold theirs through CObjectGroup; the player's
// shown-objects map holds one more for every object whose 64 went out, which
// keeps a departing object alive until its 66 is written.

#include "server/PlayerServer.h"

#include "items/Effect.h"
#include "net/DeltaStream.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitServer.h"
#include "server/Player.h"
#include "server/ValueRamps.h"
#include "server/WorldServer.h"
#include "world/MapObject.h"
#include "world/Unit.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A unit whose body part has this much health or less makes the player's alarm level "hurt".
constexpr float kHurtHealth = 2.0f;
// The body parts whose health counts for that (head, body, both hands, left leg).
constexpr int32_t kAlarmBodyParts = 5;

void WriteText(CStream& stream, const std::string& text) {
    stream.Write(text.c_str(), static_cast<int32_t>(text.size()) + 1);
}

// The group's member with the key, or null; the group is sorted by key
// (null members first).
CBaseObject* FindInGroup(const CObjectGroup& group, int32_t objectKey) {
    int32_t low = 0;
    int32_t high = group.Size();
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        const CBaseObject* member = group.At(middle);
        if (!member || member->GetKey() < objectKey)
            low = middle + 1;
        else
            high = middle;
    }
    for (int32_t i = low; i < group.Size(); ++i) {
        CBaseObject* member = group.At(i);
        if (!member || member->GetKey() != objectKey)
            break;
        return member;
    }
    return nullptr;
}

// Takes the member that is this very object (compared by key, then address) out of the group.
void RemoveFromGroup(CObjectGroup& group, int32_t objectKey, const CBaseObject* object) {
    CBaseObject* member = FindInGroup(group, objectKey);
    if (member && member == object)
        group.Remove(member);
}

// Lets go of every member and empties the set.
void ReleaseSet(CAlignedArray<SVisibleEntry>& set) {
    CAlignedArray<SVisibleEntry> held;
    std::swap(held, set);
    for (SVisibleEntry& entry : held)
        entry.object->Release();
}

// Takes every entry that is this object out of the set, giving back the set's reference.
void EraseFromSet(CAlignedArray<SVisibleEntry>& set, int32_t objectKey, const CBaseObject* object) {
    int32_t kept = 0;
    for (int32_t i = 0; i < set.GetSize(); ++i) {
        SVisibleEntry entry = set[i];
        if (entry.key == static_cast<uint32_t>(objectKey) && entry.object == object) {
            entry.object->Release();
            continue;
        }
        set[kept++] = entry;
    }
    set.SetSize(kept);
}

bool IsHurt(const CUnit& unit) {
    const CUnitServer* half = ToServerHalf(unit.GetUnitSpecific());
    if (!half)
        return false;
    for (int32_t part = 0; part < kAlarmBodyParts; ++part) {
        const auto& bodyPart = half->stats.bodyParts[static_cast<size_t>(part)];
        if (bodyPart.state != static_cast<int32_t>(EBodyPartState::Absent) && bodyPart.health <= kHurtHealth)
            return true;
    }
    return false;
}

// The unit fights, or a unit it perceives is the player's enemy and hunts it.
bool IsInDanger(CUnit& unit, uint32_t playerBit) {
    CUnitServer* half = ToServerHalf(unit.GetUnitSpecific());
    if (!half)
        return false;
    if (half->ai.HasAggression() || half->IsAttackingAction())
        return true;
    for (const CObjectPtr& seen : half->ai.perception.GetSeen()) {
        CUnit* contact = seen.GetUnit();
        if (!contact || (contact->hostileMask & contact->relationMask & playerBit) == 0)
            continue;
        const CUnitServer* contactHalf = ToServerHalf(contact->GetUnitSpecific());
        if (contactHalf && contactHalf->ai.GetAggressionTarget() == &unit)
            return true;
    }
    return false;
}

} // namespace

CPlayerServer::~CPlayerServer() {
    ReleaseSet(visibleObjects);
    ReleaseSet(visibleEffects);
}

void CPlayerServer::OnObjectMapsCleared() {
    ReleaseSet(visibleObjects);
    ReleaseSet(visibleEffects);
    revealedGroup.Clear();
    knownGroup.Clear();
}

bool CPlayerServer::KnowsObject(int32_t objectKey) const {
    return FindInGroup(knownGroup, objectKey) != nullptr;
}

bool CPlayerServer::SeesObject(int32_t objectKey) const {
    const SVisibleEntry* first = visibleObjects.begin();
    const SVisibleEntry* last = visibleObjects.end();
    const auto wanted = static_cast<uint32_t>(objectKey);
    const SVisibleEntry* found = std::lower_bound(
        first, last, wanted, [](const SVisibleEntry& entry, uint32_t value) { return entry.key < value; });
    return found != last && found->key == wanted;
}

void CPlayerServer::UpdateKnownObjects() {
    if (borrowedViewKey != -1) {
        knownGroup.Assign(revealedGroup);
        borrowedViewKey = -1;
        return;
    }
    // What was revealed, every unit of the player and what each of them
    // sees; beside it, the units any of them knows of.
    CObjectGroup known;
    CObjectGroup knownUnits;
    known.Assign(revealedGroup);
    std::vector<CUnitServer*> halves;
    if (const CPlayer* player = GetOwningPlayer()) {
        for (const auto& [unitKey, object] : player->GetUnits()) {
            known.Add(object);
            const auto* unit = dynamic_cast<const CUnit*>(object);
            CUnitServer* half = unit ? ToServerHalf(unit->GetUnitSpecific()) : nullptr;
            if (half) {
                known.AddList(half->ai.perception.GetSeen());
                knownUnits.AddList(half->knownUnits);
                halves.push_back(half);
            }
        }
    }
    knownGroup.Union(known, knownUnits);
    // The player's units share what each of them knows of.
    for (CUnitServer* half : halves)
        knownUnits.ToList(half->knownUnits);
}

int32_t CPlayerServer::ComputeAlarmLevel() {
    alarmLevel = kAlarmQuiet;
    const CPlayer* player = GetOwningPlayer();
    if (!player)
        return alarmLevel;
    for (const auto& [unitKey, object] : player->GetUnits()) {
        const auto* unit = dynamic_cast<const CUnit*>(object);
        if (unit && IsHurt(*unit)) {
            alarmLevel = kAlarmHurt;
            break;
        }
    }
    const uint32_t playerBit = 1u << (static_cast<uint32_t>(player->playerNumber) % 32u);
    for (int32_t i = 0; i < knownGroup.Size() && alarmLevel != kAlarmDanger; ++i) {
        auto* unit = dynamic_cast<CUnit*>(knownGroup.At(i));
        if (unit && !unit->IsDead() && IsInDanger(*unit, playerBit))
            alarmLevel = kAlarmDanger;
    }
    return alarmLevel;
}

void CPlayerServer::SendObjectEnters(CMapObject& object) {
    CDeltaUpdateBlock& block = object.GetUpdateBlock();
    // The client builds the object fresh and takes this record against that
    // fresh state: until every channel has been sent once, the record would
    // leave the unsent ones (the placement of an object that never moved) at
    // the client's defaults. Without a reference pass the server's reference
    // A stays empty, so every channel of the record is coded whole.
    const int32_t channels = std::min(block.GetChannelCount(), CDeltaUpdateBlock::kMaxChannels);
    const auto allChannels = static_cast<uint16_t>((1u << channels) - 1u);
    if ((block.accumulatedMask & allChannels) != allChannels) {
        for (int32_t channel = 0; channel < channels; ++channel)
            block.MarkChanged(channel);
        object.WriteUpdateToBlock();
    } else if ((object.flags & ObjectFlagChanged) != 0) {
        object.WriteUpdateToBlock();
    }

    outgoing.WriteUInt8(RecordObjectEnters);
    outgoing.WriteInt32(object.GetKey());
    outgoing.WriteInt32(object.kind);
    outgoing.WriteInt32(object.savedValue);
    outgoing.WriteInt32(static_cast<int32_t>(object.flags));
    for (const float parameter : object.morphParams)
        outgoing.WriteFloat(parameter);
    auto* unit = dynamic_cast<CUnit*>(&object);
    const SUnitPrototype* prototype = unit ? unit->GetPrototype() : nullptr;
    WriteText(outgoing, object.name);
    WriteText(outgoing, unit ? (prototype ? prototype->name : std::string("none")) : object.modelName);
    // A unit names the body and equipment textures its client composed at
    // the zone load; other objects keep no texture names of their own.
    const auto [primaryTexture, secondaryTexture] =
        unit ? joinSnapshot.ComposedNamesOf(*unit)
             : std::pair<std::string, std::string>{CUnitSnapshot::kNoTexture, CUnitSnapshot::kNoTexture};
    WriteText(outgoing, primaryTexture);
    WriteText(outgoing, secondaryTexture);
    const size_t partCount = std::min<size_t>(object.partNames.size(), UINT16_MAX);
    outgoing.WriteUInt16(static_cast<uint16_t>(partCount));
    for (size_t i = 0; i < partCount; ++i)
        WriteText(outgoing, object.partNames[i]);
    WriteText(outgoing, unit ? unit->GetName() : std::string());
    // The experience a unit's clients measure its level by; they keep it as sent.
    outgoing.WriteInt32(unit ? unit->stats.GetExperience() : 0);
    block.record1.FlushBits();
    outgoing.Write(block.record1.GetBuffer(), block.record1.GetLength());

    if (CPlayer* player = GetOwningPlayer())
        player->AddShownObject(&object);
}

void CPlayerServer::SendObjectUpdate(CMapObject& object) {
    if ((object.flags & ObjectFlagChanged) != 0)
        object.WriteUpdateToBlock();
    CDeltaUpdateBlock& block = object.GetUpdateBlock();
    outgoing.WriteUInt8(RecordObjectUpdate);
    outgoing.WriteInt32(object.GetKey());
    block.record2.FlushBits();
    if (block.record2.GetLength() >= 2) {
        outgoing.Write(block.record2.GetBuffer(), block.record2.GetLength());
    } else {
        // Nothing was ever sent of it: an empty channel mask.
        outgoing.WriteUInt16(0);
    }
}

void CPlayerServer::SendObjectLeaves(int32_t objectKey, const CBaseObject* object) {
    CPlayer* player = GetOwningPlayer();
    CBaseObject* shown = player ? player->FindShownObject(objectKey) : nullptr;
    if (shown && shown == object) {
        EraseFromSet(visibleObjects, objectKey, object);
        outgoing.WriteUInt8(RecordObjectLeaves);
        outgoing.WriteInt32(objectKey);
        // The groups still hold it: the map's reference is not the last.
        RemoveFromGroup(revealedGroup, objectKey, object);
        RemoveFromGroup(knownGroup, objectKey, object);
        player->RemoveShownObject(objectKey);
        return;
    }
    RemoveFromGroup(revealedGroup, objectKey, object);
    RemoveFromGroup(knownGroup, objectKey, object);
}

void CPlayerServer::SendEffectEnters(CEffect& effect) {
    if ((effect.flags & CEffect::kFlagChanged) != 0)
        effect.WriteUpdateForSend();
    outgoing.WriteUInt8(RecordEffectEnters);
    outgoing.WriteInt32(effect.GetKey());
    outgoing.WriteInt32(static_cast<int32_t>(effect.GetClassId()));
    // The update's bits start on a byte of their own.
    outgoing.FlushBits();
    const CPacketStream& update = effect.GetDeltaStream().output1;
    outgoing.Write(update.GetBuffer(), update.GetLength());
    if (CPlayer* player = GetOwningPlayer())
        player->AddShownEffect(&effect);
}

void CPlayerServer::SendEffectUpdate(CEffect& effect) {
    if ((effect.flags & CEffect::kFlagChanged) != 0)
        effect.WriteUpdateForSend();
    outgoing.WriteUInt8(RecordEffectUpdate);
    outgoing.WriteInt32(effect.GetKey());
    outgoing.FlushBits();
    const CPacketStream& update = effect.GetDeltaStream().output2;
    outgoing.Write(update.GetBuffer(), update.GetLength());
}

void CPlayerServer::SendEffectLeaves(int32_t effectKey, const CBaseObject* effect) {
    CPlayer* player = GetOwningPlayer();
    CBaseObject* shown = player ? player->FindShownEffect(effectKey) : nullptr;
    if (!shown || shown != effect)
        return;
    EraseFromSet(visibleEffects, effectKey, effect);
    outgoing.WriteUInt8(RecordEffectLeaves);
    outgoing.WriteInt32(effectKey);
    player->RemoveShownEffect(effectKey);
}

void CPlayerServer::SendPlayerStatus() {
    CWorld* world = GetWorld();
    ComputeAlarmLevel();
    outgoing.WriteUInt8(RecordPlayerStatus);
    outgoing.WriteUInt8(world && world->paused ? 1 : 0);
    outgoing.WriteInt32(borrowedViewKey);
    outgoing.WriteInt32(knownGroup.Size());
    for (int32_t i = 0; i < knownGroup.Size(); ++i) {
        const CBaseObject* member = knownGroup.At(i);
        outgoing.WriteInt32(member ? member->GetKey() : -1);
    }
    outgoing.WriteInt32(alarmLevel);
    // Only a lone hero of a network game loots corpses of its own.
    std::vector<int32_t> lootable;
    auto* server = ToWorldServer(world);
    const CPlayer* player = GetOwningPlayer();
    if (server && player && server->IsNetworkParty() && player->party.members.size() == 1)
        lootable = server->GetLootableUnits(player->party.members.front().unitKey);
    outgoing.WriteInt32(static_cast<int32_t>(lootable.size()));
    for (const int32_t corpseKey : lootable)
        outgoing.WriteInt32(corpseKey);
}

bool CPlayerServer::SendZoneData(CMemoryStream& data) {
    // A record the client could not read back would end its link.
    data.FlushBits();
    if (data.GetLength() > kMaxSubStreamLength)
        return false;
    if (CPlayer* player = GetOwningPlayer())
        player->notificationFlags &= ~CPlayer::kNotifyJoin;
    outgoing.WriteUInt8(RecordZoneData);
    return WriteSubStream(outgoing, data);
}

bool CPlayerServer::SendViewPoint(const CVector3& point, float angle, int32_t zoneKind) {
    viewPoint = point;
    outgoing.WriteUInt8(RecordViewPoint);
    outgoing.WriteFloat(point.x);
    outgoing.WriteFloat(point.y);
    outgoing.WriteFloat(point.z);
    outgoing.WriteFloat(angle);
    outgoing.WriteInt32(zoneKind);
    return true;
}

bool CPlayerServer::SendWeather(uint8_t weatherKind, uint16_t intensity) {
    if (CPlayer* player = GetOwningPlayer())
        player->notificationFlags &= ~CPlayer::kNotifyWeather;
    outgoing.WriteUInt8(RecordWeather);
    outgoing.WriteUInt8(weatherKind);
    outgoing.WriteUInt16(intensity);
    return true;
}

bool CPlayerServer::SendClock(float timeOfDay, float dayLength) {
    if (CPlayer* player = GetOwningPlayer())
        player->notificationFlags &= ~CPlayer::kNotifyClock;
    outgoing.WriteUInt8(RecordClock);
    outgoing.WriteFloat(timeOfDay);
    outgoing.WriteFloat(dayLength);
    return true;
}

bool CPlayerServer::SendSunLight(const CVector3& direction, float level) {
    if (CPlayer* player = GetOwningPlayer())
        player->notificationFlags &= ~CPlayer::kNotifySunLight;
    outgoing.WriteUInt8(RecordSunLight);
    outgoing.WriteFloat(direction.x);
    outgoing.WriteFloat(direction.y);
    outgoing.WriteFloat(direction.z);
    outgoing.WriteFloat(level);
    return true;
}

bool CPlayerServer::SendValueRamps(const CValueRamps& ramps) {
    if (CPlayer* player = GetOwningPlayer())
        player->notificationFlags &= ~CPlayer::kNotifyValueRamps;
    outgoing.WriteUInt8(RecordValueRamps);
    ramps.Write(outgoing);
    return true;
}

bool CPlayerServer::SendPlayerMode() {
    CPlayer* player = GetOwningPlayer();
    if (!player)
        return false;
    player->notificationFlags &= ~CPlayer::kNotifyZoneKind;
    CWorld* world = GetWorld();
    outgoing.WriteUInt8(RecordPlayerMode);
    outgoing.WriteInt32(player->mode);
    outgoing.WriteInt32(world ? world->tickCounter : 0);
    return true;
}
