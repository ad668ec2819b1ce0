#pragma once

// CItemManager: creates, keys, owns and pools the items of one container (a
// world or a party) and finds its data in the "items" archives. Besides the
// factory by kind code (0x3004..0x3009) it offers the three ways the rest of
// the program makes items: from an item text, from a prototype and a
// material position, and as a spell container carrying a spell given as
// text. It builds through its container's item constructor and makes spells
// in its container's spell manager; a party (no world) sets both.
//
// Item text: a prototype name, optionally "." and a second piece (the
// material, or what a construction part teaches), optionally an extra text
// in square brackets (a spell text; the count of the loot "material"; the
// spell of a "spell container"). Pieces are compared in lower case.

#include "core/ResourceManager.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CItem;
class CItemConstructor;
class CSpell;
class CSpellManager;

class CItemManager : public CResourceManager {
public:
    // The quick-item record that spell items are built from.
    static constexpr const char* kSpellContainerName = "spell container";
    // The loot record whose bracket text is a count.
    static constexpr const char* kMaterialLootName = "material";

    const char* GetClassName() const override { return "CItemManager"; }
    EClassId GetClassId() const override { return EClassId::ItemManager; }
    const char* GetResourceName() const override { return "items"; }
    CBaseObject* CreateInstant(ETypeID kindCode) override;

    // An unheld item made from the text, or null for a spell container whose
    // spell cannot be made. A name no prototype table has, or a weapon or
    // armour that cannot be built, is a data error and ends the program.
    virtual CItem* CreateItemFromText(const std::string& text);
    // Whether the text names something CreateItemFromText can make: a
    // prototype of one of the tables, or a spell container.
    static bool NamesItem(const std::string& text);
    // An unheld item of the kind from the prototype and (weapons, armour) the
    // material at the positions; key -1 takes the next free key. Null when a
    // position lies outside its table or the item cannot be built.
    virtual CItem* CreateItem(ETypeID kindCode, int32_t prototypePosition, int32_t materialPosition,
                              int32_t wantedKey = -1);
    // An unheld spell item carrying the spell of the text made in `spells`;
    // null (and nothing fatal) when no spell can be made.
    virtual CItem* CreateSpellContainer(const std::string& spellText, CSpellManager* spells);

    // Names of the tables in table order; the array takes the table's size.
    static void GetMaterialNames(std::vector<std::string>& names);
    static void GetWeaponNames(std::vector<std::string>& names);
    static void GetArmorNames(std::vector<std::string>& names);
    static void GetQuickItemNames(std::vector<std::string>& names);

    // The container's constructor and spell manager, unless set here (a
    // party's, or a test's).
    CItemConstructor* GetConstructor() const;
    CSpellManager* GetSpellManager() const;
    void SetConstructor(CItemConstructor* itemConstructor) { constructor = itemConstructor; }
    void SetSpellManager(CSpellManager* spellManager) { spells = spellManager; }

    // The count of a "material" bracket text: leading blanks, an optional
    // sign, the leading digits; 0 without digits and for a negative number
    // (a stack count is never below 0, as the saved form holds it); at most
    // the int32 maximum.
    static int32_t ParseCount(std::string_view text);

private:
    CItem* BuildSpellItem(CSpell* spell);
    // Gives back a spell that nothing took (count 0) to its manager.
    static void DropUnheldSpell(CSpell* spell);

    CItemConstructor* constructor = nullptr;
    CSpellManager* spells = nullptr;
};
