/*
 * Keeps the turn, glow and shop mark of an item's picture, sorts items into kinds, loads an item's
 * figure and icon texture, and moves items between two parties' lists. The display state hangs on
 * the item itself: Find only looks for it, Of makes it on first use, and the two Advance methods
 * step it by the seconds of a frame. The loot tests share LootKindOf, which reduces an item to two
 * numbers. The loaders raise the reference count of what they return, so the caller has a count to
 * give back. The moves store in the target first and take from the source only after that worked.
 */
#include "ui/ItemIcons.h"

#include "client/WorldClient.h"
#include "core/IsaacRandom.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "models/FigureManager.h"
#include "render/GraphicsLib2D.h"
#include "render/MmpImage.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "server/Party.h"
#include "ui/I3DFigure.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// How fast a hovered picture gains turn speed (radians per second squared),
// and how hard a released one is pulled on to its rest angle.
constexpr float kSwingAcceleration = 8.0f;
constexpr float kSwingReturn = 4.0f;
// A released picture slower than this snaps to angle 0. As its speed is four times the angle still
// to go, that happens with less than 0.025 radians left, too little to see as a jump.
constexpr float kSwingStopSpeed = 0.1f;
// Glow pulse rate (radians per second) and its strength.
constexpr float kGlowRate = 5.0f;
// The sine is shifted to 0..2 before this factor, so the strength runs from 0 to 0.3 and a colour
// channel peaks at 76 of 255.
constexpr float kGlowStrength = 0.15f;
// Glow colour of each magic school (red, green, blue).
constexpr std::array<std::array<float, 3>, 8> kSchoolGlow{{
    {1, 0, 0},
    {0, 1, 1},
    {0, 1, 0},
    {1, 1, 0},
    {1, 1, 0},
    {1, 0, 1},
    {1, 0, 1},
    {0, 0, 1},
}};

// The stand-in quad for a missing figure file.
constexpr float kDefaultQuadDepth = 10.0f;
constexpr float kDefaultQuadBase = 70.0f;

constexpr uint16_t kOpaqueWhite = 0xFFFF;

// Keeps the top five bits of each colour channel and the top bit of alpha, so an alpha of 128 or
// more counts as opaque. For example 0xFFFF8000 becomes 0xFE00.
uint16_t To1555(uint32_t argb) {
    return static_cast<uint16_t>(((argb >> 9) & 0x7C00u) | ((argb >> 6) & 0x03E0u) | ((argb >> 3) & 0x001Fu) |
                                 ((argb >> 16) & 0x8000u));
}

// Class value and type of loot: what kind of loot it is and what a
// construction part teaches.
struct SLootKind {
    int32_t lootClass = -1;
    // -1 is none of the part kinds the tests below ask for (0 to 4), so an item without loot data
    // fails them.
    int32_t partKind = -1;
};

