#pragma once

// The demo data set's textures archive (tile textures, model skins and the
// effect atlases) for real-backend tests that draw with the demo's own
// pictures: written into the resources folder the test's world opens.

#include "tools/DemoTextures.h"

#include <filesystem>
#include <fstream>

inline void WriteDemoTextures(const std::filesystem::path& resources) {
    for (const SDemoTextureFile& file : BuildDemoTextureFiles())
        if (file.path == "res/textures.res") {
            std::ofstream out(resources / "textures.res", std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.bytes.data()),
                      static_cast<std::streamsize>(file.bytes.size()));
        }
}
