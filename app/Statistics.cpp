/*
 * Holds named texts and paints them into an off-screen picture. Changing an entry touches the map
 * alone; the picture follows at the next Redraw, which Update starts at intervals and Show starts
 * at once. The picture is allocated in Show from the current window rectangle and lives until
 * FreeSurface, so its size and the rectangle must change together. CreateWindow supplies the host,
 * without which a rectangle cannot be converted to screen pixels.
 */
#include "app/Statistics.h"

#include "core/Trace.h"

#include <algorithm>
#include <utility>

void CStatistics::Set(const std::string& name, const std::string& value) {
    entries[name] = value;
}

std::optional<std::string> CStatistics::Get(const std::string& name) const {
    const auto found = entries.find(name);
    if (found == entries.end())
        return std::nullopt;
    return found->second;
}

void CStatistics::Remove(const std::string& name) {
    entries.erase(name);
}

void CStatistics::CreateWindow(const CHost* windowHost) {
    // Set before SetWindowRect, which returns early without a host.
    host = windowHost;
    shown = false;
    OpenFont();
    SetWindowRect(SRect{10, 10, 290, 290}, 0); // hidden: the time is not used
}

void CStatistics::SetFontFile(const std::string& path) {
    fontFile = path;
    // Without a window the path is just remembered, and CreateWindow opens it.
    if (host != nullptr)
        OpenFont();
}

void CStatistics::OpenFont() {
    if (!font.Open(fontFile, kFontPixelSize))
        Trace("%s; the statistics window draws no text\n", font.GetLastError().c_str());
}

void CStatistics::SetWindowRect(const SRect& rect, uint32_t now) {
    requestedRect = rect;
    if (host == nullptr)
        return;
    SRect screen = host->ToScreenRect(rect);
    int32_t width = std::max(screen.Width(), kMinWidth);
    int32_t height = std::max(screen.Height(), kMinHeight);
    // Applied after the minimum, so the screen wins: on a screen 80 pixels wide the window is 80
    // wide, not 100. The size is limited but the top left corner is not moved.
    width = std::min(width, host->GetScreenWidth());
    height = std::min(height, host->GetScreenHeight());
    windowRect = SRect{screen.left, screen.top, screen.left + width, screen.top + height};
    if (shown) {
        // Hiding first frees the old picture. Showing alone would find a surface present and keep
        // a buffer of the old size.
        Show(false, now);
        Show(true, now);
    }
}

void CStatistics::Show(bool show, uint32_t now) {
    if (show) {
        if (!hasSurface) {
            // A negative extent would turn into a huge size_t, hence the floor at 0.
            const size_t pixels = static_cast<size_t>(std::max(windowRect.Width(), 0)) *
                                  static_cast<size_t>(std::max(windowRect.Height(), 0));
            picture.assign(pixels, kBackgroundColor);
            hasSurface = true;
        }
        shown = true;
        Redraw(now);
    } else {
        FreeSurface();
        shown = false;
    }
}

void CStatistics::FreeSurface() {
    drawnLines.clear();
    // Without a surface the handler is not called, so hiding twice reports one release.
    if (!hasSurface)
        return;
    hasSurface = false;
    // Swapping with an empty vector gives the memory back, which clear() need not do. It happens
    // before the handler runs, so the handler already sees an empty picture and no surface.
    std::vector<uint32_t>().swap(picture);
    if (surfaceReleased)
        surfaceReleased();
}

void CStatistics::Update(uint32_t now) {
    // Unsigned difference: the timer may wrap between two frames.
    if (now - lastRedraw > kRedrawInterval)
        Redraw(now);
}

void CStatistics::DestroyWindow() {
    FreeSurface();
    shown = false;
    font.Close();
    host = nullptr;
}

void CStatistics::Redraw(uint32_t now) {
    // Stamped even without a surface, so a hidden window also comes back here just once per
    // interval.
    lastRedraw = now;
    if (!hasSurface)
        return;
    const int32_t width = std::max(windowRect.Width(), 0);
    const int32_t height = std::max(windowRect.Height(), 0);
    drawnLines = LayoutLines(width, height);
    // The old picture is wiped first, since an entry may have been removed or become shorter.
    std::fill(picture.begin(), picture.end(), kBackgroundColor);
    const platform::SPixelBuffer target{picture, width, height, width};
    // Each text stays inside its column, as its shadow stays inside the column moved with it.
    const auto draw = [&](const SRect& rect, const std::string& text, int32_t offset, uint32_t colour) {
        const platform::STextRect clip{rect.left + offset, rect.top + offset, rect.right + offset,
                                       rect.bottom + offset};
        font.DrawText(target, clip.left, clip.top, text, colour, &clip);
    };
    for (const SLine& line : drawnLines) {
        // Shadows go first so that the text of the same line covers them.
        draw(line.nameRect, line.name, 1, kShadowColor);
        draw(line.valueRect, line.value, 1, kShadowColor);
        draw(line.nameRect, line.name, 0, kTextColor);
        draw(line.valueRect, line.value, 0, kTextColor);
    }
    ++redrawCount;
}

std::vector<CStatistics::SLine> CStatistics::LayoutLines(int32_t width, int32_t height) const {
    std::vector<SLine> lines;
    // Rounds down, so with an odd width the value column gets the spare pixel: 281 splits into 140
    // and 141.
    const int32_t half = width / 2;
    int32_t y = 0;
    for (const auto& [name, value] : entries) {
        // Lines are 20 high but 15 apart, so neighbours overlap by 5. A height of 280 holds 18
        // lines: the last starts at 255 and ends at 275, and the next would end at 290.
        if (y + kLineHeight > height)
            break;
        lines.push_back(SLine{name, value, SRect{0, y, half, y + kLineHeight}, SRect{half, y, width, y + kLineHeight}});
        y += kLineAdvance;
    }
    return lines;
}

CStatistics& GetStatistics() {
    static CStatistics statistics;
    return statistics;
}
