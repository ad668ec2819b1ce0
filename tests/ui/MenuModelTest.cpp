// Menu models in a client world of their own: the object they make and under
// which key, showing and hiding parts by name, the animation they play and
// the clock that times it, on the recording device.

#include "ui/MenuModel.h"

#include "client/WorldClient.h"
#include "models/AnimationSystem2.h"
#include "models/FigureLibrary.h"
#include "models/Figure.h"
#include "tests/client/TopDownZoneFixture.h"
#include "tests/support/AnimationDatabaseWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tools/DemoModels.h"
#include "world/MapObjectManager.h"
#include "world/Object3D.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The demo's tree: two parts, "trunk" and "crown".
constexpr const char* kModel = "tree";
constexpr uint32_t kRateClassOne = 1u << 18;

uint32_t ActionCode(uint32_t action) {
    return (action << 22) | kRateClassOne;
}

class MenuModelTest : public TopDownZoneFixture {
protected:
    void SetUp() override {
        OpenWorld();
        ASSERT_TRUE(OpenRenderer(EBackend::Recording, 800, 600));
        // The figure manager and the figure library each keep their own list of archives.
        AttachDemoModels(world, zoneDir.Path() / "res");
        ASSERT_NE(world.GetFigureLibrary(), nullptr);
        world.GetClientFigureLibrary()->AttachArchive((zoneDir.Path() / "res" / "figures.res").string());
        // The model's animation database: its idle record, one record of
        // action 3 and one of another rate class under the same action.
        CResourceArchiveWriter databases;
        databases.Add(std::string(kModel) + ".adb", WriteAnimationDatabase({{"slow", (3u << 22) | (2u << 18), 0, 30},
                                                                            {"open", ActionCode(3), 0, 20},
                                                                            {"idle", CMenuModel::kIdleCode, 0, 40}}));
        const auto archive = zoneDir.WriteFile("res/menudb.res", databases.Build());
        world.GetMapObjectManager()->AttachResource(archive.string());
        CMenuModel::SetClock(&clock);
    }
    void BeforeWorldCloses() override {
        models.clear();
        CMenuModel::SetClock(nullptr);
    }

    CMenuModel& Loaded() {
        models.push_back(std::make_unique<CMenuModel>());
        EXPECT_TRUE(models.back()->Load(world, kModel, "none", nullptr));
        return *models.back();
    }
    static std::vector<bool> Hidden(const CMenuModel& model) {
        std::vector<bool> hidden;
        for (const CFigure* figure : model.GetObject()->figures)
            hidden.push_back((figure->flags & CFigure::FlagHidden) != 0);
        return hidden;
    }

    std::vector<std::unique_ptr<CMenuModel>> models;
};

TEST_F(MenuModelTest, LoadMakesAMenuObjectUnderAKeyOutsideTheGamesRange) {
    CMapObjectManager& manager = *world.GetMapObjectManager();
    CMenuModel& first = Loaded();
    CObject3D* object = first.GetObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->key, CMenuModel::kObjectKey);
    EXPECT_EQ(object->kind, CMenuModel::kObjectKind);
    EXPECT_EQ(manager.FindInstant(CMenuModel::kObjectKey), object);
    EXPECT_NE(object->flags & CMenuModel::kFlagMenuObject, 0u);
    EXPECT_FLOAT_EQ(object->localPosition.z, 3.0f);
    EXPECT_EQ(object->modelName, kModel);
    EXPECT_NE(object->FindFigure("trunk"), nullptr);
    EXPECT_NE(object->FindFigure("crown"), nullptr);
    ASSERT_NE(object->GetAnimationSystem(), nullptr);
    EXPECT_EQ(object->GetAnimationSystem()->GetCurrent(), nullptr) << "no animation until asked";

    // A second menu at the same time takes the next key below; the first
    // one's key is free again once it lets go.
    CMenuModel& second = Loaded();
    ASSERT_NE(second.GetObject(), nullptr);
    EXPECT_EQ(second.GetObject()->key, CMenuModel::kObjectKey - 1);
    models.erase(models.begin());
    EXPECT_EQ(manager.FindInstant(CMenuModel::kObjectKey), nullptr);
    EXPECT_EQ(Loaded().GetObject()->key, CMenuModel::kObjectKey);
}

