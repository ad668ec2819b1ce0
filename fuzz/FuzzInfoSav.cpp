// Reads any bytes as a save slot's description. A read must never fail
// unsafely; what it accepts must write back as version 3 and read again to
// the same fields, and every text it kept must have come from the input.

#include "fuzz/FuzzSupport.h"
#include "screens/SaveSlots.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::byte> input(reinterpret_cast<const std::byte*>(data), size);
    const std::optional<SSaveInfo> info = saveslots::DecodeSaveInfo(input);
    if (!info)
        return 0;
    Check(size >= 8);
    Check(info->island.size() + info->zone.size() + info->title.size() <= size);
    const std::vector<std::byte> written = saveslots::EncodeSaveInfo(*info);
    const std::optional<SSaveInfo> again = saveslots::DecodeSaveInfo(written);
    Check(again.has_value());
    Check(again->island == info->island && again->zone == info->zone && again->title == info->title);
    Check(again->saveTime == info->saveTime);
    Check(std::memcmp(&again->gameTime, &info->gameTime, sizeof info->gameTime) == 0);
    return 0;
}
