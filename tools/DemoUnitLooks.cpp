#include "tools/DemoUnitLooks.h"

#include "core/AsciiCase.h"
#include "core/StringUtil.h"
#include "items/ItemDatabase.h"
#include "items/ItemNames.h"
#include "render/MmpFormat.h"
#include "rules/UnitDatabase.h"
#include "tools/DemoColour.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <set>
#include <span>
#include <string>

namespace {

// The sides the texture manager composes at: body, equipment, and the
// wounds of heroes and of other units.
constexpr uint32_t kBodySide = 256;
constexpr uint32_t kEquipmentSide = 128;
constexpr uint32_t kHeroWoundsSide = 128;
constexpr uint32_t kCreatureWoundsSide = 64;
// Units of this kind code are heroes to the client: their own wound regions.
constexpr int32_t kHeroKindCode = 50;
constexpr int32_t kWoundLevels = 3;
// The composed skin is kept as A1R5G5B5; the mouth bands are copied into it.
constexpr uint32_t kMouthTag = mmp::kTag1555;
constexpr uint32_t kMouthLevels = 3;

// The models map their texture coordinates into four horizontal bands.
constexpr uint32_t kBands = 4;

struct SRgb {
    uint32_t r, g, b;
};

uint32_t Shade(const SRgb& c, float factor, uint32_t alpha = 255) {
    const auto scale = [factor](uint32_t v) { return static_cast<uint32_t>(std::max(0.0f, v * factor)); };
    return Argb(alpha, scale(c.r), scale(c.g), scale(c.b));
}

// A fixed hash of a point: the same grain on every run.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float Grain(uint32_t x, uint32_t y, uint32_t seed) {
    return static_cast<float>(Hash(x, y, seed) & 0xFF) / 255.0f;
}

using PixelFunction = std::function<uint32_t(uint32_t x, uint32_t y)>;

