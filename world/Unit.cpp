/*
 * Keeps the state a unit shares between server and client: items, relations, posture, action,
 * motion and packed stats. Setters change a field and mark its update channel; WriteUpdate then
 * sends the selected channels, and ReadUpdate applies them at the receiving end and tells the
 * companion what changed. Write and Read carry the longer saved state, in which items and
 * prototypes are stored by key and by name. Work that differs between server and client is passed
 * to unitSpecific, a counted companion that may be absent, so calls to it are guarded by a null
 * check. Slots and the backpack hold one reference per entry, and some methods hand that reference
 * to their caller.
 */
#include "world/Unit.h"

#include "ai/AIMap.h"
#include "ai/AIParams.h"
#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "core/AsciiCase.h"
#include "core/ByteReader.h"
#include "core/IsaacRandom.h"
#include "core/Math.h"
#include "core/NamedValues.h"
#include "core/Trace.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "models/Figure.h"
#include "net/DeltaStream.h"
#include "net/Stream.h"
#include "rules/UnitDatabase.h"
#include "server/Player.h"
#include "server/PlayerManager.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectSpecific.h"
#include "world/UnitSpecific.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Death animations; their second flag word says where the body lies.
constexpr uint32_t kDeathRateClass = 7;
// Byte offset of that word inside an animation record; GetPosition loads four bytes from here.
constexpr size_t kSecondFlagWordOffset = 24;
// The pass class whose tiles may hold a body on the server.
constexpr int32_t kBodyPassClass = 3;
// Factory kind of humanoids (heroes and people).
constexpr ETypeID kHumanoidKind = 50;
// The rate class of posture changes, whose rate humanoids take from the AI rules.
constexpr uint32_t kTransitionRateClass = 9;

// Effect kind that forbids casting (silence of the spell code).
constexpr uint8_t kNoCastEffect = 32;

// Bytes of the packed stats that the motion rules read.
constexpr int kMovementTypeByte = 15;
constexpr int kRunSpeedByte = 16;
constexpr int kStandSpeedByte = 17;
constexpr int kCrawlSpeedByte = 18;
constexpr int kLieSpeedByte = 19;
constexpr int kSpeedByte = 20;

// The length is one more than the text so that the terminating NUL is written too; an empty string
// still takes one byte.
void WriteCString(CStream& stream, const std::string& text) {
    stream.Write(text.c_str(), static_cast<int32_t>(text.size()) + 1);
}

// Sign-extends the low `bits` bits of a value.
int32_t SignExtend(uint32_t value, int bits) {
    const uint32_t mask = (1u << bits) - 1u;
    const uint32_t sign = 1u << (bits - 1);
    value &= mask;
    // Flipping the sign bit and subtracting it maps the upper half of the range to negatives. With
    // 3 bits, 7 gives (7 ^ 4) - 4 = -1 and 3 gives (3 ^ 4) - 4 = 3. With 1 bit, a set bit gives
    // -1.
    return static_cast<int32_t>((value ^ sign)) - static_cast<int32_t>(sign);
}

// An empty slot is reported as -1, the value the equipment channel and the companion receive for
// it.
int32_t TypeIdOf(const CItem* item) {
    return item ? item->savedValue : -1;
}

// A zero maximum gives 0 instead of a division by zero, as happens while the stats are still
// cleared.
float RatioOf(int16_t value, int16_t maximum) {
    return maximum != 0 ? static_cast<float>(value) / static_cast<float>(maximum) : 0.0f;
}

} // namespace

// ---- Life cycle --------------------------------------------------------------

CUnit::CUnit() {
    Reset();
    SetUpdateChannelCount(kChannelCount);
}

// The links go first, because SetPlayer and DropLinks still call the companion, which the second
// step lets go.
CUnit::~CUnit() {
    DropLinks();
    ReleaseUnitSpecific();
}

// Both pointers are cut before the release, so code that runs during it can no longer get from the
// unit to the companion or back.
void CUnit::ReleaseUnitSpecific() {
    if (!unitSpecific)
        return;
    CUnitSpecific* companion = unitSpecific;
    unitSpecific = nullptr;
    companion->unit = nullptr;
    companion->Release();
}

// Reset empties the slots and the player pointer without releasing anything, so Create expects a
// unit that holds neither items nor a player, or one that has been through Destroy.
int CUnit::Create() {
    CMapObject::Create();
    Reset();
    SetUpdateChannelCount(kChannelCount);
    return 1;
}

// DropLinks must come before Reset: Reset overwrites the item and player pointers, and their
// references could not be given back afterwards.
void CUnit::Destroy() {
    DropLinks();
    CMapObject::Destroy();
    Reset();
}

// The player is left while the companion is still attached, so the companion hears of it through
// OnPlayerChanged before it drops its own links.
void CUnit::DropLinks() {
    SetPlayer(nullptr);
    if (unitSpecific)
        unitSpecific->DropLinks();
    ReleaseAllItemsQuietly();
}

void CUnit::Reset() {
    unitName.clear();
    soundPrototype = -1;
    heightOffset = 0.0f;
    passClass = 3;
    radius = 0.75f;
    clearance = 0.5f;
    // Raised rather than set back, so a number noted before the reset does not match the one after
    // it. The relation setters, Read and ReadUpdate raise it as well.
    ++standingsEpoch;
    hostileMask = 0;
    relationMask = 0xFFFFFFFFu;
    playerNumber = 0;
    ReleaseUnitSpecific();
    action = 0xFF;
    actionVariant = 0xFF;
    actionFlags = 0;
    actionTime = 0;
    // Assigned directly, without RemoveUnit: leaving the player's unit list is the job of
    // SetPlayer, which DropLinks has called by then.
    player = nullptr;
    timelineMode = 0;
    shiftFlag = 0;
    posture = 2;
    desiredPosture = 2;
    previousWeaponSlot = -1;
    weaponSlot = -1;
    deadFlag = 0;
    movingFlag = 0;
    motionPath.Clear();
    moveOrder.Clear();
    stats.Clear();
    // Slots are emptied without releasing: DropLinks has let go already.
    weapons.fill(nullptr);
    quickItems.fill(nullptr);
    spellItems.fill(nullptr);
    armor.fill(nullptr);
    backpack.clear();
    backpack.shrink_to_fit();
    if (updateBlock)
        updateBlock->Reset();
    playerSetting = 1;
}

void CUnit::ReleaseSlot(CItem*& slot) {
    ReleaseAndClear(slot);
}

// Releases everything without marking a channel or calling the companion. It serves teardown and
// Read, where RemoveAllItems would announce a change in the middle of the work.
void CUnit::ReleaseAllItemsQuietly() {
    for (CItem*& item : weapons)
        ReleaseSlot(item);
    for (CItem*& item : quickItems)
        ReleaseSlot(item);
    for (CItem*& item : spellItems)
        ReleaseSlot(item);
    for (CItem*& item : armor)
        ReleaseSlot(item);
    // The backpack is swapped into a local list first, so a release that reaches this unit again
    // finds it empty and the loop runs over a list nobody else can change.
    std::vector<CItem*> carried;
    carried.swap(backpack);
    for (CItem* item : carried)
        if (item)
            item->Release();
}

// The companion's step runs before the map object's. The result is 1 whatever either of them
// answers.
int CUnit::Segment() {
    if (unitSpecific)
        unitSpecific->Segment();
    CMapObject::Segment();
    return 1;
}

void CUnit::AttachSpecific(CBaseObject* companion) {
    if (!companion || companion->GetKind() != CUnitSpecific::kKind) {
        CMapObject::AttachSpecific(companion);
        return;
    }
    // The kind code alone does not prove the type, so the cast is checked. The companion already
    // attached is ignored, which keeps it from being counted twice.
    auto* unitCompanion = dynamic_cast<CUnitSpecific*>(companion);
    if (!unitCompanion || unitCompanion == unitSpecific)
        return;
    // The new companion is counted before the old one is released, so it cannot be lost if the old
    // one held a reference on it.
    ++unitCompanion->refCount;
    ReleaseUnitSpecific();
    unitSpecific = unitCompanion;
    unitSpecific->unit = this;
}

// A unit without a companion answers false, and the item getters then read its own slots.
bool CUnit::IsClientWorld() const {
    return unitSpecific && unitSpecific->IsClientHalf();
}

// ---- Relations and player --------------------------------------------------

void CUnit::SetPlayer(CPlayer* newPlayer) {
    // Setting the same player again neither touches the unit lists nor marks the channel. It also
    // ends a nested call made with the player already in place.
    if (newPlayer == player)
        return;
    // The new player is in place before the old one lets go, so a release
    // that reaches this unit again finds nothing left to undo.
    CPlayer* old = player;
    player = newPlayer;
    ++standingsEpoch;
    if (newPlayer)
        newPlayer->AddUnit(this);
    if (old)
        old->RemoveUnit(this);
    SetChanged(ChannelRelations);
    if (unitSpecific)
        unitSpecific->OnPlayerChanged(newPlayer);
}

