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
#include "ui/I3DFigure.h"
#include "ui/ItemIcons.h"

#include <algorithm>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The scale that makes a figure of base 100 fill a cell of size s at depth z.
constexpr float kCellScale = kInterfaceTanHalfFov * 0.0009375f;
// The still picture is fitted to its own extent instead.
constexpr float kStillScale = kInterfaceTanHalfFov * 0.00125f;
constexpr float kGreyLevel = 0.5f;

platform::CClock& RealClock() {
    static platform::CRealClock real;
    return real;
}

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

CInventoryScreen::CInventoryScreen(CInterface3D& root, CWorldClient& world) : CInterfaceScreen(root, world) {}

CInventoryScreen::~CInventoryScreen() {
    ClearCaches();
}

void CInventoryScreen::OnClose() {
    hoveredItem = nullptr;
    ClearCaches();
}

uint32_t CInventoryScreen::Now() const {
    return clock != nullptr ? clock->Now() : RealClock().Now();
}

CI3DFigure* CInventoryScreen::GetCachedFigure(const std::string& name) {
    const uint32_t now = Now();
    if (auto found = figureCache.find(name); found != figureCache.end()) {
        found->second.lastUse = now;
        return found->second.object;
    }
    CI3DFigure* figure = GetItemFigure(GetResources(), name);
    if (figure == nullptr)
        return nullptr;
    figureCache.emplace(name, SCacheEntry<CI3DFigure>{figure, now});
    return figure;
}

CTexture* CInventoryScreen::GetCachedIconTexture(const std::string& name) {
    const uint32_t now = Now();
    if (auto found = textureCache.find(name); found != textureCache.end()) {
        found->second.lastUse = now;
        return found->second.object;
    }
    CTexture* texture = LoadIconTexture(GetResources(), name);
    if (texture == nullptr)
        return nullptr;
    textureCache.emplace(name, SCacheEntry<CTexture>{texture, now});
    return texture;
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
    const size_t limit = lowTextureMemory ? kCacheLimitLowMemory : kCacheLimit;
    Trim(figureCache, limit);
    Trim(textureCache, limit);
}

void CInventoryScreen::ClearCaches() {
    Clear(figureCache);
    Clear(textureCache);
}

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

    figure->SetTexture(texture);
    figure->SetMaterial(GetFigureMaterial());
    figure->SetScreenPosition(cell.x, cell.y, cell.z);
    figure->SetScale(cell.size * kCellScale * cell.z);
    CItemIconState& state = CItemIconState::Of(*item);

    float level = 1.0f;
    const bool flat = LiesFlat(item);
    if (cell.panelKind == static_cast<int32_t>(EPanelKind::InfoPanel)) {
        level = kGreyLevel;
        figure->localOrientation = CQuaternion::FromAxisAngle(flat ? kAxisZ : kAxisX, kPi);
        // Centred in the cell by the figure's own extent.
        const CVector3 extent{figure->headerBoxMax.x - figure->headerBoxMin.x,
                              figure->headerBoxMax.y - figure->headerBoxMin.y, 0.0f};
        const float largest = std::max(extent.x, extent.y);
        const float fit = largest > 0.0f ? largest : 1.0f;
        figure->SetScreenPosition(cell.x - figure->headerCentre.x * cell.size * 0.5f,
                                  cell.y + figure->headerCentre.y * cell.size * 0.5f, cell.z);
        figure->SetScale(cell.size * kStillScale * cell.z / fit);
    } else {
        const float seconds = static_cast<float>(renderer.GetFrameTime()) / 1000.0f;
        int32_t school = -1;
        const int32_t itemKind = item->GetKind();
        if (const CSpell* spell = item->GetSpell();
            spell != nullptr && (itemKind == itemkind::kWeapon || itemKind == itemkind::kArmor))
            if (const auto* prototype = spell->GetPrototype())
                school = prototype->school;
        state.AdvanceGlow(school, seconds);
        state.AdvanceSwing(item == hoveredItem, seconds);

        const CQuaternion halfTurnX = CQuaternion::FromAxisAngle(kAxisX, kPi);
        if (flat)
            figure->localOrientation = CQuaternion::FromAxisAngle(kAxisZ, kPi);
        else if (itemKind == itemkind::kWeapon)
            figure->localOrientation = Compose(halfTurnX, CQuaternion::FromAxisAngle(kAxisXY, state.swingAngle));
        else if (IsInstructionItem(item))
            figure->localOrientation = halfTurnX;
        else
            figure->localOrientation = Compose(halfTurnX, CQuaternion::FromAxisAngle(kAxisY, state.swingAngle));
    }
    std::fill(std::begin(figure->colour), std::end(figure->colour), level);
    figure->Draw(renderer);
}

CItem* CInventoryScreen::MoveItem(CItem* item, CParty& target, CParty& source, int32_t capacity, bool stackAllowed,
                                  bool mark) {
    return MoveItemBetween(item, target, source, capacity, stackAllowed,
                           GetInterface() != nullptr && GetInterface()->IsShiftDown(), mark);
}

CItem* CInventoryScreen::MoveAllItems(CParty& target, CParty& source) {
    return MoveAllItemsBetween(target, source);
}