SDemoPicture Draw(const std::string& name, uint32_t width, uint32_t height, const PixelFunction& pixel) {
    SDemoPicture picture{name, width, height, true, {}};
    picture.pixels.reserve(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            picture.pixels.push_back(pixel(x, y));
    return picture;
}

SDemoLookTexture Layer(SDemoPicture picture) {
    return {std::move(picture), mmp::kTag8888, 1};
}

// ---- Skins ------------------------------------------------------------------------
//
// The band colours of each skin: skin, tunic, trousers, boots and hair for
// the humanoid (the guards' blue; each hero coloured as the face of his or
// her portrait, so the two are told apart in the world and in the unit
// panel), fur, back, belly and paws for the wolf: a guard in his mail and
// blue hose and a wolf in its brown coat are told apart at a glance.

struct SSkinColours {
    std::array<SRgb, kBands> bands;
};

SSkinColours HumanSkinColours(int32_t skin) {
    switch (skin) {
    case 0:
        return {{{{210, 166, 134}, {36, 70, 170}, {36, 56, 180}, {70, 46, 28}}}};
    case 1: // the default hero, as her portrait (face 1): fair skin, light brown hair
        return {{{{232, 186, 154}, {150, 40, 46}, {84, 90, 110}, {168, 116, 40}}}};
    case 2: // the second hero, as his portrait (face 2): darker skin, dark hair
        return {{{{184, 134, 96}, {46, 120, 52}, {110, 84, 52}, {44, 32, 22}}}};
    default:
        return {{{{198, 150, 116}, {46, 120, 52}, {110, 84, 52}, {60, 40, 24}}}};
    }
}

SSkinColours WolfSkinColours() {
    return {{{{150, 110, 70}, {100, 72, 48}, {200, 170, 130}, {40, 32, 28}}}};
}

// The humanoid's face lies in the skin band where its head maps its front:
// eyes above the mouth rectangle.
bool IsHumanEye(uint32_t x, uint32_t y) {
    const bool row = y >= 40 && y < 44;
    return row && ((x >= 178 && x < 184) || (x >= 200 && x < 206));
}

SDemoPicture Skin(const std::string& name, const SSkinColours& colours, bool humanoid, uint32_t seed) {
    return Draw(name, kBodySide, kBodySide, [&colours, humanoid, seed](uint32_t x, uint32_t y) {
        const uint32_t band = y * kBands / kBodySide;
        const SRgb& c = colours.bands[band];
        // Fur runs in streaks along the body; cloth has a weave.
        const float grain = humanoid ? 0.9f + 0.15f * Grain(x / 2, y / 2, seed) + ((x + y) % 6 == 0 ? -0.06f : 0.0f)
                                     : 0.8f + 0.35f * Grain(x / 6, y, seed);
        if (humanoid && band == 0 && IsHumanEye(x, y))
            return Argb(255, 30, 24, 20);
        // A belt across the tunic's lower edge.
        if (humanoid && band == 1 && y >= 120)
            return Shade({90, 62, 30}, grain);
        return Shade(c, grain);
    });
}

// ---- Mouths -------------------------------------------------------------------------

// The mouth texture: above, unused rows of skin; then the open mouth (a dark
// opening between lips, teeth on top) and at the bottom the closed one (a
// line of lips). Its width holds the rectangle's width.
SDemoPicture Mouth(const std::string& name, const std::array<int32_t, 4>& rect, const SRgb& skin, const SRgb& lips,
                   bool fangs) {
    const auto band = static_cast<uint32_t>(rect[3]);
    const uint32_t width = std::bit_ceil(static_cast<uint32_t>(rect[2]));
    const uint32_t height = std::bit_ceil(2 * band);
    return Draw(name, width, height, [=](uint32_t x, uint32_t y) {
        const uint32_t open = height - 2 * band;
        if (y < open)
            return Shade(skin, 1.0f);
        const bool closed = y >= height - band;
        const float row = static_cast<float>(y - (closed ? height - band : open)) / static_cast<float>(band);
        const float column = (static_cast<float>(x) + 0.5f) / static_cast<float>(rect[2]);
        if (column > 1.0f)
            return Shade(skin, 1.0f);
        // An ellipse across the rectangle: the lips' outline.
        const float dx = (column - 0.5f) * 2.0f;
        const float dy = (row - 0.5f) * 2.0f;
        const float r = dx * dx + dy * dy * (closed ? 6.0f : 1.0f);
        if (r > 1.0f)
            return Shade(skin, 1.0f);
        if (closed)
            return Shade(lips, 0.8f);
        if (r > 0.55f)
            return Shade(lips, 1.0f);
        const bool tooth = fangs ? (std::fabs(dx) > 0.35f && std::fabs(dx) < 0.55f && dy < 0.2f) : dy < -0.2f;
        return tooth ? Argb(255, 236, 230, 210) : Argb(255, 40, 8, 10);
    });
}

// ---- Armour and weapons ---------------------------------------------------------------

// A piece's look by its material group: iron dark, steel bright, leather
// brown, wood warm.
SRgb MaterialColour(const std::string& material) {
    if (material == "steel")
        return {186, 192, 204};
    if (material == "iron")
        return {120, 122, 128};
    if (material == "leather")
        return {122, 78, 40};
    return {140, 100, 56};
}

// An armour layer paints the band its figures map (positions 1 and 3 the
// tunic, 2, 4 and 5 the trousers, 6 the boots); elsewhere it is clear.
// Metal shows rings, leather stitches.
SDemoPicture ArmourLayer(const std::string& name, int32_t position, const SRgb& colour, bool metal) {
    static constexpr uint32_t kBandOfPosition[7] = {0, 1, 2, 1, 2, 2, 3};
    const uint32_t band = kBandOfPosition[std::clamp(position, 0, 6)];
    // Head pieces compose into the equipment texture: its upper half.
    if (position == 0)
        return Draw(name, kEquipmentSide, kEquipmentSide, [=](uint32_t x, uint32_t y) {
            if (y >= kEquipmentSide / 2)
                return 0u;
            // The visor: a dark slit across the helmet's front.
            if (y >= 19 && y < 23 && x >= 80 && x < 112)
                return Argb(255, 16, 16, 20);
            const float rim = (y % 16 < 2) ? 0.75f : 1.0f;
            return Shade(colour, rim * (0.9f + 0.2f * Grain(x, y, 61)));
        });
    return Draw(name, kBodySide, kBodySide, [=](uint32_t x, uint32_t y) {
        if (y * kBands / kBodySide != band)
            return 0u;
        float shade = 0.9f + 0.2f * Grain(x, y, 67);
        if (metal)
            shade *= ((x % 4 == 0) || (y % 4 == 0)) ? 0.7f : 1.05f;
        else if (x % 16 == 0 && y % 3 != 0)
            shade *= 0.6f;
        // Boots over the feet tint what they share the band with.
        return Shade(colour, shade, band == 3 ? 170 : 255);
    });
}

// A weapon layer: the lower half of the equipment texture, in the
// weapon's material group's colour.
SDemoPicture WeaponLayer(const std::string& name, const SRgb& colour) {
    return Draw(name, kEquipmentSide, kEquipmentSide, [=](uint32_t x, uint32_t y) {
        if (y < kEquipmentSide / 2)
            return 0u;
        return Shade(colour, 0.85f + 0.3f * Grain(x / 2, y, 71));
    });
}

// ---- Wounds ------------------------------------------------------------------------------

struct SRegion {
    const char* name;
    uint32_t band;
    float uLow, uHigh; // the share of the band's width
};

// Where each region's wounds show in the layout of the model's texture.
constexpr SRegion kHeroRegions[] = {
    {"hd", 0, 0.55f, 0.95f}, {"bd", 1, 0.0f, 1.0f}, {"lh", 0, 0.0f, 0.25f},
    {"rh", 0, 0.25f, 0.5f},  {"ll", 2, 0.0f, 0.5f}, {"rl", 2, 0.5f, 1.0f},
};
constexpr SRegion kCreatureRegions[] = {
    {"hd", 0, 0.5f, 1.0f},
    {"bd", 1, 0.0f, 1.0f},
    {"h", 2, 0.0f, 0.5f},
    {"l", 2, 0.5f, 1.0f},
};

// Red blotches over transparency: more, bigger and darker with the level.
SDemoPicture Wounds(const std::string& name, uint32_t side, const SRegion& region, int32_t level) {
    struct SBlot {
        float x, y, radius;
    };
    std::vector<SBlot> blots;
    const float bandHeight = static_cast<float>(side) / kBands;
    const float left = region.uLow * static_cast<float>(side);
    const float width = (region.uHigh - region.uLow) * static_cast<float>(side);
    for (int32_t i = 0; i < 2 * level + 1; ++i) {
        const auto k = static_cast<uint32_t>(i);
        const float u = static_cast<float>(Hash(k, static_cast<uint32_t>(level), 83) & 0xFF) / 255.0f;
        const float v = static_cast<float>(Hash(k, static_cast<uint32_t>(level), 89) & 0xFF) / 255.0f;
        blots.push_back({left + (0.1f + 0.8f * u) * width,
                         (static_cast<float>(region.band) + 0.15f + 0.7f * v) * bandHeight,
                         bandHeight * (0.08f + 0.05f * static_cast<float>(level))});
    }
    const uint32_t alpha = 150 + 30 * static_cast<uint32_t>(level);
    return Draw(name, side, side, [=](uint32_t x, uint32_t y) {
        float cover = 0.0f;
        for (const SBlot& blot : blots) {
            const float d = std::hypot(static_cast<float>(x) + 0.5f - blot.x, static_cast<float>(y) + 0.5f - blot.y);
            // A ragged rim: the grain pushes the edge in and out.
            const float rim = blot.radius * (0.8f + 0.4f * Grain(x, y, 97));
            cover = std::max(cover, std::clamp((rim - d) / (0.35f * blot.radius) + 0.5f, 0.0f, 1.0f));
        }
        if (cover <= 0.0f)
            return 0u;
        const float dark = 1.0f - 0.12f * static_cast<float>(level);
        return Argb(static_cast<uint32_t>(static_cast<float>(alpha) * cover), static_cast<uint32_t>(150 * dark),
                    static_cast<uint32_t>(12 * dark), static_cast<uint32_t>(14 * dark));
    });
}

// ---- One model ------------------------------------------------------------------------------

void AddModelLooks(std::vector<SDemoLookTexture>& out, const SUnitModel& model, const std::set<int32_t>& skins,
                   const CItemDatabase& items) {
    const std::string& prefix = model.texturePrefix;
    const bool hero = model.kindCode == kHeroKindCode;
    const bool humanoid = prefix == kDemoHumanTexturePrefix;
    for (int32_t skin : skins) {
        const SSkinColours colours = humanoid ? HumanSkinColours(skin) : WolfSkinColours();
        out.push_back(Layer(
            Skin(Printf("%sskin_%.2d", prefix.c_str(), skin), colours, humanoid, static_cast<uint32_t>(3 + skin))));
        const SRgb face = colours.bands[0];
        const SRgb lips = humanoid ? SRgb{150, 60, 60} : SRgb{40, 30, 30};
        const std::string mouth = hero ? Printf("%smouth_%.2d", prefix.c_str(), skin) : prefix + "mouth";
        if (!hero && skin != *skins.begin())
            continue; // one mouth serves every skin of a model that is not a hero's
        out.push_back({Mouth(mouth, model.mouthRect, face, lips, !humanoid), kMouthTag, kMouthLevels});
    }

    // Only a humanoid wears armour and carries weapons.
    if (humanoid) {
        for (int32_t a = 0; a < items.GetArmorCount(); ++a) {
            const SArmorPrototype& armour = *items.GetArmor(a);
            for (int32_t m = 0; m < items.GetMaterialCount(); ++m) {
                const SItemMaterial& material = *items.GetMaterial(m);
                if (!EqualsNoCase(material.group, armour.materialGroup) || material.textureWord.empty())
                    continue;
                out.push_back(Layer(ArmourLayer(prefix + FormatArmorTextureName(&armour, &material), armour.itemClass,
                                                MaterialColour(material.name), material.group == "metal")));
            }
        }
        for (int32_t w = 0; w < items.GetWeaponCount(); ++w) {
            const SWeaponPrototype& weapon = *items.GetWeapon(w);
            for (int32_t m = 0; m < items.GetMaterialCount(); ++m) {
                const SItemMaterial& material = *items.GetMaterial(m);
                if (!EqualsNoCase(material.group, weapon.materialGroup) || material.textureWord.empty())
                    continue;
                out.push_back(Layer(
                    WeaponLayer(prefix + FormatWeaponTextureName(&weapon, &material), MaterialColour(material.name))));
            }
        }
    }

    const uint32_t side = hero ? kHeroWoundsSide : kCreatureWoundsSide;
    const std::span<const SRegion> regions =
        hero ? std::span<const SRegion>(kHeroRegions) : std::span<const SRegion>(kCreatureRegions);
    for (const SRegion& region : regions)
        for (int32_t level = 1; level <= kWoundLevels; ++level)
            out.push_back(Layer(Wounds(Printf("%s%sw%d", prefix.c_str(), region.name, level), side, region, level)));
}

} // namespace

std::vector<SDemoLookTexture> BuildDemoUnitLookTextures() {
    CUnitDatabase units;
    units.LoadFromBytes(BuildDemoUnits());
    CItemDatabase items;
    items.LoadFromBytes(BuildDemoItems());
    std::vector<SDemoLookTexture> out;
    for (const SUnitModel& model : units.models) {
        if (model.texturePrefix.empty())
            continue;
        // The fallback skin 00 and every skin number a prototype of the model names.
        std::set<int32_t> skins = {0};
        for (const SUnitPrototype& prototype : units.prototypes)
            if (EqualsNoCase(prototype.modelName, model.name))
                skins.insert(prototype.faceNumber);
        AddModelLooks(out, model, skins, items);
    }
    return out;
}