// The number is stored unchecked. IsHostileTo reduces it modulo 32, while Read and ReadUpdate
// refuse numbers from kMaxPlayers up.
void CUnit::SetPlayerNumber(int32_t n) {
    playerNumber = n;
    ++standingsEpoch;
    flags |= FlagRelationsChanged;
    if (unitSpecific)
        SetChanged(ChannelRelations);
}

// Adds bits and leaves the others set. When the bits were there already nothing is marked, so
// repeated calls cause no traffic. The companion's OnHostileMaskChanged is not called here, unlike
// in SetHostileMask.
void CUnit::AddHostileMask(uint32_t bits) {
    const uint32_t before = hostileMask;
    hostileMask |= bits;
    if (hostileMask != before) {
        ++standingsEpoch;
        flags |= FlagRelationsChanged;
        SetChanged(ChannelRelations);
    }
}

// Replaces the whole mask, so bits added earlier by AddHostileMask are lost unless the caller
// includes them. The change is reported even when the mask is the same.
void CUnit::SetHostileMask(uint32_t mask) {
    hostileMask = mask;
    ++standingsEpoch;
    if (unitSpecific)
        unitSpecific->OnHostileMaskChanged(mask);
    flags |= FlagRelationsChanged;
    SetChanged(ChannelRelations);
}

// This mask filters hostileMask and is not sent by itself: WriteUpdate sends the two masks
// combined, so a change here has to mark the relations channel.
void CUnit::SetRelationMask(uint32_t mask) {
    relationMask = mask;
    ++standingsEpoch;
    SetChanged(ChannelRelations);
}

// A one-way question: it reads this unit's masks and only the number of the other. For player
// number 5 the bit is 0x20; with hostileMask 0x21 the answer is 1 under a full relationMask, but 0
// under a relationMask of 0x01.
int CUnit::IsHostileTo(const CUnit& other) const {
    const uint32_t bit = 1u << (static_cast<uint32_t>(other.playerNumber) % 32u);
    return (hostileMask & relationMask & bit) != 0 ? 1 : 0;
}

// ---- State setters -----------------------------------------------------------

void CUnit::SetActionState(uint8_t newAction, uint8_t variant, int32_t time, uint8_t newFlags) {
    action = newAction;
    actionVariant = variant;
    actionTime = time;
    actionFlags = newFlags;
    // Marked even when the values are the same as before, so starting the same action again counts
    // as a change.
    SetChanged(ChannelAction);
}

// PackStateByte keeps three signed bits of this value, so only -4 to 3 reach the other side
// unchanged. The same range holds for the shift flag.
void CUnit::SetTimelineMode(int32_t v) {
    if (timelineMode == v)
        return;
    timelineMode = v;
    SetChanged(ChannelStateByte);
}

void CUnit::SetShiftFlag(int32_t v) {
    if (shiftFlag == v)
        return;
    shiftFlag = v;
    SetChanged(ChannelStateByte);
}

// The weapon slot travels in the same channel, so marking it sends the slot as well.
void CUnit::SetPostures(int32_t newPosture, int32_t newDesiredPosture) {
    posture = newPosture;
    desiredPosture = newDesiredPosture;
    SetChanged(ChannelPostures);
}

void CUnit::SetPlayerSetting(int32_t v) {
    playerSetting = v;
    SetChanged(ChannelPlayerSetting);
}

// Hides the piece from the receiving side only: WriteUpdate sends -1 in place of the first armour
// id, while the item stays in its slot here.
void CUnit::SetFirstArmorVisible(bool visible) {
    if (visible)
        flags &= ~FlagFirstArmorHidden;
    else
        flags |= FlagFirstArmorHidden;
    SetChanged(ChannelEquipment);
}

// Has to run after a change to the posture or to the speed bytes in the stats, since the path
// keeps the speeds it was last built with.
void CUnit::UpdateMotion() {
    float a = 0.0f;
    float b = 0.0f;
    GetMotionSpeeds(a, b);
    SetMotionSpeeds(a, b);
    SetChanged(ChannelMotion);
}

void CUnit::SetMotionSpeeds(float a, float b) {
    // Without a server half (a client) the order is the one channel 10 brought.
    if (unitSpecific)
        unitSpecific->CopyMoveOrder(moveOrder);
    moveOrder.ForgetTarget(key);
    // Both speeds are put into the path before Build, which lays the path out anew for the current
    // order.
    motionPath.moveSpeed = a;
    motionPath.ownTurnRate = b;
    motionPath.Build(moveOrder);
    if (unitSpecific)
        unitSpecific->OnMotionChanged();
}

// Bits 0 to 2 hold the timeline mode, 3 to 5 the shift flag, 6 dead and 7 moving. Mode 1, shift
// -1, alive and moving give 1 + 56 + 128 = 185. The masks keep a negative value from spilling into
// its neighbours.
uint8_t CUnit::PackStateByte() const {
    uint32_t packed = static_cast<uint32_t>(timelineMode) & 0x7u;
    packed |= (static_cast<uint32_t>(shiftFlag) & 0x7u) << 3;
    packed |= (static_cast<uint32_t>(deadFlag) & 0x1u) << 6;
    packed |= (static_cast<uint32_t>(movingFlag) & 0x1u) << 7;
    return static_cast<uint8_t>(packed);
}

// The reverse of PackStateByte. One-bit fields are sign-extended as well, so a set dead or moving
// flag arrives as -1, not 1; test these flags against zero. From 185 come mode 1, shift -1, dead 0
// and moving -1.
void CUnit::UnpackStateByte(uint8_t packed) {
    timelineMode = SignExtend(packed, 3);
    shiftFlag = SignExtend(packed >> 3, 3);
    SetDead(SignExtend(packed >> 6, 1));
    movingFlag = SignExtend(packed >> 7, 1);
}

void CUnit::SetHeld(bool held) {
    if (held)
        flags |= FlagHeld;
    else
        flags &= ~FlagHeld;
}

// ---- Items -----------------------------------------------------------------

template <size_t N> int CUnit::AddToSlots(std::array<CItem*, N>& slots, CItem* item) {
    // A null item answers 0 and an item already in the row answers 1, whichever slot it is in. The
    // result is a slot number only for an item that was newly stored; a full row gives -1 and
    // takes no reference.
    if (!item)
        return 0;
    // The whole row is searched first: an item held behind an empty slot
    // must not be stored a second time.
    if (std::find(slots.begin(), slots.end(), item) != slots.end())
        return 1;
    for (size_t i = 0; i < N; ++i) {
        if (!slots[i]) {
            // The slot takes a reference of its own, so the caller keeps and must still release
            // the one it had.
            ++item->refCount;
            slots[i] = item;
            SetChanged(ChannelEquipment);
            return static_cast<int>(i);
        }
    }
    return -1;
}

int CUnit::AddWeapon(CItem* item) {
    return AddToSlots(weapons, item);
}

int CUnit::AddQuickItem(CItem* item) {
    return AddToSlots(quickItems, item);
}

int CUnit::AddSpellItem(CItem* item) {
    return AddToSlots(spellItems, item);
}

// Leaves a gap: later weapons keep their slots and weaponSlot is not touched. DropBrokenItems, in
// contrast, closes the row up.
void CUnit::RemoveWeapon(int32_t slot) {
    if (slot < 0 || slot >= kWeaponSlots)
        return;
    ReleaseSlot(weapons[static_cast<size_t>(slot)]);
    SetChanged(ChannelEquipment);
}

void CUnit::RemoveQuickItem(int32_t slot) {
    if (slot < 0 || slot >= kQuickSlots)
        return;
    ReleaseSlot(quickItems[static_cast<size_t>(slot)]);
    SetChanged(ChannelEquipment);
}

// Null can mean that the piece was refused, that it was already worn, or that the position was
// empty, so a caller that must know has to look at the slot. Condition is rounded to the nearest
// whole number first: 0.6 counts as 1 and may be worn, 0.4 counts as 0 and may not.
CItem* CUnit::EquipArmor(CItem* item) {
    if (!item || std::nearbyint(item->wear.condition) < 1.0f)
        return nullptr;
    const int32_t position = item->GetArmorPosition();
    if (position < 0 || position >= kArmorPositions)
        return nullptr;
    CItem*& slot = armor[static_cast<size_t>(position)];
    CItem* previous = slot;
    if (previous == item)
        return nullptr;
    // The new piece is counted before it goes into the slot; the caller's own reference is left
    // alone.
    ++item->refCount;
    slot = item;
    if (unitSpecific)
        unitSpecific->OnArmorChanged(position, item);
    SetChanged(ChannelEquipment);
    // The slot's reference on the previous piece goes to the caller.
    return previous;
}

// The slot's reference goes to the caller, who has to release it or store it. An empty position
// gives null, yet the companion is still told and both channels are still marked.
CItem* CUnit::UnequipArmor(int32_t position) {
    if (position < 0 || position >= kArmorPositions)
        return nullptr;
    CItem* previous = armor[static_cast<size_t>(position)];
    armor[static_cast<size_t>(position)] = nullptr;
    if (unitSpecific)
        unitSpecific->OnArmorChanged(position, nullptr);
    SetChanged(ChannelEquipment);
    SetChanged(ChannelStats);
    return previous;
}

