#include "server/WorldServer.h"

#include "app/LogChannel.h"
#include "core/AsciiCase.h"
#include "core/ChunkFile.h"
#include "platform/FileSystem.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/Trace.h"
#include "items/Item.h"
#include "net/MemoryStream.h"
#include "items/ItemManager.h"
#include "models/FigureManager.h"
#include "rules/UnitServer.h"
#include "server/Player.h"
#include "server/PlayerManager.h"
#include "world/MapObjectLoader.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectServer.h"
#include "world/ServerSpecificManager.h"
#include "world/StaticObjects.h"
#include "world/Unit.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cmath>
#include <memory>
#include <utility>

// The services the rest of the server calls between and inside ticks:
// objects, spells, alarms, items and loot.

namespace {

// Kind codes under which the map-object manager makes map objects.
bool IsMapObjectKind(int32_t kindCode) {
    return (kindCode >= CMapObjectManager::kHumanoidKind && kindCode <= CMapObjectManager::kLeverKind) ||
           kindCode == CMapObjectManager::kTrapKind;
}

bool IsUnitKind(int32_t kindCode) {
    return kindCode == CMapObjectManager::kHumanoidKind || kindCode == CMapObjectManager::kUnitKind ||
           kindCode == CMapObjectManager::kMonsterKind;
}

} // namespace

