// The records the server end writes for its client outside the per-player
// view: unit events, effects, the camera, experience, items handed over and
// their changes, named values and the party's quiet copy. Each writer only
// appends to the outgoing stream; nothing goes out before the next Send.
// Payloads are little-endian; a key is an int32 object key, a string its
// bytes and a zero byte.

#include "server/PlayerServer.h"

#include "ai/MoveOrder.h"
#include "items/Item.h"
#include "items/Spell.h"
#include "net/DeltaStream.h"
#include "server/Player.h"

#include <bit>
#include <string>
#include <vector>

namespace {

// The key a record carries for an object that may be missing.
constexpr int32_t kNoKey = -1;
// The effect kind that carries no movement order.
constexpr int32_t kEffectWithoutOrder = 3;
// Ends the key list of record 6.
constexpr int32_t kKeyListEnd = -1;

void WriteText(CStream& stream, std::string_view text) {
    const std::string terminated(text);
    stream.Write(terminated.c_str(), static_cast<int32_t>(terminated.size()) + 1);
}

void WritePoint(CStream& stream, const CVector3& point) {
    stream.WriteFloat(point.x);
    stream.WriteFloat(point.y);
    stream.WriteFloat(point.z);
}

} // namespace

void CPlayerServer::SendUnitEvent(int32_t unitKey, int32_t code) {
    outgoing.WriteUInt8(RecordUnitEvent);
    outgoing.WriteInt32(unitKey);
    outgoing.WriteInt32(code);
}

void CPlayerServer::SendZoneMusic(std::string_view name) {
    outgoing.WriteUInt8(RecordZoneMusic);
    WriteText(outgoing, name);
}

void CPlayerServer::SendEffectRecord(const CBaseObject* unit, const CMoveOrder* order,
                                     std::pair<int32_t, int32_t> parameters, int32_t effectKind, int32_t variant,
                                     int32_t trailParameter) {
    if (!unit)
        return;
    outgoing.WriteUInt8(RecordEffect);
    outgoing.WriteInt32(effectKind);
    outgoing.WriteInt32(variant);
    outgoing.WriteInt32(parameters.first);
    outgoing.WriteInt32(parameters.second);
    outgoing.WriteInt32(unit->GetKey());
    outgoing.WriteInt32(trailParameter);
    if (effectKind == kEffectWithoutOrder)
        return;
    // A fresh coder in reference mode codes every block whole: the client
    // reads it against a baseline as empty as this one.
    CDeltaStream coder;
    coder.Begin(0);
    if (order)
        order->WriteUpdate(coder);
    else
        CMoveOrder().WriteUpdate(coder);
    coder.End();
    outgoing.Write(coder.output1.GetBuffer(), coder.output1.GetLength());
}

void CPlayerServer::SendCameraPlacement(const CVector3& eye, const CVector3& target, uint8_t fixed) {
    viewPoint = eye;
    outgoing.WriteUInt8(RecordCameraPlacement);
    WritePoint(outgoing, eye);
    WritePoint(outgoing, target);
    outgoing.WriteUInt8(fixed);
}

void CPlayerServer::SendUnitRefresh(const CBaseObject* object) {
    outgoing.WriteUInt8(RecordUnitRefresh);
    outgoing.WriteInt32(object ? object->GetKey() : kNoKey);
}

void CPlayerServer::SendWeaponRemoved(int32_t unitKey, int32_t weaponIndex) {
    outgoing.WriteUInt8(RecordWeaponRemoved);
    outgoing.WriteInt32(unitKey);
    outgoing.WriteInt32(weaponIndex);
}

void CPlayerServer::SendExperience(float amount) {
    outgoing.WriteUInt8(RecordExperienceAll);
    outgoing.WriteFloat(amount);
}

void CPlayerServer::SendUnitExperience(int32_t unitKey, int32_t amount) {
    outgoing.WriteUInt8(RecordExperienceOne);
    outgoing.WriteInt32(unitKey);
    outgoing.WriteInt32(amount);
}

