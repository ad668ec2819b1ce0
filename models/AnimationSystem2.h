#pragma once

// CAnimationSystem2: the animation state of one 3D object: its skeleton (the
// animation nodes), the animation record being played with a queue of
// records to follow, the animation time, and the morph parameters last
// applied to the bones. It turns all of that into the placement of the
// object's body-part figures.
//
// Made by the figure manager (kind 12301) and held, counted, by its object,
// which it knows through an uncounted owner pointer. The system holds one
// reference on each node; the records (animation database entries) and the
// animation data are never owned or copied. The figure manager, its owning
// manager, loads skeletons, bones and tracks into it; without one (a system
// nobody registered) nothing is loaded and nodes cannot be made.
//
// The pose is computed only when something changed it (`dirty`), at most
// once per UpdatePose. Main thread only.

#include "core/BaseObject.h"
#include "core/Math.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class CAnimationNode;
class CAnimationTrack;
class CFigure;
class CFigureManager;
class CFigureModel;
class CMappedResource;
class CObject3D;
struct SAnimationEntry;

class CAnimationSystem2 : public CBaseObject {
public:
    static constexpr ETypeID kKindCode = 12301;

    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CAnimationSystem2"; }
    EClassId GetClassId() const override { return EClassId::AnimationSystem2; }

    void SetOwnerObject(CObject3D* object) { ownerObject = object; }
    CObject3D* GetOwnerObject() const { return ownerObject; }

    // Skeleton.
    // Adds the model's skeleton through the figure manager (fatal when the
    // model has no link table). Answers what the manager answers; 0 without one.
    int LoadSkeleton(const std::string& modelName);
    // A new node under the first node named `parentName` (parents must come
    // first), its bones blended at the system's morph parameters. Answers the
    // node, or null when no node could be made.
    CAnimationNode* AddNode(CFigureModel* model, const std::string& nodeName, const std::string& parentName);
    // The first node whose parent name is empty becomes the root: 1; 0 when
    // there is none (the root stays).
    int FindRoot();
    // Releases every node and empties the list; the root is forgotten too.
    void ClearNodes();
    CAnimationNode* FindNode(const std::string& name) const;
    void GetNodeNames(std::vector<std::string>& names) const;
    CAnimationNode* GetRoot() const { return root; }

    // Figures. Attach puts the figure on the first node of its name and places
    // it there (0 when no node has that name); Detach takes it off the first
    // node holding it (0 when none does).
    int AttachFigure(CFigure* figure);
    int DetachFigure(CFigure* figure);
    int DetachAllFigures();

    // Playing. Null plays the rest pose and leaves nothing current.
    void PlayAnimation(const SAnimationEntry* record = nullptr);
    void QueueAnimation(const SAnimationEntry* record);
    void ClearQueue() { queue.clear(); }
    // Moves the time, wrapping a looping record, holding the end of one that
    // does not loop, and starting queued records as the current one ends.
    void SetTime(float t);
    void AdvanceTime(float dt) { SetTime(time + dt); }
    float GetTime() const { return time; }
    const SAnimationEntry* GetCurrent() const { return current; }
    const std::deque<const SAnimationEntry*>& GetQueue() const { return queue; }

    // Re-blends every node's bones and places the skeleton at once.
    void SetMorphParams(float m1, float m2, float m3);
    // When dirty: evaluates every track at the time and places the skeleton.
    void UpdatePose();
    // When dirty: places the skeleton from the tracks' last evaluated poses.
    void UpdateRootPose();
    bool IsDirty() const { return dirty; }

    // Called by the figure manager. LoadTracks fills every node's track from
    // the animation's entry of the node's name (a missing or damaged entry
    // empties the track); ResetTracks empties them all. Both answer 1.
    int LoadTracks(CMappedResource* animation, const SAnimationEntry* record);
    int ResetTracks();

    // Whether the record loops: flag bit 31 set with bit 30 clear.
    static bool IsLooping(const SAnimationEntry& record);

    std::vector<CAnimationNode*> nodes;
    float morph1 = 0.0f;
    float morph2 = 0.0f;
    float morph3 = 0.0f;

private:
    void Reset();
    void ReleaseNodes();
    CFigureManager* GetFigureManager() const;
    // The owner's root offset scaled by its animation speed at its third morph parameter.
    CVector3 GetRootOffset() const;
    void PlaceSkeleton();
    // Gives the node its own track as its current one (made when missing).
    CAnimationTrack* EnsureTrack(CAnimationNode& node);
    // Loads the record's tracks: from the model's animation, else node by node.
    void LoadRecordTracks(const SAnimationEntry* record);

    CObject3D* ownerObject = nullptr;
    // The model whose skeleton LoadSkeleton is adding, while it does.
    std::string skeletonModel;
    CAnimationNode* root = nullptr;
    const SAnimationEntry* current = nullptr;
    std::deque<const SAnimationEntry*> queue;
    float time = 0.0f;
    bool dirty = true;
};
