/*
 * Works out which pictures the demo's spells, skills and items need and draws a badge for each.
 * BuildDemoHudIcons loads the demo data into two databases of its own, walks their prototypes and
 * forms picture names from their numbers and materials. Each name passes through one local
 * function, which drops empty and repeated names and has Badge paint the others. The result keeps
 * the order in which the names first came up.
 */
#include "tools/DemoHudIcons.h"

#include "core/StringUtil.h"
#include "items/ItemDatabase.h"
#include "items/ItemNames.h"
#include "items/SpellDatabase.h"
#include "render/MmpFormat.h"
#include "tests/support/MmpWriter.h"
#include "tools/DemoColour.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>

namespace {

constexpr uint32_t kSmallSide = 64;
constexpr uint32_t kWeaponSide = 128;

// Two empty strings match, and so do "Steel" and "steel".
bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    // std::tolower takes only values an unsigned char can hold (or EOF), so a plain char that may
    // be negative is cast first.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A badge: a disc in the name's own colour with a darker rim and a light
// stroke across, on a transparent ground.
std::vector<std::byte> Badge(const std::string& name, uint32_t side) {
    // Seven bits of the hash go to each channel: the mask leaves 0 to 127 and the added 80 makes
    // that 80 to 207, which keeps the disc from being too dark. Equal names hash alike within one
    // run, but another standard library may give other colours.
    const size_t hash = std::hash<std::string>{}(name);
    const uint32_t r = 80 + static_cast<uint32_t>(hash & 0x7F);
    const uint32_t g = 80 + static_cast<uint32_t>((hash >> 8) & 0x7F);
    const uint32_t b = 80 + static_cast<uint32_t>((hash >> 16) & 0x7F);
    std::vector<uint32_t> texels(static_cast<size_t>(side) * side, 0);
    const float centre = static_cast<float>(side) / 2.0f;
    // Leaves two texels clear at each side: a side of 64 has its centre at 32 and a radius of 30.
    const float radius = centre - 2.0f;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // The half measures from the texel's middle, so the disc is symmetric: with a side of
            // 64, column 0 lies at -31.5 and column 63 at 31.5.
            const float dx = static_cast<float>(x) + 0.5f - centre;
            const float dy = static_cast<float>(y) + 0.5f - centre;
            const float distance = std::sqrt(dx * dx + dy * dy);
            uint32_t& texel = texels[static_cast<size_t>(y) * side + x];
            if (distance > radius)
                continue;
            // The rim is tested before the stroke, so the stroke stops at the rim. With a side of
            // 64 the rim covers distances above 26 and up to 30.
            if (distance > radius - static_cast<float>(side) / 16.0f)
                texel = Argb(255, r / 2, g / 2, b / 2);
            else if (std::abs(dx + dy) < static_cast<float>(side) / 12.0f)
                texel = Argb(255, r + 80, g + 80, b + 80);
            else
                texel = Argb(255, r, g, b);
        }
    SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, side, side, 1);
    mmp_pixels::Append(file.pixels, mmp_pixels::Pixels32(texels));
    return file.Build();
}

} // namespace

std::vector<std::pair<std::string, std::vector<std::byte>>> BuildDemoHudIcons() {
    std::vector<std::pair<std::string, std::vector<std::byte>>> icons;
    std::set<std::string> made;
    const auto add = [&](const std::string& name, uint32_t side) {
        // The insert both tests and records the name, so spells that share a picture number yield
        // one entry.
        if (!name.empty() && made.insert(name).second)
            icons.emplace_back(name + ".mmp", Badge(name, side));
    };

    CSpellDatabase spells;
    spells.LoadFromBytes(BuildDemoSpells());
    for (int32_t i = 0; i < spells.GetPrototypeCount(); ++i)
        if (const SSpellPrototype* prototype = spells.GetPrototype(i))
            add(Printf("spell%04d", prototype->pictureNumber), kSmallSide);
    add("skill0009", kSmallSide);
    add("skill0011", kSmallSide);

    CItemDatabase items;
    items.LoadFromBytes(BuildDemoItems());
    // The pointers found here point into the items database, so they must not outlive it.
    const auto materialsOf = [&](const std::string& group) {
        std::vector<const SItemMaterial*> found;
        for (int32_t m = 0; m < items.GetMaterialCount(); ++m)
            if (const SItemMaterial* material = items.GetMaterial(m); material && SameNoCase(material->group, group))
                found.push_back(material);
        return found;
    };
    for (int32_t i = 0; i < items.GetQuickItemCount(); ++i) {
        const SQuickItemPrototype* quick = items.GetQuickItem(i);
        if (quick == nullptr)
            continue;
        // A quick item without a material group has a single picture with no material word in its
        // name.
        if (SameNoCase(quick->materialGroup, "none") || quick->materialGroup.empty()) {
            add(Printf("qitem%04d", quick->pictureNumber), kSmallSide);
            continue;
        }
        // An item made without naming a material takes the first one, whatever its group.
        for (int32_t m = 0; m < items.GetMaterialCount(); ++m)
            if (const SItemMaterial* material = items.GetMaterial(m))
                add(Printf("qitem%04d.%s", quick->pictureNumber, material->textureWord.c_str()), kSmallSide);
    }
    for (int32_t i = 0; i < items.GetQuestItemCount(); ++i)
        if (const SQuestItemPrototype* quest = items.GetQuestItem(i))
            add(Printf("quitem%04d", quest->pictureNumber), kSmallSide);
    for (int32_t i = 0; i < items.GetWeaponCount(); ++i) {
        const SWeaponPrototype* weapon = items.GetWeapon(i);
        if (weapon == nullptr)
            continue;
        for (const SItemMaterial* material : materialsOf(weapon->materialGroup)) {
            const std::string texture = FormatWeaponTextureName(weapon, material);
            // This test has to come before the prefix is added: "unhuma" alone is not empty and
            // would pass the check in add.
            if (!texture.empty())
                add("unhuma" + texture, kWeaponSide);
        }
    }
    return icons;
}
