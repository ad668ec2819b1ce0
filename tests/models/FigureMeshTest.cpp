/*
 * Builds small figure meshes from generated square parts and checks how CFigureMesh stores,
 * removes, draws, lights and shadows them. Geometry tests create a mesh with a null library, while
 * draw, lighting and shadow projection tests run on a scene whose recording back end keeps the
 * draws for inspection. Square makes the input, Snapshot copies a part back out for comparison,
 * and the fixture's simple matrices let expected pixels be worked out by hand. A held mesh is
 * declared after its fixture, so it is destroyed while the library and device still exist.
 */
#include "models/FigureMesh.h"

#include "models/FigureLibrary.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/DXDirect3DDevice.h"
#include "render/GeometryProcessor.h"
#include "render/GraphicsLib2D.h"
#include "render/Light.h"
#include "render/Material.h"
#include "render/TLPipeline.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::SRecordedDraw;

constexpr uint32_t kWidth = 800;
constexpr uint32_t kHeight = 600;

// A device on the recording back end in a scene whose clip matrix is the
// identity (the view is -1..1 in x and y) and whose screen matrix maps clip
// space onto 800 x 600: clip (x, y) lands on (400 + 400 x, 300 - 300 y).
// The library holding it reads no archives (the folder is empty).
struct SMeshFixture {
    // Members are built top to bottom and destroyed in reverse, so the recording back end is in
    // place before the device is created and outlives it.
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CDXPtr<CDXDirect3DDevice> device;
    CTempDir dir;
    CFigureLibrary* library = nullptr;

    // The pipeline has to be attached before its matrices and processor can be set, and the scene
    // is opened here so that each test can draw at once. A clip point (0.25, -0.25) comes out at
    // 400 + 100 = 500 and 300 + 75 = 375.
    SMeshFixture() {
        device =
            CDXPtr<CDXDirect3DDevice>(new CDXDirect3DDevice(&window, nullptr, false, kWidth, kHeight, 32, 0, 1, 16, 0));
        device->pipeline = CDXPtr<CTLPipeline>(new CTLPipeline(""));
        CMatrix4 viewport;
        CTLPipeline::BuildViewport(viewport, {0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)});
        device->pipeline->PushMatrix(1, viewport);
        device->pipeline->PushMatrix(2, CMatrix4{});
        CGeometryProcessor& processor = *device->pipeline->processor;
        processor.SetViewportSize(static_cast<float>(kWidth), static_cast<float>(kHeight));
        processor.SetProjection(CMatrix4{});
        device->Device().BeginScene();
        library = new CFigureLibrary(device.Get(), dir.Path().string() + "/");
        // The fixture counts itself as a holder of the library; the Release in the destructor
        // gives this reference back.
        ++library->refCount;
    }
    // Runs before any member is destroyed, so the device is still there for EndScene and while the
    // library is released.
    ~SMeshFixture() {
        device->Device().EndScene();
        library->Release();
    }

    // Gives the live list, not a copy: it grows with the draws, and tests index it in draw order.
    std::vector<SRecordedDraw>& Draws() { return recording.backend.lastDevice->draws; }
};

// A part of one block whose four vertices (x, y, 0.5) form a square of two
// triangles; `shift` moves it in x so parts tell apart.
struct SPartData {
    std::vector<SPositionBlock> positions;
    std::vector<SPositionBlock> normals;
    std::vector<STexCoord> texCoords;
    std::vector<SFigureCorner> corners;
    std::vector<uint32_t> attributes;
    std::vector<uint16_t> indices;

    // The initialiser is positional, so this order has to match the fields of SFigurePartArrays.
    SFigurePartArrays Arrays() const { return {positions, normals, texCoords, corners, attributes, indices}; }
};

