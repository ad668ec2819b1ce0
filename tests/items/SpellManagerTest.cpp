/*
 * Builds spells from texts such as "ward{ab;cd}" and from lists of runes, then checks the spells,
 * the log text and the manager's bookkeeping. The fixture loads two prototypes and a rune table
 * into the global database, links a constructor to the manager and collects log output in a
 * string. CreateSpell attaches the manager to the constructor for the build and detaches it
 * afterwards, which the tests see as a null GetManager() and a refCount of 0. One test drives the
 * constructor by hand in the order it needs: SetManager, BeginConstructSpell, AddRune,
 * EndConstructSpell.
 */
#include "items/SpellManager.h"

#include "app/LogChannel.h"
#include "items/Spell.h"
#include "items/SpellConstructor.h"
#include "items/SpellContainer.h"
#include "items/SpellDatabase.h"
#include "net/MemoryStream.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/SpellDatabaseWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Spells are compared through their saved form, so a difference in any saved field shows. The
// bytes are copied out because the stream ends with this function.
std::vector<uint8_t> SavedBytes(CSpell& spell) {
    CMemoryStream stream;
    spell.Write(stream);
    return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength());
}

// A manager and its constructor over a small database in the global holder.
class SpellManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CSpellDatabaseWriter writer;
        SSpellPrototype bolt;
        bolt.name = "Bolt";
        bolt.code = "bolt";
        bolt.manaCost = 4.0f;
        bolt.duration = 10;
        bolt.power = 8.0f;
        bolt.runeAllowance = {1, 1, 1, 1, 0}; // no duration runes
        // Copying bolt keeps mana 4, power 8 and duration 10 the same, so apart from name and code
        // the two differ just in whether they accept duration runes.
        SSpellPrototype ward = bolt;
        ward.name = "Ward";
        ward.code = "ward";
        ward.runeAllowance = {1, 1, 1, 1, 1};
        writer.prototypes = {bolt, ward};
        writer.runes = {MakeSpellRune("ab", "Ab", 0.0f, 1.0f), MakeSpellRune("cd", "Cd", 0.0f, 2.0f),
                        MakeSpellRune("d", "Time", 0.5f), MakeSpellRune("e", "Power", 0.5f)};
        // These take positions 4 to 13 and therefore the rune numbers 5 to 14, a number being the
        // position plus one.
        for (int i = 0; i < 10; ++i)
            writer.runes.push_back(MakeSpellRune(("m" + std::to_string(i)).c_str(), "Mana", 0.0f, 1.0f));
        GetSpellDatabase().LoadFromBytes(writer.Build());
        manager.Create();
        constructor.Create();
        manager.SetConstructor(&constructor);
        // The sink captures the fixture, so TearDown must replace it before console is destroyed.
        // Installing it last keeps messages from the setup out of console.
        SetLogConsoleSink([this](const std::string& text) { console += text; });
    }
    void TearDown() override {
        SetLogConsoleSink({});
        constructor.Destroy();
        manager.Destroy();
        GetSpellDatabase().Clear();
    }

    CSpellManager manager;
    CSpellConstructor constructor;
    std::string console;
};

TEST_F(SpellManagerTest, MakesSpellsAndContainersByKind) {
    EXPECT_EQ(manager.GetResourceName(), std::string("spells"));
    EXPECT_EQ(manager.GetClassId(), EClassId::SpellManager);
    CSpell* spell = manager.NewSpell();
    ASSERT_NE(spell, nullptr);
    EXPECT_EQ(spell->kind, CSpell::kKind);
    EXPECT_EQ(spell->requiredSkill, 1);
    EXPECT_NE(manager.NewContainer(), nullptr);
    EXPECT_EQ(manager.RegisterInstant(0x3004), nullptr);
}

TEST_F(SpellManagerTest, ATextOfOnlyAPrototypeBuildsItWithoutRunes) {
    CSpell* spell = manager.CreateSpell("  bolt \t");
    ASSERT_NE(spell, nullptr);
    EXPECT_EQ(spell->GetPrototype(), GetSpellDatabase().FindPrototype("bolt"));
    EXPECT_EQ(spell->GetRuneCount(), 0);
    EXPECT_EQ(spell->manaCost, 4.0f);
    EXPECT_EQ(spell->effect.intensity, 16);
}

TEST_F(SpellManagerTest, BlanksEmptyEntriesAndAMissingBraceBuildTheSameSpell) {
    CSpell* tidy = manager.CreateSpell("ward{ab;cd}");
    CSpell* loose = manager.CreateSpell(" ward {ab; cd ;;} ");
    CSpell* open = manager.CreateSpell(" ward {ab; cd ;;");
    ASSERT_TRUE(tidy && loose && open);
    EXPECT_EQ(tidy->runeNumbers, (std::array<uint8_t, 8>{1, 2}));
    // The prototype's 4 plus 1 for ab and 2 for cd.
    EXPECT_EQ(tidy->manaCost, 7.0f);
    EXPECT_EQ(SavedBytes(*loose), SavedBytes(*tidy));
    EXPECT_EQ(SavedBytes(*open), SavedBytes(*tidy));
    EXPECT_EQ(loose->GetKindWord(), tidy->GetKindWord());
    EXPECT_TRUE(console.empty()) << console;
}

