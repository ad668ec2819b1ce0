// Item pictures, caches, kind tests and moves: icon images land in the bottom
// rows of their texture and never beyond it, the inventory screen's caches
// keep the most recently used pictures, the item kind tests over the demo
// items, moves between item lists (one unit, whole stacks, full lists), and
// the turn of a hovered picture. What drawing an item, a face and a unit
// preview sends to the recording device (the glow behind a picture, the
// rune glyphs, the refusal mark, the depth clears of the preview), the
// backdrop of the item cells and the click routing of the panels.

#include "ui/ItemIcons.h"

#include "items/Item.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "platform/Clock.h"
#include "platform/RecordingGraphicsDevice.h"
#include "render/DXDirectDraw.h"
#include "core/TransformTypes.h"
#include "render/Visualizator3D.h"
#include "rules/UnitDatabase.h"
#include "screens/CampPanel.h"
#include "screens/CampSlotsPanel.h"
#include "ui/MenuModel.h"
#include "world/MapObjectManager.h"
#include "world/Object3D.h"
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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

// A picture in one opaque colour.
std::vector<std::byte> SolidPicture(uint32_t width, uint32_t height, uint32_t argb) {
    // The product is taken in size_t, so it is not formed in 32 bits before the vector is sized.
    // Each pixel gets the same colour, which lets a test probe single texels to find where the
    // image begins and ends.
    SMmpFile image = SMmpFile::ForTag(mmp::kTagPnt3, width, height);
    image.pixels = mmp_pixels::PackPnt3(std::vector<uint32_t>(static_cast<size_t>(width) * height, argb));
    return image.Build();
}

constexpr uint32_t kRed = 0xFFFF0000u;
// kRed in the texture's 16-bit layout: one alpha bit, then five bits each of red, green and blue.
// Full alpha gives 0x8000 and full red 0x7C00, together 0xFC00.
constexpr uint16_t kRed1555 = 0xFC00u;

// The device surface a texture draws from, as the recording device names it.
uint32_t SurfaceId(const CTexture* texture) {
    // A null texture and one without a surface both give 0, the same value a recorded draw carries
    // in textures[0] when it was drawn without a texture.
    return texture != nullptr && texture->GetSurface() != nullptr ? texture->GetSurface()->surface->GetId() : 0;
}

// The screen-space middle and texture-coordinate range of one recorded draw.
struct SDrawnQuad {
    // The ranges start inverted, minimum high and maximum low, so the first vertex replaces both
    // ends. The centre is that of the bounding box, not the average of the vertices, so a corner
    // shared by two triangles does not pull it aside.
    float centreX = 0, centreY = 0;
    float minU = 1e9f, maxU = -1e9f, minV = 1e9f, maxV = -1e9f;
    uint32_t diffuse = 0;
};

// Folds the vertices of a draw into bounds for position and texture coordinates, then halves the
// position bounds for the centre. With corners at x 350 and 450, centreX is 400 whatever the order
// or number of the vertices. The draw has to hold STexturedScreenVertex data, since its bytes are
// read as that type.
SDrawnQuad Summarise(const platform::SRecordedDraw& draw) {
    SDrawnQuad out;
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (uint32_t i = 0; i < draw.vertexCount; ++i) {
        const auto v = draw.Vertex<STexturedScreenVertex>(i);
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
        out.minU = std::min(out.minU, v.u);
        out.maxU = std::max(out.maxU, v.u);
        out.minV = std::min(out.minV, v.v);
        out.maxV = std::max(out.maxV, v.v);
        // Overwritten by each vertex, so the last one decides. That describes the whole quad as
        // long as its corners share one colour.
        out.diffuse = v.diffuse;
    }
    out.centreX = (minX + maxX) / 2;
    out.centreY = (minY + maxY) / 2;
    return out;
}

// A screen that refuses every item and notes the clicks its panels report.
class CPickyScreen : public CInventoryScreen {
public:
    using CInventoryScreen::CInventoryScreen;
    // The answer comes from the flag alone, whatever the item or panel, so a test switches the
    // refusal mark on and off without arranging a real reason for it.
    bool CanAccept(CItem*, int32_t) override { return accepts; }
    // An item click is stored with code 0 and an empty-cell click with a null item, so the two can
    // be told apart in one list that also keeps their order.
    void OnItemClicked(CItem* item, int32_t panel) override { clicks.push_back({item, 0, panel}); }
    void OnEmptyCellClicked(int32_t code, int32_t panel) override { clicks.push_back({nullptr, code, panel}); }

