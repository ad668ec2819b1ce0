/*
 * Paints the demo's pictures from formulas and packs them, with materials and the menu rectangles,
 * into four resource archives; two loose bitmaps go beside them. A painter passes a per-pixel
 * function to Draw, BuildImage encodes the resulting ARGB picture and its smaller levels in the
 * format its tag asks for, and an archive writer collects the bytes under entry names. Pictures
 * from the other demo builders join either as pixels that still pass through BuildImage or as
 * finished bytes. BuildDemoTextureFiles runs it all and returns relative paths with their
 * contents. The noise comes from a fixed hash, so no random state has to be carried between calls.
 */
#include "tools/DemoTextures.h"

#include "render/GraphicsLib2D.h"
#include "render/MmpFormat.h"
#include "tests/support/BitmapWriter.h"
#include "tests/support/MaterialWriter.h"
#include "tests/support/MmpWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tools/DemoBattleZone.h"
#include "tools/DemoColour.h"
#include "tools/DemoCursors.h"
#include "tools/DemoMainMenuZone.h"
#include "tools/DemoModels.h"
#include "tools/DemoBattleHud.h"
#include "tools/DemoHeroes.h"
#include "tools/DemoCamp.h"
#include "tools/DemoSettlement.h"
#include "tools/DemoHudIcons.h"
#include "tools/DemoInterfaceTextures.h"
#include "tools/DemoNumbers.h"
#include "tools/DemoScrollbar.h"
#include "tools/DemoSky.h"
#include "tools/DemoTerrain.h"
#include "tools/DemoUnitLooks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace {

// A picture as 0xAARRGGBB pixels, row by row.
struct SPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;
};

using PixelFunction = std::function<uint32_t(uint32_t x, uint32_t y)>;

