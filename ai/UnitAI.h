#pragma once

// CUnitAI: the controller that drives one unit on the server (field `ai` of
// the unit's server half; it lives, dies and is saved with it). Each tick
// Update refreshes the unit's perception, picks among its motivations the one
// of highest power, lets it act, and follows up the current order: a walk or
// turn, a walk to a waypoint with its stops, an attack, a cast, a skill use,
// or following another object. Motivations, scripts and the player's orders
// all act through the same few order operations. The controller also calls
// friends for help when attacked, switches behaviour templates on alarms and
// raises its own alarm once it has been alerted long enough.
//
// Held world objects (order target, last attacker, the perception's units)
// are counted references; ForgetObject lets go of one that leaves the world.
// The motivation list owns its motivations; the current slot counts one of
// them. Main thread only, inside the server tick.
//
// Saved form (little-endian), in this order:
//   order mode i32; order waypoint position 3 f32; stop count i32 and stops
//   (heading, turn rate, duration f32, look flag u8 from data version 68);
//   stop timer (or cast slot) i32; order target key i32; last attacker key
//   i32; help radius f32; two margins f32; relaxation f32; previous and
//   current route point 2 x 3 f32; alert mode i32; motivation count i32;
//   index of the current motivation i32 (-1 none); per motivation its type
//   id i32 and its own form; the perception; alerted u8, alarm number u8;
//   template count i32 and templates; alarm delay i32; stay active u8;
//   from version 75 the attack action list (count, 40-byte records); from
//   version 90 the support list and the best action value f32; from version
//   113 the template index u8.

#include "ai/CombatActionList.h"
#include "ai/Motivation.h"
#include "ai/PointSet.h"
#include "ai/UnitPerception.h"
#include "ai/Waypoint.h"
#include "core/Math.h"
#include "world/ObjectPtr.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CBaseObject;
class CMapObject;
class CMotivationPatrol;
class CMotivationPlayer;
class CStream;
class CUnit;
class CUnitServer;
class CWorld;

class CUnitAI {
public:
    enum EOrderMode : int32_t {
        kOrderNone = 0,
        kOrderMove = 1,
        kOrderWaypoint = 2,
        kOrderAttack = 3,
        kOrderCast = 4,
        kOrderSkill = 5,
        kOrderFollow = 6,
    };
    // Order mode of a unit that follows its leader.
    static constexpr int32_t kOrderFollowLeader = kOrderFollow;
    // Stop timer values: no stop running; turning toward the current stop.
    static constexpr int32_t kNoStop = -10000;
    static constexpr int32_t kStopTurning = -9999;
    // The x of a route point that is not set.
    static constexpr float kUnsetPoint = -1313.0f;
    static constexpr float kDefaultMargin = 100000.0f;
    static constexpr float kDefaultHelpRadius = 10.0f;
    // The range of the neighbours that block a short blow or share a corpse.
    static constexpr float kNearRange = 6.0f;
    // Enemy claims reach the allies seen within this horizontal distance,
    // and are heard after kClaimDelay ticks.
    static constexpr float kClaimRadius = 15.0f;
    static constexpr int32_t kClaimDelay = 30;
    // Ticks before a call for help is heard.
    static constexpr int32_t kHelpDelay = 26;
    // A walk the AI asks for searches this far.
    static constexpr float kWalkLimit = 1000000.0f;
    // The first data versions of the later parts of the saved form.
    static constexpr int32_t kActionListVersion = 75;
    static constexpr int32_t kSupportListVersion = 90;
    static constexpr int32_t kTemplateIndexVersion = 113;

    CUnitAI();
    ~CUnitAI();
    CUnitAI(const CUnitAI&) = delete;
    CUnitAI& operator=(const CUnitAI&) = delete;

    // ---- Binding and clearing ----
    // Binding to the unit already bound changes nothing; a new unit starts
    // with both route points unset.
    void SetUnit(CUnit* unit);
    CUnit* GetUnit() const { return owner; }
    CUnitServer* GetServerHalf() const;
    // The state of a new controller (templates emptied, unbound).
    void Reset();
    // After the unit's death: motivations, order and perception cleared;
    // templates and binding kept.
    void ClearOnDeath();
    // Every motivation removed; the order in progress is kept.
    void ClearMotivations();

    // ---- Motivations ----
    // Takes ownership; the first motivation of the same type (or, for a
    // holding-ground one, of that group) is removed first.
    void AddMotivation(COwnerPtr<CMotivation> motivation);
    void RemoveMotivation(int32_t type);
    CMotivation* FindMotivation(int32_t type) const;
    bool HasMotivation(int32_t type) const { return FindMotivation(type) != nullptr; }
    CMotivationPatrol* FindPatrolMotivation() const;
    CMotivationPlayer* FindPlayerMotivation() const;
    CMotivation* GetCurrentMotivation() const { return current.Get(); }
    const std::vector<COwnerPtr<CMotivation>>& GetMotivations() const { return motivations; }
    // The Aggression's stored target while that Aggression is current.
    CUnit* GetAggressionTarget() const;
    // Whether the unit is out to fight: an Aggression is its current motivation.
    bool HasAggression() const;
    CBaseObject* GetPlayerLeader() const;
    // The Player motivation's leader, else the followed object of a follow order.
    CBaseObject* GetLeader() const;
    // Whether the chain of leaders starting at `start` (itself included)
    // reaches `object`; the walk stops at its first repeat.
    static bool LeaderChainReaches(CBaseObject* start, const CBaseObject* object);

