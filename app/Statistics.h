#pragma once

// CStatistics: the one global store of named diagnostic values (frame rate,
// submitted triangles, world time...) and the small text window that can show
// them over the game screen.
//
// The renderer, the client world and the interface root publish values as
// texts; the console's "show" command chooses which are produced and its
// "debuginfo" command moves the window. The store is ordered by name with one
// entry per name. The window keeps its rectangle in screen pixels, a shown
// flag, its picture (the drawing surface, present only while shown) and the
// lines last drawn into it: the lines that fit, redrawn at most every 500 ms
// as shadowed white text on black. Putting the picture on the screen is the
// frame's part; whoever does so learns through the surface-released handler
// when the picture goes. Without its font file the window draws no text. The
// object never draws outside a frame and never reads a clock: the caller
// passes the timer value in. Main thread only.

#include "platform/GlyphCache.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CStatistics {
public:
    struct SRect {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;

        int32_t Width() const { return right - left; }
        int32_t Height() const { return bottom - top; }
        bool operator==(const SRect&) const = default;
    };

    // What the window needs of the interface root: its coordinate conversion and the screen size.
    class CHost {
    public:
        virtual ~CHost() = default;
        // From 800x600 interface coordinates to screen pixels.
        virtual SRect ToScreenRect(const SRect& rect) const = 0;
        virtual int32_t GetScreenWidth() const = 0;
        virtual int32_t GetScreenHeight() const = 0;
    };

    // One line of the window's picture, in window pixels: the name fills the
    // left half, the value the right half.
    struct SLine {
        std::string name;
        std::string value;
        SRect nameRect;
        SRect valueRect;
    };

    static constexpr int32_t kLineHeight = 20;
    static constexpr int32_t kLineAdvance = 15;
    static constexpr int32_t kMinWidth = 100;
    static constexpr int32_t kMinHeight = 15;
    static constexpr uint32_t kRedrawInterval = 500;
    // Each text goes in the shadow colour one pixel right and down, then in the text colour.
    static constexpr uint32_t kShadowColor = 0x080808;
    static constexpr uint32_t kTextColor = 0xFFFFFF;
    static constexpr uint32_t kBackgroundColor = 0xFF000000;
    // A 9-point face on a 96-dpi screen.
    static constexpr uint32_t kFontPixelSize = 12;

    void Set(const std::string& name, const std::string& value);
    std::optional<std::string> Get(const std::string& name) const;
    // Takes an entry out of the store, for a group of values that is switched off.
    void Remove(const std::string& name);
    const std::map<std::string, std::string>& GetEntries() const { return entries; }

    // Attaches the window to the interface root (which must outlive it or call
    // DestroyWindow first), hidden, at (10, 10)-(290, 290), and opens the font.
    void CreateWindow(const CHost* host);
    // The font file the window opens (the system's monospaced face unless
    // changed); a window that exists opens it at once.
    void SetFontFile(const std::string& path);
    bool HasFont() const { return font.IsOpen(); }
    // Called each time the picture is freed (hidden, moved, destroyed), so a copy of it can go too.
    void SetSurfaceReleasedHandler(std::function<void()> handler) { surfaceReleased = std::move(handler); }
    // Converts to screen pixels, keeps at least 100x15 and at most the screen's
    // size; a shown window is shown anew so its surface takes the new size.
    void SetWindowRect(const SRect& rect, uint32_t now);
    // Showing makes the surface and redraws at once; hiding frees the surface.
    void Show(bool show, uint32_t now);
    // Once per frame: redraws when more than 500 ms passed since the last redraw.
    void Update(uint32_t now);
    void DestroyWindow();

    bool IsShown() const { return shown; }
    bool HasSurface() const { return hasSurface; }
    const SRect& GetWindowRect() const { return windowRect; }
    // The picture the surface holds since the last redraw.
    const std::vector<SLine>& GetDrawnLines() const { return drawnLines; }
    // The surface's pixels, 0xAARRGGBB, rows of the window's width top down; empty without a surface.
    std::span<const uint32_t> GetPicture() const { return picture; }
    uint32_t GetRedrawCount() const { return redrawCount; }

    // The lines of the store that fit a window of the given size, in name order.
    std::vector<SLine> LayoutLines(int32_t width, int32_t height) const;

private:
    void Redraw(uint32_t now);
    void FreeSurface();
    void OpenFont();

    std::map<std::string, std::string> entries;
    const CHost* host = nullptr;
    SRect windowRect;
    SRect requestedRect;
    bool shown = false;
    bool hasSurface = false;
    uint32_t lastRedraw = 0;
    uint32_t redrawCount = 0;
    std::vector<SLine> drawnLines;
    std::vector<uint32_t> picture;
    std::string fontFile = platform::CGlyphCache::kDefaultFontFile;
    platform::CGlyphCache font;
    std::function<void()> surfaceReleased;
};

CStatistics& GetStatistics();
