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

CWorldServer::CWorldServer() {
    Reset();
}

CWorldServer::~CWorldServer() {
    CWorldServer::Destroy();
}

int CWorldServer::Create() {
    // A second Create replaces every object: nothing may stay indexed or held.
    Destroy();
    if (!CWorld::Create())
        ReportFatalError("CWorldServer::Create.\n Can't create base world.\n");
    const std::string messagePath = ResourcesPath + kMessageBaseName;
    if (!messageBase.Open(messagePath)) {
        const bool missing = !platform::FileSize(platform::ResolveDataPath(messagePath));
        const std::string reason = missing ? "the file is missing" : messageBase.GetProblem();
        ReportFatalError("CWorldServer::Create.\n Can't opent message base resource.\n\"%s\": %s\n",
                         messagePath.c_str(), reason.c_str());
    }
    auto companions = std::make_unique<CServerSpecificManager>();
    companions->Create(this);
    SetSpecificManager(std::move(companions));
    SetGlobalLight({1.0f, 0.0f, 0.0f}, 0.4f);
    zoneKind = ZoneKindNone;
    runZoneScript = 0;
    weatherKind = WeatherRain;
    skyKind = SkyOpen;
    viewPointOnJoin = 0;
    createActiveObjects = 1;
    createStaticObjects = 1;
    zoneName.clear();
    gameType = GameTypeNone;
    loadedObjectFiles.clear();
    return 1;
}

void CWorldServer::Destroy() {
    // The indexes and scripts hold objects of the managers that the base
    // destroys: they let go first.
    ReleaseAllPlayers();
    ResetScripts();
    Reset();
    messageBase.Close();
    CWorld::Destroy();
    gameType = GameTypeNone;
    scriptText.clear();
    unitPointSets.clear();
    spellsCast = 0;
    deadUnitsNoted.clear();
}

void CWorldServer::ClearObjectIndexes() {
    objectsByKey.Clear();
    frozenStaticObjects.Clear();
    placedObjects.Clear();
    replicatedNonUnits.Clear();
    aiActiveUnits.Clear();
    namedObjects.Clear();
}

void CWorldServer::Reset() {
    ClearWorld();
    mapFileName.clear();
    relations.Reset();
    ResetScripts();
    aiMap.Reset();
    soundWheel.Reset();
    ClearZoneState();
}

void CWorldServer::ClearZoneState() {
    zoneLive = 0;
    darkness = 0.0f;
    alarms = {};
    deployPoint = {};
    zoneKind = ZoneKindNone;
    weatherLightFactor = 1.0f;
    mapReady = 0;
    // Nothing falls in a world that starts again, and the first environment
    // run of its game zone rolls the chance of rain at once.
    precipitationState = PrecipitationDry;
    precipitationIntensity = kRainIntensity;
    precipitationCountdown = 0;
}

void CWorldServer::ClearWorld() {
    loadedObjectFiles.clear();
    GetValueRamps().Clear();
    ResetScripts();
    ReleaseTickingItems();
    ResetPlayers();
    ReleaseAllObjects();
    ReleaseAllEffects();
    objectFileName.clear();
    zoneName.clear();
    // The released objects wait in their pools; a cleared world keeps none.
    if (CFigureManager* figures = GetFigureManager())
        figures->FreePools();
    if (CMapObjectManager* objects = GetMapObjectManager())
        objects->FreePools();
    if (CBaseManager* companions = GetSpecificManager())
        companions->FreePools();
}

void CWorldServer::ReleaseAllObjects() {
    // Every object lets go of what it holds before any is released, so that
    // none keeps another alive; each leaves the grid first, which must never
    // point at an object the world let go of.
    std::vector<CMapObject*> released;
    released.reserve(objectsByKey.Size());
    for (const auto& [objectKey, object] : objectsByKey) {
        GetObjectGrid().Remove(object);
        if (auto* unit = dynamic_cast<CUnit*>(object))
            soundWheel.RemoveSource(*unit);
        object->DropLinks();
        object->flags |= ObjectFlagRemoved;
        released.push_back(object);
    }
    ClearObjectIndexes();
    for (CMapObject* object : released)
        object->Release();
}