    // ---- Orders ----
    void MoveToPoint(const CVector3& point, uint8_t flags, bool value);
    void RotateTo(const CVector3& direction, float rate);
    void Attack(CMapObject* target);
    void CastAtPoint(int32_t slot, const CVector3& point, uint8_t flags);
    void CastAtObject(int32_t slot, CMapObject* target, uint8_t flags);
    void UseSkill(CMapObject* target, int32_t kind, const CVector3& point, int32_t value);
    void Follow(CBaseObject* object);
    void CancelOrder() { ReleaseOrder(); }
    // Order target released, order mode 0.
    void ReleaseOrder();
    // The walk of the holding-ground and alert motivations: order mode 2 to
    // the waypoint, whose stops are played on arrival.
    void StartWaypointWalk(const CWaypoint& waypoint);
    // The last two walk targets of the holding-ground motivations.
    void NoteRouteTarget(const CVector3& point);

    // ---- Events ----
    void OnAttacked(CBaseObject* attacker);
    void OnAlarm(int32_t number);
    void ForgetObject(CBaseObject* object);
    void ResetTarget();
    // Allies within the help radius hear the point after kHelpDelay ticks.
    void CallForHelp(const CVector3& point);
    // One server tick.
    void Update();

    // ---- Behaviour templates ----
    void ApplyTemplate(const CPointSet& set, int32_t index);
    // Copies of the records replace the template list; template 0 is applied.
    void LoadTemplates(std::span<const CPointSet> records);
    void SetGuard(const CVector3& point, float radius);
    void SetSentry(const CVector3& point);

    // ---- Places ----
    bool FindRandomPoint(const CVector3& centre, float radius, CVector3& out);
    void MakeLookStops(CWaypoint& waypoint, const CVector3& bias, float stayTime, bool longLook);
    bool IsNearRoute(const CVector3& point, float distance) const;
    // The map objects within kNearRange of the unit (the object grid's).
    void CollectNearObjects(std::vector<CMapObject*>& out) const;

    // What another unit's perception asks of this controller.
    CBaseObject* GetOrderTarget() const { return orderTarget.Get(); }
    bool IsEnemyInSight() const { return enemyInSight != 0; }

    // ---- Saved form ----
    // In the form of the stream's data version (the motivations' too).
    void Write(CStream& stream) const;
    // Reads at the stream's data version. A damaged record throws
    // CFormatError naming the field and leaves the controller unchanged; a
    // motivation type outside the table ends the read there.
    void Read(CStream& stream);
    // Read without throwing: false and the problem in `error`.
    bool TryRead(CStream& stream, std::string& error);

    int32_t orderMode = kOrderNone;
    CWaypoint orderWaypoint;
    // Stop timer, or the cast slot of a mode 4 order.
    int32_t stopTimer = kNoStop;
    CObjectPtr orderTarget;
    CObjectPtr lastAttacker;
    uint8_t alerted = 0;
    uint8_t alarmNumber = 0;
    uint8_t templateIndex = 0;
    uint8_t stayActive = 0;
    float helpRadius = kDefaultHelpRadius;
    // 0 alerted on seeing an enemy, 1 on being attacked, 2 on seeing an
    // enemy or when an alert or combat motivation becomes current.
    int32_t alertMode = 0;
    // Ticks from becoming alerted to raising the alarm.
    int32_t alarmDelay = 1;
    // Set by the holding-ground walks; kept and saved, nothing reads them.
    std::array<float, 2> margins{kDefaultMargin, kDefaultMargin};
    float relaxation = 1.0f;
    CVector3 previousRoutePoint;
    CVector3 currentRoutePoint;
    int32_t randomPointCooldown = 0;
    int32_t followCounter = 0;
    std::vector<CPointSet> templates;
    CCombatActionList combatActions;
    CUnitPerception perception;
    uint8_t enemyInSight = 0;

private:
    // The motivation list emptied and the current one released; margins and relaxation back.
    void DropMotivations();
    void SetCurrent(CMotivation* motivation);
    void Choose();
    void FollowUpOrder();
    void FollowUpWaypoint();
    void FollowUpAttack();
    void FollowUpFollow();
    bool RaisesAlarm();
    // Reads a saved state into this fresh controller; false when a
    // motivation type outside the table ended the read early.
    bool ReadInto(CStream& stream, CWorld* world);
    // Takes over what a read controller holds: everything, or when the read
    // ended early only the fields before the motivations and the
    // motivations read.
    void TakeSaved(CUnitAI& from, bool complete);

    CUnit* owner = nullptr;
    std::vector<COwnerPtr<CMotivation>> motivations;
    CRefPtr<CMotivation> current;
};
