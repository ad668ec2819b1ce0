#include "items/EffectMoshka.h"

#include "core/IsaacRandom.h"
#include "models/AnimationSystem2.h"
#include "world/EffectPresenter.h"
#include "world/MapObject.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The start-point search: the first circle's radius and height above the
// point, how each miss shrinks and raises the next, the smallest radius, and
// the height of the eye that must see the candidate.
constexpr float kStartRadius = 50.0f;
constexpr float kStartHeight = 30.0f;
constexpr float kRadiusStep = 5.0f;
constexpr float kHeightStep = 3.0f;
constexpr float kSmallestRadius = 4.0f;
constexpr float kEyeHeight = 1.5f;
// A random angle in [0, 6.28) from a 32-bit draw.
constexpr float kFullTurn = 6.28f;
constexpr float kDrawRange = 4294967296.0f;
// A ray that gets through more than this counts as sight.
constexpr float kSightNeeded = 0.5f;

constexpr float kAttachEnergy = 200.0f;
constexpr float kCirclingEnergy = 100.0f;
constexpr float kLeavingEnergy = 150.0f;
// The longest step of time one tick may take (after a pause or a late attach).
constexpr float kLongestStep = 5.0f;
// How fast the circling goes round: radians per client tick.
constexpr float kAngleRate = 0.2f;
// The bird starts circling within this ground distance (squared) of the unit,
// on a circle of kCircleRadius, kAboveUnit above it.
constexpr float kCloseSquared = 25.0f;
constexpr float kCircleRadius = 1.5f;
constexpr float kAboveUnit = 3.2f;
constexpr float kAngleShift = 1.5f;
// Where a circling bird leaves for: this far out, kFirstLeaveHeight above the
// unit, rising by kLeaveHeightStep for every tick no such point sees the unit.
constexpr float kLeaveDistance = 50.0f;
constexpr float kFirstLeaveHeight = 30.0f;
constexpr float kLeaveHeightStep = 0.5f;
// Never lower than this above the ground or a bridge.
constexpr float kClearance = 0.5f;
// The step per tick grows with the root of the distance to the unit.
constexpr float kSpeedPerRootDistance = 0.03f;
constexpr float kLeastSpeed = 0.3f;
constexpr float kEmitterScale = 0.5f;

bool SamePoint(const CVector3& a, const CVector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

} // namespace

void CEffectMoshka::Reset() {
    CEffect::Reset();
    ReleaseClientObjects();
    unitKey = -1;
    lastTime = 0.0f;
    energy = 0.0f;
    angleOffset = 0.0f;
    heightOffset = 0.0f;
    state = StateApproaching;
}

void CEffectMoshka::ReleaseClientObjects() {
    if (emitter) {
        CEffectEmitter* held = emitter;
        emitter = nullptr;
        held->Stop();
        held->Release();
    }
    if (figure) {
        CMapObject* held = figure;
        figure = nullptr;
        if (presenter)
            presenter->RemoveFigure(figureKey);
        held->Release();
    }
    figureKey = -1;
    presenter = nullptr;
}

CVector3 CEffectMoshka::PickStartPoint(const CVector3& p) {
    CWorld* world = GetWorld();
    const CVector3 eye{p.x, p.y, p.z + kEyeHeight};
    float radius = kStartRadius;
    float height = kStartHeight;
    CVector3 candidate = p;
    for (int32_t tries = 0; tries < kMostStartTries; ++tries) {
        const float r = std::max(radius, kSmallestRadius);
        const float a = static_cast<float>(GetIsaacRandom().Next()) * kFullTurn / kDrawRange;
        candidate = {p.x + r * std::cos(a), p.y + r * std::sin(a), p.z + height};
        if (!world || world->GetLineOfSight(eye, candidate) > kSightNeeded)
            break;
        height += kHeightStep;
        radius -= kRadiusStep;
    }
    return candidate;
}

