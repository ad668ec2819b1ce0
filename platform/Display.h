#pragma once

// CDisplay: the OpenGL context of the game window and the visible screen it
// presents to.
//
// The renderer owns one for the run. It clears the back buffer, presents it
// (swap), and reads the presented picture back for captured movie frames. All
// calls belong on the main thread, which holds the context current; no other
// thread may touch it. No GL or SDL type appears here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class CWindow;

class CDisplay {
public:
    CDisplay() = default;
    ~CDisplay();
    CDisplay(const CDisplay&) = delete;
    CDisplay& operator=(const CDisplay&) = delete;

    // Creates a context on the window and makes it current. False (reason in GetLastError) on failure.
    bool Create(CWindow& window);
    void Release();
    bool IsCreated() const { return context != nullptr; }

    // Fills the back buffer with one colour (components 0..1).
    void Clear(float red, float green, float blue);
    // Shows the back buffer; false when the context is gone.
    bool Present();

    // The size of the drawable in pixels.
    void GetSize(int32_t& width, int32_t& height) const;

    // The picture of the back buffer as 32-bit pixels, top row first, blue in
    // the lowest byte (masks 0xFF0000, 0xFF00, 0xFF). False without a context.
    bool ReadPixels(std::vector<std::byte>& pixels, int32_t& width, int32_t& height) const;

    // While set, Present keeps a copy of each picture it shows: what a swap
    // leaves in the back buffer is undefined, so the visible picture can only
    // be read back this way.
    void SetKeepVisibleCopy(bool keep) { keepVisibleCopy = keep; }
    // The copy of the last presented picture (same form as ReadPixels); false when there is none.
    bool ReadVisiblePixels(std::vector<std::byte>& pixels, int32_t& width, int32_t& height) const;

    // The GL renderer's name ("llvmpipe ..." under Mesa's software renderer).
    std::string GetRendererName() const;
    const std::string& GetLastError() const { return lastError; }

private:
    void* context = nullptr;
    void* window = nullptr;
    std::string lastError;
    bool keepVisibleCopy = false;
    std::vector<std::byte> visiblePixels;
    int32_t visibleWidth = 0;
    int32_t visibleHeight = 0;
};

} // namespace platform
