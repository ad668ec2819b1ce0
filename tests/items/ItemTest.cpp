/*
 * Checks what items do once they are built: saving and loading, copying, comparing for stacks,
 * recharging, carrying spells, rolling damage and answering from their records. The saving tests
 * turn an item into bytes, change words at fixed offsets, and read the result into a blank item
 * that the manager registers by kind. Items come from the fixture's text constructor, so prices
 * and classes are those of the demo databases.
 */
#include "items/Item.h"

#include "core/ByteReader.h"
#include "net/MemoryStream.h"
#include "tests/items/ItemFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Copies exactly the written length out of the stream, so the size of the result is the size of
// the saved record and the bytes outlive the stream.
std::vector<std::byte> SavedForm(CItem& item) {
    CMemoryStream stream;
    item.Write(stream);
    std::vector<std::byte> bytes(static_cast<size_t>(stream.GetLength()));
    std::memcpy(bytes.data(), stream.GetBuffer(), bytes.size());
    return bytes;
}

// Rewinds after writing, since reading would otherwise start at the end. An empty vector skips the
// write and gives a stream with nothing in it.
CMemoryStream StreamOf(const std::vector<std::byte>& bytes) {
    CMemoryStream stream;
    if (!bytes.empty())
        stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    return stream;
}

} // namespace

class ItemTest : public ItemTestBase {};

TEST_F(ItemTest, ANewItemHoldsMinusOneUntilItIsBuilt) {
    auto* weapon = dynamic_cast<CItemWeapon*>(items.RegisterInstant(itemkind::kWeapon));
    ASSERT_NE(weapon, nullptr);
    EXPECT_EQ(weapon->count, 1);
    // Minus one is exact in a float, so plain equality is enough. The count is the exception and
    // starts at 1.
    for (float value :
         {weapon->wear.condition, weapon->wear.maxCondition, weapon->charge, weapon->maxCharge, weapon->rechargeRate,
          weapon->weight, weapon->price, weapon->value9, weapon->minDamage, weapon->damageSpread, weapon->range})
        EXPECT_EQ(value, -1.0f);
    EXPECT_EQ(weapon->GetSpell(), nullptr);
}

// Every class writes its own fields after the shared ones and reads them back to the same bytes.
TEST_F(ItemTest, EveryClassRoundTripsThroughItsSavedForm) {
    // The size depends on the class, not on the text: a spell is saved as a key, so the runes on
    // the sword add nothing to its 64 bytes.
    const struct {
        const char* text;
        size_t size;
    } rows[] = {{"sword.steel[firearrow{e;r}]", 64}, {"chain_mail.iron", 104},     {"wand.oak", 52}, {"old key", 52},
                {"instruction weapon.bow", 60},      {"spell container[heal]", 52}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        CItem* item = Make(row.text);
        ASSERT_NE(item, nullptr);
        // Values that building did not choose, so that a reader which kept its own defaults would
        // be caught; 33.25 is exact in binary.
        item->wear.condition = 33.25f;
        item->count = 7;
        const std::vector<std::byte> saved = SavedForm(*item);
        EXPECT_EQ(saved.size(), row.size);

        auto* copy = dynamic_cast<CItem*>(items.RegisterInstant(item->GetKind()));
        ASSERT_NE(copy, nullptr);
        CMemoryStream in = StreamOf(saved);
        ASSERT_TRUE(copy->Read(in)) << copy->GetReadError();
        // Saving the copy again and comparing all bytes covers every saved field, including those
        // that have no check of their own here.
        EXPECT_EQ(SavedForm(*copy), saved);
        EXPECT_EQ(copy->count, 7);
        // The spell is found by its key in the container's spell manager.
        EXPECT_EQ(copy->GetSpell(), item->GetSpell());
        EXPECT_TRUE(copy->IsEqual(*item));
    }
}