// The vertices run lower left, lower right, upper right, upper left, with y up. With the default
// half size, shift 0.5 spans x from 0.25 to 0.75. Passing false for withIndices still yields four
// vertices and corners, but no triangles.
SPartData Square(float shift, float half = 0.25f, bool withIndices = true) {
    SPartData part;
    SPositionBlock block{};
    const CVector3 points[4] = {{shift - half, -half, 0.5f},
                                {shift + half, -half, 0.5f},
                                {shift + half, half, 0.5f},
                                {shift - half, half, 0.5f}};
    for (int32_t i = 0; i < 4; ++i)
        block.Set(i, points[i]);
    // The block starts zeroed, so w is set to 1 to make the vertices homogeneous points, which a
    // matrix's translation moves.
    std::fill(std::begin(block.w), std::end(block.w), 1.0f);
    part.positions = {block};
    SPositionBlock normal{};
    for (int32_t i = 0; i < 4; ++i)
        normal.Set(i, {0.0f, 0.0f, 1.0f});
    part.normals = {normal};
    for (uint16_t i = 0; i < 4; ++i) {
        part.texCoords.push_back({shift + i * 0.25f, i * 0.5f});
        // Position, colour and texture coordinate share one index here, counted from the part's
        // own first element rather than from the start of the mesh.
        part.corners.push_back({i, i, i});
        // The float goes through a signed integer first because converting a negative float
        // straight to unsigned is undefined. Shift 0.5 starts the values at 160 + 50 = 210, and
        // shift -0.5 wraps round to start at 160 - 50 = 110.
        part.attributes.push_back(0xA0u + i + static_cast<uint32_t>(static_cast<int32_t>(shift * 100.0f)));
    }
    if (withIndices)
        part.indices = {0, 1, 2, 0, 2, 3};
    return part;
}

// Everything a part's ranges show, copied out of the mesh.
struct SPartSnapshot {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> texCoords;
    std::vector<uint16_t> corners;
    std::vector<uint32_t> attributes;
    std::vector<uint16_t> indices;

    // Compares the arrays element by element with exact float equality, which fits because the
    // geometry should be moved in memory, never recomputed.
    bool operator==(const SPartSnapshot&) const = default;
};

// Reads through the part's ranges rather than fixed offsets, so the same part can be compared
// before and after its data has moved. An unknown part gives an empty snapshot, and two of those
// compare equal, so callers first make sure the part was added.
SPartSnapshot Snapshot(const CFigureMesh& mesh, const std::string& partName) {
    SPartSnapshot out;
    const SFigurePartRange* range = mesh.FindRange(partName);
    if (range == nullptr)
        return out;
    const auto blocks = [](const CAlignedArray<SPositionBlock>& array, const SElementRange& r) {
        // The range counts blocks, not vertices. One block holds x, y, z and w for four vertices,
        // which makes 16 floats.
        std::vector<float> floats(static_cast<size_t>(r.count) * 16);
        // With nothing to copy the pointers may be null, and memcpy does not allow null pointers
        // even for a length of zero.
        if (r.count > 0)
            std::memcpy(floats.data(), array.GetData() + r.first, floats.size() * sizeof(float));
        return floats;
    };
    out.positions = blocks(mesh.positions, range->positions);
    out.normals = blocks(mesh.normals, range->normals);
    for (int32_t i = 0; i < range->texCoords.count; ++i) {
        out.texCoords.push_back(mesh.texCoords[static_cast<size_t>(range->texCoords.first + i)].u);
        out.texCoords.push_back(mesh.texCoords[static_cast<size_t>(range->texCoords.first + i)].v);
    }
    for (int32_t i = 0; i < range->corners.count; ++i) {
        const SFigureCorner& c = mesh.corners[static_cast<size_t>(range->corners.first + i)];
        // Flattens each corner into three numbers, so a part with four corners gives twelve
        // entries.
        out.corners.insert(out.corners.end(), {c.position, c.colour, c.texCoord});
    }
    out.attributes.assign(mesh.attributes.begin() + range->attributes.first,
                          mesh.attributes.begin() + range->attributes.first + range->attributes.count);
    out.indices.assign(mesh.indices.begin() + range->indices.first,
                       mesh.indices.begin() + range->indices.first + range->indices.count);
    return out;
}

// A mesh on the fixture's device, held by the test.
struct SHeldMesh {
    // The unique_ptr is what deletes the mesh.
    std::unique_ptr<CFigureMesh> mesh;
    explicit SHeldMesh(CFigureLibrary* library) : mesh(std::make_unique<CFigureMesh>(library, "tower", 0, 0, 0)) {
        // The count of 1 stands for the test's own hold, so a balanced take and release during a
        // call does not bring it down to zero.
        mesh->refCount = 1;
    }
    CFigureMesh* operator->() const { return mesh.get(); }
    CFigureMesh& operator*() const { return *mesh; }
};

