/*
 * Shows the current party member's weapons and quick items in a row of eight cells and, with the
 * body, the worn armour below. Create comes first: it fixes the order of figures and hot spots
 * that drawing and hit tests rely on by index. The items are read from the member at each call, so
 * the panel keeps no copies that could go stale. The weapon choice lives in the member, whereas
 * the highlighted quick item is an index kept in the panel.
 */
#include "screens/EquipmentPanel.h"

#include "items/Item.h"
#include "render/Visualizator3D.h"
#include "screens/InventoryScreen.h"
#include "screens/UnitModelView.h"
#include "server/PartyMember.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"

#include <algorithm>

namespace {

constexpr float kBase = 100.0f;
constexpr float kItemLayer = 12.0f;
constexpr float kArmorLayer = 6.0f;
constexpr float kBackgroundLayer = 16.0f;
constexpr float kBodyLayer = 7.0f;
constexpr float kFrameLayer = 10.0f;
constexpr uint32_t kHighlightColour = 0xFF8B8B37u;
constexpr int32_t kArmorBoxHalf = 35;
constexpr size_t kWeaponHighlight = 0;
constexpr size_t kQuickHighlight = 1;
const char* const kChangeSound = "buttons\\camp\\change.wav";

// The frame starts hidden; Draw decides in each frame whether and where it appears.
CI3DFigure* HighlightFrame(CInterfaceWindow& window) {
    CI3DFigure* frame = window.AddFigure(nullptr);
    if (frame != nullptr) {
        frame->SetTexture(nullptr);
        frame->SetUntextured(kHighlightColour);
        frame->SetSlicedFrame(kFrameLayer, kBase, -40, -40, 40, 40, 8, 0, 0, 1, 1);
        frame->visible = 0;
    }
    return frame;
}

void PlaceFrame(CI3DFigure& frame, float x, float y) {
    frame.SetSlicedFrame(kFrameLayer, kBase, x - 40.0f, y - 40.0f, x + 40.0f, y + 40.0f, 8, 0, 0, 1, 1);
}

// An index of -1, which stands for no selection, gives null like any other index outside the list,
// so callers need no check of their own. A slot in range may hold null too.
CItem* At(const std::vector<CItem*>& list, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : nullptr;
}

} // namespace

CEquipmentPanel::CEquipmentPanel(CInventoryScreen& screen) : CCampPanel(screen, static_cast<int32_t>(EPanelKind::Worn)) {}

void CEquipmentPanel::Create(bool body) {
    withBody = body;
    SetRect({0, 0, 800, body ? 500 : 100});
    RemoveAllTextures();
    AddTexture("campslots", 0);
    RemoveAllHotSpots();
    // Cells 0 to 3 are the weapons from left to right; 4 to 7 are the quick items, which run from
    // right to left.
    for (int32_t i = 0; i < 8; ++i)
        AddHotSpot().SetRect(100 * i, 0, 100 * i + 100, 100);
    RemoveAllFigures();
    // These two must be the first figures added: Draw finds the weapon frame at index 0 and the
    // quick item frame at index 1.
    HighlightFrame(*this);
    HighlightFrame(*this);
    for (int32_t half = 0; half < 2; ++half) {
        const float x0 = 400.0f * static_cast<float>(half);
        // The halves use different parts of the texture: 14 to 114 across for the weapons and 142
        // to 242 for the quick items.
        const float u = half == 0 ? 14.0f : 142.0f;
        for (int32_t i = 0; i < 4; ++i)
            if (CI3DFigure* frame = AddFigure(nullptr))
                frame->SetQuad(kBackgroundLayer, kBase, x0 + 100.0f * static_cast<float>(i), 0,
                               x0 + 100.0f * static_cast<float>(i + 1), 100, u, 14, u + 100, 114);
        if (CI3DFigure* background = AddFigure(nullptr))
            background->SetGrid(kBackgroundLayer, kBase, x0, 0, x0 + 400, 100, u, 14, u + 100, 114, 4, 1);
    }
    if (!body)
        return;
    // The armour spots follow the eight cells, so spot 8 + n is armour position n, and the order
    // of kArmorCentres has to match the positions the items report.
    for (const auto& [x, y] : kArmorCentres)
        AddHotSpot().SetRect(x - 50, y - 50, x + 50, y + 50);
    // Four pictures of 200 by 200 make up the body between x 200 and 600 and y 100 and 500.
    constexpr float kQuads[4][4] = {{200, 100, 400, 300}, {400, 100, 600, 300}, {200, 300, 400, 500}, {400, 300, 600, 500}};
    for (int32_t i = 0; i < 4; ++i) {
        CTexture* picture = AddTexture("camp" + std::to_string(i + 1), 3);
        if (CI3DFigure* quad = AddFigure(nullptr)) {
            quad->SetTexture(picture);
            quad->SetQuad(kBodyLayer, kBase, kQuads[i][0], kQuads[i][1], kQuads[i][2], kQuads[i][3], 28, 28, 228, 228);
        }
    }
}

