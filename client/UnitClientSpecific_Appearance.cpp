// How a unit looks: the armour figures it wears instead of its body parts,
// the weapon shown with its animations, the composed body and equipment
// textures, the wounds overlay and the talking mouth copied into the skin.
// Nothing here changes what the unit is; a key or slot that does not fit the
// item tables is refused.

#include "client/UnitClientSpecific.h"

#include "client/Object3DClientSpecific.h"
#include "client/UnitSkin.h"
#include "client/WorldClient.h"
#include "items/ItemDatabase.h"
#include "items/ItemNames.h"
#include "models/AnimationSystem2.h"
#include "models/Figure.h"
#include "models/FigureMesh.h"
#include "platform/GraphicsDevice.h"
#include "render/DXDirectDraw.h"
#include "render/DisplayLock.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "rules/UnitDatabase.h"
#include "world/Unit.h"
#include "core/StringUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr int32_t kHeroKind = 50;
// IsUsableKey refuses a key when either of its 16-bit halves holds this value.
constexpr uint32_t kNoRecord = 0xFFFFu;
constexpr int32_t kBowClass = 5;
constexpr const char* kArrowPart = "rh3.arrow00";
// The texture kind mouth textures are kept under.
constexpr int32_t kMouthTextureKind = 61;
// Wounds compose as 16-bit A4R4G4B4 (the bits of A, R, G, B as hex digits).
constexpr uint32_t kWoundsFormat = 0x4444;
constexpr uint32_t kHeroWoundsSize = 128;
constexpr uint32_t kCreatureWoundsSize = 64;
// The layout the mouth rectangle is given in.
constexpr int32_t kMouthLayout = 256;

// Body-part groups of the armour slots 0..2; "hr" is the hair.
const std::vector<std::string>& GroupOf(int32_t slot) {
    // Static storage keeps the returned reference valid after the call. A slot outside 0..2 gets
    // the empty list, so callers loop over the result unchecked and simply do nothing, for example
    // for armour of class 4.
    static const std::array<std::vector<std::string>, 3> kGroups = {{
        {"hr", "hd"},
        {"bd", "rh1", "rh2", "rh3", "lh1", "lh2", "lh3"},
        {"hp", "rl1", "rl2", "rl3", "ll1", "ll2", "ll3"},
    }};
    static const std::vector<std::string> kNone;
    return slot >= 0 && slot < 3 ? kGroups[static_cast<size_t>(slot)] : kNone;
}

// A key carries the record number in its high 16 bits: 0x00070002 looks up record 7. The shift is
// done unsigned, so a key with its top bit set gives a number up to 0xFFFF instead of a negative
// one. An empty slot (-1) gives null, and callers test for null before they use the record.
const SArmorPrototype* ArmourRecord(int32_t key) {
    if (key == -1)
        return nullptr;
    return GetItemDatabase().GetArmor(static_cast<int32_t>(static_cast<uint32_t>(key) >> 16));
}

// Both halves are tested: 0x0007FFFF is refused for its low half even though its record number is
// 7.
bool IsUsableKey(int32_t key) {
    const uint32_t k = static_cast<uint32_t>(key);
    return key != -1 && (k >> 16) != kNoRecord && (k & 0xFFFFu) != kNoRecord;
}

// The armour figure number lives in the record's texture variant; whether
// the piece lets wounds show in its figure flag (bit 0 set: hides them).
int32_t ArmourFigureNumber(const SArmorPrototype& record) {
    return record.textureVariant;
}
bool HidesWounds(const SArmorPrototype& record) {
    return (record.figureFlag & 1u) != 0;
}

// The part names of a slot's group: hair as "hr.NN" (none without hair).
std::string BasePartName(const std::string& part, int32_t hairStyle) {
    if (part == "hr")
        return hairStyle < 0 ? std::string() : Printf("hr.%.2d", hairStyle);
    return part;
}

