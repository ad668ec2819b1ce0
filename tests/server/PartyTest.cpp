/*
 * Checks how a party is written, read, copied, equipped, emptied and judged as an upload. The
 * fixture loads the rule databases and keeps a second party, scratch, where items are made before
 * they reach the party under test. Fill builds one party with something in its main parts; several
 * tests send it through a stream, an archive or a copy and compare the result with
 * ExpectSameParty, which turns item pointers into comparable views. Other tests write records by
 * hand to reach counts and keys that a regular party does not produce.
 */
#include "server/Party.h"

#include "core/TaggedArchive.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "net/MemoryStream.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/PartyRecordWriter.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"
#include "tests/support/DemoRuleDatabases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// What of a party must survive a write and a read, item pointers replaced by
// keys, record words and counts.
struct SItemView {
    // Keys count as well, so a party read or copied must keep the keys of its source and not hand
    // out new ones.
    int32_t key;
    int32_t word;
    int32_t count;
    bool operator==(const SItemView&) const = default;
};

std::vector<SItemView> View(const std::vector<CItem*>& list) {
    std::vector<SItemView> view;
    // An empty slot becomes {-1, 0, 0} in its place, so two lists match only when their gaps match
    // too.
    for (const CItem* item : list)
        view.push_back(item ? SItemView{item->GetKey(), item->GetRecordWord(), item->count} : SItemView{-1, 0, 0});
    return view;
}

void ExpectSameMember(const CPartyMember& a, const CPartyMember& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.objectName, b.objectName);
    EXPECT_EQ(a.figureName, b.figureName);
    EXPECT_EQ(a.modelName2, b.modelName2);
    EXPECT_EQ(a.modelName3, b.modelName3);
    EXPECT_EQ(a.prototypeName, b.prototypeName);
    EXPECT_EQ(a.voicePrototypeName, b.voicePrototypeName);
    EXPECT_EQ(a.unitKey, b.unitKey);
    // The stats are compared as the bytes they write, which covers what Write puts out without
    // naming the fields. The length check leaves this function before memcmp could read past the
    // shorter buffer.
    CMemoryStream statsA;
    CMemoryStream statsB;
    a.stats.Write(statsA);
    b.stats.Write(statsB);
    ASSERT_EQ(statsA.GetLength(), statsB.GetLength());
    EXPECT_EQ(0, std::memcmp(statsA.GetBuffer(), statsB.GetBuffer(), static_cast<size_t>(statsA.GetLength())));
    EXPECT_EQ(a.prototypeFactors, b.prototypeFactors);
    EXPECT_EQ(View(a.weapons), View(b.weapons));
    EXPECT_EQ(View(a.quickItems), View(b.quickItems));
    EXPECT_EQ(View(a.armor), View(b.armor));
    EXPECT_EQ(View(a.spellItems), View(b.spellItems));
    EXPECT_EQ(a.pose, b.pose);
    EXPECT_EQ(a.weaponChoice, b.weaponChoice);
    EXPECT_EQ(a.selected, b.selected);
    EXPECT_EQ(a.leaderKey, b.leaderKey);
    EXPECT_EQ(a.playerSetting, b.playerSetting);
}

void ExpectSameParty(const CParty& a, const CParty& b, bool values) {
    EXPECT_EQ(a.zoneName, b.zoneName);
    EXPECT_EQ(a.entrance, b.entrance);
    EXPECT_EQ(a.money, b.money);
    EXPECT_EQ(View(a.items), View(b.items));
    // ASSERT ends this helper alone, not the test that called it; here it keeps the loop from
    // indexing past the end of b.members.
    ASSERT_EQ(a.members.size(), b.members.size());
    for (size_t i = 0; i < a.members.size(); ++i)
        ExpectSameMember(a.members[i], b.members[i]);
    if (values) {
        // The loop walks the names of a alone, so the size is what reveals a surplus name in b.
        EXPECT_EQ(a.values.Size(), b.values.Size());
        for (const auto& [name, value] : a.values)
            EXPECT_EQ(b.values.Get(name), value) << name;
    }
}

class PartyTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadDemoRuleDatabases();
        scratch.Create();
    }

    // The world's kind of source: an item made outside the party.
    CItem* Make(CParty& source, const std::string& text) {
        CItem* item = source.GetItemManager()->CreateItemFromText(text);
        EXPECT_NE(item, nullptr) << text;
        return item;
    }

    // A party with one equipped hero, a stock with a stack and a charmed
    // sword, money, a zone and campaign values.
    void Fill(CParty& party) {
        party.Create();
        CPartyMember* hero = party.AddMember("hero_one", "Aldren", "Aldren the Bold");
        ASSERT_NE(hero, nullptr);
        hero->modelName2 = "cape";
        hero->modelName3 = "hood";
        // These settings differ from what a record too old to hold them gives, so a lost field
        // shows: pose 1 against 2, weaponChoice 2 against 0, selected 1 against 0, leaderKey
        // against -1, playerSetting 4 against 1 and the voice against the prototype's own name.
        // The last three stats differ from 0 for the same reason.
        hero->pose = 1;
        hero->weaponChoice = 2;
        hero->selected = 1;
        hero->leaderKey = 1000000123;
        hero->playerSetting = 4;
        hero->voicePrototypeName = "town_guard";
        hero->stats.experience = 250.0f;
        hero->stats.eventFlags = 0x55;
        hero->stats.fixedMaxHealth = 77.0f;
        hero->stats.experienceDebt = 9.0f;
        // Equipment is copied from an item of the party's own manager.
        CItem* made = Make(party, "healing potion");
        // The hero gets a copy, so made has served as a pattern. Taking a reference and releasing
        // it disposes of it; otherwise the party's manager would go on holding an item that is in
        // no list.
        hero->AddQuickItem(made);
        ++made->refCount;
        made->Release();
        hero->weapons.push_back(nullptr); // an empty slot stays empty

        CItem* potion = Make(scratch, "healing potion");
        potion->count = 3;
        // true takes the stack of 3 whole. The stock built here has a fixed order that later tests
        // index: the potions at 0, the charmed sword at 1 and an empty entry at 2.
        party.AddItem(potion, true, false);
        party.AddItem(Make(scratch, "sword.iron[firearrow{e}]"), false, false);
        party.items.push_back(nullptr);
        party.money = 1234;
        party.zoneName = "village";
        party.entrance = 2;
        party.values.Set("gtime", 36.5f);
        party.values.Set("z.village", 1.0f);
        party.values.Set("q.mill", 3.0f);
    }

    // Where items come from before they reach a party.
    CParty scratch;
};

} // namespace

TEST_F(PartyTest, AWrittenPartyReadsBackTheSame) {
    for (bool values : {true, false}) {
        SCOPED_TRACE(values ? "with values" : "without values");
        CParty party;
        Fill(party);
        CMemoryStream stream;
        party.Write(stream, values);
        stream.Seek(0);

        CParty copy;
        copy.Create();
        copy.values.Set("kept", 1.0f);
        ASSERT_TRUE(copy.Read(stream, values)) << copy.GetReadError();
        EXPECT_EQ(stream.GetPosition(), stream.GetLength());
        ExpectSameParty(party, copy, values);
        // Get gives 0 for a missing name, so 0 here means that the old entry was dropped.
        EXPECT_EQ(copy.values.Get("kept"), values ? 0.0f : 1.0f) << "values are replaced only with the flag";

        // The charmed sword carries its own spell in the copy's spell manager.
        CItem* sword = copy.items[1];
        ASSERT_NE(sword->GetSpell(), nullptr);
        EXPECT_EQ(sword->GetSpell()->GetOwner(), copy.GetSpellManager());
        EXPECT_EQ(sword->GetSpell()->GetKey(), party.items[1]->GetSpell()->GetKey());
        // Every item is held once by its one list.
        EXPECT_EQ(copy.items[0]->refCount, 1);
        EXPECT_EQ(copy.members[0].quickItems[0]->refCount, 1);
    }
}

TEST_F(PartyTest, ACopyOwnsItsItems) {
    CParty party;
    Fill(party);
    CParty copy(party);
    ExpectSameParty(party, copy, true);
    // Keys are equal, as ExpectSameParty has just checked, but the objects are not: the copy holds
    // its items in its own manager.
    EXPECT_NE(copy.items[0], party.items[0]);
    EXPECT_EQ(copy.items[0]->GetOwner(), copy.GetItemManager());

    copy.items[0]->count = 40;
    copy.members[0].name = "other";
    EXPECT_EQ(party.items[0]->count, 3);
    EXPECT_EQ(party.members[0].name, "Aldren the Bold");

    CParty assigned;
    assigned = party;
    ExpectSameParty(party, assigned, true);
    const CParty& same = assigned;
    // A self-assignment. If the operator cleared its target before copying, the items would be
    // lost here.
    assigned = same;
    ExpectSameParty(party, assigned, true);
}