SPicture Draw(uint32_t width, uint32_t height, const PixelFunction& pixel) {
    // Pixels are appended in row order, so (x, y) lands at y * width + x, the index Halve reads
    // by. Swapping the two loops would transpose the picture.
    SPicture picture{width, height, {}};
    picture.pixels.reserve(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            picture.pixels.push_back(pixel(x, y));
    return picture;
}

uint32_t Channel(uint32_t pixel, int shift) {
    // The shift is 24 for alpha, 16 for red, 8 for green and 0 for blue.
    return (pixel >> shift) & 0xFF;
}

// A fixed hash of a lattice point: the same noise on every run.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    // The products are meant to overflow: unsigned arithmetic wraps, which keeps the result
    // defined and repeatable. The shifts then fold high bits into the low ones, which the callers
    // mask out and use.
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Smooth value noise in 0..1 over a lattice of `cell` pixels, wrapping at
// `period` cells so the tile repeats without a seam.
double Noise(uint32_t x, uint32_t y, uint32_t cell, uint32_t period, uint32_t seed) {
    const double fx = static_cast<double>(x) / cell;
    const double fy = static_cast<double>(y) / cell;
    // Truncation serves as floor because the coordinates are unsigned. With cell 16 and period 4,
    // x = 63 gives fx = 3.9375, so x0 = 3 and tx = 0.9375; the right-hand corner is 4 % 4 = 0, the
    // same lattice point that x = 0 starts from. Both cell and period must be above zero.
    const auto x0 = static_cast<uint32_t>(fx);
    const auto y0 = static_cast<uint32_t>(fy);
    const double tx = fx - x0;
    const double ty = fy - y0;
    auto corner = [&](uint32_t cx, uint32_t cy) {
        return static_cast<double>(Hash(cx % period, cy % period, seed) & 0xFFFF) / 65535.0;
    };
    // The smoothstep curve is flat at 0 and 1, so neighbouring lattice cells join without a
    // crease. A tx of 0.25 becomes 0.15625, while 0.5 stays 0.5.
    const double sx = tx * tx * (3 - 2 * tx);
    const double sy = ty * ty * (3 - 2 * ty);
    const double top = corner(x0, y0) + (corner(x0 + 1, y0) - corner(x0, y0)) * sx;
    const double bottom = corner(x0, y0 + 1) + (corner(x0 + 1, y0 + 1) - corner(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Two octaves of noise for a tile of `side` pixels.
double TileNoise(uint32_t x, uint32_t y, uint32_t side, uint32_t seed) {
    // Cell size times period equals the side in both octaves, which is what closes the seam: for
    // 64 pixels that is 16 x 4 and 4 x 16. The side must be a multiple of 16, as a smaller one
    // would make the fine cell zero. The weights add up to 1, so the sum stays in 0..1.
    return 0.65 * Noise(x, y, side / 4, 4, seed) + 0.35 * Noise(x, y, side / 16, 16, seed + 1);
}

// The 2 x 2 average of each channel.
SPicture Halve(const SPicture& source) {
    // A side of 1 stays 1, so a long picture can go on shrinking along its other side.
    const uint32_t w = std::max(source.width / 2, 1u);
    const uint32_t h = std::max(source.height / 2, 1u);
    return Draw(w, h, [&](uint32_t x, uint32_t y) {
        uint32_t sums[4] = {};
        for (uint32_t dy = 0; dy < 2; ++dy)
            for (uint32_t dx = 0; dx < 2; ++dx) {
                // The clamp matters when a side is 1 pixel: that row or column is read twice, so
                // four samples are still summed and the division by 4 holds. With an odd side
                // above 1, the last row or column is dropped.
                const uint32_t sx = std::min(2 * x + dx, source.width - 1);
                const uint32_t sy = std::min(2 * y + dy, source.height - 1);
                const uint32_t p = source.pixels[size_t{sy} * source.width + sx];
                for (int c = 0; c < 4; ++c)
                    sums[c] += Channel(p, 24 - 8 * c);
            }
        // Adding 2 rounds to nearest: 10, 11, 11, 11 sum to 43 and give 45 / 4 = 11. Index 0 is
        // alpha because the loop above starts at shift 24, which matches the argument order of
        // Argb.
        return Argb((sums[0] + 2) / 4, (sums[1] + 2) / 4, (sums[2] + 2) / 4, (sums[3] + 2) / 4);
    });
}

// An .mmp image of the tag with `levels` levels, each the halving of the one before.
std::vector<std::byte> BuildImage(uint32_t tag, const SPicture& top, uint32_t levels) {
    // The level count given here must equal the number of levels appended below, largest first.
    SMmpFile file = SMmpFile::ForTag(tag, top.width, top.height, levels);
    // Block images name the layout they decode to on a device without block formats.
    if (tag == mmp::kTagDxt1)
        file.channels = {{{0, 0, 0}, {0xF800, 11, 5}, {0x07E0, 5, 6}, {0x001F, 0, 5}}};
    SPicture level = top;
    for (uint32_t i = 0; i < levels; ++i) {
        // Halving at the start of a pass leaves level 0 as the picture itself and does no work
        // after the last level. Each level is made from the full ARGB pixels of the one before, so
        // packing losses do not add up down the chain.
        if (i > 0)
            level = Halve(level);
        std::vector<std::byte> bytes;
        if (tag == mmp::kTag8888) {
            bytes = mmp_pixels::Pixels32(level.pixels);
        } else if (tag == mmp::kTagDxt1) {
            bytes = mmp_pixels::EncodeBlocks(level.pixels, level.width, level.height, false);
        } else {
            // A tag that matches none of the named ones is packed as 565, which has no room for
            // alpha.
            const int mode = tag == mmp::kTag4444   ? CGraphicsProcessor2D::kMode4444
                             : tag == mmp::kTag1555 ? CGraphicsProcessor2D::kMode1555
                                                    : CGraphicsProcessor2D::kMode565;
            std::vector<uint16_t> packed;
            packed.reserve(level.pixels.size());
            for (uint32_t p : level.pixels)
                packed.push_back(GetGraphicsProcessor().ConvertPixel(p, mode));
            bytes = mmp_pixels::Pixels16(packed);
        }
        mmp_pixels::Append(file.pixels, bytes);
    }
    return file.Build();
}

constexpr uint32_t kTileSide = 64;
constexpr uint32_t kFullChain = 7;  // 64 down to 1
constexpr uint32_t kBlockChain = 5; // 64 down to 4, one block

SPicture Checker() {
    return Draw(kTileSide, kTileSide, [](uint32_t x, uint32_t y) {
        // Eight squares fit along a side, an even number, so the pattern carries on correctly
        // where tiles meet.
        return ((x / 8) + (y / 8)) % 2 == 0 ? Argb(255, 224, 224, 216) : Argb(255, 48, 52, 60);
    });
}

SPicture Stone() {
    return Draw(kTileSide, kTileSide, [](uint32_t x, uint32_t y) {
        const double n = TileNoise(x, y, kTileSide, 11);
        // The value runs from 90 to 200, so subtracting 4 and 10 below cannot wrap under zero.
        const auto v = static_cast<uint32_t>(90 + 110 * n);
        return Argb(255, v, v - 4, v - 10);
    });
}

SPicture Grass() {
    return Draw(kTileSide, kTileSide, [](uint32_t x, uint32_t y) {
        const double n = TileNoise(x, y, kTileSide, 23);
        // This hash is taken per pixel without smoothing, which gives fine grain on top of the
        // soft noise. Green peaks at 90 + 100 + 30 = 220, inside a byte.
        const double blade = (Hash(x, y, 5) & 0xFF) / 255.0;
        const auto g = static_cast<uint32_t>(90 + 100 * n + 30 * blade);
        return Argb(255, static_cast<uint32_t>(30 + 40 * n), g, static_cast<uint32_t>(20 + 20 * blade));
    });
}

SPicture Dirt() {
    return Draw(kTileSide, kTileSide, [](uint32_t x, uint32_t y) {
        // One noise value drives all three channels, so the colours lie close to a line. That
        // suits DXT1, whose blocks hold colours between two endpoints.
        const double n = TileNoise(x, y, kTileSide, 37);
        return Argb(255, static_cast<uint32_t>(100 + 60 * n), static_cast<uint32_t>(70 + 45 * n),
                    static_cast<uint32_t>(40 + 30 * n));
    });
}

// A white spot whose alpha falls off smoothly from the centre to the edge.
SPicture Spot(uint32_t side, uint32_t r, uint32_t g, uint32_t b) {
    return Draw(side, side, [=](uint32_t x, uint32_t y) {
        const double half = side / 2.0;
        // The half pixel measures from pixel centres, which keeps the spot symmetric on an even
        // side: for 64 pixels, x = 0 and x = 63 give -0.984 and 0.984.
        const double dx = (x + 0.5 - half) / half;
        const double dy = (y + 0.5 - half) / half;
        // Without the limit of 1 the squared falloff would rise again in the corners: at side 64
        // the corner distance is about 1.39, which would give an alpha near 39 instead of 0.
        const double d = std::min(1.0, std::sqrt(dx * dx + dy * dy));
        const double falloff = (1 - d) * (1 - d);
        // Transparent pixels keep the full colour, so Halve does not darken the rim when it
        // averages channels separately.
        return Argb(static_cast<uint32_t>(255 * falloff + 0.5), r, g, b);
    });
}

// An atlas of `columns` x `rows` cells, each holding one soft blot of the
// colour: round where `round`, else stretched to the cell's shape; its rim
// frays with noise so that neighbouring cells differ.
SPicture BlotAtlas(uint32_t width, uint32_t height, uint32_t columns, uint32_t rows, uint32_t r, uint32_t g, uint32_t b,
                   uint32_t alpha, uint32_t seed) {
    // The sizes should divide evenly by the columns and rows, and no cell may come out zero pixels
    // wide or high. Distances below are scaled by each half side, so a blot takes its cell's
    // shape: a 128 x 128 atlas of 16 x 8 cells holds 8 x 16 pixel cells with upright ellipses.
    const uint32_t cellWidth = width / columns;
    const uint32_t cellHeight = height / rows;
    return Draw(width, height, [=](uint32_t x, uint32_t y) {
        const double dx = ((x % cellWidth) + 0.5 - cellWidth / 2.0) / (cellWidth / 2.0);
        const double dy = ((y % cellHeight) + 0.5 - cellHeight / 2.0) / (cellHeight / 2.0);
        // The rim lies between 0.75 and 1, so a blot ends inside its own cell and does not spill
        // into the next frame. The huge period switches wrapping off in practice, since these
        // atlases span at most 32 noise cells.
        const double rim = 0.75 + 0.25 * Noise(x, y, 4, 1u << 16, seed + (x / cellWidth) * 7 + (y / cellHeight) * 13);
        const double d = std::sqrt(dx * dx + dy * dy) / rim;
        // The blot has full alpha out to two thirds of its rim and fades over the last third. At d
        // = 0.8 the cover is 0.6, so an alpha of 200 becomes 120.
        const double cover = d >= 1.0 ? 0.0 : std::min(1.0, (1.0 - d) * 3.0);
        return Argb(static_cast<uint32_t>(alpha * cover + 0.5), r, g, b);
    });
}

// The atlases of the particle effects, the ground prints and the fog: soft
// blots, tinted by kind, that stand for the sprites and marks they name.
void AddEffectAtlases(CResourceArchiveWriter& textures) {
    struct SEffectAtlas {
        const char* name;
        uint32_t r, g, b;
    };
    // One 4 x 4 atlas of 16 frames per effect texture. "RainSnow" is not
    // among them: the blood sprays share the weather's atlas (its streak and
    // flake strips), which the sky's pictures bring; a second entry of the
    // name would shadow it in the archive.
    const SEffectAtlas effects[] = {
        {"FireSmoke", 120, 110, 100},   {"TendriSmoke", 140, 140, 150},   {"Vulkan", 255, 140, 40},
        {"PoisonCloud", 120, 200, 60},  {"FireArrowSmoke", 255, 170, 80}, {"RikArrowSmoke", 200, 200, 220},
        {"Stun", 255, 255, 160},        {"Teleport", 160, 200, 255},      {"Casting1", 255, 120, 60},
        {"Casting2", 120, 180, 255},    {"Casting3", 160, 255, 160},      {"Casting4", 255, 255, 200},
        {"Casting6", 200, 120, 255},    {"Casting7", 255, 200, 120},      {"Casting8", 220, 220, 255},
        {"AcidRay", 140, 255, 80},      {"ZoneExit", 150, 220, 255},      {"Tornado", 180, 170, 150},
        {"ShapeChange", 200, 160, 255}, {"Link", 160, 220, 255},          {"Healing", 140, 255, 180},
        {"TendriLight", 255, 240, 200}, {"Stench", 150, 170, 80},         {"ProtectionA", 160, 200, 255},
        {"ProtectionE", 200, 170, 120}, {"ProtectionF", 255, 150, 90},    {"Fireworks", 255, 220, 120},
        {"Explosion", 255, 180, 90},    {"ClayRing", 170, 130, 90},       {"ChangeHero", 255, 255, 255},
        {"Banshee", 200, 220, 255},     {"Bag", 200, 170, 120},           {"AntiMagic", 180, 140, 255},
    };
    // The seed grows by one per table row, starting at 101 for the first. Inserting or moving a
    // row therefore changes the frayed edges of the rows after it.
    uint32_t seed = 100;
    // Each frame is 16 pixels wide at the top and a single pixel in the 4 x 4 level; the last two
    // levels blend neighbouring frames together.
    for (const SEffectAtlas& atlas : effects)
        textures.Add(
            std::string(atlas.name) + ".mmp",
            BuildImage(mmp::kTag4444, BlotAtlas(64, 64, 4, 4, atlas.r, atlas.g, atlas.b, 255, ++seed), kFullChain));
    // The fog: grey puffs, 16 frames.
    textures.Add("VisionFog.mmp", BuildImage(mmp::kTag4444, BlotAtlas(128, 128, 4, 4, 70, 74, 84, 200, 7), 8));
    // Blood pools: four cells for each of four blood kinds.
    textures.Add("bloodprints.mmp", BuildImage(mmp::kTag4444, BlotAtlas(128, 128, 4, 4, 110, 10, 12, 230, 19), 8));
    // Footprints: 16 x 8 narrow cells; the tracks 1..4 are those of blood.
    textures.Add("footprints.mmp", BuildImage(mmp::kTag4444, BlotAtlas(128, 128, 16, 8, 40, 30, 20, 150, 29), 8));
    // The tracks use seeds 30 to 33, so their rims differ from one another and from the plain
    // footprints, which use 29. These 128-pixel atlases take 8 levels to reach 1 x 1, one more
    // than kFullChain.
    for (int track = 1; track <= 4; ++track)
        textures.Add("footprints" + std::to_string(track) + ".mmp",
                     BuildImage(mmp::kTag4444, BlotAtlas(128, 128, 16, 8, 100, 12, 14, 170, 29 + track), 8));
    textures.Add("fireprints.mmp", BuildImage(mmp::kTag4444, BlotAtlas(64, 64, 2, 2, 20, 18, 16, 220, 41), kFullChain));
}

SPicture Cloth() {
    return Draw(32, 32, [](uint32_t x, uint32_t y) {
        const bool warp = (x % 4) < 2;
        const bool weft = (y % 4) < 2;
        // Equal flags give the light thread and unequal ones the dark, which makes a checker of 2
        // x 2 pixel squares. It repeats every 4 pixels, so the 32-pixel tile has no seam.
        const uint32_t v = warp == weft ? 150 : 110;
        return Argb(255, v, v / 3, v / 4);
    });
}

// A dark blue gradient with a faint frame: the menu screen's background.
SPicture MenuBackground() {
    constexpr uint32_t kWidth = 256, kHeight = 192;
    return Draw(kWidth, kHeight, [](uint32_t x, uint32_t y) {
        const double t = static_cast<double>(y) / kHeight;
        const double n = TileNoise(x % 64, y % 64, 64, 51);
        const bool frame = x < 4 || y < 4 || x >= kWidth - 4 || y >= kHeight - 4;
        if (frame)
            return Argb(255, 150, 130, 80);
        // Blue falls from 140..160 in the top row to about 60..80 at the bottom, while red and
        // green follow the noise alone.
        return Argb(255, static_cast<uint32_t>(16 + 20 * n), static_cast<uint32_t>(24 + 24 * n),
                    static_cast<uint32_t>(60 + 80 * (1 - t) + 20 * n));
    });
}

std::vector<std::byte> ToBytes(const std::vector<uint8_t>& bytes) {
    const auto view = std::as_bytes(std::span<const uint8_t>(bytes));
    // The view merely borrows the argument's storage; the returned vector is built from its range
    // and owns a copy.
    return {view.begin(), view.end()};
}

// The loose banner: a red field with a gold stripe, its alpha a vertical fade.
std::vector<SDemoTextureFile> LooseBanner() {
    constexpr int32_t kSide = 32;
    std::vector<uint8_t> bgr;
    std::vector<uint8_t> alpha;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const bool stripe = x >= 12 && x < 20;
            bgr.push_back(stripe ? 40 : 30);   // blue
            bgr.push_back(stripe ? 180 : 20);  // green
            bgr.push_back(stripe ? 220 : 160); // red
            // Alpha runs from 255 in row 0 to 69 in row 31. A side of 44 or more would drive the
            // value below zero and wrap it in the byte.
            alpha.push_back(static_cast<uint8_t>(255 - y * 6));
        }
    return {{"textures/banner.bmp", ToBytes(Bitmap24Bytes(kSide, kSide, bgr))},
            {"textures/a_banner.bmp", ToBytes(Bitmap8Bytes(kSide, kSide, alpha))}};
}

SMaterialRecord Material(float r, float g, float b, float shine, float power) {
    SMaterialRecord record;
    record.diffuse = {r, g, b, 1.0f};
    // Ambient is 80 percent of the diffuse colour, and specular is a grey of strength shine. The
    // diffuse alpha alone is 1. A higher power tightens the highlight: metal uses 0.8 with 40,
    // wood 0.05 with 2.
    record.ambient = {r * 0.8f, g * 0.8f, b * 0.8f, 0.0f};
    record.specular = {shine, shine, shine, 0.0f};
    record.emissive = {0.0f, 0.0f, 0.0f, 0.0f};
    record.power = power;
    return record;
}

} // namespace

std::vector<SDemoTextureFile> BuildDemoTextureFiles() {
    std::vector<SDemoTextureFile> files;

    CResourceArchiveWriter textures;
    textures.Add("checker.mmp", BuildImage(mmp::kTag565, Checker(), kFullChain));
    textures.Add("grass.mmp", BuildImage(mmp::kTag565, Grass(), kFullChain));
    textures.Add("stone.mmp", BuildImage(mmp::kTag4444, Stone(), kFullChain));
    textures.Add("spot.mmp", BuildImage(mmp::kTag4444, Spot(kTileSide, 255, 255, 255), kFullChain));
    textures.Add("glow.mmp", BuildImage(mmp::kTag8888, Spot(32, 255, 220, 120), 1));
    // The chain stops at 4 x 4 because that is the size of one DXT1 block.
    textures.Add("dirt.mmp", BuildImage(mmp::kTagDxt1, Dirt(), kBlockChain));
    // The alpha flag picks the format: pictures that need transparency get 4444, the others keep
    // the finer colour steps of 565. Their names are used as they are, whereas the unit looks and
    // hero faces below have the extension added.
    for (const SDemoPicture& skin : BuildDemoModelPictures())
        textures.Add(skin.name, BuildImage(skin.alpha ? mmp::kTag4444 : mmp::kTag565,
                                           {skin.width, skin.height, skin.pixels}, kFullChain));
    AddEffectAtlases(textures);
    for (const SDemoLookTexture& look : BuildDemoUnitLookTextures())
        textures.Add(look.picture.name + ".mmp",
                     BuildImage(look.tag, {look.picture.width, look.picture.height, look.picture.pixels}, look.levels));
    for (const SDemoPicture& sky : BuildDemoSkyPictures())
        textures.Add(sky.name, BuildImage(mmp::kTag8888, {sky.width, sky.height, sky.pixels}, 1));
    // Terrain entry names start with the map name, so the three zones need distinct names to keep
    // their pictures apart. A single level is stored, so surface cells are not averaged into their
    // neighbours.
    for (const char* map : {"demo", kDemoMainMenuZoneName, kDemoBattleZoneName})
        for (const SDemoPicture& picture : BuildDemoTerrainPictures(map))
            textures.Add(picture.name, BuildImage(mmp::kTag565, {picture.width, picture.height, picture.pixels}, 1));
    // From here to the end of this archive the builders deliver finished entry bytes, which are
    // stored without going through BuildImage.
    for (const SDemoCursorPicture& cursor : BuildDemoCursorPictures())
        textures.Add(cursor.name, cursor.bytes);
    textures.Add("numbers.mmp", BuildDemoNumbersTexture());
    textures.Add("Scrollbar.mmp", BuildDemoScrollbarTexture());
    textures.Add("saveload.mmp", BuildDemoSaveLoadTexture());
    textures.Add("cross.mmp", BuildDemoCrossTexture());
    textures.Add("battle00.mmp", BuildDemoBattleHudTexture());
    for (const SDemoHeroFace& face : BuildDemoHeroFaces())
        textures.Add(face.name + ".mmp", face.bytes);
    for (const auto& [name, bytes] : BuildDemoHudIcons())
        textures.Add(name, bytes);
    for (const auto& [name, bytes] : BuildDemoCampTextures())
        textures.Add(name, bytes);
    for (const auto& [name, bytes] : BuildDemoCampIcons())
        textures.Add(name, bytes);
    for (const auto& [name, bytes] : BuildDemoHeroScreenTextures())
        textures.Add(name, bytes);
    files.push_back({"res/textures.res", textures.Build()});

    CResourceArchiveWriter redress;
    // Six levels take 32 pixels down to 1. The weave's 2 x 2 squares shrink to single pixels in
    // the second level and average to a flat colour from the third on.
    redress.Add("redress_cloth.mmp", BuildImage(mmp::kTag565, Cloth(), 6));
    files.push_back({"res/redress.res", redress.Build()});

    CResourceArchiveWriter menus;
    menus.Add("menu_background.mmp", BuildImage(mmp::kTag8888, MenuBackground(), 1));
    menus.Add("menus.reg", BuildDemoMenuRects());
    files.push_back({"res/menus.res", menus.Build()});

    // "cloth.mat" is left out: its id shows the default material.
    CResourceArchiveWriter materials;
    materials.Add("leather.mat", WriteMaterialFile(Material(0.45f, 0.30f, 0.18f, 0.1f, 4.0f), "leather"));
    materials.Add("wood.mat", WriteMaterialFile(Material(0.50f, 0.36f, 0.20f, 0.05f, 2.0f), "wood"));
    materials.Add("metal.mat", WriteMaterialFile(Material(0.60f, 0.62f, 0.66f, 0.8f, 40.0f), "metal"));
    materials.Add("skin.mat", WriteMaterialFile(Material(0.80f, 0.62f, 0.50f, 0.15f, 8.0f), "skin"));
    materials.Add("stone.mat", WriteMaterialFile(Material(0.55f, 0.55f, 0.52f, 0.05f, 3.0f), "stone"));
    materials.Add("magic.mat", WriteMaterialFile(Material(0.70f, 0.70f, 1.00f, 0.5f, 20.0f), "magic"));
    files.push_back({"res/materials.res", materials.Build()});

    // The list is a temporary that lives until the loop ends, so taking its elements by non-const
    // reference lets their bytes be moved instead of copied.
    for (SDemoTextureFile& loose : LooseBanner())
        files.push_back(std::move(loose));
    return files;
}
