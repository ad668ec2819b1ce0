/*
 * Streams items out of one set of managers with WriteExchangeItem and rebuilds them with
 * ReadExchangeItem in a second set, as the two clients of an exchange would. A spell's key, kind
 * code, kind word and record precede the item that holds it; without a spell, a single -1 takes
 * their place. A failed read must leave the item and spell counts of the receiving managers
 * unchanged, and no key in the bytes may reach a spell already there.
 */
#include "net/SessionExchangeItem.h"

#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellManager.h"
#include "net/MemoryStream.h"
#include "tests/support/ItemWorkshop.h"
#include "tests/support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// As a base of the fixture this is constructed before the fixture's own members, so the databases
// are loaded by the time either workshop is built.
struct SDatabasesLoaded {
    SDatabasesLoaded() { LoadDemoItemDatabases(); }
};

// The offering client's party and the partner's copy of it, each with its own managers.
class SessionExchangeItemTest : public ::testing::Test, private SDatabasesLoaded {
protected:
    // Holds the item as a party list would, so the workshop can take it back.
    CItem* Hold(CItem* item) {
        // Null passes through uncounted, so the caller's assertion reports the failure and
        // TearDown meets no null.
        if (item) {
            ++item->refCount;
            held.push_back(item);
        }
        return item;
    }
    // gtest calls this before it destroys the fixture, so both workshops' managers still exist
    // when their items are released.
    void TearDown() override {
        for (CItem* item : held)
            item->Release();
    }

    std::vector<uint8_t> Streamed(CItem& item) {
        CMemoryStream stream;
        WriteExchangeItem(stream, item);
        return BytesOf(stream);
    }

    SItemWorkshop sender;
    SItemWorkshop partner;
    std::vector<CItem*> held;
};

// Copies in native byte order and works at unaligned offsets. The range is not checked: at + 4
// must not exceed the size.
int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void PutInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

} // namespace

TEST_F(SessionExchangeItemTest, EveryKindOfItemIsRebuiltInThePartnersManagers) {
    const char* texts[] = {"sword.iron", "chain_mail.steel", "healing potion",  "fire scroll", "wand.oak[firearrow{e}]",
                           "old key",    "wolf pelt",        "material.iron[5]"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        CItem* original = Hold(sender.items.CreateItemFromText(text));
        ASSERT_NE(original, nullptr);
        original->wear.condition = original->wear.maxCondition * 0.5f;
        const std::vector<uint8_t> bytes = Streamed(*original);

        CMemoryStream stream = StreamOf(bytes);
        std::string error;
        CItem* rebuilt = Hold(ReadExchangeItem(stream, partner.items, partner.spells, &error));
        ASSERT_NE(rebuilt, nullptr) << error;
        EXPECT_EQ(stream.GetPosition(), stream.GetLength());
        EXPECT_EQ(rebuilt->GetOwner(), &partner.items);
        EXPECT_EQ(rebuilt->GetKind(), original->GetKind());
        EXPECT_EQ(rebuilt->GetRecordWord(), original->GetRecordWord());
        EXPECT_EQ(rebuilt->count, original->count);
        EXPECT_TRUE(rebuilt->IsEqual(*original)) << "values and the spell's prototype and runes";
        // Must be an assertion, because the branch below dereferences the original's spell
        // whenever the rebuilt item has one.
        ASSERT_EQ(rebuilt->GetSpell() != nullptr, original->GetSpell() != nullptr);
        if (const CSpell* spell = rebuilt->GetSpell()) {
            EXPECT_EQ(spell->GetOwner(), &partner.spells);
            EXPECT_EQ(spell->GetKindWord(), original->GetSpell()->GetKindWord());
            EXPECT_EQ(spell->refCount, 1) << "held by its item alone";
        }
        // Written again from the partner's side, the item streams the same but for the spell's key.
        std::vector<uint8_t> again = Streamed(*rebuilt);
        std::vector<uint8_t> first = bytes;
        if (original->GetSpell()) {
            PutInt32(again, 0, 0);
            PutInt32(first, 0, 0);
            // Where the item's record names its spell: 12 bytes of spell header, the spell's
            // record, 8 bytes of item kind and record word, then 36 into the item's record. The
            // key may differ between managers, so both places that hold it are zeroed in both
            // copies before comparing.
            const size_t itemKey = 12 + CSpell::kSavedSize + 8 + 36;
            PutInt32(again, itemKey, 0);
            PutInt32(first, itemKey, 0);
        }
        EXPECT_EQ(again, first);
    }
}

TEST_F(SessionExchangeItemTest, StreamLayout) {
    CItem* plain = Hold(sender.items.CreateItemFromText("sword.iron"));
    const std::vector<uint8_t> bytes = Streamed(*plain);
    // The 12 bytes are three words: -1 for no spell, the item's kind and its record word. The
    // item's record follows.
    ASSERT_EQ(bytes.size(), 12 + static_cast<size_t>(CItem::kBaseSavedSize + plain->GetOwnSavedSize()));
    EXPECT_EQ(Int32At(bytes, 0), -1);
    EXPECT_EQ(Int32At(bytes, 4), itemkind::kWeapon);
    EXPECT_EQ(Int32At(bytes, 8), plain->GetRecordWord());

    CItem* scroll = Hold(sender.items.CreateItemFromText("fire scroll"));
    const CSpell* spell = scroll->GetSpell();
    ASSERT_NE(spell, nullptr);
    const std::vector<uint8_t> withSpell = Streamed(*scroll);
    EXPECT_EQ(Int32At(withSpell, 0), spell->GetKey());
    EXPECT_EQ(Int32At(withSpell, 4), static_cast<int32_t>(CSpell::kKind));
    EXPECT_EQ(Int32At(withSpell, 8), static_cast<int32_t>(spell->GetKindWord()));
    EXPECT_EQ(Int32At(withSpell, 12 + CSpell::kSavedSize), itemkind::kQuickItem);
}

