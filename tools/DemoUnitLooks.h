#pragma once

// The looks of the demo's units in "textures.res", drawn procedurally. For
// every unit model with a texture prefix ("units\human\", "units\wolf\"):
//   "<prefix>skin_NN"       its skin for each skin number its prototypes use
//                           (and 00), 256 texels, a layer the body texture is
//                           composed from;
//   "<prefix><armour texture name>"  a layer for every armour piece in
//                           every material of its group: 128 texels for head
//                           pieces (the equipment texture), 256 for the rest;
//   "<prefix><weapon texture name>"  a layer for every weapon in every
//                           material of its group (equipment, 128);
//   "<prefix><region>w<level>"  wound layers, levels 1..3 of the six regions
//                           ("hd", "bd", "lh", "rh", "ll", "rl" at 128 for
//                           the humanoid, "hd", "bd", "h", "l" at 64 for the
//                           others): red blotches over transparency;
//   "<prefix>mouth_NN" (humanoid) or "<prefix>mouth": the mouth texture
//                           whose two lowest bands are the open and the
//                           closed mouth, in the composed skin's pixel
//                           format so that its bands copy straight in.
// Layers are 32-bit pictures of one level, as the texture manager's
// composition reads them; the sides are the ones it composes at.

#include "tools/DemoModels.h"

#include <array>
#include <cstdint>
#include <vector>

// Texture prefixes of the demo's unit models (units.udb).
inline constexpr const char* kDemoHumanTexturePrefix = "units\\human\\";
inline constexpr const char* kDemoWolfTexturePrefix = "units\\wolf\\";

// The face's mouth in the 256-texel layout (x, y from the bottom, width,
// height), where the models' heads map their mouths.
inline constexpr std::array<int32_t, 4> kDemoHumanMouthRect = {174, 222, 36, 8};
inline constexpr std::array<int32_t, 4> kDemoWolfMouthRect = {112, 240, 32, 12};

struct SDemoLookTexture {
    SDemoPicture picture;
    uint32_t tag = 0; // the .mmp pixel layout
    uint32_t levels = 1;
};

// Every texture above, from the demo's unit and item databases.
std::vector<SDemoLookTexture> BuildDemoUnitLookTextures();
