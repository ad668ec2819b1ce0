#include "items/ItemManager.h"

#include "items/Item.h"
#include "items/PlainItem.h"

CItem* CItemManager::CreateItem(ETypeID kindCode, int32_t prototypeIndex, int32_t materialIndex, int32_t wantedKey) {
    CBaseObject* object = RegisterInstant(kindCode, wantedKey);
    auto* item = dynamic_cast<CItem*>(object);
    if (!item) {
        // Something other than an item under an item kind: give it back.
        if (object && object->refCount == 0)
            ReleaseInstance(object);
        return nullptr;
    }
    item->savedValue = static_cast<int32_t>((static_cast<uint32_t>(prototypeIndex) << 16) |
                                            (static_cast<uint32_t>(materialIndex) & 0xFFFFu));
    return item;
}

CBaseObject* CItemManager::CreateInstant(ETypeID kindCode) {
    return kindCode == CPlainItem::kKind ? new CPlainItem : nullptr;
}

CItem* CItemManager::CreateItemFromText(const std::string& text) {
    auto* item = dynamic_cast<CPlainItem*>(RegisterInstant(CPlainItem::kKind));
    if (!item)
        return nullptr;
    item->text = text;
    // Full condition: a worn piece whose condition rounds below 1 falls off.
    item->condition = 100.0f;
    return item;
}

CItem* CItemManager::CreateSpellContainer(CSpellManager* /*spells*/, const std::string& text) {
    return CreateItemFromText(text);
}
