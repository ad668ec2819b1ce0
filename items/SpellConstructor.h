#pragma once

// CSpellConstructor: runs the build of a spell in three steps (begin with a
// prototype, add runes, end) in a spell container of its manager; the
// finished spell is the container's embedded spell, which the caller copies.
// Not a manager: the world creates it without owner and destroys it. It holds
// the manager with a plain count (the manager outlives every build) and the
// container with a counted reference, released when the build is over.

#include "core/BaseObject.h"

#include <cstdint>

class CSpellContainer;
class CSpellManager;
struct SSpellPrototype;
struct SSpellRune;

class CSpellConstructor : public CBaseObject {
public:
    CSpellConstructor() = default;
    ~CSpellConstructor() override;

    int Create() override;
    void Destroy() override;
    int Segment() override { return 0; }
    const char* GetClassName() const override { return "CSpellConstructor"; }
    EClassId GetClassId() const override { return EClassId::SpellConstructor; }

    // Releases the current container, lets the previous manager go and holds
    // the new one (or none); answers it.
    CSpellManager* SetManager(CSpellManager* newManager);
    CSpellManager* GetManager() const { return manager; }
    CSpellContainer* GetContainer() const { return container; }

    // Starts a build in a new container of the manager; fatal without a
    // manager or a prototype. Answers 1, or 0 when the manager makes no container.
    int32_t BeginConstructSpell(const SSpellPrototype* prototype);
    // Adds and evaluates the rune; 0 without a build or when the container refuses it.
    int32_t AddRune(const SSpellRune* rune);
    // Evaluates the container; fatal without a manager or a container.
    int32_t EndConstructSpell();

private:
    void ReleaseContainer();

    CSpellManager* manager = nullptr;
    CSpellContainer* container = nullptr;
};
