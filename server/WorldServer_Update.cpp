// The per-player update: at the end of every tick each player learns what it
// must of the world after the step. The join snapshot goes once; then the
// world state whose notification bits are set; then the objects that came
// into the player's view, left it, or changed while in it; the effects
// likewise; then the player's status. Everything is written into the link's
// outgoing records and sent squeezed once.
//
// The candidates of a pass are collected into process-wide arrays that only
// grow, sorted by key and made unique, and compared with the set the client
// has in view (server/VisibleSets): no lookup per object, the same order on
// every run.

#include "server/WorldServer.h"

#include "app/GameSettings.h"
#include "items/Effect.h"
#include "items/ItemManager.h"
#include "server/PlayerServer.h"
#include "rules/UnitServer.h"
#include "server/GameMode.h"
#include "server/Player.h"
#include "server/UnitSnapshot.h"
#include "server/VisibleSets.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Objects within this ground distance of the view point are in view.
constexpr float kViewRadius = 100.0f;
// Beyond twice what a unit notices, what stands about it is shown.
constexpr float kSightMargin = 5.0f;
// Magic traps are never shown: clients never learn where they lie.
constexpr ETypeID kMagicTrapKind = 59;
// Objects a brief zone keeps to itself.
constexpr uint32_t kFlagHiddenInBrief = 0x10000;
// Candidate entries made room for per object of the key map (objects pass).
constexpr int32_t kCandidatesPerObject = 7;

// Process-wide scratch of the passes: the candidates and the three results.
struct SUpdateScratch {
    CAlignedArray<SVisibleEntry> candidates;
    int32_t count = 0;
    CAlignedArray<SVisibleEntry> arrived;
    CAlignedArray<SVisibleEntry> left;
    CAlignedArray<SVisibleEntry> kept;
    // What the object grid finds about one unit.
    std::vector<CMapObject*> near;

    void Begin(int32_t expected) {
        count = 0;
        if (expected > candidates.GetSize())
            candidates.SetSize(expected);
    }
    void Add(CBaseObject* object) {
        if (count == candidates.GetSize())
            candidates.SetSize(count + std::clamp(count / 8, 4, 1024));
        candidates[count++] = MakeVisibleEntry(object);
    }
    // The candidates as collected, ready for the comparison.
    CAlignedArray<SVisibleEntry>& End() {
        candidates.SetSize(count);
        return candidates;
    }
};

SUpdateScratch& Scratch() {
    static SUpdateScratch scratch;
    return scratch;
}

bool WithinView(const CVector3& viewPoint, const CMapObject& object) {
    const float dx = object.localPosition.x - viewPoint.x;
    const float dy = object.localPosition.y - viewPoint.y;
    return dx * dx + dy * dy < kViewRadius * kViewRadius;
}

void WriteText(CStream& stream, const std::string& text) {
    stream.Write(text.c_str(), static_cast<int32_t>(text.size()) + 1);
}

} // namespace

