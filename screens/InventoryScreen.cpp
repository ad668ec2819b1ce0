/*
 * Draws item pictures, unit portraits and a turning unit preview, and keeps the figures and
 * textures for them in two caches keyed by name. A draw call receives a cell with place, depth,
 * size and panel kind, looks up the shared figure and texture, sets them up afresh and draws them;
 * temporary quads add the glow, the rune glyphs and the refusal mark. The caches own one reference
 * per entry, given back when they are trimmed in CreateSlotsPanel or cleared on closing and
 * destruction. Item moves are passed on to shared functions with the state of the shift key.
 */
#include "screens/InventoryScreen.h"

#include "client/WorldClient.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "models/Figure.h"
#include "platform/Clock.h"
#include "render/Texture.h"
#include "render/Visualizator3D.h"
#include "rules/UnitDatabase.h"
#include "screens/CampSlotsPanel.h"
#include "screens/UnitModelView.h"
#include "ui/I3DFigure.h"
#include "ui/ItemIcons.h"
#include "world/Object3D.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The scale that makes a figure of base 100 fill a cell of size s at depth z.
constexpr float kCellScale = kInterfaceTanHalfFov * 0.0009375f;
// The still picture is fitted to its own extent instead.
constexpr float kStillScale = kInterfaceTanHalfFov * 0.00125f;
constexpr float kGreyLevel = 0.5f;
constexpr float kBase = 100.0f;

// The soft glow behind a lively picture or a face: its half size, its place
// behind the picture and its texels in the screen's third texture.
constexpr float kGlowHalf = 35.0f;
constexpr float kGlowDepthFactor = 1.3f;
constexpr size_t kGlowTexture = 2;
// Rune glyphs: the screen's second texture holds them as an 8 x 8 atlas.
constexpr size_t kRuneTexture = 1;
constexpr float kRuneDepthFactor = 0.9f;
constexpr float kRuneSize = 35.0f;
constexpr float kRuneCell = 32.0f;
constexpr float kRuneSpacing = 550.0f;
// Where the glyph of rune i sits around the picture, clockwise from the top.
constexpr std::array<std::array<float, 2>, 8> kRuneSlots{{
    {0, -1},
    {1, -1},
    {1, 0},
    {1, 1},
    {0, 1},
    {-1, 1},
    {-1, 0},
    {-1, -1},
}};
// The mark over a picture the panel refuses: behind a standing picture,
// in front of a flat one.
constexpr uint32_t kRefusalColour = 0x82804040u;
constexpr float kRefusalDepthFactor = 1.25f;
constexpr float kRefusalFlatDepthFactor = 0.8f;
// Faces lean back with their height on the screen.
constexpr float kPortraitLean = 0.001f;

// The unit preview: six units in front of the camera, a little below its middle.
constexpr float kPreviewDepth = 6.0f;
constexpr float kPreviewHeight = 1.0113066f;
constexpr float kPreviewTilt = 0.15f;
constexpr uint32_t kPreviewRenderState = 18;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
// The body with its slots, and the whole preview area on either half.
constexpr std::array<CInterface3D::SRect, 6> kBodyMask{{
    {290, 100, 510, 500},
    {272, 190, 290, 260},
    {272, 340, 290, 410},
    {510, 190, 528, 210},
    {510, 290, 528, 310},
    {510, 390, 528, 410},
}};
constexpr CInterface3D::SRect kRightPreview{410, 100, 700, 500};
constexpr CInterface3D::SRect kCentrePreview{200, 100, 600, 500};

// Pictures lying flat in the atlas (spells, prototypes, runes) turn about the
// depth axis; the others are modelled upright and turn about x.
bool LiesFlat(const CItem* item) {
    return IsSpellItem(item) || IsPrototypeItem(item) || IsRuneItem(item);
}

const CVector3 kAxisX{1.0f, 0.0f, 0.0f};
const CVector3 kAxisY{0.0f, 1.0f, 0.0f};
const CVector3 kAxisZ{0.0f, 0.0f, 1.0f};
const CVector3 kAxisXY{1.0f, 1.0f, 0.0f};

