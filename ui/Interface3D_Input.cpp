// The interface root's input routing: keys go to the open console, else (in a
// network game) to the open chat input line, else to the top screen; mouse
// input goes to the handler that holds the mouse, else to the top screen.

#include "ui/Interface3D.h"

#include "app/LogChannel.h"
#include "core/Dib.h"
#include "platform/FileSystem.h"
#include "render/DisplayLock.h"
#include "render/Visualizator3D.h"
#include "ui/ChatWindow.h"
#include "ui/ConsoleWindow.h"
#include "ui/InputHandler.h"
#include "ui/InterfaceScreen.h"
#include "ui/KeyBindings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

// The low nine bits of keyData: the scan code with the extended-key flag at bit 8. The right-hand
// Ctrl is thus the left one plus 0x100 (0x11D = 0x100 + 29), and likewise for Alt.
constexpr int32_t kScanMask = 0x1FF;
constexpr int32_t kHeldBit = 1 << 14;
constexpr int32_t kScanLeftCtrl = 29;
constexpr int32_t kScanRightCtrl = 0x11D;
constexpr int32_t kScanLeftShift = 42;
constexpr int32_t kScanRightShift = 54;
constexpr int32_t kScanLeftAlt = 56;
constexpr int32_t kScanRightAlt = 0x138;
// OnKeyUp goes by these virtual key codes, not by scan codes, so releasing either key of a left
// and right pair clears the flag.
constexpr int32_t kVkShift = 16;
constexpr int32_t kVkControl = 17;
constexpr int32_t kVkMenu = 18;
// The screenshot numbers a run can use ("shot%.4d.bmp").
constexpr int32_t kScreenshotLimit = 10000;

} // namespace

// Each handler calls this before routing, so lastInput also names events that nobody takes. Only
// the newest event is kept.
void CInterface3D::Record(EInput kind, int32_t a, int32_t b, int32_t c, int32_t d) {
    lastInput = {kind, a, b, c, d};
}

// Clears the root's own flags before the top screen is reset, so the screen's Reset already sees
// them cleared. The counter rises even when there is no screen.
void CInterface3D::ResetInput() {
    ClearModifiers();
    doubleClick = false;
    rightButtonDown = false;
    ++resetInputCount;
    if (CInterfaceScreen* top = GetTopScreen())
        top->Reset();
}

// A handler that holds the mouse gets the event alone, and the top screen is not asked even if the
// handler ignores it. With neither, the event is dropped.
template <class FMouse> void CInterface3D::RouteMouse(FMouse&& route) {
    if (capturedHandler != nullptr)
        route(*capturedHandler);
    else if (CInterfaceScreen* top = GetTopScreen())
        route(static_cast<CInputHandler&>(*top));
}

void CInterface3D::OnMouseMove(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::MouseMove, keyFlags, x, y);
    RouteMouse([&](CInputHandler& target) { target.OnMouseMove(keyFlags, x, y); });
}

void CInterface3D::OnLButtonDown(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::LButtonDown, keyFlags, x, y);
    // Cleared before routing, so the target already sees a plain press.
    doubleClick = false;
    RouteMouse([&](CInputHandler& target) { target.OnLButtonDown(keyFlags, x, y); });
}

void CInterface3D::OnLButtonUp(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::LButtonUp, keyFlags, x, y);
    RouteMouse([&](CInputHandler& target) { target.OnLButtonUp(keyFlags, x, y); });
    // Cleared only after routing, so the target of the release can still tell that it ends a
    // double click.
    doubleClick = false;
}

void CInterface3D::OnLButtonDblClk(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::LButtonDblClk, keyFlags, x, y);
    doubleClick = true;
    RouteMouse([&](CInputHandler& target) { target.OnLButtonDblClk(keyFlags, x, y); });
}

void CInterface3D::OnRButtonDown(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::RButtonDown, keyFlags, x, y);
    // Set before routing, so the target sees the button as down during its own call; OnRButtonUp
    // clears it before routing in the same way.
    rightButtonDown = true;
    RouteMouse([&](CInputHandler& target) { target.OnRButtonDown(keyFlags, x, y); });
}

void CInterface3D::OnRButtonUp(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::RButtonUp, keyFlags, x, y);
    rightButtonDown = false;
    RouteMouse([&](CInputHandler& target) { target.OnRButtonUp(keyFlags, x, y); });
}

void CInterface3D::OnRButtonDblClk(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::RButtonDblClk, keyFlags, x, y);
    // The second press of a double click arrives as this event instead of a button down, so the
    // flag has to be set here too.
    rightButtonDown = true;
    RouteMouse([&](CInputHandler& target) { target.OnRButtonDblClk(keyFlags, x, y); });
}

int CInterface3D::OnMouseWheel(int32_t keyFlags, int32_t rotation, int32_t x, int32_t y) {
    Record(EInput::MouseWheel, keyFlags, rotation, x, y);
    // Stays 0 when there is no target for the wheel.
    int result = 0;
    RouteMouse([&](CInputHandler& target) { result = target.OnMouseWheel(keyFlags, rotation, x, y); });
    return result;
}

