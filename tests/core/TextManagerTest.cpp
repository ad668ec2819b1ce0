/*
 * Exercises a text manager that looks up keyed texts in archives, reads entries line by line and
 * builds item names from them. The fixture writes real archives into a temporary directory and
 * adds them as sources, whose order decides which one answers a key. Tests then either ask for a
 * finished text or open one entry and move a cursor through it, where a boolean on several read
 * calls tells whether the cursor advances. Character set tests change what counts as a mark, and
 * the item tests combine entry lookup, line reading and checked formatting.
 */
#include "core/TextManager.h"

#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

class TextManagerTest : public ::testing::Test {
protected:
    // Writes an archive and adds it as the next source.
    std::string AddArchive(const std::string& fileName, const Entries& entries) {
        CResourceArchiveWriter writer;
        for (const auto& [name, text] : entries)
            writer.Add(name, text);
        const std::string path = dir.WriteFile(fileName, writer.Build()).string();
        // An EXPECT rather than an ASSERT, because ASSERT macros return without a value and cannot
        // stand in a function that returns a string.
        EXPECT_TRUE(texts.AddSource(path));
        return path;
    }

    // A manager over one entry, opened for reading.
    void OpenOnly(const std::string& text) {
        AddArchive("reader.res", {{"file.txt", text}});
        // On failure this leaves only the helper; the calling test carries on with no text open.
        ASSERT_TRUE(texts.OpenText("file.txt"));
    }

    // Copies what lies between the cursor and the end of the entry. It steps a local pointer, so
    // the reader itself does not move and a test can check the position at any point.
    std::string Rest() const {
        const char* cursor = texts.GetCursor();
        std::string rest;
        // The end comes from AtEnd and not from a zero byte, since an entry may contain zeros.
        while (!texts.AtEnd(cursor))
            rest += *cursor++;
        return rest;
    }

    void SetUp() override { texts.Create(); }

    // Declared before the manager and so destroyed after it: the directory object outlives the
    // sources that were opened from it.
    CTempDir dir;
    CTextManager texts;
};

} // namespace

TEST_F(TextManagerTest, IsTheTextManagerClass) {
    EXPECT_STREQ(texts.GetClassName(), "CTextManager");
    EXPECT_EQ(static_cast<int>(texts.GetClassId()), 42);
}

TEST_F(TextManagerTest, FirstSourceWinsAndMissingKeysShowThemselves) {
    // A keyed text stops at '#' and loses its closing line ends: "Hi\r\n#more" gives "Hi", and
    // both line ends after "Hello world" go.
    AddArchive("texts.res", {{"string greeting", "Hi\r\n#more"}, {"string plain", "Hello world\r\n\r\n"}});
    // Repeats "greeting" to show that the earlier source wins, and adds a key found only here to
    // show that the search goes on to later sources.
    AddArchive("textsKwd.res", {{"string greeting", "Other"}, {"string kwd_join", "Join game"}});
    std::string text;
    EXPECT_TRUE(texts.GetString("greeting", text));
    EXPECT_EQ(text, "Hi");
    EXPECT_TRUE(texts.GetString("plain", text));
    EXPECT_EQ(text, "Hello world");
    EXPECT_TRUE(texts.GetString("kwd_join", text));
    EXPECT_EQ(text, "Join game");
    EXPECT_FALSE(texts.GetString("no_such_key", text));
    // On a miss the output receives the key itself, so callers that ignore the result still have
    // something to display.
    EXPECT_EQ(text, "no_such_key");
    EXPECT_EQ(texts.GetCursor(), nullptr); // the reader is closed again
}

TEST_F(TextManagerTest, SourcesAreAddedOnceAndRemovedByName) {
    const std::string first = AddArchive("texts.res", {{"string a", "first"}, {"zone.txt", "z"}});
    const std::string second = AddArchive("textsKwd.res", {{"string a", "second"}, {"brief.txt", "b"}});
    // Adding a known path again reports success but must not store it twice; otherwise zone.txt
    // would be listed twice below.
    EXPECT_TRUE(texts.AddSource(first));

    // The old content has to disappear, which shows that the list is replaced and not appended to.
    // Names come in source order, not sorted, and "string a" does not match the pattern.
    std::vector<std::string> names{"stale"};
    texts.ListEntries(names, "*.txt");
    EXPECT_EQ(names, (std::vector<std::string>{"zone.txt", "brief.txt"}));

    // One removal must be enough for the second archive to answer, even though the first was added
    // twice.
    texts.RemoveSource(first);
    std::string text;
    texts.GetString("a", text);
    EXPECT_EQ(text, "second");
    // An unknown path is ignored and leaves the other sources alone.
    texts.RemoveSource("not a source");
    texts.ClearSources();
    EXPECT_FALSE(texts.GetString("a", text));
}

