// The screen fader on the recording device with a stepped clock: the fade's
// opacity frame by frame, held black, ended by itself, and the letterbox bars.

#include "ui/ScreenFader.h"

#include "app/GameSettings.h"
#include "platform/Clock.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/Visualizator3D.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

// Every time passed to FrameAt is an offset from this clock reading, so FrameAt(250) draws with
// the clock at 5250.
constexpr uint32_t kStart = 5000;

class ScreenFaderTest : public ::testing::Test {
protected:
    // The order matters: the settings are filled in before Create receives them, and the device
    // must exist and the scene be open before a test draws. A failed ASSERT here keeps the test
    // body from running.
    void SetUp() override {
        settings.FullScreen = 0;
        renderer.Create(&window, settings);
        ASSERT_TRUE(renderer.HasDevice());
        renderer.SetActive(true);
        ASSERT_EQ(renderer.BeginScene(), 1);
        fader.SetClock(&clock);
    }
    void TearDown() override {
        renderer.EndScene();
        renderer.Destroy();
    }

    // The live list of the current device, not a copy. A test clears it just before a draw, so
    // what it then holds belongs to that one frame.
    std::vector<platform::SRecordedDraw>& Draws() { return recording.backend.lastDevice->draws; }

    // The alpha of the full-screen rectangle one frame draws at `at`
    // milliseconds after the start, or nothing when the frame draws none.
    std::optional<uint32_t> FrameAt(uint32_t at) {
        clock.Set(kStart + at);
        Draws().clear();
        EXPECT_EQ(fader.Draw(renderer), 1);
        if (Draws().empty())
            return std::nullopt;
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. The empty list has already returned above, so back() has an element even when
        // this check fails.
        EXPECT_EQ(Draws().size(), 1u);
        const platform::SRecordedDraw& draw = Draws().back();
        EXPECT_EQ(draw.RenderState(platform::RS_ZENABLE), 0u) << "drawn over everything";
        const auto corner = draw.Vertex<SScreenVertex>(2);
        EXPECT_FLOAT_EQ(corner.x, 800.0f);
        EXPECT_FLOAT_EQ(corner.y, 600.0f);
        // The alpha is the top byte of the vertex colour: 0x7F000000 >> 24 gives 127.
        return draw.Vertex<SScreenVertex>(0).diffuse >> 24;
    }

    // Members are destroyed in reverse order, so the fader goes before the clock it points to, and
    // the renderer before the window it was created on.
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings settings;
    CVisualizator3D renderer;
    platform::CSteppedClock clock{kStart};
    CScreenFader fader;
};

TEST_F(ScreenFaderTest, NothingIsDrawnBeforeAFade) {
    EXPECT_EQ(FrameAt(100), std::nullopt);
    EXPECT_FALSE(fader.IsActive());
}

