/*
 * Drives the window procedure, frame message routing, message pump, frame presentation, movie
 * lists, message box and single-instance check without a real desktop. The code under test works
 * on process-wide objects, so the fixtures put these into a known state first and take them down
 * in a fixed order afterwards. A test hands in a message directly or through the queue, or
 * presents a frame, and reads the effect from flags, counters, the captured log or the queue.
 * Frame tests add a window and a renderer: one fixture reads the recording device's draw list, the
 * other can read real pixels back.
 */
#include "app/Window.h"

#include "app/AppState.h"
#include "app/GameSettings.h"
#include "app/Statistics.h"
#include "audio/SoundManager.h"
#include "core/Dib.h"
#include "platform/MessageBox.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/SingleInstance.h"
#include "render/DXDirect3DDevice.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"
#include "tests/app/LogCapture.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/ScopedSettingsDir.h"
#include "tests/support/TempDir.h"
#include "ui/CursorManager.h"
#include "ui/Interface3D.h"
#include "ui/MouseInput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Puts the shared globals the window code drives back into their start state.
class WindowTest : public ::testing::Test {
protected:
    // The application state is replaced first, because the mouse pointer set next has to land in
    // the fresh object.
    void SetUp() override {
        GetAppState() = SAppState{};
        GetAppState().mouseInput = &mouse;
        mouse.Init(GetGameWindow());
        // QuitPosted and PeekMessage look at the whole queue, so a message left by an earlier test
        // would be taken for this test's own.
        ClearMessageQueue();
        GetInterface3D().Shutdown();
        GetInterface3D().ResetInput();
        GetInterface3D().SetDrawingEnabled(true);
        GetCursorManager().Stop();
        GetCursorManager().SetSuspended(1);
        GetSoundManager().ResumeAll();
        // Derived fixtures change the global settings only after calling this SetUp, so the copy
        // holds the values from before the test.
        savedSettings = GetGameSettings();
    }
    void TearDown() override {
        // The cursor's thread reads this fixture's mouse and draws through
        // the display: it stops before either goes.
        GetCursorManager().Stop();
        GetInterface3D().Shutdown();
        GetVisualizator().Destroy();
        // The window goes after the renderer that was created on it, and the queue is emptied
        // after both, so that messages posted during the teardown are dropped too.
        DestroyGameWindow();
        ClearMessageQueue();
        GetGameSettings() = savedSettings;
        // The replaced state no longer carries the address of this fixture's mouse, which is
        // destroyed with the fixture.
        GetAppState() = SAppState{};
    }

    // The messages waiting in the queue, taken out.
    static std::vector<SMessage> TakeQueue() {
        std::vector<SMessage> messages;
        SMessage message;
        // The argument true removes the message while reading it, so the loop ends with an empty
        // queue.
        while (PeekMessage(message, true))
            messages.push_back(message);
        return messages;
    }

    // Takes out the entire queue, not just the quit message, so a second call in the same test
    // sees only what was posted since the first. The code is written only when a quit message is
    // found; otherwise the caller's value stays.
    static bool QuitPosted(int32_t& code) {
        for (const SMessage& message : TakeQueue())
            if (message.message == WM_QUIT) {
                code = static_cast<int32_t>(message.wParam);
                return true;
            }
        return false;
    }

    CMouseInput mouse;
    CGameSettings savedSettings;
};

// One WM_ACTIVATE case. The low word of wParam says how the window is activated or deactivated,
// the high word is non-zero when it is minimised.
struct SActivateRow {
    const char* name;
    uint32_t wParam;
    bool startActive;
    bool active;          // window active afterwards
    bool changed;         // activation changed afterwards
    bool cursorSuspended; // software cursor stopped
    bool soundPaused;
    bool mouseAcquired;
    uint32_t inputResets; // ResetInput calls
};

TEST_F(WindowTest, ActivateMessagesSetFlagsAndStopOrResumeServices) {
    // The first row has an activating low word but a minimised high word, and the high word wins:
    // the window turns inactive while cursor, sounds and mouse stay as they were. The last row's
    // low word 7 is no known activation kind, so even the changed flag stays false.
    const SActivateRow rows[] = {
        {"minimised: flags only", MakeLong(WA_ACTIVE, 1), true, false, true, false, false, true, 0},
        {"deactivated", MakeLong(WA_INACTIVE, 0), true, false, true, true, true, false, 0},
        {"activated", MakeLong(WA_ACTIVE, 0), false, true, true, false, false, true, 1},
        {"activated by click", MakeLong(WA_CLICKACTIVE, 0), false, true, true, false, false, true, 1},
        {"other low word: nothing", MakeLong(7, 0), true, true, false, false, false, true, 0},
    };
    for (const SActivateRow& row : rows) {
        SCOPED_TRACE(row.name);
        GetAppState().windowActive = row.startActive;
        GetAppState().activationChanged = false;
        // With the argument 1 the cursor is left running: the rows whose message does not touch it
        // expect IsSuspended() to be false. Sounds and mouse are likewise set to running and
        // acquired, so that a row expecting a stop sees a real change.
        GetCursorManager().SetSuspended(1);
        GetSoundManager().ResumeAll();
        mouse.Reacquire(true);
        // The counter runs on from row to row, so only the difference belongs to this message.
        const uint32_t resetsBefore = GetInterface3D().GetResetInputCount();

        EXPECT_EQ(WndProc(WM_ACTIVATE, row.wParam, 0), 1);

        EXPECT_EQ(GetAppState().windowActive, row.active);
        EXPECT_EQ(GetAppState().activationChanged, row.changed);
        EXPECT_EQ(GetCursorManager().IsSuspended(), row.cursorSuspended);
        EXPECT_EQ(GetSoundManager().IsPaused(), row.soundPaused);
        EXPECT_EQ(mouse.IsAcquired(), row.mouseAcquired);
        EXPECT_EQ(GetInterface3D().GetResetInputCount() - resetsBefore, row.inputResets);
    }
}

