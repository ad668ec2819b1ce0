/*
 * Keeps a row of weapon pictures in step with the selected unit's weapon slots and turns clicks
 * into weapon choices. Show rebuilds the row through AddWeapon; a picture's index is also its
 * column and its hot spot, and slotOfFigure leads from it back to the unit's slot. Raising and
 * lowering goes through SetRaised, with raisedIndex remembering which picture stands up.
 * ChooseWeapon changes it on the player's wish, Update when the client world's stored choice
 * differs.
 */
#include "screens/WeaponBar.h"

#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "render/DXDirect3DDevice.h"
#include "render/Visualizator3D.h"
#include "core/Math.h"
#include "items/Item.h"
#include "items/ItemKinds.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "client/PlayerClient.h"
#include "render/Texture.h"
#include "screens/BattleScreen.h"
#include "screens/HudBarParts.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "world/Unit.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

// Four columns of 40 units from x = 80 end at x = 240; the row reaches from y = 520 down to 600.
constexpr int32_t kLeft = 80;
constexpr int32_t kTop = 520;
constexpr int32_t kRaisedTop = 495;
constexpr int32_t kColumn = 40;
// Texel cells of the item texture, one per picture.
constexpr std::array<std::array<int32_t, 2>, CWeaponBar::kMaxWeapons> kCells{{{0, 0}, {0, 128}, {42, 0}, {42, 128}}};
constexpr int32_t kCellWidth = 42;
constexpr int32_t kCellHeight = 128;
constexpr int32_t kImageSize = 128;
constexpr float kRaisedY = 540.0f;
constexpr float kRaisedDepth = 12.0f;
constexpr float kRaisedScale = 0.65f;
constexpr uint32_t kRaisedSpecular = 0xFF282828u;
constexpr float kLoweredY = 560.0f;
// Lowered pictures grow with the number of weapons shown; their depth with them.
constexpr float kLoweredGrowth = 1.2f;
constexpr float kLoweredDepthUnit = 20.0f;
constexpr int32_t kDamageKinds = 7;

// Labels: damage, class, range, spell.
constexpr std::array<int32_t, 4> kLabelNumbers{15, 20, 10, 5};

// Cuts towards zero, so 12.9 gives "12" and -3.7 gives "-3". Infinity and NaN are answered first
// because casting them to an integer is undefined. As a float the upper bound rounds to
// 2147483648, which still fits int64_t.
std::string Int(float value) {
    if (!std::isfinite(value))
        return "0";
    return std::to_string(static_cast<int64_t>(std::trunc(std::clamp(value, -2147483648.0f, 2147483647.0f))));
}

} // namespace

CWeaponBar::CWeaponBar(CInterface3D& root, CBattleScreen& battleScreen)
    : CInterfaceWindow(root, battleScreen.GetResources()), owner(battleScreen) {
    SetRect({kLeft, kTop, kLeft + kColumn * kMaxWeapons, 600});
    for (int32_t i = 0; i < kMaxWeapons; ++i) {
        // The spots are added once, in column order, and later found by that index; Show changes
        // their tooltips and SetRaised their rectangles, but neither adds more.
        CHotSpot& spot = AddHotSpot();
        spot.SetRect(kLeft + kColumn * i, kTop, kLeft + kColumn * (i + 1), 600);
        spot.SetTooltip(0, 1, 0);
    }
    labels = hud_bar::ItemLabels(GetResources(), kLabelNumbers);
}

CWeaponBar::~CWeaponBar() = default;

int32_t CWeaponBar::GetSlotOfFigure(int32_t figureIndex) const {
    return figureIndex >= 0 && figureIndex < weaponCount ? slotOfFigure[static_cast<size_t>(figureIndex)] : -1;
}

int32_t CWeaponBar::GetFigureOfSlot(int32_t slot) const {
    for (int32_t i = 0; i < weaponCount; ++i)
        if (slotOfFigure[static_cast<size_t>(i)] == slot)
            return i;
    return -1;
}

