/*
 * Runs a sliding panel on the battle screen that shows one unit's portrait, health, body parts,
 * characteristics or active effects, one page at a time. Create builds figures, hot spots and a
 * text surface once; later code finds them by index, so the order in which they are added is part
 * of the contract. The caller hands in a current unit and a hovered unit, and the hovered one wins
 * while it is set. Update moves the slide and the parts that travel with it, and Draw then
 * rebuilds the text and figure visibility from scratch each frame before the base window paints
 * them. Mouse releases change only the page or the slide direction, which the next Update and Draw
 * pick up.
 */
#include "screens/BattleUnitInfo.h"

#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "items/SpellDatabase.h"
#include "models/Figure.h"
#include "platform/GraphicsDevice.h"
#include "platform/TextContext.h"
#include "render/DXDirect3DDevice.h"
#include "render/Visualizator3D.h"
#include "rules/HitRecord.h"
#include "rules/UnitDatabase.h"
#include "screens/BattleScreen.h"
#include "screens/UnitModelView.h"
#include "server/session/Game.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"
#include "ui/InfoPanel.h"
#include "ui/Interface3D_Data.h"
#include "world/Unit.h"
#include "world/UnitSpecific.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

namespace tf = platform::textformat;

constexpr float kPi = std::numbers::pi_v<float>;
// Text colours carry red in the lowest byte, as kRed shows, so this one is red E4, green D7, blue
// A7. The portrait colours below have alpha in the top byte instead.
constexpr uint32_t kBodyColour = 0xA7D7E4;
constexpr uint32_t kRed = 0x0000FF;
// Hot spot numbers follow the order of the AddHotSpot calls in Create: 0 is the toggle, 1 to 4 are
// the page buttons and 5 covers the whole panel.
constexpr int32_t kHotSpotToggle = 0;
constexpr int32_t kHotSpotPanel = 5;
// The key actions of the four page buttons.
constexpr int32_t kFirstInfoAction = 46;
constexpr int32_t kLineHeight = 15;
// The unit's model: how far in front of the camera it stands, how far its
// origin sits below the height of its record, and its fixed colours (full on
// the condition page, dimmed behind the other pages).
constexpr float kPortraitDepth = 9.0f;
constexpr float kPortraitDrop = 1.0835429f;
constexpr uint32_t kPortraitColour = 0xFFFFFFFFu;
constexpr uint32_t kDimPortraitColour = 0xFF808080u;
constexpr uint32_t kPortraitSpecular = 0xFF000000u;

struct SPlace {
    float x, y;
};
// Body part places, by body part number.
constexpr SPlace kPartPlaces[CBattleUnitInfo::kBodyParts] = {{50, 35}, {50, 105}, {95, 70},
                                                             {5, 70},  {95, 140}, {5, 140}};
// The icon cells of the spell texture.
constexpr SPlace kCells[CBattleUnitInfo::kIconCells] = {{0, 128}, {0, 192}, {64, 0}, {64, 64}, {64, 128}, {64, 192}};

// Replaces the first "%d" of a text by the number; any other conversion in
// the text stays as it is written.
std::string WithNumber(std::string text, int32_t n) {
    const size_t at = text.find("%d");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(n));
    return text;
}

// Cuts a bar at the fraction r of its length, the texture column with it.
void CutBar(CI3DFigure* bar, float r, float left, float length) {
    // Corners 2 and 3 and their texture coordinates are written below, so a mesh without its own
    // copies of these is left alone.
    if (bar == nullptr || bar->ownPositions.GetSize() < 1 || bar->ownTexCoords.GetSize() < 4)
        return;
    // The mesh spans -w..w around the figure's origin; the left edge stays,
    // the right corners move to r of the length.
    SPositionBlock& block = bar->ownPositions[0];
    // The half width comes from corner 0, which is not changed here, so cutting the same bar again
    // every frame does not add up. With r = 0.25 the right edge lands at -w + 0.5w = -0.5w.
    const float w = -block.x[0];
    block.x[2] = -w + 2.0f * w * r;
    block.x[3] = -w + 2.0f * w * r;
    // The texture is cut at the same fraction so that the picture is cropped and not squeezed. For
    // left 64, length 100 and r 0.25 this is texel 89 of 256, plus half a texel.
    const float u = (left + length * r) / 256.0f + 1.0f / 512.0f;
    bar->ownTexCoords[2].u = u;
    bar->ownTexCoords[3].u = u;
}

} // namespace

CBattleUnitInfo::CBattleUnitInfo(CInterface3D& root, CBattleScreen& battleScreen)
    : CInterfaceWindow(root, battleScreen.GetResources()), owner(battleScreen) {
    // -1 marks a cell that holds no picture yet.
    iconCells.fill(-1);
}

CBattleUnitInfo::~CBattleUnitInfo() = default;

CI3DFigure* CBattleUnitInfo::Figure(int32_t index) const {
    // Callers use the null result to skip a figure that does not exist, so a panel that has not
    // been created yet can be asked for any index.
    if (index < 0 || static_cast<size_t>(index) >= GetFigures().size())
        return nullptr;
    return GetFigures()[static_cast<size_t>(index)];
}

