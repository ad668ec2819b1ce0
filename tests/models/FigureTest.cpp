/*
 * Checks figures from entry bytes to shadow texels. Entries are built in memory by the model
 * writer and read through a cursor into a shared or an owned figure, whose positions, colours,
 * bounds and topology are compared with the source frames. Further tests take figures through
 * mirroring, saving, copying, vertex offsets, transforms and companions. A figure is created
 * before it is loaded, and own arrays that were filled by hand or restored from a stream become
 * current through CommitGeometry. Where a shared figure points into the entry, the entry bytes
 * must outlive it.
 */
#include "models/Figure.h"

#include "net/MemoryStream.h"
#include "render/GeometryProcessor.h"
#include "render/GraphicsLib2D.h"
#include "tests/support/ModelWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

void ExpectVector(const CVector3& got, const CVector3& want, float tolerance = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// A figure as the manager would hand it out: made and reset.
template <typename T> std::unique_ptr<T> MakeFigure() {
    auto figure = std::make_unique<T>();
    figure->Create();
    return figure;
}

// a, b and c are the blend parameters that pick or mix the stored frames. The fixed name is what a
// format error raised during the read reports as its source.
void Load(CFigure& figure, std::span<const std::byte> entry, float a, float b, float c) {
    CModelCursor cursor(entry, "unhubd.fig");
    figure.LoadData(cursor, a, b, c);
}

// Positions are stored in blocks of four lanes, one lane per vertex: vertex 5 is lane 1 of block
// 1. The index is not checked here, so v has to lie below four times the block count.
CVector3 Vertex(const CFigure& figure, int v) {
    return figure.positions[static_cast<size_t>(v / 4)].Get(v % 4);
}

// Both variants read the same geometry; only where the topology lives differs.
enum class EVariant { Shared, Owned };

std::unique_ptr<CFigure> MakeVariant(EVariant variant) {
    if (variant == EVariant::Shared)
        return MakeFigure<CSharedFigure>();
    return MakeFigure<COwnedFigure>();
}

class FigureVariantTest : public ::testing::TestWithParam<EVariant> {};

TEST_P(FigureVariantTest, ReadsTheBlendedFrameOnceAndFitsTheVolume) {
    const STestFigure source = MakeTestFigure(8, 6);
    const std::vector<std::byte> entry = WriteFigFigure(source);
    auto figure = MakeVariant(GetParam());
    // With eight frames, parameters 1, 1, 1 land exactly on the last one, so the vertices can be
    // compared with frame 7 without any blending arithmetic.
    Load(*figure, entry, 1, 1, 1);

    EXPECT_TRUE(figure->flags & CFigure::FlagRead);
    ASSERT_EQ(figure->positions.size(), 2u);
    for (int v = 0; v < 6; ++v)
        ExpectVector(Vertex(*figure, v), source.frames[7].vertices[static_cast<size_t>(v)]);
    EXPECT_EQ(figure->positions[1].w[3], 1.0f);
    EXPECT_EQ(figure->materialKey, 7);
    EXPECT_EQ(figure->textureKind, 3);
    // The header keeps what the data says; the volume is fitted to the vertices.
    ExpectVector(figure->headerCentre, {7, 14, 21});
    EXPECT_FLOAT_EQ(figure->headerRadius, 17.0f);
    EXPECT_EQ(figure->bounds.flags & 3, 3);
    // The box is relative to the centre: 702.5 + 2.5, 7005 + 5 and -62.5 + 7.5 put its far corner
    // at (705, 7010, -55). The header centre of (7, 14, 21) is nowhere near, which shows that the
    // fit came from the vertices.
    ExpectVector(figure->bounds.centre, {702.5f, 7005.0f, -62.5f});
    ExpectVector(figure->bounds.boxMax, {2.5f, 5.0f, 7.5f});
    EXPECT_EQ(figure->normals.size(), 2u);
    // Colours have one value per lane, eight for two blocks, whereas texture pairs, corners and
    // attributes keep their own count of six.
    EXPECT_EQ(figure->diffuseColours.GetSize(), 8);
    EXPECT_EQ(figure->specularColours.GetSize(), 8);
    EXPECT_EQ(figure->texCoords.size(), 6u);
    EXPECT_EQ(figure->corners.size(), 6u);
    EXPECT_EQ(figure->attributes.size(), 6u);
    EXPECT_EQ(figure->indices.size(), 12u);

    // A second read with other parameters changes nothing.
    Load(*figure, entry, 0, 0, 0);
    // Parameters 0, 0, 0 would select frame 0. Vertex 5 still comes from frame 7 because the
    // figure is already marked read.
    ExpectVector(Vertex(*figure, 5), source.frames[7].vertices[5]);
}

TEST_P(FigureVariantTest, OlderLayoutStartsBlackAndLeavesTheHeaderBounds) {
    const STestFigure source = MakeTestFigure(6, 4);
    const std::vector<std::byte> entry = WriteOldFigure(source);
    auto figure = MakeVariant(GetParam());
    Load(*figure, entry, 1, 1, 1);
    ExpectVector(Vertex(*figure, 3), source.frames[5].vertices[3]);
    ExpectVector(figure->headerCentre, {0, 0, 0});
    EXPECT_EQ(figure->headerRadius, 0.0f);
    ASSERT_EQ(figure->specularColours.GetSize(), 4);
    for (uint32_t colour : figure->specularColours)
        EXPECT_EQ(colour, 0xFF000000u);
}

TEST_P(FigureVariantTest, BadEntryLeavesTheFigureUnreadAndEmpty) {
    std::vector<std::byte> entry = WriteFigFigure(MakeTestFigure(8, 6));
    // The cut falls at the very end, so the geometry before it is intact; the figure must
    // nevertheless keep none of it after the throw.
    std::vector<std::byte> cut(entry.begin(), entry.end() - 3);
    auto figure = MakeVariant(GetParam());
    figure->name = "bd";
    try {
        Load(*figure, cut, 0, 0, 0);
        ADD_FAILURE() << "accepted";
    } catch (const CFormatError& error) {
        EXPECT_EQ(error.Source(), "unhubd.fig");
    }
    EXPECT_FALSE(figure->flags & CFigure::FlagRead);
    EXPECT_TRUE(figure->positions.empty());
    EXPECT_TRUE(figure->indices.empty());
    EXPECT_TRUE(figure->GetOwnPositions().empty());
    EXPECT_EQ(figure->bounds.flags, 0);
    EXPECT_EQ(figure->diffuseColours.GetSize(), 0);

    // The figure can still be read from good data.
    Load(*figure, entry, 0, 0, 0);
    EXPECT_EQ(figure->positions.size(), 2u);
}

TEST_P(FigureVariantTest, VertexOffsetsMoveOnlyTheVerticesTheyCover) {
    const STestFigure source = MakeTestFigure(1, 8);
    const std::vector<std::byte> entry = WriteFigFigure(source, '1');
    auto figure = MakeVariant(GetParam());
    Load(*figure, entry, 0, 0, 0);
    EXPECT_EQ(figure->GetOffsetPositions().data(), figure->positions.data()) << "no offsets: own positions";

    // Five offsets for eight vertices end in the middle of a block: they cover block 0 and lane 0
    // of block 1, and lanes 1 to 3 of block 1 must keep their base positions.
    const std::vector<CVector3> offsets{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {1, 1, 1}, {-1, -1, -1}};
    figure->SetVertexOffsets(offsets);
    const std::span<const SPositionBlock> moved = figure->GetOffsetPositions();
    ASSERT_EQ(moved.size(), 2u);
    for (int v = 0; v < 8; ++v) {
        const CVector3 base = source.frames[0].vertices[static_cast<size_t>(v)];
        const CVector3 want = v < 5 ? CVector3::Add(base, offsets[static_cast<size_t>(v)]) : base;
        ExpectVector(moved[static_cast<size_t>(v / 4)].Get(v % 4), want);
        ExpectVector(Vertex(*figure, v), base); // the figure's own positions stay
    }
    figure->SetVertexOffsets({});
    EXPECT_EQ(figure->GetOffsetPositions().data(), figure->positions.data());
}

INSTANTIATE_TEST_SUITE_P(Variants, FigureVariantTest, ::testing::Values(EVariant::Shared, EVariant::Owned),
                         [](const auto& row) { return row.param == EVariant::Shared ? "Shared" : "Owned"; });

bool Inside(const void* p, std::span<const std::byte> range) {
    const auto* b = static_cast<const std::byte*>(p);
    return b >= range.data() && b < range.data() + range.size();
}

TEST(SharedFigure, PointsIntoTheDataWhereItCanAndCopiesWhereItCannot) {
    const std::vector<std::byte> entry = WriteFigFigure(MakeTestFigure(8, 6));
    auto shared = MakeFigure<CSharedFigure>();
    Load(*shared, entry, 0, 0, 0);
    EXPECT_TRUE(Inside(shared->texCoords.data(), entry));
    EXPECT_TRUE(Inside(shared->indices.data(), entry));
    EXPECT_TRUE(Inside(shared->corners.data(), entry));
    EXPECT_TRUE(Inside(shared->attributes.data(), entry));
    // Positions are the result of a blend, even when the parameters hit one frame exactly, so they
    // live in the figure's own storage.
    EXPECT_FALSE(Inside(shared->positions.data(), entry));

    auto owned = MakeFigure<COwnedFigure>();
    Load(*owned, entry, 0, 0, 0);
    EXPECT_FALSE(Inside(owned->texCoords.data(), entry));
    EXPECT_FALSE(Inside(owned->corners.data(), entry));

    // The same entry one byte into its archive: texture pairs and corners
    // cannot be used in place, but read the same.
    std::vector<std::byte> shifted(entry.size() + 1);
    std::copy(entry.begin(), entry.end(), shifted.begin() + 1);
    // The odd starting address breaks the alignment that floats and 16-bit values need, so the
    // shared figure has to copy them. The span covers the same bytes as the entry, which makes the
    // two figures comparable element by element.
    const std::span<const std::byte> odd(shifted.data() + 1, entry.size());
    auto copied = MakeFigure<CSharedFigure>();
    Load(*copied, odd, 0, 0, 0);
    ASSERT_EQ(copied->texCoords.size(), shared->texCoords.size());
    EXPECT_FALSE(Inside(copied->texCoords.data(), odd));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copied->corners.data()) % alignof(SFigureCorner), 0u);
    EXPECT_EQ(copied->texCoords[4].u, shared->texCoords[4].u);
    EXPECT_EQ(copied->corners[5].position, shared->corners[5].position);
    EXPECT_EQ(copied->indices[11], shared->indices[11]);
}