int CWorldServer::UpdatePlayer(CPlayer& player) {
    CPlayerServer* end = player.GetServerEnd();
    if (!end)
        return 0;
    if (end->GetLinkState() == CPlayerServer::kStateInZone && zoneLive) {
        if (player.notificationFlags & CPlayer::kNotifyJoin) {
            if (SendJoinSnapshot(player) == 0)
                return 0;
            // Until its client has loaded the zone the player gets nothing
            // but the values of its items that are still changing.
            end->SetLinkState(CPlayerServer::kStateLoadingZone);
            if (CItemManager* items = player.party.GetItemManager())
                for (const int32_t itemKey : player.GetChangedItems())
                    if (CBaseObject* item = items->FindInstant(itemKey))
                        end->OnItemChanged(item);
            return end->Send() ? 1 : 0;
        }
        if (player.notificationFlags & CPlayer::kNotifyWeather) {
            const auto intensity = static_cast<uint16_t>(static_cast<int32_t>(std::nearbyint(precipitationIntensity)));
            if (!end->SendWeather(static_cast<uint8_t>(precipitationState), intensity))
                return 0;
        }
        if (player.notificationFlags & CPlayer::kNotifyClock) {
            float hour = 0.0f;
            float dayLength = 0.0f;
            GetTime(hour, dayLength);
            if (!end->SendClock(hour, dayLength))
                return 0;
        }
        if (player.notificationFlags & CPlayer::kNotifySunLight)
            if (!end->SendSunLight(sunDirection, sunLevel))
                return 0;
        if (player.notificationFlags & CPlayer::kNotifyValueRamps)
            end->SendValueRamps(GetValueRamps());
        UpdateObjectsInView(*end, player);
        UpdateEffectsInView(*end);
        if (zoneKind == ZoneKindGame && GetGameMode().IsNetworkGame()) {
            // Only a new party record draws a new countdown: a resend that
            // cannot happen now is tried again next tick.
            if (--end->partyResendCountdown <= 0 && end->alarmLevel == CPlayerServer::kAlarmQuiet)
                end->ResendParty();
        }
    }
    const int32_t state = end->GetLinkState();
    if ((state == CPlayerServer::kStateInZone || state == CPlayerServer::kStateOutOfZone) && zoneLive)
        end->SendPlayerStatus();
    if (state == CPlayerServer::kStateClosed)
        return 1;
    if (state != CPlayerServer::kStateLoggedOut && state != CPlayerServer::kStateLoadingZone &&
        (player.notificationFlags & CPlayer::kNotifyZoneKind) != 0)
        if (!end->SendPlayerMode())
            return 0;
    return end->Send() ? 1 : 0;
}

int CWorldServer::SendJoinSnapshot(CPlayer& player) {
    CPlayerServer* end = player.GetServerEnd();
    if (!end)
        return 0;
    if (end->GetLinkState() != CPlayerServer::kStateInZone)
        return 1;
    CMemoryStream data;
    // The tick the client's world starts from: the one whose step is already done.
    data.WriteInt32(tickCounter - 1);
    WriteText(data, mapFileName);
    WriteText(data, objectFileName);
    data.WriteInt32(static_cast<int32_t>(zoneExits.size()));
    for (const CZoneExit& exit : zoneExits)
        exit.Write(data);
    data.WriteInt32(skyKind);
    CUnitSnapshot snapshot;
    for (const auto& [objectKey, object] : placedObjects)
        if (object->GetClassId() == EClassId::Unit)
            snapshot.AddUnit(*static_cast<const CUnit*>(object));
    snapshot.Write(data);
    end->joinSnapshot = std::move(snapshot);
    int result = end->SendZoneData(data) ? 1 : 0;
    if (result != 0 && viewPointOnJoin != 0 && !player.GetUnits().empty()) {
        const auto* unit = dynamic_cast<const CMapObject*>(player.GetUnits().begin()->second);
        if (unit) {
            const float x = unit->localPosition.x;
            const float y = unit->localPosition.y;
            result = end->SendViewPoint({x, y, GetSurfaceHeight(x, y)}, 0.0f, zoneKind) ? 1 : 0;
        }
    }
    if (result != 0 && !player.GetReceivedItems().empty())
        end->OnItemsGiven(player.GetReceivedItems(), 0);
    return result;
}

