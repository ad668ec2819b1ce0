// The demo units' looks as the client composes them: every prototype's body
// and equipment compose from layers of the right sides without a fatal
// error, guards and wolves (and the two heroes) come out in different
// colours, wounds and mouths fit their compositions, every armour piece that
// swaps parts finds its figures in the humanoid's part archive, moving with
// the bare parts, and every weapon finds the figures its item names give it.

#include "client/UnitClientSpecific.h"
#include "client/UnitSkin.h"
#include "core/AsciiCase.h"
#include "items/ItemDatabase.h"
#include "items/ItemNames.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/DXDirect3DDevice.h"
#include "render/MmpFormat.h"
#include "render/MmpImage.h"
#include "render/TextureManager.h"
#include "rules/UnitDatabase.h"
#include "server/CampaignProfile.h"
#include "tests/tools/ArchiveImage.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/TempDir.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoHeroes.h"
#include "tools/DemoItems.h"
#include "tools/DemoModels.h"
#include "tools/DemoTextures.h"
#include "tools/DemoUnitLooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// "textures.res" of the demo data set, built once.
const std::vector<std::byte>& TexturesArchive() {
    static const std::vector<std::byte> archive = [] {
        for (SDemoTextureFile& file : BuildDemoTextureFiles())
            if (file.path == "res/textures.res")
                return std::move(file.bytes);
        return std::vector<std::byte>{};
    }();
    return archive;
}

// The header of a texture in the demo's "textures.res", or none.
std::optional<SMmpHeader> TextureHeader(const std::string& name) {
    static CArchiveImage textures(TexturesArchive(), "textures.res");
    const std::span<const std::byte> bytes = textures.Entry(name + ".mmp");
    if (bytes.empty())
        return std::nullopt;
    const std::optional<CMmpImage> image = CMmpImage::TryParse(bytes, name);
    return image ? std::optional<SMmpHeader>(image->Header()) : std::nullopt;
}

// The record word of an item text "name.material" of an armour or weapon.
int32_t ItemKey(const std::string& text) {
    const CItemDatabase& items = GetItemDatabase();
    const size_t dot = text.find('.');
    const std::string name = text.substr(0, dot);
    const SItemMaterial* material = dot == std::string::npos ? nullptr : items.FindMaterial(text.substr(dot + 1));
    int32_t record = -1;
    if (const SArmorPrototype* armour = items.FindArmor(name))
        record = items.armor.GetPosition(armour);
    else if (const SWeaponPrototype* weapon = items.FindWeapon(name))
        record = items.weapons.GetPosition(weapon);
    if (record < 0)
        return -1;
    return (record << 16) | (material ? material->index : 0);
}

// A texture manager over the demo's textures on the recording device, with
// the demo's unit and item databases loaded.
class DemoUnitLooks : public ::testing::Test {
protected:
    void SetUp() override {
        GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
        GetItemDatabase().LoadFromBytes(BuildDemoItems());
        dir.WriteFile("res/textures.res", TexturesArchive());
        for (const SDemoTextureFile& file : BuildDemoTextureFiles())
            if (file.path != "res/textures.res" && file.path.starts_with("res/"))
                dir.WriteFile(file.path, file.bytes);
        std::filesystem::create_directories(dir.Path() / "textures");
        device.Assign(new CDXDirect3DDevice(&window, nullptr, false, 640, 480, 32, 0, 1, 16, 0));
        textures.emplace(dir.Path().string() + "/", dir.Path().string() + "/res/");
        textures->Create();
        textures->SetDevice(device.Get());
    }
    void TearDown() override {
        textures.reset();
        device.Reset();
    }