TEST(FigureMeshTest, AddingAnExistingNameChangesNothing) {
    CFigureMesh mesh(nullptr, "tower", 0, 0, 0);
    const SPartData first = Square(0.0f);
    ASSERT_TRUE(mesh.AddPart("roof", first.Arrays()));
    const SPartSnapshot before = Snapshot(mesh, "roof");
    // The second square has another shift, so overwriting the old data would show in the snapshot,
    // while appending would show in the sizes below.
    EXPECT_FALSE(mesh.AddPart("roof", Square(0.5f).Arrays()));
    EXPECT_EQ(mesh.positions.GetSize(), 1);
    EXPECT_EQ(mesh.normals.GetSize(), 1);
    EXPECT_EQ(mesh.texCoords.size(), 4u);
    EXPECT_EQ(mesh.corners.size(), 4u);
    EXPECT_EQ(mesh.attributes.size(), 4u);
    EXPECT_EQ(mesh.indices.size(), 6u);
    EXPECT_EQ(Snapshot(mesh, "roof"), before);
}

// Removing any one part leaves every other part's geometry as it was, also
// when the removed part has no triangles (its index range then starts where
// the next part's does).
TEST(FigureMeshTest, RemovingAPartKeepsTheOthersIntact) {
    struct SRow {
        const char* name;
        std::vector<std::pair<std::string, SPartData>> parts;
        std::string removed;
    };
    const std::vector<SRow> rows = {
        {"first of three", {{"a", Square(0.0f)}, {"b", Square(0.3f)}, {"c", Square(0.6f)}}, "a"},
        {"middle of three", {{"a", Square(0.0f)}, {"b", Square(0.3f)}, {"c", Square(0.6f)}}, "b"},
        {"last of three", {{"a", Square(0.0f)}, {"b", Square(0.3f)}, {"c", Square(0.6f)}}, "c"},
        {"first part, without triangles",
         {{"a", Square(0.0f, 0.25f, false)}, {"b", Square(0.3f)}, {"c", Square(0.6f)}},
         "a"},
        {"a part without triangles",
         {{"a", Square(0.0f)}, {"b", Square(0.3f, 0.25f, false)}, {"c", Square(0.6f)}},
         "b"},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CFigureMesh mesh(nullptr, "tower", 0, 0, 0);
        for (const auto& [partName, data] : row.parts)
            ASSERT_TRUE(mesh.AddPart(partName, data.Arrays()));
        // Snapshots are taken before the removal. Taking out "a" means the blocks of "b" and "c"
        // have to move down, and their ranges must follow for the later comparison to hold.
        // Corners and indices are compared as stored, so they must stay relative to their part.
        std::vector<std::pair<std::string, SPartSnapshot>> kept;
        for (const auto& [partName, data] : row.parts)
            if (partName != row.removed)
                kept.emplace_back(partName, Snapshot(mesh, partName));
        // This value lives in the parts map, apart from the geometry arrays that RemovePart
        // shrinks, and is read back after the removal.
        mesh.parts[row.removed].textureKind = 7;

        ASSERT_TRUE(mesh.RemovePart(row.removed));
        EXPECT_FALSE(mesh.HasPart(row.removed));
        // A second removal finds no range and answers false; the record that remains in the parts
        // map does not count as a loaded part.
        EXPECT_FALSE(mesh.RemovePart(row.removed));
        // The part's record stays for when it is loaded again.
        EXPECT_EQ(mesh.parts[row.removed].textureKind, 7);
        for (const auto& [partName, snapshot] : kept)
            EXPECT_EQ(Snapshot(mesh, partName), snapshot) << partName;
        // Each part brings one block and four corners even when it has no triangles, so two
        // remaining parts leave 2 blocks and 8 corners in every row.
        EXPECT_EQ(mesh.positions.GetSize(), 2);
        EXPECT_EQ(mesh.corners.size(), 8u);
    }
}