// Frames at growing times after StartFade; nullopt: nothing drawn.
TEST_F(ScreenFaderTest, FadesFollowTheClock) {
    struct SFrame {
        uint32_t at;
        std::optional<uint32_t> alpha;
    };
    struct SRow {
        const char* name;
        int32_t length;
        std::vector<SFrame> frames;
        bool activeAtEnd;
    };
    // The sign of the length picks the direction: positive goes to black and holds, negative comes
    // from black and ends. Opacities are cut to whole numbers, not rounded: 250 of 1000 ms is 0.25
    // x 255 = 63.75, expected as 63, and 100 ms from black is 0.9 x 255 = 229.5, expected as 229.
    const std::vector<SRow> rows = {
        {"to black over 1000 ms, then held",
         1000,
         {{0, 0}, {250, 63}, {500, 127}, {1000, 255}, {1500, 255}, {60000, 255}},
         true},
        {"from black over 1000 ms, then gone",
         -1000,
         {{0, 255}, {500, 127}, {999, 0}, {1000, std::nullopt}, {1016, std::nullopt}},
         false},
        {"length 0: black at once and held, frame after frame", 0, {{0, 255}, {0, 255}, {1, 255}, {100000, 255}}, true},
        {"a long frame to black stops at full black", 1000, {{100, 25}, {5000, 255}, {5001, 255}}, true},
        {"a long frame from black ends the fade without a last frame",
         -1000,
         {{100, 229}, {5000, std::nullopt}, {6000, std::nullopt}},
         false},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row left the clock at its last frame, so it goes back to the origin FrameAt
        // counts from before the fade starts. The fader itself is shared, so a row also starts
        // over whatever state the row before it left.
        clock.Set(kStart);
        fader.StartFade(row.length);
        EXPECT_TRUE(fader.IsActive());
        for (const SFrame& frame : row.frames) {
            SCOPED_TRACE(testing::Message() << "at " << frame.at << " ms");
            EXPECT_EQ(FrameAt(frame.at), frame.alpha);
            // The value must stay in the range of a byte even when one frame jumps far past the
            // end, as from 100 to 5000 ms in a 1000 ms fade.
            EXPECT_GE(fader.GetValue(), 0.0);
            EXPECT_LE(fader.GetValue(), 255.0);
        }
        EXPECT_EQ(fader.IsActive(), row.activeAtEnd);
    }
}

TEST_F(ScreenFaderTest, ANewFadeReplacesAHeldOne) {
    fader.StartFade(0);
    EXPECT_EQ(FrameAt(10), 255u);
    clock.Set(kStart + 10);
    fader.StartFade(-200);
    // The second fade began at offset 10, so this frame is 100 ms into its 200 ms and half opaque.
    // Offset 300 is 290 ms in, past the end, and draws nothing.
    EXPECT_EQ(FrameAt(110), 127u);
    EXPECT_EQ(FrameAt(300), std::nullopt);
}

TEST_F(ScreenFaderTest, ClockWrapBetweenFramesCountsTheTimeThatPassed) {
    clock.Set(0xFFFFFF00u);
    fader.StartFade(1000);
    // The sum wraps to 244: 256 ms up to the wrap and 244 after it. The unsigned difference of the
    // two readings is still 500, half of the fade, hence 127.
    clock.Set(0xFFFFFF00u + 500u); // past the wrap
    Draws().clear();
    fader.Draw(renderer);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws().back().Vertex<SScreenVertex>(0).diffuse >> 24, 127u);
}

TEST_F(ScreenFaderTest, LetterboxBarsFrameThePictureWithOrWithoutAFade) {
    fader.SetLetterbox(true);
    Draws().clear();
    fader.Draw(renderer);
    // 600 x 0.217 = 130.2: bars of 130 pixels.
    ASSERT_EQ(Draws().size(), 2u);
    const auto top = Draws()[0];
    const auto bottom = Draws()[1];
    EXPECT_FLOAT_EQ(top.Vertex<SScreenVertex>(0).y, 0.0f);
    EXPECT_FLOAT_EQ(top.Vertex<SScreenVertex>(1).y, 130.0f);
    EXPECT_FLOAT_EQ(bottom.Vertex<SScreenVertex>(0).y, 470.0f);
    EXPECT_FLOAT_EQ(bottom.Vertex<SScreenVertex>(1).y, 600.0f);
    for (const auto& bar : {top, bottom}) {
        EXPECT_EQ(bar.Vertex<SScreenVertex>(0).diffuse >> 24, 255u) << "opaque";
        EXPECT_EQ(bar.RenderState(platform::RS_ZENABLE), 0u);
    }
    // Each bar was recorded with the depth test off, so the draw has to restore the state itself
    // before it returns.
    EXPECT_EQ(recording.backend.lastDevice->RenderStates()[platform::RS_ZENABLE], 1u) << "depth test back on";

    fader.StartFade(1000);
    clock.Advance(500);
    Draws().clear();
    fader.Draw(renderer);
    EXPECT_EQ(Draws().size(), 3u) << "the bars, then the fade over them";
}

} // namespace
