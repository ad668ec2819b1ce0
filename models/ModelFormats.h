#pragma once

// The byte layouts of model data and their readers: figure entries (FIG
// layout with eight frames or one, and the older six-frame layout), skeleton
// link tables (".lnk"), bone offsets (".bon"), node track blocks (".ast") and
// the figure stream record a figure saves itself as. Also the morph blends
// that turn values stored in several frames into one by the three morph
// parameters a, b, c of an object.
//
// Every reader works in place on an archive entry's bytes through a checked
// cursor: each count is checked against the bytes left (in 64-bit arithmetic)
// before anything is allocated, and an entry too short for its counts throws
// CFormatError naming the entry, the offset and what was missing. A reader
// either answers a whole result or throws; it never answers part of one.
//
// All integers little-endian, 32-bit signed unless said; reals IEEE singles;
// nothing padded.
//
// Figure entry, FIG layout (first three bytes "FIG", fourth the version; only
// '8' stores eight morph frames, any other version one):
//   0  magic, 4 P (position blocks), 8 N (normal blocks), 12 U (texture
//   coordinate pairs), 16 I (triangle indices), 20 C (corners), 24 A
//   (lighting attribute records), 28 reserved, 32 material key, 36 texture kind
//   40 bounds: '8': centre x8 vectors, box minimum x8, box maximum x8, radius x8
//      floats (320 bytes); else centre, box minimum, box maximum, radius (40)
//   then P position blocks: '8': x of frames 0..7 lanes 0..3 (128 bytes), then
//      y, then z (384 bytes); else x of 4 lanes, y, z (48 bytes)
//   then 64 x N normal blocks, 8 x U (u, v), 2 x I uint16 indices, 6 x C
//   corners (3 x uint16: position, colour, texture coordinate), 4 x A records
// Figure entry, older layout (no magic, six frames):
//   0 material key, 4 texture kind, 8 centre x6, 80 box minimum x6, 152 box
//   maximum x6, 224 radius x6, 248 P, then 288 x P blocks (x, y, z each six
//   frames x 4 lanes), N + normal blocks, U + pairs, S + 52-byte records
//   (skipped), C + corners, A + records, I + indices
// ".lnk": uint32 K, then K x (node name, parent name), each an int32 length
//   and that many bytes
// ".bon": a vector in eight frames (96 bytes) or, for an entry of exactly 72
//   bytes, in six frames
// ".ast": R + R quaternions (w, x, y, z), Q + Q vectors, F, V, then F x V
//   vertex offset vectors
// Figure stream record: name (int32 length + bytes), P + 64 x P blocks,
//   N + 64 x N, U + 8 x U, 0 (int32), C + 6 x C, A + 4 x A, I + 2 x I, header
//   centre, box minimum, box maximum (vectors), radius, material key, texture kind

#include "core/AlignedArray.h"
#include "core/ByteReader.h"
#include "core/Math.h"
#include "core/TransformTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CStream;

// One vertex of one triangle as drawn: indices of its position, of its entry
// in the colour arrays (and its normal), and of its texture coordinate pair.
struct SFigureCorner {
    uint16_t position = 0;
    uint16_t colour = 0;
    uint16_t texCoord = 0;
};
static_assert(sizeof(SFigureCorner) == 6);

// A lighting attribute record: passed to the transform library's lighting as it is.
struct SLightAttribute {
    uint8_t bytes[4] = {};
};
static_assert(sizeof(SLightAttribute) == 4);

// ---- morph blends ----------------------------------------------------------

inline float Lerp(float p, float q, float t) {
    return p + t * (q - p);
}
inline CVector3 Lerp(const CVector3& p, const CVector3& q, float t) {
    return {Lerp(p.x, q.x, t), Lerp(p.y, q.y, t), Lerp(p.z, q.z, t)};
}

// Frame i belongs to the cube corner i = ia + 2 ib + 4 ic: (0, 0, 0) gives
// frame 0, (1, 1, 1) frame 7.
template <typename T> T BlendEightFrames(std::span<const T, 8> f, float a, float b, float c) {
    return Lerp(Lerp(Lerp(f[0], f[1], a), Lerp(f[2], f[3], a), b), Lerp(Lerp(f[4], f[5], a), Lerp(f[6], f[7], a), b),
                c);
}
// (0, 0, 0) gives frame 0, (1, 1, 1) frame 5.
template <typename T> T BlendSixFrames(std::span<const T, 6> f, float a, float b, float c) {
    return Lerp(Lerp(Lerp(f[0], f[1], a), f[2], b), Lerp(Lerp(f[3], f[4], a), f[5], b), c);
}

// ---- the checked cursor ------------------------------------------------------

// A strict little-endian cursor over one model entry; every failure throws
// CFormatError naming the entry.
class CModelCursor : public CByteReader {
public:
    CModelCursor(std::span<const std::byte> entry, std::string entryName)
        : CByteReader(entry, std::move(entryName), EMode::Strict) {}

    CVector3 Vector(std::string_view what = "a vector");
    CQuaternion Quaternion(std::string_view what = "a quaternion");
    // An int32 count of elements of elementBytes each, checked to be at least
    // 0 and to fit in the bytes left (trailing bytes after them may follow).
    int32_t Count(uint64_t elementBytes, std::string_view what);
    // The same for a count read elsewhere (a header field).
    void CheckCount(int64_t count, uint64_t elementBytes, std::string_view what);
    // An int32 length and that many bytes of text.
    std::string CountedString(std::string_view what);
    // n values stored one after another, read into out.
    template <size_t N> void Floats(float (&out)[N], std::string_view what) {
        Require(N * 4, what);
        for (float& value : out)
            value = F32(what);
    }
};