void CWorldServer::ReleaseAllEffects() {
    std::vector<CBaseObject*> released;
    released.reserve(activeEffects.Size());
    for (const auto& [effectKey, effect] : activeEffects) {
        effect->DropLinks();
        released.push_back(effect);
    }
    activeEffects.Clear();
    for (CBaseObject* effect : released)
        effect->Release();
}

void CWorldServer::ReleaseTickingItems() {
    std::vector<CItem*> released;
    released.swap(tickingItems);
    for (CItem* item : released)
        item->Release();
}

// ---- Players ------------------------------------------------------------------------

std::vector<CPlayer*> CWorldServer::CollectPlayers() const {
    std::vector<CPlayer*> players;
    if (CPlayerManager* manager = playerManager.get()) {
        CManagerIterator walk;
        for (CBaseObject* object = walk.First(manager); object; object = walk.Next())
            if (auto* player = dynamic_cast<CPlayer*>(object))
                players.push_back(player);
    }
    return players;
}

void CWorldServer::ReleaseAllPlayers() {
    for (CPlayer* player : CollectPlayers()) {
        player->Disconnect();
        if (player->refCount > 0)
            playerManager->ReleasePlayer(player);
    }
}

void CWorldServer::ResetPlayers() {
    for (CPlayer* player : CollectPlayers())
        player->Reset();
}

void CWorldServer::NotifyPlayers(int32_t bits) {
    for (CPlayer* player : CollectPlayers())
        player->notificationFlags |= bits;
}

void CWorldServer::DropPlayer(CPlayer* player) {
    Log(ELogChannel::Net) << "Disconnecting player " << player->playerNumber << std::endl;
    player->Disconnect();
    if (player->refCount > 0)
        playerManager->ReleasePlayer(player);
}

// ---- Weather and sky ------------------------------------------------------------

void CWorldServer::SetWeatherKind(int32_t weather) {
    if (precipitationState != PrecipitationDry)
        SetPrecipitation(PrecipitationDry, kRainIntensity);
    weatherKind = weather;
}

void CWorldServer::SetPrecipitation(int32_t state, float intensity) {
    precipitationState = state;
    precipitationIntensity = intensity;
    NotifyPlayers(NotifyWeather);
}

namespace {

// The file a zone name stands for: the name itself, else the name under the
// maps folder; empty when neither exists.
std::string FindZoneFile(const std::string& name) {
    if (name.empty())
        return {};
    if (platform::FileSize(platform::ResolveDataPath(name)))
        return name;
    const std::string underMaps = CWorld::GetMapsPath() + name;
    if (platform::FileSize(platform::ResolveDataPath(underMaps)))
        return underMaps;
    return {};
}

// The whole file into the stream, rewound; false when it cannot be read.
bool ReadWholeFile(const std::string& path, CMemoryStream& out) {
    out.Clear();
    std::ifstream in(platform::ResolveDataPath(path), std::ios::binary);
    if (!in)
        return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    out.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    out.Seek(0);
    return true;
}

// "maps\demo.mpr" gives "maps\demo.grp": the file name's extension is replaced.
std::string GraphFileOf(const std::string& mapFile) {
    const size_t slash = mapFile.find_last_of("\\/");
    const size_t dot = mapFile.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? mapFile.substr(0, dot) : mapFile) + ".grp";
}

} // namespace