    // Composes and answers the composed file's first level as 0xAARRGGBB
    // (empty when nothing was composed), with the side it has.
    std::vector<uint32_t> Compose(const STextureComposition& description, const std::string& name, uint32_t format,
                                  uint32_t& side) {
        std::string composed;
        std::string fatal;
        int result = 0;
        fatal = FatalTextOf([&] { result = textures->ComposeLayers(composed, description, name, name, 3, 0, format); });
        EXPECT_EQ(fatal, "") << name;
        if (result == 0)
            return {};
        std::ifstream in(dir.Path() / "textures" / (composed + ".mmp"), std::ios::binary);
        const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::vector<std::byte> file(reinterpret_cast<const std::byte*>(raw.data()),
                                          reinterpret_cast<const std::byte*>(raw.data()) + raw.size());
        const std::optional<CMmpImage> image = CMmpImage::TryParse(file, composed);
        if (!image)
            return {};
        side = image->Header().width;
        const SMmpHeader& header = image->Header();
        std::vector<uint32_t> pixels;
        const std::span<const std::byte> data = image->PixelData();
        for (uint64_t i = 0; i < uint64_t{side} * side && 2 * i + 1 < data.size(); ++i) {
            const uint32_t v =
                std::to_integer<uint32_t>(data[2 * i]) | (std::to_integer<uint32_t>(data[2 * i + 1]) << 8);
            auto channel = [v](const mmp::SChannelLayout& c) {
                if (c.bits == 0)
                    return 255u;
                const uint32_t value = (v & c.mask) >> c.shift;
                return value * 255u / ((1u << c.bits) - 1u);
            };
            pixels.push_back((channel(header.alpha) << 24) | (channel(header.red) << 16) |
                             (channel(header.green) << 8) | channel(header.blue));
        }
        return pixels;
    }

    CTempDir dir;
    platform::CScopedRecordingBackend backend;
    platform::CWindow window;
    CDXPtr<CDXDirect3DDevice> device;
    std::optional<CTextureManager> textures;
};

struct SWorn {
    std::array<int32_t, 7> armour;
    int32_t weapon = -1;
};

// What a prototype wears and carries, as the server equips it.
SWorn WornBy(const SUnitPrototype& prototype) {
    SWorn worn;
    worn.armour.fill(-1);
    for (const std::string& text : prototype.armour) {
        const int32_t key = ItemKey(text);
        const SArmorPrototype* record = key == -1 ? nullptr : GetItemDatabase().GetArmor(key >> 16);
        if (record && record->itemClass >= 0 && record->itemClass < 7)
            worn.armour[static_cast<size_t>(record->itemClass)] = key;
    }
    if (prototype.weapon != "none")
        worn.weapon = ItemKey(prototype.weapon);
    return worn;
}

// The mean colour of the opaque texels.
std::array<float, 3> MeanColour(const std::vector<uint32_t>& pixels) {
    std::array<float, 3> sum{};
    float count = 0.0f;
    for (uint32_t p : pixels) {
        if ((p >> 24) < 128)
            continue;
        sum[0] += static_cast<float>((p >> 16) & 0xFF);
        sum[1] += static_cast<float>((p >> 8) & 0xFF);
        sum[2] += static_cast<float>(p & 0xFF);
        count += 1.0f;
    }
    for (float& c : sum)
        c /= std::max(count, 1.0f);
    return sum;
}

} // namespace

