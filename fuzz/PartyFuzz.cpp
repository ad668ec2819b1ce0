// Reads arbitrary bytes as a party record. The first byte picks the data
// version (one on each side of every field the record gained: its low four
// bits index the table below) and, in its top bit, whether the named values
// are part of the record. A refused record leaves the party empty, with its
// managers empty too; an accepted one, written and read again, writes the
// same bytes a second time (the money mask aside, which is drawn anew).

#include "fuzz/FuzzSupport.h"
#include "items/ItemManager.h"
#include "items/SpellManager.h"
#include "net/MemoryStream.h"
#include "server/Party.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::array<int32_t, 16> kVersions = {68, 69, 79, 80,  81,  90,  91,  96,
                                               97, 98, 99, 106, 107, 108, 114, CStream::kCurrentVersion};

void CheckEmpty(const CParty& party) {
    Check(party.members.empty() && party.items.empty() && party.zoneName.empty() && party.money == 0);
    Check(party.GetItemManager()->GetCount() == 0 && party.GetSpellManager()->GetCount() == 0);
    Check(!party.GetReadError().empty());
}

// The record written without its named values (their order is the table's
// own) and the values compared by name.
CMemoryStream Written(const CParty& party) {
    CMemoryStream out;
    party.Write(out, false);
    return out;
}

void CheckSameValues(const CParty& a, const CParty& b) {
    Check(a.values.Size() == b.values.Size());
    for (const auto& [name, value] : a.values)
        Check(std::bit_cast<uint32_t>(b.values.Get(name)) == std::bit_cast<uint32_t>(value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size == 0)
        return 0;
    const int32_t version = kVersions[data[0] & 0x0F];
    const bool values = (data[0] & 0x80) != 0;
    try {
        CMemoryStream input = StreamOf(data + 1, size - 1);
        input.dataVersion = version;
        CParty party;
        if (!party.Read(input, values)) {
            Check(!input.good);
            CheckEmpty(party);
            return 0;
        }
        (void)party.CheckUpload(true);

        CMemoryStream first = Written(party);
        first.Seek(0);
        CParty again;
        Check(again.Read(first, false));
        Check(again.money == party.money);
        CMemoryStream second = Written(again);
        Check(first.GetLength() == second.GetLength());
        Check(std::memcmp(first.GetBuffer(), second.GetBuffer(), static_cast<size_t>(first.GetLength() - 8)) == 0);

        CMemoryStream withValues;
        party.Write(withValues, true);
        withValues.Seek(0);
        CParty copy;
        Check(copy.Read(withValues, true));
        CheckSameValues(party, copy);
    } catch (const SFatal&) {
    }
    return 0;
}
