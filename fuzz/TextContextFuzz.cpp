// Texts from archives and players through the interface's text drawing: any
// bytes in any code page are decoded into whole characters, laid out with any
// format flags in any box and drawn into a small picture without touching a
// byte outside it.
#include "platform/TextContext.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 32;
// Extra columns on the right and extra rows at the bottom that the target is not told about.
constexpr int32_t kGuard = 8;
constexpr uint32_t kGuardValue = 0xA5A5A5A5u;
// Bits outside this mask are cleared from the input: 0xFFFF becomes 0xD7F, without 0x80 and 0x200.
constexpr uint32_t kFormats = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x100 | 0x400 | 0x800;
constexpr std::array<uint32_t, 7> kPages = {1252, 1251, 932, 936, 949, 950, 0};

// The font is opened on the first call and shared by all later inputs.
const platform::CTextFont& Font() {
    static const auto font = [] {
        auto made = std::make_unique<platform::CTextFont>();
        made->Open(platform::CTextFont::kSerifFontFile, 13);
        return made;
    }();
    return *font;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Five bytes of settings come first; the text after them may be empty.
    if (size < 5)
        return 0;
    const platform::CCodePage page(kPages[data[0] % kPages.size()]);
    const uint32_t format = (static_cast<uint32_t>(data[1]) | (static_cast<uint32_t>(data[2]) << 8)) & kFormats;
    // The left edge is signed and the width is not, so right is never less than left. Bytes 0xF6
    // and 100 give -10 and 90, and the box below then spans -5 to 65 vertically.
    const auto left = static_cast<int32_t>(static_cast<int8_t>(data[3]));
    const auto right = left + static_cast<int32_t>(data[4]);
    const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);

    // The decoded characters must account for each input byte exactly once, even where the bytes
    // are malformed for the page.
    uint32_t length = 0;
    for (const platform::STextChar& c : page.Decode(text))
        length += c.length;
    if (length != text.size())
        std::abort();

    std::vector<uint32_t> store(static_cast<size_t>(kWidth + kGuard) * (kHeight + kGuard), kGuardValue);
    platform::STextTarget target;
    target.bits = reinterpret_cast<std::byte*>(store.data());
    target.width = kWidth;
    target.height = kHeight;
    // The pitch covers the guard columns too: 72 pixels of 4 bytes make 288 bytes a row, of which
    // the first 256 may be drawn on.
    target.pitch = (kWidth + kGuard) * 4;
    platform::CTextContext context(target);
    context.SelectFont(&Font());
    context.SetCodePage(&page);
    context.SetTextColor(0xFFFFFF);
    platform::STextBox box{left, left / 2, right, right / 2 + 20};
    context.DrawText(text, box, format);
    context.GetTextExtent(text);
    // Only pixels outside the 64 by 32 picture are compared, since drawing may change any inside
    // it.
    for (int32_t y = 0; y < kHeight + kGuard; ++y)
        for (int32_t x = 0; x < kWidth + kGuard; ++x)
            if ((x >= kWidth || y >= kHeight) && store[static_cast<size_t>(y) * (kWidth + kGuard) + x] != kGuardValue)
                std::abort();
    return 0;
}
