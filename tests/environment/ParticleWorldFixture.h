#pragma once

// The client world that the particle behaviour tests run in: a world of its
// own on the written 2 x 2-sector terrain (ground height 0.25 x + 0.125 y
// away from the lake in the south-east sector), its particle manager and the
// global generator seeded. Fixtures of the families derive from it and add
// their carriers and cameras; BeforeWorldCloses lets them detach what they
// hung on the world's effects before it goes.

#include "client/WorldClient.h"
#include "core/IsaacRandom.h"
#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "environment/Terrain.h"
#include "render/TextureManager.h"
#include "tests/environment/TerrainTestZone.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "tests/support/TerrainFileWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class ParticleWorldTest : public ::testing::Test {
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
        BeforeWorldCloses();
        SetTextureManager(world.GetTextures());
        world.Destroy();
        WorkPath = savedWork;
    }
    // The generator's seed for every test of the fixture.
    virtual uint32_t Seed() const = 0;
    // Runs first in TearDown, while the world and its effects still exist.
    virtual void BeforeWorldCloses() {}

    CParticleManager& Manager() { return *world.GetParticles(); }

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

    CTempDir dir;
    std::string savedWork;
    CWorldClient world;
};