// ---- figure entries ------------------------------------------------------------

enum class EFigureLayout {
    Fig8,      // "FIG8": eight morph frames
    FigSingle, // "FIG" with another version: one frame
    Old,       // no magic: six morph frames
};

// The layout of a figure entry by its first four bytes (fewer than four read as the older layout).
EFigureLayout DetectFigureLayout(std::span<const std::byte> entry);

// A view of an array stored in an entry: its bytes and element count. The
// bytes stay where the archive maps them; InPlace answers them as elements
// only when their address suits the element type.
template <typename T> struct SEntryArray {
    std::span<const std::byte> bytes;
    int32_t count = 0;

    T At(int32_t i) const {
        T value;
        std::memcpy(&value, bytes.data() + static_cast<size_t>(i) * sizeof(T), sizeof(T));
        return value;
    }
    bool Aligned() const { return reinterpret_cast<uintptr_t>(bytes.data()) % alignof(T) == 0; }
    // The elements in place, or an empty span when the bytes are misaligned.
    std::span<const T> InPlace() const {
        if (count == 0 || !Aligned())
            return {};
        return {reinterpret_cast<const T*>(bytes.data()), static_cast<size_t>(count)};
    }
    void CopyTo(T* out) const {
        if (count > 0)
            std::memcpy(out, bytes.data(), static_cast<size_t>(count) * sizeof(T));
    }
};

// One figure entry, read whole and blended by the morph parameters: its
// bounds, its positions (fourth row 1.0) and normals copied into aligned
// blocks, and its topology as views of the entry.
struct SFigureData {
    EFigureLayout layout = EFigureLayout::Fig8;
    int32_t materialKey = 0;
    int32_t textureKind = 0;
    CVector3 centre;
    CVector3 boxMin;
    CVector3 boxMax;
    float radius = 0.0f;
    CAlignedArray<SPositionBlock> positions;
    CAlignedArray<SPositionBlock> normals;
    SEntryArray<STexCoord> texCoords;
    SEntryArray<uint16_t> indices;
    SEntryArray<SFigureCorner> corners;
    SEntryArray<SLightAttribute> attributes;
};

// Reads the figure entry at the cursor in the layout its first bytes name,
// blending by a, b, c; the cursor ends behind the entry's last array. Besides
// the counts, every triangle index must name a corner and every corner a
// vertex, a colour lane and a texture coordinate pair that exist.
SFigureData ReadFigureData(CModelCursor& cursor, float a, float b, float c);
// The two layouts on their own.
SFigureData ReadFigLayout(CModelCursor& cursor, float a, float b, float c);
SFigureData ReadOldFigLayout(CModelCursor& cursor, float a, float b, float c);

// ---- skeletons, bones and tracks --------------------------------------------------

struct SSkeletonLink {
    std::string node;
    std::string parent; // empty: the root
};

// A ".lnk" entry's links in list order.
std::vector<SSkeletonLink> ReadLinkTable(std::span<const std::byte> entry, const std::string& entryName);

// Size of a bone entry in six and in eight frames.
inline constexpr size_t kBoneSixFrameBytes = 72;
inline constexpr size_t kBoneEightFrameBytes = 96;

// A ".bon" entry's bone offset blended by a, b, c: six frames when the entry
// holds exactly 72 bytes, otherwise eight (an entry shorter than 96 bytes is rejected).
CVector3 ReadBoneOffset(std::span<const std::byte> entry, const std::string& entryName, float a, float b, float c);

// One node's animation keys: key k of each list belongs to animation time k.
struct STrackBlock {
    std::vector<CQuaternion> rotations;
    std::vector<CVector3> positions;
    int32_t vertexFrameCount = 0;
    int32_t verticesPerFrame = 0;
    // vertexFrameCount x verticesPerFrame offsets, frame after frame.
    std::vector<CVector3> offsets;
};

// A ".ast" entry (or a node entry of an animation archive).
STrackBlock ReadTrackBlock(std::span<const std::byte> entry, const std::string& entryName);

// ---- figure stream record -----------------------------------------------------------

// What a figure saves of itself: one blended frame, its topology, its header
// bounds, material key and texture kind.
struct SFigureRecord {
    std::string name;
    std::vector<SPositionBlock> positions;
    std::vector<SPositionBlock> normals;
    std::vector<STexCoord> texCoords;
    std::vector<SFigureCorner> corners;
    std::vector<SLightAttribute> attributes;
    std::vector<uint16_t> indices;
    CVector3 centre;
    CVector3 boxMin;
    CVector3 boxMax;
    float radius = 0.0f;
    int32_t materialKey = 0;
    int32_t textureKind = 0;
};

// The arrays a figure writes, as views of where they live.
struct SFigureRecordView {
    std::string_view name;
    std::span<const SPositionBlock> positions;
    std::span<const SPositionBlock> normals;
    std::span<const STexCoord> texCoords;
    std::span<const SFigureCorner> corners;
    std::span<const SLightAttribute> attributes;
    std::span<const uint16_t> indices;
    CVector3 centre;
    CVector3 boxMin;
    CVector3 boxMax;
    float radius = 0.0f;
    int32_t materialKey = 0;
    int32_t textureKind = 0;
};

void WriteFigureRecord(CStream& file, const SFigureRecordView& figure);
// Reads one record from the stream's position; a count that promises more
// than the stream holds, a negative count, a cut record or topology pointing
// outside its arrays throws CFormatError (source "figure record"); counts are
// checked before anything is allocated for them.
SFigureRecord ReadFigureRecord(CStream& file);