    struct SClick {
        CItem* item;
        int32_t code;
        // Holds the panel argument of the two click handlers.
        int32_t kind;
    };
    // False until a test or DrawingScreen sets it, so a freshly built screen refuses.
    bool accepts = false;
    std::vector<SClick> clicks;
};

// Fixture for the tests below. Items are made by the item manager of a scratch party, and pictures
// come from a small archive attached to the world's texture manager. Two kinds of screen are built
// on demand: a plain one for the cache test and a CPickyScreen for drawing and clicks. Both run on
// the stepped clock, so time moves when a test advances it.
class ItemIconsTest : public InterfaceWindowFixture {
protected:
    // The base set-up goes first, before the world and the zone folder are used here. The rule
    // databases are loaded before the scratch party is created, so items can later be made from
    // their text names.
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        LoadDemoRuleDatabases();
        scratch.Create();
        CResourceArchiveWriter pictures;
        pictures.Add("wide.mmp", SolidPicture(64, 32, kRed));
        // Larger than the 256 x 256 texture in both directions, to force clipping; wide.mmp above
        // fits inside it.
        pictures.Add("huge.mmp", SolidPicture(300, 280, kRed));
        world.GetTextures()->AttachResource(zoneDir.WriteFile("res/icons.res", pictures.Build()).string());
    }
    // Both screens were constructed on root and world, so they are destroyed here while the root
    // window is still open. Leaving them to the member destructors would let them outlive its
    // closing.
    void BeforeRootCloses() override {
        screen.reset();
        picky.reset();
    }

    // Builds the plain screen on first use and returns the same one until a test resets the
    // pointer. After a reset the next call starts over with a new screen and empty caches.
    CInventoryScreen& Screen() {
        if (!screen) {
            screen = std::make_unique<CInventoryScreen>(root, world);
            screen->SetClock(&clock);
        }
        return *screen;
    }

    // A failed creation is reported with the item text but does not stop the test, because a fatal
    // assertion cannot be used in a function that returns a value. Null then reaches the caller.
    CItem* Make(const std::string& text) {
        CItem* item = scratch.GetItemManager()->CreateItemFromText(text);
        EXPECT_NE(item, nullptr) << text;
        return item;
    }

    // A screen with the three textures items draw with: the slot backdrop,
    // the rune glyphs and the glow.
    CPickyScreen& DrawingScreen(bool accepts) {
        // Replaces the screen of any earlier call. The clock and the flag are set before anything
        // is drawn.
        picky = std::make_unique<CPickyScreen>(root, world);
        picky->SetClock(&clock);
        picky->accepts = accepts;
        // Creation order fixes the indices the tests rely on: GetTextures()[0] is the slot
        // backdrop, [1] the rune glyphs and [2] the glow. The textures are blank, as the tests
        // identify them by surface and not by content.
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(picky->CreateTexture(256, 256, CTextureManager::kKindBlank1555), nullptr);
        return *picky;
    }
    // The draws of one DrawItem, the batch flushed.
    std::vector<platform::SRecordedDraw> DrawsOf(const std::function<void()>& draw) {
        // A scene is begun if none is open yet, so several calls in one test share the same scene.
        if (!sceneBegun)
            BeginScene();
        // Earlier draws are dropped first, so the result holds just what the callback sends. The
        // flush after it matters because quads may still be waiting in the batch; without it they
        // would be missing here and turn up in a later call. The list is returned by value, so it
        // survives the next clear.
        device->draws.clear();
        draw();
        GetVisualizator().GetDevice()->FlushBatch();
        return device->draws;
    }

    CParty scratch;
    // Starts at 1000 and moves only through Advance, which makes the last-used times in the caches
    // predictable.
    platform::CSteppedClock clock{1000};
    std::unique_ptr<CInventoryScreen> screen;
    std::unique_ptr<CPickyScreen> picky;
};

