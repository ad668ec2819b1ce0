#pragma once

// The demo data set's music: quiet generated tracks in the work folder's
// "stream\" folder (MP3, stereo 44.1 kHz), their markers in "res\streamsn.reg"
// and the island themes in "res\music.reg". Calm tracks play once and end
// (no loop point); the main-menu, briefing and constructor tracks loop at
// their "Markers2" point, which lies on a bar line so the loop is seamless.
// Every track has a "Markers1" switch point at each bar.

#include "tests/support/MusicRegistryWriter.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr uint32_t kDemoMusicRate = 44100;
inline constexpr int kDemoMusicKbps = 96;

struct SDemoTrackInfo {
    // The stream file's name without ".mp3".
    std::string name;
    // Decoded length in sample frames.
    int32_t frames = 0;
    // Frames per bar: the "Markers1" points lie on bar lines.
    int32_t barFrames = 0;
    bool loops = false;
};

// The themes: one for every island the demo's zones and its main-menu zone lie on.
SMusicRegistry BuildDemoMusicThemes();
// Every track of the demo, with what its markers need.
std::vector<SDemoTrackInfo> DemoMusicTracks();
// "streamsn.reg": a section per track file ("name.mp3").
std::vector<std::byte> BuildDemoStreamRegistry();
// The track's interleaved stereo 16-bit samples; empty for an unknown name.
std::vector<int16_t> RenderDemoTrack(const std::string& name);
// Writes the tracks, "streamsn.reg" and "music.reg".
void WriteDemoMusic(const std::filesystem::path& root);
