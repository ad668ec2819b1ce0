#pragma once

// The particle world of the behaviour tests (ParticleWorldFixture.h) with
// carriers to hang effects on: a plain object with a bounding sphere, a unit
// with named figures, and a placed object that walks along a straight line
// and stops at a given tick.

#include "models/Figure.h"
#include "tests/environment/ParticleWorldFixture.h"
#include "world/MapObject.h"
#include "world/Object3D.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

// A carrier of no particular class whose bounds hold a sphere (without
// figures, refreshing the bounds keeps them).
class CSphereCarrier : public CObject3D {
public:
    explicit CSphereCarrier(float sphereRadius = 1.0f) {
        bounds.flags = CBoundingVolume::SphereValid | CBoundingVolume::BoxValid;
        bounds.radius = sphereRadius;
        bounds.centre = {0.0f, 0.0f, sphereRadius};
        bounds.boxMin = {-sphereRadius, -sphereRadius, -sphereRadius};
        bounds.boxMax = {sphereRadius, sphereRadius, sphereRadius};
    }
    const char* GetClassName() const override { return "CSphereCarrier"; }
    EClassId GetClassId() const override { return EClassId::Stone; }
};

// A placed object walking along x at a step a tick from its position until
// the stop tick, standing there afterwards.
class CWalker : public CMapObject {
public:
    const char* GetClassName() const override { return "CWalker"; }
    EClassId GetClassId() const override { return EClassId::Stone; }
    using CMapObject::GetPosition;
    CVector3 GetPosition(CVector3& out, int32_t time) override {
        const int32_t walked = std::max(0, std::min(time, stopTick) - startTick);
        out = {localPosition.x + step * static_cast<float>(walked), localPosition.y, localPosition.z};
        return out;
    }
    int32_t startTick = 0;
    int32_t stopTick = 1000000;
    float step = 0.5f;
};

// A figure of a given name standing at an offset from its object.
struct SNamedFigure {
    explicit SNamedFigure(const std::string& figureName, const CVector3& offset) {
        figure.name = figureName;
        figure.localPosition = offset;
    }
    CFigure figure;
};

class ParticleFamilyTest : public ParticleWorldTest {
protected:
    void BeforeWorldCloses() override {
        for (CParticle* effect : made)
            if (effect->GetCarrier())
                effect->SetCarrier(nullptr);
        for (auto& named : figures)
            unit.RemoveFigure(&named->figure);
    }
    uint32_t Seed() const override { return 20260118u; }

    // An effect of the kind standing free at the point.
    CParticle* Make(ETypeID kind, const CVector3& at) {
        CParticle* effect = Manager().CreateParticle(kind);
        effect->localPosition = at;
        effect->SetCarrier(nullptr);
        made.push_back(effect);
        return effect;
    }
    // An effect of the kind on the carrier.
    CParticle* Carried(ETypeID kind, CObject3D& carrier) {
        CParticle* effect = Manager().CreateParticle(kind);
        effect->SetCarrier(&carrier);
        made.push_back(effect);
        return effect;
    }
    // Gives the test unit a figure of the name at the offset from its position.
    void GiveUnitFigure(const std::string& name, const CVector3& offset) {
        figures.push_back(std::make_unique<SNamedFigure>(name, offset));
        unit.AddFigure(&figures.back()->figure);
    }
    static float Alpha(const SParticleSprite& sprite) { return static_cast<float>(sprite.colour >> 24); }

    CUnit unit;
    std::vector<std::unique_ptr<SNamedFigure>> figures;
    std::vector<CParticle*> made;
};