TEST_F(PartyTest, ATaggedRecordCarriesTheParty) {
    CParty party;
    Fill(party);
    CTaggedArchive archive;
    CMemoryStream stream;
    archive.Open(stream, false, CStream::kCurrentVersion);
    ASSERT_TRUE(archive.BeginRecord(1));
    // Exchange serves both directions: Open got false, so it writes here, and after Open with true
    // the same call fills the party.
    party.Exchange(archive);
    archive.EndRecord();
    archive.Close(stream);

    stream.Seek(0);
    CParty read;
    archive.Open(stream, true, CStream::kCurrentVersion);
    ASSERT_TRUE(archive.BeginRecord(1));
    read.Exchange(archive);
    archive.EndRecord();
    archive.Close(stream);
    ExpectSameParty(party, read, true);
}

TEST_F(PartyTest, OlderRecordsGiveTheDefaultsOfWhatTheyLack) {
    CParty party;
    Fill(party);
    const CPartyMember& hero = party.members[0];
    // The flags say which fields a record of that version holds: the pose group from 81, leaderKey
    // from 91, playerSetting from 97 and the voice from 107. The stats block grows by one 4-byte
    // word at 69, 80 and 99. The rows stand on both sides of these steps, such as 90 and 91, so a
    // limit that is off by one is caught.
    const struct {
        int32_t version;
        bool pose;
        bool leader;
        bool setting;
        bool voice;
        int32_t statsBytes;
    } rows[] = {
        {68, false, false, false, false, 1784}, {69, false, false, false, false, 1788},
        {79, false, false, false, false, 1788}, {80, false, false, false, false, 1792},
        {81, true, false, false, false, 1792},  {90, true, false, false, false, 1792},
        {91, true, true, false, false, 1792},   {96, true, true, false, false, 1792},
        {97, true, true, true, false, 1792},    {98, true, true, true, false, 1792},
        {99, true, true, true, false, 1796},    {106, true, true, true, false, 1796},
        {107, true, true, true, true, 1796},    {108, true, true, true, true, 1796},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("version " + std::to_string(row.version));
        CMemoryStream stream;
        WritePartyRecord(stream, party, row.version, true, 0xA5A5A5A5u);
        stream.Seek(0);
        // Read picks the layout by dataVersion, so it must be set before the call and match the
        // version the record was written in.
        stream.dataVersion = row.version;
        CParty read;
        ASSERT_TRUE(read.Read(stream, true)) << read.GetReadError();
        EXPECT_EQ(stream.GetPosition(), stream.GetLength());
        EXPECT_EQ(read.money, 1234) << "plain before the masked form, unmasked after";
        ASSERT_EQ(read.members.size(), 1u);
        const CPartyMember& member = read.members[0];
        // At version 80 the pose is absent and reads as 2; at 81 the hero's own 1 comes back.
        EXPECT_EQ(member.pose, row.pose ? 1 : 2);
        EXPECT_EQ(member.weaponChoice, row.pose ? 2 : 0);
        EXPECT_EQ(member.selected, row.pose ? 1 : 0);
        EXPECT_EQ(member.leaderKey, row.leader ? 1000000123 : -1);
        EXPECT_EQ(member.playerSetting, row.setting ? 4 : 1);
        EXPECT_EQ(member.voicePrototypeName, row.voice ? "town_guard" : "Aldren");
        // The block's last three words are the ones older versions lack.
        EXPECT_EQ(member.stats.eventFlags, row.statsBytes >= 1788 ? 0x55u : 0u);
        // Version 79 has 1788 bytes of stats, enough for the event flags but 4 short of the fixed
        // maximum health; 80 has 1792 and holds both, and the debt needs the 1796 bytes of 99.
        EXPECT_EQ(member.stats.fixedMaxHealth, row.statsBytes >= 1792 ? 77.0f : 0.0f);
        EXPECT_EQ(member.stats.experienceDebt, row.statsBytes >= 1796 ? 9.0f : 0.0f);
        EXPECT_EQ(member.stats.experience, hero.stats.experience);
        EXPECT_EQ(View(member.quickItems), View(hero.quickItems));
        EXPECT_EQ(member.objectName, "hero_one");
    }
}