TEST(Figure, BaseFigureOnlyMarksItselfRead) {
    const std::vector<std::byte> entry = WriteFigFigure(MakeTestFigure(8, 4));
    auto figure = MakeFigure<CFigure>();
    Load(*figure, entry, 0, 0, 0);
    EXPECT_TRUE(figure->flags & CFigure::FlagRead);
    EXPECT_TRUE(figure->positions.empty());
}

TEST(OwnedFigure, MirrorXTwiceRestoresPositionsNormalsAndWinding) {
    const std::vector<std::byte> entry = WriteFigFigure(MakeTestFigure(8, 7));
    auto figure = MakeFigure<COwnedFigure>();
    Load(*figure, entry, 0.5f, 0.25f, 0.75f);
    std::vector<SPositionBlock> positions(figure->ownPositions.begin(), figure->ownPositions.end());
    std::vector<SPositionBlock> normals(figure->ownNormals.begin(), figure->ownNormals.end());
    for (SPositionBlock& normal : normals)
        normal.x[1] = 0.5f; // a normal with an x part to mirror
    std::copy(normals.begin(), normals.end(), figure->ownNormals.begin());
    std::vector<uint16_t> indices(figure->ownIndices.begin(), figure->ownIndices.end());

    figure->MirrorX();
    EXPECT_EQ(figure->ownPositions[1].x[2], -positions[1].x[2]);
    EXPECT_EQ(figure->ownPositions[1].y[2], positions[1].y[2]);
    EXPECT_EQ(figure->ownNormals[0].x[1], -0.5f);
    // Mirroring along one axis turns triangles inside out, so the first two indices of a triangle
    // are exchanged: (i3, i4, i5) becomes (i4, i3, i5), and the side that faced the viewer keeps
    // doing so.
    EXPECT_EQ(figure->ownIndices[3], indices[4]);
    EXPECT_EQ(figure->ownIndices[4], indices[3]);
    EXPECT_EQ(figure->ownIndices[5], indices[5]);

    figure->MirrorX();
    // A block is four rows of four floats, 64 bytes. Negating twice just flips the sign bit and
    // back, so a bytewise comparison holds without a tolerance.
    EXPECT_EQ(0, std::memcmp(figure->ownPositions.GetData(), positions.data(), positions.size() * 64));
    EXPECT_EQ(0, std::memcmp(figure->ownNormals.GetData(), normals.data(), normals.size() * 64));
    EXPECT_EQ(std::vector<uint16_t>(figure->ownIndices.begin(), figure->ownIndices.end()), indices);

    figure->MirrorY();
    EXPECT_EQ(figure->ownPositions[0].y[1], -positions[0].y[1]);
    EXPECT_EQ(figure->ownPositions[0].x[1], positions[0].x[1]);
}

