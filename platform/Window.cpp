/*
 * Turns SDL window, key, text and mouse events into Windows-style messages and keeps them in one
 * queue that the program reads with PeekMessage, WaitMessage or GetMessage. PumpEvents drains SDL,
 * and TranslateEvent both queues messages and updates the atomic mouse state that the polling
 * functions read. The window registered by CWindow::Create maps between window pixels and picture
 * pixels, so positions in messages and in the cursor state are picture pixels. SDL is touched for
 * the most part only while its video subsystem runs. The Push functions feed made-up events into
 * SDL, so they take the same path as real ones.
 */
#include "platform/Window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <optional>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

namespace platform {

namespace {

// The message queue, built on first use so that it exists whichever code asks first. It has no
// lock, unlike the atomic mouse state below, so code that pumps, posts or reads messages belongs
// on one thread.
std::deque<SMessage>& Queue() {
    static std::deque<SMessage> queue;
    return queue;
}

// Answers a reference, so that Create and Destroy can assign through it. It is null before the
// first successful Create and after the registered window is destroyed; users have to test it.
CWindow*& MainWindow() {
    static CWindow* window = nullptr;
    return window;
}

// Lock-free, so the signal handler may set it.
std::atomic<bool> raiseRequested{false};
// A signal handler may touch an atomic only if it takes no lock, so a platform without a lock-free
// bool must fail to build.
static_assert(std::atomic<bool>::is_always_lock_free);

// Scan code and extended bit of the last key pressed, for the lParam of the characters it gives.
SKeyTranslation lastKeyDown;

// One key in its three numberings. The table is searched from the top, so where two rows share a
// scan code and extended bit, the first one answers: 0x2B finds the backslash row, not the non-US
// hash row.
struct SKeyRow {
    int32_t sdl;
    // Letters hold the code of their US position; TranslateKeyEvent replaces it when the keyboard
    // layout puts another letter there.
    uint32_t vk;
    uint32_t scan;
    // Tells apart keys that share a scan code: 0x47 is Home when extended and keypad 7 when not.
    bool extended;
};

// Keys by SDL scan code (USB usage id) with their virtual-key code and PC scan code.
constexpr SKeyRow kKeyRows[] = {
    {SDL_SCANCODE_A, 'A', 0x1E, false},
    {SDL_SCANCODE_B, 'B', 0x30, false},
    {SDL_SCANCODE_C, 'C', 0x2E, false},
    {SDL_SCANCODE_D, 'D', 0x20, false},
    {SDL_SCANCODE_E, 'E', 0x12, false},
    {SDL_SCANCODE_F, 'F', 0x21, false},
    {SDL_SCANCODE_G, 'G', 0x22, false},
    {SDL_SCANCODE_H, 'H', 0x23, false},
    {SDL_SCANCODE_I, 'I', 0x17, false},
    {SDL_SCANCODE_J, 'J', 0x24, false},
    {SDL_SCANCODE_K, 'K', 0x25, false},
    {SDL_SCANCODE_L, 'L', 0x26, false},
    {SDL_SCANCODE_M, 'M', 0x32, false},
    {SDL_SCANCODE_N, 'N', 0x31, false},
    {SDL_SCANCODE_O, 'O', 0x18, false},
    {SDL_SCANCODE_P, 'P', 0x19, false},
    {SDL_SCANCODE_Q, 'Q', 0x10, false},
    {SDL_SCANCODE_R, 'R', 0x13, false},
    {SDL_SCANCODE_S, 'S', 0x1F, false},
    {SDL_SCANCODE_T, 'T', 0x14, false},
    {SDL_SCANCODE_U, 'U', 0x16, false},
    {SDL_SCANCODE_V, 'V', 0x2F, false},
    {SDL_SCANCODE_W, 'W', 0x11, false},
    {SDL_SCANCODE_X, 'X', 0x2D, false},
    {SDL_SCANCODE_Y, 'Y', 0x15, false},
    {SDL_SCANCODE_Z, 'Z', 0x2C, false},
    {SDL_SCANCODE_1, '1', 0x02, false},
    {SDL_SCANCODE_2, '2', 0x03, false},
    {SDL_SCANCODE_3, '3', 0x04, false},
    {SDL_SCANCODE_4, '4', 0x05, false},
    {SDL_SCANCODE_5, '5', 0x06, false},
    {SDL_SCANCODE_6, '6', 0x07, false},
    {SDL_SCANCODE_7, '7', 0x08, false},
    {SDL_SCANCODE_8, '8', 0x09, false},
    {SDL_SCANCODE_9, '9', 0x0A, false},
    {SDL_SCANCODE_0, '0', 0x0B, false},
    {SDL_SCANCODE_RETURN, 0x0D, 0x1C, false},
    {SDL_SCANCODE_ESCAPE, 0x1B, 0x01, false},
    {SDL_SCANCODE_BACKSPACE, 0x08, 0x0E, false},
    {SDL_SCANCODE_TAB, 0x09, 0x0F, false},
    {SDL_SCANCODE_SPACE, 0x20, 0x39, false},
    {SDL_SCANCODE_MINUS, 0xBD, 0x0C, false},
    {SDL_SCANCODE_EQUALS, 0xBB, 0x0D, false},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD, 0x1B, false},
    {SDL_SCANCODE_BACKSLASH, 0xDC, 0x2B, false},
    {SDL_SCANCODE_NONUSHASH, 0xDC, 0x2B, false},
    {SDL_SCANCODE_SEMICOLON, 0xBA, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, 0xDE, 0x28, false},
    {SDL_SCANCODE_GRAVE, 0xC0, 0x29, false},
    {SDL_SCANCODE_COMMA, 0xBC, 0x33, false},
    {SDL_SCANCODE_PERIOD, 0xBE, 0x34, false},
    {SDL_SCANCODE_SLASH, 0xBF, 0x35, false},
    {SDL_SCANCODE_CAPSLOCK, 0x14, 0x3A, false},
    {SDL_SCANCODE_F1, 0x70, 0x3B, false},
    {SDL_SCANCODE_F2, 0x71, 0x3C, false},
    {SDL_SCANCODE_F3, 0x72, 0x3D, false},
    {SDL_SCANCODE_F4, 0x73, 0x3E, false},
    {SDL_SCANCODE_F5, 0x74, 0x3F, false},
    {SDL_SCANCODE_F6, 0x75, 0x40, false},
    {SDL_SCANCODE_F7, 0x76, 0x41, false},
    {SDL_SCANCODE_F8, 0x77, 0x42, false},
    {SDL_SCANCODE_F9, 0x78, 0x43, false},
    {SDL_SCANCODE_F10, 0x79, 0x44, false},
    {SDL_SCANCODE_F11, 0x7A, 0x57, false},
    {SDL_SCANCODE_F12, 0x7B, 0x58, false},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C, 0x37, true},
    {SDL_SCANCODE_SCROLLLOCK, 0x91, 0x46, false},
    {SDL_SCANCODE_PAUSE, 0x13, 0x45, false},
    {SDL_SCANCODE_INSERT, 0x2D, 0x52, true},
    {SDL_SCANCODE_HOME, 0x24, 0x47, true},
    {SDL_SCANCODE_PAGEUP, 0x21, 0x49, true},
    {SDL_SCANCODE_DELETE, 0x2E, 0x53, true},
    {SDL_SCANCODE_END, 0x23, 0x4F, true},
    {SDL_SCANCODE_PAGEDOWN, 0x22, 0x51, true},
    {SDL_SCANCODE_RIGHT, 0x27, 0x4D, true},
    {SDL_SCANCODE_LEFT, 0x25, 0x4B, true},
    {SDL_SCANCODE_DOWN, 0x28, 0x50, true},
    {SDL_SCANCODE_UP, 0x26, 0x48, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, 0x45, true},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F, 0x35, true},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A, 0x37, false},
    {SDL_SCANCODE_KP_MINUS, 0x6D, 0x4A, false},
    {SDL_SCANCODE_KP_PLUS, 0x6B, 0x4E, false},
    {SDL_SCANCODE_KP_ENTER, 0x0D, 0x1C, true},
    {SDL_SCANCODE_KP_1, 0x61, 0x4F, false},
    {SDL_SCANCODE_KP_2, 0x62, 0x50, false},
    {SDL_SCANCODE_KP_3, 0x63, 0x51, false},
    {SDL_SCANCODE_KP_4, 0x64, 0x4B, false},
    {SDL_SCANCODE_KP_5, 0x65, 0x4C, false},
    {SDL_SCANCODE_KP_6, 0x66, 0x4D, false},
    {SDL_SCANCODE_KP_7, 0x67, 0x47, false},
    {SDL_SCANCODE_KP_8, 0x68, 0x48, false},
    {SDL_SCANCODE_KP_9, 0x69, 0x49, false},
    {SDL_SCANCODE_KP_0, 0x60, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, 0x6E, 0x53, false},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, 0x56, false},
    {SDL_SCANCODE_APPLICATION, 0x5D, 0x5D, true},
    {SDL_SCANCODE_LCTRL, 0x11, 0x1D, false},
    {SDL_SCANCODE_LSHIFT, 0x10, 0x2A, false},
    {SDL_SCANCODE_LALT, 0x12, 0x38, false},
    {SDL_SCANCODE_LGUI, 0x5B, 0x5B, true},
    {SDL_SCANCODE_RCTRL, 0x11, 0x1D, true},
    {SDL_SCANCODE_RSHIFT, 0x10, 0x36, false},
    {SDL_SCANCODE_RALT, 0x12, 0x38, true},
    {SDL_SCANCODE_RGUI, 0x5C, 0x5C, true},
};

