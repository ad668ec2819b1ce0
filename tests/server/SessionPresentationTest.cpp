// The session's presentation under the server world's scripts: a camera path
// a script plays drives the one camera, and the background colour becomes
// the renderer's clear colour.

#include "server/session/SessionPresentation.h"

#include "client/Camera.h"
#include "client/WorldClient.h"
#include "render/Visualizator3D.h"
#include "server/WorldServer.h"
#include "server/session/Game.h"
#include "tests/script/ScriptTestHost.h"
#include "tests/support/CameraPathWriter.h"
#include "tests/support/TempDir.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The game's worlds, camera and renderer, wired as the session wires them,
// with camera paths under a work path of the test's own.
class SessionPresentationTest : public ::testing::Test {
protected:
    // The body runs after the members are initialised, so savedWorkPath and savedFog already hold
    // the values from before the test.
    SessionPresentationTest() {
        WorkPath = dir.Path().string() + "/";
        GetGame().AttachClientWorld();
    }
    // Camera, renderer and world script are shared by the whole process. A path still playing, or
    // a script still loaded, would carry over into later tests.
    ~SessionPresentationTest() override {
        WorkPath = savedWorkPath;
        GetCamera().flags &= ~static_cast<uint32_t>(CCamera::Playing);
        GetCamera().pathKeys.clear();
        GetVisualizator().fogColor = savedFog;
        Scripts().Reset();
    }

    static CScript& Scripts() { return GetWorldServer().GetWorldScript(); }
    // Compiles the text and runs one pass of it. A failed assertion here returns only from Run, so
    // the checks in the calling test still execute.
    void Run(const std::string& text) {
        ASSERT_TRUE(Compiles(Scripts(), text));
        Scripts().Segment();
    }

    std::string savedWorkPath = WorkPath;
    uint32_t savedFog = GetVisualizator().fogColor;
    CTempDir dir;
};

TEST_F(SessionPresentationTest, TheSessionGivesTheServerWorldItsPresentation) {
    EXPECT_EQ(GetWorldServer().GetScriptPresentation(), &GetSessionPresentation());
}

TEST_F(SessionPresentationTest, ACameraPathAScriptPlaysDrivesTheCamera) {
    const std::vector<SCameraPathKey> keys = {{0.0f, {0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
                                              {10.0f, {10.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
    WriteCameraPath(dir.Path() / "camera" / "fly.cam", keys);
    // Both queries run in the same pass, so the camera must count as playing as soon as PlayCamera
    // returns.
    Run("GlobalVars(before:float, after:float) "
        "WorldScript( before = IsCameraPlaying() PlayCamera(\"fly.cam\") after = IsCameraPlaying() )");
    EXPECT_EQ(Global(Scripts(), "before"), 0.0f);
    EXPECT_EQ(Global(Scripts(), "after"), 1.0f);
    EXPECT_TRUE(GetCamera().flags & CCamera::Playing);
}

// A missing file must leave the playing flag clear, both as the script sees it and on the camera
// itself.
TEST_F(SessionPresentationTest, APathThatDoesNotLoadLeavesTheCameraStill) {
    Run("GlobalVars(after:float) WorldScript( PlayCamera(\"absent.cam\") after = IsCameraPlaying() )");
    EXPECT_EQ(Global(Scripts(), "after"), 0.0f);
    EXPECT_FALSE(GetCamera().flags & CCamera::Playing);
}

TEST_F(SessionPresentationTest, TheBackgroundColourIsTheRenderersOpaqueClearColour) {
    // The colour is packed as alpha, red, green, blue: 255, 128, 0 become FF, 80, 00 under a full
    // alpha of FF.
    Run("WorldScript( SetBackGroundColor(255, 128, 0) )");
    EXPECT_EQ(GetVisualizator().fogColor, 0xFFFF8000u);
    // Fractions go to the nearest whole number, not down: 0.4 becomes 0 and 254.6 becomes 255, or
    // FF.
    Run("WorldScript( SetBackGroundColor(0, 0.4, 254.6) )");
    EXPECT_EQ(GetVisualizator().fogColor, 0xFF0000FFu);
}

} // namespace
