/*
 * Flattens camera keys into one byte buffer in memory. The file writer saves exactly that buffer,
 * so the in-memory and on-disk forms cannot differ.
 */
#include "tests/support/CameraPathWriter.h"

#include "core/ByteReader.h"

#include <bit>
#include <fstream>
#include <stdexcept>

namespace {

void Put(std::vector<std::byte>& out, float value) {
    std::byte raw[4];
    bytes::StoreU32(raw, std::bit_cast<uint32_t>(value));
    out.insert(out.end(), raw, raw + 4);
}

} // namespace

std::vector<std::byte> CameraPathBytes(std::span<const SCameraPathKey> keys) {
    std::vector<std::byte> out;
    // Time 4, zero word 4, position 12 and orientation 16 bytes make 36, so two keys reserve 72.
    out.reserve(keys.size() * 36);
    for (const SCameraPathKey& key : keys) {
        Put(out, key.time);
        out.insert(out.end(), 4, std::byte{0});
        Put(out, key.position.x);
        Put(out, key.position.y);
        Put(out, key.position.z);
        Put(out, key.orientation.w);
        Put(out, key.orientation.x);
        Put(out, key.orientation.y);
        Put(out, key.orientation.z);
    }
    return out;
}

void WriteCameraPath(const std::filesystem::path& file, std::span<const SCameraPathKey> keys) {
    const std::vector<std::byte> content = CameraPathBytes(keys);
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps a 0x0A byte inside a float from being expanded to CR LF on Windows.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    // A failed open is caught here too, because writing to an unopened stream sets its error
    // state.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}