// Can be called again: the old figures, hot spots and surfaces are dropped first, which keeps the
// indexes starting at 0. It also forgets both units, so they have to be set after this call, not
// before.
void CBattleUnitInfo::Create(int32_t startPage, bool hidden) {
    slide.Start(kSlideDistance, hidden);
    SetRect({0, 0, 185, 225});

    RemoveAllFigures();
    RemoveAllHotSpots();
    RemoveAllSurfaces();
    AddHotSpot().SetRect(0, 0, 20, 30);
    // The last argument is the key action, 0 for the toggle; the page buttons below get 46 to 49.
    GetHotSpot(0).SetTooltip(10100, 1, 0);
    for (int32_t i = 0; i < kPages; ++i) {
        CHotSpot& spot = AddHotSpot();
        spot.SetRect(0, 100 + 30 * i, 20, 130 + 30 * i);
        spot.SetTooltip(10101 + i, 1, kFirstInfoAction + i);
    }
    // This spot overlaps all the others and has no click action. It makes the mouse handlers claim
    // the pointer anywhere over the panel.
    AddHotSpot().SetRect(0, 0, 185, 225);
    MakeFigures();
    // The surface covers the same area as the background quad. It must exist before PlaceFigures,
    // which moves it along with the slide.
    textSurface = AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, 20, 0, 180, 220,
                                                           CI3DSurface::kTransparent | CI3DSurface::kActive, true));

    // An out of range page is pulled to the nearest one, so 7 opens page 3 and -1 opens page 0.
    page = std::clamp(startPage, 0, kPages - 1);
    SetPageButtons();
    PlaceFigures();

    hoveredUnit = nullptr;
    currentUnit = nullptr;
    CTextManager* texts = GetResources().GetTexts();
    for (size_t i = 0; i < labels.size(); ++i) {
        // A label is emptied first so that a missing text manager does not leave one from an
        // earlier call. Part names go through Text instead, which falls back to the key.
        labels[i].clear();
        if (texts != nullptr)
            texts->GetString("infounit_" + std::to_string(i), labels[i]);
    }
    const char* partKeys[] = {"hl_skull", "hl_torso", "hl_leg", "hl_arm"};
    for (size_t i = 0; i < partNames.size(); ++i)
        partNames[i] = Text(partKeys[i]);
    iconCells.fill(-1);
}