CItem* CUnit::GetArmor(int32_t position) const {
    if (position < 0 || position >= kArmorPositions)
        return nullptr;
    return armor[static_cast<size_t>(position)];
}

// A client's unit carries no items of its own: what it holds is listed in
// its player's party record, which the server keeps up to date.
const CPartyMember* CUnit::GetClientPartyRecord() const {
    return player ? player->party.FindMember(GetKey()) : nullptr;
}

namespace {

// A negative index turns into a huge unsigned number and fails the size test, so it gives null
// just like an index past the end of the list.
CItem* EntryOf(const std::vector<CItem*>& list, int32_t index) {
    return static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : nullptr;
}

} // namespace

// In a client world the answer comes from the party record, so a unit without a player or without
// a record there has no weapon. The item is borrowed: no reference is added.
CItem* CUnit::GetWeapon(int32_t slot) const {
    if (slot < 0 || slot >= kWeaponSlots)
        return nullptr;
    if (IsClientWorld()) {
        const CPartyMember* record = GetClientPartyRecord();
        return record ? EntryOf(record->weapons, slot) : nullptr;
    }
    return weapons[static_cast<size_t>(slot)];
}

CItem* CUnit::GetQuickItem(int32_t slot) const {
    if (slot < 0 || slot >= kQuickSlots)
        return nullptr;
    if (IsClientWorld()) {
        const CPartyMember* record = GetClientPartyRecord();
        CItem* item = record ? EntryOf(record->quickItems, slot) : nullptr;
        // A record entry whose count has run out is treated as an empty slot.
        return item && item->count > 0 ? item : nullptr;
    }
    return quickItems[static_cast<size_t>(slot)];
}

CItem* CUnit::GetSpellItem(int32_t slot) const {
    if (slot < 0 || slot >= kSpellSlots)
        return nullptr;
    if (IsClientWorld()) {
        const CPartyMember* record = GetClientPartyRecord();
        return record ? EntryOf(record->spellItems, slot) : nullptr;
    }
    return spellItems[static_cast<size_t>(slot)];
}

// Takes one running number over the four rows in the order weapons, quick items, spells, armour,
// the order in which Write stores the keys. It reads the unit's own rows even in a client world.
// Weapons are indexed without subtracting an offset, which relies on their first slot number being
// 0.
CItem* CUnit::GetItemInSlot(int32_t slot) const {
    if (slot < UnitSlotWeaponFirst || slot >= UnitSlotCount)
        return nullptr;
    if (slot < UnitSlotQuickFirst)
        return weapons[static_cast<size_t>(slot)];
    if (slot < UnitSlotSpellFirst)
        return quickItems[static_cast<size_t>(slot - UnitSlotQuickFirst)];
    if (slot < UnitSlotArmorFirst)
        return spellItems[static_cast<size_t>(slot - UnitSlotSpellFirst)];
    return armor[static_cast<size_t>(slot - UnitSlotArmorFirst)];
}

void CUnit::AddBackpackItem(CItem* item) {
    if (!item)
        return;
    // Grows by an eighth of the size, but by at least 4 and at most 1024 places: a full list of 80
    // grows by 10, one of 16 by 4 and one of 10000 by 1024.
    if (backpack.size() == backpack.capacity()) {
        const size_t step = std::max<size_t>(4, std::min<size_t>(1024, backpack.size() / 8));
        backpack.reserve(backpack.size() + step);
    }
    // Duplicates are not looked for, unlike in AddToSlots: adding the same item twice makes two
    // entries with one reference each.
    ++item->refCount;
    backpack.push_back(item);
    SetChanged(ChannelEquipment);
}

void CUnit::RemoveBackpackItem(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= backpack.size())
        return;
    CItem* item = backpack[static_cast<size_t>(index)];
    // The entry leaves the list before the release, so the list does not hold a pointer to an item
    // that may be gone.
    backpack.erase(backpack.begin() + index);
    if (item)
        item->Release();
}

// The draw is random only when the backpack is empty; otherwise the first backpack entry is taken.
// Weapons, spells and armour are left alone. The reference moves to the caller, and null means
// there was nothing to take.
CItem* CUnit::TakeRandomItem() {
    CItem* taken = nullptr;
    if (!backpack.empty()) {
        taken = backpack.front();
        backpack.erase(backpack.begin());
    } else {
        std::vector<size_t> filled;
        for (size_t i = 0; i < quickItems.size(); ++i)
            if (quickItems[i])
                filled.push_back(i);
        if (filled.empty())
            return nullptr;
        // The draw is made over the filled slots alone, so it cannot land on an empty one, and the
        // test above rules out a division by zero. With two slots filled, a draw of 7 gives index
        // 1, the second of them.
        const size_t pick = filled[GetIsaacRandom().Next() % filled.size()];
        taken = quickItems[pick];
        quickItems[pick] = nullptr;
    }
    SetChanged(ChannelEquipment);
    return taken;
}

// Unlike ReleaseAllItemsQuietly this reports the change: the companion is told of each armour
// position and the channels are marked. ReadUpdate calls it before it takes over a new equipment
// list.
void CUnit::RemoveAllItems() {
    for (CItem*& item : weapons)
        ReleaseSlot(item);
    for (int32_t position = 0; position < kArmorPositions; ++position) {
        ReleaseSlot(armor[static_cast<size_t>(position)]);
        if (unitSpecific)
            unitSpecific->OnArmorChanged(position, nullptr);
        SetChanged(ChannelEquipment);
        SetChanged(ChannelStats);
    }
    if (unitSpecific)
        unitSpecific->ClearAllArmor();
    for (CItem*& item : quickItems)
        ReleaseSlot(item);
    for (CItem*& item : spellItems)
        ReleaseSlot(item);
    SetChanged(ChannelEquipment);
    // Emptied before the releases, for the same reason as in ReleaseAllItemsQuietly.
    std::vector<CItem*> carried;
    carried.swap(backpack);
    for (CItem* item : carried)
        if (item)
            item->Release();
}

// Needs a player, since the broken items are handed over to it; without one they stay in their
// slots.
void CUnit::DropBrokenItems() {
    if (!player)
        return;
    std::vector<CBaseObject*> removed;
    for (int32_t position = 0; position < kArmorPositions; ++position) {
        CItem*& slot = armor[static_cast<size_t>(position)];
        // Uses the same rounding as EquipArmor, so a piece at 0.4 goes and one at 0.6 stays. The
        // slot's reference is not released here but moves with the pointer into the list.
        if (slot && std::nearbyint(slot->wear.condition) <= 0.0f) {
            removed.push_back(slot);
            slot = nullptr;
            if (unitSpecific)
                unitSpecific->OnArmorChanged(position, nullptr);
            SetChanged(ChannelEquipment);
            SetChanged(ChannelStats);
        }
    }
    bool weaponRemoved = false;
    // Runs from the last slot to the first because a removal moves later weapons down by one.
    // Those have been tested already, so none is skipped, and the slot number reported to the
    // player is still the one the weapon had at the start. With A, B and C in a row and the last
    // two broken, C goes first, then B.
    for (int32_t slotIndex = kWeaponSlots - 1; slotIndex >= 0; --slotIndex) {
        CItem* item = weapons[static_cast<size_t>(slotIndex)];
        if (!item || std::nearbyint(item->wear.condition) > 0.0f)
            continue;
        player->ReportBrokenWeapon(key, slotIndex);
        removed.push_back(item);
        for (int32_t i = slotIndex; i + 1 < kWeaponSlots; ++i)
            weapons[static_cast<size_t>(i)] = weapons[static_cast<size_t>(i + 1)];
        weapons[kWeaponSlots - 1] = nullptr;
        // The postures channel carries the selected weapon slot, which may point at another weapon
        // after the row has closed up.
        SetChanged(ChannelPostures);
        weaponRemoved = true;
    }
    // Done once after the loop, when the row has its final order, so that no selection refers to a
    // weapon that has moved.
    if (weaponRemoved && unitSpecific)
        unitSpecific->SelectWeapon(-1);
    if (!removed.empty())
        player->GiveItems(removed);
    SetChanged(ChannelEquipment);
}

// Weapons come first and armour follows from index kWeaponSlots. The equipment channel and
// SetEquipmentIds rely on this layout, and the two row lengths together must not exceed 11.
void CUnit::GetItemTypeIds(int32_t out[11]) const {
    for (int32_t i = 0; i < kWeaponSlots; ++i)
        out[i] = TypeIdOf(weapons[static_cast<size_t>(i)]);
    for (int32_t i = 0; i < kArmorPositions; ++i)
        out[kWeaponSlots + i] = TypeIdOf(armor[static_cast<size_t>(i)]);
}

void CUnit::RefreshEquipment() {
    if (!unitSpecific)
        return;
    int32_t ids[11];
    GetItemTypeIds(ids);
    // The armour ids are the first argument and the weapon ids the second, the opposite of their
    // order in the array.
    unitSpecific->SetEquipmentIds(ids + kWeaponSlots, ids);
}

