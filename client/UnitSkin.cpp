/*
 * Describes and composes unit textures: a body picture of skin and armour, and an equipment
 * picture of head armour and weapon. The two builders turn a prototype and item keys into layer
 * names plus an identity block of bytes, which tells one look from another. Compose hands such a
 * description to the texture manager and reports whether the file was written or already stood
 * with the same block. ComposeUnitSkins does the work for whole lists of units and also registers
 * the results as textures. An item key of -1 means nothing is worn and adds neither a layer nor a
 * record.
 */
#include "client/UnitSkin.h"

#include "items/ItemDatabase.h"
#include "items/ItemNames.h"
#include "render/Texture.h"
#include "rules/UnitDatabase.h"
#include "server/UnitSnapshot.h"
#include "core/StringUtil.h"

#include <cstdio>
#include <utility>

namespace unitskin {
namespace {

constexpr int32_t kHeroKind = 50;

// Appends twelve bytes, each value lowest byte first, so the block is the same on any machine: 50
// becomes 32 00 00 00 in hex and -1 becomes FF four times. Compose compares these bytes exactly,
// so changing the layout makes blocks stored earlier stop matching.
void AppendRecord(std::vector<std::byte>& bytes, int32_t kind, int32_t key, int32_t value) {
    for (int32_t v : {kind, key, value})
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::byte>((static_cast<uint32_t>(v) >> shift) & 0xFFu));
}

const SUnitModel* ModelOf(const SUnitPrototype* prototype) {
    return prototype ? GetUnitDatabase().GetModelOf(*prototype) : nullptr;
}

// For key 0x00030002 this gives record 3 and MaterialOf gives 2.
int32_t RecordOf(int32_t itemKey) {
    return static_cast<int32_t>(static_cast<uint32_t>(itemKey) >> 16);
}

int32_t MaterialOf(int32_t itemKey) {
    return static_cast<int32_t>(static_cast<uint32_t>(itemKey) & 0xFFFFu);
}

// Composes and registers one texture; its name, or "" when nothing was composed.
std::string ComposeOne(CTextureManager& textures, const STextureComposition& description, const std::string& name,
                       int32_t textureKind) {
    if (description.layerNames.empty())
        return {};
    std::string composed;
    // The name is passed twice, so the result stands under the unit's own name and no shared
    // alternate is offered.
    if (!textures.ComposeLayers(composed, description, name, name, kComposeMode, 0, kSkinFormat))
        return {};
    // A name the manager already knows is not fetched or loaded a second time here.
    if (!textures.FindTexture(name)) {
        CTexture* texture = textures.GetTexture(textureKind, name);
        if (texture)
            textures.LoadTexture(texture);
    }
    return name;
}

} // namespace

std::string ArmourLayerName(int32_t itemKey) {
    if (itemKey == -1)
        return {};
    return FormatArmorTextureName(RecordOf(itemKey), MaterialOf(itemKey));
}

std::string WeaponLayerName(int32_t itemKey) {
    if (itemKey == -1)
        return {};
    return FormatWeaponTextureName(RecordOf(itemKey), MaterialOf(itemKey));
}

// Layers are listed from the skin upwards: the skin, slots 3 to 6, then the pieces of slots 1 and
// 2. Head armour in slot 0 adds no layer here, since it belongs to the equipment texture.
STextureComposition BuildBodyComposition(int32_t prototypeIndex, const std::array<int32_t, 7>& armour) {
    STextureComposition body;
    body.size = kBodySize;
    const SUnitPrototype* prototype = GetUnitDatabase().GetPrototype(prototypeIndex);
    const SUnitModel* model = ModelOf(prototype);
    const std::string prefix = model ? model->texturePrefix : std::string();
    body.layerNames.push_back(prototype ? Printf("%sskin_%.2d", prefix.c_str(), prototype->faceNumber)
                                        : prefix + "skin_00");
    for (size_t slot = 3; slot < armour.size(); ++slot)
        if (std::string layer = ArmourLayerName(armour[slot]); !layer.empty())
            body.layerNames.push_back(prefix + layer);
    std::array<int32_t, 2> pieces = {armour[1], armour[2]};
    // Of the two pieces the one with the lower record number is listed first. With record 5 in
    // slot 1 and record 2 in slot 2 they are swapped; equal numbers keep slot order.
    if (pieces[0] != -1 && pieces[1] != -1 && RecordOf(pieces[1]) < RecordOf(pieces[0]))
        std::swap(pieces[0], pieces[1]);
    for (int32_t key : pieces)
        if (std::string layer = ArmourLayerName(key); !layer.empty())
            body.layerNames.push_back(prefix + layer);
    // The block opens with the prototype, then has one record per worn piece with its slot number.
    // Slot 0 is included, so a change of head armour also changes the body's block.
    AppendRecord(body.bytes, kHeroKind, prototypeIndex, -1);
    for (size_t slot = 0; slot < armour.size(); ++slot)
        if (armour[slot] != -1)
            AppendRecord(body.bytes, itemkind::kArmor, armour[slot], static_cast<int32_t>(slot));
    return body;
}

