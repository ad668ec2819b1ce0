/*
 * Drives a campaign profile through its resets, hero loading and storing, party uploads,
 * restocking and saving. The profile has three parts: a roster of heroes, a list of camp stages
 * with their traders, and a store of parties by key. Either reset builds the stages from the rule
 * databases, so the databases have to be loaded first. Saved streams, whole, cut short or written
 * by hand, then go through Read, which either replaces the profile's parts or refuses and leaves
 * them as they were.
 */
#include "server/CampaignProfile.h"

#include "core/ClassRegistry.h"
#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "core/TaggedArchive.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/SpellDatabase.h"
#include "net/MemoryStream.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "server/StartupClasses.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"
#include "tests/support/DemoRuleDatabases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

class CampaignProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadDemoRuleDatabases();
        // Reading a profile creates its objects by class id, so the classes have to be registered
        // before any Read.
        RegisterStartupClasses();
        // Fixed seeds make the random restocks come out the same in each run.
        CrtRand().Seed(11);
        // Restocks draw their spell chances from ISAAC too.
        GetIsaacRandom().InitWithSeed(11u);
    }

    static std::vector<std::string> Names(const CHeroRoster& roster) {
        std::vector<std::string> names;
        for (const auto& entry : roster.entries)
            names.push_back(entry->name);
        return names;
    }

    // Keeps the order of the list, so comparing the result checks the sequence of the stages as
    // well as their presence.
    static std::vector<int32_t> Keys(const CCampaignProfile& profile) {
        std::vector<int32_t> keys;
        for (const auto& stage : profile.campStages)
            keys.push_back(stage->key);
        return keys;
    }

    static CMemoryStream Saved(const CCampaignProfile& profile) {
        CMemoryStream stream;
        profile.Write(stream);
        // Writing leaves the position at the end, and a reader would find nothing without the
        // rewind.
        stream.Seek(0);
        return stream;
    }

    // Copies the first bytes of a stream into a new one and rewinds it, leaving the source as it
    // was.
    static CMemoryStream Prefix(const CMemoryStream& stream, int32_t length) {
        CMemoryStream cut;
        cut.Write(stream.GetBuffer(), length);
        cut.Seek(0);
        return cut;
    }

    // A party of one hero somewhere with some values, money and one item.
    static void Fill(CParty& party, const std::string& zone, float time) {
        // Empties a party that was in use before: a party loaded with the default hero and then
        // filled has one member, not two.
        party.Create();
        party.AddMember("Hero", "Aldren", "");
        party.zoneName = zone;
        party.entrance = 2;
        party.money = 75;
        party.values.Set("gtime", time);
        CItem* bread = party.GetItemManager()->CreateItemFromText("bread");
        bread->count = 3;
        party.AddItem(bread, true, true);
        // Gives up the reference from the creation. The party holds its own, so the item lives on
        // in it.
        bread->Release();
    }

    CCampaignProfile profile;
};