TEST_F(TextManagerTest, RemovingTheSourceOfTheOpenTextClosesIt) {
    const std::string path = AddArchive("texts.res", {{"file.txt", "abc"}});
    ASSERT_TRUE(texts.OpenText("file.txt"));
    // Removing the source also ends the reading: the cursor becomes null, and later reads fail
    // instead of using the removed entry.
    texts.RemoveSource(path);
    EXPECT_EQ(texts.GetCursor(), nullptr);
    std::string word;
    EXPECT_FALSE(texts.PeekWord(word));
}

TEST_F(TextManagerTest, OpenTextNeedsAnEntryWithBytes) {
    AddArchive("texts.res", {{"empty.txt", ""}, {"full.txt", "x"}});
    // An entry without bytes is refused just like a missing one, so a successful open means there
    // is something to read.
    EXPECT_FALSE(texts.OpenText("empty.txt"));
    EXPECT_FALSE(texts.OpenText("missing.txt"));
    // Entry names are matched without regard to case.
    EXPECT_TRUE(texts.OpenText("FULL.TXT"));
}

TEST_F(TextManagerTest, PeekWordOnALineOfOnlyCrLf) {
    OpenOnly("\r\nnext");
    std::string word = "stale";
    // The carriage return stops the skipping of blanks, so the call succeeds with an empty word
    // and never reaches "next". Bare line feeds behave differently, as the next test shows.
    EXPECT_TRUE(texts.PeekWord(word));
    EXPECT_EQ(word, "");
}

TEST_F(TextManagerTest, PeekWordSkipsBlanksAndLineFeedsButStays) {
    OpenOnly("  \n\n  first second");
    std::string word;
    EXPECT_TRUE(texts.PeekWord(word));
    EXPECT_EQ(word, "first");
    // Peeking crossed two line feeds to find the word, yet the cursor is still at the first blank.
    EXPECT_EQ(Rest(), "  \n\n  first second");
    // The first two calls pass "  \n" and "\n". The third finds no line feed in "  first second",
    // moves to the end and returns false.
    EXPECT_TRUE(texts.SkipLine());
    EXPECT_TRUE(texts.SkipLine());
    EXPECT_FALSE(texts.SkipLine()); // no line feed follows: to the end
    EXPECT_FALSE(texts.PeekWord(word));
}

TEST_F(TextManagerTest, ReadLineWordsSplitsAtBlanksAndTabs) {
    OpenOnly("a\tb  c\r\nlast line");
    std::vector<std::string> words;
    // Runs of blanks count as one separator, and the carriage return does not stick to "c".
    EXPECT_TRUE(texts.ReadLineWords(words, true));
    EXPECT_EQ(words, (std::vector<std::string>{"a", "b", "c"}));
    // A last line without a line feed still succeeds; only the call after it fails, and that one
    // empties the list.
    EXPECT_TRUE(texts.ReadLineWords(words, true));
    EXPECT_EQ(words, (std::vector<std::string>{"last", "line"}));
    EXPECT_FALSE(texts.ReadLineWords(words, true));
    EXPECT_TRUE(words.empty());
}

TEST_F(TextManagerTest, ReadLineSkipsTheCommentLinesAfterIt) {
    // The flag decides whether the reader moves on, which is why "first" is read twice. Moving on
    // also passes the two "##" lines, indented or not, and stops at the empty line, which is
    // returned as a line of its own.
    OpenOnly("first\r\n## note\n  ##indented note\n\nthird\n");
    std::string line;
    EXPECT_TRUE(texts.ReadLine(line, false));
    EXPECT_EQ(line, "first");
    EXPECT_TRUE(texts.ReadLine(line, true));
    EXPECT_EQ(line, "first");
    EXPECT_TRUE(texts.ReadLine(line, true)); // the empty line is not a comment
    EXPECT_EQ(line, "");
    EXPECT_TRUE(texts.ReadLine(line, true));
    EXPECT_EQ(line, "third");
    EXPECT_FALSE(texts.ReadLine(line, true));
}

