/*
 * Builds small resource archives in a temporary directory and checks what the figure manager makes
 * of them: objects by kind, cached models, figures, part bounds, skeletons, bones and tracks. The
 * test data is arithmetic, so a value read back tells which frame, vertex or entry it came from.
 * Most tests write figures.res first, since Create attaches it, and then call the manager
 * directly. The fixture saves the global resource path and menu rectangles and puts them back,
 * because Create reads the one and fills the other. Failures come in two sorts, a null or 0 result
 * and a fatal stop, and the fatal text is caught and compared.
 */
#include "models/FigureManager.h"

#include "core/MappedResource.h"
#include "environment/Sky.h"
#include "models/AnimationDatabase.h"
#include "models/AnimationNode.h"
#include "models/AnimationSystem2.h"
#include "models/AnimationTrack.h"
#include "models/BoundingVolume.h"
#include "models/Figure.h"
#include "models/MenuRects.h"
#include "models/ModelFormats.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/MenuRectsWriter.h"
#include "tests/support/ModelWriter.h"
#include "tests/support/RegistryFileWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "ui/I3DFigure.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <utility>
#include <string>
#include <vector>

namespace {

// The companion a client gives every figure.
class CTestFigureSpecific : public CFigureSpecific {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CTestFigureSpecific"; }
    EClassId GetClassId() const override { return EClassId::FigureClientSpecific; }
};

// A client's companion manager: kind 69 makes a figure companion.
class CTestCompanionManager : public CBaseManager {
public:
    const char* GetClassName() const override { return "CTestCompanionManager"; }
    EClassId GetClassId() const override { return EClassId::ClientSpecificManager; }
    // Other kinds give null. The tests compare this manager's object count before and after a call
    // to see whether a companion was made.
    CBaseObject* CreateInstant(ETypeID kindCode) override {
        return kindCode == CFigureManager::kFigureCompanionKind ? new CTestFigureSpecific : nullptr;
    }
};

// A flat world at height 0, passed to Create by the tests that need companions. The
// using-declaration puts SetSpecificManager in the public section, so a test can install its
// companion manager.
class CTestWorld : public CWorld {
public:
    float GetTerrainHeight(float, float) override { return 0; }
    float GetSurfaceHeight(float, float) override { return 0; }
    float GetWalkHeight(float, float) override { return 0; }
    float GetSurfaceWalkHeight(float, float) override { return 0; }
    const char* GetClassName() const override { return "CTestWorld"; }
    EClassId GetClassId() const override { return EClassId::WorldClient; }
    using CWorld::SetSpecificManager;
};

// Blocks of the test figure of MakeTestFigure: vertex v of frame f lies at
// (v + 100 f, 2 v + 1000 f, 3 v - 10 f); frame f's bounds are centre (f, 2f, 3f),
// box -(1 + f) .. (1 + f) per axis and radius 10 + f.
float VertexX(const CFigure& figure, int32_t vertex) {
    // Positions are packed four vertices to a block: vertex 5 is lane 1 of block 1.
    return figure.positions[static_cast<size_t>(vertex / 4)].x[vertex % 4];
}

// Callers that load an animation must keep the record alive, because a track stores its address
// rather than a copy.
SAnimationEntry Record(const std::string& name, uint32_t length = 10) {
    SAnimationEntry record;
    record.name = name;
    record.frameCount = length;
    return record;
}

// Two position keys, at x and x + 1, and a single rotation. The start value identifies the block:
// Track(3) read back at key 1 gives 4.
STrackBlock Track(float x) {
    STrackBlock track;
    track.positions = {{x, 0.0f, 0.0f}, {x + 1.0f, 0.0f, 0.0f}};
    track.rotations = {CQuaternion{}};
    return track;
}

// Bone frames f = (f + 1, 0, 0).
std::vector<CVector3> BoneFrames(int count) {
    // Counting from 1 makes the last frame's x equal the number of frames, so a full blend that
    // gives 8 or 6 also tells how many frames were used.
    std::vector<CVector3> frames;
    for (int f = 0; f < count; ++f)
        frames.push_back({static_cast<float>(f + 1), 0.0f, 0.0f});
    return frames;
}

// "orc": a model with part, bone and animation archives. "tree": the same
// pieces as loose entries of the archive.
STestModel OrcModel() {
    STestModel orc;
    orc.name = "orc";
    // The two parts differ on purpose: bd has eight frames in the FIG layout, hd has six in the
    // older one, so both readers are reached through one model.
    orc.parts = {{"bd", WriteFigFigure(MakeTestFigure(8, 8), '8')}, {"hd", WriteOldFigure(MakeTestFigure(6, 4))}};
    // lh1 is a link without a figure of its own, and bd, the root, has no bone entry. The bone
    // tests use bd as the case that is missing in the model.
    orc.links = {{"bd", ""}, {"hd", "bd"}, {"lh1", "bd"}};
    const std::vector<CVector3> eight = BoneFrames(8), six = BoneFrames(6);
    orc.bones = {{"hd", WriteBoneOffset(eight)}, {"lh1", WriteBoneOffset(six)}};
    // Only bd and hd get a track block, which leaves lh1 as the node that an animation says
    // nothing about.
    orc.animations = {{"walk", {{"bd", Track(5.0f)}, {"hd", Track(7.0f)}}}};
    return orc;
}

STestModel TreeModel() {
    STestModel tree;
    tree.name = "tree";
    tree.parts = {{"trunk", WriteFigFigure(MakeTestFigure(1, 4), '1')}};
    // crown has a bone and a track but no figure, while trunk has a figure but no bone, so each
    // missing piece can be asked for by name.
    tree.links = {{"trunk", ""}, {"crown", "trunk"}};
    const std::vector<CVector3> eight = BoneFrames(8);
    tree.bones = {{"crown", WriteBoneOffset(eight)}};
    tree.animations = {{"sway", {{"crown", Track(3.0f)}}}};
    return tree;
}

class FigureManagerTest : public ::testing::Test {
protected:
    // Runs before each test, so a test may replace the makers, the path or the archives without
    // affecting the next one.
    void SetUp() override {
        // The view's figure kinds, as the client world and the interface register them.
        RegisterInterfaceFigureKind();
        RegisterSkyFigureKind();
        // Both are globals. They are saved before the path is changed and before any Create call
        // overwrites the rectangles.
        savedResources = ResourcesPath;
        savedRects = GetMenuRects();
        ResourcesPath = dir.Path().string() + "/";
        // Create stops the program when it finds no menu rectangles, so a valid default is always
        // in place. A test that wants other contents writes menus.res again before Create.
        dir.WriteFile("menus.res", BuildMenusArchive());
    }
    void TearDown() override {
        // SetUp registers the interface and sky makers anew but not this one, so a maker that a
        // test set for the shared kind has to be cleared here.
        CFigureManager::SetKindMaker(CFigureManager::kSharedFigureKind, nullptr);
        // Gives back the reference taken in NewSystem while the manager still exists; it must come
        // before Destroy.
        if (system)
            system->Release();
        manager.Destroy();
        ResourcesPath = savedResources;
        GetMenuRects() = savedRects;
    }

