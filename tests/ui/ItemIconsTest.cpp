// Item pictures, caches, kind tests and moves: icon images land in the bottom
// rows of their texture and never beyond it, the inventory screen's caches
// keep the most recently used pictures, the item kind tests over the demo
// items, moves between item lists (one unit, whole stacks, full lists), and
// the turn of a hovered picture.

#include "ui/ItemIcons.h"

#include "items/Item.h"
#include "items/ItemManager.h"
#include "platform/Clock.h"
#include "render/MmpFormat.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "screens/InventoryScreen.h"
#include "server/Party.h"
#include "tests/support/DemoRuleDatabases.h"
#include "tests/support/MmpWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/I3DFigure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

// A picture in one opaque colour.
std::vector<std::byte> SolidPicture(uint32_t width, uint32_t height, uint32_t argb) {
    SMmpFile image = SMmpFile::ForTag(mmp::kTagPnt3, width, height);
    image.pixels = mmp_pixels::PackPnt3(std::vector<uint32_t>(static_cast<size_t>(width) * height, argb));
    return image.Build();
}

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint16_t kRed1555 = 0xFC00u;

class ItemIconsTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        LoadDemoRuleDatabases();
        scratch.Create();
        CResourceArchiveWriter pictures;
        pictures.Add("wide.mmp", SolidPicture(64, 32, kRed));
        pictures.Add("huge.mmp", SolidPicture(300, 280, kRed));
        world.GetTextures()->AttachResource(zoneDir.WriteFile("res/icons.res", pictures.Build()).string());
    }
    void BeforeRootCloses() override { screen.reset(); }

    CInventoryScreen& Screen() {
        if (!screen) {
            screen = std::make_unique<CInventoryScreen>(root, world);
            screen->SetClock(&clock);
        }
        return *screen;
    }

    CItem* Make(const std::string& text) {
        CItem* item = scratch.GetItemManager()->CreateItemFromText(text);
        EXPECT_NE(item, nullptr) << text;
        return item;
    }

    CParty scratch;
    platform::CSteppedClock clock{1000};
    std::unique_ptr<CInventoryScreen> screen;
};

TEST_F(ItemIconsTest, IconImagesFillTheBottomRowsAndStopAtTheTextureEdge) {
    CTexture* wide = LoadIconTexture(world, "wide");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(TexelAt(*wide, 0, 224), kRed1555);
    EXPECT_EQ(TexelAt(*wide, 63, 255), kRed1555);
    EXPECT_EQ(TexelAt(*wide, 64, 255), 0u) << "right of the image the texture stays as created";
    EXPECT_EQ(TexelAt(*wide, 0, 223), 0u) << "above the image the texture stays as created";
    wide->Release();

    // Larger than the texture both ways: clipped, nothing written past it.
    CTexture* huge = LoadIconTexture(world, "huge");
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(TexelAt(*huge, 0, 0), kRed1555);
    EXPECT_EQ(TexelAt(*huge, 255, 255), kRed1555);
    huge->Release();

    CTexture* missing = LoadIconTexture(world, "nothing");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(TexelAt(*missing, 0, 0), 0xFFFFu);
    EXPECT_EQ(TexelAt(*missing, 255, 255), 0xFFFFu);
    missing->Release();
}

TEST_F(ItemIconsTest, AMissingFigureFileGivesAPlainQuad) {
    CI3DFigure* figure = GetItemFigure(world, "no_such_figure");
    ASSERT_NE(figure, nullptr);
    EXPECT_GE(figure->refCount, 1);
    figure->Release();
}

TEST_F(ItemIconsTest, TrimmingKeepsTheMostRecentlyUsedPictures) {
    struct SRow {
        bool lowTextureMemory;
        size_t limit;
    };
    for (const SRow& row : {SRow{false, 30}, SRow{true, 20}}) {
        CInventoryScreen& panel = Screen();
        panel.SetLowTextureMemory(row.lowTextureMemory);
        for (int i = 0; i < 35; ++i) {
            clock.Advance(10);
            ASSERT_NE(panel.GetCachedIconTexture("icon" + std::to_string(i)), nullptr);
            ASSERT_NE(panel.GetCachedFigure("figure" + std::to_string(i)), nullptr);
        }
        // A hit refreshes the entry: the first one is now the newest.
        clock.Advance(10);
        panel.GetCachedIconTexture("icon0");
        panel.GetCachedFigure("figure0");
        panel.TrimCaches();
        EXPECT_EQ(panel.GetTextureCacheSize(), row.limit);
        EXPECT_EQ(panel.GetFigureCacheSize(), row.limit);
        EXPECT_TRUE(panel.IsTextureCached("icon0"));
        EXPECT_TRUE(panel.IsFigureCached("figure0"));
        const size_t dropped = 35 - row.limit;
        EXPECT_FALSE(panel.IsTextureCached("icon" + std::to_string(dropped)));
        EXPECT_TRUE(panel.IsTextureCached("icon" + std::to_string(dropped + 1)));
        EXPECT_TRUE(panel.IsTextureCached("icon34"));
        screen.reset();
    }
}

