#include "models/AnimationSystem2.h"

#include "models/Figure.h"

#include <algorithm>

int CAnimationSystem2::Create() {
    nodes.clear();
    attachedFigures.clear();
    morphParams[0] = morphParams[1] = morphParams[2] = 0.0f;
    modelName.clear();
    animationName.clear();
    poseDirty = false;
    poseUpdates = 0;
    time = 0.0f;
    return 1;
}

void CAnimationSystem2::Destroy() {
    ReleaseTracks();
    ReleaseNodes();
    ownerObject = nullptr;
}

void CAnimationSystem2::SetMorphParams(float morph0, float morph1, float morph2) {
    morphParams[0] = morph0;
    morphParams[1] = morph1;
    morphParams[2] = morph2;
    poseDirty = true;
}

bool CAnimationSystem2::LoadSkeleton(const std::string& name) {
    modelName = name;
    nodes = skeleton;
    attachedFigures.clear();
    poseDirty = true;
    return !nodes.empty();
}

void CAnimationSystem2::PlayAnimation(const std::string& name) {
    animationName = name;
    if (name.empty())
        for (SSkeletonNode& node : nodes)
            node.hasTrack = true;
    poseDirty = true;
}

void CAnimationSystem2::UpdatePose() {
    if (!poseDirty)
        return;
    poseDirty = false;
    ++poseUpdates;
}

bool CAnimationSystem2::AttachFigure(CFigure* figure) {
    if (!figure)
        return false;
    const bool known = std::any_of(nodes.begin(), nodes.end(),
                                   [&](const SSkeletonNode& node) { return node.name == figure->name; });
    if (!known)
        return false;
    if (std::find(attachedFigures.begin(), attachedFigures.end(), figure) == attachedFigures.end())
        attachedFigures.push_back(figure);
    return true;
}

void CAnimationSystem2::DetachFigure(CFigure* figure) {
    std::erase(attachedFigures, figure);
}

void CAnimationSystem2::SetTime(float newTime) {
    time = newTime;
    poseDirty = true;
}

void CAnimationSystem2::ReleaseTracks() {
    for (SSkeletonNode& node : nodes)
        node.hasTrack = false;
    animationName.clear();
}

void CAnimationSystem2::ReleaseNodes() {
    nodes.clear();
    attachedFigures.clear();
}
