/*
 * Checks the table of script words and the two ways into it, by code and by the start of a text.
 * The first test walks the whole table for unique codes, unique names and the number of words of
 * each kind. The others check prefix matching and the signature strings, using fixed codes, so
 * renumbering a word breaks them.
 */
#include "script/ScriptVocabulary.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>

namespace {

// The numbers support each other: 11 keywords, 145 commands and 57 + 5 + 7 = 69 functions make
// 225, and codes 1 to 232 without the seven gaps make 225 too.
TEST(ScriptVocabularyTest, TableHoldsEveryWordOnceWithItsKind) {
    const auto words = GetScriptVocabulary();
    ASSERT_EQ(words.size(), 225u);
    int keywords = 0;
    int commands = 0;
    std::map<char, int> functionsByResult;
    std::set<int32_t> codes;
    std::set<std::string> lowerNames;
    for (const SScriptWord& word : words) {
        EXPECT_TRUE(codes.insert(word.code).second) << word.name;
        std::string lower = word.name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Names are compared in lower case because matching ignores case; two names differing only
        // in case could not be told apart.
        EXPECT_TRUE(lowerNames.insert(lower).second) << word.name;
        EXPECT_FALSE(word.function && word.command) << word.name;
        // A function's signature starts with its result letter.
        if (word.function)
            ++functionsByResult[word.function[0]];
        else if (word.command)
            ++commands;
        else
            ++keywords;
        // The pointer must be the table's own entry, not an equal copy.
        EXPECT_EQ(FindScriptWord(word.code), &word);
    }
    EXPECT_EQ(keywords, 11);
    EXPECT_EQ(commands, 145);
    EXPECT_EQ(functionsByResult, (std::map<char, int>{{'F', 57}, {'O', 5}, {'G', 7}}));
    EXPECT_EQ(*codes.begin(), 1);
    EXPECT_EQ(*codes.rbegin(), 232);
    for (int32_t missing : {8, 21, 32, 120, 122, 123, 129})
        EXPECT_EQ(FindScriptWord(missing), nullptr) << missing;
    EXPECT_EQ(FindScriptWord(0), nullptr);
    EXPECT_EQ(FindScriptWord(233), nullptr);
    EXPECT_EQ(FindScriptWord(-1), nullptr);
}

struct SMatchCase {
    const char* text;
    const char* word; // null: no word starts the text
};

// A match need not end at a word boundary: "Sleeper" gives Sleep. "ForIf(" starts with both For
// and ForIf, and the longer one wins.
TEST(ScriptVocabularyTest, LongestNameStartingTheTextWinsWithoutRegardToCase) {
    const SMatchCase cases[] = {
        {"ForIf(", "ForIf"},
        {"For(", "For"},
        {"forif", "ForIf"},
        {"Sleeper", "Sleep"},
        {"SLEEPUNTILIDLE", "SleepUntilIdle"},
        {"SleepUntil(", "SleepUntil"},
        {"(Sleep", "("},
        {"ifx", "if"},
        {"Worldscript", "WorldScript"},
        {"GroupSee", "GroupSee"},
        {"Grou", nullptr},
        {"x", nullptr},
    };
    for (const SMatchCase& row : cases) {
        const SScriptWord* word = MatchScriptWord(row.text);
        if (!row.word) {
            EXPECT_EQ(word, nullptr) << row.text;
            continue;
        }
        ASSERT_NE(word, nullptr) << row.text;
        EXPECT_STREQ(word->name, row.word) << row.text;
    }
}

TEST(ScriptVocabularyTest, SignaturesSayArgumentsAndResults) {
    const SScriptWord* leader = FindScriptWord(228);
    ASSERT_NE(leader, nullptr);
    EXPECT_TRUE(leader->Returns('O'));
    EXPECT_STREQ(leader->Arguments(), "");
    const SScriptWord* every = FindScriptWord(104);
    ASSERT_NE(every, nullptr);
    EXPECT_TRUE(every->Returns('F'));
    // One letter per argument, without the result letter that Returns checks.
    EXPECT_STREQ(every->Arguments(), "Ogf");
    const SScriptWord* kill = FindScriptWord(121);
    ASSERT_NE(kill, nullptr);
    EXPECT_TRUE(kill->IsCommand());
    EXPECT_STREQ(kill->Arguments(), "");
    const SScriptWord* open = FindScriptWord(109);
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->IsCommand());
    EXPECT_FALSE(open->Returns('F'));
}

} // namespace
