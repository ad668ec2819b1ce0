#pragma once

// CEffectPresenter: what an effect's client copy asks of the world that shows
// it besides sounds and fogs: point lights on the terrain, particle emitters,
// lightning bolts, figures (client-only map objects such as a flying arrow or
// a bird), fire prints on the ground and camera shakes. The client world
// answers; a world that draws nothing (the server's) has no presenter, and
// its effects then make no client objects at all.
//
// Each light, emitter and bolt comes with one counted reference held by the
// effect that asked for it, given back through Release. A figure is a map
// object of the client world: the effect keeps its key and removes it with
// RemoveFigure. Main thread only.

#include "core/Math.h"
#include "world/CarriedEffect.h"

#include <cstdint>
#include <string>

class CMapObject;
class CObject3D;

// A point light lighting the terrain about it.
class CEffectLight {
public:
    virtual ~CEffectLight() = default;

    // Takes the light off the terrain and gives back the effect's reference.
    virtual void Release() = 0;
    virtual CVector3 GetPosition() const = 0;
    virtual float GetRange() const = 0;
    virtual void SetColour(const CVector3& colour) = 0;
    // Off the terrain, the new range (its square and inverse with it), on again.
    virtual void SetRange(float range) = 0;
    // Shifts the light on the terrain by the offset (cheap, may drift from
    // the cells it lights); Place puts it off, moves it and on again.
    virtual void Move(const CVector3& offset) = 0;
    virtual void Place(const CVector3& position) = 0;
    virtual uint32_t GetFlags() const = 0;
    virtual void SetFlags(uint32_t flags) = 0;
};

// A particle emitter of one particle kind; an object may carry it.
class CEffectEmitter : public CCarriedEffect {
public:
    virtual void SetPosition(const CVector3& position) = 0;
    // The factor by which the emitter is scaled now (1 for a fresh one).
    virtual float GetSizeFactor() const = 0;
    virtual void Scale(float factor) = 0;
    virtual void SetParams(float first, float second) = 0;
    // A wall emitter's extent from its position.
    virtual void SetWallVector(const CVector3& wall) = 0;
    virtual CObject3D* GetCarrier() const = 0;
    // One tick of the emitter's own life, as the particle manager gives it.
    virtual void Advance() = 0;
    // Emits no more; the sprites out fade. StopImmediately takes them back at once.
    virtual void Stop() = 0;
    virtual void StopImmediately() = 0;
};

// A lightning bolt between two points.
class CEffectBolt {
public:
    virtual ~CEffectBolt() = default;

    virtual void Release() = 0;
    virtual void Start(const CVector3& from, const CVector3& to, float strength, int32_t kind) = 0;
    virtual void SetEnds(const CVector3& from, const CVector3& to) = 0;
};

class CEffectPresenter {
public:
    virtual ~CEffectPresenter() = default;

    // A light of the colour at the position lighting within the range, its
    // flag word gaining `flags`; null when none can be made.
    virtual CEffectLight* AddLight(const CVector3& colour, const CVector3& position, float range, uint32_t flags) = 0;
    // A new emitter of the particle kind; null for a kind the client cannot make.
    virtual CEffectEmitter* CreateEmitter(int32_t particleKind) = 0;
    virtual CEffectBolt* CreateBolt() = 0;
    // A client-only map object showing the model with the texture at the
    // position, entered into the client world under the client's next key;
    // null when the model cannot be shown.
    virtual CMapObject* AddFigure(const std::string& model, const std::string& texture, const CVector3& position) = 0;
    virtual void RemoveFigure(int32_t figureKey) = 0;
    virtual void SetFigureHighlight(CMapObject& figure, bool on) = 0;
    // A burnt patch on the ground and a shake of the camera near a point.
    virtual void AddFireprint(float x, float y, float width, float length, float angle, float alpha) = 0;
    virtual void ShakeCamera(const CVector3& source, float durationFactor, float amplitude, float damping) = 0;
};
