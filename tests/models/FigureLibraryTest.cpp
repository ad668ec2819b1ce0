/*
 * Exercises the figure library on archives written to a temporary folder: how meshes are blended,
 * shared, kept alive and loaded from damaged data. Test figures have positions computed from
 * vertex and frame number, so a test can name the exact frame or blend it expects. SetUp fills an
 * archive writer, a test may add or replace entries, and Open then writes the file and creates the
 * library, so later changes to the writer do not reach it. Reference counts matter in many tests:
 * Hold plays the part of an object keeping a mesh, and ReleaseHeld gives those references back.
 */
#include "models/FigureLibrary.h"

#include "models/FigureMesh.h"
#include "models/ModelFormats.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/ModelWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kVertices = 6; // two blocks, the last one padded

// Vertex v of frame f of MakeTestFigure.
CVector3 FrameVertex(int32_t v, int32_t f) {
    // The frame steps (100, 1000, -10) differ per axis and exceed the vertex steps, so a wrong
    // frame or vertex shows in the numbers. Vertex 3 of frame 5 is (503, 5006, -41).
    return {static_cast<float>(v + 100 * f), static_cast<float>(2 * v + 1000 * f), static_cast<float>(3 * v - 10 * f)};
}

// Ranges count blocks of four vertices, so a vertex is found by block and lane: vertex 5 of a part
// starting at block 2 is lane 1 of block 3. The range is dereferenced unchecked, so the mesh must
// have the part.
CVector3 MeshVertex(const CFigureMesh& mesh, const std::string& partName, int32_t v) {
    const SFigurePartRange* range = mesh.FindRange(partName);
    return mesh.positions[range->positions.first + v / 4].Get(v % 4);
}

// The defaults serve the "base" parts; tower's "roof" passes 6 and 14 instead, so that a record
// taken from the wrong part can be told apart.
STestFigure Figure(int32_t frames, int32_t materialKey = 5, int32_t textureKind = 13) {
    STestFigure figure = MakeTestFigure(frames, kVertices);
    figure.materialKey = materialKey;
    figure.textureKind = textureKind;
    return figure;
}

// "figures.res" in a folder of its own with:
//  - "tower" as model archives: parts "base" (FIG8) and "roof" (FIG8), the
//    link table base <- roof;
//  - "hut" as separate entries: "hutbase.fig" (older layout), "hutroof.fig"
//    (single frame), "hut.lnk" base <- roof;
//  - "ghost" with a part but no link table;
//  - extra entries a test adds before Open.
class FigureLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        STestModel tower;
        tower.name = "tower";
        tower.parts = {{"base", WriteFigFigure(Figure(8), '8')}, {"roof", WriteFigFigure(Figure(8, 6, 14), '8')}};
        tower.links = {{"base", ""}, {"roof", "base"}};
        AddModelArchives(archive, tower);

        STestModel hut;
        hut.name = "hut";
        hut.parts = {{"base", WriteOldFigure(Figure(6))}, {"roof", WriteFigFigure(Figure(1), '1')}};
        hut.links = {{"base", ""}, {"roof", "base"}};
        AddModelLooseEntries(archive, hut);

        archive.Add("ghostbase.fig", WriteFigFigure(Figure(8), '8'));
    }
    // Releases whatever library is still open. A test that releases it early must set the pointer
    // to null, or it would be released twice.
    void TearDown() override {
        if (library != nullptr)
            library->Release();
    }

    CFigureLibrary& Open() {
        // The file must be in place before the library is created, because the constructor
        // attaches the archive: a test finds one attached straight after Open.
        const std::vector<std::byte> image = archive.Build();
        dir.WriteFile("figures.res", image);
        library = new CFigureLibrary(nullptr, dir.Path().string() + "/");
        // This is the fixture's own reference, given up in TearDown. A further Open overwrites the
        // pointer, so tests that open in a loop release the previous library first.
        ++library->refCount;
        return *library;
    }

    // A holder's reference, as an object keeps one.
    static CFigureMesh* Hold(CFigureMesh* mesh) {
        ++mesh->refCount;
        // Each call records the mesh again, so Hold(Hold(mesh)) takes two references and
        // ReleaseHeld later drops two.
        held.push_back(mesh);
        return mesh;
    }
    // The list is static and outlives the fixture, so a test that holds meshes calls this at its
    // end; clearing it keeps the next call from releasing the same meshes again.
    static void ReleaseHeld() {
        for (CFigureMesh* mesh : held)
            mesh->Release();
        held.clear();
    }

    CTempDir dir;
    CResourceArchiveWriter archive;
    CFigureLibrary* library = nullptr;
    static inline std::vector<CFigureMesh*> held;
};

