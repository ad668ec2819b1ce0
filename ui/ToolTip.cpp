/*
 * Splits a text into lines, measures them once and steps the resulting box through its states, one
 * Tick per frame. The owner sets the waiting and closing states through SetState; Tick makes the
 * other changes, calling Open once the wait is over and dropping the surface when closing ends.
 * The surface is painted by DrawLines, and Draw and BlitSurfaces pass on to the base window only
 * outside the idle and waiting states. One clock, elapsed, serves every state: it counts up while
 * waiting, restarts at 0 in Open and counts down while closing.
 */
#include "ui/ToolTip.h"

#include "app/GameSettings.h"
#include "render/Visualizator3D.h"
#include "ui/I3DSurface.h"
#include "ui/KeyBindings.h"

#include <algorithm>
#include <memory>

namespace {

constexpr uint32_t kSurfaceFlags = CI3DSurface::kTransparent | CI3DSurface::kActive;
// An empty line inside the text is as high as this letter.
constexpr const char* kEmptyLineProbe = "w";

std::string KeySuffix(const std::string& name) {
    return "  ( " + name + " )";
}

} // namespace

CTooltip::CTooltip(CInterface3D& root, CHotSpot* ownerSpot, std::string_view text, int32_t highlightedLines,
                   int32_t keyAction)
    : CInterfaceWindow(root), owner(ownerSpot), highlighted(highlightedLines), action(keyAction) {
    Split(text);
    Measure();
}

// An empty text gives no lines at all, which Tick takes as nothing to show. "a\nb\n" gives three
// lines, the last one empty.
void CTooltip::Split(std::string_view text) {
    lines.clear();
    if (text.empty())
        return;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Texts from the archives end their lines in CR LF; the CR is no glyph.
    for (std::string& line : lines)
        std::erase(line, '\r');
}

void CTooltip::Measure() {
    width = 0;
    height = 0;
    lineHeight = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool inner = lines[i].empty() && i + 1 < lines.size();
        CInterface3D::SPoint extent = interfaceRoot->GetTextExtent(inner ? kEmptyLineProbe : lines[i], kFont);
        // The probe letter lends the empty line its height only, not its width.
        if (inner)
            extent.x = 0;
        width = std::max(width, extent.x);
        if (extent.y != 0) {
            lineHeight = extent.y;
            height += extent.y;
        }
    }
    width += 2 * kSideMargin;
    height += 2 * kTopMargin;
}

void CTooltip::SetText(std::string_view text) {
    if (text.empty())
        return;
    // Measure is not run again, so the new lines are laid out with the line height and width of
    // the first text.
    Split(text);
    if (GetSurfaceCount() > 0)
        DrawLines();
}

double CTooltip::FrameTime() const {
    if (frameSeconds)
        return frameSeconds();
    // Divided by 1000 to give seconds, the unit elapsed is counted in: 16 becomes 0.016.
    return static_cast<double>(GetVisualizator().GetFrameTime()) / 1000.0;
}

std::string CTooltip::ShownLine(size_t index) const {
    if (index >= lines.size())
        return {};
    if (index == 0 && hasKeyName)
        return lines[0] + KeySuffix(keyName);
    return lines[index];
}