void CWorldServer::CollectObjectCandidates(CPlayerServer& end, CPlayer& player) {
    SUpdateScratch& scratch = Scratch();
    scratch.Begin(static_cast<int32_t>(std::min<size_t>(objectsByKey.Size() * kCandidatesPerObject, INT32_MAX / 2)));
    const CVector3 viewPoint = end.viewPoint;
    auto addIfShown = [&](CMapObject* object) {
        if (object->kind != kMagicTrapKind)
            scratch.Add(object);
    };

    if (zoneKind == ZoneKindGame && GetGameSettings().DrawVisibleOnly == 0) {
        for (const auto& [objectKey, object] : placedObjects)
            if (WithinView(viewPoint, *object))
                addIfShown(object);
        for (const auto& [unitKey, unit] : player.GetUnits())
            if (CMapObject* placed = placedObjects.Find(unitKey); placed && placed == unit)
                addIfShown(placed);
    } else if (zoneKind == ZoneKindGame) {
        for (const auto& [objectKey, object] : replicatedNonUnits)
            if (WithinView(viewPoint, *object))
                addIfShown(object);
        // What the player's units perceive (the shared view included), as
        // long as it stands in the world.
        for (int32_t i = 0; i < end.knownGroup.Size(); ++i) {
            const CBaseObject* member = end.knownGroup.At(i);
            if (!member)
                continue;
            CMapObject* placed = placedObjects.Find(member->GetKey());
            if (placed && placed == member)
                addIfShown(placed);
        }
        for (const auto& [objectKey, object] : namedObjects)
            addIfShown(object);
        std::vector<CMapObject*>& near = scratch.near;
        for (const auto& [unitKey, object] : player.GetUnits()) {
            const auto* unit = dynamic_cast<const CUnit*>(object);
            const CUnitServer* half = unit ? ToServerHalf(unit->GetUnitSpecific()) : nullptr;
            if (!half)
                continue;
            GetObjectGrid().FindInRadius(unit->localPosition, near, 2.0f * half->GetAwarenessRadius() + kSightMargin);
            for (CMapObject* found : near)
                addIfShown(found);
        }
    } else if (zoneKind == ZoneKindBrief) {
        for (const auto& [objectKey, object] : placedObjects)
            if ((object->flags & kFlagHiddenInBrief) == 0)
                addIfShown(object);
    } else {
        for (const auto& [objectKey, object] : placedObjects)
            if (WithinView(viewPoint, *object))
                addIfShown(object);
    }
}

void CWorldServer::UpdateObjectsInView(CPlayerServer& end, CPlayer& player) {
    CollectObjectCandidates(end, player);
    SUpdateScratch& scratch = Scratch();
    DiffSortedSets(end.visibleObjects, scratch.End(), scratch.arrived, scratch.left, scratch.kept);
    for (const SVisibleEntry& entry : scratch.left)
        end.SendObjectLeaves(static_cast<int32_t>(entry.key), entry.object);
    for (const SVisibleEntry& entry : scratch.arrived)
        end.SendObjectEnters(*static_cast<CMapObject*>(entry.object));
    // Only what was in view before: an arrival's record already holds its changes.
    for (const SVisibleEntry& entry : scratch.kept) {
        auto* object = static_cast<CMapObject*>(entry.object);
        if (object->updateStamp == updateCounter)
            end.SendObjectUpdate(*object);
    }
}

void CWorldServer::UpdateEffectsInView(CPlayerServer& end) {
    SUpdateScratch& scratch = Scratch();
    scratch.Begin(static_cast<int32_t>(std::min<size_t>(activeEffects.Size(), INT32_MAX / 2)));
    // Each effect says where it shows to this player and how far it reaches;
    // heights play no part.
    for (const auto& [effectKey, object] : activeEffects) {
        auto* effect = dynamic_cast<CEffect*>(object);
        if (!effect)
            continue;
        const float reach = effect->GetViewRadius();
        const CVector3 shown = effect->GetViewPosition(end.knownGroup);
        if (CVector3::GroundDistanceSquared(shown, end.viewPoint) < reach * reach)
            scratch.Add(effect);
    }
    DiffSortedSets(end.visibleEffects, scratch.End(), scratch.arrived, scratch.left, scratch.kept);
    for (const SVisibleEntry& entry : scratch.left)
        end.SendEffectLeaves(static_cast<int32_t>(entry.key), entry.object);
    for (const SVisibleEntry& entry : scratch.arrived)
        end.SendEffectEnters(*static_cast<CEffect*>(entry.object));
    // An arrival's record already holds its changes.
    for (const SVisibleEntry& entry : scratch.kept) {
        auto* effect = static_cast<CEffect*>(entry.object);
        if (effect->updateStamp == updateCounter)
            end.SendEffectUpdate(*effect);
    }
}