CI3DFigure* CWeaponBar::GetWeaponFigure(int32_t figureIndex) const {
    return figureIndex >= 0 && figureIndex < weaponCount ? weaponFigures[static_cast<size_t>(figureIndex)] : nullptr;
}

int32_t CWeaponBar::CurrentWeaponSlot() const {
    return unit != nullptr ? GetResources().GetUnitChoices(unit->GetKey()).weapon : -1;
}

// The unit is stored first because CurrentWeaponSlot reads it further down. The figure pointers,
// the slot map and the count are cleared together with the figures, so no index leads to a picture
// of the previous unit.
void CWeaponBar::Show(CUnit* shown) {
    unit = shown;
    RemoveAllFigures();
    weaponCount = 0;
    raisedIndex = -1;
    weaponFigures.fill(nullptr);
    slotOfFigure.fill(-1);
    for (int32_t i = 0; i < kMaxWeapons; ++i)
        GetHotSpot(static_cast<size_t>(i)).SetTooltip(0, 1, 0);
    if (unit == nullptr)
        return;
    for (int32_t slot = 0; slot < CUnit::kWeaponSlots; ++slot) {
        const CItem* weapon = unit->GetWeapon(slot);
        if (weapon == nullptr)
            continue;
        const int32_t figure = weaponCount;
        AddWeapon(weapon->GetPictureName(), weapon->GetPictureTexture());
        // An unchanged count means that no picture was made; the slot is then skipped and the next
        // weapon takes this column. Weapons in slots 0 and 2 alone end as slotOfFigure {0, 2, -1,
        // -1}.
        if (weaponCount == figure)
            continue;
        slotOfFigure[static_cast<size_t>(figure)] = slot;
        // The tooltip goes with the picture, so it names the key of its column.
        GetHotSpot(static_cast<size_t>(figure)).SetTooltipText(WeaponTooltip(*weapon), 1, kFirstWeaponAction + figure);
    }
    // Every lowered picture takes the size of the final count.
    for (int32_t i = 0; i < weaponCount; ++i)
        SetRaised(i, false);
    // This is -1 when the chosen slot has no picture, and then the whole row stays lowered.
    raisedIndex = GetFigureOfSlot(CurrentWeaponSlot());
    if (raisedIndex >= 0)
        SetRaised(raisedIndex, true);
}

std::string CWeaponBar::WeaponTooltip(const CItem& weapon) const {
    CWorldClient& world = GetResources();
    std::string text = hud_bar::ItemTitle(world, weapon) + "\n";
    std::array<float, kDamageKinds> damage{};
    weapon.GetWeaponDamage(damage);
    std::string kindName = "Unknown";
    // The first kind with a damage other than zero names the weapon, looked up as "damage_0" to
    // "damage_6"; later kinds are not shown. With no damage at all the name stays "Unknown".
    for (int32_t damageKind = 0; damageKind < kDamageKinds; ++damageKind)
        if (damage[static_cast<size_t>(damageKind)] != 0.0f) {
            kindName = hud_bar::Text(world, "damage_" + std::to_string(damageKind));
            break;
        }
    float lowest = 0.0f;
    float spread = 0.0f;
    float range = 0.0f;
    // An item of another class has none of these fields to read, so its tooltip shows "0-0" and
    // range 0.
    if (const auto* own = dynamic_cast<const CItemWeapon*>(&weapon)) {
        lowest = own->minDamage;
        spread = own->damageSpread;
        range = own->range;
    }
    // The sum is taken before it is cut to an integer: a minimum of 3.5 with a spread of 4 shows
    // as "3-7".
    text += labels[0] + " " + Int(lowest) + "-" + Int(lowest + spread) + " " + kindName + "\n";
    text += labels[1] + " " + std::to_string(weapon.GetWeaponClass()) + "  " + labels[2] + " " + Int(range) + "\n";
    if (const CSpell* spell = weapon.GetSpell()) {
        std::string name = "Unknown";
        if (const SSpellPrototype* prototype = spell->GetPrototype()) {
            std::string entry;
            // CloseText pairs with a successful OpenText only. A missing manager, entry or first
            // line leaves the name at "Unknown".
            if (CTextManager* texts = world.GetTexts();
                texts != nullptr && texts->OpenText("spell " + prototype->name)) {
                if (texts->ReadLine(entry, false) && !entry.empty())
                    name = entry;
                texts->CloseText();
            }
        }
        text += labels[3] + " " + name + "\n";
    }
    return text;
}

