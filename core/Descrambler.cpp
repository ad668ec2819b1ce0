/*
 * Converts text to and from its scrambled form; both directions run the same ApplyKeystream pass
 * from the same starting state, since a second XOR with an equal stream restores the bytes.
 */
#include "core/Descrambler.h"

#include "core/ByteReader.h"
#include "core/MsRand.h"

namespace {

// XORs every byte with bits 16..23 of the next generator state.
void ApplyKeystream(std::span<std::byte> data, uint32_t startState) {
    CMsRand generator(startState);
    for (std::byte& b : data) {
        generator.Next();
        b ^= static_cast<std::byte>((generator.GetState() >> 16) & 0xFF);
    }
}

} // namespace

std::string DescrambleBuffer(std::span<const std::byte> scrambled) {
    if (scrambled.size() < 4)
        return {};
    std::vector<std::byte> plain(scrambled.begin() + 4, scrambled.end());
    ApplyKeystream(plain, bytes::LoadU32(scrambled.data()));
    std::string text(reinterpret_cast<const char*>(plain.data()), plain.size());
    // The search for the end comes after the XOR because a scrambled byte can be zero anywhere: a
    // text byte equal to its keystream byte gives zero.
    if (auto zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
    return text;
}

std::vector<std::byte> ScrambleBuffer(std::string_view text, uint32_t startState) {
    std::vector<std::byte> out(4 + text.size());
    bytes::StoreU32(out.data(), startState);
    auto body = std::span<std::byte>(out).subspan(4);
    for (size_t i = 0; i < text.size(); ++i)
        body[i] = static_cast<std::byte>(text[i]);
    ApplyKeystream(body, startState);
    return out;
}
