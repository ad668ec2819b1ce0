/*
 * Runs CObject3D in a small in-memory world and checks how it loads figures, computes bounds,
 * plays and picks animations, and counts the references it holds. The fixture wires a test world
 * to a figure manager, a mesh library and an object manager that answer from tables the test
 * fills. A test fills a table, drives an object, then reads back its fields, the recorded calls
 * and the reference counts. Counts are written by hand where the test itself is a holder, so a
 * wrong hold or release shows as a number. Animation picks draw from one shared random generator,
 * so it is seeded just before the call.
 */
#include "world/Object3D.h"

#include "core/AsciiCase.h"
#include "core/ByteReader.h"
#include "core/MsRand.h"
#include "environment/Particle.h"
#include "models/AnimationNode.h"
#include "models/AnimationSystem2.h"
#include "models/Figure.h"
#include "models/FigureLibrary.h"
#include "models/FigureManager.h"
#include "models/FigureMesh.h"
#include "net/MemoryStream.h"
#include "tests/support/AnimationDatabaseWriter.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "world/Object3DSpecific.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// A concrete object of a chosen class and kind (the real kinds derive from CObject3D).
class CTestObject : public CObject3D {
public:
    explicit CTestObject(EClassId id) : classId(id) {}
    const char* GetClassName() const override { return "CTestObject"; }
    EClassId GetClassId() const override { return classId; }
    // The default "-" matches no entry name used in these tests, so animations pass until a test
    // puts a name into forbidden.
    bool IsAnimationAllowed(const SAnimationEntry& entry) override { return entry.name != forbidden; }

    std::string forbidden = "-";

private:
    EClassId classId;
};

// Makes test objects and serves archive entries from memory.
class CTestObjectManager : public CBaseManager {
public:
    const char* GetClassName() const override { return "CTestObjectManager"; }
    EClassId GetClassId() const override { return EClassId::MapObjectManager; }
    // The kind code is ignored; the class of the new object comes from classId, which therefore
    // has to be set before an object is requested.
    CBaseObject* CreateInstant(ETypeID /*kindCode*/) override { return new CTestObject(classId); }
    // The pointer leads straight into the map's vector, so it holds only until that entry is
    // replaced or erased. A name that is not found returns before the counter, so openCount counts
    // successful opens only; tests use it to prove that a database is read once, even when it
    // turns out damaged.
    const std::byte* OpenFile(const std::string& name, uint32_t* size) override {
        auto found = files.find(name);
        if (found == files.end())
            return nullptr;
        ++openCount;
        if (size)
            *size = static_cast<uint32_t>(found->second.size());
        return found->second.data();
    }
    // There is nothing to free: the bytes stay in the files map after an open.
    bool CloseFile(const void* /*data*/) override { return true; }

    EClassId classId = EClassId::Tree;
    std::map<std::string, std::vector<std::byte>> files;
    int openCount = 0;
};

// Part bounds by node name instead of figure files.
class CTestFigureManager : public CFigureManager {
public:
    // Notes which figure was asked for and reports success without giving it any geometry, so
    // bounds in these tests come from the part table or from the test itself.
    int LoadFigureFile(CFigure* figure, CFigureModel*, float, float, float) override {
        loaded.push_back(figure->name);
        return 1;
    }
    // The node name is matched with exact case and the model name plays no part. A node without an
    // entry answers 0 and leaves the caller's volume as it was.
    int LoadPartBounds(CBoundingVolume& part, CFigureModel*, const std::string&, const std::string& node, float, float,
                       float) override {
        auto found = partBounds.find(node);
        if (found == partBounds.end())
            return 0;
        part = found->second;
        return 1;
    }

    std::map<std::string, CBoundingVolume> partBounds;
    std::vector<std::string> loaded;
};

// One row of the test library's part table.
struct STablePart {
    std::string name;
    int32_t values[2] = {0, 0}; // texture kind, material key
    CBoundingVolume bounds;
};

// Meshes from a fixed part table; records what was asked. Its answers carry
// no reference, as the real library's do.
class CTestFigureLibrary : public CFigureLibrary {
public:
    CTestFigureLibrary() : CFigureLibrary(nullptr, "") {}

    // Offers each row of the table, as a mesh of the whole model would. It has a counter apart
    // from GetMesh, so a test can tell which of the two routes SetModel took.
    CFigureMesh* GetMeshByLink(const std::string&, float morph0, float, float, bool) override {
        ++modelMeshRequests;
        std::vector<std::string> names;
        for (const STablePart& part : table)
            names.push_back(part.name);
        return Make(names, morph0);
    }
    // Keeps the request as it came, including names the table lacks. Make leaves those out of the
    // mesh, which is how a test gets a part that was asked for but is not there.
    CFigureMesh* GetMesh(const std::string&, std::span<const std::string> names, float morph0, float, float,
                         bool) override {
        ++partsMeshRequests;
        askedParts.assign(names.begin(), names.end());
        return Make(askedParts, morph0);
    }
    // Takes the part names from the old mesh and builds a second mesh for the new morph value. The
    // old one is not changed and stays in the made list.
    CFigureMesh* SetMeshParams(CFigureMeshBase* mesh, float morph0, float, float) override {
        ++paramsRequests;
        std::vector<std::string> names;
        mesh->GetPartNames(names);
        return Make(names, morph0);
    }
    // The asked parts that the table has (names compared without case, as
    // archive entries are), under the asked names. Radii grow with the first
    // morph parameter so a new mesh shows.
    CFigureMesh* Make(const std::vector<std::string>& names, float morph0) {
        // With answer off, the three request methods return null but their counters have already
        // gone up.
        if (!answer)
            return nullptr;
        // Each mesh has its own heap block, so pointers handed out earlier stay valid when the
        // vector grows.
        made.push_back(std::make_unique<CFigureMesh>(nullptr, "orc", morph0, 0.0f, 0.0f));
        CFigureMesh* mesh = made.back().get();
        // Held by the test until the end, like a cache would.
        mesh->refCount = 1;
        for (const std::string& name : names)
            for (const STablePart& part : table)
                if (EqualsNoCase(part.name, name)) {
                    mesh->AddPart(name, {});
                    SFigurePartInfo& info = mesh->parts[name];
                    info.textureKind = part.values[0];
                    info.materialKey = part.values[1];
                    info.bounds = part.bounds;
                    // Only the copy in the mesh grows, and only its radius: a row with radius 1
                    // asked for at morph 0.5 gives 1.5, while the box and the table row keep their
                    // values.
                    info.bounds.radius += morph0;
                }
        return mesh;
    }

    std::vector<STablePart> table;
    bool answer = true;
    int modelMeshRequests = 0;
    int partsMeshRequests = 0;
    int paramsRequests = 0;
    std::vector<std::string> askedParts;
    std::vector<std::unique_ptr<CFigureMesh>> made;
};

// A world of flat ground at height 0. The manager and library are plain pointers the world does
// not own, so a test can take one away, as the missing-manager test does.
class CTestWorld : public CWorld {
public:
    float GetTerrainHeight(float, float) override { return 0; }
    float GetSurfaceHeight(float, float) override { return 0; }
    float GetWalkHeight(float, float) override { return 0; }
    float GetSurfaceWalkHeight(float, float) override { return 0; }
    const char* GetClassName() const override { return "CTestWorld"; }
    EClassId GetClassId() const override { return EClassId::WorldServer; }
    CFigureManager* GetFigureManager() override { return figureManagerInUse; }
    CFigureLibrary* GetFigureLibrary() override { return libraryInUse; }

