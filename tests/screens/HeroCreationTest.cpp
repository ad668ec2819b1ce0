/*
 * Checks the rules for making a new hero without opening a screen. Prototypes are sorted into
 * portraits and voices by gender, a cursor moves through the voice rows, a random start is drawn
 * among the voices, and the name and attributes decide whether the hero is accepted. The last two
 * tests cover saving: the next file number comes from the names in the folder, and writing steps
 * past names already taken. Those writes go to a temporary folder.
 */
#include "screens/HeroCreation.h"

#include "core/MsRand.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(HeroCreationTest, PortraitsAndVoicesByGender) {
    // The type decides the gender whatever its case, and "unorc" falls in neither list. All six
    // rows are considered for names, but the false flag keeps Cal and Ana out of the voices. The
    // name lists leave the table's order: the men run from A to Z, while Ana comes before Ada.
    const SHeroPrototype prototypes[] = {
        {"Bran", "unhuma", true}, {"Ada", "UNHUFE", true},  {"Orc", "unorc", true},
        {"Cal", "unhuma", false}, {"Ana", "unhufe", false}, {"Abe", "unhuma", true},
    };
    const SHeroLooks looks = CollectHeroLooks(prototypes, "Male", "Female");
    EXPECT_EQ(looks.maleNames, (std::vector<std::string>{"Abe", "Bran", "Cal"}));
    EXPECT_EQ(looks.femaleNames, (std::vector<std::string>{"Ana", "Ada"}));
    ASSERT_EQ(looks.maleVoices.size(), 2u);
    EXPECT_EQ(looks.maleVoices[0].name, "Bran"); // voices keep the table's order
    // Labels count within one gender, so Abe is "Male 2" although Orc stands between him and Bran
    // in the table.
    EXPECT_EQ(looks.maleVoices[1].label, "Male 2");
    ASSERT_EQ(looks.femaleVoices.size(), 1u);
    EXPECT_EQ(looks.femaleVoices[0].label, "Female 1");
}

TEST(HeroCreationTest, LooksAreAcceptedWithANameAndTheAttributeSum) {
    struct Case {
        std::array<float, 3> attributes;
        const char* name;
        bool accepted;
    };
    const float a = kNewHeroAttribute;
    // The three values must add up to three times the starting value: moving 5 from one to another
    // is fine, while 5 too many or too few is not. The right sum with an empty name is refused as
    // well.
    const Case cases[] = {
        {{a, a, a}, "Arn", true},      {{a + 5, a - 5, a}, "Arn", true}, {{a + 5, a, a}, "Arn", false},
        {{a, a, a - 5}, "Arn", false}, {{a, a, a}, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanAcceptLooks(c.attributes, c.name), c.accepted)
            << c.attributes[0] << " " << c.attributes[1] << " " << c.attributes[2] << " [" << c.name << "]";
}

TEST(HeroCreationTest, VoiceRowsScrollAndClamp) {
    CVoiceRows rows;
    // Eleven rows fit in view, so 11 voices need no scrolling, 12 need one step and 30 need 19.
    rows.Reset(11);
    EXPECT_EQ(rows.GetScrollRange(), 0);
    rows.Reset(12);
    EXPECT_EQ(rows.GetScrollRange(), 1);
    rows.Reset(30);
    struct Step {
        int32_t delta;
        int32_t selected;
        int32_t first;
    };
    // The view moves only as far as the selection forces it. Row 11 pushes the first row to 1; 22
    // + 11 stops at the last row, 29, with 19 on top; 28 is still in view, so 19 stays; 8 lies
    // above the view and becomes its first row.
    const Step steps[] = {{11, 11, 1},  {11, 22, 12}, {11, 29, 19}, {11, 29, 19},
                          {-1, 28, 19}, {-20, 8, 8},  {-11, 0, 0}};
    for (const Step& step : steps) {
        rows.Move(step.delta);
        EXPECT_EQ(rows.GetSelected(), step.selected) << step.delta;
        EXPECT_EQ(rows.GetFirstRow(), step.first) << step.delta;
    }
    // With no rows the selection stays at 0 rather than -1, so 0 does not prove that there is a
    // voice.
    rows.Reset(0);
    rows.Move(1);
    EXPECT_EQ(rows.GetSelected(), 0);
}

TEST(HeroCreationTest, VoiceStartStaysAmongTheCandidates) {
    CMsRand random(7);
    EXPECT_FALSE(PickVoiceStart(random, 0));
    std::set<int32_t> seen;
    // The fixed seed makes the run repeatable, and 2000 draws are plenty for each of the three
    // values to turn up.
    for (int i = 0; i < 2000; ++i) {
        const auto start = PickVoiceStart(random, 3);
        ASSERT_TRUE(start);
        ASSERT_GE(*start, 0);
        ASSERT_LT(*start, 3);
        seen.insert(*start);
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST(HeroCreationTest, FileNumberFollowsTheLargestLeadingNumber) {
    struct Case {
        std::vector<std::string> names;
        int32_t next;
    };
    // Gaps are not filled: 3 and 7 give 8. Digits at the start count even with letters after them,
    // so "12abc" gives 13, and names without a number are skipped.
    const Case cases[] = {
        {{}, 1},
        {{"3.mp", "7.mp", "notes.mp"}, 8},
        {{"12abc.mp", "9.mp"}, 13},
        {{"99999999999999999999.mp", "4.mp"}, 5}, // beyond range: ignored
        {{"99999999.mp"}, 100000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextHeroFileNumber(c.names), c.next) << c.names.size();
}

TEST(HeroCreationTest, ANewHeroFileNeverReplacesOne) {
    CTempDir dir;
    dir.WriteFile("3.mp", std::string_view("three"));
    dir.WriteFile("7.mp", std::string_view("seven"));
    dir.WriteFile("notes.mp", std::string_view("notes"));
    std::filesystem::create_directory(dir / "9.mp"); // a folder is not a hero file
    const std::string folder = dir.Path().string();
    const std::string_view hero = "hero";
    const auto written = WriteNewHeroFile(folder, std::as_bytes(std::span(hero.data(), hero.size())));
    ASSERT_TRUE(written);
    // The folder named 9.mp does not count, so the largest number is 7 and the next is 8. On the
    // second write 8 leads to 9, which the folder occupies, and the file becomes 10.
    EXPECT_EQ(*written, "8.mp");
    EXPECT_EQ(ReadWholeFile(dir / "8.mp").size(), 4u);

    // A name taken already (here by a folder the file listing skips) is passed over.
    const auto next = WriteNewHeroFile(folder, std::as_bytes(std::span(hero.data(), hero.size())));
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, "10.mp");
    EXPECT_EQ(ReadWholeFile(dir / "7.mp").size(), 5u);

    // No folder: nothing written, a failure reported.
    EXPECT_FALSE(WriteNewHeroFile((dir / "missing").string(), std::as_bytes(std::span(hero.data(), hero.size()))));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

} // namespace
