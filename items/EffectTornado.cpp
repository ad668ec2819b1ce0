/*
 * Sends a whirlwind along a straight path at steady speed, hurting the units of players near it on
 * the way. Launch turns two points into a velocity and a number of ticks; Segment spends one tick
 * at a time, moving the effect and, on the server, calling HitUnitsAround at intervals. Start adds
 * the looping sound and the particle emitter where the world offers them, and ReleaseClientObjects
 * takes both away.
 */
#include "items/EffectTornado.h"

#include "ai/ObjectGrid.h"
#include "core/IsaacRandom.h"
#include "net/Stream.h"
#include "net/StreamVector.h"
#include "rules/HitRecord.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "world/EffectPresenter.h"
#include "world/PositionalSoundPlayer.h"
#include "world/Unit.h"
#include "world/World.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The drawn speed: a 32-bit draw scaled into [0, 0.4), times 0.12, plus 0.096.
constexpr double kDrawRange = 4294967296.0;
// A draw of 0 gives a speed of 0.096, the middle draw gives 0.2 * 0.12 + 0.096 = 0.12, and the
// highest comes close to 0.144.
constexpr float kDrawScale = 0.4f;
constexpr float kSpeedFactor = 0.12f;
constexpr float kSlowestSpeed = 0.096f;
// The wind is heard fully within the first radius and fades out to the second.
constexpr float kSoundNearRadius = 10.0f;
constexpr float kSoundFarRadius = 40.0f;
// A copy that comes late warms its whirl up by the ticks it missed, at most this many.
constexpr int32_t kMostWarmUpTicks = 30;

// What the wind does to a unit it passes: 5 points of the seventh damage
// kind aimed at the body, resolved at skill 100.
constexpr int32_t kWindDamageKind = 6;
constexpr float kWindSkill = 100.0f;
constexpr float kWindDamage = 5.0f;
constexpr int32_t kBodyPart = 1;

CHitRecord WindHit() {
    CHitRecord hit;
    hit.shares.fill(0.0f);
    hit.shares[kWindDamageKind] = 1.0f;
    hit.weaponValue = 0;
    hit.attackValue = kWindSkill;
    hit.damage = kWindDamage;
    hit.armorFactor = 1.0f;
    hit.bodyPart = kBodyPart;
    hit.attackKind = 0;
    hit.power = 0.0f;
    hit.calledShot = 0;
    return hit;
}

bool IsFinite(const CVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Vectors travel as their three floats, unquantised.
void WriteFloats(CDeltaStream& stream, const CVector3& v) {
    const std::array<float, 3> values{v.x, v.y, v.z};
    stream.Write(values.data(), static_cast<int32_t>(sizeof(values)));
}

CVector3 ReadFloats(CDeltaStream& stream) {
    std::array<float, 3> values{};
    stream.Read(values.data(), static_cast<int32_t>(sizeof(values)));
    return {values[0], values[1], values[2]};
}

} // namespace

void CEffectTornado::Reset() {
    CEffect::Reset();
    ReleaseClientObjects();
    remainingTicks = 0;
}

void CEffectTornado::ReleaseClientObjects() {
    if (emitter) {
        CEffectEmitter* held = emitter;
        emitter = nullptr;
        held->StopImmediately();
        held->Release();
    }
    if (sounds && soundHandle != -1)
        sounds->StopPositionalSound(soundHandle);
    sounds = nullptr;
    soundHandle = -1;
}

void CEffectTornado::Launch(const CVector3& from, const CVector3& to) {
    // The product is worked out in double, as a 32-bit draw does not always fit a float exactly.
    const float draw = static_cast<float>(static_cast<double>(GetIsaacRandom().Next()) * kDrawScale / kDrawRange);
    Launch(from, to, draw * kSpeedFactor + kSlowestSpeed);
}

void CEffectTornado::Launch(const CVector3& from, const CVector3& to, float speed) {
    const CVector3 path = CVector3::Subtract(to, from);
    const float length = path.Length();
    if (length > 0.0f && speed > 0.0f) {
        // A path of length 12 at speed 0.12 takes 100 ticks, the quotient being rounded to a whole
        // number.
        remainingTicks = std::max(0, static_cast<int32_t>(std::nearbyint(length / speed)));
        // Keeps the path's direction and gives each step the length speed; the test above keeps
        // length from being 0 here.
        velocity = CVector3::Divide(CVector3::Scale(path, speed), length);
    } else {
        // With no path or no speed the effect stands still and ends at its first step.
        remainingTicks = 0;
        velocity = {};
    }
    RecomputeMoving();
    SetChanged();
    SetPosition(from);
    if (const CWorld* world = GetWorld())
        startTick = world->tickCounter;
}

