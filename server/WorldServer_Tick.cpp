// The server tick: what one Segment does and in which order. Packets are
// applied before the world moves and the players' updates describe the world
// after the step; the world step itself runs effects, sounds, ramps, scripts,
// then objects and AI, and every 64th tick the environment job.
//
// Objects are stepped from held copies of the indexes, so that an object's
// step may delete another (a looted corpse) or wake one without breaking the
// walk; what the walk decides to delete or put to sleep is done afterwards.
// Nothing here reads a clock or the C library's random numbers: the weather
// draws from the game's ISAAC generator.

#include "server/WorldServer.h"

#include "server/SessionShare.h"

#include "app/LogChannel.h"
#include "core/IsaacRandom.h"
#include "items/EffectManager.h"
#include "items/EffectTornado.h"
#include "items/Item.h"
#include "net/Link.h"
#include "net/LinkListener.h"
#include "server/PlayerServer.h"
#include "rules/UnitServer.h"
#include "server/Player.h"
#include "server/PlayerManager.h"
#include "server/WorldAccess.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>

namespace {

// A 32-bit draw scaled into [0, range).
float Scaled(uint32_t draw, float range) {
    return static_cast<float>(static_cast<double>(draw) * static_cast<double>(range) / 4294967296.0);
}

// Chances of the precipitation to change, as 1 in n per environment run, and
// the environment runs that a change holds at least.
constexpr uint32_t kStartChance = 101;
constexpr uint32_t kStopChance = 31;
constexpr int32_t kPrecipitationHold = 10;
constexpr float kRainLightFactor = 0.9f;

// Where a tornado may start: the first 512 world units each way; it must
// travel more than 30 units (squared 900) of at most 70 each way, over
// ground without a step of 1 or more.
constexpr float kTornadoArea = 512.0f;
constexpr float kTornadoReach = 70.0f;
constexpr float kTornadoMinTravelSquared = 900.0f;
constexpr float kTornadoMaxStep = 1.0f;
constexpr int32_t kTornadoTileKindA = 1;
constexpr int32_t kTornadoTileKindB = 3;

// Lightning strikes the ground within 2..510 each way, from a point up to 2
// units aside and 40 above, 5 under the surface.
constexpr float kLightningArea = 508.0f;
constexpr float kLightningBorder = 2.0f;
constexpr float kLightningSpread = 4.0f;
constexpr float kLightningDepth = 5.0f;
constexpr float kLightningHeight = 40.0f;

// The object grid's cells are 16 world units; the cell of a coordinate is
// taken from its tile (half a unit), 32 tiles to a cell.
constexpr int32_t kTilesPerCell = 32;
constexpr float kRingCellUnits = 32.0f;
// Beyond this a coordinate lies off every map (and off the int range).
constexpr float kMaxCoordinate = 1.0e6f;

// The party value that counts the game's hours.
constexpr const char* kGameTimeValue = "gtime";

// Beyond twice what a player's unit notices, the AI around it wakes.
constexpr float kWakeMargin = 20.0f;

// Asks for the cache lines of an object's bytes, into the outer cache: the
// unit being stepped keeps the inner one. Nothing is read, so a size that
// overshoots the object costs only the traffic.
void PrefetchBytes(const void* start, size_t bytes) {
    constexpr size_t kLine = 64;
    const auto* at = static_cast<const char*>(start);
    for (size_t offset = 0; offset < bytes; offset += kLine)
        __builtin_prefetch(at + offset, 0, 1);
}

// A walk of many units is bound by memory, not by work: each unit's step
// reads the unit, its two server companions and its motivations, one
// pointer leading to the next, scattered over the heap and cold again by the
// unit's next turn. So the walk asks for them ahead of time, one pointer
// level per place of lead: four places ahead the object's first line, three
// ahead the whole object, two ahead its companions, one ahead its motivation
// list, and right before its own step the motivations. A stage reads only
// what an earlier stage asked for, so none waits on the memory itself;
// nothing here changes what a step does or in which order.
class CStepPrefetcher {
public:
    // A walk shorter than this finds its objects still cached from the last
    // tick (a few hundred units fill about a core's own cache), and asking
    // for them again would only cost the instructions.
    static constexpr size_t kLeastWalk = 256;

