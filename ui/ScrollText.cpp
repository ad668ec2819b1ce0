/*
 * Shows marked-up text beside a scroll bar: the layout object turns the text into runs and wrapped
 * lines, and their height sets the bar's range. New text is parsed, wrapped, given a range and
 * then a position, in that order, because the range needs the lines and the position is clamped
 * into the range. Placing the position marks a change, and Draw repaints the surface only when it
 * finds one.
 */
#include "ui/ScrollText.h"

#include "ui/I3DSurface.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

// The surface draws with the colour key transparent and is shown.
constexpr uint32_t kSurfaceFlags = CI3DSurface::kTransparent | CI3DSurface::kActive;
// Line heights are those of this letter in each font.
constexpr const char* kLineHeightProbe = "W";

} // namespace

ScrollText::ScrollText(CInterface3D& root, std::string_view text, int32_t left, int32_t top, int32_t right,
                       int32_t bottom, float textDepth, CWorldClient& world)
    : CScrollBar(root, left, top, right, bottom, textDepth, 0, kScrollSpeed, world) {
    surface = AddSurface(std::make_unique<CI3DSurface>(root, SRect{left, top, right, bottom}, kSurfaceFlags));
    std::array<int32_t, CScrollTextLayout::kFontCount> heights{};
    for (int32_t font = 0; font < CScrollTextLayout::kFontCount; ++font)
        heights[static_cast<size_t>(font)] = root.GetTextExtent(kLineHeightProbe, font).y;
    // Line heights and the text area must both be set before wrapping, which reads them; until
    // then the range is the 0 given to the base.
    layout.SetFontHeights(heights);
    UpdateTextArea();
    Parse(text);
    LayOut();
    SetPosition(0);
}

std::string ScrollText::PlainText(std::string_view text) {
    std::string plain(text);
    // Replaces byte for byte, so the length stays the same; the unsigned cast keeps bytes from
    // 0x80 up from comparing as negative and turning into blanks.
    for (char& c : plain)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return plain;
}

void ScrollText::UpdateTextArea() {
    textArea = {0, 0, std::max(rect.right - rect.left - kBarRoom, 0), std::max(rect.bottom - rect.top, 0)};
}

void ScrollText::Parse(std::string_view text) {
    const platform::CCodePage& codePage = interfaceRoot->GetCodePage();
    layout.Parse(
        text, [this](std::string_view word, int32_t font) { return interfaceRoot->GetTextExtent(word, font).x; },
        [&codePage](std::string_view all, size_t offset) { return codePage.CharLength(all, offset); });
}

void ScrollText::LayOut() {
    SetRangeFor(layout.LayOut(textArea.right - textArea.left));
}

void ScrollText::SetRangeFor(int32_t total) {
    // With ten lines of 10 and an area 55 high, 45 are hidden and the range becomes 50, the top of
    // the sixth line. Text that fits gives a hidden height of 0 or less and so a range of 0.
    const int32_t hidden = total - (textArea.bottom - textArea.top);
    // The end of the text shows with its top line whole: the scroll range
    // stops at the first line's top at or past the hidden height, leaving
    // less than a line free below the last one instead of cutting the first.
    SetRange(std::max(layout.FirstLineTopFrom(hidden), 0));
}

void ScrollText::SetText(std::string_view text) {
    layout.Clear();
    Parse(text);
    LayOut();
    SetPosition(0);
}

void ScrollText::AppendText(std::string_view text) {
    // No break is added here: unless the new text brings one, it goes on in the last line.
    Parse(text);
    SetRangeFor(layout.LayOutAppended(textArea.right - textArea.left));
    SetPosition(GetRange());
}

void ScrollText::Clear() {
    layout.Clear();
}

void ScrollText::SetRect(const SRect& newRect) {
    CScrollBar::SetRect(newRect);
    if (surface != nullptr)
        surface->MoveTo(newRect.left, newRect.top);
    UpdateTextArea();
    LayOut();
}

int ScrollText::Draw(CVisualizator3D& renderer) {
    int32_t at = 0;
    // A placement at the same position counts too, so new text shown at 0 again is still painted.
    if (GetPosition(at))
        DrawText(at);
    return CScrollBar::Draw(renderer);
}

void ScrollText::DrawText(int32_t at) {
    if (surface == nullptr || surface->GetDC() == nullptr)
        return;
    surface->Clear();
    layout.Place(at, textArea.right - textArea.left, textArea.bottom - textArea.top, justification,
                 [this](const CScrollTextLayout::SPlacedWord& placed) {
                     surface->DrawText(*placed.word,
                                       {textArea.left + placed.left, textArea.top + placed.top,
                                        textArea.left + placed.right, textArea.top + placed.bottom},
                                       placed.font, placed.colour, 0, true);
                 });
    surface->ReleaseDC();
}