// In the table each row starts with running services, so it cannot show that activation restarts
// them. Here nothing is reset between the two messages, and the second one has to undo what the
// first one stopped.
TEST_F(WindowTest, ActivationAfterDeactivationResumesEverything) {
    // A bare WA_ value leaves the high word 0, which means not minimised.
    WndProc(WM_ACTIVATE, WA_INACTIVE, 0);
    ASSERT_TRUE(GetSoundManager().IsPaused());
    WndProc(WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_TRUE(GetAppState().windowActive);
    EXPECT_FALSE(GetSoundManager().IsPaused());
    EXPECT_FALSE(GetCursorManager().IsSuspended());
    EXPECT_TRUE(mouse.IsAcquired());
}

TEST_F(WindowTest, DestroyPostsQuitOnlyWhileQuittingIsAllowed) {
    // Starting from -1 shows that the 0 checked below was read from the message.
    int32_t code = -1;
    EXPECT_EQ(WndProc(WM_DESTROY, 0, 0), 1);
    EXPECT_TRUE(QuitPosted(code));
    EXPECT_EQ(code, 0);

    SetQuitAllowed(false);
    // The message still counts as handled and answers 1 when the quit is withheld.
    EXPECT_EQ(WndProc(WM_DESTROY, 0, 0), 1);
    EXPECT_FALSE(QuitPosted(code));
}

// The queue is not pumped between the close message and the check, so the quit message must have
// been posted within the one WndProc call. The refusal therefore has to hold along this path as
// well.
TEST_F(WindowTest, CloseMessageEndsInDestroy) {
    WndProc(WM_CLOSE, 0, 0);
    int32_t code = -1;
    EXPECT_TRUE(QuitPosted(code));

    SetQuitAllowed(false);
    WndProc(WM_CLOSE, 0, 0);
    EXPECT_FALSE(QuitPosted(code));
}

struct SSysCommandRow {
    const char* name;
    uint32_t command;
    int32_t result;
    bool logsSwitchTask;
};

TEST_F(WindowTest, SystemCommandsSuppressScreenSaverAndLogTaskSwitches) {
    // The result is 0 in every row, so it is the log that tells the task switches from the other
    // commands. The system uses the low four bits of a system command itself, which is why
    // SC_MONITORPOWER is also tried with such a bit set.
    const SSysCommandRow rows[] = {
        {"screen saver", SC_SCREENSAVE, 0, false},
        {"monitor power", SC_MONITORPOWER, 0, false},
        {"monitor power, low bits set", SC_MONITORPOWER | 2, 0, false},
        {"next window", SC_NEXTWINDOW, 0, true},
        {"previous window", SC_PREVWINDOW, 0, true},
        {"task list", SC_TASKLIST, 0, true},
        {"minimise", SC_MINIMIZE, 0, false},
    };
    for (const SSysCommandRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row starts with an empty list, so lines from the row before
        // cannot satisfy the comparison.
        CLogCapture capture;
        EXPECT_EQ(WndProc(WM_SYSCOMMAND, row.command, 0), row.result);
        if (row.logsSwitchTask)
            EXPECT_EQ(capture.received, std::vector<std::string>{"switch task\n"});
        else
            EXPECT_TRUE(capture.received.empty());
    }
    int32_t code = 0;
    EXPECT_FALSE(QuitPosted(code));
}

TEST_F(WindowTest, PaintCursorAndAutoPlayAnswerOne) {
    EXPECT_EQ(WndProc(WM_PAINT, 0, 0), 1);
    EXPECT_EQ(WndProc(WM_SETCURSOR, 0, 0), 1);
    // Registered messages get their number at run time from the name, so the window procedure
    // cannot compare with a constant. The second name shows that being registered is not enough to
    // be answered with 1.
    EXPECT_EQ(WndProc(RegisterWindowMessage("QueryCancelAutoPlay"), 0, 0), 1);
    EXPECT_EQ(WndProc(RegisterWindowMessage("SomeOtherMessage"), 0, 0), 0);
}

// Laid out as the system packs key messages: repeat count in the low word, scan code in bits 16 to
// 23, state flags at the top. Alt+F4 gives 0x203E0001.
constexpr int32_t kAltF4LParam = static_cast<int32_t>(1u | (0x3Eu << 16) | kKeyAltBit);
// With the previous-state and transition bits of a key release the value is 0xE00F0001, which is
// -535887871 as a signed number.
constexpr int32_t kAltTabUpLParam =
    static_cast<int32_t>(1u | (0x0Fu << 16) | kKeyAltBit | kKeyPreviousStateBit | kKeyTransitionBit);

// A message for DispatchFrameMessage and the input the interface must have recorded as its last
// one afterwards.
struct SRouteRow {
    const char* name;
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
    CInterface3D::SInput expected;
};

TEST_F(WindowTest, FrameMessagesReachTheInterfaceWithTheirArguments) {
    using E = CInterface3D::EInput;
    // The y of 65000 is above 32767, so reading it as a signed word would give -536 and fail the
    // mouse rows.
    const int32_t point = static_cast<int32_t>(MakeLong(700, 65000));
    // Key rows split lParam into the repeat count and a signed high word, so 0xC01E arrives as
    // -16354. In the mouse rows the first number is the wParam's button mask. The wheel's rotation
    // is the high word of wParam taken unsigned, so -120 arrives as 65416 next to the key mask 4.
    // In the 0xCC54 row the full 0xFFFFFF88 is read as -120 and the key mask is 0. F4 is passed on
    // as an ordinary key when the Alt bit is clear.
    const SRouteRow rows[] = {
        {"key down", WM_KEYDOWN, 'A', static_cast<int32_t>(MakeLong(3, 0x001E)), {E::KeyDown, 'A', 3, 0x1E, 0}},
        {"key up: high word signed",
         WM_KEYUP,
         'A',
         static_cast<int32_t>(MakeLong(1, 0xC01E)),
         {E::KeyUp, 'A', 1, static_cast<int16_t>(0xC01E), 0}},
        {"character", WM_CHAR, 'a', 1, {E::Char, 'a', 1, 0, 0}},
        {"system key other than F4",
         WM_SYSKEYDOWN,
         'X',
         static_cast<int32_t>(kKeyAltBit | 1),
         {E::KeyDown, 'X', 1, static_cast<int16_t>(0x2000), 0}},
        {"F4 without Alt", WM_SYSKEYDOWN, VK_F4, 1, {E::KeyDown, static_cast<int32_t>(VK_F4), 1, 0, 0}},
        {"system key up",
         WM_SYSKEYUP,
         'X',
         static_cast<int32_t>(kKeyAltBit | 1),
         {E::KeyUp, 'X', 1, static_cast<int16_t>(0x2000), 0}},
        {"mouse move: position unsigned", WM_MOUSEMOVE, MK_LBUTTON, point, {E::MouseMove, 1, 700, 65000, 0}},
        {"left down", WM_LBUTTONDOWN, MK_LBUTTON, point, {E::LButtonDown, 1, 700, 65000, 0}},
        {"left up", WM_LBUTTONUP, 0, point, {E::LButtonUp, 0, 700, 65000, 0}},
        {"left double", WM_LBUTTONDBLCLK, MK_LBUTTON, point, {E::LButtonDblClk, 1, 700, 65000, 0}},
        {"right down", WM_RBUTTONDOWN, MK_RBUTTON, point, {E::RButtonDown, 2, 700, 65000, 0}},
        {"right up", WM_RBUTTONUP, 0, point, {E::RButtonUp, 0, 700, 65000, 0}},
        {"right double", WM_RBUTTONDBLCLK, MK_RBUTTON, point, {E::RButtonDblClk, 2, 700, 65000, 0}},
        {"wheel toward the user",
         WM_MOUSEWHEEL,
         MakeLong(MK_SHIFT, static_cast<uint16_t>(-120)),
         static_cast<int32_t>(MakeLong(10, 20)),
         {E::MouseWheel, 4, 65416, 10, 20}},
        {"wheel away",
         WM_MOUSEWHEEL,
         MakeLong(0, 120),
         static_cast<int32_t>(MakeLong(10, 20)),
         {E::MouseWheel, 0, 120, 10, 20}},
        {"message 0xCC54: rotation is the whole wParam",
         0xCC54,
         0xFFFFFF88u,
         static_cast<int32_t>(MakeLong(5, 6)),
         {E::MouseWheel, 0, -120, 5, 6}},
    };
    for (const SRouteRow& row : rows) {
        SCOPED_TRACE(row.name);
        CLogCapture capture; // keeps the key log of system key releases out of the output
        const uint32_t before = GetInterface3D().GetCloseAllCount();
        EXPECT_EQ(DispatchFrameMessage(row.message, row.wParam, row.lParam), 1);
        EXPECT_EQ(GetInterface3D().GetLastInput(), row.expected);
        // Closing of all screens is carried out on entry and again after the routed message.
        EXPECT_EQ(GetInterface3D().GetCloseAllCount() - before, 2u);
    }
}

TEST_F(WindowTest, AltF4QuitsOnlyWhileQuittingIsAllowed) {
    // Leaves a known Char entry as the last input. A key that got through to the interface would
    // replace it, which the check at the end would notice.
    GetInterface3D().OnChar(1, 2, 3);

    SetQuitAllowed(false);
    // The key is answered with 1 and swallowed even when quitting is refused; it does not fall
    // back to an ordinary key press.
    EXPECT_EQ(DispatchFrameMessage(WM_SYSKEYDOWN, VK_F4, kAltF4LParam), 1);
    int32_t code = -1;
    EXPECT_FALSE(QuitPosted(code));

    SetQuitAllowed(true);
    EXPECT_EQ(DispatchFrameMessage(WM_SYSKEYDOWN, VK_F4, kAltF4LParam), 1);
    EXPECT_TRUE(QuitPosted(code));
    EXPECT_EQ(code, 0);
    // Alt+F4 never reaches the interface.
    EXPECT_EQ(GetInterface3D().GetLastInput().kind, CInterface3D::EInput::Char);
}

TEST_F(WindowTest, AltTabReleaseDeactivatesAndLogsTheKey) {
    // Starts active so that the deactivation is a visible change.
    GetAppState().windowActive = true;
    GetInterface3D().OnChar(1, 2, 3);
    CLogCapture capture;

    EXPECT_EQ(DispatchFrameMessage(WM_SYSKEYUP, VK_TAB, kAltTabUpLParam), 1);

    EXPECT_FALSE(GetAppState().windowActive);
    EXPECT_TRUE(GetAppState().activationChanged);
    // The window is not minimised, so this was a plain deactivation (wParam 0): sounds pause.
    EXPECT_TRUE(GetSoundManager().IsPaused());
    EXPECT_TRUE(GetCursorManager().IsSuspended());
    EXPECT_EQ(GetInterface3D().GetLastInput().kind, CInterface3D::EInput::Char);
    // The log line is the key code, a colon and lParam as a signed decimal: VK_TAB is 9, so it
    // reads "9:-535887871".
    EXPECT_EQ(capture.received, std::vector<std::string>{"9:" + std::to_string(kAltTabUpLParam) + "\n"});
}

// The window procedure's own answer comes back through DispatchFrameMessage unchanged: 1 for the
// activation, 0 for the other two. Three messages with one closing each make the 3 below, where
// routed messages would have made 6.
TEST_F(WindowTest, OtherFrameMessagesGoToTheWindowProcedure) {
    const uint32_t before = GetInterface3D().GetCloseAllCount();
    EXPECT_EQ(DispatchFrameMessage(WM_ACTIVATE, WA_ACTIVE, 0), 1);
    EXPECT_TRUE(GetAppState().windowActive);
    EXPECT_EQ(DispatchFrameMessage(WM_DEADCHAR, 'x', 1), 0);
    EXPECT_EQ(DispatchFrameMessage(WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    // Only the closing on entry runs for messages that are not routed.
    EXPECT_EQ(GetInterface3D().GetCloseAllCount() - before, 3u);
}

TEST_F(WindowTest, PumpMessagesHandsMessagesToTheWindowProcedureAndKeepsTheQuitMessage) {
    PostMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    PostMessage(WM_KEYDOWN, 'A', 1); // straight to WndProc: no interface routing
    // Posted before the paint message on purpose: pumping has to deal with the other messages and
    // still leave this one for the main loop.
    PostQuitMessage(3);
    PostMessage(WM_PAINT, 0, 0);
    // The marker is set before pumping, so a WM_KEYDOWN routed to the interface would overwrite
    // it.
    GetInterface3D().OnChar(1, 2, 3);

    PumpMessages();

    EXPECT_TRUE(GetAppState().windowActive);
    EXPECT_EQ(GetInterface3D().GetLastInput().kind, CInterface3D::EInput::Char);
    SMessage message;
    // Peeking with false leaves the message in place, so the GetMessage below can still fetch it.
    ASSERT_TRUE(PeekMessage(message, false));
    EXPECT_EQ(message.message, WM_QUIT);
    // GetMessage answers false for the quit message but fills in the message all the same, so the
    // exit code 3 can be read from wParam.
    EXPECT_FALSE(GetMessage(message));
    EXPECT_EQ(message.wParam, 3u);
}

TEST_F(WindowTest, RequestQuitIsRefusedWhileQuittingIsNotAllowed) {
    SetQuitAllowed(false);
    // A refusal must show twice: in the answer, and in a queue without a quit message. Once
    // allowed, the argument travels as the message's wParam and comes out as the exit code.
    EXPECT_FALSE(RequestQuit(5));
    int32_t code = 0;
    EXPECT_FALSE(QuitPosted(code));
    SetQuitAllowed(true);
    EXPECT_TRUE(RequestQuit(5));
    EXPECT_TRUE(QuitPosted(code));
    EXPECT_EQ(code, 5);
}

TEST_F(WindowTest, PresentFrameWithoutCurrentScreenDrawsNothing) {
    // An active window rules out the other early return, so the missing screen is what stops the
    // drawing.
    GetAppState().windowActive = true;
    ASSERT_FALSE(GetInterface3D().HasCurrentScreen());
    const uint32_t draws = GetInterface3D().GetDrawCount();
    const uint32_t flips = GetVisualizator().flipCount;
    const auto start = std::chrono::steady_clock::now();

    PresentFrame(true, true);

    // Without a screen the call still lasts at least 50 ms, so a loop calling it does not spin at
    // full speed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(GetInterface3D().GetDrawCount(), draws);
    EXPECT_EQ(GetVisualizator().flipCount, flips);
}

TEST_F(WindowTest, PresentFrameDoesNothingWhileInactiveOrDrawingDisabled) {
    GetInterface3D().Create(GetVisualizator());
    // With a screen present, the two halves each switch off one condition: first the window is
    // inactive while drawing is enabled by SetUp, then the reverse.
    GetInterface3D().SetScreenPresent(true);
    const uint32_t draws = GetInterface3D().GetDrawCount();
    GetAppState().windowActive = false;
    PresentFrame(true, true);
    GetAppState().windowActive = true;
    GetInterface3D().SetDrawingEnabled(false);
    PresentFrame(true, true);
    EXPECT_EQ(GetInterface3D().GetDrawCount(), draws);
}

TEST_F(WindowTest, PresentFrameStopsWhenTheSceneCannotBegin) {
    // No display device: the scene cannot begin, so neither pass runs.
    GetInterface3D().Create(GetVisualizator());
    // Screen, active window and enabled drawing are all given here, so the call gets as far as
    // beginning the scene.
    GetInterface3D().SetScreenPresent(true);
    GetAppState().windowActive = true;
    const uint32_t draws = GetInterface3D().GetDrawCount();
    PresentFrame(true, true);
    EXPECT_EQ(GetInterface3D().GetDrawCount(), draws);
}

// The game's window in the headless display, at a small size.
class OffscreenWindowTest : public WindowTest {
protected:
    void SetUp() override {
        // Must run before the settings are changed, because it saves the copy that TearDown puts
        // back.
        WindowTest::SetUp();
        GetGameSettings().VideoWidth = 64;
        GetGameSettings().VideoHeight = 48;
        GetGameSettings().FullScreen = 0;
        ASSERT_TRUE(CreateGameWindow(GetGameSettings())) << GetGameWindow().GetLastError();
        GetGameWindow().Show(true);
        // Without a display driver the renderer starts on the recording device.
        std::vector<SDisplayDriver> drivers;
        GetGraphicsBackend().EnumerateDrivers(drivers);
        // The recording backend has to be in place before the renderer is created, since the
        // renderer takes its device from the current backend.
        if (drivers.empty())
            recording.emplace();
        GetVisualizator().Create(&GetGameWindow(), GetGameSettings());
        // The main loop's activation: frames are drawn from now on.
        GetVisualizator().SetActive(true);
        GetInterface3D().Create(GetVisualizator());
        // As a screen showing the world would: frames are presented.
        GetInterface3D().SetScreenPresent(true);
        LoadCursorSet(true, &mouse, 0, false);
    }

    void TearDown() override {
        // The base teardown destroys the renderer first; only then may the recording backend that
        // supplied its device go.
        WindowTest::TearDown();
        recording.reset();
    }

    // Empty when a real display driver exists. Tests that read pixels skip themselves when it
    // holds a value.
    std::optional<CScopedRecordingBackend> recording;

    // Runs the messages the way the main loop does until the quit message; answers its code.
    static int32_t RunUntilQuit() {
        SMessage message;
        // Each pass waits at most 100 ms, so a missing quit message ends the loop after about ten
        // seconds with a recorded failure and -1 instead of hanging the run.
        for (int pass = 0; pass < 100; ++pass) {
            if (!WaitMessage(100))
                continue;
            if (!GetMessage(message))
                return static_cast<int32_t>(message.wParam);
            TranslateMessage(message);
            WndProc(message.message, message.wParam, message.lParam);
        }
        ADD_FAILURE() << "no quit message";
        return -1;
    }
};

TEST_F(OffscreenWindowTest, OpensClearsPresentsAndClosesOnItsCloseMessage) {
    int32_t width = 0;
    int32_t height = 0;
    GetGameWindow().GetSize(width, height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_TRUE(GetVisualizator().IsCreated());

    // Showing the window activates it.
    SMessage message;
    // The activation is only queued by showing the window; until it is handed to WndProc below,
    // the state does not count as active and PresentFrame would draw nothing.
    ASSERT_TRUE(WaitMessage(1000));
    ASSERT_TRUE(GetMessage(message));
    EXPECT_EQ(message.message, WM_ACTIVATE);
    WndProc(message.message, message.wParam, message.lParam);
    ASSERT_TRUE(GetAppState().windowActive);

    const uint32_t flips = GetVisualizator().flipCount;
    const uint32_t cursorDraws = GetCursorManager().GetDrawCount();
    // Removed beforehand so that the "0" read below must have been written by this frame. It is 0
    // because the frame holds no geometry.
    GetStatistics().Remove("num verts");
    PresentFrame(true, true);
    EXPECT_EQ(GetVisualizator().flipCount, flips + 1);
    EXPECT_EQ(GetCursorManager().GetDrawCount(), cursorDraws + 1);
    EXPECT_EQ(GetStatistics().Get("num verts"), std::optional<std::string>("0"));
    EXPECT_EQ(GetStatistics().Get("num trias"), std::optional<std::string>("0"));

    // Without flip the frame is drawn but not shown.
    PresentFrame(false, false);
    EXPECT_EQ(GetVisualizator().flipCount, flips + 1);

    // Goes the whole way through the queue: the close message leads to destruction, which posts
    // the quit message with code 0 that ends the loop.
    PostMessage(WM_CLOSE, 0, 0);
    EXPECT_EQ(RunUntilQuit(), 0);
}

// Frames of the active game window on the recording device.
class RecordedFrameTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        GetGameSettings().FullScreen = 0;
        ASSERT_TRUE(CreateGameWindow(GetGameSettings())) << GetGameWindow().GetLastError();
        GetVisualizator().Create(&GetGameWindow(), GetGameSettings());
        GetVisualizator().SetActive(true);
        GetInterface3D().Create(GetVisualizator());
        GetInterface3D().SetScreenPresent(true);
        GetAppState().windowActive = true;
        // The device the renderer has just made through the recording backend. It has to be
        // fetched after Create, since there is none before.
        device = recording.backend.lastDevice;
        ASSERT_NE(device, nullptr);
    }

    // As a member it exists before SetUp creates the renderer and outlives TearDown, so the
    // renderer's whole life falls within it.
    CScopedRecordingBackend recording;
    CRecordingGraphicsDevice* device = nullptr;
};

TEST_F(RecordedFrameTest, ShownStatisticsWindowGetsItsBackdropInTheFrame) {
    PresentFrame(true, true);
    EXPECT_TRUE(device->draws.empty()) << "a hidden window draws nothing";

    GetStatistics().Show(true, 0);
    PresentFrame(true, true);
    // This fixture sets no texture manager, so the window appears as a plain backdrop in a single
    // draw.
    ASSERT_EQ(device->draws.size(), 1u);
    const SRecordedDraw& backdrop = device->draws[0];
    const CStatistics::SRect& rect = GetStatistics().GetWindowRect();
    EXPECT_EQ(backdrop.type, PT_TRIANGLELIST);
    // Vertices 0 and 2 are opposite corners, top left and bottom right, which is enough to fix the
    // rectangle.
    EXPECT_EQ(backdrop.Vertex<SScreenVertex>(0).x, static_cast<float>(rect.left));
    EXPECT_EQ(backdrop.Vertex<SScreenVertex>(0).y, static_cast<float>(rect.top));
    EXPECT_EQ(backdrop.Vertex<SScreenVertex>(2).x, static_cast<float>(rect.right));
    EXPECT_EQ(backdrop.Vertex<SScreenVertex>(2).y, static_cast<float>(rect.bottom));
    EXPECT_EQ(backdrop.Vertex<SScreenVertex>(0).diffuse, 0xFF000000u) << "opaque black";
    // The two triangles share their corners, so four vertices are counted and not six.
    EXPECT_EQ(GetStatistics().Get("num verts"), std::optional<std::string>("4"));
    // The statistics window is a global that the fixture does not reset; left shown, it would add
    // draws to later tests.
    GetStatistics().Show(false, 0);
}

// The statistics window's store and font for one test: the store holds only
// the test's line (the others come back afterwards) and the text is drawn
// with the font copy the tests ship.
class CStatisticsLines {
public:
    // The entries are copied in the initialiser, before the body clears the store.
    CStatisticsLines(const std::string& name, const std::string& value) : saved(GetStatistics().GetEntries()) {
        Clear();
        GetStatistics().Set(name, value);
        GetStatistics().SetFontFile(QV_TEST_FONT_FILE);
    }
    // A second copy would clear the store and put the saved lines back twice.
    CStatisticsLines(const CStatisticsLines&) = delete;
    CStatisticsLines& operator=(const CStatisticsLines&) = delete;
    ~CStatisticsLines() {
        // Hidden before the store changes, which also frees the window's texture while the texture
        // manager is still there.
        GetStatistics().Show(false, 0);
        Clear();
        for (const auto& [name, value] : saved)
            GetStatistics().Set(name, value);
    }

private:
    static void Clear() {
        // Asks for the first entry anew in each round, because removing an entry invalidates
        // iterators to it.
        while (!GetStatistics().GetEntries().empty())
            GetStatistics().Remove(GetStatistics().GetEntries().begin()->first);
    }
    std::map<std::string, std::string> saved;
};

// A texture manager on the renderer's device, the renderer's for the test.
struct SScopedTextureManager {
    // Needs a renderer that already has a device, so it can only be built after the fixture's
    // SetUp. The manager is registered last, when it is ready for use.
    explicit SScopedTextureManager(const CTempDir& dir)
        : manager(dir.Path().string() + "/", dir.Path().string() + "/res/") {
        manager.Create();
        manager.SetDevice(GetVisualizator().GetDevice());
        SetTextureManager(&manager);
    }
    // The body runs before the members are destroyed, so the renderer lets go of the manager while
    // it still exists.
    ~SScopedTextureManager() { SetTextureManager(nullptr); }
    CTextureManager manager;
};

TEST_F(RecordedFrameTest, WithATextureManagerTheStatisticsPictureIsDrawnAndFreedOnHiding) {
    CTempDir dir;
    SScopedTextureManager textures(dir);
    // Declared after the texture manager and therefore destroyed first: it hides the statistics
    // window, whose texture must go back to a living manager.
    CStatisticsLines lines("FPS", "30");
    const int32_t texturesBefore = textures.manager.GetCount();

    GetStatistics().Show(true, 0);
    PresentFrame(true, true);
    PresentFrame(true, true);
    // Two frames with one draw each. Both must use the same texture, which shows that the picture
    // is not uploaded as a new one for every frame.
    ASSERT_EQ(device->draws.size(), 2u);
    const CStatistics::SRect& rect = GetStatistics().GetWindowRect();
    // Half a pixel up and left: texel centres on pixel centres.
    for (const SRecordedDraw& draw : device->draws) {
        EXPECT_EQ(draw.type, PT_TRIANGLESTRIP) << "the picture, not the backdrop";
        EXPECT_NE(draw.textures[0], 0u);
        EXPECT_EQ(draw.textures[0], device->draws[0].textures[0]);
        // In the strip, vertex 0 is the top left corner and vertex 3 the bottom right. A left edge
        // at 0 is expected at -0.5.
        EXPECT_EQ(draw.Vertex<STexturedScreenVertex>(0).x, static_cast<float>(rect.left) - 0.5f);
        EXPECT_EQ(draw.Vertex<STexturedScreenVertex>(0).y, static_cast<float>(rect.top) - 0.5f);
        EXPECT_EQ(draw.Vertex<STexturedScreenVertex>(3).x, static_cast<float>(rect.right) - 0.5f);
        EXPECT_EQ(draw.Vertex<STexturedScreenVertex>(3).y, static_cast<float>(rect.bottom) - 0.5f);
    }
    EXPECT_EQ(textures.manager.GetCount(), texturesBefore + 1) << "one texture, kept from frame to frame";

    GetStatistics().Show(false, 0);
    EXPECT_EQ(textures.manager.GetCount(), texturesBefore) << "hiding frees the texture";
    PresentFrame(true, true);
    EXPECT_EQ(device->draws.size(), 2u) << "a hidden window draws nothing";
}

TEST_F(OffscreenWindowTest, CapturedMovieFramesAreNumberedBitmapsOfTheScreen) {
    if (recording)
        GTEST_SKIP() << "the recording device keeps no pixels";
    CTempDir dir;
    SAppState& app = GetAppState();
    app.windowActive = true;
    app.captureOn = true;
    // Given with a backslash as the game writes its paths, while the files are looked up with the
    // host's own separator below.
    app.captureFolder = dir.Path().string() + "\\";

    PresentFrame(true, true);
    PresentFrame(true, true);

    // The number is that of the next frame to write: frames 0 and 1 were written, so it stands at
    // 2.
    EXPECT_EQ(app.captureFrameNumber, 2);
    for (const char* name : {"shot0000.bmp", "shot0001.bmp"}) {
        SCOPED_TRACE(name);
        std::ifstream file(dir / name, std::ios::binary);
        ASSERT_TRUE(file);
        CDib dib;
        ASSERT_EQ(dib.Read(file), 1) << dib.GetLastProblem();
        EXPECT_EQ(dib.GetSize().width, 64);
        EXPECT_EQ(dib.GetSize().height, 48);
        // The cleared screen is black: blue, green and red of every pixel are 0.
        const auto bits = dib.GetBits();
        // The loop below relies on four bytes to a pixel. It leaves the fourth byte unchecked,
        // since only the three colours have to be black.
        ASSERT_EQ(dib.GetInfoHeader().bitCount, 32);
        for (size_t i = 0; i + 3 < bits.size(); i += 4)
            ASSERT_EQ(std::to_integer<int>(bits[i]) | std::to_integer<int>(bits[i + 1]) |
                          std::to_integer<int>(bits[i + 2]),
                      0)
                << "pixel " << i / 4;
    }
}

TEST_F(OffscreenWindowTest, AFrameThatCannotBeWrittenStopsTheCaptureAndTheGameGoesOn) {
    if (recording)
        GTEST_SKIP() << "the recording device keeps no pixels";
    CTempDir dir;
    SAppState& app = GetAppState();
    app.windowActive = true;
    app.captureOn = true;
    // This subfolder does not exist, so opening the bitmap fails. The last checks show that it is
    // not created either.
    app.captureFolder = dir.Path().string() + "\\missing\\";
    // A number other than 0 makes it possible to tell an unchanged counter from one that was
    // reset.
    app.captureFrameNumber = 7;
    // Gives the text of a fatal error raised inside the call, or an empty string when there was
    // none.
    const std::string text = FatalTextOf([] { PresentFrame(true, true); });
    EXPECT_EQ(text, "") << "not fatal";
    EXPECT_FALSE(app.captureOn);
    EXPECT_EQ(app.captureFrameNumber, 7) << "no frame was written";

    // With capture off, the next frames write nothing.
    PresentFrame(true, true);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_EQ(app.captureFrameNumber, 7);
}

TEST_F(OffscreenWindowTest, ShownStatisticsWindowShowsItsWhiteTextOnTheScreen) {
    if (recording)
        GTEST_SKIP() << "the recording device keeps no pixels";
    CTempDir dir;
    SScopedTextureManager textures(dir);
    CStatisticsLines lines("HHHH", "HHHH");
    GetAppState().windowActive = true;
    GetStatistics().Show(true, 0);
    const CStatistics::SRect rect = GetStatistics().GetWindowRect();
    ASSERT_EQ(rect, (CStatistics::SRect{0, 0, 64, 23})) << "the default window on a 64x48 screen";
    // Copied before the frame is presented, so the comparison does not depend on what presenting
    // does to the picture.
    const std::vector<uint32_t> picture(GetStatistics().GetPicture().begin(), GetStatistics().GetPicture().end());

    // Nothing is flipped, so the pixels read next are those just drawn.
    PresentFrame(false, false);
    std::vector<std::byte> pixels;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(GetVisualizator().GetDevice()->GetDevice().ReadPixels(pixels, width, height));
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 48);
    const auto screen = [&](int32_t x, int32_t y) {
        uint32_t value = 0;
        // Pixels lie row after row, four bytes each: (2, 1) on a 64 wide screen starts at byte (64
        // + 2) * 4 = 264. Copying the bytes avoids reading an integer through a byte pointer, and
        // the mask below drops the fourth byte.
        std::memcpy(&value, pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4, 4);
        return value & 0xFFFFFFu;
    };
    // Each channel may fall a little short of 255, so slight rounding in the renderer does not
    // fail the test.
    const auto whiteish = [](uint32_t rgb) {
        return ((rgb >> 16) & 0xFF) >= 0xF0 && ((rgb >> 8) & 0xFF) >= 0xF0 && (rgb & 0xFF) >= 0xF0;
    };
    int white = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The window starts at the top left and spans the full width, so its lower edge alone
            // decides: rows 0 to 22 are inside.
            const bool inside = y < rect.bottom;
            if (!whiteish(screen(x, y)))
                continue;
            ASSERT_TRUE(inside) << "white at (" << x << ", " << y << ") below the window";
            // The picture is as wide as the window, hence the row length of 64. The check goes one
            // way only: white on the screen must be white in the picture, but a missing white
            // pixel is not reported here.
            EXPECT_EQ(picture[static_cast<size_t>(y) * 64 + x], 0xFFFFFFFFu)
                << "(" << x << ", " << y << ") is white on the screen only where the picture is";
            ++white;
        }
    }
    // Without a minimum, a screen with no text at all would pass the loop above.
    EXPECT_GT(white, 20) << "the name and the value in white";
}