    CFigureManager* figureManagerInUse = nullptr;
    CFigureLibrary* libraryInUse = nullptr;
};

// Records the host calls of a 3D-object companion.
class CRecordingSpecific : public CObject3DSpecific {
public:
    // AttachSpecific accepts only kind 70; a test changes this field to see a companion refused.
    CRecordingSpecific() { kind = 70; }
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CRecordingSpecific"; }
    EClassId GetClassId() const override { return EClassId::Object3DClientSpecific; }
    // This 7, the 5 of Draw and the 6 of DrawShadow differ from each other and from the 1 the
    // object answers on its own, so a test can see whose answer came through.
    int AddFigurePart(CFigure* figure) override {
        calls.push_back("add " + figure->name);
        return 7;
    }
    int RemoveFigurePartByName(const std::string&) override { return 0; }
    int RemoveFigurePart(CFigure* figure) override {
        calls.push_back("remove " + figure->name);
        return 0;
    }
    CFigure* FindFigure(const std::string&) override { return nullptr; }
    CFigure* FindFigureByKind(int32_t) override { return nullptr; }
    // Three different factors, so that swapped axes or a wrong order of scaling and rotation
    // change the result.
    void GetScale(float& x, float& y, float& z) const override {
        x = 2;
        y = 3;
        z = 4;
    }
    int Draw(int32_t pass, const SScreenRect* rect) override {
        calls.push_back("draw " + std::to_string(pass) + (rect ? " rect" : ""));
        // The starting value of -1 in seenRectLeft tells "no rectangle arrived" apart from a
        // rectangle whose left edge is 0.
        if (rect)
            seenRectLeft = rect->left;
        return 5;
    }
    int DrawShadow(int32_t pass) override {
        calls.push_back("shadow " + std::to_string(pass));
        return 6;
    }
    void OnFiguresLoaded() override { calls.push_back("loaded"); }

    std::vector<std::string> calls;
    int32_t seenRectLeft = -1;
};

// Builds a volume whose corners are relative to its centre, with half the box diagonal as radius.
// Half sizes (2, 2, 1) give corners (-2, -2, -1) and (2, 2, 1) and radius sqrt(4 + 4 + 1) = 3,
// wherever the centre lies.
CBoundingVolume Box(CVector3 centre, CVector3 halfSize) {
    CBoundingVolume v;
    v.centre = centre;
    v.boxMin = {-halfSize.x, -halfSize.y, -halfSize.z};
    v.boxMax = halfSize;
    v.radius = halfSize.Length();
    return v;
}

class Object3DTest : public ::testing::Test {
protected:
    // The order matters: the world must know its manager and library, and ResourcesPath must point
    // to the test folder, before figureManager.Create runs, because it reads from that path.
    void SetUp() override {
        world.figureManagerInUse = &figureManager;
        world.libraryInUse = &library;
        // The figure manager reads the menu rectangles from the resources.
        savedResources = ResourcesPath;
        ResourcesPath = ServerTestResourcesFolder().Path().string() + "/";
        figureManager.Create(&world);
        objects.Create(&world);
        // Library and companion are members of the fixture, not pooled objects. The count of one
        // stands for the fixture's own hold, so balanced releases by an object bring them back to
        // 1 and not to 0.
        library.refCount = 1;
        companion.refCount = 1;
    }

    // Sets the class first because CreateInstant reads it, then takes one reference on behalf of
    // the test. The cast holds because CreateInstant makes nothing but CTestObject.
    CTestObject* NewObject(EClassId id = EClassId::Tree, ETypeID kindCode = 82) {
        objects.classId = id;
        auto* object = static_cast<CTestObject*>(objects.RegisterInstant(kindCode));
        object->refCount = 1;
        return object;
    }
    // The system comes back without a reference from the test. SetAnimationSystem takes the first
    // one, so replacing the system sends it to the manager's pool.
    CAnimationSystem2* NewSystem() {
        return static_cast<CAnimationSystem2*>(figureManager.RegisterInstant(CAnimationSystem2::kKindCode));
    }
    // A skeleton node: its name, its parent's and its place in the parent's frame.
    struct SNodeSpec {
        std::string name;
        std::string parent;
        CVector3 bone;
    };
    // Gives the figure manager the model's link table and bone entries, as
    // separate entries of an archive of their own.
    void AttachSkeleton(const std::string& model, const std::vector<SNodeSpec>& nodes) {
        // The link table is a node count, then for each node its name and its parent's name, each
        // as a 32-bit length followed by the text. BASE as root and Head below it give 2, 4
        // "BASE", 0, 4 "Head", 4 "BASE"; a root has an empty parent of length 0.
        CByteWriter links;
        links.U32(static_cast<uint32_t>(nodes.size()));
        for (const SNodeSpec& node : nodes)
            for (const std::string* text : {&node.name, &node.parent}) {
                links.U32(static_cast<uint32_t>(text->size()));
                links.Text(*text);
            }
        CResourceArchiveWriter archive;
        archive.Add(model + ".lnk", links.Buffer());
        for (const SNodeSpec& node : nodes) {
            CByteWriter bone;
            // The same position is stored eight times, so whichever copy is read, the node lands
            // where the test put it.
            for (int frame = 0; frame < 8; ++frame) {
                bone.F32(node.bone.x);
                bone.F32(node.bone.y);
                bone.F32(node.bone.z);
            }
            archive.Add(model + node.name + ".bon", bone.Buffer());
        }
        // The file is named after the model, so skeletons of different models can be attached in
        // one test without overwriting each other.
        const std::filesystem::path file = skeletons.Path() / (model + ".res");
        const std::vector<std::byte> image = archive.Build();
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file, so the archive is complete on disk before AttachResource gets its path.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                    static_cast<std::streamsize>(image.size()));
        figureManager.AttachResource(file.string());
    }
    // Makes a figure of kind 65 that nobody holds yet; the first AddFigure takes its count to 1.
    CFigure* NewFigure(const std::string& part) {
        return figureManager.CreatePartFigure("orc", part, false);
    }
    // A figure waiting for its geometry, held by the pending list.
    CFigure* AddPending(CObject3D* object, const std::string& part) {
        // The figure is written into the list directly, past any method that would take a
        // reference, so the list's hold is set by hand. The list grows by one and the figure goes
        // into the new last slot, keeping earlier figures in order.
        CFigure* figure = NewFigure(part);
        figure->refCount = 1;
        object->pendingFigures.SetSize(object->pendingFigures.GetSize() + 1);
        object->pendingFigures[object->pendingFigures.GetSize() - 1] = figure;
        return figure;
    }

    // ResourcesPath outlives the fixture, so it is put back for the tests that run afterwards.
    void TearDown() override { ResourcesPath = savedResources; }

    // Members are destroyed from the bottom up. The order therefore keeps the skeleton folder
    // until the figure manager that attached archives from it is gone, and keeps the world and
    // library until nothing points to them.
    std::string savedResources;
    CTempDir skeletons;
    CTestWorld world;
    CTestFigureLibrary library;
    CRecordingSpecific companion;
    CTestFigureManager figureManager;
    // Declared last: its objects let go of figures, systems and companion first.
    CTestObjectManager objects;
};