// Row 0 is the top of the texture. A 64 x 32 picture in 256 rows begins at row 256 - 32 = 224 and
// ends at row 255, covering columns 0 to 63. The probes sit on two opposite corners of that block
// and on the texels just outside it, so a shift of one row or column is noticed.
TEST_F(ItemIconsTest, IconImagesFillTheBottomRowsAndStopAtTheTextureEdge) {
    CTexture* wide = LoadIconTexture(world, "wide");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(TexelAt(*wide, 0, 224), kRed1555);
    EXPECT_EQ(TexelAt(*wide, 63, 255), kRed1555);
    EXPECT_EQ(TexelAt(*wide, 64, 255), 0u) << "right of the image the texture stays as created";
    EXPECT_EQ(TexelAt(*wide, 0, 223), 0u) << "above the image the texture stays as created";
    // LoadIconTexture hands its caller a reference, which each part of this test gives back once
    // its texels are read.
    wide->Release();

    // Larger than the texture both ways: clipped, nothing written past it.
    CTexture* huge = LoadIconTexture(world, "huge");
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(TexelAt(*huge, 0, 0), kRed1555);
    EXPECT_EQ(TexelAt(*huge, 255, 255), kRed1555);
    huge->Release();

    // A name without a picture still gives a usable texture, filled with 0xFFFF, which is opaque
    // white in the 1555 layout. Callers can therefore draw it without a special case.
    CTexture* missing = LoadIconTexture(world, "nothing");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(TexelAt(*missing, 0, 0), 0xFFFFu);
    EXPECT_EQ(TexelAt(*missing, 255, 255), 0xFFFFu);
    missing->Release();
}

TEST_F(ItemIconsTest, AMissingFigureFileGivesAPlainQuad) {
    CI3DFigure* figure = GetItemFigure(world, "no_such_figure");
    ASSERT_NE(figure, nullptr);
    // Compared with "at least" because others may hold the figure too; what counts is that the
    // caller has a reference of its own to release.
    EXPECT_GE(figure->refCount, 1);
    figure->Release();
}

// Fills both caches with 35 entries, touches the oldest again and trims. The order from old to new
// is then icon1 to icon34 followed by icon0. With limit 30, the five oldest, icon1 to icon5, go
// and icon6 is the oldest left; with limit 20, icon1 to icon15 go and icon16 stays.
TEST_F(ItemIconsTest, TrimmingKeepsTheMostRecentlyUsedPictures) {
    struct SRow {
        bool lowTextureMemory;
        size_t limit;
    };
    for (const SRow& row : {SRow{false, 30}, SRow{true, 20}}) {
        CInventoryScreen& panel = Screen();
        panel.SetLowTextureMemory(row.lowTextureMemory);
        for (int i = 0; i < 35; ++i) {
            // Gives each pair of entries its own time. With equal times the order of removal would
            // be undecided and the exact boundary checked below could not be relied on.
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
        // Counts the removed entries, and because icon0 was refreshed it is also the number of the
        // last one removed: 35 - 30 = 5, so icon5 is gone and icon6 is kept.
        const size_t dropped = 35 - row.limit;
        EXPECT_FALSE(panel.IsTextureCached("icon" + std::to_string(dropped)));
        EXPECT_TRUE(panel.IsTextureCached("icon" + std::to_string(dropped + 1)));
        EXPECT_TRUE(panel.IsTextureCached("icon34"));
        // The next row needs empty caches. Kept entries would still be there under the same names,
        // with times from this round.
        screen.reset();
    }
}

// Each item is put to all six tests, so a row also shows which kinds it must not be taken for. No
// row has more than one flag set, and the key and the pelt have none. A potion counts as
// equipment, while a material, an instruction, a prototype, a rune and a spell container do not.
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
    // The tests accept a null item and answer false, so these two can be asked about an empty
    // cell.
    EXPECT_FALSE(IsEquipmentItem(nullptr));
    EXPECT_FALSE(IsSpellItem(nullptr));
}

// Unit counts per entry of both lists after a move, target first. The defaulted comparison checks
// the number and order of entries as well as the counts.
struct SCounts {
    std::vector<int32_t> target;
    std::vector<int32_t> source;
    bool operator==(const SCounts&) const = default;
};

// One number per entry in list order, with 0 for a null entry. An entry that was removed leaves no
// number at all, which is why moving a whole stack expects an empty list and not a single zero.
std::vector<int32_t> Counts(const CParty& party) {
    std::vector<int32_t> counts;
    for (const CItem* item : party.items)
        counts.push_back(item ? item->count : 0);
    return counts;
}

// Capacity limits entries, not units, and 0 means no limit. With capacity 1 a sword in the target
// blocks a potion, but a potion already there takes one more and becomes 2. A whole stack moves
// only if both stackAllowed and wholeStack are set; with stackAllowed off, one unit of the three
// moves and two remain. A refused move returns null and leaves both lists as they were.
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
        // The move is given the entry that AddItem returned, since that is the one the source list
        // holds.
        CItem* held = source.AddItem(potion, true, false);
        if (row.targetHolds != nullptr)
            target.AddItem(Make(row.targetHolds), false, false);
        CItem* moved = MoveItemBetween(held, target, source, row.capacity, row.stackAllowed, row.wholeStack, true);
        EXPECT_EQ(moved != nullptr, row.moves) << row.name;
        // The extra parentheses keep the preprocessor from splitting the braced initialiser at its
        // comma into two macro arguments.
        EXPECT_EQ((SCounts{Counts(target), Counts(source)}), row.after) << row.name;
        if (moved != nullptr) {
            // Find can return null where Of makes a missing state, so this proves that the move
            // itself attached the state. The flag comes from the last argument, true in each of
            // these moves.
            ASSERT_NE(CItemIconState::Find(*moved), nullptr) << row.name;
            EXPECT_EQ(CItemIconState::Find(*moved)->takenFromShop, 1) << row.name;
        }
    }
}