CQuaternion Compose(const CQuaternion& first, const CQuaternion& second) {
    CQuaternion out;
    CQuaternion::Multiply(out, first, second);
    return out;
}

} // namespace

CInventoryScreen::CInventoryScreen(CInterface3D& root, CWorldClient& world)
    : CInterfaceScreen(root, world), lowTextureMemory(root.IsLowTextureMemory()) {}

// ClearCaches leaves both maps empty, so running it here after OnClose releases nothing a second
// time.
CInventoryScreen::~CInventoryScreen() {
    ClearCaches();
}

void CInventoryScreen::OnClose() {
    hoveredItem = nullptr;
    ClearCaches();
}

CCampSlotsPanel* CInventoryScreen::CreateSlotsPanel() {
    // The panel and the textures are added on the first call only; layout and cache trimming
    // happen on every call.
    if (slotsPanel == nullptr) {
        slotsPanel = &MakeControl<CCampSlotsPanel>(*GetInterface(), GetResources());
        slotsPanel->AttachTexture(TextureAt(0));
        // Rune glyphs and the glow find their textures by position, 1 and 2, so the order in which
        // textures are added to the screen matters.
        AddTexture("modifiers2", 3);
        AddTexture("campslots", 0);
    }
    slotsPanel->Layout();
    TrimCaches();
    return slotsPanel;
}

CTexture* CInventoryScreen::TextureAt(size_t index) const {
    const auto& held = GetTextures();
    // An index past the end gives null, which the glow and glyph code take as a reason to draw
    // nothing.
    return index < held.size() ? held[index] : nullptr;
}

// Adds a figure for a single draw. The callback fills it in and returns whether it is fit to draw;
// it is removed either way, so the callback must not keep the reference.
template <class FBuild> void CInventoryScreen::DrawTemporary(CVisualizator3D& renderer, FBuild&& build) {
    CI3DFigure* figure = AddFigure(nullptr);
    if (figure == nullptr)
        return;
    if (build(*figure))
        figure->Draw(renderer);
    RemoveFigure(figure);
}

void CInventoryScreen::DrawBackingGlow(CVisualizator3D& renderer, const SItemCell& cell) {
    CTexture* glow = TextureAt(kGlowTexture);
    if (glow == nullptr)
        return;
    DrawTemporary(renderer, [&](CI3DFigure& quad) {
        quad.SetTexture(glow);
        // The quad is 70 units wide and high around the cell's centre, and its greater depth puts
        // it behind the picture.
        return quad.SetQuad(cell.z * kGlowDepthFactor, kBase, cell.x - kGlowHalf, cell.y - kGlowHalf,
                            cell.x + kGlowHalf, cell.y + kGlowHalf, 157, 157, 227, 227);
    });
}

uint32_t CInventoryScreen::Now() const {
    return clock != nullptr ? clock->Now() : platform::ProgramClock().Now();
}

// A hit refreshes the time of last use. A miss loads the object and stores it with the reference
// that Trim and Clear later release, so callers borrow the pointer and must not release it.
template <class T, class Load> T* CInventoryScreen::Lookup(Cache<T>& cache, const std::string& name, Load load) {
    const uint32_t now = Now();
    if (auto found = cache.find(name); found != cache.end()) {
        found->second.lastUse = now;
        return found->second.object;
    }
    T* object = load(GetResources(), name);
    // Failures are not remembered, so the load is tried again at the next request.
    if (object == nullptr)
        return nullptr;
    // Nothing is evicted here, so a cache can outgrow its limit until the next TrimCaches, and a
    // figure fetched earlier in the same draw stays valid.
    cache.emplace(name, SCacheEntry<T>{object, now});
    return object;
}

CI3DFigure* CInventoryScreen::GetCachedFigure(const std::string& name) {
    return Lookup(figureCache, name, GetItemFigure);
}

CTexture* CInventoryScreen::GetCachedIconTexture(const std::string& name) {
    return Lookup(textureCache, name, LoadIconTexture);
}

