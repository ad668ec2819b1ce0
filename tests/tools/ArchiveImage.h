#pragma once

// A resource archive image held open in memory for the demo data tests;
// entries are views into it.

#include "core/MappedResource.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CArchiveImage {
public:
    CArchiveImage(std::span<const std::byte> bytes, const std::string& name) : image(bytes.begin(), bytes.end()) {
        resource.AttachMemory(image, name);
    }
    // The entry's bytes; empty when it is missing.
    std::span<const std::byte> Entry(const std::string& name) {
        uint32_t size = 0;
        const std::byte* data = resource.OpenFile(name, &size);
        return data ? std::span<const std::byte>(data, size) : std::span<const std::byte>{};
    }
    bool Has(const std::string& name) const { return resource.FindEntry(name) >= 0; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        resource.FindFiles(names);
        return names;
    }

private:
    std::vector<std::byte> image;
    CMappedResource resource;
};
