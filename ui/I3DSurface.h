#pragma once

// CI3DSurface: a 2D picture of the interface that holds what is drawn as text
// or copied pixel by pixel (texts, the FPS readout, tooltips, edit boxes,
// chat and console lines, notices, the captured background behind modal
// screens). It covers a rectangle of the screen and is copied onto the frame
// in the interface's second pass, after the 3D scene.
//
// Its pixels live in a 32-bit surface of the display device, which the
// device uploads when they changed and draws as a screen quad; colour-keyed
// surfaces draw their key colour fully transparent. While its window is not
// shown a surface can give the device memory back and keep its pixels in
// system memory; two program-wide byte counters ("surface stored", "surface
// alloc") make that cost visible.
//
// Texts are drawn between GetDC and ReleaseDC, which hold the display lock
// and the surface's pixels; the drawing calls take them for themselves when
// the caller has not. A surface without a device surface (no display device,
// an empty rectangle) ignores drawing calls and answers 0 or nothing. Every
// copy is clamped to the surface, the stored pixels and the screen: sizes
// from callers are never trusted. Main thread only; owned by its window.

#include "ui/Interface3D.h"

#include "platform/TextContext.h"
#include "render/DXDirectDraw.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CI3DSurface {
public:
    using SRect = CInterface3D::SRect;
    // A text a surface drew (measuring draws nothing): its bytes, the
    // rectangle it was given (interface units; empty for the whole surface),
    // the font and the DrawText format. Told to the recorder, for checks of
    // the words a player reads; the game itself sets none.
    struct SDrawnText {
        std::string text;
        SRect rect;
        int32_t font = 0;
        uint32_t format = 0;
    };
    using DrawnTextRecorder = std::function<void(const SDrawnText&)>;
    // One recorder for every surface; an empty one stops the recording.
    static void SetDrawnTextRecorder(DrawnTextRecorder recorder);

    // Flags.
    static constexpr uint32_t kTransparent = 0x1; // blit with the colour key
    static constexpr uint32_t kStretch = 0x2;     // the whole surface into its screen rectangle
    static constexpr uint32_t kActive = 0x4;
    // The one-pixel shadow under interface texts.
    static constexpr uint32_t kShadowColor = 0x080808;

    // The rectangle in interface units when scaleToScreen is set, else in
    // screen pixels; the surface is as large as the rectangle in pixels.
    CI3DSurface(CInterface3D& owner, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t flags,
                bool scaleToScreen);
    CI3DSurface(CInterface3D& owner, const SRect& rect, uint32_t flags);
    virtual ~CI3DSurface();
    CI3DSurface(const CI3DSurface&) = delete;
    CI3DSurface& operator=(const CI3DSurface&) = delete;

    // Copies the surface onto the frame, clipped to the screen; nothing while
    // inactive or without a device surface.
    virtual void Blit();

    // A new rectangle in interface units; the surface keeps its size.
    void SetScreenRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Moves the rectangle's top-left corner to an interface point, keeping its size.
    void MoveTo(int32_t x, int32_t y);
    // Active: shown, and resident again when its pixels were stored. Inactive:
    // hidden, and with `store` its pixels go to system memory.
    void SetActive(bool active, bool store);
    void SetResident(bool resident);

    // The drawing context on the surface's pixels, holding the display lock
    // until ReleaseDC; null without a device surface.
    platform::CTextContext* GetDC();
    void ReleaseDC();

    // Fills the surface with the colour key (transparent for a keyed surface).
    void Clear();
    // Fills the surface with a COLORREF colour.
    void Fill(uint32_t colorRef);
    // A one-pixel frame around the rectangle (interface units), or around the
    // whole surface for an empty one.
    void FrameRect(const SRect& rect, uint32_t colorRef);
    // Draws a text into the rectangle (interface units; an empty one is the
    // whole surface) in font 0, 1 or 2, with the DrawText format flags and,
    // with `shadow`, a one-pixel shadow below and right of it. Answers the
    // text's height in interface units.
    int32_t DrawText(std::string_view text, const SRect& rect, int32_t font, uint32_t colorRef, uint32_t format,
                     bool shadow);
    // Breaks the text into lines at blanks and line feeds to fit the
    // rectangle's width (a word wider than it stays whole), draws at most
    // `maxLines` of them one rectangle height apart and answers how many
    // lines the text made.
    int32_t DrawWrappedText(std::string_view text, const SRect& rect, int32_t maxLines, int32_t font, uint32_t colorRef,
                            uint32_t format, bool shadow);

    // The pixel at surface coordinates as 0x00RRGGBB; 0 outside or without a surface.
    uint32_t GetPixel(int32_t x, int32_t y);
    // Copies the frame under the screen rectangle into the surface, where the
    // device can read its frame back.
    void CopyFromBackBuffer();
    // The whole surface scaled to width x height 16-bit 5-6-5 pixels; empty
    // without a surface or for a size outside 1..kMaxThumbnailSide.
    static constexpr int32_t kMaxThumbnailSide = 4096;
    std::vector<uint16_t> MakeThumbnail(int32_t width, int32_t height);
    // Every pixel becomes the grey (2 red + 4 green + blue) / 16.
    void Darken();

    uint32_t GetFlags() const { return flags; }
    void SetFlags(uint32_t newFlags) { flags = newFlags; }
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    const SRect& GetScreenRect() const { return screenRect; }
    bool IsResident() const { return surface.Get() != nullptr; }
    bool HasStoredPixels() const { return !stored.empty(); }
    // The transparent colour and the fill of Clear (COLORREF); 0 at first.
    uint32_t GetColorKey() const { return colorKey; }
    void SetColorKey(uint32_t colorRef) { colorKey = colorRef; }

    // Bytes of surface pixels kept in system memory / of device surfaces, program-wide.
    static int32_t GetStoredBytes();
    static int32_t GetAllocatedBytes();

private:
    void CreateSurface();
    void ReleaseSurface();
    // Locks the pixels under the display lock (a failure ends the program
    // with `failure`); false without a surface.
    bool LockPixels(const char* failure = "Can't lock surface.\n");
    void UnlockPixels(const char* failure = "Can't unlock surface.\n");
    // The colour key's pixels get alpha 0, all others opaque, when the pixels changed since.
    void ApplyColorKey();
    // Runs a drawing step on the context, taking it for the step when the caller holds none.
    template <typename F> void WithDC(F&& step);

    CInterface3D* owner;
    uint32_t flags = 0;
    CDXPtr<CDXDirectDrawSurface> surface;
    int32_t width = 0;
    int32_t height = 0;
    int32_t allocatedBytes = 0; // pitch x height of the device surface while resident
    std::vector<std::byte> stored;
    int32_t storedPitch = 0;
    SRect screenRect;
    uint32_t colorKey = 0;

    platform::CTextContext context;
    int32_t dcDepth = 0;
    // The pixels while locked, under the display lock; nested locks share them.
    std::unique_lock<std::recursive_mutex> displayLock;
    platform::SLockedSurface locked;
    int32_t lockCount = 0;
    uint64_t keyedVersion = 0;
    uint32_t keyedColor = 0;
};
