#pragma once

// A resources folder for the tests that create a server world: it holds the
// server's message base and the menu rectangles ("menus.res"), which the world
// and its figure manager open when they are created, and in "figures.res" the
// skeletons of the models the tests place (one body node each). The folder
// is written once per test program; each call points the game settings'
// resources path at it (fixtures that keep the settings restore them as usual).

#include "app/GameSettings.h"
#include "tests/support/MenuRectsWriter.h"
#include "tests/support/ModelWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/ServerMessageBase.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <string>

inline void WriteTestSkeletons(const std::filesystem::path& folder) {
    CResourceArchiveWriter figures;
    for (const char* model : {"wolf", "unmoco2", "human", "bat", "rock"})
        figures.Add(std::string(model) + ".lnk", WriteLinkTable({{"bd", ""}}));
    const std::vector<std::byte> image = figures.Build();
    std::ofstream(folder / "figures.res", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

inline const CTempDir& ServerTestResourcesFolder() {
    static const CTempDir folder;
    static const bool written = [] {
        WriteServerMessageBase(folder.Path());
        WriteMenusArchive(folder.Path());
        WriteTestSkeletons(folder.Path());
        return true;
    }();
    (void)written;
    return folder;
}

inline void UseServerTestResources() {
    GetGameSettings().ResourcesPath = ServerTestResourcesFolder().Path().string() + "/";
}
