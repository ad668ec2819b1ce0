/*
 * Reads one node's key block in place and turns a time into a pose by interpolating between
 * neighbouring keys. Load checks the block through a reader and then stores pointers into it, so
 * those bytes must stay valid until the next Load or Clear. Evaluate writes the position, rotation
 * and vertex offsets; the three key lists may differ in length, and each holds its own last entry
 * once the time passes it.
 */
#include "models/AnimationTrack.h"

#include "core/ByteReader.h"
#include "core/FormatError.h"
#include "models/ModelFormats.h"

#include <bit>
#include <cmath>
#include <algorithm>
#include <cstring>

// Evaluate copies a whole stored frame straight into the CVector3 array, which needs equal element
// size and byte order.
static_assert(sizeof(CVector3) == CAnimationTrack::kVertexOffsetSize, "frames are copied as they lie");
static_assert(std::endian::native == std::endian::little, "frames are copied as they lie");

namespace {

CVector3 LoadVector(const std::byte* p) {
    return {bytes::LoadF32(p), bytes::LoadF32(p + 4), bytes::LoadF32(p + 8)};
}

// Reads a count and checks that `elementSize` times it fits in what is left.
int32_t CheckedCount(CByteReader& reader, size_t elementSize, uint64_t perElement, const char* what) {
    // Remembered before the read so that an error points at the count itself.
    const size_t at = reader.Position();
    const int32_t count = reader.I32(what);
    if (count < 0)
        reader.FailAt(at, std::string(what) + " is negative (" + std::to_string(count) + ")");
    // Computed in 64 bits, since a large count times 16 bytes exceeds 32 bits. Three rotation keys
    // need 48 bytes.
    const uint64_t needed = uint64_t(count) * elementSize * perElement;
    if (needed > reader.Remaining())
        reader.FailAt(at, std::string(what) + " " + std::to_string(count) + " needs " + std::to_string(needed) +
                              " bytes, found " + std::to_string(reader.Remaining()));
    return count;
}

} // namespace

int CAnimationTrack::Create() {
    Reset();
    return 1;
}

void CAnimationTrack::Destroy() {
    Reset();
}

void CAnimationTrack::Reset() {
    record = nullptr;
    node = nullptr;
    // Clear keeps the record and node, which is why they are reset separately above.
    Clear();
}

void CAnimationTrack::Clear() {
    positionCount = 0;
    positionKeys = nullptr;
    rotationCount = 0;
    rotationKeys = nullptr;
    vertexCount = 0;
    frames.clear();
    // Gives the frame list's memory back, so an emptied track does not keep the size of its last
    // animation.
    frames.shrink_to_fit();
    position = {};
    rotation = {};
    vertexOffsets.RemoveAll();
    time = 0.0f;
}

void CAnimationTrack::Load(std::span<const std::byte>& cursor, const std::string& source) {
    // Everything is checked before the track changes, so a damaged block
    // leaves the previous keys in place.
    CByteReader reader(cursor, source);
    const int32_t r = CheckedCount(reader, kRotationKeySize, 1, "the rotation key count");
    const std::byte* rotations = cursor.data() + reader.Position();
    reader.Skip(uint64_t(r) * kRotationKeySize);
    const int32_t p = CheckedCount(reader, kPositionKeySize, 1, "the position key count");
    const std::byte* positions = cursor.data() + reader.Position();
    reader.Skip(uint64_t(p) * kPositionKeySize);
    reader.Require(8, "the vertex frame counts");
    const size_t framesAt = reader.Position();
    const int32_t f = reader.I32("the vertex frame count");
    const int32_t v = reader.I32("the vertices per frame");
    if (f < 0 || v < 0)
        reader.FailAt(framesAt, "negative vertex frame counts (" + std::to_string(f) + " frames of " +
                                    std::to_string(v) + " vertices)");
    // Also the distance between frames: with 3 vertices it is 36 bytes, so frame 1 starts 36 bytes
    // after frame 0.
    const uint64_t frameBytes = uint64_t(v) * kVertexOffsetSize;
    if (frameBytes * uint64_t(f) > reader.Remaining())
        reader.FailAt(framesAt, std::to_string(f) + " vertex frames of " + std::to_string(v) + " vertices need " +
                                    std::to_string(frameBytes * uint64_t(f)) + " bytes, found " +
                                    std::to_string(reader.Remaining()));
    const std::byte* firstFrame = cursor.data() + reader.Position();

    // The track changes only from here on. An empty key list gets a null pointer, so its count
    // must be tested before a key is read.
    rotationCount = r;
    rotationKeys = r > 0 ? rotations : nullptr;
    positionCount = p;
    positionKeys = p > 0 ? positions : nullptr;
    frames.resize(static_cast<size_t>(f));
    for (int32_t i = 0; i < f; ++i)
        frames[static_cast<size_t>(i)] = firstFrame + frameBytes * static_cast<uint64_t>(i);
    vertexCount = v;
    vertexOffsets.SetSize(v);
    // Zero until evaluated: a skeleton placed before the next evaluation hands these to its figures.
    if (v > 0)
        std::fill_n(vertexOffsets.GetData(), v, CVector3{});
    // The reader stopped at the first frame, so the frame bytes are added here. One rotation key,
    // one position key and 2 frames of 3 vertices move the cursor by 44 + 72 = 116 bytes.
    cursor = cursor.subspan(reader.Position() + static_cast<size_t>(frameBytes * uint64_t(f)));
}