// Adds the figures in exactly the order of the index constants: background, strip, arrow, page
// buttons, frame, ruler, effects marker, health and mana bars, part bars, effect icons. A figure
// inserted or removed here shifts all later indexes, and the constants must change with it.
void CBattleUnitInfo::MakeFigures() {
    CTexture* hud = owner.GetHudTexture();
    // Takes a depth pair, the screen corners and the texel corners. Untextured quads pass zero
    // texels and take their look from constantDiffuse, which is why they get the constant colour
    // flag.
    const auto quad = [this, hud](float depth, float base, float x1, float y1, float x2, float y2, float l, float t,
                                  float r, float b, bool textured) {
        CI3DFigure* figure = AddFigure(nullptr);
        if (figure == nullptr)
            return;
        figure->SetQuad(depth, base, x1, y1, x2, y2, l, t, r, b);
        figure->SetTexture(textured ? hud : nullptr);
        if (!textured)
            figure->flags |= CFigure::FlagConstantColours;
    };
    quad(60.0f, 100.0f, 20, 0, 180, 220, 0, 0, 0, 0, false);
    // Black with alpha 0x50, about 31 percent, so the battle stays visible behind the page. The
    // button strip is denser, at 0xB4 or about 71 percent.
    if (CI3DFigure* background = Figure(kBackground))
        background->constantDiffuse = 0x50000000u;
    quad(20.0f, 100.0f, 0, 0, 20, 220, 0, 0, 0, 0, false);
    if (CI3DFigure* strip = Figure(kButtonStrip))
        strip->constantDiffuse = 0xB4000000u;

    CI3DFigure* arrow = AddFigure("in25arrow");
    // An empty figure takes the arrow's slot when the named model can't be added, so that the page
    // buttons keep their indexes.
    if (arrow == nullptr)
        arrow = AddFigure(nullptr);
    if (arrow != nullptr) {
        arrow->SetTexture(hud);
        arrow->SetScale(0.8f);
        // The offsets are 57 and 36 texels of a 256 texel texture.
        arrow->textureOffsetU = 0.22265625f;
        arrow->textureOffsetV = 0.140625f;
    }

    const float buttonTexels[kPages][4] = {{47, 62, 67, 92}, {69, 62, 89, 92}, {3, 94, 23, 124}, {233, 112, 253, 142}};
    for (int32_t i = 0; i < kPages; ++i) {
        const auto top = static_cast<float>(100 + 30 * i);
        const float* t = buttonTexels[i];
        quad(10.0f, 80.0f, 0, top, 20, top + 30, t[0], t[1], t[2], t[3], true);
    }
    if (CI3DFigure* frame = AddFigure(nullptr)) {
        frame->SetFrame(10.0f, 80.0f, -5, -5, 185, 225, 5, 4, 55, 90, 60);
        frame->SetTexture(hud);
    }
    if (CI3DFigure* ruler = AddFigure(nullptr)) {
        ruler->SetGrid(4.0f, 207.65213f, 20, 0, 25, 220, 85, 2, 90, 42, 1, 20);
        ruler->SetTexture(hud);
    }
    quad(4.0f, 100.0f, 164, 204, 180, 220, 211, 2, 227, 18, true);
    // Each bar is followed by its backing, which is 5 wider at both ends. The bar has the smaller
    // depth, 4 against 5.
    quad(4.0f, 100.0f, 40, 190, 140, 195, 64, 154, 164, 159, true);
    quad(5.0f, 100.0f, 35, 190, 145, 195, 59, 147, 169, 152, true);
    quad(4.0f, 100.0f, 40, 205, 140, 210, 64, 161, 164, 166, true);
    quad(5.0f, 100.0f, 35, 205, 145, 210, 59, 147, 169, 152, true);
    // Two figures per part, bar then backing, so part i has its bar at kFirstPartBar + 2 * i and
    // its backing one later.
    for (const SPlace& place : kPartPlaces) {
        quad(4.0f, 50.0f, place.x + 25, place.y + 15, place.x + 75, place.y + 20, 64, 126, 114, 131, true);
        quad(5.0f, 50.0f, place.x + 20, place.y + 15, place.x + 80, place.y + 20, 59, 119, 119, 124, true);
    }
    CTexture* spells = owner.GetSpellTexture();
    for (int32_t k = 0; k < kIconCells; ++k) {
        const auto top = static_cast<float>(38 + 30 * k);
        // Icon rows are 30 apart, the height of the two text lines that DrawEffects writes per
        // effect. The quad gets the HUD texture at first, and the spell texture replaces it just
        // below.
        quad(5.0f, 30.0f, 28, top, 52, top + 24, 0, 0, 64, 64, true);
        if (CI3DFigure* icon = Figure(kFirstEffectIcon + k))
            icon->SetTexture(spells);
    }
    // These three start hidden because Draw decides about them each frame: the background is
    // painted by hand, the other two belong to single pages.
    for (int32_t index :
         {static_cast<int32_t>(kBackground), static_cast<int32_t>(kSizeRuler), static_cast<int32_t>(kMoreEffects)})
        if (CI3DFigure* figure = Figure(index))
            figure->visible = 0;
}

void CBattleUnitInfo::SetFigurePlace(int32_t index, float x, float y) {
    if (CI3DFigure* figure = Figure(index))
        figure->SetScreenPosition(x, y, figure->GetScreenPosition().z);
}

// Puts all sliding parts at their rest place minus the slide offset. The numbers are the centres
// of the rectangles given in MakeFigures, for example (40 + 140) / 2 = 90 for the health bar, so a
// rectangle changed there needs its centre changed here. The ruler is placed by Draw and the arrow
// by Advance.
void CBattleUnitInfo::PlaceFigures() {
    const auto p = static_cast<float>(slide.offset);
    SetFigurePlace(kBackground, 100 - p, 110);
    SetFigurePlace(kButtonStrip, 10 - p, 110);
    for (int32_t i = 0; i < kPages; ++i)
        SetFigurePlace(kFirstPageButton + i, 10 - p, static_cast<float>(115 + 30 * i));
    SetFigurePlace(kFrame, 90 - p, 110);
    SetFigurePlace(kMoreEffects, 172 - p, 212);
    SetFigurePlace(kHealthBar, 90 - p, 192.5f);
    SetFigurePlace(kHealthBack, 90 - p, 192.5f);
    SetFigurePlace(kManaBar, 90 - p, 207.5f);
    SetFigurePlace(kManaBack, 90 - p, 207.5f);
    for (int32_t i = 0; i < kBodyParts; ++i) {
        SetFigurePlace(kFirstPartBar + 2 * i, kPartPlaces[i].x + 50 - p, kPartPlaces[i].y + 17.5f);
        SetFigurePlace(kFirstPartBar + 2 * i + 1, kPartPlaces[i].x + 50 - p, kPartPlaces[i].y + 17.5f);
    }
    for (int32_t k = 0; k < kIconCells; ++k)
        SetFigurePlace(kFirstEffectIcon + k, 40 - p, static_cast<float>(50 + 30 * k));
    if (textSurface != nullptr)
        textSurface->MoveTo(20 - slide.offset, 0);
    // The toggle stays where it is; the page buttons and the panel move.
    for (size_t i = 1; i < GetHotSpotCount() && i <= static_cast<size_t>(kHotSpotPanel); ++i)
        GetHotSpot(i).SetOffset(-slide.offset, 0);
}

