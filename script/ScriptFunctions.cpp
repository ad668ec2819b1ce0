// The functions scripts compute their arguments and conditions with: what each
// reads from the server world and what it answers for an empty argument or a
// player that is not there. Functions only read; the one exception is
// IsInArea, which creates the empty area of an id never used before.
//
// A value that has a meaning (an empty object, a missing player) is answered
// silently as its row says. A value nothing can mean (a player number outside
// 0..31, a coordinate that is not a number, an alarm slot the table does not
// have) gives one console line per call site and is answered as an empty
// argument would be. The loop functions Every, Any and Sum are the runtime's
// own (Script.cpp).

#include "script/ScriptWords.h"

#include "ai/AIMap.h"
#include "ai/AITile.h"
#include "core/IsaacRandom.h"
#include "core/NamedValues.h"
#include "core/PositionedObject.h"
#include "rules/UnitServer.h"
#include "script/Script.h"
#include "server/Player.h"
#include "server/PlayerServer.h"
#include "server/WorldServer.h"
#include "world/MapObject.h"
#include "world/MapObjectServer.h"
#include "world/RelationTable.h"
#include "world/StaticObjects.h"
#include "world/Unit.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float kTrue = 1.0f;
constexpr float kFalse = 0.0f;
// What a distance to an empty argument reads as: farther than anything.
constexpr float kNoDistance = 1.0e30f;
// One over 2^32: turns a 32-bit random word into a fraction of 1.
constexpr double kRandomScale = 2.3283064370807974e-10;
// Object flags scripts test: set by BlockUnit, and by the loot gatherer.
constexpr uint32_t kBlockedFlag = 0x800000;
constexpr uint32_t kLootedFlag = CWorldServer::kLootedFlag;

float Truth(bool value) {
    return value ? kTrue : kFalse;
}

// ---- Arguments ----------------------------------------------------------------------

CMapObjectServer* ArgCompanion(const SScriptExec& exec, size_t index) {
    const CObjectPtr* held = exec.call.objects[index];
    return held ? held->GetServerCompanion() : nullptr;
}

const CPositionedObject* ArgPlaced(const SScriptExec& exec, size_t index) {
    return dynamic_cast<const CPositionedObject*>(ArgObject(exec, index));
}

// A float as a message shows it: "40", "2.5", "nan".
std::string Shown(float value) {
    if (std::isnan(value))
        return "nan";
    std::ostringstream text;
    text << value;
    return text.str();
}

// Player numbers are the bits of the relation masks; any other is reported.
bool PlayerNumber(SScriptExec& exec, size_t index, int32_t& number) {
    number = ArgTruncated(exec, index);
    if (CRelationTable::IsValidPlayer(number))
        return true;
    ReportScriptWord(exec, "player " + Shown(ArgFloat(exec, index)) + " is not one of 0..31");
    return false;
}

// Player n of the world; null (silently) when there is none with that number.
CPlayer* ArgPlayer(SScriptExec& exec, CWorldServer& world, size_t index) {
    int32_t number = 0;
    return PlayerNumber(exec, index, number) ? world.GetPlayer(number) : nullptr;
}

// Coordinates that are not numbers are reported; the function answers as for nothing.
bool Coordinates(SScriptExec& exec, size_t first, size_t count) {
    for (size_t i = first; i < first + count; ++i)
        if (std::isnan(ArgFloat(exec, i))) {
            ReportScriptWord(exec, "a coordinate is not a number");
            return false;
        }
    return true;
}

// Dead when its hit points, rounded, are 0 or below (not a number counts as
// none); compared in full, so health beyond 16 bits never wraps into death.
bool HasNoHealth(const CMapObjectServer& companion) {
    return !(std::nearbyint(companion.vitals.health) > 0.0f);
}

// The alarm slot of argument 0, or null (reported) for a slot the table lacks.
const CWorldServer::SAlarmSlot* ArgAlarm(SScriptExec& exec, CWorldServer& world) {
    const int32_t slot = ArgRounded(exec, 0);
    const CWorldServer::SAlarmSlot* alarm =
        slot >= 0 && slot < CWorldServer::kAlarmSlots ? world.GetAlarm(slot) : nullptr;
    if (!alarm)
        ReportScriptWord(exec, "alarm slot " + Shown(ArgFloat(exec, 0)) + " is not one of 0..4");
    return alarm;
}

