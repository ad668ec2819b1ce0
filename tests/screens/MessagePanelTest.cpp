// The message panel and its combat texts: the money format used only for
// its one number, names without control bytes, loot lines that count equal
// items together, and the two pages and the slide of the panel.

#include "screens/MessagePanel.h"

#include "items/Item.h"
#include "items/ItemManager.h"
#include "server/Party.h"
#include "tests/screens/BattleHudFixture.h"
#include "tests/support/DemoRuleDatabases.h"
#include "ui/I3DFigure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// FormatMoney fills in the first %d or %i and turns %% into a single percent sign. Flags and short
// widths are honoured, so "[%5d]" pads 25 to five places. Other conversions, an overlong width and
// a second %d come back letter for letter: "%d and %d" gives "25 and %d", because there is just
// one number to show.
TEST(MessagePanelTextTest, TheMoneyFormatTakesOnlyItsNumberConversion) {
    struct SRow {
        const char* format;
        const char* expected;
    };
    const SRow rows[] = {
        {"%d gold", "25 gold"},
        {"%i coins", "25 coins"},
        {"[%5d]", "[   25]"},
        {"%-4d|", "25  |"},
        {"100%% of %d", "100% of 25"},
        {"%d and %d", "25 and %d"},
        {"%s%n", "%s%n"},
        {"%s gold %d", "%s gold 25"},
        {"%n%n%n%d", "%n%n%n25"},
        {"%999999999d", "%999999999d"},
        {"%.9999f %x %p", "%.9999f %x %p"},
        {"trailing %", "trailing %"},
        {"no number", "no number"},
        {"", ""},
    };
    for (const SRow& row : rows)
        EXPECT_EQ(CMessagePanel::FormatMoney(row.format, 25), row.expected) << row.format;
    // The smallest int32_t is written as a subtraction because 2147483648 does not fit an int, and
    // the minus sign would be applied to it only afterwards.
    EXPECT_EQ(CMessagePanel::FormatMoney("%d", -2147483647 - 1), "-2147483648");
}

TEST(MessagePanelTextTest, NamesLoseTheirControlBytes) {
    struct SRow {
        std::string name;
        std::string expected;
    };
    // The bytes 0xEE and 0xE3 must survive although they are negative where char is signed. "\x31"
    // is the digit 1, escaped because a plain 1 after \xE3 would be read as part of that escape.
    // The length 8 keeps the text after the zero byte, where the string would otherwise end.
    const SRow rows[] = {
        {"Arthur", "Arthur"},
        {"Ar\athur", "Arthur"},
        {"\aC\xEE\xE3\x31Red", "C\xEE\xE3\x31Red"},
        {"two\nlines\r", "twolines"},
        {std::string("nul\0byte", 8), "nulbyte"},
        {"\x1b[31mesc\x7f", "[31mesc"},
        {"\t", ""},
    };
    for (const SRow& row : rows)
        EXPECT_EQ(CMessagePanel::StripControlBytes(row.name), row.expected);
}

// An amount of zero or less gives an empty string, so the result can be appended without a check.
// A positive amount brings its own newline, and that newline is what the line counts further down
// rely on.
TEST(MessagePanelTextTest, NoMoneyMakesNoLine) {
    EXPECT_EQ(CMessagePanel::MoneyLine(nullptr, 0), "");
    EXPECT_EQ(CMessagePanel::MoneyLine(nullptr, -5), "");
    EXPECT_EQ(CMessagePanel::MoneyLine(nullptr, 7), "combat_picked_up format_money\n")
        << "without texts the keys stand, and a key without a conversion shows no number";
}

