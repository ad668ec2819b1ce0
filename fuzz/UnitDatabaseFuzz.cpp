// Loads arbitrary bytes as a "units.udb" entry, follows every link through
// the checked accessors, counts sounds, then saves what it read and loads that
// back: whatever loads once must load again with the same tables.

#include "fuzz/FuzzSupport.h"
#include "rules/UnitDatabase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CUnitDatabase database;
    try {
        database.LoadFromBytes(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size));
    } catch (const SFatal&) {
        return 0;
    }
    for (const SUnitPrototype& prototype : database.prototypes) {
        if (database.FindPrototype(prototype.name) == nullptr)
            std::abort();
        if (const SUnitModel* model = database.GetModelOf(prototype))
            for (const SModelBodyPart& part : model->bodyParts)
                (void)database.GetBodyPartType(part.typeIndex);
        (void)database.FindCharacterSheet(prototype.name);
    }
    database.ResolveSounds({"idle1.wav", "Attack2.WAV", ""});

    CUnitDatabase again;
    again.LoadFromBytes(database.Save()); // a fatal report here escapes and is a finding
    if (again.prototypes.size() != database.prototypes.size() || again.models.size() != database.models.size() ||
        again.bodyPartTypes.size() != database.bodyPartTypes.size() ||
        again.characterSheets.size() != database.characterSheets.size())
        std::abort();
    return 0;
}
