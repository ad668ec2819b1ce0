// Reads one session record, or the server's info, out of arbitrary bytes, as
// a peer's update would hand them over (outside a connection, so every
// reference reads as none). Input: a selector byte (0 the server's info,
// 1..17 the record kinds, taken modulo 18), then the record's bytes.
// A refused record must be left as it was; an accepted one must write what
// reads back to the same record, within its caps.

#include "fuzz/FuzzSupport.h"
#include "core/BitReader.h"
#include "core/BitWriter.h"
#include "core/GrowingWriteBuffer.h"
#include "net/NetHost.h"
#include "net/SessionMessages.h"
#include "net/SessionServerInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kSelectors = 18;

std::vector<std::byte> Written(const CNetObject& record) {
    CGrowingWriteBuffer buffer;
    CBitWriter writer;
    writer.Init(buffer, 2048);
    record.Write(writer);
    writer.Finish();
    const std::span<const std::byte> data = buffer.GetData();
    return {data.begin(), data.end()};
}

CNetObject* Make(int selector) {
    static const CRefPtr<CNetHost> host = [] {
        CRefPtr<CNetHost> made(new CNetHost);
        RegisterSessionClasses(*made);
        return made;
    }();
    if (selector == 0)
        return new CSessionServerInfo;
    const CNetHost::Creator creator = host->GetCreator(static_cast<uint8_t>(selector));
    Check(creator != nullptr);
    return creator();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1 || size > 4096)
        return 0;
    const int selector = data[0] % kSelectors;
    const std::span<const std::byte> input(reinterpret_cast<const std::byte*>(data + 1), size - 1);

    CRefPtr<CNetObject> record(Make(selector));
    const std::vector<std::byte> fresh = Written(*record);
    CBitReader reader(input);
    if (!record->Read(reader)) {
        Check(Written(*record) == fresh);
        return 0;
    }
    Check(!reader.Failed());
    Check(reader.GetPosition() <= input.size());

    const std::vector<std::byte> once = Written(*record);
    CRefPtr<CNetObject> again(Make(selector));
    CBitReader back(once);
    Check(again->Read(back));
    Check(back.GetPosition() == once.size());
    Check(Written(*again) == once);
    return 0;
}
