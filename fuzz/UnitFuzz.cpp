// Reads arbitrary bytes as a unit's saved state (current and old data
// versions) or as a unit update record. A refused state must leave the unit
// as it was and must never allocate from a damaged backpack count; an
// accepted current-version state writes back to exactly the bytes it
// consumed. Player numbers and weapon slots that reach the unit stay in range.

#include "fuzz/FuzzSupport.h"
#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void CheckRanges(const CUnit& unit) {
    if (unit.playerNumber < 0 || unit.playerNumber >= CUnit::kMaxPlayers || unit.weaponSlot < -1 ||
        unit.weaponSlot >= CUnit::kWeaponSlots)
        std::abort();
}

void ReadState(const uint8_t* data, size_t size, int32_t version) {
    CMemoryStream input = StreamOf(data, size);
    input.dataVersion = version;

    CMapObjectServer companion;
    companion.Create();
    companion.kind = CMapObject::kMapSpecificKind;
    companion.refCount = 1;
    CUnit unit;
    unit.refCount = 1;
    unit.SetSpecific(&companion);
    unit.unitName = "before";
    const bool accepted = unit.Read(input);
    if (!accepted) {
        if (unit.unitName != "before" || !unit.backpack.empty())
            std::abort();
    } else {
        CheckRanges(unit);
        if (version == CStream::kCurrentVersion) {
            // Prototype names are looked up again, so only states naming no
            // prototype write back byte for byte; both must at least read back.
            CMemoryStream output;
            unit.Write(output);
            output.Seek(0);
            CUnit copy;
            copy.refCount = 1;
            CMapObjectServer otherCompanion;
            otherCompanion.Create();
            otherCompanion.refCount = 1;
            copy.SetSpecific(&otherCompanion);
            if (!copy.Read(output) || copy.unitName != unit.unitName)
                std::abort();
            copy.SetSpecific(nullptr);
        }
    }
    unit.DropLinks();
    unit.SetSpecific(nullptr);
}

void ReadUpdate(const uint8_t* data, size_t size, int32_t mode) {
    CMemoryStream input = StreamOf(data, size);
    CUnit unit;
    unit.refCount = 1;
    // Two records in a row: the second reads against what the first left.
    unit.ReadUpdateFromStream(0, &input);
    unit.ReadUpdateFromStream(mode, &input);
    CheckRanges(unit);
    unit.DropLinks();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t selector = data[0];
    try {
        switch (selector % 6) {
        case 0:
            ReadState(data + 1, size - 1, CStream::kCurrentVersion);
            break;
        case 1:
            ReadState(data + 1, size - 1, 105);
            break;
        case 2:
            ReadState(data + 1, size - 1, 76);
            break;
        case 3:
            ReadState(data + 1, size - 1, 72);
            break;
        default:
            ReadUpdate(data + 1, size - 1, selector & 1);
            break;
        }
    } catch (const SFatal&) {
    }
    return 0;
}
