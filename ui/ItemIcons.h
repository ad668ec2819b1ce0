#pragma once

// What the inventory screens (camp, hero, exchange), their panels and the
// info panel share about items: the display state every item keeps for its
// picture, the item kind tests, loading an item's picture (a figure and a
// 256 x 256 icon texture), the turn and glow of a picture from frame to
// frame, and moving items between two item lists (parties).
//
// Nothing here keeps what it loads: the inventory screen's caches hold the
// figures and textures (screens/InventoryScreen.h). Main thread only.

#include "net/RefCounted.h"

#include <cstdint>
#include <string>

class CI3DFigure;
class CItem;
class CParty;
class CTexture;
class CWorldClient;

// The turn and glow of an item's picture and the shop mark, kept in the item
// (CItem::iconState) so they survive panels being rebuilt.
class CItemIconState : public CClonable {
public:
    // Fastest turn, radians per second.
    static constexpr float kMaxSwingSpeed = 5.0f;

    CItemIconState();

    void DestroyInPlace() override;
    CClonable* Clone() const override { return new CItemIconState(*this); }

    // The item's state, made (with a random glow phase) when it has none.
    static CItemIconState& Of(CItem& item);
    // The item's state, or null while it has none.
    static CItemIconState* Find(const CItem& item);

    // One frame of the picture's turn: a hovered picture speeds up, one let go
    // turns on to its rest angle and stops there.
    void AdvanceSwing(bool hovered, float seconds);
    // One frame of the glow of an enchanted piece whose spell is of the magic
    // school (0..7); answers the glow colour (ARGB). Any other school resets
    // the phase and answers opaque black.
    uint32_t AdvanceGlow(int32_t school, float seconds);

    float swingAngle = 0.0f;
    float swingSpeed = 0.0f;
    uint8_t takenFromShop = 0;
    float glowPhase = 0.0f;
};

// ---- Item kind tests (false for null) ----
bool IsPrototypeItem(const CItem* item);
bool IsRuneItem(const CItem* item);
bool IsSpellItem(const CItem* item);
bool IsInstructionItem(const CItem* item);
bool IsMaterialItem(const CItem* item);
// Pieces a member can wear or hold: weapons, armour and quick items with a
// real record, unless the record says the piece is never equipment.
bool IsEquipmentItem(const CItem* item);

// ---- Pictures ----
// The size of an icon texture.
inline constexpr int32_t kIconTextureSide = 256;

// The interface figure of that name, or one plain quad standing in for a
// missing figure file; its count is raised by one for the caller. Null only
// without a figure manager.
CI3DFigure* GetItemFigure(CWorldClient& world, const std::string& name);
// A new 256 x 256 16-bit (1-5-5-5) texture holding the image name + ".mmp"
// left-aligned in its bottom rows (clipped to the texture), or opaque white
// throughout when there is no such image; held once for the caller. Null
// when the texture cannot be made.
CTexture* LoadIconTexture(CWorldClient& world, const std::string& name);

// ---- Moving items between lists ----
// Moves one unit of the item (the whole stack with `wholeStack`) from source
// to target. A capacity of 1 or more limits the target's entries: a full
// target takes the item only onto one of its first `capacity` entries that
// the item stacks onto. With `mark` the moved item gets the shop mark.
// Answers the item as it now lies in the target, or null when nothing moved
// (no room, the source does not hold the item, or the target could not store
// a copy; both lists are then unchanged).
CItem* MoveItemBetween(CItem* item, CParty& target, CParty& source, int32_t capacity, bool stackAllowed,
                       bool wholeStack, bool mark);
// Moves every entry of the source to the target as whole stacks, merging
// with equal entries; answers the last item stored (null for an empty source).
CItem* MoveAllItemsBetween(CParty& target, CParty& source);