TEST(MovieFrameFileNameTest, NumbersHaveAtLeastFourDigits) {
    EXPECT_EQ(MovieFrameFileName(".\\capture\\", 0), ".\\capture\\shot0000.bmp");
    EXPECT_EQ(MovieFrameFileName("c\\", 42), "c\\shot0042.bmp");
    // Four digits are a minimum and not a limit: 42 is padded to 0042, while 123456 keeps all six.
    EXPECT_EQ(MovieFrameFileName("", 123456), "shot123456.bmp");
}

class PlayMoviesTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // These changes to the global settings are undone by the base TearDown. Video must be on,
        // because PlayMovies does nothing otherwise.
        GetGameSettings().WorkPath = dir.Path().string() + "\\";
        GetGameSettings().CdRomPath = "cd\\";
        GetGameSettings().Video = 1;
    }
    CTempDir dir;
};

TEST_F(PlayMoviesTest, ListedNamesAreTrimmedAndPlayedInOrder) {
    // The file name's case differs from the one the other tests write, and the second section is
    // asked for in another case below, so both are found regardless of case. The blanks around the
    // equals sign and after the comma must not end up in the names.
    dir.WriteFile("Config/Movie.ini", "[Start]\nmovies = intro.bik, logo.bik\n[Credits fin]\nmovies=end.bik\n");
    EXPECT_EQ(ReadMovieList("Start"), (std::vector<std::string>{"intro.bik", "logo.bik"}));
    EXPECT_EQ(ReadMovieList("credits FIN"), std::vector<std::string>{"end.bik"});

    CLogCapture capture;
    PlayMovies("Start", true, true, true, true);
    // Neither file exists: each is tried in order and named in the log.
    EXPECT_EQ(capture.received,
              (std::vector<std::string>{"Movie \"cd\\Movies\\intro.bik\": the file cannot be read\n",
                                        "Movie \"cd\\Movies\\logo.bik\": the file cannot be read\n"}));
    // Quitting must be possible again after the movies, even when none of them could be played.
    EXPECT_TRUE(IsQuitAllowed());
}