// Part marks by name: the first letters, any case.
struct SMarkRow {
    // A separate label is needed because the part name cannot serve as test name: googletest wants
    // unique, non-empty names of plain characters, and one row tests an empty part name.
    const char* name;
    const char* partName;
    int32_t marks;
};

class PartMarkTest : public ::testing::TestWithParam<SMarkRow> {};

// The first letters decide and the rest is ignored: "Base_2" is marked like "BASE", while "BAS" is
// too short and "xBASE" has the word in the wrong place. "Empty_1" gets the crown marks 0x90 plus
// 0x800, which makes 0x890.
TEST_P(PartMarkTest, MarksByNamePrefix) {
    EXPECT_EQ(CObject3D::PartMarksOf(GetParam().partName), GetParam().marks);
}

INSTANTIATE_TEST_SUITE_P(Rows, PartMarkTest,
                         ::testing::Values(SMarkRow{"base", "BASE", 0x400}, SMarkRow{"baseMixedCase", "Base_2", 0x400},
                                           SMarkRow{"crown", "crown", 0x90}, SMarkRow{"emptyAnyCase", "Empty_1", 0x890},
                                           SMarkRow{"onlyBas", "BAS", 0}, SMarkRow{"notAtStart", "xBASE", 0},
                                           SMarkRow{"emptyName", "", 0}, SMarkRow{"other", "head", 0}),
                         [](const auto& row) { return std::string(row.param.name); });

// The fields are filled with other values first, so that each reset can be seen. The parts array
// is checked for capacity as well as size, since its storage has to be given back and not just
// marked empty.
TEST_F(Object3DTest, CreateResetsPlacementFlagsAndBounds) {
    CTestObject* object = NewObject();
    object->localPosition = {1, 2, 3};
    object->flags = 0x1280;
    object->morphParams[1] = 4;
    object->rootOffset = {0, -1, 0};
    object->bounds.radius = 9;
    object->parts.SetSize(3);
    EXPECT_EQ(object->Create(), 1);
    EXPECT_EQ(object->localPosition.x, 0.0f);
    EXPECT_EQ(object->flags, 0u);
    EXPECT_EQ(object->morphParams[1], 0.0f);
    EXPECT_EQ(object->rootOffset.y, 0.0f);
    EXPECT_EQ(object->bounds.radius, 0.0f);
    EXPECT_EQ(object->parts.GetSize(), 0);
    EXPECT_EQ(object->parts.GetCapacity(), 0);
}

// Even an object with a model name writes no bytes. Read must succeed without moving the position,
// or whatever follows in the stream would be read from the wrong place.
TEST_F(Object3DTest, StateRecordIsEmptyAndReadConsumesNothing) {
    CTestObject* object = NewObject();
    object->modelName = "orc";
    CMemoryStream stream;
    object->Write(stream);
    EXPECT_EQ(stream.GetLength(), 0);
    stream.Write("xyz", 3);
    stream.Seek(0);
    EXPECT_TRUE(object->Read(stream));
    EXPECT_EQ(stream.GetPosition(), 0);
}

TEST_F(Object3DTest, AttachSpecificTakesOnlyKind70AndHandsOverTheBackPointer) {
    CTestObject* object = NewObject();
    // This companion is refused, so no reference is taken and its count needs no preparation.
    CRecordingSpecific wrongKind;
    wrongKind.kind = 71;
    object->AttachSpecific(&wrongKind);
    object->AttachSpecific(nullptr);
    EXPECT_EQ(object->GetSpecific3D(), nullptr);

    object->AttachSpecific(&companion);
    EXPECT_EQ(object->GetSpecific3D(), &companion);
    EXPECT_EQ(companion.host, object);
    // The fixture's hold plus the object's. Attaching another companion below gives the object's
    // share back and clears the old back pointer.
    EXPECT_EQ(companion.refCount, 2);

    CRecordingSpecific second;
    // A companion on the stack needs a hold of its own; without it, the object's release would
    // bring the count down to zero.
    second.refCount = 1;
    object->AttachSpecific(&second);
    EXPECT_EQ(companion.host, nullptr);
    EXPECT_EQ(companion.refCount, 1);
    EXPECT_EQ(second.host, object);
    // The object lives until the fixture ends, longer than this local companion, so it has to let
    // go of it before the test returns.
    object->Destroy();
    EXPECT_EQ(second.refCount, 1);
    // Destroy leaves the companion's back pointer as it was.
    EXPECT_EQ(second.host, object);
}

TEST_F(Object3DTest, SetModelLoadsTheNamedPartsFromTheMesh) {
    // The row says "BASE" and the request says "Base": the match ignores case, and the figure
    // keeps the spelling that was asked for.
    library.table = {{"BASE", {11, 12}, Box({0, 0, 1}, {1, 1, 1})}, {"crown", {21, 22}, Box({0, 0, 3}, {2, 2, 1})}};
    CTestObject* object = NewObject();
    object->AttachSpecific(&companion);
    std::vector<std::string> names = {"Base", "crown", "tail"};
    EXPECT_EQ(object->SetModel("orc", names, 0), 1);

    EXPECT_EQ(library.partsMeshRequests, 1);
    EXPECT_EQ(library.askedParts, names);
    ASSERT_EQ(object->figures.GetSize(), 2) << "tail is not in the mesh";
    CFigure* base = object->figures[0];
    EXPECT_EQ(base->name, "Base");
    EXPECT_EQ(base->modelName, "orc");
    EXPECT_EQ(base->GetKind(), 65);
    EXPECT_EQ(base->materialKey, 12);
    // The marks come from the name prefix, as PartMarksOf gives them, and are combined with the
    // flag saying that the part's offset is set.
    EXPECT_EQ(base->bounds.flags, 0x400 | CBoundingVolume::OffsetValid);
    EXPECT_EQ(object->figures[1]->bounds.flags, 0x90 | CBoundingVolume::OffsetValid);
    // The one reference is the object's own; the mesh and the companion add none to the figure.
    EXPECT_EQ(base->refCount, 1);
    EXPECT_EQ(base->GetOwnerObject(), object);
    EXPECT_EQ(companion.calls, (std::vector<std::string>{"add Base", "add crown"}));
    // The left-out figure went back to the manager's pool.
    EXPECT_EQ(figureManager.GetPooledCount(65), 1);
    EXPECT_EQ(figureManager.GetCount(), 2);

    // Box from z 0..2 and 2..4, x -2..2: centre (0, 0, 2), half sizes (2, 2, 2).
    EXPECT_EQ(object->bounds.centre.z, 2.0f);
    EXPECT_EQ(object->bounds.boxMax.x, 2.0f);
    EXPECT_EQ(object->bounds.boxMin.z, -2.0f);
    // The radius is the length of the half sizes (2, 2, 2), so the square root of 4 + 4 + 4, about
    // 3.46. It is not taken from the radii of the parts.
    EXPECT_FLOAT_EQ(object->bounds.radius, std::sqrt(12.0f));
    EXPECT_EQ(object->bounds.flags & 3, 3);
    EXPECT_TRUE(object->flags & CObject3D::FlagFiguresLoaded);
}