void CBattleUnitInfo::SetPageButtons() {
    for (int32_t i = 0; i < kPages; ++i)
        if (CI3DFigure* button = Figure(kFirstPageButton + i)) {
            // The button of the open page keeps full brightness and the others are halved. This
            // has to run after each change of page, as nothing else refreshes the colours.
            const float c = i == page ? 1.0f : 0.5f;
            button->colour[0] = button->colour[1] = button->colour[2] = c;
        }
}

void CBattleUnitInfo::Slide(float direction) {
    slide.SetDirection(direction);
}

// Keeps the pointer and copies the name; height and size are read from the prototype once, here.
// Without a prototype the height is 0 and the size 1, and a size that is not positive also becomes
// 1 because it is later used as a scale.
void CBattleUnitInfo::SetCurrentUnit(CUnit* unit, const std::string& name) {
    currentUnit = unit;
    currentName = name;
    const SUnitPrototype* prototype = unit != nullptr ? unit->GetPrototype() : nullptr;
    currentHeight = prototype != nullptr ? prototype->size : 0.0f;
    currentSize = prototype != nullptr && prototype->screenSize > 0.0f ? prototype->screenSize : 1.0f;
}

// Pass null to fall back to the current unit. Advance calls into this unit on every update, so the
// pointer must be cleared before the unit is destroyed.
void CBattleUnitInfo::SetHoveredUnit(CUnit* unit, const std::string& name) {
    hoveredUnit = unit;
    hoveredName = name;
    const SUnitPrototype* prototype = unit != nullptr ? unit->GetPrototype() : nullptr;
    hoveredHeight = prototype != nullptr ? prototype->size : 0.0f;
    hoveredSize = prototype != nullptr && prototype->screenSize > 0.0f ? prototype->screenSize : 1.0f;
}

void CBattleUnitInfo::Update() {
    // Frame time is in milliseconds, while the slide steps in seconds.
    Advance(static_cast<float>(GetVisualizator().GetFrameTime()) / 1000.0f);
}

void CBattleUnitInfo::Advance(float seconds) {
    // Figures are moved only when the slide reports a step, so a panel at rest costs nothing here.
    if (slide.Step(seconds)) {
        PlaceFigures();
        if (CI3DFigure* arrow = Figure(kToggleArrow)) {
            const bool shown = !slide.IsHidden();
            arrow->SetScreenPosition(shown ? -50.0f : 87.0f, 20.0f, arrow->GetScreenPosition().z);
            // The arrow turns a quarter one way when the panel is out and a quarter the other way
            // when it is hidden.
            arrow->localOrientation = CQuaternion::FromAxisAngle({0, 0, 1}, shown ? kPi / 2.0f : -kPi / 2.0f);
        }
    }
    // Death ends the hover, so Draw returns to the current unit without waiting for the caller.
    if (hoveredUnit != nullptr && hoveredUnit->IsDead() != 0)
        hoveredUnit = nullptr;
    SInterfaceSavedState& saved = interfaceRoot->GetSavedState();
    // Slide state and page are written on every update, so the saved state follows the panel
    // without a separate save call.
    saved.byte1 = slide.IsHidden() ? 1 : 0;
    saved.value1 = page;
}

std::string CBattleUnitInfo::Text(const std::string& textKey) const {
    std::string text;
    CTextManager* texts = GetResources().GetTexts();
    // The key itself is returned when no text is found, so a missing entry shows up on screen as
    // its key.
    if (texts == nullptr || !texts->GetString(textKey, text))
        return textKey;
    return text;
}

// The difference is limited to 25 either way: 30 reads as 25 more, -3 as 3 less, and 0 counts as
// more. The "%d" belongs to the text key; if the lookup falls back to the key, the number still
// has a place to go.
std::string CBattleUnitInfo::ConsiderText(int32_t levelDifference) const {
    const int32_t d = std::clamp(levelDifference, -25, 25);
    return d >= 0 ? WithNumber(Text("consider_more%d"), d) : WithNumber(Text("consider_less%d"), -d);
}

void CBattleUnitInfo::WriteLine(const std::string& text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                uint32_t colour, uint32_t format) {
    // The line is recorded even when there is no surface to draw it on.
    drawnLines.push_back(text);
    if (textSurface != nullptr)
        textSurface->DrawText(text, {left, top, right, bottom}, 0, colour, format, true);
}

