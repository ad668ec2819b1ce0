// Reads arbitrary bytes as a registry file image and asks every getter for
// every section name the image lists, with key names taken from the image's
// own printable runs. Nothing may read outside the image or end the program.

#include "fuzz/FuzzSupport.h"
#include "core/FatalError.h"
#include "core/FileRegistry.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Printable runs of 1..32 bytes: likely names in a registry image.
std::vector<std::string> CandidateNames(const uint8_t* data, size_t size) {
    std::vector<std::string> names{"", "Logic", "k"};
    std::string run;
    for (size_t i = 0; i <= size && names.size() < 24; ++i) {
        if (i < size && data[i] >= 0x20 && data[i] < 0x7F && run.size() < 32) {
            run += static_cast<char>(data[i]);
            continue;
        }
        if (!run.empty())
            names.push_back(run);
        run.clear();
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();

    // An exact-size copy, so any read past the end is caught.
    std::vector<std::byte> image(reinterpret_cast<const std::byte*>(data),
                                 reinterpret_cast<const std::byte*>(data) + size);
    CFileRegistry registry;
    if (!registry.OpenMemory(image))
        return 0;

    std::vector<std::string> sections;
    registry.GetSections(sections);
    if (sections.size() > 16)
        sections.resize(16);
    sections.push_back("missing");
    const std::vector<std::string> keys = CandidateNames(data, size);

    CAlignedArray<int32_t> ints;
    CAlignedArray<float> reals;
    std::vector<std::string> texts;
    char buffer[16];
    for (const auto& section : sections) {
        for (const auto& key : keys) {
            registry.GetInt(section, key, 0);
            registry.GetFloat(section, key, 0);
            registry.GetString(section, key, "");
            registry.GetStringBuffer(section, key, buffer, "default text");
            registry.GetIntArray(section, key, ints);
            registry.GetFloatArray(section, key, reals);
            registry.GetStringArray(section, key, texts);
        }
    }
    return 0;
}