class MessagePanelTest : public BattleHudFixture {
protected:
    void SetUp() override {
        BattleHudFixture::SetUp();
        LoadDemoRuleDatabases();
        scratch.Create();
    }
    // GoogleTest destroys a fixture's members after TearDown, so the panel is given up through
    // this hook and not left to its unique_ptr.
    void ReleaseControls() override { panel.reset(); }
    // A failed item is reported with EXPECT, since ASSERT cannot be used in a function that
    // returns a value. The null pointer still reaches the caller, which has to check it before
    // use.
    CItem* Make(const std::string& text) {
        CItem* item = scratch.GetItemManager()->CreateItemFromText(text);
        EXPECT_NE(item, nullptr) << text;
        return item;
    }
    // Each call replaces the panel, so a reference from an earlier call is dead afterwards.
    CMessagePanel& Panel(int32_t page = CMessagePanel::kLogPage, bool hidden = false) {
        panel = std::make_unique<CMessagePanel>(root, *screen);
        panel->Create(page, hidden);
        return *panel;
    }
    // Counts newlines, so text after the last newline would not be counted as a line.
    static size_t Lines(const std::string& text) {
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    CParty scratch;
    std::unique_ptr<CMessagePanel> panel;
};

TEST_F(MessagePanelTest, TwoEqualPotionsMakeOneLootLineWithTheirSummedCount) {
    CItem* potion = Make("healing potion");
    CItem* second = Make("healing potion");
    CItem* bread = Make("bread");
    ASSERT_TRUE(potion && second && bread);
    // LootText is expected to merge by equality, so the counts below mean something only if these
    // two items compare equal.
    ASSERT_TRUE(potion->IsEqual(*second));

    std::vector<CItem*> single = {potion};
    const std::string one = CMessagePanel::LootText(world.GetTexts(), single, 0);
    // The bread lies between the potions, so merging neighbours alone would give three lines. The
    // potions' line comes first because the first of them was picked up first.
    std::vector<CItem*> picked = {potion, bread, second};
    const std::string loot = CMessagePanel::LootText(world.GetTexts(), picked, 0);

    EXPECT_EQ(Lines(loot), 2u) << loot;
    const std::string firstLine = loot.substr(0, loot.find('\n'));
    EXPECT_NE(firstLine.find("2"), std::string::npos) << "the potions' line carries their count: " << firstLine;
    EXPECT_EQ(one.find("2"), std::string::npos) << "one potion alone has no count: " << one;
    EXPECT_EQ(potion->count, 1) << "counting leaves the items alone";

    std::vector<CItem*> withMoney = {potion, second};
    const std::string rich = CMessagePanel::LootText(world.GetTexts(), withMoney, 40);
    EXPECT_EQ(Lines(rich), 2u) << "the money comes first: " << rich;
}

TEST_F(MessagePanelTest, PickedUpLinesGoToTheLogAndZeroMoneyAddsNone) {
    CMessagePanel& messages = Panel();
    CItem* potion = Make("healing potion");
    ASSERT_NE(potion, nullptr);
    messages.AddItemLine(potion, false);
    messages.AddItemLine(potion, true);
    messages.AddMoneyLine(0);
    const std::string& log = messages.GetLogText();
    EXPECT_EQ(Lines(log), 2u) << log;
    // Searching backwards from position 0 can match only there, which makes this a test of how the
    // log begins. The leading newline in the next check likewise pins the second text to the start
    // of a line.
    EXPECT_EQ(log.rfind("combat_picked_up ", 0), 0u) << log;
    EXPECT_NE(log.find("\ncombat_crippled "), std::string::npos) << log;
    messages.AddMoneyLine(12);
    EXPECT_EQ(Lines(messages.GetLogText()), 3u);
}

TEST_F(MessagePanelTest, TheTabsSwitchPagesAndTheToggleStaysClickableWhenHidden) {
    CMessagePanel& messages = Panel(CMessagePanel::kLogPage, false);
    messages.SetFrameSeconds([] { return 0.1f; });
    EXPECT_FLOAT_EQ(messages.GetPanelFigure(CMessagePanel::kLogTab)->colour[0], 1.0f);
    EXPECT_FLOAT_EQ(messages.GetPanelFigure(CMessagePanel::kLootTab)->colour[0], 0.5f);

    EXPECT_TRUE(Click(messages, 230, 10));
    EXPECT_EQ(messages.GetPage(), CMessagePanel::kLootPage);
    EXPECT_FLOAT_EQ(messages.GetPanelFigure(CMessagePanel::kLootTab)->colour[0], 1.0f);
    messages.Update();
    EXPECT_EQ(root.GetSavedState().value2, CMessagePanel::kLootPage);

    EXPECT_TRUE(Click(messages, 400, 10));
    // Four frames of 0.1 seconds must cover the whole slide and stop exactly at its end, since the
    // offset is compared with the full distance.
    for (int i = 0; i < 4; ++i)
        messages.Update();
    EXPECT_EQ(messages.GetSlideOffset(), CMessagePanel::kSlideDistance);
    EXPECT_EQ(root.GetSavedState().byte2, 1);
    EXPECT_FALSE(Click(messages, 200, 10)) << "the tabs went up with the panel";
    EXPECT_TRUE(Click(messages, 400, 10)) << "the toggle never moves";
    for (int i = 0; i < 4; ++i)
        messages.Update();
    EXPECT_EQ(messages.GetSlideOffset(), 0);
    EXPECT_EQ(root.GetSavedState().byte2, 0);
}

TEST_F(MessagePanelTest, AReleaseOnlyActsInThePanelThatTookThePress) {
    CMessagePanel& messages = Panel();
    messages.handled = 0;
    // The point lies on the loot tab, where a full click would change the page. Without a press
    // before it the release must neither switch nor mark the event as handled.
    messages.OnLButtonUp(0, 230, 10);
    EXPECT_EQ(messages.handled, 0);
    EXPECT_EQ(messages.GetPage(), CMessagePanel::kLogPage);
}

} // namespace