TEST_F(TextManagerTest, NextLineAndReadBody) {
    OpenOnly("#head\r\n##c\nbody text\nmore#tail");
    // The "##c" line after the header is passed over as well, so the body starts at "body text".
    EXPECT_TRUE(texts.NextLine());
    std::string body;
    EXPECT_TRUE(texts.ReadBody(body, false));
    // The body runs up to the next '#', keeps the line feed inside it and does not include the
    // mark.
    EXPECT_EQ(body, "body text\nmore");
    EXPECT_TRUE(texts.ReadBody(body, true));
    EXPECT_EQ(Rest(), "#tail");
    // Standing on a '#' gives an empty body but still counts as success, because the end of the
    // entry has not been reached.
    EXPECT_TRUE(texts.ReadBody(body, true));
    EXPECT_EQ(body, "");
    // No line feed follows "#tail", so this returns false but leaves the reader at the end, which
    // is what makes the last ReadBody fail.
    EXPECT_FALSE(texts.NextLine());
    EXPECT_FALSE(texts.ReadBody(body, true));
}

struct SSectionRow {
    const char* label;
    const char* header; // "" for none
    bool found;
    // Compared only when found is true; for a miss the test checks that the reader has run to the
    // end.
    const char* restStartsWith;
};

// Adds the parameter through WithParamInterface because the base fixture already derives from
// Test; TestWithParam would bring in a second Test base.
class TextManagerSectionTest : public TextManagerTest, public ::testing::WithParamInterface<SSectionRow> {};

TEST_P(TextManagerSectionTest, FindsTheRightLine) {
    // The lines are near misses of one another: a comment, a different case, a longer word, extra
    // words and a bare header. The fixture is new for each row, so each search starts at "intro".
    OpenOnly("intro\n"
             "##zone commented\n"
             "#Zone Upper\n"
             "#zone_list\n"
             "#ZONE Forest north 3\n"
             "#zone forest\n"
             "#zone\n");
    const SSectionRow& row = GetParam();
    EXPECT_EQ(texts.FindSection(row.header), row.found);
    if (row.found)
        EXPECT_TRUE(Rest().starts_with(row.restStartsWith)) << Rest();
    else
        EXPECT_TRUE(texts.AtEnd(texts.GetCursor()));
}

// A lone "#zone" is compared as written, so it passes "#Zone", "#zone_list" and "#ZONE" and takes
// "#zone forest", whose second word does not matter. With more words the line is lower-cased
// first, so "#zone forest" already fits "#ZONE Forest north 3". Words left over on the line are
// allowed, but words missing from it are not: "extra" makes the search fail.
INSTANTIATE_TEST_SUITE_P(
    Sections, TextManagerSectionTest,
    ::testing::Values(SSectionRow{"AnyHeaderSkipsComments", "", true, "#Zone Upper"},
                      SSectionRow{"OneWordIsExactAndCaseSensitive", "#zone", true, "#zone forest"},
                      SSectionRow{"TwoWordsIgnoreTheLinesCase", "#zone forest", true, "#ZONE Forest north"},
                      SSectionRow{"AllWordsMustBePresent", "#zone forest north 3 extra", false, ""},
                      SSectionRow{"NoMatch", "#town", false, ""}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.label); });

struct SCharSetRow {
    const char* name;
    int codePage;
};

class TextManagerCharSetTest : public ::testing::TestWithParam<SCharSetRow> {};

TEST_P(TextManagerCharSetTest, KnowsTheDoubleByteCodePages) {
    CTextManager texts;
    // Names are matched in any case. Plain "chinese" means the simplified page, and a name without
    // a double-byte page gives 0.
    texts.SetCharSet(GetParam().name);
    EXPECT_EQ(texts.GetCodePage(), GetParam().codePage);
}

