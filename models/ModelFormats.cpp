/*
 * Decodes model data from archive entries and moves single figures to and from a stream. The entry
 * readers share one checked cursor: a count is compared with the bytes left, then storage is
 * sized, then elements are read, so the statements must run in byte order. Values stored in
 * several frames are blended by a, b and c while being read, so the results hold one frame.
 * Positions and normals are copied, whereas a figure entry's topology stays as views, so the
 * entry's bytes must outlive the SFigureData. The stream record has its own small checked reader,
 * and its writer and reader must keep the same field order.
 */
#include "models/ModelFormats.h"

#include "net/Stream.h"

#include <array>

// ---- cursor ----------------------------------------------------------------------

CVector3 CModelCursor::Vector(std::string_view what) {
    // Asking for all 12 bytes first reports a cut vector as a whole, not as a missing component.
    // The reads are separate statements because their order matters; as function arguments they
    // could run in any order.
    Require(12, what);
    CVector3 v;
    v.x = F32(what);
    v.y = F32(what);
    v.z = F32(what);
    return v;
}

// The stored order is w first, then x, y, z.
CQuaternion CModelCursor::Quaternion(std::string_view what) {
    Require(16, what);
    CQuaternion q;
    q.w = F32(what);
    q.x = F32(what);
    q.y = F32(what);
    q.z = F32(what);
    return q;
}

void CModelCursor::CheckCount(int64_t count, uint64_t elementBytes, std::string_view what) {
    // This must come before the cast below, which would turn -1 into 2^64 - 1. A need equal to the
    // bytes left passes: 10 blocks of 48 bytes fit exactly in 480.
    if (count < 0)
        Fail("negative count " + std::to_string(count) + " of " + std::string(what));
    const uint64_t needed = static_cast<uint64_t>(count) * elementBytes;
    if (needed > Remaining())
        Fail("entry too short for " + std::to_string(count) + " " + std::string(what) + " (" + std::to_string(needed) +
             " bytes), found " + std::to_string(Remaining()) + " bytes left");
}

// The offset is taken before the read, so a negative count is reported where the count itself
// stands. That is why the sign is tested here although CheckCount tests it too.
int32_t CModelCursor::Count(uint64_t elementBytes, std::string_view what) {
    const size_t at = Position();
    const int32_t count = I32(std::string(what) + " count");
    if (count < 0)
        FailAt(at, "negative count " + std::to_string(count) + " of " + std::string(what));
    CheckCount(count, elementBytes, what);
    return count;
}

// The text is built from pointer and length, so no terminator is expected and zero bytes inside it
// are kept. Length 0 gives an empty string.
std::string CModelCursor::CountedString(std::string_view what) {
    const int32_t length = Count(1, what);
    const auto view = Take(static_cast<uint64_t>(length), what);
    return std::string(reinterpret_cast<const char*>(view.data()), view.size());
}

// ---- figure entries ------------------------------------------------------------------