// Three refusals: target and source are the same list and hold the item, they are the same list
// and do not hold it, and the lists differ but the item was never added to the source. Each
// returns null, and the counts show that no unit was duplicated or placed in the other list.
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

// The potions merge and the sword is appended: a stack of 2 joins the 1 already in the target to
// make 3, then the sword becomes a second entry with count 1. The result is the entry that
// received the last item moved, here the sword at the back of the target.
TEST_F(ItemIconsTest, MovingEverythingMergesStacks) {
    CParty source;
    CParty target;
    source.Create();
    target.Create();
    // Has to run while the source is still empty: with nothing to move there is no last item, and
    // null is returned.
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
    // Comparing addresses shows that a second call returns the same state and not a fresh one, so
    // phase and swing carry over from frame to frame.
    EXPECT_EQ(&CItemIconState::Of(*sword), &state) << "made once";
    EXPECT_GE(state.glowPhase, 0.0f);
    EXPECT_LT(state.glowPhase, 2.0f * std::numbers::pi_v<float>);
    // 25 frames of 0.04 seconds make one second of hovering, long enough to reach the speed limit
    // and be held there.
    for (int frame = 0; frame < 25; ++frame)
        state.AdvanceSwing(true, 0.04f);
    EXPECT_FLOAT_EQ(state.swingSpeed, CItemIconState::kMaxSwingSpeed);
    // Runs until the speed is exactly zero, with 200 frames, or 8 seconds, as the upper bound so
    // that a swing that never settles fails the test and does not hang it. The exact comparisons
    // afterwards require the state to land on zero for both speed and angle, not merely come
    // close.
    for (int frame = 0; frame < 200 && state.swingSpeed != 0.0f; ++frame)
        state.AdvanceSwing(false, 0.04f);
    EXPECT_EQ(state.swingSpeed, 0.0f);
    EXPECT_EQ(state.swingAngle, 0.0f);
    // A frame far longer than a turn leaves the angle within one turn.
    state.AdvanceSwing(true, 100.0f);
    EXPECT_LE(state.swingAngle, 2.0f * std::numbers::pi_v<float>);
}

// Counts and orders the draws of one item: glow, picture, refusal mark. The order matters on
// screen, as the glow must lie under the picture and the mark over it.
TEST_F(ItemIconsTest, ALivelyPictureStandsOnItsGlowAndARefusedOneIsMarked) {
    CPickyScreen& panel = DrawingScreen(false);
    const uint32_t glow = SurfaceId(panel.GetTextures()[2]);
    CItem* sword = Make("sword.iron");
    const auto draws = DrawsOf([&] { panel.DrawItem(GetVisualizator(), {sword, 400, 300, 10, 100, 1}); });
    ASSERT_EQ(draws.size(), 3u) << "the glow, the picture and the mark";

    // The glow first, from its texels of the third texture, centred on the cell.
    EXPECT_EQ(draws[0].textures[0], glow);
    const SDrawnQuad backing = Summarise(draws[0]);
    // The glow occupies texels 157 to 227 of 256 in both directions. V is counted from the bottom,
    // so the lower end of its range is 1 - 227/256 = 29/256, about 0.113. One texel of tolerance
    // leaves room for an inset at the edges.
    EXPECT_NEAR(backing.minU, 157.0f / 256.0f, 1.0f / 256.0f);
    EXPECT_NEAR(backing.maxU, 227.0f / 256.0f, 1.0f / 256.0f);
    EXPECT_NEAR(backing.minV, 1.0f - 227.0f / 256.0f, 1.0f / 256.0f);
    EXPECT_NEAR(backing.centreX, 400.0f, 1.0f);
    EXPECT_NEAR(backing.centreY, 300.0f, 1.0f);

    // The refusal mark last, untextured, in its translucent red.
    EXPECT_EQ(draws[2].textures[0], 0u);
    // Read as alpha, red, green, blue: alpha 0x82 is 130 of 255, about half covering, over red 128
    // with green and blue at 64.
    EXPECT_EQ(Summarise(draws[2]).diffuse, 0x82804040u);

    // The info panel's still picture has neither, and an accepted item no mark.
    EXPECT_EQ(DrawsOf([&] { panel.DrawItem(GetVisualizator(), {sword, 400, 300, 3, 120, 9}); }).size(), 1u);
    // The flag was still false for the still picture above, so its single draw shows that a
    // refusal leaves no mark there. With the flag on, the lively picture keeps its glow and loses
    // just the mark: two draws.
    panel.accepts = true;
    EXPECT_EQ(DrawsOf([&] { panel.DrawItem(GetVisualizator(), {sword, 400, 300, 10, 100, 1}); }).size(), 2u);
}

