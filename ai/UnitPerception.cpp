#include "ai/UnitPerception.h"

#include "ai/AIMap.h"
#include "ai/AITile.h"
#include "ai/ReactiveMotivations.h"
#include "ai/VisionArea.h"
#include "app/LogChannel.h"
#include "core/MsRand.h"
#include "core/Trace.h"
#include "net/Stream.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

// Bit of the unit's flag word that tells the candidates were refreshed.
constexpr uint32_t kCandidatesRefreshedFlag = 0x80000;
// A unit without a player holds the units it sees a little beyond its ranges.
constexpr float kAIKeepFactor = 1.05f;
// Ratios of GetDetectionRatios: no enemy perceives the unit by the sense.
constexpr float kUndetected = 3.0f;
// The saved text of a heard entry is at most this long.
constexpr size_t kMaxSavedText = 4096;
// How a range is scaled by an exposure value, which the characteristics keep in percent.
constexpr float kExposureScale = 0.01f;
// What a unit notices just in front of it whatever it looks at, world units.
// The characteristics carry no value for it yet.
constexpr float kDefaultPeripheralRange = 1.5f;

bool AiLogOn() {
    return GetLogChannel(ELogChannel::Ai).Passes(GetLogFilter());
}

std::string Format(const char* format, int32_t a, int32_t b, double value) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, value);
    return text;
}

void LogAi(const std::string& line) {
    if (AiLogOn())
        Log(ELogChannel::Ai) << line << std::endl;
}

CUnitServer* HalfOf(const CUnit& unit) {
    return ToServerHalf(unit.GetUnitSpecific());
}

bool Holds(const std::vector<CObjectPtr>& list, const CBaseObject* object) {
    return std::any_of(list.begin(), list.end(), [&](const CObjectPtr& held) { return held.Get() == object; });
}

void Erase(std::vector<CObjectPtr>& list, const CBaseObject* object) {
    std::erase_if(list, [&](const CObjectPtr& held) { return held.Get() == object; });
}

CUnit* UnitOf(const CObjectPtr& held) {
    return ToUnit(held.Get());
}

// The viewer's eye: its ground, its body's top and its height offset.
CVector3 EyeOf(CUnit& unit, const CAIMap* map) {
    CVector3 eye = unit.localPosition;
    const int32_t tileX = WorldToTile(eye.x);
    const int32_t tileY = WorldToTile(eye.y);
    if (map && map->IsInside(tileX, tileY))
        eye.z += map->GetGroundHeight(tileX, tileY);
    // A unit that no figure gave a box looks from the height its model gives it.
    if (unit.bounds.flags & CBoundingVolume::BoxValid)
        eye.z += unit.bounds.centre.z + 1.8f * unit.bounds.boxMax.z;
    else
        eye.z += unit.GetEyeHeight();
    eye.z += unit.heightOffset;
    return eye;
}

// The unit's local -y axis.
CVector3 ForwardOf(const CUnit& unit) {
    const CQuaternion& q = unit.localOrientation;
    return {2.0f * (q.w * q.z - q.x * q.y), -(q.w * q.w - q.x * q.x + q.y * q.y - q.z * q.z),
            -2.0f * (q.y * q.z + q.w * q.x)};
}

float Dot(const CVector3& a, const CVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// At most 3.0, and 3.0 when the range is 0.
float Ratio(float distance, float range) {
    if (range == 0.0f)
        return kUndetected;
    return std::min(kUndetected, distance / range);
}

// What of a target vision weighs: its exposures to sight and to the sense of
// life, as GetPerceptionValues gives them, without the rest of the record.
struct SExposure {
    float visibilityFactor = 0.0f;
    float visibility = 0.0f;
    float lifeSignal = 0.0f;
};

SExposure ExposureOf(const CUnit& unit) {
    const CUnitServer* half = HalfOf(unit);
    if (!half)
        return {};
    return {half->visibilityFactor, half->stats.exposure[0] * kExposureScale, half->lifeSignal};
}

float SightRangeFor(const SPerceptionValues& viewer, const SExposure& target) {
    return target.visibilityFactor * viewer.sightFactor * target.visibility * viewer.sightRange;
}

float SenseLifeRangeFor(const SPerceptionValues& viewer, const SExposure& target) {
    return target.lifeSignal * viewer.senseLifeRange;
}

} // namespace

