#pragma once

// The battle screen's fixed HUD artwork of the demo data set: "battle00"
// (textures.res, 256 x 256, 8888, one level). Each HUD control paints its own
// pictures at its texel rectangles into the shared canvas (the weapon, quick
// item, spell and skill bars draw the items' and skills' own images instead:
// DemoHudIcons); the canvas is
// upright (texel row y at row y, y down as the interface addresses it) and
// transparent where nothing is painted. The texture stores texel row y as
// row 255 - y, the way interface quads read it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr uint32_t kDemoBattleHudSide = 256;

// The HUD's arrow picture, [left, right) x [top, bottom) in texels: the
// "in25arrow" figure's texture coordinates reach it through the fixed offset
// every arrow is drawn with, (57, 36) texels (tools/DemoModels.h).
inline constexpr int32_t kDemoHudArrowTexels[4] = {57, 102, 87, 118};

// Each paints its control's pictures into the 0xAARRGGBB canvas of
// kDemoBattleHudSide x kDemoBattleHudSide texels.
void PaintPortraitBarArt(std::span<uint32_t> argb256x256);
void PaintUnitInfoArt(std::span<uint32_t> argb256x256);
void PaintMiniMapArt(std::span<uint32_t> argb256x256);
void PaintClockArt(std::span<uint32_t> argb256x256);
void PaintMoveModeDialArt(std::span<uint32_t> argb256x256);
void PaintMessagePanelArt(std::span<uint32_t> argb256x256);
// The arrow the minimap, unit panel and message panel toggles, the compass
// and the clock's gears show.
void PaintHudArrowArt(std::span<uint32_t> argb256x256);

// The canvas with every control's pictures, rows as stored (row 0 first).
std::vector<uint32_t> BuildDemoBattleHudTexels();
// The ".mmp" file of "battle00.mmp".
std::vector<std::byte> BuildDemoBattleHudTexture();