// With neither head armour nor a weapon, layerNames stays empty, and callers take that as nothing
// to compose. The weapon's slot goes into the block, so the same weapon in another slot counts as
// a different look.
STextureComposition BuildEquipmentComposition(int32_t prototypeIndex, int32_t headArmour, int32_t weaponKey,
                                              int32_t weaponSlot) {
    STextureComposition equipment;
    equipment.size = kEquipmentSize;
    const SUnitModel* model = ModelOf(GetUnitDatabase().GetPrototype(prototypeIndex));
    const std::string prefix = model ? model->texturePrefix : std::string();
    if (std::string layer = ArmourLayerName(headArmour); !layer.empty()) {
        equipment.layerNames.push_back(prefix + layer);
        AppendRecord(equipment.bytes, itemkind::kArmor, headArmour, 0);
    }
    if (std::string layer = WeaponLayerName(weaponKey); !layer.empty()) {
        equipment.layerNames.push_back(prefix + layer);
        AppendRecord(equipment.bytes, itemkind::kWeapon, weaponKey, weaponSlot);
    }
    return equipment;
}

EComposed Compose(CTextureManager& textures, std::string& outName, const STextureComposition& description,
                  const std::string& name, const std::string& alternateName, uint32_t format) {
    // The manager answers 1 whether it wrote the file or found it standing;
    // the identity block of each candidate before the call tells which.
    auto stands = [&](const std::string& candidate) {
        std::vector<std::byte> block;
        return textures.ReadExtraBlock(candidate, block) && block == description.bytes;
    };
    // Both candidates must be checked before ComposeLayers runs, because afterwards the block
    // would match in either case.
    const bool nameStood = stands(name);
    const bool alternateStood = alternateName != name && stands(alternateName);
    if (!textures.ComposeLayers(outName, description, name, alternateName, kComposeMode, 0, format))
        return EComposed::Nothing;
    // outName tells which candidate was used, and that one's earlier state decides the answer.
    const bool stood = outName == name ? nameStood : alternateStood;
    return stood ? EComposed::Reused : EComposed::Written;
}

std::string ComposedName(int32_t key, int32_t prototypeIndex, char suffix) {
    // The server names an entering unit's textures by the same rule.
    return CUnitSnapshot::ComposedName(key, prototypeIndex, suffix);
}

std::vector<std::string> ComposeUnitSkins(CTextureManager& textures, const std::vector<SUnitSnapshotEntry>& units,
                                          const std::vector<SUnitLook>& looks) {
    std::vector<std::string> composed;
    auto armourOf = [](const SUnitLook& look) {
        std::array<int32_t, 7> armour;
        armour.fill(-1);
        // Slots the look does not list stay -1, and words beyond the seventh are ignored.
        for (size_t i = 0; i < armour.size() && i < look.armorWords.size(); ++i)
            armour[i] = look.armorWords[i];
        return armour;
    };
    auto hasEquipment = [](const SUnitLook& look) {
        for (const std::vector<int32_t>* words : {&look.armorWords, &look.weaponWords})
            for (int32_t word : *words)
                if (word != -1)
                    return true;
        return false;
    };
    // Bodies are composed from the snapshot entries and equipment from the separate looks, each
    // under the unit's key with suffix 'p' or 's'. Names of textures that could not be composed
    // are left out of the result.
    for (const SUnitSnapshotEntry& entry : units) {
        // A unit wearing nothing keeps its model's own skin.
        if (!hasEquipment(entry.look))
            continue;
        const int32_t prototype = entry.look.prototype;
        std::string name = ComposeOne(textures, BuildBodyComposition(prototype, armourOf(entry.look)),
                                      ComposedName(entry.look.key, prototype, 'p'), kBodyTextureKind);
        if (!name.empty())
            composed.push_back(std::move(name));
    }
    for (const SUnitLook& look : looks) {
        if (!hasEquipment(look))
            continue;
        const int32_t prototype = look.prototype;
        // A weapon slot beyond the list becomes -1, which gives no weapon key, so just the head
        // armour can add a layer.
        const int32_t slot = look.weaponSlot < look.weaponWords.size() ? look.weaponSlot : -1;
        const int32_t weapon = slot >= 0 ? look.weaponWords[static_cast<size_t>(slot)] : -1;
        const int32_t head = look.armorWords.empty() ? -1 : look.armorWords[0];
        std::string name = ComposeOne(textures, BuildEquipmentComposition(prototype, head, weapon, slot),
                                      ComposedName(look.key, prototype, 's'), kEquipmentTextureKind);
        if (!name.empty())
            composed.push_back(std::move(name));
    }
    return composed;
}

} // namespace unitskin