template <class T> void CInventoryScreen::Trim(Cache<T>& cache, size_t limit) {
    while (cache.size() > limit) {
        // Oldest by age against one reading, so a clock that wrapped still orders them.
        const uint32_t reference = std::max_element(cache.begin(), cache.end(), [](const auto& a, const auto& b) {
                                       return a.second.lastUse < b.second.lastUse;
                                   })->second.lastUse;
        auto oldest = std::max_element(cache.begin(), cache.end(), [reference](const auto& a, const auto& b) {
            return reference - a.second.lastUse < reference - b.second.lastUse;
        });
        // The reference has to be given back before the erase, which drops the cache's only
        // pointer to the object.
        oldest->second.object->Release();
        cache.erase(oldest);
    }
}

template <class T> void CInventoryScreen::Clear(Cache<T>& cache) {
    for (auto& [name, entry] : cache)
        entry.object->Release();
    cache.clear();
}

void CInventoryScreen::TrimCaches() {
    // The limit applies to each cache on its own, not to their sum.
    const size_t limit = lowTextureMemory ? kCacheLimitLowMemory : kCacheLimit;
    Trim(figureCache, limit);
    Trim(textureCache, limit);
}

void CInventoryScreen::ClearCaches() {
    Clear(figureCache);
    Clear(textureCache);
}

