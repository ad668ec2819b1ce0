// Reads arbitrary bytes as a save container block of any readable version
// (raw, packed, with checksum and flag). A refused block leaves the
// destination exactly as it was; an accepted one stays under the payload cap,
// carries its version, and its payload written again as a block reads back
// the same.

#include "fuzz/FuzzSupport.h"
#include "server/SaveBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemoryStream source = StreamOf(data, size);
    CMemoryStream destination;
    destination.WriteUInt32(0x5EED);
    destination.Seek(1);
    destination.dataVersion = 7;

    if (!ReadSaveBlock(destination, kSaveMagicZone, kSaveVersion, kOldestSaveVersion, source)) {
        Check(destination.GetLength() == 4 && destination.GetPosition() == 1 && destination.dataVersion == 7);
        return 0;
    }
    Check(destination.dataVersion >= kOldestSaveVersion && destination.dataVersion <= kSaveVersion);
    Check(destination.GetPosition() == 0);
    Check(static_cast<uint64_t>(destination.GetLength()) <= kMaxSavePayload);

    CMemoryStream block;
    WriteSaveBlock(block, kSaveMagicZone, kSaveVersion, destination);
    block.Seek(0);
    CMemoryStream again;
    Check(ReadSaveBlock(again, kSaveMagicZone, kSaveVersion, kOldestSaveVersion, block));
    Check(again.GetLength() == destination.GetLength());
    if (again.GetLength() > 0)
        Check(std::memcmp(again.GetBuffer(), destination.GetBuffer(), static_cast<size_t>(again.GetLength())) == 0);
    return 0;
}
