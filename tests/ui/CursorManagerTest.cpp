/*
 * Runs the cursor manager against a demo cursor set packed into a temporary texture archive, with
 * a clock and a mouse position that the tests control. A typical test hands the fixture's setup to
 * Start, moves the clock or the position, calls Update or Draw, and reads back frames, rectangles
 * and counts. Two groups of tests call the picture decoder directly, without a running manager.
 * The drawing tests add a 64 x 64 window, one on a recording device and one on a real display
 * whose pixels are read back. The fixture owns what the setup points to, so a manager has to be
 * stopped before its fixture goes.
 */
#include "ui/CursorManager.h"

#include "core/FormatError.h"
#include "platform/Clock.h"
#include "render/MmpFormat.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/Texture.h"
#include "render/Visualizator3D.h"
#include "render/TextureManager.h"
#include "tests/support/CursorStripWriter.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/MmpWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "app/GameSettings.h"
#include "tools/DemoCursors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr int32_t kWait = static_cast<int32_t>(ECursorId::Wait);

// The demo cursor set in a texture archive, with some pictures replaced or left out.
class CursorSetFixture {
public:
    // Walks the demo pictures and skips, replaces or stores each one. A name in the map that is
    // not in the demo set therefore has no effect.
    explicit CursorSetFixture(const std::map<std::string, std::vector<std::byte>>& replaced = {},
                              const std::string& leftOut = "") {
        CResourceArchiveWriter archive;
        for (const SDemoCursorPicture& picture : BuildDemoCursorPictures()) {
            if (picture.name == leftOut)
                continue;
            const auto it = replaced.find(picture.name);
            archive.Add(picture.name, it != replaced.end() ? it->second : picture.bytes);
        }
        dir.WriteFile("res/textures.res", archive.Build());
        // The archive is already on disk here, in the res folder that the second path names.
        textures = std::make_unique<CTextureManager>(dir.Path().string() + "/", dir.Path().string() + "/res/");
        textures->Create();
    }

    // The setup carries raw pointers into this fixture and a callback that captures it, so the
    // fixture must stay in place while a manager uses them. There is no renderer; CCursorDisplay
    // adds one.
    CCursorManager::SSetup Setup() {
        CCursorManager::SSetup setup;
        setup.images = textures.get();
        setup.clock = &clock;
        setup.boundsWidth = kWidth;
        setup.boundsHeight = kHeight;
        // Reads x and y at the time of the call, so a test moves the mouse by assigning the two
        // fields.
        setup.position = [this](int32_t& px, int32_t& py) {
            px = x;
            py = y;
        };
        return setup;
    }

    // Declared first and so destroyed last: the texture manager is gone before its directory.
    CTempDir dir;
    std::unique_ptr<CTextureManager> textures;
    platform::CSteppedClock clock{1000};
    int32_t x = 100;
    int32_t y = 100;
};

TEST(CursorManagerTest, AFourFrameCursorStepsEvery125MillisecondsWhateverTheFrameRate) {
    CursorSetFixture set;
    CCursorManager cursors;
    cursors.Start(set.Setup());
    ASSERT_EQ(cursors.GetCursor(kWait)->frameCount, 4);
    // The return value is the index that was current before, here 0 because Start begins with the
    // default cursor.
    EXPECT_EQ(cursors.SelectCursor(kWait), 0);

    // A 250 ms stall: two frames on, the source rectangle on frame 2.
    set.clock.Advance(250);
    cursors.Update();
    EXPECT_EQ(cursors.GetCursor(kWait)->frame, 2);
    // Frames lie side by side, 32 pixels wide, so frame 2 starts at 2 * 32 = 64.
    EXPECT_EQ(cursors.GetSourceRect(), (SCursorRect{64, 0, 96, 32}));

    // Updates in between do not lose the remainder.
    const int32_t expected[] = {2, 2, 3, 3, 0};
    for (int32_t step : expected) {
        set.clock.Advance(62);
        cursors.Update();
        EXPECT_EQ(cursors.GetCursor(kWait)->frame, step);
    }
    cursors.Stop();
}

