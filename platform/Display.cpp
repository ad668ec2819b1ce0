/*
 * Owns the OpenGL context of an SDL window and moves pictures between its back buffer and memory.
 * Create must succeed first; without a context, Clear does nothing and Present and ReadPixels
 * return false. Present can read the back buffer into visiblePixels just before the swap, and
 * ReadVisiblePixels later hands out that copy. Release drops the context and the copy, but the
 * window stays with its owner.
 */
#include "platform/Display.h"

#include "platform/Window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstring>

namespace platform {

CDisplay::~CDisplay() {
    Release();
}

bool CDisplay::Create(CWindow& target) {
    // An earlier context goes first, so a failed Create leaves the display released, not on its
    // old window.
    Release();
    auto* sdlWindow = static_cast<SDL_Window*>(target.GetNativeHandle());
    if (sdlWindow == nullptr) {
        lastError = "no window";
        return false;
    }
    SDL_GLContext created = SDL_GL_CreateContext(sdlWindow);
    if (created == nullptr) {
        lastError = SDL_GetError();
        return false;
    }
    if (SDL_GL_MakeCurrent(sdlWindow, created) != 0) {
        lastError = SDL_GetError();
        SDL_GL_DeleteContext(created);
        return false;
    }
    // The members are set only after both steps succeeded, so IsCreated() never reports a context
    // that could not be made current.
    context = created;
    window = sdlWindow;
    return true;
}

void CDisplay::Release() {
    if (context != nullptr) {
        // The context is detached from the thread before it is deleted.
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window), nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
    }
    context = nullptr;
    window = nullptr;
    visiblePixels.clear();
}

void CDisplay::Clear(float red, float green, float blue) {
    if (context == nullptr)
        return;
    int32_t width = 0;
    int32_t height = 0;
    GetSize(width, height);
    glViewport(0, 0, width, height);
    glClearColor(red, green, blue, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool CDisplay::Present() {
    if (context == nullptr)
        return false;
    if (keepVisibleCopy) {
        // A failed read empties the copy, so an older picture is not passed off as the current
        // one.
        if (!ReadPixels(visiblePixels, visibleWidth, visibleHeight))
            visiblePixels.clear();
    } else {
        visiblePixels.clear();
    }
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(window));
    return true;
}

void CDisplay::GetSize(int32_t& width, int32_t& height) const {
    width = 0;
    height = 0;
    if (window == nullptr)
        return;
    int w = 0;
    int h = 0;
    // The drawable is measured in pixels, which on high-DPI displays can differ from the window's
    // size.
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window), &w, &h);
    width = w;
    height = h;
}

bool CDisplay::ReadPixels(std::vector<std::byte>& pixels, int32_t& width, int32_t& height) const {
    pixels.clear();
    GetSize(width, height);
    if (context == nullptr || width <= 0 || height <= 0)
        return false;
    const size_t pitch = static_cast<size_t>(width) * 4;
    std::vector<std::byte> bottomUp(pitch * static_cast<size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bottomUp.data());
    if (glGetError() != GL_NO_ERROR)
        return false;
    pixels.resize(bottomUp.size());
    // GL delivers the bottom row first, so the rows are turned over: with height 3, row 0 comes
    // from GL row 2 and row 2 from GL row 0.
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(pixels.data() + static_cast<size_t>(row) * pitch,
                    bottomUp.data() + static_cast<size_t>(height - 1 - row) * pitch, pitch);
    return true;
}

bool CDisplay::ReadVisiblePixels(std::vector<std::byte>& pixels, int32_t& width, int32_t& height) const {
    // On false the caller's arguments stay untouched, while ReadPixels clears its buffer even when
    // it fails.
    if (visiblePixels.empty())
        return false;
    pixels = visiblePixels;
    width = visibleWidth;
    height = visibleHeight;
    return true;
}

std::string CDisplay::GetRendererName() const {
    if (context == nullptr)
        return {};
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return name != nullptr ? name : "";
}

} // namespace platform
