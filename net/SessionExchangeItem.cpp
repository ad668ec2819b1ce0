/*
 * Flattens an item and the spell it carries into a byte stream, and builds an equal item from such
 * a stream inside another pair of managers. Writer and reader walk the same fields in the same
 * order, so a change to one needs the same change in the other. The reader checks each header
 * before it makes an object from it, and each object's own read before it goes on. Every failure
 * leaves through one helper that gives back what was made so far.
 */
#include "net/SessionExchangeItem.h"

#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellManager.h"
#include "net/Stream.h"

#include <cstdint>

namespace {

// Stands where a spell's key would, so a spell with the key -1 would be read as no spell.
constexpr int32_t kNoSpell = -1;

// Relies on the item kind codes forming one unbroken range; an item kind numbered outside it would
// be refused by the reader.
bool IsItemKind(int32_t kind) {
    return kind >= itemkind::kWeapon && kind <= itemkind::kQuestItem;
}

// Gives back an object this reader made and holds once.
void Drop(CBaseObject* object) {
    if (object)
        object->Release();
}

// Both objects may be null, for failures before they were made. The reason is taken by value, so a
// text that came from one of the objects outlives its release.
CItem* Fail(std::string* error, std::string reason, CBaseObject* spell, CBaseObject* item) {
    Drop(item);
    Drop(spell);
    if (error)
        *error = "exchanged item: " + std::move(reason);
    return nullptr;
}

} // namespace

void WriteExchangeItem(CStream& stream, CItem& item) {
    if (CSpell* spell = item.GetSpell()) {
        stream.WriteInt32(spell->GetKey());
        stream.WriteInt32(static_cast<int32_t>(spell->GetKind()));
        stream.WriteInt32(spell->savedValue);
        spell->Write(stream);
    } else {
        stream.WriteInt32(kNoSpell);
    }
    stream.WriteInt32(static_cast<int32_t>(item.GetKind()));
    stream.WriteInt32(item.GetRecordWord());
    item.Write(stream);
}

CItem* ReadExchangeItem(CStream& stream, CItemManager& items, CSpellManager& spells, std::string* error) {
    // Each object made here is held once by this reader until the item takes
    // the spell, so that nothing the item's own read does can pool it early.
    CSpell* spell = nullptr;
    if (stream.ReadInt32() != kNoSpell) {
        const int32_t kind = stream.ReadInt32();
        const int32_t word = stream.ReadInt32();
        if (!stream.good)
            return Fail(error, "the spell's header is cut short", nullptr, nullptr);
        if (kind != static_cast<int32_t>(CSpell::kKind))
            return Fail(error, "spell kind code " + std::to_string(kind) + " is not a spell's", nullptr, nullptr);
        spell = dynamic_cast<CSpell*>(spells.RegisterInstant(static_cast<ETypeID>(kind)));
        if (!spell)
            return Fail(error, "no spell could be made", nullptr, nullptr);
        ++spell->refCount;
        spell->SetKindWord(static_cast<uint32_t>(word));
        if (!spell->Read(stream))
            return Fail(error, spell->GetReadError(), spell, nullptr);
    }
    const int32_t kind = stream.ReadInt32();
    const int32_t word = stream.ReadInt32();
    if (!stream.good)
        return Fail(error, "the item's header is cut short", spell, nullptr);
    if (!IsItemKind(kind))
        return Fail(error, "item kind code " + std::to_string(kind) + " is not an item's", spell, nullptr);
    // Unsigned before the shift, so that the upper half never turns negative: 0x00020005 gives 2
    // and 5, and 0x80010003 gives 32769 and 3.
    const auto recordWord = static_cast<uint32_t>(word);
    CItem* item = items.CreateItem(static_cast<ETypeID>(kind), static_cast<int32_t>(recordWord >> 16),
                                   static_cast<int32_t>(recordWord & 0xFFFFu));
    if (!item)
        return Fail(error, "no item of record word " + std::to_string(word) + " could be made", spell, nullptr);
    ++item->refCount;
    if (!item->Read(stream))
        return Fail(error, item->GetReadError(), spell, item);
    // The item was created from the header's word, but its saved form has been read since; both
    // must still name the same record.
    if (item->GetRecordWord() != word)
        return Fail(error, "the item's saved record word differs from its header's", spell, item);
    // The item takes the spell before the reader lets go of its own hold. The spell is null here
    // when the stream began with -1.
    item->AttachSpell(spell);
    Drop(spell);
    // Handed out unheld, as the item manager hands out the items it makes.
    --item->refCount;
    // The count was lowered by hand and not through Release, which is how Fail gives an object
    // back. The caller must now take its own hold, as RebuildPartnerParty does.
    return item;
}
