/*
 * Sets up and tears down what a shadow test needs and offers helpers to fill it. The constructor
 * changes the global settings, SetUp brings up world, renderer and scene in that order, and
 * TearDown releases the objects before it takes these down. A test then loads a terrain, adds
 * lights, makes objects and hangs boxes on them, and compares the recorded draws or the decal
 * heights.
 */
#pragma once

// A client world on its own work folder with a flat 64 x 64-unit terrain at
// height 0, the renderer on a recording device, and builders of objects
// whose figures are boxes and flat decks: what the shadow and decal tests
// lay their decals on.

#include "app/GameSettings.h"
#include "client/Object3DClientSpecific.h"
#include "client/WorldClient.h"
#include "core/BaseManager.h"
#include "environment/Terrain.h"
#include "models/Figure.h"
#include "models/FigureManager.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/Light.h"
#include "render/LightManager.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "tests/support/TerrainFileWriter.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Fills the figure's own arrays with the box from `lo` to `hi` (twelve
// triangles), or with a flat square at lo.z when the two heights agree.
inline void BuildBoxGeometry(COwnedFigure& figure, const CVector3& lo, const CVector3& hi) {
    // An exact comparison: callers pass the same number twice to get the flat square.
    const bool flat = lo.z == hi.z;
    const int32_t cornerCount = flat ? 4 : 8;
    // Positions and normals are stored four to a block, so 8 corners need 2 blocks; texture
    // coordinates and corners have one entry each.
    figure.ownPositions.SetSize(cornerCount / 4);
    figure.ownNormals.SetSize(cornerCount / 4);
    figure.ownTexCoords.SetSize(cornerCount);
    figure.ownCorners.SetSize(cornerCount);
    for (int32_t i = 0; i < cornerCount; ++i) {
        // The bits of i choose the side: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 (binary
        // 101) is hi.x, lo.y, hi.z. A flat square stops at corner 3, so z stays lo.z.
        const CVector3 p{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
        figure.ownPositions[i / 4].Set(i % 4, p);
        figure.ownPositions[i / 4].w[i % 4] = 1.0f;
        // The normals point up on the sides as well, because corners are shared between faces.
        figure.ownNormals[i / 4].Set(i % 4, {0.0f, 0.0f, 1.0f});
        figure.ownNormals[i / 4].w[i % 4] = 0.0f;
        // Follows x and y only, so the top and bottom each span 0 to 1 while the upright sides get
        // no area in the texture.
        figure.ownTexCoords[i] = {static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1)};
        const auto at = static_cast<uint16_t>(i);
        // All three indices are the same, since the arrays above are filled in step.
        figure.ownCorners[i] = {at, at, at};
    }
    // Two triangles over corners 0 to 3. The box's list starts with the same six indices for its
    // bottom and goes on with the top and the four sides.
    static constexpr std::array<uint16_t, 6> kSquare = {0, 1, 3, 0, 3, 2};
    static constexpr std::array<uint16_t, 36> kBox = {0, 1, 3, 0, 3, 2, 4, 7, 5, 4, 6, 7, 0, 5, 1, 0, 4, 5,
                                                      2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    const std::span<const uint16_t> triangles = flat ? std::span<const uint16_t>(kSquare) : kBox;
    figure.ownIndices.SetSize(static_cast<int32_t>(triangles.size()));
    for (size_t i = 0; i < triangles.size(); ++i)
        figure.ownIndices[static_cast<int32_t>(i)] = triangles[i];
    // Comes after all arrays are filled, and the bounds are fitted last, to the finished geometry.
    figure.CommitGeometry();
    figure.FitBounds();
}

class ShadowFixture : public ::testing::Test {
protected:
    ShadowFixture() {
        // The copy in savedSettings is taken before this body runs, as members are initialised
        // first, so the destructor restores the values from before the test.
        CGameSettings& settings = GetGameSettings();
        settings.WorkPath = dir.Path().string() + "/";
        settings.ShadowQuality = 1;
        settings.UnitShadow = 1;
        settings.FloraShadow = 1;
        settings.BuildingShadow = 1;
        UseServerTestResources();
    }
    ~ShadowFixture() override { GetGameSettings() = savedSettings; }

    void SetUp() override {
        world.Create();
        displaySettings.FullScreen = 0;
        GetVisualizator().Create(&window, displaySettings);
        ASSERT_TRUE(GetVisualizator().IsCreated());
        // Needs the device that the renderer's Create call has just made, so it cannot move up to
        // world.Create.
        world.InitGraphics(GetVisualizator().GetDevice());
        GetVisualizator().SetActive(true);
        // The scene stays open for the whole test, so draws can be recorded at any point; TearDown
        // closes it.
        GetVisualizator().BeginScene();
        // Only the lights a test adds cast shadows.
        CManagerIterator walk;
        // Reaches only the lights that exist now. Those a test adds later do not get the flag and
        // so do cast shadows.
        for (CBaseObject* object = walk.First(world.GetLights()); object; object = walk.Next())
            object->flags |= CObject3DClientSpecific::kLightNoShadow;
    }
    void TearDown() override {
        // Gives back the references taken in MakeObject while world and renderer still exist; the
        // world goes last.
        for (CMapObject* object : held)
            object->Release();
        GetVisualizator().EndScene();
        GetVisualizator().Destroy();
        world.Destroy();
    }

    // Loads a 2 x 2-sector map into the world's terrain, flat at height 0
    // unless a ground is given.
    void LoadFlatTerrain(std::function<float(int32_t, int32_t)> ground = {}) {
        STerrainZone zone;
        zone.map.sectorsX = 2;
        zone.map.sectorsY = 2;
        zone.ground = std::move(ground);
        dir.WriteFile("maps/flat.mpr", BuildTerrainArchive(zone));
        // The global path points at the test's folder only during the load. It is put back before
        // the result is checked, because a failed assertion leaves the function at once.
        const std::string savedWork = WorkPath;
        WorkPath = dir.Path().string() + "/";
        const int loaded = world.GetTerrain()->LoadMap("flat.mpr", "ruvev", false);
        WorkPath = savedWork;
        ASSERT_EQ(loaded, 1);
    }

    CLight* AddLight(ETypeID kind) {
        auto* light = dynamic_cast<CLight*>(world.GetLights()->RegisterInstant(kind));
        EXPECT_NE(light, nullptr);
        return light;
    }
    // A directional light shining along the direction, of white colour.
    CLight* AddSun(const CVector3& direction) {
        CLight* sun = AddLight(CLight::kDirectionalKind);
        sun->SetDirectionalLight({1.0f, 1.0f, 1.0f}, direction);
        return sun;
    }

    CMapObject* MakeObject(ETypeID kind, int32_t objectKey, const CVector3& position) {
        auto* object = dynamic_cast<CMapObject*>(world.GetMapObjectManager()->RegisterInstant(kind, objectKey));
        EXPECT_NE(object, nullptr);
        if (!object)
            return nullptr;
        // Keeps the object alive until TearDown, which releases everything in held. The object is
        // not added to the world here; a test that needs that calls AddObject itself.
        ++object->refCount;
        held.push_back(object);
        object->localPosition = position;
        return object;
    }
    // The corners are relative to the object's position. The figure is returned so that a test can
    // still hide or move it.
    COwnedFigure* AddBox(CMapObject* object, const std::string& name, const CVector3& lo, const CVector3& hi,
                         bool bridge = false) {
        auto* figure = dynamic_cast<COwnedFigure*>(world.GetFigureManager()->CreatePartFigure("box", name, true));
        EXPECT_NE(figure, nullptr);
        BuildBoxGeometry(*figure, lo, hi);
        if (bridge)
            figure->bounds.flags |= CWorldClient::kFigureFlagBridge;
        object->AddFigure(figure);
        // Run after each box so that the object's bounds take in the new figure.
        object->UpdateBounds();
        return figure;
    }
    static CObject3DClientSpecific* CompanionOf(CMapObject* object) {
        // Null when the object's companion is of another type.
        return dynamic_cast<CObject3DClientSpecific*>(object->GetSpecific3D());
    }
    // A reference to the live list of the device made last, which grows with each draw.
    std::vector<platform::SRecordedDraw>& Draws() { return recording.backend.lastDevice->draws; }

    // Declared first so that it copies the settings before anything else in the fixture is built.
    CGameSettings savedSettings = GetGameSettings();
    CTempDir dir;
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings displaySettings;
    // Declared after the folder, the recording backend and the window, so it is destroyed before
    // them.
    CWorldClient world;
    std::vector<CMapObject*> held;
};

// The heights of the decal's vertices, each rounded to a hundredth.
inline std::vector<float> DecalHeights(const CAlignedArray<SPositionBlock>& positions, int32_t vertexCount) {
    std::vector<float> heights;
    for (int32_t i = 0; i < vertexCount; ++i) {
        const float z = positions[i / 4].z[i % 4];
        // Absorbs small errors from clipping: 0.996 becomes 1. A tiny negative height becomes -0,
        // which compares equal to 0.
        const float rounded = std::nearbyint(z * 100.0f) / 100.0f;
        // Each height is kept once and the list is sorted, so a test can compare with a short list
        // such as 0 and 1. A decal without vertices gives an empty list.
        if (std::find(heights.begin(), heights.end(), rounded) == heights.end())
            heights.push_back(rounded);
    }
    std::sort(heights.begin(), heights.end());
    return heights;
}
