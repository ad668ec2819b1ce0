// The unit info panel of an activated battle screen on the recording device:
// the level comparison of a hovered stranger with the first listed unit, the
// pages a button press chooses, the slide out and back with its saved state,
// nothing drawn of a unit while the panel is hidden, and the unit's own model
// drawn inside the panel only.

#include "screens/BattleUnitInfo.h"

#include "models/Figure.h"
#include "platform/GraphicsDevice.h"
#include "items/SpellDatabase.h"
#include "rules/UnitDatabase.h"
#include "screens/BattleScreen.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/I3DFigure.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

class BattleUnitInfoTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        savedPrototypes = GetUnitDatabase().prototypes;
        auto made = std::make_unique<CBattleScreen>(root, world);
        made->SetNetworkGameOverride(false);
        screen = made.get();
        root.ActivateScreen(std::move(made));
        ASSERT_NE(screen->GetUnitInfo(), nullptr);
        for (CUnit* unit : {&hero, &stranger}) {
            unit->vitals.health = 30;
            unit->vitals.maxHealth = 60;
            unit->AddFigure(&figure);
        }
        hero.key = 100;
        stranger.key = 200;
    }
    void BeforeRootCloses() override {
        hero.RemoveFigure(&figure);
        stranger.RemoveFigure(&figure);
    }
    void TearDown() override {
        InterfaceWindowFixture::TearDown();
        GetUnitDatabase().prototypes = savedPrototypes;
    }

    // Gives the unit a prototype of that level.
    void SetLevel(CUnit& unit, int32_t level) {
        SUnitPrototype prototype;
        prototype.name = "level" + std::to_string(level);
        prototype.level = level;
        GetUnitDatabase().prototypes.push_back(prototype);
        unit.savedValue = static_cast<int32_t>(GetUnitDatabase().prototypes.size() - 1);
    }
    CBattleUnitInfo& Info() { return *screen->GetUnitInfo(); }
    bool Drew(const std::string& line) {
        const auto& lines = Info().GetDrawnLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool DrewContaining(const std::string& part) {
        const auto& lines = Info().GetDrawnLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&part](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    std::vector<SUnitPrototype> savedPrototypes;
    CFigure figure;
    CUnit hero;
    CUnit stranger;
    CBattleScreen* screen = nullptr;
};

TEST_F(BattleUnitInfoTest, ConsiderTextComparesLevelsHeldToTwentyFive) {
    struct SCase {
        int32_t difference;
        const char* text; // the text keys stand in for missing texts
    };
    const SCase cases[] = {
        {40, "consider_more25"}, {25, "consider_more25"},  {0, "consider_more0"},
        {-3, "consider_less3"},  {-40, "consider_less25"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.difference);
        EXPECT_EQ(Info().ConsiderText(c.difference), c.text);
    }
}

TEST_F(BattleUnitInfoTest, CharacteristicsOfAHoveredStrangerCompareItWithTheFirstListedUnit) {
    SetLevel(hero, 2);
    SetLevel(stranger, 42);
    screen->OnPartyUnitAdded(&hero);
    Info().SetPage(2);
    Info().SetHoveredUnit(&stranger, "Wolf");
    Info().Draw(GetVisualizator());
    EXPECT_TRUE(Drew("Wolf"));
    EXPECT_TRUE(DrewContaining("consider_more25"));
    EXPECT_TRUE(DrewContaining(" 30/60"));

    // A listed unit is not compared with itself.
    Info().SetHoveredUnit(&hero, "Hero");
    Info().Draw(GetVisualizator());
    EXPECT_TRUE(Drew("Hero"));
    EXPECT_FALSE(DrewContaining("consider_"));
}

TEST_F(BattleUnitInfoTest, ConditionPageCutsTheHealthBarAndWritesTheNumber) {
    Info().SetPage(0);
    Info().SetCurrentUnit(&stranger, "Wolf");
    Info().Draw(GetVisualizator());
    const CI3DFigure* bar = Info().GetFigures()[CBattleUnitInfo::kHealthBar];
    EXPECT_EQ(bar->visible, 1);
    // Half of the 100 texels from column 64.
    EXPECT_FLOAT_EQ(bar->texCoords[2].u, 114.0f / 256.0f + 1.0f / 512.0f);
    EXPECT_TRUE(Drew("30"));
    // The mana bar belongs to listed units only.
    EXPECT_EQ(Info().GetFigures()[CBattleUnitInfo::kManaBack]->visible, 0);

    stranger.vitals.maxHealth = 0;
    Info().Draw(GetVisualizator());
    EXPECT_EQ(bar->visible, 0);
    EXPECT_TRUE(Drew("30"));
}

// The unit's own model: the depth buffer is shut round the panel (right of
// the portrait, left of it, below it) and opened again after, and the unit,
// its figures' colours and the mip filter come back as they were; the
// characteristics page draws no model.
TEST_F(BattleUnitInfoTest, TheUnitsModelStandsInThePanelAndEverythingComesBackAsItWas) {
    figure.flags = 0;
    figure.constantDiffuse = 0x11223344u;
    figure.constantSpecular = 0x55667788u;
    hero.localPosition = {1.0f, 2.0f, 3.0f};
    hero.localOrientation = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 0.3f);
    const CQuaternion orientation = hero.localOrientation;
    device->SetTextureStageState(0, platform::TSS_MIPFILTER, platform::kMipFilterLinear);
    SetLevel(hero, 1);
    GetUnitDatabase().prototypes.back().screenSize = 30.0f;
    Info().SetPage(0);
    Info().SetCurrentUnit(&hero, "Hero");
    device->clears.clear();
    Info().Draw(GetVisualizator());
    // The size ruler stands 15 / 30 of the panel's height from its foot.
    const CI3DFigure* ruler = Info().GetFigures()[CBattleUnitInfo::kSizeRuler];
    EXPECT_EQ(ruler->visible, 1);
    EXPECT_NEAR(ruler->GetScreenPosition().y, 110.0f, 0.01f);

    struct SArea {
        uint32_t x, y, width, height;
    };
    const SArea around[] = {{180, 0, 220, 220}, {0, 0, 20, 220}, {0, 220, 400, 80}};
    ASSERT_EQ(device->clears.size(), 6u);
    for (size_t i = 0; i < device->clears.size(); ++i) {
        const platform::SRecordedClear& clear = device->clears[i];
        const SArea& area = around[i % 3];
        EXPECT_EQ(clear.z, i < 3 ? 0.0f : 1.0f) << i;
        EXPECT_EQ(clear.flags & platform::kClearTarget, 0u) << "the picture stays";
        EXPECT_EQ(clear.viewport.x, area.x) << i;
        EXPECT_EQ(clear.viewport.y, area.y) << i;
        EXPECT_EQ(clear.viewport.width, area.width) << i;
        EXPECT_EQ(clear.viewport.height, area.height) << i;
    }
    EXPECT_EQ(figure.flags, 0u);
    EXPECT_EQ(figure.constantDiffuse, 0x11223344u);
    EXPECT_EQ(figure.constantSpecular, 0x55667788u);
    EXPECT_EQ(hero.localPosition.x, 1.0f);
    EXPECT_EQ(hero.localPosition.z, 3.0f);
    EXPECT_EQ(hero.localOrientation.w, orientation.w);
    EXPECT_EQ(device->StageState(0, platform::TSS_MIPFILTER), platform::kMipFilterLinear);

    Info().SetPage(2);
    device->clears.clear();
    Info().Draw(GetVisualizator());
    EXPECT_TRUE(device->clears.empty());
}

