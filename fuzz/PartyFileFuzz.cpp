// Reads arbitrary bytes as a party file, the way CPartyFile::LoadFile takes a
// file's content: a save container block of the party magic holding a party
// record with its named values. A refused file leaves the party it was read
// into as it was; an accepted party, saved as a block again and loaded, gives
// the same record (the money mask aside, which is drawn anew).

#include "fuzz/FuzzSupport.h"
#include "server/PartyFolder.h"
#include "server/SaveBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

CMemoryStream RecordOf(const CParty& party) {
    CMemoryStream record;
    party.Write(record, true);
    return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    try {
        CMemoryStream source = StreamOf(data, size);
        CPartyFile file;
        file.party.zoneName = "before";
        if (!file.LoadFrom(source)) {
            Check(file.party.zoneName == "before" && file.party.members.empty());
            return 0;
        }

        CMemoryStream record = RecordOf(file.party);
        CMemoryStream block;
        WriteSaveBlock(block, kSaveMagicParty, kSaveVersion, record);
        block.Seek(0);
        CPartyFile again;
        Check(again.LoadFrom(block));
        Check(again.party.members.size() == file.party.members.size());
        Check(again.party.money == file.party.money);
        CMemoryStream second = RecordOf(again.party);
        Check(second.GetLength() == record.GetLength());
        Check(std::memcmp(record.GetBuffer(), second.GetBuffer(), static_cast<size_t>(record.GetLength() - 8)) == 0);
    } catch (const SFatal&) {
    }
    return 0;
}
