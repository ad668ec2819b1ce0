// Reads arbitrary bytes as a model's animation database. The parser must
// never read outside the data or reserve entries the data cannot hold; an
// accepted database must hold exactly the entries its size announces, each
// copied from its own 88 bytes.

#include "fuzz/FuzzSupport.h"
#include "core/FormatError.h"
#include "models/AnimationDatabase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    try {
        const CAnimationDatabase db = CAnimationDatabase::Parse(bytes, "fuzz.adb");
        if (size < CAnimationDatabase::kHeaderSize ||
            CAnimationDatabase::kHeaderSize + db.entries.size() * CAnimationDatabase::kEntrySize > size)
            std::abort();
        uint32_t firstCode = db.entries.empty() ? 0 : db.entries.front().code;
        for (size_t i = 0; i < db.entries.size(); ++i) {
            const SAnimationEntry& entry = db.entries[i];
            const std::byte* stored =
                bytes.data() + CAnimationDatabase::kHeaderSize + i * CAnimationDatabase::kEntrySize;
            if (std::memcmp(entry.record.data(), stored, CAnimationDatabase::kEntrySize) != 0)
                std::abort();
            if (entry.name.size() > SAnimationEntry::kNameSize)
                std::abort();
            // A code always matches itself.
            if (!CAnimationDatabase::CodeMatches(entry.code, entry.code))
                std::abort();
            (void)CAnimationDatabase::CodeMatches(entry.code, firstCode);
        }
    } catch (const CFormatError&) {
    } catch (const SFatal&) {
    }
    return 0;
}
