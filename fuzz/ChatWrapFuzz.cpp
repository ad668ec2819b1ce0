// Wraps arbitrary bytes as a received chat text, in the western code page or
// one of the double-byte pages (the first byte chooses), measured with the
// interface's serif face at its 800-pixel size. Every line fits the limit
// unless it is a single character, holds no control byte, and its coded
// text, read back, gives its visible text and its pieces.

#include "platform/TextContext.h"
#include "ui/ChatLineWrap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr int32_t kLimit = 780;
constexpr uint32_t kPages[] = {1252, 932, 936, 949, 950};

struct SMeasure {
    platform::CTextFont font;
    std::unique_ptr<platform::CCodePage> pages[std::size(kPages)];

    SMeasure() {
        if (!font.OpenPointSize(QV_FUZZ_SERIF_FONT_FILE, 112))
            std::abort();
        for (size_t i = 0; i < std::size(kPages); ++i)
            pages[i] = std::make_unique<platform::CCodePage>(kPages[i]);
    }
};

SMeasure& Measure() {
    static SMeasure measure;
    return measure;
}

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    SMeasure& measure = Measure();
    const platform::CCodePage& page = *measure.pages[data[0] % std::size(kPages)];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    platform::CTextContext context;
    context.SelectFont(&measure.font);
    context.SetCodePage(&page);
    const auto width = [&](std::string_view visible) { return context.GetTextExtent(visible).cx; };

    for (const SChatLineText& line : WrapChatMessage(text, page, width, kLimit)) {
        Check(!line.visible.empty());
        Check(width(line.visible) <= kLimit || page.Decode(line.visible).size() == 1);
        std::string fromPieces;
        for (const SChatLineText::SPiece& piece : line.pieces)
            fromPieces += piece.text;
        Check(fromPieces == line.visible);
        // The coded text without its codes is the visible text.
        std::string uncoded;
        for (size_t i = 0; i < line.coded.size();) {
            const uint32_t length = page.CharLength(line.coded, i);
            if (length == 1 && line.coded[i] == '^') {
                Check(i + 1 < line.coded.size() && line.coded[i + 1] >= '0' && line.coded[i + 1] <= '7');
                i += 2;
                continue;
            }
            if (length == 1)
                Check(static_cast<uint8_t>(line.coded[i]) >= 0x20 && line.coded[i] != 0x7F);
            uncoded.append(line.coded, i, length);
            i += length;
        }
        Check(uncoded == line.visible);
    }
    return 0;
}
