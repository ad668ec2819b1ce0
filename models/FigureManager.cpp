#include "models/FigureManager.h"

#include "core/Trace.h"
#include "models/AnimationSystem2.h"
#include "models/BoundingVolume.h"
#include "models/Figure.h"
#include "world/World.h"

CBaseObject* CFigureManager::CreateInstant(ETypeID kindCode) {
    if (kindCode == CFigure::kSharedFigureKind)
        return new CSharedFigure;
    if (kindCode == CFigure::kOwnedFigureKind)
        return new COwnedFigure;
    if (kindCode == CAnimationSystem2::kKindCode)
        return new CAnimationSystem2;
    return nullptr;
}

void CFigureManager::Destroy() {
    CResourceManager::Destroy();
    models.clear();
}

SModelRecord* CFigureManager::GetModel(const std::string& modelName) {
    std::unique_ptr<SModelRecord>& slot = models[modelName];
    if (!slot) {
        slot = std::make_unique<SModelRecord>();
        slot->name = modelName;
        slot->meshFile = modelName + ".mod";
        slot->skeletonFile = modelName + ".bon";
        slot->animationFile = modelName + ".anm";
    }
    return slot.get();
}

CFigure* CFigureManager::CreateFigure(const std::string& modelName, const std::string& partName,
                                      SModelRecord* /*record*/, float /*morph0*/, float /*morph1*/, float /*morph2*/,
                                      int32_t /*value*/, int32_t deferred) {
    CBaseObject* made = RegisterInstant(deferred ? kDeferredFigureKind : kFigureKind);
    auto* figure = dynamic_cast<CFigure*>(made);
    if (!figure)
        return nullptr;
    figure->name = partName;
    figure->modelName = modelName;
    // A manager's world is its container's (a manager has no owner of its own).
    CManagerContainer* owningWorld = GetOwnContainer();
    if (CWorld* world = owningWorld ? owningWorld->GetWorld() : nullptr) {
        CBaseManager* companions = world->GetSpecificManager();
        CBaseObject* companionObject = companions ? companions->RegisterInstant(kFigureCompanionKind) : nullptr;
        if (auto* companion = dynamic_cast<CFigureSpecific*>(companionObject)) {
            figure->AttachSpecific(companion);
        } else if (companionObject) {
            ++companionObject->refCount; // hand back a companion that cannot draw a figure
            companionObject->Release();
        }
    }
    return figure;
}

bool CFigureManager::LoadFigureFile(CFigure* figure, SModelRecord* /*record*/, float /*morph0*/, float /*morph1*/,
                                    float /*morph2*/) {
    if (!figure)
        return false;
    if (!HasFile(figure->modelName + figure->name + ".fig")) {
        Trace("Can't open file \"%s%s.fig\"\n", figure->modelName.c_str(), figure->name.c_str());
        return false;
    }
    return true;
}

bool CFigureManager::LoadPartFigure(CBoundingVolume& partBounds, SModelRecord* /*record*/, const std::string& modelName,
                                    const std::string& nodeName, float /*morph0*/, float /*morph1*/, float /*morph2*/) {
    partBounds.Clear();
    if (!HasFile(modelName + nodeName + ".fig")) {
        Trace("Can't open file \"%s%s.fig\"\n", modelName.c_str(), nodeName.c_str());
        return false;
    }
    return true;
}