// The server half of a unit (whose perception knows what it sees), or null.
const CUnitServer* ServerHalf(CBaseObject* object) {
    const CUnit* unit = ToUnit(object);
    const CUnitSpecific* half = unit ? unit->GetUnitSpecific() : nullptr;
    return half && half->IsServerHalf() ? static_cast<const CUnitServer*>(half) : nullptr;
}

void AddSeenUnits(CBaseObject* object, CObjectGroup& result) {
    if (const CUnitServer* half = ServerHalf(object))
        for (const CObjectPtr& seen : half->ai.perception.GetSeen())
            result.Add(seen.Get());
}

// ---- Arithmetic and comparison ------------------------------------------------------

float IsEqual(SScriptExec& exec, CWorldServer&) {
    return Truth(ArgFloat(exec, 0) == ArgFloat(exec, 1));
}

float IsLess(SScriptExec& exec, CWorldServer&) {
    return Truth(ArgFloat(exec, 0) < ArgFloat(exec, 1));
}

float IsGreater(SScriptExec& exec, CWorldServer&) {
    return Truth(ArgFloat(exec, 0) > ArgFloat(exec, 1));
}

float IsEqualString(SScriptExec& exec, CWorldServer&) {
    return Truth(ArgString(exec, 0) == ArgString(exec, 1));
}

float Add(SScriptExec& exec, CWorldServer&) {
    return ArgFloat(exec, 0) + ArgFloat(exec, 1);
}

float Sub(SScriptExec& exec, CWorldServer&) {
    return ArgFloat(exec, 0) - ArgFloat(exec, 1);
}

float Mul(SScriptExec& exec, CWorldServer&) {
    return ArgFloat(exec, 0) * ArgFloat(exec, 1);
}

float Div(SScriptExec& exec, CWorldServer&) {
    return ArgFloat(exec, 0) / ArgFloat(exec, 1);
}

float Not(SScriptExec& exec, CWorldServer&) {
    return Truth(ArgFloat(exec, 0) == 0.0f);
}

float Random(SScriptExec& exec, CWorldServer&) {
    const float n = ArgFloat(exec, 0);
    const auto value = static_cast<float>(static_cast<double>(GetIsaacRandom().Next()) * n * kRandomScale);
    // The largest words would round up to n itself; the range stays open there.
    if (std::isfinite(n) && n != 0.0f && std::fabs(value) >= std::fabs(n))
        return std::nextafter(n, 0.0f);
    return value;
}

// ---- Objects and units --------------------------------------------------------------

float HP(SScriptExec& exec, CWorldServer&) {
    const CMapObjectServer* companion = ArgCompanion(exec, 0);
    return companion ? companion->vitals.health : 0.0f;
}

float MaxHP(SScriptExec& exec, CWorldServer&) {
    const CMapObjectServer* companion = ArgCompanion(exec, 0);
    return companion ? companion->vitals.maxHealth : 0.0f;
}

float Mana(SScriptExec& exec, CWorldServer&) {
    const CMapObjectServer* companion = ArgCompanion(exec, 0);
    return companion ? companion->vitals.mana : 0.0f;
}

float MaxMana(SScriptExec& exec, CWorldServer&) {
    const CMapObjectServer* companion = ArgCompanion(exec, 0);
    return companion ? companion->vitals.maxMana : 0.0f;
}

float IsAlive(SScriptExec& exec, CWorldServer&) {
    if (!ArgObject(exec, 0))
        return kFalse;
    const CMapObjectServer* companion = ArgCompanion(exec, 0);
    return Truth(!companion || !HasNoHealth(*companion));
}

float IsDead(SScriptExec& exec, CWorldServer&) {
    const CMapObjectServer* companion = ArgCompanion(exec, 0);
    return Truth(companion && HasNoHealth(*companion));
}

float PlaneDistance(const CVector3& a, float x, float y) {
    const float dx = a.x - x;
    const float dy = a.y - y;
    return std::sqrt(dx * dx + dy * dy);
}