// The unnamed entry is what later lookups fall back on when a hero's name is unknown.
TEST_F(CampaignProfileTest, ANewCampaignHasTheDefaultHeroAndFiveCampStages) {
    profile.ResetForCampaign();

    ASSERT_EQ(profile.roster.entries.size(), 1u);
    const CHeroEntry& entry = *profile.roster.entries[0];
    EXPECT_EQ(entry.name, "");
    ASSERT_EQ(entry.party.members.size(), 1u);
    EXPECT_EQ(entry.party.members[0].objectName, "Hero");
    EXPECT_EQ(entry.party.members[0].prototypeName, "Human Hero");
    EXPECT_EQ(entry.party.members[0].name, "");
    EXPECT_EQ(entry.party.members[0].figureName, "human");
    EXPECT_EQ(entry.party.zoneName, "gz1g");
    EXPECT_EQ(entry.party.entrance, 0);
    EXPECT_EQ(entry.party.values.Get("gtime"), 6.0f);

    struct SRow {
        int32_t key;
        uint8_t itemTrade;
        uint8_t spellTrade;
        float factor0;
        float factor8;
    };
    // The rows give key, item trade, spell trade and the price factors 0 and 8. Stage 1 trades
    // only items, stage 2 only spells, and stage 5 trades both but with factors of zero.
    const std::array<SRow, 5> expected = {{{1, 1, 0, 1.0f, 0.2f},
                                           {2, 0, 1, 1.0f, 0.2f},
                                           {3, 1, 1, 1.0f, 0.2f},
                                           {4, 1, 1, 1.0f, 0.2f},
                                           {5, 1, 1, 0.0f, 0.0f}}};
    ASSERT_EQ(profile.campStages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const CPlayerRecord& stage = *profile.campStages[i];
        SCOPED_TRACE("stage " + std::to_string(expected[i].key));
        EXPECT_EQ(stage.key, expected[i].key);
        EXPECT_EQ(stage.itemTrade, expected[i].itemTrade);
        EXPECT_EQ(stage.spellTrade, expected[i].spellTrade);
        EXPECT_EQ(stage.priceFactors[0], expected[i].factor0);
        EXPECT_EQ(stage.priceFactors[8], expected[i].factor8);
        EXPECT_EQ(stage.reserved, 0u);
        // A new stage has empty stocks and waits for its first restock.
        EXPECT_EQ(stage.restockPending, 1);
        // Every stage of the demo data knows some instructions, materials and spells.
        EXPECT_FALSE(stage.itemKnowledge.GetWeaponInstructions().empty());
        EXPECT_FALSE(stage.itemKnowledge.GetMaterialStock().empty());
        EXPECT_FALSE(stage.spellKnowledge.GetSpellPrototypes().empty());
        EXPECT_FALSE(stage.spellKnowledge.GetRunes().empty());
        // Both kinds of knowledge have to list the same runes in the same order.
        EXPECT_EQ(stage.itemKnowledge.GetRunes(), stage.spellKnowledge.GetRunes());
    }
    const CPlayerRecord& standard = *profile.campStages[0];
    EXPECT_EQ(standard.priceFactors,
              (std::array<float, 9>{1.0f, 0.5f, 0.2f, 0.1f, 1.0f, 0.5f, 0.2f, 0.1f, 0.2f}));
}

TEST_F(CampaignProfileTest, FillKnowledgeTakesExactlyTheRecordsOfTheStageBit) {
    profile.ResetForCampaign();
    const CPlayerRecord& first = *profile.FindPlayerRecord(1);
    const CPlayerRecord& second = *profile.FindPlayerRecord(2);
    // iron is stage 1 only, steel stages 2 and 3; the axe stages 2 and 3.
    const auto knows = [](const CPlayerRecord& stage, const std::string& material) {
        for (const auto& entry : stage.itemKnowledge.GetMaterialStock())
            if (entry.material == material)
                return entry.minimum == 20 && entry.maximum == 50;
        return false;
    };
    EXPECT_TRUE(knows(first, "iron"));
    EXPECT_FALSE(knows(first, "steel"));
    EXPECT_TRUE(knows(second, "steel"));
    EXPECT_FALSE(knows(second, "iron"));
    const auto& firstWeapons = first.itemKnowledge.GetWeaponInstructions();
    const auto& secondWeapons = second.itemKnowledge.GetWeaponInstructions();
    EXPECT_EQ(std::count(firstWeapons.begin(), firstWeapons.end(), "axe"), 0);
    // An exact count of one also rules out an instruction being entered twice.
    EXPECT_EQ(std::count(secondWeapons.begin(), secondWeapons.end(), "axe"), 1);
}

TEST_F(CampaignProfileTest, NetworkPlayHasFourStagesWithoutStageTwo) {
    profile.ResetForNetworkPlay();
    EXPECT_EQ(Keys(profile), (std::vector<int32_t>{1, 3, 4, 5}));
    for (const auto& stage : profile.campStages) {
        EXPECT_EQ(stage->itemTrade, 1);
        EXPECT_EQ(stage->spellTrade, 1);
        EXPECT_EQ(stage->priceFactors[8], 0.2f);
    }
    // A start value that is no valid result, so the check below proves that a failed search writes
    // the index too.
    size_t index = 99;
    EXPECT_EQ(profile.FindPlayerRecord(2, &index), nullptr);
    // A search without a hit reports the number of stages, here 4, which is one past the last
    // valid index.
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(profile.FindPlayerRecord(4, &index), profile.campStages[2].Get());
    // Index and key are different things: with stage 2 left out, key 4 stands third in the list.
    EXPECT_EQ(index, 2u);
}