TEST_F(ItemIconsTest, ItemKindTests) {
    struct SRow {
        const char* text;
        bool prototype, rune, spell, instruction, material, equipment;
    };
    const SRow rows[] = {
        {"sword.iron", false, false, false, false, false, true},
        {"leather_jacket.leather", false, false, false, false, false, true},
        {"healing potion", false, false, false, false, false, true},
        {"old key", false, false, false, false, false, false},
        {"wolf pelt", false, false, false, false, false, false},
        {"material.iron", false, false, false, false, true, false},
        {"instruction weapon.sword", false, false, false, true, false, false},
        {"instruction quick item.wand", false, false, false, true, false, false},
        {"prototype.firearrow", true, false, false, false, false, false},
        {"rune.e", false, true, false, false, false, false},
        {"spell container[firearrow{e}]", false, false, true, false, false, false},
    };
    for (const SRow& row : rows) {
        CItem* item = Make(row.text);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(IsPrototypeItem(item), row.prototype) << row.text;
        EXPECT_EQ(IsRuneItem(item), row.rune) << row.text;
        EXPECT_EQ(IsSpellItem(item), row.spell) << row.text;
        EXPECT_EQ(IsInstructionItem(item), row.instruction) << row.text;
        EXPECT_EQ(IsMaterialItem(item), row.material) << row.text;
        EXPECT_EQ(IsEquipmentItem(item), row.equipment) << row.text;
    }
    EXPECT_FALSE(IsEquipmentItem(nullptr));
    EXPECT_FALSE(IsSpellItem(nullptr));
}

struct SCounts {
    std::vector<int32_t> target;
    std::vector<int32_t> source;
    bool operator==(const SCounts&) const = default;
};

std::vector<int32_t> Counts(const CParty& party) {
    std::vector<int32_t> counts;
    for (const CItem* item : party.items)
        counts.push_back(item ? item->count : 0);
    return counts;
}

TEST_F(ItemIconsTest, MovesBetweenItemLists) {
    struct SRow {
        const char* name;
        const char* targetHolds; // an entry the target holds first, or null
        int32_t capacity;
        bool stackAllowed;
        bool wholeStack;
        bool moves;
        SCounts after;
    };
    // The source always holds a stack of three potions.
    const SRow rows[] = {
        {"one unit into an empty list", nullptr, 0, true, false, true, {{1}, {2}}},
        {"the whole stack", nullptr, 0, true, true, true, {{3}, {}}},
        {"Shift moves one unit where stacks may not move", nullptr, 0, false, true, true, {{1}, {2}}},
        {"merges with an equal entry", "healing potion", 0, true, false, true, {{2}, {2}}},
        {"a full list without an equal entry", "sword.iron", 1, true, false, false, {{1}, {3}}},
        {"a full list with an equal entry", "healing potion", 1, false, false, true, {{2}, {2}}},
        {"room below the capacity", "sword.iron", 2, false, false, true, {{1, 1}, {2}}},
    };
    for (const SRow& row : rows) {
        CParty source;
        CParty target;
        source.Create();
        target.Create();
        CItem* potion = Make("healing potion");
        potion->count = 3;
        CItem* held = source.AddItem(potion, true, false);
        if (row.targetHolds != nullptr)
            target.AddItem(Make(row.targetHolds), false, false);
        CItem* moved = MoveItemBetween(held, target, source, row.capacity, row.stackAllowed, row.wholeStack, true);
        EXPECT_EQ(moved != nullptr, row.moves) << row.name;
        EXPECT_EQ((SCounts{Counts(target), Counts(source)}), row.after) << row.name;
        if (moved != nullptr) {
            ASSERT_NE(CItemIconState::Find(*moved), nullptr) << row.name;
            EXPECT_EQ(CItemIconState::Find(*moved)->takenFromShop, 1) << row.name;
        }
    }
}

TEST_F(ItemIconsTest, MovesThatWouldMakeOrLoseItemsAreRefused) {
    CParty source;
    CParty other;
    source.Create();
    other.Create();
    CItem* held = source.AddItem(Make("healing potion"), false, false);
    EXPECT_EQ(MoveItemBetween(held, source, source, 0, true, true, false), nullptr) << "into its own list";
    EXPECT_EQ(Counts(source), std::vector<int32_t>{1});
    EXPECT_EQ(MoveItemBetween(held, other, other, 0, true, false, false), nullptr);
    EXPECT_EQ(MoveItemBetween(Make("bread"), other, source, 0, true, false, false), nullptr)
        << "the source does not hold it";
    EXPECT_TRUE(other.items.empty());
}

TEST_F(ItemIconsTest, MovingEverythingMergesStacks) {
    CParty source;
    CParty target;
    source.Create();
    target.Create();
    EXPECT_EQ(MoveAllItemsBetween(target, source), nullptr);
    CItem* potions = Make("healing potion");
    potions->count = 2;
    source.AddItem(potions, true, false);
    source.AddItem(Make("sword.iron"), false, false);
    target.AddItem(Make("healing potion"), false, false);
    CItem* last = MoveAllItemsBetween(target, source);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(source.items.empty());
    EXPECT_EQ(Counts(target), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(last, target.items.back());
}

TEST_F(ItemIconsTest, AHoveredPictureTurnsAtMostFiveRadiansASecondAndComesToRest) {
    CItem* sword = Make("sword.iron");
    CItemIconState& state = CItemIconState::Of(*sword);
    EXPECT_EQ(&CItemIconState::Of(*sword), &state) << "made once";
    EXPECT_GE(state.glowPhase, 0.0f);
    EXPECT_LT(state.glowPhase, 2.0f * std::numbers::pi_v<float>);
    for (int frame = 0; frame < 25; ++frame)
        state.AdvanceSwing(true, 0.04f);
    EXPECT_FLOAT_EQ(state.swingSpeed, CItemIconState::kMaxSwingSpeed);
    for (int frame = 0; frame < 200 && state.swingSpeed != 0.0f; ++frame)
        state.AdvanceSwing(false, 0.04f);
    EXPECT_EQ(state.swingSpeed, 0.0f);
    EXPECT_EQ(state.swingAngle, 0.0f);
    // A frame far longer than a turn leaves the angle within one turn.
    state.AdvanceSwing(true, 100.0f);
    EXPECT_LE(state.swingAngle, 2.0f * std::numbers::pi_v<float>);
}

} // namespace
