#pragma once

// Seed material from the operating system for the game's random generator.
// Only seeding reads it; the game's draws come from the generator itself.

#include <cstdint>
#include <span>

namespace platform {

// Fills the words from the system's random source; false when it could not
// deliver all of them (the words are then unspecified).
bool ReadSystemEntropy(std::span<uint32_t> words);

// Words derived from the clocks and the process id, mixed so that two runs
// differ; the fallback when the system source fails.
void FillTimeDerivedWords(std::span<uint32_t> words);

// System entropy, or the time-derived words when that fails.
void FillSeedWords(std::span<uint32_t> words);

} // namespace platform