TEST(OwnedFigure, SavedRecordLoadsBackAfterCommit) {
    const std::vector<std::byte> entry = WriteFigFigure(MakeTestFigure(8, 6));
    auto original = MakeFigure<COwnedFigure>();
    original->name = "bd";
    Load(*original, entry, 1, 0, 1);
    CMemoryStream stream;
    original->SavePlacement(stream);

    auto loaded = MakeFigure<COwnedFigure>();
    stream.Seek(0);
    ASSERT_TRUE(loaded->LoadPlacement(stream));
    EXPECT_EQ(loaded->name, "bd");
    EXPECT_TRUE(loaded->positions.empty()) << "nothing is current before CommitGeometry";
    // The result equals the index count of the six-vertex test figure. Loading fills the own
    // arrays; this call makes them the current geometry.
    EXPECT_EQ(loaded->CommitGeometry(), 12);
    ASSERT_EQ(loaded->positions.size(), original->positions.size());
    EXPECT_EQ(0, std::memcmp(loaded->positions.data(), original->positions.data(), original->positions.size_bytes()));
    EXPECT_EQ(0, std::memcmp(loaded->corners.data(), original->corners.data(), original->corners.size_bytes()));
    EXPECT_EQ(loaded->diffuseColours.GetSize(), 8);
    ExpectVector(loaded->headerCentre, original->headerCentre);
    EXPECT_EQ(loaded->headerRadius, original->headerRadius);
    EXPECT_EQ(loaded->materialKey, 7);

    // A cut record leaves the figure as it was.
    CMemoryStream cut;
    original->Save(cut);
    cut.SetSize(cut.GetLength() - 5);
    auto untouched = MakeFigure<COwnedFigure>();
    untouched->name = "keep";
    EXPECT_FALSE(untouched->LoadPlacement(cut));
    EXPECT_EQ(untouched->name, "keep");
    EXPECT_TRUE(untouched->ownPositions.IsEmpty());
}

