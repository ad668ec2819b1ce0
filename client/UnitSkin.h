#pragma once

// Unit skin composition: the body texture of a unit (its model's skin and
// the texture layers of its armour) and its equipment texture (head armour
// and current weapon), composed through the texture manager into cached
// ".mmp" files under names the unit companion asks for later ("mo<key>p",
// "prot<prototype>p", and "...s" for the equipment). The client world
// composes them in advance for a zone's units at map load; the companion
// composes the same descriptions when a hero's equipment changes, so one
// cached file serves both. Records out of the tables leave their layer out.

#include "render/TextureManager.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CTexture;
struct SUnitLook;
struct SUnitSnapshotEntry;

namespace unitskin {

inline constexpr uint32_t kComposeMode = 3;
inline constexpr uint32_t kSkinFormat = 0x5551;
inline constexpr uint32_t kBodySize = 256;
inline constexpr uint32_t kEquipmentSize = 128;
// Texture kinds the composed body and equipment textures are kept under.
inline constexpr int32_t kBodyTextureKind = 1;
inline constexpr int32_t kEquipmentTextureKind = 2;

// The texture layers of an armour or weapon item key: the item's texture
// name ("" without a record or a material).
std::string ArmourLayerName(int32_t itemKey);
std::string WeaponLayerName(int32_t itemKey);

// The body of a unit of the prototype wearing `armour` (positions 0..6, -1
// none): the skin, the layers of positions 3..6, then body and leg armour
// (the one earlier in the armour table first). Its identity bytes are the
// layer records {50, prototype, -1} and {0x3005, key, position}.
STextureComposition BuildBodyComposition(int32_t prototypeIndex, const std::array<int32_t, 7>& armour);
// Head armour and the weapon in `weaponKey` (-1 none); empty layers when neither.
STextureComposition BuildEquipmentComposition(int32_t prototypeIndex, int32_t headArmour, int32_t weaponKey,
                                              int32_t weaponSlot);

// What a composition left under the name it chose.
enum class EComposed { Nothing, Reused, Written };
// Composes as CTextureManager::ComposeLayers does (under `name`, else under
// `alternateName`) and tells a file written now from one that already stood
// for the description: a texture loaded from a file that was written again
// keeps showing the old picture until it is loaded again, though its name
// stays the same.
EComposed Compose(CTextureManager& textures, std::string& outName, const STextureComposition& description,
                  const std::string& name, const std::string& alternateName, uint32_t format);

// "mo<key><suffix>" for a unit alone with its look, else "prot<prototype><suffix>".
std::string ComposedName(int32_t key, int32_t prototypeIndex, char suffix);

// Composes the looks of a zone's snapshot and makes sure a texture of each
// composed name is registered (kinds 1 and 2) and loaded. Answers the
// names composed, in order.
std::vector<std::string> ComposeUnitSkins(CTextureManager& textures, const std::vector<SUnitSnapshotEntry>& units,
                                          const std::vector<SUnitLook>& looks);

} // namespace unitskin
