/*
 * Checks how a unit's client companion turns what the unit wears, carries and suffers into figure
 * names, wound levels, mouth bands, composed textures and weapon figures. Some tests call static
 * functions with plain values; others drive a companion and read back the unit, its textures or
 * its figures. Armour and weapons arrive as keys whose high word is a row of the global item
 * database, so the table has to be loaded before a key is used. The texture tests write into a
 * temporary folder on a recording device, and the weapon tests add a small world that serves
 * figures.
 */
#include "client/UnitClientSpecific.h"

#include "app/GameSettings.h"
#include "client/Object3DClientSpecific.h"
#include "client/WorldClient.h"
#include "client/UnitSkin.h"
#include "core/BaseManager.h"
#include "items/ItemDatabase.h"
#include "models/Figure.h"
#include "models/FigureManager.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/DXDirect3DDevice.h"
#include "render/MmpFormat.h"
#include "render/TextureManager.h"
#include "server/UnitSnapshot.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"
#include "world/World.h"
#include "tests/support/MmpWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "tests/client/UnitCompanionFixture.h"
#include "tests/support/ItemDatabaseWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// Armour rows: 0 a helmet (figure 3), 1 a mail shirt (figure 1), 2 leggings
// that hide wounds (figure 2), 3 a cloak of slot 4 (layers only).
void LoadArmourTable() {
    // Rows are numbered in the order they are added, and the keys in the tests count on that
    // order. The second argument of AddArmor is the armour slot, which need not equal the row: the
    // cloak is row 3 but slot 4.
    CItemDatabaseWriter writer;
    writer.AddMaterial("iron", "metal", 1.0f, 1.0f);
    writer.AddArmor("helmet", 0, "metal", 1.0f).textureVariant = 3;
    writer.AddArmor("mail", 1, "metal", 1.0f).textureVariant = 1;
    // The reference is used up before the next row is added, so it does not matter whether the
    // writer moves its rows.
    SArmorPrototype& leggings = writer.AddArmor("leggings", 2, "metal", 1.0f);
    leggings.textureVariant = 2;
    // The mark that makes these leggings hide wounds; the mail shirt leaves it unset, and the
    // wound test below relies on the difference.
    leggings.figureFlag = 1;
    writer.AddArmor("cloak", 4, "metal", 1.0f);
    GetItemDatabase().LoadFromBytes(writer.Build());
}

// The row goes in the high word and material 0, the iron, in the low word: Key(3) is 0x00030000.
// An empty position is -1, not 0, because 0 is a valid key for row 0.
constexpr int32_t Key(int32_t row) {
    return row << 16;
}

TEST(UnitAppearanceParts, AHelmetOnAHairlessUnitSwapsOnlyTheHead) {
    LoadArmourTable();
    std::array<int32_t, 7> worn;
    worn.fill(-1);
    worn[0] = Key(0);
    std::vector<std::string> armour;
    std::vector<std::string> body;
    // The -1 stands for no hair, so the head itself is the part to swap. The helmet's variant 3
    // gives the two-digit ending of "hd.armor03".
    CUnitClientSpecific::CollectArmourPartNames(worn, -1, armour, body);
    EXPECT_EQ(armour, (std::vector<std::string>{"hd.armor03"}));
    EXPECT_EQ(body.front(), "hd");
    EXPECT_EQ(body.size(), 15u);

    // With hair 7 the hair part gets an armoured form too, and it comes before the head. The same
    // vectors are passed again, and the exact comparison shows that the names of the first call
    // are gone.
    CUnitClientSpecific::CollectArmourPartNames(worn, 7, armour, body);
    EXPECT_EQ(armour, (std::vector<std::string>{"hr.07.armor03", "hd.armor03"}));
    EXPECT_EQ(body.front(), "hr.07");

    // A piece of slot 4 only adds a skin layer: no figure changes.
    worn.fill(-1);
    worn[4] = Key(3);
    CUnitClientSpecific::CollectArmourPartNames(worn, -1, armour, body);
    EXPECT_TRUE(armour.empty());
}

