#pragma once

// A resources folder for the tests that create a server or client world: it
// holds the server's message base, the menu rectangles ("menus.res") and the
// graphics archive with the lightning's basis table ("gfx.res"), which the
// worlds, the figure manager and the lightning manager open when they are
// created. The folder
// is written once per test program; each call points the game settings'
// resources path at it (fixtures that keep the settings restore them as usual).

#include "app/GameSettings.h"
#include "environment/LightningManager.h"
#include "tests/support/LightningDataWriter.h"
#include "tests/support/MenuRectsWriter.h"
#include "tests/support/MusicRegistryWriter.h"
#include "tests/support/ServerMessageBase.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// "gfx.res" with a full lightning table of zeros, into a resources folder
// (made when missing).
inline void WriteTestGfxArchive(const std::filesystem::path& resourcesFolder) {
    const std::vector<SLightningRow> rows(CLightningManager::kRows, SLightningRow{});
    const std::vector<std::byte> archive = BuildGfxArchive(WriteLightningData(rows));
    std::filesystem::create_directories(resourcesFolder);
    std::ofstream out(resourcesFolder / "gfx.res", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
}

// The message base, menu rectangles, graphics archive and music registry into
// a resources folder.
inline void WriteServerTestResources(const std::filesystem::path& resourcesFolder) {
    WriteServerMessageBase(resourcesFolder);
    WriteMenusArchive(resourcesFolder);
    WriteTestGfxArchive(resourcesFolder);
    WriteMusicRegistry(resourcesFolder / "music.reg", TestWorldMusicRegistry());
}

inline const CTempDir& ServerTestResourcesFolder() {
    static const CTempDir folder;
    static const bool written = [] {
        WriteServerTestResources(folder.Path());
        return true;
    }();
    (void)written;
    return folder;
}

inline void UseServerTestResources() {
    GetGameSettings().ResourcesPath = ServerTestResourcesFolder().Path().string() + "/";
}
