// The demo zone as the game loads it: the ground that makes its units walk
// round, and its scripts that compile.

#include "ai/AIMap.h"
#include "script/Script.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/TempDir.h"
#include "tools/DemoZone.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class DemoZoneMap : public ::testing::Test {
protected:
    void SetUp() override {
        const auto map = dir.WriteFile("maps/demo.mpr", BuildDemoMap());
        dir.WriteFile("res/aiinfo.res", BuildDemoAIInfo());
        ASSERT_TRUE(LoadFlatTestZone(ai, SFlatTestZone{map, dir.Path() / "res"}));
    }
    // The tile of a world point.
    const SAITile& At(float x, float y) const { return ai.Tile(WorldToTile(x), WorldToTile(y)); }

    CTempDir dir;
    CAIMap ai;
};

// People walk in class 3.
constexpr int32_t kPeople = 3;

} // namespace

TEST_F(DemoZoneMap, TheRidgeIsClosedButForItsGapAndThePondInItsMiddle) {
    const struct {
        const char* what;
        float x, y;
        bool open;
        bool water;
    } rows[] = {
        {"meadow west of the ridge", 40.0f, 30.0f, true, false},
        {"meadow east of the ridge", 90.0f, 100.0f, true, false},
        {"ridge crest, north", 64.0f, 100.0f, false, false},
        {"ridge crest, south", 64.0f, 20.0f, false, false},
        {"ridge flank by the gap", 64.0f, 57.0f, false, false},
        {"the gap", 64.0f, 64.0f, true, false},
        {"pond middle: too deep", 55.0f, 64.0f, false, true},
        {"pond rim: shallow enough to wade", 55.0f, 58.5f, true, true},
        {"outer rows of the map", 1.0f, 64.0f, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(At(row.x, row.y).ClassValue(kPeople) != 0, row.open);
        EXPECT_EQ(At(row.x, row.y).IsWater(), row.water);
    }
    EXPECT_EQ(ai.GetKind(1).name, "rock");
    EXPECT_GT(ai.GetGroundHeight(WorldToTile(64.0f), WorldToTile(100.0f)), 7.0f) << "the crest stands high";
}

// A storm's tornado rises where the ground is bare earth or rock and dry,
// and sets off only along a run of ground without a step of a unit or more
// (the world server's rule): the earth patches on the hills give it room,
// and cost a walker no more than the grass round them.
TEST_F(DemoZoneMap, TheHillsEarthPatchesGiveAStormsTornadoesGroundToRunOn) {
    constexpr int32_t kRock = 1;
    constexpr int32_t kEarth = 3;
    constexpr float kRun = 40.0f;
    int32_t earthStarts = 0;
    int32_t runs = 0;
    for (float x = 2.0f; x < 128.0f; x += 4.0f)
        for (float y = 2.0f; y < 128.0f; y += 4.0f) {
            const CVector3 start{x, y, 0.0f};
            const int32_t kind = ai.GetTileKind(start);
            if ((kind != kRock && kind != kEarth) || ai.IsInWater(start))
                continue;
            earthStarts += kind == kEarth;
            for (int32_t d = 0; d < 8; ++d) {
                const float angle = static_cast<float>(d) * 0.785398f;
                const CVector3 end{x + kRun * std::cos(angle), y + kRun * std::sin(angle), 0.0f};
                runs += ai.GetMaxStepAlong(start, end) < 1.0f;
            }
        }
    EXPECT_GT(earthStarts, 40);
    EXPECT_GT(runs, 100);
    EXPECT_EQ(ai.GetKind(kEarth).name, "earth");
    EXPECT_EQ(ai.GetKind(kEarth).costMul, ai.GetKind(0).costMul);
    EXPECT_EQ(ai.GetTileKind({40.0f, 64.0f, 0.0f}), 0) << "the corridor stays grass";
}

TEST(DemoZone, ItsScriptsCompileAndTheWatchCountsItsRounds) {
    // The zone's script comes with the map-object file; the start script is
    // compiled after it into the same runtime.
    CScript script;
    for (const std::string& text : {BuildDemoZoneScript(), BuildDemoStartScript()})
        ASSERT_EQ(script.Load(text), 1) << script.GetError().message << ", line " << script.GetError().line;
    auto global = [&](const std::string& name) {
        int32_t index = -1, kind = 0;
        EXPECT_TRUE(script.globals.FindVariable(name, index, kind)) << name;
        return index >= 0 && kind == 1 ? script.globals.floats[static_cast<size_t>(index)] : -1.0f;
    };
    for (int tick = 0; tick < 102; ++tick)
        script.Segment();
    EXPECT_EQ(global("round"), 1.0f);
    EXPECT_EQ(global("!1!minutes"), 0.0f) << "the start script's globals are its own";
}