// With hair style 3 and figure number 7, "hr" becomes "hr.03.armor07" and "bd" becomes
// "bd.armor07". AddArmour and RemoveArmour both build the names here, so a figure is removed under
// the very name it was loaded with.
std::string ArmourPartName(const std::string& part, int32_t hairStyle, int32_t figureNumber) {
    if (part == "hr")
        return hairStyle < 0 ? std::string() : Printf("hr.%.2d.armor%.2d", hairStyle, figureNumber);
    return Printf("%s.armor%.2d", part.c_str(), figureNumber);
}

// A part of the unit's model loaded and attached as one of its figures.
// The unit's figure mesh holds the parts the unit was made with; a part worn
// later (armour, a weapon) joins the mesh first, else the figure is refused.
CFigure* LoadModelPart(CUnit& unit, const std::string& part) {
    if (unit.figureMesh && !unit.figureMesh->HasPart(part))
        unit.figureMesh->LoadPart(part);
    return unit.LoadFigure(part, nullptr, 0);
}

} // namespace

// ---- Armour -------------------------------------------------------------------

void CUnitClientSpecific::CollectArmourPartNames(const std::array<int32_t, kArmourSlots>& armourKeys, int32_t hairStyle,
                                                 std::vector<std::string>& armourParts,
                                                 std::vector<std::string>& bodyParts) {
    // Both lists are rebuilt from nothing. The plain parts of all three slots go into bodyParts
    // whether or not armour covers them, while armourParts gets names just for slots whose key
    // finds a record. With a hair style of -1, slot 0 contributes "hd" alone.
    armourParts.clear();
    bodyParts.clear();
    for (int32_t slot = 0; slot < 3; ++slot) {
        for (const std::string& part : GroupOf(slot)) {
            if (std::string base = BasePartName(part, hairStyle); !base.empty())
                bodyParts.push_back(std::move(base));
        }
        const SArmorPrototype* record = ArmourRecord(armourKeys[static_cast<size_t>(slot)]);
        if (!record)
            continue;
        for (const std::string& part : GroupOf(slot))
            if (std::string name = ArmourPartName(part, hairStyle, ArmourFigureNumber(*record)); !name.empty())
                armourParts.push_back(std::move(name));
    }
}

// Returns 1 when the key is accepted, also when it was already worn, and 0 when it is refused. The
// record's itemClass picks the slot, so the caller cannot put a piece in the wrong one. The
// composed textures are not touched here; RefreshTextures reads the new key when it is next
// called.
int CUnitClientSpecific::AddArmour(int32_t itemKey) {
    if (!IsUsableKey(itemKey))
        return 0;
    const SArmorPrototype* record = ArmourRecord(itemKey);
    if (!record || record->itemClass < 0 || record->itemClass >= kArmourSlots)
        return 0;
    const int32_t slot = record->itemClass;
    if (armour[static_cast<size_t>(slot)] == itemKey)
        return 1;
    // The key is stored before the unit is looked at, so armour given while no unit is attached is
    // still remembered.
    armour[static_cast<size_t>(slot)] = itemKey;
    if (!unit)
        return 1;
    const SUnitPrototype* prototype = Prototype();
    // Without a prototype the hair style is -1, which makes BasePartName return an empty name and
    // leaves the hair out of the loop below.
    const int32_t hair = prototype ? prototype->headNumber : -1;
    for (const std::string& part : GroupOf(slot)) {
        const std::string base = BasePartName(part, hair);
        const std::string armourPart = ArmourPartName(part, hair, ArmourFigureNumber(*record));
        if (base.empty())
            continue;
        // The armour figure is loaded before the plain part is removed. If the model lacks the
        // armour part, the plain part stays, or is loaded when absent, so the unit does not lose
        // that piece of its body.
        if (LoadModelPart(*unit, armourPart))
            unit->RemoveFigureByName(base);
        else if (!unit->FindFigure(base))
            LoadModelPart(*unit, base);
    }
    return 1;
}