SPerceptionValues GetPerceptionValues(const CUnit& unit) {
    SPerceptionValues v;
    const CUnitServer* half = HalfOf(unit);
    if (!half)
        return v;
    const CUnitStats& s = half->stats;
    v.sightFactor = half->sightFactor;
    v.sightRange = s.perception[0];
    v.visibilityFactor = half->visibilityFactor;
    v.visibility = s.exposure[0] * kExposureScale;
    v.viewCone = s.sightCone;
    v.peripheralRange = kDefaultPeripheralRange;
    v.senseLifeRange = half->senseLifeRange;
    v.lifeSignal = half->lifeSignal;
    v.smellRange = s.perception[3];
    v.scent = s.exposure[3] * kExposureScale;
    v.hearingFactor = 1.0f;
    v.hearingRange = s.perception[2];
    v.noiseFactor = half->noiseFactor;
    v.noise = s.exposure[2] * kExposureScale;
    return v;
}

float SightRangeFor(const SPerceptionValues& viewer, const SPerceptionValues& target) {
    return target.visibilityFactor * viewer.sightFactor * target.visibility * viewer.sightRange;
}

float SenseLifeRangeFor(const SPerceptionValues& viewer, const SPerceptionValues& target) {
    return target.lifeSignal * viewer.senseLifeRange;
}

bool IsAlly(const CUnit& unit, const CUnit& other) {
    CWorldServer* world = ToWorldServer(unit.GetWorld());
    if (!world || !CRelationTable::IsValidPlayer(unit.playerNumber))
        return unit.playerNumber == other.playerNumber;
    const uint32_t bit = 1u << (static_cast<uint32_t>(other.playerNumber) % 32u);
    return (world->GetRelationTable().allied[static_cast<size_t>(unit.playerNumber)] & bit) != 0;
}

// ---- Lists -------------------------------------------------------------------------------

void CUnitPerception::Reset() {
    candidates.clear();
    noticed.clear();
    noticedValid = false;
    seen.Clear();
    corpses.Clear();
    allyCorpses.clear();
    ignored.clear();
    heard.clear();
    RecountPlainSounds();
    attentionX = 0.0f;
    attentionY = 0.0f;
    attentionLevel = 0;
    attentionChange = 0;
    candidateCountdown = 0;
}

bool CUnitPerception::IsSeen(const CBaseObject* unit) const {
    return unit && seen.Holds(unit);
}

void CUnitPerception::Forget(const CBaseObject* unit) {
    if (!unit)
        return;
    Erase(candidates, unit);
    noticedValid = false;
    seen.Erase(unit);
    corpses.Erase(unit);
    Erase(allyCorpses, unit);
    std::erase_if(ignored, [&](const SIgnored& entry) { return entry.unit.Get() == unit; });
}

bool CUnitPerception::IsIgnored(const CBaseObject* unit) const {
    return unit &&
           std::any_of(ignored.begin(), ignored.end(), [&](const SIgnored& entry) { return entry.unit.Get() == unit; });
}

void CUnitPerception::Ignore(CUnit* unit, int32_t ticks) {
    if (!unit)
        return;
    for (SIgnored& entry : ignored)
        if (entry.unit.Get() == unit) {
            entry.ticks = std::max(entry.ticks, ticks);
            return;
        }
    ignored.push_back({CObjectPtr(unit), ticks});
}

void CUnitPerception::AddCorpse(CUnit& viewer, CUnit& corpse) {
    if (!corpses.Holds(&corpse))
        corpses.PushBack(&corpse);
    if (IsAlly(viewer, corpse) && !Holds(allyCorpses, &corpse))
        allyCorpses.emplace_back(&corpse);
}

CUnit* CUnitPerception::TakeAllyCorpse() {
    while (!allyCorpses.empty()) {
        // The corpse stays held by the corpse list; this list only marks it new.
        CUnit* corpse = UnitOf(allyCorpses.front());
        allyCorpses.erase(allyCorpses.begin());
        if (corpse)
            return corpse;
    }
    return nullptr;
}

void CUnitPerception::SeeCorpse(CUnit& viewer, CUnit& corpse) {
    LogAi(Format("Unit %i sees corpse of unit %i", viewer.GetKey(), corpse.GetKey(), 0.0));
    AddCorpse(viewer, corpse);
}

// ---- Queries -----------------------------------------------------------------------------