TEST_F(PartyTest, MoneyIsNeverStoredAsItself) {
    CParty party;
    party.Create();
    CMemoryStream stream;
    party.Write(stream, false);
    ASSERT_GE(stream.GetLength(), 8);
    // Written without the values, the record ends in two 4-byte words: the money combined with a
    // mask by exclusive or, and then the mask itself.
    stream.Seek(stream.GetLength() - 8);
    const uint32_t stored = stream.ReadUInt32();
    const uint32_t mask = stream.ReadUInt32();
    EXPECT_EQ(stored, mask) << "money 0 is the mask twice";

    party.money = 500;
    CMemoryStream again;
    party.Write(again, false);
    again.Seek(again.GetLength() - 8);
    // Read in a statement of its own, because C++ does not fix which of two reads inside one
    // expression runs first. With a mask m the result is 500 ^ m ^ m, which is 500.
    const uint32_t masked = again.ReadUInt32();
    EXPECT_EQ(masked ^ again.ReadUInt32(), 500u);
}

TEST_F(PartyTest, ANewMemberTakesItsPrototype) {
    CParty party;
    CPartyMember* hero = party.AddMember("hero_two", "Aldren", "Ald");
    ASSERT_NE(hero, nullptr);
    const SUnitPrototype* prototype = GetUnitDatabase().FindPrototype("Aldren");
    EXPECT_EQ(hero->unitKey, NameToId("hero_two"));
    EXPECT_EQ(hero->figureName, "human");
    EXPECT_EQ(hero->prototypeFactors, prototype->morphParams);
    EXPECT_EQ(hero->voicePrototypeName, "Aldren");
    EXPECT_EQ(hero->stats.strengthBase, 40.0f) << "the character sheet's attributes";
    ASSERT_EQ(hero->armor.size(), 2u);
    ASSERT_EQ(hero->weapons.size(), 1u);
    ASSERT_EQ(hero->spellItems.size(), 1u);
    EXPECT_EQ(hero->weapons[0]->GetRecord()->name, "short_sword");
    EXPECT_EQ(hero->spellItems[0]->GetClassId(), EClassId::ItemSpell);
    for (const CItem* item : {hero->armor[0], hero->armor[1], hero->weapons[0], hero->spellItems[0]}) {
        EXPECT_EQ(item->GetOwner(), party.GetItemManager());
        EXPECT_EQ(item->refCount, 1);
    }

    EXPECT_EQ(party.AddMember("", "town_guard", "guard")->unitKey, -1);
    EXPECT_EQ(party.FindMember(NameToId("hero_two"))->name, "Ald");
    // An unknown prototype is a fatal error and not a null result. FatalTextOf runs the call and
    // returns the text of that error.
    const std::string fatal = FatalTextOf([&party] { party.AddMember("x", "nobody", "x"); });
    EXPECT_EQ(fatal, "Can't find prototype \"nobody\".\n");
}