// Compares a plain sword with an enchanted one. Render states are recorded with each draw, so the
// test can tell that specular is off for the glow, on for the enchanted picture itself and off
// again on the device afterwards. Left on, it would tint whatever is drawn next.
TEST_F(ItemIconsTest, AnEnchantedPictureDrawsWithSpecularOnlyForItself) {
    CPickyScreen& panel = DrawingScreen(true);
    struct SRow {
        const char* text;
        uint32_t specular;
        bool glows; // red, the colour of the fire school
    };
    for (const SRow& row : {SRow{"sword.iron", 0, false}, SRow{"sword.iron[firearrow{e}]", 1, true}}) {
        CItem* item = Make(row.text);
        // At the crest of its pulse.
        CItemIconState::Of(*item).glowPhase = std::numbers::pi_v<float> / 2.0f;
        const auto draws = DrawsOf([&] { panel.DrawItem(GetVisualizator(), {item, 400, 300, 10, 100, 1}); });
        ASSERT_EQ(draws.size(), 2u) << row.text;
        EXPECT_EQ(draws[0].RenderState(platform::RS_SPECULARENABLE), 0u) << "the glow behind: " << row.text;
        EXPECT_EQ(draws[1].RenderState(platform::RS_SPECULARENABLE), row.specular) << row.text;
        EXPECT_EQ(device->RenderStates()[platform::RS_SPECULARENABLE], 0u) << "switched off after: " << row.text;
        // The figure is fetched from the cache by the item's picture name after drawing, and still
        // carries the specular colour that the draw gave it.
        const uint32_t glow = panel.GetCachedFigure(item->GetPictureName())->constantSpecular;
        // The mask removes the red byte and keeps the rest, so alpha must be full and green and
        // blue zero for both swords. Red alone then tells them apart: above 60 at the crest for
        // the enchanted one, at most 60 for the plain one.
        EXPECT_EQ(glow & 0xFF00FFFFu, 0xFF000000u) << std::hex << glow;
        EXPECT_EQ(((glow >> 16) & 0xFF) > 60, row.glows) << std::hex << glow;
    }
}

TEST_F(ItemIconsTest, RuneGlyphsGoClockwiseFromTheTop) {
    CPickyScreen& panel = DrawingScreen(true);
    const uint32_t glyphs = SurfaceId(panel.GetTextures()[1]);
    CItem* spellItem = Make("spell container[firearrow{e}]");
    ASSERT_NE(spellItem->GetSpell(), nullptr);
    // Glyph cells 2 (first row), 9 (second row) and 0.
    spellItem->GetSpell()->runeNumbers = {3, 10, 1};
    const auto draws = DrawsOf([&] { panel.DrawItem(GetVisualizator(), {spellItem, 400, 300, 10, 100, 1}); });
    std::vector<SDrawnQuad> runes;
    SDrawnQuad picture;
    // Sorts the draws by their texture: the glyph atlas marks a rune, the glow is skipped, and
    // what remains is the item's picture. The runes stay in drawing order, which the places below
    // follow.
    for (const auto& draw : draws)
        if (draw.textures[0] == glyphs)
            runes.push_back(Summarise(draw));
        else if (draw.textures[0] != SurfaceId(panel.GetTextures()[2]))
            picture = Summarise(draw);
    ASSERT_EQ(runes.size(), 3u);

    // Around the cell's middle, a fixed distance apart: at size 100 and
    // depth 10 the spacing is trunc(scale x 550) / depth = 24.8 units.
    struct SPlace {
        const char* where;
        float dx, dy;
    };
    // Offsets in steps of the spacing, with y growing downwards, so -1 is above the middle. The
    // ring is a square and not a circle: the second rune sits a full step both right and up, at
    // (24.8, -24.8), and not at the same distance as the first.
    const SPlace places[] = {{"top", 0, -1}, {"top-right", 1, -1}, {"right", 1, 0}};
    for (size_t i = 0; i < runes.size(); ++i) {
        SCOPED_TRACE(places[i].where);
        EXPECT_NEAR(runes[i].centreX - picture.centreX, places[i].dx * 24.8f, 0.5f);
        EXPECT_NEAR(runes[i].centreY - picture.centreY, places[i].dy * 24.8f, 0.5f);
    }
    // Each glyph from its own cell of the 8 x 8 atlas: column, and rows going down.
    EXPECT_NEAR(runes[0].minU, 2.0f / 8.0f, 0.01f);
    EXPECT_NEAR(runes[1].minU, 1.0f / 8.0f, 0.01f);
    // V runs upwards while atlas rows go down, so the top edge of row r lies at 1 - r/8: 0.875 for
    // the second row and 1 for the first.
    EXPECT_NEAR(runes[1].maxV, 1.0f - 1.0f / 8.0f, 0.01f);
    EXPECT_NEAR(runes[2].minU, 0.0f, 0.01f);
    EXPECT_NEAR(runes[2].maxV, 1.0f, 0.01f);
    // The quad that draws the glyphs must not stay among the screen's own figures, or each drawn
    // spell would add another.
    EXPECT_EQ(panel.GetFigures().size(), 0u) << "the glyph quad is gone again";
}

