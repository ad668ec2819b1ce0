#pragma once

// CAnimationSystem2: the skeleton and animation player of one 3D object: the
// skeleton's nodes (name and position), a time, three morph parameters, the
// per-node tracks and the figures attached to nodes. Minimal form: the
// skeleton comes from SetSkeleton instead of the model's bone file and no
// animation data is played; the model code replaces it.
//
// Made by the figure manager (kind 12301) and held, counted, by its 3D object,
// which it knows through an uncounted owner pointer. Attached figures are not
// counted either: the object detaches them before it lets them go.

#include "core/BaseObject.h"
#include "core/Math.h"

#include <string>
#include <vector>

class CFigure;
class CObject3D;

struct SSkeletonNode {
    std::string name;
    CVector3 position;
    bool hasTrack = false;
};

class CAnimationSystem2 : public CBaseObject {
public:
    static constexpr ETypeID kKindCode = 12301;

    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CAnimationSystem2"; }
    EClassId GetClassId() const override { return EClassId::AnimationSystem2; }

    void SetOwnerObject(CObject3D* object) { ownerObject = object; }
    CObject3D* GetOwnerObject() const { return ownerObject; }

    void SetMorphParams(float morph0, float morph1, float morph2);
    // The skeleton that LoadSkeleton puts in place (stand-in for the bone file).
    void SetSkeleton(std::vector<SSkeletonNode> skeletonNodes) { skeleton = std::move(skeletonNodes); }
    // Loads the model's skeleton into the node list; false when it has none.
    bool LoadSkeleton(const std::string& modelName);
    // An empty name gives every node a track and loads the base pose.
    void PlayAnimation(const std::string& animationName = {});
    // Applies the time to every node when the pose is dirty.
    void UpdatePose();
    // False when no node has the figure's part name.
    bool AttachFigure(CFigure* figure);
    void DetachFigure(CFigure* figure);
    void SetTime(float newTime);
    float GetTime() const { return time; }
    void ReleaseTracks();
    void ReleaseNodes();

    std::vector<SSkeletonNode> nodes;
    std::vector<CFigure*> attachedFigures;
    float morphParams[3] = {0.0f, 0.0f, 0.0f};
    std::string modelName;
    std::string animationName;
    bool poseDirty = false;
    int32_t poseUpdates = 0;

private:
    CObject3D* ownerObject = nullptr;
    std::vector<SSkeletonNode> skeleton;
    float time = 0.0f;
};
