// Reads arbitrary bytes as the "menus.reg" image of the menu rectangles. A
// damaged image ends in a fatal report (caught here as an exception naming
// the file or the key); nothing may read outside the image.

#include "fuzz/FuzzSupport.h"
#include "models/MenuRects.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();

    // An exact-size copy, so any read past the end is caught.
    std::vector<std::byte> image(reinterpret_cast<const std::byte*>(data),
                                 reinterpret_cast<const std::byte*>(data) + size);
    static std::byte emptyEntry;
    // An empty input is an entry of no bytes, not a missing one.
    const std::span<const std::byte> entry = size ? std::span<const std::byte>(image) : std::span(&emptyEntry, 0);
    CMenuRectTable table{};
    try {
        ReadMenuRects(entry, table);
    } catch (const SFatal& fatal) {
        const std::string text = fatal.what();
        Check(text.find("menus.reg") != std::string::npos || text.find("Can't get rect for ") == 0);
    }
    return 0;
}