TEST(FigureMeshTest, UnknownPartAnswersFalseOrTwoAndTouchesNothing) {
    SMeshFixture f;
    SHeldMesh mesh(f.library);
    mesh->AddPart("roof", Square(0.0f).Arrays());
    // A recognisable rectangle on the part that does exist: the draws below ask for a rectangle
    // with flag 1, and none of them may write to this one.
    mesh->parts["roof"].screenRect = {1, 2, 3, 4};
    CColourArray a;
    CColourArray b;
    // Eight points are more than a square needs, so the answer 0 below comes from the unknown name
    // and not from a short output.
    std::array<SShadowPoint, 8> points{};
    SShadowExtent extent{};
    STriangleRecord triangle;
    CMaterial material;
    const std::vector<CVector3> offsets(4, CVector3{1, 0, 0});
    EXPECT_EQ(mesh->Draw("door", 1, a, b, 0, 0), 2);
    EXPECT_EQ(mesh->DrawOffset("door", 1, a, b, offsets, 0, 0), 2);
    EXPECT_EQ(mesh->DrawTwoPass("door", 1, nullptr, nullptr, a, b, 0, 0), 2);
    EXPECT_EQ(mesh->DrawTwoPassOffset("door", 1, nullptr, nullptr, a, b, offsets, 0, 0), 2);
    EXPECT_FALSE(mesh->SetConstantColours("door", 1, 2, a, b));
    EXPECT_FALSE(mesh->LightPart("door", {}, material, 255, a, b));
    EXPECT_EQ(mesh->ProjectShadow("door", {}, CMatrix4{}, points, extent), 0);
    EXPECT_EQ(mesh->RasterizeShadow("door", {}, triangle), 0);
    SFigurePartGeometry geometry;
    EXPECT_FALSE(mesh->GetPartGeometry("door", geometry));
    EXPECT_FALSE(mesh->SetPartPositions("door", {}));
    EXPECT_EQ(f.Draws().size(), 0u);
    // The colour arrays were passed in empty and must not be sized for a part that was not found.
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(mesh->parts["roof"].screenRect.right, 3);
    // Looking a name up with operator[] would insert a record for it, so this checks that the
    // calls search without creating one.
    EXPECT_FALSE(mesh->parts.contains("door"));
}

TEST(FigureMeshTest, DrawRecordsTheScreenRectangleOrEmptiesIt) {
    struct SRow {
        const char* name;
        float shift;
        uint32_t flags;
        int32_t answer;
        SScreenRect rect;
    };
    // The square at shift 0 covers -0.25 to 0.25 on both axes, which is 300 to 500 across and 225
    // to 375 down. At shift 5 it starts at x = 4.75, outside the view's limit of 1, so the draw
    // answers 2.
    const SRow rows[] = {
        {"drawn with flag 1", 0.0f, CMeshDrawRecord::kScreenRect | CMeshDrawRecord::kMayCross, 0, {300, 225, 500, 375}},
        {"drawn without flag 1", 0.0f, CMeshDrawRecord::kMayCross, 0, {}},
        {"culled with flag 1", 5.0f, CMeshDrawRecord::kScreenRect | CMeshDrawRecord::kMayCross, 2, {}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SMeshFixture f;
        SHeldMesh mesh(f.library);
        mesh->AddPart("roof", Square(row.shift).Arrays());
        // A leftover rectangle as if from an earlier draw. It must be replaced in every row, also
        // when the part is culled or no rectangle is asked for.
        mesh->parts["roof"].screenRect = {7, 7, 9, 9};
        CColourArray a;
        CColourArray b;
        EXPECT_EQ(mesh->Draw("roof", row.flags, a, b, 0, 0), row.answer);
        const SScreenRect& rect = mesh->parts["roof"].screenRect;
        EXPECT_EQ(rect.left, row.rect.left);
        EXPECT_EQ(rect.top, row.rect.top);
        EXPECT_EQ(rect.right, row.rect.right);
        EXPECT_EQ(rect.bottom, row.rect.bottom);
        // The colour arrays were made to cover the part's normal lanes.
        EXPECT_EQ(a.GetSize(), 4);
    }
}

TEST(FigureMeshTest, DrawHandsThePartsOwnRangesToTheDevice) {
    SMeshFixture f;
    SHeldMesh mesh(f.library);
    // "left" is added first so that "right" does not start at element 0. Reading from the wrong
    // base would give vertex 1 of "left", which lands at x = 300 instead of 700.
    mesh->AddPart("left", Square(-0.5f).Arrays());
    mesh->AddPart("right", Square(0.5f).Arrays());
    CColourArray a;
    CColourArray b;
    // Four entries already cover the part's four normal lanes, so Draw keeps the colours filled in
    // below instead of replacing them.
    a.SetSize(4);
    b.SetSize(4);
    for (uint32_t i = 0; i < 4; ++i) {
        a[static_cast<int32_t>(i)] = 0xFF000010u + i;
        b[static_cast<int32_t>(i)] = 0x22000000u + i;
    }
    EXPECT_EQ(mesh->Draw("right", 0, a, b, 0.5f, 0.0f), 0);
    ASSERT_EQ(f.Draws().size(), 1u);
    const SRecordedDraw& draw = f.Draws()[0];
    ASSERT_EQ(draw.vertexCount, 4u);
    // The indices start at 0 although this is the second part, because they count from the part's
    // own first vertex.
    EXPECT_EQ(draw.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    const auto v1 = draw.Vertex<STexturedScreenVertex>(1);
    // Vertex 1 of "right" is (0.75, -0.25): the second part's own positions.
    EXPECT_EQ(v1.x, 700.0f);
    EXPECT_EQ(v1.y, 375.0f);
    EXPECT_EQ(v1.diffuse, 0xFF000011u);
    EXPECT_EQ(v1.specular, 0x22000001u);
    // Its texture coordinate (0.75, 0.5) plus the u offset.
    EXPECT_EQ(v1.u, 1.25f);
    EXPECT_EQ(v1.v, 0.5f);
}

TEST(FigureMeshTest, ShortOffsetArrayMovesOnlyTheFirstVertices) {
    SMeshFixture f;
    SHeldMesh mesh(f.library);
    mesh->AddPart("roof", Square(0.0f).Arrays());
    const SPartSnapshot before = Snapshot(*mesh, "roof");
    CColourArray a;
    CColourArray b;
    // Two offsets for four vertices. Vertex 0 moves from x -0.25 to 0.25, which is 500 on screen,
    // and vertex 1 moves from y -0.25 to 0.25, which is 225. Vertices 2 and 3 have no entry and
    // stay where they are.
    const std::vector<CVector3> offsets = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}};
    EXPECT_EQ(mesh->DrawOffset("roof", 0, a, b, offsets, 0, 0), 0);
    ASSERT_EQ(f.Draws().size(), 1u);
    const SRecordedDraw& draw = f.Draws()[0];
    const float expected[4][2] = {{500.0f, 375.0f}, {500.0f, 225.0f}, {500.0f, 225.0f}, {300.0f, 225.0f}};
    for (size_t i = 0; i < 4; ++i) {
        const auto v = draw.Vertex<STexturedScreenVertex>(i);
        EXPECT_EQ(v.x, expected[i][0]) << i;
        EXPECT_EQ(v.y, expected[i][1]) << i;
    }
    // The mesh's own positions are not moved.
    EXPECT_EQ(Snapshot(*mesh, "roof"), before);
}

