#pragma once

// CEffectParticle: a particle emitter of one of the particle kinds. It may fly
// toward a target point over the ground, follow a carrier object (its
// position is then an offset from the carrier) or start at a unit's launch
// point. Some kinds burn out by themselves after a fixed number of ticks;
// every other emitter lives until its owner removes it.
//
// The client copy holds one emitter of the world's effect presenter and lets
// it go at Reset (its sprites fade out); a world without a presenter (the
// server's) makes none.

#include "items/Effect.h"

class CEffectEmitter;

class CEffectParticle : public CEffect {
public:
    // Save data older than these lacks the fields.
    static constexpr int32_t kLauncherVersion = 67;
    static constexpr int32_t kParamsVersion = 88;
    // Where a carried emitter shows when the player cannot see its carrier: no view reaches it.
    static constexpr float kUnseenCoordinate = -1000000.0f;
    // A late viewer's continuous emitter is advanced at most this many ticks:
    // enough to look lit a while, not a replay of its whole life.
    static constexpr int32_t kMaxCatchUpTicks = 30;

    const char* GetClassName() const override { return "CEffectParticle"; }
    EClassId GetClassId() const override { return EClassId::EffectParticle; }

    void Reset() override;
    int Segment() override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    CVector3 GetViewPosition(const CObjectGroup& visible) override;
    int32_t ReadUpdate(int32_t existing, CDeltaStream& stream) override;
    void WriteUpdate(CDeltaStream& stream) override;
    void Start(int32_t existing) override;

    // Setters of the server; each marks the effect changed.
    void AttachToObject(int32_t objectKey);
    void SetScale(float newScale);
    void SetParams(float first, float second);
    void SetTarget(const CVector3& point);

    // Ticks an emitter of the kind lives after its start; 0 when it lives
    // until its owner removes it.
    static int32_t GetLifetime(int32_t kind);
    // How many times a client that first sees the emitter `late` ticks after
    // its start advances the new emitter: late - 1, at most kMaxCatchUpTicks - 1
    // for a continuous kind and at most the lifetime for a burning-out one.
    static int32_t CatchUpSteps(int32_t kind, int64_t late);
    // The particle kinds the client can make (8192..8274), and 0 for none.
    // A record naming any other kind is refused: the client's particle
    // manager would end the program on it.
    static constexpr int32_t kFirstParticleKind = 8192;
    static constexpr int32_t kLastParticleKind = 8274;
    static bool IsParticleKind(int32_t kind) {
        return kind == 0 || (kind >= kFirstParticleKind && kind <= kLastParticleKind);
    }

    int32_t particleKind = 0;
    float scale = 1.0f;
    float firstParam = 1.0f;
    float secondParam = 1.0f;
    int32_t carrierKey = -1;
    CVector3 target{};
    // Counts only in the update in which it was set: every step clears it.
    int32_t launcherKey = -1;
    CVector3 viewPoint{};
    // The client's emitter, held; null on the server.
    CEffectEmitter* emitter = nullptr;

protected:
    // The saved fields, read aside and taken over only when the whole record is good.
    struct SSavedFields {
        CVector3 position;
        int32_t kind = 0;
        float scale = 1.0f;
        int32_t carrier = -1;
        CVector3 velocity;
        int32_t start = 0;
        CVector3 target;
        int32_t launcher = -1;
        float first = 1.0f;
        float second = 1.0f;
    };
    // False for a short stream or a kind the client cannot make.
    bool ReadSaved(CStream& stream, SSavedFields& out) const;
    void TakeSaved(const SSavedFields& in);

    // The particle's update fields after the position (read into
    // `position`); false when the kind is none the client can make (the
    // kind is then left as it was).
    bool ReadParticleFields(CDeltaStream& stream, CVector3& position);
    // The position read, or the launch point of the unit the launcher key names.
    CVector3 LaunchPosition(const CVector3& readPosition);
    // Makes or refreshes the emitter; true when it made a new one.
    bool StartEmitter(int32_t existing);
    // Lets the emitter go (Stop, so its sprites fade) and forgets it.
    void DropEmitter();
    // How dark a burn mark of the effect is: its first parameter sets it.
    float BurnAlpha() const;
};