// The kit of a new network hero: its spells and weapons make way for the
// kit's, the kit's quick items join the ones it has, its armour stays, and
// the party and the hero gain the kit's money and experience.
TEST_F(PartyTest, AStartingKitReplacesSpellsAndWeaponsAndAddsItsMoneyAndExperience) {
    SCharacterSheet* sheet = nullptr;
    for (SCharacterSheet& candidate : GetUnitDatabase().characterSheets)
        if (candidate.name == "Aldren")
            sheet = &candidate;
    ASSERT_NE(sheet, nullptr);
    // The kit goes into the sheet in the global unit database, where ApplyStartingKit finds it.
    // firearrow stands twice to show that equal spells give two items and do not merge.
    sheet->kitWeapons = {"sword.iron", "spear.oak"};
    sheet->kitQuickItems = {"healing potion"};
    sheet->kitSpells = {"firearrow", "firearrow"};
    sheet->kitExperience = 40.0f;
    sheet->kitMoney = 75;

    CParty party;
    CPartyMember* hero = party.AddMember("hero_kit", "Aldren", "Ald");
    ASSERT_NE(hero, nullptr);
    // The hero owns a quick item before the kit comes, so the test can tell joining from
    // replacing: bread must stay first and the potion follow it.
    CItem* bread = Make(party, "bread");
    hero->AddQuickItem(bread);
    ++bread->refCount;
    bread->Release();
    hero->voicePrototypeName = "town_guard";
    hero->stats.experience = 250.0f;
    hero->stats.experienceDebt = -10.0f;
    party.money = 100;
    const int32_t oldWeapon = hero->weapons.at(0)->GetKey();
    const int32_t oldSpell = hero->spellItems.at(0)->GetKey();
    // A copy of the pointers: the armour must afterwards be the very same objects, not equal ones.
    const std::vector<CItem*> armour = hero->armor;

    ASSERT_EQ(party.ApplyStartingKit(*hero), 1);

    // Record words are compared and not keys, because the kit's items are made anew; scratch makes
    // an item from the same text to give the expected word.
    const auto words = [](const std::vector<CItem*>& list) {
        std::vector<int32_t> found;
        for (const CItem* item : list)
            found.push_back(item->GetRecordWord());
        return found;
    };
    EXPECT_EQ(words(hero->weapons), (std::vector<int32_t>{Make(scratch, "sword.iron")->GetRecordWord(),
                                                          Make(scratch, "spear.oak")->GetRecordWord()}));
    EXPECT_EQ(words(hero->quickItems), (std::vector<int32_t>{Make(scratch, "bread")->GetRecordWord(),
                                                             Make(scratch, "healing potion")->GetRecordWord()}));
    ASSERT_EQ(hero->spellItems.size(), 2u);
    EXPECT_EQ(hero->armor, armour);
    for (const std::vector<CItem*>* list : {&hero->weapons, &hero->quickItems, &hero->spellItems})
        for (const CItem* item : *list) {
            EXPECT_EQ(item->GetOwner(), party.GetItemManager());
            EXPECT_EQ(item->refCount, 1);
        }
    EXPECT_EQ(hero->spellItems[0]->GetClassId(), EClassId::ItemSpell);
    EXPECT_EQ(party.GetItemManager()->FindInstant(oldWeapon), nullptr);
    EXPECT_EQ(party.GetItemManager()->FindInstant(oldSpell), nullptr);
    EXPECT_EQ(party.money, 175);
    // Of the kit's 40, 10 cancel the debt of -10 and the other 30 raise 250 to 280.
    EXPECT_EQ(hero->stats.experience, 280.0f) << "the kit pays the debt first, unscaled";
    EXPECT_EQ(hero->stats.experienceDebt, 0.0f);
    EXPECT_EQ(hero->voicePrototypeName, "Aldren");
}

TEST_F(PartyTest, WithoutAKitTheSpellsAndWeaponsAreGoneAndNothingIsGiven) {
    ASSERT_EQ(GetUnitDatabase().GetStartingKit("town_guard"), nullptr);
    CParty party;
    CPartyMember* guard = party.AddMember("guard_kit", "town_guard", "G");
    ASSERT_NE(guard, nullptr);
    ASSERT_FALSE(guard->weapons.empty());
    guard->voicePrototypeName = "Aldren";
    party.money = 5;
    const float experience = guard->stats.experience;

    // The spells and weapons go even when there is no kit to take their place; 0 reports that
    // nothing was given, and the money, experience and voice stay as they were.
    EXPECT_EQ(party.ApplyStartingKit(*guard), 0);
    EXPECT_TRUE(guard->weapons.empty());
    EXPECT_TRUE(guard->spellItems.empty());
    EXPECT_EQ(guard->armor.size(), 2u);
    EXPECT_EQ(party.money, 5);
    EXPECT_EQ(guard->stats.experience, experience);
    EXPECT_EQ(guard->voicePrototypeName, "Aldren");
}

TEST_F(PartyTest, RemovingAMemberGivesBackItsItems) {
    CParty party;
    party.AddMember("a", "Aldren", "A");
    party.AddMember("b", "town_guard", "B");
    CItem* sword = party.members[0].weapons[0];
    const int32_t swordKey = sword->GetKey();
    EXPECT_EQ(party.RemoveMember(NameToId("a")), 1);
    EXPECT_EQ(party.RemoveMember(NameToId("a")), 0);
    ASSERT_EQ(party.members.size(), 1u);
    EXPECT_EQ(party.members[0].name, "B");
    EXPECT_EQ(party.GetItemManager()->FindInstant(swordKey), nullptr);
}

