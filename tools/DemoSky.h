#pragma once

// The demo data set's sky, weather and lightning, made procedurally:
//   figures.res  "nask0sky.fig", the sky dome: an owned hemisphere of radius
//                80 whose normals face inwards (the sun's glow is strongest
//                near its top);
//   textures.res "Sky00" (a blue gradient with soft clouds), "Sky01" (the
//                cave's dark vault) and "RainSnow" (the weather atlas: a rain
//                streak strip and a snow flake strip);
//   gfx.res      "lightning.dat" (32 rows of 400 samples of smooth random
//                curves) and the bolt textures "Lightning", "SmtgLight",
//                "DemonLightning" and "DemonLight".

#include "tools/DemoModels.h"

#include <cstddef>
#include <filesystem>
#include <vector>

class CResourceArchiveWriter;

// The dome's figure entry, added to the archive being built.
void AddDemoSkyEntries(CResourceArchiveWriter& archive);
// The sky and weather textures for "textures.res".
std::vector<SDemoPicture> BuildDemoSkyPictures();
// "gfx.res": the lightning's basis table and the bolt textures.
std::vector<std::byte> BuildDemoGfxArchive();
// Writes "res/gfx.res" under the demo folder.
void WriteDemoGfx(const std::filesystem::path& root);