namespace {

// Clears the fourth byte, the version, before the compare: 0x31474946 ("FIG1") becomes 0x00474946
// and matches.
constexpr uint32_t kFigMagicMask = 0x00FFFFFFu;
constexpr uint32_t kFigMagic = 0x00474946u;  // "FIG"
constexpr uint32_t kFig8Magic = 0x38474946u; // "FIG8"
constexpr size_t kSkippedRecordBytes = 52;

// Reads N vectors stored one after another. The whole group is required up front, 96 bytes for
// eight frames or 72 for six, so an error names the group.
template <size_t N> std::array<CVector3, N> ReadVectors(CModelCursor& cursor, std::string_view what) {
    cursor.Require(N * 12, what);
    std::array<CVector3, N> out;
    for (CVector3& v : out)
        v = cursor.Vector(what);
    return out;
}

template <size_t N> std::array<float, N> ReadReals(CModelCursor& cursor, std::string_view what) {
    cursor.Require(N * 4, what);
    std::array<float, N> out;
    for (float& v : out)
        v = cursor.F32(what);
    return out;
}

// The frame count picks the blend at compile time. It has to be if constexpr, since each blend
// takes a span of fixed length and the other branch would not compile. The two differ in shape:
// with b = 1 and c = 0 six frames give frame 2 whatever a is, while eight still move between
// frames 2 and 3 with a.
template <size_t N> CVector3 BlendVectors(const std::array<CVector3, N>& frames, float a, float b, float c) {
    if constexpr (N == 8)
        return BlendEightFrames<CVector3>(frames, a, b, c);
    else
        return BlendSixFrames<CVector3>(frames, a, b, c);
}
template <size_t N> float BlendReals(const std::array<float, N>& frames, float a, float b, float c) {
    if constexpr (N == 8)
        return BlendEightFrames<float>(frames, a, b, c);
    else
        return BlendSixFrames<float>(frames, a, b, c);
}

// Each bound is stored with its frames together: all centres, then all minimums, all maximums and
// all radii. The four statements consume the entry in that order and cannot be swapped.
template <size_t N> void ReadFramedBounds(CModelCursor& cursor, SFigureData& data, float a, float b, float c) {
    data.centre = BlendVectors<N>(ReadVectors<N>(cursor, "bounds centre frames"), a, b, c);
    data.boxMin = BlendVectors<N>(ReadVectors<N>(cursor, "box minimum frames"), a, b, c);
    data.boxMax = BlendVectors<N>(ReadVectors<N>(cursor, "box maximum frames"), a, b, c);
    data.radius = BlendReals<N>(ReadReals<N>(cursor, "radius frames"), a, b, c);
}

// Position blocks stored per axis as frames x 4 lanes, frame after frame.
template <size_t N>
void ReadFramedBlocks(CModelCursor& cursor, int32_t count, SFigureData& data, float a, float b, float c) {
    // One axis takes 128 bytes with eight frames and 96 with six, so a whole block takes 384 or
    // 288.
    constexpr size_t kAxisBytes = N * 4 * 4;
    // Checked before SetSize, so a count the entry cannot hold never leads to an allocation.
    cursor.CheckCount(count, 3 * kAxisBytes, "position blocks");
    data.positions.SetSize(count);
    for (int32_t i = 0; i < count; ++i) {
        const auto block = cursor.Take(3 * kAxisBytes, "a position block");
        SPositionBlock& out = data.positions[i];
        // Lets one loop fill the three rows; the axis index also selects the part of the stored
        // block to read.
        float* axes[3] = {out.x, out.y, out.z};
        for (size_t axis = 0; axis < 3; ++axis) {
            const std::byte* base = block.data() + axis * kAxisBytes;
            for (size_t lane = 0; lane < 4; ++lane) {
                // Gathers one lane's value from each frame. Four lanes of a frame lie side by
                // side, so a lane's next frame is 16 bytes on: frame 2, lane 1 is at (2 * 4 + 1) *
                // 4 = 36 from the start of its axis.
                std::array<float, N> frames;
                for (size_t f = 0; f < N; ++f)
                    frames[f] = bytes::LoadF32(base + (f * 4 + lane) * 4);
                axes[axis][lane] = BlendReals<N>(frames, a, b, c);
            }
        }
        // Framed blocks store no fourth row, so it is filled in here.
        for (float& w : out.w)
            w = 1.0f;
    }
}

// Blocks stored as rows of four lanes: x, y, z and, when `rows` is 4, the
// fourth row; with three rows the fourth is set to 1.0.
void ReadPlainBlocks(CModelCursor& cursor, int32_t count, int32_t rows, CAlignedArray<SPositionBlock>& out,
                     std::string_view what) {
    // Three rows make 48 bytes, four make 64.
    const size_t blockBytes = static_cast<size_t>(rows) * 16;
    cursor.CheckCount(count, blockBytes, what);
    out.SetSize(count);
    for (int32_t i = 0; i < count; ++i) {
        const auto block = cursor.Take(blockBytes, what);
        SPositionBlock& to = out[i];
        float* target[4] = {to.x, to.y, to.z, to.w};
        // All four target rows are written in either case. With three rows the load must be
        // skipped for row 3, because its offset 48 is already the end of the bytes taken.
        for (int32_t row = 0; row < 4; ++row)
            for (size_t lane = 0; lane < 4; ++lane)
                target[row][lane] =
                    row < rows ? bytes::LoadF32(block.data() + static_cast<size_t>(row) * 16 + lane * 4) : 1.0f;
    }
}

// Makes a view and copies nothing; the cursor moves behind the array. The bytes may lie at an
// address unsuited to T, so single elements are read through At, which copies them out. T must
// have exactly the stored size, as sizeof(T) is also the stride in the entry.
template <typename T> SEntryArray<T> TakeArray(CModelCursor& cursor, int32_t count, std::string_view what) {
    cursor.CheckCount(count, sizeof(T), what);
    SEntryArray<T> out;
    out.bytes = cursor.Take(static_cast<uint64_t>(count) * sizeof(T), what);
    out.count = count;
    return out;
}

// Drawing follows these indices without further checks, so an entry whose
// topology points outside its own arrays is refused here.
void CheckTopology(const CModelCursor& cursor, const SFigureData& data) {
    // Each block holds four vertices, one per lane: 3 blocks give 12, so position 11 is accepted
    // and 12 refused. Normals count the same way for the colour index. The indices are unsigned,
    // so testing the upper bound is enough.
    const int64_t vertexCount = int64_t{data.positions.GetSize()} * 4;
    const int64_t colourCount = int64_t{data.normals.GetSize()} * 4;
    for (int32_t i = 0; i < data.indices.count; ++i)
        if (data.indices.At(i) >= data.corners.count)
            cursor.Fail("triangle index " + std::to_string(i) + " names corner " + std::to_string(data.indices.At(i)) +
                        " of " + std::to_string(data.corners.count));
    for (int32_t i = 0; i < data.corners.count; ++i) {
        const SFigureCorner corner = data.corners.At(i);
        if (corner.position >= vertexCount || corner.colour >= colourCount || corner.texCoord >= data.texCoords.count)
            cursor.Fail("corner " + std::to_string(i) + " names vertex " + std::to_string(corner.position) + " of " +
                        std::to_string(vertexCount) + ", colour " + std::to_string(corner.colour) + " of " +
                        std::to_string(colourCount) + ", texture pair " + std::to_string(corner.texCoord) + " of " +
                        std::to_string(data.texCoords.count));
    }
}

} // namespace