    // Run before the step of walked[index].
    static void Ahead(const std::vector<CMapObject*>& walked, size_t index) {
        const size_t count = walked.size();
        if (index + 4 < count)
            __builtin_prefetch(walked[index + 4]);
        if (index + 3 < count)
            Object(*walked[index + 3]);
        if (index + 2 < count)
            Companions(*walked[index + 2]);
        if (index + 1 < count)
            MotivationList(*walked[index + 1]);
        Motivations(*walked[index]);
    }

private:
    static const CUnit* AsUnit(const CMapObject& object) {
        return object.GetClassId() == EClassId::Unit ? static_cast<const CUnit*>(&object) : nullptr;
    }
    static void Object(const CMapObject& object) {
        PrefetchBytes(&object, AsUnit(object) ? sizeof(CUnit) : sizeof(CMapObject));
    }
    static void Companions(const CMapObject& object) {
        if (const CMapObjectSpecific* specific = object.GetSpecific())
            PrefetchBytes(specific, sizeof(CMapObjectServer));
        if (const CUnit* unit = AsUnit(object))
            if (const CUnitSpecific* half = unit->GetUnitSpecific())
                PrefetchBytes(half, sizeof(CUnitServer));
    }
    static const CUnitServer* HalfOf(const CMapObject& object) {
        const CUnit* unit = AsUnit(object);
        return unit ? ToServerHalf(unit->GetUnitSpecific()) : nullptr;
    }
    static void MotivationList(const CMapObject& object) {
        if (const CUnitServer* half = HalfOf(object))
            __builtin_prefetch(half->ai.GetMotivations().data());
    }
    static void Motivations(const CMapObject& object) {
        if (const CUnitServer* half = HalfOf(object))
            for (const auto& motivation : half->ai.GetMotivations())
                __builtin_prefetch(motivation.Get());
    }
};

bool IsBusy(const CUnit& unit) {
    const CUnitServer* half = ToServerHalf(unit.GetUnitSpecific());
    // Excited, told to stay awake, or facing an enemy: the AI keeps running.
    return half && (half->alertFlag != 0 || half->ai.stayActive != 0 || half->ai.enemyInSight != 0);
}

} // namespace

int CWorldServer::Segment() {
    ReceivePlayerPackets();
    AdmitNewPlayers();
    // A paused world stands still; its players are still served.
    if (!paused) {
        StepPlayers();
        StepWorld(false);
    }
    UpdateKnownGroups();
    ShareView();
    UpdatePlayers();
    ++updateCounter;
    return 1;
}

void CWorldServer::StepWorld(bool forceZoneScript) {
    aiMap.ResetSearchCounts();
    ++tickCounter;
    pathBudget.StartTick();
    if (tickCounter % kEnvironmentPeriod == kEnvironmentPhase)
        UpdateEnvironment();
    StepEffects();
    soundWheel.Advance(tickCounter);
    if (AdvanceValueRamps())
        NotifyPlayers(NotifyValueRamps);
    StepSpellVisuals();
    if (runZoneScript || forceZoneScript)
        zoneScript.Segment();
    worldScript.Segment();
    StepObjects();
}

void CWorldServer::StepEffects() {
    if (activeEffects.IsEmpty())
        return;
    walkedEffects.clear();
    for (const auto& [effectKey, effect] : activeEffects) {
        ++effect->refCount;
        walkedEffects.push_back(effect);
    }
    for (CBaseObject* effect : walkedEffects) {
        // One that an earlier step took out is not stepped again.
        if (activeEffects.Find(effect->GetKey()) != effect)
            continue;
        if (effect->Segment() != 0)
            continue;
        // Finished: the effect has told its watchers itself.
        if (activeEffects.Find(effect->GetKey()) == effect) {
            activeEffects.Erase(effect->GetKey());
            effect->Release();
        }
    }
    for (CBaseObject* effect : walkedEffects)
        effect->Release();
    walkedEffects.clear();
}

