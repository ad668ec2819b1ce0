#pragma once

// The demo data set, written once for the whole test program (writing it is
// most of a demo test's set-up) into a folder that lives until the program
// ends. Tests read it as it is or copy it: one that changes files works on
// its own copy. The program links the demo data builders.

#include "tests/support/TempDir.h"
#include "tools/DemoDataSet.h"

#include <filesystem>

inline const std::filesystem::path& SharedDemoDataSet() {
    static const CTempDir folder;
    static const bool written = [] {
        WriteDemoDataSet(folder.Path());
        return true;
    }();
    (void)written;
    return folder.Path();
}
