/*
 * Draws two clips in memory, a loading clip whose frames show a filling bar and a step number and
 * a short start clip with a tone, and writes them as files under the given root. WriteDemoMovies
 * is the way in: it builds the loading clip once and stores it under three names, adds the start
 * clip, and last makes sure the video setting has a value. Both builders paint plain 0xRRGGBB
 * pixel vectors, row by row, through the same rectangle fill, which the digit drawing uses too.
 */
#include "tools/DemoMovies.h"

#include "app/StartupOptions.h"
#include "platform/SettingsStore.h"
#include "tests/support/MovieClipWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

constexpr uint32_t kLoadingSteps = 12;
constexpr uint32_t kLoadingWidth = 320;
constexpr uint32_t kLoadingHeight = 240;
constexpr uint32_t kStartWidth = 320;
constexpr uint32_t kStartHeight = 240;
constexpr uint32_t kStartFrames = 8; // half a second at 15 frames a second
constexpr uint32_t kToneRate = 22050;
constexpr uint32_t kToneHz = 440;
constexpr uint32_t kToneMs = 500;
// About 18 percent of the 16-bit full scale of 32767.
constexpr int16_t kToneAmplitude = 6000;

// 3x5 digit glyphs, a row of three bits per line, top line first.
constexpr std::array<std::array<uint8_t, 5>, 10> kDigits = {{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
}};

// Right and bottom are exclusive, so an empty or reversed range paints nothing. Nothing is
// clipped: the caller must keep the rectangle inside the picture, whose row length is `width`.
void Fill(std::vector<uint32_t>& picture, uint32_t width, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom,
          uint32_t colour) {
    for (uint32_t y = top; y < bottom; ++y)
        for (uint32_t x = left; x < right; ++x)
            picture[static_cast<size_t>(y) * width + x] = colour;
}

void DrawNumber(std::vector<uint32_t>& picture, uint32_t width, uint32_t left, uint32_t top, uint32_t scale,
                uint32_t number, uint32_t colour) {
    const std::string text = std::to_string(number);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto& glyph = kDigits[static_cast<size_t>(text[i] - '0')];
        // Three columns of glyph and one of gap make a digit's advance: at scale 6 the second
        // digit starts 24 pixels after the first.
        const uint32_t x0 = left + static_cast<uint32_t>(i) * 4 * scale;
        for (uint32_t row = 0; row < 5; ++row)
            for (uint32_t column = 0; column < 3; ++column)
                if (glyph[row] & (4u >> column))
                    Fill(picture, width, x0 + column * scale, top + row * scale, x0 + (column + 1) * scale,
                         top + (row + 1) * scale, colour);
    }
}

// Loads the whole store before changing it, so saving keeps the other settings; a failed load or
// save throws.
void SeedVideoSetting(const std::filesystem::path& root) {
    const std::filesystem::path file = root / "settings" / "HKEY_CURRENT_USER.settings";
    platform::CSettingsStore store;
    if (!store.Load(file))
        throw std::runtime_error("cannot read " + file.string());
    const std::string key = std::string(kRegistryRootKey) + "\\General Settings";
    // A value already there wins, even one that switches video off, and the file is then left
    // unwritten.
    if (store.Find(key, "Video"))
        return;
    platform::SSettingsValue value;
    value.name = "Video";
    value.type = platform::ESettingsType::Number;
    value.number = 1;
    store.Set(key, value);
    if (!store.Save(file))
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace

// Width must be at least 16: the frame starts 2 pixels left of width / 8, and the unsigned
// subtraction would wrap below that.
SMovieClip BuildDemoLoadingClip(uint32_t width, uint32_t height) {
    SMovieClip clip;
    clip.width = width;
    clip.height = height;
    const uint32_t barLeft = width / 8;
    const uint32_t barRight = width - width / 8;
    const uint32_t barTop = height * 3 / 4;
    const uint32_t barBottom = barTop + height / 16;
    // The floor of 1 keeps the digits visible in pictures lower than 40 pixels, where the division
    // gives 0.
    const uint32_t scale = std::max<uint32_t>(1, height / 40);
    for (uint32_t step = 0; step < kLoadingSteps; ++step) {
        std::vector<uint32_t> picture(static_cast<size_t>(width) * height);
        // A dark picture: a vertical blue-grey gradient.
        for (uint32_t y = 0; y < height; ++y) {
            const uint32_t shade = 16 + 32 * y / height;
            Fill(picture, width, 0, y, width, y + 1, (shade / 2) << 16 | (shade * 3 / 4) << 8 | shade);
        }
        Fill(picture, width, barLeft - 2, barTop - 2, barRight + 2, barBottom + 2, 0x808080);
        Fill(picture, width, barLeft, barTop, barRight, barBottom, 0x101010);
        // Counting from step + 1 makes the last frame's bar full: at width 320 the bar spans 40 to
        // 280, filled to 60 at step 0 and to 280 at step 11.
        const uint32_t filled = barLeft + (barRight - barLeft) * (step + 1) / kLoadingSteps;
        Fill(picture, width, barLeft, barTop, filled, barBottom, 0xC08020);
        DrawNumber(picture, width, barLeft, barTop - 8 * scale, scale, step, 0xE0E0E0);
        clip.frames.push_back(std::move(picture));
    }
    return clip;
}

SMovieClip BuildDemoStartClip() {
    SMovieClip clip;
    clip.width = kStartWidth;
    clip.height = kStartHeight;
    for (uint32_t frame = 0; frame < kStartFrames; ++frame) {
        std::vector<uint32_t> picture(static_cast<size_t>(kStartWidth) * kStartHeight, 0x000000);
        // A square growing and brightening towards the end.
        const uint32_t side = 20 + frame * 20;
        // Peaks at 64 + 7 * 24 = 232, within one colour byte; a ninth frame would reach 256 and
        // spill out of the red byte.
        const uint32_t level = 64 + frame * 24;
        Fill(picture, kStartWidth, (kStartWidth - side) / 2, (kStartHeight - side) / 2, (kStartWidth + side) / 2,
             (kStartHeight + side) / 2, level << 16 | (level / 2) << 8);
        clip.frames.push_back(std::move(picture));
    }
    clip.audioRate = kToneRate;
    clip.audioChannels = 1;
    clip.audio = ToneSamples(kToneRate, kToneHz, kToneMs, kToneAmplitude);
    return clip;
}

void WriteDemoMovies(const std::filesystem::path& root) {
    const std::filesystem::path movies = root / "Movies";
    const SMovieClip loading = BuildDemoLoadingClip(kLoadingWidth, kLoadingHeight);
    // Start-up's picture and the ones the server picks for the demo's zones (gz1g, and its island's).
    for (const char* name : {"Progres.bik", "progres1.bik", "progres2.bik"})
        WriteMovieClip(movies / name, loading);
    WriteMovieClip(movies / kDemoStartMovie, BuildDemoStartClip());
    // Runs last, so a throw here leaves the movies already written.
    SeedVideoSetting(root);
}