TEST_F(ItemTest, ADamagedOrShortRecordIsRefusedAndChangesNothing) {
    CItem* item = Make("sword.iron");
    const std::vector<std::byte> good = SavedForm(*item);
    const struct {
        const char* name;
        // Since 0 means all bytes, the row for an empty record asks for 1, and the resize below
        // takes that one away again.
        size_t cut;    // bytes kept (0: all)
        size_t offset; // a word to overwrite (0: none)
        // The first two words used are float bit patterns, a NaN and positive infinity; the last
        // is -16 as a signed key.
        uint32_t word;
    } rows[] = {
        {"empty", 1, 0, 0},
        {"shared part only", CItem::kBaseSavedSize, 0, 0},
        {"one byte short", 63, 0, 0},
        {"durability not a number", 0, 4, 0x7FC00000u},
        {"infinite price", 0, 28, 0x7F800000u},
        {"spell key below -1", 0, 36, 0xFFFFFFF0u},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::byte> bad = good;
        if (row.cut)
            bad.resize(row.cut - (row.cut == 1 ? 1 : 0));
        // Offset 0 stands for no change, so the first word of the record cannot be damaged through
        // this table.
        if (row.offset)
            bytes::StoreU32(bad.data() + row.offset, row.word);
        auto* target = dynamic_cast<CItem*>(items.RegisterInstant(itemkind::kWeapon));
        CMemoryStream in = StreamOf(bad);
        EXPECT_FALSE(target->Read(in));
        EXPECT_NE(target->GetReadError().find("CItemWeapon"), std::string::npos) << target->GetReadError();
        // A blank item has price -1. The rows damaged late in the record show that the fields are
        // taken over only after the whole record has passed its checks.
        EXPECT_EQ(target->price, -1.0f) << "nothing taken from a refused record";
    }
}

// Whatever count an item text gives, the saved item loads back; a negative
// count that older saves hold reads as an empty stack.
TEST_F(ItemTest, AMaterialStackFromAnyTextLoadsBackAndAStoredNegativeCountIsEmpty) {
    const struct {
        const char* name;
        const char* text;
        int32_t storedCount; // written over the saved count (0: as saved)
        int32_t loadedCount;
    } rows[] = {
        {"negative text", "material.oak[ -3 ]", 0, 0},
        {"plain text", "material.oak[4]", 0, 4},
        {"stored -3", "material.oak[4]", -3, 0},
        {"stored minimum", "material.oak[4]", std::numeric_limits<int32_t>::min(), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CItem* item = Make(row.text);
        ASSERT_NE(item, nullptr);
        std::vector<std::byte> saved = SavedForm(*item);
        // The count lies at byte 40 of the saved form. Writing it there gives a negative stack,
        // which the text constructor would have turned into 0.
        if (row.storedCount != 0)
            bytes::StoreU32(saved.data() + 40, static_cast<uint32_t>(row.storedCount));
        auto* copy = dynamic_cast<CItem*>(items.RegisterInstant(item->GetKind()));
        ASSERT_NE(copy, nullptr);
        CMemoryStream in = StreamOf(saved);
        ASSERT_TRUE(copy->Read(in)) << copy->GetReadError();
        EXPECT_EQ(copy->count, row.loadedCount);
        // Holds even where 4 was saved and 0 was loaded, because the comparison leaves the count
        // out.
        EXPECT_TRUE(copy->IsEqual(*item));
    }
}

TEST_F(ItemTest, ASpellKeyThatNoLongerResolvesLeavesNoSpellAndKeepsThePrice) {
    CItem* item = Make("sword.iron[firearrow]");
    std::vector<std::byte> saved = SavedForm(*item);
    // Byte 36 holds the spell key, and no spell in the manager has this one.
    bytes::StoreU32(saved.data() + 36, 123456u);
    auto* copy = dynamic_cast<CItem*>(items.RegisterInstant(itemkind::kWeapon));
    CMemoryStream in = StreamOf(saved);
    ASSERT_TRUE(copy->Read(in));
    EXPECT_EQ(copy->GetSpell(), nullptr);
    // The saved price already includes the spell's share. It is taken as stored and not worked out
    // again when the spell is gone.
    EXPECT_EQ(copy->price, item->price);
}

TEST_F(ItemTest, CopyIntoGivesCountOneAndASpellOfItsOwn) {
    CItem* stack = Make("wand.oak[heal]");
    stack->count = 5;
    CItem* copy = stack->Duplicate(&spells);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetKey(), stack->GetKey());
    EXPECT_EQ(copy->count, 1);
    EXPECT_EQ(copy->rechargeRate, stack->rechargeRate);
    ASSERT_NE(copy->GetSpell(), nullptr);
    // The copy gets a new spell from the manager passed in, so changing or freeing one item's
    // spell cannot touch the other. Equality below therefore has to compare what the spells are,
    // not their addresses.
    EXPECT_NE(copy->GetSpell(), stack->GetSpell());
    EXPECT_TRUE(copy->IsEqual(*stack));

    // Between kinds nothing is copied.
    CItem* potion = Make("healing potion");
    const float price = potion->price;
    // The weapon and the quick item differ in kind, so the call returns 0 and leaves the target as
    // it was.
    EXPECT_EQ(Make("sword.iron")->CopyInto(*potion, &spells), 0);
    EXPECT_EQ(potion->price, price);
}

