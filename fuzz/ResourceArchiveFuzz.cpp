// Arbitrary bytes as an archive image: attaching must either refuse them with
// a fatal report or give a directory whose every look-up, listing and entry
// stays inside the image.

#include "fuzz/FuzzSupport.h"
#include "core/FatalError.h"
#include "core/MappedResource.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();

    std::vector<std::byte> image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::byte>(data[i]);

    CMappedResource archive;
    try {
        archive.AttachMemory(image, "fuzz.res");
    } catch (const SFatal&) {
        return 0;
    }

    std::vector<std::string> names;
    archive.FindFiles(names);
    std::vector<std::string> masked;
    archive.FindFiles(masked, "*.t?t");
    volatile unsigned sum = 0;
    for (const std::string& name : names) {
        if (archive.FindEntry(name) < 0)
            continue; // off its chain: allowed, just not found
        uint32_t entrySize = 0;
        const std::byte* entry = archive.OpenFile(name, &entrySize);
        if (entry != nullptr && entrySize > 0)
            sum = sum + std::to_integer<unsigned>(entry[0]) + std::to_integer<unsigned>(entry[entrySize - 1]);
        archive.CloseFile(entry);
    }
    // Names that are not there walk whole chains (loops included).
    archive.FindEntry("no such entry");
    archive.FindEntry(std::string(reinterpret_cast<const char*>(data), size < 8 ? size : 8));
    archive.CloseResource();
    return 0;
}
