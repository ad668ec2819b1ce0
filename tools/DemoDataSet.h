#pragma once

// The whole demo data set the game runs on: the folders and files that
// start-up reads and the demo zone, made with the same writers the tests use.
// Every later subsystem that reads data adds its files here. The generator
// program writes it for ./play; benchmarks write it to a temporary folder.

#include <filesystem>
#include <functional>

// Writes every file under root, calling progress with the name of each step
// before it runs. Throws std::runtime_error naming the file it cannot write.
void WriteDemoDataSet(const std::filesystem::path& root, const std::function<void(const char*)>& progress = {});

// Two of its steps, for programs that need only part of the set:
// "config\ai.reg" with the game rules, and the demo zone (map, AI graph,
// map-object file and start script under "maps\" and "Scripts\", the ground
// kinds in "res\aiinfo.res").
void WriteDemoGameRules(const std::filesystem::path& root);
void WriteDemoZoneFiles(const std::filesystem::path& root);
