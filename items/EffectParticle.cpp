#include "items/EffectParticle.h"

#include "net/Stream.h"
#include "net/StreamVector.h"
#include "script/ScriptValues.h"
#include "world/Unit.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>

namespace {

// Burning out after a while: blasts, healing, casting and modifier glows.
constexpr int32_t kShortLifetime = 60;
// The teleport shimmer.
constexpr int32_t kTeleportKind = 8217;
constexpr int32_t kTeleportLifetime = 120;

struct SKindRange {
    int32_t first;
    int32_t last;
};
constexpr SKindRange kShortLivedKinds[] = {
    {8194, 8194}, {8198, 8198}, {8203, 8207}, {8216, 8216}, {8219, 8230}, {8240, 8243}, {8255, 8259},
};

} // namespace

int32_t CEffectParticle::GetLifetime(int32_t kind) {
    if (kind == kTeleportKind)
        return kTeleportLifetime;
    for (const SKindRange& range : kShortLivedKinds)
        if (kind >= range.first && kind <= range.last)
            return kShortLifetime;
    return 0;
}

void CEffectParticle::Reset() {
    CEffect::Reset();
    particleKind = 0;
    scale = 1.0f;
    firstParam = 1.0f;
    secondParam = 1.0f;
    carrierKey = -1;
    target = {};
    launcherKey = -1;
    viewPoint = {};
}

void CEffectParticle::AttachToObject(int32_t objectKey) {
    carrierKey = objectKey;
    SetChanged();
}

void CEffectParticle::SetScale(float newScale) {
    scale = newScale;
    SetChanged();
}

void CEffectParticle::SetParams(float first, float second) {
    firstParam = first;
    secondParam = second;
    SetChanged();
}

void CEffectParticle::SetTarget(const CVector3& point) {
    target = point;
    SetChanged();
}

CVector3 CEffectParticle::GetViewPosition(const CObjectGroup& visible) {
    if (carrierKey == -1)
        return localPosition;
    CWorld* world = GetWorld();
    CBaseObject* carrier = world ? world->GetObjectByKey(carrierKey) : nullptr;
    if (!carrier)
        return localPosition;
    const auto* placed = dynamic_cast<const CPositionedObject*>(carrier);
    if (placed && visible.Contains(carrier)) {
        viewPoint = CVector3::Add(placed->localPosition, localPosition);
        return viewPoint;
    }
    viewPoint = {kUnseenCoordinate, kUnseenCoordinate, 0.0f};
    return viewPoint;
}

int CEffectParticle::Segment() {
    launcherKey = -1;
    if (moving) {
        // The velocity only gives the speed: the emitter heads for its target
        // and keeps at least the target's height above the ground on the way.
        const float speed = velocity.Length();
        const CVector3 toTarget = CVector3::Subtract(target, localPosition);
        const float ground = std::sqrt(toTarget.x * toTarget.x + toTarget.y * toTarget.y);
        if (ground > 0.0f) {
            const float part = speed / std::max(ground, speed);
            // Within one step it lands on the target itself, not on a sum that rounds near it.
            CVector3 next = part >= 1.0f ? target : CVector3::Add(localPosition, CVector3::Scale(toTarget, part));
            if (CWorld* world = GetWorld()) {
                const float clearance = target.z - world->GetSurfaceHeight(target.x, target.y);
                next.z = std::max(next.z, world->GetSurfaceHeight(next.x, next.y) + clearance);
            }
            SetPosition(next);
        }
    }
    const int32_t lifetime = GetLifetime(particleKind);
    if (lifetime > 0) {
        const CWorld* world = GetWorld();
        if (world && world->tickCounter > startTick + lifetime)
            return 0;
    }
    return 1;
}

void CEffectParticle::WriteUpdate(CDeltaStream& stream) {
    stream.WritePosition(localPosition);
    stream.Write(&startTick, 4);
    stream.Write(&particleKind, 4);
    stream.WriteHalfFloat(scale);
    stream.Write(&carrierKey, 4);
    stream.WriteHalfVector(velocity);
    stream.WritePosition(target);
    stream.Write(&launcherKey, 4);
    stream.WriteHalfFloat(firstParam);
    stream.WriteHalfFloat(secondParam);
}

int32_t CEffectParticle::ReadUpdate(int32_t existing, CDeltaStream& stream) {
    CVector3 position;
    stream.ReadPosition(position);
    stream.Read(&startTick, 4);
    const int32_t previousKind = particleKind;
    stream.Read(&particleKind, 4);
    scale = stream.ReadHalfFloat();
    stream.Read(&carrierKey, 4);
    stream.ReadHalfVector(velocity);
    stream.ReadPosition(target);
    stream.Read(&launcherKey, 4);
    firstParam = stream.ReadHalfFloat();
    secondParam = stream.ReadHalfFloat();
    RecomputeMoving();
    if (!IsParticleKind(particleKind)) {
        particleKind = previousKind;
        return 0;
    }
    if (GetClassId() != EClassId::EffectParticle)
        return 1; // a derived class reads on and checks the end itself
    if (!stream.IsAtEnd())
        return 0;
    if (launcherKey != -1) {
        CWorld* world = GetWorld();
        if (auto* unit = dynamic_cast<CUnit*>(world ? world->GetUnitById(launcherKey) : nullptr))
            position = unit->GetLaunchPoint();
    }
    return FinishRead(existing, stream, position);
}

void CEffectParticle::Write(CStream& stream) {
    WriteVector(stream, localPosition);
    stream.WriteInt32(particleKind);
    stream.WriteFloat(scale);
    stream.WriteInt32(carrierKey);
    WriteVector(stream, velocity);
    stream.WriteInt32(startTick);
    WriteVector(stream, target);
    stream.WriteInt32(launcherKey);
    stream.WriteFloat(firstParam);
    stream.WriteFloat(secondParam);
}

bool CEffectParticle::Read(CStream& stream) {
    const CVector3 position = ReadVector(stream);
    const int32_t readKind = stream.ReadInt32();
    const float readScale = stream.ReadFloat();
    const int32_t carrier = stream.ReadInt32();
    const CVector3 readVelocity = ReadVector(stream);
    const int32_t start = stream.ReadInt32();
    const CVector3 readTarget = ReadVector(stream);
    int32_t launcher = launcherKey;
    float first = firstParam;
    float second = secondParam;
    if (stream.dataVersion >= kLauncherVersion)
        launcher = stream.ReadInt32();
    if (stream.dataVersion >= kParamsVersion) {
        first = stream.ReadFloat();
        second = stream.ReadFloat();
    }
    if (!stream.good || !IsParticleKind(readKind))
        return false;
    SetPosition(position);
    particleKind = readKind;
    scale = readScale;
    carrierKey = carrier;
    velocity = readVelocity;
    RecomputeMoving();
    startTick = start;
    target = readTarget;
    launcherKey = launcher;
    firstParam = first;
    secondParam = second;
    return true;
}