void CUnitPerception::CollectVisibleEnemies(CUnit& viewer, std::vector<CUnit*>& out) const {
    out.clear();
    for (const CObjectPtr& held : seen) {
        CUnit* other = UnitOf(held);
        if (other && viewer.IsHostileTo(*other) && !other->IsDead() && !IsIgnored(other))
            out.push_back(other);
    }
}

void CUnitPerception::CollectVisibleEnemiesNear(CUnit& viewer, std::vector<CUnit*>& out, const CVector3& point,
                                                float radius) const {
    out.clear();
    for (const CObjectPtr& held : seen) {
        CUnit* other = UnitOf(held);
        if (!other || !other->IsHostileTo(viewer) || other->IsDead() || IsIgnored(other))
            continue;
        const CVector3 d{other->localPosition.x - point.x, other->localPosition.y - point.y,
                         other->localPosition.z - point.z};
        if (radius > 0.0f && Dot(d, d) < radius * radius) {
            out.push_back(other);
            continue;
        }
        // Farther off only one that is out to fight, with an enemy in sight,
        // and has not set its mind on a unit outside the viewer's side. A
        // revenge without anyone to take it on is no threat.
        const CUnitServer* half = HalfOf(*other);
        if (!half || !half->ai.IsEnemyInSight())
            continue;
        const auto* aggression =
            static_cast<const CMotivationAggression*>(half->ai.FindMotivation(MotivationAggression));
        if (!aggression || (aggression->revenge && !aggression->target))
            continue;
        if (const CUnit* target = ToUnit(aggression->target.Get()); target && !IsAlly(viewer, *target))
            continue;
        out.push_back(other);
    }
}

CUnit* CUnitPerception::FindNearestVisibleEnemy(CUnit& viewer) const {
    CUnit* nearest = nullptr;
    float best = 0.0f;
    for (const CObjectPtr& held : seen) {
        CUnit* other = UnitOf(held);
        if (!other || !viewer.IsHostileTo(*other) || other->IsDead())
            continue;
        const float d = CVector3::Distance(viewer.localPosition, other->localPosition);
        if (!nearest || d < best) {
            nearest = other;
            best = d;
        }
    }
    return nearest;
}

bool CUnitPerception::IsVisible(const CUnit& viewer, const CUnit& other) const {
    if (viewer.playerNumber == other.playerNumber || viewer.GetPlayer() == other.GetPlayer())
        return true;
    return IsSeen(&other);
}

void CUnitPerception::ForceSee(CUnit& viewer, CUnit& other) {
    if (IsSeen(&other))
        return;
    const CUnitServer* half = HalfOf(other);
    const bool fightsViewer =
        half && (half->ai.orderMode == 3 || half->ai.orderMode == 4) && half->ai.GetOrderTarget() == &viewer;
    const SPerceptionValues v = GetPerceptionValues(viewer);
    const SPerceptionValues o = GetPerceptionValues(other);
    const float d = CVector3::Distance(viewer.localPosition, other.localPosition);
    if (!fightsViewer && SightRangeFor(v, o) > d && d < SenseLifeRangeFor(v, o))
        return;
    if (other.IsDead()) {
        SeeCorpse(viewer, other);
        return;
    }
    seen.PushFront(&other);
    LogAi(Format("Unit %i is forced to see unit %i from %fm distance", viewer.GetKey(), other.GetKey(), d));
}

void CUnitPerception::GetDetectionRatios(CUnitServer& half, std::array<float, 5>& out) const {
    out.fill(kUndetected);
    CUnit* unit = half.unit;
    if (!unit)
        return;
    const CAIMap* map = nullptr;
    if (CWorldServer* world = ToWorldServer(unit->GetWorld()))
        map = &world->GetAIMap();
    const SPerceptionValues u = GetPerceptionValues(*unit);
    for (const CObjectPtr& held : seen) {
        CUnit* enemy = UnitOf(held);
        if (!enemy || !unit->IsHostileTo(*enemy) || enemy->IsDead())
            continue;
        const SPerceptionValues h = GetPerceptionValues(*enemy);
        const float l = CVector3::Distance(unit->localPosition, enemy->localPosition);
        const float sight = SightRangeFor(h, u);
        if (l < sight) {
            const float light = map ? map->LineOfSight(enemy->GetEffectPoint(), unit->GetEffectPoint()) : 1.0f;
            out[0] = std::min(out[0], Ratio(l, light * sight));
        }
        out[1] = std::min(out[1], Ratio(l, h.smellRange * u.scent));
        out[2] = std::min(out[2], Ratio(l, h.hearingFactor * u.noiseFactor * h.hearingRange * u.noise));
        out[4] = std::min(out[4], Ratio(l, SenseLifeRangeFor(h, u)));
    }
}

