/*
 * Keeps a 32-bit picture in a device surface, lets text and pixels be written into it, and shows
 * it as a textured screen quad. The owner converts virtual rectangles to screen pixels, the unit
 * of the surface's own size. Pixel access goes through a counted lock that also holds the display
 * lock; the text context sits on top of it, so GetDC and ReleaseDC must pair as strictly as
 * LockPixels and UnlockPixels. SetResident swaps the surface for a plain memory copy and back.
 * Blit turns the colour key into alpha for transparent surfaces and draws nothing while pixels are
 * locked.
 */
#include "ui/I3DSurface.h"

#include "core/FatalError.h"
#include "render/DXDirect3DDevice.h"
#include "render/DisplayLock.h"
#include "render/ScreenQuad.h"
#include "core/TransformTypes.h"
#include "render/Visualizator3D.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

using namespace platform;

namespace {

// One recorder for the whole program, built at the first call, so it can be set or tested before
// any surface exists.
CI3DSurface::DrawnTextRecorder& Recorder() {
    static CI3DSurface::DrawnTextRecorder recorder;
    return recorder;
}

// Program-wide byte counters of stored pixels and of device surfaces.
int32_t StoredBytes = 0;
// Changed by the amount each surface remembers in allocatedBytes, so a release takes off exactly
// what the creation added.
int32_t AllocatedBytes = 0;

// Every surface is 32 bits a pixel with alpha: the alpha byte carries the colour key to the blit.
constexpr SPixelFormat kSurfaceFormat = SPixelFormat::FromMasks(32, 0xFF000000u, 0xFF0000u, 0xFF00u, 0xFFu);
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kRgbMask = 0x00FFFFFFu;
// Longest side CreateSurface accepts. It also keeps width * 4 far inside 32 bits in the pitch
// check of LockPixels.
constexpr int32_t kMaxSide = 16384;
constexpr float kBlitDepth = 0.0f;

// Swaps the red and blue bytes, since a colour reference keeps red lowest and the pixels keep blue
// lowest: 0x0000FF (red) becomes 0xFF0000. The top byte is dropped, so the result compares
// directly with a pixel masked by kRgbMask.
uint32_t RgbOfColorRef(uint32_t colorRef) {
    return ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
}

// The caller must hold the lock and keep x and y inside the surface; nothing is checked here. The
// row offset uses the locked pitch, not width * 4, because rows may be padded, and memcpy avoids
// reading a byte buffer through a uint32_t pointer.
uint32_t ReadPixel(const SLockedSurface& locked, int32_t x, int32_t y) {
    uint32_t value = 0;
    std::memcpy(&value, locked.bits + static_cast<ptrdiff_t>(y) * locked.pitch + static_cast<ptrdiff_t>(x) * 4, 4);
    return value;
}

void WritePixel(const SLockedSurface& locked, int32_t x, int32_t y, uint32_t value) {
    std::memcpy(locked.bits + static_cast<ptrdiff_t>(y) * locked.pitch + static_cast<ptrdiff_t>(x) * 4, &value, 4);
}

// Rectangles that do not meet give one with right below left or bottom below top, which IsEmpty
// catches; test the result before using its size.
CI3DSurface::SRect Intersect(const CI3DSurface::SRect& a, const CI3DSurface::SRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Rectangles come from callers: a step past the edge of 32 bits stops there.
int32_t Step(int32_t value, int32_t by) {
    // The sum is made in 64 bits and then clamped, so 2147483647 moved by 2 stays 2147483647
    // instead of overflowing.
    return static_cast<int32_t>(std::clamp<int64_t>(
        static_cast<int64_t>(value) + by, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool IsEmpty(const CI3DSurface::SRect& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

} // namespace

// The surface's size is taken from the rectangle after scaling, so one surface pixel matches one
// display pixel. With scaleToScreen false the rectangle is already in screen pixels. An inverted
// rectangle gives size 0, for which CreateSurface makes nothing. Every surface starts active,
// whatever flags are passed.
CI3DSurface::CI3DSurface(CInterface3D& root, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         uint32_t surfaceFlags, bool scaleToScreen)
    : owner(&root), flags(surfaceFlags | kActive) {
    const SRect rect{left, top, right, bottom};
    screenRect = scaleToScreen ? owner->ToScreenRect(rect) : rect;
    width = std::max(screenRect.right - screenRect.left, 0);
    height = std::max(screenRect.bottom - screenRect.top, 0);
    CreateSurface();
}

CI3DSurface::CI3DSurface(CInterface3D& root, const SRect& rect, uint32_t surfaceFlags)
    : CI3DSurface(root, rect.left, rect.top, rect.right, rect.bottom, surfaceFlags, true) {}

// Each open GetDC holds one pixel lock, so these are given back before the surface goes. Both
// program-wide counters are reduced by this object's share.
CI3DSurface::~CI3DSurface() {
    while (dcDepth > 0)
        ReleaseDC();
    StoredBytes -= static_cast<int32_t>(stored.size());
    ReleaseSurface();
}

int32_t CI3DSurface::GetStoredBytes() {
    return StoredBytes;
}

int32_t CI3DSurface::GetAllocatedBytes() {
    return AllocatedBytes;
}

// Leaves the object without a surface when there is no device or a side lies outside 1 to
// kMaxSide. That is a legal state: the drawing and pixel methods then do nothing or answer 0, null
// or empty.
void CI3DSurface::CreateSurface() {
    CVisualizator3D* display = owner->GetDisplay();
    CDXDirect3DDevice* device = display != nullptr ? display->GetDevice() : nullptr;
    if (device == nullptr || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return;
    SSurfaceDesc desc;
    desc.flags = SSurfaceDesc::kCaps | SSurfaceDesc::kWidth | SSurfaceDesc::kHeight | SSurfaceDesc::kPixelFormat;
    desc.caps = caps::kTexture | caps::kSystemMemory;
    desc.width = static_cast<uint32_t>(width);
    desc.height = static_cast<uint32_t>(height);
    desc.pixelFormat = kSurfaceFormat;
    auto made = std::make_unique<CDXDirectDrawSurface>();
    try {
        made->CreateDDSurface(device, desc);
    } catch (CDXException* raised) {
        // The exception is thrown as a pointer, so the handler has to take ownership of it.
        const std::unique_ptr<CDXException> owned(raised);
        // The text goes in as an argument, not as the format, so a percent sign in it is not read
        // as a placeholder.
        ReportFatalError("%s", owned->GetText().c_str());
    }
    SSurfaceDesc described;
    if (const int32_t result = made->surface->GetSurfaceDesc(described); result != gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(result), "Can't get surface description.\n");
    surface.Assign(made.release());
    // The device chooses the pitch, so the byte count uses the described one and falls back to the
    // plain row size when none is given.
    const int64_t pitch =
        described.pitch > 0 ? described.pitch : CGraphicsSurface::RowBytes(kSurfaceFormat, desc.width);
    allocatedBytes = static_cast<int32_t>(std::min<int64_t>(pitch * height, std::numeric_limits<int32_t>::max()));
    AllocatedBytes += allocatedBytes;
    // Forgets the version seen on an earlier surface, so ApplyColorKey does not compare the new
    // pixels with the old surface's state.
    keyedVersion = 0;
    // Black, and opaque until a colour key says otherwise.
    if (LockPixels()) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                WritePixel(locked, x, y, kOpaque);
        UnlockPixels();
    }
}

// May be called with no surface; allocatedBytes is zeroed along with the release so the same bytes
// are not taken off twice.
void CI3DSurface::ReleaseSurface() {
    if (!surface)
        return;
    AllocatedBytes -= allocatedBytes;
    allocatedBytes = 0;
    surface.Reset();
}

// Opens the pixels for reading and writing through `locked`, or answers false when there is no
// surface. Calls nest: the first one locks the device surface and later ones just raise lockCount,
// so GetDC works inside a pixel lock. Each true answer needs one UnlockPixels.
bool CI3DSurface::LockPixels(const char* failure) {
    if (!surface)
        return false;
    if (lockCount > 0) {
        ++lockCount;
        return true;
    }
    // Held in a local until the surface lock has succeeded, then moved into the member, where it
    // lasts until the final UnlockPixels. The mutex belongs to the thread that took it, so that
    // final call must come from the same thread.
    std::unique_lock<std::recursive_mutex> held(GetDisplayLock());
    SLockedSurface out;
    if (const int32_t result = surface->surface->Lock(out, lock::kWait); result != gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(result), "%s", failure);
    // The pitch the device hands out is the one rows are apart; a pitch that
    // cannot hold a row is refused rather than trusted.
    if (out.bits == nullptr || out.pitch < width * 4 || static_cast<int32_t>(out.height) < height) {
        surface->surface->Unlock();
        ReportFatalHResult(static_cast<uint32_t>(gfx::kFail), "%s", failure);
    }
    locked = out;
    displayLock = std::move(held);
    lockCount = 1;
    return true;
}

// Undoes one LockPixels; a call without a lock is ignored. The last one clears `locked`, so no
// pointer to unlocked memory stays behind, and frees the display lock before a failure is
// reported.
void CI3DSurface::UnlockPixels(const char* failure) {
    if (lockCount <= 0)
        return;
    if (--lockCount > 0)
        return;
    locked = {};
    const int32_t result = surface ? surface->surface->Unlock() : gfx::kOk;
    if (displayLock.owns_lock())
        displayLock.unlock();
    if (result != gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(result), "%s", failure);
}

// ---- Placement ----

void CI3DSurface::SetScreenRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Changes just the placement: width, height and the pixels stay as they were created.
    screenRect = owner->ToScreenRect({left, top, right, bottom});
}

// Scales the corner alone and keeps the size in screen pixels, so rounding at the new position
// cannot change it by a pixel.
void CI3DSurface::MoveTo(int32_t x, int32_t y) {
    const CInterface3D::SPoint corner = owner->ToScreenPoint({x, y});
    const int32_t w = screenRect.right - screenRect.left;
    const int32_t h = screenRect.bottom - screenRect.top;
    screenRect = {corner.x, corner.y, corner.x + w, corner.y + h};
}

// Activating restores a stored copy if there is one. Deactivating with `store` moves the pixels to
// memory and frees the device surface; without it the surface stays and Blit merely skips it.
void CI3DSurface::SetActive(bool active, bool store) {
    if (active) {
        flags |= kActive;
        if (!stored.empty())
            SetResident(true);
    } else {
        flags &= ~kActive;
        if (store)
            SetResident(false);
    }
}

// Moves the pixels between the device surface and `stored`. Storing without a surface does
// nothing, so a second call keeps the first copy. If the surface cannot be made again, the stored
// copy is kept for a later attempt.
void CI3DSurface::SetResident(bool resident) {
    // A surface whose pixels a caller holds stays where it is.
    if (lockCount > 0)
        return;
    if (!resident) {
        if (!surface || !LockPixels())
            return;
        // Whole rows are copied, padding included, so the pitch must be kept with them to find
        // each row again.
        const size_t rowBytes = static_cast<size_t>(locked.pitch);
        std::vector<std::byte> copy(rowBytes * static_cast<size_t>(height));
        std::memcpy(copy.data(), locked.bits, copy.size());
        StoredBytes -= static_cast<int32_t>(stored.size());
        stored = std::move(copy);
        storedPitch = locked.pitch;
        StoredBytes += static_cast<int32_t>(stored.size());
        // The lock has to end before the release, because UnlockPixels still needs the surface.
        UnlockPixels();
        ReleaseSurface();
        return;
    }
    if (!surface)
        CreateSurface();
    if (stored.empty() || !LockPixels())
        return;
    // The new surface may have another pitch: whole rows, each cut to the
    // shorter of the two, and no more rows than both hold.
    const size_t rowBytes = std::min(static_cast<size_t>(storedPitch), static_cast<size_t>(locked.pitch));
    // storedPitch cannot be 0 here: `stored` is not empty, and it was filled from a lock whose
    // pitch held at least one pixel row. For a width of 100, a stored pitch of 400 and a new one
    // of 512 copy 400 bytes a row.
    const size_t rows = std::min(static_cast<size_t>(height), stored.size() / static_cast<size_t>(storedPitch));
    for (size_t row = 0; row < rows; ++row)
        std::memcpy(locked.bits + row * static_cast<size_t>(locked.pitch),
                    stored.data() + row * static_cast<size_t>(storedPitch), rowBytes);
    StoredBytes -= static_cast<int32_t>(stored.size());
    // Swapping with an empty vector hands the memory back; clear() would be allowed to keep its
    // capacity.
    std::vector<std::byte>().swap(stored);
    storedPitch = 0;
    UnlockPixels();
}

// ---- Drawing ----

platform::CTextContext* CI3DSurface::GetDC() {
    if (!surface || !LockPixels("Can't get surface's DC.\n"))
        return nullptr;
    // Every call has taken its own pixel lock above, but the target is set just by the outermost
    // one, since nested calls share the same locked pixels.
    if (dcDepth++ == 0) {
        STextTarget target;
        target.bits = locked.bits;
        target.width = width;
        target.height = height;
        target.pitch = locked.pitch;
        target.bitCount = kSurfaceFormat.bitCount;
        target.redMask = kSurfaceFormat.redMask;
        target.greenMask = kSurfaceFormat.greenMask;
        target.blueMask = kSurfaceFormat.blueMask;
        context.SetTarget(target);
        context.SetCodePage(&owner->GetCodePage());
    }
    return &context;
}

// Detaches the context from the pixels before the lock is given up, so it never points at unlocked
// memory. A call without an open GetDC is ignored.
void CI3DSurface::ReleaseDC() {
    if (dcDepth <= 0)
        return;
    if (--dcDepth == 0)
        context.SetTarget({});
    UnlockPixels("Can't release surface's DC.\n");
}

// Runs the step between a matched GetDC and ReleaseDC, or skips it when there is no surface.
template <typename F> void CI3DSurface::WithDC(F&& step) {
    CTextContext* dc = GetDC();
    if (dc == nullptr)
        return;
    step(*dc);
    ReleaseDC();
}

// Fills with the key colour, so on a transparent surface the cleared area becomes see-through at
// the next Blit.
void CI3DSurface::Clear() {
    Fill(colorKey);
}

void CI3DSurface::Fill(uint32_t colorRef) {
    WithDC([&](CTextContext& dc) { dc.FillRect({0, 0, width, height}, colorRef); });
}

// An empty rectangle means the border of the whole surface; any other is virtual and gets scaled.
void CI3DSurface::FrameRect(const SRect& rect, uint32_t colorRef) {
    SRect box{0, 0, width, height};
    if (!IsEmpty(rect))
        box = owner->ToScreenRect(rect);
    WithDC([&](CTextContext& dc) { dc.FrameRect({box.left, box.top, box.right, box.bottom}, colorRef); });
}

// An empty function switches recording off, as DrawText tests the recorder before calling it.
void CI3DSurface::SetDrawnTextRecorder(DrawnTextRecorder recorder) {
    Recorder() = std::move(recorder);
}

// Answers the text's height in virtual units, or 0 without a surface or font. An empty rectangle
// means the whole surface. The context's font and colour are put back afterwards, so calls inside
// an outer GetDC do not disturb it.
int32_t CI3DSurface::DrawText(std::string_view text, const SRect& rect, int32_t fontIndex, uint32_t colorRef,
                              uint32_t format, bool shadow) {
    const CTextFont* font = owner->GetFont(fontIndex);
    if (!surface || font == nullptr)
        return 0;
    // Calls that just measure draw nothing and are not recorded. The recorder gets the caller's
    // virtual rectangle, before scaling.
    if (Recorder() && (format & textformat::kCalcRect) == 0)
        Recorder()(SDrawnText{std::string(text), rect, fontIndex, format});
    STextBox box{0, 0, width, height};
    if (!IsEmpty(rect)) {
        // GDI-drawn glyphs may reach two pixels past a box cut at the scaled edge.
        const SRect screen = owner->ToScreenRect(rect);
        box = {screen.left, screen.top, Step(screen.right, 2), Step(screen.bottom, 2)};
    }
    int32_t textHeight = 0;
    WithDC([&](CTextContext& dc) {
        const CTextFont* previous = dc.SelectFont(font);
        const uint32_t previousColor = dc.GetTextColor();
        // The shadow goes first, one screen pixel right and down, so the text covers it where they
        // overlap. Its height is not used.
        if (shadow) {
            STextBox shadowBox{Step(box.left, 1), Step(box.top, 1), Step(box.right, 1), Step(box.bottom, 1)};
            dc.SetTextColor(kShadowColor);
            dc.DrawText(text, shadowBox, format);
        }
        STextBox textBox = box;
        dc.SetTextColor(colorRef);
        textHeight = dc.DrawText(text, textBox, format);
        dc.SetTextColor(previousColor);
        dc.SelectFont(previous);
    });
    return owner->ToVirtualPoint({0, textHeight}).y;
}

// Breaks the text at blanks and line feeds and draws at most maxLines lines. `rect` is the box of
// the first line; each next one lies one box height lower. The answer counts all lines, drawn or
// not, so maxLines of 0 or less just counts them.
int32_t CI3DSurface::DrawWrappedText(std::string_view text, const SRect& rect, int32_t maxLines, int32_t fontIndex,
                                     uint32_t colorRef, uint32_t format, bool shadow) {
    const int32_t boxWidth = rect.right - rect.left;
    const CCodePage& page = owner->GetCodePage();
    const auto tooWide = [&](const std::string& candidate) {
        return owner->GetTextExtent(candidate, fontIndex).x > boxWidth;
    };
    std::string source(text);
    // The added line feed flushes the last word and line through the same branch as the others. An
    // empty text therefore counts as one line.
    source += '\n';
    std::vector<std::string> lines;
    std::string line;
    std::string word;
    for (size_t i = 0; i < source.size();) {
        // A double-byte character is one character: its second byte is never a blank or a line feed.
        const uint32_t length = page.CharLength(source, i);
        const char c = source[i];
        if (length == 1 && c == ' ') {
            // No empty line is ever stored: a word too wide for the box starts
            // a line itself, and a blank before the end adds no line.
            if (!line.empty() && tooWide(line + word)) {
                lines.push_back(line);
                line = word + ' ';
            } else {
                line += word + ' ';
            }
            word.clear();
        } else if (length == 1 && c == '\n') {
            if (!line.empty() && tooWide(line + word)) {
                lines.push_back(line);
                if (!word.empty())
                    lines.push_back(word);
            } else {
                // Line feeds in a row keep their empty lines: "a", two line feeds and "b" give
                // three lines.
                lines.push_back(line + word);
            }
            line.clear();
            word.clear();
        } else {
            // Both bytes of a double-byte character are appended together, so a break cannot split
            // it.
            word.append(source, i, length);
        }
        i += length;
    }
    const int32_t lineHeight = rect.bottom - rect.top;
    const size_t drawn = std::min(lines.size(), static_cast<size_t>(std::max(maxLines, 0)));
    for (size_t k = 0; k < drawn; ++k) {
        const int32_t offset = static_cast<int32_t>(k) * lineHeight;
        DrawText(lines[k], {rect.left, rect.top + offset, rect.right, rect.bottom + offset}, fontIndex, colorRef,
                 format, shadow);
    }
    return static_cast<int32_t>(std::min<size_t>(lines.size(), std::numeric_limits<int32_t>::max()));
}

// ---- Pixels ----

uint32_t CI3DSurface::GetPixel(int32_t x, int32_t y) {
    if (!surface || x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    if (!LockPixels())
        return 0;
    // The alpha byte is masked off, as it carries the key state and not colour. Black and a point
    // outside the surface both answer 0.
    const uint32_t value = ReadPixel(locked, x, y) & kRgbMask;
    UnlockPixels();
    return value;
}

void CI3DSurface::CopyFromBackBuffer() {
    CVisualizator3D* display = owner->GetDisplay();
    if (!surface || display == nullptr || display->GetDevice() == nullptr)
        return;
    std::vector<std::byte> frame;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    {
        // Held for the read alone; the copying below works on `frame`, which is this method's own.
        const std::lock_guard<std::recursive_mutex> held(GetDisplayLock());
        // In the display's pixels, as the rectangle is, whatever size the window shows the picture at.
        if (!display->GetDevice()->Device().ReadPicturePixels(frame, frameWidth, frameHeight))
            return;
    }
    if (frameWidth <= 0 || frameHeight <= 0 ||
        frame.size() < static_cast<size_t>(frameWidth) * static_cast<size_t>(frameHeight) * 4)
        return;
    // Only what lies under the rectangle, on the frame and inside the surface.
    const SRect area = Intersect(Intersect(screenRect, {0, 0, frameWidth, frameHeight}),
                                 {screenRect.left, screenRect.top, screenRect.left + width, screenRect.top + height});
    if (IsEmpty(area) || !LockPixels())
        return;
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x) {
            uint32_t value = 0;
            std::memcpy(&value,
                        frame.data() +
                            (static_cast<size_t>(y) * static_cast<size_t>(frameWidth) + static_cast<size_t>(x)) * 4,
                        4);
            // `area` is in screen pixels, so the corner is taken off to reach surface pixels. With
            // the left edge at -10 and a width of 100, screen columns 0 to 89 land in surface
            // columns 10 to 99.
            WritePixel(locked, x - screenRect.left, y - screenRect.top, value | kOpaque);
        }
    UnlockPixels();
}

// Takes one source pixel for each thumbnail pixel, without averaging, and packs it into 16 bits.
// LockPixels stands last in the test so that a refused size leaves no lock behind.
std::vector<uint16_t> CI3DSurface::MakeThumbnail(int32_t thumbWidth, int32_t thumbHeight) {
    if (!surface || thumbWidth < 1 || thumbHeight < 1 || thumbWidth > kMaxThumbnailSide ||
        thumbHeight > kMaxThumbnailSide || !LockPixels())
        return {};
    std::vector<uint16_t> pixels(static_cast<size_t>(thumbWidth) * static_cast<size_t>(thumbHeight));
    for (int32_t y = 0; y < thumbHeight; ++y) {
        const auto sy = static_cast<int32_t>(static_cast<int64_t>(y) * height / thumbHeight);
        for (int32_t x = 0; x < thumbWidth; ++x) {
            // Rounds down, so the result stays below width: for width 100 and thumbWidth 40, the
            // last column 39 reads column 97. The product is made in 64 bits.
            const auto sx = static_cast<int32_t>(static_cast<int64_t>(x) * width / thumbWidth);
            const uint32_t value = ReadPixel(locked, sx, sy);
            const uint32_t red = (value >> 16) & 0xFF;
            const uint32_t green = (value >> 8) & 0xFF;
            const uint32_t blue = value & 0xFF;
            // Five bits of red, six of green and five of blue, by dropping the low bits: red 200,
            // green 100, blue 50 become 25, 25 and 6, packed as 0xCB26.
            pixels[static_cast<size_t>(y) * static_cast<size_t>(thumbWidth) + static_cast<size_t>(x)] =
                static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
        }
    }
    UnlockPixels();
    return pixels;
}

void CI3DSurface::Darken() {
    if (!LockPixels())
        return;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t value = ReadPixel(locked, x, y);
            // The weights 2, 4 and 1 add up to 7 of 16, so the picture turns grey and dark in one
            // step: white becomes 1785 / 16 = 111. The alpha byte is kept.
            const uint32_t grey = (2 * ((value >> 16) & 0xFF) + 4 * ((value >> 8) & 0xFF) + (value & 0xFF)) / 16;
            WritePixel(locked, x, y, (value & ~kRgbMask) | (grey << 16) | (grey << 8) | grey);
        }
    UnlockPixels();
}

// ---- The blit ----

void CI3DSurface::ApplyColorKey() {
    const uint32_t key = RgbOfColorRef(colorKey);
    if (surface->surface->GetVersion() == keyedVersion && key == keyedColor)
        return;
    if (!LockPixels())
        return;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t rgb = ReadPixel(locked, x, y) & kRgbMask;
            WritePixel(locked, x, y, rgb == key ? rgb : (rgb | kOpaque));
        }
    UnlockPixels();
    // Read after the unlock, so that this pass's own writing is part of the remembered version and
    // does not cause another pass.
    keyedVersion = surface->surface->GetVersion();
    keyedColor = key;
}

void CI3DSurface::Blit() {
    // A surface whose pixels or text context are still held is not drawn.
    if (!surface || (flags & kActive) == 0 || lockCount > 0)
        return;
    CVisualizator3D* display = owner->GetDisplay();
    CDXDirect3DDevice* device = display != nullptr ? display->GetDevice() : nullptr;
    if (device == nullptr)
        return;
    // Clipped to the screen, so the quad does not reach past its edges.
    const SRect target = Intersect(screenRect, {0, 0, owner->GetScreenWidth(), owner->GetScreenHeight()});
    if (IsEmpty(target))
        return;
    // The source: the whole surface when stretched, else the part under the
    // clipped rectangle, never beyond the surface.
    SRect source{0, 0, width, height};
    if ((flags & kStretch) == 0)
        source = Intersect({target.left - screenRect.left, target.top - screenRect.top, target.right - screenRect.left,
                            target.bottom - screenRect.top},
                           source);
    if (IsEmpty(source))
        return;
    const bool keyed = (flags & kTransparent) != 0;
    if (keyed)
        ApplyColorKey();

    const auto fx = [](int32_t v) { return static_cast<float>(v); };
    SScreenQuad quad;
    quad.left = fx(target.left);
    quad.top = fx(target.top);
    quad.right = fx(target.right);
    quad.bottom = fx(target.bottom);
    quad.depth = kBlitDepth;
    quad.u0 = fx(source.left) / fx(width);
    quad.v0 = fx(source.top) / fx(height);
    quad.u1 = fx(source.right) / fx(width);
    quad.v1 = fx(source.bottom) / fx(height);
    // The alpha test leaves out the pixels to which ApplyColorKey gave alpha 0; without the
    // transparent flag the key colour is drawn like any other.
    quad.alphaTest = keyed;
    DrawScreenQuad(*device, surface.Get(), quad);
}
