// Reads arbitrary bytes as a .mat file; a record that reads must write back
// and read again to the same bits.

#include "fuzz/FuzzSupport.h"
#include "core/FormatError.h"
#include "render/Material.h"
#include "tests/support/MaterialWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
    SMaterialRecord record;
    try {
        record = ReadMaterialFile(file, "fuzz.mat");
    } catch (const CFormatError&) {
        return 0;
    }
    const auto again = ReadMaterialFile(WriteMaterialFile(record, "again"), "again.mat");
    Check(std::memcmp(&again.diffuse, &record.diffuse, sizeof record.diffuse) == 0);
    Check(std::memcmp(&again.emissive, &record.emissive, sizeof record.emissive) == 0);
    Check(std::memcmp(&again.power, &record.power, sizeof record.power) == 0);
    return 0;
}