    // figures.res with both test models and whatever `more` adds.
    void WriteFigures(const std::function<void(CResourceArchiveWriter&)>& more = {}) {
        // The two models are added first, then `more` can add entries. An empty function is
        // skipped, as calling one would throw. Call this before Create, which attaches the file.
        CResourceArchiveWriter figures;
        AddModelArchives(figures, OrcModel());
        AddModelLooseEntries(figures, TreeModel());
        if (more)
            more(figures);
        dir.WriteFile("figures.res", figures.Build());
    }
    // The ASSERT leaves only this helper when it fails; the calling test goes on.
    void CreateManager() {
        WriteFigures();
        ASSERT_EQ(manager.Create(), 1);
    }
    // Registers a system and holds one reference to it, which TearDown releases. A second call
    // overwrites the pointer, so a test that needs another system must release the first one
    // beforehand.
    CAnimationSystem2& NewSystem() {
        system = dynamic_cast<CAnimationSystem2*>(manager.RegisterInstant(CFigureManager::kAnimationSystemKind));
        ++system->refCount;
        return *system;
    }
    // Reads the system made last, so NewSystem must have been called.
    std::vector<std::string> NodeNames() const {
        std::vector<std::string> names;
        system->GetNodeNames(names);
        return names;
    }

    // Declared ahead of the manager and therefore destroyed after it, as members go in reverse
    // order; the archive files outlast the object that opened them.
    CTempDir dir;
    std::string savedResources;
    CMenuRectTable savedRects{};
    CFigureManager manager;
    // Null until NewSystem is called, which is how TearDown knows whether there is a reference to
    // release.
    CAnimationSystem2* system = nullptr;
};

// ---- set-up, archives and menu rectangles ----

TEST_F(FigureManagerTest, CreateAttachesFiguresBeforeMenusAndReadsTheMenuRects) {
    // Each rectangle is different, for example entry 3 is (3, 30, 103, 203), so two swapped keys
    // or two swapped coordinates would fail the comparison.
    CMenuRectTable rects{};
    for (int32_t i = 0; i < MenuRectCount; ++i)
        rects[static_cast<size_t>(i)] = {i, 10 * i, 100 + i, 200 + i};
    CResourceArchiveWriter menus;
    menus.Add("menus.reg", BuildMenusReg(rects));
    // The same name goes into both archives with different text. Reading back "figures" proves
    // that figures.res is searched first.
    menus.Add("both.txt", std::string_view("menus"));
    dir.WriteFile("menus.res", menus.Build());
    WriteFigures([](CResourceArchiveWriter& figures) { figures.Add("both.txt", std::string_view("figures")); });

    ASSERT_EQ(manager.Create(), 1);

    EXPECT_EQ(manager.GetResourceCount(), 2u);
    uint32_t size = 0;
    // Asked for in capitals although stored in small letters, so the lookup has to ignore case.
    const std::byte* both = manager.OpenFile("BOTH.TXT", &size);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(both), size), "figures");
    EXPECT_EQ(GetMenuRects(), rects);
    EXPECT_STREQ(manager.GetResourceName(), "figures");
    EXPECT_EQ(manager.GetClassId(), EClassId::FigureManager);
}

TEST_F(FigureManagerTest, AMissingFiguresArchiveIsNoError) {
    ASSERT_EQ(manager.Create(), 1);
    EXPECT_EQ(manager.GetModel("orc"), nullptr);
    EXPECT_EQ(manager.AttachResource(ResourcesPath + "missing.res"), 1);
    EXPECT_EQ(manager.AttachResource(ResourcesPath + "missing.res"), 1);
    EXPECT_EQ(manager.GetResourceCount(), 3u) << "a name attached before is not attached again";
}

