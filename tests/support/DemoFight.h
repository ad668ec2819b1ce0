#pragma once

// The demo fight: the demo zone started as a command-line zone of the server
// world alone, its guards and wolves left to find each other and fight for a
// fixed number of ticks from a fixed seed, and a digest of where every unit
// ends up and how it fares. The server must come to the same digest however
// the program around it is linked, so the scenario uses nothing but the
// simulation (worlds, rules, items, AI, scripts, the server world and the
// settings): a program without a display, sound or interface builds it.
//
// The zone's files come from a folder written at build time (the game rules,
// the server's message base, the demo zone's map, AI graph and object file,
// the record databases, the models and the menu rectangles).

#include <cstdint>
#include <filesystem>
#include <functional>

class CWorldServer;

// The end of the demo fight on the code of the day it was recorded: a change
// that is meant to keep the simulation as it is keeps this.
inline constexpr uint64_t kDemoFightDigest = 0xd23246dbe77d546aull;

struct SDemoFightResult {
    uint64_t digest = 0;
    int32_t units = 0;
    // Ticks on which a unit had less health than on the tick before, summed
    // over the units, and the units that died during the run.
    int32_t blows = 0;
    int32_t deaths = 0;
};

struct SDemoFightSetUp {
    static constexpr int32_t kDefaultTicks = 500;
    static constexpr uint32_t kDefaultSeed = 43;

    int32_t ticks = kDefaultTicks;
    uint32_t seed = kDefaultSeed;
    // Loads the start-up databases from the resources folder the settings
    // name; empty loads the simulation's own (LoadSimulationDatabases). A
    // program with the whole game passes the game's start-up loading.
    std::function<void()> loadDatabases;
};

// Runs the fight on the global server world from the folder's files and
// leaves that world destroyed; the game settings and the game rules are as
// they were before. A missing or damaged file is fatal as in the game.
SDemoFightResult RunDemoFight(const std::filesystem::path& folder, const SDemoFightSetUp& setUp = {});

// FNV-1a over the units in key order: key, the bits of the position's three
// coordinates, the bits of the health and the dead flag, each as 32 bits
// little end first.
uint64_t DemoFightDigest(const CWorldServer& world);