// ---- The tick ----------------------------------------------------------------------------

void CUnitPerception::Update(CUnitServer& half) {
    CUnit* unit = half.unit;
    if (!unit)
        return;
    for (SIgnored& entry : ignored)
        --entry.ticks;
    std::erase_if(ignored, [](const SIgnored& entry) { return entry.ticks < 0; });
    UpdateHeard(*unit);
    Vision(*unit);
    // Saturates: a faded level keeps falling without wrapping around.
    const int64_t level = int64_t{attentionLevel} + attentionChange;
    attentionLevel = static_cast<int32_t>(std::clamp<int64_t>(level, INT32_MIN, INT32_MAX));
}

bool CUnitPerception::RefreshCandidates(CUnit& unit, const SPerceptionValues& values) {
    CWorldServer* world = ToWorldServer(unit.GetWorld());
    if (!world || unit.gridTileX < 0 || unit.gridTileY < 0) {
        const bool had = !candidates.empty();
        candidates.clear();
        return had;
    }
    const CObjectGrid& grid = world->GetObjectGrid();
    const float radius = std::max(values.sightFactor * values.sightRange, values.senseLifeRange) * 2.0f /
                         static_cast<float>(CObjectGrid::kCellTiles);
    const int32_t cellX = unit.gridTileX / CObjectGrid::kCellTiles;
    const int32_t cellY = unit.gridTileY / CObjectGrid::kCellTiles;
    refreshed.clear();
    for (const int32_t offset : CObjectGrid::GetRingOffsets(&ringCache, radius)) {
        const auto* units =
            grid.GetUnitsIfAny(cellX + CObjectGrid::RingDx(offset), cellY + CObjectGrid::RingDy(offset));
        if (!units)
            continue;
        for (CMapObject* object : *units)
            if (object != &unit)
                refreshed.push_back(object);
    }
    // Newest first, as PushFront would leave them, without shifting the list
    // on every insertion: a crowded camp gives a unit hundreds of candidates.
    std::reverse(refreshed.begin(), refreshed.end());
    // Mostly nobody came or went: the held list stays, and the units in it
    // are not touched to be let go and taken again.
    if (std::equal(refreshed.begin(), refreshed.end(), candidates.begin(), candidates.end(),
                   [](const CMapObject* object, const CObjectPtr& held) { return held.Get() == object; }))
        return false;
    candidates.clear();
    for (CMapObject* object : refreshed)
        if (ToUnit(object))
            candidates.emplace_back(object);
    return true;
}

void CUnitPerception::CollectNoticed(CUnit& unit, bool hasPlayer) {
    noticed.clear();
    for (const CObjectPtr& entry : candidates) {
        CUnit* other = UnitOf(entry);
        if (!other || other == &unit)
            continue;
        // A computer-controlled unit takes no notice of living friends that
        // no player leads, nor of the corpses of enemies and of led units.
        const bool dead = other->IsDead() != 0;
        const bool hostile = unit.IsHostileTo(*other) != 0;
        if (dead ? !(hasPlayer || (!hostile && !other->HasPlayer())) : !(hasPlayer || hostile || other->HasPlayer()))
            continue;
        if (dead ? corpses.Holds(other) : seen.Holds(other))
            continue;
        noticed.push_back({other, dead});
    }
    noticedEpoch = CUnit::GetStandingsEpoch();
    noticedSeenTaken = seen.TakenCount();
    noticedCorpsesTaken = corpses.TakenCount();
    noticedByPlayer = hasPlayer;
    noticedValid = true;
}

