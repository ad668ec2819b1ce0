#pragma once

// The client world of the behaviour tests: a world of its own on the
// written 2 x 2-sector terrain (ground height 0.25 x + 0.125 y away from the
// lake in the south-east sector), its particle manager, the global generator
// seeded, and carriers to hang effects on: a plain object with a bounding
// sphere, a unit with named figures, and a placed object that walks along a
// straight line and stops at a given tick.

#include "client/WorldClient.h"
#include "core/IsaacRandom.h"
#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "environment/Terrain.h"
#include "models/Figure.h"
#include "render/TextureManager.h"
#include "tests/environment/TerrainTestZone.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "tests/support/TerrainFileWriter.h"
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

class ParticleFamilyTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseServerTestResources();
        world.Create();
        savedWork = WorkPath;
        WorkPath = dir.Path().string() + "/";
        // Heights need no textures: without a texture manager the terrain
        // loads its map without the atlas images.
        SetTextureManager(nullptr);
        dir.WriteFile("maps/zone.mpr", BuildTerrainArchive(TwoByTwoZone()));
        ASSERT_EQ(world.GetTerrain()->LoadMap("zone.mpr", "ruvev", false), 1);
        GetIsaacRandom().InitWithSeed(Seed());
    }
    void TearDown() override {
        for (CParticle* effect : made)
            if (effect->GetCarrier())
                effect->SetCarrier(nullptr);
        for (auto& named : figures)
            unit.RemoveFigure(&named->figure);
        SetTextureManager(world.GetTextures());
        world.Destroy();
        WorkPath = savedWork;
    }
    virtual uint32_t Seed() const { return 20260118u; }

    CParticleManager& Manager() { return *world.GetParticles(); }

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
    // The live (not ended) sprites of the effect, in list order.
    static std::vector<const SParticleSprite*> Live(const CParticle& effect) {
        std::vector<const SParticleSprite*> live;
        for (const SParticleSprite* sprite = effect.GetSprites().First(); sprite; sprite = sprite->next)
            if (!sprite->dead)
                live.push_back(sprite);
        return live;
    }
    // Ground height of the written terrain away from the lake.
    static float Ground(float x, float y) { return 0.25f * x + 0.125f * y; }
    static float Alpha(const SParticleSprite& sprite) { return static_cast<float>(sprite.colour >> 24); }

    CTempDir dir;
    std::string savedWork;
    CWorldClient world;
    CUnit unit;
    std::vector<std::unique_ptr<SNamedFigure>> figures;
    std::vector<CParticle*> made;
};
