#pragma once

// A resources folder for the tests that create a server or client world: it
// holds the server's message base, the menu rectangles ("menus.res") and the
// graphics archive with the lightning's basis table ("gfx.res"), which the
// worlds, the figure manager and the lightning manager open when they are
// created. The folder
// is written once per test program; each call points the game settings'
// resources path at it (fixtures that keep the settings restore them as usual).

#include "app/GameSettings.h"
#include "tests/support/LightningDataWriter.h"
#include "tests/support/MenuRectsWriter.h"
#include "tests/support/ServerMessageBase.h"
#include "tests/support/TempDir.h"

#include <string>
#include <vector>

inline const CTempDir& ServerTestResourcesFolder() {
    static const CTempDir folder;
    static const bool written = [] {
        WriteServerMessageBase(folder.Path());
        WriteMenusArchive(folder.Path());
        const std::vector<SLightningRow> rows(32, SLightningRow{});
        folder.WriteFile("gfx.res", BuildGfxArchive(WriteLightningData(rows)));
        return true;
    }();
    (void)written;
    return folder;
}

inline void UseServerTestResources() {
    GetGameSettings().ResourcesPath = ServerTestResourcesFolder().Path().string() + "/";
}