// Looks at the bytes without consuming them. The older layout has no mark of its own, so whatever
// lacks the three letters falls to it, with no error raised here. "FIG8" gives Fig8 and "FIG3"
// gives FigSingle.
EFigureLayout DetectFigureLayout(std::span<const std::byte> entry) {
    if (entry.size() < 4)
        return EFigureLayout::Old;
    const uint32_t magic = bytes::LoadU32(entry.data());
    if ((magic & kFigMagicMask) != kFigMagic)
        return EFigureLayout::Old;
    return magic == kFig8Magic ? EFigureLayout::Fig8 : EFigureLayout::FigSingle;
}

// Expects the magic to have been recognised already: a value other than "FIG8" is taken for the
// single-frame layout without complaint. The parameters a, b and c affect the result for "FIG8"
// alone.
SFigureData ReadFigLayout(CModelCursor& cursor, float a, float b, float c) {
    SFigureData data;
    const uint32_t magic = cursor.U32("the figure magic");
    data.layout = magic == kFig8Magic ? EFigureLayout::Fig8 : EFigureLayout::FigSingle;
    // Covers the six counts (24 bytes) and the reserved field (4), which is why the reads below
    // need no names of their own.
    cursor.Require(28, "the figure header");
    // The counts stand together ahead of all arrays and are taken unchecked. Each is tested when
    // its array is reached, against the bytes left at that point.
    const int32_t positionCount = cursor.I32();
    const int32_t normalCount = cursor.I32();
    const int32_t texCoordCount = cursor.I32();
    const int32_t indexCount = cursor.I32();
    const int32_t cornerCount = cursor.I32();
    const int32_t attributeCount = cursor.I32();
    cursor.Skip(4, "the reserved header field");
    data.materialKey = cursor.I32("the material key");
    data.textureKind = cursor.I32("the texture kind");
    if (data.layout == EFigureLayout::Fig8) {
        ReadFramedBounds<8>(cursor, data, a, b, c);
        ReadFramedBlocks<8>(cursor, positionCount, data, a, b, c);
    } else {
        data.centre = cursor.Vector("the bounds centre");
        data.boxMin = cursor.Vector("the box minimum");
        data.boxMax = cursor.Vector("the box maximum");
        data.radius = cursor.F32("the radius");
        // Single-frame positions come in three rows, and the reader supplies the fourth; the
        // normals below store all four.
        ReadPlainBlocks(cursor, positionCount, 3, data.positions, "position blocks");
    }
    ReadPlainBlocks(cursor, normalCount, 4, data.normals, "normal blocks");
    data.texCoords = TakeArray<STexCoord>(cursor, texCoordCount, "texture coordinate pairs");
    // Indices come before corners in this layout and last in the older one. An index can be tested
    // only once the corner count is settled, so the topology check waits until every array is
    // taken.
    data.indices = TakeArray<uint16_t>(cursor, indexCount, "triangle indices");
    data.corners = TakeArray<SFigureCorner>(cursor, cornerCount, "corners");
    data.attributes = TakeArray<SLightAttribute>(cursor, attributeCount, "lighting attribute records");
    CheckTopology(cursor, data);
    return data;
}

