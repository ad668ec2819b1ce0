#pragma once

// CAnimationTrack: the key frames one skeleton node plays for one animation:
// rotation keys, position keys and frames of per-vertex offsets, one key per
// unit of animation time, and the pose last evaluated from them.
//
// The keys and frames are never copied: the track points into the loaded
// animation data, which the figure manager keeps mapped for as long as the
// program runs. The track owns only its frame list and its evaluated vertex
// offsets. The record and the node are not owned either.
//
// Pooled by the figure manager (kind 12299); Create and Destroy reset it.
// Main thread only.
//
// Track block layout (little-endian, unpadded):
//   int32 R, R rotation keys (w, x, y, z floats);
//   int32 Q, Q position keys (x, y, z floats);
//   int32 F frame count, int32 V vertices per frame, F frames of V (x, y, z).

#include "core/AlignedArray.h"
#include "core/BaseObject.h"
#include "core/Math.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CAnimationNode;
struct SAnimationEntry;

class CAnimationTrack : public CBaseObject {
public:
    static constexpr ETypeID kKindCode = 12299;
    static constexpr size_t kRotationKeySize = 16;
    static constexpr size_t kPositionKeySize = 12;
    static constexpr size_t kVertexOffsetSize = 12;

    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CAnimationTrack"; }
    EClassId GetClassId() const override { return EClassId::AnimationTrack; }

    // Reads one track block at the front of `cursor` and moves the cursor past
    // it. The track keeps pointers into those bytes. Throws CFormatError
    // naming `source` when the block is cut short or a count is negative; the
    // track and the cursor are then unchanged. The evaluated pose and time
    // stay as they were.
    void Load(std::span<const std::byte>& cursor, const std::string& source);
    // Empties the track: no keys, no frames, rest pose, time 0. Record and
    // node stay.
    void Clear();
    // The pose at `time` (key units, never negative); times past the last key
    // hold the last key, a track without keys gives the rest pose.
    void Evaluate(float t);

    int32_t GetRotationCount() const { return rotationCount; }
    int32_t GetPositionCount() const { return positionCount; }
    int32_t GetFrameCount() const { return static_cast<int32_t>(frames.size()); }
    int32_t GetVertexCount() const { return vertexCount; }
    CQuaternion GetRotationKey(int32_t i) const;
    CVector3 GetPositionKey(int32_t i) const;
    CVector3 GetFrameOffset(int32_t frame, int32_t vertex) const;

    const SAnimationEntry* record = nullptr;
    CAnimationNode* node = nullptr;
    float time = 0.0f;
    CVector3 position;
    CQuaternion rotation;
    // The evaluated offsets, vertexCount of them; zero until first evaluated.
    CAlignedArray<CVector3> vertexOffsets;

private:
    void Reset();

    int32_t positionCount = 0;
    const std::byte* positionKeys = nullptr;
    int32_t rotationCount = 0;
    const std::byte* rotationKeys = nullptr;
    int32_t vertexCount = 0;
    std::vector<const std::byte*> frames;
};