// Every prototype of a model with textures: its body (skin and worn armour)
// composes at 256 and its equipment (helmet and weapon) at 128; a layer of
// another side would stop the game.
TEST_F(DemoUnitLooks, EveryPrototypesBodyAndEquipmentComposeWithoutAFatalError) {
    const CUnitDatabase& units = GetUnitDatabase();
    int composedBodies = 0;
    for (int32_t index = 0; index < static_cast<int32_t>(units.prototypes.size()); ++index) {
        const SUnitPrototype& prototype = units.prototypes[static_cast<size_t>(index)];
        const SUnitModel* model = units.GetModelOf(prototype);
        if (!model || model->texturePrefix.empty())
            continue;
        SCOPED_TRACE(prototype.name);
        const SWorn worn = WornBy(prototype);
        const STextureComposition body = unitskin::BuildBodyComposition(index, worn.armour);
        // Every layer the body asks for is there: the skin and each piece.
        for (const std::string& layer : body.layerNames) {
            const std::optional<SMmpHeader> header = TextureHeader(layer);
            ASSERT_TRUE(header) << layer;
            EXPECT_EQ(header->width, unitskin::kBodySize) << layer;
            EXPECT_EQ(header->height, unitskin::kBodySize) << layer;
        }
        uint32_t side = 0;
        const std::vector<uint32_t> pixels =
            Compose(body, "prot" + std::to_string(index) + "p", unitskin::kSkinFormat, side);
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(side, unitskin::kBodySize);
        ++composedBodies;

        const STextureComposition equipment =
            unitskin::BuildEquipmentComposition(index, worn.armour[0], worn.weapon, 0);
        const size_t asked = (worn.armour[0] != -1 ? 1u : 0u) + (worn.weapon != -1 ? 1u : 0u);
        EXPECT_EQ(equipment.layerNames.size(), asked);
        if (!equipment.layerNames.empty()) {
            EXPECT_FALSE(Compose(equipment, "prot" + std::to_string(index) + "s", unitskin::kSkinFormat, side).empty());
            EXPECT_EQ(side, unitskin::kEquipmentSize);
        }
    }
    EXPECT_GE(composedBodies, 4) << "heroes, guard, townsman and wolf";
}

// A guard in his mail and a wolf in its fur are told apart at a glance;
// neither comes out white or black.
// Units a player must tell apart compose into clearly different bodies:
// guards and wolves, and the two heroes, each with the skin and hair of the
// face of his or her portrait (before, both heroes were the same man in the
// world and in the unit panel). Compared in the first band of the body
// texture, the skin (face and hands) or the fur, which no armour covers.
TEST_F(DemoUnitLooks, UnitsToTellApartComposeIntoClearlyDifferentColours) {
    const CUnitDatabase& units = GetUnitDatabase();
    constexpr size_t kBands = 4;
    auto skinOf = [&](const std::string& name) {
        for (int32_t index = 0; index < static_cast<int32_t>(units.prototypes.size()); ++index)
            if (units.prototypes[static_cast<size_t>(index)].name == name) {
                uint32_t side = 0;
                const SWorn worn = WornBy(units.prototypes[static_cast<size_t>(index)]);
                const std::vector<uint32_t> pixels =
                    Compose(unitskin::BuildBodyComposition(index, worn.armour), name, unitskin::kSkinFormat, side);
                return MeanColour(std::vector<uint32_t>(
                    pixels.begin(), pixels.begin() + static_cast<ptrdiff_t>(pixels.size() / kBands)));
            }
        ADD_FAILURE() << name;
        return std::array<float, 3>{};
    };
    const struct {
        const char* a;
        const char* b;
    } pairs[] = {
        {"town_guard", "grey_wolf"},
        {CCampaignProfile::kDefaultHeroPrototype, kDemoSecondHeroName},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(pair.a) + " and " + pair.b);
        const std::array<float, 3> a = skinOf(pair.a);
        const std::array<float, 3> b = skinOf(pair.b);
        for (const auto& colour : {a, b}) {
            const float brightness = (colour[0] + colour[1] + colour[2]) / 3.0f;
            EXPECT_GT(brightness, 40.0f);
            EXPECT_LT(brightness, 235.0f);
        }
        const float distance = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
        EXPECT_GT(distance, 40.0f) << a[0] << "," << a[1] << "," << a[2] << " against " << b[0] << "," << b[1] << ","
                                   << b[2];
    }
}