TEST(Figure, CopyFigureSharesTopologyButNotPositions) {
    const std::vector<std::byte> entry = WriteFigFigure(MakeTestFigure(8, 6));
    auto source = MakeFigure<CSharedFigure>();
    source->name = "hd";
    source->localPosition = {1, 2, 3};
    source->textureOffsetU = 0.5f;
    Load(*source, entry, 0, 0, 0);

    auto copy = MakeFigure<CSharedFigure>();
    copy->CopyFigure(*source);
    EXPECT_EQ(copy->name, "hd");
    ExpectVector(copy->localPosition, {1, 2, 3});
    // Equal pointers mean that both figures view the same entry bytes, so the entry has to outlive
    // the copy as well as the source.
    EXPECT_EQ(copy->indices.data(), source->indices.data());
    EXPECT_EQ(copy->corners.size(), source->corners.size());
    EXPECT_EQ(copy->materialKey, 7);
    ExpectVector(copy->headerBoxMax, source->headerBoxMax);
    EXPECT_EQ(copy->textureOffsetU, 0.0f);
    EXPECT_TRUE(copy->positions.empty());
    EXPECT_TRUE(copy->normals.empty());
    EXPECT_EQ(copy->bounds.flags, 0);
    // With the read flag clear, the copy can still be loaded itself, for instance with a different
    // blend of the same entry.
    EXPECT_FALSE(copy->flags & CFigure::FlagRead);
}

TEST(Figure, UpdateTransformComposesWithTheParentAndBuildsTheMatrix) {
    CFigure figure;
    figure.Create();
    figure.localPosition = {1, 0, 0};
    const CQuaternion quarterTurn = CQuaternion::FromAxisAngle({0, 0, 1}, std::numbers::pi_v<float> / 2);
    figure.UpdateTransform(quarterTurn, {1, 2, 3});
    // The local offset (1, 0, 0) is first turned by the parent to (0, 1, 0) and then added to the
    // parent position (1, 2, 3), giving (1, 3, 3).
    ExpectVector(figure.worldPosition, {1, 3, 3});
    const auto& m = figure.worldMatrix.m;
    // Row-vector layout: the first row is where the x axis goes.
    ExpectVector({m[0][0], m[0][1], m[0][2]}, {0, 1, 0});
    ExpectVector({m[1][0], m[1][1], m[1][2]}, {-1, 0, 0});
    ExpectVector({m[2][0], m[2][1], m[2][2]}, {0, 0, 1});
    ExpectVector({m[3][0], m[3][1], m[3][2]}, {1, 3, 3});
    EXPECT_EQ(m[0][3], 0.0f);
    EXPECT_EQ(m[3][3], 1.0f);
}

