#pragma once

// CSpellManager: the keyed registry and factory of the spells and spell
// containers of one world or party, and the two ways to make a spell in one
// call: from a spell text (scripts, map objects, item texts, scrolls) and
// from a prototype with a list of runes (the traders). It builds through the
// spell constructor of its owner. Before the world destroys its managers
// every spell drops its links.
//
// Spell text: a prototype code, optionally followed by "{", rune codes
// separated by ";" and "}". White space around the codes is ignored, empty
// rune entries are skipped and the closing brace may be missing. Unknown rune
// codes and runes the prototype does not allow are skipped silently; a text
// naming an unknown prototype makes no spell and says so on the console.

#include "core/ResourceManager.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

class CSpell;
class CSpellConstructor;
class CSpellContainer;
struct SSpellPrototype;
struct SSpellRune;

class CSpellManager : public CResourceManager {
public:
    // Spells made from runes take at most this many of the list.
    static constexpr size_t kMaxOfferedRunes = 8;

    using CResourceManager::Create;
    int Create() override;
    const char* GetClassName() const override { return "CSpellManager"; }
    EClassId GetClassId() const override { return EClassId::SpellManager; }
    const char* GetResourceName() const override { return "spells"; }
    // 0x3002 a spell, 0x3003 a container; nothing for other kinds.
    CBaseObject* CreateInstant(ETypeID kindCode) override;

    // A new registered spell (next free key) with the parameters of a new spell.
    CSpell* NewSpell();
    // A new registered, empty container (next free key).
    CSpellContainer* NewContainer();

    // A new spell of this manager built from the spell text, or null when the
    // text names no prototype of the database.
    CSpell* CreateSpell(std::string_view text);
    // A new spell built from the prototype and the first eight runes of the
    // list (each offered to the constructor, which may refuse it).
    CSpell* CreateSpellFromRunes(const SSpellPrototype* prototype, std::span<const SSpellRune* const> runes);

    // The constructor of a manager without a world (a party's); a world's
    // manager uses the world's constructor when none is set.
    void SetConstructor(CSpellConstructor* spellConstructor) { constructor = spellConstructor; }
    CSpellConstructor* GetConstructor() const;

    // The prototype code and the rune codes of a spell text (empty entries kept).
    struct SSpellText {
        std::string prototype;
        std::vector<std::string> runes;
    };
    static SSpellText ParseSpellText(std::string_view text);

private:
    // Ends the build, copies the finished spell into this manager and lets
    // the constructor go.
    CSpell* FinishBuild(CSpellConstructor& builder);

    CSpellConstructor* constructor = nullptr;
};