void CUnitClientSpecific::RemoveArmour(int32_t itemKey) {
    // Empty slots hold -1 themselves, so without this test the loop would match each of them and
    // reload its body parts.
    if (itemKey == -1)
        return;
    for (int32_t slot = 0; slot < kArmourSlots; ++slot) {
        if (armour[static_cast<size_t>(slot)] != itemKey)
            continue;
        // The slot is emptied even when no unit is attached; just the figure work below needs one.
        armour[static_cast<size_t>(slot)] = -1;
        if (!unit)
            continue;
        const SArmorPrototype* record = ArmourRecord(itemKey);
        const SUnitPrototype* prototype = Prototype();
        const int32_t hair = prototype ? prototype->headNumber : -1;
        for (const std::string& part : GroupOf(slot)) {
            const std::string base = BasePartName(part, hair);
            if (base.empty())
                continue;
            // Without a record the armour figure's name cannot be built, so the removal is
            // skipped, but the plain part is still put back below.
            if (record)
                unit->RemoveFigureByName(ArmourPartName(part, hair, ArmourFigureNumber(*record)));
            if (!unit->FindFigure(base))
                LoadModelPart(*unit, base);
        }
    }
}

// ---- Weapons ------------------------------------------------------------------

void CUnitClientSpecific::SelectWeapon(int32_t slot) {
    // The figures of the former weapon are found through weaponParts, so they must go before the
    // list is cleared and filled for the new slot.
    if (unit)
        for (const std::string& part : weaponParts)
            unit->RemoveFigureByName(part);
    weaponParts.clear();
    // The server's slot is checked by the unit; anything else shows no weapon.
    shownWeaponSlot = slot >= 0 && slot < kWeaponSlots ? slot : -1;
    // Both flags start afresh with the new figures. If weaponsHidden kept an old 1, a later
    // SetWeaponsHidden(true) would return early and leave the new weapon in sight.
    weaponsHidden = 0;
    arrowHidden = 0;
    const int32_t weaponKey = shownWeaponSlot >= 0 ? weapons[static_cast<size_t>(shownWeaponSlot)] : -1;
    if (weaponKey != -1) {
        GetWeaponFigurePartList(weaponKey, weaponParts);
        // A part the model lacks is left out; the others still show.
        if (unit)
            for (const std::string& part : weaponParts)
                LoadModelPart(*unit, part);
    }
    if (unit && weaponKey != -1 && GetWeaponClassByIndex(weaponKey) == kBowClass) {
        // The arrow shows only between a shot's draw and its release.
        if (CFigure* arrow = unit->FindFigure(kArrowPart)) {
            arrow->flags |= CFigure::FlagHidden;
            arrowHidden = 1;
        }
    }
    // This comes last because the equipment texture is composed from shownWeaponSlot, set above.
    // It also runs when no weapon is shown.
    RefreshWeaponTexture();
}

void CUnitClientSpecific::SetWeaponsHidden(bool hidden) {
    const uint8_t value = hidden ? 1 : 0;
    // Repeated calls with the same value end here, so the state UpdateArrow has given the arrow in
    // the meantime is not overwritten.
    if (value == weaponsHidden)
        return;
    if (unit) {
        for (const std::string& part : weaponParts) {
            if (CFigure* figure = unit->FindFigure(part)) {
                if (hidden)
                    figure->flags |= CFigure::FlagHidden;
                else
                    figure->flags &= ~CFigure::FlagHidden;
            }
        }
    }
    weaponsHidden = value;
    // UpdateArrow changes the arrow's figure only when arrowHidden says its state differs, so the
    // two flags are set together here.
    arrowHidden = value;
}