void CEffectMoshka::Attach(int32_t targetKey) {
    ReleaseClientObjects();
    unitKey = targetKey;
    CWorld* world = GetWorld();
    const auto* unit = world ? dynamic_cast<const CPositionedObject*>(world->GetObjectByKey(targetKey)) : nullptr;
    CEffectPresenter* shows = world ? world->GetEffectPresenter() : nullptr;
    if (!unit || !shows)
        return;
    CMapObject* made = shows->AddFigure(kModelName, kTextureName, PickStartPoint(unit->localPosition));
    if (!made)
        return;
    presenter = shows;
    figure = made;
    ++figure->refCount;
    figureKey = figure->GetKey();
    presenter->SetFigureHighlight(*figure, true);
    // The model's first animation (the wings) plays from the start.
    CAnimationSystem2* animation = figure->GetAnimationSystem();
    if (const SAnimationEntry* flying = animation ? figure->GetAnimationEntry(0) : nullptr) {
        animation->ClearQueue();
        animation->PlayAnimation(flying);
    }
    emitter = presenter->CreateEmitter(kEmitterKind);
    if (emitter) {
        emitter->Scale(kEmitterScale);
        emitter->SetCarrier(figure);
    }
    state = StateApproaching;
    energy = kAttachEnergy;
}

int CEffectMoshka::Segment() {
    CWorld* world = GetWorld();
    if (!figure || !world)
        return 1;
    const auto* unit = dynamic_cast<const CPositionedObject*>(world->GetObjectByKey(unitKey));
    if (!unit)
        return 1;
    const float t = static_cast<float>(world->tickCounter);
    const float dt = std::clamp(t - lastTime, 0.0f, kLongestStep);
    lastTime = t;
    energy -= dt;
    const bool expired = energy < 0.0f;
    const float angle = t * kAngleRate;
    const CVector3 target = unit->localPosition;
    const CVector3 bird = figure->localPosition;

    CVector3 goal;
    switch (state) {
    case StateApproaching: {
        if (expired) {
            SetPosition(PickStartPoint(target));
            state = StateLeaving;
            energy = kLeavingEnergy;
        }
        const float dx = target.x - bird.x;
        const float dy = target.y - bird.y;
        const float ground = std::sqrt(dx * dx + dy * dy);
        // Beside the unit, across the line the bird comes in on.
        goal = {target.x, target.y, target.z + kAboveUnit};
        if (ground > 0.0f) {
            goal.x += dy * kCircleRadius / ground;
            goal.y -= dx * kCircleRadius / ground;
        }
        if (dx * dx + dy * dy < kCloseSquared) {
            state = StateCircling;
            energy = kCirclingEnergy;
            heightOffset = kFirstLeaveHeight;
            angleOffset = std::atan2(-dx, dy) - angle - kAngleShift;
        }
        break;
    }
    case StateCircling: {
        const float phase = angle + angleOffset;
        if (expired) {
            const float away = std::numbers::pi_v<float> / 2.0f + phase;
            const CVector3 candidate{target.x + kLeaveDistance * std::cos(away),
                                     target.y + kLeaveDistance * std::sin(away), target.z + heightOffset};
            if (world->GetLineOfSight(target, candidate) > kSightNeeded) {
                SetPosition(candidate);
                state = StateLeaving;
                energy = kLeavingEnergy;
            } else {
                heightOffset += kLeaveHeightStep;
            }
        }
        goal = {target.x + kCircleRadius * std::cos(phase), target.y + kCircleRadius * std::sin(phase),
                target.z + kAboveUnit};
        break;
    }
    default:
        if (expired || SamePoint(bird, localPosition)) {
            Reset();
            return 1;
        }
        goal = localPosition;
        break;
    }

    const float floor = world->GetBridgeHeight(goal, world->GetSurfaceHeight(goal.x, goal.y)) + kClearance;
    goal.z = std::max(goal.z, floor);

    CVector3 step = CVector3::Subtract(goal, bird);
    const float length = step.Length();
    if (length > 0.0f) {
        const float allowed = (std::sqrt(CVector3::Distance(bird, target)) * kSpeedPerRootDistance + kLeastSpeed) * dt;
        // Within reach it lands on the goal itself, not on a sum that rounds near it.
        CVector3 next = goal;
        if (length > allowed) {
            step = CVector3::Scale(step, allowed / length);
            next = CVector3::Add(bird, step);
        }
        world->MoveObject(figure, next);
        figure->TurnTo(step);
    }
    if (CAnimationSystem2* animation = figure->GetAnimationSystem())
        animation->AdvanceTime(dt);
    return 1;
}