// Unlike the FIG layout, each count stands directly in front of its own array, so reading counts
// and arrays must alternate.
SFigureData ReadOldFigLayout(CModelCursor& cursor, float a, float b, float c) {
    SFigureData data;
    data.layout = EFigureLayout::Old;
    data.materialKey = cursor.I32("the material key");
    data.textureKind = cursor.I32("the texture kind");
    ReadFramedBounds<6>(cursor, data, a, b, c);
    const int32_t positionCount = cursor.I32("the position block count");
    ReadFramedBlocks<6>(cursor, positionCount, data, a, b, c);
    // The count is an argument, so it is read before the function body runs; by then the cursor
    // stands on the first block. The array reads below rely on the same order.
    ReadPlainBlocks(cursor, cursor.I32("the normal block count"), 4, data.normals, "normal blocks");
    data.texCoords =
        TakeArray<STexCoord>(cursor, cursor.I32("the texture coordinate count"), "texture coordinate pairs");
    // These records are stepped over unread, but their count must be valid to find the corners
    // behind them: 2 records move the cursor 104 bytes.
    const int32_t skipped = cursor.I32("the skipped record count");
    cursor.CheckCount(skipped, kSkippedRecordBytes, "skipped records");
    cursor.Skip(static_cast<uint64_t>(skipped) * kSkippedRecordBytes, "skipped records");
    data.corners = TakeArray<SFigureCorner>(cursor, cursor.I32("the corner count"), "corners");
    data.attributes =
        TakeArray<SLightAttribute>(cursor, cursor.I32("the attribute count"), "lighting attribute records");
    data.indices = TakeArray<uint16_t>(cursor, cursor.I32("the index count"), "triangle indices");
    CheckTopology(cursor, data);
    return data;
}

// Examines the bytes from the cursor onward, so a figure need not start at the entry's first byte.
// The cursor does not move here, and the chosen reader starts at the magic or, in the older
// layout, at the material key.
SFigureData ReadFigureData(CModelCursor& cursor, float a, float b, float c) {
    if (DetectFigureLayout(cursor.Data().subspan(cursor.Position())) == EFigureLayout::Old)
        return ReadOldFigLayout(cursor, a, b, c);
    return ReadFigLayout(cursor, a, b, c);
}

// ---- skeletons, bones and tracks --------------------------------------------------------

std::vector<SSkeletonLink> ReadLinkTable(std::span<const std::byte> entry, const std::string& entryName) {
    CModelCursor cursor(entry, entryName);
    const uint32_t count = cursor.U32("the link count");
    // Each link holds at least its two lengths.
    cursor.CheckCount(count, 8, "links");
    // The check above is a lower bound that limits this allocation. Each string's length is tested
    // again when it is read, so a table can pass here and still fail at a later name.
    std::vector<SSkeletonLink> links(count);
    for (SSkeletonLink& link : links) {
        link.node = cursor.CountedString("a node name");
        link.parent = cursor.CountedString("a parent name");
    }
    return links;
}

// The entry carries no mark, so its exact size decides. 72 bytes mean six frames; 80 bytes go to
// the eight-frame reader and fail there for want of 96; 100 bytes are read as eight frames and the
// last 4 ignored.
CVector3 ReadBoneOffset(std::span<const std::byte> entry, const std::string& entryName, float a, float b, float c) {
    CModelCursor cursor(entry, entryName);
    if (entry.size() == kBoneSixFrameBytes)
        return BlendVectors<6>(ReadVectors<6>(cursor, "a bone offset in six frames"), a, b, c);
    return BlendVectors<8>(ReadVectors<8>(cursor, "a bone offset in eight frames"), a, b, c);
}

