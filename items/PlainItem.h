#pragma once

// CPlainItem: an item known only by the text that named it (a unit's
// starting armour, weapon or spell). It stands in for the item kinds until
// the item code builds items from their prototypes and materials: it can be
// carried and worn, carries no weapon record and no spell.

#include "items/Item.h"

#include <string>

class CPlainItem : public CItem {
public:
    // The kind code the item manager makes plain items under; it makes no other kind.
    static constexpr ETypeID kKind = 1;

    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CPlainItem"; }
    EClassId GetClassId() const override { return EClassId::ItemLoot; }
    std::string GetName() const override { return text; }
    void CopyTo(CItem& target, CSpellManager* /*spells*/) const override {
        auto* plain = dynamic_cast<CPlainItem*>(&target);
        if (!plain)
            return;
        plain->text = text;
        plain->condition = condition;
        plain->bodyPosition = bodyPosition;
    }

    std::string text;
};