// A "menus.reg" image with every key at (1, 2, 3, 4) except the one named:
// that key holds `values`, or is left out when they are empty.
std::vector<std::byte> MenusRegChanging(const char* section, const char* key, std::vector<int32_t> values = {}) {
    const std::pair<const char*, std::vector<const char*>> sections[] = {
        {"MainMenu", {"NewGame", "LoadGame", "ExitGame", "Options", "Credits", "Multiplayer"}},
        {"EscMenu", {"SaveGame", "LoadGame", "Options", "ResumeGame", "ExitMM"}},
    };
    CRegistryFileWriter registry;
    for (const auto& [name, keys] : sections) {
        for (const char* k : keys) {
            // The section is compared as well as the key, because LoadGame and Options occur in
            // both menus and only one of them may change. The std::string conversions compare the
            // text, not the pointers.
            const bool changed = std::string(name) == section && std::string(k) == key;
            if (!changed)
                registry.AddIntArray(name, k, {1, 2, 3, 4});
            else if (!values.empty())
                registry.AddIntArray(name, k, values);
        }
    }
    return registry.Build();
}

TEST_F(FigureManagerTest, MenuRectFailuresAreFatalAndNameTheFileOrKey) {
    struct SRow {
        const char* name;
        std::vector<std::byte> image;
        std::string expected;
    };
    // A rectangle needs exactly four numbers: the rows with one, three and five values fail with
    // the same message as a key that is absent.
    const std::vector<SRow> rows = {
        {"not a registry", std::vector<std::byte>(40, std::byte{7}),
         "Can't open \"menus.reg\" as .reg with the main/esc menu rects\n"},
        {"an empty entry", {}, "Can't open \"menus.reg\" as .reg with the main/esc menu rects\n"},
        {"first key missing", MenusRegChanging("MainMenu", "NewGame"), "Can't get rect for MM NewGame\n"},
        {"multiplayer with three values", MenusRegChanging("MainMenu", "Multiplayer", {1, 2, 3}),
         "Can't get rect for MM Multiplayer\n"},
        {"a single value", MenusRegChanging("MainMenu", "Credits", {7}), "Can't get rect for MM Credits\n"},
        {"escape load game with five values", MenusRegChanging("EscMenu", "LoadGame", {1, 2, 3, 4, 5}),
         "Can't get rect for EM LoadGame\n"},
        {"escape options missing", MenusRegChanging("EscMenu", "Options"), "Can't get rect for EM Options\n"},
        {"exit to main menu missing", MenusRegChanging("EscMenu", "ExitMM"), "Can't get rect for EM ExitMM\n"},
    };
    for (const SRow& row : rows) {
        // Gives the empty row a non-null address with length 0. A span without an address means
        // that there is no entry at all and leads to a different message, checked after the loop.
        static const std::byte kEmpty{};
        // An entry that exists always has an address, even with no bytes.
        const std::span<const std::byte> entry = row.image.empty() ? std::span(&kEmpty, 0) : std::span(row.image);
        CMenuRectTable table{};
        const std::string text = FatalTextOf([&] { ReadMenuRects(entry, table); });
        // Only the start is compared, since the fatal text may go on with further detail. The
        // whole text is printed when the check fails.
        EXPECT_EQ(text.substr(0, row.expected.size()), row.expected) << row.name << ": " << text;
    }
    CMenuRectTable table{};
    EXPECT_EQ(FatalTextOf([&] { ReadMenuRects({}, table); }),
              "Can't open file \"menus.reg\" with the main/esc menu rects\n");
}

TEST_F(FigureManagerTest, CreateWithoutMenuRectsStopsTheProgram) {
    CResourceArchiveWriter menus;
    // The archive holds valid rectangles under another name, so the missing entry name alone
    // causes the stop. The message is the one ReadMenuRects gives for a span without an address.
    menus.Add("other.reg", BuildMenusReg());
    dir.WriteFile("menus.res", menus.Build());
    WriteFigures();
    EXPECT_EQ(FatalTextOf([&] { manager.Create(); }), "Can't open file \"menus.reg\" with the main/esc menu rects\n");
}

// ---- the factory ----

TEST_F(FigureManagerTest, KindsMakeFiguresAndAnimationObjects) {
    CreateManager();
    struct SRow {
        ETypeID kind;
        const char* className;
        bool owned;
    };
    // Kind 65 is the only figure kind here that is not a COwnedFigure; 67 and 68 must pass the
    // same cast as 66.
    const SRow rows[] = {
        {65, "CFigure", false},
        {66, "CFigure", true},
        {67, "CI3DFigure", true},
        {68, "CSkyObject", true},
        {12299, "CAnimationTrack", false},
        {12300, "CAnimationNode", false},
        {12301, "CAnimationSystem2", false},
    };
    for (const SRow& row : rows) {
        CBaseObject* made = manager.RegisterInstant(row.kind);
        ASSERT_NE(made, nullptr) << row.kind;
        EXPECT_STREQ(made->GetClassName(), row.className) << row.kind;
        EXPECT_EQ(made->GetKind(), row.kind);
        EXPECT_EQ(dynamic_cast<COwnedFigure*>(made) != nullptr, row.owned) << row.kind;
        if (row.kind == 65) {
            EXPECT_NE(dynamic_cast<CSharedFigure*>(made), nullptr);
        }
    }
    // Taken after the valid kinds are registered, so that the refused kinds below can be shown to
    // leave nothing behind.
    const int32_t count = manager.GetCount();
    // The codes sit just outside the two valid ranges, 65 to 68 and 12299 to 12301, plus 0. Code
    // 69 is the companion kind, which the client's own manager makes and this one refuses.
    for (ETypeID other : {0, 64, 69, 12298, 12302})
        EXPECT_EQ(manager.RegisterInstant(other), nullptr) << other;
    EXPECT_EQ(manager.GetCount(), count);
}

