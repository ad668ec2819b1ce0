// The client world's object table: the objects the server sent and those
// made on the client only, the per-tick update list, the object grid, the
// named units, the bridges of buildings and levers, and the selection. Every
// list that keeps an object holds one reference on it; nothing here decides
// what an object does.

#include "client/WorldClient.h"

#include "client/UnitClientSpecific.h"
#include "core/NamedValues.h"
#include "items/EffectManager.h"
#include "models/Figure.h"
#include "models/FigureLibrary.h"
#include "models/FigureManager.h"
#include "server/Player.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"
#include "world/UnitSpecific.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

// The own player's state word: 1 in normal play, 3 out of the zone.
constexpr int32_t kPlayerInZone = 1;
constexpr int32_t kPlayerOutOfZone = 3;

bool IsBridgeCarrier(const CMapObject& object) {
    const EClassId id = object.GetClassId();
    return id == EClassId::Building || id == EClassId::LeverObject;
}

bool IsNamedUnit(const CMapObject& object) {
    return object.GetClassId() == EClassId::Unit && object.GetKind() == CMapObjectManager::kHumanoidKind &&
           IsNameId(object.GetKey());
}

// Units always tick; other objects when they say they are active.
bool NeedsUpdate(const CMapObject& object) {
    return object.GetClassId() == EClassId::Unit || (object.flags & ObjectFlagActiveObject) != 0;
}

} // namespace

int CWorldClient::AddObject(CMapObject* object) {
    if (!object || objectIndex.count(object->GetKey()) != 0)
        return 1;
    const int32_t objectKey = object->GetKey();
    if (NeedsUpdate(*object))
        RegisterObject(object);
    if (IsBridgeCarrier(*object))
        AddBridgesOf(object);
    if (object->GetClassId() == EClassId::Unit) {
        const auto* unit = static_cast<const CUnit*>(object);
        // A unit of no player that arrives once the zone runs fades in; one
        // that comes with the zone is there at once.
        if (!unit->GetPlayer() && ownPlayer && ownPlayer->mode == kPlayerInZone && segmentCount >= 1) {
            RecordCall("StartFadeIn " + std::to_string(objectKey));
            if (CUnitSpecific* half = unit->GetUnitSpecific())
                half->StartFadeIn();
        }
    }
    ++object->refCount;
    objects.push_back(object);
    objectIndex.emplace(objectKey, object);
    objectGrid.Add(object, object->localPosition);
    if (IsNamedUnit(*object)) {
        ++object->refCount;
        namedUnits.push_back(static_cast<CUnit*>(object));
    }
    return 1;
}

bool CWorldClient::RegisterObject(CMapObject* object) {
    if (!object || updateIndex.count(object->GetKey()) != 0)
        return false;
    ++object->refCount;
    updateList.push_back(object);
    updateIndex.emplace(object->GetKey(), std::prev(updateList.end()));
    return true;
}

void CWorldClient::RemoveObject(int32_t objectKey) {
    bridges.RemoveBridges(objectKey);
    if (const auto entry = updateIndex.find(objectKey); entry != updateIndex.end()) {
        CMapObject* listed = *entry->second;
        updateList.erase(entry->second);
        updateIndex.erase(entry);
        listed->Release();
    }
    const auto found = objectIndex.find(objectKey);
    if (found == objectIndex.end())
        return;
    CMapObject* object = found->second;
    if (IsNamedUnit(*object)) {
        const auto named = std::find(namedUnits.begin(), namedUnits.end(), object);
        if (named != namedUnits.end()) {
            namedUnits.erase(named);
            object->Release();
        }
        // In the mode whose units took their mouths (a settlement's
        // dialogue), a named unit that leaves lets its mouth texture go.
        if (ownPlayer && ownPlayer->mode == kPlayerOutOfZone)
            if (auto* half = dynamic_cast<CUnitClientSpecific*>(static_cast<CUnit*>(object)->GetUnitSpecific()))
                half->ReleaseMouthTexture();
    }
    if (!objectGrid.Remove(object, object->localPosition))
        objectGrid.RemoveAnywhere(object);
    objectIndex.erase(found);
    objects.erase(std::find(objects.begin(), objects.end(), object));
    std::erase(selection, objectKey);
    looks.erase(objectKey);
    object->Release();
}

