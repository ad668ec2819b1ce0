/*
 * Checks how CMaterialManager turns the .mat entries of materials.res into material records by id.
 * The fixture packs encoded files into an archive in a temporary directory, then makes and creates
 * a manager over that directory. The tests ask for records by id and compare them with what they
 * encoded, or with the fallback for that id. The last test calls ReadMaterialFile directly,
 * without an archive.
 */
#include "render/MaterialManager.h"

#include "core/FormatError.h"
#include "tests/support/MaterialWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

SMaterialRecord Metal() {
    SMaterialRecord record;
    record.diffuse = {0.5f, 0.6f, 0.7f, 1.0f};
    record.ambient = {0.1f, 0.2f, 0.3f, 0.4f};
    record.specular = {0.9f, 0.9f, 0.8f, 0.0f};
    record.emissive = {0.01f, 0.02f, 0.03f, 0.04f};
    record.power = 40.0f;
    return record;
}

SMaterialRecord Wood() {
    // Differs from Metal() in diffuse and power alone, so a mix-up of the two files shows in those
    // fields.
    SMaterialRecord record = Metal();
    record.diffuse = {0.4f, 0.3f, 0.1f, 1.0f};
    record.power = 2.0f;
    return record;
}

// A manager over a materials.res holding the given files (none: no archive).
class MaterialTable : public ::testing::Test {
protected:
    void Build(const std::vector<std::pair<std::string, std::vector<std::byte>>>& files, bool withArchive = true) {
        if (withArchive) {
            CResourceArchiveWriter writer;
            for (const auto& [name, data] : files)
                writer.Add(name, data);
            dir.WriteFile("materials.res", writer.Build());
        }
        manager.emplace(dir.Path().string() + "/");
        // A failed ASSERT leaves Build, not the test that called it, so the test body still runs
        // on.
        ASSERT_EQ(manager->Create(), 1);
    }
    // Declared before the manager, so the manager is destroyed first, while the directory object
    // still exists.
    CTempDir dir;
    std::optional<CMaterialManager> manager;
};

TEST_F(MaterialTable, ReadsEachIdsFileAndSharesMetal) {
    Build({{"metal.mat", WriteMaterialFile(Metal(), "shiny things")}, {"wood.mat", WriteMaterialFile(Wood(), "")}});
    EXPECT_EQ(manager->GetMaterial(19), Metal());
    EXPECT_EQ(manager->GetMaterial(25), Metal());
    EXPECT_EQ(manager->GetMaterial(18), Wood());
    EXPECT_EQ(manager->GetMaterial(17), CMaterialManager::DefaultMaterial());
}

TEST_F(MaterialTable, UnknownIdsAreAllZero) {
    Build({{"metal.mat", WriteMaterialFile(Metal())}});
    // These ids yield zeros, unlike id 17, which yields DefaultMaterial() when its file is absent.
    for (int32_t id : {24, 0, -5, 1000})
        EXPECT_EQ(manager->GetMaterial(id), SMaterialRecord{}) << id;
}

TEST_F(MaterialTable, MagicIsAlwaysFullyLit) {
    Build({});
    const SMaterialRecord magic = manager->GetMaterial(23);
    EXPECT_EQ(magic.diffuse, (std::array<float, 4>{0.3f, 0.3f, 0.3f, 1.0f}));
    EXPECT_EQ(magic.emissive, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 0.0f}));

    CTempDir other;
    CResourceArchiveWriter writer;
    writer.Add("magic.mat", WriteMaterialFile(Metal()));
    other.WriteFile("materials.res", writer.Build());
    CMaterialManager withFile(other.Path().string() + "/");
    ASSERT_EQ(withFile.Create(), 1);
    SMaterialRecord expected = Metal();
    // The forced light replaces red, green and blue of the emissive colour; the fourth value, 0.04
    // from the file, stays.
    expected.emissive = {1.0f, 1.0f, 1.0f, 0.04f};
    EXPECT_EQ(withFile.GetMaterial(23), expected);
}

TEST_F(MaterialTable, DamagedOrMissingFilesGiveTheDefault) {
    auto cut = WriteMaterialFile(Metal());
    cut.pop_back();
    auto longText = WriteMaterialFile(Metal());
    // Three kinds of damage follow: a missing last byte, a changed first byte and an empty entry.
    // Id 17 has no entry at all.
    longText[0] = std::byte{0xFF};
    Build({{"metal.mat", cut}, {"wood.mat", longText}, {"skin.mat", {}}});
    for (int32_t id : {17, 18, 19, 21, 25})
        EXPECT_EQ(manager->GetMaterial(id), CMaterialManager::DefaultMaterial()) << id;
}

TEST_F(MaterialTable, WithoutTheArchiveEveryIdIsTheDefault) {
    // Build still expects Create() to return 1, so a missing archive is no failure.
    Build({}, false);
    EXPECT_EQ(manager->GetResourceCount(), 0u);
    EXPECT_EQ(manager->GetMaterial(20), CMaterialManager::DefaultMaterial());
}

TEST_F(MaterialTable, MakesAndFillsMaterialObjects) {
    Build({{"metal.mat", WriteMaterialFile(Metal())}});
    CMaterial* made = manager->CreateMaterial(19);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetKind(), 19);
    EXPECT_NE(made->flags & CMaterialManager::kLoadedFlag, 0u);
    EXPECT_EQ(made->material, Metal());
    EXPECT_EQ(made->GetName(), "none");

    CMaterial loose;
    loose.Create();
    EXPECT_EQ(loose.material.diffuse[3], 1.0f);
    EXPECT_EQ(manager->FillMaterial(&loose, 25), 1);
    EXPECT_EQ(loose.material, Metal());
    EXPECT_EQ(manager->FillMaterial(nullptr, 19), 0);
    // An id without a material still counts as filled: the result is 1 and the old Metal values
    // are overwritten with zeros.
    EXPECT_EQ(manager->FillMaterial(&loose, 24), 1);
    EXPECT_EQ(loose.material, SMaterialRecord{});
}

TEST(MaterialFile, ReadsTheRecordAfterItsTextAndRefusesShortFiles) {
    const auto file = WriteMaterialFile(Wood(), "some words");
    EXPECT_EQ(ReadMaterialFile(file, "wood.mat"), Wood());
    for (size_t keep : {size_t{0}, size_t{1}, size_t{5}, file.size() - 1}) {
        const std::vector<std::byte> cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(keep));
        try {
            ReadMaterialFile(cut, "wood.mat");
            ADD_FAILURE() << keep << " bytes accepted";
        } catch (const CFormatError& fault) {
            // The name passed in serves for the error text, so a damaged entry can be identified.
            EXPECT_NE(std::string(fault.what()).find("wood.mat"), std::string::npos) << fault.what();
        }
    }
}

} // namespace
