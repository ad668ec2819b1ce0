#pragma once

// The demo data set's sound archive "res\sfx.res": short generated samples
// under the names the game plays (unit voices and steps, weapons and hits,
// spells, skills, the rain loop, interface clicks, the zone's birdsong and the
// island's ground ambience), a part of them stored as
// IMA ADPCM like the game's own archives.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// Every entry name of the archive.
std::vector<std::string> DemoSoundNames();
std::vector<std::byte> BuildDemoSoundArchive();
// "res\speech.res": one sample for every voice line of the demo's "acks.db".
std::vector<std::byte> BuildDemoSpeechArchive();
// Writes both archives under the demo folder's "res" folder.
void WriteDemoSounds(const std::filesystem::path& root);
