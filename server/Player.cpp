/*
 * Tracks what one player owns and has been shown, and reports changes to the companion that speaks
 * for it. Units, received items, shown objects and shown effects are held by counted reference,
 * while changed items are kept as keys. Restart returns the player to its starting state and is
 * shared by the constructor, Create and the destructor; Reset, which it calls, clears just the
 * object holdings and is also used when the link goes. Units leave through CUnit::SetPlayer where
 * possible, which calls back into RemoveUnit, so loops over the unit map must allow for it
 * changing under them.
 */
#include "server/Player.h"

#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "net/Link.h"
#include "server/PlayerServer.h"
#include "world/Unit.h"
#include "world/UnitSpecific.h"
#include "world/World.h"

#include <algorithm>
#include <functional>

namespace {

CUnit* AsUnit(CBaseObject* object) {
    return dynamic_cast<CUnit*>(object);
}

// The result -1 means "not a quest item", so -1 cannot serve as a quest id to search for.
int32_t QuestIdOf(const CBaseObject* object) {
    if (!object || object->kind != itemkind::kQuestItem)
        return -1;
    const auto* quest = dynamic_cast<const CItemQuest*>(object);
    return quest ? quest->questValue : -1;
}

} // namespace

CPlayer::CPlayer() {
    Restart();
}

CPlayer::~CPlayer() {
    Restart();
    // Restart ends with a freshly created party, so that one has to be destroyed as well.
    party.Destroy();
}

int CPlayer::Create() {
    Restart();
    return 1;
}

void CPlayer::Restart() {
    changedItems.clear();
    // Received items and units are let go before the party is destroyed, because the player's
    // items live in the party's own managers. The companion is still attached at this point and
    // hears that the object maps were cleared.
    Reset();
    party.Destroy();
    party.Create();
    notificationFlags = 0;
    playerNumber = -1;
    godMode = 0;
    if (CLink* held = link.Get())
        held->Disconnect();
    link.Assign(nullptr);
    SetCompanion(nullptr);
    lastGameTimeTick = -1;
    servedByLink = false;
    mode = 0;
    previousMode = 0;
    placedTraps.clear();
}

// The map is swapped out first, so anything that Release sets off finds it already empty.
void CPlayer::SKeyedHolds::ReleaseAll() {
    std::map<int32_t, CBaseObject*> held;
    held.swap(entries);
    for (auto& [heldKey, object] : held)
        object->Release();
}

void CPlayer::ReleaseReceivedItems() {
    std::vector<CBaseObject*> items;
    items.swap(receivedItems);
    for (CBaseObject* item : items)
        item->Release();
}

void CPlayer::Reset() {
    ReleaseReceivedItems();
    shownObjects.ReleaseAll();
    shownEffects.ReleaseAll();
    // A unit points back at its player: it leaves through SetPlayer, which
    // clears that pointer and gives the map's reference back through RemoveUnit.
    while (!units.empty()) {
        // The key and pointer are copied out of the map, because SetPlayer may erase the very
        // entry they came from.
        const auto [unitKey, object] = *units.begin();
        CUnit* unit = AsUnit(object);
        if (unit && unit->GetPlayer() == this)
            unit->SetPlayer(nullptr);
        // This handles an entry that SetPlayer did not remove, such as an object that is not a
        // unit or one that belongs to another player. Without it the loop would never end. The
        // pointer is compared too, in case the key now belongs to a different object.
        const auto still = units.find(unitKey);
        if (still != units.end() && still->second == object) {
            units.erase(still);
            object->Release();
        }
    }
    highestUnitKey = 0;
    changedItems.clear();
    if (companion)
        companion->OnObjectMapsCleared();
}

// Units and received items are untouched. kNotifyAll is -1, which has every bit set.
void CPlayer::ResendAll() {
    shownEffects.ReleaseAll();
    shownObjects.ReleaseAll();
    if (companion)
        companion->OnObjectMapsCleared();
    notificationFlags = kNotifyAll;
}

void CPlayer::SetLink(CLink* newLink) {
    // The old link is closed while the companion is still tied to it, so its leave message comes
    // before the new link is put in place.
    Disconnect();
    link.Assign(newLink);
    if (companion)
        companion->Reset();
}

void CPlayer::Disconnect() {
    // Leave has to come before Reset and the disconnect, while the link is still there. Without a
    // link the player is reset all the same.
    if (link && companion)
        companion->Leave();
    Reset();
    if (CLink* held = link.Get())
        held->Disconnect();
    link.Assign(nullptr);
}

void CPlayer::SetCompanion(CPlayerSpecific* newCompanion) {
    // Setting the same companion again must change nothing: releasing it first could drop its last
    // reference before a new one is taken.
    if (newCompanion == companion)
        return;
    // The member is cleared before the old companion is called, so a call back into the player
    // finds no companion.
    if (CPlayerSpecific* old = std::exchange(companion, nullptr)) {
        old->SetOwningPlayer(nullptr);
        old->Release();
    }
    companion = newCompanion;
    if (companion) {
        companion->SetOwningPlayer(this);
        ++companion->refCount;
    }
}

void CPlayer::ReportBrokenWeapon(int32_t unitKey, int32_t slot) {
    if (CPlayerServer* end = GetServerEnd())
        end->SendWeaponRemoved(unitKey, slot);
}

CPlayerServer* CPlayer::GetServerEnd() const {
    // The class id test is what makes the static_cast valid; a null companion or the client end
    // gives null.
    return companion && companion->GetClassId() == EClassId::PlayerServer ? static_cast<CPlayerServer*>(companion)
                                                                          : nullptr;
}

