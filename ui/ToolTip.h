#pragma once

// CTooltip: the pop-up text box of a hot spot. The window that owns the hot
// spot drives it from its tooltip passes: it sets the state as the pointer
// enters (waiting) or leaves (closing) the hot spot and then calls Tick
// every frame. After the pointer has rested for the "ToolTip Time" setting
// (0 switches tooltips off) the box opens near the pointer, kept inside the
// 800 x 600 interface screen, and shows its lines on a dark panel with a
// light frame; the first lines may be highlighted and the first line may
// name the key bound to an action, as "  ( key )".
//
// The surface exists only while the box is opening, shown or closing. Owned
// by its hot spot; main thread only.

#include "ui/InterfaceWindow.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CHotSpot;

class CTooltip : public CInterfaceWindow {
public:
    enum EState : int32_t { kIdle = 0, kWaiting = 1, kOpening = 2, kClosing = 3, kShown = 4 };

    static constexpr uint32_t kPanelColour = 0x001C2B;
    static constexpr uint32_t kHighlightColour = 0x31B3FF;
    static constexpr uint32_t kLineColour = 0xA7D7E4;
    static constexpr int32_t kFont = 0;
    // Virtual units around the text: 6 at each side, 4 at top and bottom.
    static constexpr int32_t kSideMargin = 6;
    static constexpr int32_t kTopMargin = 4;
    // Pixels from the pointer to the box's corner.
    static constexpr int32_t kPointerOffset = 24;

    using FrameSeconds = std::function<double()>;

    CTooltip(CInterface3D& root, CHotSpot* owner, std::string_view text, int32_t highlighted, int32_t action);

    // A non-empty text replaces the lines and redraws an open box; the
    // measured size stays.
    void SetText(std::string_view text);
    // The frame's step with the pointer's interface position.
    void Tick(int32_t x, int32_t y);
    int Draw(CVisualizator3D& renderer) override;
    void BlitSurfaces() override;

    int32_t GetState() const { return state; }
    void SetState(int32_t newState) { state = newState; }
    const std::vector<std::string>& GetLines() const { return lines; }
    int32_t GetBoxWidth() const { return width; }
    int32_t GetKeyedWidth() const { return keyedWidth; }
    int32_t GetBoxHeight() const { return height; }
    int32_t GetLineHeight() const { return lineHeight; }
    // The box in interface units while open.
    const SRect& GetBox() const { return box; }
    // The key name found when the box opened; empty when none.
    const std::string& GetKeyName() const { return keyName; }
    // Line 0 as shown, with the key name when there is one.
    std::string ShownLine(size_t index) const;
    CHotSpot* GetOwner() const { return owner; }

    void SetFrameSeconds(FrameSeconds source) { frameSeconds = std::move(source); }

private:
    void Split(std::string_view text);
    void Measure();
    void Open(int32_t x, int32_t y);
    void DrawLines();
    double FrameTime() const;

    CHotSpot* owner;
    std::vector<std::string> lines;
    int32_t highlighted;
    int32_t action;
    std::string keyName;
    bool hasKeyName = false;
    int32_t width = 0;
    int32_t keyedWidth = 0;
    int32_t lineHeight = 0;
    int32_t height = 0;
    double elapsed = 0.0;
    int32_t state = kIdle;
    SRect box{};
    FrameSeconds frameSeconds;
};