STrackBlock ReadTrackBlock(std::span<const std::byte> entry, const std::string& entryName) {
    CModelCursor cursor(entry, entryName);
    STrackBlock track;
    // Rotations and positions each have their own count, and nothing here requires the two to be
    // equal.
    track.rotations.resize(static_cast<size_t>(cursor.Count(16, "rotation keys")));
    for (CQuaternion& q : track.rotations)
        q = cursor.Quaternion("a rotation key");
    track.positions.resize(static_cast<size_t>(cursor.Count(12, "position keys")));
    for (CVector3& v : track.positions)
        v = cursor.Vector("a position key");
    // Kept so that an error about either number points at the start of the pair, not behind it.
    const size_t framesAt = cursor.Position();
    const int32_t frames = cursor.I32("the vertex frame count");
    const int32_t perFrame = cursor.I32("the vertices per frame");
    if (frames < 0 || perFrame < 0)
        cursor.FailAt(framesAt, "negative vertex frame count " + std::to_string(frames) + " or vertices per frame " +
                                    std::to_string(perFrame));
    cursor.CheckCount(int64_t{frames} * perFrame, 12, "vertex offsets");
    // One flat list holds all frames: 2 frames of 100 vertices give 200 offsets, and frame 1
    // starts at element 100.
    track.offsets.resize(static_cast<size_t>(int64_t{frames} * perFrame));
    for (CVector3& v : track.offsets)
        v = cursor.Vector("a vertex offset");
    track.vertexFrameCount = frames;
    track.verticesPerFrame = perFrame;
    return track;
}

// ---- figure stream record ----------------------------------------------------------------

namespace {

void WriteVector(CStream& file, const CVector3& v) {
    file.WriteFloat(v.x);
    file.WriteFloat(v.y);
    file.WriteFloat(v.z);
}

// Writes the block count, then 64 bytes per block. The fourth row is written for positions too,
// unlike in the figure entries, so the record reader treats positions and normals alike.
void WriteBlocks(CStream& file, std::span<const SPositionBlock> blocks) {
    file.WriteInt32(static_cast<int32_t>(blocks.size()));
    for (const SPositionBlock& block : blocks)
        for (const float* row : {block.x, block.y, block.z, block.w})
            for (int32_t lane = 0; lane < 4; ++lane)
                file.WriteFloat(row[lane]);
}

// Reads from a stream, failing with the record's offset instead of reading zeros.
class CRecordReader {
public:
    explicit CRecordReader(CStream& stream) : file(stream) {}

    // Reports the stream's position at the moment of failure; for a count that is too large this
    // is just behind the count.
    [[noreturn]] void Fail(const std::string& problem) const {
        throw CFormatError("figure record", static_cast<uint64_t>(file.GetPosition()), problem);
    }
    int64_t Remaining() const { return int64_t{file.GetLength()} - file.GetPosition(); }
    void Require(int64_t n, std::string_view what) const {
        if (n > Remaining())
            Fail("expected " + std::string(what) + " (" + std::to_string(n) + " bytes), found " +
                 std::to_string(Remaining()) + " bytes left");
    }
    int32_t Int(std::string_view what) {
        Require(4, what);
        return file.ReadInt32();
    }
    float Real(std::string_view what) {
        Require(4, what);
        return file.ReadFloat();
    }
    CVector3 Vector(std::string_view what) {
        Require(12, what);
        CVector3 v;
        v.x = file.ReadFloat();
        v.y = file.ReadFloat();
        v.z = file.ReadFloat();
        return v;
    }
    // Once this returns, the bytes of all counted elements are known to be there, so callers read
    // them from the stream without further checks. The product is formed in 64 bits, since an
    // int32 count times 64 can exceed 32 bits.
    int32_t Count(int64_t elementBytes, std::string_view what) {
        const int32_t count = Int(std::string(what) + " count");
        if (count < 0)
            Fail("negative count " + std::to_string(count) + " of " + std::string(what));
        Require(int64_t{count} * elementBytes, what);
        return count;
    }
    std::vector<SPositionBlock> Blocks(std::string_view what) {
        // 64 is four rows of four lanes of 4 bytes. The count is read and checked before the
        // vector is sized.
        std::vector<SPositionBlock> blocks(static_cast<size_t>(Count(64, what)));
        for (SPositionBlock& block : blocks)
            for (float* row : {block.x, block.y, block.z, block.w})
                for (int32_t lane = 0; lane < 4; ++lane)
                    row[lane] = file.ReadFloat();
        return blocks;
    }

    // A reference, not a copy: reads through this object and reads made directly on the stream
    // move the same position.
    CStream& file;
};

} // namespace

