#pragma once

// The led-unit motivations: Player drives a unit of a player's party, Tamed
// is the same for a creature tamed by a hero, whose overwhelming power makes
// it obey its master whatever else it perceives.
//
// The player's orders (move, formation move, attack, cast, skill, leader)
// reach the unit through its Player motivation, never through the
// controller directly, so that the motivation knows what the unit was told
// to do. Each tick while current the motivation sees the order through,
// keeps the unit with its leader and, when the player set the unit's stance
// to defend, lets it take on the enemies that threaten it or the party.
//
// A formation move keeps the party together: the leader starts walking only
// once its followers stand close, and waits for them (acknowledging it)
// when they fall too far behind, except while the party is fighting.
//
// Leader chains may close into loops; every walk along one stops at the
// first unit it meets twice.
//
// Saved form (little-endian): attack target key i32, leader key i32 (-1
// none), destination 3 f32, order kind i32; a stream of data version 70 to
// 93 carries after these an obsolete string list (i32 count, then
// zero-terminated strings), read and dropped.

#include "ai/Motivation.h"
#include "core/Math.h"
#include "world/ObjectPtr.h"

#include <vector>

class CMapObject;
class CUnit;

class CMotivationPlayer : public CMotivationReactive {
public:
    static constexpr int32_t kPlayerPower = 10;
    static constexpr int32_t kObsoleteListFirstVersion = 70;
    static constexpr int32_t kObsoleteListLastVersion = 93;
    enum EOrderKind : int32_t { OrderNone = 0, OrderMove = 1, OrderFormationMove = 2 };
    // The stance that lets a party unit fight on its own.
    static constexpr int32_t kStanceDefend = 1;
    // The destination height of a formation move whose walk has been started.
    static constexpr float kWalkIssued = 1.0f;
    // How far followers may lag behind a formation move, in "FollowMaxDist"
    // units: the long check keeps a walk going, the short one starts it.
    static constexpr float kFormationLong = 2.0f;
    static constexpr float kFormationShort = 1.4f;

    void DestroyInPlace() override;
    CClonable* Clone() const override { return CloneMotivation(*this); }
    int32_t GetPower(CUnitAI& /*ai*/) override { return kPlayerPower; }
    void Act(CUnitAI& ai) override;
    EMotivationType GetType() const override { return MotivationPlayer; }
    void ForgetObject(CBaseObject* object) override;
    void Read(CSavedStateReader& reader, CWorld* world) override;
    void Write(CStream& stream) const override;

    // ---- The player's orders ----
    // A walk to `point`, or to `point` + `offset` (the unit's slot in a
    // group move) when that slot can be reached from the point. `aiAsked`
    // and `run` go to the walk command.
    void MoveTo(CUnitAI& ai, const CVector3& point, bool aiAsked, uint8_t run, const CVector3& offset);
    // The same as a formation: the walk starts only once the followers are
    // close (or the party is fighting); until then the player is shown the route.
    void FormationMove(CUnitAI& ai, const CVector3& point, bool aiAsked, uint8_t run, const CVector3& offset);
    // An attack on the target (not the unit itself) at the body part.
    void Attack(CUnitAI& ai, CMapObject* target, int32_t bodyPart, uint8_t run);
    void UseSkill(CUnitAI& ai, CMapObject* target, int32_t kind, const CVector3& point, int32_t value);
    void CastAt(CUnitAI& ai, int32_t slot, CMapObject* target);
    void CastAtPoint(CUnitAI& ai, int32_t slot, const CVector3& point);
    // The unit follows `newLeader`; the unit itself (or none) clears the
    // leader. A leader whose own chain of leaders reaches the unit is
    // refused (the leader stays as it was): following it would close a
    // loop. Answers whether the leader is now `newLeader` (or cleared).
    bool SetLeader(CUnitAI& ai, CBaseObject* newLeader);

    // ---- Party queries ----
    // Whether every follower of the unit stands within "FollowMaxDist" x k + 1.
    static bool FormationHolds(CUnit& unit, float k);
    // The unit, its chain of leaders, then every unit of its player led by
    // one of them; the unit alone when it has no player.
    static std::vector<CUnit*> CollectFollowGroup(CUnit& unit);
    // Whether a walk from `point` reaches `point` + `offset`.
    static bool IsOffsetReachable(CUnit& unit, const CVector3& point, const CVector3& offset);

    CObjectPtr attackTarget;
    CObjectPtr leader;
    // In a formation move the height marks whether the walk was started.
    CVector3 destination;
    int32_t orderKind = OrderNone;
    uint8_t moveFlags = 0;

private:
    // The destination of a move order: the point, or its offset slot.
    CVector3 SlotOf(CUnit& unit, const CVector3& point, const CVector3& offset) const;
    // Takes on the threats to the unit and its party (stance 1 only).
    void Defend(CUnitAI& ai);
};

class CMotivationTamed : public CMotivationPlayer {
public:
    static constexpr int32_t kTamedPower = 100000000;

    CClonable* Clone() const override { return CloneMotivation(*this); }
    int32_t GetPower(CUnitAI& /*ai*/) override { return kTamedPower; }
    EMotivationType GetType() const override { return MotivationTamed; }
};
