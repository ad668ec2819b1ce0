// The script words that act on one unit or one map object of the server
// world: orders and motivations for the unit's controller, its posture and
// animation, its side and hostility, its characteristics, damage and death,
// and moving an object to a new place.
//
// A word only hands its arguments on: the controller and the server half of
// the unit carry the effect out in the following ticks. A word whose first
// argument is empty, no unit, or a unit without its server half does nothing
// (the side words need no server half). Arguments no script can mean (not a
// number, a player outside 0..31, a place off the map, a name that finds
// nothing) give the call site's one console line and the word does nothing.

#include "script/ScriptWords.h"

#include "ai/AIMap.h"
#include "ai/AITile.h"
#include "ai/HoldingMotivations.h"
#include "ai/ObjectGrid.h"
#include "ai/PlayerMotivation.h"
#include "ai/ReactiveMotivations.h"
#include "ai/UnitAI.h"
#include "core/AsciiCase.h"
#include "rules/HitRecord.h"
#include "rules/PerkTable.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "world/MapObject.h"
#include "world/MapObjectServer.h"
#include "world/RelationTable.h"
#include "world/StaticObjects.h"
#include "world/Unit.h"
#include "world/UnitRules.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The unit's blocked mark; a state read from a save clears it.
constexpr uint32_t kBlockedFlag = CUnit::FlagClearedOnRead;
// The hit of "InflictDamage": damage kind 5 alone, on the body part 1.
constexpr int32_t kInflictedKind = 5;
constexpr float kInflictedSkill = 100.0f;
constexpr int32_t kInflictedPart = 1;
// "Cast" uses the unit's first spell slot.
constexpr int32_t kFirstSpellSlot = 0;
// Turn at the unit's own rate.
constexpr float kOwnTurnRate = 0.0f;
// "UMGuard" leaves the stay time to the guard's default.
constexpr float kDefaultStay = -1.0f;
// A non-unit put down pushes aside the units within this many of its radii.
constexpr float kPushRadii = 2.0f;
constexpr int32_t kMaxLevels = 255;

// ---- Arguments ---------------------------------------------------------------------

// The unit's controller, or null when the word has nothing to act on.
CUnitAI* AiOf(const SScriptExec& exec) {
    CUnitServer* half = ArgUnitServer(exec, 0);
    return half ? &half->ai : nullptr;
}

