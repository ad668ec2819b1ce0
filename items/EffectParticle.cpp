/*
 * Carries a particle effect from the server's fields to a visible emitter. The setters change the
 * fields and WriteUpdate sends them; on the client ReadUpdate takes them in, and Start makes the
 * emitter or brings it up to date. Segment flies the effect toward its target tick by tick and
 * ends the kinds that burn out. GetLifetime serves both that ending and the catch-up of an emitter
 * seen late, so the two agree on how old an effect may get. Each writer must keep the field order
 * of its reader.
 */
#include "items/EffectParticle.h"

#include "core/IsaacRandom.h"
#include "net/Stream.h"
#include "net/StreamVector.h"
#include "script/ScriptValues.h"
#include "world/EffectPresenter.h"
#include "world/Object3D.h"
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
// Both ends of a range count. The teleport kind 8217 lies in the gap between 8216 and 8219,
// because GetLifetime gives it a longer life of its own.
constexpr SKindRange kShortLivedKinds[] = {
    {8194, 8194}, {8198, 8198}, {8203, 8207}, {8216, 8216}, {8219, 8230}, {8240, 8243}, {8255, 8259},
};

// Kinds that leave a burnt patch where they appear: the fire blast (sized by
// its second parameter) and the lightning blast (sized by its scale, which
// also shakes the camera).
constexpr int32_t kFireBlastKind = 8194;
constexpr int32_t kLightningBlastKind = 8240;
// A burn mark's alpha per unit of the first parameter, and its largest.
constexpr float kBurnAlphaPerParam = 0.6f;
constexpr float kMostBurnAlpha = 1.0f;
// Burn marks lie at a random angle below this (radians).
constexpr float kBurnAngleRange = 6.3f;
constexpr float kShakeAmplitude = 2.0f;
constexpr float kShakeDamping = 0.25f;

} // namespace

// A first parameter of 1 gives 0.6; 2 would give 1.2 and is held at 1.
float CEffectParticle::BurnAlpha() const {
    return std::min(kMostBurnAlpha, firstParam * kBurnAlphaPerParam);
}

// Kind 8204 falls in the range 8203 to 8207 and gets 60 ticks, 8217 gets 120, and 8218 matches
// nothing and gets 0, which callers must read as no limit rather than as already over.
int32_t CEffectParticle::GetLifetime(int32_t kind) {
    if (kind == kTeleportKind)
        return kTeleportLifetime;
    for (const SKindRange& range : kShortLivedKinds)
        if (kind >= range.first && kind <= range.last)
            return kShortLifetime;
    return 0;
}

int32_t CEffectParticle::CatchUpSteps(int32_t kind, int64_t late) {
    const int32_t lifetime = GetLifetime(kind);
    // A burning-out kind catches up with its whole age, never past its end:
    // a start tick far off the client's count must not stall the client.
    const int64_t most = lifetime > 0 ? lifetime + 1 : kMaxCatchUpTicks;
    // For a 60-tick kind the cap is 61, so 1000 ticks late gives 60 steps; a continuous kind stops
    // at 29. A start tick equal to or ahead of the client's count would give a negative number and
    // is raised to 0. The 64-bit arithmetic keeps extreme differences from overflowing.
    return static_cast<int32_t>(std::clamp<int64_t>(std::min(late, most) - 1, 0, most));
}

void CEffectParticle::Reset() {
    CEffect::Reset();
    DropEmitter();
    particleKind = 0;
    scale = 1.0f;
    firstParam = 1.0f;
    secondParam = 1.0f;
    carrierKey = -1;
    target = {};
    launcherKey = -1;
    viewPoint = {};
}

void CEffectParticle::DropEmitter() {
    if (!emitter)
        return;
    // The member is cleared first, so the effect no longer points at the emitter once Release has
    // given up the reference held on it.
    CEffectEmitter* held = emitter;
    emitter = nullptr;
    held->Stop();
    held->Release();
}

// From here on localPosition is read as an offset from the carrier, so the caller must set it to
// suit; -1 makes it a world position again.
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