TEST_F(Object3DTest, SetModelWithoutPartNamesUsesTheSkeletonAndTheWholeModelMesh) {
    library.table = {{"BASE", {0, 0}, Box({}, {1, 1, 1})}, {"Head", {0, 0}, Box({}, {1, 1, 1})}};
    CTestObject* object = NewObject(EClassId::Unit, 80);
    // The archive has to be attached before SetModel, which reads the skeleton from it to find the
    // part names.
    AttachSkeleton("orc", {{"BASE", "", {}}, {"Head", "BASE", {0, 0, 2}}});
    object->SetAnimationSystem(NewSystem());
    std::vector<std::string> names;
    object->SetModel("orc", names, 0);
    // The list works both ways: handed in empty, it comes back with the node names in skeleton
    // order, and the mesh is asked for by model instead of by parts.
    EXPECT_EQ(names, (std::vector<std::string>{"BASE", "Head"}));
    EXPECT_EQ(library.modelMeshRequests, 1);
    EXPECT_EQ(object->figures.GetSize(), 2);
    CAnimationSystem2* system = object->GetAnimationSystem();
    ASSERT_EQ(system->nodes.size(), 2u);
    for (const CAnimationNode* node : system->nodes) {
        ASSERT_NE(node->figure, nullptr);
        EXPECT_EQ(node->figure->name, node->name);
        // A unit gets its tracks and its pose.
        EXPECT_NE(node->currentTrack, nullptr);
    }
    // The pose has already been worked out by SetModel, which is why Head below has its place at z
    // = 2 without an update in between.
    EXPECT_FALSE(system->IsDirty());
    EXPECT_EQ(system->nodes[1]->figure->localPosition.z, 2.0f);
    // A second model replaces the skeleton.
    object->SetModel("orc", names, 0);
    // The names list is no longer empty here, so this load used the given names. Appending to the
    // old skeleton instead of replacing it would leave four nodes.
    EXPECT_EQ(system->nodes.size(), 2u);
}

TEST_F(Object3DTest, SetModelWithoutMeshAndValueLeavesFiguresNotLoaded) {
    library.answer = false;
    CTestObject* object = NewObject();
    // The flag is set beforehand to show that a load without a mesh clears it, rather than just
    // failing to set it.
    object->flags = CObject3D::FlagFiguresLoaded;
    std::vector<std::string> names = {"BASE"};
    object->SetModel("orc", names, 0);
    EXPECT_EQ(object->figures.GetSize(), 1) << "without a mesh every part is created";
    EXPECT_FALSE(object->flags & CObject3D::FlagFiguresLoaded);
    // Same missing mesh, but a last argument of 1 is enough to mark the figures as loaded.
    object->SetModel("orc", names, 1);
    EXPECT_TRUE(object->flags & CObject3D::FlagFiguresLoaded);
}

TEST_F(Object3DTest, SecondFigureKindWhenFlagged) {
    library.answer = false;
    CTestObject* object = NewObject();
    // The object's flag alone chooses the kind: without it, figures get kind 65. There is no mesh
    // here, so the choice does not depend on one.
    object->flags |= CObject3D::FlagDeferredFigures;
    EXPECT_EQ(object->LoadFigure("BASE", nullptr, 0)->GetKind(), 66);
}

TEST_F(Object3DTest, MissingFigureManagerIsFatal) {
    // The fixture has already wired the manager, so it is taken away again before the object asks
    // its world for one.
    world.figureManagerInUse = nullptr;
    CTestObject* object = NewObject();
    EXPECT_EQ(FatalTextOf([&] { object->LoadFigures("orc", {"BASE"}, 0); }),
              "CObject3D::LoadFigures.\n No valid figure manager.\n");
}

TEST_F(Object3DTest, AddFigureTwiceHoldsOneReference) {
    CTestObject* object = NewObject();
    object->AttachSpecific(&companion);
    CFigure* figure = NewFigure("arm");
    EXPECT_EQ(object->AddFigure(figure), 7) << "the companion's answer";
    // A figure that is already there is answered with 1: no second reference, no second entry and
    // no second call to the companion.
    EXPECT_EQ(object->AddFigure(figure), 1);
    EXPECT_EQ(figure->refCount, 1);
    EXPECT_EQ(object->figures.GetSize(), 1);
    EXPECT_EQ(companion.calls.size(), 1u);
}

TEST_F(Object3DTest, RemoveFigureTellsTheCompanionAndMovesLaterFiguresDown) {
    CTestObject* object = NewObject();
    AttachSkeleton("orc", {{"a", "", {}}, {"b", "a", {}}, {"c", "a", {}}});
    object->SetAnimationSystem(NewSystem());
    // The nodes must exist before the figures are added, so that each figure can be tied to the
    // node of its name.
    object->GetAnimationSystem()->LoadSkeleton("orc");
    CFigure* a = NewFigure("a");
    CFigure* b = NewFigure("b");
    CFigure* c = NewFigure("c");
    for (CFigure* f : {a, b, c})
        object->AddFigure(f);
    // With the extra hold, b drops from 2 to 1 on removal and does not go to the pool, so its
    // fields can still be checked.
    ++b->refCount; // someone else still holds b
    // The companion is attached only after the figures were added, so its list holds the removal
    // and nothing else.
    object->AttachSpecific(&companion);

    EXPECT_EQ(object->RemoveFigure(b), 1);
    EXPECT_EQ(companion.calls, (std::vector<std::string>{"remove b"}));
    ASSERT_EQ(object->figures.GetSize(), 2);
    EXPECT_EQ(object->figures[1], c);
    EXPECT_EQ(b->refCount, 1);
    EXPECT_EQ(b->GetOwnerObject(), nullptr);
    CAnimationSystem2* system = object->GetAnimationSystem();
    EXPECT_EQ(system->FindNode("a")->figure, a);
    EXPECT_EQ(system->FindNode("b")->figure, nullptr);
    // c moved from slot 2 to slot 1 in the figure list, yet its node must still lead to the same
    // figure, and only b's node is cleared.
    EXPECT_EQ(system->FindNode("c")->figure, c);
    EXPECT_EQ(object->RemoveFigure(b), 0);

    // The name is matched without case, and the result is only compared, not used: the object had
    // the last reference, so the figure is already back in the pool.
    EXPECT_EQ(object->RemoveFigureByName("A"), a);
    EXPECT_EQ(figureManager.GetPooledCount(65), 1) << "the last reference handed a back";
    EXPECT_EQ(object->RemoveFigureByName("a"), nullptr);
}

