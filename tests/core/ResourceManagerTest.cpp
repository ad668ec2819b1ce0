/*
 * Checks how a resource manager attaches archives, searches them for files, takes files back and
 * lets go of everything. The fixture writes three small archives to a temporary folder and creates
 * the manager without attaching any, so each test decides the attach order, and with it which
 * archive answers first. Pointers from OpenFile are later given to CloseFile, which has to work
 * out the owner from the address alone.
 */
#include "core/ResourceManager.h"

#include "tests/support/FatalCatcher.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CTestResourceManager : public CResourceManager {
public:
    CBaseObject* CreateInstant(ETypeID) override { return nullptr; }
    const char* GetClassName() const override { return "CTestResourceManager"; }
    EClassId GetClassId() const override { return static_cast<EClassId>(0); }
    const char* GetResourceName() const override { return "tests"; }
};

// Turns a failed open into "<null>", so a test reports a mismatch instead of building a string
// from a null pointer.
std::string Text(const std::byte* data, uint32_t size) {
    return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string("<null>");
}

// Three archives: "shared.txt" lies in the second and the third.
class ResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        first = Write("first.res", {{"only1.txt", "one"}});
        second = Write("second.res", {{"shared.txt", "from second"}, {"only2.txt", "two"}});
        third = Write("third.res", {{"shared.txt", "from third"}, {"only3.txt", "three"}});
        manager.Create();
    }

    std::string Write(const char* name, std::initializer_list<std::pair<const char*, const char*>> entries) {
        CResourceArchiveWriter writer;
        for (const auto& [entry, text] : entries)
            writer.Add(entry, text);
        return dir.WriteFile(name, writer.Build()).string();
    }

    // Declared before manager, so the manager is destroyed first, while the folder object still
    // exists.
    CTempDir dir;
    std::string first, second, third;
    CTestResourceManager manager;
};

} // namespace

TEST_F(ResourceManagerTest, FirstAttachedArchiveWins) {
    EXPECT_EQ(manager.AttachResource(first), 1);
    EXPECT_EQ(manager.AttachResource(second), 1);
    EXPECT_EQ(manager.AttachResource(third), 1);
    uint32_t size = 0;
    const std::byte* shared = manager.OpenFile("SHARED.TXT", &size);
    EXPECT_EQ(Text(shared, size), "from second");
    // The first two archives lack this name, so the search has to go on to the third.
    const std::byte* three = manager.OpenFile("only3.txt", &size);
    EXPECT_EQ(Text(three, size), "three");
    EXPECT_EQ(manager.OpenFile("nowhere.txt", &size), nullptr);
    EXPECT_TRUE(manager.HasFile("only1.TXT"));
    EXPECT_FALSE(manager.HasFile("nowhere.txt"));
}

TEST_F(ResourceManagerTest, SameNameAttachesOnceOtherCaseAgain) {
    manager.AttachResource(first);
    manager.AttachResource(first);
    EXPECT_EQ(manager.GetResourceCount(), 1u);
    std::string upper = first;
    // "first.res" is nine characters long, so just the file name at the end of the path changes.
    upper.replace(upper.size() - 9, 9, "FIRST.RES"); // same file, other letter case
    // The path still has to open, but attached names are compared with case, so it counts as a
    // second archive.
    manager.AttachResource(upper);
    EXPECT_EQ(manager.GetResourceCount(), 2u);
}

TEST_F(ResourceManagerTest, DetachTakesTheFirstOfThatNameOnly) {
    manager.AttachResource(first);
    manager.AttachResource(second);
    EXPECT_EQ(manager.DetachResource(third), 0);
    EXPECT_EQ(manager.GetResourceCount(), 2u);
    EXPECT_EQ(manager.DetachResource(first), 1);
    EXPECT_FALSE(manager.HasFile("only1.txt"));
    EXPECT_TRUE(manager.HasFile("only2.txt"));
    // Only the second archive is still attached here.
    EXPECT_EQ(manager.DetachAllResources(), 1);
    EXPECT_EQ(manager.GetResourceCount(), 0u);
    EXPECT_EQ(manager.OpenFile("only2.txt"), nullptr);
}

TEST_F(ResourceManagerTest, CloseFileFindsTheArchiveThatHandedItOut) {
    manager.AttachResource(first);
    manager.AttachResource(second);
    const std::byte* two = manager.OpenFile("only2.txt");
    ASSERT_NE(two, nullptr);
    // The first archive does not own this pointer, so the manager must go on to the second.
    EXPECT_TRUE(manager.CloseFile(two));
    EXPECT_FALSE(manager.CloseFile(two)); // already released
    const std::byte stranger[4] = {};
    EXPECT_FALSE(manager.CloseFile(stranger));
}

TEST_F(ResourceManagerTest, FreeFilesAndDestroyDropEverything) {
    manager.AttachResource(first);
    const std::byte* one = manager.OpenFile("only1.txt");
    manager.FreeFiles();
    // FreeFiles has already dropped the record of this pointer, while the archive stays attached,
    // as the next open shows.
    EXPECT_FALSE(manager.CloseFile(one));
    EXPECT_NE(manager.OpenFile("only1.txt"), nullptr);
    manager.Destroy();
    EXPECT_EQ(manager.GetResourceCount(), 0u);
    EXPECT_FALSE(manager.HasFile("only1.txt"));
}

TEST_F(ResourceManagerTest, MissingArchiveIsFatal) {
    // This only forms a path; nothing is written there.
    const std::string missing = (dir / "gone.res").string();
    EXPECT_EQ(FatalTextOf([&] { manager.AttachResource(missing); }),
              "CMappedResource::OpenResource()\nUnable to open file \"" + missing + "\"\n");
}
