// Builds spells from arbitrary spell texts over the demo spell database: no
// text may reach a fatal report, a built spell keeps its rune numbers in
// order, and its saved record reads back to the same bytes. The same bytes
// are also read as a saved spell, which must refuse or take them whole.

#include "fuzz/FuzzSupport.h"
#include "items/Spell.h"
#include "items/SpellConstructor.h"
#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "net/MemoryStream.h"
#include "tools/DemoSpells.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool SameBytes(CMemoryStream& a, CMemoryStream& b) {
    return a.GetLength() == b.GetLength() &&
           std::memcmp(a.GetBuffer(), b.GetBuffer(), static_cast<size_t>(a.GetLength())) == 0;
}

void CheckSavedForm(CSpell& spell) {
    CMemoryStream saved;
    spell.Write(saved);
    Check(saved.GetLength() == CSpell::kSavedSize);
    saved.Seek(0);
    CSpell copy;
    Check(copy.Read(saved));
    CMemoryStream again;
    copy.Write(again);
    Check(SameBytes(saved, again));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    static const bool loaded = [] {
        GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
        return true;
    }();
    (void)loaded;

    CSpellManager manager;
    CSpellConstructor constructor;
    manager.Create();
    constructor.Create();
    manager.SetConstructor(&constructor);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CSpell* spell = nullptr;
    try {
        spell = manager.CreateSpell(text);
    } catch (const SFatal&) {
        std::abort(); // a spell text must never end the game
    }
    if (spell) {
        Check(spell->GetPrototype() != nullptr);
        for (int32_t r = 1; r < spell->GetRuneCount(); ++r)
            Check(spell->runeNumbers[static_cast<size_t>(r - 1)] <= spell->runeNumbers[static_cast<size_t>(r)]);
        CheckSavedForm(*spell);
    }
    Check(constructor.GetManager() == nullptr && constructor.GetContainer() == nullptr);

    CMemoryStream raw = StreamOf(data, size);
    CSpell read;
    if (read.Read(raw))
        CheckSavedForm(read);
    else
        Check(!read.GetReadError().empty());

    constructor.Destroy();
    manager.Destroy();
    return 0;
}
