// Reads arbitrary bytes as the interface's chunk of a saved game, at a data
// version taken from the first bytes: a read either fails and changes
// nothing, or its state written back and read again gives the same state.

#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"
#include "ui/Interface3D_Data.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1)
        return 0;
    static constexpr int32_t kVersions[] = {70, 71, 86, 93, 95, CStream::kCurrentVersion};
    const int32_t version = kVersions[data[0] % std::size(kVersions)];
    CMemoryStream stream;
    if (size > 1)
        stream.Write(data + 1, static_cast<int32_t>(size - 1));
    stream.Seek(0);
    stream.dataVersion = version;
    SInterfaceSavedState state;
    state.lastQuestPart = "before";
    const SInterfaceSavedState before = state;
    if (!ReadInterfaceChunk(stream, state)) {
        Check(state == before);
        return 0;
    }
    CMemoryStream written;
    WriteInterfaceChunk(written, state);
    written.Seek(0);
    SInterfaceSavedState again;
    Check(ReadInterfaceChunk(written, again));
    Check(again == state);
    return 0;
}
