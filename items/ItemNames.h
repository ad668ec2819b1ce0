#pragma once

// Names by which the models and textures of an item are found: the texture
// of a weapon or armour piece on a unit's figure, the figure parts that show
// a weapon in a unit's hand, the node a weapon's shots leave from, and the
// layer order of armour textures. All are built from an item's prototype and
// material positions (the halves of its record word) in the item database,
// so the client, which knows a unit's equipment only by record words, forms
// the same names as the items themselves. A position outside its table, or
// a class outside 0..6 (which has no abbreviation), gives no name.

#include <cstdint>
#include <string>
#include <vector>

struct SArmorPrototype;
struct SItemMaterial;
struct SWeaponPrototype;

// The two-letter abbreviation of a weapon class or an armour position, ""
// outside 0..6.
const char* GetWeaponAbbreviation(int32_t weaponClass);
const char* GetArmorAbbreviation(int32_t armorPosition);

// "%s_%.2d.%s.%d": abbreviation, picture number, the material's texture
// word and the texture variant; empty when the prototype or the material is
// missing.
std::string FormatWeaponTextureName(int32_t weaponPosition, int32_t materialPosition);
std::string FormatWeaponTextureName(const SWeaponPrototype* weapon, const SItemMaterial* material);
std::string FormatArmorTextureName(int32_t armorPosition, int32_t materialPosition);
std::string FormatArmorTextureName(const SArmorPrototype* armor, const SItemMaterial* material);

// The weapon's base name (the node its shots leave from): the class's base
// followed by the two-digit picture number for classes 0..4, the base alone
// for bows and crossbows, "baser_hand3" for any other class. False with an
// empty text for a position outside the weapon table.
bool GetWeaponBaseName(int32_t weaponPosition, std::string& out);
bool GetWeaponBaseName(const SWeaponPrototype* weapon, std::string& out);

// The figure parts that show the weapon on a unit, in load order. The first
// empties the list; the second appends the parts of the weapon a record word
// selects (nothing for a word without a weapon). The record forms serve
// code that holds an item table of its own.
void GetWeaponFigureParts(int32_t weaponPosition, std::vector<std::string>& parts);
void GetWeaponFigureParts(const SWeaponPrototype* weapon, std::vector<std::string>& parts);
void GetWeaponFigurePartList(int32_t recordWord, std::vector<std::string>& parts);

// The armour prototype's layer order; 0 outside the armour table.
int32_t GetArmorLayerOrder(int32_t armorPosition);