TEST(FigureMeshTest, SpecularFlagSwitchesHighlightsAroundTheDrawOnly) {
    SMeshFixture f;
    SHeldMesh mesh(f.library);
    mesh->AddPart("roof", Square(0.0f).Arrays());
    CColourArray a;
    CColourArray b;
    EXPECT_EQ(mesh->Draw("roof", CFigureMesh::kDrawSpecular, a, b, 0, 0), 0);
    EXPECT_EQ(mesh->Draw("roof", 0, a, b, 0, 0), 0);
    ASSERT_EQ(f.Draws().size(), 2u);
    // The render state is read as it stood at each draw, so the second check shows that the flag
    // of the first call does not carry over.
    EXPECT_EQ(f.Draws()[0].RenderState(platform::RS_SPECULARENABLE), 1u);
    EXPECT_EQ(f.Draws()[1].RenderState(platform::RS_SPECULARENABLE), 0u);
}

TEST(FigureMeshTest, TwoPassDrawTakesBothTextures) {
    SMeshFixture f;
    SHeldMesh mesh(f.library);
    mesh->AddPart("roof", Square(0.0f).Arrays());
    CColourArray a;
    CColourArray b;
    const std::vector<CVector3> offsets = {{0.5f, 0.0f, 0.0f}};
    // Both textures are null and the call still answers 0. Only vertex 0 has an offset, which
    // takes it from x = 300 to 500.
    EXPECT_EQ(mesh->DrawTwoPassOffset("roof", 1, nullptr, nullptr, a, b, offsets, 0, 0), 0);
    ASSERT_FALSE(f.Draws().empty());
    // Looks at the last recorded draw, so the test does not depend on how many draws the two
    // passes take.
    EXPECT_EQ(f.Draws().back().Vertex<STexturedScreenVertex>(0).x, 500.0f);
    EXPECT_EQ(mesh->parts["roof"].screenRect.right, 500);
}