// Each item counts its value 9, the value its prototype gives equipment.
float CUnit::GetEquipmentValue() const {
    // The backpack is left out: only what sits in a slot counts.
    float total = 0.0f;
    for (const CItem* item : weapons)
        total += item ? item->value9 : 0.0f;
    for (const CItem* item : quickItems)
        total += item ? item->value9 : 0.0f;
    for (const CItem* item : spellItems)
        total += item ? item->value9 : 0.0f;
    for (const CItem* item : armor)
        total += item ? item->value9 : 0.0f;
    return total;
}

// Both lists are emptied first, so earlier contents are lost. The order is weapons, armour, quick
// items, spells, backpack, which differs from the slot numbering of GetItemInSlot.
void CUnit::CollectItems(std::vector<CItem*>& items, std::vector<CSpell*>& spells) const {
    items.clear();
    spells.clear();
    for (CItem* item : weapons)
        AppendItemWithSpell(items, spells, item);
    for (CItem* item : armor)
        AppendItemWithSpell(items, spells, item);
    for (CItem* item : quickItems)
        AppendItemWithSpell(items, spells, item);
    for (CItem* item : spellItems)
        AppendItemWithSpell(items, spells, item);
    for (CItem* item : backpack)
        AppendItemWithSpell(items, spells, item);
}

// ---- Rules queries -----------------------------------------------------------

int CUnit::CheckSpellCast(int32_t slot) const {
    // Answers 0 when the cast is possible, 1 for too little mana, 3 for a bad slot or no spell,
    // and 4 while a no-cast effect lasts. The effect is tested before the slot's contents, so a
    // silenced unit gets 4 even for an empty slot.
    if (slot >= kSpellSlots || slot < 0)
        return 3;
    if (HasSpellEffect(kNoCastEffect))
        return 4;
    const CItem* item = GetSpellItem(slot);
    const CSpell* spell = item ? item->GetSpell() : nullptr;
    if (!spell)
        return 3;
    // Exactly enough mana will do. With 10 mana, a cost of 8 passes at a factor of 1.25 (10
    // needed) and fails at 1.5 (12 needed).
    if (static_cast<float>(vitals.mana) < spell->manaCost * stats.GetManaCostFactor())
        return 1;
    return 0;
}

// Uses the codes of CheckSpellCast: 0 usable, 1 too little charge, 3 not usable at all. A charged
// item needs a spell and at least that spell's mana cost in charge; a scroll is not tested for
// either.
int CUnit::CheckQuickItemUse(int32_t slot) const {
    const CItem* item = GetQuickItem(slot);
    if (!item || item->GetClassId() != EClassId::ItemQuick)
        return 3;
    const int32_t subtype = item->GetSubtype();
    if (subtype != SQuickItemPrototype::kChargedSubtype && subtype != SQuickItemPrototype::kScrollSubtype)
        return 3;
    const CSpell* spell = item->GetSpell();
    if (subtype == SQuickItemPrototype::kChargedSubtype && (!spell || item->charge < spell->manaCost))
        return 1;
    return 0;
}

// A unit without a player may chase three times the distance plus 10: 4 gives 22. With
// FlagChaseLimit the distance is capped at 10, so the result is at most 40. Other player units get
// a limit too large to matter in practice.
float CUnit::GetChaseLimit(float d) const {
    if (!player)
        return 3.0f * d + 10.0f;
    if (flags & FlagChaseLimit)
        return 3.0f * std::min(d, 10.0f) + 10.0f;
    return 1000000.0f;
}

// Both ratings are changed in place, so calling this twice on the same numbers applies the factors
// twice.
void CUnit::ApplyDifficultyToAttack(int32_t& attack, int32_t& defence, bool skip) const {
    if (skip)
        return;
    const int32_t level = GetGameSettings().GetDifficultyIndex(CAIParams::kDifficultyLevels);
    // Ratings and factors both come from data files: a product past the
    // integer's range stops at its limit rather than wrapping into nonsense.
    attack = SaturatingCast<int32_t>(static_cast<float>(attack) * GetAIParams().GetAttack(level));
    defence = SaturatingCast<int32_t>(static_cast<float>(defence) * GetAIParams().GetDefence(level));
}

// Units with a name id take their level from the companion, the others from their prototype. A
// unit that lacks the source it needs has level 0.
int32_t CUnit::GetLevel() const {
    if (IsNameId(key))
        return unitSpecific ? unitSpecific->GetConsiderLevel() : 0;
    const SUnitPrototype* prototype = GetPrototype();
    return prototype ? prototype->level : 0;
}

// ---- The view the damage rules work through ---------------------------------

bool CUnit::IsHero() const {
    return IsNameId(key);
}

// The pointer leads into the item itself, so it must not be kept after the item has left the slot.
SItemWear* CUnit::GetArmorWear(int32_t position) {
    CItem* item = GetArmor(position);
    return item ? &item->wear : nullptr;
}

void CUnit::SendAck(int32_t code) {
    if (unitSpecific)
        unitSpecific->SendAck(code);
}

// ---- Prototype and sounds --------------------------------------------------

const SUnitPrototype* CUnit::GetPrototype() const {
    // savedValue is the unit's index in the prototype table; Read sets it again from the saved
    // name.
    return GetUnitDatabase().GetPrototype(savedValue);
}

const SUnitModel* CUnit::GetModelRecord() const {
    const SUnitPrototype* prototype = GetPrototype();
    return prototype ? GetUnitDatabase().GetModelOf(*prototype) : nullptr;
}

void CUnit::SetSoundPrototype(const std::string& prototypeName) {
    soundPrototype = GetUnitDatabase().FindPrototypeIndex(prototypeName);
}

void CUnit::SetSoundPrototype(int32_t index) {
    // An index the database does not know is stored as -1, so later lookups do not depend on a bad
    // number.
    soundPrototype = GetUnitDatabase().GetPrototype(index) ? index : -1;
}

const SUnitPrototype* CUnit::GetSoundPrototype() const {
    return GetUnitDatabase().GetPrototype(soundPrototype);
}

// True when the object's Y axis points back towards this unit within 60 degrees: the axis is
// compared with the direction from the unit to the object, and -0.5 is the cosine of 120 degrees.
// Units without a player and weapons of class 5 or 6 do not qualify.
bool CUnit::IsBehind(const CPositionedObject& object) const {
    if (!player)
        return false;
    const CItem* weapon = GetWeapon(weaponSlot);
    if (weapon && (weapon->GetWeaponClass() == 5 || weapon->GetWeaponClass() == 6))
        return false;
    CVector3 u = CVector3::Subtract(object.localPosition, localPosition);
    const float length = std::sqrt(CVector3::Dot(u, u));
    // Two objects at the same place have no direction between them, and the scaling below would
    // divide by zero.
    if (length <= 0.0f)
        return false;
    u = CVector3::Scale(u, 1.0f / length);
    return CVector3::Dot(object.localOrientation.GetAxisY(), u) < -0.5f;
}

// ---- Geometry and animation ------------------------------------------------

float CUnit::GetSizeSpeedRatio() {
    // Compares the animation speed at the current third morph parameter with that at the base one.
    // A base speed of 0 gives 1, which leaves the rate unchanged.
    const float base = GetAnimationSpeed(baseMorph[2]);
    return base != 0.0f ? GetAnimationSpeed(morphParams[2]) / base : 1.0f;
}

// The first result is the moving speed and the second the turn rate. A speed byte of 51 gives s =
// 2; a posture byte of 255 then gives 2 * 255 * 2 / 255 = 4, and one of 51 gives 0.8. In postures
// 2 and 4 the unit moves at the standing rate but turns at the running rate.
void CUnit::GetMotionSpeeds(float& a, float& b) const {
    const float s = static_cast<float>(stats.bytes[kSpeedByte]) / 25.5f;
    auto rate = [&](int byteIndex) { return s * static_cast<float>(stats.bytes[byteIndex]) * 2.0f / 255.0f; };
    switch (posture) {
    case 0:
        a = b = rate(kLieSpeedByte);
        break;
    case 1:
        a = b = rate(kCrawlSpeedByte);
        break;
    case 2:
    case 4:
        a = rate(kStandSpeedByte);
        b = rate(kRunSpeedByte);
        break;
    case 3:
        a = b = rate(kRunSpeedByte);
        break;
    default:
        a = b = s;
        break;
    }
    // Applies to turning alone, so a and b differ after this even where the switch made them
    // equal.
    b *= GetAIParams().rotateSpeedMult;
}

// The moving speed of GetMotionSpeeds for a posture the unit need not be in. The two use the same
// formula and the same choice of bytes and have to be changed together; an unknown posture gives
// the bare speed in both.
float CUnit::GetPostureSpeed(int32_t p) const {
    const float s = static_cast<float>(stats.bytes[kSpeedByte]) / 25.5f;
    int byteIndex = -1;
    switch (p) {
    case 0:
        byteIndex = kLieSpeedByte;
        break;
    case 1:
        byteIndex = kCrawlSpeedByte;
        break;
    case 2:
    case 4:
        byteIndex = kStandSpeedByte;
        break;
    case 3:
        byteIndex = kRunSpeedByte;
        break;
    default:
        return s;
    }
    return static_cast<float>(stats.bytes[static_cast<size_t>(byteIndex)]) * s * 2.0f / 255.0f;
}