// Draws one item in its cell: first the glow, then the picture, the rune glyphs and the refusal
// mark. An item without a picture name, or whose figure or texture cannot be had, leaves the cell
// empty.
void CInventoryScreen::DrawItem(CVisualizator3D& renderer, const SItemCell& cell) {
    CItem* item = cell.item;
    if (item == nullptr)
        return;
    const std::string figureName = item->GetPictureName();
    const std::string textureName = item->GetPictureTexture();
    if (figureName.empty() || textureName.empty())
        return;
    CI3DFigure* figure = GetCachedFigure(figureName);
    CTexture* texture = GetCachedIconTexture(textureName);
    if (figure == nullptr || texture == nullptr)
        return;

    // Items with the same picture name share one cached figure, so texture, material, place,
    // scale, orientation and colour are written again for each draw; otherwise the previous item's
    // values would show.
    figure->SetTexture(texture);
    figure->SetMaterial(GetFigureMaterial());
    figure->SetScreenPosition(cell.x, cell.y, cell.z);
    // Scaling with depth cancels the perspective, so a picture has the same size on the screen at
    // depth 6 as at depth 12.
    figure->SetScale(cell.size * kCellScale * cell.z);
    // Glow and swing are kept per item rather than in the shared figure, so two items with one
    // picture move independently.
    CItemIconState& state = CItemIconState::Of(*item);

    float level = 1.0f;
    const bool flat = LiesFlat(item);
    // The info panel shows a motionless picture at half brightness, without backing glow, swing or
    // refusal mark.
    const bool still = cell.panelKind == static_cast<int32_t>(EPanelKind::InfoPanel);
    const CSpell* spell = item->GetSpell();
    if (still) {
        level = kGreyLevel;
        figure->localOrientation = CQuaternion::FromAxisAngle(flat ? kAxisZ : kAxisX, kPi);
        // Centred in the cell by the figure's own extent.
        const CVector3 extent{figure->headerBoxMax.x - figure->headerBoxMin.x,
                              figure->headerBoxMax.y - figure->headerBoxMin.y, 0.0f};
        const float largest = std::max(extent.x, extent.y);
        // A figure with no extent is treated as 1 unit wide, which avoids a division by zero in
        // the scale below.
        const float fit = largest > 0.0f ? largest : 1.0f;
        // Replaces the place set above. With size 100, a centre 0.2 off in x moves the picture 10
        // units to the left.
        figure->SetScreenPosition(cell.x - figure->headerCentre.x * cell.size * 0.5f,
                                  cell.y + figure->headerCentre.y * cell.size * 0.5f, cell.z);
        // Dividing by the longer side makes pictures of different proportions fill the cell
        // equally: an extent of 2 by 3 is divided by 3.
        figure->SetScale(cell.size * kStillScale * cell.z / fit);
    } else {
        const float seconds = static_cast<float>(renderer.GetFrameTime()) / 1000.0f;
        // Stays -1 unless a weapon or armour carries a spell that has a prototype; other spell
        // carriers pass no school to the glow.
        int32_t school = -1;
        const int32_t itemKind = item->GetKind();
        if (spell != nullptr && (itemKind == itemkind::kWeapon || itemKind == itemkind::kArmor))
            if (const auto* prototype = spell->GetPrototype())
                school = prototype->school;
        figure->constantSpecular = state.AdvanceGlow(school, seconds);
        // Both animations are advanced from the draw itself by the frame time, and only the
        // hovered item is reported as hovered.
        state.AdvanceSwing(item == hoveredItem, seconds);

        const CQuaternion halfTurnX = CQuaternion::FromAxisAngle(kAxisX, kPi);
        // Flat pictures and instructions take a fixed orientation and ignore the swing. Weapons
        // swing about the diagonal axis, the remaining items about the vertical one.
        if (flat)
            figure->localOrientation = CQuaternion::FromAxisAngle(kAxisZ, kPi);
        else if (itemKind == itemkind::kWeapon)
            figure->localOrientation = Compose(halfTurnX, CQuaternion::FromAxisAngle(kAxisXY, state.swingAngle));
        else if (IsInstructionItem(item))
            figure->localOrientation = halfTurnX;
        else
            figure->localOrientation = Compose(halfTurnX, CQuaternion::FromAxisAngle(kAxisY, state.swingAngle));
        DrawBackingGlow(renderer, cell);
    }
    std::fill(std::begin(figure->colour), std::end(figure->colour), level);
    CDXDirect3DDevice* device = renderer.GetDevice();
    // An enchanted picture shows its glow through the specular colour, for this draw only.
    if (spell != nullptr && device != nullptr) {
        // Geometry already queued must go out before the state changes, or it would be drawn with
        // specular on as well.
        device->FlushBatch();
        device->GetDevice().SetRenderState(platform::RS_SPECULARENABLE, 1);
    }
    figure->Draw(renderer);
    if (spell != nullptr && device != nullptr) {
        // Flushing before switching off makes sure the picture itself is drawn while specular is
        // still on.
        device->FlushBatch();
        device->GetDevice().SetRenderState(platform::RS_SPECULARENABLE, 0);
    }

    // The glyphs take their place and size from the figure, so this has to follow its final
    // position and scale.
    if (IsSpellItem(item) && spell != nullptr)
        DrawRuneGlyphs(renderer, *figure, *spell, level);

    if (!still && !CanAccept(item, cell.panelKind)) {
        // At cell depth 6 the mark lies at 4.8 for a flat picture and at 7.5 for an upright one,
        // still in front of the glow at 7.8.
        const float depth = cell.z * (flat ? kRefusalFlatDepthFactor : kRefusalDepthFactor);
        DrawTemporary(renderer, [&](CI3DFigure& mark) {
            mark.SetTexture(nullptr);
            // With no texture set, the constant colour alone gives the mark its look.
            mark.constantDiffuse = kRefusalColour;
            mark.flags |= CFigure::FlagConstantColours;
            return mark.SetQuad(depth, kBase, cell.x - kGlowHalf, cell.y - kGlowHalf, cell.x + kGlowHalf,
                                cell.y + kGlowHalf, 0, 0, 256, 256);
        });
    }
}

