/*
 * Flattens rows of samples into bytes and packs such bytes into an archive under a fixed name,
 * ahead of any further entries.
 */
#include "tests/support/LightningDataWriter.h"

#include "tests/support/ResourceArchiveWriter.h"

#include <cstdint>
#include <cstring>

std::vector<std::byte> WriteLightningData(std::span<const SLightningRow> rows) {
    std::vector<std::byte> bytes;
    bytes.reserve(rows.size() * sizeof(SLightningRow));
    for (const SLightningRow& row : rows) {
        for (float sample : row) {
            uint32_t bits = 0;
            // Copying the bits avoids an aliasing violation, and the shifts then give the low byte
            // first on any host: 1.0f, 0x3F800000, is stored as 00 00 80 3F.
            std::memcpy(&bits, &sample, sizeof bits);
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<std::byte>((bits >> shift) & 0xFFu));
        }
    }
    return bytes;
}

std::vector<std::byte> BuildGfxArchive(std::span<const std::byte> lightningData,
                                       const std::vector<std::pair<std::string, std::vector<std::byte>>>& others) {
    CResourceArchiveWriter archive;
    archive.Add("lightning.dat", lightningData);
    for (const auto& [name, data] : others)
        archive.Add(name, data);
    return archive.Build();
}
