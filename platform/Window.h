#pragma once

// The game's one window and the main thread's message queue.
//
// The shell was written for a message-driven window: it takes one message at
// a time (an id, a wParam and an lParam), routes keys, characters and mouse
// input to the interface and reacts to activation, closing and the quit
// message. CWindow and the queue functions below give it exactly that on top
// of SDL: SDL events are translated into message records with the usual ids,
// virtual-key codes, PC scan codes and flag bits, and messages can also be
// posted by the game itself (the quit message, a deactivation).
//
// Only the main thread may create the window or touch the queue. The one
// exception is RequestWindowRaise, which is safe to call from a signal
// handler: the next pass of the queue restores and raises the window.
// Headless runs (SDL_VIDEODRIVER=offscreen) work the same way; no event then
// comes from a user, so only posted messages arrive.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Message ids.
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_SETCURSOR = 0x0020;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_DEADCHAR = 0x0103;
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
// Ids handed out by RegisterWindowMessage start here.
inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;

// Low word of a WM_ACTIVATE wParam; the high word is 1 while the window is minimised.
inline constexpr uint32_t WA_INACTIVE = 0;
inline constexpr uint32_t WA_ACTIVE = 1;
inline constexpr uint32_t WA_CLICKACTIVE = 2;

// WM_SYSCOMMAND codes (wParam & 0xFFF0).
inline constexpr uint32_t SC_MINIMIZE = 0xF020;
inline constexpr uint32_t SC_CLOSE = 0xF060;
inline constexpr uint32_t SC_NEXTWINDOW = 0xF040;
inline constexpr uint32_t SC_PREVWINDOW = 0xF050;
inline constexpr uint32_t SC_RESTORE = 0xF120;
inline constexpr uint32_t SC_TASKLIST = 0xF130;
inline constexpr uint32_t SC_SCREENSAVE = 0xF140;
inline constexpr uint32_t SC_MONITORPOWER = 0xF170;

// Key flags of mouse messages (wParam).
inline constexpr uint32_t MK_LBUTTON = 0x0001;
inline constexpr uint32_t MK_RBUTTON = 0x0002;
inline constexpr uint32_t MK_SHIFT = 0x0004;
inline constexpr uint32_t MK_CONTROL = 0x0008;
inline constexpr uint32_t MK_MBUTTON = 0x0010;

// One notch of the mouse wheel.
inline constexpr int32_t WHEEL_DELTA = 120;

// Virtual-key codes the shell looks at by name; letters and digits are their
// upper-case ASCII codes.
inline constexpr uint32_t VK_BACK = 0x08;
inline constexpr uint32_t VK_TAB = 0x09;
inline constexpr uint32_t VK_RETURN = 0x0D;
inline constexpr uint32_t VK_SHIFT = 0x10;
inline constexpr uint32_t VK_CONTROL = 0x11;
inline constexpr uint32_t VK_MENU = 0x12;
inline constexpr uint32_t VK_ESCAPE = 0x1B;
inline constexpr uint32_t VK_SPACE = 0x20;
inline constexpr uint32_t VK_F1 = 0x70;
inline constexpr uint32_t VK_F4 = 0x73;
inline constexpr uint32_t VK_F10 = 0x79;

// lParam bits of key messages: repeat count in bits 0-15, scan code in 16-23.
inline constexpr uint32_t kKeyExtendedBit = 1u << 24;
inline constexpr uint32_t kKeyAltBit = 1u << 29;
inline constexpr uint32_t kKeyPreviousStateBit = 1u << 30;
inline constexpr uint32_t kKeyTransitionBit = 1u << 31;

inline constexpr uint16_t LoWord(uint32_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}
inline constexpr uint16_t HiWord(uint32_t value) {
    return static_cast<uint16_t>(value >> 16);
}
inline constexpr uint32_t MakeLong(uint16_t low, uint16_t high) {
    return static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
}

// One message. The values are 32 bits wide, as the shell's bit arithmetic expects.
struct SMessage {
    uint32_t message = WM_NULL;
    uint32_t wParam = 0;
    int32_t lParam = 0;

    bool operator==(const SMessage&) const = default;
};

// Moves waiting SDL events into the queue and handles a pending raise
// request. Every queue function below does this first.
void PumpEvents();