void CInventoryScreen::DrawRuneGlyphs(CVisualizator3D& renderer, const CI3DFigure& picture, const CSpell& spell,
                                      float level) {
    CTexture* glyphs = TextureAt(kRuneTexture);
    // Runes beyond the eight slots are not drawn.
    const int32_t runes = std::min<int32_t>(spell.GetRuneCount(), static_cast<int32_t>(kRuneSlots.size()));
    if (glyphs == nullptr || runes <= 0)
        return;
    const CVector3 centre = picture.GetScreenPosition();
    // Written as a negation so that a NaN depth is rejected too; the depth is a divisor just
    // below.
    if (!(centre.z > 0.0f))
        return;
    const float scale = picture.GetScale();
    // The glyphs keep the same distance from the picture at every depth.
    const float spacing = std::trunc(scale * kRuneSpacing) / centre.z;
    const float depth = centre.z * kRuneDepthFactor;
    // One quad serves all the glyphs; between draws only its texture offset and its place change.
    CI3DFigure* quad = AddFigure(nullptr);
    if (quad == nullptr)
        return;
    quad->SetTexture(glyphs);
    if (quad->SetQuad(depth, kBase, 0, 0, kRuneSize, kRuneSize, 0, 0, kRuneCell, kRuneCell)) {
        quad->SetScale(scale);
        std::fill(std::begin(quad->colour), std::end(quad->colour), level);
        for (int32_t i = 0; i < runes; ++i) {
            const int32_t rune = spell.runeNumbers[static_cast<size_t>(i)];
            // An unset rune leaves its slot empty. The others keep their places because the slot
            // follows from i, not from the number of glyphs drawn.
            if (rune < 1)
                continue;
            // Rune numbers start at 1, atlas cells at 0. Rune 11 is cell 10, so column 2 and row
            // 1, giving offsets 0.25 and -0.125.
            const int32_t glyph = rune - 1;
            quad->textureOffsetU = static_cast<float>(glyph & 7) / 8.0f;
            quad->textureOffsetV = -static_cast<float>(glyph >> 3) / 8.0f;
            const auto& [dx, dy] = kRuneSlots[static_cast<size_t>(i)];
            quad->SetScreenPosition(centre.x + dx * spacing, centre.y + dy * spacing, depth);
            quad->Draw(renderer);
        }
    }
    // Reached even when the quad could not be built, so the temporary figure does not stay on the
    // screen.
    RemoveFigure(quad);
}

// Builds the resource names of a unit's face from its prototype. For an unknown unit it returns
// false and leaves both strings as they were.
bool CInventoryScreen::GetPortraitNames(const std::string& unitName, std::string& figureName,
                                        std::string& textureName) {
    const CUnitDatabase& units = GetUnitDatabase();
    const SUnitPrototype* prototype = units.FindPrototype(unitName);
    if (prototype == nullptr)
        return false;
    const SUnitModel* model = units.GetModelOf(*prototype);
    // The model record's name is preferred; the name stored in the prototype serves when there is
    // no record.
    const std::string modelName = model != nullptr ? model->name : prototype->modelName;
    const char* gender = modelName == "unhuma" ? "m" : modelName == "unhufe" ? "f" : "";
    // Heads count from 0 in the data and from 1 in the name, so head 0 gives "me1face". The
    // addition is done in 64 bits so it cannot overflow.
    figureName = "infa" + modelName + "me" + std::to_string(static_cast<int64_t>(prototype->headNumber) + 1) + "face";
    // Face numbers are written with at least two digits.
    char face[16];
    // Face 7 of model "unhuma" becomes "facem07"; models other than the two above get no letter.
    // Sixteen characters hold any 32-bit number with its sign and terminator.
    std::snprintf(face, sizeof face, "%02d", prototype->faceNumber);
    textureName = std::string("face") + gender + face;
    return true;
}

void CInventoryScreen::DrawPortrait(CVisualizator3D& renderer, const SItemCell& cell, const std::string& unitName) {
    std::string figureName;
    std::string textureName;
    if (!GetPortraitNames(unitName, figureName, textureName))
        return;
    CI3DFigure* figure = GetCachedFigure(figureName);
    CTexture* texture = GetCachedIconTexture(textureName);
    if (figure == nullptr || texture == nullptr)
        return;
    figure->SetTexture(texture);
    figure->SetMaterial(GetFigureMaterial());
    figure->SetScreenPosition(cell.x, cell.y, cell.z);
    figure->SetScale(cell.size * kCellScale * cell.z);
    std::fill(std::begin(figure->colour), std::end(figure->colour), 1.0f);
    // A face at y 300 stands straight; at y 500 the lean is 0.2 radians, at y 100 it is -0.2.
    figure->localOrientation =
        Compose(CQuaternion::FromAxisAngle(kAxisX, kPi),
                CQuaternion::FromAxisAngle(CVector3{-1.0f, 0.0f, 0.0f}, (cell.y - 300.0f) * kPortraitLean));
    DrawBackingGlow(renderer, cell);
    figure->Draw(renderer);
}