// The wounds of every region and level compose at the side the client asks
// for (heroes' at 128, other units' at 64), and a deeper wound shows more red.
TEST_F(DemoUnitLooks, WoundLayersComposeAtTheirSideAndDeepenWithTheLevel) {
    const struct {
        const char* prefix;
        std::vector<const char*> regions;
        uint32_t side;
    } rows[] = {
        {kDemoHumanTexturePrefix, {"hd", "bd", "lh", "rh", "ll", "rl"}, 128},
        {kDemoWolfTexturePrefix, {"hd", "bd", "h", "l"}, 64},
    };
    for (const auto& row : rows) {
        for (const char* region : row.regions) {
            SCOPED_TRACE(std::string(row.prefix) + region);
            float previousCover = 0.0f;
            for (int level = 1; level <= 3; ++level) {
                STextureComposition wounds;
                wounds.size = row.side;
                wounds.layerNames = {std::string(row.prefix) + region + "w" + std::to_string(level)};
                uint32_t side = 0;
                const std::vector<uint32_t> pixels = Compose(wounds, "wounds", 0x4444, side);
                ASSERT_EQ(pixels.size(), size_t{row.side} * row.side) << level;
                float cover = 0.0f;
                for (uint32_t p : pixels)
                    cover += static_cast<float>(p >> 24) / 255.0f;
                EXPECT_GT(cover, previousCover) << level;
                previousCover = cover;
                // Blood: red over clear texels.
                const std::array<float, 3> mean = MeanColour(pixels);
                EXPECT_GT(mean[0], 2.0f * mean[1]) << level;
                textures->DeleteCachedTextures();
            }
        }
    }
}

// Each unit finds its mouth texture, in the composed skin's 16-bit layout,
// and both bands copy whole into a 256-texel skin inside the face.
TEST_F(DemoUnitLooks, MouthTexturesHoldBothBandsForTheirModelsRectangle) {
    const CUnitDatabase& units = GetUnitDatabase();
    int checked = 0;
    for (const SUnitPrototype& prototype : units.prototypes) {
        const SUnitModel* model = units.GetModelOf(prototype);
        if (!model || model->texturePrefix.empty())
            continue;
        SCOPED_TRACE(prototype.name);
        char name[128];
        if (model->kindCode == 50)
            std::snprintf(name, sizeof name, "%smouth_%.2d", model->texturePrefix.c_str(), prototype.faceNumber);
        else
            std::snprintf(name, sizeof name, "%smouth", model->texturePrefix.c_str());
        const std::optional<SMmpHeader> header = TextureHeader(name);
        ASSERT_TRUE(header) << name;
        EXPECT_EQ(header->tag, unitskin::kSkinFormat) << "the bands are copied byte for byte";
        EXPECT_GE(header->levelCount, 3u) << "one level for each level of the skin";
        for (const bool open : {true, false}) {
            const CUnitClientSpecific::SMouthBlit blit =
                CUnitClientSpecific::PlaceMouthBand(256, 256, header->width, header->height, model->mouthRect, open);
            EXPECT_EQ(blit.width, model->mouthRect[2]);
            EXPECT_EQ(blit.height, model->mouthRect[3]);
            EXPECT_EQ(blit.sourceY, static_cast<int32_t>(header->height) - (open ? 2 : 1) * model->mouthRect[3]);
        }
        ++checked;
    }
    EXPECT_GE(checked, 4);
}