void CWeaponBar::AddWeapon(const std::string& figureName, const std::string& imageName) {
    if (weaponCount >= kMaxWeapons)
        return;
    const int32_t n = weaponCount;
    // The picture's number picks its cell, so two weapons of one unit do not overwrite each
    // other's image: number 3 fills texels 42 to 84 across and 128 to 256 down.
    const auto& cell = kCells[static_cast<size_t>(n)];
    if (!GetTextures().empty())
        LoadImageToTexture(GetTextures().front(), imageName, kImageSize, kImageSize, kCellWidth, kCellHeight, cell[0],
                           cell[1]);
    // Without a figure of that name the flat picture takes its place.
    CI3DFigure* figure = figureName.empty() ? nullptr : AddFigure(figureName.c_str());
    if (figure != nullptr) {
        // Tilted towards the viewer, then turned to lie along the row.
        constexpr float pi = std::numbers::pi_v<float>;
        CQuaternion tilt;
        // The turns are -9 degrees about z, -60 about y and 135 about z. Quaternion products
        // depend on their order, so swapping the factors changes the pose.
        CQuaternion::Multiply(tilt, CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, -0.05f * pi),
                              CQuaternion::FromAxisAngle({0.0f, 1.0f, 0.0f}, -pi / 3.0f));
        CQuaternion::Multiply(figure->localOrientation, tilt,
                              CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 0.75f * pi));
    } else {
        figure = AddFigure(nullptr);
        if (figure == nullptr)
            return;
        // The quad covers its column exactly: picture 2 lies between x = 160 and 200, y = 520 and
        // 600.
        figure->SetQuad(12.0f, 40.0f, static_cast<float>(kLeft + kColumn * n), static_cast<float>(kTop),
                        static_cast<float>(kLeft + kColumn * (n + 1)), 600.0f, 0.0f, 0.0f,
                        static_cast<float>(kCellWidth), static_cast<float>(kCellHeight));
    }
    hud_bar::SetFixedColours(*figure, static_cast<float>(cell[0]), static_cast<float>(cell[1] + kCellHeight));
    // The figure and the new count must be stored before SetRaised, because GetWeaponFigure
    // answers null for an index at or beyond the count.
    weaponFigures[static_cast<size_t>(n)] = figure;
    weaponCount = n + 1;
    SetRaised(n, false);
}

void CWeaponBar::SetRaised(int32_t figureIndex, bool raised) {
    CI3DFigure* figure = GetWeaponFigure(figureIndex);
    if (figure == nullptr)
        return;
    // The middle of the column: picture 1 spans 120 to 160 and stands at 140.
    const float x = 100.0f + static_cast<float>(kColumn * figureIndex);
    const int32_t left = kLeft + kColumn * figureIndex;
    CHotSpot& spot = GetHotSpot(static_cast<size_t>(figureIndex));
    if (raised) {
        figure->SetScreenPosition(x, kRaisedY, kRaisedDepth);
        hud_bar::SetLook(*figure, kRaisedScale, kRaisedSpecular);
        // The hot spot grows 25 units upwards with the raised picture, so its upper part can be
        // clicked too.
        spot.SetRect(left, kRaisedTop, left + kColumn, 600);
    } else {
        // One weapon gives a scale of 1.2 at depth 24, four give about 2.07 at depth 41.5. As this
        // depends on the count, pictures placed earlier must be placed again once the count is
        // final, which Show does.
        const float growth = std::pow(kLoweredGrowth, static_cast<float>(weaponCount));
        figure->SetScreenPosition(x, kLoweredY, kLoweredDepthUnit * growth);
        hud_bar::SetLook(*figure, growth, hud_bar::kNoSpecular);
        spot.SetRect(left, kTop, left + kColumn, 600);
    }
}