TEST_F(FigureManagerTest, AViewKindWithoutAMakerMakesNothingAndASetMakerIsUsed) {
    WriteFigures(
        [](CResourceArchiveWriter& figures) { figures.Add("button.fig", WriteFigFigure(MakeTestFigure(1, 4), '1')); });
    CTestWorld world;
    // The companion manager is in place before Create, so figures made from here on can get a
    // companion from it.
    world.SetSpecificManager(std::make_unique<CTestCompanionManager>());
    ASSERT_EQ(manager.Create(&world), 1);
    CBaseManager& companions = *world.GetSpecificManager();

    // Removes the makers that SetUp registered. With none set, both the direct call and
    // CreateInterfaceFigure must give null, even though button.fig exists and is valid.
    CFigureManager::SetKindMaker(CFigureManager::kInterfaceFigureKind, nullptr);
    CFigureManager::SetKindMaker(CFigureManager::kSkyFigureKind, nullptr);
    EXPECT_EQ(manager.RegisterInstant(CFigureManager::kInterfaceFigureKind), nullptr);
    EXPECT_EQ(manager.RegisterInstant(CFigureManager::kSkyFigureKind, -666), nullptr);
    EXPECT_EQ(manager.CreateInterfaceFigure("button"), nullptr);
    EXPECT_EQ(manager.GetCount(), 0) << "nothing registered";
    // A companion made before the figure was known to exist would show up in this count.
    EXPECT_EQ(companions.GetCount(), 0) << "no companion made for a figure that was not";

    // A view kind takes whatever its maker makes, companion included; a kind
    // the manager makes itself keeps its own class.
    const CFigureManager::FKindMaker owned = []() -> CBaseObject* { return new COwnedFigure; };
    CFigureManager::SetKindMaker(CFigureManager::kSkyFigureKind, owned);
    // The shared kind gets the same maker as the sky kind, yet the last check still finds a
    // CSharedFigure: the maker is ignored for a kind the manager makes itself.
    CFigureManager::SetKindMaker(CFigureManager::kSharedFigureKind, owned);
    auto* dome = dynamic_cast<CFigure*>(manager.RegisterInstant(CFigureManager::kSkyFigureKind));
    ASSERT_NE(dome, nullptr);
    EXPECT_EQ(dome->GetKind(), CFigureManager::kSkyFigureKind);
    EXPECT_NE(dome->GetSpecific(), nullptr);
    EXPECT_NE(dynamic_cast<CSharedFigure*>(manager.RegisterInstant(CFigureManager::kSharedFigureKind)), nullptr);
    // Must run inside the test: the world and its companion manager are locals that end here,
    // while TearDown runs later. TearDown then calls Destroy a second time.
    manager.Destroy();
}

TEST_F(FigureManagerTest, OnAClientFiguresGetACompanionAndAnimationObjectsNone) {
    WriteFigures();
    CTestWorld world;
    world.SetSpecificManager(std::make_unique<CTestCompanionManager>());
    ASSERT_EQ(manager.Create(&world), 1);
    CBaseManager& companions = *world.GetSpecificManager();

    for (ETypeID kind : {65, 66, 67, 68}) {
        auto* figure = dynamic_cast<CFigure*>(manager.RegisterInstant(kind));
        ASSERT_NE(figure, nullptr);
        ASSERT_NE(figure->GetSpecific(), nullptr) << kind;
        // The link has to hold in both directions: the figure reaches its companion, and the
        // companion points back to that same figure.
        EXPECT_EQ(figure->GetSpecific()->figure, figure);
        EXPECT_EQ(figure->GetSpecific()->GetKind(), CFigureManager::kFigureCompanionKind);
    }
    // Read after the four figures, so an animation node that wrongly received a companion would
    // raise it.
    const int32_t companionCount = companions.GetCount();
    EXPECT_NE(manager.RegisterInstant(CFigureManager::kAnimationNodeKind), nullptr);
    EXPECT_EQ(companions.GetCount(), companionCount);
    manager.Destroy();
}

TEST_F(FigureManagerTest, PartFiguresAreNamedButNotRead) {
    CreateManager();
    // The last argument picks the kind: false gives the shared figure, kind 65, and true the owned
    // one, kind 66.
    CFigure* shared = manager.CreatePartFigure("orc", "bd", false);
    CFigure* owned = manager.CreatePartFigure("orc", "hd", true);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(shared->GetKind(), 65);
    EXPECT_EQ(owned->GetKind(), 66);
    EXPECT_EQ(shared->name, "bd");
    EXPECT_EQ(shared->modelName, "orc");
    // The read flag and the vertex data change only with LoadFigureFile; until then the figure
    // carries just its part and model names.
    EXPECT_EQ(shared->flags & CFigure::FlagRead, 0u);
    EXPECT_TRUE(shared->positions.empty());
}

// ---- models ----

TEST_F(FigureManagerTest, ModelsAreCachedByExactName) {
    CreateManager();
    CFigureModel* orc = manager.GetModel("orc");
    ASSERT_NE(orc, nullptr);
    EXPECT_EQ(manager.GetModel("orc"), orc);
    // Archive lookup ignores case, so this opens the same entries as "orc", but the cache key
    // differs. Two separate models result, each with usable archives.
    CFigureModel* upper = manager.GetModel("ORC");
    ASSERT_NE(upper, nullptr) << "archive entries compare without case";
    EXPECT_NE(upper, orc) << "the cache compares byte for byte";
    EXPECT_EQ(manager.GetModelCount(), 2u);
    EXPECT_NE(upper->GetPartArchive().OpenFile("bd"), nullptr);
    EXPECT_NE(orc->GetBoneArchive().OpenFile("hd"), nullptr);
    EXPECT_NE(orc->GetAnimation("walk"), nullptr);
    EXPECT_EQ(orc->GetAnimation("walk"), orc->GetAnimation("walk"));
    EXPECT_EQ(orc->GetAnimation("fly"), nullptr);
    // Still one: a repeated "walk" is served from the cache and the failed "fly" leaves no entry.
    EXPECT_EQ(orc->GetAnimationCount(), 1u);
}

