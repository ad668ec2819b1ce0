/*
 * Keeps one light on the terrain in step with an effect's colour, place, radius and velocity. Read
 * and ReadUpdate fill those fields, Start turns them into a presenter light or brings the held one
 * up to date, and Segment carries the light along while the effect moves. The effect owns one
 * reference to the light, given back in Reset or when Start replaces it.
 */
#include "items/EffectPointLight.h"

#include "net/Stream.h"
#include "net/StreamVector.h"
#include "world/EffectPresenter.h"
#include "world/World.h"

#include <cmath>

void CEffectPointLight::Reset() {
    CEffect::Reset();
    if (CEffectLight* held = light) {
        // The field is cleared before Release, so nothing that runs during the release can reach
        // the light through it.
        light = nullptr;
        held->Release();
    }
    colour = {};
    radius = 0.0f;
    lightFlags = 0;
}

int CEffectPointLight::Segment() {
    if (!moving)
        return 1;
    MoveBy(velocity);
    if (light) {
        // Shifting is cheap but drifts from the cells the light lights; now
        // and then the light is put onto the terrain afresh.
        const CWorld* world = GetWorld();
        // With a mask of 0xF, tick 32 places the light and ticks 33 to 47 only shift it by the
        // velocity.
        if (world && (world->tickCounter & kReplaceTickMask) == 0)
            light->Place(localPosition);
        else
            light->Move(velocity);
    }
    return 1;
}

void CEffectPointLight::Start(int32_t existing) {
    // The sign of radius only says whether the light darkens: a radius of -50 gives a range of 50
    // and, at the end, the dark bit.
    const float range = std::fabs(radius);
    if (existing == 0 || !light) {
        if (CEffectLight* held = light) {
            light = nullptr;
            held->Release();
        }
        CWorld* world = GetWorld();
        CEffectPresenter* presenter = world ? world->GetEffectPresenter() : nullptr;
        if (!presenter)
            return;
        uint32_t lightWord = static_cast<uint32_t>(lightFlags);
        if (moving)
            lightWord |= kMovingLightFlag;
        light = presenter->AddLight(colour, localPosition, range, lightWord);
        if (!light)
            return;
    } else {
        light->SetColour(colour);
        if (std::fabs(light->GetRange() - range) >= kRangeTolerance)
            light->SetRange(range);
        // The new range lit the old place: the light follows the effect either way.
        const CVector3 offset = CVector3::Subtract(localPosition, light->GetPosition());
        if (offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f)
            light->Move(offset);
    }
    const uint32_t lightWord = light->GetFlags();
    // Set or cleared each time, because an update may change the sign alone: from 50 to -50 the
    // range stays the same and only this bit changes.
    light->SetFlags(radius < 0.0f ? lightWord | kDarkLightFlag : lightWord & ~kDarkLightFlag);
}

void CEffectPointLight::WriteUpdate(CDeltaStream& stream) {
    stream.WritePosition(localPosition);
    stream.WriteHalfVector(colour);
    stream.WriteHalfFloat(radius);
    stream.WriteHalfVector(velocity);
    stream.Write(&lightFlags, 4);
}

int32_t CEffectPointLight::ReadUpdate(int32_t existing, CDeltaStream& stream) {
    CVector3 position;
    stream.ReadPosition(position);
    stream.ReadHalfVector(colour);
    radius = stream.ReadHalfFloat();
    stream.ReadHalfVector(velocity);
    stream.Read(&lightFlags, 4);
    RecomputeMoving();
    return FinishRead(existing, stream, position);
}

void CEffectPointLight::Write(CStream& stream) {
    WriteVector(stream, localPosition);
    WriteVector(stream, colour);
    stream.WriteFloat(radius);
    WriteVector(stream, velocity);
    stream.WriteInt32(lightFlags);
}

bool CEffectPointLight::Read(CStream& stream) {
    const CVector3 position = ReadVector(stream);
    const CVector3 readColour = ReadVector(stream);
    const float readRadius = stream.ReadFloat();
    const CVector3 readVelocity = ReadVector(stream);
    // Data older than kFlagsVersion keeps the flags the effect already has. Everything is read
    // into locals first, so a bad stream leaves the effect unchanged.
    int32_t flagsRead = lightFlags;
    if (stream.dataVersion >= kFlagsVersion)
        flagsRead = stream.ReadInt32();
    if (!stream.good)
        return false;
    SetPosition(position);
    colour = readColour;
    radius = readRadius;
    velocity = readVelocity;
    RecomputeMoving();
    lightFlags = flagsRead;
    return true;
}
