// Reads arbitrary bytes as the battle screen's saved state, at a data version
// taken from the first byte: nothing is sized beyond the bytes given, and a
// state that reads back whole gives the same bytes when written, read again
// at the current version and written once more.

#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"
#include "screens/BattleScreenState.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1)
        return 0;
    static constexpr int32_t kVersions[] = {70, 71, 97, 98, CStream::kCurrentVersion};
    const int32_t version = kVersions[data[0] % std::size(kVersions)];
    CMemoryStream stream;
    if (size > 1)
        stream.Write(data + 1, static_cast<int32_t>(size - 1));
    SBattleScreenState state;
    const bool whole = ReadBattleScreenState(stream, version, state);
    Check(state.selectedKeys.size() * 4 <= size);
    if (!whole)
        return 0;
    CMemoryStream written;
    WriteBattleScreenState(written, state);
    SBattleScreenState again;
    Check(ReadBattleScreenState(written, CStream::kCurrentVersion, again));
    // Compared as written bytes: a zoom that is not a number never equals itself.
    CMemoryStream rewritten;
    WriteBattleScreenState(rewritten, again);
    Check(rewritten.GetLength() == written.GetLength() &&
          std::memcmp(rewritten.GetBuffer(), written.GetBuffer(), static_cast<size_t>(written.GetLength())) == 0);
    return 0;
}
