#pragma once

// The demo data set's textures and materials, drawn procedurally so that the
// set carries no picture from anywhere else:
//   res/textures.res  "checker" and "grass" (565, full mip chains), "stone"
//                     (4444, mips), "spot" (4444, a soft round spot with
//                     alpha, mips), "glow" (8888, one level), "dirt" (DXT1,
//                     mips down to one block), and the models' skins (565,
//                     or 4444 where their alpha matters; tools/DemoModels.h),
//                     and the units' skins, armour, weapon and wound layers
//                     and mouths (tools/DemoUnitLooks.h);
//                     the cursor pictures "cursor_*" (tools/DemoCursors.h);
//                     the flying numbers' digits and labels "numbers"
//                     (tools/DemoNumbers.h);
//   res/redress.res   "redress_cloth" (565, mips);
//   res/menus.res     "menu_background" (8888, the menu screen's picture)
//                     and "menus.reg", the menu button rectangles;
//   res/materials.res the .mat files of the material table but "cloth.mat",
//                     whose materials show the default;
//   textures/banner.bmp with its alpha bitmap textures/a_banner.bmp, a loose
//                     texture that the work path's "textures\" folder serves.

#include <cstddef>
#include <string>
#include <vector>

struct SDemoTextureFile {
    std::string path; // relative to the demo folder, '/' separated
    std::vector<std::byte> bytes;
};

std::vector<SDemoTextureFile> BuildDemoTextureFiles();