// Frames chosen by the morph parameters in each layout, also after re-blending.
TEST_F(FigureLibraryTest, MorphParametersBlendTheLayoutsFrames) {
    struct SRow {
        const char* name;
        const char* model;
        const char* part;
        float a, b, c;
        int32_t frame; // the frame every position equals
    };
    // In FIG8 the three parameters pick frames 1, 2 and 4, and together 1 + 2 + 4 = 7. The older
    // layout has six frames, and all parameters at 1 give its last, frame 5. A single frame
    // ignores the parameters.
    const SRow rows[] = {
        {"FIG8 at 0, 0, 0", "tower", "base", 0, 0, 0, 0},       {"FIG8 at 1, 1, 1", "tower", "base", 1, 1, 1, 7},
        {"FIG8 at 1, 0, 0", "tower", "base", 1, 0, 0, 1},       {"FIG8 at 0, 1, 0", "tower", "base", 0, 1, 0, 2},
        {"FIG8 at 0, 0, 1", "tower", "base", 0, 0, 1, 4},       {"older at 0, 0, 0", "hut", "base", 0, 0, 0, 0},
        {"older at 1, 1, 1", "hut", "base", 1, 1, 1, 5},        {"older at 1, 0, 0", "hut", "base", 1, 0, 0, 1},
        {"single frame at 1, 1, 1", "hut", "roof", 1, 1, 1, 0},
    };
    CFigureLibrary& lib = Open();
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> parts = {row.part};
        // The last argument asks for a new mesh each time. Otherwise the last row would share the
        // mesh of the earlier "hut" row at 1, 1, 1.
        CFigureMesh* mesh = lib.GetMesh(row.model, parts, row.a, row.b, row.c, true);
        ASSERT_TRUE(mesh->HasPart(row.part));
        // Eight slots are two full blocks. Slots 6 and 7 are padding that must repeat the last
        // real vertex, 5, in the blended result too.
        for (int32_t v = 0; v < 8; ++v) {
            const CVector3 p = MeshVertex(*mesh, row.part, v);
            const CVector3 expected = FrameVertex(std::min(v, kVertices - 1), row.frame);
            EXPECT_EQ(p.x, expected.x) << v;
            EXPECT_EQ(p.y, expected.y) << v;
            EXPECT_EQ(p.z, expected.z) << v;
        }
        EXPECT_EQ(mesh->positions[mesh->FindRange(row.part)->positions.first].w[3], 1.0f);
        // The bounds are fitted to the blended positions, not read from the entry.
        const SFigurePartInfo& info = mesh->parts.at(row.part);
        EXPECT_EQ(info.bounds.flags & 3, 3);
        // Every axis changes steadily with the vertex number, so the first and last vertices are
        // the extremes. For frame 7, y runs from 7000 to 7010 and the centre is 7005; padding that
        // repeats vertex 5 does not widen it.
        const CVector3 first = FrameVertex(0, row.frame);
        const CVector3 last = FrameVertex(kVertices - 1, row.frame);
        EXPECT_FLOAT_EQ(info.bounds.centre.y, (first.y + last.y) / 2);
    }

    // Re-blending in place follows the same rules.
    const std::vector<std::string> base = {"base"};
    // With a single holder the mesh may be reshaped, so the same pointer must come back from
    // SetMeshParams.
    CFigureMesh* mesh = Hold(lib.GetMesh("hut", base, 0, 0, 0, true));
    ASSERT_EQ(lib.SetMeshParams(mesh, 1, 1, 1), mesh);
    EXPECT_EQ(MeshVertex(*mesh, "base", 3).y, FrameVertex(3, 5).y);
    EXPECT_FLOAT_EQ(mesh->parts.at("base").bounds.centre.y, (FrameVertex(0, 5).y + FrameVertex(5, 5).y) / 2);
    ReleaseHeld();
}

