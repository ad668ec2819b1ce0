// Reads arbitrary bytes as the unit snapshot of a join packet. A refused
// snapshot leaves both tables empty; an accepted one never read more than it
// was given, and every table it filled was paid for with bytes.

#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"
#include "server/UnitSnapshot.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size > (1u << 18))
        return 0;
    try {
        CMemoryStream stream = StreamOf(data, size);
        std::vector<SUnitSnapshotEntry> entries(1);
        std::vector<SUnitLook> looks(1);
        std::string error;
        if (!CUnitSnapshot::Read(stream, entries, looks, &error)) {
            Check(entries.empty() && looks.empty() && !error.empty());
            return 0;
        }
        Check(stream.good != 0);
        Check(stream.GetPosition() <= stream.GetLength());
        size_t words = 0;
        for (const SUnitSnapshotEntry& entry : entries)
            words += entry.look.armorWords.size() + entry.look.weaponWords.size() + entry.partNames.size();
        for (const SUnitLook& look : looks)
            words += look.armorWords.size() + look.weaponWords.size();
        Check(entries.size() + looks.size() + words <= size);
    } catch (const SFatal&) {
    }
    return 0;
}
