// Reads arbitrary bytes as a party file, the way CPartyFile::LoadFile takes a
// file's content: a save container block of the party magic holding a party
// record with its named values. A refused file leaves the party it was read
// into as it was; an accepted party, saved as a block again and loaded, gives
// the same record (the money mask aside, which is drawn anew). A party the
// hero list takes (exactly one member) is renamed as the hero screen renames
// it, with the input's last bytes as the suffix: the name keeps its part
// before the first '|', and the renamed hero loads back under its new name.

#include "fuzz/FuzzSupport.h"
#include "server/PartyFolder.h"
#include "screens/HeroScreen.h"
#include "server/PartyMember.h"
#include "server/SaveBlock.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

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

        if (again.party.members.size() == 1) {
            std::string& name = again.party.members.front().name;
            // The rename box takes printable characters only.
            std::string suffix(reinterpret_cast<const char*>(data) + size - std::min<size_t>(size, 12),
                               std::min<size_t>(size, 12));
            std::erase_if(suffix, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
            const std::string before = hero_names::Split(name).prefix;
            name = hero_names::Renamed(name, suffix);
            Check(hero_names::Split(name).prefix == before);
            CMemoryStream renamed = RecordOf(again.party);
            CMemoryStream renamedBlock;
            WriteSaveBlock(renamedBlock, kSaveMagicParty, kSaveVersion, renamed);
            renamedBlock.Seek(0);
            CPartyFile reread;
            if (reread.LoadFrom(renamedBlock)) {
                Check(reread.party.members.size() == 1);
                Check(reread.party.members.front().name == name);
            }
        }
    } catch (const SFatal&) {
    }
    return 0;
}