// The mouse as the queue sees it, for the mouse device on any thread.
std::atomic<int32_t> motionX{0};
std::atomic<int32_t> motionY{0};
// Summed in units of WHEEL_DELTA, not in notches, until TakeMouseMotion empties it.
std::atomic<int32_t> motionWheel{0};
// Buttons held now, one bit each as ButtonBit numbers them, which is not SDL's own order.
std::atomic<uint32_t> mouseButtons{0};
// Cursor position in picture pixels, as NoteCursor converts it or SetCursorPos is given it.
std::atomic<int32_t> cursorX{0};
std::atomic<int32_t> cursorY{0};
// Whether SDL really granted relative mode; NoteMotion picks its source of differences by this.
std::atomic<bool> relativeMode{false};
// What the last SetRelativeMouseMode call wanted. It differs from relativeMode when SDL refused or
// video was not running.
std::atomic<bool> relativeModeAsked{false};
// The last absolute position in window pixels, for the differences without
// relative mode; none before the first motion.
bool hasLastMotion = false;
int32_t lastMotionX = 0;
int32_t lastMotionY = 0;

// The desktop size headless runs report; 0 x 0 when none was set.
std::atomic<int32_t> headlessDesktopWidth{0};
std::atomic<int32_t> headlessDesktopHeight{0};