int CBattleUnitInfo::Draw(CVisualizator3D& renderer) {
    if (CI3DFigure* ruler = Figure(kSizeRuler))
        ruler->visible = 0;
    if (CI3DFigure* more = Figure(kMoreEffects))
        more->visible = 0;
    // The background goes first, by itself, so that the portrait lands on top of it. It is hidden
    // again afterwards because the base Draw at the end would otherwise paint it over the
    // portrait.
    if (CI3DFigure* background = Figure(kBackground)) {
        background->visible = 1;
        background->Draw(renderer);
        background->visible = 0;
    }

    CUnit* shown = nullptr;
    const std::string* name = nullptr;
    float size = 1.0f;
    // No unit is chosen once the slide fraction reaches 1, which skips the portrait and all text.
    if (slide.fraction < 1.0f) {
        shown = hoveredUnit != nullptr ? hoveredUnit : currentUnit;
        name = hoveredUnit != nullptr ? &hoveredName : &currentName;
        size = hoveredUnit != nullptr && hoveredUnit != currentUnit ? hoveredSize : currentSize;
    }
    // The prototype's size is multiplied by the unit's own ratio, so two units of one model can be
    // framed differently.
    const float scale = shown != nullptr ? size * shown->GetSizeSpeedRatio() : 1.0f;

    // Everything from the health bar on is switched off, and the page functions switch on what
    // they need. Without this, bars and icons of the previous page or unit would stay.
    for (int32_t i = kHealthBar; i < kFigureCount; ++i)
        if (CI3DFigure* figure = Figure(i))
            figure->visible = 0;
    drawnLines.clear();
    if (textSurface != nullptr)
        textSurface->Clear();

    // A unit without figures gets neither name nor page; only the empty panel is drawn.
    if (shown != nullptr && shown->figures.GetSize() > 0) {
        // Units in the battle screen's own list reveal more, such as mana bars, while the others
        // get comparison lines instead.
        const bool listed = owner.FindListUnit(shown) >= 0;
        // Page 2 is filled with text and goes without the portrait.
        if (page != 2) {
            const float height = hoveredUnit != nullptr ? hoveredHeight : currentHeight;
            DrawPortrait(renderer, *shown, height, scale, page == 0 ? kPortraitColour : kDimPortraitColour);
        }
        if (textSurface != nullptr)
            textSurface->DrawWrappedText(*name, {5, 5, 155, 20}, 1, 2, kBodyColour, tf::kCenter, true);
        // The name is drawn with wrapping and so bypasses WriteLine; it is added to the record by
        // hand.
        drawnLines.push_back(*name);
        switch (page) {
        case 0:
            DrawBars(*shown, listed);
            if (CI3DFigure* ruler = Figure(kSizeRuler)) {
                // The ruler shrinks as the unit's scale grows, to match the portrait. At s = 15 it
                // has its full 220 length and y is 0; at s = 30 it is 110 long and y is 110, so
                // the sum stays 220.
                const float s = scale > 0.0f ? scale : 1.0f;
                ruler->SetScaleY(ruler->GetScale() * 15.0f / s);
                ruler->SetScreenPosition(20.0f - static_cast<float>(slide.offset), 220.0f - 220.0f * 15.0f / s,
                                         ruler->GetScreenPosition().z);
                ruler->visible = 1;
            }
            break;
        case 1:
            DrawBodyParts(*shown);
            DrawBars(*shown, listed);
            break;
        case 2:
            DrawCharacteristics(*shown, listed);
            break;
        case 3:
            DrawEffects(*shown);
            break;
        default:
            break;
        }
    }
    return CInterfaceWindow::Draw(renderer);
}

void CBattleUnitInfo::DrawPortrait(CVisualizator3D& renderer, CUnit& unit, float height, float scale,
                                   uint32_t diffuse) {
    CDXDirect3DDevice* device = renderer.GetDevice();
    if (device == nullptr || interfaceRoot == nullptr)
        return;
    // Queued geometry has to go out before the depth buffer is altered, or it would be tested
    // against the blocked areas.
    device->FlushBatch();
    device->FlushSecondBatch();
    // The depth buffer shuts the screen round the panel: right of the
    // portrait, left of it and below it.
    const int32_t p = slide.offset;
    const std::array<CInterface3D::SRect, 3> around{{
        {180 - p, 0, 400 - p, 220},
        {0, 0, 20 - p, 220},
        {0, 220, 400 - p, 300},
    }};
    unit_model_view::ClearDepth(*device, *interfaceRoot, around, 0.0f);

    // A model drawn 1/s of its size about a point P looks the same as the
    // model at full size about s P: the interface's camera sits at the
    // origin, so the unit is moved out rather than scaled down.
    const float s = scale > 0.0f ? scale : 1.0f;
    const float x = static_cast<float>(100 - p);
    // The horizontal place is turned from panel units to a -1 based screen range and then to view
    // space at the portrait's depth. Everything is multiplied by s, so the height works out as
    // height - kPortraitDrop * s: with s = 2 and height 3 it is about 0.83 at depth 18.
    const CVector3 position{(x * kVirtualUnit - 1.0f) * kInterfaceTanHalfFov * kPortraitDepth * s,
                            (height / s - kPortraitDrop) * s, kPortraitDepth * s};
    constexpr float quarter = kPi * 0.5f;
    CQuaternion lean;
    // As angles, the lean combines 4.5 degrees about z with 103.5 degrees about x, and the turn
    // below adds 36 degrees about z.
    CQuaternion::Multiply(lean, CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 0.05f * quarter),
                          CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, 1.15f * quarter));
    CQuaternion orientation;
    CQuaternion::Multiply(orientation, lean, CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 0.4f * quarter));

    // Fixed colours instead of the zone's lights, kept per figure: the
    // figures may be shared with other units of the model.
    struct SKept {
        CFigure* figure;
        uint32_t flags;
        uint32_t diffuse;
        uint32_t specular;
    };
    std::vector<SKept> kept;
    for (int32_t i = 0; i < unit.figures.GetSize(); ++i) {
        CFigure* figure = unit.figures[i];
        if (figure == nullptr)
            continue;
        // The old values must be noted before the three writes below, since they are put back from
        // here after drawing.
        kept.push_back({figure, figure->flags, figure->constantDiffuse, figure->constantSpecular});
        figure->flags |= CFigure::FlagConstantColours;
        figure->constantDiffuse = diffuse;
        figure->constantSpecular = kPortraitSpecular;
    }
    platform::CGraphicsDevice& gfx = device->GetDevice();
    uint32_t keptMipFilter = 0;
    // The filter of stage 0 is device state, so it is read first and restored right after the
    // model is drawn.
    gfx.GetTextureStageState(0, platform::TSS_MIPFILTER, keptMipFilter);
    gfx.SetTextureStageState(0, platform::TSS_MIPFILTER, platform::kMipFilterNone);
    // The world's client tick already animated the unit to the client's time.
    unit_model_view::DrawPosed(renderer, unit, position, orientation, std::nullopt);
    gfx.SetTextureStageState(0, platform::TSS_MIPFILTER, keptMipFilter);
    for (const SKept& figure : kept) {
        figure.figure->flags = figure.flags;
        figure.figure->constantDiffuse = figure.diffuse;
        figure.figure->constantSpecular = figure.specular;
    }
    // Depth 1 is the far end, which opens the blocked areas again for whatever is drawn next.
    unit_model_view::ClearDepth(*device, *interfaceRoot, around, 1.0f);
}

