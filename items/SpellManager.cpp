/*
 * Takes spell texts apart and drives a spell constructor to turn them, or a prototype with runes,
 * into registered spells. Both ways of making a spell follow one path: the constructor is lent to
 * this manager, begins with the prototype, is offered the runes one by one, and FinishBuild clones
 * the result. The constructor may be shared, so its manager link is reset at the end of a build
 * and before a failure is reported.
 */
#include "items/SpellManager.h"

#include "app/LogChannel.h"
#include "core/FatalError.h"
#include "items/Spell.h"
#include "items/SpellConstructor.h"
#include "items/SpellContainer.h"
#include "items/SpellDatabase.h"
#include "world/World.h"

#include <algorithm>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view TrimEnd(std::string_view text) {
    // The test for empty comes first, since back() needs at least one character.
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return TrimEnd(text);
}

} // namespace

int CSpellManager::Create() {
    return CResourceManager::Create();
}

CBaseObject* CSpellManager::CreateInstant(ETypeID kindCode) {
    if (kindCode == CSpell::kKind)
        return new CSpell;
    if (kindCode == CSpellContainer::kKind)
        return new CSpellContainer;
    return nullptr;
}

CSpell* CSpellManager::NewSpell() {
    // The cast relies on CreateInstant answering this kind with a CSpell; the two have to change
    // together.
    return static_cast<CSpell*>(RegisterInstant(CSpell::kKind));
}

CSpellContainer* CSpellManager::NewContainer() {
    return static_cast<CSpellContainer*>(RegisterInstant(CSpellContainer::kKind));
}

CSpellConstructor* CSpellManager::GetConstructor() const {
    // A constructor set by hand goes before the world's. With neither the answer is null, which
    // both creating functions treat as fatal.
    if (constructor)
        return constructor;
    CManagerContainer* holder = GetOwnContainer();
    CWorld* world = holder ? holder->GetWorld() : nullptr;
    return world ? world->GetSpellConstructor() : nullptr;
}

// The text "p { a; ;b }" gives the prototype "p" and the runes "a", "" and "b". Without a brace
// the rune list is empty, while "p{}" gives one empty entry.
CSpellManager::SSpellText CSpellManager::ParseSpellText(std::string_view text) {
    SSpellText parsed;
    const size_t brace = text.find('{');
    if (brace == std::string_view::npos) {
        parsed.prototype = Trim(text);
        return parsed;
    }
    parsed.prototype = Trim(text.substr(0, brace));
    std::string_view list = Trim(text.substr(brace + 1));
    // The text was trimmed before, so a closing brace is the last character; several in a row are
    // all taken off.
    while (!list.empty() && list.back() == '}')
        list.remove_suffix(1);
    list = TrimEnd(list);
    for (;;) {
        const size_t separator = list.find(';');
        // Without a further separator the length is npos and takes the whole rest, so the last
        // entry is stored before the loop ends.
        parsed.runes.emplace_back(Trim(list.substr(0, separator)));
        if (separator == std::string_view::npos)
            break;
        list.remove_prefix(separator + 1);
    }
    return parsed;
}

CSpell* CSpellManager::CreateSpell(std::string_view text) {
    const SSpellText parsed = ParseSpellText(text);
    CSpellConstructor* builder = GetConstructor();
    if (!builder)
        ReportFatalError("No valid spell constructor\n");
    const CSpellDatabase& database = GetSpellDatabase();
    const SSpellPrototype* prototype = database.FindPrototype(parsed.prototype);
    if (!prototype) {
        // A bad text in a script or a map file costs its spell, not the game.
        Log(ELogChannel::Console) << "Spell \"" << text << "\": unknown spell prototype \"" << parsed.prototype
                                  << "\"; no spell made" << std::endl;
        return nullptr;
    }
    builder->SetManager(this);
    if (!builder->BeginConstructSpell(prototype)) {
        builder->SetManager(nullptr);
        ReportFatalError("Can't begin spell construction with prototype \"%s\"\n", parsed.prototype.c_str());
    }
    // An unknown code is passed on as the null that FindRune answers.
    for (const std::string& code : parsed.runes)
        if (!code.empty())
            builder->AddRune(database.FindRune(code));
    return FinishBuild(*builder);
}

CSpell* CSpellManager::CreateSpellFromRunes(const SSpellPrototype* prototype,
                                            std::span<const SSpellRune* const> runes) {
    CSpellConstructor* builder = GetConstructor();
    if (!builder)
        ReportFatalError("No valid spell constructor\n");
    builder->SetManager(this);
    if (!builder->BeginConstructSpell(prototype)) {
        builder->SetManager(nullptr);
        ReportFatalError("Can't begin spell construction with prototype \"%s\"\n", prototype->code.c_str());
    }
    // The smaller of the two counts keeps first() within the list: 3 runes give 3, 11 give 8.
    for (const SSpellRune* rune : runes.first(std::min(runes.size(), kMaxOfferedRunes)))
        builder->AddRune(rune);
    return FinishBuild(*builder);
}

CSpell* CSpellManager::FinishBuild(CSpellConstructor& builder) {
    if (!builder.EndConstructSpell()) {
        builder.SetManager(nullptr);
        ReportFatalError("Can't end spell construction\n");
    }
    // The finished spell sits inside the constructor's container, which the next build uses again,
    // so the caller gets a clone.
    CSpell* spell = builder.GetContainer()->spell.Clone(*this);
    builder.SetManager(nullptr);
    return spell;
}