INSTANTIATE_TEST_SUITE_P(CharSets, TextManagerCharSetTest,
                         ::testing::Values(SCharSetRow{"english", 0}, SCharSetRow{"Japanese", 932},
                                           SCharSetRow{"chinese", 936}, SCharSetRow{"chinese-simplified", 936},
                                           SCharSetRow{"CHINESE-TRADITIONAL", 950}, SCharSetRow{"korean", 949},
                                           SCharSetRow{"german", 0}));

TEST_F(TextManagerTest, DoubleByteCharactersAreNeverMarks) {
    // 0x81 is a lead byte in code page 932: the '#' and the blank after it
    // belong to the character and neither end the body nor split words.
    const std::string text = "k\x81#x y\x81 z#end";
    // The character set belongs to the manager and not to the open text, so it can be changed
    // between two reads of the same entry.
    texts.SetCharSet("japanese");
    OpenOnly(text);
    std::string body;
    texts.ReadBody(body, false);
    // The first '#' is the second half of a character; the body ends at the one before "end",
    // which follows a plain 'z'.
    EXPECT_EQ(body, "k\x81#x y\x81 z");
    std::vector<std::string> words;
    texts.ReadLineWords(words, false);
    // Splitting into words does not stop at '#', so "#end" stays in the second word.
    EXPECT_EQ(words, (std::vector<std::string>{"k\x81#x", "y\x81 z#end"}));

    // With a single-byte set 0x81 stands alone, so the '#' right after it ends the body. The
    // earlier reads passed false, so the cursor is still at the start.
    texts.SetCharSet("english");
    texts.ReadBody(body, false);
    EXPECT_EQ(body, "k\x81");
}

TEST_F(TextManagerTest, TwoWordHeaderLowerCasesOnlySingleBytes) {
    // The trail byte 'A' of a double-byte name must stay as it is.
    texts.SetCharSet("japanese");
    // The literal is split because 'A' is a hexadecimal digit and would otherwise be taken into
    // the \x82 escape.
    OpenOnly("#ZONE \x82"
             "A\n");
    EXPECT_TRUE(texts.FindSection("#zone \x82"
                                  "A"));
}

// Text entries are outside input: odd bytes must give defined texts and never
// read past the entry.
struct SOddTextRow {
    const char* label;
    // A std::string and not a char pointer, so that a row can hold zero bytes with an explicit
    // length.
    std::string entry;
    const char* charSet;
    std::string expected;
};

class TextManagerOddTextTest : public TextManagerTest, public ::testing::WithParamInterface<SOddTextRow> {};

TEST_P(TextManagerOddTextTest, KeyTextStaysInsideTheEntry) {
    // Set before the lookup, because the character set decides whether a closing byte is a line
    // end or half of a character.
    texts.SetCharSet(GetParam().charSet);
    AddArchive("texts.res", {{"string odd", GetParam().entry}});
    std::string text;
    texts.GetString("odd", text);
    EXPECT_EQ(text, GetParam().expected);

    // Walk the entry with every reader operation; none may leave it.
    ASSERT_EQ(texts.OpenText("string odd"), !GetParam().entry.empty());
    std::vector<std::string> words;
    // Each successful call moves past a line, so the loop ends once the entry is used up.
    while (texts.ReadLineWords(words, true)) {
    }
    // The loop left the reader at the end, so the entry is opened again for the search. For the
    // empty entry nothing is open, and FindSection must still return false.
    ASSERT_TRUE(texts.OpenText("string odd") || GetParam().entry.empty());
    EXPECT_FALSE(texts.FindSection("#never here"));
}

// In LeadByteBeforeLineFeed the line feed is taken as the second half of the character, so it is
// not trimmed as a line end. A lead byte with nothing after it is kept as it is. The empty entry
// cannot be opened and therefore gives its key, while "#" does open and gives an empty text.
// Carriage returns without line feeds stay in the text.
INSTANTIATE_TEST_SUITE_P(
    OddTexts, TextManagerOddTextTest,
    ::testing::Values(SOddTextRow{"LeadByteAtTheEnd", std::string("ab\x81"), "japanese", "ab\x81"},
                      SOddTextRow{"LeadByteBeforeLineFeed", std::string("ab\x81\n"), "korean", "ab\x81\n"},
                      SOddTextRow{"OnlyLineEnds", std::string("\r\n\r\n"), "english", ""},
                      SOddTextRow{"OnlyHash", std::string("#"), "english", ""},
                      SOddTextRow{"ZeroBytesInside", std::string("a\0b", 3), "english", std::string("a\0b", 3)},
                      SOddTextRow{"EmptyEntryShowsTheKey", std::string(), "english", "odd"},
                      SOddTextRow{"CrOnlyLines", std::string("a\rb\rc"), "english", "a\rb\rc"}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.label); });