float DistanceUnitUnit(SScriptExec& exec, CWorldServer&) {
    const CPositionedObject* a = ArgPlaced(exec, 0);
    const CPositionedObject* b = ArgPlaced(exec, 1);
    if (!a || !b)
        return kNoDistance;
    return PlaneDistance(a->worldPosition, b->worldPosition.x, b->worldPosition.y);
}

float DistanceUnitPoint(SScriptExec& exec, CWorldServer&) {
    const CPositionedObject* object = ArgPlaced(exec, 0);
    if (!object || !Coordinates(exec, 0, 2))
        return kNoDistance;
    return PlaneDistance(object->worldPosition, ArgFloat(exec, 0), ArgFloat(exec, 1));
}

float GetX(SScriptExec& exec, CWorldServer&) {
    const CPositionedObject* object = ArgPlaced(exec, 0);
    return object ? object->worldPosition.x : 0.0f;
}

float GetY(SScriptExec& exec, CWorldServer&) {
    const CPositionedObject* object = ArgPlaced(exec, 0);
    return object ? object->worldPosition.y : 0.0f;
}

float GetZ(SScriptExec& exec, CWorldServer& world) {
    const CPositionedObject* object = ArgPlaced(exec, 0);
    if (!object)
        return 0.0f;
    const CVector3& p = object->worldPosition;
    if (CUnit* unit = ArgUnit(exec, 0))
        return unit->GetGroundHeight(p.x, p.y) + p.z;
    return world.GetTerrainHeight(p.x, p.y) + p.z;
}

// Where the object says it will be `t` ticks from now (a walking unit along its path).
bool FuturePosition(SScriptExec& exec, CWorldServer& world, CVector3& out) {
    auto* object = dynamic_cast<CMapObject*>(ArgObject(exec, 0));
    if (!object)
        return false;
    const float t = ArgFloat(exec, 0);
    if (std::isnan(t)) {
        ReportScriptWord(exec, "the time is not a number");
        return false;
    }
    // Far times are held to the tick range instead of wrapping.
    const double tick = static_cast<double>(world.tickCounter) + std::nearbyint(static_cast<double>(t));
    const double limit = std::numeric_limits<int32_t>::max();
    object->GetPosition(out, static_cast<int32_t>(std::fmax(-limit, std::fmin(limit, tick))));
    return true;
}

float GetFutureX(SScriptExec& exec, CWorldServer& world) {
    CVector3 at;
    return FuturePosition(exec, world, at) ? at.x : 0.0f;
}

float GetFutureY(SScriptExec& exec, CWorldServer& world) {
    CVector3 at;
    return FuturePosition(exec, world, at) ? at.y : 0.0f;
}

float GetObjectID(SScriptExec& exec, CWorldServer&) {
    const CBaseObject* object = ArgObject(exec, 0);
    return object ? static_cast<float>(object->GetKey()) : 0.0f;
}

float GetPlayer(SScriptExec& exec, CWorldServer&) {
    const CUnit* unit = ArgUnit(exec, 0);
    return unit ? static_cast<float>(unit->playerNumber) : 0.0f;
}

float GetAIClass(SScriptExec& exec, CWorldServer&) {
    const CUnit* unit = ArgUnit(exec, 0);
    return unit ? static_cast<float>(unit->passClass) : -1.0f;
}

float IsEnemy(SScriptExec& exec, CWorldServer&) {
    const CUnit* unit = ArgUnit(exec, 0);
    if (!unit)
        return kFalse;
    if (std::isnan(ArgFloat(exec, 0))) {
        ReportScriptWord(exec, "the player is not a number");
        return kFalse;
    }
    // Any number names one of the 32 bits; a negative one too, never a negative shift.
    const uint32_t bit = 1u << (static_cast<uint32_t>(ArgTruncated(exec, 0)) & 31u);
    return Truth((unit->hostileMask & bit) != 0 && (unit->relationMask & bit) != 0);
}

float IsUnitInWater(SScriptExec& exec, CWorldServer& world) {
    const CPositionedObject* object = ArgPlaced(exec, 0);
    return Truth(object && world.GetAIMap().IsInWater(object->worldPosition));
}