// Health is shown for any unit, mana only for a listed one. The backing appears even when the bar
// itself is empty.
void CBattleUnitInfo::DrawBars(CUnit& unit, bool listed) {
    const CUnitVitalsPacked& vitals = unit.vitals;
    if (CI3DFigure* back = Figure(kHealthBack))
        back->visible = 1;
    if (vitals.maxHealth > 0 && vitals.health > 0) {
        // The fraction is capped at 1, so 150 of 100 gives a full bar and not one that sticks out
        // of its backing. The check above keeps the divisor positive.
        const float r = std::min(static_cast<float>(vitals.health) / static_cast<float>(vitals.maxHealth), 1.0f);
        if (CI3DFigure* bar = Figure(kHealthBar)) {
            // 64 and 100 are the left texel and texel length of this bar in MakeFigures; they must
            // agree or the picture jumps when cut.
            CutBar(bar, r, 64.0f, 100.0f);
            bar->visible = 1;
        }
    }
    WriteLine(std::to_string(std::max<int32_t>(vitals.health, 0)), 130, 185, 160, 200, kBodyColour, tf::kLeft);
    if (!listed)
        return;
    if (CI3DFigure* back = Figure(kManaBack))
        back->visible = 1;
    // Mana is read as unsigned 16 bit here and on the characteristics page, so both show the same
    // number.
    const auto mana = static_cast<uint16_t>(vitals.mana);
    const auto maxMana = static_cast<uint16_t>(vitals.maxMana);
    if (maxMana > 0 && mana > 0) {
        const float r = std::min(static_cast<float>(mana) / static_cast<float>(maxMana), 1.0f);
        if (CI3DFigure* bar = Figure(kManaBar)) {
            CutBar(bar, r, 64.0f, 100.0f);
            bar->visible = 1;
        }
    }
    WriteLine(std::to_string(mana), 130, 200, 160, 215, kBodyColour, tf::kLeft);
}

void CBattleUnitInfo::DrawBodyParts(CUnit& unit) {
    const SUnitModel* model = unit.GetModelRecord();
    for (int32_t i = 0; i < kBodyParts; ++i) {
        // State 0 leaves the part out completely. State 1 gives a red name over an empty backing,
        // and only state 3 can show a filled bar.
        const int32_t state = unit.stats.GetPartState(i);
        if (state == 0)
            continue;
        CI3DFigure* bar = Figure(kFirstPartBar + 2 * i);
        if (CI3DFigure* back = Figure(kFirstPartBar + 2 * i + 1))
            back->visible = 1;
        const int16_t health = unit.stats.GetPartHealth(i);
        const int16_t maxHealth = unit.stats.GetPartMaxHealth(i);
        if (bar != nullptr && state == 3 && maxHealth > 0 && health > 0) {
            const float r = std::min(static_cast<float>(health) / static_cast<float>(maxHealth), 1.0f);
            CutBar(bar, r, 64.0f, 50.0f);
            // Worse health shows a lower row of the bar picture.
            const float rows = r <= 1.0f / 3.0f ? 14.0f : r <= 2.0f / 3.0f ? 7.0f : 0.0f;
            bar->textureOffsetV = -rows / 256.0f;
            bar->visible = 1;
        }
        std::string partName;
        // Without a model record, or with fewer parts than slots, the name stays empty. The four
        // known type names are swapped for translated ones and any other is shown as it is.
        if (model != nullptr && static_cast<size_t>(i) < model->bodyParts.size())
            partName = model->bodyParts[static_cast<size_t>(i)].typeName;
        if (partName == "skull")
            partName = partNames[0];
        else if (partName == "torso")
            partName = partNames[1];
        else if (partName == "leg")
            partName = partNames[2];
        else if (partName == "arm")
            partName = partNames[3];
        const auto x = static_cast<int32_t>(kPartPlaces[i].x);
        const auto y = static_cast<int32_t>(kPartPlaces[i].y);
        WriteLine(partName, x, y, x + 60, y + 15, state == 1 ? kRed : kBodyColour, tf::kCenter);
    }
}