// FindFigure wants the whole name in any case, while the prefix searches want exact case. Both
// look in the pending list too, after the attached figures, which is why the head comes before the
// band in the collected result.
TEST_F(Object3DTest, FindFigureIgnoresCaseWhileFindPartIndexDoesNot) {
    CTestObject* object = NewObject();
    CFigure* head = NewFigure("Head");
    object->AddFigure(head);
    CFigure* pending = AddPending(object, "HeadBand");
    EXPECT_EQ(object->FindFigure("HEAD"), head);
    EXPECT_EQ(object->FindFigure("headband"), pending);
    EXPECT_EQ(object->FindFigure("hea"), nullptr);
    // "Head" is shorter than the prefix and cannot match, so the search goes on to the pending
    // figure.
    EXPECT_EQ(object->FindFigureByPrefix("HeadB"), pending);
    EXPECT_EQ(object->FindFigureByPrefix("head"), nullptr);
    std::vector<CFigure*> found;
    object->FindFiguresByPrefix("Head", found);
    EXPECT_EQ(found, (std::vector<CFigure*>{head, pending}));
    EXPECT_EQ(object->FindFigureByKind(65), head);
    EXPECT_EQ(object->FindFigureByKind(66), nullptr);

    object->partNames = {"Head", "BASE"};
    EXPECT_EQ(object->FindPartIndex("BASE"), 1);
    EXPECT_EQ(object->FindPartIndex("head"), -1);
}

TEST_F(Object3DTest, FigureFlagsAndColoursReachEveryFigure) {
    CTestObject* object = NewObject();
    CFigure* a = NewFigure("a");
    CFigure* b = NewFigure("b");
    object->AddFigure(a);
    object->AddFigure(b);
    // The answer is the number of figures reached. Setting 0x30 and clearing 0x10 leaves 0x20, so
    // both calls change single bits and do not overwrite the flags.
    EXPECT_EQ(object->SetFigureFlags(0x30), 2);
    EXPECT_EQ(object->ClearFigureFlags(0x10), 2);
    EXPECT_EQ(b->flags, 0x20u);
    object->SetFigureColor(0x80FF0000u);
    object->SetFigureSpecular(0x0000FF00u);
    EXPECT_EQ(a->constantDiffuse, 0x80FF0000u);
    EXPECT_EQ(b->constantSpecular, 0x0000FF00u);
}

TEST_F(Object3DTest, UpdateBoundsSkipsFarFiguresAndKeepsBoundsWhenNoneCount) {
    CTestObject* object = NewObject();
    CFigure* near = NewFigure("a");
    // The near box covers x from 0 to 2 and z from 0 to 2, which gives the centre (1, 0, 1). Had
    // the far figure counted, the centre would lie near x = 20000.
    near->localPosition = {1, 0, 0};
    near->bounds = Box({0, 0, 1}, {1, 1, 1});
    CFigure* far = NewFigure("b");
    far->localPosition = {40000, 0, 0};
    far->bounds = Box({}, {1, 1, 1});
    object->AddFigure(near);
    object->AddFigure(far);
    object->UpdateBounds();
    EXPECT_EQ(object->bounds.centre.x, 1.0f);
    EXPECT_EQ(object->bounds.centre.z, 1.0f);
    EXPECT_EQ(object->bounds.boxMax.x, 1.0f);

    object->RemoveFigure(near);
    // Only the far figure is left, so nothing counts and the old bounds must survive. Comparing
    // the whole structure also catches a changed flag or radius.
    const CBoundingVolume before = object->bounds;
    object->UpdateBounds();
    EXPECT_EQ(std::memcmp(&before, &object->bounds, sizeof before), 0);
}

TEST_F(Object3DTest, AnimatedBoundsFollowTheFiguresAndAreRelativeToTheObject) {
    CTestObject* object = NewObject();
    CFigure* a = NewFigure("a");
    a->localPosition = {1, 0, 0};
    a->bounds = Box({}, {1, 1, 1});
    CFigure* b = NewFigure("b");
    b->localPosition = {-1, 0, 2};
    b->bounds = Box({}, {1, 1, 1});
    object->AddFigure(a);
    object->AddFigure(b);
    // In world space a covers x 10 to 12 and z 29 to 31, and b covers x 8 to 10 and z 31 to 33.
    // Those two boxes make up the total checked below.
    object->worldPosition = {10, 20, 30};
    object->UpdateAnimatedBounds();
    EXPECT_EQ(object->bounds.flags, 0) << "nothing before the figures are in place";

    object->flags |= CObject3D::FlagFiguresLoaded;
    object->UpdateAnimatedBounds();
    // The update also refreshes the figure's world position: 10 from the object plus 1 from the
    // figure.
    EXPECT_EQ(a->worldPosition.x, 11.0f);
    // World box x 8..12, z 29..33: centre (10, 20, 31), relative (0, 0, 1).
    EXPECT_EQ(object->bounds.centre.x, 0.0f);
    EXPECT_EQ(object->bounds.centre.z, 1.0f);
    EXPECT_EQ(object->bounds.boxMax.x, 2.0f);
    EXPECT_EQ(object->bounds.boxMin.z, -2.0f);
    EXPECT_EQ(object->bounds.flags, 3);
}

TEST_F(Object3DTest, SetMorphParamsWithTheSameValuesChangesNothing) {
    library.table = {{"BASE", {0, 0}, Box({}, {1, 1, 1})}};
    CTestObject* object = NewObject();
    std::vector<std::string> names = {"BASE"};
    object->SetModel("orc", names, 0);
    CFigure* figure = object->figures[0];
    figure->bounds.boxMax.x = 5; // would show in recomputed bounds
    // Loading may already have asked for parameters, so later requests are counted from here and
    // not from zero.
    const int requests = library.paramsRequests;
    // The object already has zeros, so the call ends early: no new mesh is asked for, and the
    // altered figure box does not reach the object's bounds.
    object->SetMorphParams(0, 0, 0);
    EXPECT_EQ(object->bounds.boxMax.x, 1.0f);
    EXPECT_EQ(library.paramsRequests, requests);

    object->SetMorphParams(0.5f, 0, 0);
    EXPECT_EQ(library.paramsRequests, requests + 1);
    // The figure's whole volume is replaced from the new mesh: the radius becomes about 1.73 + 0.5
    // = 2.23, and the 5 written into the box above is gone again.
    EXPECT_FLOAT_EQ(figure->bounds.radius, std::sqrt(3.0f) + 0.5f) << "taken from the new mesh";
    EXPECT_EQ(figure->bounds.boxMax.x, 1.0f);
    EXPECT_EQ(object->bounds.boxMax.x, 1.0f);
    EXPECT_EQ(object->morphParams[0], 0.5f);
}

TEST_F(Object3DTest, LoadModelFiguresMovesPendingFiguresOnce) {
    CTestObject* object = NewObject();
    object->AttachSpecific(&companion);
    object->modelName = "orc";
    // Nothing is attached yet; the figure waits in the pending list with that list's single
    // reference.
    CFigure* pending = AddPending(object, "cape");
    EXPECT_EQ(object->LoadModelFigures(), 1);
    EXPECT_EQ(figureManager.loaded, (std::vector<std::string>{"cape"}));
    EXPECT_EQ(object->pendingFigures.GetSize(), 0);
    ASSERT_EQ(object->figures.GetSize(), 1);
    // The move from one list to the other leaves exactly one hold, so a reference is neither lost
    // nor left behind with the emptied pending list.
    EXPECT_EQ(pending->refCount, 1);
    EXPECT_TRUE(pending->flags & CFigure::FlagNotUnit);
    EXPECT_EQ(object->flags & (CObject3D::FlagFiguresLoaded | CObject3D::FlagNotUnitFigures), 0x280u);
    // The companion hears of each figure before it is told that loading is done.
    EXPECT_EQ(companion.calls, (std::vector<std::string>{"add cape", "loaded"}));
    // The second call still answers 1 but reads no file again, as the unchanged list of loaded
    // names shows.
    EXPECT_EQ(object->LoadModelFigures(), 1);
    EXPECT_EQ(figureManager.loaded.size(), 1u);
}

