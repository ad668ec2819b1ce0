/*
 * Gives a particle emitter a wall vector and carries it through updates, saves and the client's
 * start. In both streams the vector follows the particle's own fields, so the read and write sides
 * must keep the same order. Start uses the vector that ReadUpdate stored: it spreads the emitter
 * along it and, for a new fire wall, burns the ground once.
 */
#include "items/EffectWall.h"

#include "net/Stream.h"
#include "net/StreamVector.h"
#include "world/EffectPresenter.h"
#include "world/World.h"

#include <cmath>

namespace {

// The burnt print reaches this far past the wall's ends and to each side of
// it, besides half the wall's scale.
constexpr float kBurnMargin = 0.3f;
constexpr float kBurnScaleShare = 0.5f;

} // namespace

void CEffectWall::Reset() {
    CEffectParticle::Reset();
    wallVector = {};
}

void CEffectWall::SetWallVector(const CVector3& vector) {
    wallVector = vector;
    SetChanged();
}

void CEffectWall::WriteUpdate(CDeltaStream& stream) {
    CEffectParticle::WriteUpdate(stream);
    stream.WriteHalfVector(wallVector);
}

int32_t CEffectWall::ReadUpdate(int32_t existing, CDeltaStream& stream) {
    CVector3 position;
    const bool kindKnown = ReadParticleFields(stream, position);
    stream.ReadHalfVector(wallVector);
    // Bytes left over count as a failed read too, so a field added to WriteUpdate needs its read
    // here.
    if (!kindKnown || !stream.IsAtEnd())
        return 0;
    return FinishRead(existing, stream, LaunchPosition(position));
}

void CEffectWall::Start(int32_t existing) {
    const bool made = StartEmitter(existing);
    if (!emitter)
        return;
    emitter->SetWallVector(wallVector);
    if (!made || particleKind != kFireLineKind)
        return;
    CWorld* world = GetWorld();
    CEffectPresenter* presenter = world ? world->GetEffectPresenter() : nullptr;
    if (!presenter)
        return;
    // At scale 1 the side is 0.5 + 0.3 = 0.8, and a wall vector of (3, 4) gives a length of 5.8; z
    // plays no part.
    const float side = scale * kBurnScaleShare + kBurnMargin;
    const float length = std::sqrt(wallVector.x * wallVector.x + wallVector.y * wallVector.y) + side;
    presenter->AddFireprint(localPosition.x, localPosition.y, length, side, std::atan2(wallVector.y, wallVector.x),
                            BurnAlpha());
}

void CEffectWall::Write(CStream& stream) {
    CEffectParticle::Write(stream);
    WriteVector(stream, wallVector);
}

bool CEffectWall::Read(CStream& stream) {
    SSavedFields saved;
    const bool particleRead = ReadSaved(stream, saved);
    const CVector3 vector = ReadVector(stream);
    if (!particleRead || !stream.good)
        return false;
    TakeSaved(saved);
    wallVector = vector;
    return true;
}
