/*
 * Draws a world object on the client and keeps what that takes: figures grouped by texture slot
 * and then by material, a wounds overlay, and material effects for highlight and pulses.
 * AddFigurePart makes the texture first, then the material group, then files the figure;
 * ReleaseContents gives those references back. Draw gathers the lights in reach, pushes the
 * matrices and walks slots, groups and figures, leaving screen rectangles and flags on the owner.
 * The pick tests read those results, so they answer for the last draw. The owner's lighting-cached
 * flag carries over between draws and decides whether figures are lit again.
 */
#include "client/Object3DClientSpecific.h"

#include "core/StringUtil.h"
#include "app/GameSettings.h"
#include "client/WorldClient.h"
#include "core/AsciiCase.h"
#include "core/BaseManager.h"
#include "core/FatalError.h"
#include "models/AnimationSystem2.h"
#include "models/Figure.h"
#include "models/FigureClientSpecific.h"
#include "platform/Clock.h"
#include "render/DXDirect3DDevice.h"
#include "render/Light.h"
#include "render/LightManager.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/RenderEffect.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"
#include "world/Object3D.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr uint32_t kOpaque = 255;
// Room for the lights of a crowded spot before the list grows.
constexpr size_t kLightReserve = 16;
// Blend factors of the wounds overlay: source alpha over inverse source alpha.
constexpr uint32_t kBlendSourceAlpha = 5;
constexpr uint32_t kBlendInverseSourceAlpha = 6;
// The pulses rise for half a period and fall for the other half.
constexpr float kPulsePeriod = 30.0f;
// Must stay half of kPulsePeriod, or the pulse would jump where it turns round.
constexpr float kPulseHalf = 15.0f;
// With the span below, a pulse runs between 0.2 and 0.7.
constexpr float kPulseLow = 0.2f;
constexpr float kPulseSpan = 0.5f;

// Shared by every object of this class and not owned; while it is null, the program clock is used.
platform::CClock* clockOverride = nullptr;

uint32_t Now() {
    if (clockOverride)
        return clockOverride->Now();
    return platform::ProgramClock().Now();
}

uint32_t NoBorderFade(float /*x*/, float /*y*/) {
    return kOpaque;
}

// Never null: SetBorderFade puts the default back for a null argument, so callers invoke it
// unchecked.
CObject3DClientSpecific::FBorderFade borderFade = &NoBorderFade;

