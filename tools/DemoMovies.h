#pragma once

// The demo data set's movies under "Movies\": the loading pictures (the
// start-up's "Progres.bik" and the ones the server picks for the demo
// zones, twelve frames each, one per loading step: a bar filling over a dark
// picture with the step's number) and a half-second start movie with a tone,
// which "config\movie.ini" lists. Movies show only with the setting "Video"
// on, so the demo's settings switch it on (centred) unless already set.

#include <cstdint>
#include <filesystem>

// The start movie's file name under "Movies\".
inline constexpr const char* kDemoStartMovie = "Logo.bik";

struct SMovieClip;

// One loading picture per step, width x height.
SMovieClip BuildDemoLoadingClip(uint32_t width, uint32_t height);
SMovieClip BuildDemoStartClip();
void WriteDemoMovies(const std::filesystem::path& root);