// For a unit, loading sets the loaded flag and nothing else; the not-unit marks on the object and
// its figures are left for the other classes, as in the test above.
TEST_F(Object3DTest, LoadModelFiguresOfAUnitLeavesFigureFlags) {
    CTestObject* object = NewObject(EClassId::Unit, 80);
    object->AddFigure(NewFigure("a"));
    object->LoadModelFigures();
    EXPECT_EQ(object->figures[0]->flags, 0u);
    EXPECT_EQ(object->flags, CObject3D::FlagFiguresLoaded);
}

TEST_F(Object3DTest, LoadPartsKeepsOneVolumePerNodeAndDropsTheSkeleton) {
    figureManager.partBounds = {{"BASE", Box({0, 0, 0.5f}, {0.5f, 0.5f, 0.5f})},
                                {"Crown_1", Box({0, 0, 0}, {1, 1, 1})}};
    CTestObject* object = NewObject();
    // BASE covers z 0 to 1. Crown_1 sits 3 higher with half size 1, so z 2 to 4; together they
    // give the 0 to 4 used for the bounds below.
    AttachSkeleton("tree", {{"BASE", "", {}}, {"Crown_1", "BASE", {0, 0, 3}}});
    object->SetAnimationSystem(NewSystem());
    object->LoadParts("tree");
    ASSERT_EQ(object->parts.GetSize(), 2);
    EXPECT_EQ(object->partNames, (std::vector<std::string>{"BASE", "Crown_1"}));
    EXPECT_EQ(object->parts[1].offset.z, 3.0f);
    EXPECT_EQ(object->parts[1].flags, 0x90 | CBoundingVolume::OffsetValid);
    EXPECT_EQ(object->parts[0].flags, 0x400 | CBoundingVolume::OffsetValid);
    EXPECT_EQ(object->parts[0].radius, Box({}, {0.5f, 0.5f, 0.5f}).radius);
    // The skeleton is needed only for the node names and offsets; once these are in partNames and
    // parts, its nodes are let go.
    EXPECT_TRUE(object->GetAnimationSystem()->nodes.empty());
    // Box x -1..1, z 0..4: centre (0, 0, 2), radius from the relative maximum.
    EXPECT_EQ(object->bounds.centre.z, 2.0f);
    EXPECT_EQ(object->bounds.boxMax.x, 1.0f);
    EXPECT_FLOAT_EQ(object->bounds.radius, std::sqrt(1 + 1 + 4.0f));
    EXPECT_EQ(object->bounds.flags & 3, 3);
    EXPECT_EQ(object->FindPartIndex("Crown_1"), 1);
}

TEST_F(Object3DTest, AnObjectWithoutAModelNameLoadsNoSkeleton) {
    CTestObject* object = NewObject();
    // The system is attached on purpose: with one in place, a skeleton could be loaded, so the
    // missing model name alone has to stop both routes.
    object->SetAnimationSystem(NewSystem());
    std::vector<std::string> names;
    EXPECT_EQ(FatalTextOf([&] {
                  object->LoadParts("");
                  object->SetModel("", names, 0);
              }),
              "");
    EXPECT_EQ(object->parts.GetSize(), 0);
    EXPECT_TRUE(object->GetAnimationSystem()->nodes.empty());
}

TEST_F(Object3DTest, LoadPartsFixesTheBoxWidthOfKind50) {
    // The part itself is 6 wide in x and y. For kind 50 the object's box is narrowed to half a
    // unit each way, while the height from the part is kept.
    figureManager.partBounds = {{"BASE", Box({0, 0, 1}, {3, 3, 1})}};
    CTestObject* object = NewObject(EClassId::Tree, 50);
    AttachSkeleton("thing", {{"BASE", "", {}}});
    object->SetAnimationSystem(NewSystem());
    object->LoadParts("thing");
    EXPECT_EQ(object->bounds.boxMin.x, -0.5f);
    EXPECT_EQ(object->bounds.boxMax.y, 0.5f);
    EXPECT_EQ(object->bounds.boxMax.z, 1.0f);
}

// Without an animation system there are no nodes to make parts from. Old parts are released along
// with their storage, but the bounds stay, so the object keeps its last known extent.
TEST_F(Object3DTest, LoadPartsWithoutSkeletonFreesThePartsAndKeepsTheBounds) {
    CTestObject* object = NewObject();
    object->parts.SetSize(5);
    object->bounds = Box({1, 2, 3}, {1, 1, 1});
    object->LoadParts("tree");
    EXPECT_EQ(object->parts.GetSize(), 0);
    EXPECT_EQ(object->parts.GetCapacity(), 0);
    EXPECT_EQ(object->bounds.centre.y, 2.0f);
}

TEST_F(Object3DTest, GetFigurePositionRotatesAndScalesTheFigureOffset) {
    CTestObject* object = NewObject();
    object->AttachSpecific(&companion); // scale 2, 3, 4
    object->localPosition = {10, 20, 30};
    // The offset is turned first and scaled after: (1, 0, 1) becomes (0, 1, 1) after a quarter
    // turn about z, then (0, 3, 4) by the scale, and (10, 23, 34) with the object's position.
    // Scaling first would give y = 22.
    object->localOrientation = CQuaternion::FromAxisAngle({0, 0, 1}, static_cast<float>(M_PI / 2));
    CFigure* figure = NewFigure("a");
    figure->localPosition = {1, 0, 1};
    CVector3 p;
    object->GetFigurePosition(p, figure);
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.y, 23.0f, 1e-5f);
    EXPECT_NEAR(p.z, 34.0f, 1e-5f);
}

TEST_F(Object3DTest, DrawCallsGoToTheCompanionOrAnswerOne) {
    CTestObject* object = NewObject();
    object->screenRect = {5, 5, 9, 9};
    EXPECT_EQ(object->Draw(1), 1);
    EXPECT_EQ(object->DrawWithRect(1), 1);
    EXPECT_EQ(object->DrawShadow(1), 1);
    EXPECT_EQ(object->screenRect.left, 0);
    object->AttachSpecific(&companion);
    // The rectangle was cleared by the calls above, so it is filled again to show that the
    // companion gets a cleared one.
    object->screenRect = {5, 5, 9, 9};
    EXPECT_EQ(object->Draw(2), 5);
    EXPECT_EQ(object->DrawWithRect(3), 5);
    EXPECT_EQ(companion.seenRectLeft, 0);
    EXPECT_EQ(object->DrawShadow(4), 6);
    EXPECT_EQ(companion.calls, (std::vector<std::string>{"draw 2", "draw 3 rect", "shadow 4"}));
}