// Looks at the next message; removes it when remove is set. False when none waits.
bool PeekMessage(SMessage& message, bool remove);
// Takes the next message, waiting as long as needed. False when it is the quit message.
bool GetMessage(SMessage& message);
// Waits up to the given milliseconds for a message; true when one waits.
bool WaitMessage(uint32_t timeoutMs);
// Appends a message to the queue.
void PostMessage(uint32_t message, uint32_t wParam, int32_t lParam);
// Appends the quit message carrying the exit code.
void PostQuitMessage(int32_t exitCode);
// Characters already arrive as WM_CHAR messages of their own; kept so that
// the loop keeps its usual shape. Answers false.
bool TranslateMessage(const SMessage& message);
// Forgets every waiting message (tests, shut-down).
void ClearMessageQueue();
// The same id for the same name for the whole run, from 0xC000 upward.
uint32_t RegisterWindowMessage(const std::string& name);

// Asks the main thread to restore and raise the window (another instance was
// started). Async-signal-safe.
void RequestWindowRaise();
// True once when a raise was requested since the last call.
bool ConsumeWindowRaiseRequest();

// The translation of one key, for the queue and for tests: virtual-key code
// and the lParam of its key message.
struct SKeyTranslation {
    uint32_t virtualKey = 0;
    uint32_t scanCode = 0;
    bool extended = false;
};
// From an SDL scan code (USB usage id); a zero virtual key for keys the game does not know.
SKeyTranslation TranslateScanCode(int32_t sdlScanCode);
// lParam of a key message: repeat count 1, scan code, extended and Alt bits,
// previous-state and transition bits as key messages carry them.
int32_t MakeKeyLParam(const SKeyTranslation& key, bool down, bool repeat, bool altDown);
// The messages of one key event: WM_KEYDOWN/UP, or WM_SYSKEYDOWN/UP while Alt
// (without Ctrl, which makes it AltGr) is held and for F10, followed on a
// press by WM_CHAR for Backspace, Tab, Return and Escape, whose characters
// text input leaves out. keyCode is SDL's layout key code: letters follow the
// keyboard layout. Nothing for keys the game does not know.
std::vector<SMessage> TranslateKeyEvent(int32_t sdlScanCode, int32_t keyCode, bool down, bool repeat, bool altDown,
                                        bool ctrlDown);
// The characters of UTF-8 text input that have a single-byte form (code points
// up to 0xFF), in order; longer, overlong and broken sequences are left out.
std::vector<uint32_t> DecodeCharacters(std::string_view text);

// Where a picture of one size is shown in an area of another: scaled by the
// same factor both ways as large as fits, centred, with black bars where the
// aspects differ. A picture or area without pixels is shown as the area.
struct SPictureFrame {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const SPictureFrame&) const = default;
};
SPictureFrame FitPicture(int32_t pictureWidth, int32_t pictureHeight, int32_t areaWidth, int32_t areaHeight);

// The desktop's size for headless runs, which have no desktop of their own
// (the offscreen driver reports a fixed one); 0 x 0 goes back to that.
void SetHeadlessDesktopSize(int32_t width, int32_t height);

// The one game window: a borderless pop-up at (0, 0) that carries an OpenGL
// context (see the OpenGL graphics device). Owned by the shell for the whole run; it never
// posts or handles messages itself, the queue does.
class CWindow {
public:
    CWindow() = default;
    ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // Initialises SDL video when needed and creates the hidden window. False
    // (and the reason in GetLastError) when either fails. A window meant for
    // full screen is made at the desktop's size at once: a drawing surface
    // keeps the size it was made with on some displays, and an X server
    // without a window manager never resizes a window for full screen.
    bool Create(const std::string& caption, int32_t width, int32_t height, bool fullScreen = false);
    void Destroy();
    bool IsCreated() const { return handle != nullptr; }