// The key is looked up anew at each opening, so a changed binding shows the next time the box
// opens.
void CTooltip::Open(int32_t x, int32_t y) {
    keyName.clear();
    hasKeyName = false;
    keyedWidth = 0;
    // Actions are key-binding numbers; anything else has no key.
    if (action > 0 && action < CKeyBindings::kActionCount) {
        if (const char* name = GetKeyBindings().FindAction(static_cast<uint8_t>(action))) {
            keyName = name;
            hasKeyName = true;
            // ShownLine adds the suffix only once keyName and hasKeyName are set, so the measuring
            // comes after both.
            keyedWidth = interfaceRoot->GetTextExtent(ShownLine(0), kFont).x + 2 * kSideMargin;
        }
    }
    // The offset is in pixels while x and y are already interface units, so only the offset is
    // converted.
    const CInterface3D::SPoint offset = interfaceRoot->ToVirtualPoint({kPointerOffset, kPointerOffset});
    const int32_t boxWidth = std::max(width, keyedWidth);
    box = {offset.x + x, offset.y + y, offset.x + x + boxWidth, offset.y + y + height};
    const auto shift = [this](int32_t dx, int32_t dy) {
        box.left += dx;
        box.right += dx;
        box.top += dy;
        box.bottom += dy;
    };
    // A box from 700 to 860 moves left by 60 to end at 800. One wider than the screen starts at 0
    // and runs out at the right.
    if (box.right > CInterface3D::kVirtualWidth) {
        shift(CInterface3D::kVirtualWidth - box.right, 0);
        if (box.left < 0)
            shift(-box.left, 0);
    }
    if (box.bottom > CInterface3D::kVirtualHeight) {
        // Moves the box above the pointer instead of just up to the screen edge, where it could
        // cover the pointer. With y 590 and a height of 40 it goes from 614..654 to 550..590.
        shift(0, y - box.bottom);
        if (box.top < 0)
            shift(0, -box.top);
    }
    // DrawLines paints surface 0, so an older surface has to go before the new one is added.
    RemoveAllSurfaces();
    AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, box, kSurfaceFlags));
    state = kOpening;
    elapsed = 0.0;
}

void CTooltip::Tick(int32_t x, int32_t y) {
    switch (state) {
    case kWaiting: {
        const float delay = GetGameSettings().ToolTipTime;
        if (lines.empty() || delay == 0.0f) {
            state = kIdle;
            return;
        }
        // The time is tested before the frame is added: with a delay of 0.5 and frames of 0.2 the
        // sum is 0.6 after three ticks and the fourth opens the box.
        if (elapsed < delay) {
            elapsed += FrameTime();
            return;
        }
        Open(x, y);
        return;
    }
    case kOpening:
        // Open left elapsed at 0, so a single tick paints the lines and goes on to kShown, where
        // the surface keeps its picture without further drawing.
        DrawLines();
        if (elapsed >= 0.0) {
            state = kShown;
            elapsed = 0.0;
        } else {
            elapsed += FrameTime();
        }
        return;
    case kClosing:
        // A box closed from kShown has elapsed at 0 and loses its surface on the first closing
        // tick.
        if (elapsed > 0.0) {
            DrawLines();
            elapsed -= FrameTime();
            return;
        }
        state = kIdle;
        RemoveAllFigures();
        RemoveAllSurfaces();
        return;
    default:
        return;
    }
}

void CTooltip::DrawLines() {
    if (GetSurfaceCount() == 0)
        return;
    CI3DSurface& surface = *GetSurface(0);
    if (surface.GetDC() == nullptr)
        return;
    surface.Fill(kPanelColour);
    surface.FrameRect({}, kHighlightColour);
    const int32_t boxWidth = std::max(width, keyedWidth);
    SRect line{kSideMargin, kTopMargin, boxWidth - kSideMargin, kTopMargin + lineHeight};
    for (size_t i = 0; i < lines.size(); ++i) {
        // Compared as signed numbers, so a negative highlight count marks no line; unsigned, -1
        // would mark them all.
        const uint32_t colour = static_cast<int64_t>(i) < highlighted ? kHighlightColour : kLineColour;
        if (line.bottom > line.top && line.right > line.left)
            surface.DrawText(ShownLine(i), line, kFont, colour, 0, false);
        line.top += lineHeight;
        line.bottom += lineHeight;
    }
    surface.ReleaseDC();
}

int CTooltip::Draw(CVisualizator3D& renderer) {
    if (state == kIdle || state == kWaiting)
        return 1;
    return CInterfaceWindow::Draw(renderer);
}

void CTooltip::BlitSurfaces() {
    if (state == kIdle || state == kWaiting)
        return;
    CInterfaceWindow::BlitSurfaces();
}