// The figure name is "infa", the model name, "me", the head number plus one and "face": unhuma
// with head 2 gives infaunhumame3face. The texture name takes the face number padded to two
// digits, after "facem" for unhuma, "facef" for unhufe and plain "face" for the wolf, so face 7
// becomes facem07 and face 3 face03.
TEST_F(ItemIconsTest, PortraitNamesComeFromTheUnitRecords) {
    CUnitDatabase& units = GetUnitDatabase();
    for (const char* model : {"unhuma", "unhufe"}) {
        SUnitModel record;
        record.name = model;
        units.models.push_back(record);
    }
    struct SRow {
        const char* unit;
        const char* model;
        int32_t face, head;
        const char* figure;
        const char* texture;
    };
    const SRow rows[] = {
        {"portrait_m", "unhuma", 7, 2, "infaunhumame3face", "facem07"},
        {"portrait_f", "unhufe", 12, 0, "infaunhufeme1face", "facef12"},
        {"portrait_wolf", "wolf", 3, 1, "infawolfme2face", "face03"},
    };
    for (const SRow& row : rows) {
        SUnitPrototype prototype;
        prototype.name = row.unit;
        prototype.modelName = row.model;
        prototype.faceNumber = row.face;
        prototype.headNumber = row.head;
        units.prototypes.push_back(prototype);
    }
    // The records were pushed straight into the vectors, so the database is reindexed before they
    // are looked up by name.
    units.Reindex();
    for (const SRow& row : rows) {
        std::string figure;
        std::string texture;
        ASSERT_TRUE(CInventoryScreen::GetPortraitNames(row.unit, figure, texture)) << row.unit;
        EXPECT_EQ(figure, row.figure);
        EXPECT_EQ(texture, row.texture);
    }
    std::string figure = "kept";
    std::string texture;
    // An unknown unit is reported by the return value, which callers have to check before using
    // the names.
    EXPECT_FALSE(CInventoryScreen::GetPortraitNames("nobody", figure, texture));

    // Drawing a face loads both through the caches, behind its glow.
    CPickyScreen& panel = DrawingScreen(true);
    const auto draws = DrawsOf([&] {
        panel.DrawPortrait(GetVisualizator(), {nullptr, 100, 500, 10, 100, 1}, "portrait_m");
    });
    EXPECT_TRUE(panel.IsFigureCached("infaunhumame3face"));
    EXPECT_TRUE(panel.IsTextureCached("facem07"));
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].textures[0], SurfaceId(panel.GetTextures()[2]));
    // Without names nothing at all is drawn, not even the glow that otherwise comes first.
    EXPECT_TRUE(DrawsOf([&] {
                    panel.DrawPortrait(GetVisualizator(), {nullptr, 100, 500, 10, 100, 1}, "nobody");
                }).empty());
}