// Item texts: one row per line of the naming table.
struct SItemRow {
    const char* label;
    STextItemInfo item;
    const char* name;
    const char* description;
    const char* kind;
};

// Starts from a default STextItemInfo and lets the row change only the fields it is about, so rows
// also depend on the defaults of the fields they leave out.
STextItemInfo Item(int32_t kind, auto&& fill) {
    STextItemInfo info;
    info.kind = kind;
    fill(info);
    return info;
}

const SItemRow kItemRows[] = {
    {"Weapon",
     Item(STextItemInfo::kWeapon,
          [](auto& i) {
              // Looks up "weapon long_sword iron": names are lower-cased and blanks become
              // underscores. The entry's first line is the name, and the rest up to '#' is the
              // description, which keeps its closing line end, unlike a keyed string.
              i.prototypeName = "Long Sword";
              i.materialName = "Iron";
          }),
     "Long Sword", "A sharp blade.\r\n", "Weapon"},
    {"UpperArmour",
     Item(STextItemInfo::kArmour,
          [](auto& i) {
              i.prototypeName = "Chain Mail";
              i.materialName = "Steel";
              // Kinds 2 and 0 give the upper word in this table, 3 and 4 the lower one.
              i.armourKind = 2;
          }),
     "Chain Mail", "Heavy.\n", "Upper armour"},
    {"LowerArmourKindMissing",
     Item(STextItemInfo::kArmour,
          [](auto& i) {
              i.prototypeName = "Chain Mail";
              i.materialName = "Steel";
              // The archive has no "string item_armor_lower", so the kind text is the key itself.
              i.armourKind = 3;
          }),
     "Chain Mail", "Heavy.\n", "item_armor_lower"},
    {"Potion",
     Item(STextItemInfo::kQuickItem,
          [](auto& i) {
              i.prototypeName = "Healing Potion";
              // The key has no material part here, "qitem healing_potion", and the kind is the
              // potion word although subtype keeps its default.
              i.materialClass = "NONE";
          }),
     "Healing Potion", "Heals.\n", "Potion"},
    {"ChargedWand",
     Item(STextItemInfo::kQuickItem,
          [](auto& i) {
              i.prototypeName = "Wand Of";
              i.materialName = "Oak";
              i.materialClass = "wood";
              // Subtype 5 selects the wand word. The spell's own name is added after a colon,
              // taken from the first line of "spell Fire Ball", a key that keeps its capitals and
              // blank.
              i.subtype = 5;
              i.hasSpell = true;
              i.spellPrototypeName = "Fire Ball";
          }),
     "Oak Wand: Fireball", "A wand.\n", "item_wand"},
    {"ChargedWandUnknownSpell",
     Item(STextItemInfo::kQuickItem,
          [](auto& i) {
              i.prototypeName = "Wand Of";
              i.materialName = "Oak";
              i.subtype = 5;
              // With no record, a material class of "none" neither drops "oak" from the key nor
              // turns the wand into a potion.
              i.hasRecord = false;
              i.materialClass = "none";
              i.hasSpell = true;
              // There is no entry for this spell, so "Unknown" takes the place of its name.
              i.spellPrototypeName = "Lost";
          }),
     "Oak Wand: Unknown", "A wand.\n", "item_wand"},
    {"QuickItemWithoutKindWord",
     Item(STextItemInfo::kQuickItem,
          [](auto& i) {
              // Without a subtype or material class no kind word is chosen, and without a spell
              // nothing is added to the name.
              i.prototypeName = "Wand Of";
              i.materialName = "Oak";
          }),
     "Oak Wand", "A wand.\n", ""},
    {"Loot", Item(STextItemInfo::kLoot, [](auto& i) { i.recordName = "Old Coin"; }), "Old Coin", "", "Loot"},
    {"Material",
     Item(STextItemInfo::kLoot,
          [](auto& i) {
              i.lootClass = 1;
              i.materialName = "Red Iron";
          }),
     "Red Iron", "", "item_material"},
    {"WeaponShape",
     Item(STextItemInfo::kLoot,
          [](auto& i) {
              // Under loot class 2 the instruction type picks the entry group and the kind word.
              // Types 0 and 1 both read "instr" plus the prototype name, without a material.
              i.lootClass = 2;
              i.instructionType = 0;
              i.prototypeName = "Long Sword";
          }),
     "Sword Shape", "", "item_weapon_shape"},
    {"ArmourShapeUpper",
     Item(STextItemInfo::kLoot,
          [](auto& i) {
              i.lootClass = 2;
              i.instructionType = 1;
              i.prototypeName = "Chain Mail";
              i.armourKind = 0;
          }),
     "Mail Shape", "", "item_armor_shape_upper"},
    {"ArmourShapeLower",
     Item(STextItemInfo::kLoot,
          [](auto& i) {
              i.lootClass = 2;
              i.instructionType = 1;
              i.prototypeName = "Chain Mail";
              i.armourKind = 4;
          }),
     "Mail Shape", "", "item_armor_shape_lower"},
    {"WandShape",
     Item(STextItemInfo::kLoot,
          [](auto& i) {
              i.lootClass = 2;
              i.instructionType = 2;
              // No "instr wand_of" entry exists: the name stays empty, while the kind still shows
              // its key.
              i.prototypeName = "Wand Of";
          }),
     "", "", "item_wand_shape"},
    {"SpellPrototypeKeepsItsName",
     Item(STextItemInfo::kLoot,
          [](auto& i) {
              i.lootClass = 2;
              i.instructionType = 3;
              // Reads the same entry as the spell itself, so unlike the shape rows it also brings
              // a description.
              i.spellPrototypeName = "Fire Ball";
          }),
     "Fireball", "Burns.\n", "item_prototype"},
    {"Modifier",
     Item(STextItemInfo::kLoot,
          [](auto& i) {
              i.lootClass = 2;
              i.instructionType = 4;
              // Modifier keys keep the record name as written, "modifier Power Up", whereas the
              // loot row turns "Old Coin" into old_coin.
              i.recordName = "Power Up";
          }),
     "Power", "", "item_modifier"},
    {"UnknownInstruction",
     Item(STextItemInfo::kLoot,
          [](auto& i) {
              i.lootClass = 2;
              i.instructionType = 5;
          }),
     "", "", ""},
    {"UnknownLootClass",
     Item(STextItemInfo::kLoot,
          [](auto& i) {
              i.lootClass = 3;
              // "litem old_coin" exists, but an unknown loot class must not fall back to it.
              i.recordName = "Old Coin";
          }),
     "", "", ""},
    {"SpellItem",
     Item(STextItemInfo::kSpellItem,
          [](auto& i) {
              i.hasSpell = true;
              i.spellPrototypeName = "Fire Ball";
          }),
     "Fireball", "Burns.\n", "item_spell"},
    {"EmptySpellItem", Item(STextItemInfo::kSpellItem, [](auto&) {}), "", "", ""},
    {"QuestItem", Item(STextItemInfo::kQuestItem, [](auto& i) { i.recordName = "Golden Key"; }), "Golden Key",
     "Opens the gate.", "item_quest"},
    {"MissingEntry",
     Item(STextItemInfo::kWeapon,
          [](auto& i) {
              // A missing item entry leaves name and description empty instead of showing the key;
              // the kind word is found separately and survives.
              i.prototypeName = "Axe";
              i.materialName = "Iron";
          }),
     "", "", "Weapon"},
    {"UnknownKind", Item(0x3010, [](auto& i) { i.prototypeName = "Long Sword"; }), "", "", ""},
};

