#pragma once

// What the demo zones' terrain draws and animates beyond what the AI map
// reads of the same files: a second atlas of surface kinds (sand, water,
// swamp, ground), lit water with colour and waves whose surface tiles cycle
// through four frames, ground normals packed by the sector format's rule,
// and the pictures of the atlases and one strip texture for "textures.res".
//
// Nothing here changes what the AI map reads: the first atlas keeps the
// kinds the AI knows, the tile words stay, and the water surface's tiles
// carry the ground kind of the tiles below them.

#include "tools/DemoModels.h"

#include <functional>
#include <string>
#include <vector>

struct STerrainZone;

// Adds the terrain's own data to a zone whose ground, water and tiles are
// set: `groundAt` gives the ground height anywhere (for the normals) and
// `waterSurfaceKind` the ground kind under a water tile.
void DecorateDemoTerrain(STerrainZone& zone, const std::function<float(float x, float y)>& groundAt,
                         uint16_t waterSurfaceKind);

// "<map>000" and "<map>001" (the two atlases) and "<map>L00" (a strip), as
// ".mmp" entries of "textures.res".
std::vector<SDemoPicture> BuildDemoTerrainPictures(const std::string& mapName);
