#pragma once

// The two files of a save slot beside the game's own: "info.sav" (u32 magic
// 273, u32 version, f32 game time, island and zone NUL-terminated, from
// version 2 an i32 save time, from version 3 a NUL-terminated title) and
// "shot.sav" (192 rows of 256 RGB 5-6-5 pixels, 0x18000 bytes). Laid out
// byte by byte here, apart from the game's own writer, for fixtures of every
// version and damage.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

struct SSaveInfoFixture {
    uint32_t magic = 273;
    int32_t version = 3;
    float gameTime = 0.0f;
    std::string island;
    std::string zone;
    int32_t saveTime = 0;
    std::string title;
};

// The fields the version holds, in order.
std::vector<std::byte> BuildInfoSav(const SSaveInfoFixture& info);
// 0x18000 bytes: the pixels (row by row) then black.
std::vector<std::byte> BuildShotSav(std::span<const uint16_t> pixels);
// A picture whose pixel (x, y) is x + 256 y, cut to 16 bits: every row differs.
std::vector<uint16_t> NumberedShotPixels();
// Writes a slot folder under a work folder: "saves/<name>/info.sav" (and
// "shot.sav" when given); returns the slot folder.
std::filesystem::path WriteSaveSlot(const std::filesystem::path& workFolder, const std::string& name,
                                    const SSaveInfoFixture& info, std::span<const std::byte> shot = {});