bool CWorldServer::NewZone(const std::string& mapFile, const std::string& objectFile, const std::string& name) {
    const std::string map = FindZoneFile(mapFile);
    const std::string objects = FindZoneFile(objectFile);
    if ((!mapFile.empty() && map.empty()) || (!objectFile.empty() && objects.empty())) {
        Log(ELogChannel::Console) << "CWorldServer::NewZone()\n Can't load map.\n"
                                  << "(map \"" << mapFile << "\", objects \"" << objectFile << "\" not found)"
                                  << std::endl;
        return false;
    }
    CMemoryStream graph;
    mapReady = 0;
    if (!LoadAIGraph(map, objects, graph))
        ReportFatalError("CWorldServer::LoadMap.\n Can't load AIGraph.\n");
    // The map and every object are placed under one area update, which
    // rebuilds nothing of the graph the zone brings.
    aiMap.SetGraphUpdate(false);
    aiMap.BeginAreaUpdate();
    if (!LoadZoneFiles(map, objects, graph))
        ReportFatalError("CWorldServer::NewZone()\n Can't load map.\n");
    aiMap.EndAreaUpdate();
    aiMap.SetGraphUpdate(true);
    if (!name.empty())
        zoneName = name;
    runZoneScript = 0;
    mapReady = 1;
    zoneLive = 1;
    return true;
}

bool CWorldServer::LoadAIGraph(const std::string& mapFile, const std::string& objectFile, CMemoryStream& graph) {
    graph.Clear();
    if (!objectFile.empty()) {
        CMemoryStream file;
        graphSource = objectFile;
        if (ReadWholeFile(objectFile, file) && file.FindSection(kAIGraphSection, graph))
            return true;
    }
    graphSource = GraphFileOf(mapFile);
    return !mapFile.empty() && ReadWholeFile(graphSource, graph) && graph.GetLength() > 0;
}

bool CWorldServer::LoadZoneFiles(const std::string& mapFile, const std::string& objectFile, CMemoryStream& graph) {
    // The objects go first: they stand in the grid of the map about to be replaced.
    RemoveAllObjects();
    ResetScripts();
    relations.Reset();
    if (!EqualsNoCase(mapFileName, mapFile)) {
        aiMap.Reset();
        soundWheel.Reset();
        aiMap.BeginAreaUpdate();
        mapFileName.clear();
        objectFileName.clear();
        if (!aiMap.Load(mapFile))
            return false;
        mapFileName = mapFile;
        // The map's tiles are half a world unit.
        soundWheel.Init(&aiMap, static_cast<float>(aiMap.GetWidth()) * 0.5f,
                        static_cast<float>(aiMap.GetHeight()) * 0.5f);
    }
    graph.Seek(0);
    if (graph.GetLength() > 0 && !aiMap.GetPathFinder().Read(graph))
        ReportFatalError("CWorldServer::LoadMap.\n Can't load AIGraph.\nThe graph of \"%s\" is damaged or made for "
                         "another map than \"%s\".\n",
                         graphSource.c_str(), mapFile.c_str());
    if (!objectFile.empty()) {
        LoadMapObjects(objectFile, false);
        objectFileName = objectFile;
        loadedObjectFiles.push_back(objectFile);
    }
    return true;
}

void CWorldServer::RemoveAllObjects() {
    CMapObjectManager* manager = GetMapObjectManager();
    if (!manager)
        return;
    std::vector<int32_t> keys;
    CManagerIterator walk;
    for (CBaseObject* object = walk.First(manager); object; object = walk.Next())
        keys.push_back(object->GetKey());
    for (const int32_t objectKey : keys)
        DeleteObject(objectKey);
    ReleaseAllEffects();
    // The indexes are empty now; a new zone counts its keys from 0 again.
    ClearObjectIndexes();
    loadedObjectFiles.clear();
}

