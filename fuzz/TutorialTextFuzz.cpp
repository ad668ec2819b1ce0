// Arbitrary bytes as a tutorial section and the texts of its keys (the same
// bytes in the "tutorial" entry and in the "tutor" entries of the keys): the
// pages read keep their numbers in bounds, every page's window is at least
// 300 wide and between 110 and 600 high, and the texts lose their trailing line
// breaks.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTextArchive.h"
#include "screens/TutorialText.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

bool InBounds(int32_t value) {
    return value >= -tutorial::kCoordinateLimit && value <= tutorial::kCoordinateLimit;
}

// With single-byte texts a text never ends in a line break, unless it is the key itself.
void CheckText(CTextManager& texts, const std::string& key) {
    const std::string text = tutorial::TextOf(texts, key);
    if (texts.GetCodePage() == 0 && text != key)
        Check(text.empty() || (text.back() != '\n' && text.back() != '\r'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CTextManager texts;
    const std::filesystem::path& path =
        OpenFuzzTexts(texts, "qv-fuzz-tutorial-", data, size, {"tutorial fuzz", "tutor title", "tutor line", "tutor "});
    const STutorialSection section = tutorial::ReadSection(texts, "fuzz");
    Check(section.found || section.pages.empty());
    CheckText(texts, section.titleKey);
    for (const STutorialPage& page : section.pages) {
        CheckText(texts, page.headingKey);
        Check(InBounds(page.x1) && InBounds(page.y1) && InBounds(page.x2));
        Check(!page.lines || (*page.lines >= 0 && *page.lines <= tutorial::kCoordinateLimit));
        for (const STutorialRect& at : page.rectangles)
            Check(InBounds(at.left) && InBounds(at.top) && InBounds(at.right) && InBounds(at.bottom));
        for (const STutorialItem& item : page.items) {
            CheckText(texts, item.textKey);
            Check(item.textKey.empty() || item.textKey[0] != '#');
        }
        const STutorialWindow window = tutorial::WindowOf(page);
        Check(window.x2 - window.x1 >= tutorial::kMinWidth);
        Check(window.bottom - window.y1 >= tutorial::kFrameHeight || !window.explicitHeight);
        Check(window.bottom - window.y1 <= tutorial::kMaxHeight);
        Check(tutorial::MeasuredBottom(window.y1, 1 << 30) - window.y1 == tutorial::kMaxHeight);
    }
    Check(!tutorial::ReadSection(texts, "absent").found);
    texts.Destroy();
    std::filesystem::remove(path);
    return 0;
}