// Draws a unit as a posed model inside a masked area of the screen. The order matters: flush what
// is queued, set up the depth mask, change the render settings, draw, then restore them.
void CInventoryScreen::DrawUnitPreview(CVisualizator3D& renderer, CObject3D* unit, float angle, float x,
                                       bool bodyMask) {
    CDXDirect3DDevice* device = renderer.GetDevice();
    CInterface3D* root = GetInterface();
    if (device == nullptr || root == nullptr)
        return;
    // Both batches must reach the screen before the depth buffer is altered, or queued pictures
    // would be tested against the mask.
    device->FlushBatch();
    device->FlushSecondBatch();

    // Nothing may be drawn anywhere but in the preview area: the depth
    // buffer is closed everywhere, then opened again there.
    const CInterface3D::SRect everywhere{0, 0, 800, 600};
    unit_model_view::ClearDepth(*device, *root, std::span(&everywhere, 1), 0.0f);
    if (bodyMask)
        unit_model_view::ClearDepth(*device, *root, kBodyMask, 1.0f);
    else {
        // Without the body mask, x picks the area: beyond 400 the right one, otherwise the centre
        // one.
        const CInterface3D::SRect preview = x > 400.0f ? kRightPreview : kCentrePreview;
        unit_model_view::ClearDepth(*device, *root, std::span(&preview, 1), 1.0f);
    }

    // The check comes only after the masking, so the depth buffer is prepared the same way with or
    // without a unit.
    if (unit == nullptr)
        return;
    const uint32_t keptColour = renderer.ambientColor;
    renderer.SetAmbientColor(kOpaqueWhite);
    // Converts the screen x into a sideways offset at the preview's depth; the height is fixed.
    const CVector3 position{(x * kVirtualUnit - 1.0f) * kInterfaceTanHalfFov * kPreviewDepth, kPreviewHeight,
                            kPreviewDepth};
    CQuaternion orientation =
        Compose(CQuaternion::FromAxisAngle(kAxisY, angle), CQuaternion::FromAxisAngle(kAxisX, kPi * 0.5f));
    // Only a preview right of the middle gets the extra tilt, 0.15 of a quarter turn or 13.5
    // degrees.
    if (x > 400.0f)
        orientation =
            Compose(orientation, CQuaternion::FromAxisAngle(CVector3{0.0f, 0.0f, -1.0f}, kPreviewTilt * kPi * 0.5f));

    platform::CGraphicsDevice& gfx = device->GetDevice();
    uint32_t keptState = 0;
    // The old value is read first so that it can be put back after the draw; later drawing would
    // otherwise inherit the changed state.
    gfx.GetRenderState(kPreviewRenderState, keptState);
    gfx.SetRenderState(kPreviewRenderState, 1);
    // The pose time runs at 15 per 1024 clock units, so a reading of 2048 gives 30. The division
    // is done in double because a float cannot hold every 32-bit reading exactly.
    unit_model_view::DrawPosed(renderer, *unit, position, orientation,
                               static_cast<float>(static_cast<double>(Now()) / 1024.0 * 15.0));
    gfx.SetRenderState(kPreviewRenderState, keptState);
    renderer.SetAmbientColor(keptColour);
}

CItem* CInventoryScreen::MoveItem(CItem* item, CParty& target, CParty& source, int32_t capacity, bool stackAllowed,
                                  bool mark) {
    // Without an interface, shift counts as not pressed. The result of the shared function is
    // returned unchanged.
    return MoveItemBetween(item, target, source, capacity, stackAllowed,
                           GetInterface() != nullptr && GetInterface()->IsShiftDown(), mark);
}

CItem* CInventoryScreen::MoveAllItems(CParty& target, CParty& source) {
    return MoveAllItemsBetween(target, source);
}