// Meant to be called repeatedly while an animation plays: each call compares the current time with
// the draw and release times and flips the arrow's hidden flag at most once. It does nothing
// unless a hero shows a bow and the current animation's code has bit 0 set.
void CUnitClientSpecific::UpdateArrow() {
    if (!unit || !IsHeroUnit() || shownWeaponSlot < 0)
        return;
    const int32_t weaponKey = weapons[static_cast<size_t>(shownWeaponSlot)];
    if (weaponKey == -1 || GetWeaponClassByIndex(weaponKey) != kBowClass)
        return;
    CAnimationSystem2* animation = unit->GetAnimationSystem();
    const SAnimationEntry* entry = animation ? animation->GetCurrent() : nullptr;
    if (!entry || (entry->code & 1u) == 0)
        return;
    CFigure* arrow = unit->FindFigure(kArrowPart);
    if (!arrow)
        return;
    const SAnimationSounds s = SAnimationSounds::From(*entry);
    const float t = animation->GetTime();
    // With a draw time of 0.3 and a release time of 0.8, the arrow appears at 0.5, is still shown
    // at exactly 0.8 and is hidden at 0.9. Up to and including 0.3 neither branch applies and the
    // arrow keeps its state. Testing arrowHidden avoids writing the flag again on each call.
    if (t > s.releaseTime && !arrowHidden) {
        arrow->flags |= CFigure::FlagHidden;
        arrowHidden = 1;
    } else if (t > s.drawTime && t <= s.releaseTime && arrowHidden) {
        arrow->flags &= ~CFigure::FlagHidden;
        arrowHidden = 0;
    }
}

// ---- Composed textures --------------------------------------------------------

namespace {

// The slot's texture takes the composed name and is read again from its file.
void LoadAs(CTextureManager& textures, CTexture& texture, const std::string& name) {
    texture.name = name;
    // The picture held so far belongs to the old name or to the file's old contents, so the
    // texture must not count as loaded when LoadTexture gets it.
    texture.flags &= ~CTexture::kLoaded;
    textures.LoadTexture(&texture);
}

} // namespace

// Takes the manager of the unit's own world when that is a CWorldClient, and otherwise that of the
// global client world. The result can be null, and callers check it.
CTextureManager* CUnitClientSpecific::Textures() const {
    auto* world = unit ? dynamic_cast<CWorldClient*>(unit->GetWorld()) : nullptr;
    return (world ? *world : GetWorldClient()).GetTextures();
}

void CUnitClientSpecific::RefreshTextures() {
    if (!unit || !IsHeroUnit())
        return;
    CTextureManager* textures = Textures();
    if (!textures)
        return;
    // The unit's savedValue is used as its prototype index, here and for the equipment texture.
    const int32_t prototypeIndex = static_cast<int32_t>(unit->savedValue);
    std::string composed;
    // Two names are offered: the unit's own, such as "mo12p" for key 12, and the prototype's, such
    // as "prot4p" for prototype 4. The one used comes back in composed, and the result tells
    // whether its file was written or reused.
    const unitskin::EComposed body =
        unitskin::Compose(*textures, composed, unitskin::BuildBodyComposition(prototypeIndex, armour),
                          Printf("mo%dp", unit->GetKey()), Printf("prot%dp", prototypeIndex), unitskin::kSkinFormat);
    if (body != unitskin::EComposed::Nothing) {
        CObject3DClientSpecific* look = Companion3D();
        CObject3DTextureSlot* slot = look ? look->GetPrimarySlot() : nullptr;
        // A unit that entered after the zone's join snapshot has no body
        // texture name from the server, and its texture slots come with its
        // figures, after this first call: the body waits for them (not for
        // ever: loaded figures without a slot will never have one).
        const bool figuresLoaded = (unit->flags & CObject3D::FlagFiguresLoaded) != 0;
        bodyTexturePending = !(slot && slot->texture) && !figuresLoaded ? 1 : 0;
        // A file written again under the same name (the unit's own, once its
        // look left the prototype's) holds a new picture all the same.
        if (slot && slot->texture && (body == unitskin::EComposed::Written || slot->texture->GetName() != composed))
            LoadAs(*textures, *slot->texture, composed);
    }
    // The equipment texture has its own slot and names, so it is refreshed even when no body was
    // composed.
    RefreshWeaponTexture();
}

void CUnitClientSpecific::RefreshWeaponTexture() {
    if (!unit || !IsHeroUnit())
        return;
    ComposeEquipmentTexture();
}