TEST_F(CampaignProfileTest, FindPrefersTheExactNameThenTheLastUnnamedEntry) {
    CHeroRoster& roster = profile.roster;
    EXPECT_EQ(roster.Find("anyone"), nullptr);
    roster.Add("");
    roster.Add("Mira");
    roster.Add("");
    roster.Add("Mira");
    // Of two entries with the same exact name the first one wins.
    EXPECT_EQ(roster.Find("Mira"), &roster.entries[1]->party);
    // Letter case counts, so "mira" matches no name and falls back to an unnamed entry, the last
    // one at index 2.
    EXPECT_EQ(roster.Find("mira"), &roster.entries[2]->party);
    // The empty name is itself an exact match, so here the first unnamed entry is found and not
    // the last.
    EXPECT_EQ(roster.Find(""), &roster.entries[0]->party);

    // Removes both entries of that name, not just the first.
    roster.Remove("Mira");
    EXPECT_EQ(Names(roster), (std::vector<std::string>{"", ""}));
}

TEST_F(CampaignProfileTest, LoadingAnUnknownHeroLoadsTheDefaultPartyAndRemembersTheName) {
    profile.ResetForCampaign();
    profile.roster.Add("Mira");
    Fill(profile.roster.entries[1]->party, "gz3", 9.0f);
    profile.roster.selectedName = "Nobody";

    CParty party;
    // The party starts with other contents, so the checks show that loading replaces them instead
    // of adding to them.
    Fill(party, "elsewhere", 1.0f);
    profile.LoadHeroParty(party);
    ASSERT_EQ(party.members.size(), 1u);
    EXPECT_EQ(party.members[0].prototypeName, "Human Hero");
    EXPECT_EQ(party.zoneName, "gz1g");
    EXPECT_TRUE(party.items.empty());
    // The name asked for is remembered, not the empty name of the entry that was used in its
    // place.
    EXPECT_EQ(profile.roster.loadedName, "Nobody");

    CHeroRoster empty;
    empty.selectedName = "x";
    // With no entry to fall back on, loading clears the party and so wipes out what the load above
    // left in it.
    empty.LoadHeroParty(party);
    EXPECT_TRUE(party.members.empty());
    EXPECT_EQ(party.zoneName, "");
}

TEST_F(CampaignProfileTest, StoringSharesPlaceAndValuesButMembersOnlyWithTheLoadedHero) {
    profile.ResetForCampaign();
    profile.roster.Add("Mira");
    profile.roster.selectedName = "Mira";
    CParty party;
    // Loading records Mira as the loaded hero, and storing goes by that record when it decides who
    // receives members, items and money.
    profile.LoadHeroParty(party);

    Fill(party, "gz7", 12.5f);
    party.values.Set("q.done", 1.0f);
    profile.StoreHeroParty(party);

    const CParty& mira = profile.roster.entries[1]->party;
    const CParty& other = profile.roster.entries[0]->party;
    EXPECT_EQ(mira.members.size(), 1u);
    EXPECT_EQ(mira.items.size(), 1u);
    EXPECT_EQ(mira.money, 75);
    // Place and values, among them the game time and quest states, are shared by the whole roster,
    // so each hero finds the world as the last one left it.
    for (const CParty* hero : {&mira, &other}) {
        EXPECT_EQ(hero->zoneName, "gz7");
        EXPECT_EQ(hero->entrance, 2);
        EXPECT_EQ(hero->values.Get("gtime"), 12.5f);
        EXPECT_EQ(hero->values.Get("q.done"), 1.0f);
    }
    ASSERT_EQ(other.members.size(), 1u);
    EXPECT_EQ(other.members[0].prototypeName, "Human Hero");
    EXPECT_TRUE(other.items.empty());
    // The 75 coins went to Mira alone.
    EXPECT_EQ(other.money, 0);
}