TEST_F(Object3DTest, AnimationSystemIsHeldAndOwned) {
    CTestObject* object = NewObject();
    CAnimationSystem2* first = NewSystem();
    CAnimationSystem2* second = NewSystem();
    object->SetAnimationSystem(first);
    EXPECT_EQ(first->GetOwnerObject(), object);
    EXPECT_EQ(first->refCount, 1);
    object->SetAnimationSystem(second);
    EXPECT_EQ(first->GetOwnerObject(), nullptr);
    EXPECT_EQ(figureManager.GetPooledCount(CAnimationSystem2::kKindCode), 1);
    // Setting the system it already has must leave the count at 1. The object has the only
    // reference, so letting go of it first would bring the count to zero.
    object->SetAnimationSystem(second);
    EXPECT_EQ(second->refCount, 1);
    EXPECT_EQ(second->GetOwnerObject(), object);

    // Animations are played by their record in the model's database.
    objects.files["orc.adb"] = WriteAnimationDatabase({{"idle", 0, 100, 20}, {"walk", 0, 100, 30}});
    object->modelName = "orc";
    object->SetAnimation(0, "walk");
    ASSERT_NE(second->GetCurrent(), nullptr);
    EXPECT_EQ(second->GetCurrent()->name, "walk");
    object->PlayAnimation("run");
    EXPECT_EQ(second->GetCurrent()->name, "walk") << "a name the database lacks changes nothing";
    // The time is moved away from 0 so that the rewind by StopAnimation can be seen. The pose is
    // brought up to date in the same call, since the system is not left dirty.
    second->SetTime(12);
    object->StopAnimation();
    EXPECT_EQ(second->GetTime(), 0.0f);
    EXPECT_FALSE(second->IsDirty());
    // An empty name clears the current animation, unlike an unknown name, which leaves it playing.
    object->PlayAnimation("");
    EXPECT_EQ(second->GetCurrent(), nullptr);
    CFigure* figure = NewFigure("nowhere");
    EXPECT_EQ(object->AttachFigureToSkeleton(figure), 0);
}

TEST_F(Object3DTest, DestroyGivesEverythingBack) {
    CTestObject* object = NewObject();
    object->AttachSpecific(&companion);
    CAnimationSystem2* system = NewSystem();
    object->SetAnimationSystem(system);
    CFigure* figure = NewFigure("a");
    object->AddFigure(figure);
    CFigure* pending = AddPending(object, "b");
    CParticle particle;
    // The particle lives on the stack, so the test has a hold of its own and the count returns to
    // 1 when the object lets go.
    particle.refCount = 1;
    object->AddParticle(&particle);
    object->flags = 0x280;

    object->Destroy();
    EXPECT_EQ(companion.refCount, 1);
    EXPECT_EQ(object->GetSpecific3D(), nullptr);
    EXPECT_EQ(object->GetAnimationSystem(), nullptr);
    EXPECT_EQ(system->GetOwnerObject(), nullptr);
    EXPECT_EQ(figure->refCount, 0);
    EXPECT_EQ(object->figures.GetSize(), 0);
    EXPECT_EQ(pending->refCount, 0);
    EXPECT_EQ(figureManager.GetPooledCount(65), 1) << "the pending figure went back";
    EXPECT_EQ(particle.GetCarrier(), nullptr);
    EXPECT_EQ(particle.refCount, 1);
    EXPECT_EQ(object->flags, 0u);
    object->Destroy(); // safe twice
}

TEST_F(Object3DTest, ParticlesAreHeldOnceAndDetachedOnRemoval) {
    CTestObject* object = NewObject();
    CParticle a, b;
    // Each particle starts with the test's own hold, so 2 below means exactly one more from the
    // object although a was added twice.
    a.refCount = b.refCount = 1;
    object->AddParticle(&a);
    object->AddParticle(&a);
    object->AddParticle(&b);
    EXPECT_EQ(a.refCount, 2);
    EXPECT_EQ(a.GetCarrier(), object);
    object->RemoveParticle(&a);
    EXPECT_EQ(a.refCount, 1);
    EXPECT_EQ(a.GetCarrier(), nullptr);
    object->RemoveParticle(&a); // not attached: nothing released
    EXPECT_EQ(a.refCount, 1);
    // Drops the particles still attached. It has to happen before a and b go out of scope, because
    // the object lives on until the fixture ends.
    object->DropLinks();
    EXPECT_TRUE(object->particles.empty());
    EXPECT_EQ(b.refCount, 1);
}

TEST_F(Object3DTest, CopyFiguresSharesFiguresWithTheirOwnReferences) {
    CTestObject* source = NewObject();
    source->localPosition = {4, 5, 6};
    CFigure* figure = NewFigure("a");
    source->AddFigure(figure);
    CTestObject* copy = NewObject();
    copy->CopyFigures(*source);
    EXPECT_EQ(copy->figures.GetSize(), 1);
    // The figure is shared and not duplicated: one reference for each object. Destroying the copy
    // gives back only its own, and the source's release then reaches zero.
    EXPECT_EQ(figure->refCount, 2);
    EXPECT_EQ(copy->localPosition.y, 5.0f);
    copy->Destroy();
    source->Destroy();
    EXPECT_EQ(figure->refCount, 0);
}

// Animation database of a test model through the object's own manager.
class Object3DAnimationTest : public Object3DTest {
protected:
    // Sets the model name directly and loads no figures, because the database is looked up as the
    // model name plus ".adb" through the object's manager. The file has to be in place before the
    // first lookup.
    CTestObject* ObjectWithDatabase(std::vector<std::byte> adb, EClassId id = EClassId::Unit) {
        objects.files["orc.adb"] = std::move(adb);
        CTestObject* object = NewObject(id, 80);
        object->modelName = "orc";
        return object;
    }
};

TEST_F(Object3DAnimationTest, EntryIndexUsesTheLowEightBits) {
    CTestObject* object = ObjectWithDatabase(WriteAnimationDatabase({{"idle", 0, 100}, {"walk", 0, 100}}));
    EXPECT_EQ(object->GetAnimationEntry(1)->name, "walk");
    // 256 is 0x100, whose low eight bits are 0, so it names the first entry. Index 2 is past the
    // two entries and gives null.
    EXPECT_EQ(object->GetAnimationEntry(256)->name, "idle");
    EXPECT_EQ(object->GetAnimationEntry(2), nullptr);
    EXPECT_EQ(objects.openCount, 1) << "read once and kept";
}

// The server gives its objects their model only through LoadParts; the
// animation database is found by the name it keeps.
TEST_F(Object3DAnimationTest, LoadPartsKeepsTheModelNameForTheDatabase) {
    objects.files["orc.adb"] = WriteAnimationDatabase({{"idle", 0, 100}});
    CTestObject* object = NewObject(EClassId::Unit, 80);
    // There is no skeleton and no animation system here, so no parts come out of this call; the
    // model name has to be kept all the same.
    object->LoadParts("orc");
    EXPECT_EQ(object->modelName, "orc");
    ASSERT_NE(object->GetAnimationEntry(0), nullptr);
    EXPECT_EQ(object->GetAnimationEntry(0)->name, "idle");
}

TEST_F(Object3DAnimationTest, MissingDatabaseAnswersNull) {
    CTestObject* object = NewObject(EClassId::Unit, 80);
    object->modelName = "nobody";
    EXPECT_EQ(object->GetAnimationDatabase(), nullptr);
    EXPECT_EQ(object->GetAnimationEntry(0), nullptr);
    EXPECT_EQ(object->PickAnimationEntry(0), nullptr);
    // The speed is a factor, so with no database it falls back to 1, which changes nothing.
    EXPECT_EQ(object->GetAnimationSpeed(1), 1.0f);
    EXPECT_EQ(object->GetAnimationDatabaseError(), "");
}

