#include "client/UnitSkin.h"

#include "net/MemoryStream.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/DXDirect3DDevice.h"
#include "render/MmpFormat.h"
#include "render/TextureManager.h"
#include "server/UnitSnapshot.h"
#include "tests/client/UnitCompanionFixture.h"
#include "tests/support/MmpWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "tests/world/OwnedTestItem.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kEquipped = CUnitSnapshot::kEquippedKind;
constexpr int32_t kCreature = 51;

struct SLookRow {
    int32_t key;
    int32_t kind;
    // Armour at its own position, and a weapon of that class in slot 0 (-1: none).
    int32_t armourPosition;
    int32_t weaponClass;
    // Entered in the join snapshot.
    bool inSnapshot;
    std::string body;
    std::string equipment;
};

// The names a server gives an entering unit must be the ones its client
// composed at the zone load from the same snapshot: the wolf model of the
// companion fixture (prototype 0) with its skin and a helmet layer in
// "textures.res", the slot item database for the items.
class CUnitSkinNamesTest : public CUnitCompanionFixture {
protected:
    CUnitSkinNamesTest() { LoadSlotItemDatabase(); }
    ~CUnitSkinNamesTest() override {
        textures.reset();
        device.Reset();
        for (CUnit& held : units)
            held.DropLinks();
    }

    CUnit& MakeUnit(const SLookRow& row) {
        CUnit& made = units.emplace_back();
        made.refCount = 1;
        made.kind = row.kind;
        made.key = row.key;
        made.savedValue = 0;
        made.weaponSlot = 0;
        if (row.armourPosition >= 0) {
            COwnedTestItem& item = items.emplace_back(0);
            item.SetArmorPosition(row.armourPosition);
            EXPECT_EQ(made.EquipArmor(&item), nullptr);
        }
        if (row.weaponClass >= 0) {
            COwnedTestItem& item = items.emplace_back(0, EClassId::ItemWeapon);
            item.SetRecordSubtype(row.weaponClass);
            made.AddWeapon(&item);
        }
        return made;
    }

    // The texture manager over the skin and the layers named, on the recording device.
    void OpenTextures(const std::vector<std::pair<std::string, uint32_t>>& layers) {
        CResourceArchiveWriter archive;
        for (const auto& [name, side] : layers) {
            SMmpFile layer = SMmpFile::ForTag(mmp::kTag8888, side, side, 1);
            layer.pixels = mmp_pixels::Pixels32(std::vector<uint32_t>(size_t{side} * side, 0xFF806040u));
            archive.Add(name + ".mmp", layer.Build());
        }
        dir.WriteFile("res/textures.res", archive.Build());
        CResourceArchiveWriter empty;
        dir.WriteFile("res/redress.res", empty.Build());
        dir.WriteFile("res/menus.res", empty.Build());
        std::filesystem::create_directories(dir.Path() / "textures");
        device.Assign(new CDXDirect3DDevice(&window, nullptr, false, 640, 480, 32, 0, 1, 16, 0));
        textures.emplace(dir.Path().string() + "/", dir.Path().string() + "/res/");
        textures->Create();
        textures->SetDevice(device.Get());
    }

    std::deque<COwnedTestItem> items;
    std::deque<CUnit> units;
    CTempDir dir;
    platform::CScopedRecordingBackend backend;
    platform::CWindow window;
    CDXPtr<CDXDirect3DDevice> device;
    std::optional<CTextureManager> textures;
};

TEST_F(CUnitSkinNamesTest, AnEnteringUnitNamesTheTexturesItsClientComposedAtTheZoneLoad) {
    const SLookRow rows[] = {
        // Alone with its look: its own key names its body; no head or weapon, no equipment texture.
        {11, kEquipped, 1, -1, true, "mo11p", "none"},
        // Two with one look share the prototype's names.
        {21, kEquipped, 0, 1, true, "prot0p", "prot0s"},
        {22, kEquipped, 0, 1, true, "prot0p", "prot0s"},
        // A creature wears nothing: its model's own texture stays.
        {31, kCreature, -1, -1, true, "none", "none"},
        // A look the snapshot never held was composed by no client.
        {41, kEquipped, 2, -1, false, "none", "none"},
    };
    CUnitSnapshot snapshot;
    std::vector<CUnit*> made;
    for (const SLookRow& row : rows) {
        made.push_back(&MakeUnit(row));
        if (row.inSnapshot)
            snapshot.AddUnit(*made.back());
    }
    const std::string prefix = "units\\wolf\\";
    OpenTextures(
        {{prefix + "skin_00", 256}, {prefix + unitskin::ArmourLayerName(made[1]->GetArmor(0)->GetRecordWord()), 128}});

    CMemoryStream packet;
    snapshot.Write(packet);
    packet.Seek(0);
    std::vector<SUnitSnapshotEntry> entries;
    std::vector<SUnitLook> looks;
    std::string error;
    ASSERT_TRUE(CUnitSnapshot::Read(packet, entries, looks, &error)) << error;
    const std::vector<std::string> composed = unitskin::ComposeUnitSkins(*textures, entries, looks);

    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto [body, equipment] = snapshot.ComposedNamesOf(*made[i]);
        EXPECT_EQ(body, rows[i].body) << rows[i].key;
        EXPECT_EQ(equipment, rows[i].equipment) << rows[i].key;
        for (const std::string& name : {body, equipment}) {
            if (name == CUnitSnapshot::kNoTexture)
                continue;
            EXPECT_NE(std::find(composed.begin(), composed.end(), name), composed.end()) << name;
            EXPECT_NE(textures->FindTexture(name), nullptr) << name;
            EXPECT_TRUE(std::filesystem::exists(dir.Path() / "textures" / (name + ".mmp"))) << name;
        }
    }
    // The alone unit's body is its skin under its armour.
    std::vector<std::byte> extra;
    ASSERT_TRUE(textures->ReadExtraBlock("mo11p", extra));
    std::array<int32_t, 7> worn;
    worn.fill(-1);
    worn[1] = made[0]->GetArmor(1)->GetRecordWord();
    EXPECT_EQ(extra, unitskin::BuildBodyComposition(0, worn).bytes);
}

TEST(UnitSkinNames, TheTextureIdNamesALookOneUnitHasElseThePrototypeDoes) {
    struct SRow {
        int32_t textureId;
        int32_t prototype;
        char suffix;
        const char* name;
    };
    const SRow rows[] = {{77, 3, 'p', "mo77p"}, {-1, 3, 'p', "prot3p"}, {0, 5, 's', "mo0s"}, {-1, 0, 's', "prot0s"}};
    for (const SRow& row : rows) {
        EXPECT_EQ(CUnitSnapshot::ComposedName(row.textureId, row.prototype, row.suffix), row.name);
        EXPECT_EQ(unitskin::ComposedName(row.textureId, row.prototype, row.suffix), row.name);
    }
}

} // namespace