TEST_F(PartyTest, StockStacksMergeOrStandApart) {
    CParty party;
    party.Create();
    CItem* potion = Make(scratch, "healing potion");
    potion->count = 2;

    // The second argument chooses between the whole stack and a single piece, the third whether an
    // equal entry may take it in. First 2 potions make an entry, then one more joins it for 3, and
    // then the whole stack of 2 stands apart as a second entry.
    CItem* first = party.AddItem(potion, true, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->count, 2);
    EXPECT_NE(first, potion) << "the caller keeps its own item";
    EXPECT_EQ(party.AddItem(potion, false, true), first);
    EXPECT_EQ(first->count, 3);
    ASSERT_EQ(party.items.size(), 1u);
    CItem* second = party.AddItem(potion, true, false);
    EXPECT_NE(second, first);
    EXPECT_EQ(party.items.size(), 2u);
    EXPECT_EQ(party.AddItem(Make(scratch, "sword.iron"), true, true)->count, 1) << "unequal items never merge";
    EXPECT_EQ(party.AddItem(nullptr, true, true), nullptr);

    // false takes one piece, 3 to 2, and returns the entry because it still exists. true takes the
    // entry out altogether and returns null; first is then gone and second moves to the front.
    EXPECT_EQ(party.RemoveItem(first, false), first);
    EXPECT_EQ(first->count, 2);
    EXPECT_EQ(party.RemoveItem(first, true), nullptr);
    EXPECT_EQ(party.items.size(), 2u);
    EXPECT_EQ(party.items[0], second);
    EXPECT_EQ(party.RemoveItem(potion, true), nullptr) << "an item the party does not store";
    EXPECT_EQ(party.items.size(), 2u);
}

TEST_F(PartyTest, QuestItemsLeaveTheStock) {
    CParty party;
    party.Create();
    // Two quest items with bread between them, so the removal must carry on after the first hit.
    party.AddItem(Make(scratch, "old key"), true, false);
    party.AddItem(Make(scratch, "bread"), true, false);
    party.AddItem(Make(scratch, "old key"), true, false);
    party.RemoveQuestItems();
    ASSERT_EQ(party.items.size(), 1u);
    EXPECT_EQ(party.items[0]->GetRecord()->name, "bread");
    party.RemoveAllItems();
    EXPECT_TRUE(party.items.empty());
}

TEST_F(PartyTest, MemberEquipmentIsCopiedIntoItsParty) {
    CParty party;
    party.Create();
    // Made without AddMember, so it brings no prototype equipment and the counts below start at
    // nothing.
    CPartyMember& member = party.members.emplace_back();
    CItem* stored = party.AddItem(Make(scratch, "sword.iron"), true, false);
    CItem* sword = member.AddWeapon(stored);
    ASSERT_NE(sword, nullptr);
    EXPECT_NE(sword, stored);
    EXPECT_EQ(sword->GetOwner(), party.GetItemManager());
    member.AddArmor(party.AddItem(Make(scratch, "helmet.iron"), true, false));
    member.AddSpellItem(nullptr);
    EXPECT_FLOAT_EQ(member.GetEncumbrance(), sword->weight + member.armor[0]->weight);

    // stored is the pattern of the hero's sword, equal to it but another object, so it must not
    // match.
    member.RemoveWeapon(stored);
    EXPECT_EQ(member.weapons.size(), 1u) << "only the very item is removed";
    member.RemoveWeapon(sword);
    EXPECT_TRUE(member.weapons.empty());

    // A copy into another party: its own items, the counts of the source.
    member.quickItems.push_back(nullptr);
    CItem* potion = member.AddQuickItem(party.AddItem(Make(scratch, "healing potion"), true, false));
    potion->count = 5;
    CParty other;
    other.Create();
    CPartyMember copy;
    copy.CopyItemsFrom(member, other);
    ASSERT_EQ(copy.quickItems.size(), 2u);
    EXPECT_EQ(copy.quickItems[0], nullptr);
    EXPECT_EQ(copy.quickItems[1]->GetOwner(), other.GetItemManager());
    EXPECT_EQ(copy.quickItems[1]->count, 5);
    ASSERT_EQ(copy.armor.size(), 1u);
    EXPECT_TRUE(copy.armor[0]->IsEqual(*member.armor[0]));
    // copy stands in no party's member list, so its items are given back by hand while other,
    // whose manager owns them, still exists.
    copy.ReleaseItems();
}

TEST_F(PartyTest, ClearEmptiesThePartyAndItsManagers) {
    for (bool values : {true, false}) {
        CParty party;
        Fill(party);
        party.Clear(values, false);
        EXPECT_TRUE(party.members.empty());
        EXPECT_TRUE(party.items.empty());
        // Emptying the lists is not enough: the items and the charm's spell must be gone from the
        // managers as well.
        EXPECT_EQ(party.GetItemManager()->GetCount(), 0);
        EXPECT_EQ(party.GetSpellManager()->GetCount(), 0);
        EXPECT_EQ(party.money, 0);
        EXPECT_EQ(party.entrance, 0);
        EXPECT_EQ(party.zoneName, "");
        EXPECT_EQ(party.values.Empty(), values);
        // The managers still work.
        EXPECT_NE(party.AddItem(Make(scratch, "sword.iron[firearrow{e}]"), true, false), nullptr);
    }
}