void CWorldClient::ClearObjects() {
    effectGrid.ReleaseAll();
    objectGrid.ReleaseAll();
    bridges.Clear();
    for (CMapObject* listed : std::exchange(updateList, {}))
        listed->Release();
    updateIndex.clear();
    selection.clear();
    for (CUnit* unit : std::exchange(namedUnits, {}))
        unit->Release();
    // The own player lets its units go first: the screens hear that the
    // party's units leave while those units still exist, so that none of
    // them keeps a unit that is about to be freed.
    if (ownPlayer)
        ownPlayer->Reset();
    // The objects that exist on the client only (keys 0 and below) stay.
    std::vector<CMapObject*> kept;
    std::vector<CMapObject*> dropped;
    for (CMapObject* object : objects)
        (object->GetKey() > 0 ? dropped : kept).push_back(object);
    objects = std::move(kept);
    for (CMapObject* object : dropped) {
        objectIndex.erase(object->GetKey());
        looks.erase(object->GetKey());
        object->Release();
    }
    if (CFigureLibraryBase* library = GetFigureLibrary())
        library->ClearCache();
    for (CBaseManager* manager : {static_cast<CBaseManager*>(GetFigureManager()),
                                  static_cast<CBaseManager*>(GetMapObjectManager()), GetSpecificManager()})
        if (manager)
            manager->FreePools();
}

void CWorldClient::ResetZoneState() {
    effectGrid.ReleaseAll();
    if (CEffectManager* effects = GetEffectManager())
        effects->ReleaseAll();
    CBaseObject::ReleaseAndClear(questEffect);
}

void CWorldClient::AddBridgesOf(CMapObject* object) {
    for (CFigure* figure : object->figures)
        if (figure && (figure->bounds.flags & kFigureFlagBridge) != 0)
            bridges.AddBridge(object->GetKey(), figure->bounds, object->localPosition, object->localOrientation);
}

void CWorldClient::RebuildBridges(CMapObject* object) {
    if (!object || objectIndex.count(object->GetKey()) == 0)
        return;
    bridges.RemoveBridges(object->GetKey());
    if (IsBridgeCarrier(*object))
        AddBridgesOf(object);
}

void CWorldClient::MoveObject(CMapObject* object, const CVector3& position) {
    if (!object)
        return;
    // Objects outside the table stay out of the grid.
    if (objectIndex.count(object->GetKey()) == 0) {
        object->localPosition = position;
        return;
    }
    objectGrid.MoveObject(object, position);
}

void CWorldClient::MoveEffect(CMapObject* effect, const CVector3& position) {
    if (!effect)
        return;
    effectGrid.MoveObject(effect, position);
}

CMapObject* CWorldClient::FindObject(int32_t objectKey) const {
    const auto found = objectIndex.find(objectKey);
    return found == objectIndex.end() ? nullptr : found->second;
}

const SObjectLook* CWorldClient::FindObjectLook(int32_t objectKey) const {
    const auto found = looks.find(objectKey);
    return found == looks.end() ? nullptr : &found->second;
}

void CWorldClient::ReleaseObjects() {
    objectGrid.ReleaseAll();
    effectGrid.ReleaseAll();
    bridges.Clear();
    for (CMapObject* listed : std::exchange(updateList, {}))
        listed->Release();
    updateIndex.clear();
    for (CUnit* unit : std::exchange(namedUnits, {}))
        unit->Release();
    selection.clear();
    looks.clear();
    objectIndex.clear();
    for (CMapObject* object : std::exchange(objects, {}))
        object->Release();
}