// The caller must have checked unit, as RefreshWeaponTexture does, because it is dereferenced
// below. The result goes into the secondary texture slot, apart from the body's primary one.
void CUnitClientSpecific::ComposeEquipmentTexture() {
    CTextureManager* textures = Textures();
    CObject3DClientSpecific* look = Companion3D();
    CObject3DTextureSlot* slot = look ? look->GetSecondarySlot() : nullptr;
    if (!textures || !slot || !slot->texture)
        return;
    const int32_t prototypeIndex = static_cast<int32_t>(unit->savedValue);
    const int32_t weaponKey = shownWeaponSlot >= 0 ? weapons[static_cast<size_t>(shownWeaponSlot)] : -1;
    const STextureComposition equipment =
        unitskin::BuildEquipmentComposition(prototypeIndex, armour[0], weaponKey, shownWeaponSlot);
    // With neither head armour nor a shown weapon there are no layers, and the slot keeps the
    // texture it has.
    if (equipment.layerNames.empty())
        return;
    std::string composed;
    const unitskin::EComposed result =
        unitskin::Compose(*textures, composed, equipment, Printf("mo%ds", unit->GetKey()),
                          Printf("prot%ds", prototypeIndex), unitskin::kSkinFormat);
    // A reload is skipped when the file was reused and the slot already bears its name, since the
    // picture is then the same.
    if (result != unitskin::EComposed::Nothing &&
        (result == unitskin::EComposed::Written || slot->texture->GetName() != composed))
        LoadAs(*textures, *slot->texture, composed);
}

// ---- Wounds -------------------------------------------------------------------

int32_t CUnitClientSpecific::WoundLevel(int32_t health, int32_t maxHealth) {
    // A part without a positive maximum has nothing to show.
    if (maxHealth <= 0)
        return 0;
    // The order of the tests matters. Full health comes first, because with a maximum of 1 the
    // next test would call an unhurt part level 3. With a maximum of 100, health 1 or less gives
    // 3, 20 gives 2, 50 gives 1 and 80 gives 0. Health above the maximum also ends at 0.
    const float share = static_cast<float>(health) / static_cast<float>(maxHealth);
    if (share == 1.0f)
        return 0;
    if (share <= 1.0f / static_cast<float>(maxHealth))
        return 3;
    if (share <= 0.33f)
        return 2;
    if (share >= 0.75f)
        return 0;
    return 1;
}

// Gives one level from 0 to 3 per body part, or all zeros without a unit. The levels describe what
// is to be drawn, not the raw health, since armour can cover a wound and creatures share levels
// between limbs.
std::array<int32_t, CUnitClientSpecific::kBodyParts> CUnitClientSpecific::GetWoundLevels() const {
    std::array<int32_t, kBodyParts> levels{};
    if (!unit)
        return levels;
    for (int32_t part = 0; part < kBodyParts; ++part)
        levels[static_cast<size_t>(part)] =
            WoundLevel(unit->stats.GetPartHealth(part), unit->stats.GetPartMaxHealth(part));
    if (IsHeroUnit()) {
        // Regions: 0 head, 1 body, 2 left hand, 3 right hand, 4 left leg, 5 right leg.
        auto hide = [&](int32_t slot, std::initializer_list<int32_t> regions) {
            // An empty slot has no record, so its regions keep their levels. A covered region is
            // set to 0, which ComposeWounds takes as no layer.
            const SArmorPrototype* record = ArmourRecord(armour[static_cast<size_t>(slot)]);
            if (record && HidesWounds(*record))
                for (int32_t region : regions)
                    levels[static_cast<size_t>(region)] = 0;
        };
        // The regions follow the part groups of the same slots: slot 2 holds the leg parts, slot 1
        // the body and both arms, slot 0 the head.
        hide(2, {4, 5});
        hide(1, {1, 2, 3});
        hide(0, {0});
    } else {
        // A pair takes the worse of its two levels: 1 and 3 become 3 and 3. That lets
        // ComposeWounds skip regions 3 and 5 for creatures without losing a wound on that side.
        levels[2] = levels[3] = std::max(levels[2], levels[3]);
        levels[4] = levels[5] = std::max(levels[4], levels[5]);
    }
    return levels;
}

