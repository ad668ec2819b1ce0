#pragma once

// CEffectTornado: a roaming tornado of stormy weather. The server world
// launches it between two points of the zone; it crosses in a straight line
// at a speed drawn at launch, hurts the players' units it passes every few
// ticks and ends when it has used up its ticks. Clients wind its whirl down
// a while before that, so the column fades instead of vanishing.
//
// The server half steps, hits and decides the end; the client copy moves in
// step with it between updates and asks its world for the whirl's emitter
// and a looping wind sound, both let go when the copy ends. The copy sees
// nothing of the units: hits are the server's alone.
//
// It holds one reference on its emitter and the handle of its sound; units
// are found by the server's object grid at each hit and never kept.
// Main thread only.

#include "items/Effect.h"

#include <cstdint>

class CEffectEmitter;
class CPositionalSoundPlayer;

class CEffectTornado : public CEffect {
public:
    // The whirl's particle kind and the wind that goes with it.
    static constexpr int32_t kParticleKind = 8202;
    static constexpr const char* kSoundName = "nature\\tornado\\circle.wav";
    // Hits fall on ticks whose remaining count is a multiple of this while
    // more than kLastHitRemaining ticks remain, on units within kHitRadius.
    static constexpr int32_t kHitInterval = 8;
    static constexpr int32_t kLastHitRemaining = 20;
    static constexpr float kHitRadius = 5.0f;
    // The client stops the whirl's emission this many ticks before the end.
    static constexpr int32_t kWindDownTicks = 110;

    const char* GetClassName() const override { return "CEffectTornado"; }
    EClassId GetClassId() const override { return EClassId::EffectTornado; }

    void Reset() override;
    // One tick: moves, winds down near the end, hits on the server; 0 once
    // the remaining ticks have run out (n remaining live n + 1 steps).
    int Segment() override;
    // Saved: position, velocity, remaining ticks, start tick. A position or
    // velocity that is not finite is refused.
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    // Position, velocity and remaining ticks travel unquantised; a copy
    // refuses an update whose position or velocity is not finite.
    int32_t ReadUpdate(int32_t existing, CDeltaStream& stream) override;
    void WriteUpdate(CDeltaStream& stream) override;
    // Client: a copy made anew drops a whirl it still holds and starts
    // another, warmed up for the ticks it has already run, with its sound.
    void Start(int32_t existing) override;

    // Server: sets out from `from` toward `to` at a drawn speed in
    // [0.096, 0.144) units per tick.
    void Launch(const CVector3& from, const CVector3& to);
    // The same at a given speed: the remaining ticks are the path's length
    // over the speed, rounded; a path of no length leaves the tornado still.
    void Launch(const CVector3& from, const CVector3& to, float speed);

    int32_t remainingTicks = 0;

private:
    void HitUnitsAround();
    void ReleaseClientObjects();

    CEffectEmitter* emitter = nullptr;
    // The output that plays the wind (not owned); null while none plays.
    CPositionalSoundPlayer* sounds = nullptr;
    int32_t soundHandle = -1;
};