TEST_F(PartyTest, NeighbourZonesOpenUnlessAlreadyMarked) {
    CParty party;
    party.values.Set("z.mill", 0.5f);
    const std::vector<std::string> linked = {"mill", "forest"};
    // A zone's mark has the name of the zone after "z.". mill has 0.5 and must keep it, while
    // forest has none and becomes 1.
    party.EnableNeighbourZones(linked);
    EXPECT_EQ(party.values.Get("z.mill"), 0.5f);
    EXPECT_EQ(party.values.Get("z.forest"), 1.0f);
}

TEST_F(PartyTest, EveryCutOfARecordIsRefused) {
    CParty party;
    Fill(party);
    CMemoryStream whole;
    party.Write(whole, true);
    // Cuts are tried at every length from 0 to one byte short of the whole, since the full record
    // does load.
    for (int32_t length = 0; length < whole.GetLength(); ++length) {
        CMemoryStream cut;
        cut.Write(whole.GetBuffer(), length);
        cut.Seek(0);
        CParty read;
        // A refused read leaves the party empty and does not restore what it had, so even this
        // earlier value must go.
        read.values.Set("kept", 1.0f);
        ASSERT_FALSE(read.Read(cut, true)) << "cut at " << length;
        EXPECT_FALSE(read.GetReadError().empty());
        EXPECT_TRUE(read.members.empty() && read.items.empty() && read.values.Empty()) << "cut at " << length;
        EXPECT_EQ(read.GetItemManager()->GetCount(), 0) << "cut at " << length;
    }
}

