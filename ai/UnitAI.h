#pragma once

// CUnitAI: the AI controller of one unit (field `ai` of the unit's server
// half). Open-plane form: it perceives the living units within kSightRange,
// keeps the objects within kNearRange near it, remembers who attacked it,
// and a unit without a player attacks the nearest hostile unit it sees.
// The AI's own controller (motivations, point sets, scripted orders)
// replaces it; the unit's server half relies only on these operations.
//
// Seen, near and remembered objects are held by counted references; Reset
// (run when the unit's action state is reset, and so when the unit leaves
// the world) lets go of all of them.

#include "ai/Motivation.h"
#include "ai/UnitPerception.h"
#include "world/MapObjectRecords.h"
#include "world/ObjectPtr.h"

#include <cstdint>
#include <string>
#include <vector>

class CBaseObject;
class CStream;
class CUnit;

class CUnitAI {
public:
    static constexpr float kSightRange = 30.0f;
    static constexpr float kNearRange = 6.0f;
    // Units of the AI look around every this many ticks (staggered by key).
    static constexpr int32_t kPerceptionPeriod = 8;
    // Order mode of a unit that follows its leader.
    static constexpr int32_t kOrderFollowLeader = 6;

    CUnitAI() = default;
    ~CUnitAI();
    CUnitAI(const CUnitAI&) = delete;
    CUnitAI& operator=(const CUnitAI&) = delete;

    void SetUnit(CUnit* unit) { owner = unit; }
    CUnit* GetUnit() const { return owner; }
    // Clears motivations, seen/near/remembered objects, the attacker, the
    // leader, the order, claims and timers.
    void Reset();

    CBaseObject* GetLeader() const { return leader.Get(); }
    void SetLeader(CBaseObject* object) { leader = object; }
    // Takes a reference on the motivation after removing those of its type.
    void AddMotivation(CMotivationReactive* motivation);
    void RemoveMotivation(int32_t type);
    bool HasMotivation(int32_t type) const;
    const std::vector<CMotivationReactive*>& GetMotivations() const { return motivations; }
    void CancelOrder() {
        hasOrder = false;
        orderMode = 0;
    }
    void ForgetObject(CBaseObject* object);
    // Records the attacker and turns attention to it.
    void OnAttacked(CBaseObject* attacker);
    // One tick of motivation choice: a living unit without a player that is
    // idle or whose attack target died attacks the nearest hostile unit it
    // sees (or its last attacker); perception first, every kPerceptionPeriod ticks.
    void Tick();
    // Fills the seen list (living units within kSightRange with a free line
    // of sight, not the unit itself) and the near list (map objects within kNearRange).
    void Perceive();
    // Same player number or same player, or in the seen list.
    bool Perceives(const CUnit& other) const;
    bool Sees(const CBaseObject* object) const;
    // Adds a unit to the seen list (a witnessed murder forces the killer in).
    void AddSeen(CUnit* unit);
    void RereadEquipment() { ++equipmentReads; }
    void RereadHostility() { ++hostilityReads; }
    void ReceiveEnemyClaim(uint32_t players, int32_t value, const std::string& message);
    void OnAllyDied(CUnit* dead);
    void OnSoundHeard(CUnit* source, float loudness, int32_t kind);
    // Makes the point-set array exactly `count` long, deep copies.
    void SetPointSets(const CPointSet* sets, int32_t count);

    // What perception asks of another unit's controller: the target of its
    // order, whether it has an aggression motivation with a purpose, the
    // target that motivation chose and whether it sees an enemy. This
    // controller keeps none of them.
    CBaseObject* GetOrderTarget() const { return nullptr; }
    bool HasAggression() const { return false; }
    CUnit* GetAggressionTarget() const { return nullptr; }
    bool IsEnemyInSight() const { return false; }

    void Write(CStream& stream) const;
    bool Read(CStream& stream);

    // The unit's record of what it sees, hears and attends to.
    CUnitPerception perception;

    // Units seen, in the order they were found.
    std::vector<CObjectPtr> seenUnits;
    // Objects near the unit (strike-line tests, looting neighbours).
    std::vector<CObjectPtr> nearObjects;
    // Two lists of remembered objects (emptied when the unit is tamed).
    std::vector<CObjectPtr> remembered[2];
    // Enemy claims are shared with allies within this horizontal distance.
    float claimRadius = 15.0f;
    int32_t orderMode = 0;
    bool hasOrder = false;
    std::vector<CPointSet> pointSets;
    CObjectPtr lastAttacker;
    uint32_t claimedPlayers = 0;
    int32_t lastClaimValue = 0;
    std::string lastClaimMessage;
    int32_t allyDeaths = 0;
    int32_t equipmentReads = 0;
    int32_t hostilityReads = 0;
    int32_t soundsHeard = 0;
    bool active = false;
    // The unit looked around or was attacked since it last chose an enemy.
    bool choiceDue = false;

private:
    CUnit* owner = nullptr;
    CObjectPtr leader;
    std::vector<CMotivationReactive*> motivations;
};
