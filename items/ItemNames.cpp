/*
 * Builds the names by which a weapon's or armour piece's models and textures are found, from the
 * class and picture number in its prototype. Overloads taking positions fetch the records from the
 * global item database and pass the pointers to the overloads taking records, where null is
 * handled. The class indexes the tables at the top, and weapon and armour texture names meet in
 * one shared formatter.
 */
#include "items/ItemNames.h"

#include "core/StringUtil.h"
#include "items/ItemDatabase.h"

#include <array>

namespace {

// Sizes both tables and bounds the lookups in them. Raising it without adding rows would leave
// null pointers at their ends, because missing initialisers become zero.
constexpr int32_t kClassCount = 7;
constexpr int32_t kBowClass = 5;
constexpr int32_t kCrossbowClass = 6;
constexpr int32_t kLastNumberedClass = 4;

struct SWeaponClassNames {
    const char* abbreviation;
    const char* figurePart; // classes 0..4: followed by the picture number
    const char* baseName;   // classes 0..4: followed by the picture number
};

// Indexed by a weapon's itemClass, so the row order matters. The last two rows have an empty
// figurePart because AppendWeaponParts spells out their parts itself, and their baseName is used
// without a picture number.
constexpr std::array<SWeaponClassNames, kClassCount> kWeaponClasses = {{
    {"sw", "rh3.sword", "basesword"},
    {"ax", "rh3.axe", "baseaxe"},
    {"dg", "rh3.dagger", "basedagger"},
    {"sp", "rh3.pike", "basepike"},
    {"hm", "rh3.club", "baseclub"},
    {"bw", "", "basearrow00"},
    {"cb", "", "basearrow01"},
}};

constexpr std::array<const char*, kClassCount> kArmorAbbreviations = {"hl", "pl", "lg", "sh", "pt", "bt", "gl"};

// A weapon of no known class is held at the hand's own node.
constexpr const char* kHandBaseName = "baser_hand3";

std::string FormatTextureName(const char* abbreviation, const SItemPrototype& prototype,
                              const SItemMaterial& material) {
    // An empty abbreviation marks an unknown class; without this test the name would start with a
    // bare underscore.
    if (*abbreviation == '\0')
        return {};
    // Abbreviation "sw", picture 3, texture word "iron" and variant 1 give "sw_03.iron.1". The
    // picture is padded to two digits but not cut: 123 stays "123".
    return Printf("%s_%.2d.%s.%d", abbreviation, prototype.pictureNumber, material.textureWord.c_str(),
                  prototype.textureVariant);
}

// Only appends, so the caller decides whether the list starts empty. A null weapon or a class
// outside 0..6 adds nothing.
void AppendWeaponParts(const SWeaponPrototype* weapon, std::vector<std::string>& parts) {
    if (!weapon)
        return;
    const int32_t picture = weapon->pictureNumber;
    const int32_t weaponClass = weapon->itemClass;
    if (weaponClass >= 0 && weaponClass <= kLastNumberedClass) {
        // Class 1 with picture 7 gives the single part "rh3.axe07".
        parts.push_back(Printf("%s%.2d", kWeaponClasses[static_cast<size_t>(weaponClass)].figurePart, picture));
    } else if (weaponClass == kBowClass) {
        parts.push_back(Printf("lh3.bwpartb%.2d", picture));
        parts.push_back(Printf("bwparta%.2d", picture));
        parts.push_back(Printf("bwtetivaa%.2d", picture));
        parts.push_back(Printf("bwtetivab%.2d", picture));
        // The picture number selects the bow and its string above; the quiver and arrows are the
        // same for every bow.
        parts.push_back("quiver");
        parts.push_back("arrows");
        parts.push_back("rh3.arrow00");
    } else if (weaponClass == kCrossbowClass) {
        // Here the number sits inside the name: picture 4 gives "rh3.crbow04main".
        parts.push_back(Printf("rh3.crbow%.2dmain", picture));
        parts.push_back(Printf("crbow%.2dpart01", picture));
        parts.push_back(Printf("crbow%.2dpart02", picture));
        parts.push_back(Printf("crbow%.2dtetiva01", picture));
        parts.push_back(Printf("crbow%.2dtetiva02", picture));
        parts.push_back("quiver");
        parts.push_back("arrows");
    }
}

} // namespace