int CEffectTornado::Segment() {
    if (moving) {
        MoveBy(velocity);
        if (emitter)
            emitter->SetPosition(localPosition);
        if (sounds && soundHandle != -1)
            sounds->MovePositionalSound(soundHandle, localPosition, kSoundNearRadius, kSoundFarRadius);
    }
    if (remainingTicks <= kWindDownTicks && emitter)
        emitter->Stop();
    CWorld* world = GetWorld();
    // Tested before the countdown below, so the value set by Launch is itself checked. No hits
    // fall once the count is down to kLastHitRemaining.
    if (world && world->IsServer() && remainingTicks > kLastHitRemaining && remainingTicks % kHitInterval == 0)
        HitUnitsAround();
    --remainingTicks;
    // A count of 2 returns 1, 1 and then 0, so the effect lasts one step after the count reaches
    // 0.
    return remainingTicks >= 0 ? 1 : 0;
}

void CEffectTornado::HitUnitsAround() {
    CWorldServer* world = ToWorldServer(GetWorld());
    if (!world)
        return;
    std::vector<CMapObject*> found;
    world->GetObjectGrid().FindInRadius(localPosition, found, kHitRadius);
    // Held through the hits: a hit may take a unit out of the world.
    std::vector<CUnit*> struck;
    for (CMapObject* object : found) {
        CUnit* unit = ToUnit(object);
        // Only units that have a player are struck; other objects in the radius are passed over.
        if (unit && unit->GetPlayer()) {
            // Paired with the Release in the loop below, which must also run for a unit without a
            // server half.
            ++unit->refCount;
            struck.push_back(unit);
        }
    }
    for (CUnit* unit : struck) {
        if (CUnitServer* half = ToServerHalf(unit->GetUnitSpecific())) {
            CHitRecord hit = WindHit();
            half->TakeHit(hit, nullptr, nullptr);
        }
        unit->Release();
    }
}

void CEffectTornado::Start(int32_t existing) {
    // A copy made anew replaces its emitter; a known one keeps it and returns below, so the whirl
    // is not restarted by each update.
    if (existing == 0 && emitter) {
        CEffectEmitter* held = emitter;
        emitter = nullptr;
        held->Stop();
        held->Release();
    }
    if (emitter)
        return;
    CWorld* world = GetWorld();
    if (!world)
        return;
    if (soundHandle == -1) {
        if (CPositionalSoundPlayer* player = world->GetPositionalSoundPlayer()) {
            soundHandle =
                player->StartPositionalSound(kSoundName, 0, localPosition, kSoundNearRadius, kSoundFarRadius, true);
            // Set only with a valid handle, so sounds and soundHandle stay a pair.
            sounds = soundHandle != -1 ? player : nullptr;
        }
    }
    CEffectPresenter* presenter = world->GetEffectPresenter();
    emitter = presenter ? presenter->CreateEmitter(kParticleKind) : nullptr;
    if (!emitter)
        return;
    emitter->SetPosition(localPosition);
    emitter->Scale(1.0f);
    const int32_t late = world->tickCounter - startTick;
    // Starting at 1, a copy 5 ticks late advances 4 times, one 100 ticks late 29 times, and one 0
    // or 1 tick late not at all.
    for (int32_t i = 1; i < std::min(late, kMostWarmUpTicks); ++i)
        emitter->Advance();
}

void CEffectTornado::WriteUpdate(CDeltaStream& stream) {
    WriteFloats(stream, localPosition);
    stream.Write(&remainingTicks, 4);
    WriteFloats(stream, velocity);
}

int32_t CEffectTornado::ReadUpdate(int32_t existing, CDeltaStream& stream) {
    // Read into locals so that a refused update leaves the effect's fields untouched.
    const CVector3 position = ReadFloats(stream);
    int32_t remaining = remainingTicks;
    stream.Read(&remaining, 4);
    const CVector3 readVelocity = ReadFloats(stream);
    // A point that is no point would reach the emitter and the sound.
    if (!IsFinite(position) || !IsFinite(readVelocity))
        return 0;
    remainingTicks = remaining;
    velocity = readVelocity;
    RecomputeMoving();
    return FinishRead(existing, stream, position);
}

void CEffectTornado::Write(CStream& stream) {
    WriteVector(stream, localPosition);
    WriteVector(stream, velocity);
    stream.WriteInt32(remainingTicks);
    stream.WriteInt32(startTick);
}

// Takes the values in the order Write put them out; nothing is kept unless the stream is good and
// both vectors are finite.
bool CEffectTornado::Read(CStream& stream) {
    const CVector3 position = ReadVector(stream);
    const CVector3 readVelocity = ReadVector(stream);
    const int32_t remaining = stream.ReadInt32();
    const int32_t start = stream.ReadInt32();
    // Every client would refuse such a tornado and drop its link over it.
    if (!stream.good || !IsFinite(position) || !IsFinite(readVelocity))
        return false;
    SetPosition(position);
    velocity = readVelocity;
    RecomputeMoving();
    remainingTicks = remaining;
    startTick = start;
    return true;
}