// Returns true when a wounds texture stands ready under the unit's own name. False covers an
// unhurt or fully covered unit as well as an absent texture manager or model, and UpdateWounds
// then releases the overlay.
bool CUnitClientSpecific::ComposeWounds() {
    const std::array<int32_t, kBodyParts> levels = GetWoundLevels();
    if (std::all_of(levels.begin(), levels.end(), [](int32_t level) { return level <= 0; }))
        return false;
    CTextureManager* textures = Textures();
    const SUnitModel* model = Model();
    if (!textures || !model)
        return false;
    static constexpr std::array<const char*, kBodyParts> kHeroRegions = {"hd", "bd", "lh", "rh", "ll", "rl"};
    static constexpr std::array<const char*, kBodyParts> kCreatureRegions = {"hd", "bd", "h", "h", "l", "l"};
    const bool hero = IsHeroUnit();
    STextureComposition wounds;
    wounds.size = hero ? kHeroWoundsSize : kCreatureWoundsSize;
    for (size_t region = 0; region < levels.size(); ++region) {
        if (levels[region] <= 0)
            continue;
        // Creatures share one layer for both hands and one for both legs.
        if (!hero && (region == 3 || region == 5))
            continue;
        const char* name = hero ? kHeroRegions[region] : kCreatureRegions[region];
        // The layer name is the model's prefix, the region and the level: a hero's head at level 2
        // adds "hdw2" to the prefix, a creature's hands at level 3 add "hw3".
        wounds.layerNames.push_back(Printf("%s%sw%d", model->texturePrefix.c_str(), name, levels[region]));
        // The levels identify the composition, so a changed wound composes anew.
        wounds.bytes.push_back(static_cast<std::byte>(region));
        wounds.bytes.push_back(static_cast<std::byte>(levels[region]));
    }
    // UpdateWounds builds this same name to find the result, so the two must change together. It
    // is passed as both name and alternate, because wounds belong to one unit and are not shared
    // through the prototype.
    const std::string name = Printf("mo%dw", unit->GetKey());
    std::string composed;
    return textures->ComposeLayers(composed, wounds, name, name, unitskin::kComposeMode, 0, kWoundsFormat) != 0;
}

void CUnitClientSpecific::UpdateWounds() {
    CObject3DClientSpecific* look = Companion3D();
    if (!unit || !look)
        return;
    if (ComposeWounds())
        look->UpdateWoundsTexture(Printf("mo%dw", unit->GetKey()));
    else
        look->ReleaseWoundsTexture();
}

// ---- Mouth --------------------------------------------------------------------

bool CUnitClientSpecific::LoadMouthTexture() {
    // A texture already held is kept, so repeated calls do not take further references.
    if (mouthTexture)
        return true;
    const SUnitModel* model = Model();
    const SUnitPrototype* prototype = Prototype();
    CTextureManager* textures = Textures();
    if (!prototype || !model || !textures)
        return false;
    // A hero's mouth depends on the face number, written with at least two digits: face 3 ends in
    // "mouth_03". Other units have one mouth per model.
    const std::string name = IsHeroUnit() ? Printf("%smouth_%.2d", model->texturePrefix.c_str(), prototype->faceNumber)
                                          : model->texturePrefix + "mouth";
    CTexture* texture = textures->GetTexture(kMouthTextureKind, name);
    if (!texture) {
        mouthMoving = 0;
        return false;
    }
    // The reference is taken before loading and given back if the load fails. On success it passes
    // to mouthTexture, and ReleaseMouthTexture returns it.
    ++texture->refCount;
    textures->LoadTexture(texture);
    if (!texture->IsLoaded()) {
        texture->Release();
        mouthMoving = 0;
        return false;
    }
    mouthTexture = texture;
    return true;
}

void CUnitClientSpecific::ReleaseMouthTexture() {
    if (mouthTexture) {
        CTexture* held = mouthTexture;
        // The member is cleared before the reference is given back, so it never points at a
        // texture that may already be gone.
        mouthTexture = nullptr;
        held->Release();
    }
    mouthMoving = 0;
}

