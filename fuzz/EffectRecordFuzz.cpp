// Reads arbitrary bytes as the update records a client's copy of an effect
// receives: its arrival, then changes against what it holds. The first byte
// picks the effect class; then each record is a length byte and that many
// bytes. A record must never read outside its bytes, nor take a name list
// larger than the record could carry, whatever it claims.

#include "fuzz/FuzzSupport.h"
#include "items/Effect.h"
#include "items/EffectAmbientSound.h"
#include "items/EffectManager.h"
#include "items/EffectSoundSeq.h"
#include "net/MemoryStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// The classes the effect manager makes, by their kind codes.
// Seeds name a class by its index here: new classes go at the end.
constexpr std::array<ETypeID, 12> kKinds = {'H', 'I', 'J', 'K', '^', 'c', 'N', '[', 'M', 'Z', 'd', 'e'};
constexpr int kMostRecords = 3;

size_t NamesHeld(const CEffect& effect) {
    if (const auto* ambient = dynamic_cast<const CEffectAmbientSound*>(&effect))
        return ambient->fileNames.size();
    if (const auto* sequence = dynamic_cast<const CEffectSoundSeq*>(&effect))
        return sequence->fileNames.size();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1 || size > (1u << 16))
        return 0;
    CEffectManager manager;
    std::unique_ptr<CBaseObject> made(manager.CreateInstant(kKinds[data[0] % kKinds.size()]));
    auto* effect = dynamic_cast<CEffect*>(made.get());
    if (!effect)
        std::abort();
    size_t at = 1;
    try {
        for (int record = 0; record < kMostRecords && at < size; ++record) {
            const size_t length = std::min<size_t>(data[at], size - at - 1);
            CMemoryStream input = StreamOf(data + at + 1, length);
            at += 1 + length;
            effect->ReadUpdateFromStream(record == 0 ? 0 : 1, input);
            // Every name takes at least its terminator.
            if (NamesHeld(*effect) > length)
                std::abort();
        }
        effect->Reset();
    } catch (const SFatal&) {
    }
    return 0;
}