// Checks the depth clears around a preview. With the mask, the opening is 110 units to each side
// of x, 290 to 510 for 400, plus slots 18 wide along both edges. Without it, the opening is 200 to
// each side, 200 to 600 for 400; for 500 the right edge is 700 as expected, but the left edge is
// held at 410 and not 300.
TEST_F(ItemIconsTest, TheUnitPreviewOpensTheDepthBufferOnlyWhereItShows) {
    using SRect = CInterface3D::SRect;
    struct SRow {
        const char* name;
        float x;
        bool mask;
        std::vector<SRect> open;
    };
    const SRow rows[] = {
        {"the body and its slots",
         400,
         true,
         {{290, 100, 510, 500},
          {272, 190, 290, 260},
          {272, 340, 290, 410},
          {510, 190, 528, 210},
          {510, 290, 528, 310},
          {510, 390, 528, 410}}},
        {"the right half", 500, false, {{410, 100, 700, 500}}},
        {"the middle", 400, false, {{200, 100, 600, 500}}},
    };
    CPickyScreen& panel = DrawingScreen(true);
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (!sceneBegun)
            BeginScene();
        platform::SViewport before;
        device->GetViewport(before);
        device->clears.clear();
        // A null unit is enough, because the areas are opened whether or not there is a body to
        // draw.
        panel.DrawUnitPreview(GetVisualizator(), nullptr, 0.5f, row.x, row.mask);
        // Stops the test on a wrong count, since the code below indexes the clears by the rows'
        // areas. The first row has six areas, so it expects seven clears.
        ASSERT_EQ(device->clears.size(), row.open.size() + 1);
        // First the whole buffer closed, then each area opened.
        EXPECT_EQ(device->clears[0].z, 0.0f);
        EXPECT_EQ(device->clears[0].viewport.width, 800u);
        EXPECT_EQ(device->clears[0].viewport.height, 600u);
        for (size_t i = 0; i < row.open.size(); ++i) {
            const platform::SRecordedClear& clear = device->clears[i + 1];
            EXPECT_EQ(clear.z, 1.0f);
            EXPECT_NE(clear.flags & platform::kClearZBuffer, 0u);
            EXPECT_EQ(clear.flags & platform::kClearTarget, 0u) << "the picture stays";
            EXPECT_EQ(clear.viewport.x, static_cast<uint32_t>(row.open[i].left));
            EXPECT_EQ(clear.viewport.y, static_cast<uint32_t>(row.open[i].top));
            EXPECT_EQ(clear.viewport.width, static_cast<uint32_t>(row.open[i].right - row.open[i].left));
            EXPECT_EQ(clear.viewport.height, static_cast<uint32_t>(row.open[i].bottom - row.open[i].top));
        }
        platform::SViewport after;
        device->GetViewport(after);
        // The clears are confined by changing the viewport, so the old one has to be back in place
        // or later drawing would be cut to the last area.
        EXPECT_EQ(after.width, before.width);
        EXPECT_EQ(after.x, before.x);
    }
}

TEST_F(ItemIconsTest, TheUnitPreviewLeavesTheUnitAndTheDeviceAsItFoundThem) {
    CPickyScreen& panel = DrawingScreen(true);
    // A bare unit object without figures: only its placement is at stake.
    auto* unit = dynamic_cast<CObject3D*>(world.GetMapObjectManager()->RegisterInstant(CMenuModel::kObjectKind));
    ASSERT_NE(unit, nullptr);
    // Takes a reference for the duration of the test, given back by ReleaseAndClear at the end, so
    // the object stays valid across the previews.
    ++unit->refCount;
    unit->localPosition = {1.0f, 2.0f, 3.0f};
    unit->localOrientation = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 0.3f);
    // A copy, because the preview works on the unit itself and the member could not serve as its
    // own reference afterwards.
    const CQuaternion orientation = unit->localOrientation;
    if (!sceneBegun)
        BeginScene();
    CVisualizator3D& renderer = GetVisualizator();
    renderer.SetAmbientColor(0xFF203040u);
    // An arbitrary known value, looked for again after both previews, as is the ambient colour set
    // above.
    device->SetRenderState(18, 5);
    for (const float x : {300.0f, 600.0f})
        panel.DrawUnitPreview(renderer, unit, 1.0f, x, false);
    // Compared exactly and after two previews at different places, so the old placement has to be
    // put back as it was; undoing an offset by arithmetic could leave a rounding error. The turn
    // was about the z axis, so w and z are the components that carry it.
    EXPECT_EQ(unit->localPosition.x, 1.0f);
    EXPECT_EQ(unit->localPosition.y, 2.0f);
    EXPECT_EQ(unit->localPosition.z, 3.0f);
    EXPECT_EQ(unit->localOrientation.w, orientation.w);
    EXPECT_EQ(unit->localOrientation.z, orientation.z);
    EXPECT_EQ(renderer.ambientColor, 0xFF203040u);
    EXPECT_EQ(device->RenderStates()[18], 5u);
    CBaseObject::ReleaseAndClear(unit);
}

