// Reads arbitrary text as the file of shown tutorial sections: the pages
// written back read back to the same map.

#include "fuzz/FuzzSupport.h"
#include "ui/Interface3D_Data.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    const TutorialPages pages = ParseTutorialPages(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& [name, page] : pages)
        Check(!name.empty());
    Check(ParseTutorialPages(FormatTutorialPages(pages)) == pages);
    return 0;
}