// Does not check `i`, which must lie from 0 to the count minus 1; the same holds for the two
// getters below.
CQuaternion CAnimationTrack::GetRotationKey(int32_t i) const {
    const std::byte* p = rotationKeys + size_t(i) * kRotationKeySize;
    return {bytes::LoadF32(p), bytes::LoadF32(p + 4), bytes::LoadF32(p + 8), bytes::LoadF32(p + 12)};
}

CVector3 CAnimationTrack::GetPositionKey(int32_t i) const {
    return LoadVector(positionKeys + size_t(i) * kPositionKeySize);
}

CVector3 CAnimationTrack::GetFrameOffset(int32_t frame, int32_t vertex) const {
    return LoadVector(frames[static_cast<size_t>(frame)] + size_t(vertex) * kVertexOffsetSize);
}

void CAnimationTrack::Evaluate(float t) {
    // A time below 0 (or not a number) counts as 0; a very large one as the end.
    const float clamped = t > 0.0f ? t : 0.0f;
    const double whole = std::floor(static_cast<double>(clamped));
    // Capped because converting a huge or infinite value to an integer is undefined.
    const int64_t k = whole < 2e9 ? static_cast<int64_t>(whole) : int64_t{2000000000};
    const float f = whole < 2e9 ? clamped - static_cast<float>(whole) : 0.0f;
    // At t = 2.25, k is 2, j is 3 and f is 0.25: four position keys blend keys 2 and 3, while
    // three rotation keys hold key 2. Testing j alone is enough, as k is one less and never
    // negative.
    const int64_t j = k + 1;

    if (j < positionCount)
        position = Lerp(GetPositionKey(static_cast<int32_t>(k)), GetPositionKey(static_cast<int32_t>(j)), f);
    else
        position = positionCount > 0 ? GetPositionKey(positionCount - 1) : CVector3{};

    if (j < rotationCount)
        rotation =
            CQuaternion::Slerp(GetRotationKey(static_cast<int32_t>(k)), GetRotationKey(static_cast<int32_t>(j)), f);
    else
        rotation = rotationCount > 0 ? GetRotationKey(rotationCount - 1) : CQuaternion{};

    const int64_t frameCount = static_cast<int64_t>(frames.size());
    CVector3* out = vertexOffsets.GetData();
    if (j < frameCount) {
        const std::byte* from = frames[static_cast<size_t>(k)];
        const std::byte* to = frames[static_cast<size_t>(j)];
        for (int32_t i = 0; i < vertexCount; ++i)
            out[i] = Lerp(LoadVector(from + size_t(i) * kVertexOffsetSize),
                          LoadVector(to + size_t(i) * kVertexOffsetSize), f);
    } else if (frameCount > 0 && vertexCount > 0) {
        // Past the last frame no blend is needed, so its bytes are copied whole. Without frames
        // the offsets keep the zeros Load gave them.
        std::memcpy(out, frames.back(), size_t(vertexCount) * kVertexOffsetSize);
    }
    // Stores the time as given, not the clamped value the pose was computed from.
    time = t;
}