TEST(Figure, RotatedBoxExtentsSkipParkedFigures) {
    CFigure figure;
    figure.Create();
    figure.bounds.centre = {2, 0, 0};
    figure.bounds.SetBox({-1, -0.5f, 0}, {1, 0.5f, 4});
    figure.worldOrientation = CQuaternion::FromAxisAngle({0, 0, 1}, std::numbers::pi_v<float> / 2);
    // The call widens running extents, so the maxima start far below and the minima far above the
    // box values; one set of variables can gather several figures.
    float maxX = -1e9f, maxY = -1e9f, maxZ = -1e9f, minX = 1e9f, minY = 1e9f, minZ = 1e9f;
    figure.AddRotatedBoxExtents(maxX, maxY, maxZ, minX, minY, minZ);
    // x in 1..3, y in -0.5..0.5 turned a quarter: y in 1..3, x in -0.5..0.5.
    EXPECT_NEAR(minX, -0.5f, 1e-5f);
    EXPECT_NEAR(maxX, 0.5f, 1e-5f);
    EXPECT_NEAR(minY, 1.0f, 1e-5f);
    EXPECT_NEAR(maxY, 3.0f, 1e-5f);
    EXPECT_NEAR(minZ, 0.0f, 1e-5f);
    EXPECT_NEAR(maxZ, 4.0f, 1e-5f);

    // At x = 10001 the figure counts as parked and is left out, so a part moved far away does not
    // stretch the extents gathered from the others.
    figure.localPosition = {10001, 0, 0};
    float farMax = -1e9f, unchanged = -1e9f, a = -1e9f, b = 1e9f, c = 1e9f, d = 1e9f;
    figure.AddRotatedBoxExtents(farMax, unchanged, a, b, c, d);
    EXPECT_EQ(farMax, -1e9f);
    EXPECT_EQ(d, 1e9f);
}

// Supplies just the overrides needed to make an object of the class; the figure pointer and the
// count come from CFigureSpecific. Its instances here live on the stack, so a count that reaches
// zero must not free them.
class CTestCompanion : public CFigureSpecific {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CTestCompanion"; }
    EClassId GetClassId() const override { return EClassId::FigureClientSpecific; }
};

TEST(Figure, CompanionsAreCountedAndPointBackWhileAttached) {
    CTestCompanion first, second;
    auto figure = MakeFigure<CSharedFigure>();
    EXPECT_EQ(figure->AttachSpecific(&first), &first);
    EXPECT_EQ(first.figure, figure.get());
    EXPECT_EQ(first.refCount, 1);

    figure->AttachSpecific(&second);
    EXPECT_EQ(first.figure, nullptr);
    EXPECT_EQ(first.refCount, 0);
    EXPECT_EQ(second.figure, figure.get());
    EXPECT_EQ(figure->GetSpecific(), &second);

    figure->flags = CFigure::FlagRead | CFigure::FlagHidden;
    figure->name = "bd";
    figure->Destroy();
    EXPECT_EQ(second.figure, nullptr);
    EXPECT_EQ(second.refCount, 0);
    EXPECT_EQ(figure->GetSpecific(), nullptr);
    EXPECT_EQ(figure->flags, 0u);
    EXPECT_TRUE(figure->name.empty());

    // Destroy has already run, so it is Create that replaces this value, resetting both constants
    // to opaque white.
    figure->constantDiffuse = 0;
    figure->Create();
    EXPECT_EQ(figure->constantDiffuse, 0xFFFFFFFFu);
    EXPECT_EQ(figure->constantSpecular, 0xFFFFFFFFu);
}

