/*
 * Builds the info and picture files of a save slot as byte images and puts them on disk.
 * BuildInfoSav and BuildShotSav only fill memory, so a test can damage their result first;
 * WriteSaveSlot builds the info itself but takes the picture as ready bytes.
 */
#include "tests/support/SaveSlotWriter.h"

#include <cstring>
#include <fstream>

namespace {

void Put32(std::vector<std::byte>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}

void PutText(std::vector<std::byte>& out, const std::string& text) {
    for (const char c : text)
        out.push_back(static_cast<std::byte>(c));
    out.push_back(std::byte{0});
}

void WriteBytes(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

std::vector<std::byte> BuildInfoSav(const SSaveInfoFixture& info) {
    std::vector<std::byte> out;
    Put32(out, info.magic);
    Put32(out, static_cast<uint32_t>(info.version));
    uint32_t time = 0;
    // Copies the float's bits, not its value: 1.0f is stored as 0x3F800000, low byte first.
    std::memcpy(&time, &info.gameTime, sizeof time);
    Put32(out, time);
    PutText(out, info.island);
    PutText(out, info.zone);
    // Later fields add to earlier ones: version 1 ends after the zone, version 2 after the save
    // time.
    if (info.version >= 2)
        Put32(out, static_cast<uint32_t>(info.saveTime));
    if (info.version >= 3)
        PutText(out, info.title);
    return out;
}

std::vector<std::byte> BuildShotSav(std::span<const uint16_t> pixels) {
    std::vector<std::byte> out(0x18000, std::byte{0});
    // Pixels beyond the 49152 that fit are dropped; the file size stays fixed.
    for (size_t i = 0; i < pixels.size() && i * 2 + 1 < out.size(); ++i) {
        out[i * 2] = static_cast<std::byte>(pixels[i] & 0xFF);
        out[i * 2 + 1] = static_cast<std::byte>(pixels[i] >> 8);
    }
    return out;
}

std::vector<uint16_t> NumberedShotPixels() {
    std::vector<uint16_t> pixels(256 * 192);
    // The highest index is 49151, so no value wraps and every pixel is distinct.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint16_t>(i);
    return pixels;
}

std::filesystem::path WriteSaveSlot(const std::filesystem::path& workFolder, const std::string& name,
                                    const SSaveInfoFixture& info, std::span<const std::byte> shot) {
    const std::filesystem::path folder = workFolder / "saves" / name;
    std::filesystem::create_directories(folder);
    WriteBytes(folder / "info.sav", BuildInfoSav(info));
    // Without a picture nothing is written, and a shot.sav already in the folder stays.
    if (!shot.empty())
        WriteBytes(folder / "shot.sav", shot);
    return folder;
}
