#pragma once

// CClientEffectPresenter: the client world's answer to what effects ask of
// the view: point lights on the terrain (the light manager's lights), particle
// emitters (the particle manager's), lightning bolts (the lightning manager's),
// figures (client-only map objects), burn marks and camera shakes.
//
// Owned by the client world; it holds nothing itself. Each light, emitter and
// bolt it hands out wraps one counted reference on the manager's object and
// belongs to the effect that asked for it until the effect gives it back with
// Release, which lets go of the object and of the wrapper. The wrappers reach
// the terrain through the world at every call, so a light outlives no terrain.
// What a manager cannot make (no manager, a kind it does not know) is null;
// a light never takes a place or range that is not a finite number.
// Main thread only.

#include "world/EffectPresenter.h"

#include <cstdint>
#include <string>

class CLight;
class CLightning;
class CParticle;
class CTerrain;
class CWorldClient;

// A point light of the light manager, lighting the client world's terrain.
class CClientEffectLight final : public CEffectLight {
public:
    // Takes one reference on the light, which is already on the terrain.
    CClientEffectLight(CWorldClient& owner, CLight& held);

    void Release() override;
    CVector3 GetPosition() const override;
    float GetRange() const override;
    void SetColour(const CVector3& colour) override;
    void SetRange(float range) override;
    void Move(const CVector3& offset) override;
    void Place(const CVector3& position) override;
    uint32_t GetFlags() const override;
    void SetFlags(uint32_t flags) override;

    CLight& GetLight() const { return light; }
    // The range with its square and the inverse of the square; a range
    // that is no finite size lights nothing.
    static void ApplyRange(CLight& light, float range);

private:
    ~CClientEffectLight() override = default;
    void PutAt(const CVector3& position);
    CTerrain* Terrain() const;

    CWorldClient& world;
    CLight& light;
};

// A particle effect of the particle manager.
class CClientEffectEmitter final : public CEffectEmitter {
public:
    // Takes one reference on the particle effect.
    explicit CClientEffectEmitter(CParticle& held);

    void Hold() override { ++holds; }
    // The last holder lets go of the particle effect and of the wrapper.
    void Release() override;
    void SetCarrier(CObject3D* object) override;
    void SetPosition(const CVector3& position) override;
    float GetSizeFactor() const override;
    void Scale(float factor) override;
    // The kinds read their two free set-up values.
    void SetParams(float first, float second) override;
    // A line of particles spreads along the effect's target vector.
    void SetWallVector(const CVector3& wall) override;
    CObject3D* GetCarrier() const override;
    void Advance() override;
    void Stop() override;
    void StopImmediately() override;

    CParticle& GetParticle() const { return particle; }

private:
    ~CClientEffectEmitter() override = default;

    CParticle& particle;
    int32_t holds = 1;
};

// A bolt of the lightning manager.
class CClientEffectBolt final : public CEffectBolt {
public:
    // Takes one reference on the bolt.
    explicit CClientEffectBolt(CLightning& held);

    void Release() override;
    // Any kind but 0 draws the demons' bolt.
    void Start(const CVector3& from, const CVector3& to, float strength, int32_t kind) override;
    void SetEnds(const CVector3& from, const CVector3& to) override;

    CLightning& GetBolt() const { return bolt; }

private:
    ~CClientEffectBolt() override = default;

    CLightning& bolt;
};

class CClientEffectPresenter final : public CEffectPresenter {
public:
    explicit CClientEffectPresenter(CWorldClient& owner) : world(owner) {}

    CEffectLight* AddLight(const CVector3& colour, const CVector3& position, float range, uint32_t flags) override;
    CEffectEmitter* CreateEmitter(int32_t particleKind) override;
    CEffectBolt* CreateBolt() override;
    CMapObject* AddFigure(const std::string& model, const std::string& texture, const CVector3& position) override;
    void RemoveFigure(int32_t figureKey) override;
    void SetFigureHighlight(CMapObject& figure, bool on) override;
    void AddFireprint(float x, float y, float width, float length, float angle, float alpha) override;
    // Shakes the camera the client world shows through; none, nothing.
    void ShakeCamera(const CVector3& source, float durationFactor, float amplitude, float damping) override;

private:
    CWorldClient& world;
};
