#pragma once

// A resources folder for the tests that create a server world: it holds the
// server's message base and the menu rectangles ("menus.res"), which the world
// and its figure manager open when they are created. The folder
// is written once per test program; each call points the game settings'
// resources path at it (fixtures that keep the settings restore them as usual).

#include "app/GameSettings.h"
#include "tests/support/MenuRectsWriter.h"
#include "tests/support/ServerMessageBase.h"
#include "tests/support/TempDir.h"

#include <string>

inline const CTempDir& ServerTestResourcesFolder() {
    static const CTempDir folder;
    static const bool written = [] {
        WriteServerMessageBase(folder.Path());
        WriteMenusArchive(folder.Path());
        return true;
    }();
    (void)written;
    return folder;
}

inline void UseServerTestResources() {
    GetGameSettings().ResourcesPath = ServerTestResourcesFolder().Path().string() + "/";
}
