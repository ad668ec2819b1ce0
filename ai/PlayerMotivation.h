#pragma once

// The led-unit motivations: Player drives a unit of a player's party (the
// player's orders, its leader), Tamed is the same for a creature tamed by a
// hero, whose overwhelming power makes it obey its master whatever else it
// perceives.
//
// What is here: the fields, the saved form, the leader (SetLeader, which
// refuses a leader whose chain of leaders leads back to the unit) and the
// least act: an ended move clears the order kind, a unit with a leader and
// no order of its own follows it. The player's order operations and the
// defence of the party are still to come.
//
// Saved form (little-endian): attack target key i32, leader key i32 (-1
// none), destination 3 f32, order kind i32; a stream of data version 70 to
// 93 carries after these an obsolete string list (i32 count, then
// zero-terminated strings), read and dropped.

#include "ai/Motivation.h"
#include "core/Math.h"
#include "world/ObjectPtr.h"

class CMotivationPlayer : public CMotivationReactive {
public:
    static constexpr int32_t kPlayerPower = 10;
    static constexpr int32_t kObsoleteListFirstVersion = 70;
    static constexpr int32_t kObsoleteListLastVersion = 93;
    enum EOrderKind : int32_t { OrderNone = 0, OrderMove = 1, OrderFormationMove = 2 };

    void DestroyInPlace() override;
    CClonable* Clone() const override { return CloneMotivation(*this); }
    int32_t GetPower(CUnitAI& /*ai*/) override { return kPlayerPower; }
    void Act(CUnitAI& ai) override;
    EMotivationType GetType() const override { return MotivationPlayer; }
    void ForgetObject(CBaseObject* object) override;
    void Read(CSavedStateReader& reader, CWorld* world) override;
    void Write(CStream& stream) const override;

    // The unit follows `newLeader`; the unit itself clears the leader. A
    // leader whose own chain of leaders reaches the unit is refused (the
    // leader stays as it was): following it would close a loop. Answers
    // whether the leader is now `newLeader` (or cleared for the unit itself).
    bool SetLeader(CUnitAI& ai, CBaseObject* newLeader);

    CObjectPtr attackTarget;
    CObjectPtr leader;
    CVector3 destination;
    int32_t orderKind = OrderNone;
    uint8_t moveFlags = 0;
};

class CMotivationTamed : public CMotivationPlayer {
public:
    static constexpr int32_t kTamedPower = 100000000;

    CClonable* Clone() const override { return CloneMotivation(*this); }
    int32_t GetPower(CUnitAI& /*ai*/) override { return kTamedPower; }
    EMotivationType GetType() const override { return MotivationTamed; }
};