// Gives left, right, middle, X1 and X2 the bits 0 to 4. An unknown button gives 0, which leaves
// mouseButtons unchanged both when it is or-ed in and when its complement is and-ed.
uint32_t ButtonBit(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 1u << 0;
    case SDL_BUTTON_RIGHT:
        return 1u << 1;
    case SDL_BUTTON_MIDDLE:
        return 1u << 2;
    case SDL_BUTTON_X1:
        return 1u << 3;
    case SDL_BUTTON_X2:
        return 1u << 4;
    default:
        return 0;
    }
}

// Takes window pixels; WindowToPicture changes the local copies in place. With no main window the
// position is stored as it came.
void NoteCursor(int32_t x, int32_t y) {
    if (const CWindow* window = MainWindow())
        window->WindowToPicture(x, y);
    cursorX.store(x);
    cursorY.store(y);
}

// Adds one motion event to the sums that TakeMouseMotion collects. Relative mode uses SDL's own
// differences; otherwise they are taken from the last absolute position, so a move from x 100 to x
// 130 adds 30.
void NoteMotion(const SDL_MouseMotionEvent& motion) {
    int32_t dx = motion.xrel;
    int32_t dy = motion.yrel;
    if (!relativeMode.load()) {
        // The first motion after start or after a mode change has nothing to be compared with and
        // counts as 0, which avoids a jump.
        dx = hasLastMotion ? motion.x - lastMotionX : 0;
        dy = hasLastMotion ? motion.y - lastMotionY : 0;
    }
    // Kept up to date in relative mode too; SetRelativeMouseMode clears the flag when the mode
    // changes.
    hasLastMotion = true;
    lastMotionX = motion.x;
    lastMotionY = motion.y;
    motionX.fetch_add(dx);
    motionY.fetch_add(dy);
    NoteCursor(motion.x, motion.y);
}

bool IsHeadlessDriver() {
    // Once video runs, the driver in use decides. Before that only the environment variable can
    // tell which one is wanted, and it may be unset, hence the null test.
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : SDL_getenv("SDL_VIDEODRIVER");
    return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

void Post(uint32_t message, uint32_t wParam, int32_t lParam) {
    Queue().push_back({message, wParam, lParam});
}

// Builds the MK_ flags of a mouse message. The buttons come from the caller, but Shift and Ctrl
// are read from SDL at the time of translation, not stored with the event.
uint32_t MouseKeyFlags(uint32_t buttons) {
    uint32_t flags = 0;
    if (buttons & SDL_BUTTON_LMASK)
        flags |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK)
        flags |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK)
        flags |= MK_MBUTTON;
    const SDL_Keymod mods = SDL_GetModState();
    if (mods & KMOD_SHIFT)
        flags |= MK_SHIFT;
    if (mods & KMOD_CTRL)
        flags |= MK_CONTROL;
    return flags;
}

// A mouse position of the window as a message carries it, in the game picture's pixels.
int32_t PointLParam(int32_t x, int32_t y) {
    if (const CWindow* window = MainWindow())
        window->WindowToPicture(x, y);
    // x goes into the low word and y into the high word. Each is cut to 16 bits, so a negative
    // value is kept as its two's complement.
    return static_cast<int32_t>(MakeLong(static_cast<uint16_t>(x), static_cast<uint16_t>(y)));
}

// Queues one WM_CHAR for each character that DecodeCharacters can give. Text events carry no key,
// so the lParam is made from the last key pressed, and several characters of one event share it.
void PostCharacters(const char* text) {
    const int32_t lParam = MakeKeyLParam(lastKeyDown, true, false, false);
    for (uint32_t code : DecodeCharacters(text))
        Post(WM_CHAR, code, lParam);
}

void TranslateKey(const SDL_KeyboardEvent& key) {
    const SDL_Keymod mods = SDL_GetModState();
    const bool down = key.type == SDL_KEYDOWN;
    for (const SMessage& message : TranslateKeyEvent(key.keysym.scancode, key.keysym.sym, down, key.repeat != 0,
                                                     (mods & KMOD_ALT) != 0, (mods & KMOD_CTRL) != 0))
        Queue().push_back(message);
    // SDL sends the text of a key after its key-down event, so PostCharacters finds the right key
    // here. Releases must not overwrite it, since text belongs to a press.
    if (down)
        lastKeyDown = TranslateScanCode(key.keysym.scancode);
}