TEST_F(FigureLibraryTest, PartRecordsTakeTheEntrysKeyAndKindAndArrays) {
    CFigureLibrary& lib = Open();
    CFigureMesh* mesh = lib.GetMeshByLink("tower", 0, 0, 0, false);
    std::vector<std::string> names;
    mesh->GetPartNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"base", "roof"}));
    EXPECT_EQ(mesh->parts.at("roof").materialKey, 6);
    EXPECT_EQ(mesh->parts.at("roof").textureKind, 14);
    const STestFigure figure = Figure(8);
    const SFigurePartRange* roof = mesh->FindRange("roof");
    // The six vertices of "base" fill blocks 0 and 1, so "roof" starts at block 2.
    EXPECT_EQ(roof->positions.first, 2);
    EXPECT_EQ(roof->indices.count, static_cast<int32_t>(figure.indices.size()));
    EXPECT_EQ(roof->corners.count, static_cast<int32_t>(figure.corners.size()));
    EXPECT_EQ(roof->normals.count, static_cast<int32_t>(figure.normals.size()));
    // Range starts are offsets into the mesh's joint arrays, while the corner's own indices stay
    // relative to the part, as in the entry.
    const SFigureCorner& corner = mesh->corners[static_cast<size_t>(roof->corners.first + 1)];
    EXPECT_EQ(corner.texCoord, figure.corners[1].texCoord);
    EXPECT_EQ(mesh->texCoords[static_cast<size_t>(roof->texCoords.first + 2)].u, figure.texCoords[2].u);
    EXPECT_EQ(std::memcmp(&mesh->normals[roof->normals.first], &figure.normals[0], sizeof(SPositionBlock)), 0);
    EXPECT_EQ(lib.GetMeshCount(), 1);
    // With one mesh cached, the library's total must equal that mesh's size.
    EXPECT_EQ(lib.GetMemorySize(), mesh->GetMemorySize());
}

TEST_F(FigureLibraryTest, NearlyEqualParametersShareAMesh) {
    struct SRow {
        const char* name;
        float c;
        bool shared;
    };
    const SRow rows[] = {
        {"same", 0.5f, true},
        {"0.001 apart (squared 0.000001)", 0.501f, true},
        {"0.01 apart (squared 0.0001)", 0.51f, false},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh library per row keeps the mesh count from carrying over.
        CFigureLibrary& lib = Open();
        CFigureMesh* first = lib.GetMeshByLink("tower", 0.5f, 0.5f, 0.5f, false);
        const std::vector<std::string> parts = {"base"};
        EXPECT_EQ(lib.GetMeshByLink("tower", 0.5f, 0.5f, row.c, false) == first, row.shared);
        // At 0.51 the request by link makes a second mesh and this one by part names finds it
        // again, so the count is 2 and not 3.
        EXPECT_EQ(lib.GetMesh("tower", parts, 0.5f, 0.5f, row.c, false) == first, row.shared);
        EXPECT_EQ(lib.GetMeshCount(), row.shared ? 1 : 2);
        // Asked always new, a mesh is never shared.
        EXPECT_NE(lib.GetMeshByLink("tower", 0.5f, 0.5f, 0.5f, true), first);
        library->Release();
        library = nullptr;
    }
}