TEST(UnitAppearanceWounds, LevelsFollowTheHealthShare) {
    struct SRow {
        int32_t health;
        int32_t maximum;
        int32_t level;
    };
    // The rows sit around the steps: 75 of 100 is still unhurt while 74 is level 1, and 50 is
    // level 1 while 33 is level 2. A maximum of zero or less gives level 0 whatever the health, so
    // no share is taken of it.
    const SRow rows[] = {
        {100, 100, 0}, {1, 100, 3},  {0, 100, 3}, {33, 100, 2}, {50, 100, 1},
        {75, 100, 0},  {74, 100, 1}, {0, 0, 0},   {5, -4, 0},   {1, 1, 0},
    };
    for (const SRow& row : rows)
        EXPECT_EQ(CUnitClientSpecific::WoundLevel(row.health, row.maximum), row.level)
            << row.health << "/" << row.maximum;
}

class CUnitAppearanceTest : public CUnitCompanionFixture {
protected:
    // Runs after the base fixture's constructor, so the armour table is in place before a test
    // body uses a key.
    CUnitAppearanceTest() { LoadArmourTable(); }

    // Writes one body part straight into the packed stats the companion reads. The part's record
    // starts at the offset of the parts plus part times the record size, with the health at byte
    // 24 and the maximum at byte 26. The bytes are copied because the buffer is plain bytes with
    // no promise of alignment.
    void SetPart(int32_t part, int16_t health, int16_t maximum) {
        uint8_t* at = unit.stats.bytes.data() + CUnitStatsPacked::kBodyPartOffset +
                      static_cast<size_t>(part) * CUnitStatsPacked::kBodyPartSize;
        std::memcpy(at + 24, &health, 2);
        std::memcpy(at + 26, &maximum, 2);
    }
};

TEST_F(CUnitAppearanceTest, AHerosWoundHidingLegArmourHidesLegWoundsEvenAtLevelThree) {
    // Makes the unit a hero for the wound rules; the creature test below keeps the kind the
    // fixture gave it.
    unit.kind = 50;
    for (int32_t part = 0; part < 6; ++part)
        SetPart(part, 1, 100);
    EXPECT_EQ(half.GetWoundLevels(), (std::array<int32_t, 6>{3, 3, 3, 3, 3, 3}));
    // The leggings clear parts 4 and 5, the legs, even from level 3; the other four parts keep
    // theirs.
    half.AddArmour(Key(2));
    EXPECT_EQ(half.GetWoundLevels(), (std::array<int32_t, 6>{3, 3, 3, 3, 0, 0}));
    // Mail lets wounds show.
    half.AddArmour(Key(1));
    EXPECT_EQ(half.GetWoundLevels(), (std::array<int32_t, 6>{3, 3, 3, 3, 0, 0}));
}

TEST_F(CUnitAppearanceTest, ACreaturesHandsAndLegsShareTheWorseLevel) {
    SetPart(2, 100, 100);
    SetPart(3, 20, 100);
    SetPart(4, 60, 100);
    SetPart(5, 100, 100);
    // The hands, parts 2 and 3, both take level 2 from the one at 20 of 100, and the legs, parts 4
    // and 5, both take level 1 from the one at 60 of 100. The head and body are not set by this
    // test.
    EXPECT_EQ(half.GetWoundLevels(), (std::array<int32_t, 6>{0, 0, 2, 2, 1, 1}));
}

TEST_F(CUnitAppearanceTest, ArmourSlotsAnswerTheLayerQueries) {
    EXPECT_FALSE(half.HasLayer1Armor());
    EXPECT_FALSE(half.HasLayer2Armor());
    // The answer is 1 when the piece is taken and 0 when it is refused. The cloak of slot 4 counts
    // for the first layer query, the helmet of slot 0 for the second.
    EXPECT_EQ(half.AddArmour(Key(3)), 1);
    EXPECT_TRUE(half.HasLayer1Armor());
    EXPECT_FALSE(half.HasLayer2Armor());
    EXPECT_EQ(half.AddArmour(Key(0)), 1);
    EXPECT_TRUE(half.HasLayer2Armor());
    // Keys without a record or a material, and unknown records, are refused.
    EXPECT_EQ(half.AddArmour(-1), 0);
    // The high word 0xFFFF names no record although the low word is a good material; the next line
    // has it the other way round, row 0 with no material. Row 40 lies past the four rows of the
    // table.
    EXPECT_EQ(half.AddArmour(static_cast<int32_t>(0xFFFF0000u)), 0);
    EXPECT_EQ(half.AddArmour(Key(0) | 0xFFFF), 0);
    EXPECT_EQ(half.AddArmour(Key(40)), 0);
    half.RemoveArmour(Key(0));
    EXPECT_FALSE(half.HasLayer2Armor());
    const int32_t none[7] = {-1, -1, -1, -1, -1, -1, -1};
    // The whole set is replaced, so seven empty positions take off the cloak that was still worn.
    half.SetArmour(none, 7);
    EXPECT_FALSE(half.HasLayer1Armor());
}