void CWorldServer::StepSpellVisuals() {
    if (spellVisuals.empty())
        return;
    // A copy, each visual held by it: a step may delete an object and so
    // drop visuals from the list, or cast a spell that adds one.
    const std::vector<CRefPtr<CSpellVisual>> walked = spellVisuals;
    for (const CRefPtr<CSpellVisual>& visual : walked) {
        const auto listed = std::find(spellVisuals.begin(), spellVisuals.end(), visual);
        // One that an earlier step dropped is not stepped again.
        if (listed == spellVisuals.end())
            continue;
        if (visual->Segment() != 0)
            continue;
        // Found again: the step may have changed the list.
        std::erase(spellVisuals, visual);
    }
}

void CWorldServer::StepObjects() {
    deleteKeys.clear();
    sleepKeys.clear();
    if (zoneKind == ZoneKindGame)
        StepObjectMap(aiActiveUnits, true);
    else
        StepObjectMap(placedObjects, false);

    for (size_t i = 0; i < tickingItems.size();) {
        CItem* item = tickingItems[i];
        if (item->Segment() != 0) {
            ++i;
            continue;
        }
        tickingItems.erase(tickingItems.begin() + static_cast<std::ptrdiff_t>(i));
        item->Release();
    }

    for (const int32_t sleeper : sleepKeys)
        aiActiveUnits.Erase(sleeper);
    for (const int32_t removed : deleteKeys)
        DeleteIfRemoved(removed);
}

void CWorldServer::StepObjectMap(const CObjectKeyMap<CMapObject>& objects, bool countdowns) {
    walkedObjects.clear();
    for (const auto& [objectKey, object] : objects) {
        ++object->refCount;
        walkedObjects.push_back(object);
    }
    const bool prefetch = walkedObjects.size() >= CStepPrefetcher::kLeastWalk;
    for (size_t index = 0; index < walkedObjects.size(); ++index) {
        CMapObject* object = walkedObjects[index];
        if (prefetch)
            CStepPrefetcher::Ahead(walkedObjects, index);
        // Marked before its turn: taken out earlier in this walk, or waiting
        // to be; either way it does not step again.
        if ((object->flags & ObjectFlagRemoved) != 0) {
            deleteKeys.push_back(object->GetKey());
            continue;
        }
        object->Segment();
        if ((object->flags & ObjectFlagRemoved) != 0) {
            deleteKeys.push_back(object->GetKey());
            continue;
        }
        if (!countdowns || object->GetClassId() != EClassId::Unit)
            continue;
        if (--object->checkCountdown > 0)
            continue;
        if (IsBusy(*static_cast<CUnit*>(object)))
            object->checkCountdown = FreshAICountdown(object->GetKey());
        else
            sleepKeys.push_back(object->GetKey());
    }
    for (CMapObject* object : walkedObjects)
        object->Release();
    walkedObjects.clear();
}

void CWorldServer::DeleteIfRemoved(int32_t objectKey) {
    // A key freed during the walk may have gone to a new object since: only
    // the object that asked for it is deleted.
    const CMapObject* object = objectsByKey.Find(objectKey);
    if (object && (object->flags & ObjectFlagRemoved) != 0)
        DeleteObject(objectKey);
}

void CWorldServer::UpdateVisibleArea(const CVector3& point, float radius) {
    if (!(std::fabs(point.x) < kMaxCoordinate && std::fabs(point.y) < kMaxCoordinate))
        return;
    const int32_t cellX = static_cast<int32_t>(std::nearbyint(2.0f * point.x - 0.5f)) / kTilesPerCell;
    const int32_t cellY = static_cast<int32_t>(std::nearbyint(2.0f * point.y - 0.5f)) / kTilesPerCell;
    const CObjectGrid& grid = GetObjectGrid();
    for (const int32_t offset : CObjectGrid::GetRingOffsets(nullptr, radius / kRingCellUnits)) {
        const std::vector<CMapObject*>* units =
            grid.GetUnitList(cellX + CObjectGrid::RingDx(offset), cellY + CObjectGrid::RingDy(offset));
        if (!units)
            continue;
        for (CMapObject* unit : *units)
            ActivateUnitAI(unit);
    }
}