// An effect without a carrier, or whose carrier key finds no object, is seen at its own position.
// With a carrier at (10, 20, 0) and an offset of (0, 0, 2) the answer is (10, 20, 2), but only if
// the carrier is in the visible group; otherwise the effect is put out of view.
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
    // A key left set would make later updates put the client's copy back at the unit's launch
    // point.
    launcherKey = -1;
    if (moving) {
        // The velocity only gives the speed: the emitter heads for its target
        // and keeps at least the target's height above the ground on the way.
        const float speed = velocity.Length();
        const CVector3 toTarget = CVector3::Subtract(target, localPosition);
        const float ground = std::sqrt(toTarget.x * toTarget.x + toTarget.y * toTarget.y);
        if (ground > 0.0f) {
            // Taking the larger of the two keeps the share at 1 or less: speed 2 over 10 units of
            // ground gives 0.2, over 1 unit gives 1. The divisor cannot be zero, since ground is
            // above zero here.
            const float part = speed / std::max(ground, speed);
            // Within one step it lands on the target itself, not on a sum that rounds near it.
            CVector3 next = part >= 1.0f ? target : CVector3::Add(localPosition, CVector3::Scale(toTarget, part));
            if (CWorld* world = GetWorld()) {
                // A target at height 5 over ground at 3 gives a clearance of 2, so above ground at
                // 4 the emitter is held at 6 or higher.
                const float clearance = target.z - world->GetSurfaceHeight(target.x, target.y);
                next.z = std::max(next.z, world->GetSurfaceHeight(next.x, next.y) + clearance);
            }
            SetPosition(next);
            if (emitter)
                emitter->SetPosition(localPosition);
        }
    }
    const int32_t lifetime = GetLifetime(particleKind);
    if (lifetime > 0) {
        const CWorld* world = GetWorld();
        // With a start at tick 100 and a lifetime of 60 the effect still lives at tick 160 and
        // answers 0 at 161.
        if (world && world->tickCounter > startTick + lifetime)
            return 0;
    }
    return 1;
}

void CEffectParticle::Start(int32_t existing) {
    StartEmitter(existing);
}

// Runs for new and for known effects alike: position, size, parameters and carrier are refreshed
// each time, while the catch-up, burn mark and camera shake below happen only when an emitter is
// made.
bool CEffectParticle::StartEmitter(int32_t existing) {
    // A copy made anew for this client starts its emitter afresh.
    if (existing == 0)
        DropEmitter();
    CWorld* world = GetWorld();
    CEffectPresenter* presenter = world ? world->GetEffectPresenter() : nullptr;
    bool made = false;
    if (!emitter) {
        if (!presenter || particleKind == 0)
            return false;
        emitter = presenter->CreateEmitter(particleKind);
        if (!emitter)
            return false;
        made = true;
        emitter->SetCarrier(nullptr);
    }
    emitter->SetPosition(localPosition);
    // The emitter's size is the effect's scale, whatever it was scaled to before.
    const float sizeFactor = emitter->GetSizeFactor();
    // Scale multiplies the present size, so a factor of 4 and a wanted scale of 2 pass 0.5. A zero
    // factor is skipped because it cannot be divided by.
    if (sizeFactor != 0.0f)
        emitter->Scale(scale / sizeFactor);
    emitter->SetParams(firstParam, secondParam);
    CObject3D* carrier = nullptr;
    if (carrierKey != -1 && world)
        carrier = dynamic_cast<CObject3D*>(world->GetObjectByKey(carrierKey));
    // A carrier key the client cannot resolve to a 3D object leaves the pointer null, which
    // detaches the emitter from any earlier carrier.
    if (emitter->GetCarrier() != carrier)
        emitter->SetCarrier(carrier);
    // Leaving here keeps a mere refresh from adding another burn mark or shaking the camera again.
    // Past this point an emitter was made, so both presenter and world are known to be non-null.
    if (!made)
        return false;

    // A viewer arriving late sees a running emitter, not one just lit.
    const int32_t steps = CatchUpSteps(particleKind, static_cast<int64_t>(world->tickCounter) - startTick);
    for (int32_t i = 0; i < steps; ++i)
        emitter->Advance();

    if (particleKind == kFireBlastKind) {
        presenter->AddFireprint(localPosition.x, localPosition.y, secondParam, secondParam,
                                GetIsaacRandom().NextBetween(0.0f, kBurnAngleRange), BurnAlpha());
    } else if (particleKind == kLightningBlastKind) {
        presenter->AddFireprint(localPosition.x, localPosition.y, scale, scale,
                                GetIsaacRandom().NextBetween(0.0f, kBurnAngleRange), BurnAlpha());
        presenter->ShakeCamera(localPosition, scale, kShakeAmplitude, kShakeDamping);
    }
    return true;
}