TEST_F(PlayMoviesTest, MissingFileSectionOrKeyPlaysNothing) {
    CLogCapture capture;
    // Three ways to have no list: no file yet, a section without the movies key, and no such
    // section. A listed movie that cannot be read is logged, so an empty log shows that no name
    // was tried, not even the one under [Other].
    PlayMovies("Start", true, true, true, true);
    dir.WriteFile("config/movie.ini", "[Other]\nmovies=a.bik\n[Start]\nlist=b.bik\n");
    PlayMovies("Start", true, true, true, true);
    PlayMovies("Nowhere", true, true, true, true);
    EXPECT_TRUE(capture.received.empty());
}

TEST_F(PlayMoviesTest, VideoSwitchedOffPlaysNothing) {
    // The same kind of entry leaves a log line when video is on, so the silence here comes from
    // the setting.
    dir.WriteFile("config/movie.ini", "[Start]\nmovies=intro.bik\n");
    GetGameSettings().Video = 0;
    CLogCapture capture;
    PlayMovies("Start", true, true, true, true);
    EXPECT_TRUE(capture.received.empty());
}

TEST_F(WindowTest, MessageBoxAnswersAtOnceHeadless) {
    testing::internal::CaptureStderr();
    // No one can click, so the box answers OK although Cancel is offered too, and its caption and
    // text go to standard error instead.
    EXPECT_EQ(ShowMessageBox("Not enough free disk space", MB_OKCANCEL | MB_ICONEXCLAMATION), IDOK);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, GetAppState().caption + ": Not enough free disk space\n");
}

