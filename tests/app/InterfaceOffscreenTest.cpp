// The interface on the game's real window in the headless display, driven by
// synthetic SDL input as a player's mouse and keyboard would drive it: a
// message box answered by a click and by Enter, the console opened and
// "fps on" typed into it, a tooltip opening over its hot spot. The frames are
// captured and looked at coarsely.

#include "app/AppState.h"
#include "app/GameSettings.h"
#include "app/Window.h"
#include "core/Dib.h"
#include "platform/Window.h"
#include "render/Visualizator3D.h"
#include "screens/MessageBoxScreen.h"
#include "tests/support/TempDir.h"
#include "ui/CursorManager.h"
#include "ui/HotSpot.h"
#include "ui/Interface3D.h"
#include "ui/InterfaceScreen.h"
#include "ui/MouseInput.h"
#include "ui/ToolTip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

constexpr uint32_t kConsoleKey = 0x29;
constexpr uint32_t kEnterKey = 0x1C;

// The screen under the boxes: it keeps the answers it receives.
class CAnswerScreen final : public CInterfaceScreen {
public:
    using CInterfaceScreen::CInterfaceScreen;
    void OnActivate() override {}
    void OnClose() override {}
    void OnChildClosed(int32_t resultCode) override { answers.push_back(resultCode); }

    std::vector<int32_t> answers;
};

class InterfaceOffscreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetAppState() = SAppState{};
        GetAppState().mouseInput = &mouse;
        savedSettings = GetGameSettings();
        GetGameSettings().VideoWidth = 800;
        GetGameSettings().VideoHeight = 600;
        GetGameSettings().FullScreen = 0;
        ClearMessageQueue();
        ASSERT_TRUE(CreateGameWindow(GetGameSettings())) << GetGameWindow().GetLastError();
        GetGameWindow().Show(true);
        mouse.Init(GetGameWindow());
        std::vector<SDisplayDriver> drivers;
        GetGraphicsBackend().EnumerateDrivers(drivers);
        if (drivers.empty())
            GTEST_SKIP() << "no display driver: the recording device keeps no pixels";
        GetVisualizator().Create(&GetGameWindow(), GetGameSettings());
        GetVisualizator().SetActive(true);
        GetInterface3D().Create(GetVisualizator());
        auto screen = std::make_unique<CAnswerScreen>(GetInterface3D());
        base = screen.get();
        GetInterface3D().SetScreen(std::move(screen));
        // The window's activation arrives first, as in the main loop.
        PumpMessages();
        ASSERT_TRUE(GetAppState().windowActive);
    }

    void TearDown() override {
        GetInterface3D().Shutdown();
        GetVisualizator().Destroy();
        DestroyGameWindow();
        ClearMessageQueue();
        GetGameSettings() = savedSettings;
        GetAppState() = SAppState{};
    }

    // Hands the waiting messages to the window's frame dispatch, as the main
    // loop does once frames run.
    static void DeliverInput() {
        SMessage message;
        while (PeekMessage(message, true))
            DispatchFrameMessage(message.message, message.wParam, message.lParam);
    }

    static void Click(const CInterface3D::SRect& virtualRect) {
        CInterface3D& root = GetInterface3D();
        const CInterface3D::SPoint point = root.ToScreenPoint(
            {(virtualRect.left + virtualRect.right) / 2, (virtualRect.top + virtualRect.bottom) / 2});
        ASSERT_TRUE(PushMouseMotionEvent(point.x, point.y, 0, 0));
        ASSERT_TRUE(PushMouseButtonEvent(1, true, point.x, point.y));
        ASSERT_TRUE(PushMouseButtonEvent(1, false, point.x, point.y));
        DeliverInput();
    }

    // Types the text key by key: each letter's key goes down before its
    // character arrives, as a keyboard delivers them.
    static void Type(const std::string& text) {
        static const std::pair<char, uint32_t> kKeys[] = {{'f', 0x21}, {'p', 0x19}, {'s', 0x1F},
                                                          {' ', 0x39}, {'o', 0x18}, {'n', 0x31}};
        for (const char letter : text)
            for (const auto& [character, scanCode] : kKeys)
                if (character == letter) {
                    ASSERT_TRUE(PushKeyEvent(scanCode, true));
                    ASSERT_TRUE(PushTextEvent(std::string(1, letter)));
                    ASSERT_TRUE(PushKeyEvent(scanCode, false));
                }
        DeliverInput();
    }

    static void Press(uint32_t scanCode) {
        ASSERT_TRUE(PushKeyEvent(scanCode, true));
        ASSERT_TRUE(PushKeyEvent(scanCode, false));
        DeliverInput();
    }

    // Draws one frame and answers its picture.
    CDib CaptureFrame() {
        SAppState& app = GetAppState();
        app.captureOn = true;
        app.captureFolder = dir.Path().string() + "\\";
        app.captureFrameNumber = 0;
        PresentFrame(true, true);
        app.captureOn = false;
        CDib dib;
        std::ifstream file(dir / "shot0000.bmp", std::ios::binary);
        EXPECT_TRUE(file && dib.Read(file) == 1) << dib.GetLastProblem();
        return dib;
    }

    // The red of a pixel (rows are stored bottom up, four bytes a pixel: blue, green, red).
    static int PixelRed(const CDib& dib, int32_t x, int32_t y) {
        const size_t row = static_cast<size_t>(dib.GetSize().height - 1 - y);
        const size_t at = (row * static_cast<size_t>(dib.GetSize().width) + static_cast<size_t>(x)) * 4;
        return std::to_integer<int>(dib.GetBits()[at + 2]);
    }

    // How many pixels of the rectangle are lit: white, grey or orange text and
    // frames have a strong red.
    static int32_t LitPixels(const CDib& dib, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        int32_t count = 0;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x)
                count += PixelRed(dib, x, y) > 150 ? 1 : 0;
        return count;
    }

    CMouseInput mouse;
    CGameSettings savedSettings;
    CTempDir dir;
    CAnswerScreen* base = nullptr;
};

