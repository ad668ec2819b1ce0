/*
 * Builds, empties and tears down the server's world, and keeps its players, weather state and game
 * type. Teardown is layered: Destroy lets the players go and calls Reset; Reset calls ClearWorld,
 * then clears relations, AI map and zone state; ClearWorld releases items, objects and effects
 * before it frees the pools. Create begins with Destroy, so a world can be built again in place.
 * Steps that touch every player work on the copy CollectPlayers makes, and weather changes are
 * only marked as bits on each player, to be sent later.
 */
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
    // Runs before Create has made any managers, which is why the steps under ClearWorld test each
    // manager for null.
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
    hoover.Create();
    SetGlobalLight({1.0f, 0.0f, 0.0f}, 0.4f);
    zoneKind = ZoneKindNone;
    runZoneScript = 0;
    // Reset leaves the weather kind, sky kind and game type as they were, so a rebuilt world gets
    // its starting values here.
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
    // Must come before CWorld::Destroy: ClearWorld still needs the managers, to reach the players
    // and to free the pools.
    Reset();
    messageBase.Close();
    CWorld::Destroy();
    gameType = GameTypeNone;
    scriptText.clear();
    unitPointSets.clear();
    spellsCast = 0;
    deadUnitsNoted.clear();
}

// Only empties the maps and releases nothing. The world's references are counted through
// objectsByKey, so a caller must first copy the pointers out of it, as ReleaseAllObjects does.
void CWorldServer::ClearObjectIndexes() {
    objectsByKey.Clear();
    frozenStaticObjects.Clear();
    placedObjects.Clear();
    replicatedNonUnits.Clear();
    aiActiveUnits.Clear();
    namedObjects.Clear();
}

void CWorldServer::Reset() {
    // Comes before aiMap.Reset because the object grid belongs to the AI map, and each object is
    // taken out of that grid as it is released.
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
    // LoadMap answers at once for a file on this list, so a name left here would keep that file's
    // objects out of the next zone.
    loadedObjectFiles.clear();
    GetValueRamps().Clear();
    zoneExits.clear();
    ResetScripts();
    ReleaseTickingItems();
    ReleaseServiceState();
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

// Works in two passes. If two objects hold each other, each counts 2 (the world and its partner);
// dropping links brings both to 1, and the release brings both to 0. Releasing without the first
// pass would leave both at 1.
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
    // The indexes are emptied before the first Release, so that no lookup can reach an object that
    // is already gone.
    ClearObjectIndexes();
    for (CMapObject* object : released)
        object->Release();
}

// Same two passes as ReleaseAllObjects, but effects are in neither the grid nor the object indexes
// and get no removed flag here.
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
    // The swap empties the member list first, so nothing that runs during a Release finds an item
    // already let go.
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
    // Walks a copy, because releasing a player changes the manager's list that an iterator would
    // be walking.
    for (CPlayer* player : CollectPlayers()) {
        player->Disconnect();
        // The count is read after Disconnect, so ReleasePlayer is skipped when no reference is
        // left to give back.
        if (player->refCount > 0)
            playerManager->ReleasePlayer(player);
    }
}

void CWorldServer::ResetPlayers() {
    for (CPlayer* player : CollectPlayers())
        player->Reset();
}

void CWorldServer::NotifyPlayers(int32_t bits) {
    // Bits add up until they are sent: a player with 0x04 pending that is told 0x02 holds 0x06,
    // and a repeated notice changes nothing.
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
    // Players are notified only if something was falling; the new kind by itself sets no bit. The
    // dry state is stored with the rain intensity, the same resting value ClearZoneState uses.
    if (precipitationState != PrecipitationDry)
        SetPrecipitation(PrecipitationDry, kRainIntensity);
    weatherKind = weather;
}

// Marks every player even when the values are unchanged, and leaves precipitationCountdown as it
// is.
void CWorldServer::SetPrecipitation(int32_t state, float intensity) {
    precipitationState = state;
    precipitationIntensity = intensity;
    NotifyPlayers(NotifyWeather);
}

int32_t CWorldServer::SetGameType(int32_t type) {
    // The first type other than GameTypeNone wins. After GameTypeSingle (1), a call with
    // GameTypeNetwork (2) answers 1 and creates no listener; the type must go back to none first,
    // as Destroy does.
    if (gameType != GameTypeNone)
        return gameType;
    gameType = type;
    // The listener has no start operation yet: it only collects the links
    // the session hands it.
    if (type == GameTypeNetwork || type == GameTypeNetworkOther)
        CreateNetLinkListener();
    return type;
}

CPlayer* CWorldServer::GetPlayer(int32_t number) const {
    CPlayerManager* players = playerManager.get();
    if (!players)
        return nullptr;
    CManagerIterator walk;
    for (CBaseObject* object = walk.First(players); object; object = walk.Next()) {
        auto* player = dynamic_cast<CPlayer*>(object);
        // Matches the player's own number, not its position in the manager, so gaps in the
        // numbering do no harm.
        if (player && player->playerNumber == number)
            return player;
    }
    return nullptr;
}

CPlayer* CWorldServer::AddPlayer(int32_t number) {
    if (number < 0 || number >= CUnit::kMaxPlayers || !playerManager)
        return nullptr;
    // Asking twice for a number gives the same player and takes no second reference.
    if (CPlayer* existing = GetPlayer(number))
        return existing;
    // The world keeps the reference the manager hands out.
    CPlayer* player = playerManager->AddPlayer();
    if (!player)
        return nullptr;
    // GetPlayer finds the new player under this number only from here on.
    player->SetPlayerNumber(number);
    return player;
}


CItem* CWorldServer::FindItem(int32_t itemKey) const {
    // The item manager is reached through the (virtual) accessor, which a world may replace.
    CItemManager* items = const_cast<CWorldServer*>(this)->GetItemManager();
    // A dynamic_cast of null is null, so a key without an instance and a key of something other
    // than a CItem give the same answer.
    return items ? dynamic_cast<CItem*>(items->FindInstant(itemKey)) : nullptr;
}

void CWorldServer::CollectUnits(std::vector<CUnit*>& out) const {
    // Cleared before the manager is checked, so the caller's old entries never survive. The
    // pointers added are not held and last only as long as the units do.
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
    // Constructed on the first call and destroyed at program exit, where the destructor runs
    // Destroy.
    static CWorldServer world;
    return world;
}
