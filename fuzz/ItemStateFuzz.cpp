// Reads arbitrary bytes as the saved form of every item class and of a
// spell: a record is either refused with a reason and the object left as it
// was, or taken whole, in which case it writes back to the same bytes.

#include "fuzz/FuzzSupport.h"
#include "items/Item.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellManager.h"
#include "net/MemoryStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr ETypeID kKinds[] = {itemkind::kWeapon, itemkind::kArmor,     itemkind::kQuickItem,
                              itemkind::kLoot,   itemkind::kSpellItem, itemkind::kQuestItem};

void CheckItem(CItemManager& items, ETypeID kind, const uint8_t* data, size_t size) {
    auto* item = dynamic_cast<CItem*>(items.RegisterInstant(kind));
    Check(item != nullptr);
    CMemoryStream in = StreamOf(data, size);
    if (!item->Read(in)) {
        Check(!item->GetReadError().empty());
        Check(item->price == -1.0f && item->count == 1 && item->GetSpell() == nullptr);
        return;
    }
    const int32_t used = CItem::kBaseSavedSize + item->GetOwnSavedSize();
    Check(size >= static_cast<size_t>(used) && item->count >= 0);
    CMemoryStream out;
    item->Write(out);
    Check(out.GetLength() == used);
    // The spell key is written back only when it found a spell, a negative
    // count as 0; the rest is byte for byte.
    int32_t storedCount = 0;
    std::memcpy(&storedCount, data + 40, sizeof storedCount);
    Check(item->count == std::max(storedCount, 0));
    Check(std::memcmp(out.GetBuffer(), data, 36) == 0);
    Check(std::memcmp(out.GetBuffer() + 44, data + 44, static_cast<size_t>(used - 44)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CSpellManager spells;
    CItemManager items;
    spells.Create();
    items.Create();
    items.SetSpellManager(&spells);
    // One registered spell, so that some keys resolve.
    CSpell* known = spells.NewSpell();
    Check(known != nullptr);
    ++known->refCount;

    for (ETypeID kind : kKinds)
        CheckItem(items, kind, data, size);
    // The same bytes laid over a whole record of zeros (a valid one), so that
    // short inputs reach the checks of the fields too.
    std::vector<uint8_t> padded(std::max<size_t>(size, 104), 0);
    for (size_t i = 0; i < size; ++i)
        padded[i] ^= data[i];
    for (ETypeID kind : kKinds)
        CheckItem(items, kind, padded.data(), padded.size());

    CMemoryStream raw = StreamOf(data, size);
    CSpell spell;
    if (!spell.Read(raw))
        Check(!spell.GetReadError().empty());

    items.Destroy();
    known->Release();
    spells.Destroy();
    return 0;
}