class TextManagerItemTest : public TextManagerTest, public ::testing::WithParamInterface<SItemRow> {
protected:
    void SetUp() override {
        // Has to come first: it calls Create on the manager before any source is added.
        TextManagerTest::SetUp();
        // Words such as item_wand and item_quest are left out, so rows that expect those keys as
        // kind text depend on their absence. Adding one here changes those rows.
        AddArchive("texts.res", {
                                    {"weapon long_sword iron", "Long Sword\r\nA sharp blade.\r\n#next"},
                                    {"armor chain_mail steel", "Chain Mail\nHeavy.\n"},
                                    {"qitem healing_potion", "Healing Potion\n## comment\nHeals.\n"},
                                    {"qitem wand_of oak", "Oak Wand\nA wand.\n"},
                                    {"spell Fire Ball", "Fireball\nBurns.\n"},
                                    {"litem old_coin", "Old Coin"},
                                    {"material red_iron", "Red Iron\n"},
                                    {"instr long_sword", "Sword Shape\n"},
                                    {"instr chain_mail", "Mail Shape\n"},
                                    {"modifier Power Up", "Power\n"},
                                    {"questitem golden_key", "Golden Key\nOpens the gate."},
                                    {"string item_weapon", "Weapon"},
                                    {"string item_armor_upper", "Upper armour\r\n"},
                                    {"string item_potion", "Potion"},
                                    {"string item_loot", "Loot"},
                                });
    }
};