TEST_F(CampaignProfileTest, UploadedPartiesAreKeptByKey) {
    CParty uploaded;
    Fill(uploaded, "mp1", 3.0f);
    EXPECT_TRUE(profile.StoreParty(5, uploaded));

    CParty party;
    // The key is handed over as a variable because the call takes it by reference.
    int32_t key = 5;
    ASSERT_TRUE(profile.LoadParty("user", "secret", key, party));
    EXPECT_EQ(party.members.size(), 1u);
    EXPECT_EQ(party.zoneName, "mp1");
    EXPECT_EQ(party.money, 75);

    key = 6;
    // An unknown key fails and leaves the caller's party as it was, unlike key 0 below.
    EXPECT_FALSE(profile.LoadParty("user", "secret", key, party));
    EXPECT_EQ(party.zoneName, "mp1"); // untouched

    key = 0;
    // Key 0 stands for a player without a stored party: the call succeeds and clears whatever the
    // party held.
    EXPECT_TRUE(profile.LoadParty("user", "secret", key, party));
    EXPECT_TRUE(party.members.empty());
    EXPECT_TRUE(party.items.empty());
    EXPECT_EQ(party.zoneName, "");
    EXPECT_EQ(party.values.Size(), 0u);

    const int32_t first = profile.NewPartyKey();
    // Keys are handed out in sequence, so two calls never give the same one in a row.
    EXPECT_EQ(profile.NewPartyKey(), first + 1);
}

TEST_F(CampaignProfileTest, RestockFillsTheTradersOfItsStage) {
    profile.ResetForCampaign();
    // Gives the eight skills the range 0 to 20.
    std::array<float, 8> lowest{};
    std::array<float, 8> highest{};
    highest.fill(20.0f);
    for (const auto& stage : profile.campStages)
        stage->SetSkillRanges(lowest, highest);

    CPlayerRecord& first = *profile.FindPlayerRecord(1); // items only
    // Called although the stage trades no spells, to show that this leaves the spell stock empty.
    first.RestockSpells();
    first.RestockItems();
    EXPECT_TRUE(first.spellStock.items.empty());
    ASSERT_FALSE(first.itemStock.items.empty());
    // The index counts from zero, so key 1 gives 0 and key 2 gives 1.
    EXPECT_EQ(first.itemKnowledge.stageIndex, 0);
    bool weapon = false, material = false, recipe = false;
    for (const CItem* item : first.itemStock.items) {
        // A count of one means that the stock is the sole owner of the item.
        EXPECT_EQ(item->refCount, 1);
        weapon |= item->GetKind() == itemkind::kWeapon;
        // An item may have no record. It then gets an empty name, which matches neither of the two
        // searched for.
        const std::string name = item->GetRecord() ? item->GetRecord()->name : "";
        material |= name == "material";
        recipe |= name == "instruction weapon";
    }
    EXPECT_TRUE(weapon && material && recipe);

    CPlayerRecord& second = *profile.FindPlayerRecord(2); // spells only
    second.RestockItems();
    bool container = false;
    // The stage knows more prototypes than there are scroll recipes, so the
    // last of its rounds decides whether a restock offers a spell at all.
    for (int restock = 0; restock < 8 && !container; ++restock) {
        second.RestockSpells();
        EXPECT_TRUE(second.itemStock.items.empty());
        EXPECT_EQ(second.spellKnowledge.stageIndex, 1);
        // Starts anew in each round, since every restock has to offer a rune, while a spell
        // container needs to turn up only once in at most eight.
        bool rune = false;
        for (const CItem* item : second.spellStock.items) {
            container |= item->GetKind() == itemkind::kSpellItem;
            rune |= item->GetRecord() && item->GetRecord()->name == "rune";
        }
        EXPECT_TRUE(rune);
    }
    EXPECT_TRUE(container);

    // The flags are already 1 after the reset, so they are cleared first to let MarkRestock show
    // an effect.
    for (const auto& stage : profile.campStages)
        stage->restockPending = 0;
    profile.MarkRestock();
    for (const auto& stage : profile.campStages)
        EXPECT_EQ(stage->restockPending, 1);
}

