/*
 * Exercises the readers for figures, links, bones, tracks and figure records against bytes
 * produced by the matching writers. Good data goes through a writer and back through the reader;
 * the damaged cases then alter a good image and expect a CFormatError, in several tests also
 * checking the source it names. The blend functions are tested alone first, since the figure and
 * bone readers are judged by the same choice of frames. The last test nests archives inside one
 * another and opens them level by level, each from bytes found in the one before.
 */
#include "models/ModelFormats.h"

#include "core/MappedResource.h"
#include "net/MemoryStream.h"
#include "tests/support/ModelWriter.h"
#include "tests/support/ResourceArchiveWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

void ExpectVector(const CVector3& got, const CVector3& want) {
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
}

// ---- morph blends ------------------------------------------------------------------

struct SCornerRow {
    float a, b, c;
    int eightFrame; // the frame the eight-frame blend lands on
    int sixFrame;   // the frame the six-frame blend lands on (-1: not a frame)
};

TEST(MorphBlend, CubeCornersSelectTheirFrames) {
    // Each frame has its own value, so a wrong pick shows up. For eight frames the corner selects
    // a + 2b + 4c, so (1, 0, 1) gives frame 5. Six frames leave three per half: b = 1 leads to the
    // third of them whatever a is, and c = 1 adds 3, so (0, 1, 1) and (1, 1, 1) both give frame 5.
    const std::array<float, 8> eight{10, 11, 12, 13, 14, 15, 16, 17};
    const std::array<float, 6> six{20, 21, 22, 23, 24, 25};
    const SCornerRow rows[] = {
        {0, 0, 0, 0, 0}, {1, 0, 0, 1, 1}, {0, 1, 0, 2, 2}, {1, 1, 0, 3, 2},
        {0, 0, 1, 4, 3}, {1, 0, 1, 5, 4}, {0, 1, 1, 6, 5}, {1, 1, 1, 7, 5},
    };
    for (const SCornerRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.a << "," << row.b << "," << row.c);
        EXPECT_FLOAT_EQ(BlendEightFrames<float>(eight, row.a, row.b, row.c), eight[row.eightFrame]);
        EXPECT_FLOAT_EQ(BlendSixFrames<float>(six, row.a, row.b, row.c), six[row.sixFrame]);
    }
}

