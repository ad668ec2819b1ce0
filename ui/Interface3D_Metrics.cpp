/*
 * Keeps the screen size and derives from it the font sizes and the conversion between the virtual
 * layout coordinates and screen pixels. The size comes first: CreateFonts and both conversions
 * read it. Fonts are sized once from the width at that moment, so a later size change reaches them
 * only when they are created again. Text is measured in pixels with these fonts and handed back in
 * virtual units.
 */
#include "ui/Interface3D.h"

#include "app/LogChannel.h"
#include "core/FatalError.h"
#include "platform/Window.h"
#include "render/Visualizator3D.h"

#include <cmath>

// The root's metrics: the display library's surfaces and texts use them, so
// they stay in that library while the rest of the root lives above it.

void CInterface3D::SetScreenSize(int32_t width, int32_t height) {
    // An unusable size leaves the old one in place, which also keeps zero out of the divisions in
    // ToVirtualPoint.
    if (width < 1 || height < 1)
        return;
    screenWidth = width;
    screenHeight = height;
}

void CInterface3D::TakeScreenSize(CVisualizator3D& device) {
    // The frame is drawn into the render surface: its size is the screen's.
    if (const CDXDirect3DDevice* gfx = device.GetDevice(); gfx != nullptr) {
        const SScreenRect& rect = gfx->renderRect;
        // An empty render rectangle falls through to the main window's size; if there is no
        // created window either, the current size stays.
        if (rect.right - rect.left > 0 && rect.bottom - rect.top > 0) {
            SetScreenSize(rect.right - rect.left, rect.bottom - rect.top);
            return;
        }
    }
    if (const platform::CWindow* window = platform::GetMainWindow(); window != nullptr && window->IsCreated()) {
        int32_t width = 0;
        int32_t height = 0;
        window->GetSize(width, height);
        SetScreenSize(width, height);
    }
}

std::array<int32_t, CInterface3D::kFontCount> CInterface3D::FontPointSizes(int32_t width) {
    // The text keeps its size relative to the screen width whatever the
    // display's dots per inch: a 75-point probe tells how many pixels a point
    // takes (1.0 at 96 dots per inch), and the sizes are divided by it.
    constexpr int32_t kProbeTenths = 750;
    // At 96 dots per inch 75 points are 100 pixels, so scale is 1.0; at 120 they are 125 pixels
    // and scale is 1.25. Taking the absolute value makes the sign of the conversion irrelevant.
    const double scale = std::abs(static_cast<double>(platform::PointTenthsToPixels(kProbeTenths))) * 0.01;
    constexpr std::array<int32_t, kFontCount> kTenthsAt800 = {104, 112, 144};
    std::array<int32_t, kFontCount> sizes{};
    // The sizes are tenths of a point for a width of 800, and 0.00125 is 1/800. A width of 1024 at
    // scale 1.0 gives 133, 143 and 184; at scale 1.25 the first becomes 106, since fractions are
    // cut off.
    for (int32_t i = 0; i < kFontCount; ++i)
        sizes[static_cast<size_t>(i)] = static_cast<int32_t>(
            std::trunc(static_cast<double>(width) * kTenthsAt800[static_cast<size_t>(i)] / scale * 0.00125));
    return sizes;
}

void CInterface3D::CreateFonts() {
    const std::array<int32_t, kFontCount> sizes = FontPointSizes(screenWidth);
    for (int32_t i = 0; i < kFontCount; ++i) {
        auto font = std::make_unique<platform::CTextFont>();
        if (!font->OpenPointSize(fontFile, sizes[static_cast<size_t>(i)])) {
            // The font's own error goes to the log first because the fatal message does not
            // contain it.
            Log(ELogChannel::Console) << font->GetLastError() << std::endl;
            ReportFatalError("CInterface3D::Create.\n Cannot create font.\n");
        }
        fonts[static_cast<size_t>(i)] = std::move(font);
    }
}

// Pointers obtained from GetFont are invalid after this, and GetFont returns null until
// CreateFonts runs again.
void CInterface3D::ReleaseFonts() {
    for (auto& font : fonts)
        font.reset();
}

void CInterface3D::SetCodePage(uint32_t page) {
    codePage = std::make_unique<platform::CCodePage>(page);
}

// Null for an index out of range and for a font not created yet, so callers must test the result.
// The root keeps ownership.
const platform::CTextFont* CInterface3D::GetFont(int32_t index) const {
    if (index < 0 || index >= kFontCount)
        return nullptr;
    return fonts[static_cast<size_t>(index)].get();
}

CInterface3D::SPoint CInterface3D::GetTextExtent(std::string_view text, int32_t fontIndex) const {
    const platform::CTextFont* font = GetFont(fontIndex);
    if (font == nullptr)
        return {};
    platform::CTextContext measure;
    measure.SelectFont(font);
    measure.SetCodePage(codePage.get());
    const platform::STextSize size = measure.GetTextExtent(text);
    return ToVirtualPoint({size.cx, size.cy});
}

// The corners are converted, not the width and height, so two rectangles that share an edge still
// share it after rounding.
CInterface3D::SRect CInterface3D::ToScreenRect(const SRect& rect) const {
    const SPoint topLeft = ToScreenPoint({rect.left, rect.top});
    const SPoint bottomRight = ToScreenPoint({rect.right, rect.bottom});
    return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

CInterface3D::SPoint CInterface3D::ToScreenPoint(const SPoint& point) const {
    // Multiplying before dividing keeps the precision, and 64 bits keep the product from
    // overflowing. The division cuts toward zero.
    return {static_cast<int32_t>(static_cast<int64_t>(point.x) * screenWidth / kVirtualWidth),
            static_cast<int32_t>(static_cast<int64_t>(point.y) * screenHeight / kVirtualHeight)};
}

CInterface3D::SRect CInterface3D::ToVirtualRect(const SRect& rect) const {
    const SPoint topLeft = ToVirtualPoint({rect.left, rect.top});
    const SPoint bottomRight = ToVirtualPoint({rect.right, rect.bottom});
    return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// The reverse of ToScreenPoint, but both cut off fractions, so a point converted there and back
// may not return to its exact value.
CInterface3D::SPoint CInterface3D::ToVirtualPoint(const SPoint& point) const {
    return {static_cast<int32_t>(static_cast<int64_t>(point.x) * kVirtualWidth / screenWidth),
            static_cast<int32_t>(static_cast<int64_t>(point.y) * kVirtualHeight / screenHeight)};
}
