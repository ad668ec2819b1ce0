// Writes the part of the demo data set that the server world needs to run the
// demo zone on its own, into the folder named on the command line: the game
// rules, the server's message base, the zone (map, AI graph, map-object file,
// ground kinds), the record databases, the models and the menu rectangles.
// The test build runs it, so that programs that link no writer (the server
// without a display) read the same files as the ones that do.

#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/ServerMessageBase.h"
#include "tools/DemoDataSet.h"
#include "tools/DemoDatabaseArchive.h"
#include "tools/DemoModels.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

namespace fs = std::filesystem;

void WriteBytes(const fs::path& file, const std::vector<std::byte>& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

void WriteServerZone(const fs::path& root) {
    WriteDemoGameRules(root);
    WriteServerMessageBase(root / "res");
    WriteDemoZoneFiles(root);
    WriteBytes(root / "res" / "database.res", BuildDemoDatabaseArchive());
    WriteBytes(root / "res" / "figures.res", BuildDemoFiguresArchive(BuildDemoModels()));
    CResourceArchiveWriter menus;
    menus.Add("menus.reg", BuildDemoMenuRects());
    WriteBytes(root / "res" / "menus.res", menus.Build());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        WriteServerZone(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