// Works out the copy for the top level from plain numbers, without touching a surface. The
// rectangle is x, y, width, height in a 256-unit layout with y counted from the bottom, and the
// skin's width sets the scale for both axes. For a 512-wide skin and {96, 64, 64, 32} the scale is
// 2: the band is 128 by 64 and lands at x 192, y (256 - 64 - 32) * 2 = 320.
CUnitClientSpecific::SMouthBlit CUnitClientSpecific::PlaceMouthBand(uint32_t skinWidth, uint32_t skinHeight,
                                                                    uint32_t mouthWidth, uint32_t mouthHeight,
                                                                    const std::array<int32_t, 4>& mouthRect,
                                                                    bool open) {
    SMouthBlit blit;
    if (skinWidth == 0 || mouthHeight == 0)
        return blit;
    const float s = static_cast<float>(skinWidth) / kMouthLayout;
    const int32_t x = mouthRect[0];
    const int32_t y = mouthRect[1];
    const int32_t w = mouthRect[2];
    const int32_t h = mouthRect[3];
    const int32_t bandHeight = static_cast<int32_t>(static_cast<float>(h) * s);
    // The two lowest bands of the mouth texture: open above closed.
    const int32_t bottom = static_cast<int32_t>(mouthHeight);
    blit.sourceX = 0;
    // With a mouth texture 256 high and a band of 64, the open mouth starts at row 128 and the
    // closed one at row 192.
    blit.sourceY = open ? bottom - 2 * bandHeight : bottom - bandHeight;
    blit.width = static_cast<int32_t>(static_cast<float>(w) * s);
    blit.height = bandHeight;
    blit.destX = static_cast<int32_t>(static_cast<float>(x) * s);
    blit.destY = static_cast<int32_t>(static_cast<float>(kMouthLayout - y - h) * s);

    // Clip to the mouth texture...
    if (blit.sourceY < 0) {
        // Rows cut from the top of the source must move the destination down by as many. A sourceY
        // of -8 with height 32 becomes source row 0, height 24 and a destination 8 rows lower.
        blit.height += blit.sourceY;
        blit.destY -= blit.sourceY;
        blit.sourceY = 0;
    }
    blit.width = std::min(blit.width, static_cast<int32_t>(mouthWidth));
    blit.height = std::min(blit.height, static_cast<int32_t>(mouthHeight) - blit.sourceY);
    // ...and to the skin.
    if (blit.destX < 0) {
        // Here the cut is on the destination side, so the source start moves by the same amount
        // and the remaining pixels keep their place.
        blit.width += blit.destX;
        blit.sourceX -= blit.destX;
        blit.destX = 0;
    }
    if (blit.destY < 0) {
        blit.height += blit.destY;
        blit.sourceY -= blit.destY;
        blit.destY = 0;
    }
    blit.width = std::min(blit.width, static_cast<int32_t>(skinWidth) - blit.destX);
    blit.height = std::min(blit.height, static_cast<int32_t>(skinHeight) - blit.destY);
    // A band clipped away entirely comes back as a default blit rather than with negative sizes.
    if (blit.width <= 0 || blit.height <= 0)
        return SMouthBlit{};
    return blit;
}