// Every armour piece that swaps body parts finds each of its figures in the
// humanoid's part archive, hanging from the bare part's parent so that it
// moves as the bare part does.
TEST_F(DemoUnitLooks, ArmourPiecesFindTheirFiguresInTheHumanoidsArchive) {
    const SDemoModel human = BuildDemoModel(kDemoHumanModel);
    CArchiveImage figures(BuildDemoFiguresArchive({human}), "figures.res");
    CArchiveImage parts(figures.Entry("human.mod"), "human.mod");
    const CItemDatabase& items = GetItemDatabase();
    int swapping = 0;
    for (int32_t row = 0; row < items.GetArmorCount(); ++row) {
        const SArmorPrototype& armour = *items.GetArmor(row);
        SCOPED_TRACE(armour.name);
        std::array<int32_t, 7> worn;
        worn.fill(-1);
        if (armour.itemClass < 0 || armour.itemClass >= 7)
            continue;
        worn[static_cast<size_t>(armour.itemClass)] = row << 16;
        for (const int32_t hair : {-1, 0, 1}) {
            std::vector<std::string> armourParts;
            std::vector<std::string> bodyParts;
            CUnitClientSpecific::CollectArmourPartNames(worn, hair, armourParts, bodyParts);
            EXPECT_EQ(armourParts.empty(), armour.itemClass > 2);
            for (const std::string& name : armourParts) {
                EXPECT_TRUE(parts.Has(name)) << name;
                const SDemoPart* part = human.FindPart(name);
                const SDemoPart* bare = human.FindPart(DemoBarePartName(name));
                ASSERT_NE(part, nullptr) << name;
                ASSERT_NE(bare, nullptr) << name;
                EXPECT_EQ(part->parent, bare->parent) << name;
                // The walk turns the piece as it turns the bare part.
                const SDemoAnimation* walk = human.FindAnimation("walk");
                ASSERT_NE(walk, nullptr);
                const SDemoTrack* pieceTrack = nullptr;
                const SDemoTrack* bareTrack = nullptr;
                for (const SDemoTrack& track : walk->tracks) {
                    if (track.node == name)
                        pieceTrack = &track;
                    if (track.node == bare->name)
                        bareTrack = &track;
                }
                ASSERT_TRUE(pieceTrack && bareTrack) << name;
                ASSERT_EQ(pieceTrack->rotations.size(), bareTrack->rotations.size()) << name;
                for (size_t k = 0; k < pieceTrack->rotations.size(); ++k)
                    EXPECT_EQ(pieceTrack->rotations[k].w, bareTrack->rotations[k].w) << name << " key " << k;
            }
            if (!armourParts.empty())
                ++swapping;
        }
    }
    EXPECT_GT(swapping, 0);
    // The zone's units list only bare parts: a worn piece brings its own.
    for (const std::string& name : DemoModelParts(human, 0))
        EXPECT_EQ(DemoBarePartName(name), name);
}

// Every demo weapon finds each figure its item names give it, and the node
// its base name gives, in the humanoid's part archive, each hanging (through
// its parents) from a hand or the body so that it moves with them; the units
// of a zone list none of them, the weapon in hand brings its own.
TEST_F(DemoUnitLooks, EveryWeaponFindsItsFiguresInTheHumanoidsArchive) {
    const SDemoModel human = BuildDemoModel(kDemoHumanModel);
    CArchiveImage figures(BuildDemoFiguresArchive({human}), "figures.res");
    CArchiveImage parts(figures.Entry("human.mod"), "human.mod");
    const CItemDatabase& items = GetItemDatabase();
    ASSERT_GT(items.GetWeaponCount(), 0);
    for (int32_t row = 0; row < items.GetWeaponCount(); ++row) {
        SCOPED_TRACE(items.GetWeapon(row)->name);
        std::vector<std::string> names;
        GetWeaponFigurePartList(row << 16, names);
        EXPECT_FALSE(names.empty());
        std::string base;
        ASSERT_TRUE(GetWeaponBaseName(row, base));
        names.push_back(base);
        for (const std::string& name : names) {
            EXPECT_TRUE(parts.Has(name)) << name;
            const SDemoPart* part = human.FindPart(name);
            ASSERT_NE(part, nullptr) << name;
            while (part && part->parent != "rh3" && part->parent != "lh3" && part->parent != "bd")
                part = human.FindPart(part->parent);
            EXPECT_NE(part, nullptr) << name << " hangs from neither a hand nor the body";
        }
    }
    const std::vector<std::string> body = DemoModelParts(human, 0);
    for (const std::string& name : DemoWeaponPartNames())
        EXPECT_EQ(std::find(body.begin(), body.end(), name), body.end()) << name;
}