CVector3 CUnit::GetBoxHalfExtents() const {
    // Without a valid box the extents are zero, so the heights and body offsets worked out from
    // them become zero too.
    if (!(bounds.flags & CBoundingVolume::BoxValid))
        return {};
    return {(bounds.boxMax.x - bounds.boxMin.x) * 0.5f, (bounds.boxMax.y - bounds.boxMin.y) * 0.5f,
            (bounds.boxMax.z - bounds.boxMin.z) * 0.5f};
}

float CUnit::GetEyeHeight() const {
    // The eye sits at nine tenths of the box height: a box 2 high has a half extent of 1 and gives
    // 1.8. Posture 1 lowers that to 1.26, and posture 0 or death to 0.36. The result is measured
    // from the ground, not from the world's zero.
    float h = 0.0f;
    if (bounds.flags & CBoundingVolume::BoxValid) {
        h = 1.8f * GetBoxHalfExtents().z;
    } else if (bounds.radius == 0.0f && bounds.centre.z == 0.0f) {
        // No figure has given the unit a body: it looks from its model's centre
        // height rather than from the ground, where every line of sight ends.
        const SUnitModel* model = GetModelRecord();
        h = model ? model->centreHeight : 0.0f;
    } else {
        h = 0.7f * bounds.radius + bounds.centre.z;
    }
    if (posture == 0 || deadFlag)
        h *= 0.2f;
    else if (posture == 1)
        h *= 0.7f;
    return h;
}

float CUnit::GetBoxHeight() const {
    return 2.0f * GetBoxHalfExtents().z;
}

namespace {

// The monster kind whose model "unmosp" measures only half its body in "bd".
constexpr ETypeID kDoubleBodyKind = 51;
constexpr const char* kDoubleBodyModel = "unmosp";

// The box of a body part: its figure's on a client, its skeleton part's where
// only the bounds were loaded (the server).
const CBoundingVolume* FindBodyPart(const CUnit& unit, const std::string& name) {
    if (const CFigure* figure = unit.FindFigure(name))
        return &figure->bounds;
    const int32_t index = unit.FindPartIndex(name);
    return index >= 0 ? &unit.parts[index] : nullptr;
}

} // namespace

// The width is the diagonal of the part's footprint, so it does not depend on how the part is
// turned: 3 by 4 gives 5. The part "bd" is tried first, then "chest"; 0 means that no box is
// known.
float CUnit::GetBodyWidth() const {
    const CBoundingVolume* body = FindBodyPart(*this, "bd");
    if (!body)
        body = FindBodyPart(*this, "chest");
    if (!body || !(body->flags & CBoundingVolume::BoxValid))
        return 0.0f;
    float width = std::hypot(body->boxMax.x - body->boxMin.x, body->boxMax.y - body->boxMin.y);
    // This model's body part spans only half of its body.
    if (kind == kDoubleBodyKind && EqualsNoCase(modelName, kDoubleBodyModel))
        width *= 2.0f;
    return width;
}

// Units of movement type 2 are measured from the surface, with localPosition.z added on a server
// and heightOffset elsewhere. The others use the walk height alone. Without a world the unit's own
// height is all there is to answer with.
float CUnit::GetGroundHeight(float x, float y) {
    CWorld* world = GetWorld();
    if (!world)
        return localPosition.z;
    if (stats.bytes[kMovementTypeByte] == 2)
        return world->GetSurfaceWalkHeight(x, y) + (world->IsServer() ? localPosition.z : heightOffset);
    return world->GetWalkHeight(x, y);
}

// The offset is remembered even when there is no world yet. Among units in a world it matters only
// for movement type 2 outside a server; the rest are put at the walk height.
void CUnit::PlaceOnGround(float dz) {
    heightOffset = dz;
    CWorld* world = GetWorld();
    if (!world)
        return;
    if (stats.bytes[kMovementTypeByte] == 2)
        localPosition.z =
            world->GetSurfaceWalkHeight(localPosition.x, localPosition.y) + (world->IsServer() ? localPosition.z : dz);
    else
        localPosition.z = world->GetWalkHeight(localPosition.x, localPosition.y);
}

// Built on the ground below the unit rather than on its own z, so eye height is not added to a
// height that already lies above the ground.
CVector3 CUnit::GetEffectPoint() {
    const float eye = GetEyeHeight();
    return {localPosition.x, localPosition.y, GetGroundHeight(localPosition.x, localPosition.y) + eye};
}

// On a server, or without a world, this is the unit's position. On a client a humanoid uses its
// "rh3" figure and falls back to the position when that is not found; other kinds use the
// companion's weapon point, turned with the unit, or else the centre of their bounds.
CVector3 CUnit::GetLaunchPoint() {
    CWorld* world = GetWorld();
    if (world && !world->IsServer()) {
        if (kind == 50) {
            if (const CFigure* hand = FindFigureByPrefix("rh3")) {
                CVector3 point;
                GetFigurePosition(point, hand);
                return point;
            }
        } else {
            CVector3 point;
            if (unitSpecific && unitSpecific->GetWeaponPoint(point))
                return CVector3::Add(localPosition, localOrientation.RotateVector(point));
            return CVector3::Add(localPosition, bounds.centre);
        }
    }
    return localPosition;
}

CVector3 CUnit::GetPosition(CVector3& out) {
    out = localPosition;
    if (!deadFlag)
        return out;
    // A body lies along the direction its death animation gives: the code in
    // bits 22..24 of the animation's second flag word, for an animation of
    // rate class 7 only.
    const SAnimationEntry* entry = GetAnimationEntry(action);
    if (!entry || entry->RateClass() != kDeathRateClass)
        return out;
    // A word of 0x00C00000 shifted right by 22 gives 3, which moves the body by half its box along
    // the positive X axis. Codes 0 and 5 to 7 leave it where the unit stood.
    const uint32_t direction = (bytes::LoadU32(entry->record.data() + kSecondFlagWordOffset) >> 22) & 0x7u;
    const CVector3 half = GetBoxHalfExtents();
    CVector3 offset;
    switch (direction) {
    case 1:
        offset = CVector3::Scale(localOrientation.GetAxisY(), -half.y);
        break;
    case 2:
        offset = CVector3::Scale(localOrientation.GetAxisY(), half.y);
        break;
    case 3:
        offset = CVector3::Scale(localOrientation.GetAxisX(), half.x);
        break;
    case 4:
        offset = CVector3::Scale(localOrientation.GetAxisX(), -half.x);
        break;
    default:
        return out;
    }
    const CVector3 body = CVector3::Add(localPosition, offset);
    // The server keeps the body where units could stand.
    CWorld* world = GetWorld();
    // If the shifted place is not passable, or the server has no map to ask, the position where
    // the unit stood is used instead. Outside a server there is no such test, so the two sides can
    // answer differently.
    if (world && world->IsServer()) {
        const CAIMap* map = world->GetServerAIMap();
        if (!map || !map->IsPassable(kBodyPassClass, body))
            return out;
    }
    out = body;
    return out;
}

CVector3 CUnit::GetPosition(CVector3& out, int32_t time) {
    if (deadFlag || (flags & FlagPlainPosition) || moveOrder.type != MoveOrderPath)
        return GetPosition(out);
    // A walking unit is where its path will have taken it by then.
    SMotionPoint point;
    motionPath.Advance(GetWorld(), moveOrder, static_cast<float>(time), point);
    // Path coordinates count half units, so they are halved: a point at 20, 31 is the place 10,
    // 15.5. The height is the present one, as the path works in the plane.
    out = {point.x * 0.5f, point.y * 0.5f, localPosition.z};
    return out;
}

// Derives the size used in path finding from the box, posture, stats and player, so it has to run
// again after a change to one of these. Outside a server fixed values are set, the same radius as
// in Reset.
void CUnit::UpdatePathParams() {
    if (unitSpecific)
        unitSpecific->OnPathParamsUpdated();
    CWorld* world = GetWorld();
    if (!world || !world->IsServer()) {
        passClass = stats.bytes[kMovementTypeByte] == 2 ? 0 : 3;
        radius = 0.75f;
        return;
    }
    passClass = unitSpecific ? unitSpecific->GetPassClass(posture) : 3;
    const CVector3 half = GetBoxHalfExtents();
    // Half extents of 1 and 0.5 give r = 0.9 and a radius of 0.95; the clearance is 1.1 with a
    // player and 0.9 without. At a half extent of 3, r is 2.7 and the clearance stops at 2, while
    // the radius goes on to 2.75.
    const float r = 0.9f * std::max(half.x, half.y);
    clearance = player ? r + 0.2f : r;
    radius = r + 0.05f;
    clearance = std::min(clearance, 2.0f);
    const SUnitPrototype* prototype = GetPrototype();
    if (passClass == 0 && prototype && prototype->size > 1.5f)
        clearance = 0.01f;
}

