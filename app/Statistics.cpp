#include "app/Statistics.h"

#include <algorithm>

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
    host = windowHost;
    shown = false;
    SetWindowRect(SRect{10, 10, 290, 290}, 0); // hidden: the time is not used
}

void CStatistics::SetWindowRect(const SRect& rect, uint32_t now) {
    requestedRect = rect;
    if (host == nullptr)
        return;
    SRect screen = host->ToScreenRect(rect);
    int32_t width = std::max(screen.Width(), kMinWidth);
    int32_t height = std::max(screen.Height(), kMinHeight);
    width = std::min(width, host->GetScreenWidth());
    height = std::min(height, host->GetScreenHeight());
    windowRect = SRect{screen.left, screen.top, screen.left + width, screen.top + height};
    if (shown) {
        Show(false, now);
        Show(true, now);
    }
}

void CStatistics::Show(bool show, uint32_t now) {
    if (show) {
        hasSurface = true;
        shown = true;
        Redraw(now);
    } else {
        hasSurface = false;
        shown = false;
        drawnLines.clear();
    }
}

void CStatistics::Update(uint32_t now) {
    // Unsigned difference: the timer may wrap between two frames.
    if (now - lastRedraw > kRedrawInterval)
        Redraw(now);
}

void CStatistics::DestroyWindow() {
    hasSurface = false;
    shown = false;
    drawnLines.clear();
    host = nullptr;
}

void CStatistics::Redraw(uint32_t now) {
    lastRedraw = now;
    if (!hasSurface)
        return;
    drawnLines = LayoutLines(windowRect.Width(), windowRect.Height());
    ++redrawCount;
}

std::vector<CStatistics::SLine> CStatistics::LayoutLines(int32_t width, int32_t height) const {
    std::vector<SLine> lines;
    const int32_t half = width / 2;
    int32_t y = 0;
    for (const auto& [name, value] : entries) {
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
