// Writes the small demo data set the game runs on.
//
//   qv_make_demo_data <folder>

#include "tools/DemoDataSet.h"

#include <cstdio>
#include <exception>
#include <filesystem>

// Takes the target folder from the command line and hands it to WriteDemoDataSet, printing the
// text that its callback receives. The exit code is 2 for wrong usage and 1 for an exception.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    try {
        WriteDemoDataSet(root, [](const char* what) { std::printf("demo data: %s\n", what); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo data: %s\n", e.what());
        return 1;
    }
    std::printf("demo data written to %s\n", root.string().c_str());
    return 0;
}
