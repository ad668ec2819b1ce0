/*
 * Prints a message to standard error and then, if a display exists and the caller is on the
 * recorded box thread, shows it as a modal SDL box. Every other case returns IDOK without waiting,
 * even for an OK/Cancel box.
 */
#include "platform/MessageBox.h"

#include "platform/Window.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform {

namespace {

std::thread::id& BoxThread() {
    // Until SetMessageBoxThread runs, the first thread to get here counts as the box thread.
    static std::thread::id id = std::this_thread::get_id();
    return id;
}

bool IsHeadlessDriverName(const char* driver) {
    return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

} // namespace

void SetMessageBoxThread() {
    BoxThread() = std::this_thread::get_id();
}

bool HasInteractiveDisplay() {
    // The environment is asked first because SDL may not have started its video yet; once it has,
    // the driver really in use decides too.
    if (IsHeadlessDriverName(std::getenv("SDL_VIDEODRIVER")))
        return false;
    if (SDL_WasInit(SDL_INIT_VIDEO) && IsHeadlessDriverName(SDL_GetCurrentVideoDriver()))
        return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != 0) || (wayland != nullptr && *wayland != 0);
}

int32_t ShowMessageBox(const std::string& text, const std::string& caption, uint32_t style, const CWindow* owner,
                       bool printText) {
    if (printText) {
        std::fprintf(stderr, "%s: %s", caption.c_str(), text.c_str());
        if (text.empty() || text.back() != '\n')
            std::fputc('\n', stderr);
        std::fflush(stderr);
    }

    if (!HasInteractiveDisplay() || std::this_thread::get_id() != BoxThread())
        return IDOK;

    uint32_t flags = SDL_MESSAGEBOX_INFORMATION;
    // The icon is compared as a whole field: 0x30 for a warning contains the 0x10 bit of an error,
    // so a single-bit test would mix them up.
    if ((style & 0xF0) == MB_ICONERROR)
        flags = SDL_MESSAGEBOX_ERROR;
    else if ((style & 0xF0) == MB_ICONEXCLAMATION)
        flags = SDL_MESSAGEBOX_WARNING;
    const bool okCancel = (style & 0x0F) == MB_OKCANCEL;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"},
    };
    SDL_MessageBoxData data{};
    data.flags = flags;
    data.window = owner != nullptr ? static_cast<SDL_Window*>(owner->GetNativeHandle()) : nullptr;
    data.title = caption.c_str();
    data.message = text.c_str();
    data.numbuttons = okCancel ? 2 : 1;
    data.buttons = buttons;
    int pressed = -1;
    // A box that fails or is closed without a button counts as Cancel where there is one,
    // otherwise as OK.
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0)
        return okCancel ? IDCANCEL : IDOK;
    return pressed;
}

} // namespace platform