TEST_F(FigureLibraryTest, SharedMeshGainsTheMissingPart) {
    CFigureLibrary& lib = Open();
    const std::vector<std::string> base = {"base"};
    const std::vector<std::string> both = {"roof", "base", "chimney"};
    // Parameter 0.2 puts a vertex a fifth of the way from frame 0 to frame 1. Vertex 0 has x 0 and
    // 100 there, so a "roof" added later must show 20.
    CFigureMesh* mesh = lib.GetMesh("tower", base, 0.2f, 0, 0, false);
    EXPECT_FALSE(mesh->HasPart("roof"));
    // The part list does not take part in the search for a shared mesh; parts it lacks are added
    // to the one found.
    EXPECT_EQ(lib.GetMesh("tower", both, 0.2f, 0, 0, false), mesh);
    EXPECT_TRUE(mesh->HasPart("roof"));
    EXPECT_FALSE(mesh->HasPart("chimney")) << "a part without data is left out";
    // Loaded at the mesh's own parameters.
    EXPECT_FLOAT_EQ(MeshVertex(*mesh, "roof", 0).x, 100 * 0.2f);
    EXPECT_EQ(lib.GetMeshCount(), 1);
    // The mesh loads a part itself through its library.
    CFigureMesh* bare = lib.GetMesh("tower", {}, 0.9f, 0, 0, false);
    // At 0.9 this is a separate mesh, made with an empty part list. The answer tells whether the
    // part could be loaded.
    EXPECT_TRUE(bare->LoadPart("roof"));
    EXPECT_FALSE(bare->LoadPart("chimney"));
}

TEST_F(FigureLibraryTest, MeshParamsReblendInPlaceOnlyWithoutAnotherHolder) {
    CFigureLibrary& lib = Open();
    CFigureMesh* mesh = Hold(lib.GetMeshByLink("tower", 0, 0, 0, false));
    const float before = MeshVertex(*mesh, "roof", 1).x;

    // Held by the cache and one object: re-blended in place.
    EXPECT_EQ(lib.SetMeshParams(mesh, 1, 0, 0), mesh);
    EXPECT_EQ(mesh->morph1, 1.0f);
    EXPECT_EQ(MeshVertex(*mesh, "roof", 1).x, FrameVertex(1, 1).x);
    EXPECT_NE(MeshVertex(*mesh, "roof", 1).x, before);
    EXPECT_EQ(lib.GetMeshCount(), 1);

    // A third holder: another mesh; the shared one stays as it was.
    Hold(mesh);
    CFigureMesh* other = lib.SetMeshParams(mesh, 0, 1, 0);
    ASSERT_NE(other, mesh);
    EXPECT_EQ(mesh->morph1, 1.0f);
    EXPECT_EQ(MeshVertex(*mesh, "roof", 1).x, FrameVertex(1, 1).x);
    // Only the second parameter is set, which selects frame 2: y is 2 + 2000 = 2002.
    EXPECT_EQ(MeshVertex(*other, "roof", 1).y, FrameVertex(1, 2).y);
    EXPECT_TRUE(other->HasPart("base"));
    EXPECT_EQ(lib.GetMeshCount(), 2);
    // A null mesh is accepted and gives null back.
    EXPECT_EQ(lib.SetMeshParams(nullptr, 0, 0, 0), nullptr);
    ReleaseHeld();
}

// Two objects sharing a mesh the cache no longer holds: a change of one
// object's parameters must not reshape the other's.
TEST_F(FigureLibraryTest, MeshParamsAfterClearCacheLeaveTheOtherHolderAlone) {
    CFigureLibrary& lib = Open();
    const std::vector<std::string> parts = {"base", "roof"};
    // Two objects and the cache hold the mesh here, so clearing the cache brings the count from
    // three to two.
    CFigureMesh* mesh = Hold(Hold(lib.GetMesh("hut", parts, 0, 0, 0, false)));
    lib.ClearCache();
    EXPECT_EQ(mesh->refCount, 2);
    // A count of two allowed re-blending in place when one of the holders was the cache. Here both
    // are objects, so the count alone cannot decide and a new mesh is needed.
    CFigureMesh* other = lib.SetMeshParams(mesh, 1, 1, 1);
    ASSERT_NE(other, mesh);
    EXPECT_EQ(MeshVertex(*mesh, "base", 2).x, FrameVertex(2, 0).x);
    EXPECT_EQ(MeshVertex(*other, "base", 2).x, FrameVertex(2, 5).x);
    EXPECT_TRUE(other->HasPart("roof")) << "the same parts, also for a model without a part archive";
    ReleaseHeld();
}

