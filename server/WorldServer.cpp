#include "server/WorldServer.h"

#include "core/ChunkFile.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/Trace.h"
#include "world/MapObjectLoader.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectServer.h"
#include "world/ServerSpecificManager.h"
#include "world/StaticObjects.h"
#include "world/Unit.h"

#include <algorithm>
#include <memory>

CWorldServer::~CWorldServer() {
    CWorldServer::Destroy();
}

int CWorldServer::Create() {
    CWorld::Create();
    auto companions = std::make_unique<CServerSpecificManager>();
    companions->Create(this);
    SetSpecificManager(std::move(companions));
    gameType = 0;
    relations.Reset();
    return 1;
}

void CWorldServer::Destroy() {
    CWorld::Destroy();
    gameType = 0;
    relations.Reset();
    scriptText.clear();
    unitPointSets.clear();
}

int CWorldServer::Segment() {
    ++tickCounter;
    return 1;
}

bool CWorldServer::NewZone(const std::string& /*mapName*/, const std::string& /*mobFile*/, int32_t /*flags*/) {
    return false;
}

int32_t CWorldServer::SetGameType(int32_t type) {
    if (gameType != 0)
        return gameType;
    gameType = type;
    if (type == 2 || type == 3)
        CreateNetLinkListener();
    return type;
}

void CWorldServer::SetSunLight(const CVector3& direction, float level) {
    SetGlobalLight(direction, std::clamp(level, 0.0f, 1.0f));
}

bool CWorldServer::LoadMapObjects(const std::string& path, bool keepScript) {
    CChunkFile file;
    if (!file.Open(path, CChunkFile::EOpenMode::Read))
        ReportFatalError("CWorldServer::LoadMapObjects()\nUnable to read file \"%s\"\n", path.c_str());
    try {
        LoadMobFile(file, *this, keepScript);
    } catch (const CFormatError& error) {
        // Nothing was created: the whole file is read before any object is made.
        ReportFatalError("CWorldServer::LoadMapObjects()\nDamaged file \"%s\": %s\n", path.c_str(), error.what());
    }
    file.Close();
    return true;
}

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

    object->localPosition = record.position;
    object->worldPosition = record.position;
    object->localOrientation = record.orientation;
    object->worldOrientation = record.orientation;
    object->SetMorphParams(objectRecord->morphParams[0], objectRecord->morphParams[1], objectRecord->morphParams[2]);
    std::copy(objectRecord->morphParams.begin(), objectRecord->morphParams.end(), object->baseMorph);
    if (objectRecord->modelName != "none")
        object->LoadParts(objectRecord->modelName);
    object->SetName(objectRecord->name);
    if (!objectRecord->name.empty() || objectRecord->active)
        object->flags |= ObjectFlagActiveObject;
    if (!objectRecord->visible || record.typeCode == MobRecordMagicTrap)
        object->flags |= ObjectFlagHidden;
    if (CMapObjectServer* server = object->GetServerSpecific()) {
        server->firstText = objectRecord->companionTextA;
        server->secondText = objectRecord->companionTextB;
        server->texts = objectRecord->companionTexts;
    }
    object->checkCountdown = 128 + (object->GetKey() & 15);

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
    } else {
        manager->ApplyDefaultPrototype(object);
    }

    if (record.key < 0)
        record.key = object->GetKey();
    record.worldObject = object;
    return object->GetKey();
}

CWorldServer& GetWorldServer() {
    static CWorldServer world;
    return world;
}
