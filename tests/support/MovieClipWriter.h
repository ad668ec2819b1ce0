#pragma once

// Writes the movie clips the game plays, for test fixtures and the demo data
// set: lossless FFV1 pictures (so colours come back exactly) and 16-bit PCM
// sound in a Matroska container, whatever the file name says.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

struct SMovieClip {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t framesPerSecond = 15;
    // One picture per frame, width x height pixels 0x00RRGGBB row by row.
    std::vector<std::vector<uint32_t>> frames;
    // Sound: 0 for a silent clip; interleaved samples otherwise.
    uint32_t audioRate = 0;
    int audioChannels = 1;
    std::vector<int16_t> audio;
};

// The clip's file image; throws std::runtime_error when the clip cannot be encoded.
std::vector<std::byte> BuildMovieClip(const SMovieClip& clip);
// BuildMovieClip written to a file (folders made as needed).
void WriteMovieClip(const std::filesystem::path& path, const SMovieClip& clip);

// A clip of `count` frames each filled with one colour from the list (cycling).
SMovieClip SolidColourClip(uint32_t width, uint32_t height, std::vector<uint32_t> colours, uint32_t count);
// A sine tone of that frequency and length as mono samples.
std::vector<int16_t> ToneSamples(uint32_t rate, uint32_t frequency, uint32_t milliseconds, int16_t amplitude);