TEST_F(SpellManagerTest, UnknownAndRefusedRunesAreSkippedSilently) {
    CSpell* spell = manager.CreateSpell("bolt{d;zz;e}");
    ASSERT_NE(spell, nullptr);
    EXPECT_EQ(spell->effect.value, 10); // the d rune is not allowed on bolts
    // 8 + 8 * 0.5 from the e rune, which sits at position 3 and so appears below as number 4.
    EXPECT_EQ(spell->effect.power, 12.0f);
    EXPECT_EQ(spell->runeNumbers, (std::array<uint8_t, 8>{4}));
    EXPECT_TRUE(console.empty()) << console;
}

TEST_F(SpellManagerTest, AnUnknownPrototypeMakesNoSpellAndSaysSo) {
    const int32_t before = manager.GetCount();
    // A non-null start value proves that the null seen below was returned by CreateSpell.
    CSpell* spell = reinterpret_cast<CSpell*>(1);
    // Prototypes are found by code with case respected: "Bolt" is this one's name, "bolt" its
    // code. The empty fatal text shows that the failure ends in a log line and a null result, not
    // in a fatal error.
    EXPECT_EQ(FatalTextOf([&] { spell = manager.CreateSpell("Bolt{e}"); }), "");
    EXPECT_EQ(spell, nullptr);
    EXPECT_EQ(manager.GetCount(), before);
    EXPECT_NE(console.find("unknown spell prototype \"Bolt\""), std::string::npos) << console;
    EXPECT_EQ(manager.CreateSpell("{e}"), nullptr);
    EXPECT_EQ(manager.CreateSpell(""), nullptr);
    EXPECT_EQ(constructor.GetManager(), nullptr);
}

TEST_F(SpellManagerTest, TwoBuildsGiveTwoSpellsAndPoolTheirContainers) {
    CSpell* first = manager.CreateSpell("bolt{e}");
    CSpell* second = manager.CreateSpell("bolt{e}");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_NE(first->key, second->key);
    // The second build takes the container that the first one gave back, so one is pooled rather
    // than two. Pooled containers do not count in GetCount().
    EXPECT_EQ(manager.GetPooledCount(CSpellContainer::kKind), 1);
    EXPECT_EQ(manager.GetCount(), 2);
    EXPECT_EQ(constructor.GetManager(), nullptr);
    EXPECT_EQ(constructor.GetContainer(), nullptr);
    EXPECT_EQ(manager.refCount, 0);
}

TEST_F(SpellManagerTest, SpellsFromRunesTakeOnlyTheFirstEight) {
    const CSpellDatabase& database = GetSpellDatabase();
    std::vector<const SSpellRune*> runes;
    for (int32_t i = 4; i < 14; ++i)
        runes.push_back(database.GetRune(i));
    // Ten runes of 1 mana go in. Taking eight gives 4 + 8 = 12 mana, where ten would give 14, and
    // the last one taken is position 11, number 12.
    CSpell* spell = manager.CreateSpellFromRunes(database.FindPrototype("ward"), runes);
    ASSERT_NE(spell, nullptr);
    EXPECT_EQ(spell->manaCost, 12.0f);
    EXPECT_EQ(spell->GetRuneCount(), 8);
    EXPECT_EQ(spell->runeNumbers[7], 12);
}

TEST_F(SpellManagerTest, ConstructorStepsOutOfOrderAreFatal) {
    CSpellConstructor loose;
    loose.Create();
    const SSpellPrototype* bolt = GetSpellDatabase().FindPrototype("bolt");
    EXPECT_EQ(FatalTextOf([&] { loose.BeginConstructSpell(bolt); }),
              "CSpellConstructor::BeginConstructSpell.\n There is no valid spell manager.\n");
    EXPECT_EQ(FatalTextOf([&] { loose.EndConstructSpell(); }), "No valid spell manager or spell container.\n");
    // With no container open, adding a rune is refused with 0 instead of being fatal.
    EXPECT_EQ(loose.AddRune(GetSpellDatabase().FindRune("e")), 0);
    loose.SetManager(&manager);
    EXPECT_EQ(manager.refCount, 1);
    EXPECT_EQ(FatalTextOf([&] { loose.BeginConstructSpell(nullptr); }), "No valid spell prototype\n");
    EXPECT_EQ(loose.BeginConstructSpell(bolt), 1);
    EXPECT_EQ(loose.AddRune(GetSpellDatabase().FindRune("e")), 1);
    // After every accepted rune the container's spell holds it already.
    EXPECT_EQ(loose.GetContainer()->spell.effect.power, 12.0f);
    EXPECT_EQ(loose.AddRune(GetSpellDatabase().FindRune("d")), 0);
    EXPECT_EQ(loose.EndConstructSpell(), 1);
    // Detaching gives back the reference that SetManager took on the manager.
    loose.SetManager(nullptr);
    EXPECT_EQ(manager.refCount, 0);
    EXPECT_EQ(manager.GetPooledCount(CSpellContainer::kKind), 1);
}

TEST_F(SpellManagerTest, AManagerWithoutAConstructorCannotBuild) {
    CSpellManager alone;
    alone.Create();
    EXPECT_EQ(FatalTextOf([&] { alone.CreateSpell("bolt"); }), "No valid spell constructor\n");
    alone.Destroy();
}

} // namespace