void CBattleUnitInfo::DrawCharacteristics(CUnit& unit, bool listed) {
    // Lines go down in steps of 15 from 35. The longest case is twelve lines for an unlisted unit,
    // ending at 35 + 12 * 15 = 215, inside the 220 high surface; another line would not fit.
    int32_t top = 35;
    const auto line = [this, &top](const std::string& text) {
        WriteLine(text, 5, top, 155, top + 15, kBodyColour, tf::kLeft);
        top += kLineHeight;
    };
    char buffer[512];
    const CUnitVitalsPacked& vitals = unit.vitals;
    std::snprintf(buffer, sizeof buffer, "%s %d/%d", labels[0].c_str(), std::max<int32_t>(vitals.health, 0),
                  vitals.maxHealth);
    line(buffer);
    std::snprintf(buffer, sizeof buffer, "%s %d/%d", labels[1].c_str(), static_cast<uint16_t>(vitals.mana),
                  static_cast<uint16_t>(vitals.maxMana));
    line(buffer);

    const uint8_t movement = unit.stats.bytes[15];
    // Values below 2 add no text; 2 selects "move_1", 3 selects "move_2" and so on.
    const std::string moveText = movement >= 2 ? Text("move_" + std::to_string(movement - 1)) : std::string();
    // A listed unit shows the speed of the posture it is meant to take, any other the fixed
    // posture 3.
    const float speed = listed ? unit.GetDesiredPostureSpeed() : unit.GetPostureSpeed(3);
    std::snprintf(buffer, sizeof buffer, "%s %.1f %s", labels[2].c_str(), static_cast<double>(speed * 7.5f),
                  moveText.c_str());
    line(buffer);

    // Sight depends on the current darkness, so this line can change while the same unit is shown.
    const float sight = unit.stats.GetSightRange(GetResources().GetDarkness());
    std::snprintf(buffer, sizeof buffer, "%s %d%s", labels[6].c_str(), static_cast<int32_t>(std::lround(sight)),
                  labels[13].c_str());
    line(buffer);

    // Without a unit specific the defaults of this object are printed.
    CAttackInfo attack;
    if (CUnitSpecific* specific = unit.GetUnitSpecific())
        specific->GetAttackInfo(attack);
    std::snprintf(buffer, sizeof buffer, "%s %d", labels[3].c_str(), attack.attack);
    line(buffer);
    std::snprintf(buffer, sizeof buffer, "%s %d", labels[4].c_str(), attack.defence);
    line(buffer);
    const std::string damageKind =
        attack.damageKind >= 0 && attack.damageKind < 7 ? Text("dmg_" + std::to_string(attack.damageKind)) : "";
    std::snprintf(buffer, sizeof buffer, "%s %d-%d %s", labels[9].c_str(), static_cast<int32_t>(attack.minDamage),
                  static_cast<int32_t>(attack.maxDamage), damageKind.c_str());
    line(buffer);
    std::snprintf(buffer, sizeof buffer, "%s %d", labels[15].c_str(), unit.stats.bytes[21]);
    line(buffer);

    float protection[7] = {};
    unit.stats.GetArmorSummary(vitals, protection, unit.IsHero(), 1.0f);
    std::array<float, 7> values{};
    std::copy(std::begin(protection), std::end(protection), values.begin());
    const CInfoPanel::SProtectionTexts texts = CInfoPanel::FormatProtection(GetResources().GetTexts(), values, true);
    line(labels[10] + " " + texts.base);

    if (!listed) {
        // An unlisted unit gets the higher protection text and a listed one the lower, each only
        // when it is not empty.
        if (!texts.higher.empty())
            line(labels[11] + " " + texts.higher);
        const SUnitPrototype* prototype = unit.GetPrototype();
        if (prototype != nullptr && !prototype->spells.empty())
            line(labels[5]);
        const std::vector<CUnit*>& units = owner.GetUnitList();
        // The level is compared with the first unit of the list: level 7 against 5 gives 2 more.
        if (!units.empty())
            line(labels[16] + " " + ConsiderText(unit.GetLevel() - units.front()->GetLevel()));
    } else {
        if (!texts.lower.empty())
            line(labels[12] + " " + texts.lower);
        if (GetGame().IsNetworkGame()) {
            std::snprintf(buffer, sizeof buffer, "%s %d", Text("camp_current_exp").c_str(), unit.stats.GetExperience());
            line(buffer);
        }
    }
}