bool IsEmpty(const SScreenRect& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

void Unite(SScreenRect& into, const SScreenRect& other) {
    // An empty target is replaced, not widened. Uniting 0,0,0,0 with 100,50,200,80 must give the
    // second rectangle; taking minimums would stretch it to the corner at 0,0.
    if (IsEmpty(into)) {
        into = other;
        return;
    }
    into.left = std::min(into.left, other.left);
    into.top = std::min(into.top, other.top);
    into.right = std::max(into.right, other.right);
    into.bottom = std::max(into.bottom, other.bottom);
}

bool Intersects(const SScreenRect& a, const SScreenRect& b) {
    // The comparison is strict, so rectangles that only share an edge do not meet: spans 0 to 10
    // and 10 to 20 give 10 < 10, which is false.
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

bool HoldsPoint(const SScreenRect& rect, const SScreenRect& point) {
    // Only the left and top of `point` are read. The right and bottom edges of `rect` are outside
    // it, so neighbouring rectangles never both hold a point on their common edge.
    return point.left >= rect.left && point.left < rect.right && point.top >= rect.top && point.top < rect.bottom;
}

// Rotation from the quaternion, translation column from the position,
float LengthSquared(const CVector3& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// Pushes one matrix on the screen and clip stacks and, when asked, the
// lighting stack; pops the same on leaving.
class CPushedMatrix {
public:
    CPushedMatrix(CTLPipeline* pipeline, const CMatrix4& matrix, bool lighting)
        : stacks(pipeline), withLighting(lighting) {
        // Without a pipeline the guard does nothing, both here and on leaving.
        if (!stacks)
            return;
        stacks->PushMatrix(CObject3DClientSpecific::kClipStack, matrix);
        stacks->PushMatrix(CObject3DClientSpecific::kScreenStack, matrix);
        if (withLighting)
            stacks->PushMatrix(CObject3DClientSpecific::kLightingStack, matrix);
    }
    ~CPushedMatrix() {
        if (!stacks)
            return;
        stacks->PopMatrix(CObject3DClientSpecific::kClipStack);
        stacks->PopMatrix(CObject3DClientSpecific::kScreenStack);
        if (withLighting)
            stacks->PopMatrix(CObject3DClientSpecific::kLightingStack);
    }
    // A copy would pop the same matrices a second time.
    CPushedMatrix(const CPushedMatrix&) = delete;
    CPushedMatrix& operator=(const CPushedMatrix&) = delete;

private:
    CTLPipeline* stacks;
    // Remembered so that the destructor pops the lighting stack exactly when the constructor
    // pushed on it.
    bool withLighting;
};

} // namespace

CObject3DClientSpecific::CObject3DClientSpecific() = default;

CObject3DClientSpecific::~CObject3DClientSpecific() {
    // Named with its class because a destructor does not dispatch to derived overrides. Running
    // after an earlier Destroy is fine, as the lists and slots are emptied when they are released.
    CObject3DClientSpecific::Destroy();
}

void CObject3DClientSpecific::SetClock(platform::CClock* clock) {
    clockOverride = clock;
}

void CObject3DClientSpecific::SetBorderFade(FBorderFade fade) {
    borderFade = fade ? fade : &NoBorderFade;
}

int CObject3DClientSpecific::Create() {
    // What an earlier use left behind is released before the fields are reset. The owner pointer
    // is not touched here; only Destroy clears it.
    ReleaseContents();
    ReleaseShadow();
    ReleaseWoundsTexture();
    materialIndex = -1;
    flags = 0;
    litTime = 0;
    scaleX = scaleY = scaleZ = 1.0f;
    screenRect = {};
    pulsePhase = 0.0f;
    return 1;
}

void CObject3DClientSpecific::Destroy() {
    ReleaseShadow();
    ReleaseWoundsTexture();
    ReleaseContents();
    // Only cleared: this class gives back no reference on its owner.
    host = nullptr;
    litTime = 0;
    flags = 0;
}

void CObject3DClientSpecific::ReleaseContents() {
    // Gives back one reference per grouped figure and two per material, one for its group here and
    // one for the `materials` list below. The slot's texture pointer is uncounted; the reference
    // belongs to the `textures` list, so slots go before the textures do.
    for (std::unique_ptr<CObject3DTextureSlot>* slot : {&primarySlot, &secondarySlot}) {
        if (!*slot)
            continue;
        for (CMaterialGroup& group : (*slot)->groups) {
            // The list is moved out first, so the group no longer names a figure while that figure
            // is being released.
            for (CFigure* figure : std::exchange(group.figures, {}))
                figure->Release();
            ReleaseAndClear(group.material);
        }
        slot->reset();
    }
    for (CTexture* texture : std::exchange(textures, {}))
        texture->Release();
    for (CMaterial* material : std::exchange(materials, {}))
        material->Release();
    // Kept in step with `materials`, entry for entry, so both are emptied together.
    savedEmissive.clear();
    materialIndex = -1;
}

uint32_t CObject3DClientSpecific::BorderFadeAt(float x, float y) {
    return borderFade(x, y);
}

// ---- Figures ----

bool CObject3DClientSpecific::IsPrimaryKind(int32_t textureKind) {
    // Decides which of the two slots a texture kind belongs to. Kinds not listed, such as 2, 5 or
    // 10, go to the secondary slot.
    switch (textureKind) {
    case 1:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 11:
    case 13:
    case 14:
    case 15:
    case 16:
        return true;
    default:
        return false;
    }
}

CObject3DTextureSlot* CObject3DClientSpecific::SlotOfTexture(int32_t textureKind) const {
    // Matches the kind the slot's texture has now, which changes when FindOrAddTexture gives the
    // slot a further kind.
    for (CObject3DTextureSlot* slot : {primarySlot.get(), secondarySlot.get()})
        if (slot && slot->texture && slot->texture->GetKind() == textureKind)
            return slot;
    return nullptr;
}

CWorldClient* CObject3DClientSpecific::GetClientWorld() const {
    // The owner's world comes first and the companion's own is the fallback. The result is null if
    // neither is set or the world found is not a client world, and callers check for that.
    CWorld* world = host ? host->GetWorld() : nullptr;
    if (!world)
        world = GetWorld();
    return dynamic_cast<CWorldClient*>(world);
}

int CObject3DClientSpecific::AddFigurePart(CFigure* figure) {
    if (!figure)
        return 0;
    // Files the figure under its texture kind and material key, making either when it is not there
    // yet. Returns 0 for a null figure or when the texture or material could not be made.
    const int32_t textureKind = figure->textureKind;
    const int32_t materialKey = figure->materialKey;
    if (std::none_of(textures.begin(), textures.end(),
                     [textureKind](const CTexture* texture) { return texture->GetKind() == textureKind; }))
        FindOrAddTexture(textureKind);
    // Has to follow the texture step, since a material group lives in the slot that the texture
    // opens.
    if (!FindMaterial(textureKind, materialKey))
        FindOrAddMaterial(textureKind, materialKey);
    CObject3DTextureSlot* slot = SlotOfTexture(textureKind);
    if (!slot)
        return 0;
    for (CMaterialGroup& group : slot->groups) {
        if (group.material->GetKind() != materialKey)
            continue;
        // A figure already in the group is not counted again, yet the call still returns 1. Each
        // listed figure therefore holds exactly one reference.
        if (std::find(group.figures.begin(), group.figures.end(), figure) == group.figures.end()) {
            ++figure->refCount;
            group.figures.push_back(figure);
        }
        return 1;
    }
    return 0;
}

int CObject3DClientSpecific::RemoveFigurePart(CFigure* figure) {
    for (CObject3DTextureSlot* slot : {primarySlot.get(), secondarySlot.get()}) {
        if (!slot)
            continue;
        for (CMaterialGroup& group : slot->groups) {
            const auto found = std::find(group.figures.begin(), group.figures.end(), figure);
            if (found == group.figures.end())
                continue;
            // Erased before the release, so the group never lists a figure that may be gone. The
            // erase ends the use of this list's iterators, hence the return right after. The group
            // stays even when it becomes empty, and its material is kept until ReleaseContents.
            group.figures.erase(found);
            figure->Release();
            return 1;
        }
    }
    return 0;
}

int CObject3DClientSpecific::RemoveFigurePartByName(const std::string& partName) {
    // The name is looked up among the owner's figures, so a part the owner no longer knows is not
    // removed and the result is 0.
    CFigure* figure = FindFigure(partName);
    return figure ? RemoveFigurePart(figure) : 0;
}

CFigure* CObject3DClientSpecific::FindFigure(const std::string& partName) {
    return host ? host->FindFigure(partName) : nullptr;
}

CFigure* CObject3DClientSpecific::FindFigureByKind(int32_t figureKind) {
    return host ? host->FindFigureByKind(figureKind) : nullptr;
}

void CObject3DClientSpecific::GetScale(float& x, float& y, float& z) const {
    x = scaleX;
    y = scaleY;
    z = scaleZ;
}

void CObject3DClientSpecific::OnFiguresLoaded() {
    RefreshMaterials();
    // Copies: SetTextureNames stores over the names.
    const std::string primary = primaryName;
    const std::string secondary = secondaryName;
    // A name of "none" goes in as null, which SetTextureNames skips when loading, so that slot
    // keeps the texture it has.
    SetTextureNames(primary == "none" ? nullptr : primary.c_str(), secondary == "none" ? nullptr : secondary.c_str());
}

// ---- Textures and materials ----

CTexture* CObject3DClientSpecific::FindOrAddTexture(int32_t textureKind) {
    for (CTexture* texture : textures)
        if (texture->GetKind() == textureKind)
            return texture;
    std::unique_ptr<CObject3DTextureSlot>& slot = IsPrimaryKind(textureKind) ? primarySlot : secondarySlot;
    if (!slot) {
        CWorldClient* world = GetClientWorld();
        CTexture* texture = world ? world->CreateTexture(textureKind) : nullptr;
        if (!texture)
            return nullptr;
        // The one reference taken here belongs to the `textures` list; the slot's pointer below is
        // uncounted.
        ++texture->refCount;
        textures.push_back(texture);
        slot = std::make_unique<CObject3DTextureSlot>();
        slot->texture = texture;
    } else if (slot->texture) {
        // One texture per slot: a further kind of the same slot renames it.
        slot->texture->kind = textureKind;
    }
    // Runs on a slot's existing texture too, so a tree's texture also gets the bit after its kind
    // was changed.
    if (host && host->GetKind() == kTreeKind && slot->texture)
        slot->texture->flags |= kTextureAlphaTested;
    return slot->texture;
}

CMaterial* CObject3DClientSpecific::FindMaterial(int32_t textureKind, int32_t materialKey) const {
    const CObject3DTextureSlot* slot = SlotOfTexture(textureKind);
    if (!slot)
        return nullptr;
    for (const CMaterialGroup& group : slot->groups)
        if (group.material->GetKind() == materialKey)
            return group.material;
    return nullptr;
}

CMaterial* CObject3DClientSpecific::FindOrAddMaterial(int32_t textureKind, int32_t materialKey) {
    CObject3DTextureSlot* slot = SlotOfTexture(textureKind);
    if (!slot)
        return nullptr;
    // Keeps keys unique within a slot, which AddFigurePart relies on when it stops at the first
    // group with the key.
    if (CMaterial* found = FindMaterial(textureKind, materialKey))
        return found;
    CWorldClient* world = GetClientWorld();
    CMaterial* material = world ? world->CreateMaterial(materialKey) : nullptr;
    if (!material)
        return nullptr;
    // One reference for the group and one for the `materials` list; ReleaseContents gives both
    // back.
    material->refCount += 2;
    slot->groups.push_back({material, {}});
    materials.push_back(material);
    // SetHighlighted uses one index for both lists, so each material needs its own entry here,
    // empty until the first highlight.
    savedEmissive.emplace_back();
    return material;
}

CTexture* CObject3DClientSpecific::ReplaceTexture(CTexture* texture) {
    if (!texture)
        return nullptr;
    // Swaps the held texture of the same kind for the given one. Returns null, changing nothing,
    // when no texture of that kind is held.
    const int32_t textureKind = texture->GetKind();
    const auto entry = std::find_if(textures.begin(), textures.end(),
                                    [textureKind](const CTexture* held) { return held->GetKind() == textureKind; });
    if (entry == textures.end())
        return nullptr;
    CTexture* old = *entry;
    if (old == texture)
        return old;
    // Counted before the old texture is released, so the list always holds a live reference.
    ++texture->refCount;
    *entry = texture;
    // The slot still points at the old texture here and is found by that texture's kind, so this
    // must come before the release.
    if (CObject3DTextureSlot* slot = SlotOfTexture(textureKind))
        slot->texture = texture;
    old->Release();
    return old;
}

void CObject3DClientSpecific::ApplyTextureName(CObject3DTextureSlot* slot, const std::string& name) {
    CWorldClient* world = GetClientWorld();
    CTextureManager* manager = world ? world->GetTextures() : nullptr;
    if (!slot || !slot->texture || !manager)
        return;
    // A texture the manager already knows by this kind and name is shared. Otherwise the slot's
    // own texture takes the new name and is loaded again.
    if (CTexture* known = manager->FindTextureOfKind(slot->texture->GetKind(), name)) {
        ReplaceTexture(known);
        return;
    }
    slot->texture->name = name;
    // The bit stood for the contents under the former name.
    slot->texture->flags &= ~CTexture::kLoaded;
    manager->LoadTexture(slot->texture);
}

int CObject3DClientSpecific::SetTextureNames(const char* primary, const char* secondary) {
    // Names are stored even when the checks below skip them; skipping affects only the loading.
    primaryName = primary ? primary : "";
    secondaryName = secondary ? secondary : "";
    const std::pair<const char*, CObject3DTextureSlot*> requests[] = {{primary, primarySlot.get()},
                                                                      {secondary, secondarySlot.get()}};
    for (const auto& [name, slot] : requests) {
        if (!name || EqualsNoCase(name, "none") || !IsBareFileName(name))
            continue;
        if (slot && slot->texture)
            ApplyTextureName(slot, name);
    }
    return 1;
}

void CObject3DClientSpecific::RefreshMaterials() {
    CWorldClient* world = GetClientWorld();
    CMaterialManager* manager = world ? world->GetMaterials() : nullptr;
    if (!manager)
        return;
    // Uses the object's single material cursor, so calling this in the middle of another
    // FirstMaterial and NextMaterial walk would end that walk.
    for (CMaterial* material = FirstMaterial(); material; material = NextMaterial())
        manager->FillMaterial(material, material->GetKind());
}

CMaterial* CObject3DClientSpecific::FirstMaterial() {
    materialIndex = materials.empty() ? -1 : 0;
    return materialIndex < 0 ? nullptr : materials[0];
}

CMaterial* CObject3DClientSpecific::NextMaterial() {
    if (materialIndex < 0)
        return nullptr;
    // Running off the end sets the cursor back to -1, so later calls keep returning null until
    // FirstMaterial. With two materials the cursor goes 0, 1, then 2 is out of range and becomes
    // -1.
    if (static_cast<size_t>(++materialIndex) >= materials.size()) {
        materialIndex = -1;
        return nullptr;
    }
    return materials[static_cast<size_t>(materialIndex)];
}

// ---- Drawing ----

void CObject3DClientSpecific::GatherLights(std::vector<CLight*>& lights, const CLight* sun) {
    lights.clear();
    CWorldClient* world = GetClientWorld();
    CLightManager* manager = world ? world->GetLights() : nullptr;
    if (!manager)
        return;
    // The owner must be set; Draw checks that before it calls.
    const CVector3& at = host->localPosition;
    CManagerIterator walk;
    for (CBaseObject* object = walk.First(manager); object; object = walk.Next()) {
        auto* light = dynamic_cast<CLight*>(object);
        if (!light || light == sun || (light->flags & kLightSwitchedOff) != 0)
            continue;
        // Reach is measured to the owner's position, not its extent, and the margin widens it.
        // Both sides of the test are squared, which saves the square root.
        const float reach = light->record.range + kLightMargin;
        const CVector3 d = CVector3::Subtract(at, light->worldPosition);
        if (LengthSquared(d) > reach * reach)
            continue;
        // One dynamic light in reach is enough to have the object lit again in this draw. Draw
        // therefore gathers lights before it reads the cached flag.
        if ((light->flags & kLightDynamic) != 0)
            host->flags &= ~kOwnerLightingCached;
        lights.push_back(light);
    }
}

int CObject3DClientSpecific::Draw(int32_t /*pass*/, const SScreenRect* rect) {
    // The rectangle handed in is the owner's, which the draw refills itself.
    SScreenRect filled;
    // With a rectangle the result ends up in the owner's `screenRect`; with null the rectangles of
    // the previous draw stay as they are.
    return Draw(GetVisualizator(), rect ? &filled : nullptr);
}

int CObject3DClientSpecific::Draw(CVisualizator& renderer, SScreenRect* rect) {
    if (!host || (host->flags & kOwnerHidden) != 0)
        return 1;
    host->LoadModelFigures();
    // Without the static-lighting bit nothing carries over, and the figures are lit anew on each
    // draw.
    if ((host->flags & kOwnerStaticLighting) == 0)
        host->flags &= ~kOwnerLightingCached;
    if (rect) {
        screenRect = {};
        host->screenRect = {};
    }
    // Comes before the loop below reads the figures' placements.
    if (CAnimationSystem2* animation = host->GetAnimationSystem())
        animation->UpdatePose();

    // One list for all objects, so its memory is reused from draw to draw. GatherLights empties it
    // first, and a draw must not start inside another one.
    static std::vector<CLight*> lights;
    if (lights.capacity() < kLightReserve)
        lights.reserve(kLightReserve);
    // The renderer's own sun lights everything anyway.
    GatherLights(lights, renderer.GetLight());

    CTLPipeline* pipeline = renderer.pipeline.Get();
    auto* renderer3D = dynamic_cast<CVisualizator3D*>(&renderer);
    CDXDirect3DDevice* device = renderer3D ? renderer3D->GetDevice() : nullptr;
    bool drawnAny = false;
    bool allCached = true;
    // Read once, after the last step that can clear the flag, and used unchanged below to decide
    // on relighting and on the lighting stack.
    const bool wasCached = (host->flags & kOwnerLightingCached) != 0;
    {
        const CPushedMatrix placed(pipeline, CMatrix4::Placement(host->localOrientation, host->localPosition),
                                   !wasCached);
        // Declared after `placed` and so destroyed before it, which pops the matrices in the
        // reverse order of pushing. At unit scale nothing is pushed.
        std::unique_ptr<CPushedMatrix> scaled;
        if (scaleX != 1.0f || scaleY != 1.0f || scaleZ != 1.0f) {
            CMatrix4 scale;
            scale.m[0][0] = scaleX;
            scale.m[1][1] = scaleY;
            scale.m[2][2] = scaleZ;
            scaled = std::make_unique<CPushedMatrix>(pipeline, scale, !wasCached);
        }
        // One value for the whole object, taken at the owner's position, so its figures fade
        // together.
        const uint32_t alpha = (host->flags & kOwnerNoBorderFade) != 0
                                   ? kOpaque
                                   : borderFade(host->localPosition.x, host->localPosition.y);

        for (CObject3DTextureSlot* slot : {primarySlot.get(), secondarySlot.get()}) {
            if (!slot)
                continue;
            renderer.SetTexture(0, slot->texture);
            // The wounds effect is for the primary slot only; the secondary slot is drawn with
            // none.
            if (device)
                device->SetEffect(slot == primarySlot.get() ? woundsEffect : nullptr);
            for (CMaterialGroup& group : slot->groups) {
                for (CFigure* figure : group.figures) {
                    // Figures placed this far off are skipped and do not count towards
                    // `allCached`.
                    if (LengthSquared(figure->localPosition) > kParkedDistanceSquared)
                        continue;
                    // Clearing the bit asks for fresh lighting; the check after the draw sees
                    // whether the figure has it.
                    if (!wasCached)
                        figure->flags &= ~CFigure::FlagLit;
                    const bool lit = (figure->flags & CFigure::FlagLit) != 0;
                    SScreenRect figureRect;
                    {
                        const CPushedMatrix own(
                            pipeline, CMatrix4::Placement(figure->localOrientation, figure->localPosition), !lit);
                        if (!renderer.DrawFigure(figure, lights, *group.material, alpha, rect ? &figureRect : nullptr,
                                                 nullptr, nullptr))
                            ReportFatalError("CObject3DClientSpecific::Draw.\n CFigure::Draw failed.\n");
                    }
                    if ((figure->flags & CFigure::FlagDrawn) != 0) {
                        drawnAny = true;
                        if (rect && !IsEmpty(figureRect))
                            Unite(screenRect, figureRect);
                    }
                    // A single unlit figure keeps the whole object uncached, so the next draw
                    // lights every figure it draws again.
                    if ((figure->flags & CFigure::FlagLit) == 0)
                        allCached = false;
                }
            }
        }
    }

    if (allCached) {
        host->flags |= kOwnerLightingCached;
        // Only the step from uncached to cached records a new time and marks the shadow dirty;
        // draws that reuse the lighting leave both alone.
        if (!wasCached) {
            litTime = Now();
            flags |= kShadowDirty;
        }
    } else {
        host->flags &= ~kOwnerLightingCached;
    }
    if (rect) {
        host->screenRect = screenRect;
        *rect = screenRect;
    }
    // The pick tests answer 0 while this bit is clear, so an object that drew nothing cannot be
    // hit.
    if (drawnAny)
        host->flags |= kOwnerDrawn;
    else
        host->flags &= ~kOwnerDrawn;
    // Keeps the wounds effect from carrying over to whatever is drawn next.
    if (device)
        device->SetEffect(nullptr);
    return 1;
}

// ---- Pick tests ----

int CObject3DClientSpecific::HitTestPoint(const SScreenRect* point) {
    if (!host || !point || (host->flags & kOwnerDrawn) == 0)
        return 0;
    // The coarse test, against the rectangle around the whole object; HitTestFigures checks the
    // separate figures.
    return HoldsPoint(host->screenRect, *point) ? 1 : 0;
}

int CObject3DClientSpecific::HitTestFigures(const SScreenRect* point) {
    if (!host || !point || (host->flags & kOwnerDrawn) == 0)
        return 0;
    for (CFigure* figure : host->figures) {
        // A figure that was not drawn may hold an outdated rectangle, so it is passed over.
        if (!figure || (figure->flags & CFigure::FlagDrawn) == 0)
            continue;
        const auto* companion = dynamic_cast<const CFigureClientSpecific*>(figure->GetSpecific());
        if (companion && HoldsPoint(companion->screenRect, *point))
            return 1;
    }
    return 0;
}

int CObject3DClientSpecific::HitTestRect(const SScreenRect* rect) {
    if (!host || !rect || (host->flags & kOwnerDrawn) == 0)
        return 0;
    for (CFigure* figure : host->figures) {
        if (!figure || (figure->flags & CFigure::FlagDrawn) == 0)
            continue;
        const auto* companion = dynamic_cast<const CFigureClientSpecific*>(figure->GetSpecific());
        if (companion && Intersects(companion->screenRect, *rect))
            return 1;
    }
    return 0;
}

// ---- Highlight and pulses ----

void CObject3DClientSpecific::SetHighlighted(bool on) {
    for (size_t i = 0; i < materials.size(); ++i) {
        // Saved colours form a stack per material, so highlights nest. From 0.1, on saves 0.1 and
        // sets 1, a second on saves 1, the first off restores 1 and the second off 0.1. An off
        // with nothing saved changes nothing. The fourth component keeps its value while
        // highlighted.
        std::array<float, 4>& emissive = materials[i]->material.emissive;
        std::vector<std::array<float, 4>>& saved = savedEmissive[i];
        if (on) {
            saved.push_back(emissive);
            emissive[0] = emissive[1] = emissive[2] = 1.0f;
        } else if (!saved.empty()) {
            emissive = saved.back();
            saved.pop_back();
        }
    }
}

float CObject3DClientSpecific::PulseValue(float phase) {
    // A triangle wave: phase 0 gives 0.2, phase 15 gives 0.7, and phase 20 folds back to 10 and
    // gives 10 / 15 * 0.5 + 0.2, about 0.53. The phase should not be negative, as fmod keeps the
    // sign and the result would drop below 0.2.
    float c = std::fmod(phase, kPulsePeriod);
    if (c > kPulseHalf)
        c = kPulsePeriod - c;
    return c / kPulseHalf * kPulseSpan + kPulseLow;
}

float CObject3DClientSpecific::AdvancePulse(float dt) {
    // Both pulses advance this one phase, so running both in the same frame makes each go twice as
    // fast. Create sets it back to 0.
    pulsePhase += dt;
    return PulseValue(pulsePhase);
}

void CObject3DClientSpecific::PulseTransparency(float dt) {
    // Peaks at 0.7, so a pulsing object is never fully opaque until ResetTransparency.
    const float v = AdvancePulse(dt);
    for (CMaterial* material : materials)
        material->material.diffuse[3] = v;
}

void CObject3DClientSpecific::ResetTransparency() {
    for (CMaterial* material : materials)
        material->material.diffuse[3] = 1.0f;
}

void CObject3DClientSpecific::PulseRedGlow(float dt) {
    const float v = AdvancePulse(dt);
    for (CMaterial* material : materials) {
        material->material.specular[0] = v;
        material->material.specular[1] = 0.0f;
        material->material.specular[2] = 0.0f;
        // Set along with the colour; ResetGlow clears both again.
        material->flags |= kMaterialSpecular;
    }
}

void CObject3DClientSpecific::ResetGlow() {
    for (CMaterial* material : materials) {
        material->material.specular[0] = material->material.specular[1] = material->material.specular[2] = 0.0f;
        material->flags &= ~kMaterialSpecular;
    }
}

// ---- Wounds ----

int CObject3DClientSpecific::UpdateWoundsTexture(const std::string& name) {
    // The overlay is built on the primary slot's texture, so without that slot there is nothing to
    // do.
    if (!primarySlot)
        return 0;
    CWorldClient* world = GetClientWorld();
    CTextureManager* manager = world ? world->GetTextures() : nullptr;
    if (!woundsTexture) {
        CTexture* texture = manager ? manager->FindTextureOfKind(kWoundsTextureKind, name) : nullptr;
        if (!texture && manager)
            texture = manager->GetTexture(kWoundsTextureKind, name);
        if (!texture)
            ReportFatalError("Can't create wounds texture for object \"%s\" ID = %d\n",
                             host ? host->GetClassName() : "none", host ? host->GetKey() : -1);
        // This reference is the companion's own; ReleaseWoundsTexture gives it back.
        ++texture->refCount;
        woundsTexture = texture;
    }
    // The composed wounds file changes as the unit is hurt: reload only when
    // its bytes differ from what the texture holds.
    std::vector<std::byte> cached;
    if (manager)
        manager->ReadExtraBlock(name, cached);
    // An empty block also forces a load, since there are no bytes to compare with.
    if (cached.empty() || cached != woundsTexture->extraBlock) {
        woundsTexture->flags &= ~CTexture::kLoaded;
        if (!manager || !manager->LoadTexture(woundsTexture)) {
            // Drops texture and effect together, so the next call starts from the beginning.
            ReleaseWoundsTexture();
            return 0;
        }
    }
    // Built once and kept through later reloads, which fill the same texture object again.
    if (!woundsEffect) {
        woundsEffect = new CRenderEffectInstance;
        ++woundsEffect->refCount;
        woundsEffect->blend = true;
        woundsEffect->sourceBlend = kBlendSourceAlpha;
        woundsEffect->destinationBlend = kBlendInverseSourceAlpha;
        if (CRenderEffectManager* effects = GetVisualizator().GetRenderEffects())
            woundsEffect->SetEffect(effects->GetDefaultEffect(kOverlayEffect));
        // The order sets the stages: the object's own texture first, the wounds second.
        for (CTexture* stage : {primarySlot->texture, woundsTexture}) {
            woundsEffect->stageTextures.emplace_back(0u, std::string());
            woundsEffect->stageTextures.back().SetCached(stage);
        }
    }
    return 1;
}

void CObject3DClientSpecific::ReleaseWoundsTexture() {
    ReleaseAndClear(woundsTexture);
    if (woundsEffect) {
        // The member is cleared before the release, so it never points at an effect that is going
        // away.
        CRenderEffectInstance* effect = woundsEffect;
        woundsEffect = nullptr;
        effect->Release();
    }
}