// ReadFigureRecord takes the fields in exactly this order, and the record holds no tags to recover
// by, so a change here needs the same change there. The view's arrays are written as they are,
// without checking the topology.
void WriteFigureRecord(CStream& file, const SFigureRecordView& figure) {
    file.WriteInt32(static_cast<int32_t>(figure.name.size()));
    file.Write(figure.name.data(), static_cast<int32_t>(figure.name.size()));
    WriteBlocks(file, figure.positions);
    WriteBlocks(file, figure.normals);
    file.WriteInt32(static_cast<int32_t>(figure.texCoords.size()));
    for (const STexCoord& pair : figure.texCoords) {
        file.WriteFloat(pair.u);
        file.WriteFloat(pair.v);
    }
    // The number of 52-byte records the reader steps over. None are written, but the field must
    // stay, because the reader expects a count between the texture pairs and the corners.
    file.WriteInt32(0);
    file.WriteInt32(static_cast<int32_t>(figure.corners.size()));
    // Written field by field, 6 bytes a corner, the size the reader's count check uses.
    for (const SFigureCorner& corner : figure.corners) {
        file.WriteUInt16(corner.position);
        file.WriteUInt16(corner.colour);
        file.WriteUInt16(corner.texCoord);
    }
    file.WriteInt32(static_cast<int32_t>(figure.attributes.size()));
    for (const SLightAttribute& attribute : figure.attributes)
        file.Write(attribute.bytes, 4);
    file.WriteInt32(static_cast<int32_t>(figure.indices.size()));
    for (uint16_t index : figure.indices)
        file.WriteUInt16(index);
    // Bounds, key and kind follow the arrays here, whereas the figure entries store them in front.
    WriteVector(file, figure.centre);
    WriteVector(file, figure.boxMin);
    WriteVector(file, figure.boxMax);
    file.WriteFloat(figure.radius);
    file.WriteInt32(figure.materialKey);
    file.WriteInt32(figure.textureKind);
}

SFigureRecord ReadFigureRecord(CStream& file) {
    CRecordReader in(file);
    SFigureRecord record;
    const int32_t nameLength = in.Count(1, "name");
    record.name.resize(static_cast<size_t>(nameLength));
    // Read straight from the stream, as are the array elements below: the preceding Count has
    // already made sure of their bytes.
    file.Read(record.name.data(), nameLength);
    record.positions = in.Blocks("position blocks");
    record.normals = in.Blocks("normal blocks");
    record.texCoords.resize(static_cast<size_t>(in.Count(8, "texture coordinate pairs")));
    for (STexCoord& pair : record.texCoords) {
        pair.u = file.ReadFloat();
        pair.v = file.ReadFloat();
    }
    // Written as 0; any records there are skipped as the entry readers do.
    const int32_t skipped = in.Count(static_cast<int64_t>(kSkippedRecordBytes), "skipped records");
    file.Seek(file.GetPosition() + skipped * static_cast<int32_t>(kSkippedRecordBytes));
    record.corners.resize(static_cast<size_t>(in.Count(6, "corners")));
    for (SFigureCorner& corner : record.corners) {
        corner.position = file.ReadUInt16();
        corner.colour = file.ReadUInt16();
        corner.texCoord = file.ReadUInt16();
    }
    record.attributes.resize(static_cast<size_t>(in.Count(4, "lighting attribute records")));
    for (SLightAttribute& attribute : record.attributes)
        file.Read(attribute.bytes, 4);
    record.indices.resize(static_cast<size_t>(in.Count(2, "triangle indices")));
    for (uint16_t& index : record.indices)
        index = file.ReadUInt16();
    // No count covers these closing fields, so each goes through a checked read, and a record cut
    // here fails by name.
    record.centre = in.Vector("the header centre");
    record.boxMin = in.Vector("the header box minimum");
    record.boxMax = in.Vector("the header box maximum");
    record.radius = in.Real("the header radius");
    record.materialKey = in.Int("the material key");
    record.textureKind = in.Int("the texture kind");
    // As in CheckTopology, four vertices or colours per block. The test runs after the whole
    // record is read, so its errors give the offset behind the record and name the bad index in
    // the text.
    const size_t vertexCount = record.positions.size() * 4;
    const size_t colourCount = record.normals.size() * 4;
    for (uint16_t index : record.indices)
        if (index >= record.corners.size())
            in.Fail("a triangle index names corner " + std::to_string(index) + " of " +
                    std::to_string(record.corners.size()));
    for (const SFigureCorner& corner : record.corners)
        if (corner.position >= vertexCount || corner.colour >= colourCount ||
            corner.texCoord >= record.texCoords.size())
            in.Fail("a corner names vertex " + std::to_string(corner.position) + " of " + std::to_string(vertexCount) +
                    ", colour " + std::to_string(corner.colour) + " of " + std::to_string(colourCount) +
                    ", texture pair " + std::to_string(corner.texCoord) + " of " +
                    std::to_string(record.texCoords.size()));
    return record;
}