void CUnitPerception::Vision(CUnit& unit) {
    const bool hasPlayer = unit.HasPlayer();
    const float keep = hasPlayer ? 1.0f : kAIKeepFactor;
    // Read from the unit's record only when some step needs them: a unit
    // with nothing in view and no refresh due needs none, and the record
    // lies apart from what the tick touches anyway. Nothing here changes them.
    SPerceptionValues values;
    bool valuesRead = false;
    const auto viewer = [&]() -> const SPerceptionValues& {
        if (!valuesRead) {
            values = GetPerceptionValues(unit);
            valuesRead = true;
        }
        return values;
    };
    CWorldServer* world = ToWorldServer(unit.GetWorld());
    const CAIMap* map = world ? &world->GetAIMap() : nullptr;

    const int32_t before = candidateCountdown--;
    bool candidatesChanged = false;
    if (before <= 1) {
        // A fresh record (countdown 0) looks at once. A computer unit's next
        // refresh is phased by key, so that a crowd placed or reset together
        // refreshes apart from then on; a player's unit keeps its rhythm.
        candidateCountdown =
            before == 0 && !hasPlayer ? SecondRefreshCountdown(unit.GetKey()) : (CrtRand().Next() & 3) | 8;
        unit.flags |= kCandidatesRefreshedFlag;
        candidatesChanged = RefreshCandidates(unit, viewer());
    }

    // Units already seen: kept, found dead, or lost. Nothing below changes
    // the seen list but the erasures, which wait until the walk is done. A
    // living enemy of a computer-controlled unit is kept without a look (it
    // is marked so) until some unit's standing changes.
    const bool standingsChanged = noticedEpoch != CUnit::GetStandingsEpoch() || noticedByPlayer != hasPlayer;
    if (standingsChanged)
        seen.ClearMarks();
    lostUnits.clear();
    // Once every entry is marked the rest of the walk would only skip them.
    for (size_t i = 0; i < seen.size() && seen.UnmarkedCount() > 0; ++i) {
        if (seen.IsMarked(i))
            continue;
        CUnit* other = UnitOf(seen.Order()[i]);
        if (!other)
            continue;
        bool lost = true;
        if (other->IsDead()) {
            if (IsAlly(unit, *other) && attentionLevel < kAllyCorpseAttention) {
                attentionX = other->localPosition.x;
                attentionY = other->localPosition.y;
                attentionLevel = kAllyCorpseAttention;
                attentionChange = kAllyCorpseFade;
            }
            SeeCorpse(unit, *other);
        } else if (!hasPlayer && unit.IsHostileTo(*other)) {
            // A computer-controlled unit never loses a living enemy from sight.
            lost = false;
            seen.Mark(i);
        } else {
            const SPerceptionValues o = GetPerceptionValues(*other);
            const float d = CVector3::Distance(unit.localPosition, other->localPosition);
            const CUnitServer* otherHalf = HalfOf(*other);
            lost = !((otherHalf && otherHalf->alertFlag && otherHalf->ai.GetOrderTarget() == &unit) ||
                     keep * SightRangeFor(viewer(), o) > d || keep * SenseLifeRangeFor(viewer(), o) > d ||
                     (otherHalf && otherHalf->ai.GetAggressionTarget() == &unit));
        }
        if (!lost)
            continue;
        LogAi(Format("Unit %i lost from sight unit %i", unit.GetKey(), other->GetKey(), 0.0));
        if (unit.IsHostileTo(*other) && attentionLevel < kLostEnemyAttention) {
            attentionX = other->localPosition.x;
            attentionY = other->localPosition.y;
            attentionLevel = kLostEnemyAttention;
            attentionChange = kLostEnemyFade;
        }
        lostUnits.push_back(other);
    }
    for (const CUnit* other : lostUnits)
        seen.Erase(other);

    // New sightings among the candidates that matter to the unit and are
    // not held yet: a camp of friends, and the enemies seen already, stay
    // out of the walk until someone's standing changes or a unit is lost.
    if (candidatesChanged || !noticedValid || standingsChanged || !lostUnits.empty())
        CollectNoticed(unit, hasPlayer);
    bool eyeReady = false;
    CVector3 eye;
    CVector3 forward;
    bool taken = false;
    // Whether a listed unit may have been taken in since the list was last
    // found free of held ones; a unit taken in below may be listed twice (a
    // saved list may say so), so every later entry is asked after that.
    const uint64_t seenBefore = seen.TakenCount();
    const uint64_t corpsesBefore = corpses.TakenCount();
    bool mayBeHeld = seenBefore != noticedSeenTaken || corpsesBefore != noticedCorpsesTaken;
    // Only the seen and corpse lists change below, never the candidates.
    for (SNoticed& entry : noticed) {
        CUnit* other = entry.unit;
        const bool dead = entry.dead;
        if (!mayBeHeld)
            mayBeHeld = seen.TakenCount() != seenBefore || corpses.TakenCount() != corpsesBefore;
        // Held meanwhile (an attacker forced into sight, say).
        if (mayBeHeld && (dead ? corpses.Holds(other) : seen.Holds(other))) {
            entry.unit = nullptr;
            taken = true;
            continue;
        }
        // The effect point stands over the unit's position and the eye over
        // the viewer's: the horizontal distance needs neither. Most listed
        // units are beyond every range; they are passed over on that alone.
        const SPerceptionValues& v = viewer();
        const SExposure o = ExposureOf(*other);
        const float r = SightRangeFor(v, o);
        const float lifeRange = SenseLifeRangeFor(v, o);
        const float gx = other->localPosition.x - unit.localPosition.x;
        const float gy = other->localPosition.y - unit.localPosition.y;
        const float e = std::sqrt(gx * gx + gy * gy);
        if (!(r >= e) && !(e < v.peripheralRange) && (dead || !(e < lifeRange)))
            continue;
        if (!eyeReady) {
            eye = EyeOf(unit, map);
            forward = ForwardOf(unit);
            eyeReady = true;
        }
        const CVector3 target = other->GetEffectPoint();
        const CVector3 d{target.x - eye.x, target.y - eye.y, target.z - eye.z};
        const float facing = Dot(d, forward);
        enum class ESeenBy { Sight, Peripheral, Life } how;
        if (r >= e && facing >= v.viewCone * e && (map ? map->LineOfSight(eye, target) : 0.0f) * r > e)
            how = ESeenBy::Sight;
        else if (facing >= 0.0f && e < v.peripheralRange)
            how = ESeenBy::Peripheral;
        else if (!dead && e < lifeRange)
            how = ESeenBy::Life;
        else
            continue;
        entry.unit = nullptr;
        taken = true;
        if (dead) {
            SeeCorpse(unit, *other);
            continue;
        }
        seen.PushFront(other);
        if (!AiLogOn())
            continue;
        if (how == ESeenBy::Peripheral)
            LogAi(Format("Unit %i sees unit %i with peripheral vision", unit.GetKey(), other->GetKey(), 0.0));
        else
            LogAi((how == ESeenBy::Life ? "using sense life " : "") +
                  Format("Unit %i sees unit %i from %fm distance", unit.GetKey(), other->GetKey(), e));
    }
    if (taken)
        std::erase_if(noticed, [](const SNoticed& entry) { return entry.unit == nullptr; });
    // Every entry left was asked or known free; one taken in by this walk
    // may be listed twice, so then the next walk asks again.
    if (seen.TakenCount() == seenBefore && corpses.TakenCount() == corpsesBefore) {
        noticedSeenTaken = seenBefore;
        noticedCorpsesTaken = corpsesBefore;
    }
}