// ---- Mouth ----

TEST(UnitAppearanceMouth, TheBandsAreTheTwoLowestOfTheMouthTexture) {
    // Left edge, distance from the bottom, width and height, in texels of a 256-texel skin. The
    // vertical place is counted upwards, while the results count from the top.
    const std::array<int32_t, 4> rect = {100, 40, 60, 16};
    const auto open = CUnitClientSpecific::PlaceMouthBand(256, 256, 64, 64, rect, true);
    // The open mouth is the second band from the bottom of the mouth texture: 64 - 2 x 16 = 32.
    // The closed one is the lowest: 64 - 16 = 48. Both land on the same place of the skin, at 256
    // - 40 - 16 = 200.
    EXPECT_EQ(open.sourceY, 32);
    EXPECT_EQ(open.height, 16);
    EXPECT_EQ(open.width, 60);
    EXPECT_EQ(open.destX, 100);
    EXPECT_EQ(open.destY, 200);
    const auto closed = CUnitClientSpecific::PlaceMouthBand(256, 256, 64, 64, rect, false);
    EXPECT_EQ(closed.sourceY, 48);
    EXPECT_EQ(closed.destY, 200);
    // A skin of half the width takes half of everything.
    const auto small = CUnitClientSpecific::PlaceMouthBand(128, 128, 32, 32, rect, false);
    // The skin is 128 wide, so the rectangle becomes 50, 20, 30, 8. The source row is then 32 - 8
    // = 24 and the target row 128 - 20 - 8 = 100.
    EXPECT_EQ(small.sourceY, 24);
    EXPECT_EQ(small.height, 8);
    EXPECT_EQ(small.width, 30);
    EXPECT_EQ(small.destX, 50);
    EXPECT_EQ(small.destY, 100);
}

TEST(UnitAppearanceMouth, TheBandIsClippedToTheSkinAndTheMouthTexture) {
    struct SRow {
        const char* name;
        uint32_t skin;
        uint32_t mouthWidth;
        uint32_t mouthHeight;
        std::array<int32_t, 4> rect;
        int32_t width;
        int32_t height;
    };
    // The clipped sizes follow from the edges: from 230 the skin has 256 - 230 = 26 columns left,
    // and from 250 upwards it has 6 rows left. A mouth texture 20 wide or 12 high limits the band
    // to that size. A left edge of 300 lies off the skin, and then both sizes are 0.
    const SRow rows[] = {
        {"past_the_skin_right", 256, 64, 64, {230, 40, 60, 16}, 26, 16},
        {"narrow_mouth_texture", 256, 20, 64, {100, 40, 60, 16}, 20, 16},
        {"short_mouth_texture", 256, 64, 12, {100, 40, 60, 16}, 60, 12},
        {"past_the_skin_top", 256, 64, 64, {100, 250, 60, 16}, 60, 6},
        {"wholly_outside", 256, 64, 64, {300, 40, 60, 16}, 0, 0},
    };
    for (const SRow& row : rows) {
        const auto blit =
            CUnitClientSpecific::PlaceMouthBand(row.skin, row.skin, row.mouthWidth, row.mouthHeight, row.rect, false);
        EXPECT_EQ(blit.width, row.width) << row.name;
        EXPECT_EQ(blit.height, row.height) << row.name;
        // An empty band copies nothing, so its offsets are not held to the texture bounds.
        if (blit.width > 0) {
            EXPECT_GE(blit.sourceY, 0) << row.name;
            EXPECT_LE(blit.sourceY + blit.height, static_cast<int32_t>(row.mouthHeight)) << row.name;
            EXPECT_LE(blit.sourceX + blit.width, static_cast<int32_t>(row.mouthWidth)) << row.name;
            EXPECT_GE(blit.destY, 0) << row.name;
            EXPECT_LE(blit.destX + blit.width, static_cast<int32_t>(row.skin)) << row.name;
            EXPECT_LE(blit.destY + blit.height, static_cast<int32_t>(row.skin)) << row.name;
        }
    }
}

