/*
 * Keeps the equipment and saved fields of one party member, with reference counting done by hand
 * on raw item pointers. Each non-null entry of the four lists stands for one counted reference, so
 * code that fills, copies, moves or empties a list has to keep the counts in step. The small
 * helpers at the top do this for single lists, and the public methods apply them to the right one.
 * Write and Read store items as keys only, so the items themselves must already be in the item
 * manager when a record is read.
 */
#include "server/PartyMember.h"

#include "items/Item.h"
#include "items/ItemManager.h"
#include "net/Stream.h"
#include "server/Party.h"

#include <algorithm>
#include <utility>

namespace {

// Null is accepted, so callers can pass list entries without testing them.
void Hold(CItem* item) {
    if (item)
        ++item->refCount;
}

// The entries are moved to a local list first, so the member's list is already empty while Release
// runs and cannot be seen holding items that are gone.
void ReleaseList(CPartyMember::ItemList& list) {
    CPartyMember::ItemList held = std::move(list);
    list.clear();
    for (CItem* item : held)
        if (item)
            item->Release();
}

// The copy's spell manager comes from the item's owner, or is null when that owner is not an item
// manager. The list holds the one reference taken here; the returned pointer is borrowed, and the
// caller must not release it.
CItem* AppendCopy(CPartyMember::ItemList& list, CItem* item) {
    if (!item)
        return nullptr;
    auto* manager = dynamic_cast<CItemManager*>(item->GetOwner());
    CItem* copy = item->Duplicate(manager ? manager->GetSpellManager() : nullptr);
    if (!copy)
        return nullptr;
    Hold(copy);
    list.push_back(copy);
    return copy;
}

// Items are matched by pointer, not by key, so another copy of the same item is not removed. The
// entry is erased before Release, which may end the item's life.
void RemoveFrom(CPartyMember::ItemList& list, CItem* item) {
    const auto found = std::find(list.begin(), list.end(), item);
    if (!item || found == list.end())
        return;
    list.erase(found);
    item->Release();
}

// The extra byte is the closing zero that c_str guarantees: "abc" takes 4 bytes and an empty
// string takes 1.
void WriteText(CStream& stream, const std::string& text) {
    stream.Write(text.c_str(), static_cast<int32_t>(text.size() + 1));
}

// A list of an item with key 5 and a null entry is written as 2, 5, -1, which is 12 bytes.
void WriteList(CStream& stream, const CPartyMember::ItemList& list) {
    stream.WriteInt32(static_cast<int32_t>(list.size()));
    for (const CItem* item : list)
        stream.WriteInt32(item ? item->GetKey() : -1);
}

int64_t BytesLeft(const CStream& stream) {
    return static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
}

// The list is filled only when its count fits in the bytes left.
bool ReadList(CStream& stream, const CItemManager& items, CPartyMember::ItemList& list) {
    const int32_t count = stream.ReadInt32();
    // The product is taken in 64 bits because a count of 1073741824 times 4 would not fit in 32.
    // With 20 bytes left, a count of 5 passes and 6 fails. Checking first also keeps a bad count
    // from driving the reserve below.
    if (!stream.good || count < 0 || int64_t{count} * 4 > BytesLeft(stream)) {
        stream.good = 0;
        return false;
    }
    list.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // A key that finds nothing, or finds an object that is not an item, becomes a null entry,
        // so the later entries keep their positions.
        auto* item = dynamic_cast<CItem*>(items.FindInstant(stream.ReadInt32()));
        Hold(item);
        list.push_back(item);
    }
    return stream.good != 0;
}

} // namespace

// The initializers copy the bare pointers, and the body then takes the new record's own reference
// to each: an item held once before is held twice afterwards. Without that loop both destructors
// would give back the same reference.
CPartyMember::CPartyMember(const CPartyMember& other)
    : name(other.name), objectName(other.objectName), figureName(other.figureName), modelName2(other.modelName2),
      modelName3(other.modelName3), prototypeName(other.prototypeName), voicePrototypeName(other.voicePrototypeName),
      unitKey(other.unitKey), stats(other.stats), prototypeFactors(other.prototypeFactors), weapons(other.weapons),
      quickItems(other.quickItems), armor(other.armor), spellItems(other.spellItems), pose(other.pose),
      weaponChoice(other.weaponChoice), selected(other.selected), leaderKey(other.leaderKey),
      playerSetting(other.playerSetting) {
    for (const ItemList* list : {&weapons, &quickItems, &armor, &spellItems})
        for (CItem* item : *list)
            Hold(item);
}