// ---- Hearing and attention ---------------------------------------------------------------

void CUnitPerception::Hear(const CVector3& point, int32_t delay, const std::string& text) {
    // A new plain sound replaces every plain one that would come no sooner.
    if (delay == plainTop && plainTopIndex >= 0 && static_cast<size_t>(plainTopIndex) + 1 == heard.size()) {
        // The one it replaces is the last entry, where the new one goes: rewritten in place.
        SHeard& last = heard.back();
        last.x = point.x;
        last.y = point.y;
        last.z = point.z;
        last.delay = delay;
        last.players = 0;
        last.text = text;
        return;
    }
    if (delay == plainTop && plainTopIndex >= 0)
        heard.erase(heard.begin() + static_cast<std::ptrdiff_t>(plainTopIndex));
    else if (delay <= plainTop)
        std::erase_if(heard, [&](const SHeard& entry) { return entry.players == 0 && entry.delay >= delay; });
    heard.push_back({point.x, point.y, point.z, delay, 0, text});
    // Every other plain sound now comes sooner.
    plainTop = delay;
    plainTopIndex = static_cast<int32_t>(heard.size() - 1);
}

void CUnitPerception::HearCommand(uint32_t players, int32_t delay, const std::string& text) {
    heard.push_back({0.0f, 0.0f, 0.0f, delay, players, text});
}

