#pragma once

// CEffectMissile: an effect that flies from a launching unit to a target
// object and knows when it has arrived. The server runs the flight and ends
// the missile on arrival; a client copy flies the same path between updates
// and shows it through its parts. The target is named by key and looked up
// every step, so a target that goes away ends the flight where the missile
// is, with the hit flag set.

#include "items/Effect.h"

#include <cstdint>

class CEffectMissile : public CEffect {
public:
    // Units per tick of a spell missile; a weapon's flies at twice that.
    static constexpr float kSpellSpeed = 0.6666667f;

    void Reset() override;

    // Names the target and clears the hit flag; the creator enters the
    // missile into the update map afterwards, which marks it changed.
    void SetTarget(int32_t objectKey);
    // Steers the velocity toward the target's aim point: 1 while flying, 0
    // on arrival (the velocity then reaches the aim point exactly) or when
    // the target is gone. A client copy is lifted over the ground near it.
    int32_t Aim();
    // Client, after each step of the flight: the parts follow the missile.
    virtual void UpdateParts() {}
    // The launching unit's hand: read updates place a just-launched missile there.
    void SetLaunched() { launched = 1; }

    int32_t GetTargetKey() const { return targetKey; }
    int32_t HasHit() const { return hit; }
    uint8_t IsLaunched() const { return launched; }

    // Set on arrival or when the target is lost.
    int32_t hit = 0;
    int32_t targetKey = -1;
    // Set by the creator as the missile leaves a unit's hand; each step
    // clears it, so it counts only in the first update.
    uint8_t launched = 0;

protected:
    virtual float GetSpeed() const { return kSpellSpeed; }
    // One step of the flight shared by both classes: the launched flag
    // cleared, aimed, moved, the client's parts following. Answers Aim's result.
    int32_t Fly();
    // When the launched flag is set and `launcherKey` names a unit, that
    // unit's launch point; otherwise `position` itself.
    CVector3 LaunchPlace(int32_t launcherKey, const CVector3& position);
};