// Copies the open or closed band from the mouth texture straight into the skin's surface. It needs
// the skin in the primary slot and a mouth from LoadMouthTexture, and returns false when a
// texture, the model or a surface is absent.
bool CUnitClientSpecific::BlitMouthBand(bool open) {
    CObject3DClientSpecific* look = Companion3D();
    CObject3DTextureSlot* slot = look ? look->GetPrimarySlot() : nullptr;
    CTexture* skin = slot ? slot->texture : nullptr;
    const SUnitModel* model = Model();
    if (!skin || !mouthTexture || !model || !skin->GetSurface() || !mouthTexture->GetSurface())
        return false;
    std::shared_ptr<platform::CGraphicsSurface> target = skin->GetSurface()->surface;
    std::shared_ptr<platform::CGraphicsSurface> source = mouthTexture->GetSurface()->surface;
    if (!target || !source)
        return false;
    platform::SSurfaceDesc targetDesc;
    platform::SSurfaceDesc sourceDesc;
    target->GetSurfaceDesc(targetDesc);
    source->GetSurfaceDesc(sourceDesc);
    SMouthBlit blit = PlaceMouthBand(targetDesc.width, targetDesc.height, sourceDesc.width, sourceDesc.height,
                                     model->mouthRect, open);

    // Held for the whole copy, so the levels are written as one step for other threads that take
    // this lock. The mutex is recursive, so a caller may already hold it.
    std::lock_guard<std::recursive_mutex> hold(GetDisplayLock());
    // The band goes into every level both chains have, halved each time.
    while (target && source && blit.width > 0 && blit.height > 0) {
        target->GetSurfaceDesc(targetDesc);
        source->GetSurfaceDesc(sourceDesc);
        const uint32_t bits = targetDesc.pixelFormat.bitCount;
        // The rows are copied as raw bytes with no conversion, so both surfaces need the same
        // pixel size in whole bytes. At 16 bits a pixel takes 2 bytes.
        if (bits == 0 || bits % 8 != 0 || bits != sourceDesc.pixelFormat.bitCount)
            break;
        const int32_t pixelBytes = static_cast<int32_t>(bits / 8);
        // Clipped again at each level: odd sizes round differently.
        const int32_t width = std::min({blit.width, static_cast<int32_t>(targetDesc.width) - blit.destX,
                                        static_cast<int32_t>(sourceDesc.width) - blit.sourceX});
        const int32_t height = std::min({blit.height, static_cast<int32_t>(targetDesc.height) - blit.destY,
                                         static_cast<int32_t>(sourceDesc.height) - blit.sourceY});
        if (width <= 0 || height <= 0)
            break;
        platform::SLockedSurface to;
        platform::SLockedSurface from;
        if (target->Lock(to, platform::lock::kWait) != platform::gfx::kOk)
            break;
        if (source->Lock(from, platform::lock::kWait) != platform::gfx::kOk) {
            // The target is already locked at this point and must be unlocked before the loop is
            // left.
            target->Unlock();
            break;
        }
        // Each row is addressed through its own surface's pitch, as a row in memory can be longer
        // than its pixels and the two pitches can differ.
        for (int32_t row = 0; row < height; ++row) {
            std::memcpy(to.bits + static_cast<size_t>(blit.destY + row) * static_cast<size_t>(to.pitch) +
                            static_cast<size_t>(blit.destX * pixelBytes),
                        from.bits + static_cast<size_t>(blit.sourceY + row) * static_cast<size_t>(from.pitch) +
                            static_cast<size_t>(blit.sourceX * pixelBytes),
                        static_cast<size_t>(width * pixelBytes));
        }
        source->Unlock();
        target->Unlock();
        // The next level is half as large, so a band at x 192 with width 128 continues at 96 with
        // width 64. The loop ends when a size reaches 0 or either chain has no further level.
        blit.sourceX /= 2;
        blit.sourceY /= 2;
        blit.destX /= 2;
        blit.destY /= 2;
        blit.width /= 2;
        blit.height /= 2;
        target = target->GetAttachedSurface(platform::caps::kTexture | platform::caps::kMipMap);
        source = source->GetAttachedSurface(platform::caps::kTexture | platform::caps::kMipMap);
    }
    return true;
}

// The mouth is not copied again while it is already open, unless force is set. Force is for a skin
// whose picture was replaced, because mouthOpen then no longer tells what the skin shows. A failed
// copy leaves mouthOpen as it was, so the next call tries again.
void CUnitClientSpecific::OpenMouth(bool force) {
    if (!force && mouthOpen == 1)
        return;
    if (BlitMouthBand(true))
        mouthOpen = 1;
}

void CUnitClientSpecific::CloseMouth(bool force) {
    if (!force && mouthOpen == 0)
        return;
    if (BlitMouthBand(false))
        mouthOpen = 0;
}