void CUnitPerception::DropCommandSounds() {
    std::erase_if(heard, [](const SHeard& entry) { return entry.players != 0; });
    RecountPlainSounds();
}

void CUnitPerception::RecountPlainSounds() {
    plainTop = INT32_MIN;
    plainTopIndex = -1;
    for (size_t i = 0; i < heard.size(); ++i) {
        if (heard[i].players != 0)
            continue;
        if (plainTopIndex == -1 || heard[i].delay > plainTop) {
            plainTop = heard[i].delay;
            plainTopIndex = static_cast<int32_t>(i);
        } else if (heard[i].delay == plainTop) {
            plainTopIndex = -2;
        }
    }
    if (plainTopIndex < 0)
        plainTopIndex = -1;
}

void CUnitPerception::UpdateHeard(CUnit& unit) {
    // Entries fire in order; taking one in never adds another, so the list
    // is compacted in place (its storage stays for the next tick's sounds).
    size_t kept = 0;
    for (size_t i = 0; i < heard.size(); ++i) {
        SHeard& entry = heard[i];
        if (--entry.delay >= 0) {
            if (kept != i)
                heard[kept] = std::move(entry);
            ++kept;
            continue;
        }
        if (entry.players != 0) {
            if (AiLogOn())
                Log(ELogChannel::Ai) << "Unit " << unit.GetKey() << " hear delayed sound: " << entry.text << std::endl;
            unit.AddHostileMask(entry.players);
            continue;
        }
        if (attentionLevel >= kSoundAttention)
            continue;
        const float dx = entry.x - attentionX;
        const float dy = entry.y - attentionY;
        const bool notable = attentionLevel < kAllyCorpseAttention || dx * dx + dy * dy + entry.z * entry.z > 10.0f;
        attentionX = entry.x;
        attentionY = entry.y;
        attentionLevel = kSoundAttention;
        attentionChange = kSoundFade;
        if (notable && AiLogOn())
            Log(ELogChannel::Ai) << "Delayed sound: " << entry.text << std::endl;
    }
    heard.erase(heard.begin() + static_cast<std::ptrdiff_t>(kept), heard.end());
    RecountPlainSounds();
}

bool CUnitPerception::SetAttention(const CVector3& point, int32_t level, int32_t change) {
    if (attentionLevel >= level)
        return false;
    const float dx = point.x - attentionX;
    const float dy = point.y - attentionY;
    const bool news = int64_t{level} - attentionLevel > 100 || dx * dx + dy * dy + point.z * point.z > 10.0f;
    attentionX = point.x;
    attentionY = point.y;
    attentionLevel = level;
    attentionChange = change;
    return news;
}

// ---- Saved form --------------------------------------------------------------------------

void CUnitPerception::Write(CStream& stream) const {
    for (const std::vector<CObjectPtr>* list : {&candidates, &seen.Order(), &corpses.Order(), &allyCorpses}) {
        stream.WriteInt32(static_cast<int32_t>(list->size()));
        for (const CObjectPtr& held : *list)
            stream.WriteInt32(held.GetKey());
    }
    stream.WriteFloat(attentionX);
    stream.WriteFloat(attentionY);
    stream.WriteInt32(attentionLevel);
    stream.WriteInt32(candidateCountdown);
    stream.WriteInt32(static_cast<int32_t>(ignored.size()));
    for (const SIgnored& entry : ignored) {
        stream.WriteInt32(entry.unit.GetKey());
        stream.WriteInt32(entry.ticks);
    }
    stream.WriteInt32(static_cast<int32_t>(heard.size()));
    for (const SHeard& entry : heard) {
        stream.WriteFloat(entry.x);
        stream.WriteFloat(entry.y);
        stream.WriteFloat(entry.z);
        stream.WriteInt32(entry.delay);
        stream.Write(entry.text.data(), static_cast<int32_t>(entry.text.size()));
        stream.WriteUInt8(0);
        stream.WriteUInt32(entry.players);
    }
    stream.WriteInt32(attentionChange);
}