    void Show(bool show);
    // Full-screen at the desktop's mode (the window covers the desktop), or
    // back to a window of the picture's size.
    bool SetFullScreen(bool fullScreen);
    bool IsFullScreen() const { return fullScreenAsked; }
    // The desktop's size (see SetHeadlessDesktopSize); false when unknown.
    static bool GetDesktopSize(int32_t& width, int32_t& height);
    void Minimise();
    void Restore();
    bool IsMinimised() const;
    // Restores when minimised and brings the window to the front.
    void Raise();
    void GetSize(int32_t& width, int32_t& height) const;
    // The size of the picture the game draws into the window (the display
    // mode's), set by the graphics device. Where the window's size differs
    // (full screen on a desktop of another size) the picture is shown in the
    // window's FitPicture frame, so mouse positions are handed on in the
    // picture's pixels. Until it is set, or after 0 x 0, they stay in the window's.
    void SetPictureSize(int32_t width, int32_t height);
    // A position in the window in the picture's pixels; a point on a bar
    // beside the picture counts as the nearest edge pixel.
    void WindowToPicture(int32_t& x, int32_t& y) const;
    // A picture pixel's position in the window (the middle of its area there).
    void PictureToWindow(int32_t& x, int32_t& y) const;
    // Where the picture lies in the window, in window pixels.
    SPictureFrame GetPictureFrame() const;

    // The system mouse cursor over the window (the game draws its own).
    static void ShowCursor(bool show);
    static bool IsCursorShown();

    const std::string& GetLastError() const { return lastError; }

    // The SDL window, for the other platform files only.
    void* GetNativeHandle() const { return handle; }

private:
    // The frame of a picture shown scaled or moved; none while the picture is
    // unset or shown as it is, where window and picture pixels are the same.
    std::optional<SPictureFrame> ScaledPictureFrame() const;

    void* handle = nullptr;
    bool ownsVideo = false;
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    bool fullScreenAsked = false;
    std::string lastError;
};

// ---- The mouse device's view of the mouse ----
// The relative motion the queue's motion events carried since the last take.
// In relative mode that is the device's own motion, which goes on past the
// screen's edges; where relative mode is refused (offscreen, some desktops)
// it is the difference of the absolute positions.
struct SMouseMotion {
    int32_t x = 0;
    int32_t y = 0;
    // Wheel notches times WHEEL_DELTA, away from the user positive.
    int32_t wheel = 0;
};
// Takes the motion summed so far and starts a new sum. Any thread.
SMouseMotion TakeMouseMotion();
// The buttons held as the queue last saw them: bit 0 left, 1 right, 2 middle,
// 3 and 4 the side buttons. Any thread.
uint32_t GetMouseButtons();
// The mouse position as the queue last saw it, in the game picture's pixels;
// the picture's middle before any mouse event (see SetPictureSize). Any thread.
void GetCursorPos(int32_t& x, int32_t& y);
// Puts the system cursor at a position in the game picture's pixels (after a
// drag that held the drawn cursor in place) without counting the jump as
// motion. Main thread.
void SetCursorPos(int32_t x, int32_t y);
// Asks for relative mouse mode (on) or gives it back (off); true when the
// mode is now what was asked. Relative mode follows the device's own motion
// and leaves out where an absolute pointer (a tablet, a remote desktop,
// automation) puts the system cursor: it is for a full-screen window, which
// has the pointer to itself. Main thread.
bool SetRelativeMouseMode(bool on);
// Whether the mode is on, and whether it was last asked for (granted or not).
bool IsRelativeMouseMode();
bool IsRelativeMouseModeAsked();
// Pushes a mouse motion event (absolute position and its relative part) or a
// button event (1 left, 2 middle, 3 right) into SDL's event queue, as a
// device would; false without SDL video. For tests of the input code.
bool PushMouseMotionEvent(int32_t x, int32_t y, int32_t xrel, int32_t yrel);
bool PushMouseButtonEvent(uint8_t button, bool down, int32_t x, int32_t y);
// Pushes a key event for the PC key of that 9-bit scan code (plus 256 for the
// extended keys), or typed text as a keyboard layout delivers it; false
// without SDL video or for a key the table does not know.
bool PushKeyEvent(uint32_t scanCode, bool down);
bool PushTextEvent(const std::string& text);

// The system's name of a PC key by its 9-bit scan code (plus 256 for the
// extended keys); empty for a key the table does not know.
std::string GetKeyNameText(uint32_t scanCode);

// The window the queue raises on request and message boxes are owned by; set by CWindow::Create.
CWindow* GetMainWindow();

} // namespace platform