TEST_F(CUnitAppearanceTest, ASpeakingMouthChangesEveryTwoToNineTicks) {
    half.SetMouthMoving(true);
    std::vector<int32_t> gaps;
    int32_t since = 0;
    // The count runs down between restarts, so a restart shows as a value above the one before.
    int32_t previous = half.GetMouthTicks();
    for (int tick = 0; tick < 300; ++tick) {
        Tick();
        ++since;
        // A restart: the count went up instead of down.
        if (half.GetMouthTicks() > previous) {
            gaps.push_back(since);
            since = 0;
        }
        previous = half.GetMouthTicks();
    }
    // With gaps of at most 9 ticks, 300 ticks hold at least 33 restarts, so more than 30 is sure
    // to be met by a working mouth.
    ASSERT_GT(gaps.size(), 30u);
    // Gap 0 is left out: it runs from the moment the mouth was set moving, not from a restart.
    for (size_t i = 1; i < gaps.size(); ++i) {
        EXPECT_GE(gaps[i], 2) << i;
        EXPECT_LE(gaps[i], 9) << i;
    }
    half.SetMouthMoving(false);
    EXPECT_FALSE(half.IsMouthMoving());
}

// ---- Skins composed at zone load ----

// A texture manager over a "textures.res" holding the wolf's 256-texel skin
// and the cloak's layer, on the recording device.
class CUnitSkinTest : public CUnitCompanionFixture {
protected:
    CUnitSkinTest() {
        LoadArmourTable();
        CResourceArchiveWriter archive;
        // The two layers a wolf with only the cloak needs: its skin, and the cloak's picture in
        // iron with variant 0, since the cloak's row sets no variant.
        for (const char* name : {"units\\wolf\\skin_00.mmp", "units\\wolf\\pt_00.iron.0.mmp"}) {
            SMmpFile layer = SMmpFile::ForTag(mmp::kTag8888, 256, 256, 1);
            layer.pixels = mmp_pixels::Pixels32(std::vector<uint32_t>(256 * 256, 0xFF804020u));
            archive.Add(name, layer.Build());
        }
        dir.WriteFile("res/textures.res", archive.Build());
        CResourceArchiveWriter empty;
        dir.WriteFile("res/redress.res", empty.Build());
        dir.WriteFile("res/menus.res", empty.Build());
        // Composed skins are written here, which is where the tests look for them.
        std::filesystem::create_directories(dir.Path() / "textures");
        // The recording back end is a member and so already stands when this body runs; the device
        // is made on it.
        device.Assign(new CDXDirect3DDevice(&window, nullptr, false, 640, 480, 32, 0, 1, 16, 0));
        textures.emplace(dir.Path().string() + "/", dir.Path().string() + "/res/");
        textures->Create();
        textures->SetDevice(device.Get());
    }
    // The manager was handed the bare device pointer, so it goes while the device is still alive.
    // The device in turn goes before the window and the back end, which are destroyed as members.
    ~CUnitSkinTest() override {
        textures.reset();
        device.Reset();
    }

    // A look of prototype 0 with empty hands. The key decides the name of the composed skin: -1
    // shares the one named after the prototype, any other key used here gets a skin of its own.
    static SUnitLook Look(std::vector<int32_t> armour, int32_t key) {
        SUnitLook look;
        look.prototype = 0;
        look.armorWords = std::move(armour);
        look.weaponWords = {-1, -1, -1, -1};
        look.weaponSlot = 0;
        look.key = key;
        return look;
    }

    CTempDir dir;
    platform::CScopedRecordingBackend backend;
    platform::CWindow window;
    CDXPtr<CDXDirect3DDevice> device;
    std::optional<CTextureManager> textures;
};