TEST_F(PartyTest, DamagedCountsAreRefusedBeforeAnythingIsMade) {
    constexpr int32_t kHuge = std::numeric_limits<int32_t>::max();
    const struct {
        const char* name;
        std::function<void(CStream&)> write;
    } rows[] = {
        {"negative stock count",
         [](CStream& s) {
             WriteEmptyManagers(s);
             s.WriteInt32(-1);
         }},
        {"stock count beyond the bytes",
         [](CStream& s) {
             WriteEmptyManagers(s);
             s.WriteInt32(kHuge);
         }},
        {"member count beyond the bytes",
         [](CStream& s) {
             WriteEmptyManagers(s);
             s.WriteInt32(0);
             // The 2000 zero words after it are 8000 bytes, far too few for 1073741823 members, so
             // the count must be held against the bytes that remain.
             s.WriteInt32(kHuge / 2);
             for (int i = 0; i < 2000; ++i)
                 s.WriteInt32(0);
         }},
        {"negative member count",
         [](CStream& s) {
             WriteEmptyManagers(s);
             s.WriteInt32(0);
             s.WriteInt32(-3);
         }},
        {"weapon count beyond the bytes",
         [](CStream& s) {
             WriteEmptyManagers(s);
             s.WriteInt32(0);
             s.WriteInt32(1);
             CPartyMember member;
             CMemoryStream body;
             WriteMemberRecord(body, member, CStream::kCurrentVersion);
             // The weapon count follows the five names, the key, the block and the factors.
             const int32_t at = 5 + 4 + CUnitStats::kRecordSize + 12;
             // The names of a fresh member are empty and take one byte each, which fixes the
             // offset. The count is overwritten in place in an otherwise regular record.
             body.Seek(at);
             body.WriteInt32(kHuge);
             s.Write(body.GetBuffer(), body.GetLength());
         }},
        {"item of an unknown kind",
         [](CStream& s) {
             s.WriteInt32(1); // one item instance
             s.WriteInt32(5);
             s.WriteInt32(0x7777);
             s.WriteInt32(0);
         }},
        {"item state for a key never listed",
         [](CStream& s) {
             s.WriteInt32(0);
             s.WriteInt32(0);
             s.WriteInt32(42);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CMemoryStream stream;
        // The rows begin after the zone name, stored with its closing zero as 5 bytes, and the
        // entrance.
        stream.Write("zone", 5);
        stream.WriteInt32(0);
        row.write(stream);
        stream.Seek(0);
        CParty read;
        EXPECT_FALSE(read.Read(stream, false));
        EXPECT_FALSE(stream.good);
        EXPECT_FALSE(read.GetReadError().empty());
        EXPECT_TRUE(read.members.empty());
        EXPECT_TRUE(read.items.empty());
        // "zone" stood in the record before the fault, so nothing half read may stay behind.
        EXPECT_EQ(read.zoneName, "");
    }
}

TEST_F(PartyTest, UnknownItemKeysReadAsEmptyEntries) {
    CMemoryStream stream;
    stream.Write("", 1);
    stream.WriteInt32(0);
    WriteEmptyManagers(stream);
    stream.WriteInt32(2);
    // The managers are empty, so neither -1 nor 77 names an item. Both become null and the list
    // keeps its length of 2.
    stream.WriteInt32(-1);
    stream.WriteInt32(77);
    stream.WriteInt32(0);
    // The money 10 is followed by its mask 0: 10 ^ 0 is 10.
    stream.WriteInt32(10);
    stream.WriteUInt32(0);
    stream.Seek(0);
    CParty read;
    ASSERT_TRUE(read.Read(stream, false)) << read.GetReadError();
    EXPECT_EQ(read.items, (std::vector<CItem*>{nullptr, nullptr}));
    EXPECT_EQ(read.money, 10);
}

TEST_F(PartyTest, AnUploadOutOfBoundsIsRefusedWithAReason) {
    struct SUploadCase {
        const char* name;
        // Passed to CheckUpload: true demands exactly one member, false allows up to
        // kMaxUploadMembers.
        bool hero;
        // Damages a good party in one respect; reason is a piece of the text that must come back.
        std::function<void(CParty&)> spoil;
        const char* reason;
    };
    // Limits that have a constant are passed by just one, such as kMaxUploadStack + 1. items[0]
    // and items[1] are the potions and the charmed sword from Fill.
    const SUploadCase rows[] = {
        {"hero upload of two", true, [](CParty& p) { p.members.push_back(p.members[0]); }, "members, expected 1"},
        {"hero upload of none", true, [](CParty& p) { p.members.clear(); }, "members, expected 1"},
        {"too many members", false, [](CParty& p) { p.members.resize(CParty::kMaxUploadMembers + 1, p.members[0]); },
         "members, at most"},
        {"negative money", false, [](CParty& p) { p.money = -1; }, "negative"},
        {"unknown prototype", false, [](CParty& p) { p.members[0].prototypeName = "dragon"; }, "unknown prototype"},
        {"unknown voice", false, [](CParty& p) { p.members[0].voicePrototypeName = "dragon"; }, "voice"},
        {"long name", false, [](CParty& p) { p.members[0].name.assign(CParty::kMaxUploadText + 1, 'a'); },
         "bytes long"},
        {"long zone", false, [](CParty& p) { p.zoneName.assign(4000, 'z'); }, "zone name"},
        {"five weapons", false, [](CParty& p) { p.members[0].weapons.resize(5, nullptr); }, "weapons"},
        {"nine spell items", false, [](CParty& p) { p.members[0].spellItems.resize(9, nullptr); }, "spell items"},
        {"too big a stock", false, [](CParty& p) { p.items.resize(CParty::kMaxUploadItems + 1, nullptr); },
         "stock entries"},
        {"empty stack", false, [](CParty& p) { p.items[0]->count = 0; }, "count 0"},
        {"negative stack", false, [](CParty& p) { p.items[0]->count = -5; }, "count -5"},
        {"endless stack", false, [](CParty& p) { p.items[0]->count = CParty::kMaxUploadStack + 1; }, "count"},
        {"shape beyond the table", false, [](CParty& p) { p.items[0]->savedValue = 0x7fff0000; }, "names no item"},
        {"material beyond the table", false, [](CParty& p) { p.items[1]->savedValue |= 0x7fff; }, "names no item"},
        {"spell of no kind", false, [](CParty& p) { p.items[1]->GetSpell()->savedValue = 0x7fff0000; },
         "unknown spell kind"},
        {"endless value", false, [](CParty& p) { p.values.Set("gtime", std::numeric_limits<float>::infinity()); },
         "not a finite"},
        {"long value name", false, [](CParty& p) { p.values.Set(std::string(300, 'v'), 1.0f); }, "value name"},
    };
    for (const SUploadCase& row : rows) {
        SCOPED_TRACE(row.name);
        CParty party;
        Fill(party);
        // An empty text means accepted. The unspoiled party passes even as a hero upload, so the
        // refusal below can come from the damage alone.
        ASSERT_EQ(party.CheckUpload(true), "");
        row.spoil(party);
        const std::string reason = party.CheckUpload(row.hero);
        EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
    }
}