int32_t CWorldServer::SetGameType(int32_t type) {
    if (gameType != GameTypeNone)
        return gameType;
    gameType = type;
    // The listener has no start operation yet: it only collects the links
    // the session hands it.
    if (type == GameTypeNetwork || type == GameTypeNetworkOther)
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

// ---- Services the units use ----------------------------------------------------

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

CPlayer* CWorldServer::GetPlayer(int32_t number) const {
    CPlayerManager* players = playerManager.get();
    if (!players)
        return nullptr;
    CManagerIterator walk;
    for (CBaseObject* object = walk.First(players); object; object = walk.Next()) {
        auto* player = dynamic_cast<CPlayer*>(object);
        if (player && player->playerNumber == number)
            return player;
    }
    return nullptr;
}

CPlayer* CWorldServer::AddPlayer(int32_t number) {
    if (number < 0 || number >= CUnit::kMaxPlayers || !playerManager)
        return nullptr;
    if (CPlayer* existing = GetPlayer(number))
        return existing;
    // The world keeps the reference the manager hands out.
    CPlayer* player = playerManager->AddPlayer();
    if (!player)
        return nullptr;
    player->SetPlayerNumber(number);
    return player;
}

void CWorldServer::GiveExperience(CPlayer* player, float amount) {
    if (amount == 0.0f || !std::isfinite(amount))
        return;
    if (player) {
        // Shared among the player's living people.
        std::vector<CUnitServer*> takers;
        for (const auto& [objectKey, object] : player->GetUnits()) {
            auto* unit = dynamic_cast<CUnit*>(object);
            if (unit && unit->GetKind() == CMapObjectManager::kHumanoidKind && !unit->IsDead())
                if (CUnitServer* half = ServerHalfOf(unit))
                    takers.push_back(half);
        }
        if (takers.empty())
            return;
        const float share = amount / static_cast<float>(takers.size());
        for (CUnitServer* half : takers)
            half->GrantExperience(share);
        return;
    }
    // No player: every linked player with exactly one hero in the world takes a
    // share weighted by the square root of that hero's experience.
    struct SCandidate {
        CUnitServer* half;
        float weight;
    };
    std::vector<SCandidate> candidates;
    CManagerIterator walk;
    for (CBaseObject* object = playerManager ? walk.First(playerManager.get()) : nullptr; object;
         object = walk.Next()) {
        auto* candidate = dynamic_cast<CPlayer*>(object);
        if (!candidate || !candidate->GetServerEnd())
            continue;
        CUnitServer* hero = nullptr;
        int32_t heroes = 0;
        for (const CPartyMember& member : candidate->party.members)
            if (auto* unit = dynamic_cast<CUnit*>(GetUnitById(member.unitKey))) {
                ++heroes;
                hero = ServerHalfOf(unit);
            }
        if (heroes != 1 || !hero)
            continue;
        const float sum = hero->stats.experience + hero->stats.experienceDebt;
        candidates.push_back({hero, std::sqrt(std::max(0.0f, sum))});
    }
    float total = 0.0f;
    for (const SCandidate& candidate : candidates)
        total += candidate.weight;
    total = std::max(total, 0.01f);
    for (const SCandidate& candidate : candidates)
        candidate.half->GrantExperience(amount * candidate.weight / total);
}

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

// ---- Scripts -------------------------------------------------------------------------

void CWorldServer::MarkRemoved(CBaseObject* object) {
    if (!object)
        return;
    object->flags |= ObjectFlagRemoved;
    zoneScript.PurgeRemoved();
    worldScript.PurgeRemoved();
}

void CWorldServer::ResetScripts() {
    zoneScript.Reset();
    worldScript.Reset();
    runZoneScript = 0;
}

void CWorldServer::LoadZoneScript(const std::string& text) {
    scriptText = text;
    if (zoneScript.Load(text) == 0) {
        // A modder sees why the zone's scripts do not run.
        const SScriptError& error = zoneScript.GetError();
        Log(ELogChannel::Console) << "Zone script not compiled: " << error.message << ", line " << error.line
                                  << std::endl;
    }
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

CItem* CWorldServer::FindItem(int32_t itemKey) const {
    // The item manager is reached through the (virtual) accessor, which a world may replace.
    CItemManager* items = const_cast<CWorldServer*>(this)->GetItemManager();
    return items ? dynamic_cast<CItem*>(items->FindInstant(itemKey)) : nullptr;
}

void CWorldServer::CollectUnits(std::vector<CUnit*>& out) const {
    out.clear();
    CMapObjectManager* manager = mapObjectManager.get();
    if (!manager)
        return;
    CManagerIterator walk;
    for (CBaseObject* object = walk.First(manager); object; object = walk.Next())
        if (auto* unit = dynamic_cast<CUnit*>(object))
            out.push_back(unit);
}

CWorldServer& GetWorldServer() {
    static CWorldServer world;
    return world;
}
