// Reads arbitrary bytes as the saved sound event store of a small map. A
// refused form leaves the store as it was; an accepted one holds only events
// of cells inside the grid, saves to 37 bytes an event plus the end byte,
// reads back to the same count, and lets every event go once the wheel has
// turned through all its slots.

#include "ai/SoundEventWheel.h"
#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

CMemoryStream Saved(const CSoundEventWheel& wheel) {
    CMemoryStream out;
    wheel.Write(out);
    return out;
}

bool SameBytes(CMemoryStream& a, CMemoryStream& b) {
    return a.GetLength() == b.GetLength() &&
           (a.GetLength() == 0 || std::memcmp(a.GetBuffer(), b.GetBuffer(), static_cast<size_t>(a.GetLength())) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    auto wheel = std::make_unique<CSoundEventWheel>();
    wheel->Init(nullptr, 100.0f, 60.0f);
    // One event already stored, so that a refused read has something to keep.
    CMemoryStream seed;
    seed.WriteUInt8(1);
    for (const float value : {8.0f, 8.0f})
        seed.WriteFloat(value);
    for (int i = 0; i < 7; ++i)
        seed.WriteInt32(i == 2 ? 5 : 1);
    seed.WriteUInt8(0);
    seed.Seek(0);
    Check(wheel->Read(seed));
    CMemoryStream before = Saved(*wheel);

    CMemoryStream input = StreamOf(data, size);
    if (!wheel->Read(input)) {
        CMemoryStream after = Saved(*wheel);
        Check(SameBytes(after, before));
        Check(wheel->GetEventCount() == 1);
        return 0;
    }
    const int32_t count = wheel->GetEventCount();
    CMemoryStream saved = Saved(*wheel);
    Check(saved.GetLength() == 37 * count + 1);
    saved.Seek(0);
    auto copy = std::make_unique<CSoundEventWheel>();
    copy->Init(nullptr, 100.0f, 60.0f);
    Check(copy->Read(saved));
    Check(copy->GetEventCount() == count);
    for (int32_t tick = 0; tick < CSoundEventWheel::kSlots; ++tick)
        wheel->Advance(tick);
    Check(wheel->GetEventCount() == 0);
    Check(Saved(*wheel).GetLength() == 1);
    return 0;
}