// A lock that cannot be made turns the check off; the log says so, naming the lock.
TEST(SingleInstanceCheckTest, AnUnusableLockIsLoggedAndTheGameRunsOn) {
    CScopedSettingsDir settings;
    const auto blocker = settings.WriteFile("blocker", "a file in the settings folder's place");
    // A plain file now stands where the settings folder is expected, so no lock file can be
    // created inside it.
    setenv("QV_SETTINGS_DIR", blocker.c_str(), 1);
    // Worked out after the variable has changed, so that it names the path the check is going to
    // try.
    const std::string lock = CSingleInstance::DefaultLockFile(GetAppState().windowClassName).string();

    CLogCapture console;
    ::testing::internal::CaptureStderr();
    const bool second = ActivateRunningInstance();
    const std::string errors = ::testing::internal::GetCapturedStderr();

    // False means that no running copy was found, so the start goes on. The failed lock must not
    // be mistaken for one held by another copy.
    EXPECT_FALSE(second);
    ASSERT_EQ(console.received.size(), 1u);
    EXPECT_NE(console.received[0].find('"' + lock + '"'), std::string::npos) << console.received[0];
    EXPECT_NE(console.received[0].find("will not be noticed"), std::string::npos) << console.received[0];
    EXPECT_NE(errors.find('"' + lock + '"'), std::string::npos) << errors;
}

} // namespace