void CBattleUnitInfo::DrawEffects(CUnit& unit) {
    const CSpellDatabase& spells = GetSpellDatabase();
    std::array<bool, kIconCells> used{};
    // One row per icon cell is the limit. Further effects are not listed, and the marker in the
    // corner tells that there are more.
    const size_t count = std::min<size_t>(unit.effects.size(), kIconCells);
    if (unit.effects.size() > kIconCells)
        if (CI3DFigure* more = Figure(kMoreEffects))
            more->visible = 1;
    CTexture* texture = owner.GetSpellTexture();
    int32_t top = 35;
    for (size_t k = 0; k < count; ++k) {
        const SActiveEffect& effect = unit.effects[k];
        const SSpellPrototype* spell = spells.GetPrototype(effect.kind);
        std::string title;
        if (spell != nullptr) {
            CTextManager* texts = GetResources().GetTexts();
            std::string body;
            // Only the first line of the spell's text is used as the title. A body without a line
            // break is taken whole.
            if (texts != nullptr && texts->OpenText("spell " + spell->name) && texts->ReadBody(body, false))
                title = body.substr(0, body.find_first_of("\r\n"));
        }
        WriteLine(title, 40, top, 155, top + 15, kBodyColour, tf::kLeft);
        // Whole number division drops the remainder, so a value of 50 shows as 3.
        WriteLine(std::to_string(effect.value / 15), 40, top + kLineHeight, 155, top + 2 * kLineHeight, kBodyColour,
                  tf::kLeft);
        // The row is counted before the spell check, so an effect without a spell record keeps its
        // place and the icons below stay level with their text.
        top += 2 * kLineHeight;
        if (spell == nullptr)
            continue;
        // A picture already in a cell keeps its cell; others take the first cell this frame leaves free.
        const int32_t picture = spell->pictureNumber;
        // Cells outlive the frame, so a picture is loaded only when it is not in the texture yet.
        // Two effects with the same picture share one cell.
        auto cell = std::find(iconCells.begin(), iconCells.end(), picture);
        if (cell == iconCells.end()) {
            // A free cell may still hold a picture that a later row needs; that row then loads it
            // again elsewhere. One always exists here, since there are no more rows than cells and
            // each row marks at most one.
            const auto free = std::find(used.begin(), used.end(), false);
            if (free == used.end())
                continue;
            cell = iconCells.begin() + (free - used.begin());
            char name[32];
            // The number is padded to four digits, so picture 7 is loaded as "spell0007".
            std::snprintf(name, sizeof name, "spell%04d", picture);
            const SPlace& place = kCells[static_cast<size_t>(cell - iconCells.begin())];
            if (texture != nullptr)
                LoadImageToTexture(texture, name, 64, 64, 64, 64, static_cast<int32_t>(place.x),
                                   static_cast<int32_t>(place.y));
            *cell = picture;
        }
        const auto at = static_cast<size_t>(cell - iconCells.begin());
        used[at] = true;
        // The figure follows the row and the offset follows the cell, so the two may differ. A
        // cell at {64, 0} gives offsets 0.25 and 0.25, the second including the added 64.
        if (CI3DFigure* icon = Figure(kFirstEffectIcon + static_cast<int32_t>(k))) {
            icon->textureOffsetU = kCells[at].x / 256.0f;
            icon->textureOffsetV = (kCells[at].y + 64.0f) / 256.0f;
            icon->visible = 1;
        }
    }
}

void CBattleUnitInfo::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    TakeMouseOnSpot(HotSpotAt(x, y));
}

void CBattleUnitInfo::OnLButtonUp(int32_t /*keys*/, int32_t x, int32_t y) {
    const int32_t spot = ReleaseMouseOnSpot(HotSpotAt(x, y));
    // A negative result means there is no click to act on.
    if (spot < 0)
        return;
    if (spot == kHotSpotToggle) {
        interfaceRoot->PlayInterfaceSound("buttons\\battle\\sling.wav", false);
        slide.Reverse();
    } else if (spot < kHotSpotPanel) {
        interfaceRoot->PlayInterfaceSound("buttons\\battle\\click.wav", false);
        // Spots 1 to 4 map to pages 0 to 3. Spot 5, the panel itself, matches neither branch and
        // does nothing.
        page = spot - 1;
        SetPageButtons();
    }
}

void CBattleUnitInfo::OnMouseMove(int32_t /*keys*/, int32_t x, int32_t y) {
    // Any spot counts, including the one over the whole panel, so movement there is marked as
    // handled. The wheel is claimed in the same way and has no other effect.
    if (HotSpotAt(x, y) >= 0)
        handled = 1;
}

int CBattleUnitInfo::OnMouseWheel(int32_t /*keys*/, int32_t /*delta*/, int32_t x, int32_t y) {
    if (HotSpotAt(x, y) >= 0)
        handled = 1;
    return 0;
}
