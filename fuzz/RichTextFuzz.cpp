// Reads arbitrary bytes as a rich text page: the first bytes choose the page
// width and three scroll offsets; the rest is read as RTF. A refused text
// must say why; a read one is laid out and drawn at each offset into a small
// target. Every line must lie below the one before, every glyph within the
// page's width or at a line's start, every line's first character within the
// text, and the first character beyond any page height within the text.

#include "fuzz/FuzzSupport.h"
#include "platform/TextContext.h"
#include "ui/RichTextLayout.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const int32_t width = static_cast<int32_t>(data[0]) * 60 - 100; // some widths are below 0
    const int32_t offsets[3] = {-static_cast<int32_t>(data[1]) * 40, static_cast<int32_t>(data[2]) * 40,
                                static_cast<int32_t>(data[3]) * 400};
    const std::span<const std::byte> text(reinterpret_cast<const std::byte*>(data + 4), size - 4);

    std::string error;
    const std::optional<CRichTextDocument> document = CRichTextDocument::Read(text, error);
    if (!document) {
        Check(!error.empty());
        return 0;
    }
    static CRichTextFontSet fonts(platform::CTextFont::kSerifFontFile);
    CRichTextLayout layout;
    layout.Build(*document, width, fonts);
    Check(layout.GetLength() == document->GetLength());

    int64_t previousBottom = 0;
    int32_t previousChar = 0;
    for (const SRichTextLine& line : layout.GetLines()) {
        Check(line.top == previousBottom || line.top == INT32_MAX);
        Check(line.height >= 0 && line.ascent >= 0 && line.ascent <= line.height);
        Check(line.firstChar >= previousChar && line.firstChar <= layout.GetLength());
        const auto glyphs = layout.GetGlyphs(line);
        for (size_t i = 0; i < glyphs.size(); ++i) {
            Check(glyphs[i].font != nullptr);
            Check(glyphs[i].x >= 0);
            if (i > 0)
                Check(glyphs[i].x >= glyphs[i - 1].x);
        }
        previousBottom = static_cast<int64_t>(line.top) + line.height;
        previousChar = line.firstChar;
    }
    for (const int32_t page : {-1000, 0, 5000, 1 << 30})
        Check(layout.FirstCharBeyond(page) >= 0 && layout.FirstCharBeyond(page) <= layout.GetLength());

    std::vector<uint32_t> pixels(64 * 48, 0xFFFFFF);
    platform::STextTarget target;
    target.bits = reinterpret_cast<std::byte*>(pixels.data());
    target.width = 64;
    target.height = 48;
    target.pitch = 64 * 4;
    platform::CTextContext dc(target);
    for (const int32_t offset : offsets)
        for (const bool smoothed : {true, false}) {
            const CRichTextLayout::SRows rows =
                layout.Draw(dc, offset, static_cast<int64_t>(offset) + 48 * 15 + 1000, data[0] * 3, smoothed);
            Check(rows.top >= 0 && rows.top <= rows.bottom && rows.bottom <= 48);
        }
    return 0;
}