// ReadParticleFields reads these fields in the same order and widths; change both together. Scale,
// velocity and the parameters travel as half floats, so the client gets them with less precision
// than the server holds.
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

bool CEffectParticle::ReadParticleFields(CDeltaStream& stream, CVector3& position) {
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
    // The velocity was read straight into the member, so the moving flag that Segment tests has to
    // be worked out again.
    RecomputeMoving();
    if (!IsParticleKind(particleKind)) {
        // The old kind is put back so that StartEmitter can never ask the presenter for a kind it
        // cannot make.
        particleKind = previousKind;
        return false;
    }
    return true;
}

// Falls back to the position read when the client does not know the unit, so the effect still
// appears somewhere sensible.
CVector3 CEffectParticle::LaunchPosition(const CVector3& readPosition) {
    if (launcherKey == -1)
        return readPosition;
    CWorld* world = GetWorld();
    if (auto* unit = dynamic_cast<CUnit*>(world ? world->GetUnitById(launcherKey) : nullptr))
        return unit->GetLaunchPoint();
    return readPosition;
}

int32_t CEffectParticle::ReadUpdate(int32_t existing, CDeltaStream& stream) {
    CVector3 position;
    if (!ReadParticleFields(stream, position))
        return 0;
    // Bytes left over mean the record does not have the layout expected here, so it is refused
    // before its position is used.
    if (!stream.IsAtEnd())
        return 0;
    return FinishRead(existing, stream, LaunchPosition(position));
}

// Unlike the network update, this keeps full floats. The launcher and the parameters come last, in
// the order they joined the format, so that ReadSaved can stop early on older data.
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

// Data of version 66 ends after the target, version 70 adds the launcher, and 88 has the
// parameters too. Fields the data lacks take this object's present values. The stream's state is
// tested once, after the last read, so nothing in `out` may be used when the answer is false.
bool CEffectParticle::ReadSaved(CStream& stream, SSavedFields& out) const {
    out.position = ReadVector(stream);
    out.kind = stream.ReadInt32();
    out.scale = stream.ReadFloat();
    out.carrier = stream.ReadInt32();
    out.velocity = ReadVector(stream);
    out.start = stream.ReadInt32();
    out.target = ReadVector(stream);
    out.launcher = launcherKey;
    out.first = firstParam;
    out.second = secondParam;
    if (stream.dataVersion >= kLauncherVersion)
        out.launcher = stream.ReadInt32();
    if (stream.dataVersion >= kParamsVersion) {
        out.first = stream.ReadFloat();
        out.second = stream.ReadFloat();
    }
    return stream.good && IsParticleKind(out.kind);
}

void CEffectParticle::TakeSaved(const SSavedFields& in) {
    SetPosition(in.position);
    particleKind = in.kind;
    scale = in.scale;
    carrierKey = in.carrier;
    velocity = in.velocity;
    // Must follow the velocity, or a loaded emitter would not resume its flight in Segment.
    RecomputeMoving();
    startTick = in.start;
    target = in.target;
    launcherKey = in.launcher;
    firstParam = in.first;
    secondParam = in.second;
}

bool CEffectParticle::Read(CStream& stream) {
    SSavedFields saved;
    if (!ReadSaved(stream, saved))
        return false;
    TakeSaved(saved);
    return true;
}
