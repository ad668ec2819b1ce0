#pragma once

// CRichTextView: an interface surface that shows a formatted (RTF) text and
// rolls it smoothly upward at a set speed, as the credits do. The text is
// read once into lines for the surface's width (CRichTextLayout, in twips at
// 96 dots per inch: 15 twips a pixel); every change of the scroll offset
// draws the lines that cross the surface again.
//
// The scroll offset is the text's top above the surface's top in twips
// (negative: the text starts below the top). The offset keeps its fraction
// from step to step, so a slow roll moves at high frame rates too; drawing
// takes the offset truncated. Once the whole text first fits within the
// surface and 1000 twips below it, that offset is the end mark, and the roll
// stops when the offset has gone the surface's height and 1000 twips beyond
// it: the last line has left the top.
//
// A text that cannot be read is logged in one line naming it and why, and
// the view keeps the text it had. The surface's colour key is the background,
// so only the text's pixels show; with smoothing off a glyph's pixels take
// the text colour whole. Main thread only; owned by its screen.

#include "ui/I3DSurface.h"
#include "ui/RichTextLayout.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class CMappedResource;

class CRichTextView : public CI3DSurface {
public:
    static constexpr uint32_t kBackground = 0xFFFFFF;
    static constexpr uint32_t kFlags = kTransparent | kActive;
    // How far below the surface the page reaches when the text's end is looked for.
    static constexpr int32_t kPageMargin = 1000;

    CRichTextView(CInterface3D& root, const SRect& rect);
    ~CRichTextView() override;

    // The archive's entry read in (StreamIn); false, the view as it was, when
    // the archive has no such entry.
    bool LoadText(CMappedResource& archive, const std::string& name);
    // Reads the text, lays it out, scroll 0, and draws it. A text that cannot
    // be read leaves the view as it was: false, with one log line naming
    // `source` and the fault.
    bool StreamIn(std::span<const std::byte> data, std::string_view source = "text");
    // Speed in twips per client tick (0: still). From below the text starts
    // just under the surface, otherwise at its top. `now` is the client time.
    void StartScroll(float speed, bool fromBelow, float now);
    // One frame at client time `now`: moves the text by the time passed and draws it.
    void Update(float now);
    // Draws the text at the current offset and applies the end rule.
    void Render();

    void SetSmoothing(bool smooth) { smoothing = smooth; }
    // Someone else drew into the surface: the next drawing clears all of it.
    void Invalidate() { cleanRows = false; }
    bool IsSmoothing() const { return smoothing; }
    int32_t GetScroll() const;
    double GetExactScroll() const { return scroll; }
    float GetSpeed() const { return speed; }
    bool IsScrolling() const { return speed != 0.0f; }
    int32_t GetEndMark() const { return endMark; }
    int32_t GetTextLength() const { return textLength; }
    // The surface in twips.
    int32_t GetTwipsWidth() const;
    int32_t GetTwipsHeight() const;
    const CRichTextLayout& GetLayout() const { return layout; }
    const CRichTextDocument* GetDocument() const { return document.get(); }
    // The first character that did not fit at the last Render.
    int32_t GetLastFit() const { return lastFit; }
    uint32_t GetRenderCount() const { return renderCount; }
    uint32_t GetLayoutCount() const { return layoutCount; }

private:
    CRichTextFontSet fonts;
    std::unique_ptr<CRichTextDocument> document;
    CRichTextLayout layout;
    int32_t horizontalOffset = 0;
    double scroll = 0.0;
    float speed = 0.0f;
    float lastTime = 0.0f;
    int32_t textLength = 0;
    int32_t endMark = 0;
    int32_t lastFit = 0;
    bool smoothing = true;
    // Whether the surface holds only the background outside textRows, which the last drawing covered.
    bool cleanRows = false;
    CRichTextLayout::SRows textRows;
    uint32_t renderCount = 0;
    uint32_t layoutCount = 0;
};
