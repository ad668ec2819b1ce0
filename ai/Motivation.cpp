/*
 * Carries the default behaviour a motivation inherits and turns type ids into log names or new
 * objects. The base activation ends the current order and resets the unit's calm state; Act then
 * makes an occasional remark and tries a support action. Both work only on the CUnitAI passed in,
 * and skip the alert state when it has no server half.
 */
#include "ai/Motivation.h"

#include "ai/HoldingMotivations.h"
#include "ai/PlayerMotivation.h"
#include "ai/ReactiveMotivations.h"
#include "ai/UnitAI.h"
#include "core/IsaacRandom.h"
#include "rules/UnitServer.h"

namespace {

// One time in this many an idle unit says a word of calm.
constexpr uint32_t kCalmRemarkOdds = 1001;
constexpr int32_t kCalmAlertLevel = 1;

} // namespace

void CMotivation::Act(CUnitAI& ai) {
    // The draw comes before the server-half check, so each call uses up one random number either
    // way. A draw of 1002 leaves 1 and passes; 1001 leaves 0 and does not.
    if (GetIsaacRandom().Next() % kCalmRemarkOdds == 1)
        if (CUnitServer* half = ai.GetServerHalf())
            half->alertState.Request(kCalmAlertLevel);
    ai.combatActions.TrySupport(ai, false);
}

void CMotivation::OnActivate(CUnitAI& ai) {
    ai.ReleaseOrder();
    // In [0.8, 1.2): each calm unit relaxes at its own pace.
    const uint32_t r = GetIsaacRandom().Next();
    // The product is taken in double, since a float cannot hold all 32 bits of the draw: 0 gives
    // 0.8, 2147483648 gives 1.0.
    ai.relaxation = 0.8f + static_cast<float>(static_cast<double>(r) * 0.4 / 4294967296.0);
    if (CUnitServer* half = ai.GetServerHalf())
        half->alertFlag = 0;
}

// Replaces the base activation without calling it, so relaxation and the alert flag keep their
// earlier values.
void CMotivationReactive::OnActivate(CUnitAI& ai) {
    ai.ReleaseOrder();
}

const char* MotivationTypeName(int32_t type) {
    switch (type) {
    case MotivationGuard:
        return "Guard";
    case MotivationPatrol:
        return "Patrol";
    case MotivationSentry:
        return "Sentry";
    case MotivationSuspection:
        return "Suspection";
    case MotivationAggression:
        return "Aggression";
    case MotivationCorpseWatcher:
        return "CorpseWatcher";
    case MotivationPlayer:
        return "Player";
    case MotivationFear:
        return "Fear";
    case MotivationTamed:
        return "Tamed";
    case MotivationFollow:
        return "Follow";
    default:
        return "?";
    }
}

// A kind added to EMotivationType needs a case here and in MotivationTypeName; without one it
// yields an empty pointer, as 9 does, and the name "?".
COwnerPtr<CMotivation> CreateMotivation(int32_t type) {
    switch (type) {
    case MotivationGuard:
        return MakeMotivation<CMotivationGuard>();
    case MotivationPatrol:
        return MakeMotivation<CMotivationPatrol>();
    case MotivationSentry:
        return MakeMotivation<CMotivationSentry>();
    case MotivationSuspection:
        return MakeMotivation<CMotivationSuspection>();
    case MotivationAggression:
        return MakeMotivation<CMotivationAggression>();
    case MotivationCorpseWatcher:
        return MakeMotivation<CMotivationCorpseWatcher>();
    case MotivationPlayer:
        return MakeMotivation<CMotivationPlayer>();
    case MotivationFear:
        return MakeMotivation<CMotivationFear>();
    case MotivationTamed:
        return MakeMotivation<CMotivationTamed>();
    case MotivationFollow:
        return MakeMotivation<CMotivationFollow>();
    default:
        return COwnerPtr<CMotivation>();
    }
}