// Window events become WM_ACTIVATE, WM_PAINT or WM_CLOSE; the others are dropped. Closing only
// queues a message: the window stays until the program destroys it.
void TranslateWindowEvent(const SDL_WindowEvent& event) {
    CWindow* window = MainWindow();
    switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        Post(WM_ACTIVATE, WA_ACTIVE, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // The low word says inactive and the high word is 1 when the window is minimised, so the
        // receiver can tell a lost focus from a minimised window.
        Post(WM_ACTIVATE, MakeLong(WA_INACTIVE, window != nullptr && window->IsMinimised() ? 1 : 0), 0);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        Post(WM_ACTIVATE, MakeLong(WA_INACTIVE, 1), 0);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        Post(WM_PAINT, 0, 0);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        Post(WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

// Turns one SDL event into queued messages and updates the polled mouse state on the way. An event
// may give no message, so callers must look at the queue and not assume that an event filled it.
void TranslateEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: // an interrupt or termination signal
        Post(WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(event.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKey(event.key);
        break;
    case SDL_TEXTINPUT:
        PostCharacters(event.text.text);
        break;
    case SDL_MOUSEMOTION:
        // The polled state is updated before the message is queued, so whoever handles the
        // WM_MOUSEMOVE already finds the new position in GetCursorPos.
        NoteMotion(event.motion);
        Post(WM_MOUSEMOVE, MouseKeyFlags(event.motion.state), PointLParam(event.motion.x, event.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // Five buttons are tracked in mouseButtons, but only left and right give messages; for the
        // others the message stays 0 and is not posted.
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        if (down)
            mouseButtons.fetch_or(ButtonBit(event.button.button));
        else
            mouseButtons.fetch_and(~ButtonBit(event.button.button));
        NoteCursor(event.button.x, event.button.y);
        // Every second click of a series is a double click.
        const bool doubleClick = down && event.button.clicks >= 2 && event.button.clicks % 2 == 0;
        uint32_t message = 0;
        if (event.button.button == SDL_BUTTON_LEFT)
            message = doubleClick ? WM_LBUTTONDBLCLK : (down ? WM_LBUTTONDOWN : WM_LBUTTONUP);
        else if (event.button.button == SDL_BUTTON_RIGHT)
            message = doubleClick ? WM_RBUTTONDBLCLK : (down ? WM_RBUTTONDOWN : WM_RBUTTONUP);
        if (message != 0)
            Post(message, MouseKeyFlags(SDL_GetMouseState(nullptr, nullptr)),
                 PointLParam(event.button.x, event.button.y));
        break;
    }
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports the opposite sign, so it is turned back to make both settings
        // scroll alike. Purely sideways scrolling has y 0 and ends here.
        int32_t notches = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            notches = -notches;
        if (notches == 0)
            break;
        motionWheel.fetch_add(notches * WHEEL_DELTA);
        int x = 0;
        int y = 0;
        const uint32_t buttons = SDL_GetMouseState(&x, &y);
        // The signed rotation travels in the high word of wParam. With a WHEEL_DELTA of 120, one
        // notch down is -120 and is stored as 0xFF88, which the receiver has to read as a signed
        // 16-bit value.
        const auto rotation = static_cast<uint16_t>(static_cast<int16_t>(notches * WHEEL_DELTA));
        Post(WM_MOUSEWHEEL, MakeLong(static_cast<uint16_t>(MouseKeyFlags(buttons)), rotation), PointLParam(x, y));
        break;
    }
    default:
        break;
    }
}

} // namespace

// Places the picture in the area as large as its aspect allows, centred, with bars on the sides
// left over. A 640 x 480 picture in 1920 x 1080 gives a frame of 1440 x 1080 at x 240, y 0. With a
// size of 0 or less on either side the frame is the whole area, negative sizes counted as 0.
SPictureFrame FitPicture(int32_t pictureWidth, int32_t pictureHeight, int32_t areaWidth, int32_t areaHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return {0, 0, std::max(areaWidth, 0), std::max(areaHeight, 0)};
    // The side that fills first decides the scale; the other is scaled alike
    // and rounded, so a picture of the area's aspect fills it exactly.
    const int64_t acrossWide = int64_t{areaWidth} * pictureHeight;
    const int64_t acrossTall = int64_t{areaHeight} * pictureWidth;
    SPictureFrame frame;
    // Compares areaWidth / pictureWidth with areaHeight / pictureHeight without dividing. In the
    // example 1920 * 480 = 921600 is more than 1080 * 640 = 691200, so the height fills first and
    // the width is (691200 + 240) / 480 = 1440.
    if (acrossWide <= acrossTall) {
        frame.width = areaWidth;
        frame.height = static_cast<int32_t>((acrossWide + pictureWidth / 2) / pictureWidth);
    } else {
        frame.height = areaHeight;
        frame.width = static_cast<int32_t>((acrossTall + pictureHeight / 2) / pictureHeight);
    }
    // A very flat picture can round to nothing: 1000 x 1 in 100 x 100 gives a height of (100 +
    // 500) / 1000 = 0. The clamp keeps at least one pixel, so that the mapping functions never
    // divide by a frame size of 0 here.
    frame.width = std::clamp(frame.width, 1, areaWidth);
    frame.height = std::clamp(frame.height, 1, areaHeight);
    frame.x = (areaWidth - frame.width) / 2;
    frame.y = (areaHeight - frame.height) / 2;
    return frame;
}

// Both sides must be positive, or both are stored as 0. That is why the readers test only the
// width to learn whether a size was set.
void SetHeadlessDesktopSize(int32_t width, int32_t height) {
    const bool valid = width > 0 && height > 0;
    headlessDesktopWidth.store(valid ? width : 0);
    headlessDesktopHeight.store(valid ? height : 0);
}

// Reads and zeroes each sum in one atomic step, so motion added meanwhile by the pumping thread is
// kept for the next call and none is reported twice.
SMouseMotion TakeMouseMotion() {
    return {motionX.exchange(0), motionY.exchange(0), motionWheel.exchange(0)};
}

uint32_t GetMouseButtons() {
    return mouseButtons.load();
}

// Answers the last position noted, in picture pixels. It does not pump, so it changes only as
// events are translated or SetCursorPos is called.
void GetCursorPos(int32_t& x, int32_t& y) {
    x = cursorX.load();
    y = cursorY.load();
}

// Takes picture pixels. The new position is stored even when there is no window to move the real
// cursor in, so GetCursorPos agrees with it at once.
void SetCursorPos(int32_t x, int32_t y) {
    cursorX.store(x);
    cursorY.store(y);
    const CWindow* window = MainWindow();
    if (!SDL_WasInit(SDL_INIT_VIDEO) || window == nullptr || window->GetNativeHandle() == nullptr)
        return;
    int32_t windowX = x;
    int32_t windowY = y;
    window->PictureToWindow(windowX, windowY);
    // The warp's own motion event then differs by nothing.
    hasLastMotion = true;
    // Window pixels, because NoteMotion compares them with the raw event position before any
    // conversion.
    lastMotionX = windowX;
    lastMotionY = windowY;
    SDL_WarpMouseInWindow(static_cast<SDL_Window*>(window->GetNativeHandle()), windowX, windowY);
}

// Answers whether the wish was met. Switching off counts as met in any case, while switching on
// without video fails. After a refusal the mouse still works, as NoteMotion then goes on with
// absolute differences.
bool SetRelativeMouseMode(bool on) {
    relativeModeAsked.store(on);
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        relativeMode.store(false);
        return !on;
    }
    const bool granted = SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
    relativeMode.store(on && granted);
    // The next absolute difference starts from the next event.
    hasLastMotion = false;
    return granted || !on;
}

bool IsRelativeMouseMode() {
    return relativeMode.load();
}

bool IsRelativeMouseModeAsked() {
    return relativeModeAsked.load();
}

// Queues a motion in SDL, with x and y in window pixels. It takes effect when PumpEvents
// translates it; xrel and yrel count only in relative mode, otherwise the difference from the last
// position is used.
bool PushMouseMotionEvent(int32_t x, int32_t y, int32_t xrel, int32_t yrel) {
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.timestamp = SDL_GetTicks();
    event.motion.state = SDL_GetMouseState(nullptr, nullptr);
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = xrel;
    event.motion.yrel = yrel;
    // SDL answers 1 when the event was queued, 0 when a filter dropped it and a negative value on
    // error; only the first is a success.
    return SDL_PushEvent(&event) == 1;
}

// The button is an SDL button number, not a bit of GetMouseButtons.
bool PushMouseButtonEvent(uint8_t button, bool down, int32_t x, int32_t y) {
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.timestamp = SDL_GetTicks();
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // One click per event, so two quick pushed presses give two WM_LBUTTONDOWN and no double
    // click.
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    return SDL_PushEvent(&event) == 1;
}

// Takes a PC scan code in the low byte, with 0x100 or more marking an extended key: 0x1D is the
// left Ctrl and 0x11D the right one. A code that has no row in the table pushes nothing and
// answers false.
bool PushKeyEvent(uint32_t scanCode, bool down) {
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    const bool extended = scanCode >= 0x100;
    for (const SKeyRow& row : kKeyRows) {
        if (row.scan != (scanCode & 0xFF) || row.extended != extended)
            continue;
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.timestamp = SDL_GetTicks();
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = static_cast<SDL_Scancode>(row.sdl);
        // The key code follows the current keyboard layout, so TranslateKeyEvent sees the letter
        // that a real press at this position would give.
        event.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(row.sdl));
        return SDL_PushEvent(&event) == 1;
    }
    return false;
}