// A mouse position with the expected visible rectangle on the screen, the part of the picture
// shown there, and the position after clamping.
struct SClipRow {
    const char* what;
    ECursorId cursor;
    int32_t x, y;
    SCursorRect rect;
    SCursorRect source;
    int32_t lastX, lastY;
};

class CursorClipTest : public testing::TestWithParam<SClipRow> {};

TEST_P(CursorClipTest, CursorIsClippedAtTheBoundsAndThePositionClamped) {
    const SClipRow& row = GetParam();
    CursorSetFixture set;
    set.x = row.x;
    set.y = row.y;
    CCursorManager cursors;
    cursors.Start(set.Setup());
    cursors.SelectCursor(static_cast<int32_t>(row.cursor));
    cursors.Update();
    EXPECT_EQ(cursors.GetCursorRect(), row.rect);
    EXPECT_EQ(cursors.GetSourceRect(), row.source);
    int32_t x = 0, y = 0;
    cursors.GetLastPosition(x, y);
    EXPECT_EQ(x, row.lastX);
    EXPECT_EQ(y, row.lastY);
}

// The hot spot is subtracted from the position, then the 32 x 32 square is cut at 800 x 600. At
// (10, 5) with the hot spot at (32, 32) the square starts at (-22, -27), so the picture is read
// from (22, 27). Clamping comes before this: 9000 becomes 800 and the square starts at 768, where
// an unclamped one would be out of sight. The upper limit is the bound itself, not one less, and a
// cursor with nothing visible has two empty rectangles.
const SClipRow kClipRows[] = {
    {"inside", ECursorId::Default, 100, 100, {100, 100, 132, 132}, {0, 0, 32, 32}, 100, 100},
    {"right bottom edge", ECursorId::Default, 790, 590, {790, 590, 800, 600}, {0, 0, 10, 10}, 790, 590},
    {"hot spot off the top left", ECursorId::ScrollDownRight, 10, 5, {0, 0, 10, 5}, {22, 27, 32, 32}, 10, 5},
    {"hot spot centred at the left", ECursorId::ScrollLeft, 0, 300, {0, 284, 32, 316}, {0, 0, 32, 32}, 0, 300},
    {"position beyond the bounds", ECursorId::ScrollDown, 5000, -40, {}, {}, 800, 0},
    {"clamped to the corner", ECursorId::ScrollDownRight, 9000, 9000, {768, 568, 800, 600}, {0, 0, 32, 32}, 800, 600},
};

// Test names may hold only letters, digits and underscores, so the rows go by index and not by
// their text.
INSTANTIATE_TEST_SUITE_P(Positions, CursorClipTest, testing::ValuesIn(kClipRows),
                         [](const testing::TestParamInfo<SClipRow>& row) { return "Row" + std::to_string(row.index); });

