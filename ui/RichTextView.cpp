/*
 * Shows a laid-out text on a surface and moves it by a scroll offset that grows with time.
 * StreamIn reads and lays out a text, StartScroll sets offset and speed, and each Update moves the
 * offset and calls Render. Render draws and then decides whether the roll is over, so the end rule
 * depends on its being called for each step.
 */
#include "ui/RichTextView.h"

#include "app/LogChannel.h"
#include "core/MappedResource.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kDotsPerInch = 96;
constexpr int32_t kTwipsPerInch = 1440;

// 1440 / 96 makes 15 twips a pixel; the product is taken in 64 bits so that it cannot overflow.
int32_t PixelsToTwips(int32_t pixels) {
    return static_cast<int32_t>(static_cast<int64_t>(pixels) * kTwipsPerInch / kDotsPerInch);
}

} // namespace

CRichTextView::CRichTextView(CInterface3D& root, const SRect& rect)
    : CI3DSurface(root, rect, kFlags), fonts(root.GetFontFile()) {
    // Only the text shows: the background is the transparent colour.
    SetColorKey(kBackground);
}

CRichTextView::~CRichTextView() = default;

int32_t CRichTextView::GetTwipsWidth() const {
    return PixelsToTwips(GetWidth());
}

int32_t CRichTextView::GetTwipsHeight() const {
    return PixelsToTwips(GetHeight());
}

// Truncates toward zero, so both -0.5 and 0.5 show as 0. The clamp keeps the cast to int32
// defined.
int32_t CRichTextView::GetScroll() const {
    return static_cast<int32_t>(std::clamp(std::trunc(scroll), static_cast<double>(INT32_MIN),
                                           static_cast<double>(INT32_MAX)));
}

// True says that the entry was found and handed to StreamIn, not that its text could be read. The
// entry is closed only after StreamIn has used its bytes.
bool CRichTextView::LoadText(CMappedResource& archive, const std::string& name) {
    uint32_t size = 0;
    std::byte* data = archive.OpenFile(name, &size);
    if (data == nullptr)
        return false;
    StreamIn(std::span<const std::byte>(data, size), archive.GetPath() + ": " + name);
    archive.CloseFile(data);
    return true;
}

bool CRichTextView::StreamIn(std::span<const std::byte> data, std::string_view source) {
    std::string error;
    // Read into a local first, so a failure returns before the document, layout or offset is
    // touched.
    std::optional<CRichTextDocument> read = CRichTextDocument::Read(data, error);
    if (!read) {
        Log(ELogChannel::Console) << source << ": " << error << "; the previous text stays" << std::endl;
        return false;
    }
    document = std::make_unique<CRichTextDocument>(std::move(*read));
    layout.Build(*document, GetTwipsWidth(), fonts);
    ++layoutCount;
    textLength = document->GetLength();
    scroll = 0.0;
    Render();
    return true;
}

void CRichTextView::StartScroll(float newSpeed, bool fromBelow, float now) {
    endMark = 0;
    // From below, a surface 300 pixels high starts at -4500, which puts the text's top at the
    // surface's bottom edge.
    scroll = fromBelow ? -static_cast<double>(GetTwipsHeight()) : 0.0;
    speed = std::isfinite(newSpeed) ? newSpeed : 0.0f;
    lastTime = now;
}

void CRichTextView::Update(float now) {
    if (speed == 0.0f)
        return;
    const double step = (static_cast<double>(now) - lastTime) * speed;
    // The sum stays in double, so steps smaller than a twip add up; a step that is not finite is
    // dropped.
    if (std::isfinite(step))
        scroll = std::clamp(scroll + step, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
    lastTime = now;
    Render();
}

void CRichTextView::Render() {
    ++renderCount;
    const int32_t shown = GetScroll();
    const int32_t pageTwips = GetTwipsHeight();
    // The page: from the text's top down to the surface's bottom and the margin.
    const int64_t pageHeight = static_cast<int64_t>(shown) + pageTwips + kPageMargin;

    if (platform::CTextContext* dc = GetDC()) {
        // Only the rows the last drawing touched need the background again
        // (all of them the first time, when the pixels are the surface's own).
        if (cleanRows) {
            if (textRows.bottom > textRows.top)
                dc->FillRect({0, textRows.top, GetWidth(), textRows.bottom}, GetColorKey());
        } else {
            Clear();
            cleanRows = true;
        }
        // Only whole lines within the page are drawn.
        textRows = layout.Draw(*dc, shown, pageHeight, horizontalOffset, smoothing);
        ReleaseDC();
    }

    // Runs even when no drawing context was given, so the roll can still end.
    lastFit = layout.FirstCharBeyond(static_cast<int32_t>(std::clamp<int64_t>(pageHeight, INT32_MIN, INT32_MAX)));
    // An end mark of 0 means none found yet. Example: a text of 6000 twips on a surface of 4500
    // first fits at offset 500, as 500 + 4500 + 1000 = 6000; the roll stops once the offset passes
    // 6000.
    if (endMark == 0) {
        if (lastFit >= textLength)
            endMark = shown;
    } else if (static_cast<int64_t>(endMark) + pageTwips + kPageMargin < shown) {
        speed = 0.0f;
        endMark = 0;
    }
}