bool PushTextEvent(const std::string& text) {
    // The event holds its text in a fixed array. A text as long as the array would leave no room
    // for the terminating zero, so it is refused rather than cut.
    if (!SDL_WasInit(SDL_INIT_VIDEO) || text.size() >= sizeof(SDL_TextInputEvent::text))
        return false;
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.timestamp = SDL_GetTicks();
    text.copy(event.text.text, text.size());
    return SDL_PushEvent(&event) == 1;
}

// Uses the same scan code form as PushKeyEvent. The name belongs to the key's position, not to the
// layout, and an unknown code gives an empty string.
std::string GetKeyNameText(uint32_t scanCode) {
    const bool extended = scanCode >= 0x100;
    for (const SKeyRow& row : kKeyRows)
        if (row.scan == (scanCode & 0xFF) && row.extended == extended)
            return SDL_GetScancodeName(static_cast<SDL_Scancode>(row.sdl));
    return {};
}

// Looks a key up by its SDL scan code. A key without a row gives a default translation, which
// TranslateKeyEvent recognises by its virtual key of 0.
SKeyTranslation TranslateScanCode(int32_t sdlScanCode) {
    for (const SKeyRow& row : kKeyRows)
        if (row.sdl == sdlScanCode)
            return {row.vk, row.scan, row.extended};
    return {};
}