TEST_F(FigureManagerTest, AModelWithoutAPartArchiveIsNotCachedAndLookedUpAgain) {
    CreateManager();
    // The tree's figure, links, bone and track exist, but only as loose entries; a model needs its
    // own part archive.
    EXPECT_EQ(manager.GetModel("tree"), nullptr) << "loose entries make no model";
    EXPECT_EQ(manager.GetModel("elf"), nullptr);
    EXPECT_EQ(manager.GetModelCount(), 0u);

    STestModel elf = OrcModel();
    elf.name = "elf";
    // Leaves the part archive as the only one, to show that bones and animations are optional for
    // a model.
    elf.bones.clear();
    elf.animations.clear();
    CResourceArchiveWriter more;
    AddModelArchives(more, elf);
    // Attached after "elf" has already failed once. The lookup below succeeds only because that
    // failure was not remembered.
    manager.AttachResource(dir.WriteFile("more.res", more.Build()).string());
    CFigureModel* found = manager.GetModel("elf");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetBoneArchive().OpenFile("hd"), nullptr) << "no bone archive: an empty one";
    EXPECT_EQ(found->GetAnimation("walk"), nullptr);
}

TEST_F(FigureManagerTest, ADamagedModelArchiveIsFatalAndCachesNothing) {
    WriteFigures([](CResourceArchiveWriter& figures) { figures.Add("bad.mod", std::string_view("not an archive!!")); });
    ASSERT_EQ(manager.Create(), 1);
    // FatalTextOf returns after the fatal stop, so the cache can be inspected afterwards.
    const std::string text = FatalTextOf([&] { manager.GetModel("bad"); });
    EXPECT_NE(text.find("Wrong format resource"), std::string::npos) << text;
    EXPECT_NE(text.find("bad.mod"), std::string::npos) << text;
    EXPECT_EQ(manager.GetModelCount(), 0u);
}

// ---- figures ----

TEST_F(FigureManagerTest, FigureFilesComeFromThePartArchiveOrLooseEntries) {
    CreateManager();
    CFigure* bd = manager.CreatePartFigure("orc", "bd", false);
    ASSERT_EQ(manager.LoadFigureFile(bd, manager.GetModel("orc"), 1.0f, 1.0f, 1.0f), 1);
    EXPECT_NE(bd->flags & CFigure::FlagRead, 0u);
    // Weights of (1, 1, 1) land on frame 7, the last of eight, and vertex 3 has x = 3 there plus
    // 100 per frame: 703.
    EXPECT_FLOAT_EQ(VertexX(*bd, 3), 3.0f + 700.0f) << "frame 7 at (1, 1, 1)";

    CFigure* trunk = manager.CreatePartFigure("tree", "trunk", true);
    // A null model makes the loader look for a loose entry named model + part + ".fig", here
    // treetrunk.fig.
    ASSERT_EQ(manager.LoadFigureFile(trunk, nullptr, 0.3f, 0.3f, 0.3f), 1);
    EXPECT_FLOAT_EQ(VertexX(*trunk, 2), 2.0f) << "one frame: the morph changes nothing";
}

TEST_F(FigureManagerTest, AMissingOrDamagedFigureFileIsFatalAndTheFigureStaysUnread) {
    WriteFigures([](CResourceArchiveWriter& figures) {
        std::vector<std::byte> cut = WriteFigFigure(MakeTestFigure(8, 8), '8');
        // Takes 20 bytes off the end, so the entry is found and starts correctly but runs out
        // while being read.
        cut.resize(cut.size() - 20);
        figures.Add("treecut.fig", cut);
    });
    ASSERT_EQ(manager.Create(), 1);

    CFigure* missing = manager.CreatePartFigure("tree", "leaf", false);
    EXPECT_EQ(FatalTextOf([&] { manager.LoadFigureFile(missing, nullptr, 0, 0, 0); }),
              "Can't open file \"treeleaf.fig\"\n");
    // The model exists but has no such part. The message still shows the composed name
    // orctail.fig, the same form as for a loose entry.
    CFigure* inModel = manager.CreatePartFigure("orc", "tail", false);
    EXPECT_EQ(FatalTextOf([&] { manager.LoadFigureFile(inModel, manager.GetModel("orc"), 0, 0, 0); }),
              "Can't open file \"orctail.fig\"\n");

    CFigure* cut = manager.CreatePartFigure("tree", "cut", false);
    const std::string text = FatalTextOf([&] { manager.LoadFigureFile(cut, nullptr, 0, 0, 0); });
    const std::string first = "Can't open file \"treecut.fig\"\n";
    EXPECT_EQ(text.substr(0, first.size()), first);
    // The search starts behind the first line, which already contains the name; otherwise this
    // check would pass without any reason being given.
    EXPECT_NE(text.find("treecut.fig", first.size()), std::string::npos) << "the reason names the entry: " << text;
    // The flag and the vertices are checked together: a failed read must not leave a figure that
    // looks loaded or is filled in part.
    EXPECT_EQ(cut->flags & CFigure::FlagRead, 0u);
    EXPECT_TRUE(cut->positions.empty());
}