TEST_F(ItemTest, StackingIgnoresCountAndRechargeRateButNothingElse) {
    CItem* a = Make("healing potion");
    CItem* b = Make("healing potion");
    b->count = 9;
    b->rechargeRate = 0.5f;
    EXPECT_TRUE(a->IsEqual(*b));
    EXPECT_TRUE(a->IsEqual(*a));
    // Wear does count: a single point of condition keeps two potions from stacking.
    b->wear.condition -= 1.0f;
    EXPECT_FALSE(a->IsEqual(*b));
    EXPECT_FALSE(Make("sword.iron")->IsEqual(*Make("sword.steel")));
    EXPECT_FALSE(Make("wand.oak[heal]")->IsEqual(*Make("wand.oak[firearrow]")));
    // Each item has a spell object of its own, so this passes only if equal spells count as the
    // same.
    EXPECT_TRUE(Make("wand.oak[heal]")->IsEqual(*Make("wand.oak[heal]")));
}

TEST_F(ItemTest, SegmentRechargesUpToTheMaximum) {
    CItem* wand = Make("wand.oak");
    // The result tells whether the item changed: 0 for none, 1 for an update that moved the
    // charge.
    EXPECT_EQ(wand->Segment(), 0) << "a full item does not change";
    wand->charge = 0.0f;
    int updates = 0;
    // The limit of 2000 ends the loop even if the charge never reaches its maximum. The tolerance
    // of 2 below leaves room for rounding in the repeated float additions.
    while (wand->Segment() == 1 && updates < 2000)
        ++updates;
    // Exact equality holds because the last step stops at the maximum instead of passing it.
    EXPECT_EQ(wand->charge, wand->maxCharge);
    EXPECT_NEAR(updates, 1000, 2) << "the built rate refills an empty item in about 1000 updates";
    wand->charge = 1.0f;
    wand->rechargeRate = 0.0f;
    EXPECT_EQ(wand->Segment(), 1);
    EXPECT_EQ(wand->charge, wand->maxCharge) << "no rate: full at once";
}

TEST_F(ItemTest, SetSpellMovesThePriceByTheSpellsPrice) {
    CItem* sword = Make("sword.iron");
    const float base = sword->price;
    CSpell* spell = spells.CreateSpell("heal");
    ASSERT_NE(spell, nullptr);
    sword->SetSpell(spell);
    EXPECT_FLOAT_EQ(sword->price, base + spell->price);
    // Setting the same spell must neither add its price twice nor take a second reference, which
    // the count of 1 confirms.
    sword->SetSpell(spell);
    EXPECT_FLOAT_EQ(sword->price, base + spell->price) << "the same spell again changes nothing";
    EXPECT_EQ(spell->refCount, 1);
    sword->SetSpell(nullptr);
    EXPECT_FLOAT_EQ(sword->price, base);
}

