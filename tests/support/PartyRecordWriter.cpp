/*
 * Serialises a party into a stream: its place, the item and spell managers, the item list, the
 * members, optional values and the money. Fields carry no tags, so their order and the data
 * version alone define the layout. Items appear in lists as keys, after the manager data.
 */
#include "tests/support/PartyRecordWriter.h"

#include "core/BaseManager.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "items/SpellManager.h"
#include "net/MemoryStream.h"
#include "rules/UnitStats.h"
#include "server/Party.h"
#include "server/PartyMember.h"

#include <string>

namespace {

// The terminating zero marks the end, with no length in front: "abc" takes 4 bytes and an empty
// text 1.
void WriteText(CStream& stream, const std::string& text) {
    stream.Write(text.c_str(), static_cast<int32_t>(text.size() + 1));
}

// An empty slot is written as -1, so later items keep their positions and the count still matches.
void WriteKeys(CStream& stream, const CPartyMember::ItemList& list) {
    stream.WriteInt32(static_cast<int32_t>(list.size()));
    for (const CItem* item : list)
        stream.WriteInt32(item ? item->GetKey() : -1);
}

} // namespace

// Follows the order used for real managers: both contents first, then both state lists, here with
// zero counts and immediate end markers.
void WriteEmptyManagers(CStream& stream) {
    stream.WriteInt32(0);
    stream.WriteInt32(0);
    for (int i = 0; i < 2; ++i) {
        stream.WriteInt32(CBaseManager::kStateListEnd);
        stream.WriteUInt8(0);
    }
}

void WriteMemberRecord(CStream& stream, const CPartyMember& member, int32_t dataVersion) {
    WriteText(stream, member.name);
    WriteText(stream, member.figureName);
    WriteText(stream, member.modelName2);
    WriteText(stream, member.modelName3);
    WriteText(stream, member.prototypeName);
    stream.WriteInt32(member.unitKey);
    // The stats go through a temporary stream so that just the leading part belonging to this data
    // version is copied. Write must therefore produce at least GetSavedSize bytes.
    CMemoryStream stats;
    member.stats.Write(stats);
    stream.Write(stats.GetBuffer(), CUnitStats::GetSavedSize(dataVersion));
    for (float factor : member.prototypeFactors)
        stream.WriteFloat(factor);
    WriteKeys(stream, member.weapons);
    WriteKeys(stream, member.quickItems);
    WriteKeys(stream, member.armor);
    WriteKeys(stream, member.spellItems);
    WriteText(stream, member.objectName);
    // Each threshold is tested on its own; a field newer than the requested version is left out
    // entirely, with no filler.
    if (dataVersion >= CPartyMember::kPoseVersion) {
        stream.WriteInt32(member.pose);
        stream.WriteInt32(member.weaponChoice);
        stream.WriteUInt8(member.selected);
    }
    if (dataVersion >= CPartyMember::kLeaderVersion)
        stream.WriteInt32(member.leaderKey);
    if (dataVersion >= CPartyMember::kPlayerSettingVersion)
        stream.WriteInt32(member.playerSetting);
    if (dataVersion >= CPartyMember::kVoiceVersion)
        WriteText(stream, member.voicePrototypeName);
}

void WritePartyRecord(CStream& stream, const CParty& party, int32_t dataVersion, bool values, uint32_t mask) {
    WriteText(stream, party.zoneName);
    stream.WriteInt32(party.entrance);
    // With either manager absent, neither is written and the empty form takes the place of both.
    if (party.GetItemManager() && party.GetSpellManager()) {
        party.GetItemManager()->Write(stream);
        party.GetSpellManager()->Write(stream);
        party.GetItemManager()->WriteStates(stream);
        party.GetSpellManager()->WriteStates(stream);
    } else {
        WriteEmptyManagers(stream);
    }
    stream.WriteInt32(static_cast<int32_t>(party.items.size()));
    for (const CItem* item : party.items)
        stream.WriteInt32(item ? item->GetKey() : -1);
    stream.WriteInt32(static_cast<int32_t>(party.members.size()));
    for (const CPartyMember& member : party.members)
        WriteMemberRecord(stream, member, dataVersion);
    // Nothing in the stream records this choice, so a reader has to know it beforehand.
    if (values)
        party.values.Write(stream);
    if (dataVersion >= CParty::kMoneyMaskVersion) {
        // XOR with the mask that follows restores the amount: money 100 with mask 255 is stored as
        // 155, and 155 ^ 255 is 100. Older versions ignore the mask.
        stream.WriteInt32(static_cast<int32_t>(static_cast<uint32_t>(party.money) ^ mask));
        stream.WriteUInt32(mask);
    } else {
        stream.WriteInt32(party.money);
    }
}