TEST_F(CUnitSkinTest, EquippedUnitsGetTheirBodyComposedUnderPredictableNames) {
    SUnitSnapshotEntry shared;
    shared.look = Look({-1, -1, -1, -1, Key(3), -1, -1}, -1);
    SUnitSnapshotEntry alone;
    alone.look = Look({-1, -1, -1, -1, Key(3), -1, -1}, 77);
    SUnitSnapshotEntry bare;
    bare.look = Look({-1, -1, -1, -1, -1, -1, -1}, 78);
    // The key -1 gives "prot0p" and the key 77 gives "mo77p". The unit with key 78 wears nothing,
    // so no skin is composed for it and its name is missing from the list.
    const std::vector<std::string> names = unitskin::ComposeUnitSkins(*textures, {shared, alone, bare}, {});
    EXPECT_EQ(names, (std::vector<std::string>{"prot0p", "mo77p"}));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "textures/prot0p.mmp"));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "textures/mo77p.mmp"));
    EXPECT_NE(textures->FindTexture("prot0p"), nullptr);

    // The identity block: the prototype record, then the cloak at position 4.
    std::vector<std::byte> extra;
    // The block is read back from the written texture and must match the bytes built from the same
    // prototype and armour, so a file tells which look it holds.
    ASSERT_TRUE(textures->ReadExtraBlock("prot0p", extra));
    EXPECT_EQ(extra, unitskin::BuildBodyComposition(0, {-1, -1, -1, -1, Key(3), -1, -1}).bytes);
    EXPECT_EQ(extra.size(), 24u);
}

TEST_F(CUnitSkinTest, TheBodyListsSkinLowerArmourThenBodyAndLegsByTableOrder) {
    // The leggings stand before the mail in the words, yet their layer comes after it: the order
    // follows the kind of piece, not its position. The endings 1 and 2 are the variants of the
    // mail and the leggings. The helmet adds no layer at all.
    const STextureComposition body = unitskin::BuildBodyComposition(0, {Key(0), Key(2), Key(1), -1, Key(3), -1, -1});
    // Each piece by its texture name: position, picture number, material word, variant.
    EXPECT_EQ(body.layerNames, (std::vector<std::string>{"units\\wolf\\skin_00", "units\\wolf\\pt_00.iron.0",
                                                         "units\\wolf\\pl_00.iron.1", "units\\wolf\\lg_00.iron.2"}));
    EXPECT_EQ(body.size, 256u);
    // A prototype out of the table falls back to the first skin and no prefix.
    EXPECT_EQ(unitskin::BuildBodyComposition(9, {-1, -1, -1, -1, -1, -1, -1}).layerNames,
              (std::vector<std::string>{"skin_00"}));
}

// ---- A hero's composed textures on its companion ----

// A hero of a client world of its own, wearing the wolf's look, with both
// texture slots of its 3D companion made; the world's texture manager reads
// a layer archive and composes under a temporary work folder, on the
// recording device.
class CHeroSkinRefreshTest : public ::testing::Test {
protected:
    static constexpr int32_t kHeroKey = 31;
    // Rows of the tables: the cloak (armour, position 4), the sword and the bow.
    static constexpr int32_t kCloak = 0 << 16;
    // The same number as the cloak: armour and weapons have separate tables, so the call that
    // takes a key decides which table it means.
    static constexpr int32_t kSword = 0 << 16;
    static constexpr int32_t kBow = 1 << 16;