void CWorldServer::UpdateEnvironment() {
    darkness = GetDarkness();
    if (zoneKind == ZoneKindGame) {
        switch (weatherKind) {
        case WeatherTornado:
            TryTornado();
            break;
        case WeatherRain:
        case WeatherSnow:
            StepPrecipitation();
            break;
        default:
            break;
        }
        if (precipitationState == PrecipitationRain)
            PrepareLightning();
    }
    weatherLightFactor = precipitationState != PrecipitationDry ? kRainLightFactor : 1.0f;

    // Held while the hooks run: a hook may take an object out.
    walkedObjects.clear();
    for (const auto& [objectKey, object] : objectsByKey) {
        ++object->refCount;
        walkedObjects.push_back(object);
    }
    for (CMapObject* object : walkedObjects)
        if ((object->flags & ObjectFlagRemoved) == 0)
            object->SpecificHookA();
    for (CMapObject* object : walkedObjects)
        object->Release();
    walkedObjects.clear();

    if (zoneKind == ZoneKindGame || zoneKind == ZoneKindBrief)
        AdvanceGameTime(0.0f);
}

void CWorldServer::StepPrecipitation() {
    if (--precipitationCountdown > 0)
        return;
    const bool snow = weatherKind == WeatherSnow;
    const float intensity = snow ? kSnowIntensity : kRainIntensity;
    CIsaacRandom& random = GetIsaacRandom();
    if (precipitationState == PrecipitationDry) {
        if (random.Next() % kStartChance != 0)
            return;
        precipitationCountdown = kPrecipitationHold;
        SetPrecipitation(snow ? PrecipitationSnow : PrecipitationRain, intensity);
        return;
    }
    if (random.Next() % kStopChance != 0)
        return;
    precipitationCountdown = kPrecipitationHold;
    SetPrecipitation(PrecipitationDry, intensity);
}

void CWorldServer::TryTornado() {
    CIsaacRandom& random = GetIsaacRandom();
    const float x = Scaled(random.Next(), kTornadoArea);
    const float y = Scaled(random.Next(), kTornadoArea);
    const CVector3 start{x, y, 0.0f};
    const int32_t tileKind = aiMap.GetTileKind(start);
    if ((tileKind != kTornadoTileKindA && tileKind != kTornadoTileKindB) || aiMap.IsInWater(start))
        return;
    const float dx = Scaled(random.Next(), 2.0f * kTornadoReach) - kTornadoReach;
    const float dy = Scaled(random.Next(), 2.0f * kTornadoReach) - kTornadoReach;
    if (dx * dx + dy * dy <= kTornadoMinTravelSquared)
        return;
    const CVector3 end{x + dx, y + dy, 0.0f};
    if (aiMap.GetMaxStepAlong(start, end) >= kTornadoMaxStep)
        return;
    LaunchTornado(start, end);
}

void CWorldServer::PrepareLightning() {
    CIsaacRandom& random = GetIsaacRandom();
    CVector3 ground;
    ground.x = Scaled(random.Next(), kLightningArea) + kLightningBorder;
    ground.y = Scaled(random.Next(), kLightningArea) + kLightningBorder;
    ground.z = GetSurfaceHeight(ground.x, ground.y) - kLightningDepth;
    CVector3 sky;
    sky.x = ground.x + Scaled(random.Next(), kLightningSpread) - kLightningSpread * 0.5f;
    sky.y = ground.y + Scaled(random.Next(), kLightningSpread) - kLightningSpread * 0.5f;
    sky.z = ground.z + kLightningHeight;
    // Whether it strikes is the thunder's own decision.
    CWorldAccess::MakeThunder(sky, ground);
}

void CWorldServer::AdvanceGameTime(float extraHours) {
    for (CPlayer* player : CollectPlayers()) {
        // A player never brought forward starts counting now rather than
        // from the zone's first tick.
        const int32_t since = player->lastGameTimeTick < 0 ? tickCounter : player->lastGameTimeTick;
        const int32_t elapsed = std::max(tickCounter - since, 0);
        player->lastGameTimeTick = tickCounter;
        const float gained = extraHours + static_cast<float>(elapsed) * clockRate;
        // Only a change goes to the client.
        if (gained != 0.0f)
            SetPartyValue(*player, kGameTimeValue, player->party.values.Get(kGameTimeValue) + gained);
    }
}

// ---- Filled in by later work -------------------------------------------------------------

bool CWorldServer::AdvanceValueRamps() {
    return GetValueRamps().Advance();
}

