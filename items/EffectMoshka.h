#pragma once

// CEffectMoshka: a bird of the client world that flies in to a unit, circles
// above it for a while and flies off again (the client world sends one over
// the party when a quest is done). It exists on the client only: it is never
// replicated nor saved, and no server decides anything about it.
//
// Attach asks the world's presenter for the bird's figure (a client-only map
// object) at a point around the unit from which the unit can be seen, and
// for the bubbling emitter the figure carries. Segment then steers it, one
// client tick at a time, through three states: approaching (until it is
// close or its energy runs out), circling (until its energy runs out and a
// point to leave for can see the unit) and leaving (until it gets there or
// its energy runs out again); then it lets go of figure and emitter and
// stays idle until attached again.
//
// It holds one reference on its figure and one on its emitter and keeps the
// presenter that made them, to give them back there; the unit is named by
// key and looked up at every step. Main thread only.

#include "items/Effect.h"

#include <cstdint>

class CEffectEmitter;
class CEffectPresenter;
class CMapObject;

class CEffectMoshka : public CEffect {
public:
    enum EState : int32_t { StateApproaching = 0, StateCircling = 1, StateLeaving = 2 };

    static constexpr const char* kModelName = "unmobi";
    static constexpr const char* kTextureName = "bird00";
    static constexpr int32_t kEmitterKind = 8252;
    // The start-point search gives up after this many candidates and takes the last.
    static constexpr int32_t kMostStartTries = 64;

    const char* GetClassName() const override { return "CEffectMoshka"; }
    EClassId GetClassId() const override { return EClassId::EffectMoshka; }

    // Lets go of figure and emitter; every field back to idle.
    void Reset() override;
    // One client tick; always 1 (the bird ends by going idle, not by leaving the world).
    int Segment() override;
    int32_t ReadUpdate(int32_t /*existing*/, CDeltaStream& /*stream*/) override { return 1; }
    void WriteUpdate(CDeltaStream& /*stream*/) override {}

    // Sets the bird out toward the unit: its figure and emitter made at a
    // start point around the unit, approaching, with full energy. Nothing is
    // made when the unit is unknown or the world shows nothing.
    void Attach(int32_t targetKey);
    // A point around `p` that sees it: candidates on a circle shrinking from
    // 50 (never below 4) and rising from 30 above it, at random angles; the
    // first from which a ray to 1.5 above `p` gets through, else the last tried.
    CVector3 PickStartPoint(const CVector3& p);

    CMapObject* GetFigure() const { return figure; }
    CEffectEmitter* GetEmitter() const { return emitter; }

    int32_t unitKey = -1;
    // The client tick of the last step.
    float lastTime = 0.0f;
    // Counts down by the ticks that pass; the state changes when it runs out.
    float energy = 0.0f;
    float angleOffset = 0.0f;
    // Above the unit, the height of the point a circling bird may leave for.
    float heightOffset = 0.0f;
    int32_t state = StateApproaching;

private:
    void ReleaseClientObjects();

    CEffectPresenter* presenter = nullptr;
    CMapObject* figure = nullptr;
    int32_t figureKey = -1;
    CEffectEmitter* emitter = nullptr;
};