// Packs a repeat count of 1 into the low word, the scan code into bits 16 to 23 and the flags
// above. A fresh press of A, scan code 0x1E, gives 0x001E0001.
int32_t MakeKeyLParam(const SKeyTranslation& key, bool down, bool repeat, bool altDown) {
    uint32_t value = 1 | ((key.scanCode & 0xFF) << 16);
    if (key.extended)
        value |= kKeyExtendedBit;
    if (altDown)
        value |= kKeyAltBit;
    // This bit says the key was down before the message, which is true of a repeat and of any
    // release.
    if (!down || repeat)
        value |= kKeyPreviousStateBit;
    if (!down)
        value |= kKeyTransitionBit;
    return static_cast<int32_t>(value);
}

// Works only from its arguments and leaves the queue to TranslateKey. Gives no message for an
// unknown key, otherwise one key message, followed by a WM_CHAR for the few control keys below.
std::vector<SMessage> TranslateKeyEvent(int32_t sdlScanCode, int32_t keyCode, bool down, bool repeat, bool altDown,
                                        bool ctrlDown) {
    std::vector<SMessage> messages;
    SKeyTranslation translation = TranslateScanCode(sdlScanCode);
    if (translation.virtualKey == 0)
        return messages;
    // Letters follow the layout: on a French keyboard the key at the US Q position reports 'a', so
    // the virtual key becomes 'A' while the scan code stays 0x10. Other keys keep the code of
    // their position.
    if (keyCode >= 'a' && keyCode <= 'z')
        translation.virtualKey = static_cast<uint32_t>('A' + (keyCode - 'a'));
    // Pressing Alt itself counts as held, as the system sees it.
    const bool alt = altDown || (down && translation.virtualKey == VK_MENU);
    // Ctrl with Alt is an ordinary key, as AltGr often arrives that way. F10 is a system key even
    // alone, but the lParam below gets the Alt bit only if Alt is held.
    const bool system = (alt && !ctrlDown) || translation.virtualKey == VK_F10;
    const uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    messages.push_back({message, translation.virtualKey, MakeKeyLParam(translation, down, repeat, system && alt)});
    const uint32_t vk = translation.virtualKey;
    // SDL sends no text event for these four keys, so their character is made here. Other
    // characters come through PostCharacters; adding a printable key here would give it twice.
    if (down && !system && (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE))
        messages.push_back({WM_CHAR, vk, MakeKeyLParam(translation, true, repeat, false)});
    return messages;
}

// Turns UTF-8 into character codes from 0 to 0xFF and drops what lies above. The bytes C3 A9 give
// (3 << 6) | 0x29 = 0xE9, while the three bytes E2 82 AC give nothing.
std::vector<uint32_t> DecodeCharacters(std::string_view text) {
    std::vector<uint32_t> codes;
    // Past the end it answers 0, which is no continuation byte, so a lead byte cut off at the end
    // is skipped without reading beyond the text.
    const auto byteAt = [&text](size_t index) {
        return index < text.size() ? static_cast<uint8_t>(text[index]) : uint8_t{0};
    };
    for (size_t i = 0; i < text.size();) {
        const uint8_t lead = byteAt(i);
        if (lead < 0x80) {
            codes.push_back(lead);
            ++i;
            continue;
        }
        // Two-byte forms of 0x80..0xFF: lead 0xC2 or 0xC3 (0xC0 and 0xC1 would be overlong).
        if ((lead == 0xC2 || lead == 0xC3) && (byteAt(i + 1) & 0xC0) == 0x80) {
            codes.push_back(((lead & 0x1Fu) << 6) | (byteAt(i + 1) & 0x3Fu));
            i += 2;
            continue;
        }
        // Anything else: skip the lead byte and its continuation bytes.
        ++i;
        while (i < text.size() && (byteAt(i) & 0xC0) == 0x80)
            ++i;
    }
    return codes;
}

// The raise request is served here because SDL must not be called from a signal handler. The
// request is consumed first, so one that arrives while there is no window is dropped and not kept
// for a later one.
void PumpEvents() {
    if (ConsumeWindowRaiseRequest() && MainWindow() != nullptr)
        MainWindow()->Raise();
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0)
        TranslateEvent(event);
}

// Never waits. With `remove` false the message stays at the front and the next call gives it
// again; when the queue is empty, `message` is left as it was.
bool PeekMessage(SMessage& message, bool remove) {
    PumpEvents();
    if (Queue().empty())
        return false;
    message = Queue().front();
    if (remove)
        Queue().pop_front();
    return true;
}

// Waits until the queue holds a message and leaves it there. A timeout of 0 still pumps once
// before it gives up.
bool WaitMessage(uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        PumpEvents();
        if (!Queue().empty())
            return true;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        // Short slices, so that a raise request from the signal handler is seen soon.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        const int slice = static_cast<int>(std::min<long long>(left, 20));
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            SDL_Event event;
            // The wait takes the event out of SDL's queue, so it must be translated here or it
            // would be lost. It may give no message, in which case the loop goes on with the time
            // left.
            if (SDL_WaitEventTimeout(&event, slice) != 0)
                TranslateEvent(event);
        } else {
            // Without video SDL has no events to wait for; sleeping keeps the loop from spinning
            // until the deadline.
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        }
    }
}