const char* GetWeaponAbbreviation(int32_t weaponClass) {
    return weaponClass >= 0 && weaponClass < kClassCount ? kWeaponClasses[static_cast<size_t>(weaponClass)].abbreviation
                                                         : "";
}

const char* GetArmorAbbreviation(int32_t armorPosition) {
    return armorPosition >= 0 && armorPosition < kClassCount ? kArmorAbbreviations[static_cast<size_t>(armorPosition)]
                                                             : "";
}

std::string FormatWeaponTextureName(int32_t weaponPosition, int32_t materialPosition) {
    const CItemDatabase& items = GetItemDatabase();
    return FormatWeaponTextureName(items.GetWeapon(weaponPosition), items.GetMaterial(materialPosition));
}

std::string FormatWeaponTextureName(const SWeaponPrototype* weapon, const SItemMaterial* material) {
    if (!weapon || !material)
        return {};
    return FormatTextureName(GetWeaponAbbreviation(weapon->itemClass), *weapon, *material);
}

std::string FormatArmorTextureName(int32_t armorPosition, int32_t materialPosition) {
    const CItemDatabase& items = GetItemDatabase();
    return FormatArmorTextureName(items.GetArmor(armorPosition), items.GetMaterial(materialPosition));
}

std::string FormatArmorTextureName(const SArmorPrototype* armor, const SItemMaterial* material) {
    if (!armor || !material)
        return {};
    return FormatTextureName(GetArmorAbbreviation(armor->itemClass), *armor, *material);
}

bool GetWeaponBaseName(int32_t weaponPosition, std::string& out) {
    return GetWeaponBaseName(GetItemDatabase().GetWeapon(weaponPosition), out);
}

bool GetWeaponBaseName(const SWeaponPrototype* weapon, std::string& out) {
    // Cleared first so that a null weapon leaves no old name behind. An unknown class still
    // succeeds, with the hand node. Class 2 with picture 5 gives "basedagger05", while class 5
    // gives "basearrow00" whatever its picture.
    out.clear();
    if (!weapon)
        return false;
    const int32_t weaponClass = weapon->itemClass;
    if (weaponClass < 0 || weaponClass >= kClassCount)
        out = kHandBaseName;
    else if (weaponClass <= kLastNumberedClass)
        out = Printf("%s%.2d", kWeaponClasses[static_cast<size_t>(weaponClass)].baseName, weapon->pictureNumber);
    else
        out = kWeaponClasses[static_cast<size_t>(weaponClass)].baseName;
    return true;
}

void GetWeaponFigureParts(int32_t weaponPosition, std::vector<std::string>& parts) {
    GetWeaponFigureParts(GetItemDatabase().GetWeapon(weaponPosition), parts);
}

void GetWeaponFigureParts(const SWeaponPrototype* weapon, std::vector<std::string>& parts) {
    parts.clear();
    AppendWeaponParts(weapon, parts);
}

void GetWeaponFigurePartList(int32_t recordWord, std::vector<std::string>& parts) {
    // The high half of the word is the weapon position: 0x00050003 selects weapon 5. The shift is
    // done unsigned so that a set top bit cannot make the position negative.
    AppendWeaponParts(GetItemDatabase().GetWeapon(static_cast<int32_t>(static_cast<uint32_t>(recordWord) >> 16)),
                      parts);
}

int32_t GetArmorLayerOrder(int32_t armorPosition) {
    const SArmorPrototype* armor = GetItemDatabase().GetArmor(armorPosition);
    return armor ? armor->layerOrder : 0;
}