int32_t CWorldServer::CreateMapObject(CMobRecord& record) {
    auto* objectRecord = dynamic_cast<CMobObjectRecord*>(&record);
    CMapObjectManager* manager = GetMapObjectManager();
    if (!objectRecord || !manager || !IsMapObjectKind(objectRecord->kindCode))
        return -1;
    auto* unitRecord = dynamic_cast<CMobUnitRecord*>(objectRecord);
    // A unit record makes a unit and nothing else; a unit kind makes a unit
    // only from a unit record (it needs the characteristics).
    if ((unitRecord != nullptr) != IsUnitKind(objectRecord->kindCode))
        return -1;

    // A negative key from the file takes the next free key.
    const int32_t wantedKey = record.key >= 0 ? record.key : -1;
    CBaseObject* made = manager->RegisterInstant(objectRecord->kindCode, wantedKey);
    auto* object = dynamic_cast<CMapObject*>(made);
    if (!object) {
        Trace("CreateMapObject: no object of kind %d under key %d\n", objectRecord->kindCode, record.key);
        return -1;
    }
    // The world holds every object it placed until DeleteObject takes it out
    // (the key map's reference): without that hold the first holder that lets
    // go (a player the unit leaves, an AI that stops seeing it) would hand it
    // back to its pool.
    ++object->refCount;

    // The creation switches: while one is off (a saved game restoring its own
    // objects) the kind it governs is refused and goes straight back.
    if (!objectRecord->name.empty() || objectRecord->active)
        object->flags |= ObjectFlagActiveObject;
    const bool active = object->IsActiveObject() || unitRecord != nullptr;
    if (!(active ? createActiveObjects : createStaticObjects)) {
        object->Release();
        return -1;
    }

    object->localPosition = record.position;
    object->worldPosition = record.position;
    object->localOrientation = record.orientation;
    object->worldOrientation = record.orientation;
    object->SetMorphParams(objectRecord->morphParams[0], objectRecord->morphParams[1], objectRecord->morphParams[2]);
    std::copy(objectRecord->morphParams.begin(), objectRecord->morphParams.end(), object->baseMorph);
    if (objectRecord->modelName != "none")
        object->LoadParts(objectRecord->modelName);
    object->SetName(objectRecord->name);
    if (!objectRecord->visible || record.typeCode == MobRecordMagicTrap)
        object->flags |= ObjectFlagHidden;
    if (CMapObjectServer* server = object->GetServerSpecific()) {
        server->firstText = objectRecord->companionTextA;
        server->secondText = objectRecord->companionTextB;
        server->texts = objectRecord->companionTexts;
    }
    object->checkCountdown = FreshAICountdown(object->GetKey());

    if (auto* lever = dynamic_cast<CLeverObject*>(object); lever) {
        if (auto* leverRecord = dynamic_cast<CMobLeverRecord*>(objectRecord)) {
            SLeverPlacement placement;
            placement.position = leverRecord->leverPosition;
            placement.positionCount = leverRecord->positionCount;
            placement.cyclic = leverRecord->cyclic ? 1 : 0;
            placement.lock.kindMask = static_cast<uint32_t>(leverRecord->lock.mask);
            placement.lock.keyId = leverRecord->lock.keyId;
            placement.lock.level = static_cast<uint32_t>(leverRecord->lock.level);
            placement.optionA = leverRecord->optionA ? 1 : 0;
            placement.optionB = leverRecord->optionB ? 1 : 0;
            lever->Setup(placement);
        }
    }
    if (auto* trap = dynamic_cast<CMagicTrapObject*>(object); trap) {
        if (auto* trapRecord = dynamic_cast<CMobMagicTrapRecord*>(objectRecord)) {
            trap->playerMask = static_cast<uint32_t>(trapRecord->playerMask);
            trap->areas.clear();
            for (const auto& area : trapRecord->areas)
                trap->areas.push_back({area.x, area.y, area.radius});
            trap->targetPoints.clear();
            for (const auto& point : trapRecord->targetPoints)
                trap->targetPoints.push_back({point.x, point.y});
            trap->period = trapRecord->period;
            trap->singleTarget = trapRecord->singleTarget ? 1 : 0;
        }
    }

    if (auto* unit = dynamic_cast<CUnit*>(object); unit && unitRecord) {
        unit->SetName(objectRecord->name);
        // A player byte outside 0..31 is not a player: the unit keeps player 0
        // and gains no hostility from the table.
        if (const std::optional<int> player = objectRecord->GetPlayerIndex()) {
            unit->SetPlayerNumber(*player);
            unit->SetHostileMask(relations.GetHostileMask(*player));
        } else {
            Trace("CreateMapObject: unit %d has player %d outside 0..31\n", object->GetKey(), objectRecord->player);
        }
        manager->ApplyPrototypeToObject(unit, unitRecord->unitPrototypeName);
        manager->EquipFromPrototype(unit, unitRecord->unitPrototypeName);
        // The quick items are added by ApplyToUnit alone, so none is added twice.
        unitRecord->ApplyToUnit(*unit);
        // The packed vitals and characteristics (speeds among them) are what the
        // unit's rules read; they start from the applied prototype, not from zeros.
        unit->CMapObject::PackVitals();
        if (auto* half = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific())) {
            half->stats.Pack(unit->stats);
            // The unit's AI knows its unit from the start, not only from its first tick.
            half->ai.SetUnit(unit);
        }
    } else {
        manager->ApplyDefaultPrototype(object);
    }

    // Magic traps act on areas and stay out of the index of objects.
    const bool magicTrap = record.typeCode == MobRecordMagicTrap || dynamic_cast<CMagicTrapObject*>(object);
    if (!magicTrap)
        GetObjectGrid().Add(object);

    const int32_t madeKey = object->GetKey();
    objectsByKey.Insert(madeKey, object);
    placedObjects.Insert(madeKey, object);
    if (!unitRecord)
        replicatedNonUnits.Insert(madeKey, object);
    // Levers, traps and torches act on their own: they step from the start.
    const int32_t kindCode = objectRecord->kindCode;
    if (magicTrap || kindCode == CMapObjectManager::kLeverKind || kindCode == CMapObjectManager::kTrapKind ||
        kindCode == CMapObjectManager::kTorchKind)
        ActivateUnitAI(object);
    if (!objectRecord->name.empty())
        namedObjects.Insert(madeKey, object);

    if (record.key < 0)
        record.key = object->GetKey();
    record.worldObject = object;
    return object->GetKey();
}

namespace {

CUnitServer* ServerHalfOf(const CUnit* unit) {
    return unit ? ToServerHalf(unit->GetUnitSpecific()) : nullptr;
}

// Takes every item out of the dead unit's slots and backpack, with the
// references the unit held, into `out`.
void TakeAllItems(CUnit& unit, std::vector<CBaseObject*>& out) {
    for (CItem*& item : unit.weapons)
        if (item)
            out.push_back(std::exchange(item, nullptr));
    for (CItem*& item : unit.quickItems)
        if (item)
            out.push_back(std::exchange(item, nullptr));
    for (CItem*& item : unit.spellItems)
        if (item)
            out.push_back(std::exchange(item, nullptr));
    for (int32_t position = 0; position < CUnit::kArmorPositions; ++position)
        if (CItem* item = unit.UnequipArmor(position))
            out.push_back(item);
    std::vector<CItem*> carried;
    carried.swap(unit.backpack);
    for (CItem* item : carried)
        if (item)
            out.push_back(item);
    unit.SetChanged(CUnit::ChannelEquipment);
}

} // namespace