// Looks for the exact code first and widens the search step by step. For 0x48123 it tries that
// code, then 0x48000 without the low 15 bits. As bits 15 to 17 hold 1, it goes on to 0x40000 and
// 0x50000. With fallback set, a last call accepts a looser match on 0x48000. Kinds outside 50 to
// 52 get null.
const SAnimationEntry* CUnit::FindAnimationEntry(uint32_t code, bool fallback) {
    if (kind < 50 || kind > 52)
        return nullptr;
    if (const SAnimationEntry* entry = PickAnimationEntry(code))
        return entry;
    const uint32_t generic = code & ~0x7FFFu;
    if (const SAnimationEntry* entry = PickAnimationEntry(generic))
        return entry;
    if ((code & 0x38000u) == 0x8000u) {
        const uint32_t standing = code & ~0x3FFFFu;
        if (const SAnimationEntry* entry = PickAnimationEntry(standing))
            return entry;
        if (const SAnimationEntry* entry = PickAnimationEntry(standing | 0x10000u))
            return entry;
    }
    return fallback ? PickAnyAnimationEntry(generic) : nullptr;
}

// The index is cut to its low eight bits, so 0x105 finds entry 5. An unknown one is traced and
// gives null, which callers have to test for.
const SAnimationEntry* CUnit::GetAnimationEntry(uint32_t index) {
    const SAnimationEntry* entry = CObject3D::GetAnimationEntry(index & 0xFFu);
    if (!entry)
        Trace("CUnit::GetAnimationEntry: no entry %u in model %s\n", index & 0xFFu, modelName.c_str());
    return entry;
}

// The order of the rates is not that of the classes: class 8 uses index 2, class 7 index 3 and
// class 1 index 5. Classes not listed run at 1.
float CUnit::GetAnimationRate(const SAnimationEntry& entry) const {
    switch (entry.RateClass()) {
    case 2:
        return animationRates[0];
    case 3:
        return animationRates[1];
    case 8:
        return animationRates[2];
    case 7:
        return animationRates[3];
    case kTransitionRateClass:
        return kind == kHumanoidKind ? GetAIParams().humanCrossAnimationSpeed : animationRates[4];
    case 1:
        return animationRates[5];
    default:
        return 1.0f;
    }
}

// Health is the sum over the body parts, added up as floats and packed once at the end. A total of
// 40000 is stored as 32767, the largest 16-bit value.
void CUnit::UpdateHealthFromStats(const CUnitStats& source) {
    source.Pack(stats);
    float maximum = 0.0f;
    float health = 0.0f;
    for (const CUnitStats::CBodyPart& part : source.bodyParts) {
        maximum += part.maxHealth;
        health += part.health;
    }
    vitals.maxHealth = PackSaturatedI16(maximum);
    vitals.health = PackSaturatedI16(health);
}

// ---- Forwarded operations ----------------------------------------------------

bool CUnit::IsAnimationAllowed(const SAnimationEntry& entry) {
    // Only humanoids with a companion are restricted. With both armour layers worn the mask is
    // 0x30, so an animation code with just 0x10 set is refused. Without armour the mask is 0 and
    // everything passes.
    if (kind != 50 || !unitSpecific)
        return true;
    uint32_t mask = 0;
    if (unitSpecific->HasLayer1Armor())
        mask |= 0x10u;
    if (unitSpecific->HasLayer2Armor())
        mask |= 0x20u;
    return (entry.code & mask) == mask;
}

void CUnit::UpdateSight() {
    if (unitSpecific)
        unitSpecific->OnSightUpdated();
}

// With the skip flag set it answers 1 and the companion is not called. Otherwise the companion is
// called after the load, when the figures it may look up are in place, and even if the load
// reported a failure.
int CUnit::LoadModelFigures() {
    if (flags & FlagSkipModelFigures)
        return 1;
    const int result = CObject3D::LoadModelFigures();
    if (unitSpecific)
        unitSpecific->OnFiguresLoaded();
    return result;
}

void CUnit::UpdateSpellEffects() {
    CMapObject::UpdateSpellEffects();
    if (unitSpecific)
        unitSpecific->OnSpellEffectsUpdated();
}

void CUnit::OnEffectsChanged() {
    if (unitSpecific)
        unitSpecific->OnEffectsChanged();
}

void CUnit::ResetMorphParams() {
    SetMorphParams(baseMorph[0], baseMorph[1], baseMorph[2]);
}

// Hits are worked out in the companion; without one the unit takes no damage and the answer is 0.
int CUnit::TakeHit(CHitRecord& hit, CMapObject* attacker, int32_t value) {
    return unitSpecific ? unitSpecific->TakeHit(hit, attacker, value) : 0;
}

// The base packs the vitals first, then the companion fills the stats. Without a companion the
// stats keep what they held, which is why Read clears them beforehand.
int CUnit::PackVitals() {
    const int result = CMapObject::PackVitals();
    if (unitSpecific)
        unitSpecific->PackStats(stats);
    return result;
}

int CUnit::RecalculateStats(bool full) {
    return unitSpecific ? unitSpecific->RecalculateStats(full) : 1;
}

void CUnit::ApplyPrototype(const std::string& prototypeName) {
    // Both blocks start cleared; the owning map-object manager fills them.
    CUnitVitals filledVitals;
    filledVitals.Clear();
    CUnitStats filledStats;
    filledStats.Reset();
    // A unit whose owner is not a map-object manager gets the cleared blocks packed below, which
    // overwrites its earlier vitals and stats.
    if (auto* manager = dynamic_cast<CMapObjectManager*>(GetOwner()))
        manager->FillFromPrototype(&filledVitals, &filledStats, prototypeName);
    filledVitals.Pack(vitals);
    filledStats.Pack(stats);
}

// Ignored outside the server half: a client gets its packed stats through the stats channel.
void CUnit::SetStats(const CUnitStats& newStats) {
    if (unitSpecific && unitSpecific->IsServerHalf())
        unitSpecific->SetStats(newStats);
}

void CUnit::SpecificHookA() {
    if (unitSpecific)
        unitSpecific->SpecificHookA();
}

void CUnit::SpecificHookB() {
    if (unitSpecific)
        unitSpecific->SpecificHookB();
}

void CUnit::OnHealthChanged() {
    if (unitSpecific)
        unitSpecific->OnHealthChanged();
}

void CUnit::ForgetObject(CBaseObject* object) {
    if (unitSpecific)
        unitSpecific->ForgetObject(object);
}

// ---- Saved state -------------------------------------------------------------

CItem* CUnit::FindItemByKey(int32_t itemKey) const {
    // -1 is what Write stores for an empty slot. The result may also be null when the key is
    // unknown or belongs to something that is not an item. No reference is added here; Read does
    // that.
    if (itemKey == -1)
        return nullptr;
    CWorld* world = GetWorld();
    CItemManager* items = world ? world->GetItemManager() : nullptr;
    if (!items)
        return nullptr;
    return dynamic_cast<CItem*>(items->FindInstant(itemKey));
}

// Walks the player manager and compares player numbers. On a client, and for the saved owner -1,
// it gives null, so Read leaves such a unit without a player.
CPlayer* CUnit::FindServerPlayer(int32_t number) const {
    CWorld* world = GetWorld();
    if (number < 0 || !world || !world->IsServer() || !world->GetPlayerManager())
        return nullptr;
    CManagerIterator it;
    for (CBaseObject* object = it.First(world->GetPlayerManager()); object; object = it.Next()) {
        auto* candidate = dynamic_cast<CPlayer*>(object);
        if (candidate && candidate->playerNumber == number)
            return candidate;
    }
    return nullptr;
}

// The field order is the file format, and Read has to follow it step for step. The companion's
// state sits between that of the map object and the unit's own fields.
void CUnit::Write(CStream& stream) {
    CMapObject::Write(stream);
    // Without its companion the base refuses the state; nothing of ours may follow.
    if (!GetSpecific())
        return;
    if (unitSpecific)
        unitSpecific->Write(stream);
    WriteCString(stream, unitName);
    stream.WriteUInt32(hostileMask);
    // The number of the owning player object, or -1 without one. It is kept apart from
    // playerNumber, which decides hostility and may differ from it.
    stream.WriteInt32(player ? player->playerNumber : -1);
    stream.WriteInt32(playerNumber);
    stream.WriteUInt8(action);
    stream.WriteUInt8(actionVariant);
    stream.WriteInt32(actionTime);
    // weaponSlot is in this group and is written again after the radius. Read takes eight values
    // here, so dropping one of the two would shift everything behind it.
    for (int32_t value :
         {timelineMode, shiftFlag, posture, desiredPosture, weaponSlot, previousWeaponSlot, deadFlag, movingFlag})
        stream.WriteInt32(value);
    motionPath.Save(stream);
    stream.WriteFloat(heightOffset);
    stream.WriteInt32(passClass);
    stream.WriteFloat(radius);
    stream.WriteInt32(weaponSlot);
    // Items are saved as keys, not contents. The item manager must have its items back before this
    // unit is read, or the slots stay empty.
    for (const CItem* item : weapons)
        stream.WriteInt32(item ? item->key : -1);
    for (const CItem* item : quickItems)
        stream.WriteInt32(item ? item->key : -1);
    for (const CItem* item : spellItems)
        stream.WriteInt32(item ? item->key : -1);
    for (const CItem* item : armor)
        stream.WriteInt32(item ? item->key : -1);
    for (float value : extraValues)
        stream.WriteFloat(value);
    stream.WriteUInt32(relationMask);
    stream.WriteInt32(static_cast<int32_t>(backpack.size()));
    for (const CItem* item : backpack)
        stream.WriteInt32(item ? item->key : -1);
    stream.WriteFloat(clearance);
    stream.WriteInt32(playerSetting);
    const SUnitPrototype* prototype = GetPrototype();
    // Prototypes are saved by name, so the saved unit still finds its own after the table's order
    // has changed. An unknown prototype is written as an empty string.
    WriteCString(stream, prototype ? prototype->name : std::string());
    const SUnitPrototype* sound = GetSoundPrototype();
    WriteCString(stream, sound ? sound->name : std::string());
}