TEST_F(FigureManagerTest, InterfaceFiguresAreReadWholeOrNotMadeAtAll) {
    WriteFigures([](CResourceArchiveWriter& figures) {
        figures.Add("button.fig", WriteFigFigure(MakeTestFigure(1, 4), '1'));
        figures.Add("broken.fig", std::string_view("FIG1 short"));
    });
    ASSERT_EQ(manager.Create(), 1);

    CFigure* button = manager.CreateInterfaceFigure("button");
    ASSERT_NE(button, nullptr);
    EXPECT_STREQ(button->GetClassName(), "CI3DFigure");
    EXPECT_EQ(button->name, "button");
    EXPECT_EQ(button->modelName, "");
    EXPECT_NE(button->flags & CFigure::FlagRead, 0u);
    EXPECT_EQ(button->bounds.flags, 0) << "always drawn, clipped";

    // Both failures below must bring the count back to this value. A missing or broken file gives
    // null here, whereas LoadFigureFile stops the program.
    const int32_t count = manager.GetCount();
    EXPECT_EQ(manager.CreateInterfaceFigure("missing"), nullptr);
    EXPECT_EQ(manager.CreateInterfaceFigure("broken"), nullptr);
    EXPECT_EQ(manager.GetCount(), count) << "nothing stays registered";
    // One and not two: the object returned after "missing" is reused for "broken" and then
    // returned again.
    EXPECT_EQ(manager.GetPooledCount(CFigureManager::kInterfaceFigureKind), 1) << "given back, and taken again";

    CFigure* blank = manager.CreateInterfaceFigure("");
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->flags & CFigure::FlagRead, 0u);
}

// ---- part bounds ----

TEST_F(FigureManagerTest, PartBoundsAreBlendedLikeTheFigureReadersDo) {
    struct SRow {
        const char* name;
        const char* entry; // loose entry under model "m"
        int frames;
        char version;
        float a, b, c;
        float frame; // the frame the blend lands on: centre (f, 2f, 3f), radius 10 + f
    };
    // With eight frames the weights a, b and c count 1, 2 and 4, so (1, 1, 1) gives frame 7 and c
    // alone frame 4. Half of a lies between frames 0 and 1, with radius 10.5. Six frames end at 5,
    // and a single frame ignores the weights.
    const SRow rows[] = {
        {"eight frames at 0", "f8", 8, '8', 0, 0, 0, 0},
        {"eight frames at 1", "f8", 8, '8', 1, 1, 1, 7},
        {"eight frames, a half", "f8", 8, '8', 0.5f, 0, 0, 0.5f},
        {"eight frames, c only", "f8", 8, '8', 0, 0, 1, 4},
        {"one frame", "f1", 1, '1', 1, 1, 1, 0},
        {"six frames at 1", "old", 6, 0, 1, 1, 1, 5},
        {"six frames, b only", "old", 6, 0, 0, 1, 0, 2},
    };
    WriteFigures([](CResourceArchiveWriter& figures) {
        figures.Add("mf8.fig", WriteFigFigure(MakeTestFigure(8, 4), '8'));
        figures.Add("mf1.fig", WriteFigFigure(MakeTestFigure(1, 4), 'A'));
        figures.Add("mold.fig", WriteOldFigure(MakeTestFigure(6, 4)));
    });
    ASSERT_EQ(manager.Create(), 1);
    for (const SRow& row : rows) {
        CBoundingVolume bounds;
        // Set beforehand so that the flag check below can tell adding the two valid bits from
        // overwriting the field.
        bounds.flags = CBoundingVolume::PartMarkBase;
        ASSERT_EQ(manager.LoadPartBounds(bounds, nullptr, "m", row.entry, row.a, row.b, row.c), 1) << row.name;
        // For c alone, f is 4: centre (4, 8, 12), radius 14, box from -5 to 5 on each axis.
        // Different axes are checked for the centre and the two box corners, so mixed-up
        // components show.
        const float f = row.frame;
        EXPECT_FLOAT_EQ(bounds.centre.x, f) << row.name;
        EXPECT_FLOAT_EQ(bounds.centre.z, 3 * f) << row.name;
        EXPECT_FLOAT_EQ(bounds.radius, 10 + f) << row.name;
        EXPECT_FLOAT_EQ(bounds.boxMin.y, -1 - f) << row.name;
        EXPECT_FLOAT_EQ(bounds.boxMax.x, 1 + f) << row.name;
        EXPECT_EQ(bounds.flags,
                  CBoundingVolume::PartMarkBase | CBoundingVolume::SphereValid | CBoundingVolume::BoxValid)
            << row.name;
    }

    CBoundingVolume fromModel;
    // With a model the part is found by its plain name in the part archive. orc's hd has six
    // frames, so the full blend is frame 5 and the radius 10 + 5.
    ASSERT_EQ(manager.LoadPartBounds(fromModel, manager.GetModel("orc"), "orc", "hd", 1, 1, 1), 1);
    EXPECT_FLOAT_EQ(fromModel.radius, 15.0f) << "the older layout in the part archive, frame 5";
}

TEST_F(FigureManagerTest, PartBoundsOfAMissingOrShortEntryAreLeftAlone) {
    WriteFigures([](CResourceArchiveWriter& figures) {
        std::vector<std::byte> fig8 = WriteFigFigure(MakeTestFigure(8, 4), '8');
        fig8.resize(40 + 300); // the header and most of the bounds
        figures.Add("mcut.fig", fig8);
        figures.Add("mtiny.fig", std::string_view("FIG8"));
        std::vector<std::byte> old = WriteOldFigure(MakeTestFigure(6, 4));
        old.resize(200);
        figures.Add("moldcut.fig", old);
    });
    ASSERT_EQ(manager.Create(), 1);
    for (const char* part : {"missing", "cut", "tiny", "oldcut"}) {
        CBoundingVolume bounds;
        // A marker value. The bounds must be written only after the whole blend has been read, so
        // a short entry leaves 42 and no flags.
        bounds.radius = 42.0f;
        EXPECT_EQ(manager.LoadPartBounds(bounds, nullptr, "m", part, 0, 0, 0), 0) << part;
        EXPECT_EQ(bounds.radius, 42.0f) << part;
        EXPECT_EQ(bounds.flags, 0) << part;
    }
    CBoundingVolume bounds;
    // A part missing from an existing model gives the same 0 as a missing loose entry; neither is
    // fatal for bounds, unlike for figures.
    EXPECT_EQ(manager.LoadPartBounds(bounds, manager.GetModel("orc"), "orc", "tail", 0, 0, 0), 0);
}