TEST_F(InterfaceOffscreenTest, ABoxAnswersAClickOnOkAndTheEnterKey) {
    CInterface3D& root = GetInterface3D();
    root.PushScreen(std::make_unique<CMessageBoxScreen>(root, "Quit?", "Leave the zone?", 0x20000, 3), true, true);
    PresentFrame(true, true);
    CInterfaceScreen* box = root.GetTopScreen();
    ASSERT_NE(box, base);

    Click(box->GetHotSpot(0).GetBounds());
    EXPECT_EQ(root.GetTopScreen(), box) << "the box stays until the next update";
    EXPECT_TRUE(base->answers.empty());
    root.Update();
    EXPECT_EQ(root.GetTopScreen(), base);
    EXPECT_EQ(base->answers, std::vector<int32_t>{0x20001});

    // A Cancel-only box still answers OK to Enter.
    root.PushScreen(std::make_unique<CMessageBoxScreen>(root, "Wait", "Connecting...", 0x30000, 2), true, true);
    PresentFrame(true, true);
    Press(kEnterKey);
    root.Update();
    EXPECT_EQ(root.GetTopScreen(), base);
    EXPECT_EQ(base->answers, (std::vector<int32_t>{0x20001, 0x30001}));
}

TEST_F(InterfaceOffscreenTest, TheConsoleKeyOpensTheConsoleAndTypedFpsOnShowsTheRate) {
    CInterface3D& root = GetInterface3D();
    std::vector<std::string> lines;
    root.SetConsoleCommandHandler([&](const std::string& line) {
        lines.push_back(line);
        if (line == "fps on")
            root.SetFpsVisible(true);
    });

    Press(kConsoleKey);
    ASSERT_TRUE(root.IsConsoleOpen());
    Type("fps on");
    Press(kEnterKey);
    EXPECT_EQ(lines, std::vector<std::string>{"fps on"}) << "the console key's own character never reaches the line";
    {
        // The open console is a dark panel across the top of the screen.
        const CDib frame = CaptureFrame();
        EXPECT_NEAR(PixelRed(frame, 400, 40), 0x28, 4);
        EXPECT_EQ(LitPixels(frame, 300, 20, 500, 60), 0);
    }

    Press(kConsoleKey);
    EXPECT_FALSE(root.IsConsoleOpen());
    // The readout is written again once 400 ms have passed.
    PresentFrame(true, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    PresentFrame(true, true);
    const CDib frame = CaptureFrame();
    EXPECT_GT(LitPixels(frame, 730, 10, 800, 28), 20) << "the rate's figures at the top right";
    EXPECT_EQ(LitPixels(frame, 300, 300, 500, 400), 0) << "the rest of the cleared screen stays dark";
}

TEST_F(InterfaceOffscreenTest, ATooltipOpensWhileThePointerRestsOnItsHotSpot) {
    CHotSpot& spot = base->AddHotSpot();
    spot.SetRect(100, 100, 200, 140);
    spot.SetTooltipText("Rest here", 1, 0);
    CTooltip* tooltip = spot.GetTooltip();
    ASSERT_NE(tooltip, nullptr);
    // A tenth of a second a frame.
    tooltip->SetFrameSeconds([] { return 0.1; });

    const CInterface3D::SPoint inside = GetInterface3D().ToScreenPoint({150, 120});
    ASSERT_TRUE(PushMouseMotionEvent(inside.x, inside.y, 0, 0));
    DeliverInput();
    PresentFrame(true, true);
    EXPECT_FALSE(spot.IsTooltipOpen()) << "not before half a second";
    for (int frame = 0; frame < 8; ++frame)
        PresentFrame(true, true);
    EXPECT_TRUE(spot.IsTooltipOpen());
    const CDib frame = CaptureFrame();
    EXPECT_GT(LitPixels(frame, 100, 100, 400, 220), 20) << "the box's light frame and text near the pointer";

    const CInterface3D::SPoint outside = GetInterface3D().ToScreenPoint({600, 500});
    ASSERT_TRUE(PushMouseMotionEvent(outside.x, outside.y, 0, 0));
    DeliverInput();
    for (int i = 0; i < 8; ++i)
        PresentFrame(true, true);
    EXPECT_FALSE(spot.IsTooltipOpen()) << "gone once the pointer leaves";
}

} // namespace
