// Makes items from arbitrary item texts over the demo item and spell
// databases. A text may end in one of the two data errors of an item text
// (an unknown prototype, a weapon or armour that cannot be built), never in
// any other report; a made item is whole and unheld, and the constructor
// is left without manager, item or spell.

#include "fuzz/FuzzSupport.h"
#include "items/Item.h"
#include "items/ItemConstructor.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellConstructor.h"
#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "tests/support/ItemWorkshop.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    static const bool loaded = [] {
        LoadDemoItemDatabases();
        return true;
    }();
    (void)loaded;

    SItemWorkshop workshop;
    CItemManager& items = workshop.items;
    CItemConstructor& constructor = workshop.constructor;

    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        if (CItem* item = items.CreateItemFromText(text)) {
            Check(item->refCount == 0 && item->GetKey() >= 0);
            Check(item->GetKind() >= itemkind::kWeapon && item->GetKind() <= itemkind::kQuestItem);
            Check(item->GetKind() == itemkind::kSpellItem || item->GetRecord() != nullptr);
            if (const CSpell* spell = item->GetSpell())
                Check(spell->refCount == 1);
        }
    } catch (const SFatal& fatal) {
        const std::string message = fatal.what();
        if (message.rfind("Can't find prototype for item", 0) != 0 && message.rfind("Can't create item", 0) != 0)
            std::abort();
    }
    Check(constructor.GetManager() == nullptr && constructor.GetItem() == nullptr && constructor.GetSpell() == nullptr);
    return 0;
}