// The unit's own fields go into locals and are assigned after the last check, so a damaged state
// does not leave them half changed. The map object and the companion have been read by then and
// are not put back on failure.
bool CUnit::Read(CStream& stream) {
    if (!CMapObject::Read(stream))
        return false;
    flags &= ~FlagClearedOnRead;
    if (unitSpecific && !unitSpecific->Read(stream))
        return false;
    const std::string readName = CStream::ReadString(stream);
    const uint32_t readHostile = stream.ReadUInt32();
    const int32_t ownerNumber = stream.ReadInt32();
    const int32_t readPlayerNumber = stream.ReadInt32();
    const uint8_t readAction = stream.ReadUInt8();
    const uint8_t readVariant = stream.ReadUInt8();
    const int32_t readActionTime = stream.ReadInt32();
    int32_t state[8];
    for (int32_t& value : state)
        value = stream.ReadInt32();
    // Loaded into a separate path, so a failed load leaves the one in use alone.
    CMotionPath readPath;
    if (!readPath.Load(stream)) {
        Trace("CUnit::Read: damaged motion path of unit %d\n", key);
        return false;
    }
    const float readHeightOffset = stream.ReadFloat();
    const int32_t readPassClass = stream.ReadInt32();
    const float readRadius = stream.ReadFloat();
    const int32_t readWeaponSlot = stream.ReadInt32();
    int32_t itemKeys[UnitSlotCount];
    for (int32_t& itemKey : itemKeys)
        itemKey = stream.ReadInt32();
    std::array<float, kExtraValues> readExtra{};
    for (float& value : readExtra)
        value = stream.ReadFloat();
    const uint32_t readRelation = stream.ReadUInt32();
    const int32_t backpackCount = stream.ReadInt32();
    // Every key takes four bytes: a count the rest of the stream cannot hold is damage.
    const int32_t remaining = stream.GetLength() - stream.GetPosition();
    // With 11 bytes left at most 2 keys can follow, so a count of 3 is refused before memory is
    // set aside for it.
    if (!stream.good || backpackCount < 0 || backpackCount > remaining / 4) {
        Trace("CUnit::Read: impossible backpack count %d\n", backpackCount);
        return false;
    }
    std::vector<int32_t> backpackKeys(static_cast<size_t>(backpackCount));
    for (int32_t& itemKey : backpackKeys)
        itemKey = stream.ReadInt32();
    const float readClearance = stream.ReadFloat();
    // Streams older than kPlayerSettingVersion do not hold this value; 1 is also what Reset gives.
    int32_t readSetting = 1;
    if (stream.dataVersion >= kPlayerSettingVersion)
        readSetting = stream.ReadInt32();
    std::string prototypeName;
    std::string soundName;
    if (stream.dataVersion >= kPrototypeNameVersion)
        prototypeName = CStream::ReadString(stream);
    if (stream.dataVersion >= kSoundPrototypeVersion)
        soundName = CStream::ReadString(stream);
    if (!stream.good) {
        Trace("CUnit::Read: saved state of unit %d is cut short\n", key);
        return false;
    }
    // Indexes that other code uses as bit numbers or slot numbers.
    if (readPlayerNumber < 0 || readPlayerNumber >= kMaxPlayers || ownerNumber < -1 || ownerNumber >= kMaxPlayers ||
        readWeaponSlot < -1 || readWeaponSlot >= kWeaponSlots) {
        Trace("CUnit::Read: player number %d, owner %d or weapon slot %d out of range\n", readPlayerNumber, ownerNumber,
              readWeaponSlot);
        return false;
    }

    unitName = readName;
    ++standingsEpoch;
    hostileMask = readHostile;
    playerNumber = readPlayerNumber;
    action = readAction;
    actionVariant = readVariant;
    actionTime = readActionTime;
    timelineMode = state[0];
    shiftFlag = state[1];
    posture = state[2];
    desiredPosture = state[3];
    // state[4] is the first copy of the weapon slot and is passed over; the later copy, which was
    // range-checked above, is the one used.
    previousWeaponSlot = state[5];
    deadFlag = state[6];
    movingFlag = state[7];
    weaponSlot = readWeaponSlot;
    motionPath = readPath;
    // The path read belongs to the order the companion's state brought back.
    if (unitSpecific)
        unitSpecific->CopyMoveOrder(moveOrder);
    moveOrder.ForgetTarget(key);
    heightOffset = readHeightOffset;
    passClass = readPassClass;
    radius = readRadius;
    extraValues = readExtra;
    relationMask = readRelation;
    clearance = readClearance;
    playerSetting = readSetting;

    // The old references must be given back before the slots are filled again, as the assignments
    // below would overwrite them.
    ReleaseAllItemsQuietly();
    auto hold = [this](int32_t itemKey) -> CItem* {
        CItem* item = FindItemByKey(itemKey);
        if (item)
            ++item->refCount;
        return item;
    };
    // One index runs through the keys in the order in which Write stored the rows, so the four
    // loops must keep that order.
    int32_t next = 0;
    for (CItem*& slot : weapons)
        slot = hold(itemKeys[next++]);
    for (CItem*& slot : quickItems)
        slot = hold(itemKeys[next++]);
    for (CItem*& slot : spellItems)
        slot = hold(itemKeys[next++]);
    for (CItem*& slot : armor)
        slot = hold(itemKeys[next++]);
    backpack.reserve(backpackKeys.size());
    // Keys that find no item are left out, so the backpack can be shorter than the saved count;
    // slots keep their place and stay empty instead.
    for (int32_t itemKey : backpackKeys)
        if (CItem* item = hold(itemKey))
            backpack.push_back(item);

    // The saved name replaces the index the base has read. A stream without a sound name takes the
    // sounds of the unit's own prototype; one without either name keeps the index from the base
    // and the sound prototype it had.
    if (stream.dataVersion >= kPrototypeNameVersion) {
        savedValue = GetUnitDatabase().FindPrototypeIndex(prototypeName);
        if (stream.dataVersion >= kSoundPrototypeVersion)
            SetSoundPrototype(soundName);
        else
            SetSoundPrototype(prototypeName);
    }

    stats.Clear();
    PackVitals();
    // Joining the player comes last, so AddUnit and the companion's OnPlayerChanged meet a unit
    // whose items and stats are in place.
    SetPlayer(FindServerPlayer(ownerNumber));
    return true;
}

// ---- Update channels ---------------------------------------------------------

void CUnit::WriteUpdate() {
    // SelectChannel gives null for a channel that is not to be written, so the blocks below run
    // for the selected ones alone. Sizes and order inside a block must match ReadUpdate, which
    // reports leftover bytes as a failure.
    CMapObject::WriteUpdate();
    CDeltaUpdateBlock& block = GetUpdateBlock();
    if (CDeltaStream* d = block.SelectChannel(ChannelStats)) {
        d->Write(stats.bytes.data(), CUnitStatsPacked::kRecordSize);
        d->End();
    }
    if (CDeltaStream* d = block.SelectChannel(ChannelEquipment)) {
        int32_t ids[11];
        GetItemTypeIds(ids);
        if (flags & FlagFirstArmorHidden)
            ids[kWeaponSlots] = -1;
        d->Write(ids, static_cast<int32_t>(sizeof(ids)));
        d->End();
        if (unitSpecific && unitSpecific->IsServerHalf())
            unitSpecific->OnEquipmentChanged();
    }
    if (CDeltaStream* d = block.SelectChannel(ChannelPostures)) {
        // The selected weapon slot is sent with the postures, so code that changes it marks this
        // channel and not the equipment channel.
        const int32_t values[3] = {posture, desiredPosture, weaponSlot};
        d->Write(values, static_cast<int32_t>(sizeof(values)));
        d->End();
    }
    if (CDeltaStream* d = block.SelectChannel(ChannelStateByte)) {
        const uint8_t packed = PackStateByte();
        d->Write(&packed, 1);
        d->End();
    }
    if (CDeltaStream* d = block.SelectChannel(ChannelAction)) {
        d->Write(&action, 1);
        d->Write(&actionVariant, 1);
        d->Write(&actionTime, 4);
        d->Write(&actionFlags, 1);
        d->End();
    }
    if (CDeltaStream* d = block.SelectChannel(ChannelName)) {
        d->WriteString(unitName);
        d->End();
    }
    if (CDeltaStream* d = block.SelectChannel(ChannelMotion)) {
        moveOrder.WriteUpdate(*d);
        d->End();
    }
    if (CDeltaStream* d = block.SelectChannel(ChannelRelations)) {
        // The receiver gets the combined mask and stores it as its hostileMask. Its own
        // relationMask is not sent, so a full one there gives the same answers from IsHostileTo as
        // here.
        const uint32_t masks = hostileMask & relationMask;
        const uint8_t number = static_cast<uint8_t>(playerNumber);
        const int32_t playerKey = player ? player->key : -1;
        d->Write(&masks, 4);
        d->Write(&number, 1);
        d->Write(&playerKey, 4);
        d->End();
    }
    if (CDeltaStream* d = block.SelectChannel(ChannelExtraValues)) {
        d->Write(extraValues.data(), kExtraValues * 4);
        d->End();
    }
    if (CDeltaStream* d = block.SelectChannel(ChannelPlayerSetting)) {
        d->Write(&playerSetting, 4);
        d->End();
    }
}

