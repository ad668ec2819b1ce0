#include "items/EffectMissile.h"

#include "world/Object3D.h"
#include "world/Unit.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>

namespace {

// A client copy keeps about this high above the ground under it.
constexpr float kGroundClearance = 1.0f;
// The most a client copy climbs in one step to get there, halved.
constexpr float kMaxLift = 1.0f;
constexpr float kLiftShare = 0.5f;

} // namespace

void CEffectMissile::Reset() {
    CEffect::Reset();
    hit = 0;
    targetKey = -1;
    launched = 0;
}

void CEffectMissile::SetTarget(int32_t objectKey) {
    hit = 0;
    targetKey = objectKey;
}

int32_t CEffectMissile::Aim() {
    CWorld* world = GetWorld();
    CBaseObject* target = world && targetKey != -1 ? world->GetObjectByKey(targetKey) : nullptr;
    const auto* placed = dynamic_cast<const CPositionedObject*>(target);
    int32_t flying = 0;
    if (!placed) {
        // The target is gone: the missile stops where it is.
        velocity = {};
        hit = 1;
    } else {
        CVector3 aim = placed->localPosition;
        if (const auto* object = dynamic_cast<const CObject3D*>(placed))
            aim.z += object->bounds.centre.z + 0.5f * object->bounds.boxMax.z;
        velocity = CVector3::Subtract(aim, localPosition);
        const float speed = GetSpeed();
        const float ground = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
        if (ground < speed) {
            // The whole remaining way: this step lands on the aim point.
            hit = 1;
        } else {
            velocity = CVector3::Scale(velocity, speed / ground);
            flying = 1;
        }
    }
    if (world && !world->IsServer()) {
        // What the player sees is lifted over the ground it flies near.
        const float clear = world->GetSurfaceHeight(localPosition.x, localPosition.y) + kGroundClearance;
        if (clear > localPosition.z) {
            const float below = clear - localPosition.z;
            velocity.z = below - std::min(below, kMaxLift) * kLiftShare;
        }
    }
    RecomputeMoving();
    return flying;
}

int32_t CEffectMissile::Fly() {
    launched = 0;
    const int32_t flying = Aim();
    MoveBy(velocity);
    CWorld* world = GetWorld();
    if (world && !world->IsServer())
        UpdateParts();
    return flying;
}

CVector3 CEffectMissile::LaunchPlace(int32_t launcherKey, const CVector3& position) {
    if (!launched || launcherKey == -1)
        return position;
    CWorld* world = GetWorld();
    if (auto* unit = dynamic_cast<CUnit*>(world ? world->GetUnitById(launcherKey) : nullptr))
        return unit->GetLaunchPoint();
    return position;
}