// A square figure projected flat and rasterised into a 64 x 64 target.
TEST(Figure, ShadowProjectsEveryVertexAndFillsItsTriangles) {
    auto figure = MakeFigure<COwnedFigure>();
    // The figure is filled by hand, without an entry. These own arrays are not what the shadow
    // calls work from until CommitGeometry below has made them current.
    figure->ownPositions.SetSize(1);
    const CVector3 square[4] = {{8, 8, 5}, {40, 8, 5}, {40, 40, 5}, {8, 40, 5}};
    for (int lane = 0; lane < 4; ++lane) {
        figure->ownPositions[0].Set(lane, square[lane]);
        figure->ownPositions[0].w[lane] = 1.0f;
    }
    figure->ownTexCoords.SetSize(4);
    figure->ownCorners.SetSize(4);
    for (uint16_t i = 0; i < 4; ++i) {
        figure->ownTexCoords[i] = {0.5f, 0.5f};
        // A corner holds the indices of its position, colour lane and texture pair, in that order;
        // these four share colour lane 0.
        figure->ownCorners[i] = {i, 0, i};
    }
    const uint16_t triangles[6] = {0, 1, 2, 0, 2, 3};
    figure->ownIndices.SetSize(6);
    std::copy(std::begin(triangles), std::end(triangles), figure->ownIndices.begin());
    figure->CommitGeometry();
    figure->SetVertexOffsets(std::vector<CVector3>{{-4, 0, 0}}); // vertex 0 moves to (4, 8)

    std::vector<SShadowPoint> points(8);
    SShadowExtent extent;
    const CMatrix4 flatten; // identity: x and y kept
    // Vertex 0 is expected at its shifted x of 4, so the projection works from the offset
    // positions rather than the figure's own. The result is the number of vertices projected.
    EXPECT_EQ(figure->ProjectShadow(GetTLPipeline(), flatten, points, extent), 4);
    EXPECT_EQ(points[0].x, 4.0f);
    EXPECT_EQ(points[2].y, 40.0f);
    EXPECT_EQ(extent.minX, 4.0f);
    EXPECT_EQ(extent.maxY, 40.0f);
    // Three points cannot hold four vertices, so the call returns 0 and leaves the extent at its
    // default.
    std::vector<SShadowPoint> tooSmall(3);
    SShadowExtent untouched;
    EXPECT_EQ(figure->ProjectShadow(GetTLPipeline(), flatten, tooSmall, untouched), 0);
    EXPECT_EQ(untouched.minX, SShadowExtent{}.minX);

    std::vector<SShadowTexelPoint> texels;
    for (int i = 0; i < 4; ++i)
        texels.push_back({static_cast<int32_t>(points[i].x), static_cast<int32_t>(points[i].y)});
    // Texels are 16 bits wide, so a row of 64 takes a pitch of 128 bytes. Texel (20, 20) therefore
    // sits at byte 20 * 128 + 20 * 2 = 2600.
    std::vector<std::byte> target(64 * 64 * 2);
    STriangleRecord record;
    record.destination = target;
    record.pitch = 128;
    record.width = 64;
    record.height = 64;
    EXPECT_EQ(figure->RasterizeShadow(GetGraphicsProcessor(), texels, record), 4);
    const auto texel = [&](int x, int y) { return bytes::LoadU16(target.data() + y * 128 + x * 2); };
    EXPECT_EQ(texel(20, 20), CGraphicsProcessor2D::kSolidTexel);
    EXPECT_EQ(texel(38, 10), CGraphicsProcessor2D::kSolidTexel);
    EXPECT_EQ(texel(50, 50), 0);
    EXPECT_EQ(texel(2, 2), 0);
    EXPECT_EQ(record.corners[2].u, 128) << "texture coordinates in texel units, rounded";
}

} // namespace

// Texture coordinates come from files: whatever they hold, the shadow raster
// gets a defined texel pair.
TEST(Figure, ShadowTexelsRoundToNearestAndStayDefinedForAnyCoordinate) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float coordinate;
        int32_t texel;
    } cases[] = {
        {0.0f, 0},         {1.0f, 255},        {0.5f, 128}, // 127.5 rounds to even
        {0.002f, 1},       {-1.0f, -255},      {std::nanf(""), 0},  {inf, INT32_MAX},
        {-inf, INT32_MIN}, {1e20f, INT32_MAX}, {-1e20f, INT32_MIN},
    };
    for (const auto& c : cases) {
        // Coordinates are scaled by 255 and rounded: 0.002 gives 0.51 and so 1, 0.25 gives 63.75
        // and so 64. Not-a-number becomes 0, and values beyond the 32-bit range stop at its ends,
        // because converting them directly is undefined behaviour in C++.
        const SShadowTexelPoint texel = ShadowTexelOf(STexCoord{c.coordinate, 0.25f});
        EXPECT_EQ(texel.x, c.texel) << c.coordinate;
        EXPECT_EQ(texel.y, 64) << c.coordinate;
    }
}