    void SetUp() override {
        CUnitDatabase& units = GetUnitDatabase();
        units.Clear();
        SUnitModel model;
        model.name = "wolf";
        model.texturePrefix = "units\\wolf\\";
        units.models.push_back(model);
        SUnitPrototype prototype;
        prototype.name = "wolf";
        prototype.modelName = "wolf";
        prototype.headNumber = -1;
        units.prototypes.push_back(prototype);
        // The rows were pushed straight into the vectors, so the database has to index them before
        // it is used.
        units.Reindex();
        CItemDatabaseWriter items;
        items.AddMaterial("iron", "metal", 1.0f, 1.0f);
        items.AddArmor("cloak", 4, "metal", 1.0f);
        items.AddWeapon("sword", 0, "metal", 1.0f, 1.0f, 0).pictureNumber = 7;
        items.AddWeapon("bow", 5, "metal", 1.0f, 1.0f, 0).pictureNumber = 2;
        GetItemDatabase().LoadFromBytes(items.Build());

        // Every layer in a colour of its own, at the size of its texture.
        CResourceArchiveWriter layers;
        // The layers differ in colour so that one texel is enough to tell two looks apart.
        uint32_t colour = 0xFF102030u;
        // Takes the layer names from the composition itself, so the archive holds what the
        // companion will ask for when it composes the same look.
        auto addLayers = [&](const STextureComposition& description) {
            for (const std::string& name : description.layerNames) {
                SMmpFile layer = SMmpFile::ForTag(mmp::kTag8888, description.size, description.size, 1);
                layer.pixels = mmp_pixels::Pixels32(std::vector<uint32_t>(description.size * description.size, colour));
                layers.Add(name + ".mmp", layer.Build());
                colour += 0x00302010u;
            }
        };
        // The body with the cloak also names the bare skin, so this one call serves both body
        // looks of the test. The two equipment calls cover the sword in slot 0 and the bow in slot
        // 1.
        addLayers(unitskin::BuildBodyComposition(0, {-1, -1, -1, -1, kCloak, -1, -1}));
        addLayers(unitskin::BuildEquipmentComposition(0, -1, kSword, 0));
        addLayers(unitskin::BuildEquipmentComposition(0, -1, kBow, 1));
        const auto layerArchive = dir.WriteFile("layers.res", layers.Build());
        std::filesystem::create_directories(dir.Path() / "textures");

        // Set before the world is created, so that its texture manager works under the temporary
        // folder and not in the real one.
        GetGameSettings().WorkPath = dir.Path().string() + "/";
        UseServerTestResources();
        world.Create();
        device.Assign(new CDXDirect3DDevice(&window, nullptr, false, 640, 480, 32, 0, 1, 16, 0));
        CTextureManager& textures = *world.GetTextures();
        textures.SetDevice(device.Get());
        ASSERT_TRUE(textures.AttachResource(layerArchive.string()));

        hero = ToUnit(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kHumanoidKind, kHeroKey));
        ASSERT_NE(hero, nullptr);
        hero->savedValue = 0;
        world.AddObject(hero);
        half = dynamic_cast<CUnitClientSpecific*>(hero->GetUnitSpecific());
        look = dynamic_cast<CObject3DClientSpecific*>(hero->GetSpecific3D());
        ASSERT_NE(half, nullptr);
        ASSERT_NE(look, nullptr);
        // Both texture slots are made before the first look is put on, so that the companion has
        // textures to load the composed files into.
        ASSERT_NE(look->FindOrAddTexture(unitskin::kBodyTextureKind), nullptr);
        ASSERT_NE(look->FindOrAddTexture(unitskin::kEquipmentTextureKind), nullptr);
        // The sword lies in slot 0 and the bow in slot 1, the two slots the equipment row below
        // switches between.
        const int32_t weapons[4] = {kSword, kBow, -1, -1};
        half->SetWeapons(weapons, 4);
    }
    void TearDown() override {
        // The world goes first because its texture manager was handed the device. The global
        // settings and unit database are put back afterwards, so that later tests do not see this
        // one's.
        world.Destroy();
        device.Reset();
        GetGameSettings() = savedSettings;
        GetUnitDatabase().Clear();
    }

    // Reads the raw first texel as 16 bits, for comparing looks and not for a colour value. It is
    // copied out before the unlock, after which the locked memory may no longer be used.
    static uint16_t FirstTexel(CTexture& texture) {
        platform::SLockedSurface locked;
        texture.LockSurface(locked);
        uint16_t texel = 0;
        std::memcpy(&texel, locked.bits, sizeof texel);
        texture.UnlockSurface();
        return texel;
    }

    // Copied when the fixture is constructed, before SetUp changes the work path.
    CGameSettings savedSettings = GetGameSettings();
    CTempDir dir;
    platform::CScopedRecordingBackend backend;
    platform::CWindow window;
    CDXPtr<CDXDirect3DDevice> device;
    CWorldClient world;
    CUnit* hero = nullptr;
    CUnitClientSpecific* half = nullptr;
    CObject3DClientSpecific* look = nullptr;
};