void CWorldServer::ActivateUnitAI(CMapObject* object) {
    // Only what the world placed (and holds) may be stepped from the index.
    if (!object || objectsByKey.Find(object->GetKey()) != object)
        return;
    object->checkCountdown = FreshAICountdown(object->GetKey());
    aiActiveUnits.Insert(object->GetKey(), object);
}

void CWorldServer::InvokeAlarm(int32_t slot, const CVector3& position, bool /*force*/) {
    if (slot < 0 || slot >= kAlarmSlots)
        return;
    alarms[static_cast<size_t>(slot)] = {1, tickCounter, position.x, position.y};
    // Answering may change the world's units (templates, alerts): a list taken first.
    std::vector<CUnit*> units;
    CollectUnits(units);
    for (CUnit* unit : units) {
        if (unit->GetPlayer())
            continue;
        if (CUnitServer* half = ServerHalfOf(unit)) {
            half->ai.OnAlarm(slot);
            ActivateUnitAI(unit);
        }
    }
}

CVector3 CWorldServer::GetAlarmPosition(int32_t slot) const {
    const SAlarmSlot* alarm = GetAlarm(slot);
    return alarm ? CVector3{alarm->x, alarm->y, 0.0f} : CVector3{};
}

const CWorldServer::SAlarmSlot* CWorldServer::GetAlarm(int32_t slot) const {
    if (slot < 0 || slot >= kAlarmSlots)
        return nullptr;
    return &alarms[static_cast<size_t>(slot)];
}

bool CWorldServer::CastSpell(const CSpell& spell, CMapObject* caster, const CVector3& origin, CMapObject* target,
                             const CVector3& targetPoint, int32_t /*flag*/) {
    if (!CUnitServer::IsCastLineClear(spell, caster, origin, target, targetPoint))
        return false;
    ++spellsCast;
    return false;
}

void CWorldServer::DeleteObject(int32_t objectKey) {
    CMapObjectManager* manager = GetMapObjectManager();
    auto* object = manager ? dynamic_cast<CMapObject*>(manager->FindInstant(objectKey)) : nullptr;
    if (!object)
        return;
    // Held until every index and every other object has let go of it.
    ++object->refCount;
    GetObjectGrid().Remove(object);
    aiActiveUnits.Erase(objectKey);
    const bool placedByWorld = objectsByKey.Find(objectKey) == object;
    if (placedByWorld)
        objectsByKey.Erase(objectKey);
    namedObjects.Erase(objectKey);
    if (!frozenStaticObjects.Erase(objectKey)) {
        placedObjects.Erase(objectKey);
        replicatedNonUnits.Erase(objectKey);
    }
    if (activeEffects.Find(objectKey) == object) {
        activeEffects.Erase(objectKey);
        object->Release();
    }
    // Scripts let go of it now.
    MarkRemoved(object);
    auto* unit = dynamic_cast<CUnit*>(object);
    if (unit) {
        soundWheel.RemoveSource(*unit);
        unit->SetPlayer(nullptr);
    }
    CManagerIterator walk;
    for (CBaseObject* other = walk.First(manager); other; other = walk.Next())
        if (other != object)
            if (auto* mapObject = dynamic_cast<CMapObject*>(other))
                mapObject->ForgetObject(object);
    manager->UnregisterKey(objectKey);
    // The key map's reference and the hold of this pass go; the last
    // reference gives the object back to its manager's pool.
    if (placedByWorld)
        --object->refCount;
    object->Release();
}

void CWorldServer::AddToUpdate(CBaseObject* object) {
    if (!object || object->GetKey() == -1)
        return;
    CBaseObject* previous = activeEffects.Find(object->GetKey());
    if (previous == object)
        return;
    ++object->refCount;
    activeEffects.Insert(object->GetKey(), object);
    if (previous)
        previous->Release();
}

