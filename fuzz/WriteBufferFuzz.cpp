// Reads byte strings and bit fields out of arbitrary bytes through the cursor
// buffers: every claimed length must be refused or served inside the data.

#include "fuzz/FuzzSupport.h"
#include "core/BitReader.h"
#include "core/FatalError.h"
#include "core/FixedWriteBuffer.h"
#include "core/GrowingWriteBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = false;
    if (!installed) {
        ThrowOnFatalReports();
        installed = true;
    }
    if (size == 0)
        return 0;
    const std::span<const std::byte> input(reinterpret_cast<const std::byte*>(data), size);
    try {
        const uint32_t maximum = data[0] & 0x80 ? data[0] : 0;
        CFixedWriteBuffer view{input.subspan(1)};
        std::vector<std::byte> text;
        while (!view.Failed() && view.GetPosition() < view.GetDataEnd()) {
            if (!view.ReadByteString(text, maximum))
                break;
            if (text.size() > size || (maximum > 0 && text.size() > maximum))
                std::abort();
        }

        // The same bytes copied into a growing buffer and read again with plain reads.
        CGrowingWriteBuffer grown;
        grown.Write(input.data(), input.size());
        grown.SetPosition(data[0] % (size + 1));
        std::byte chunk[64];
        while (grown.Read(chunk, 1 + data[0] % 64) != 0) {
        }

        CBitReader bits(input);
        for (size_t i = 0; i < size; ++i) {
            if (bits.ReadBit())
                bits.ReadBits(1 + (i % 32));
            else
                bits.ReadByte();
        }
        if (bits.GetPosition() > size)
            std::abort();
    } catch (const SFatal&) {
    }
    return 0;
}