TEST_F(CampaignProfileTest, RoundTripKeepsRosterStoreAndStages) {
    profile.ResetForCampaign();
    profile.roster.Add("Mira");
    Fill(profile.roster.entries[1]->party, "gz2", 8.0f);
    profile.roster.selectedName = "Mira";
    // Selected and loaded name differ, so a mix-up of the two in the saved form would be noticed.
    profile.roster.loadedName = "";
    CParty uploaded;
    Fill(uploaded, "mp2", 4.0f);
    profile.StoreParty(3, uploaded);
    // A negative key and a party without members have to survive the round trip as well.
    profile.StoreParty(-7, CParty());
    CPlayerRecord& first = *profile.FindPlayerRecord(1);
    // Fills the item stock, so that the comparison of sizes further down has more than empty lists
    // to compare for this stage.
    first.RestockItems();
    first.restockPending = 0;
    // These values differ from those of a fresh stage, which has 0.1 here and 0 in the reserved
    // field. A field left out of the saving would come back changed.
    first.priceFactors[3] = 0.75f;
    first.reserved = 0xA1B2C3D4u;

    CMemoryStream stream = Saved(profile);
    CCampaignProfile copy;
    ASSERT_TRUE(copy.Read(stream));
    // Reading has to use up the stream to its last byte.
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());

    EXPECT_EQ(Names(copy.roster), Names(profile.roster));
    EXPECT_EQ(copy.roster.selectedName, "Mira");
    EXPECT_EQ(copy.roster.loadedName, "");
    const CParty& mira = copy.roster.entries[1]->party;
    EXPECT_EQ(mira.zoneName, "gz2");
    EXPECT_EQ(mira.money, 75);
    EXPECT_EQ(mira.values.Get("gtime"), 8.0f);
    ASSERT_EQ(mira.items.size(), 1u);
    EXPECT_EQ(mira.items[0]->count, 3);
    EXPECT_EQ(copy.roster.entries[0]->party.members.at(0).prototypeName, "Human Hero");

    ASSERT_EQ(copy.partyStore.size(), 2u);
    EXPECT_EQ(copy.partyStore.at(3).zoneName, "mp2");
    EXPECT_EQ(copy.partyStore.at(3).members.size(), 1u);
    EXPECT_TRUE(copy.partyStore.at(-7).members.empty());

    EXPECT_EQ(Keys(copy), Keys(profile));
    for (size_t i = 0; i < profile.campStages.size(); ++i) {
        const CPlayerRecord& a = *profile.campStages[i];
        const CPlayerRecord& b = *copy.campStages[i];
        SCOPED_TRACE("stage " + std::to_string(a.key));
        EXPECT_EQ(b.itemTrade, a.itemTrade);
        EXPECT_EQ(b.spellTrade, a.spellTrade);
        EXPECT_EQ(b.priceFactors, a.priceFactors);
        EXPECT_EQ(b.reserved, a.reserved);
        EXPECT_EQ(b.restockPending, a.restockPending);
        // Stocks are compared by size only, the knowledge lists below by content.
        EXPECT_EQ(b.itemStock.items.size(), a.itemStock.items.size());
        EXPECT_EQ(b.itemKnowledge.GetWeaponInstructions(), a.itemKnowledge.GetWeaponInstructions());
        EXPECT_EQ(b.itemKnowledge.GetMaterialStock(), a.itemKnowledge.GetMaterialStock());
        EXPECT_EQ(b.spellKnowledge.GetRunes(), a.spellKnowledge.GetRunes());
    }
}

TEST_F(CampaignProfileTest, ACutProfileIsRefusedAndTheRunningOneKept) {
    CCampaignProfile written;
    // The saved profile has four stages and the running one five, so a stage list taken over from
    // a cut stream would show in the counts.
    written.ResetForNetworkPlay();
    written.roster.Add("Mira");
    const CMemoryStream stream = Saved(written);

    profile.ResetForCampaign();
    const int32_t length = stream.GetLength();
    // The cuts cover an empty stream, the first few bytes, the middle and the end, where only a
    // single byte is lacking.
    for (int32_t cut : {0, 1, 2, 3, 4, length / 3, length / 2, length - 9, length - 1}) {
        CMemoryStream prefix = Prefix(stream, cut);
        // Read may not touch the running profile before the whole stream has proved good. The same
        // profile goes through all the cuts, so damage by one would also show in the next.
        EXPECT_FALSE(profile.Read(prefix)) << "cut at " << cut;
        EXPECT_EQ(profile.campStages.size(), 5u);
        EXPECT_EQ(profile.roster.entries.size(), 1u);
    }
}