// Blocks for as long as it takes. WM_QUIT answers false to end the usual message loop, but it is
// still copied to `message`, so the exit code can be read from its wParam.
bool GetMessage(SMessage& message) {
    while (!WaitMessage(100)) {
    }
    message = Queue().front();
    Queue().pop_front();
    return message.message != WM_QUIT;
}

void PostMessage(uint32_t message, uint32_t wParam, int32_t lParam) {
    Post(message, wParam, lParam);
}

// The quit message takes its place behind those already queued, so they are handled first.
void PostQuitMessage(int32_t exitCode) {
    Post(WM_QUIT, static_cast<uint32_t>(exitCode), 0);
}

// Nothing is left to do: the WM_CHAR messages are queued together with the key events, by
// TranslateKeyEvent and PostCharacters.
bool TranslateMessage(const SMessage&) {
    return false;
}

// Pumps first, so that input still waiting in SDL is thrown away too. Those events do still update
// the mouse state and sums.
void ClearMessageQueue() {
    PumpEvents();
    Queue().clear();
}

// The same name gets the same id for the whole run. Names are never removed, so the map's size
// grows with each new one and gives the next free id: the first is kFirstRegisteredMessage, the
// second one more.
uint32_t RegisterWindowMessage(const std::string& name) {
    static std::map<std::string, uint32_t> registered;
    auto it = registered.find(name);
    if (it != registered.end())
        return it->second;
    const auto id = static_cast<uint32_t>(kFirstRegisteredMessage + registered.size());
    registered.emplace(name, id);
    return id;
}

// Only sets the flag, as a signal handler calls it; the next PumpEvents does the raising.
void RequestWindowRaise() {
    raiseRequested.store(true);
}

bool ConsumeWindowRaiseRequest() {
    return raiseRequested.exchange(false);
}

CWindow* GetMainWindow() {
    return MainWindow();
}

CWindow::~CWindow() {
    Destroy();
}

// Replaces any window this object already has. The new one is hidden until Show and becomes the
// main window. On failure the reason is in lastError and the object holds no window.
bool CWindow::Create(const std::string& caption, int32_t width, int32_t height, bool fullScreen) {
    Destroy();
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        // Closing the window is a message of the game, not the end of the program.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            lastError = SDL_GetError();
            return false;
        }
        // Remembers that this object started video, so that Destroy shuts it down only then and
        // leaves alone what other code started.
        ownsVideo = true;
    }
    // SDL reads these attributes when it creates an OpenGL window, so they have to be set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    int32_t desktopWidth = 0;
    int32_t desktopHeight = 0;
    // Full screen here only means a window of the desktop's size; SetFullScreen makes the real
    // switch. If the desktop size is unknown, the given width and height stand.
    if (fullScreen && GetDesktopSize(desktopWidth, desktopHeight)) {
        width = desktopWidth;
        height = desktopHeight;
    }
    SDL_Window* window = SDL_CreateWindow(caption.c_str(), 0, 0, width, height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        lastError = SDL_GetError();
        // Undoes the start made above, so a failed Create leaves video as it found it.
        if (ownsVideo) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            ownsVideo = false;
        }
        return false;
    }
    handle = window;
    MainWindow() = this;
    return true;
}

// Can be called repeatedly: a second call finds no handle and no owned video. The window goes
// before the video subsystem it depends on.
void CWindow::Destroy() {
    pictureWidth = 0;
    pictureHeight = 0;
    fullScreenAsked = false;
    if (handle != nullptr) {
        SDL_DestroyWindow(static_cast<SDL_Window*>(handle));
        handle = nullptr;
    }
    // Another window may have been created since and taken over as the main one; it must stay
    // registered.
    if (MainWindow() == this)
        MainWindow() = nullptr;
    if (ownsVideo) {
        // Events of the destroyed window must not reach the next one.
        Queue().clear();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ownsVideo = false;
    }
}

void CWindow::Show(bool show) {
    if (handle == nullptr)
        return;
    auto* window = static_cast<SDL_Window*>(handle);
    if (!show) {
        SDL_HideWindow(window);
        return;
    }
    SDL_ShowWindow(window);
    // Without a window manager nothing hands out the focus: a shown window is the active one.
    if (IsHeadlessDriver())
        Post(WM_ACTIVATE, WA_ACTIVE, 0);
}

