// Reads arbitrary bytes as a saved behaviour template, at the data version the
// first byte picks (below the version that stores the reaction set, at it, or
// current). A refused record must leave the target exactly as it was; an
// accepted one must write back, at the same version, to exactly the bytes it
// was read from.

#include "ai/PointSet.h"
#include "core/FormatError.h"
#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

CMemoryStream Written(const CPointSet& set, int32_t version) {
    CMemoryStream stream;
    stream.dataVersion = version;
    set.Write(stream);
    return stream;
}

bool SameBytes(const CMemoryStream& a, const uint8_t* b, int32_t size) {
    return a.GetLength() == size && (size == 0 || std::memcmp(a.GetBuffer(), b, static_cast<size_t>(size)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 18))
        return 0;
    const int32_t versions[] = {CPointSet::kReactionSetVersion - 1, CPointSet::kReactionSetVersion,
                                CStream::kCurrentVersion};
    const int32_t version = versions[data[0] % 3];
    CMemoryStream stream = StreamOf(data + 1, size - 1);
    stream.dataVersion = version;

    CPointSet target;
    target.type = -7;
    target.route.resize(1);
    const CMemoryStream before = Written(target, version);
    try {
        target.Read(stream);
    } catch (const CFormatError&) {
        const CMemoryStream after = Written(target, version);
        Check(SameBytes(after, before.GetBuffer(), before.GetLength()));
        return 0;
    }
    Check(stream.good);
    const CMemoryStream again = Written(target, version);
    Check(SameBytes(again, data + 1, stream.GetPosition()));
    return 0;
}