void CPlayerServer::SendSettlementEvent(uint8_t code, int32_t unitKey) {
    outgoing.WriteUInt8(RecordSettlementSelection);
    outgoing.WriteUInt8(code);
    outgoing.WriteInt32(unitKey);
}

void CPlayerServer::SendPartyQuiet() {
    CPlayer* player = GetOwningPlayer();
    if (!player)
        return;
    CMemoryStream record;
    player->party.Write(record, false);
    record.Seek(0);
    outgoing.WriteUInt8(RecordPartyQuiet);
    outgoing.WriteBlob(record);
}

void CPlayerServer::WriteNamedValue(std::string_view name, float value) {
    outgoing.WriteUInt8(RecordNamedValue);
    WriteText(outgoing, name);
    outgoing.WriteFloat(value);
}

void CPlayerServer::SetNamedValue(std::string_view name, float value) {
    if (CPlayer* player = GetOwningPlayer())
        player->party.values.Set(name, value);
    WriteNamedValue(name, value);
}

void CPlayerServer::RaiseNamedValue(std::string_view name, float value) {
    CPlayer* player = GetOwningPlayer();
    if (!player || !(value > player->party.values.Get(name)))
        return;
    player->party.values.Set(name, value);
    WriteNamedValue(name, value);
}

void CPlayerServer::EraseNamedValue(std::string_view name) {
    if (CPlayer* player = GetOwningPlayer())
        player->party.values.Erase(name);
    outgoing.WriteUInt8(RecordNamedValueErased);
    WriteText(outgoing, name);
}

void CPlayerServer::CopyOutgoing(CStream& target) const {
    if (outgoing.GetLength() > 0)
        target.Write(outgoing.GetBuffer(), outgoing.GetLength());
}

// ---- Player events ----

void CPlayerServer::OnItemsGiven(std::span<CBaseObject* const> items, uint8_t flag) {
    CPlayer* player = GetOwningPlayer();
    if (linkState != kStateInZone || !player)
        return;
    std::vector<CBaseObject*> given;
    std::vector<CBaseObject*> spells;
    for (CBaseObject* object : items) {
        if (!object)
            continue;
        given.push_back(object);
        if (auto* item = dynamic_cast<CItem*>(object))
            if (CSpell* spell = item->GetSpell())
                spells.push_back(spell);
    }
    // The spells first: an item read on the client finds its spell there.
    CMemoryStream instances;
    CWorld::WriteInstanceList(spells, instances);
    CWorld::WriteInstanceList(given, instances);
    outgoing.WriteUInt8(RecordItemsAndSpellsUpdate);
    WriteSubStream(outgoing, instances);

    outgoing.WriteUInt8(RecordItemsReceived);
    outgoing.WriteInt32(player->party.money);
    outgoing.WriteUInt8(flag);
    for (const CBaseObject* item : given)
        outgoing.WriteInt32(item->GetKey());
    outgoing.WriteInt32(kKeyListEnd);
}

void CPlayerServer::OnReceivedItemsCleared() {
    outgoing.WriteUInt8(RecordReceivedItemsCleared);
}

void CPlayerServer::OnReceivedItemRemoved(CBaseObject* item) {
    outgoing.WriteUInt8(RecordReceivedItemRemoved);
    outgoing.WriteInt32(item ? item->GetKey() : kNoKey);
}

void CPlayerServer::OnChangedItemsPruned() {
    revealedGroup.Clear();
}

void CPlayerServer::OnItemChanged(CBaseObject* item) {
    const auto* changed = dynamic_cast<const CItem*>(item);
    if (!changed)
        return;
    outgoing.WriteUInt8(RecordItemValue);
    outgoing.WriteInt32(changed->GetKey());
    // The durability travels as the 32 bits of its float.
    outgoing.WriteInt32(std::bit_cast<int32_t>(changed->wear.condition));
}