// The picture is raised at once, without waiting for an answer. Update still compares it with the
// stored choice and goes back to that one where they differ.
void CWeaponBar::ChooseWeapon(int32_t index) {
    if (index < 0 || index >= weaponCount || index == raisedIndex)
        return;
    if (raisedIndex >= 0)
        SetRaised(raisedIndex, false);
    SetRaised(index, true);
    raisedIndex = index;
    GetInterface()->PlayInterfaceSound(hud_bar::kWeaponSound, false);
    if (unit != nullptr)
        if (CPlayerClient* link = GetResources().GetPlayerClient())
            link->SendWeaponChoice(unit, static_cast<uint8_t>(slotOfFigure[static_cast<size_t>(index)]));
}

int CWeaponBar::Draw(CVisualizator3D& renderer) {
    if (!renderer.HasDevice())
        return CInterfaceWindow::Draw(renderer);
    // Batches gathered so far belong to the old render states and must go out before the states
    // change; the bar's own are flushed below before the states change back.
    renderer.GetDevice()->FlushBatch();
    renderer.GetDevice()->FlushSecondBatch();
    platform::CGraphicsDevice& gfx = renderer.GetDevice()->Device();
    uint32_t alphaRef = 0;
    uint32_t alphaTest = 0;
    gfx.GetRenderState(platform::RS_ALPHAREF, alphaRef);
    gfx.GetRenderState(platform::RS_ALPHATESTENABLE, alphaTest);
    gfx.SetRenderState(platform::RS_ALPHAREF, 1);
    gfx.SetRenderState(platform::RS_ALPHATESTENABLE, 1);
    gfx.SetRenderState(platform::RS_SPECULARENABLE, 1);
    const int result = CInterfaceWindow::Draw(renderer);
    renderer.GetDevice()->FlushBatch();
    renderer.GetDevice()->FlushSecondBatch();
    gfx.SetRenderState(platform::RS_ALPHAREF, alphaRef);
    gfx.SetRenderState(platform::RS_ALPHATESTENABLE, alphaTest);
    gfx.SetRenderState(platform::RS_SPECULARENABLE, 0);
    return result;
}

void CWeaponBar::Update() {
    if (unit == nullptr)
        return;
    // A choice made for a slot without a picture gives -1: the old picture is lowered and none is
    // raised.
    const int32_t current = GetFigureOfSlot(CurrentWeaponSlot());
    if (current == raisedIndex)
        return;
    if (raisedIndex >= 0)
        SetRaised(raisedIndex, false);
    raisedIndex = current;
    if (raisedIndex >= 0)
        SetRaised(raisedIndex, true);
}

int32_t CWeaponBar::WeaponSpotAt(int32_t x, int32_t y) const {
    return hud_bar::SpotBelow(*this, x, y, weaponCount);
}

void CWeaponBar::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    TakeMouseOnSpot(WeaponSpotAt(x, y));
}

void CWeaponBar::OnLButtonUp(int32_t /*keys*/, int32_t x, int32_t y) {
    // A negative spot means that the release does not count as a click on a weapon, so the choice
    // stays.
    const int32_t spot = ReleaseMouseOnSpot(WeaponSpotAt(x, y));
    if (spot < 0)
        return;
    ChooseWeapon(spot);
}

void CWeaponBar::OnMouseMove(int32_t /*keys*/, int32_t x, int32_t y) {
    // The move is claimed only over a shown weapon; over an empty column handled is left as it
    // was.
    if (WeaponSpotAt(x, y) >= 0)
        handled = 1;
}