// The order of the tests decides who gets the key: modifier flags first, then the console and
// screenshot keys, the open console, the open chat line and last the top screen. Each taker
// returns, so a key reaches one of them only. A modifier's first press sets its flag and still
// goes on down this chain.
void CInterface3D::OnKeyDown(int32_t key, int32_t repeat, int32_t keyData) {
    Record(EInput::KeyDown, key, repeat, keyData);
    const int32_t sc = keyData & kScanMask;
    const bool held = (keyData & kHeldBit) != 0;
    // The modifiers' auto-repeat would reach every screen as fresh key downs.
    if (sc == kScanLeftCtrl || sc == kScanRightCtrl) {
        if (held)
            return;
        ctrlDown = true;
    } else if (sc == kScanLeftShift || sc == kScanRightShift) {
        if (held)
            return;
        shiftDown = true;
    } else if (sc == kScanLeftAlt || sc == kScanRightAlt) {
        if (held)
            return;
        altDown = true;
    }
    // Tested before the open console gets its keys, so the same key also closes it. The key is
    // used up even when there is no console.
    if (sc == kScanConsole) {
        if (console)
            console->Show(!console->IsOpen());
        return;
    }
    if (sc == kScanScrollLock) {
        // Only marks the request; the picture is taken when WritePendingScreenshot runs.
        screenshotPending = true;
        return;
    }
    if (IsConsoleOpen()) {
        console->OnKeyDown(key);
        return;
    }
    if (IsNetworkGame() && chat && chat->IsInputOpen()) {
        chat->OnKeyDown(key, repeat, keyData);
        return;
    }
    CInterfaceScreen* top = GetTopScreen();
    if (top == nullptr)
        return;
    // Cleared first, so that the test after the call reflects this key and not an earlier one.
    top->handled = 0;
    top->OnKeyDown(key, repeat, keyData);
    // The screen may have closed or replaced itself: ask the top again.
    top = GetTopScreen();
    // The tutorial opens only for a key the screen left unhandled. If the screen was replaced, it
    // is the new top's flag that is tested. The mask keeps the index within 0..511.
    if (top != nullptr && top->handled == 0 && GetKeyBindings().scanCodes[static_cast<size_t>(sc)] == kActionTutorial)
        ShowTutorial(true);
}

void CInterface3D::OnChar(int32_t character, int32_t repeat, int32_t keyData) {
    Record(EInput::Char, character, repeat, keyData);
    // The key that toggles the console also produces a character, which would otherwise be typed
    // into the console it has just opened.
    if ((keyData & kScanMask) == kScanConsole)
        return;
    if (IsConsoleOpen()) {
        console->OnChar(character);
        return;
    }
    if (IsNetworkGame() && chat && chat->IsInputOpen()) {
        chat->OnChar(character, repeat, keyData);
        return;
    }
    if (CInterfaceScreen* top = GetTopScreen())
        top->OnChar(character, repeat, keyData);
}

void CInterface3D::OnKeyUp(int32_t key, int32_t repeat, int32_t keyData) {
    Record(EInput::KeyUp, key, repeat, keyData);
    // Done before routing, so a modifier released while the console is open does not stay marked
    // as down.
    if (key == kVkShift)
        shiftDown = false;
    else if (key == kVkControl)
        ctrlDown = false;
    else if (key == kVkMenu)
        altDown = false;
    if (IsConsoleOpen()) {
        console->OnKeyUp(key);
        return;
    }
    if (CInterfaceScreen* top = GetTopScreen())
        top->OnKeyUp(key, repeat, keyData);
}

// Returns the game path, which callers must still resolve, or an empty string when all numbers
// from 0 to 9999 are passed over.
std::string CInterface3D::NextScreenshotName() {
    // Numbers already used by earlier runs are skipped: a shot never
    // overwrites an older one.
    for (int32_t number = 0; number < kScreenshotLimit; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "shot%.4d.bmp", number);
        const std::string path = screenshotFolder + name;
        std::error_code ec;
        // If the existence test itself fails, the number is skipped, since the file may be there.
        if (!std::filesystem::exists(platform::ResolveDataPath(path), ec) && !ec)
            return path;
    }
    return {};
}

void CInterface3D::WritePendingScreenshot() {
    if (!screenshotPending)
        return;
    // Cleared before the attempt, so a failed screenshot is not tried again on the next call.
    screenshotPending = false;
    TakeScreenshot();
}

void CInterface3D::TakeScreenshot() {
    std::unique_ptr<CDib> dib;
    if (display != nullptr) {
        // The display lock covers only the capture and the copy into the bitmap; it is released
        // before the slower search for a name and the file write.
        std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
        std::vector<std::byte> pixels;
        SSurfacePixels surface;
        if (display->CaptureDisplaySurface(pixels, surface))
            dib = CDib::FromSurface(surface);
    }
    // Without a display, or when the capture fails, no file is made and nothing is logged.
    if (!dib)
        return;
    const std::string name = NextScreenshotName();
    if (name.empty()) {
        Log(ELogChannel::Console) << "No free screenshot number left" << std::endl;
        return;
    }
    std::ofstream file(platform::ResolveDataPath(name), std::ios::binary | std::ios::trunc);
    if (!file || dib->Write(file) == 0)
        Log(ELogChannel::Console) << "Can't write the screenshot " << name << std::endl;
}