// The armour list is not indexed by position, so it is searched; if two pieces claim one position,
// the first is returned.
CItem* CEquipmentPanel::WornArmorAt(const CPartyMember& member, int32_t position) {
    for (CItem* piece : member.armor)
        if (piece != nullptr && piece->GetArmorPosition() == position)
            return piece;
    return nullptr;
}

void CEquipmentPanel::HighlightWeapon(CItem* item) {
    if (CPartyMember* member = GetOwner().GetCurrentMember()) {
        const auto found = std::find(member->weapons.begin(), member->weapons.end(), item);
        // The null test matters because the search could match an empty slot. An item that is null
        // or not among the weapons clears the choice to -1.
        member->weaponChoice =
            item != nullptr && found != member->weapons.end() ? static_cast<int32_t>(found - member->weapons.begin()) : -1;
    }
}

void CEquipmentPanel::HighlightQuickItem(CItem* item) {
    // Cleared first, so that having no current member also removes the highlight.
    highlightedQuickItem = -1;
    if (const CPartyMember* member = GetOwner().GetCurrentMember()) {
        const auto found = std::find(member->quickItems.begin(), member->quickItems.end(), item);
        if (item != nullptr && found != member->quickItems.end())
            highlightedQuickItem = static_cast<int32_t>(found - member->quickItems.begin());
    }
}

// The code names the kind of cell even when it is empty or no member is current, so a caller can
// learn where the point lies without getting an item.
CItem* CEquipmentPanel::GetItemAtPoint(int32_t x, int32_t y, int32_t& cellCode) {
    cellCode = 0;
    if (!IsVisible())
        return nullptr;
    const int32_t spot = HotSpotAt(x, y);
    if (spot < 0)
        return nullptr;
    const CPartyMember* member = GetOwner().GetCurrentMember();
    if (spot < 4) {
        cellCode = kWeaponCode;
        return member != nullptr ? At(member->weapons, spot) : nullptr;
    }
    if (spot < 8) {
        cellCode = kQuickItemCode;
        // Mirrors the drawing order: a point at x 750 is spot 7 and quick item 0, while x 450 is
        // spot 4 and quick item 3.
        return member != nullptr ? At(member->quickItems, 7 - spot) : nullptr;
    }
    const int32_t position = spot - 8;
    cellCode = kFirstArmorCode + position;
    return member != nullptr ? WornArmorAt(*member, position) : nullptr;
}

void CEquipmentPanel::OnRButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    if (!withBody || !IsVisible())
        return;
    const int32_t spot = HotSpotAt(x, y);
    CPartyMember* member = GetOwner().GetCurrentMember();
    // Only a filled weapon cell can be chosen; a click on an empty one keeps the present choice
    // and leaves handled alone.
    if (spot < 0 || spot >= 4 || member == nullptr || At(member->weapons, spot) == nullptr)
        return;
    GetInterface()->PlayInterfaceSound(kChangeSound, false);
    // Set before the owner is told, so that OnEquipmentChanged finds the new weapon in place.
    member->weaponChoice = spot;
    handled = 1;
    GetOwner().OnEquipmentChanged();
}

