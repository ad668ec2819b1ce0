// Runs the stream framing readers over arbitrary bytes: sections, blobs,
// headers, bits, strings and run-length differences. None may read or write
// outside its buffers, allocate from a damaged length, or produce more than
// its input allows. A difference written between the two halves of the input
// must rebuild the second half exactly.

#include "fuzz/FuzzSupport.h"
#include "core/FatalError.h"
#include "net/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

void FuzzSections(CMemoryStream& input) {
    CMemoryStream body;
    int32_t id = 0;
    input.Seek(0);
    while (input.ReadSection(id, body))
        Check(body.GetLength() <= input.GetLength());
    input.FindSection(id ^ 1, body);
    Check(body.GetLength() <= input.GetLength());
}

void FuzzBlobs(CMemoryStream& input) {
    input.Seek(0);
    CMemoryStream blob;
    while (input.good && input.GetPosition() < input.GetLength()) {
        const int32_t before = input.GetPosition();
        input.ReadBlob(blob);
        Check(blob.GetLength() <= input.GetLength());
        if (input.GetPosition() == before)
            break;
    }
}

void FuzzBitsAndStrings(CMemoryStream& input) {
    input.Seek(0);
    input.good = 1;
    input.ReadHeader(0x11223344, 100, 0);
    char text[8];
    int32_t steps = 0;
    while (input.good && steps++ < 4096) {
        const int32_t choice = input.ReadBit() * 2 + input.ReadBit();
        switch (choice) {
        case 0:
            input.ReadCString(text, 1 + input.ReadBit() * 7);
            break;
        case 1:
            CStream::ReadString(input);
            break;
        case 2:
            input.ReadUInt16();
            break;
        default:
            input.Seek(input.GetPosition() + input.ReadBit());
            break;
        }
    }
}

void FuzzDifference(const uint8_t* data, size_t size) {
    CMemoryStream base = StreamOf(data, size);
    CMemoryStream diff = StreamOf(data, size);
    CMemoryStream rebuilt;
    rebuilt.ReadDifference(base, diff);
    Check(rebuilt.GetLength() <= base.GetLength());

    const size_t half = size / 2;
    CMemoryStream was = StreamOf(data, half);
    CMemoryStream now = StreamOf(data + half, half);
    CMemoryStream written;
    written.WriteDifference(was, now);
    written.Seek(0);
    CMemoryStream back;
    back.ReadDifference(was, written);
    Check(back.GetLength() == static_cast<int32_t>(half));
    Check(half == 0 || std::memcmp(back.GetBuffer(), data + half, half) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size > (1u << 20))
        return 0;
    try {
        CMemoryStream input = StreamOf(data, size);
        FuzzSections(input);
        FuzzBlobs(input);
        FuzzBitsAndStrings(input);
        FuzzDifference(data, size);
    } catch (const SFatal&) {
    }
    return 0;
}
