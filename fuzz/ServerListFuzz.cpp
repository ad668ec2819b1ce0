// Feeds arbitrary bytes to the reader of the master server's list, as the
// connection screen hands over what the master server sent. The length word
// must match what arrived before anything is unpacked, so for inputs whose
// first byte is even the target writes the true length into it and lets the
// LZ block and the records behind it be fuzzed. The reader must never take
// more games than it reports, and every listed server must have an IPv4
// socket address with its trailing bytes zero.

#include "fuzz/FuzzSupport.h"
#include "core/ByteReader.h"
#include "net/ServerList.h"
#include "tests/support/BrowserTestHosts.h"
#include "tests/support/RecordingDatagramSocket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

void Run(const uint8_t* data, size_t size) {
    std::vector<std::byte> received(size);
    if (size > 0)
        std::copy_n(reinterpret_cast<const std::byte*>(data), size, received.begin());
    if (size >= 4 && (data[0] & 1) == 0)
        bytes::StoreU32(received.data(), static_cast<uint32_t>(size));

    CTestNetClient client(std::make_unique<CRecordingDatagramSocket>());
    const int32_t listed = ReadServerList(client, received);
    Check(listed >= -1);
    Check(client.CountServerEntries() <= std::max(listed, 0));
    Check(client.GetPendingQueries().size() == static_cast<size_t>(std::max(listed, 0)));
    for (int32_t i = 0; i < client.CountServerEntries(); ++i) {
        const SNetAddress& address = client.GetServerEntry(i)->address;
        Check(address.GetFamily() == SNetAddress::kFamilyInet);
        Check(std::all_of(address.bytes.begin() + 8, address.bytes.end(), [](uint8_t b) { return b == 0; }));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    try {
        Run(data, size);
    } catch (const SFatal&) {
    }
    return 0;
}