TEST_F(FigureManagerTest, ComposedNamesLongerThan511CharactersCountAsMissing) {
    // "m" + part + ".fig": the part names make 511 and 512 characters.
    const std::string fits(511 - 5, 'p');
    // The 5 covers "m" and ".fig", so this name comes to 507 + 5 = 512 characters, one more than
    // is accepted.
    const std::string tooLong(512 - 5, 'q');
    // Here the 4 covers ".mod", so the model's archive name is also 512 characters long.
    const std::string longModel(512 - 4, 'o');
    WriteFigures([&](CResourceArchiveWriter& figures) {
        figures.Add("m" + fits + ".fig", WriteFigFigure(MakeTestFigure(1, 4), '1'));
        // The entry really exists under the long name, so the 0 below comes from the length and
        // not from a missing file.
        figures.Add("m" + tooLong + ".fig", WriteFigFigure(MakeTestFigure(1, 4), '1'));
        STestModel model = OrcModel();
        model.name = longModel;
        AddModelArchives(figures, model);
    });
    ASSERT_EQ(manager.Create(), 1);
    CBoundingVolume bounds;
    EXPECT_EQ(manager.LoadPartBounds(bounds, nullptr, "m", fits, 0, 0, 0), 1);
    EXPECT_EQ(manager.LoadPartBounds(bounds, nullptr, "m", tooLong, 0, 0, 0), 0);
    EXPECT_EQ(manager.GetModel(longModel), nullptr);
    CFigure* figure = manager.CreatePartFigure("m", tooLong, false);
    // The same length is fatal here, because loading a figure does not tolerate a missing file.
    // Only the presence of a message is checked.
    EXPECT_NE(FatalTextOf([&] { manager.LoadFigureFile(figure, nullptr, 0, 0, 0); }), "");
}

// ---- skeletons, bones and tracks ----

TEST_F(FigureManagerTest, SkeletonsComeFromTheModelOrALinkTable) {
    CreateManager();
    CAnimationSystem2& orc = NewSystem();
    ASSERT_EQ(manager.LoadSkeleton(orc, "orc"), 1);
    EXPECT_EQ(NodeNames(), (std::vector<std::string>{"bd", "hd", "lh1"}));
    ASSERT_NE(orc.GetRoot(), nullptr);
    EXPECT_EQ(orc.GetRoot()->name, "bd");
    // lh1 is linked to bd in the table, and bd, whose parent name is blank, is the root.
    EXPECT_EQ(orc.FindNode("lh1")->parent, orc.GetRoot());
    // Weights of 0 select frame 0, whose x is 0 + 1.
    EXPECT_FLOAT_EQ(orc.FindNode("hd")->boneOffset.x, 1.0f) << "bones blended at 0, 0, 0 while adding";

    // Drops the first system's reference before NewSystem replaces the pointer; TearDown can only
    // release the last one.
    system->Release();
    CAnimationSystem2& tree = NewSystem();
    ASSERT_EQ(manager.LoadSkeleton(tree, "tree"), 1);
    EXPECT_EQ(NodeNames(), (std::vector<std::string>{"trunk", "crown"}));
}

TEST_F(FigureManagerTest, AMissingOrDamagedLinkTableIsFatalAndAddsNoNode) {
    WriteFigures([](CResourceArchiveWriter& figures) {
        std::vector<std::byte> links = WriteLinkTable({{"a", ""}, {"b", "a"}, {"c", "b"}});
        // Cuts into the end of the table. The entries for a and b come before the damage, so a
        // loader that added nodes while reading would leave them in the system.
        links.resize(links.size() - 3);
        figures.Add("cut.lnk", links);
        CResourceArchiveWriter parts;
        for (const auto& [name, data] : OrcModel().parts)
            parts.Add(name, data);
        // A model with its parts but no link table: finding the model is not enough to load a
        // skeleton.
        figures.Add("nolinks.mod", parts.Build());
    });
    ASSERT_EQ(manager.Create(), 1);
    CAnimationSystem2& skeleton = NewSystem();
    EXPECT_EQ(FatalTextOf([&] { manager.LoadSkeleton(skeleton, "elf"); }), "Can't load skeleton file for \"elf\"\n");
    EXPECT_EQ(FatalTextOf([&] { manager.LoadSkeleton(skeleton, "nolinks"); }),
              "Can't load skeleton file for \"nolinks\"\n");
    const std::string text = FatalTextOf([&] { manager.LoadSkeleton(skeleton, "cut"); });
    const std::string first = "Can't load skeleton file for \"cut\"\n";
    EXPECT_EQ(text.substr(0, first.size()), first);
    // As with figures, the search skips the first line, so the entry name has to appear in the
    // reason that follows.
    EXPECT_NE(text.find("cut.lnk", first.size()), std::string::npos) << text;
    EXPECT_TRUE(skeleton.nodes.empty()) << "no half-built skeleton";
}