TEST(FigureMeshTest, ScreenRectangleIsTheUnionOfDrawnParts) {
    SMeshFixture f;
    SHeldMesh mesh(f.library);
    mesh->AddPart("left", Square(-0.5f).Arrays());
    mesh->AddPart("right", Square(0.5f).Arrays());
    mesh->AddPart("away", Square(9.0f).Arrays());
    // Nothing has been drawn yet, so the result is the inverted starting rectangle of a minimum
    // and maximum search. Any real rectangle folded into it would replace all four limits.
    mesh->UpdateScreenRect();
    EXPECT_EQ(mesh->screenRect.left, 2000000000);
    EXPECT_EQ(mesh->screenRect.top, 2000000000);
    EXPECT_EQ(mesh->screenRect.right, -2000000000);
    EXPECT_EQ(mesh->screenRect.bottom, -2000000000);

    CColourArray a;
    CColourArray b;
    for (const char* part : {"left", "right", "away"})
        mesh->Draw(part, CMeshDrawRecord::kScreenRect | CMeshDrawRecord::kMayCross, a, b, 0, 0);
    // "left" covers 100 to 300 and "right" covers 500 to 700, so the union runs from 100 to 700,
    // gap included. "away" is culled and adds nothing.
    mesh->UpdateScreenRect();
    EXPECT_EQ(mesh->screenRect.left, 100);
    EXPECT_EQ(mesh->screenRect.top, 225);
    EXPECT_EQ(mesh->screenRect.right, 700);
    EXPECT_EQ(mesh->screenRect.bottom, 375);
}

TEST(FigureMeshTest, ConstantColoursCoverThePartsNormalLanes) {
    CFigureMesh mesh(nullptr, "tower", 0, 0, 0);
    SPartData part = Square(0.0f);
    // A second normal block over a single position block shows that the colour arrays follow the
    // normals: 2 blocks of 4 lanes give 8 entries.
    part.normals.push_back(part.normals[0]);
    mesh.AddPart("roof", part.Arrays());
    CColourArray a;
    CColourArray b;
    ASSERT_TRUE(mesh.SetConstantColours("roof", 0x11223344u, 0x55667788u, a, b));
    ASSERT_EQ(a.GetSize(), 8);
    ASSERT_EQ(b.GetSize(), 8);
    EXPECT_EQ(a[7], 0x11223344u);
    EXPECT_EQ(b[0], 0x55667788u);
}

TEST(FigureMeshTest, LightingLitsBySunAndFillsTheSpecularArray) {
    struct SRow {
        const char* name;
        uint32_t materialFlags;
        std::array<float, 4> specular;
        uint32_t expectedB;
    };
    // Flag 0x10 decides whether the material's specular colour is used: the first row has one but
    // leaves the flag out and gets black. Channels are clamped and cut off, not rounded, so 0.5 x
    // 255 = 127.5 becomes 0x7F. The top byte is the 0x80 passed to LightPart.
    const SRow rows[] = {
        {"no specular colour", 0, {0.5f, 0.5f, 0.5f, 1}, 0x80000000u},
        {"specular colour", 0x10, {1.0f, 0.5f, 0.25f, 1}, 0x80FF7F3Fu},
        // Out-of-range channels stay in their byte.
        {"specular beyond 1", 0x10, {2.0f, -1.0f, 0.0f, 1}, 0x80FF0000u},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SMeshFixture f;
        SHeldMesh mesh(f.library);
        SPartData part = Square(0.0f);
        // Lanes 2 and 3 face away from the sun.
        for (int32_t lane = 2; lane < 4; ++lane)
            part.normals[0].Set(lane, {0.0f, 0.0f, -1.0f});
        mesh->AddPart("roof", part.Arrays());
        CLight sun(CLight::kDirectionalKind);
        // The light travels along -z, so normals pointing to +z face it and the two reversed lanes
        // get none of it.
        sun.SetDirectionalLight({1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f});
        CGeometryProcessor& processor = *f.device->pipeline->processor;
        processor.SetLight(&sun);
        processor.SetAmbient(0.2f, 0.2f, 0.2f);
        CMaterial material;
        // Green is halved so the channels tell apart. Facing the sun, (0.2 + 1) x 0.5 = 0.6 gives
        // 0x99 while red and blue clamp to 0xFF. Facing away, 0.2 gives 0x33 and 0.1 x 255 = 25.5
        // becomes 0x1A.
        material.material.diffuse = {1.0f, 0.5f, 1.0f, 1.0f};
        material.material.specular = row.specular;
        material.flags = row.materialFlags;
        CColourArray a;
        CColourArray b;
        ASSERT_TRUE(mesh->LightPart("roof", {}, material, 0x80, a, b));
        // The processor was given the address of a local light that is destroyed before the
        // fixture, so the pointer is cleared here.
        processor.SetLight(nullptr);
        ASSERT_EQ(a.GetSize(), 4);
        ASSERT_EQ(b.GetSize(), 4);
        // Facing the sun: (ambient + sun) times the diffuse colour, clamped.
        EXPECT_EQ(a[0], 0xFFFF99FFu);
        // Facing away: ambient only.
        EXPECT_EQ(a[3], 0xFF331A33u);
        EXPECT_EQ(b[0], row.expectedB);
        // Lane 3 faces away from the sun yet has the same value as lane 0: this array holds a
        // constant colour that does not depend on the normal.
        EXPECT_EQ(b[3], row.expectedB);
    }
}

