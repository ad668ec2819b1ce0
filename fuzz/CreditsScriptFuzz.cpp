// Reads arbitrary bytes as "credits.scr": every page kept has an entry, a
// finite number of 0 or more and no carriage return in its words; every
// line left out is named by one fault line that says which line it was.

#include "fuzz/FuzzSupport.h"
#include "screens/CreditsScreen.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> faults;
    const std::vector<SCreditsPageRecord> pages = CCreditsScreen::ReadScript(text, &faults);
    for (const SCreditsPageRecord& page : pages) {
        Check(!page.entry.empty());
        Check(std::isfinite(page.number) && page.number >= 0.0f);
        for (const std::string* word : {&page.entry, &page.title})
            Check(word->find_first_of("\r\n ") == std::string::npos);
    }
    for (const std::string& fault : faults) {
        Check(fault.rfind("line ", 0) == 0);
        Check(fault.find('\n') == std::string::npos);
    }
    Check(pages.size() + faults.size() <= static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    return 0;
}