TEST_F(BattleUnitInfoTest, PageButtonChoosesThePageAndToggleSlidesThePanelOut) {
    Info().SetCurrentUnit(&stranger, "Wolf");
    Info().Advance(0.0f);
    // Third page button: (0, 160)-(20, 190).
    Info().OnLButtonDown(0, 10, 170);
    Info().OnLButtonUp(0, 10, 170);
    EXPECT_EQ(Info().GetPage(), 2);
    EXPECT_FLOAT_EQ(Info().GetFigures()[CBattleUnitInfo::kFirstPageButton + 2]->colour[0], 1.0f);
    EXPECT_FLOAT_EQ(Info().GetFigures()[CBattleUnitInfo::kFirstPageButton]->colour[0], 0.5f);

    Info().OnLButtonDown(0, 10, 10);
    Info().OnLButtonUp(0, 10, 10);
    EXPECT_GT(Info().GetSlideDirection(), 0.0f);
    // A quarter of the way: the eased offset 180 x 2 x 0.25^2.
    Info().Advance(0.075f);
    EXPECT_EQ(Info().GetSlideOffset(), 22);
    Info().Advance(0.3f);
    EXPECT_EQ(Info().GetSlideOffset(), CBattleUnitInfo::kSlideDistance);
    EXPECT_FALSE(Info().IsSliding());
    EXPECT_EQ(root.GetSavedState().byte1, 1);
    EXPECT_EQ(root.GetSavedState().value1, 2);

    // Fully hidden: nothing of the unit is drawn.
    Info().Draw(GetVisualizator());
    EXPECT_TRUE(Info().GetDrawnLines().empty());
    // The page buttons moved out with the panel; the toggle stayed.
    Info().OnLButtonDown(0, 10, 170);
    Info().OnLButtonUp(0, 10, 170);
    EXPECT_EQ(Info().GetPage(), 2);
}

