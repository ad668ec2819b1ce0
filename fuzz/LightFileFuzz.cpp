// Arbitrary bytes as a light file: the client world reads them from its
// light folder into the three colour tables. Nothing may crash or end the
// program, and every entry the reader writes is a finite colour with alpha 1
// (entries it does not reach keep their zeros).

#include "fuzz/FuzzSupport.h"
#include "client/WorldClient.h"
#include "tests/support/TempDir.h"
#include "world/World.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    static const CTempDir folder;
    static const std::filesystem::path file = [] {
        std::filesystem::create_directories(folder.Path() / "config");
        return folder.Path() / "config" / "fuzz.ini";
    }();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    WorkPath = folder.Path().string() + "/";

    // Tables carry over from input to input, as they do from file to file.
    static CWorldClient world;
    Check(world.LoadLightsIni("fuzz.ini") == 1);
    for (const CWorldClient::SColourTable* table :
         {&world.GetSunTable(), &world.GetAmbientTable(), &world.GetSkyTable()}) {
        for (const CWorldClient::SColour& colour : *table) {
            Check(colour[3] == 0.0f || colour[3] == 1.0f);
            for (float channel : colour)
                Check(std::isfinite(channel));
            if (colour[3] == 0.0f)
                Check(colour[0] == 0.0f && colour[1] == 0.0f && colour[2] == 0.0f);
        }
    }
    return 0;
}