// The first look is composed under the prototype's name, the next under the
// hero's own; from then on every new look is written again under that same
// name, and the slot's texture must still be read again to show it.
TEST_F(CHeroSkinRefreshTest, ALookWrittenAgainUnderTheSameNameIsLoadedAgain) {
    struct SRow {
        const char* slot;
        bool primary;
        // Puts on look 0, 1 or 2 (looks 0 and 2 are the same).
        void (*wear)(CUnitClientSpecific& companion, int32_t look);
    };
    const SRow rows[] = {
        {"body", true,
         [](CUnitClientSpecific& companion, int32_t step) {
             const int32_t cloak[7] = {-1, -1, -1, -1, kCloak, -1, -1};
             const int32_t bare[7] = {-1, -1, -1, -1, -1, -1, -1};
             // Step 1 wears the cloak, steps 0 and 2 are bare. New armour needs the explicit
             // refresh that follows, while the equipment row below calls nothing but SelectWeapon.
             companion.SetArmour(step == 1 ? cloak : bare, 7);
             companion.RefreshTextures();
         }},
        {"equipment", false,
         [](CUnitClientSpecific& companion, int32_t step) { companion.SelectWeapon(step == 1 ? 1 : 0); }},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.slot);
        // One texture object is kept through the three steps, so a new name or new texels show on
        // the object the slot already had.
        CTexture* texture = (row.primary ? look->GetPrimarySlot() : look->GetSecondarySlot())->texture;
        const char suffix = row.primary ? 'p' : 's';
        // For the body the names are "prot0p" and then "mo31p", for the equipment "prot0s" and
        // then "mo31s".
        const std::string prototypeName = std::string("prot0") + suffix;
        const std::string ownName = "mo" + std::to_string(kHeroKey) + suffix;
        std::vector<uint16_t> texels;
        for (int32_t step = 0; step < 3; ++step) {
            row.wear(*half, step);
            EXPECT_EQ(texture->GetName(), step == 0 ? prototypeName : ownName) << step;
            ASSERT_TRUE(texture->IsLoaded()) << step;
            texels.push_back(FirstTexel(*texture));
        }
        EXPECT_NE(texels[1], texels[0]);
        // Steps 1 and 2 share a name, so a texture that skipped the second reading would still
        // show the texel of step 1.
        EXPECT_EQ(texels[2], texels[0]) << "the look of step 2 is the first one again";
    }
}

// ---- Weapons ----

// Weapon rows: 0 a sword (picture 7), 1 a bow (picture 2), both of iron.
constexpr int32_t kSwordKey = 0 << 16;
constexpr int32_t kBowKey = 1 << 16;

void LoadWeaponTable() {
    CItemDatabaseWriter writer;
    writer.AddMaterial("iron", "metal", 1.0f, 1.0f);
    // The picture number ends the figure names in two digits: 7 leads to "rh3.sword07", and the
    // bow's 2 to names such as "bwparta02".
    writer.AddWeapon("sword", 0, "metal", 1.0f, 1.0f, 0).pictureNumber = 7;
    writer.AddWeapon("bow", 5, "metal", 1.0f, 1.0f, 0).pictureNumber = 2;
    GetItemDatabase().LoadFromBytes(writer.Build());
}

// A world that only serves a figure manager, and a manager of it that owns
// the fixture's unit: the companion loads its figures as in the game.
class CFigureWorld : public CWorld {
public:
    // The ground is flat at height 0, as the weapon tests do not depend on the terrain.
    float GetTerrainHeight(float, float) override { return 0.0f; }
    float GetSurfaceHeight(float, float) override { return 0.0f; }
    float GetWalkHeight(float, float) override { return 0.0f; }
    float GetSurfaceWalkHeight(float, float) override { return 0.0f; }
    const char* GetClassName() const override { return "CFigureWorld"; }
    EClassId GetClassId() const override { return EClassId::WorldClient; }
    CFigureManager* GetFigureManager() override { return &figures; }

    CFigureManager figures;
};