TEST_F(ItemIconsTest, TheSlotsBackdropAndItsMovableDivider) {
    // Set before the screen is built, because the screen is expected to pick the flag up from
    // root.
    root.SetLowTextureMemory(true);
    CPickyScreen& panel = DrawingScreen(true);
    // 25 entries lie between the two cache limits, 20 and 30. They would all stay under the normal
    // limit, so a cache cut to the low-memory limit proves that the flag arrived and that creating
    // the panel trims.
    for (int i = 0; i < 25; ++i) {
        clock.Advance(10);
        panel.GetCachedIconTexture("icon" + std::to_string(i));
    }
    CCampSlotsPanel* slots = panel.CreateSlotsPanel();
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(panel.GetTextureCacheSize(), CInventoryScreen::kCacheLimitLowMemory)
        << "the start-up's memory flag reached the screen";
    // The grid, four columns of two strips and four corners, three divider pairs.
    const auto& figures = slots->GetFigures();
    // One grid, 4 x (2 + 4) = 24 column quads and 3 x 2 = 6 divider halves make 31. Indices 27 and
    // 29 are used below as quads of the two dividers that do not move.
    ASSERT_EQ(figures.size(), 31u);
    for (CI3DFigure* figure : figures)
        EXPECT_EQ(figure->GetTexture(), panel.GetTextures()[0]);
    // Where each quad's middle lies.
    const auto at = [&](size_t i) { return figures[i]->GetScreenPosition(); };
    EXPECT_NEAR(at(CCampSlotsPanel::kDividerLeft).x, 50.0f, 0.01f);
    EXPECT_NEAR(at(CCampSlotsPanel::kDividerLeft).y, 400.0f, 0.01f);
    EXPECT_NEAR(at(27).x, 650.0f, 0.01f);
    EXPECT_NEAR(at(29).y, 300.0f, 0.01f);
    // Moves both halves of one divider to a new height and leaves their x alone: the left half
    // goes from (50, 400) to (50, 250) and the right half follows at (150, 250).
    slots->PlaceDivider(250.0f);
    EXPECT_NEAR(at(CCampSlotsPanel::kDividerLeft).x, 50.0f, 0.01f);
    EXPECT_NEAR(at(CCampSlotsPanel::kDividerLeft).y, 250.0f, 0.01f);
    EXPECT_NEAR(at(CCampSlotsPanel::kDividerRight).x, 150.0f, 0.01f);
    EXPECT_NEAR(at(CCampSlotsPanel::kDividerRight).y, 250.0f, 0.01f);
    EXPECT_NEAR(at(27).y, 400.0f, 0.01f) << "the other dividers stay";
    EXPECT_EQ(panel.CreateSlotsPanel(), slots) << "one backdrop per screen";
    EXPECT_EQ(slots->GetFigures().size(), 31u);
}

// A panel with one item in its left half and an empty cell of code 7 in its right.
class CTwoCellPanel : public CCampPanel {
public:
    CTwoCellPanel(CInventoryScreen& screen, CItem* held) : CCampPanel(screen, 4), item(held) {}
    // Splits the panel by x alone: below 100 the item with code 0, from 100 to 199 no item with
    // code 7, from 200 on no item with code 0. The last part stands for a spot where a click has
    // nothing to report.
    CItem* GetItemAtPoint(int32_t x, int32_t, int32_t& cellCode) override {
        cellCode = x < 100 ? 0 : x < 200 ? 7 : 0;
        return x < 100 ? item : nullptr;
    }
    CItem* item;
};

TEST_F(ItemIconsTest, PanelsReportClicksOnItemsAndOnCellsWithACode) {
    CPickyScreen& panel = DrawingScreen(true);
    CItem* sword = Make("sword.iron");
    CTwoCellPanel cells(panel, sword);
    // One click in each of the three parts. An item is reported even though its cell code is 0, an
    // empty cell only when its code is not 0, so the third click leaves no entry.
    cells.OnLButtonDown(0, 50, 10);
    cells.OnLButtonDown(0, 150, 10);
    cells.OnLButtonDown(0, 250, 10);
    ASSERT_EQ(panel.clicks.size(), 2u) << "a cell without a code reports nothing";
    EXPECT_EQ(panel.clicks[0].item, sword);
    // The 4 that CTwoCellPanel passes to its base class comes back with each click, which is how
    // the screen knows the panel that was clicked.
    EXPECT_EQ(panel.clicks[0].kind, 4);
    EXPECT_EQ(panel.clicks[1].item, nullptr);
    EXPECT_EQ(panel.clicks[1].code, 7);
    EXPECT_EQ(panel.clicks[1].kind, 4);
}

} // namespace