TEST_F(FigureManagerTest, BonesBlendSixFramesForA72ByteEntryAndEightOtherwise) {
    WriteFigures([](CResourceArchiveWriter& figures) {
        std::vector<std::byte> shortBone = WriteBoneOffset(BoneFrames(8));
        // Six frames of three floats take 72 bytes and eight take 96. At 80 the entry is not the
        // six-frame size and is too short for eight.
        shortBone.resize(80);
        figures.Add("mshort.bon", shortBone);
    });
    ASSERT_EQ(manager.Create(), 1);
    CFigureModel* orc = manager.GetModel("orc");
    struct SRow {
        const char* name;
        CFigureModel* model;
        const char* modelName;
        const char* node;
        int result;
        float x; // bone offset x at (1, 1, 1); frames are (f + 1, 0, 0)
    };
    const SRow rows[] = {
        {"eight frames", orc, "orc", "hd", 1, 8.0f},           {"six frames", orc, "orc", "lh1", 1, 6.0f},
        {"loose entry", nullptr, "tree", "crown", 1, 8.0f},    {"missing in the model", orc, "orc", "bd", 0, -5.0f},
        {"missing loose", nullptr, "tree", "trunk", 0, -5.0f}, {"too short", nullptr, "m", "short", 0, -5.0f},
    };
    for (const SRow& row : rows) {
        auto* node = dynamic_cast<CAnimationNode*>(manager.RegisterInstant(CFigureManager::kAnimationNodeKind));
        ASSERT_NE(node, nullptr);
        node->name = row.node;
        node->modelName = row.modelName;
        // Full weights select the last frame, so x is 8 for eight frames and 6 for six.
        node->morph1 = node->morph2 = node->morph3 = 1.0f;
        // A negative marker that no bone frame contains. It must survive in the rows that return
        // 0, which shows that a failed load leaves the offset alone.
        node->boneOffset = {-5.0f, 0.0f, 0.0f};
        EXPECT_EQ(manager.LoadBones(row.model, *node), row.result) << row.name;
        EXPECT_FLOAT_EQ(node->boneOffset.x, row.x) << row.name;
    }
}

TEST_F(FigureManagerTest, AnimationsLoadFromTheModelCache) {
    CreateManager();
    CAnimationSystem2& orc = NewSystem();
    ASSERT_EQ(manager.LoadSkeleton(orc, "orc"), 1);
    orc.PlayAnimation(nullptr); // every node gets its own track
    // The tracks keep this record's address, as the checks below show, so it has to stay alive
    // while they refer to it.
    const SAnimationEntry walk = Record("walk");
    ASSERT_EQ(manager.LoadAnimation(orc, "orc", &walk), 1);
    CAnimationTrack* bd = orc.FindNode("bd")->currentTrack;
    ASSERT_NE(bd, nullptr);
    EXPECT_EQ(bd->GetPositionCount(), 2);
    // bd was given Track(5), so key 0 must be 5; a 7 would mean that it received the block meant
    // for hd.
    EXPECT_FLOAT_EQ(bd->GetPositionKey(0).x, 5.0f);
    EXPECT_EQ(bd->record, &walk);
    EXPECT_EQ(orc.FindNode("lh1")->currentTrack->GetPositionCount(), 0) << "no block for the node: an empty track";

    const SAnimationEntry fly = Record("fly");
    EXPECT_EQ(manager.LoadAnimation(orc, "orc", &fly), 0);
    // The record is good, but no model "elf" exists. Like an unknown animation, that gives 0 and
    // is not fatal.
    EXPECT_EQ(manager.LoadAnimation(orc, "elf", &walk), 0);
    EXPECT_EQ(bd->record, &walk) << "a missing animation changes no track";
    EXPECT_EQ(bd->GetPositionCount(), 2);

    // A null record is a valid request that clears the tracks and returns 1, in contrast to
    // LoadNodeAnimation, which returns 0 for it.
    EXPECT_EQ(manager.LoadAnimation(orc, "orc", nullptr), 1);
    EXPECT_EQ(bd->GetPositionCount(), 0) << "no record resets the tracks";
    EXPECT_EQ(bd->record, nullptr);
}

TEST_F(FigureManagerTest, NodeTracksComeFromLooseEntries) {
    WriteFigures([](CResourceArchiveWriter& figures) {
        std::vector<std::byte> cut = WriteTrackBlock(Track(9.0f));
        // Four bytes short, so the entry is found under its name but cannot be read to the end.
        cut.resize(cut.size() - 4);
        // Loose tracks are named model + node + animation + ".ast", so the record "cut" on node
        // crown of tree leads to this entry.
        figures.Add("treecrowncut.ast", cut);
    });
    ASSERT_EQ(manager.Create(), 1);
    auto* node = dynamic_cast<CAnimationNode*>(manager.RegisterInstant(CFigureManager::kAnimationNodeKind));
    auto* track = dynamic_cast<CAnimationTrack*>(manager.RegisterInstant(CFigureManager::kAnimationTrackKind));
    node->name = "crown";
    node->modelName = "tree";

    EXPECT_EQ(manager.LoadNodeAnimation(*node, *track, nullptr), 0);
    const SAnimationEntry sway = Record("sway");
    ASSERT_EQ(manager.LoadNodeAnimation(*node, *track, &sway), 1);
    // The tree's crown holds Track(3), whose second key is at 3 + 1.
    EXPECT_FLOAT_EQ(track->GetPositionKey(1).x, 4.0f);

    const SAnimationEntry missing = Record("jump");
    const SAnimationEntry cut = Record("cut");
    EXPECT_EQ(manager.LoadNodeAnimation(*node, *track, &missing), 0);
    EXPECT_EQ(manager.LoadNodeAnimation(*node, *track, &cut), 0);
    // The damaged block was written as Track(9), so a track filled before the error was noticed
    // would give 10 here instead of 4.
    EXPECT_FLOAT_EQ(track->GetPositionKey(1).x, 4.0f) << "a damaged entry leaves the track as it was";
}

} // namespace