void CWorldServer::RemoveFromUpdate(int32_t objectKey) {
    CBaseObject* effect = activeEffects.Find(objectKey);
    if (!effect)
        return;
    activeEffects.Erase(objectKey);
    // Held until the scripts have let go of it.
    MarkRemoved(effect);
    effect->Release();
}

void CWorldServer::AddTickingItem(CItem* item) {
    if (!item || std::find(tickingItems.begin(), tickingItems.end(), item) != tickingItems.end())
        return;
    ++item->refCount;
    tickingItems.push_back(item);
}


void CWorldServer::MarkRemoved(CBaseObject* object) {
    if (!object)
        return;
    object->flags |= ObjectFlagRemoved;
    zoneScript.PurgeRemoved();
    worldScript.PurgeRemoved();
}


bool CWorldServer::TransferLoot(CUnit* unit, CPlayer* receiver) {
    if (!unit || !receiver || unit->backpack.empty())
        return false;
    std::vector<CBaseObject*> items;
    std::vector<CItem*> carried;
    carried.swap(unit->backpack);
    for (CItem* item : carried)
        if (item)
            items.push_back(item);
    unit->SetChanged(CUnit::ChannelEquipment);
    const bool gave = !items.empty();
    receiver->GiveItems(items);
    return gave;
}

bool CWorldServer::IsLootAllowed(int32_t /*corpseKey*/, int32_t /*looterKey*/) const {
    return true;
}

void CWorldServer::PlaceTrap(CItem* trap, CUnit* unit) {
    if (!trap || !unit)
        return;
    // No trap object is made from items yet; the laying is recorded with the
    // unit's player. The item stays with the caller, who releases it.
    Trace("PlaceTrap: item %d at (%g, %g) by unit %d\n", trap->GetKey(), static_cast<double>(unit->localPosition.x),
          static_cast<double>(unit->localPosition.y), unit->GetKey());
    if (CPlayer* player = unit->GetPlayer())
        player->placedTraps.push_back(trap->GetKey());
}

void CWorldServer::NoteDeadUnit(CUnit* unit) {
    if (!unit)
        return;
    soundWheel.RemoveSource(*unit);
    if (std::find(deadUnitsNoted.begin(), deadUnitsNoted.end(), unit->GetKey()) == deadUnitsNoted.end())
        deadUnitsNoted.push_back(unit->GetKey());
}

void CWorldServer::LootAll() {
    CPlayer* receiver = GetPlayer(0);
    if (!receiver)
        return;
    std::vector<CUnit*> units;
    CollectUnits(units);
    std::vector<int32_t> dead;
    for (CUnit* unit : units) {
        if (!unit->IsDead())
            continue;
        std::vector<CBaseObject*> items;
        TakeAllItems(*unit, items);
        if (!items.empty())
            receiver->GiveItems(items);
        dead.push_back(unit->GetKey());
    }
    for (const int32_t deadKey : dead)
        DeleteObject(deadKey);
}

// ---- Zone exits and loot bundles ------------------------------------------------------

void CWorldServer::SetZoneExits(const std::vector<CZoneExit>& exits) {
    zoneExits.clear();
    for (const CZoneExit& exit : exits)
        if (!exit.target.empty())
            zoneExits.push_back(exit);
}

bool CWorldServer::GetZoneExit(int32_t exitNumber, std::string& zone, int32_t& entrance) const {
    if (exitNumber < 0 || static_cast<size_t>(exitNumber) >= zoneExits.size())
        return false;
    zone = zoneExits[static_cast<size_t>(exitNumber)].target;
    entrance = zoneExits[static_cast<size_t>(exitNumber)].entrance;
    return true;
}

void CWorldServer::AddLootBundle(int32_t /*unitKey*/, int32_t /*money*/, const std::vector<CBaseObject*>& /*items*/) {}

std::vector<int32_t> CWorldServer::GetLootableUnits(int32_t /*heroKey*/) const {
    return {};
}

// deploy helper: minimal
CItem* CWorldServer::CreateObjectFromPackedId(CItem* source) {
    return CloneItem(source);
}