int CUnit::ReadUpdate(int32_t mode) {
    // Ratios before anything changes, for the health display of step 3 and 4.
    const float oldRatio = RatioOf(vitals.health, vitals.maxHealth);
    const int16_t oldHealth = vitals.health;
    float oldPartRatios[CUnitStats::kBodyParts];
    for (int32_t part = 0; part < CUnitStats::kBodyParts; ++part)
        oldPartRatios[part] = RatioOf(stats.GetPartHealth(part), stats.GetPartMaxHealth(part));
    // Taken before the channels are read and used near the end to tell whether spell effects were
    // part of this update.
    const uint16_t present = GetUpdateBlock().changedMask;
    int result = CMapObject::ReadUpdate(mode);
    CDeltaUpdateBlock& block = GetUpdateBlock();
    // Bytes left over in a channel mean that the two sides disagree about its layout. The result
    // becomes 0, but the channel is closed and the others are still read.
    auto finish = [&](CDeltaStream* d) {
        if (!d->IsAtEnd())
            result = 0;
        d->End();
    };

    bool equipmentChanged = false;
    if (CDeltaStream* d = block.SelectChannel(ChannelStats)) {
        d->Read(stats.bytes.data(), CUnitStatsPacked::kRecordSize);
        finish(d);
        // The last byte of the stats record says how to show the change: its low three bits go to
        // the number display, 0x10 forces the display even without a loss, and 0x4 is needed for
        // OnHealthRatioChanged.
        const uint8_t report = stats.bytes[CUnitStatsPacked::kRecordSize - 1];
        if (!deadFlag && mode == 1) {
            bool anyPart = false;
            for (int32_t part = 0; part < CUnitStats::kBodyParts; ++part) {
                const float now = RatioOf(stats.GetPartHealth(part), stats.GetPartMaxHealth(part));
                // The tolerance keeps rounding in the ratios from counting as a wound. A positive
                // difference passed on is a loss, a negative one a gain.
                if (std::fabs(oldPartRatios[part] - now) > 0.0001f) {
                    anyPart = true;
                    if (unitSpecific)
                        unitSpecific->OnPartHealthChanged(part, oldPartRatios[part] - now, report);
                }
            }
            if (anyPart && unitSpecific)
                unitSpecific->RefreshWounds();
        } else if (mode == 0 && unitSpecific) {
            unitSpecific->RefreshWounds();
        }
        const float newRatio = RatioOf(vitals.health, vitals.maxHealth);
        // The number shown is the health points lost, counted in whole points:
        // a difference of ratios times the maximum lands just below a whole
        // number (1 - 14/15 of 15 is 0.99999) and would truncate one short, and
        // a maximum that grows (a level gained) lowers the ratio without any
        // loss. A hit that took nothing still shows its 0.
        const int32_t lost = int32_t{oldHealth} - int32_t{vitals.health};
        // Healing gives a negative number and is shown only when 0x10 is set, and then as 0. Mode
        // 0 shows nothing.
        if ((lost > 0 || (report & 0x10)) && mode != 0) {
            const int32_t reportBits = report & 0x7;
            if (specific)
                specific->ShowHitPoints(std::max(lost, 0), reportBits);
        }
        if ((newRatio < oldRatio || (report & 0x10)) && (report & 0x4) && mode != 0 && unitSpecific)
            unitSpecific->OnHealthRatioChanged(oldRatio - newRatio);
    }
    // Filled with -1, the id of an empty slot, so a short message cannot leave stray values in the
    // list.
    int32_t ids[11] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    if (CDeltaStream* d = block.SelectChannel(ChannelEquipment)) {
        // The message brings type ids, not items. The ids go to the companion at the end of this
        // method, and the unit's own slots stay empty.
        RemoveAllItems();
        d->Read(ids, static_cast<int32_t>(sizeof(ids)));
        finish(d);
        equipmentChanged = true;
    }
    bool weaponChanged = false;
    if (CDeltaStream* d = block.SelectChannel(ChannelPostures)) {
        int32_t values[3] = {0, 0, 0};
        d->Read(values, static_cast<int32_t>(sizeof(values)));
        finish(d);
        posture = values[0];
        desiredPosture = values[1];
        // A slot outside the row is refused and the old one kept, since it is later used as an
        // index. The two postures have been taken over by then.
        if (values[2] < -1 || values[2] >= kWeaponSlots) {
            result = 0;
        } else if (values[2] != weaponSlot) {
            previousWeaponSlot = weaponSlot;
            weaponSlot = values[2];
            weaponChanged = true;
        }
    }
    // Must be read before the action and motion channels: the action time is corrected by the new
    // timelineMode and a move order by the new shiftFlag.
    if (CDeltaStream* d = block.SelectChannel(ChannelStateByte)) {
        uint8_t packed = 0;
        d->Read(&packed, 1);
        finish(d);
        UnpackStateByte(packed);
    }
    if (CDeltaStream* d = block.SelectChannel(ChannelAction)) {
        d->Read(&action, 1);
        d->Read(&actionVariant, 1);
        d->Read(&actionTime, 4);
        d->Read(&actionFlags, 1);
        finish(d);
        // A held timeline was sent a tick late; the earliest time a packet
        // can carry has no tick before it and stays as it is.
        if (timelineMode == 1 && actionTime > std::numeric_limits<int32_t>::min())
            --actionTime;
        CWorld* world = GetWorld();
        if (unitSpecific)
            unitSpecific->OnActionTick(world ? static_cast<float>(world->tickCounter) : 0.0f);
    }
    if (CDeltaStream* d = block.SelectChannel(ChannelName)) {
        d->ReadString(unitName);
        finish(d);
    }
    if (CDeltaStream* d = block.SelectChannel(ChannelMotion)) {
        CMoveOrder order;
        const bool read = order.ReadUpdate(*d);
        finish(d);
        if (read) {
            // An order sent in a tick whose timings the server shifted (shift
            // flag 1) carries that shift already; the reading end takes it back.
            if (shiftFlag == 1)
                order.ShiftTime(-1);
            moveOrder = std::move(order);
            // Speeds come from the posture and the stats, so those channels have to be applied
            // before this call. With the old values the path would run at the wrong pace until the
            // next update.
            UpdateMotion();
        } else {
            // A damaged order is dropped: the unit keeps walking the one it had.
            Log(ELogChannel::Net) << "CUnit::ReadUpdate: unit " << key << " dropped a damaged move order" << std::endl;
            result = 0;
        }
    }
    if (CDeltaStream* d = block.SelectChannel(ChannelRelations)) {
        uint32_t masks = 0;
        uint8_t number = 0;
        int32_t playerKey = -1;
        d->Read(&masks, 4);
        d->Read(&number, 1);
        d->Read(&playerKey, 4);
        finish(d);
        ++standingsEpoch;
        // This mask has been filtered by the sender's relationMask already.
        hostileMask = masks;
        // A player number is a bit of a 32-bit mask; a larger one is damage.
        if (number >= kMaxPlayers)
            result = 0;
        else
            playerNumber = number;
        if (playerKey == -1)
            SetPlayer(nullptr);
        // The client's own player, when it has one, is set by the client
        // world; units of other players keep what they had.
    }
    if (CDeltaStream* d = block.SelectChannel(ChannelExtraValues)) {
        d->Read(extraValues.data(), kExtraValues * 4);
        finish(d);
    }
    if (CDeltaStream* d = block.SelectChannel(ChannelPlayerSetting)) {
        d->Read(&playerSetting, 4);
        finish(d);
    }
    // The companion learns whether the effects came with a mode 0 update, for which it is passed
    // 1, or with a later one.
    if ((present & (1u << UpdateChannelEffects)) && specific)
        specific->OnSpellEffectsChanged(mode == 0 ? 1 : 0);
    // Left to the end, when both the ids and the weapon slot are known. The ids go first, so that
    // SelectWeapon picks from the new equipment. If only the slot has changed they are not passed
    // on, because they are still -1 and would strip the unit.
    if (unitSpecific && (equipmentChanged || weaponChanged)) {
        if (equipmentChanged)
            unitSpecific->SetEquipmentIds(ids + kWeaponSlots, ids);
        unitSpecific->SelectWeapon(weaponSlot);
        unitSpecific->RefreshEquipment();
    }
    // 0 reports that at least one channel was damaged or did not end where it should; what could
    // be read has been applied all the same.
    return result;
}