// Switches between the desktop's size and the picture's size. Answers false without a window or
// when SDL refuses the switch.
bool CWindow::SetFullScreen(bool fullScreen) {
    if (handle == nullptr)
        return false;
    auto* window = static_cast<SDL_Window*>(handle);
    fullScreenAsked = fullScreen;
    // The window is sized by hand first: without a window manager nothing
    // else would, while SDL already reports the full-screen size.
    int32_t width = 0;
    int32_t height = 0;
    if (fullScreen && GetDesktopSize(width, height)) {
        SDL_SetWindowPosition(window, 0, 0);
        SDL_SetWindowSize(window, width, height);
    }
    // A headless display has no desktop of its own: SDL would size the
    // window to its fixed mode, not to the desktop the run was given.
    const bool givenDesktop = IsHeadlessDriver() && headlessDesktopWidth.load() > 0;
    const bool done =
        givenDesktop || SDL_SetWindowFullscreen(window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
    // Back in a window, the size set by hand above has to be undone; the picture then fills the
    // window again without scaling.
    if (!fullScreen && pictureWidth > 0 && pictureHeight > 0)
        SDL_SetWindowSize(window, pictureWidth, pictureHeight);
    return done;
}

// A size given for a headless run comes before what SDL reports and needs no running video. On
// failure both values are 0.
bool CWindow::GetDesktopSize(int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
    if (IsHeadlessDriver() && headlessDesktopWidth.load() > 0) {
        width = headlessDesktopWidth.load();
        height = headlessDesktopHeight.load();
        return true;
    }
    SDL_DisplayMode mode{};
    if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
        return false;
    width = mode.w;
    height = mode.h;
    return true;
}

void CWindow::Minimise() {
    if (handle != nullptr)
        SDL_MinimizeWindow(static_cast<SDL_Window*>(handle));
}

void CWindow::Restore() {
    if (handle != nullptr)
        SDL_RestoreWindow(static_cast<SDL_Window*>(handle));
}

bool CWindow::IsMinimised() const {
    return handle != nullptr && (SDL_GetWindowFlags(static_cast<SDL_Window*>(handle)) & SDL_WINDOW_MINIMIZED) != 0;
}

void CWindow::Raise() {
    if (handle == nullptr)
        return;
    // A minimised window has to be restored first, since raising only changes the stacking order
    // and the focus.
    if (IsMinimised())
        Restore();
    SDL_RaiseWindow(static_cast<SDL_Window*>(handle));
}

// Gives 0 x 0 without a window, which ends in an empty picture frame and so in coordinates passed
// through unchanged.
void CWindow::GetSize(int32_t& width, int32_t& height) const {
    width = 0;
    height = 0;
    if (handle != nullptr) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(static_cast<SDL_Window*>(handle), &w, &h);
        width = w;
        height = h;
    }
}

// Sets the size that coordinates are scaled to. A side of 0 or less turns scaling off, and
// positions then stay in window pixels.
void CWindow::SetPictureSize(int32_t width, int32_t height) {
    pictureWidth = std::max(width, 0);
    pictureHeight = std::max(height, 0);
}

SPictureFrame CWindow::GetPictureFrame() const {
    int32_t width = 0;
    int32_t height = 0;
    GetSize(width, height);
    return FitPicture(pictureWidth, pictureHeight, width, height);
}

// Answers a frame only when coordinates need converting. None means there is no picture size,
// nothing is visible, or the picture fills the window one to one; both mapping functions then
// leave x and y alone.
std::optional<SPictureFrame> CWindow::ScaledPictureFrame() const {
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return std::nullopt;
    const SPictureFrame frame = GetPictureFrame();
    if (frame.width <= 0 || frame.height <= 0 ||
        (frame.width == pictureWidth && frame.height == pictureHeight && frame.x == 0 && frame.y == 0))
        return std::nullopt;
    return frame;
}

// Converts in place. For 640 x 480 shown at 1440 x 1080 from x 240, window x 960 lies 720 inside
// the frame and gives 720 * 640 / 1440 = 320.
void CWindow::WindowToPicture(int32_t& x, int32_t& y) const {
    const std::optional<SPictureFrame> frame = ScaledPictureFrame();
    if (!frame)
        return;
    // Each picture pixel covers the same share of the frame, as drawn.
    const auto scale = [](int32_t at, int32_t offset, int32_t shown, int32_t picture) {
        // Points in the bars count as the nearest edge of the picture: x 100 gives 0, and x 1800
        // is held at 1439 and gives 639, the last column.
        const int64_t inside = std::clamp<int64_t>(int64_t{at} - offset, 0, shown - 1);
        return static_cast<int32_t>(inside * picture / shown);
    };
    x = scale(x, frame->x, frame->width, pictureWidth);
    y = scale(y, frame->y, frame->height, pictureHeight);
}

// The reverse of WindowToPicture, for warping the cursor. In the same example picture x 320 gives
// 240 + 641 * 1440 / 1280 = 961, which converts back to 320. Unlike the other direction it does
// not clamp, so a point outside the picture lands outside the frame.
void CWindow::PictureToWindow(int32_t& x, int32_t& y) const {
    const std::optional<SPictureFrame> frame = ScaledPictureFrame();
    if (!frame)
        return;
    // The middle of the pixel's area, which WindowToPicture takes back to the pixel.
    const auto scale = [](int32_t at, int32_t offset, int32_t shown, int32_t picture) {
        return static_cast<int32_t>(offset + ((2 * int64_t{at} + 1) * shown) / (2 * int64_t{picture}));
    };
    x = scale(x, frame->x, frame->width, pictureWidth);
    y = scale(y, frame->y, frame->height, pictureHeight);
}

void CWindow::ShowCursor(bool show) {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool CWindow::IsCursorShown() {
    // SDL_QUERY asks for the state without changing it. Without video the answer is false.
    return SDL_WasInit(SDL_INIT_VIDEO) && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

} // namespace platform
