#pragma once

// The alert and combat motivations: Suspection (investigate what drew the
// unit's attention), Aggression (fight an enemy), CorpseWatcher (turn the
// allies' corpses the unit notices into attention) and Fear (keep out of
// reach, flee from enemies and danger). Reactive: they start acting only
// when something happens around the unit.
//
// Their powers rank them: fleeing from an adjacent enemy (15000) beats a
// fight (10000), a fight beats investigating (the attention level, up to
// 1000), and all of them beat holding ground (50). The perception's
// attention is what they share: an attacker or a noticed corpse raises it,
// Suspection follows it, Aggression clears it when a fight is over.
//
// Saved forms (little-endian):
//   Suspection:    suspicious point 3 f32, level i32
//   Aggression:    stored target key i32 (-1 none), revenge flag u8
//   CorpseWatcher: nothing
//   Fear:          fear distance f32, spread f32, danger point 3 f32,
//                  fears-players flag u8 (from data version 83),
//                  flee x, flee y, flee pending 3 f32 (from data version 112)

#include "ai/Motivation.h"
#include "core/KeyBeat.h"
#include "core/Math.h"
#include "world/ObjectPtr.h"

class CUnit;

class CMotivationSuspection : public CMotivationReactive {
public:
    // An x no attention point has: the first power adopts the attention.
    static constexpr float kNoPoint = -1313.0f;

    void DestroyInPlace() override { *this = Fresh(); }
    CClonable* Clone() const override { return CloneMotivation(*this); }
    int32_t GetPower(CUnitAI& ai) override;
    void Act(CUnitAI& ai) override;
    void OnActivate(CUnitAI& ai) override;
    void OnDeactivate(CUnitAI& ai) override;
    EMotivationType GetType() const override { return MotivationSuspection; }
    void Read(CSavedStateReader& reader, CWorld* world) override;
    void Write(CStream& stream) const override;

    CVector3 point{kNoPoint, 0.0f, 0.0f};
    int32_t level = 0;

private:
    static CMotivationSuspection Fresh() { return {}; }
};

class CMotivationAggression : public CMotivationReactive {
public:
    static constexpr int32_t kFightPower = 10000;
    // The full choice among the visible enemies runs once in this many
    // ticks, phased by the unit's key; between runs a fight goes on with the
    // order it executes while that order's target stays usable.
    static constexpr int32_t kChoosePeriod = 4;

    // Whether the unit of `key` runs its full choice on `tick`.
    static bool IsChoiceTick(int32_t tick, int32_t key) { return IsKeyBeat(tick, key, kChoosePeriod - 1); }

    CMotivationAggression() = default;
    explicit CMotivationAggression(uint8_t revengeOnly) : revenge(revengeOnly) {}

    void DestroyInPlace() override;
    CClonable* Clone() const override { return CloneMotivation(*this); }
    int32_t GetPower(CUnitAI& ai) override;
    void Act(CUnitAI& ai) override;
    void OnActivate(CUnitAI& ai) override;
    void OnDeactivate(CUnitAI& ai) override;
    EMotivationType GetType() const override { return MotivationAggression; }
    void ForgetObject(CBaseObject* object) override;
    void Read(CSavedStateReader& reader, CWorld* world) override;
    void Write(CStream& stream) const override;

    CObjectPtr target;
    // 0: fights any visible enemy; 1: only whoever attacked the unit.
    uint8_t revenge = 0;
    int32_t chosenSlot = -1;
    // Valid during the tick of the power that chose it; not counted.
    CUnit* chosenTarget = nullptr;
};

class CMotivationCorpseWatcher : public CMotivationReactive {
public:
    void DestroyInPlace() override {}
    CClonable* Clone() const override { return CloneMotivation(*this); }
    // Never wants to act: it only turns a newly noticed ally's corpse into attention.
    int32_t GetPower(CUnitAI& ai) override;
    void Act(CUnitAI& /*ai*/) override {}
    EMotivationType GetType() const override { return MotivationCorpseWatcher; }
};

class CMotivationFear : public CMotivationReactive {
public:
    static constexpr int32_t kFearsPlayersVersion = 83;
    static constexpr int32_t kFleePointVersion = 112;
    static constexpr float kNoDanger = -1313.0f;
    static constexpr int32_t kAdjacentEnemyPower = 15000;
    static constexpr int32_t kEnemyInSightPower = 3000;
    static constexpr int32_t kDangerPower = 350;

    CMotivationFear() = default;
    explicit CMotivationFear(uint8_t fearsPlayersFlag) : fearsPlayers(fearsPlayersFlag) {}

    void DestroyInPlace() override;
    CClonable* Clone() const override { return CloneMotivation(*this); }
    int32_t GetPower(CUnitAI& ai) override;
    void Act(CUnitAI& ai) override;
    void OnActivate(CUnitAI& ai) override;
    void OnDeactivate(CUnitAI& ai) override;
    EMotivationType GetType() const override { return MotivationFear; }
    void Read(CSavedStateReader& reader, CWorld* world) override;
    void Write(CStream& stream) const override;

    float fearDistance = 10.0f;
    float spread = 3.0f;
    CVector3 dangerPoint{kNoDanger, 0.0f, 0.0f};
    float fleeX = 0.0f;
    float fleeY = 0.0f;
    float fleePending = 0.0f;
    uint8_t fearsPlayers = 0;
};
