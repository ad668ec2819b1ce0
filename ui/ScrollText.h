#pragma once

// ScrollText: a longer formatted text in a rectangle with a scroll bar at its
// right edge (the battle log, quest texts, settlement dialogue). The text is
// 8-bit with in-band codes introduced by BEL (7) that switch font and colour
// (CScrollTextLayout has the markup); words are wrapped into lines and, with
// justification 2, spread over the full width of every line but the last of
// a paragraph. One scroll position is one virtual unit; the wheel moves 20 a
// notch and a held arrow 320 a second.
//
// Text from data files and peers is never trusted: bad codes print as text
// and nothing is read past the text or the fonts; a peer's name goes through
// PlainText before it is put into a marked-up text. Owned by its screen;
// main thread only.

#include "ui/ScrollBar.h"
#include "ui/ScrollTextLayout.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ScrollText : public CScrollBar {
public:
    using SRun = CScrollTextLayout::SRun;
    using SLine = CScrollTextLayout::SLine;
    static constexpr char kCodeIntro = CScrollTextLayout::kCodeIntro;
    static constexpr int32_t kStartFont = CScrollTextLayout::kStartFont;
    static constexpr uint32_t kStartColour = CScrollTextLayout::kStartColour;
    static constexpr int32_t kJustifyNone = CScrollTextLayout::kJustifyNone;
    static constexpr int32_t kJustifyFull = CScrollTextLayout::kJustifyFull;
    // Virtual units at the right edge kept for the bar.
    static constexpr int32_t kBarRoom = 14;
    static constexpr float kScrollSpeed = 20.0f;

    ScrollText(CInterface3D& root, std::string_view text, int32_t left, int32_t top, int32_t right, int32_t bottom,
               float depth, CWorldClient& world = GetWorldClient());

    // Replaces the text and shows its top.
    void SetText(std::string_view text);
    // Adds to the text and shows its end.
    void AppendText(std::string_view text);
    // Drops the text; the layout follows with the next SetText or AppendText.
    void Clear();
    void SetRect(const SRect& newRect) override;
    // Redraws the text when the position changed, then the bar's figures.
    int Draw(CVisualizator3D& renderer) override;

    // A name or other outside text made safe to put into a marked-up text:
    // every control byte (BEL and line breaks included) becomes a blank.
    static std::string PlainText(std::string_view text);

    const std::vector<SRun>& GetRuns() const { return layout.GetRuns(); }
    const std::vector<SLine>& GetLines() const { return layout.GetLines(); }
    const SRect& GetTextArea() const { return textArea; }
    // The height of the laid-out text in virtual units.
    int32_t GetTextHeight() const { return layout.GetHeight(); }

    int32_t justification = kJustifyFull;

private:
    void Parse(std::string_view text);
    // Lays out the whole text, then sets the scroll range to fit it.
    void LayOut();
    void SetRangeFor(int32_t total);
    void DrawText(int32_t at);
    void UpdateTextArea();

    CScrollTextLayout layout;
    SRect textArea{};
    CI3DSurface* surface = nullptr;
};

// The name the screens use for it.
using CScrollText = ScrollText;