// A saved profile whose parts are written by hand.
CMemoryStream HandMade(const std::function<void(CTaggedArchive&)>& fill) {
    CMemoryStream content;
    CTaggedArchive archive;
    archive.Open(content, false, CStream::kCurrentVersion);
    // The caller writes only the records it wants. A callback that writes nothing still gives a
    // well-formed archive.
    fill(archive);
    archive.Close(content);
    // Pushes out bits still held back by the stream, so that the blob below contains the complete
    // archive.
    content.FlushBits();
    CMemoryStream blob;
    // Read expects the archive wrapped as a blob, so the content cannot be handed over directly.
    blob.WriteBlob(content);
    blob.Seek(0);
    return blob;
}

TEST_F(CampaignProfileTest, ReferencesToNothingOrTheWrongClassAreRefused) {
    profile.ResetForCampaign();
    // The reference is held for the whole test, because the second row's callback uses the object
    // only when the loop runs it.
    CRefPtr<CHeroEntry> hero(new CHeroEntry());
    hero->party.Create();
    struct SRow {
        const char* name;
        std::function<void(CTaggedArchive&)> fill;
    };
    const std::vector<SRow> rows = {
        {"stage id with no object",
         [](CTaggedArchive& archive) {
             // Record 4 holds the camp stages, and each record within it holds one reference to an
             // object.
             archive.BeginRecord(4);
             archive.BeginRecord(1);
             // No object is added to this archive, so the id 99 leads nowhere.
             int32_t id = 99;
             archive.ExchangeData(1, &id, 4);
             archive.EndRecord();
             archive.EndRecord();
         }},
        {"hero entry as a stage",
         [&](CTaggedArchive& archive) {
             archive.BeginRecord(4);
             archive.BeginRecord(1);
             // The object itself is sound and readable, but it is a hero entry where a stage has
             // to stand.
             archive.AddObject(1, hero.Get());
             archive.EndRecord();
             archive.EndRecord();
         }},
    };
    for (const SRow& row : rows) {
        CMemoryStream blob = HandMade(row.fill);
        EXPECT_FALSE(profile.Read(blob)) << row.name;
        EXPECT_EQ(profile.campStages.size(), 5u) << row.name;
    }
}

TEST_F(CampaignProfileTest, AHeroEntryWithADamagedPartyIsRefused) {
    profile.ResetForCampaign();
    // An entry class whose party stream is two stray bytes, stored under the hero class id.
    class CBrokenEntry : public CArchivable {
    public:
        void Exchange(CTaggedArchive& archive) override {
            std::string name = "Broken";
            archive.ExchangeString(1, name);
            CMemoryStream junk;
            junk.WriteUInt16(0xFFFF);
            archive.ExchangeStream(2, junk);
        }
    };
    // Registers the broken class under the hero's id for the writing, so the saved data looks like
    // an ordinary hero entry.
    GetClassRegistry().Register(CHeroEntry::kClassId, []() -> CArchivable* { return new CBrokenEntry(); });
    CRefPtr<CBrokenEntry> broken(new CBrokenEntry());
    CMemoryStream blob = HandMade([&](CTaggedArchive& archive) {
        // Record 5 holds the roster's heroes, in the same nesting as the stages in record 4.
        archive.BeginRecord(5);
        archive.BeginRecord(1);
        archive.AddObject(1, broken.Get());
        archive.EndRecord();
        archive.EndRecord();
    });
    // Restores the real classes before reading. Otherwise Read would build the broken class again
    // and the real entry would never meet the damaged party data.
    RegisterStartupClasses();
    EXPECT_FALSE(profile.Read(blob));
    EXPECT_EQ(profile.roster.entries.size(), 1u);
    // The old hero still has his member, so the refusal came before anything was replaced.
    EXPECT_EQ(profile.roster.entries[0]->party.members.size(), 1u);
}

TEST_F(CampaignProfileTest, AnEmptyArchiveReadsAsAnEmptyProfile) {
    profile.ResetForCampaign();
    CMemoryStream blob = HandMade([](CTaggedArchive&) {});
    // An absent record counts as an empty part and not as damage. The read succeeds, and the
    // stages and the hero from the reset are gone.
    ASSERT_TRUE(profile.Read(blob));
    EXPECT_TRUE(profile.campStages.empty());
    EXPECT_TRUE(profile.roster.entries.empty());
    EXPECT_TRUE(profile.partyStore.empty());
}

} // namespace
