// Reads arbitrary bytes as the saved form of a ground print (the first byte
// picks blood print, footprint or fire print), fades it a few ticks, and
// checks that a print read whole writes back the same bytes and reads them
// again to the same saved form.

#include "environment/TerrainPrint.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<CTerrainPrint> MakeKind(uint8_t selector) {
    switch (selector % 3) {
    case 0:
        return std::make_unique<CBloodPrint>();
    case 1:
        return std::make_unique<CFootprint>();
    default:
        return std::make_unique<CFirePrint>();
    }
}

std::vector<uint8_t> BytesOf(const CTerrainPrint& print) {
    CMemoryStream stream;
    print.Write(stream);
    const auto* begin = reinterpret_cast<const uint8_t*>(stream.GetBuffer());
    return std::vector<uint8_t>(begin, begin + stream.GetLength());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size == 0)
        return 0;
    std::unique_ptr<CTerrainPrint> print = MakeKind(data[0]);
    CMemoryStream stream = StreamOf(data + 1, size - 1);
    const bool complete = print->Read(stream);
    Check(print->built == 0);
    Check(print->GetTextureName().size() <= static_cast<size_t>(CTerrainPrint::kMaxTextureNameBytes));

    if (complete) {
        const std::vector<uint8_t> saved = BytesOf(*print);
        std::unique_ptr<CTerrainPrint> back = MakeKind(data[0]);
        CMemoryStream again = StreamOf(saved.data(), saved.size());
        Check(back->Read(again));
        Check(BytesOf(*back) == saved);
    }
    for (int tick = 0; tick < 3; ++tick)
        print->Fade();
    (void)print->GetDrawColour();
    return 0;
}
