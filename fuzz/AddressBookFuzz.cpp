// Reads arbitrary bytes as "config\addrbook.ini" (a tagged archive whose
// record 1 holds the book), hands the book to a browser, which reads each
// entry's cached server description, then writes the book and reads it back.
// Every entry kept must be an IPv4 socket address with its trailing bytes
// zero and a cache no longer than a description; the book must come back
// from its own file unchanged.

#include "fuzz/FuzzSupport.h"
#include "core/TaggedArchive.h"
#include "net/AddressBook.h"
#include "net/MemoryStream.h"
#include "tests/support/BrowserTestHosts.h"
#include "tests/support/RecordingDatagramSocket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

void Exchange(CStream& file, CAddressBook& book, bool reading) {
    CTaggedArchive archive;
    archive.Open(file, reading);
    if (archive.BeginRecord(1)) {
        book.Serialize(archive);
        archive.EndRecord();
    }
    archive.Close(file);
}

bool Same(const CAddressBook& a, const CAddressBook& b) {
    return a.GetClientKey() == b.GetClientKey() &&
           std::equal(a.GetEntries().begin(), a.GetEntries().end(), b.GetEntries().begin(), b.GetEntries().end(),
                      [](const CAddressBook::SEntry& x, const CAddressBook::SEntry& y) {
                          return x.address == y.address && x.cachedInfo == y.cachedInfo;
                      });
}

void Run(const uint8_t* data, size_t size) {
    CMemoryStream file = StreamOf(data, size);
    CAddressBook book;
    Exchange(file, book, true);
    for (const CAddressBook::SEntry& entry : book.GetEntries()) {
        Check(entry.address.GetFamily() == SNetAddress::kFamilyInet);
        Check(
            std::all_of(entry.address.bytes.begin() + 8, entry.address.bytes.end(), [](uint8_t b) { return b == 0; }));
        Check(entry.cachedInfo.size() <= CAddressBook::kMaxCachedInfo);
    }

    CTestNetClient client(std::make_unique<CRecordingDatagramSocket>());
    client.SetAddressBook(book);
    Check(client.CountServerEntries() <= static_cast<int32_t>(book.GetEntries().size()));

    CMemoryStream written;
    Exchange(written, book, false);
    written.Seek(0);
    CAddressBook again;
    Exchange(written, again, true);
    Check(Same(book, again));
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