int CEquipmentPanel::Draw(CVisualizator3D& renderer) {
    if (!IsVisible())
        return 1;
    const auto& shapes = GetFigures();
    const CPartyMember* member = GetOwner().GetCurrentMember();
    const int32_t selected = member != nullptr ? member->weaponChoice : -1;
    if (shapes.size() > kQuickHighlight) {
        CI3DFigure* weaponFrame = shapes[kWeaponHighlight];
        weaponFrame->visible = member != nullptr && At(member->weapons, selected) != nullptr ? 1 : 0;
        // The frame is moved even while hidden: choice 2 centres it on x 250, and -1 puts it at
        // -50, where it is not shown.
        PlaceFrame(*weaponFrame, 100.0f * static_cast<float>(selected) + 50.0f, 50.0f);
        CI3DFigure* quickFrame = shapes[kQuickHighlight];
        quickFrame->visible = member != nullptr && At(member->quickItems, highlightedQuickItem) != nullptr ? 1 : 0;
        PlaceFrame(*quickFrame, 750.0f - 100.0f * static_cast<float>(highlightedQuickItem), 50.0f);
    }
    // Cells and highlights are drawn first, and without a member they are all that appears.
    CCampPanel::Draw(renderer);
    if (member == nullptr)
        return 1;
    CInventoryScreen& screen = GetOwner();
    for (int32_t i = 0; i < 4; ++i) {
        screen.DrawItem(renderer, {At(member->weapons, i), 50.0f + 100.0f * static_cast<float>(i), 50.0f, kItemLayer,
                                  100.0f, GetPanelKind()});
        screen.DrawItem(renderer, {At(member->quickItems, i), 750.0f - 100.0f * static_cast<float>(i), 50.0f,
                                  kItemLayer, 100.0f, GetPanelKind()});
    }
    if (!withBody)
        return 1;
    CDXDirect3DDevice* device = renderer.GetDevice();
    CInterface3D* root = GetInterface();
    // Armour pictures show only inside their boxes on the body.
    if (device != nullptr && root != nullptr) {
        // Figures still in the batch have to be drawn before the depth values change, or they
        // would be tested against the mask.
        device->FlushBatch();
        const CInterface3D::SRect everywhere{0, 0, 800, 600};
        // Depth 0 across the screen blocks what is drawn next; setting the 70 by 70 boxes back to
        // 1 opens just those places for the armour.
        unit_model_view::ClearDepth(*device, *root, std::span(&everywhere, 1), 0.0f);
        std::array<CInterface3D::SRect, kArmorPlaces> boxes{};
        for (size_t i = 0; i < boxes.size(); ++i)
            boxes[i] = {kArmorCentres[i][0] - kArmorBoxHalf, kArmorCentres[i][1] - kArmorBoxHalf,
                        kArmorCentres[i][0] + kArmorBoxHalf, kArmorCentres[i][1] + kArmorBoxHalf};
        unit_model_view::ClearDepth(*device, *root, boxes, 1.0f);
    }
    for (int32_t position = 0; position < kArmorPlaces; ++position)
        screen.DrawItem(renderer, {WornArmorAt(*member, position), static_cast<float>(kArmorCentres[position][0]),
                                  static_cast<float>(kArmorCentres[position][1]), kArmorLayer, 100.0f,
                                  GetPanelKind()});
    if (device != nullptr && root != nullptr) {
        // The armour must leave the batch while the mask still stands, otherwise it would be drawn
        // unclipped after the reset. Depth 1 everywhere then lets later drawing through again.
        device->FlushBatch();
        const CInterface3D::SRect everywhere{0, 0, 800, 600};
        unit_model_view::ClearDepth(*device, *root, std::span(&everywhere, 1), 1.0f);
    }
    return 1;
}
