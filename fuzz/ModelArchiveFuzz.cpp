// Takes arbitrary bytes as the image of "figures.res" and has a figure
// manager read everything of model "m" from it in place: the nested part,
// bone and animation archives, the skeleton, bones, tracks, part bounds and
// figures; and the same pieces of model "l" as loose entries (".lnk", ".bon",
// ".ast", ".fig"). Damaged data ends in a fatal report (an exception here)
// or counts as missing; it never leaves a half-built skeleton, a half-read
// figure or a cached model behind, and nothing is read outside the image.

#include "fuzz/FuzzSupport.h"
#include "core/MappedResource.h"
#include "models/AnimationDatabase.h"
#include "models/AnimationNode.h"
#include "models/AnimationSystem2.h"
#include "models/AnimationTrack.h"
#include "models/BoundingVolume.h"
#include "models/Figure.h"
#include "models/FigureManager.h"
#include "ui/I3DFigure.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// Attaches an image in memory in place of a mapped file.
class CFuzzFigureManager : public CFigureManager {
public:
    void AttachImage(std::span<std::byte> image) {
        auto archive = std::make_unique<CMappedResource>();
        CMappedResource* attached = archive.get();
        AppendResource("figures.res", std::move(archive));
        attached->AttachMemory(image, "figures.res");
    }
};

// Runs the step; false when it ended in a fatal report.
bool Survives(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const SFatal&) {
        return false;
    }
}

constexpr size_t kMaxNames = 16;

void ReadModel(CFuzzFigureManager& manager, const std::string& modelName, std::deque<SAnimationEntry>& records) {
    CFigureModel* model = nullptr;
    const size_t modelsBefore = manager.GetModelCount();
    if (!Survives([&] { model = manager.GetModel(modelName); })) {
        Check(manager.GetModelCount() == modelsBefore);
        return;
    }

    auto* system = dynamic_cast<CAnimationSystem2*>(manager.RegisterInstant(CFigureManager::kAnimationSystemKind));
    Check(system != nullptr);
    ++system->refCount;
    if (!Survives([&] { manager.LoadSkeleton(*system, modelName); })) {
        Check(system->nodes.empty());
        system->Release();
        return;
    }

    // Animations by the names the model's animation archive lists, and one it lacks.
    std::vector<std::string> animationNames{"walk"};
    if (model) {
        CMappedResource& animations = model->GetAnimationArchive();
        for (int32_t i = 0; i < animations.GetEntryCount() && animationNames.size() < kMaxNames; ++i)
            animationNames.emplace_back(animations.GetEntryName(i));
    }
    for (const std::string& name : animationNames) {
        SAnimationEntry& record = records.emplace_back();
        record.name = name;
        record.frameCount = 4;
        Survives([&] { system->PlayAnimation(&record); });
        system->AdvanceTime(2.5f);
        system->UpdatePose();
    }
    Survives([&] { system->SetMorphParams(0.5f, 1.0f, 0.25f); });

    size_t visited = 0;
    for (CAnimationNode* node : system->nodes) {
        if (++visited > kMaxNames)
            break;
        CBoundingVolume bounds;
        bounds.radius = -1.0f;
        if (!manager.LoadPartBounds(bounds, model, modelName, node->name, 0.5f, 0.5f, 0.5f))
            Check(bounds.radius == -1.0f && bounds.flags == 0);
        node->modelName = modelName;
        manager.LoadBones(model, *node);
        if (node->ownTrack)
            manager.LoadNodeAnimation(*node, *node->ownTrack, &records.front());

        for (bool owning : {false, true}) {
            CFigure* figure = manager.CreatePartFigure(modelName, node->name, owning);
            Check(figure != nullptr);
            ++figure->refCount;
            if (!Survives([&] { manager.LoadFigureFile(figure, model, 1.0f, 0.0f, 0.5f); }))
                Check((figure->flags & CFigure::FlagRead) == 0 && figure->positions.empty());
            system->AttachFigure(figure);
            figure->Release();
        }
    }
    system->UpdatePose();
    system->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();

    // An exact-size copy, so any read past the end is caught.
    std::vector<std::byte> image(reinterpret_cast<const std::byte*>(data),
                                 reinterpret_cast<const std::byte*>(data) + size);
    RegisterInterfaceFigureKind();
    CFuzzFigureManager manager;
    manager.CResourceManager::Create();
    if (!Survives([&] { manager.AttachImage(image); }))
        return 0;

    // Records outlive every track that points at them.
    std::deque<SAnimationEntry> records;
    ReadModel(manager, "m", records);
    ReadModel(manager, "l", records);
    if (CFigure* panel = manager.CreateInterfaceFigure("i"))
        Check((panel->flags & CFigure::FlagRead) != 0);
    manager.Destroy();
    return 0;
}
