// Writes the standard "menus.res" into the folder named on the command line.
// The test build puts one into the tests' working folder, so that a world
// created with the default resources path finds its menu rectangles.

#include "tests/support/MenuRectsWriter.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    try {
        WriteMenusArchive(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