TEST(FigureMeshTest, PointLightsFadeWithDistanceAndTurningAway) {
    SMeshFixture f;
    SHeldMesh mesh(f.library);
    SPartData part = Square(0.0f);
    part.normals[0].Set(3, {0.0f, 0.0f, -1.0f});
    mesh->AddPart("roof", part.Arrays());
    CLight lamp(CLight::kPointKind);
    lamp.SetPointLight({1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.5f});
    lamp.inverseSquaredRange = 0.25f; // range 2
    CLight off(CLight::kPointKind);
    // The lamp is red and this light is green, so a green value in the result could only come from
    // the light that is switched off.
    off.SetPointLight({0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    off.inverseSquaredRange = 0.25f;
    off.flags |= CLight::kSwitchedOffFlag;
    CGeometryProcessor& processor = *f.device->pipeline->processor;
    // Without ambient light, whatever reaches a lane comes from the point lights.
    processor.SetAmbient(0.0f, 0.0f, 0.0f);
    CMaterial material;
    material.material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    CLight* lights[] = {&lamp, &off};
    CColourArray a;
    CColourArray b;
    // From (0, 0, 1.5) to a corner the squared distance is 0.0625 + 0.0625 + 1 = 1.125. That
    // leaves 1 - 0.28125 = 0.71875 of the light, and 0.71875 x 255 = 183.3 gives 0xB7. Although
    // the corner lies off the lamp's axis, its angle takes nothing more away.
    ASSERT_TRUE(mesh->LightPart("roof", lights, material, 0, a, b));
    // Each corner lies 1.125 squared away: 1 - 1.125 / 4 of the light.
    EXPECT_EQ(a[0], 0xFFB70000u);
    // Turned away, it keeps a little of the light; the switched-off light adds nothing.
    EXPECT_GT(a[3] & 0x00FF0000u, 0u);
    EXPECT_LT(a[3] & 0x00FF0000u, 0x00200000u);
    EXPECT_EQ(a[3] & 0x0000FF00u, 0u);
}

TEST(FigureMeshTest, ShadowProjectionWritesFourPointsPerBlockWithOffsets) {
    SMeshFixture f;
    SHeldMesh mesh(f.library);
    mesh->AddPart("roof", Square(0.0f).Arrays());
    // Flattens along z: x' = x + z, y' = y.
    CMatrix4 matrix;
    matrix.m[0][2] = 1.0f;
    const std::vector<CVector3> offsets = {{1.0f, 0.0f, 0.0f}};
    std::array<SShadowPoint, 4> points{};
    // The limits start inverted, so the first projected point replaces them and later points only
    // widen them.
    SShadowExtent extent{100.0f, 100.0f, -100.0f, -100.0f};
    EXPECT_EQ(mesh->ProjectShadow("roof", offsets, matrix, points, extent), 4);
    EXPECT_EQ(points[0].x, 1.25f); // -0.25 + 1 + 0.5
    EXPECT_EQ(points[1].x, 0.75f);
    EXPECT_EQ(points[2].y, 0.25f);
    // The smallest x belongs to vertex 3, which has no offset: -0.25 + 0.5 = 0.25. The largest is
    // vertex 0 at 1.25.
    EXPECT_EQ(extent.minX, 0.25f);
    EXPECT_EQ(extent.maxX, 1.25f);
    EXPECT_EQ(extent.minY, -0.25f);
    EXPECT_EQ(extent.maxY, 0.25f);
    // An output too small for the part gets nothing.
    std::array<SShadowPoint, 3> few{};
    // Three points cannot hold the four of one block, so the call answers 0 and writes none of
    // them rather than a part of the result.
    EXPECT_EQ(mesh->ProjectShadow("roof", {}, matrix, few, extent), 0);
    EXPECT_EQ(few[0].x, 0.0f);
}

TEST(FigureMeshTest, ShadowRasterFillsThePartsTriangles) {
    CFigureMesh mesh(nullptr, "tower", 0, 0, 0);
    SPartData part = Square(0.0f);
    // One triangle only, through a corner order that differs from the positions'.
    part.corners = {{3, 0, 0}, {1, 1, 1}, {0, 2, 2}, {2, 3, 3}};
    // The indices pick corners 2, 1 and 0, whose position entries are 0, 1 and 3. Using an index
    // directly as a position would pick points 2, 1 and 0 and fill another triangle.
    part.indices = {2, 1, 0};
    mesh.AddPart("roof", part.Arrays());
    const std::vector<SShadowTexelPoint> points = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    std::vector<uint16_t> bitmap(8 * 8, 0);
    STriangleRecord record;
    // The record only views the bitmap's memory, so the vector has to outlive it and must not be
    // resized while it is in use.
    record.destination = std::as_writable_bytes(std::span<uint16_t>(bitmap));
    record.width = 8;
    record.height = 8;
    // The pitch is in bytes: 8 texels of 2 bytes each.
    record.pitch = 16;
    EXPECT_EQ(mesh.RasterizeShadow("roof", points, record), 4);
    // The triangle (0, 0), (8, 0), (0, 8) covers the upper left, not the lower right.
    EXPECT_EQ(bitmap[1 * 8 + 1], CGraphicsProcessor2D::kSolidTexel);
    EXPECT_EQ(bitmap[7 * 8 + 7], 0);
    // The texel pair of the last corner: texture coordinate 0 = (0, 0) x 255.
    EXPECT_EQ(record.corners[2].u, 0);
    // The record keeps the corners in index order, so entry 1 is mesh corner 1 with texture
    // coordinate (0.25, 0.5). Scaled by 255 and rounded, 63.75 becomes 64 and 127.5 becomes 128.
    EXPECT_EQ(record.corners[1].u, 64); // 0.25 x 255 rounded
    EXPECT_EQ(record.corners[1].v, 128);

    // Too few points for a corner: the triangle is skipped, not read past.
    std::fill(bitmap.begin(), bitmap.end(), uint16_t{0});
    // Corner 0 needs point 3, but only points 0 and 1 are passed. The answer is still 4, so it
    // does not tell whether a triangle was filled; the bitmap does.
    EXPECT_EQ(mesh.RasterizeShadow("roof", std::span(points).first(2), record), 4);
    EXPECT_EQ(bitmap[1 * 8 + 1], 0);
}

TEST(FigureMeshTest, GeometryAndPositionsOfOnePart) {
    CFigureMesh mesh(nullptr, "tower", 0, 0, 0);
    mesh.AddPart("a", Square(0.0f).Arrays());
    mesh.AddPart("b", Square(0.5f).Arrays());
    SFigurePartGeometry geometry;
    ASSERT_TRUE(mesh.GetPartGeometry("b", geometry));
    EXPECT_EQ(geometry.blockCount, 1);
    EXPECT_EQ(geometry.indexCount, 6);
    // The left edge of "b" is 0.5 - 0.25 = 0.25; the block of "a" would give -0.25.
    EXPECT_EQ(geometry.positions->x[0], 0.25f);
    EXPECT_EQ(geometry.corners[3].texCoord, 3);

    SPositionBlock moved = Square(2.0f).positions[0];
    // One block more than the part holds. The extra one must be ignored: it may neither enlarge
    // the array nor run into what follows the part.
    const std::vector<SPositionBlock> two = {moved, moved};
    ASSERT_TRUE(mesh.SetPartPositions("b", two));
    EXPECT_EQ(mesh.positions.GetSize(), 2) << "only the part's own block is overwritten";
    EXPECT_EQ(mesh.positions[1].x[0], 1.75f);
    EXPECT_EQ(mesh.positions[0].x[0], -0.25f);

    // The list already has an entry, which shows that GetPartNames appends to it and does not
    // clear it first.
    std::vector<std::string> names{"x"};
    mesh.GetPartNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"x", "a", "b"}));
}

} // namespace
