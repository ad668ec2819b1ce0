/*
 * Shows one model in the menus by registering a world object for it and drawing that under white
 * ambient light. Load drops any earlier object, finds a free key and sets up model and textures;
 * the position, part and animation calls act on that object and do nothing while there is none.
 * Starting an animation notes the time, and Draw works out the pose from the milliseconds since
 * then.
 */
#include "ui/MenuModel.h"

#include "client/Object3DClientSpecific.h"
#include "client/WorldClient.h"
#include "models/AnimationSystem2.h"
#include "models/Figure.h"
#include "platform/Clock.h"
#include "render/Visualizator3D.h"
#include "ui/I3DFigure.h"
#include "world/MapObjectManager.h"
#include "world/Object3D.h"

#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// One override serves all menu models, and null means the program clock. The pointer is only
// borrowed, so the clock must outlive its use here.
platform::CClock* clockOverride = nullptr;

uint32_t Now() {
    return clockOverride != nullptr ? clockOverride->Now() : platform::ProgramClock().Now();
}

// Null when the object has no companion or one of another class; Load and Draw both carry on
// without it.
CObject3DClientSpecific* ClientCompanion(CObject3D* object) {
    return dynamic_cast<CObject3DClientSpecific*>(object->GetSpecific3D());
}

// The second argument is the wish to show: true clears the hidden bit and false sets it, leaving
// the other flags alone.
void SetHidden(CFigure* figure, bool show) {
    if (show)
        figure->flags &= ~CFigure::FlagHidden;
    else
        figure->flags |= CFigure::FlagHidden;
}

} // namespace

CMenuModel::~CMenuModel() {
    Release();
}

void CMenuModel::Release() {
    CBaseObject::ReleaseAndClear(object);
}

void CMenuModel::SetClock(platform::CClock* clock) {
    clockOverride = clock;
}

bool CMenuModel::Load(const std::string& modelName, const char* primaryTexture, const char* secondaryTexture) {
    return Load(GetWorldClient(), modelName, primaryTexture, secondaryTexture);
}

bool CMenuModel::Load(CWorld& world, const std::string& modelName, const char* primaryTexture,
                      const char* secondaryTexture) {
    // Releasing first means that a failed Load leaves the model empty instead of showing the old
    // object.
    Release();
    CMapObjectManager* manager = world.GetMapObjectManager();
    if (manager == nullptr)
        return false;
    // Menu objects share one key below the game's range; while another menu
    // model holds it, the next free one below serves.
    int32_t key = kObjectKey;
    while (manager->FindInstant(key) != nullptr && key > kObjectKey - kKeysTried)
        --key;
    // The search also stops at the last key it may try, free or not, so that key has to be tested
    // once more.
    if (manager->FindInstant(key) != nullptr)
        return false;
    auto* made = dynamic_cast<CObject3D*>(manager->RegisterInstant(kObjectKind, key));
    if (made == nullptr)
        return false;
    // This count is the model's own hold on the object, given back in Release.
    ++made->refCount;
    object = made;

    object->flags |= kFlagMenuObject;
    object->localPosition = {0.0f, 0.0f, kStartDepth};
    object->worldPosition = object->localPosition;
    std::vector<std::string> noParts;
    object->SetModel(modelName, noParts, 1);
    CObject3DClientSpecific* companion = ClientCompanion(object);
    if (companion != nullptr)
        companion->RefreshMaterials();
    object->SetAnimation(0, "");
    object->StopAnimation();
    if (companion != nullptr)
        companion->SetTextureNames(primaryTexture, secondaryTexture);
    return true;
}

int CMenuModel::Draw(CVisualizator3D& renderer) {
    if (object == nullptr)
        return 1;
    // The renderer is shared, so its ambient colour is put back after drawing.
    const uint32_t previous = renderer.ambientColor;
    renderer.SetAmbientColor(kWhite);
    object->flags |= kFlagDrawing;
    // The time is measured from the start of the animation, not summed frame by frame, so the
    // frame rate does not change its speed.
    if (CAnimationSystem2* animation = object->GetAnimationSystem())
        animation->SetTime(static_cast<float>(static_cast<double>(Now() - animationStart) * kStepsPerMillisecond));
    if (CObject3DClientSpecific* companion = ClientCompanion(object))
        companion->Draw(renderer, nullptr);
    else
        object->Draw(0);
    object->flags &= ~kFlagDrawing;
    renderer.SetAmbientColor(previous);
    return 1;
}

void CMenuModel::SetScreenPosition(float x, float y, float z) {
    if (object == nullptr)
        return;
    object->localPosition = InterfaceToCamera(x, y, z);
    // Both positions are kept equal, as in Load.
    object->worldPosition = object->localPosition;
}

CFigure* CMenuModel::ShowPart(const std::string& partName, bool show) {
    if (object == nullptr)
        return nullptr;
    CFigure* figure = object->FindFigure(partName);
    if (figure != nullptr)
        SetHidden(figure, show);
    return figure;
}

void CMenuModel::ShowAllParts(bool show) {
    if (object == nullptr)
        return;
    for (CFigure* figure : object->figures)
        SetHidden(figure, show);
    // Pending figures get the same setting, so none of them turns up later in the wrong state.
    for (CFigure* figure : object->pendingFigures)
        SetHidden(figure, show);
}

void CMenuModel::PlayAnimation(int32_t n) {
    if (object == nullptr)
        return;
    // Callers count from 0 and the entries from 1, so n = 0 asks for entry 1. An unknown number
    // leaves the current animation and its start time alone.
    if (const SAnimationEntry* entry = object->FindAnimationEntry(static_cast<uint32_t>(n) + 1u)) {
        object->PlayAnimation(entry->name, 1);
        animationStart = Now();
    }
}

void CMenuModel::PlayIdle() {
    if (object == nullptr)
        return;
    CWorld* world = object->GetWorld();
    CMapObjectManager* manager = world != nullptr ? world->GetMapObjectManager() : nullptr;
    if (manager == nullptr)
        return;
    // The idle animation is looked up by model name and a fixed code, not by number as in
    // PlayAnimation.
    if (const SAnimationEntry* idle = manager->FindAnimation(object->modelName, kIdleCode)) {
        object->PlayAnimation(idle->name, 1);
        animationStart = Now();
    }
}