TEST_F(FigureLibraryTest, ClearedCacheLeavesHeldMeshesWorking) {
    CFigureLibrary& lib = Open();
    CFigureMesh* mesh = Hold(lib.GetMeshByLink("tower", 0, 0, 0, false));
    // Nobody holds this mesh but the cache, in contrast to the one above.
    lib.GetMeshByLink("hut", 0, 0, 0, false);
    EXPECT_EQ(lib.GetMeshCount(), 2);
    lib.ClearCache();
    EXPECT_EQ(lib.GetMeshCount(), 0);
    EXPECT_EQ(lib.GetMemorySize(), 0);
    EXPECT_EQ(mesh->refCount, 1);
    EXPECT_TRUE(mesh->HasPart("roof"));
    // Removing the part first makes LoadPart fetch it again, which shows that the mesh still
    // reaches its library after leaving the cache.
    EXPECT_TRUE(mesh->RemovePart("roof"));
    EXPECT_TRUE(mesh->LoadPart("roof"));
    // The parameters are equal, but a mesh outside the cache is no longer found for sharing.
    EXPECT_NE(lib.GetMeshByLink("tower", 0, 0, 0, false), mesh);
    // Both models were asked for, yet one is counted: "tower" comes from model archives, "hut"
    // from separate entries.
    EXPECT_EQ(lib.GetModelCount(), 1u) << "the models stay cached";
    ReleaseHeld();
}

TEST_F(FigureLibraryTest, MeshOutlivesItsLibrary) {
    CFigureLibrary& lib = Open();
    CFigureMesh* mesh = Hold(lib.GetMeshByLink("tower", 0, 0, 0, false));
    // Dropped while the library still exists, so that the later LoadPart has something to load and
    // fails only for want of a library.
    mesh->RemovePart("roof");
    library->Release();
    library = nullptr;
    EXPECT_TRUE(mesh->HasPart("base"));
    EXPECT_FALSE(mesh->LoadPart("roof"));
    EXPECT_EQ(mesh->GetLibrary(), nullptr);
    ReleaseHeld();
}

TEST_F(FigureLibraryTest, ModelWithoutLinkTableIsFatalByLink) {
    CFigureLibrary& lib = Open();
    EXPECT_EQ(FatalTextOf([&] { lib.GetMeshByLink("ghost", 0, 0, 0, false); }), "Can't find link file for \"ghost\"\n");
    // The failed request must not leave an empty mesh in the cache.
    EXPECT_EQ(lib.GetMeshCount(), 0);
    // Asked by part names, the same model is fine.
    const std::vector<std::string> parts = {"base"};
    EXPECT_TRUE(lib.GetMesh("ghost", parts, 0, 0, 0, false)->HasPart("base"));
}

TEST_F(FigureLibraryTest, SameArchivePathIsAttachedOnce) {
    CFigureLibrary& lib = Open();
    const size_t attached = lib.GetArchiveCount();
    EXPECT_EQ(attached, 1u) << "menus.res is missing and skipped";
    const std::string path = dir.Path().string() + "/figures.res";
    // The answer is 1 for a path already attached as well; only the count shows that nothing was
    // added.
    EXPECT_EQ(lib.AttachArchive(path), 1);
    EXPECT_EQ(lib.GetArchiveCount(), attached);
    EXPECT_EQ(lib.AttachArchive(dir.Path().string() + "/none.res"), 0);
    EXPECT_EQ(lib.GetArchiveCount(), attached);
}

// Names longer than 511 characters count as missing.
TEST_F(FigureLibraryTest, OverlongNamesAreMissing) {
    const std::string longPart(600, 'p');
    const std::string longModel(600, 'm');
    // The entry really is in the archive, so a miss below comes from the length of the name and
    // not from absent data.
    archive.Add(longModel + "base.fig", WriteFigFigure(Figure(8), '8'));
    CFigureLibrary& lib = Open();
    const std::vector<std::string> parts = {"base", longPart};
    CFigureMesh* mesh = lib.GetMesh("tower", parts, 0, 0, 0, false);
    EXPECT_TRUE(mesh->HasPart("base"));
    EXPECT_FALSE(mesh->HasPart(longPart));
    const std::vector<std::string> base = {"base"};
    EXPECT_FALSE(lib.GetMesh(longModel, base, 0, 0, 0, false)->HasPart("base"));
    EXPECT_EQ(FatalTextOf([&] { lib.GetMeshByLink(longModel, 0, 0, 0, true); }),
              "Can't find link file for \"" + longModel + "\"\n");
}