TEST(MorphBlend, InsideTheCubeInterpolatesEachAxis) {
    // Frames chosen so that each parameter moves one coordinate only.
    std::array<CVector3, 8> eight;
    // Bit 0 of the frame number drives x, bit 1 drives y and bit 2 drives z, so frame 6 is (0, 10,
    // 100). The blend at (0.25, 0.5, 0.75) therefore yields 0.25, half of 10 and three quarters of
    // 100.
    for (int i = 0; i < 8; ++i)
        eight[i] = {static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1) * 10, static_cast<float>(i >> 2) * 100};
    ExpectVector(BlendEightFrames<CVector3>(eight, 0.25f, 0.5f, 0.75f), {0.25f, 5.0f, 75.0f});
    // Six frames: a blends F0/F1 (and F3/F4), b toward F2 (F5), c between the two halves.
    const std::array<float, 6> six{0, 2, 10, 100, 102, 110};
    // Worked through: a = 0.5 between 0 and 2 gives 1; b = 0.5 from there toward 10 gives 5.5. The
    // other half gives 101 and then 105.5 in the same way, and c = 0.5 between 5.5 and 105.5 gives
    // 55.5.
    EXPECT_FLOAT_EQ(BlendSixFrames<float>(six, 0.5f, 0.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(BlendSixFrames<float>(six, 0.5f, 0.5f, 0.0f), 5.5f);
    EXPECT_FLOAT_EQ(BlendSixFrames<float>(six, 0.5f, 0.5f, 0.5f), 55.5f);
}

// ---- figure entries -----------------------------------------------------------------

struct SLayoutRow {
    const char* name;
    int frames;
    char version; // 0: older layout
    float a, b, c;
    // The rows use either corner parameters or a figure with a single frame, so the expected
    // result is one stored frame and needs no blending in the test.
    int expectedFrame;
    EFigureLayout layout;
};

class FigureLayoutTest : public ::testing::TestWithParam<SLayoutRow> {};

TEST_P(FigureLayoutTest, ReadsTheFrameTheParametersSelect) {
    const SLayoutRow& row = GetParam();
    const STestFigure figure = MakeTestFigure(row.frames, 6);
    const std::vector<std::byte> entry = row.version ? WriteFigFigure(figure, row.version) : WriteOldFigure(figure);
    EXPECT_EQ(DetectFigureLayout(entry), row.layout);

    CModelCursor cursor(entry, "orcbd.fig");
    const SFigureData data = ReadFigureData(cursor, row.a, row.b, row.c);
    // Nothing may be left over: a miscounted section would leave bytes behind or run past the end.
    EXPECT_EQ(cursor.Remaining(), 0u);
    EXPECT_EQ(data.layout, row.layout);
    EXPECT_EQ(data.materialKey, 7);
    EXPECT_EQ(data.textureKind, 3);

    const STestFigureFrame& frame = figure.frames[static_cast<size_t>(row.expectedFrame)];
    ExpectVector(data.centre, frame.centre);
    ExpectVector(data.boxMin, frame.boxMin);
    ExpectVector(data.boxMax, frame.boxMax);
    EXPECT_FLOAT_EQ(data.radius, frame.radius);
    ASSERT_EQ(data.positions.GetSize(), 2);
    for (int v = 0; v < 8; ++v) {
        const SPositionBlock& block = data.positions[v / 4];
        // Lanes 6 and 7 repeat vertex 5 (the writer pads the last block).
        ExpectVector(block.Get(v % 4), frame.vertices[static_cast<size_t>(std::min(v, 5))]);
        EXPECT_EQ(block.w[v % 4], 1.0f);
    }
    ASSERT_EQ(data.normals.GetSize(), 2);
    EXPECT_EQ(data.normals[1].w[2], 6.0f) << "normal blocks are copied whole, fourth row included";
    EXPECT_EQ(data.texCoords.count, 6);
    EXPECT_FLOAT_EQ(data.texCoords.At(3).u, 0.5f);
    EXPECT_EQ(data.indices.count, 12);
    EXPECT_EQ(data.indices.At(11), 5);
    EXPECT_EQ(data.corners.count, 6);
    EXPECT_EQ(data.corners.At(4).texCoord, 4);
    EXPECT_EQ(data.attributes.count, 6);
    EXPECT_EQ(data.attributes.At(5).bytes[0], 5);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FigureLayoutTest,
    ::testing::Values(SLayoutRow{"Fig8Origin", 8, '8', 0, 0, 0, 0, EFigureLayout::Fig8},
                      SLayoutRow{"Fig8FarCorner", 8, '8', 1, 1, 1, 7, EFigureLayout::Fig8},
                      SLayoutRow{"Fig8CornerB", 8, '8', 0, 1, 0, 2, EFigureLayout::Fig8},
                      SLayoutRow{"FigOtherVersionIgnoresParameters", 1, '7', 1, 1, 1, 0, EFigureLayout::FigSingle},
                      SLayoutRow{"FigVersionA", 1, 'A', 0.5f, 0.5f, 0.5f, 0, EFigureLayout::FigSingle},
                      SLayoutRow{"OldOrigin", 6, 0, 0, 0, 0, 0, EFigureLayout::Old},
                      SLayoutRow{"OldFarCorner", 6, 0, 1, 1, 1, 5, EFigureLayout::Old},
                      SLayoutRow{"OldCornerC", 6, 0, 0, 0, 1, 3, EFigureLayout::Old}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FigureEntry, OlderLayoutSkipsItsRecordsAndTakesTheFirstWordAsMaterialKey) {
    STestFigure figure = MakeTestFigure(6, 4);
    // Three extra records sit in the entry; if the reader did not step over them, the corner and
    // index checks below would see shifted data.
    figure.skippedRecords = 3;
    figure.materialKey = 0x12345678;
    const std::vector<std::byte> entry = WriteOldFigure(figure);
    CModelCursor cursor(entry, "old.fig");
    const SFigureData data = ReadFigureData(cursor, 0, 0, 0);
    EXPECT_EQ(data.materialKey, 0x12345678);
    EXPECT_EQ(data.corners.count, 4);
    EXPECT_EQ(data.indices.At(5), 3);
    EXPECT_EQ(cursor.Remaining(), 0u);
}

// Single corruptions of one FIG8 entry; each must be rejected with the entry's name.
struct SCorruption {
    const char* name;
    std::function<void(std::vector<std::byte>&)> apply;
};

void PatchI32(std::vector<std::byte>& entry, size_t at, int32_t value) {
    // The bits are stored unchanged, so -1 goes in as 0xFFFFFFFF. The four bytes from the given
    // offset must lie inside the entry, since nothing is checked here.
    bytes::StoreU32(entry.data() + at, static_cast<uint32_t>(value));
}

TEST(FigureEntry, EveryCorruptionIsRejectedNamingTheEntry) {
    const STestFigure figure = MakeTestFigure(8, 6);
    const std::vector<std::byte> good = WriteFigFigure(figure);
    // The offsets follow an entry with eight frames and six vertices: a 40-byte header, 8 * 40
    // bytes of bounds, two position blocks of 8 * 48 bytes (x, y and z rows for each frame), two
    // 64-byte normal blocks and six 8-byte texture pairs. Indices start at byte 1304 and, after
    // twelve 2-byte values, corners at 1328. A change to the writer or to the figure's size moves
    // both.
    const size_t indicesAt = 40 + 320 + 2 * 384 + 2 * 64 + 6 * 8;
    const size_t cornersAt = indicesAt + 12 * 2;
    // The index cases use the first value out of range: six corners and six texture pairs end at
    // 5, and two blocks hold eight lanes that end at 7. For positions the limit tested is this
    // lane count, not the vertex count of six.
    const SCorruption rows[] = {
        {"empty", [](auto& e) { e.clear(); }},
        {"cut header", [](auto& e) { e.resize(20); }},
        {"cut bounds", [](auto& e) { e.resize(40 + 100); }},
        {"cut position block", [](auto& e) { e.resize(40 + 320 + 384 + 10); }},
        {"cut last attribute", [](auto& e) { e.pop_back(); }},
        {"huge position count", [](auto& e) { PatchI32(e, 4, 0x7FFFFFFF); }},
        {"negative normal count", [](auto& e) { PatchI32(e, 8, -1); }},
        {"index count past the end", [](auto& e) { PatchI32(e, 16, 5000); }},
        {"triangle index beyond the corners", [=](auto& e) { bytes::StoreU16(e.data() + indicesAt, 6); }},
        {"corner beyond the vertices", [=](auto& e) { bytes::StoreU16(e.data() + cornersAt, 8); }},
        {"corner beyond the colour lanes", [=](auto& e) { bytes::StoreU16(e.data() + cornersAt + 2, 8); }},
        {"corner beyond the texture pairs", [=](auto& e) { bytes::StoreU16(e.data() + cornersAt + 4, 6); }},
    };
    for (const SCorruption& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::byte> entry = good;
        row.apply(entry);
        CModelCursor cursor(entry, "orcbd.fig");
        try {
            ReadFigureData(cursor, 0, 0, 0);
            // Reached when the reader returns normally, which means that the damage went
            // unnoticed. An exception of another type is not caught here and fails the test as
            // well.
            ADD_FAILURE() << "accepted";
        } catch (const CFormatError& error) {
            EXPECT_EQ(error.Source(), "orcbd.fig");
            EXPECT_NE(std::string(error.what()).find("orcbd.fig"), std::string::npos);
        }
    }
}

TEST(FigureEntry, OlderLayoutCutAnywhereIsRejected) {
    STestFigure figure = MakeTestFigure(6, 5);
    figure.skippedRecords = 1;
    const std::vector<std::byte> good = WriteOldFigure(figure);
    // Every cut that ends inside the data, at a spread of places.
    for (size_t length = 0; length < good.size(); length += 37) {
        SCOPED_TRACE(length);
        const std::span<const std::byte> cut(good.data(), length);
        CModelCursor cursor(cut, "old.fig");
        EXPECT_THROW(ReadFigureData(cursor, 0.3f, 0.3f, 0.3f), CFormatError);
    }
}

// ---- links, bones, tracks ------------------------------------------------------------------

TEST(LinkTable, ReadsLinksInOrderWithEmptyParentForTheRoot) {
    const std::vector<SSkeletonLink> links{{"root", ""}, {"bd", "root"}, {"hd", "bd"}, {"", "bd"}};
    const std::vector<SSkeletonLink> read = ReadLinkTable(WriteLinkTable(links), "orc");
    ASSERT_EQ(read.size(), links.size());
    for (size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(read[i].node, links[i].node);
        EXPECT_EQ(read[i].parent, links[i].parent);
    }
    EXPECT_TRUE(ReadLinkTable(WriteLinkTable({}), "orc").empty());
}

TEST(LinkTable, CorruptTablesAreRejected) {
    const std::vector<std::byte> good = WriteLinkTable({{"root", ""}, {"bd", "root"}});
    // The table starts with a four-byte count, followed at offset 4 by the length of the first
    // node name. A count of 0x40000000 asks for over a billion links, which the few bytes that
    // follow cannot hold.
    const SCorruption rows[] = {
        {"no count", [](auto& e) { e.resize(2); }},
        {"count beyond the bytes", [](auto& e) { PatchI32(e, 0, 0x40000000); }},
        {"name longer than the entry", [](auto& e) { PatchI32(e, 4, 1000); }},
        {"negative name length", [](auto& e) { PatchI32(e, 4, -4); }},
        {"cut parent name", [](auto& e) { e.pop_back(); }},
    };
    for (const SCorruption& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::byte> entry = good;
        row.apply(entry);
        try {
            ReadLinkTable(entry, "orc");
            ADD_FAILURE() << "accepted";
        } catch (const CFormatError& error) {
            EXPECT_EQ(error.Source(), "orc");
        }
    }
}

TEST(BoneEntry, SizeChoosesTheScheme) {
    std::array<CVector3, 8> eight;
    // The eight-frame set varies x and the six-frame set varies y, so the nonzero coordinate tells
    // which scheme was applied and its value tells which frame.
    for (int i = 0; i < 8; ++i)
        eight[i] = {static_cast<float>(i), 0, 0};
    const std::array<CVector3, 6> six{CVector3{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}, {0, 5, 0}};

    const std::vector<std::byte> sixEntry = WriteBoneOffset(six);
    ASSERT_EQ(sixEntry.size(), 72u);
    ExpectVector(ReadBoneOffset(sixEntry, "hd", 1, 1, 1), {0, 5, 0});
    ExpectVector(ReadBoneOffset(sixEntry, "hd", 0, 0, 1), {0, 3, 0});

    std::vector<std::byte> eightEntry = WriteBoneOffset(eight);
    ASSERT_EQ(eightEntry.size(), 96u);
    ExpectVector(ReadBoneOffset(eightEntry, "hd", 1, 1, 1), {7, 0, 0});
    // Longer entries still blend eight frames from their start.
    eightEntry.resize(120, std::byte{0x7F});
    // Parameters 0, 1, 1 select frame 0 + 2 + 4 = 6. The 24 filler bytes would disturb the result
    // if they were taken into the blend.
    ExpectVector(ReadBoneOffset(eightEntry, "hd", 0, 1, 1), {6, 0, 0});
    // Neither 72 nor at least 96 bytes: too short for eight frames.
    eightEntry.resize(80);
    EXPECT_THROW(ReadBoneOffset(eightEntry, "hd", 0, 0, 0), CFormatError);
}

TEST(TrackBlock, RoundTripsKeysAndVertexFrames) {
    STrackBlock track;
    track.rotations = {CQuaternion{1, 0, 0, 0}, CQuaternion{0.5f, 0.5f, 0.5f, 0.5f}};
    track.positions = {CVector3{1, 2, 3}};
    // The offsets are one flat list of frames times vertices, here 2 * 3 = 6 entries, so both
    // counts must match the number pushed below.
    track.vertexFrameCount = 2;
    track.verticesPerFrame = 3;
    for (int i = 0; i < 6; ++i)
        track.offsets.push_back({static_cast<float>(i), 0, -static_cast<float>(i)});
    const STrackBlock read = ReadTrackBlock(WriteTrackBlock(track), "orcbdidle.ast");
    ASSERT_EQ(read.rotations.size(), 2u);
    EXPECT_FLOAT_EQ(read.rotations[1].w, 0.5f);
    EXPECT_FLOAT_EQ(read.rotations[1].z, 0.5f);
    ASSERT_EQ(read.positions.size(), 1u);
    ExpectVector(read.positions[0], {1, 2, 3});
    EXPECT_EQ(read.vertexFrameCount, 2);
    EXPECT_EQ(read.verticesPerFrame, 3);
    ASSERT_EQ(read.offsets.size(), 6u);
    ExpectVector(read.offsets[5], {5, 0, -5});
}

TEST(TrackBlock, CorruptBlocksAreRejected) {
    STrackBlock track;
    track.rotations = {CQuaternion{}};
    track.positions = {CVector3{}};
    track.vertexFrameCount = 1;
    track.verticesPerFrame = 2;
    track.offsets = {CVector3{}, CVector3{}};
    const std::vector<std::byte> good = WriteTrackBlock(track);
    // One rotation of 16 bytes and one position of 12, each behind a four-byte count, put the
    // position count at byte 20 and the vertex frame count at 36, with the vertices per frame in
    // the next four bytes.
    const size_t framesAt = 4 + 16 + 4 + 12;
    const SCorruption rows[] = {
        {"rotation count beyond the bytes", [](auto& e) { PatchI32(e, 0, 1000); }},
        {"negative position count", [=](auto& e) { PatchI32(e, 20, -1); }},
        {"frames times vertices overflowing 32 bits",
         [=](auto& e) {
             // 65536 * 65536 is 2 to the power of 32, which wraps to 0 in 32 bits. A product taken
             // at that width would ask for no offsets at all and let the block through.
             PatchI32(e, framesAt, 0x10000);
             PatchI32(e, framesAt + 4, 0x10000);
         }},
        {"negative vertex frames", [=](auto& e) { PatchI32(e, framesAt, -2); }},
        {"cut offsets", [](auto& e) { e.resize(e.size() - 4); }},
        {"no vertex counts", [=](auto& e) { e.resize(framesAt + 2); }},
    };
    for (const SCorruption& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::byte> entry = good;
        row.apply(entry);
        EXPECT_THROW(ReadTrackBlock(entry, "orcbdidle.ast"), CFormatError);
    }
}

// ---- figure stream record ------------------------------------------------------------------

SFigureRecordView ViewOf(const SFigureRecord& record) {
    SFigureRecordView view;
    view.name = record.name;
    view.positions = record.positions;
    view.normals = record.normals;
    view.texCoords = record.texCoords;
    view.corners = record.corners;
    view.attributes = record.attributes;
    view.indices = record.indices;
    view.centre = record.centre;
    view.boxMin = record.boxMin;
    view.boxMax = record.boxMax;
    view.radius = record.radius;
    view.materialKey = record.materialKey;
    view.textureKind = record.textureKind;
    return view;
}

SFigureRecord SampleRecord() {
    SFigureRecord record;
    record.name = "crown";
    SPositionBlock block{};
    for (int lane = 0; lane < 4; ++lane) {
        block.x[lane] = static_cast<float>(lane);
        block.y[lane] = 1.5f;
        block.z[lane] = -2.0f;
        block.w[lane] = 1.0f;
    }
    record.positions = {block};
    record.normals = {block};
    record.texCoords = {{0.25f, 0.75f}, {1, 0}};
    // The lists have to agree with one another: the corners name positions up to 3, the last lane
    // of the single block, and texture pairs up to 1, while the indices go up to 2, the last
    // corner. Shortening one list can leave a reference in another that names nothing.
    record.corners = {{0, 0, 0}, {1, 1, 1}, {3, 2, 1}};
    record.attributes = {{{1, 2, 3, 4}}};
    record.indices = {0, 1, 2};
    record.centre = {1, 2, 3};
    record.boxMin = {-1, -1, -1};
    record.boxMax = {2, 2, 2};
    record.radius = 4.5f;
    record.materialKey = 11;
    record.textureKind = 14;
    return record;
}

TEST(FigureRecord, RoundTripsEveryField) {
    const SFigureRecord record = SampleRecord();
    CMemoryStream stream;
    WriteFigureRecord(stream, ViewOf(record));
    // 4 + 5 name, 4 + 64 blocks twice, 4 + 16 pairs, 4 skipped, 4 + 18 corners,
    // 4 + 4 attributes, 4 + 6 indices, 40 bounds, 8 key and kind.
    EXPECT_EQ(stream.GetLength(), 9 + 68 + 68 + 20 + 4 + 22 + 8 + 10 + 40 + 8);
    stream.Seek(0);
    const SFigureRecord read = ReadFigureRecord(stream);
    EXPECT_EQ(read.name, "crown");
    ASSERT_EQ(read.positions.size(), 1u);
    EXPECT_EQ(read.positions[0].x[3], 3.0f);
    EXPECT_EQ(read.normals[0].w[1], 1.0f);
    ASSERT_EQ(read.texCoords.size(), 2u);
    EXPECT_EQ(read.texCoords[0].v, 0.75f);
    ASSERT_EQ(read.corners.size(), 3u);
    EXPECT_EQ(read.corners[2].position, 3);
    EXPECT_EQ(read.attributes[0].bytes[3], 4);
    EXPECT_EQ(read.indices, (std::vector<uint16_t>{0, 1, 2}));
    ExpectVector(read.centre, {1, 2, 3});
    ExpectVector(read.boxMax, {2, 2, 2});
    EXPECT_EQ(read.radius, 4.5f);
    EXPECT_EQ(read.materialKey, 11);
    EXPECT_EQ(read.textureKind, 14);
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
}

TEST(FigureRecord, CorruptRecordsAreRejected) {
    CMemoryStream good;
    // The temporary record lives until the end of the full expression, so whatever the view refers
    // to stays valid while the record is written.
    WriteFigureRecord(good, ViewOf(SampleRecord()));
    const int32_t length = good.GetLength();
    // After 9 bytes of name and two block lists of 68 bytes, the texture count is at byte 145.
    // Passing the pairs, the four skipped bytes, the corners, the attributes and the index count
    // leads to the first index at byte 203.
    const size_t texCountAt = 9 + 68 + 68;
    const size_t indicesAt = texCountAt + 20 + 4 + 22 + 8 + 4;
    // Index 3 is the first that names no corner, since there are three. Dropping 12 bytes takes
    // away the key and the kind, 8 bytes together, and the last 4 bytes of the bounds.
    const SCorruption rows[] = {
        {"huge name length", [](auto& e) { PatchI32(e, 0, 0x7FFFFFF0); }},
        {"negative position count", [](auto& e) { PatchI32(e, 9, -1); }},
        {"texture pairs beyond the end", [=](auto& e) { PatchI32(e, texCountAt, 100000); }},
        {"cut bounds", [](auto& e) { e.resize(e.size() - 12); }},
        {"index naming no corner", [=](auto& e) { bytes::StoreU16(e.data() + indicesAt, 3); }},
    };
    std::vector<std::byte> image(static_cast<size_t>(length));
    good.Seek(0);
    good.Read(image.data(), length);
    for (const SCorruption& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::byte> entry = image;
        row.apply(entry);
        CMemoryStream stream;
        stream.Write(entry.data(), static_cast<int32_t>(entry.size()));
        stream.Seek(0);
        try {
            ReadFigureRecord(stream);
            ADD_FAILURE() << "accepted";
        } catch (const CFormatError& error) {
            EXPECT_EQ(error.Source(), "figure record");
        }
    }
}

// ---- nested model archives -------------------------------------------------------------------

std::span<const std::byte> EntryOf(CMappedResource& archive, const std::string& name) {
    uint32_t size = 0;
    // A null result becomes an empty span, so callers can recognise a missing entry with empty().
    std::byte* data = archive.OpenFile(name, &size);
    return data ? std::span<const std::byte>(data, size) : std::span<const std::byte>();
}

TEST(ModelArchives, NestedArchivesOpenInPlaceAndHoldEveryPiece) {
    STestModel model;
    model.name = "unhu";
    model.parts = {{"bd", WriteFigFigure(MakeTestFigure(8, 4))}, {"hd", WriteFigFigure(MakeTestFigure(1, 4), 'X')}};
    model.links = {{"bd", ""}, {"hd", "bd"}};
    const std::array<CVector3, 6> bone{CVector3{0, 0, 1}, {}, {}, {}, {}, {}};
    model.bones = {{"hd", WriteBoneOffset(bone)}};
    STrackBlock track;
    track.positions = {CVector3{0, 0, 2}};
    model.animations = {{"idle", {{"bd", track}}}};

    CResourceArchiveWriter writer;
    AddModelArchives(writer, model);
    std::vector<std::byte> outer = writer.Build();
    CMappedResource figures;
    ASSERT_TRUE(figures.AttachMemory(outer, "figures.res"));

    // The two iterators form one range only if both calls return the same memory. The copy is
    // declared before the archive that is attached to it, so it is destroyed after it.
    std::vector<std::byte> parts(EntryOf(figures, "UNHU.MOD").begin(), EntryOf(figures, "UNHU.MOD").end());
    CMappedResource partArchive;
    ASSERT_TRUE(partArchive.AttachMemory(parts, "unhu.mod"));
    CModelCursor head(EntryOf(partArchive, "hd"), "hd");
    EXPECT_EQ(ReadFigureData(head, 0, 0, 0).layout, EFigureLayout::FigSingle);
    const auto links = ReadLinkTable(EntryOf(partArchive, "unhu"), "unhu");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[1].parent, "bd");

    std::vector<std::byte> bones(EntryOf(figures, "unhu.bon").begin(), EntryOf(figures, "unhu.bon").end());
    CMappedResource boneArchive;
    ASSERT_TRUE(boneArchive.AttachMemory(bones, "unhu.bon"));
    ExpectVector(ReadBoneOffset(EntryOf(boneArchive, "hd"), "hd", 0, 0, 0), {0, 0, 1});

    std::vector<std::byte> animations(EntryOf(figures, "unhu.anm").begin(), EntryOf(figures, "unhu.anm").end());
    CMappedResource animationArchive;
    ASSERT_TRUE(animationArchive.AttachMemory(animations, "unhu.anm"));
    // Animations are nested one level deeper: the animation archive holds an archive for the
    // animation, and that one holds the track under the name of its node.
    std::vector<std::byte> idle(EntryOf(animationArchive, "idle").begin(), EntryOf(animationArchive, "idle").end());
    CMappedResource idleArchive;
    ASSERT_TRUE(idleArchive.AttachMemory(idle, "idle"));
    ExpectVector(ReadTrackBlock(EntryOf(idleArchive, "bd"), "bd").positions.at(0), {0, 0, 2});

    CResourceArchiveWriter loose;
    AddModelLooseEntries(loose, model);
    std::vector<std::byte> looseImage = loose.Build();
    CMappedResource looseArchive;
    ASSERT_TRUE(looseArchive.AttachMemory(looseImage, "loose.res"));
    // Loose names join model, node and extension, and a track also carries its animation, as in
    // unhu + bd + idle + .ast. The link table belongs to the whole model and has no node part.
    for (const char* name : {"unhubd.fig", "unhuhd.fig", "unhu.lnk", "unhuhd.bon", "unhubdidle.ast"})
        EXPECT_FALSE(EntryOf(looseArchive, name).empty()) << name;
}

} // namespace
