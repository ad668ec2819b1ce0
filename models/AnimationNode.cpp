/*
 * Poses a skeleton by giving each node a position and rotation from its parent, its blended bone
 * offset and its current track, then handing both to the node's figure. The morph values must be
 * set before the bones are read, because blending happens during reading and only the result is
 * kept. Figures and own tracks are held by reference count, while the current track is a plain
 * pointer without a count of its own. Tracks and parents must be in place before UpdateTransform
 * walks the tree.
 */
#include "models/AnimationNode.h"

#include "core/ByteReader.h"
#include "core/FormatError.h"
#include "models/AnimationDatabase.h"
#include "models/AnimationTrack.h"
#include "models/Figure.h"
#include "models/ModelFormats.h"

#include <algorithm>
#include <array>

namespace {

// Three floats of 4 bytes make a frame, so frame 2 starts at byte 24. Nothing is checked here; the
// entry must already hold the frame.
CVector3 FrameAt(std::span<const std::byte> entry, int frame) {
    const std::byte* p = entry.data() + size_t(frame) * 12;
    return {bytes::LoadF32(p), bytes::LoadF32(p + 4), bytes::LoadF32(p + 8)};
}

// Returns a view into the caller's bytes, not a copy. The cursor moves only on success, so after a
// throw it still stands at the short entry.
std::span<const std::byte> TakeEntry(std::span<const std::byte>& cursor, size_t size, const std::string& source) {
    if (cursor.size() < size)
        throw CFormatError(
            source, 0, "a bone entry needs " + std::to_string(size) + " bytes, found " + std::to_string(cursor.size()));
    std::span<const std::byte> entry = cursor.first(size);
    cursor = cursor.subspan(size);
    return entry;
}

// The speed factor of the record's database for a blend value; 1 without one.
float SpeedFactor(const SAnimationEntry* record, float t) {
    // A base factor of 0, as in a record made apart from a database, would otherwise be divided
    // by.
    if (!record || record->baseFactor == 0.0f)
        return 1.0f;
    // With factors 1 and 3, base 2 and t 0.25 this gives 1.5 / 2 = 0.75. t is not clamped.
    return (record->firstFactor + (record->secondFactor - record->firstFactor) * t) / record->baseFactor;
}

} // namespace

// Reset drops pointers without releasing them, so a node that holds a figure or own track must go
// through Destroy first.
int CAnimationNode::Create() {
    Reset();
    return 1;
}

void CAnimationNode::Destroy() {
    ReleaseAndClear(figure);
    currentTrack = nullptr;
    ReleaseAndClear(ownTrack);
    Reset();
}

void CAnimationNode::Reset() {
    name = "none";
    parentName = "none";
    modelName = "none";
    parent = nullptr;
    children.clear();
    figure = nullptr;
    currentTrack = nullptr;
    ownTrack = nullptr;
    worldPosition = {};
    worldRotation = {};
    morph1 = morph2 = morph3 = 0.0f;
}

void CAnimationNode::ReadBones8(std::span<const std::byte>& cursor, const std::string& source) {
    const std::span<const std::byte> entry = TakeEntry(cursor, kBones8Size, source);
    std::array<CVector3, 8> frames;
    for (int i = 0; i < 8; ++i)
        frames[size_t(i)] = FrameAt(entry, i);
    boneOffset = BlendEightFrames<CVector3>(frames, morph1, morph2, morph3);
}

void CAnimationNode::ReadBones6(std::span<const std::byte>& cursor, const std::string& source) {
    const std::span<const std::byte> entry = TakeEntry(cursor, kBones6Size, source);
    std::array<CVector3, 6> frames;
    for (int i = 0; i < 6; ++i)
        frames[size_t(i)] = FrameAt(entry, i);
    boneOffset = BlendSixFrames<CVector3>(frames, morph1, morph2, morph3);
}

void CAnimationNode::SetFigure(CFigure* newFigure) {
    if (newFigure == figure)
        return;
    // The new reference is taken before the old one is released, so a figure kept alive only
    // through the old one survives the change.
    if (newFigure)
        ++newFigure->refCount;
    ReleaseAndClear(figure);
    figure = newFigure;
}

void CAnimationNode::SetOwnTrack(CAnimationTrack* track) {
    if (track == ownTrack) {
        // Setting the same track again still matters: it makes the own track current when another
        // one was.
        currentTrack = ownTrack;
        return;
    }
    if (track)
        ++track->refCount;
    ReleaseAndClear(ownTrack);
    ownTrack = track;
    currentTrack = track;
}

// Names must be unique among direct children only. The child's parent pointer is not set here, yet
// Place relies on it, and the links must form no loop or UpdateTransform would not end.
bool CAnimationNode::AddChild(CAnimationNode* child) {
    if (!child || child == this)
        return false;
    const bool taken = std::any_of(children.begin(), children.end(),
                                   [&](const CAnimationNode* other) { return other->name == child->name; });
    if (taken)
        return false;
    children.push_back(child);
    return true;
}

void CAnimationNode::UpdateTransform(const CVector3& rootOffset) {
    // Depth first in child order, without recursion: a skeleton is outside
    // data and may be a chain of any length. The stack is kept between calls
    // (main thread only, never entered twice) so a pose allocates nothing.
    static std::vector<CAnimationNode*> pending;
    pending.clear();
    pending.push_back(this);
    while (!pending.empty()) {
        CAnimationNode* node = pending.back();
        pending.pop_back();
        node->Place(rootOffset);
        // Pushed in reverse so the first child is popped first. A node's children enter the stack
        // only after it is placed, so they find its new position and rotation.
        pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
    }
}

// A child ignores its track's position and uses only the rotation. A root without a track keeps
// the placement it had.
void CAnimationNode::Place(const CVector3& rootOffset) {
    if (parent) {
        worldPosition = CVector3::Add(parent->worldPosition, parent->worldRotation.RotateVector(boneOffset));
        if (currentTrack)
            CQuaternion::Multiply(worldRotation, currentTrack->rotation, parent->worldRotation);
        else
            worldRotation = parent->worldRotation;
    } else if (currentTrack) {
        // The offset is subtracted after scaling, so it must be in scaled units: position 4 at
        // factor 0.75 with offset 3 gives 0.
        const float s = SpeedFactor(currentTrack->record, morph3);
        worldPosition = CVector3::Subtract(CVector3::Scale(currentTrack->position, s), rootOffset);
        worldRotation = currentTrack->rotation;
    }
    if (figure) {
        figure->localPosition = worldPosition;
        figure->localOrientation = worldRotation;
        if (currentTrack)
            figure->SetVertexOffsets(std::span<const CVector3>(currentTrack->vertexOffsets.GetData(),
                                                               size_t(currentTrack->vertexOffsets.GetSize())));
    }
}
