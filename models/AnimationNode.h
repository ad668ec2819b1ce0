#pragma once

// CAnimationNode: one node of an animated object's skeleton, one per body
// part of its model. It combines its track's pose with its bone offset (its
// place in the parent's frame, blended by the object's morph parameters) and
// with its parent's placement, and places the figure attached to it.
//
// The animation system (CAnimationSystem2) holds the one counted reference on
// every node; parent and children are plain links inside that skeleton. A
// node holds one reference on its figure and one on its own track; the
// current track is the own track once an animation was played.
//
// Pooled by the figure manager (kind 12300); Create and Destroy reset it.
// Main thread only.
//
// Bone entry layout: a vector (x, y, z floats) in eight morph frames
// (96 bytes) or in six (72 bytes), frames one after the other.

#include "core/BaseObject.h"
#include "core/Math.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CAnimationTrack;
class CFigure;

class CAnimationNode : public CBaseObject {
public:
    static constexpr ETypeID kKindCode = 12300;
    static constexpr size_t kBones8Size = 96;
    static constexpr size_t kBones6Size = 72;

    int Create() override;
    void Destroy() override;
    std::string GetName() const override { return name; }
    const char* GetClassName() const override { return "CAnimationNode"; }
    EClassId GetClassId() const override { return EClassId::AnimationNode; }

    // Blend the bone offset from the bone entry at the front of `cursor`
    // (eight or six frames) by the node's morph parameters and move the cursor
    // past it. Throw CFormatError naming `source` when the entry is shorter;
    // the offset and the cursor then stay as they were.
    void ReadBones8(std::span<const std::byte>& cursor, const std::string& source);
    void ReadBones6(std::span<const std::byte>& cursor, const std::string& source);

    // Places this node and every node below it and their figures. A root
    // (no parent) with a track sits at its track's position times the
    // record's speed factor, minus `rootOffset`; a root without a track keeps
    // its placement. A node below takes its parent's placement moved by its
    // bone offset and turned by its track; without a track it takes the rest
    // pose (no turn of its own, no vertex offsets).
    void UpdateTransform(const CVector3& rootOffset);

    // Holds one reference on the new figure and releases the old one.
    void SetFigure(CFigure* newFigure);
    // Holds one reference on the new own track and releases the old one; the
    // current track follows.
    void SetOwnTrack(CAnimationTrack* track);
    // Appends a child (not counted) unless one of that name is there already;
    // false when it was refused.
    bool AddChild(CAnimationNode* child);

    std::string name = "none";
    std::string parentName = "none";
    std::string modelName = "none";
    CAnimationNode* parent = nullptr;
    std::vector<CAnimationNode*> children;
    CFigure* figure = nullptr;
    CAnimationTrack* currentTrack = nullptr;
    CAnimationTrack* ownTrack = nullptr;
    // Set only by the bone blends; undefined before the first one.
    CVector3 boneOffset;
    float morph1 = 0.0f;
    float morph2 = 0.0f;
    float morph3 = 0.0f;
    CVector3 worldPosition;
    CQuaternion worldRotation;

private:
    void Reset();
    void Place(const CVector3& rootOffset);
};