void CWorldServer::LaunchTornado(const CVector3& from, const CVector3& to) {
    CEffectManager* effects = GetEffectManager();
    CBaseObject* made = effects ? effects->RegisterInstant(static_cast<ETypeID>(EClassId::EffectTornado), -1) : nullptr;
    auto* tornado = dynamic_cast<CEffectTornado*>(made);
    if (!tornado)
        return;
    tornado->Launch(from, to);
    AddToUpdate(tornado);
}

void CWorldServer::ReceivePlayerPackets() {
    for (CPlayer* player : CollectPlayers()) {
        if (!player->servedByLink)
            continue;
        CLink* link = player->GetLink();
        CPlayerSpecific* end = player->GetCompanion();
        if (!link || !link->IsConnected() || !end || end->Receive() == 0) {
            DropPlayer(player);
            continue;
        }
        // What the player's units see wakes up.
        for (const auto& [unitKey, object] : player->GetUnits()) {
            const auto* unit = dynamic_cast<const CUnit*>(object);
            const CUnitServer* half = unit ? ToServerHalf(unit->GetUnitSpecific()) : nullptr;
            if (half)
                UpdateVisibleArea(unit->localPosition, 2.0f * half->GetAwarenessRadius() + kWakeMargin);
        }
    }
}

void CWorldServer::AdmitNewPlayers() {
    if (CLocalLinkListener* local = GetLocalLinkListener()) {
        local->Poll();
        AcceptLinks(*local);
    }
    if (CNetLinkListener* network = GetNetLinkListener()) {
        // A hosted session opens game links on the connections of players
        // that enter the zone; without one the listener only lets its links go.
        CSessionShare* share = GetSessionShare();
        CNetHost* host = share != nullptr && share->IsValid() ? share->GetSessionHost() : nullptr;
        if (host != nullptr)
            network->Poll(host, [share](const CNetConnection* connection) { return share->MayOpenGameLink(connection); });
        else
            network->Poll(nullptr, {});
        AcceptLinks(*network);
    }
}

void CWorldServer::AcceptLinks(CLinkListener& listener) {
    // Links wait in their listener until the game session has set the game type.
    if (gameType == GameTypeNone || !playerManager)
        return;
    CLinkListener::LinkList arrived;
    listener.TakePending(arrived);
    for (const CRefPtr<CLink>& link : arrived) {
        CPlayer* player = playerManager->AddPlayer();
        if (!player)
            continue;
        player->SetLink(link.Get());
        player->servedByLink = true;
        player->notificationFlags = CPlayer::kNotifyAll;
        player->mode = zoneKind;
        if (CPlayerServer* end = player->GetServerEnd())
            end->viewPoint = {static_cast<float>(deployPoint[0]), static_cast<float>(deployPoint[1]),
                              static_cast<float>(deployPoint[2])};
        Log(ELogChannel::Net) << "Accepted player " << player->playerNumber << std::endl;
    }
}

void CWorldServer::StepPlayers() {
    for (CPlayer* player : CollectPlayers())
        player->UpdateChangedItems();
}

void CWorldServer::UpdateKnownGroups() {
    for (CPlayer* player : CollectPlayers())
        if (CPlayerServer* end = player->GetServerEnd())
            end->UpdateKnownObjects();
}

void CWorldServer::ShareView() {
    // Every player sees what any of them sees, and the zone's heroes.
    CObjectGroup shared;
    const int32_t heroes = zoneScript.globals.FindIndex(ScriptKindGroup, "Heroes");
    if (heroes >= 0 && static_cast<size_t>(heroes) < zoneScript.globals.groups.size())
        shared.Assign(zoneScript.globals.groups[static_cast<size_t>(heroes)]);
    std::vector<CPlayerServer*> sharing;
    for (CPlayer* player : CollectPlayers()) {
        CPlayerServer* end = player->GetServerEnd();
        if (!end || end->borrowedViewKey >= 0)
            continue;
        shared.Union(shared, end->knownGroup);
        sharing.push_back(end);
    }
    for (CPlayerServer* end : sharing)
        end->knownGroup.Assign(shared);
}

void CWorldServer::UpdatePlayers() {
    for (CPlayer* player : CollectPlayers())
        if (player->servedByLink && UpdatePlayer(*player) == 0)
            DropPlayer(player);
}