TEST_F(MenuModelTest, PartsAreShownAndHiddenByName) {
    CMenuModel& model = Loaded();
    ASSERT_EQ(model.GetObject()->figures.GetSize(), 2);
    const std::vector<bool> before = Hidden(model);
    EXPECT_EQ(model.ShowPart("roots", false), nullptr);
    EXPECT_EQ(Hidden(model), before) << "an unknown name changes nothing";

    model.ShowAllParts(false);
    EXPECT_EQ(Hidden(model), (std::vector<bool>{true, true}));
    CFigure* crown = model.ShowPart("CROWN", true);
    ASSERT_NE(crown, nullptr);
    EXPECT_EQ(crown->name, "crown");
    for (const CFigure* figure : model.GetObject()->figures)
        EXPECT_EQ((figure->flags & CFigure::FlagHidden) != 0, figure != crown) << figure->name;
    model.ShowAllParts(true);
    EXPECT_EQ(Hidden(model), (std::vector<bool>{false, false}));
}

TEST_F(MenuModelTest, AnimationsArePickedByActionCodeAndIdleCode) {
    CMenuModel& model = Loaded();
    CAnimationSystem2& animation = *model.GetObject()->GetAnimationSystem();
    model.PlayAnimation(2);
    ASSERT_NE(animation.GetCurrent(), nullptr);
    EXPECT_EQ(animation.GetCurrent()->name, "open");
    model.PlayAnimation(7);
    EXPECT_EQ(animation.GetCurrent()->name, "open") << "an action the model lacks changes nothing";
    model.PlayIdle();
    ASSERT_NE(animation.GetCurrent(), nullptr);
    EXPECT_EQ(animation.GetCurrent()->name, "idle");
}

TEST_F(MenuModelTest, DrawTimesTheAnimationByTheClockAndLeavesTheRendererAsItWas) {
    CMenuModel& first = Loaded();
    CMenuModel& second = Loaded();
    CVisualizator3D& renderer = GetVisualizator();
    renderer.SetAmbientColor(0xFF203040u);
    clock.Set(6700);
    EXPECT_EQ(first.Draw(renderer), 1);
    EXPECT_EQ(second.Draw(renderer), 1);
    // 6700 ms at one step per 67 ms, the same for both.
    EXPECT_FLOAT_EQ(first.GetObject()->GetAnimationSystem()->GetTime(), 100.0f);
    EXPECT_FLOAT_EQ(second.GetObject()->GetAnimationSystem()->GetTime(), 100.0f);
    EXPECT_EQ(first.GetObject()->flags & CMenuModel::kFlagDrawing, 0u);
    EXPECT_EQ(renderer.ambientColor, 0xFF203040u);

    // An animation started now plays from its first step: 670 ms later it
    // stands at step 10, however long the clock has run before.
    first.PlayAnimation(2);
    clock.Set(6700 + 670);
    first.Draw(renderer);
    EXPECT_FLOAT_EQ(first.GetObject()->GetAnimationSystem()->GetTime(), 10.0f);
}

TEST_F(MenuModelTest, PlacedOnTheVirtualScreenLikeAFigure) {
    CMenuModel& model = Loaded();
    model.SetScreenPosition(600, 150, 20);
    const CVector3 at = model.GetObject()->localPosition;
    EXPECT_NEAR(at.x, (600 * 0.0025f - 1) * 0.48157462f * 20, 1e-4f);
    EXPECT_NEAR(at.y, (150 * 0.0025f - 0.75f) * 0.48157462f * 20, 1e-4f);
    EXPECT_FLOAT_EQ(at.z, 20.0f);
}

TEST(MenuModelEmptyTest, AModelNeverLoadedDoesNothing) {
    CMenuModel model;
    EXPECT_EQ(model.GetObject(), nullptr);
    EXPECT_EQ(model.ShowPart("trunk", true), nullptr);
    model.ShowAllParts(false);
    model.PlayAnimation(0);
    model.PlayIdle();
    model.SetScreenPosition(1, 2, 3);
    EXPECT_EQ(model.Draw(GetVisualizator()), 1);
}

} // namespace
