#pragma once

// Scrambled text fields (map-object files, zone scripts) hide their text behind
// the run-time generator's keystream: the first 4 bytes are the generator's
// starting state, every following byte is XORed with bits 16..23 of the state
// after one more step. The operation is its own inverse apart from the seed,
// so ScrambleBuffer (for writers and tests) prepends a chosen starting state.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The plain text of a scrambled buffer, ending at its first zero byte; the
// empty text when the buffer is shorter than its 4-byte seed.
std::string DescrambleBuffer(std::span<const std::byte> scrambled);

// The scrambled form of a text: the starting state (4 bytes, little-endian),
// then the text's bytes combined with the keystream.
std::vector<std::byte> ScrambleBuffer(std::string_view text, uint32_t startState);