TEST_F(ItemTest, RollDamageStaysBetweenMinimumAndMaximum) {
    auto* sword = MakeAs<CItemWeapon>("sword.iron");
    sword->minDamage = 4.0f;
    sword->damageSpread = 0.0f;
    EXPECT_EQ(sword->RollDamage(), 4.0f);
    // The spread is added to the minimum, so the rolls lie between 4 and 4 + 6 = 10.
    sword->damageSpread = 6.0f;
    bool varied = false;
    for (int i = 0; i < 200; ++i) {
        const float damage = sword->RollDamage();
        EXPECT_GE(damage, 4.0f);
        EXPECT_LE(damage, 10.0f);
        // Compares two rolls in a row. Once they have differed, the short circuit skips the second
        // roll.
        varied = varied || damage != sword->RollDamage();
    }
    EXPECT_TRUE(varied);
}

TEST_F(ItemTest, RecordQueriesReadTheDatabaseThroughTheRecordWord) {
    CItem* bow = Make("bow.oak");
    EXPECT_EQ(bow->GetWeaponClass(), 5);
    std::array<float, 7> damage{};
    bow->GetWeaponDamage(damage);
    EXPECT_EQ(damage[2], 1.0f);
    EXPECT_EQ(bow->GetArmorPosition(), -1);
    CItem* helmet = Make("helmet.iron");
    EXPECT_EQ(helmet->GetArmorPosition(), 0);
    EXPECT_EQ(helmet->GetArmorLayer(), 2);
    EXPECT_EQ(Make("leather_boots.leather")->GetArmorLayer(), 1);
    EXPECT_EQ(Make("fire scroll")->GetSubtype(), SQuickItemPrototype::kScrollSubtype);
    CItem* spellItem = Make("spell container[heal]");
    EXPECT_EQ(spellItem->GetRecord(), nullptr);
    // Spell items have no database record, so the subtype answers with the largest int32 instead
    // of a real value.
    EXPECT_EQ(spellItem->GetSubtype(), 0x7fffffff);
    // The high half becomes 0x7FFF, a position past the armour table, so the record queries answer
    // null and -1.
    helmet->savedValue = 0x7FFF0000;
    EXPECT_EQ(helmet->GetRecord(), nullptr);
    EXPECT_EQ(helmet->GetArmorPosition(), -1);
    EXPECT_EQ(Make("old key")->GetUseAction().kind, CItemQuest::kUseQuestAction);
    EXPECT_EQ(Make("old key")->GetUseAction().argument, 7);
    EXPECT_EQ(Make("bread")->GetUseAction().kind, 0);
}

TEST_F(ItemTest, LootPriceFollowsItsType) {
    auto* plain = MakeAs<CItemLoot>("wolf pelt");
    EXPECT_EQ(plain->GetPrice(), 6.0f);
    auto* material = MakeAs<CItemLoot>("material.steel[3]");
    // The count of 3 does not enter into it; a caller who wants the worth of the stack has to
    // multiply.
    EXPECT_EQ(material->GetPrice(), 10.0f) << "the unit price of the material";
    auto* part = MakeAs<CItemLoot>("instruction weapon.axe");
    EXPECT_EQ(part->GetPrice(), 45.0f) << "the price of the weapon it teaches";
    // Kind 3 makes the part index a position in the spell prototypes, so the price now comes from
    // the spell database.
    part->partKind = 3;
    part->partIndex = 0;
    EXPECT_EQ(part->GetPrice(), GetSpellDatabase().GetPrototype(0)->price);
    part->partKind = 9;
    EXPECT_EQ(part->GetPrice(), -1.0f);
    part->lootType = 5;
    EXPECT_EQ(part->GetPrice(), -1.0f);
}

TEST_F(ItemTest, AppendItemWithSpellGathersItemsAndTheirSpells) {
    std::vector<CItem*> gathered;
    std::vector<CSpell*> carried;
    CItem* wand = Make("wand.oak[heal]");
    CItem* bread = Make("bread");
    AppendItemWithSpell(gathered, carried, wand);
    AppendItemWithSpell(gathered, carried, nullptr);
    AppendItemWithSpell(gathered, carried, bread);
    // Null is skipped, and bread adds no entry to the spells, so positions in the two lists do not
    // match each other.
    EXPECT_EQ(gathered, (std::vector<CItem*>{wand, bread}));
    EXPECT_EQ(carried, (std::vector<CSpell*>{wand->GetSpell()}));
}