TEST_P(TextManagerItemTest, NamesTheItem) {
    // Filled beforehand so that a row expecting "" shows the output was really cleared and not
    // just left alone.
    std::string name = "x", description = "x", kind = "x";
    // True for each row, including unknown kinds and missing entries, so the result does not tell
    // whether a name was found.
    EXPECT_TRUE(texts.GetItemTexts(GetParam().item, name, description, kind));
    EXPECT_EQ(name, GetParam().name);
    EXPECT_EQ(description, GetParam().description);
    EXPECT_EQ(kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Items, TextManagerItemTest, ::testing::ValuesIn(kItemRows),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.label); });

struct SFormatItemRow {
    const char* label;
    // A null format leaves the entry out of the archive, which is different from an empty one.
    const char* format1;
    const char* format2;
    int32_t stack;
    const char* expected;
};

class TextManagerFormatItemTest : public TextManagerTest, public ::testing::WithParamInterface<SFormatItemRow> {};

TEST_P(TextManagerFormatItemTest, UsesTheFormatThatFitsTheStack) {
    const SFormatItemRow& row = GetParam();
    // Both texts the formats need are present in each row, so the rows differ only in formats and
    // stack size.
    Entries entries = {{"weapon long_sword iron", "Long Sword\n"}, {"string item_weapon", "Weapon"}};
    if (row.format1)
        entries.push_back({"string format_item1", row.format1});
    if (row.format2)
        entries.push_back({"string format_item2", row.format2});
    AddArchive("texts.res", entries);

    STextItemInfo item;
    item.kind = STextItemInfo::kWeapon;
    item.prototypeName = "Long Sword";
    item.materialName = "Iron";
    item.stackCount = row.stack;
    std::string text;
    EXPECT_TRUE(texts.FormatItemName(item, text));
    EXPECT_EQ(text, row.expected);
}

// Stacks of 0 and 1 use format_item1 with kind and name; larger ones use format_item2, which also
// gets the count. A missing format yields its key, which has no conversions and so prints as it
// is. A format that does not fit is replaced by a fixed layout: "%s %s %d" has only two arguments
// and gives "Weapon Long Sword", while "%s %s %s" asks for text where the count 2 stands and gives
// "Weapon Long Sword (2)".
INSTANTIATE_TEST_SUITE_P(
    FormatItems, TextManagerFormatItemTest,
    ::testing::Values(SFormatItemRow{"Single", "%s: %s", "%s %s x%d", 1, "Weapon: Long Sword"},
                      SFormatItemRow{"ZeroCountIsSingle", "%s: %s", "%s %s x%d", 0, "Weapon: Long Sword"},
                      SFormatItemRow{"Stack", "%s: %s", "%s %s x%d", 3, "Weapon Long Sword x3"},
                      SFormatItemRow{"MissingFormatShowsItsKey", nullptr, nullptr, 1, "format_item1"},
                      SFormatItemRow{"SingleFormatAskingForACount", "%s %s %d", nullptr, 1, "Weapon Long Sword"},
                      SFormatItemRow{"StackFormatWithTextForCount", nullptr, "%s %s %s", 2, "Weapon Long Sword (2)"},
                      SFormatItemRow{"StackFormatWritingMemory", nullptr, "%s%n%s%d", 2, "Weapon Long Sword (2)"}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.label); });
