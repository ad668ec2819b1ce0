#pragma once

// Writer of "music.reg", the music themes by island that CMusicSystem reads:
// section "Common" with the credits and main-menu tracks, then one section
// per island. Tests build their fixtures with it, the demo data generator
// its music themes. A list or name left empty is not written, so a fixture
// can leave a key out.

#include "tests/support/RegistryFileWriter.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

struct SMusicThemeSection {
    std::string island;
    std::string briefing;
    std::string constructor;
    std::vector<std::string> calmOpen;
    std::vector<std::string> calmDungeon;
    std::vector<std::string> combat;
};

struct SMusicRegistry {
    std::string credits;
    std::string mainMenu;
    std::vector<SMusicThemeSection> themes;
};

inline void AddMusicRegistry(CRegistryFileWriter& writer, const SMusicRegistry& music) {
    writer.AddSection("Common");
    if (!music.credits.empty())
        writer.AddString("Common", "Credits", music.credits);
    if (!music.mainMenu.empty())
        writer.AddString("Common", "MainMenu", music.mainMenu);
    for (const SMusicThemeSection& theme : music.themes) {
        writer.AddSection(theme.island);
        if (!theme.briefing.empty())
            writer.AddString(theme.island, "Briefing", theme.briefing);
        if (!theme.constructor.empty())
            writer.AddString(theme.island, "Constructor", theme.constructor);
        if (!theme.calmOpen.empty())
            writer.AddStringArray(theme.island, "CalmOpen", theme.calmOpen);
        if (!theme.calmDungeon.empty())
            writer.AddStringArray(theme.island, "CalmDungeon", theme.calmDungeon);
        if (!theme.combat.empty())
            writer.AddStringArray(theme.island, "Combat", theme.combat);
    }
}

inline std::vector<std::byte> BuildMusicRegistry(const SMusicRegistry& music) {
    CRegistryFileWriter writer;
    AddMusicRegistry(writer, music);
    return writer.Build();
}

inline void WriteMusicRegistry(const std::filesystem::path& file, const SMusicRegistry& music) {
    CRegistryFileWriter writer;
    AddMusicRegistry(writer, music);
    writer.WriteFile(file);
}

// Themes for every island the test worlds load zones on (and the last zone's
// "final"), so that a client world may enter any test zone with music on.
inline SMusicRegistry TestWorldMusicRegistry() {
    SMusicRegistry music{"credits", "mainmenu", {}};
    for (const char* island : {"ruvev", "vizaz", "vuvavovor", "final", "tessaly", "isle", "far", "north", "south"})
        music.themes.push_back({island,
                                std::string(island) + "_briefing",
                                std::string(island) + "_camp",
                                {std::string(island) + "_calm"},
                                {std::string(island) + "_cave"},
                                {std::string(island) + "_fight"}});
    return music;
}