// One damaged part is left out; the model's other parts still load.
TEST_F(FigureLibraryTest, DamagedPartsAreLeftOut) {
    const std::vector<std::byte> good = WriteFigFigure(Figure(8), '8');
    const std::vector<std::byte> goodOld = WriteOldFigure(Figure(6));
    struct SRow {
        const char* name;
        std::vector<std::byte> entry;
    };
    std::vector<SRow> rows;
    rows.push_back({"empty", {}});
    // Cuts at different depths: after 40 bytes, and by a single last byte, which falls in the
    // attributes for FIG8 and in the indices for the older layout.
    rows.push_back({"FIG8 header only", std::vector<std::byte>(good.begin(), good.begin() + 40)});
    rows.push_back({"FIG8 cut in the attributes", std::vector<std::byte>(good.begin(), good.end() - 1)});
    rows.push_back({"older layout cut in the indices", std::vector<std::byte>(goodOld.begin(), goodOld.end() - 1)});
    {
        std::vector<std::byte> entry = good;
        bytes::StoreU32(entry.data() + 4, 0x7FFFFFFF); // position blocks
        rows.push_back({"huge position count", entry});
    }
    {
        std::vector<std::byte> entry = good;
        bytes::StoreU32(entry.data() + 16, 0xFFFFFFFF); // indices: -1
        rows.push_back({"negative index count", entry});
    }
    {
        STestFigure figure = Figure(8);
        // Equal to the number of corners, this is the smallest index that is out of range; the
        // texture coordinate row below uses the same limit.
        figure.indices[0] = static_cast<uint16_t>(figure.corners.size());
        rows.push_back({"index past the corners", WriteFigFigure(figure, '8')});
    }
    {
        STestFigure figure = Figure(8);
        figure.corners[0].texCoord = static_cast<uint16_t>(figure.texCoords.size());
        rows.push_back({"corner past the texture coordinates", WriteFigFigure(figure, '8')});
    }
    {
        STestFigure figure = Figure(6);
        // Six vertices occupy two blocks, slots 0 to 7, so 8 is the first position outside them,
        // padding included.
        figure.corners[1].position = 8;
        rows.push_back({"older corner past the positions", WriteOldFigure(figure)});
    }
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CResourceArchiveWriter damaged;
        STestModel model;
        model.name = "barn";
        // The damaged part stands between two good ones, so the test also covers loading after the
        // failure.
        model.parts = {{"base", good}, {"door", row.entry}, {"roof", good}};
        model.links = {{"base", ""}, {"door", "base"}, {"roof", "base"}};
        AddModelArchives(damaged, model);
        // Replaces the fixture's entries altogether; "barn" is the only model in the file that
        // Open writes.
        archive = damaged;
        CFigureLibrary& lib = Open();
        CFigureMesh* mesh = lib.GetMeshByLink("barn", 0, 0, 0, false);
        EXPECT_TRUE(mesh->HasPart("base"));
        EXPECT_FALSE(mesh->HasPart("door"));
        EXPECT_FALSE(mesh->parts.contains("door")) << "no half-made record";
        EXPECT_TRUE(mesh->HasPart("roof"));
        // Block 2 follows directly on "base", so the rejected part left no positions behind in the
        // shared array.
        EXPECT_EQ(mesh->FindRange("roof")->positions.first, 2);
        library->Release();
        library = nullptr;
    }
}

TEST_F(FigureLibraryTest, DamagedLinkTableIsFatalWithWhatIsWrong) {
    archive.Add("shed.lnk", std::vector<std::byte>{std::byte{5}, std::byte{0}, std::byte{0}, std::byte{0}});
    CFigureLibrary& lib = Open();
    const std::string text = FatalTextOf([&] { lib.GetMeshByLink("shed", 0, 0, 0, false); });
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the same line as for a missing table. The damaged entry's name must
    // follow somewhere in the text.
    EXPECT_EQ(text.rfind("Can't find link file for \"shed\"\n", 0), 0u) << text;
    EXPECT_NE(text.find("shed.lnk"), std::string::npos) << text;
    EXPECT_EQ(lib.GetMeshCount(), 0);
}

} // namespace