// A key already in the map is ignored, even if it comes with another object, so no second
// reference is taken.
void CPlayer::AddUnit(CBaseObject* unit) {
    if (!unit || units.count(unit->GetKey()) != 0)
        return;
    ++unit->refCount;
    highestUnitKey = std::max(highestUnitKey, unit->GetKey());
    units.emplace(unit->GetKey(), unit);
    if (companion)
        companion->OnUnitChanged(AsUnit(unit));
}

void CPlayer::RemoveUnit(CBaseObject* unit) {
    if (!unit)
        return;
    const auto found = units.find(unit->GetKey());
    // A different object under the same key is left in place, since its reference is not this
    // unit's to give back.
    if (found == units.end() || found->second != unit)
        return;
    units.erase(found);
    unit->Release();
    if (companion)
        companion->OnUnitChanged(AsUnit(unit));
}

void CPlayer::ReleaseTamedUnits() {
    // A copy: each unit that leaves changes the unit map.
    std::vector<CBaseObject*> members;
    for (const auto& [unitKey, object] : units)
        members.push_back(object);
    for (CBaseObject* object : members) {
        CUnit* unit = AsUnit(object);
        // Ownership is tested again for each unit, as an earlier SetPlayer may have changed it.
        if (!unit || unit->GetPlayer() != this)
            continue;
        const CUnitSpecific* half = unit->GetUnitSpecific();
        if (half && half->GetTameStep() != 0)
            unit->SetPlayer(nullptr);
    }
}

// No count changes: each entry must arrive with a reference, which passes to the player, and the
// caller's list is emptied so that it is not released twice. Entries must not be null, as the
// release loop calls each one directly.
void CPlayer::GiveItems(std::vector<CBaseObject*>& items, uint8_t flag) {
    if (companion)
        companion->OnItemsGiven(items, flag);
    receivedItems.insert(receivedItems.end(), items.begin(), items.end());
    items.clear();
}

void CPlayer::ClearReceivedItems() {
    // The companion is told while the items are still listed and alive.
    if (companion)
        companion->OnReceivedItemsCleared();
    ReleaseReceivedItems();
}

bool CPlayer::HasQuestItem(int32_t questId) const {
    for (const CBaseObject* item : receivedItems)
        if (QuestIdOf(item) == questId)
            return true;
    for (const auto& [unitKey, object] : units)
        if (const CUnit* unit = AsUnit(object))
            for (const CItem* item : unit->backpack)
                if (QuestIdOf(item) == questId)
                    return true;
    return false;
}

// Only received items are searched. HasQuestItem also looks in the units' backpacks, so it can
// answer true where this answers false.
bool CPlayer::RemoveQuestItem(int32_t questId) {
    return RemoveFirstReceived([&](const CBaseObject* item) { return QuestIdOf(item) == questId; });
}

bool CPlayer::RemoveReceivedItem(int32_t itemKey) {
    return RemoveFirstReceived([&](const CBaseObject* item) { return item->GetKey() == itemKey; });
}

bool CPlayer::RemoveFirstReceived(const std::function<bool(const CBaseObject*)>& matches) {
    const auto found = std::find_if(receivedItems.begin(), receivedItems.end(), matches);
    if (found == receivedItems.end())
        return false;
    CBaseObject* item = *found;
    if (companion)
        companion->OnReceivedItemRemoved(item);
    // Found again: the companion's report may have changed the list.
    receivedItems.erase(std::find(receivedItems.begin(), receivedItems.end(), item));
    item->Release();
    return true;
}

void CPlayer::MarkItemChanged(CBaseObject* item) {
    if (!item)
        return;
    // Keys are stored instead of pointers, so no reference is held and an item that has gone is
    // noticed at the next update.
    if (std::find(changedItems.begin(), changedItems.end(), item->GetKey()) == changedItems.end())
        changedItems.push_back(item->GetKey());
    if (companion)
        companion->OnItemChanged(item);
}

void CPlayer::UpdateChangedItems() {
    CItemManager* items = party.GetItemManager();
    // The test also does the work: Segment advances each item by one step, and 0 means it has
    // arrived. With keys 4, 9 and 12, where 9 is gone and 12 returns 0, only 4 remains. Without an
    // item manager the whole list is emptied.
    std::erase_if(changedItems, [&](int32_t itemKey) {
        CBaseObject* item = items ? items->FindInstant(itemKey) : nullptr;
        return !item || item->Segment() == 0;
    });
    if (companion)
        companion->OnChangedItemsPruned();
}

void CPlayer::SetParty(const CParty& source) {
    // The keys are looked up in the party's item manager, so keys from the old party could hit
    // unrelated items in the new one.
    changedItems.clear();
    party.Assign(source);
}

// The first object under a key stays. Adding keys 5 and then 3 leaves the highest key at 5, and
// removing 5 does not lower it.
void CPlayer::SKeyedHolds::Add(CBaseObject* object) {
    if (!object || entries.count(object->GetKey()) != 0)
        return;
    ++object->refCount;
    highestKey = std::max(highestKey, object->GetKey());
    entries.emplace(object->GetKey(), object);
}

bool CPlayer::SKeyedHolds::Remove(int32_t objectKey) {
    const auto found = entries.find(objectKey);
    if (found == entries.end())
        return false;
    CBaseObject* object = found->second;
    entries.erase(found);
    object->Release();
    return true;
}

// The pointer is borrowed: no reference is added, so it is good only while the entry or another
// holder keeps the object.
CBaseObject* CPlayer::SKeyedHolds::Find(int32_t objectKey) const {
    const auto found = entries.find(objectKey);
    return found == entries.end() ? nullptr : found->second;
}