TEST_F(SessionExchangeItemTest, DamagedStreamsRebuildNothingAndLeaveNothingBehind) {
    CItem* scroll = Hold(sender.items.CreateItemFromText("fire scroll"));
    const std::vector<uint8_t> whole = Streamed(*scroll);
    const size_t itemHeader = 12 + CSpell::kSavedSize;
    struct SRow {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<SRow> rows;
    // Length 0 gives the empty stream, and the longest cut lacks just the last byte. Cuts late in
    // the stream fall after a complete spell, which must not stay behind in the partner's manager
    // either.
    for (size_t length = 0; length < whole.size(); ++length)
        rows.push_back(
            {"cut to " + std::to_string(length), {whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length)}});
    // Each row starts from a fresh copy of the whole stream, so only one word is damaged at a
    // time.
    auto corrupt = [&](const std::string& name, size_t at, int32_t value) {
        std::vector<uint8_t> bytes = whole;
        PutInt32(bytes, at, value);
        rows.push_back({name, bytes});
    };
    corrupt("spell kind code of an item", 4, itemkind::kWeapon);
    corrupt("item kind code below the items'", itemHeader, 0x3003);
    corrupt("item kind code of a spell", itemHeader, static_cast<int32_t>(CSpell::kKind));
    // The shift puts 999 in the upper half of the word and leaves the lower half 0.
    corrupt("record word beyond the quick items", itemHeader + 4, 999 << 16);
    // The item's record opens with its own copy of the record word, right after the 8-byte item
    // header, and the two must agree.
    corrupt("saved record word differs from the header's", itemHeader + 8, scroll->GetRecordWord() + 1);
    corrupt("spell's released flag neither 0 nor 1", 12 + CSpell::kSavedSize - 8, 2);

    const int32_t itemsBefore = partner.items.GetCount();
    const int32_t spellsBefore = partner.spells.GetCount();
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CMemoryStream stream = StreamOf(row.bytes);
        std::string error;
        EXPECT_EQ(ReadExchangeItem(stream, partner.items, partner.spells, &error), nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(partner.items.GetCount(), itemsBefore);
        EXPECT_EQ(partner.spells.GetCount(), spellsBefore);
    }
}

TEST_F(SessionExchangeItemTest, SendersSpellKeyNeverPicksAPartnersSpell) {
    // The partner already has a spell under the key the sender's item names.
    CItem* partnersScroll = Hold(partner.items.CreateItemFromText("fire scroll"));
    CSpell* partnersSpell = partnersScroll->GetSpell();
    ASSERT_NE(partnersSpell, nullptr);
    CItem* sendersScroll = Hold(sender.items.CreateItemFromText("healing scroll"));
    ASSERT_NE(sendersScroll->GetSpell(), nullptr);
    std::vector<uint8_t> bytes = Streamed(*sendersScroll);
    // The item's own record carries the partner's key: a stream crafted to pick that spell.
    PutInt32(bytes, 12 + CSpell::kSavedSize + 8 + 36, partnersSpell->GetKey());
    // Taken while the partner's scroll holds the spell, so equal counts below show that the read
    // neither added nor dropped a hold.
    const int32_t holdsBefore = partnersSpell->refCount;

    CMemoryStream stream = StreamOf(bytes);
    CItem* rebuilt = Hold(ReadExchangeItem(stream, partner.items, partner.spells));
    ASSERT_NE(rebuilt, nullptr);
    ASSERT_NE(rebuilt->GetSpell(), nullptr);
    EXPECT_NE(rebuilt->GetSpell(), partnersSpell);
    EXPECT_EQ(rebuilt->GetSpell()->GetKindWord(), sendersScroll->GetSpell()->GetKindWord());
    EXPECT_EQ(partnersSpell->refCount, holdsBefore);

    // Without a spell in the stream, the rebuilt item has none, whatever key its record names.
    CItem* potion = Hold(sender.items.CreateItemFromText("healing potion"));
    std::vector<uint8_t> plain = Streamed(*potion);
    // With no spell the header shrinks to the single -1 word, so the key lies at 4 + 8 + 36 = 48.
    PutInt32(plain, 4 + 8 + 36, partnersSpell->GetKey());
    CMemoryStream plainStream = StreamOf(plain);
    CItem* rebuiltPotion = Hold(ReadExchangeItem(plainStream, partner.items, partner.spells));
    ASSERT_NE(rebuiltPotion, nullptr);
    EXPECT_EQ(rebuiltPotion->GetSpell(), nullptr);
    EXPECT_EQ(partnersSpell->refCount, holdsBefore);
}