float IsUnitBlocked(SScriptExec& exec, CWorldServer&) {
    const CBaseObject* object = ArgObject(exec, 0);
    return Truth(object && (object->flags & kBlockedFlag) != 0);
}

float WasLooted(SScriptExec& exec, CWorldServer&) {
    const CBaseObject* object = ArgObject(exec, 0);
    return Truth(!object || (object->flags & kLootedFlag) != 0);
}

float IsUnitVisible(SScriptExec& exec, CWorldServer& world) {
    const CBaseObject* object = ArgObject(exec, 0);
    const CPlayer* player = object ? world.GetPlayer(0) : nullptr;
    const CPlayerServer* link = player ? player->GetServerEnd() : nullptr;
    return Truth(link && link->knownGroup.Contains(object));
}

float GetLeverState(SScriptExec& exec, CWorldServer&) {
    const CBaseObject* object = ArgObject(exec, 0);
    if (!object || object->GetClassId() != EClassId::LeverObject)
        return 0.0f;
    const auto* lever = dynamic_cast<const CLeverObject*>(object);
    return lever ? static_cast<float>(lever->position) : 0.0f;
}

float UnitInSquare(SScriptExec& exec, CWorldServer&) {
    const CPositionedObject* object = ArgPlaced(exec, 0);
    if (!object)
        return kFalse;
    const CVector3& p = object->worldPosition;
    return Truth(ArgFloat(exec, 0) <= p.x && p.x <= ArgFloat(exec, 2) && ArgFloat(exec, 1) <= p.y &&
                 p.y <= ArgFloat(exec, 3));
}

// ---- Groups -------------------------------------------------------------------------

float GroupSize(SScriptExec& exec, CWorldServer&) {
    return static_cast<float>(ArgGroup(exec, 0).Size());
}

float GroupHas(SScriptExec& exec, CWorldServer&) {
    const CBaseObject* object = ArgObject(exec, 0);
    return Truth(object && ArgGroup(exec, 0).Contains(object));
}

void GroupAdd(SScriptExec& exec, CWorldServer&, CObjectGroup& result) {
    result.Union(ArgGroup(exec, 0), ArgGroup(exec, 1));
}

void GroupSub(SScriptExec& exec, CWorldServer&, CObjectGroup& result) {
    result.Difference(ArgGroup(exec, 0), ArgGroup(exec, 1));
}

void GroupCross(SScriptExec& exec, CWorldServer&, CObjectGroup& result) {
    result.Intersection(ArgGroup(exec, 0), ArgGroup(exec, 1));
}

void UnitSee(SScriptExec& exec, CWorldServer&, CObjectGroup& result) {
    AddSeenUnits(ArgObject(exec, 0), result);
}

void GroupSee(SScriptExec& exec, CWorldServer&, CObjectGroup& result) {
    const CObjectGroup& group = ArgGroup(exec, 0);
    for (int32_t i = 0; i < group.Size(); ++i)
        AddSeenUnits(group.At(i), result);
}

void GetPlayerUnits(SScriptExec& exec, CWorldServer& world, CObjectGroup& result) {
    int32_t number = 0;
    if (!PlayerNumber(exec, 0, number))
        return;
    const float wanted = ArgFloat(exec, 0);
    std::vector<CUnit*> units;
    world.CollectUnits(units);
    for (CUnit* unit : units)
        if (static_cast<float>(unit->playerNumber) == wanted)
            result.Add(unit);
}

void PlayerSee(SScriptExec& exec, CWorldServer& world, CObjectGroup& result) {
    const CPlayer* player = ArgPlayer(exec, world, 0);
    if (!player)
        return;
    if (const CPlayerServer* link = player->GetServerEnd())
        result.Assign(link->knownGroup);
    for (const auto& [key, object] : player->GetUnits()) {
        result.Add(object);
        AddSeenUnits(object, result);
    }
}

// ---- Objects by name or number ------------------------------------------------------

CBaseObject* GetObject(SScriptExec& exec, CWorldServer& world) {
    if (std::isnan(ArgFloat(exec, 0))) {
        ReportScriptWord(exec, "the key is not a number");
        return nullptr;
    }
    return world.GetObjectByKey(ArgTruncated(exec, 0));
}