// The values in a CItemLoot object win; the item's record is asked only when the object is of
// another class. Null, another kind or a foreign record gives the default pair, so the tests need
// no null check of their own.
SLootKind LootKindOf(const CItem* item) {
    if (item == nullptr || item->GetKind() != itemkind::kLoot)
        return {};
    if (const auto* loot = dynamic_cast<const CItemLoot*>(item))
        return {loot->lootType, loot->partKind};
    if (const auto* record = dynamic_cast<const SLootPrototype*>(item->GetRecord()))
        return {record->lootType, record->partKind};
    return {};
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Texts of different length compare unequal. The casts are needed because tolower is undefined
    // for a negative char.
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

// ---- CItemIconState ---------------------------------------------------------

CItemIconState::CItemIconState() {
    // Scales a 32-bit random number to one full turn: 2147483648, half the range, gives pi. The
    // random start keeps pictures that glow side by side from pulsing in step.
    glowPhase =
        static_cast<float>(static_cast<double>(GetIsaacRandom().Next()) * (2.0 * std::numbers::pi) / 4294967296.0);
}

void CItemIconState::DestroyInPlace() {
    swingAngle = 0.0f;
    swingSpeed = 0.0f;
    takenFromShop = 0;
    glowPhase = 0.0f;
}

CItemIconState* CItemIconState::Find(const CItem& item) {
    // The cast gives null for an empty slot as well as for an object of another class. A dead
    // state counts as absent, so Of puts a new one in its place.
    auto* state = dynamic_cast<CItemIconState*>(item.iconState.Get());
    return state != nullptr && !state->IsDead() ? state : nullptr;
}

CItemIconState& CItemIconState::Of(CItem& item) {
    if (CItemIconState* state = Find(item))
        return *state;
    auto* made = new CItemIconState();
    item.iconState.Assign(made);
    return *made;
}

void CItemIconState::AdvanceSwing(bool hovered, float seconds) {
    if (hovered) {
        // From rest the speed reaches the limit of 5 after 0.625 seconds of hovering.
        swingSpeed += seconds * kSwingAcceleration;
    } else if (swingSpeed >= kSwingStopSpeed) {
        // The speed is set from the angle left to a full turn, not added to, so the picture runs
        // on forward and slows as it nears the end. At angle 0 the formula gives about 25, which
        // the limit below cuts to 5; with one radian left it gives 4. The angle is kept within one
        // turn, so the result is not negative.
        swingSpeed = (kTwoPi - swingAngle) * kSwingReturn;
    } else {
        // Angle 0 and a full turn are the same pose, so the turn can end here and start afresh at
        // the next hover.
        swingAngle = 0.0f;
        swingSpeed = 0.0f;
    }
    // The limit has to come before the angle moves, or the first released frame would leap ahead
    // at the uncut speed.
    swingSpeed = std::min(swingSpeed, kMaxSwingSpeed);
    swingAngle += seconds * swingSpeed;
    // A long frame must not leave the angle beyond one turn.
    if (swingAngle > kTwoPi)
        swingAngle = std::fmod(swingAngle, kTwoPi);
}

uint32_t CItemIconState::AdvanceGlow(int32_t school, float seconds) {
    if (school < 0 || school >= static_cast<int32_t>(kSchoolGlow.size())) {
        glowPhase = 0.0f;
        return 0xFF000000u;
    }
    // The phase is wrapped each frame, so it stays small and keeps its precision however long the
    // item is shown.
    glowPhase = std::fmod(glowPhase + seconds * kGlowRate, kTwoPi);
    const float strength = (std::sin(glowPhase) + 1.0f) * kGlowStrength;
    const auto& tint = kSchoolGlow[static_cast<size_t>(school)];
    uint32_t colour = 0xFF000000u;
    for (size_t i = 0; i < 3; ++i) {
        const auto channel = static_cast<uint32_t>(std::clamp(strength * tint[i] * 255.0f, 0.0f, 255.0f));
        // Red goes to bit 16, green to bit 8 and blue to bit 0. At the peak of the pulse school 1,
        // tinted 0, 1, 1, answers 0xFF004C4C.
        colour |= channel << (16 - 8 * i);
    }
    return colour;
}

// ---- Item kind tests --------------------------------------------------------

bool IsPrototypeItem(const CItem* item) {
    const SLootKind kind = LootKindOf(item);
    return kind.lootClass == SLootPrototype::kConstructionPart && kind.partKind == 3;
}

bool IsRuneItem(const CItem* item) {
    const SLootKind kind = LootKindOf(item);
    return kind.lootClass == SLootPrototype::kConstructionPart && kind.partKind == 4;
}

bool IsSpellItem(const CItem* item) {
    return item != nullptr && item->GetKind() == itemkind::kSpellItem;
}

bool IsInstructionItem(const CItem* item) {
    const SLootKind kind = LootKindOf(item);
    // Part kinds 3 and 4 belong to the prototype and rune tests, so an item passes at most one of
    // the three.
    return kind.lootClass == SLootPrototype::kConstructionPart && kind.partKind >= 0 && kind.partKind <= 2;
}

bool IsMaterialItem(const CItem* item) {
    return LootKindOf(item).lootClass == SLootPrototype::kMaterialLoot;
}

bool IsEquipmentItem(const CItem* item) {
    if (item == nullptr)
        return false;
    const SItemPrototype* record = item->GetRecord();
    // Only an existing record can rule the item out here. Weapons and armour therefore count even
    // without a record, while a quick item needs one whose name is not "none".
    if (record != nullptr && record->equipmentFlag == 0)
        return false;
    switch (item->GetKind()) {
    case itemkind::kWeapon:
    case itemkind::kArmor:
        return true;
    case itemkind::kQuickItem:
        return record != nullptr && !EqualsNoCase(record->name, "none");
    default:
        return false;
    }
}

// ---- Pictures ---------------------------------------------------------------

CI3DFigure* GetItemFigure(CWorldClient& world, const std::string& name) {
    CFigureManager* manager = world.GetFigureManager();
    if (manager == nullptr)
        return nullptr;
    auto* figure = CreateI3DFigure(*manager, name);
    if (figure == nullptr) {
        // Only this second figure gets the plain quad; one found under its own name is returned
        // with its shape untouched.
        figure = CreateI3DFigure(*manager, "");
        if (figure == nullptr)
            return nullptr;
        figure->SetQuad(kDefaultQuadDepth, kDefaultQuadBase, 0, 100, 100, 0, 0, 0, 128, 128);
    }
    ++figure->refCount;
    return figure;
}

CTexture* LoadIconTexture(CWorldClient& world, const std::string& name) {
    CTextureManager* manager = world.GetTextures();
    if (manager == nullptr)
        return nullptr;
    CTexture* texture =
        manager->CreateBlankTexture(kIconTextureSide, kIconTextureSide, CTextureManager::kKindBlank1555);
    if (texture == nullptr)
        return nullptr;
    // From here on every path returns the texture, so this count reaches the caller even when the
    // picture fails to load.
    ++texture->refCount;

    // The picture, decoded to A8R8G8B8; none when the image is missing or damaged.
    std::vector<uint32_t> picture;
    // Width and height stay 0 when the image cannot be opened or parsed; the fill below takes a
    // width of 0 as the sign to paint white.
    int64_t pictureWidth = 0;
    int64_t pictureHeight = 0;
    const std::string entry = name + ".mmp";
    uint32_t size = 0;
    if (const std::byte* data = manager->OpenFile(entry, &size)) {
        if (const std::optional<CMmpImage> image = CMmpImage::TryParse({data, size}, entry)) {
            // Only the part that can land in the texture is decoded.
            pictureWidth = image->Header().width;
            pictureHeight = image->Header().height;
            // Rows are cut to the texture but the width is kept whole, because decoded pixels are
            // addressed by full picture rows. A 300 x 400 image decodes 300 * 256 = 76800 pixels,
            // of which 256 columns are copied later.
            const int64_t decodedRows = std::min<int64_t>(pictureHeight, kIconTextureSide);
            picture.assign(static_cast<size_t>(pictureWidth * decodedRows), 0);
            if (!picture.empty())
                GetGraphicsProcessor().DecodePicture(picture, image->PixelData(), static_cast<uint32_t>(picture.size()),
                                                     image->Header().tag == mmp::kTagPnt3);
            // From here the height counts decoded rows, so the copy cannot read past the end of
            // the buffer.
            pictureHeight = decodedRows;
        }
        manager->CloseFile(data);
    }

    platform::SLockedSurface locked;
    texture->LockSurface(locked);
    // Without a locked surface of 16 bits a pixel nothing is written, and the texture is returned
    // as it was created.
    if (locked.bits != nullptr && texture->pixelFormat.bitCount == 16) {
        const int64_t textureWidth = locked.width;
        const int64_t textureHeight = locked.height;
        if (picture.empty() && pictureWidth == 0) {
            for (int64_t row = 0; row < textureHeight; ++row)
                for (int64_t column = 0; column < textureWidth; ++column)
                    std::memcpy(locked.bits + row * locked.pitch + column * 2, &kOpaqueWhite, 2);
        } else {
            // Left-aligned in the bottom rows; what lies beyond the texture is left out.
            const int64_t columns = std::min(pictureWidth, textureWidth);
            const int64_t rows = std::min(pictureHeight, textureHeight);
            // A picture 48 rows high in a 256-row texture starts at row 208. The rows above it and
            // the columns to its right are not written.
            const int64_t firstRow = textureHeight - rows;
            for (int64_t row = 0; row < rows; ++row)
                for (int64_t column = 0; column < columns; ++column) {
                    const uint16_t pixel = To1555(picture[static_cast<size_t>(row * pictureWidth + column)]);
                    // Rows lie pitch bytes apart, which may be more than the width times two, so
                    // each address is worked out from the pitch.
                    std::memcpy(locked.bits + (firstRow + row) * locked.pitch + column * 2, &pixel, 2);
                }
        }
    }
    texture->UnlockSurface();
    return texture;
}

// ---- Moving items -----------------------------------------------------------

CItem* MoveItemBetween(CItem* item, CParty& target, CParty& source, int32_t capacity, bool stackAllowed,
                       bool wholeStack, bool mark) {
    // Moving within one list, or an item the source does not hold, would make
    // or lose items.
    if (item == nullptr || &target == &source ||
        std::find(source.items.begin(), source.items.end(), item) == source.items.end())
        return nullptr;
    // A whole stack moves only when stacking is allowed too; otherwise a single unit goes.
    const bool whole = stackAllowed && wholeStack;
    bool merge = stackAllowed;
    if (capacity >= 1 && target.items.size() >= static_cast<size_t>(capacity)) {
        // The size test just above makes this iterator valid. With a capacity of 12 and 14 entries
        // only the first 12 are searched.
        const auto limit = target.items.begin() + capacity;
        const bool stacks =
            std::any_of(target.items.begin(), limit, [&](CItem* entry) { return entry && entry->IsEqual(*item); });
        if (!stacks)
            return nullptr;
        // A full list takes the item only onto the entry it stacks onto.
        merge = true;
    }
    CItem* stored = target.AddItem(item, whole, merge);
    if (stored == nullptr)
        return nullptr;
    // Removal comes last, so a failed add leaves the source as it was. Callers should go on with
    // the returned item, not the one they passed in.
    source.RemoveItem(item, whole);
    // The mark belongs to the target's entry, so when the unit joined a stack the whole stack
    // carries it.
    if (mark)
        CItemIconState::Of(*stored).takenFromShop = 1;
    return stored;
}

CItem* MoveAllItemsBetween(CParty& target, CParty& source) {
    if (&target == &source)
        return nullptr;
    CItem* last = nullptr;
    // The loop ends because each pass shortens the source or leaves: a null entry is erased, a
    // stored one removed, and a failed add breaks out. No capacity is checked here, unlike in
    // MoveItemBetween.
    while (!source.items.empty()) {
        CItem* first = source.items.front();
        if (first == nullptr) {
            source.items.erase(source.items.begin());
            continue;
        }
        CItem* stored = target.AddItem(first, true, true);
        // What cannot be stored stays where it is.
        if (stored == nullptr)
            break;
        last = stored;
        source.RemoveItem(first, true);
    }
    return last;
}