// The copy takes its references before the move assignment releases the old ones, so an item that
// both records share is not destroyed in between.
CPartyMember& CPartyMember::operator=(const CPartyMember& other) {
    if (this != &other) {
        CPartyMember copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The references change hands without touching any count. The source's lists are left empty, so
// its destructor gives nothing back.
CPartyMember::CPartyMember(CPartyMember&& other) noexcept
    : name(std::move(other.name)), objectName(std::move(other.objectName)), figureName(std::move(other.figureName)),
      modelName2(std::move(other.modelName2)), modelName3(std::move(other.modelName3)),
      prototypeName(std::move(other.prototypeName)), voicePrototypeName(std::move(other.voicePrototypeName)),
      unitKey(other.unitKey), stats(other.stats), prototypeFactors(other.prototypeFactors),
      weapons(std::exchange(other.weapons, {})), quickItems(std::exchange(other.quickItems, {})),
      armor(std::exchange(other.armor, {})), spellItems(std::exchange(other.spellItems, {})), pose(other.pose),
      weaponChoice(other.weaponChoice), selected(other.selected), leaderKey(other.leaderKey),
      playerSetting(other.playerSetting) {}

CPartyMember& CPartyMember::operator=(CPartyMember&& other) noexcept {
    if (this == &other)
        return *this;
    // The old items have to be released before the lists are overwritten, as assigning a vector of
    // raw pointers gives no references back. The self test above keeps a record from dropping its
    // own items here.
    ReleaseItems();
    name = std::move(other.name);
    objectName = std::move(other.objectName);
    figureName = std::move(other.figureName);
    modelName2 = std::move(other.modelName2);
    modelName3 = std::move(other.modelName3);
    prototypeName = std::move(other.prototypeName);
    voicePrototypeName = std::move(other.voicePrototypeName);
    unitKey = other.unitKey;
    stats = other.stats;
    prototypeFactors = other.prototypeFactors;
    weapons = std::exchange(other.weapons, {});
    quickItems = std::exchange(other.quickItems, {});
    armor = std::exchange(other.armor, {});
    spellItems = std::exchange(other.spellItems, {});
    pose = other.pose;
    weaponChoice = other.weaponChoice;
    selected = other.selected;
    leaderKey = other.leaderKey;
    playerSetting = other.playerSetting;
    return *this;
}

CPartyMember::~CPartyMember() {
    ReleaseItems();
}

void CPartyMember::ReleaseItems() {
    ReleaseList(weapons);
    ReleaseList(quickItems);
    ReleaseList(armor);
    ReleaseList(spellItems);
}

CItem* CPartyMember::AddWeapon(CItem* item) {
    return AppendCopy(weapons, item);
}
CItem* CPartyMember::AddQuickItem(CItem* item) {
    return AppendCopy(quickItems, item);
}
CItem* CPartyMember::AddArmor(CItem* item) {
    return AppendCopy(armor, item);
}
CItem* CPartyMember::AddSpellItem(CItem* item) {
    return AppendCopy(spellItems, item);
}

void CPartyMember::RemoveWeapon(CItem* item) {
    RemoveFrom(weapons, item);
}
void CPartyMember::RemoveQuickItem(CItem* item) {
    RemoveFrom(quickItems, item);
}
void CPartyMember::RemoveArmor(CItem* item) {
    RemoveFrom(armor, item);
}
void CPartyMember::RemoveSpellItem(CItem* item) {
    RemoveFrom(spellItems, item);
}

// Unlike the Add methods, which copy inside the item's own manager, this makes the copies in the
// destination party. An entry that cannot be copied becomes null rather than being left out, so
// the list lengths and positions match the source.
void CPartyMember::CopyItemsFrom(const CPartyMember& source, CParty& destination) {
    // Built aside first: the source may be this very record.
    const auto copyList = [&destination](const ItemList& from) {
        ItemList to;
        to.reserve(from.size());
        for (CItem* item : from) {
            CItem* copy = item ? destination.CreateObjectFromPackedId(item) : nullptr;
            if (copy) {
                copy->count = item->count;
                Hold(copy);
            }
            to.push_back(copy);
        }
        return to;
    };
    ItemList newWeapons = copyList(source.weapons);
    ItemList newQuickItems = copyList(source.quickItems);
    ItemList newArmor = copyList(source.armor);
    ItemList newSpellItems = copyList(source.spellItems);
    // The old items go only after all four new lists exist; the moves below would otherwise drop
    // their pointers without giving the references back.
    ReleaseItems();
    weapons = std::move(newWeapons);
    quickItems = std::move(newQuickItems);
    armor = std::move(newArmor);
    spellItems = std::move(newSpellItems);
}

float CPartyMember::GetEncumbrance() const {
    float total = 0.0f;
    for (const ItemList* list : {&weapons, &quickItems, &spellItems, &armor})
        for (const CItem* item : *list)
            if (item)
                total += item->weight;
    return total;
}

// The order here must match Read. Every field is written without looking at a version, so the data
// has to be read back at version 107 or later for all of it to be consumed.
void CPartyMember::Write(CStream& stream) const {
    WriteText(stream, name);
    WriteText(stream, figureName);
    WriteText(stream, modelName2);
    WriteText(stream, modelName3);
    WriteText(stream, prototypeName);
    stream.WriteInt32(unitKey);
    stats.Write(stream);
    for (float factor : prototypeFactors)
        stream.WriteFloat(factor);
    WriteList(stream, weapons);
    WriteList(stream, quickItems);
    WriteList(stream, armor);
    WriteList(stream, spellItems);
    WriteText(stream, objectName);
    stream.WriteInt32(pose);
    stream.WriteInt32(weaponChoice);
    stream.WriteUInt8(selected);
    stream.WriteInt32(leaderKey);
    stream.WriteInt32(playerSetting);
    WriteText(stream, voicePrototypeName);
}

bool CPartyMember::Read(CStream& stream, const CItemManager& items) {
    // ReadList appends, so the lists must be empty before reading. The defaults set next stand for
    // fields that older data lacks. On failure the record stays partly filled, and the destructor
    // still gives back whatever items were read.
    ReleaseItems();
    pose = kDefaultPose;
    weaponChoice = 0;
    selected = 0;
    leaderKey = kNoLeader;
    playerSetting = kDefaultPlayerSetting;

    name = CStream::ReadString(stream);
    figureName = CStream::ReadString(stream);
    modelName2 = CStream::ReadString(stream);
    modelName3 = CStream::ReadString(stream);
    prototypeName = CStream::ReadString(stream);
    // Data older than version 107 has no voice prototype, so this value remains in place for it.
    voicePrototypeName = prototypeName;
    unitKey = stream.ReadInt32();
    stats.Read(stream);
    for (float& factor : prototypeFactors)
        factor = stream.ReadFloat();
    if (!stream.good)
        return false;
    for (ItemList* list : {&weapons, &quickItems, &armor, &spellItems})
        if (!ReadList(stream, items, *list))
            return false;
    objectName = CStream::ReadString(stream);

    const int32_t version = stream.dataVersion;
    // Fields were added at the end, each behind its own version. Data of version 95, for instance,
    // supplies the pose, weapon choice, selection and leader key, while the player setting stays
    // 1.
    if (version >= kPoseVersion) {
        pose = stream.ReadInt32();
        weaponChoice = stream.ReadInt32();
        selected = stream.ReadUInt8();
    }
    if (version >= kLeaderVersion)
        leaderKey = stream.ReadInt32();
    if (version >= kPlayerSettingVersion)
        playerSetting = stream.ReadInt32();
    if (version >= kVoiceVersion)
        voicePrototypeName = CStream::ReadString(stream);
    return stream.good != 0;
}

// Besides the characteristics, the fixed part is 6 + 4 + 12 + 16 = 38 bytes. At version 107 the
// later fields add 9 + 4 + 4 + 1, which makes 56. A new field in Write and Read needs its smallest
// size added here.
int64_t CPartyMember::GetMinimumSize(int32_t dataVersion) {
    // Six strings of at least their zero byte, the key, the factors and four list counts.
    int64_t size = 6 + 4 + CUnitStats::GetSavedSize(dataVersion) + 12 + 4 * 4;
    if (dataVersion >= kPoseVersion)
        size += 4 + 4 + 1;
    if (dataVersion >= kLeaderVersion)
        size += 4;
    if (dataVersion >= kPlayerSettingVersion)
        size += 4;
    if (dataVersion >= kVoiceVersion)
        size += 1;
    return size;
}
