/*
 * Drives a spell container through a build, holding a counted reference to it and raising the
 * manager's count. Begin must come before runes are added, and a manager must be set before Begin.
 */
#include "items/SpellConstructor.h"

#include "core/FatalError.h"
#include "items/SpellContainer.h"
#include "items/SpellManager.h"

CSpellConstructor::~CSpellConstructor() {
    Destroy();
}

int CSpellConstructor::Create() {
    container = nullptr;
    manager = nullptr;
    return 1;
}

void CSpellConstructor::Destroy() {
    ReleaseContainer();
    if (manager) {
        --manager->refCount; // a plain count: never a release
        // Cleared so that the destructor, which calls Destroy again, cannot lower the count twice.
        manager = nullptr;
    }
}

void CSpellConstructor::ReleaseContainer() {
    ReleaseAndClear(container);
}

CSpellManager* CSpellConstructor::SetManager(CSpellManager* newManager) {
    ReleaseContainer();
    if (manager)
        --manager->refCount;
    manager = newManager;
    if (manager)
        ++manager->refCount;
    return manager;
}

int32_t CSpellConstructor::BeginConstructSpell(const SSpellPrototype* prototype) {
    if (!manager)
        ReportFatalError("CSpellConstructor::BeginConstructSpell.\n There is no valid spell manager.\n");
    if (!prototype)
        ReportFatalError("No valid spell prototype\n");
    CSpellContainer* fresh = manager->NewContainer();
    if (!fresh)
        return 0;
    // The new container is held before the old one is let go; if none was made, the earlier build
    // stays current.
    ++fresh->refCount;
    ReleaseContainer();
    container = fresh;
    container->prototype = prototype;
    return 1;
}

int32_t CSpellConstructor::AddRune(const SSpellRune* rune) {
    if (!container || !container->CanAddRune(rune))
        return 0;
    container->AddRune(rune);
    // Keeps the embedded spell up to date after each accepted rune, before the build ends.
    container->Evaluate();
    return 1;
}

int32_t CSpellConstructor::EndConstructSpell() {
    if (!manager || !container)
        ReportFatalError("No valid spell manager or spell container.\n");
    // The container stays held afterwards, so the caller can still copy its spell until the next
    // Begin, SetManager or Destroy.
    container->Evaluate();
    return 1;
}