CBaseObject* GetObjectByName(SScriptExec& exec, CWorldServer& world) {
    return world.GetObjectByKey(NameToId(ArgString(exec, 0)));
}

// The number written at the start of the text: blanks skipped, an optional
// sign, the digits up to the first other character (none: 0). Held to the
// 32-bit range instead of wrapping into another key.
int32_t LeadingNumber(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    constexpr int64_t kHighest = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(kHighest, value * 10 + (text[at] - '0'));
    value = negative ? -value : std::min(value, kHighest - 1);
    return static_cast<int32_t>(value);
}

CBaseObject* GetObjectByID(SScriptExec& exec, CWorldServer& world) {
    return world.GetObjectByKey(LeadingNumber(ArgString(exec, 0)));
}

CBaseObject* GetUnitOfPlayer(SScriptExec& exec, CWorldServer& world) {
    const CPlayer* player = ArgPlayer(exec, world, 0);
    if (!player)
        return nullptr;
    const auto& units = player->GetUnits();
    const int32_t entry = ArgRounded(exec, 1);
    if (entry < 0 || static_cast<size_t>(entry) >= units.size())
        return nullptr;
    return world.GetUnitById(std::next(units.begin(), entry)->first);
}

// ---- Points, areas and the world ----------------------------------------------------

float IsInSquare(SScriptExec& exec, CWorldServer&) {
    const float x = ArgFloat(exec, 0);
    const float y = ArgFloat(exec, 1);
    return Truth(ArgFloat(exec, 2) <= x && x <= ArgFloat(exec, 4) && ArgFloat(exec, 3) <= y && y <= ArgFloat(exec, 5));
}

float IsInArea(SScriptExec& exec, CWorldServer&) {
    if (!Coordinates(exec, 1, 2))
        return kFalse;
    return Truth(exec.script.FindOrAddArea(ArgRounded(exec, 0)).Contains(ArgFloat(exec, 1), ArgFloat(exec, 2)));
}

float GetZValue(SScriptExec& exec, CWorldServer& world) {
    return Coordinates(exec, 0, 2) ? world.GetTerrainHeight(ArgFloat(exec, 0), ArgFloat(exec, 1)) : 0.0f;
}

float GetBSZValue(SScriptExec& exec, CWorldServer& world) {
    return Coordinates(exec, 0, 2) ? world.GetSurfaceHeight(ArgFloat(exec, 0), ArgFloat(exec, 1)) : 0.0f;
}

float GetWorldTime(SScriptExec&, CWorldServer& world) {
    float hour = 0.0f;
    float scale = 0.0f;
    world.GetTime(hour, scale);
    return hour;
}

float IsNight(SScriptExec&, CWorldServer& world) {
    return static_cast<float>(world.IsNight());
}

float IsAlarm(SScriptExec& exec, CWorldServer& world) {
    const CWorldServer::SAlarmSlot* alarm = ArgAlarm(exec, world);
    return Truth(alarm && alarm->active != 0);
}

float AlarmTime(SScriptExec& exec, CWorldServer& world) {
    const CWorldServer::SAlarmSlot* alarm = ArgAlarm(exec, world);
    return alarm ? static_cast<float>(alarm->tick) : 0.0f;
}

float AlarmPosX(SScriptExec& exec, CWorldServer& world) {
    const CWorldServer::SAlarmSlot* alarm = ArgAlarm(exec, world);
    return alarm ? alarm->x : 0.0f;
}

float AlarmPosY(SScriptExec& exec, CWorldServer& world) {
    const CWorldServer::SAlarmSlot* alarm = ArgAlarm(exec, world);
    return alarm ? alarm->y : 0.0f;
}

// ---- Players and parties ------------------------------------------------------------

float GetDiplomacy(SScriptExec& exec, CWorldServer& world) {
    int32_t a = 0;
    int32_t b = 0;
    if (!PlayerNumber(exec, 0, a) || !PlayerNumber(exec, 1, b))
        return 0.0f;
    switch (world.GetRelationTable().GetRelation(a, b)) {
    case CRelationTable::RelationAllied:
        return 1.0f;
    case CRelationTable::RelationHostile:
        return -1.0f;
    default:
        return 0.0f;
    }
}