// Links the fixture's unit to the figure world. It creates no objects itself, since the unit
// belongs to the fixture.
class CUnitOwner : public CBaseManager {
public:
    const char* GetClassName() const override { return "CUnitOwner"; }
    EClassId GetClassId() const override { return EClassId::MapObjectManager; }
    CBaseObject* CreateInstant(ETypeID) override { return nullptr; }
};

class CUnitWeaponTest : public CUnitCompanionFixture {
protected:
    CUnitWeaponTest() {
        LoadWeaponTable();
        savedResources = ResourcesPath;
        // Points the global path at the test resources before the figure manager is created; the
        // old value is put back in the destructor.
        ResourcesPath = ServerTestResourcesFolder().Path().string() + "/";
        world.figures.Create(&world);
        owner.Create(&world);
        unit.SetOwner(&owner);
        unit.modelName = "human";
        // Slot 0 has the sword, slot 2 the bow, and slots 1 and 3 stay empty, so that a test can
        // also choose an empty slot.
        const int32_t keys[4] = {kSwordKey, -1, kBowKey, -1};
        half.SetWeapons(keys, 4);
    }
    ~CUnitWeaponTest() override {
        // The figures go back to the figure manager before it goes.
        while (unit.figures.GetSize() > 0)
            unit.RemoveFigure(unit.figures[0]);
        // The unit is part of the base fixture and outlives the owner and the world declared here,
        // so it must not keep pointing at them.
        unit.SetOwner(nullptr);
        ResourcesPath = savedResources;
    }

    // False both for a figure that is missing and for one that is hidden. A test that means hidden
    // therefore first asserts that FindFigure finds the part.
    bool Shows(const char* part) const {
        const CFigure* figure = unit.FindFigure(part);
        return figure && (figure->flags & CFigure::FlagHidden) == 0;
    }

    std::string savedResources;
    CFigureWorld world;
    CUnitOwner owner;
};

TEST_F(CUnitWeaponTest, ASwordInHandShowsItsFigureAndAnEmptySlotRemovesIt) {
    half.SelectWeapon(0);
    EXPECT_TRUE(Shows("rh3.sword07"));
    half.SelectWeapon(1);
    EXPECT_EQ(unit.FindFigure("rh3.sword07"), nullptr);
    EXPECT_EQ(unit.figures.GetSize(), 0);
    // Back to the sword, then a slot the unit does not have: nothing in hand.
    half.SelectWeapon(0);
    EXPECT_TRUE(Shows("rh3.sword07"));
    // The slots count from 0, so this number is one past the last of them.
    half.SelectWeapon(CUnitClientSpecific::kWeaponSlots);
    EXPECT_EQ(unit.figures.GetSize(), 0);
}

TEST_F(CUnitWeaponTest, HiddenWeaponsHideEveryFigureAndShowThemAgain) {
    half.SelectWeapon(0);
    half.SetWeaponsHidden(true);
    // Hiding keeps the figure on the unit and changes only its flag, which is why it can be shown
    // again without a new choice of weapon.
    ASSERT_NE(unit.FindFigure("rh3.sword07"), nullptr);
    EXPECT_FALSE(Shows("rh3.sword07"));
    half.SetWeaponsHidden(false);
    EXPECT_TRUE(Shows("rh3.sword07"));
    // A weapon taken while the weapons were hidden shows.
    half.SetWeaponsHidden(true);
    half.SelectWeapon(0);
    EXPECT_TRUE(Shows("rh3.sword07"));
}

TEST_F(CUnitWeaponTest, ABowShowsItsPartsWithTheArrowHiddenAndReplacesTheSword) {
    half.SelectWeapon(0);
    half.SelectWeapon(2);
    EXPECT_EQ(unit.FindFigure("rh3.sword07"), nullptr);
    // These six parts are visible at once. The arrow for the hand is attached with them but stays
    // hidden, which makes the seven figures counted at the end and leaves no room for a leftover
    // sword.
    for (const char* part : {"lh3.bwpartb02", "bwparta02", "bwtetivaa02", "bwtetivab02", "quiver", "arrows"})
        EXPECT_TRUE(Shows(part)) << part;
    ASSERT_NE(unit.FindFigure("rh3.arrow00"), nullptr);
    EXPECT_FALSE(Shows("rh3.arrow00"));
    EXPECT_EQ(unit.figures.GetSize(), 7);
}

} // namespace
