#pragma once

#include "rules/UnitStats.h"

// A unit with six sound parts: body share 1, limbs and head 0.5 of it; the
// condition weights add up to 1. The parts' maxima follow the given maximum.
inline CUnitStats MakeSixPartBody(float maxHealth) {
    CUnitStats s;
    s.Reset();
    static constexpr int32_t kClasses[6] = {0, 1, 2, 2, 3, 3};
    static constexpr float kShares[6] = {0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f};
    static constexpr float kCondition[6] = {0.1f, 0.4f, 0.1f, 0.1f, 0.15f, 0.15f};
    for (int i = 0; i < 6; ++i) {
        CUnitStats::CBodyPart& p = s.bodyParts[i];
        p.partClass = kClasses[i];
        p.state = 3;
        p.healthShare = kShares[i];
        p.conditionShare = kCondition[i];
        p.maxHealth = maxHealth * kShares[i];
        p.health = p.maxHealth;
    }
    return s;
}