bool CUnitPerception::Read(CStream& stream, CWorld* world) {
    const auto left = [&stream] { return int64_t{stream.GetLength()} - stream.GetPosition(); };
    const auto fail = [&stream](const char* what) {
        Trace("CUnitPerception::Read: damaged record (%s)\n", what);
        stream.good = 0;
        return false;
    };
    const auto lookUp = [world](int32_t key) -> CBaseObject* {
        return world && key != -1 ? world->GetObjectByKey(key) : nullptr;
    };
    CUnitPerception read;
    const auto readList = [&](const auto& add) {
        const int32_t count = stream.ReadInt32();
        if (!stream.good || count < 0 || count > left() / 4)
            return false;
        for (int32_t i = 0; i < count; ++i)
            // A unit that is no longer in the world is not listed.
            if (CUnit* unit = ToUnit(lookUp(stream.ReadInt32())))
                add(unit);
        return true;
    };
    if (!readList([&](CUnit* unit) { read.candidates.emplace_back(unit); }) ||
        !readList([&](CUnit* unit) { read.seen.PushBack(unit); }) ||
        !readList([&](CUnit* unit) { read.corpses.PushBack(unit); }) ||
        !readList([&](CUnit* unit) { read.allyCorpses.emplace_back(unit); }))
        return fail("unit list");
    read.attentionX = stream.ReadFloat();
    read.attentionY = stream.ReadFloat();
    read.attentionLevel = stream.ReadInt32();
    read.candidateCountdown = stream.ReadInt32();
    const int32_t ignoredCount = stream.ReadInt32();
    if (!stream.good || ignoredCount < 0 || ignoredCount > left() / 8)
        return fail("ignore list");
    for (int32_t i = 0; i < ignoredCount; ++i) {
        CUnit* unit = ToUnit(lookUp(stream.ReadInt32()));
        const int32_t ticks = stream.ReadInt32();
        if (unit)
            read.ignored.push_back({CObjectPtr(unit), ticks});
    }
    const int32_t heardCount = stream.ReadInt32();
    // An entry takes at least 21 bytes: three floats, the delay, an empty text and the players.
    if (!stream.good || heardCount < 0 || heardCount > left() / 21)
        return fail("heard list");
    for (int32_t i = 0; i < heardCount; ++i) {
        SHeard entry;
        entry.x = stream.ReadFloat();
        entry.y = stream.ReadFloat();
        entry.z = stream.ReadFloat();
        entry.delay = stream.ReadInt32();
        for (;;) {
            const uint8_t c = stream.ReadUInt8();
            if (!stream.good || c == 0)
                break;
            if (entry.text.size() >= kMaxSavedText)
                return fail("heard text");
            entry.text.push_back(static_cast<char>(c));
        }
        entry.players = stream.ReadUInt32();
        if (!stream.good)
            return fail("heard entry");
        read.heard.push_back(std::move(entry));
    }
    read.attentionChange = stream.ReadInt32();
    if (!stream.good)
        return fail("attention");
    read.ringCache = ringCache;
    *this = std::move(read);
    RecountPlainSounds();
    return true;
}

// ---- Vision area -------------------------------------------------------------------------

void BuildVisionArea(CUnit& viewer, CUnit& target, CVisionArea& area) {
    area.Reset();
    CWorldServer* world = ToWorldServer(viewer.GetWorld());
    if (!world)
        return;
    const CAIMap& map = world->GetAIMap();
    const SPerceptionValues v = GetPerceptionValues(viewer);
    const SPerceptionValues t = GetPerceptionValues(target);
    const CVector3 from = viewer.GetEffectPoint();
    const CVector3 forward = ForwardOf(viewer);
    // Rays at the target's height over the ground of each tile.
    const CVector3 targetPoint = target.GetEffectPoint();
    const float targetHeight =
        targetPoint.z - map.GetGroundHeight(std::clamp(WorldToTile(targetPoint.x), 0, map.GetWidth() - 1),
                                            std::clamp(WorldToTile(targetPoint.y), 0, map.GetHeight() - 1));
    // Below -100: every tile within the range, no ray cast.
    constexpr float kNoRay = -1000.0f;
    // At or below -1: every direction.
    constexpr float kAllAround = -2.0f;
    map.MarkVisibleTiles(from, SightRangeFor(v, t), forward, v.viewCone, targetHeight, area);
    const float life = SenseLifeRangeFor(v, t);
    if (life != 0.0f)
        map.MarkVisibleTiles(from, life, forward, kAllAround, kNoRay, area);
    if (v.peripheralRange != 0.0f)
        map.MarkVisibleTiles(from, v.peripheralRange, forward, 0.0f, kNoRay, area);
}