TEST_F(Object3DAnimationTest, DamagedDatabaseIsAClearLoadErrorAndReadOnce) {
    auto adb = WriteAnimationDatabase({{"idle", 0, 100}});
    // Overwrites the entry count after the first four bytes: the file now claims two entries but
    // has data for one.
    bytes::StoreU32(adb.data() + 4, 2);
    CTestObject* object = ObjectWithDatabase(adb);
    EXPECT_EQ(object->GetAnimationEntry(0), nullptr);
    EXPECT_NE(object->GetAnimationDatabaseError().find("orc.adb"), std::string::npos);
    EXPECT_NE(object->GetAnimationDatabaseError().find("entry count 2"), std::string::npos);
    // The failure is remembered: asking again gives null without opening the file a second time.
    EXPECT_EQ(object->GetAnimationEntry(0), nullptr);
    EXPECT_EQ(objects.openCount, 1);
}

TEST_F(Object3DAnimationTest, FindAnimationEntryWantsRateClassOneAndTheSituation) {
    // The rate class sits from bit 18 upwards and the situation from bit 22. "wrongRate" comes
    // first and has situation 5, but its class is 2, so it is passed over. "hit" has class 1, and
    // its low bits, here 3, do not matter.
    const uint32_t rateOne = 1u << 18;
    CTestObject* object = ObjectWithDatabase(
        WriteAnimationDatabase({{"wrongRate", (5u << 22) | (2u << 18), 0}, {"hit", (5u << 22) | rateOne | 3, 0}}));
    EXPECT_EQ(object->FindAnimationEntry(5)->name, "hit");
    EXPECT_EQ(object->FindAnimationEntry(4), nullptr);
}

TEST_F(Object3DAnimationTest, PickWithProbabilities0And100KeepsOnlyTheSecondAboveThreshold0) {
    CTestObject* object = ObjectWithDatabase(WriteAnimationDatabase({{"rare", 0x40001, 0}, {"common", 0x40001, 100}}));
    for (uint32_t seed = 1; seed < 200; ++seed) {
        CMsRand expected(seed);
        // Follows the same arithmetic as the pick. A draw of 16384 gives 1638400 / 32767 = 50, and
        // the largest draw, 32767, gives 100, which the remainder turns into 0. The threshold
        // therefore runs from 0 to 99, and a probability of 100 always passes.
        const int threshold = (100 * expected.Next()) / 32767 % 100;
        expected.Next(); // the fallback's draw
        CrtRand().Seed(seed);
        const SAnimationEntry* picked = object->PickAnimationEntry(0x40001);
        ASSERT_NE(picked, nullptr);
        // Above 0, the entry with probability 0 drops out and only "common" is left. At exactly 0
        // both stay, which is the one case where "rare" can win.
        if (threshold > 0) {
            EXPECT_EQ(picked->name, "common") << seed;
        } else {
            // Nothing dropped: the third draw picks among both.
            EXPECT_EQ(picked->name, (expected.Next() * 2) / 32767 % 2 ? "common" : "rare") << seed;
        }
    }
}

TEST_F(Object3DAnimationTest, PickFallsBackWhenEveryProbabilityIsBelowTheThreshold) {
    CTestObject* object = ObjectWithDatabase(WriteAnimationDatabase({{"a", 0x40001, 0}, {"b", 0x40001, 0}}));
    uint32_t seed = 1;
    // Looks for a seed whose first draw gives a threshold above 0, so that both entries drop out.
    // The loop leaves before the increment, so seed still has the value that was tested.
    for (;; ++seed) {
        CMsRand probe(seed);
        if ((100 * probe.Next()) / 32767 % 100 > 0)
            break;
    }
    // A fresh generator repeats the sequence from the start. The first draw is the threshold, the
    // second the fallback: a draw of 20000 gives 40000 / 32767 = 1 and so the second entry, "b".
    CMsRand expected(seed);
    expected.Next();
    const int fallback = (expected.Next() * 2) / 32767 % 2;
    CrtRand().Seed(seed);
    EXPECT_EQ(object->PickAnimationEntry(0x40001)->name, fallback ? "b" : "a");
    EXPECT_EQ(CrtRand().GetState(), expected.GetState()) << "two draws, no third";
}

TEST_F(Object3DAnimationTest, PickWithOneMatchDrawsNothingAndHonoursIsAnimationAllowed) {
    CTestObject* object = ObjectWithDatabase(
        WriteAnimationDatabase({{"sword", 0x40001, 10}, {"axe", 0x40002, 10}, {"banned", 0x40001, 10}}));
    object->forbidden = "banned";
    CrtRand().Seed(7);
    EXPECT_EQ(object->PickAnimationEntry(0x40002)->name, "axe");
    // Two entries fit this request, but the forbidden one is taken out before the candidates are
    // counted. If it were taken out later, there would be two to choose from and the generator
    // would move.
    EXPECT_EQ(object->PickAnimationEntry(0x40001)->name, "sword");
    // The state still equals the seed, so neither pick took a draw.
    EXPECT_EQ(CrtRand().GetState(), 7u);
    EXPECT_EQ(object->PickAnimationEntry(0x80001), nullptr);
}

TEST_F(Object3DAnimationTest, PickAnyIgnoresTheWeaponSet) {
    CTestObject* object = ObjectWithDatabase(WriteAnimationDatabase({{"other", 0x80001, 0}, {"sword", 0x40001, 0}}));
    CrtRand().Seed(3);
    // The low bits of the request differ from those of "sword" and are ignored; the bits above
    // them still count, which rules out "other" although it comes first.
    EXPECT_EQ(object->PickAnyAnimationEntry(0x40FFF)->name, "sword");
    EXPECT_NE(CrtRand().GetState(), 3u) << "even one candidate takes a draw";
    // 0xC0000 shares a bit with each entry but equals neither, so the upper bits are compared for
    // equality and not for overlap.
    EXPECT_EQ(object->PickAnyAnimationEntry(0xC0000), nullptr);
}

TEST_F(Object3DAnimationTest, AnimationSpeedScalesUnitsOnly) {
    CTestObject* unit = ObjectWithDatabase(WriteAnimationDatabase({}, 2.0f, 4.0f, 6.0f));
    // The figures are divided by the middle one: 2 / 4 = 0.5 at argument 0 and 6 / 4 = 1.5 at
    // argument 1.
    EXPECT_EQ(unit->GetAnimationSpeed(0.0f), 0.5f);
    EXPECT_EQ(unit->GetAnimationSpeed(1.0f), 1.5f);
    CTestObject* tree = NewObject(EClassId::Tree, 82);
    tree->modelName = "orc";
    // The tree uses the same database as the unit, so the answer of 1 comes from its class.
    EXPECT_EQ(tree->GetAnimationSpeed(1.0f), 1.0f);
    // The middle value is the divisor; with 0 there the speed is 1 instead of the result of a
    // division by zero.
    objects.files["zero.adb"] = WriteAnimationDatabase({}, 2.0f, 0.0f, 6.0f);
    CTestObject* flat = NewObject(EClassId::Unit, 80);
    flat->modelName = "zero";
    EXPECT_EQ(flat->GetAnimationSpeed(1.0f), 1.0f);
}

} // namespace