TEST_F(BattleUnitInfoTest, EffectsPageListsSixEffectsAndKeepsTheIconCellOfASharedSpell) {
    const std::vector<SSpellPrototype> savedSpells = GetSpellDatabase().prototypes;
    GetSpellDatabase().prototypes.resize(2);
    GetSpellDatabase().prototypes[0].pictureNumber = 7;
    GetSpellDatabase().prototypes[1].pictureNumber = 9;
    const auto effect = [](uint8_t kind, int32_t ticks) {
        SActiveEffect record;
        record.kind = kind;
        record.value = ticks;
        return record;
    };
    // Kind 5 lies outside the spell table: a time line, no name, no icon.
    hero.effects = {effect(1, 150), effect(5, 30)};
    stranger.effects = {effect(1, 15), effect(0, 45), effect(1, 15), effect(1, 15),
                        effect(1, 15), effect(1, 15), effect(1, 15)};
    Info().SetPage(3);

    Info().SetCurrentUnit(&hero, "Hero");
    Info().Draw(GetVisualizator());
    EXPECT_TRUE(Drew("10"));
    EXPECT_TRUE(Drew("2"));
    EXPECT_EQ(Info().GetIconCells()[0], 9);
    EXPECT_EQ(Info().GetFigures()[CBattleUnitInfo::kFirstEffectIcon]->visible, 1);
    EXPECT_EQ(Info().GetFigures()[CBattleUnitInfo::kFirstEffectIcon + 1]->visible, 0);
    EXPECT_EQ(Info().GetFigures()[CBattleUnitInfo::kMoreEffects]->visible, 0);

    // Another unit with spell 1: its picture stays in cell 0; spell 0 takes the next free cell.
    Info().SetCurrentUnit(&stranger, "Wolf");
    Info().Draw(GetVisualizator());
    EXPECT_EQ(Info().GetIconCells()[0], 9);
    EXPECT_EQ(Info().GetIconCells()[1], 7);
    EXPECT_EQ(Info().GetFigures()[CBattleUnitInfo::kMoreEffects]->visible, 1);
    // Name and time lines of six effects, after the unit's name.
    EXPECT_EQ(Info().GetDrawnLines().size(), 1u + 2u * 6u);
    const CI3DFigure* second = Info().GetFigures()[CBattleUnitInfo::kFirstEffectIcon + 1];
    const CI3DFigure* third = Info().GetFigures()[CBattleUnitInfo::kFirstEffectIcon + 2];
    EXPECT_FLOAT_EQ(third->textureOffsetV, (128.0f + 64.0f) / 256.0f);
    EXPECT_EQ(Info().GetIconCells()[2], -1);
    EXPECT_FLOAT_EQ(second->textureOffsetU, 0.0f);
    EXPECT_FLOAT_EQ(second->textureOffsetV, (192.0f + 64.0f) / 256.0f);
    GetSpellDatabase().prototypes = savedSpells;
}

} // namespace