// The alarm level the player's link last worked out, or -1 without one.
int32_t AlarmLevelOf(SScriptExec& exec, CWorldServer& world) {
    const CPlayer* player = ArgPlayer(exec, world, 0);
    const CPlayerServer* link = player ? player->GetServerEnd() : nullptr;
    return link ? link->alarmLevel : -1;
}

float IsPlayerInDanger(SScriptExec& exec, CWorldServer& world) {
    return Truth(AlarmLevelOf(exec, world) == CPlayerServer::kAlarmDanger);
}

float IsPlayerInSafety(SScriptExec& exec, CWorldServer& world) {
    return Truth(AlarmLevelOf(exec, world) == CPlayerServer::kAlarmQuiet);
}

float GetMercsNumber(SScriptExec& exec, CWorldServer& world) {
    int32_t number = 0;
    return PlayerNumber(exec, 0, number) ? static_cast<float>(world.GetMercenaryCount(number)) : 0.0f;
}

float GetMoney(SScriptExec& exec, CWorldServer& world) {
    const CPlayer* player = ArgPlayer(exec, world, 0);
    return player ? static_cast<float>(player->party.money) : 0.0f;
}

float GetLootItemsCount(SScriptExec& exec, CWorldServer& world) {
    const CPlayer* player = ArgPlayer(exec, world, 0);
    return player ? static_cast<float>(player->GetReceivedItems().size()) : 0.0f;
}

float HaveItem(SScriptExec& exec, CWorldServer& world) {
    const CPlayer* player = ArgPlayer(exec, world, 0);
    return Truth(player && player->HasQuestItem(ArgTruncated(exec, 1)));
}

// Rows: {code, &Handler}.
constexpr SScriptWordRow<ScriptFloatHandler> kFloats[] = {
    {69, &IsEqual},          {70, &IsLess},
    {71, &IsGreater},        {72, &IsEqualString},
    {73, &Add},              {74, &Sub},
    {75, &Mul},              {76, &Div},
    {77, &Not},              {79, &HP},
    {80, &MaxHP},            {81, &Mana},
    {82, &MaxMana},          {83, &DistanceUnitUnit},
    {84, &DistanceUnitPoint}, {85, &GetX},
    {86, &GetY},             {87, &GetZ},
    {88, &GroupSize},        {92, &GroupHas},
    {95, &Random},           {96, &GetDiplomacy},
    {97, &IsEnemy},          {99, &IsAlive},
    {100, &IsDead},          {101, &GetPlayer},
    {102, &GetObjectID},     {103, &IsAlarm},
    {124, &HaveItem},        {139, &AlarmTime},
    {140, &AlarmPosX},       {141, &AlarmPosY},
    {143, &GetAIClass},      {144, &GetLeverState},
    {153, &IsUnitInWater},   {170, &IsNight},
    {177, &IsPlayerInDanger}, {178, &IsPlayerInSafety},
    {181, &GetWorldTime},    {187, &IsInSquare},
    {188, &UnitInSquare},    {189, &GetZValue},
    {190, &GetBSZValue},     {191, &GetFutureX},
    {192, &GetFutureY},      {197, &IsInArea},
    {209, &GetMercsNumber},  {225, &GetLootItemsCount},
    {226, &GetMoney},        {227, &WasLooted},
    {229, &IsUnitVisible},   {230, &IsUnitBlocked},
};

constexpr SScriptWordRow<ScriptObjectHandler> kObjects[] = {
    {78, &GetObject},
    {133, &GetObjectByName},
    {171, &GetObjectByID},
    {180, &GetUnitOfPlayer},
};

constexpr SScriptWordRow<ScriptGroupHandler> kGroups[] = {
    {89, &GroupAdd}, {90, &GroupSub}, {91, &GroupCross}, {93, &UnitSee}, {94, &GroupSee}, {98, &GetPlayerUnits},
    {165, &PlayerSee},
};

} // namespace

SScriptWordRows ScriptFunctionWordRows() {
    return {{}, kFloats, kObjects, kGroups};
}
