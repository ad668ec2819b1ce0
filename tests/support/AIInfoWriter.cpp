/*
 * Builds the AI data files in memory for tests. The registry and the table are made separately and
 * then packed into one archive, so a test can spoil or leave out either part; the default archive
 * runs through the same three builders.
 */
#include "tests/support/AIInfoWriter.h"

#include "tests/support/RegistryFileWriter.h"
#include "tests/support/ResourceArchiveWriter.h"

std::vector<std::byte> BuildTileDescRegistry(const std::vector<STileKindDesc>& kinds) {
    CRegistryFileWriter registry;
    for (const STileKindDesc& kind : kinds) {
        // The section is added even when no key is set, so a kind can be present with nothing but
        // defaults.
        registry.AddSection(kind.section);
        if (kind.name)
            registry.AddString(kind.section, "Name", *kind.name);
        // Pointers to the optionals let one loop write the set values and skip the others; a value
        // of 0 that is set is still written.
        const std::pair<const char*, const std::optional<int32_t>*> values[] = {
            {"CostMul", &kind.costMul},     {"Speed", &kind.speed},         {"StepLook", &kind.stepLook},
            {"StepSmell", &kind.stepSmell}, {"StepSound", &kind.stepSound},
        };
        for (const auto& [key, value] : values)
            if (*value)
                registry.AddInt(kind.section, key, **value);
    }
    return registry.Build();
}

std::vector<std::byte> BuildNormalTable() {
    std::vector<std::byte> table(kAINormalTableSize);
    // Byte 0 is 3, byte 1 is 10, and byte 37 wraps to 262 - 256 = 6. As 7 is odd, a run of 256
    // bytes holds each value once before the pattern repeats.
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::byte>((i * 7 + 3) & 0xFF);
    return table;
}

std::vector<std::byte> BuildAIInfoArchive(const std::vector<std::byte>* tileDesc,
                                          const std::vector<std::byte>* normalTable) {
    CResourceArchiveWriter archive;
    // Only null leaves the file out; an empty vector still adds an entry without content.
    if (tileDesc)
        archive.Add("tileDesc.reg", *tileDesc);
    if (normalTable)
        archive.Add("normal.dat", *normalTable);
    return archive.Build();
}

std::vector<std::byte> BuildDefaultAIInfoArchive() {
    std::vector<STileKindDesc> kinds;
    for (int32_t k = 0; k < 16; ++k)
        kinds.push_back({std::to_string(k), "ground " + std::to_string(k), 1, 1024, 100, 100, 100});
    const std::vector<std::byte> desc = BuildTileDescRegistry(kinds);
    const std::vector<std::byte> normal = BuildNormalTable();
    return BuildAIInfoArchive(&desc, &normal);
}