bool Finite(std::initializer_list<float> values) {
    for (const float value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

// The ground point of the floats `first` and `first` + 1 (z 0); false, with
// the call site's message, when either is not a number.
bool GroundPoint(SScriptExec& exec, size_t first, CVector3& out) {
    out = {ArgFloat(exec, first), ArgFloat(exec, first + 1), 0.0f};
    if (Finite({out.x, out.y}))
        return true;
    ReportScriptWord(exec, "the coordinates are not numbers");
    return false;
}

// A whole number the word truncates; false, with the message, when the
// float is not a number or lies beyond the 32-bit range.
bool Whole(SScriptExec& exec, size_t index, int32_t& out) {
    const float value = ArgFloat(exec, index);
    out = ArgTruncated(exec, index);
    if (std::isfinite(value) && out != std::numeric_limits<int32_t>::min())
        return true;
    ReportScriptWord(exec, "the number is not within the 32-bit range");
    return false;
}

// ---- Movement and orders -------------------------------------------------------------

void MoveToPoint(SScriptExec& exec, CWorldServer&) {
    CUnitAI* ai = AiOf(exec);
    CVector3 point;
    if (ai && GroundPoint(exec, 0, point))
        ai->MoveToPoint(point, 0, false);
}

void MoveToObject(SScriptExec& exec, CWorldServer&) {
    CUnitAI* ai = AiOf(exec);
    // Where the target stands now: the unit does not follow it afterwards.
    const auto* target = dynamic_cast<const CPositionedObject*>(ArgObject(exec, 1));
    if (!ai || !target)
        return;
    const CVector3 point{target->localPosition.x, target->localPosition.y, 0.0f};
    if (Finite({point.x, point.y}))
        ai->MoveToPoint(point, 0, false);
}

void RotateTo(SScriptExec& exec, CWorldServer&) {
    CUnitAI* ai = AiOf(exec);
    CVector3 point;
    if (!ai || !GroundPoint(exec, 0, point))
        return;
    const CVector3 at = ArgUnit(exec, 0)->localPosition;
    ai->RotateTo({point.x - at.x, point.y - at.y, -at.z}, kOwnTurnRate);
}

void Follow(SScriptExec& exec, CWorldServer&) {
    // An empty target is an order the controller ends at its next tick.
    if (CUnitAI* ai = AiOf(exec))
        ai->Follow(ArgObject(exec, 1));
}

void Attack(SScriptExec& exec, CWorldServer&) {
    CUnitAI* ai = AiOf(exec);
    auto* target = dynamic_cast<CMapObject*>(ArgObject(exec, 1));
    if (ai && target)
        ai->Attack(target);
}

void ResetTarget(SScriptExec& exec, CWorldServer&) {
    if (CUnitAI* ai = AiOf(exec))
        ai->ResetTarget();
}

void Cast(SScriptExec& exec, CWorldServer& world) {
    CUnitAI* ai = AiOf(exec);
    CVector3 point;
    if (!ai || !GroundPoint(exec, 0, point))
        return;
    point.z = world.GetTerrainHeight(point.x, point.y);
    ai->CastAtPoint(kFirstSpellSlot, point, 0);
}

// A radius must be a number of at least 0.
bool Radius(SScriptExec& exec, size_t index, float& out) {
    out = ArgFloat(exec, index);
    if (std::isfinite(out) && out >= 0.0f)
        return true;
    ReportScriptWord(exec, "the radius is not a number of at least 0");
    return false;
}

void Guard(SScriptExec& exec, CWorldServer&) {
    CUnitAI* ai = AiOf(exec);
    CVector3 point;
    float radius = 0.0f;
    if (ai && GroundPoint(exec, 0, point) && Radius(exec, 2, radius))
        ai->SetGuard(point, radius);
}

void Sentry(SScriptExec& exec, CWorldServer&) {
    CUnitAI* ai = AiOf(exec);
    CVector3 point;
    if (ai && GroundPoint(exec, 0, point))
        ai->SetSentry(point);
}

void Idle(SScriptExec& exec, CWorldServer&) {
    if (CUnitAI* ai = AiOf(exec)) {
        ai->ClearMotivations();
        ai->CancelOrder();
    }
}

void Rest(SScriptExec& exec, CWorldServer&) {
    if (CUnitServer* half = ArgUnitServer(exec, 0))
        half->Rest();
}

void PlayAnimation(SScriptExec& exec, CWorldServer&) {
    CUnitServer* half = ArgUnitServer(exec, 0);
    if (half && !half->PlayNamedAnimation(ArgString(exec, 0)))
        ReportScriptWord(exec, "the unit has no animation \"" + ArgString(exec, 0) + "\"");
}

// ---- Postures -----------------------------------------------------------------------

template <int32_t Posture> void SetPosture(SScriptExec& exec, CWorldServer&) {
    if (CUnitServer* half = ArgUnitServer(exec, 0))
        half->SetPosture(Posture);
}

// ---- Motivations --------------------------------------------------------------------

template <class T, class... A> void Give(CUnitAI& ai, A&&... arguments) {
    ai.AddMotivation(MakeMotivation<T>(std::forward<A>(arguments)...));
}

void UMClear(SScriptExec& exec, CWorldServer&) {
    if (CUnitAI* ai = AiOf(exec))
        ai->ClearMotivations();
}

void UMSentry(SScriptExec& exec, CWorldServer&) {
    CUnitAI* ai = AiOf(exec);
    CVector3 point;
    if (ai && GroundPoint(exec, 0, point))
        Give<CMotivationSentry>(*ai, point);
}

void UMGuard(SScriptExec& exec, CWorldServer&) {
    CUnitAI* ai = AiOf(exec);
    CVector3 point;
    float radius = 0.0f;
    if (ai && GroundPoint(exec, 0, point) && Radius(exec, 2, radius))
        Give<CMotivationGuard>(*ai, point, radius, kDefaultStay);
}

void UMGuardEx(SScriptExec& exec, CWorldServer&) {
    CUnitAI* ai = AiOf(exec);
    CVector3 point;
    float radius = 0.0f;
    if (!ai || !GroundPoint(exec, 0, point) || !Radius(exec, 2, radius))
        return;
    const float stay = ArgFloat(exec, 3);
    if (!std::isfinite(stay)) {
        ReportScriptWord(exec, "the stay time is not a number");
        return;
    }
    Give<CMotivationGuard>(*ai, point, radius, stay);
}

void UMPatrol(SScriptExec& exec, CWorldServer&) {
    if (CUnitAI* ai = AiOf(exec))
        Give<CMotivationPatrol>(*ai);
}

void UMPatrolClear(SScriptExec& exec, CWorldServer&) {
    CUnitAI* ai = AiOf(exec);
    if (CMotivationPatrol* patrol = ai ? ai->FindPatrolMotivation() : nullptr)
        patrol->ClearRoute();
}

void UMPatrolAddPoint(SScriptExec& exec, CWorldServer&) {
    CUnitAI* ai = AiOf(exec);
    CMotivationPatrol* patrol = ai ? ai->FindPatrolMotivation() : nullptr;
    CVector3 point;
    if (patrol && GroundPoint(exec, 0, point))
        patrol->AddPoint(point);
}

void UMPatrolAddPointLook(SScriptExec& exec, CWorldServer&) {
    CUnitAI* ai = AiOf(exec);
    CMotivationPatrol* patrol = ai ? ai->FindPatrolMotivation() : nullptr;
    CWaypoint* last = patrol ? patrol->GetLastWaypoint() : nullptr;
    if (!last)
        return;
    const CWaypointStop stop{ArgFloat(exec, 0), ArgFloat(exec, 1), ArgFloat(exec, 2), 0};
    if (!Finite({stop.heading, stop.turnRate, stop.duration})) {
        ReportScriptWord(exec, "the look is not three numbers");
        return;
    }
    last->stops.push_back(stop);
}

void UMFollow(SScriptExec& exec, CWorldServer&) {
    if (CUnitAI* ai = AiOf(exec))
        Give<CMotivationFollow>(*ai, ArgObject(exec, 1));
}

void UMPlayer(SScriptExec& exec, CWorldServer&) {
    if (CUnitAI* ai = AiOf(exec)) {
        ai->ClearMotivations();
        Give<CMotivationPlayer>(*ai);
        ai->CancelOrder();
    }
}

void UMAggression(SScriptExec& exec, CWorldServer&) {
    if (CUnitAI* ai = AiOf(exec))
        Give<CMotivationAggression>(*ai, uint8_t{0});
}

void UMRevenge(SScriptExec& exec, CWorldServer&) {
    if (CUnitAI* ai = AiOf(exec))
        Give<CMotivationAggression>(*ai, uint8_t{1});
}

void UMSuspection(SScriptExec& exec, CWorldServer&) {
    if (CUnitAI* ai = AiOf(exec))
        Give<CMotivationSuspection>(*ai);
}

void UMCorpseWatcher(SScriptExec& exec, CWorldServer&) {
    if (CUnitAI* ai = AiOf(exec))
        Give<CMotivationCorpseWatcher>(*ai);
}

void UMFear(SScriptExec& exec, CWorldServer&) {
    if (CUnitAI* ai = AiOf(exec))
        Give<CMotivationFear>(*ai, static_cast<uint8_t>(ArgFloat(exec, 0) != 0.0f ? 1 : 0));
}

void UMStandard(SScriptExec& exec, CWorldServer&) {
    if (CUnitAI* ai = AiOf(exec)) {
        Give<CMotivationAggression>(*ai, uint8_t{0});
        Give<CMotivationSuspection>(*ai);
        Give<CMotivationCorpseWatcher>(*ai);
    }
}

// The reactive set of an aggression level: 0 fearful, 1 cautious, 2 fights
// back, 3 attacks; any other level leaves the unit without one.
void UMAg(SScriptExec& exec, CWorldServer&) {
    CUnitAI* ai = AiOf(exec);
    if (!ai)
        return;
    for (const int32_t type : {MotivationSuspection, MotivationAggression, MotivationCorpseWatcher, MotivationFear})
        ai->RemoveMotivation(type);
    const int32_t level = ArgRounded(exec, 0);
    if (level < 0 || level > 3)
        return;
    if (level == 2)
        Give<CMotivationAggression>(*ai, uint8_t{1});
    else if (level == 3)
        Give<CMotivationAggression>(*ai, uint8_t{0});
    Give<CMotivationFear>(*ai, static_cast<uint8_t>(level == 0 ? 1 : 0));
    Give<CMotivationSuspection>(*ai);
    Give<CMotivationCorpseWatcher>(*ai);
}

// ---- Side, hostility and flags ------------------------------------------------------------

void SetPlayer(SScriptExec& exec, CWorldServer& world) {
    CUnit* unit = ArgUnit(exec, 0);
    int32_t number = 0;
    if (!unit || !Whole(exec, 0, number))
        return;
    if (number < 0 || number >= CUnit::kMaxPlayers) {
        ReportScriptWord(exec, "the player number is outside 0..31");
        return;
    }
    unit->SetHostileMask(world.GetRelationTable().GetHostileMask(number));
    unit->SetPlayerNumber(number);
}

void SetEnemy(SScriptExec& exec, CWorldServer&) {
    CUnit* unit = ArgUnit(exec, 0);
    int32_t number = 0;
    // Any player number names a bit: 33 is player 1's, -1 player 31's.
    if (unit && Whole(exec, 0, number))
        unit->AddHostileMask(1u << (static_cast<uint32_t>(number) & 31u));
}

void BlockUnit(SScriptExec& exec, CWorldServer&) {
    if (CUnit* unit = ArgUnit(exec, 0)) {
        if (ArgFloat(exec, 0) != 0.0f)
            unit->flags |= kBlockedFlag;
        else
            unit->flags &= ~kBlockedFlag;
    }
}

// Kept for old scripts: spells stir no aggression of their own.
void SetSpellAggression(SScriptExec&, CWorldServer&) {}

// ---- Characteristics --------------------------------------------------------------------

struct SSkillName {
    std::string_view name;
    bool special;
    int32_t index;
};

constexpr SSkillName kSkillNames[] = {
    {"science", true, 0}, {"melee", false, 0},  {"archery", false, 1}, {"backstab", false, 2},  {"elemental", false, 3},
    {"sense", false, 4},  {"astral", false, 5}, {"stealth", false, 6}, {"awareness", false, 7},
};

void GiveSkill(SScriptExec& exec, CWorldServer&) {
    CUnitServer* half = ArgUnitServer(exec, 0);
    CUnit* unit = ArgUnit(exec, 0);
    CMapObjectServer* server = unit ? unit->GetServerSpecific() : nullptr;
    if (!half || !server)
        return;
    const SSkillName* skill = nullptr;
    for (const SSkillName& row : kSkillNames)
        if (EqualsNoCase(row.name, ArgString(exec, 0)))
            skill = &row;
    if (!skill) {
        ReportScriptWord(exec, "no skill is named \"" + ArgString(exec, 0) + "\"");
        return;
    }
    int32_t levels = 0;
    if (!Whole(exec, 0, levels))
        return;
    if (levels < 0 || levels > kMaxLevels) {
        ReportScriptWord(exec, "the levels are outside 0..255");
        return;
    }
    const SUnitFacts facts = MakeUnitFacts(*unit);
    CUnitStats& stats = half->stats;
    const bool raised = skill->special
                            ? stats.RaiseSpecialSkill(GetPerkTable(), skill->index, levels, &server->vitals, facts)
                            : stats.RaiseSkill(GetPerkTable(), skill->index, levels, &server->vitals, facts);
    if (raised)
        unit->SetChanged(UpdateChannelStats);
}

using AttributeGift = bool (*)(CUnit&, CUnitStats&, const CPerkTable&, float);

template <AttributeGift Gift> void GiveAttribute(SScriptExec& exec, CWorldServer&) {
    CUnitServer* half = ArgUnitServer(exec, 0);
    int32_t amount = 0;
    if (half && Whole(exec, 0, amount))
        Gift(*ArgUnit(exec, 0), half->stats, GetPerkTable(), static_cast<float>(amount));
}

// ---- Damage -----------------------------------------------------------------------------

void KillUnit(SScriptExec& exec, CWorldServer&) {
    // The default record is the kill form: every share whole, a decided
    // attack of overwhelming damage at any body part.
    if (auto* object = dynamic_cast<CMapObject*>(ArgObject(exec, 0))) {
        CHitRecord kill;
        object->TakeHit(kill, nullptr, 0);
    }
}

void InflictDamage(SScriptExec& exec, CWorldServer&) {
    CUnitServer* half = ArgUnitServer(exec, 0);
    if (!half)
        return;
    const float damage = ArgFloat(exec, 0);
    if (!std::isfinite(damage)) {
        ReportScriptWord(exec, "the damage is not a number");
        return;
    }
    CHitRecord hit;
    hit.shares.fill(0.0f);
    hit.shares[kInflictedKind] = 1.0f;
    hit.attackValue = kInflictedSkill;
    hit.damage = damage;
    hit.armorFactor = 1.0f;
    hit.bodyPart = kInflictedPart;
    half->TakeHit(hit, static_cast<CMapObject*>(nullptr), static_cast<CUnit*>(nullptr));
}

// ---- Placement --------------------------------------------------------------------------

// The object and its new place, or null (with the message for a bad place).
CMapObject* PlaceArguments(SScriptExec& exec, CWorldServer& world, CVector3& place) {
    auto* object = dynamic_cast<CMapObject*>(ArgObject(exec, 0));
    if (!object)
        return nullptr;
    place = ArgPoint(exec, 0);
    if (!Finite({place.x, place.y, place.z})) {
        ReportScriptWord(exec, "the coordinates are not numbers");
        return nullptr;
    }
    if (!world.GetAIMap().IsInside(WorldToTile(place.x), WorldToTile(place.y))) {
        ReportScriptWord(exec, "the place is off the map");
        return nullptr;
    }
    return object;
}

bool MoveInGrid(SScriptExec& exec, CWorldServer& world, CMapObject& object, const CVector3& place) {
    if (world.GetObjectGrid().Move(&object, place))
        return true;
    ReportScriptWord(exec, "the object cannot be put there");
    return false;
}

void StopUnit(CUnit& unit) {
    if (CUnitSpecific* half = unit.GetUnitSpecific())
        half->Stop();
}

// A unit the object now stands on steps to the nearest place it may stand
// and stops; every unit near the object goes back into the grid.
void PushAside(CWorldServer& world, CMapObject& object) {
    CObjectGrid& grid = world.GetObjectGrid();
    std::vector<CMapObject*> near;
    grid.FindInRadius(object.localPosition, near, kPushRadii * object.GetRadius());
    std::erase_if(near, [&](CMapObject* other) { return !grid.Remove(other); });
    ReturnLiftedObjects(world.GetAIMap(), near);
}

void SetCP(SScriptExec& exec, CWorldServer& world) {
    CVector3 place;
    CMapObject* object = PlaceArguments(exec, world, place);
    if (!object)
        return;
    const float height = object->localPosition.z;
    if (!MoveInGrid(exec, world, *object, place))
        return;
    if (CUnit* unit = ToUnit(object)) {
        StopUnit(*unit);
        if (unit->localPosition.z != height)
            unit->SetChanged(UpdateChannelPlacement);
        return;
    }
    PushAside(world, *object);
    object->SetChanged(UpdateChannelPlacement);
}

// Puts the object down without pushing anyone aside. The grid has no check
// to switch off: a place its footprint is refused stays refused.
void SetCPFast(SScriptExec& exec, CWorldServer& world) {
    CVector3 place;
    CMapObject* object = PlaceArguments(exec, world, place);
    if (!object || !MoveInGrid(exec, world, *object, place))
        return;
    if (CUnit* unit = ToUnit(object))
        StopUnit(*unit);
    object->SetChanged(UpdateChannelPlacement);
}

// Rows: {code, &Handler}, codes of the vocabulary.
constexpr SScriptWordRow<ScriptCommandHandler> kUnitCommands[] = {
    {2, &MoveToPoint},
    {3, &RotateTo},
    {4, &MoveToObject},
    {27, &PlayAnimation},
    {36, &UMClear},
    {37, &UMSentry},
    {38, &UMGuard},
    {39, &UMGuardEx},
    {40, &UMPatrol},
    {41, &UMPatrolClear},
    {42, &UMPatrolAddPoint},
    {43, &UMPatrolAddPointLook},
    {44, &UMStandard},
    {45, &UMAggression},
    {46, &UMRevenge},
    {47, &UMSuspection},
    {48, &UMCorpseWatcher},
    {49, &UMPlayer},
    {50, &BlockUnit},
    {51, &Guard},
    {52, &Idle},
    {53, &KillUnit},
    {54, &SetPlayer},
    {56, &SetEnemy},
    {59, &Follow},
    {60, &Attack},
    {61, &Cast},
    {62, &SetPosture<PostureCrawl>},
    {63, &SetPosture<PostureStand>},
    {64, &SetPosture<PostureStand>},
    {65, &SetPosture<PostureRun>},
    {66, &SetSpellAggression},
    {68, &InflictDamage},
    {142, &SetCP},
    {148, &Sentry},
    {173, &SetCPFast},
    {176, &Rest},
    {199, &UMFear},
    {200, &UMAg},
    {201, &SetPosture<PostureLie>},
    {202, &UMFollow},
    {205, &GiveSkill},
    {206, &GiveAttribute<&GiveStrength>},
    {207, &GiveAttribute<&GiveDexterity>},
    {208, &GiveAttribute<&GiveIntelligence>},
    {232, &ResetTarget},
};

} // namespace

SScriptWordRows ScriptUnitWordRows() {
    return {kUnitCommands, {}, {}, {}};
}