TEST(CursorManagerTest, AHeldCursorStaysWhileTheMouseMoves) {
    CursorSetFixture set;
    CCursorManager cursors;
    cursors.Start(set.Setup());
    // Records (100, 100) as the last position, which the hold below must preserve.
    cursors.Update();
    cursors.HoldCursor(1);
    set.x = 300;
    set.y = 400;
    EXPECT_FALSE(cursors.Update());
    int32_t x = 0, y = 0;
    cursors.GetLastPosition(x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
    cursors.HoldCursor(0);
    // The release does not need another mouse move: the next Update picks up the position that
    // changed during the hold.
    EXPECT_TRUE(cursors.Update());
    cursors.GetLastPosition(x, y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 400);
}

TEST(CursorManagerTest, SelectRefusesIdsOutsideTheSetAndWorksOnlyWhileRunning) {
    CCursorManager cursors;
    EXPECT_EQ(cursors.SelectCursor(0), -1);
    CursorSetFixture set;
    cursors.Start(set.Setup());
    EXPECT_EQ(cursors.SelectCursor(7), 0);
    // Valid ids run from 0 to 24, so -1 and 25 are the nearest ones outside. A refused id must
    // leave the selection at 7.
    for (int32_t id : {-1, 25, 1000, INT32_MIN}) {
        EXPECT_EQ(cursors.SelectCursor(id), -1) << id;
        EXPECT_EQ(cursors.GetCurrentIndex(), 7);
    }
    EXPECT_EQ(cursors.SelectCursor(24), 7);
    // The manager is declared before the fixture and thus destroyed after it, so it is stopped
    // here while its clock and textures still exist.
    cursors.Stop();
    EXPECT_EQ(cursors.SelectCursor(3), -1);
    EXPECT_EQ(cursors.GetCurrentIndex(), -1);
}

TEST(CursorManagerTest, BlackIsTransparentAndEveryOtherColourOpaque) {
    // One frame of 2 x 2 pixels; y * 2 + x gives the four colours in the row order in which the
    // decoded pixels are checked.
    const std::vector<std::byte> strip = BuildCursorStrip(2, 1, [](uint32_t, uint32_t x, uint32_t y) {
        const uint32_t colours[4] = {0x000000, 0x010101, 0xFF0000, 0xFFFFFF};
        return colours[y * 2 + x];
    });
    // 16 and 32 are the hot spot as measured on a 32-pixel cursor, and the last argument is the
    // cursor's size. At size 16 the hot spot is halved, so 32 becomes 16.
    const CCursorManager::SCursor cursor = CCursorManager::DecodeCursor(strip, "c.mmp", 16, 32, 32);
    ASSERT_EQ(cursor.pixels.size(), 4u);
    // Black becomes zero in all four bytes, alpha included; the alpha sits in the top byte.
    EXPECT_EQ(cursor.pixels[0], 0u);
    EXPECT_EQ(cursor.pixels[1] >> 24, 0xFFu); // near-black stays opaque
    EXPECT_EQ(cursor.pixels[2], 0xFFFF0000u);
    EXPECT_EQ(cursor.pixels[3], 0xFFFFFFFFu);
    EXPECT_EQ(cursor.hotX, 16);
    EXPECT_EQ(cursor.hotY, 32);
    // Hot spots scale with smaller cursors.
    EXPECT_EQ(CCursorManager::DecodeCursor(strip, "c.mmp", 16, 32, 16).hotY, 16);
}

// The sides of a picture and the frames the decoder must find in it.
struct SStripRow {
    const char* what;
    uint32_t width, height;
    int32_t frames, frameWidth;
};

class CursorStripSizeTest : public testing::TestWithParam<SStripRow> {};

TEST_P(CursorStripSizeTest, FramesComeFromTheSidesAndNeverNumberZero) {
    const SStripRow& row = GetParam();
    const std::vector<std::byte> bytes = BuildCursorPicture(
        row.width, row.height, [](uint32_t, uint32_t) { return 0xFFFFFFu; }, mmp::kTag8888);
    const CCursorManager::SCursor cursor = CCursorManager::DecodeCursor(bytes, "c.mmp", 0, 0, 32);
    EXPECT_EQ(cursor.frameCount, row.frames);
    EXPECT_EQ(cursor.frameWidth, row.frameWidth);
    EXPECT_EQ(cursor.frameHeight, static_cast<int32_t>(row.height));
}

// The count is width / height, rounded down but at least 1, and the frame width is width / count.
// So 100 x 32 gives 3 frames of 33 pixels with one column left over, and 20 x 32 gives 0, raised
// to 1 frame of 20. Without that minimum the second division would be by zero.
const SStripRow kStripRows[] = {
    {"one square", 32, 32, 1, 32},
    {"four squares", 128, 32, 4, 32},
    {"narrower than high", 20, 32, 1, 20},
    {"one pixel wide", 1, 64, 1, 1},
    {"not a whole number of frames", 100, 32, 3, 33},
    {"a long thin line", 4096, 1, 4096, 1},
};

INSTANTIATE_TEST_SUITE_P(Sizes, CursorStripSizeTest, testing::ValuesIn(kStripRows),
                         [](const testing::TestParamInfo<SStripRow>& row) {
                             return "Row" + std::to_string(row.index);
                         });

// Two frames of 64 x 64 are shown through a 32 x 32 cursor. The second source rectangle starts at
// 64, not 32: the step is the frame's width, while the size is the cursor's.
TEST(CursorManagerTest, AFrameLargerThanTheCursorIsCutToTheCursorSize) {
    CursorSetFixture set(
        {{"cursor_default.mmp", BuildCursorStrip(64, 2, [](uint32_t, uint32_t, uint32_t) { return 0x808080u; })}});
    CCursorManager cursors;
    cursors.Start(set.Setup());
    cursors.Update();
    EXPECT_EQ(cursors.GetCursorRect(), (SCursorRect{100, 100, 132, 132}));
    set.clock.Advance(125);
    cursors.Update();
    EXPECT_EQ(cursors.GetSourceRect(), (SCursorRect{64, 0, 96, 32}));
}

TEST(CursorManagerTest, PicturesTheCursorCannotShowAreRefused) {
    SMmpFile shortFile = SMmpFile::ForTag(mmp::kTag565, 32, 32);
    // A 565 pixel takes two bytes, so this is one row short of the 32 that the header promises.
    shortFile.pixels.resize(32 * 31 * 2);
    SMmpFile blocks = SMmpFile::ForTag(mmp::kTagDxt1, 32, 32);
    // Half a byte per pixel is the full size for DXT1, so the format is what gets this picture
    // refused, not its length.
    blocks.pixels.resize(32 * 32 / 2);
    SMmpFile emptySide = SMmpFile::ForTag(mmp::kTag565, 32, 0);
    // The last entry has no bytes at all, not even a header.
    const std::vector<std::byte> bad[] = {shortFile.Build(), blocks.Build(), emptySide.Build(), {}};
    for (const std::vector<std::byte>& bytes : bad)
        EXPECT_THROW(CCursorManager::DecodeCursor(bytes, "cursor_x.mmp", 0, 0, 32), CFormatError);
}

TEST(CursorManagerTest, AMissingOrDamagedPictureIsFatalAndNamesIt) {
    // Shared by both blocks, so the second Start also shows that a failed one leaves the manager
    // fit to be started again.
    CCursorManager cursors;
    {
        CursorSetFixture set({}, "cursor_steal.mmp");
        const std::string text = FatalTextOf([&] { cursors.Start(set.Setup()); });
        EXPECT_NE(text.find("\"cursor_steal.mmp\""), std::string::npos) << text;
        EXPECT_FALSE(cursors.IsRunning());
    }
    {
        SMmpFile blocks = SMmpFile::ForTag(mmp::kTagDxt1, 32, 32);
        blocks.pixels.resize(32 * 32 / 2);
        // The decoder refuses block-compressed pictures with an exception; through Start the same
        // refusal has to arrive as a fatal error that names the picture.
        CursorSetFixture set({{"cursor_talk.mmp", blocks.Build()}});
        const std::string text = FatalTextOf([&] { cursors.Start(set.Setup()); });
        EXPECT_NE(text.find("cursor_talk.mmp"), std::string::npos) << text;
        EXPECT_FALSE(cursors.IsRunning());
    }
}

TEST(CursorManagerTest, SuspendedCursorIsNotDrawnAndOperationsAfterStopDoNothing) {
    CursorSetFixture set;
    CCursorManager cursors;
    cursors.Start(set.Setup());
    cursors.Lock();
    cursors.Draw();
    cursors.Unlock();
    EXPECT_EQ(cursors.GetDrawCount(), 1u);
    EXPECT_EQ(cursors.GetLastDrawnRect(), (SCursorRect{100, 100, 132, 132}));
    // Zero is the value that suspends: the Draw after it leaves the count at 1.
    cursors.SetSuspended(0);
    cursors.Draw();
    EXPECT_EQ(cursors.GetDrawCount(), 1u);
    cursors.SetSuspended(1);
    cursors.Stop();
    // From here on the manager is stopped, and none of these calls may fail or draw. The draw
    // count outlives Stop, so it can still be compared.
    cursors.SetSuspended(0);
    cursors.HoldCursor(1);
    cursors.Draw();
    EXPECT_FALSE(cursors.Update());
    EXPECT_EQ(cursors.GetDrawCount(), 1u);
}

TEST(CursorManagerTest, TheThreadRunsStatePassesAndStopsPromptly) {
    CursorSetFixture set;
    // The position callback may run on the manager's thread, so this test leaves x and y alone
    // once the thread has started.
    CCursorManager::SSetup setup = set.Setup();
    setup.threaded = true;
    setup.clock = nullptr; // the stepped clock is the test thread's alone
    CCursorManager cursors;
    cursors.Start(setup);
    EXPECT_TRUE(cursors.IsThreaded());
    // Waits at most 200 * 10 ms = 2 seconds and ends as soon as two passes are counted, so a slow
    // machine gets time without delaying a fast one.
    for (int i = 0; i < 200 && cursors.GetThreadPassCount() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(cursors.GetThreadPassCount(), 2u);
    cursors.Lock();
    cursors.Draw();
    cursors.Unlock();
    // A reload stops the old thread before the new one starts.
    cursors.Start(setup);
    cursors.Stop();
    EXPECT_FALSE(cursors.IsRunning());
}

// A 64 x 64 window with the renderer on it and the cursor set's texture
// manager the current one on its device; all undone on destruction.
class CCursorDisplay {
public:
    explicit CCursorDisplay(CursorSetFixture& fixture) : set(fixture) {}
    // The order matters: the previous texture manager is put back before the fixture's is freed,
    // and that one is freed while its device still exists. The device then goes before its window.
    // The fixture is left without a texture manager.
    ~CCursorDisplay() {
        if (opened)
            SetTextureManager(previous);
        set.textures.reset();
        display.Destroy();
        window.Destroy();
    }
    CCursorDisplay(const CCursorDisplay&) = delete;
    CCursorDisplay& operator=(const CCursorDisplay&) = delete;

    // False when the window or the device cannot be had.
    bool Open() {
        if (!window.Create("cursor", kSide, kSide))
            return false;
        CGameSettings settings;
        settings.FullScreen = 0;
        settings.VideoWidth = kSide;
        settings.VideoHeight = kSide;
        display.Create(&window, settings);
        if (!display.HasDevice())
            return false;
        // The fixture created its texture manager without a device, so it gets one before any
        // cursor is started on this display.
        set.textures->SetDevice(display.GetDevice());
        previous = GetTextureManager();
        SetTextureManager(set.textures.get());
        // Set last, so the destructor restores the previous manager only if it was really
        // replaced.
        opened = true;
        return true;
    }
    CCursorManager::SSetup Setup() {
        CCursorManager::SSetup setup = set.Setup();
        setup.renderer = &display;
        // The fixture's 800 x 600 bounds would let the cursor run past this small window's edges
        // unclipped.
        setup.boundsWidth = setup.boundsHeight = kSide;
        return setup;
    }

    static constexpr int32_t kSide = 64;
    CVisualizator3D display;

private:
    CursorSetFixture& set;
    platform::CWindow window;
    CTextureManager* previous = nullptr;
    bool opened = false;
};

TEST(CursorManagerTest, DrawPutsTheCurrentFrameOverTheFrameAndLeavesTheRenderStatesAsTheyWere) {
    // Must exist before the window and the renderer are created, so that the device they get is
    // the recording one.
    platform::CScopedRecordingBackend recording;
    CursorSetFixture set;
    CCursorDisplay screen(set);
    ASSERT_TRUE(screen.Open());
    platform::CRecordingGraphicsDevice* device = recording.backend.lastDevice;
    ASSERT_NE(device, nullptr);

    CCursorManager cursors;
    set.x = 20;
    set.y = 30;
    cursors.Start(screen.Setup());
    cursors.SelectCursor(kWait);
    const uint32_t blending = device->RenderStates()[platform::RS_ALPHABLENDENABLE];
    // Drops whatever was drawn during setup, so the count below is the cursor's alone.
    device->draws.clear();
    cursors.Lock();
    cursors.Draw();
    cursors.Unlock();
    ASSERT_EQ(device->draws.size(), 1u);
    const platform::SRecordedDraw& draw = device->draws[0];
    // These states are the ones in force at the draw itself; the device's state after Draw is
    // compared further down.
    EXPECT_EQ(draw.RenderState(platform::RS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(draw.RenderState(platform::RS_ZENABLE), 0u);
    EXPECT_NE(draw.textures[0], 0u);
    const STexturedScreenVertex corner = draw.Vertex<STexturedScreenVertex>(0);
    // The corner is the mouse position less half a pixel, 20 - 0.5 and 30 - 0.5, which lines
    // texels up with pixels for vertices given in screen coordinates.
    EXPECT_FLOAT_EQ(corner.x, 19.5f);
    EXPECT_FLOAT_EQ(corner.y, 29.5f);
    EXPECT_EQ(device->RenderStates()[platform::RS_ALPHABLENDENABLE], blending);
    EXPECT_FALSE(device->IsInScene());

    // The frame the texture holds follows the animation.
    set.clock.Advance(2 * CCursorManager::kFrameMs);
    cursors.Draw();
    // The list was not cleared in between, so it holds both draws.
    EXPECT_EQ(device->draws.size(), 2u);
    cursors.Stop();
}

// On the real display device (offscreen): black pixels of the picture let the
// frame show through, the others cover it.
TEST(CursorManagerTest, OnTheDisplayBlackShowsTheFrameBehindAndColoursCoverIt) {
    std::vector<platform::SDisplayDriver> drivers;
    platform::GetGraphicsBackend().EnumerateDrivers(drivers);
    if (drivers.empty())
        GTEST_SKIP() << "no display driver";
    // Left half red, right half black.
    CursorSetFixture set({{"cursor_default.mmp", BuildCursorStrip(32, 1, [](uint32_t, uint32_t x, uint32_t) {
                               return x < 16 ? 0xFF0000u : 0u;
                           })}});
    CCursorDisplay screen(set);
    ASSERT_TRUE(screen.Open());
    std::vector<std::byte> pixels;
    int32_t width = 0, height = 0;
    CCursorManager cursors;
    set.x = 8;
    set.y = 8;
    cursors.Start(screen.Setup());
    platform::CGraphicsDevice& gfx = screen.display.GetDevice()->Device();
    ASSERT_EQ(gfx.BeginScene(), 0);
    // An opaque blue background, a colour the cursor does not have, so a blue pixel inside its
    // square means the frame shows through. The scene is closed again before Draw.
    gfx.Clear(platform::kClearTarget, 0xFF0000FFu, 1.0f, 0);
    gfx.EndScene();
    cursors.Draw();
    ASSERT_TRUE(gfx.ReadPixels(pixels, width, height));
    cursors.Stop();
    // The offset computed below uses a fixed row of 64 pixels, so another width would read the
    // wrong places.
    ASSERT_EQ(width, CCursorDisplay::kSide);
    const auto pixel = [&](int32_t x, int32_t y) {
        uint32_t value = 0;
        // Four bytes per pixel, row after row; the mask then drops the top byte, leaving only the
        // colour.
        std::memcpy(&value, pixels.data() + (static_cast<size_t>(y) * 64 + static_cast<size_t>(x)) * 4, 4);
        return value & 0xFFFFFFu;
    };
    // The cursor covers 8 to 40 in both directions and turns from red to black at 8 + 16 = 24. So
    // x = 10 is its column 2, x = 30 its column 22, and 50 lies beyond it.
    EXPECT_EQ(pixel(10, 12), 0xFF0000u); // red half of the cursor
    EXPECT_EQ(pixel(30, 12), 0x0000FFu); // black half: the frame behind
    EXPECT_EQ(pixel(50, 50), 0x0000FFu); // outside the cursor
}

} // namespace
