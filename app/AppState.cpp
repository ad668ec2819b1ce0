/*
 * Serves the program's fixed texts and gives access to one shared state object, which the quit and
 * rendering functions read or change.
 */
#include "app/AppState.h"

#include "platform/Window.h"

namespace {

struct SStringResource {
    uint32_t id;
    const char* text;
};

// The program's string table.
constexpr SStringResource kStringTable[] = {
    {kCaptionStringId, "Quorvane"},
    {kWindowClassStringId, "QuorvaneWindowClass"},
};

} // namespace

std::string LoadResourceString(uint32_t id) {
    for (const SStringResource& row : kStringTable)
        if (row.id == id)
            return std::string(row.text).substr(0, kMaxResourceStringLength);
    return {};
}

SAppState& GetAppState() {
    // Built on the first call, when its default members look up the caption and class name; the
    // constexpr table is ready whatever the start-up order.
    static SAppState state;
    return state;
}

bool RequestQuit(int32_t exitCode) {
    if (!GetAppState().quitAllowed)
        return false;
    platform::PostQuitMessage(exitCode);
    return true;
}

void SetQuitAllowed(bool allowed) {
    GetAppState().quitAllowed = allowed;
}

bool IsQuitAllowed() {
    return GetAppState().quitAllowed;
}

bool IsRenderingEnabled() {
    return GetAppState().renderingEnabled;
}
