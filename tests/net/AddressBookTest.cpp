/*
 * Sends an address book through an in-memory archive and back, and feeds it hand-damaged entries.
 * WriteFile and ReadFile wrap the book in record 1 and share its Serialize method, whose direction
 * follows the flag the archive was opened with. WriteRawEntry goes around the book and writes the
 * same nesting by hand, so that a test can choose each field's bytes and length.
 */
#include "net/AddressBook.h"

#include "core/TaggedArchive.h"
#include "net/MemoryStream.h"
#include "net/NetHost.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// "config\addrbook.ini" as the connection screen writes it: the book inside record 1.
CMemoryStream WriteFile(CAddressBook& book) {
    CMemoryStream file;
    CTaggedArchive archive;
    archive.Open(file, false);
    archive.BeginRecord(1);
    book.Serialize(archive);
    archive.EndRecord();
    archive.Close(file);
    return file;
}

void ReadFile(CMemoryStream& file, CAddressBook& book) {
    file.Seek(0);
    CTaggedArchive archive;
    archive.Open(file, true);
    // Without record 1 the book stays as it was, and EndRecord is called just for a record that
    // was opened.
    if (archive.BeginRecord(1)) {
        book.Serialize(archive);
        archive.EndRecord();
    }
    archive.Close(file);
}

// A file of one entry whose fields the test writes itself.
CMemoryStream WriteRawEntry(const std::function<void(CTaggedArchive&)>& fields) {
    CMemoryStream file;
    CTaggedArchive archive;
    archive.Open(file, false);
    // Three nested records, all numbered 1: the book, its list and the first entry. The key is
    // item 2 of the book itself, so entry and list have to be closed before it is written.
    archive.BeginRecord(1);
    archive.BeginRecord(1);
    archive.BeginRecord(1);
    fields(archive);
    archive.EndRecord();
    archive.EndRecord();
    int32_t key = 5;
    archive.ExchangeData(2, &key, 4);
    archive.EndRecord();
    archive.Close(file);
    return file;
}

std::vector<std::byte> Bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (const int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

TEST(AddressBookTest, KeepsItsEntriesCachedInfoAndClientKeyThroughTheFile) {
    CAddressBook book;
    book.SetClientKey(-123456789);
    book.GetEntries().push_back({SNetAddress::Make({10, 0, 0, 1}, 8888), Bytes({1, 2, 3})});
    book.GetEntries().push_back({SNetAddress::Make({192, 168, 1, 7}, 9000), {}});
    // 1024 bytes have to survive in full; the damaged-entry test below expects 1025 to be emptied.
    book.GetEntries().push_back({SNetAddress::Make({10, 0, 0, 2}, 8888), std::vector<std::byte>(1024, std::byte{7})});
    CMemoryStream file = WriteFile(book);

    CAddressBook read;
    // Reading a list must replace this entry, so three entries are expected afterwards and not
    // four.
    read.GetEntries().push_back({SNetAddress::Make({1, 1, 1, 1}, 1), {}});
    ReadFile(file, read);
    ASSERT_EQ(read.GetEntries().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.GetEntries()[i].address, book.GetEntries()[i].address) << i;
        EXPECT_EQ(read.GetEntries()[i].cachedInfo, book.GetEntries()[i].cachedInfo) << i;
    }
    EXPECT_EQ(read.GetClientKey(), -123456789);
    EXPECT_EQ(read.Find(SNetAddress::Make({192, 168, 1, 7}, 9000)), 1);
    // The port is part of the match: the same host on 9001 gives -1, not index 1.
    EXPECT_EQ(read.Find(SNetAddress::Make({192, 168, 1, 7}, 9001)), -1);
}

TEST(AddressBookTest, AFileWithoutTheListKeepsTheEntries) {
    CMemoryStream file;
    {
        CTaggedArchive archive;
        archive.Open(file, false);
        archive.BeginRecord(1);
        int32_t key = 42;
        archive.ExchangeData(2, &key, 4);
        archive.EndRecord();
        archive.Close(file);
    }
    CAddressBook book;
    book.GetEntries().push_back({SNetAddress::Make({10, 0, 0, 1}, 8888), {}});
    ReadFile(file, book);
    EXPECT_EQ(book.GetEntries().size(), 1u);
    EXPECT_EQ(book.GetClientKey(), 42);
}

// Damaged entries from the player's disk: the address must be an IPv4
// socket address, the cached info no longer than a server's description.
TEST(AddressBookTest, TakesOnlyWhatADamagedEntryCanMean) {
    const SNetAddress good = SNetAddress::Make({10, 0, 0, 1}, 8888);
    struct SCase {
        const char* name;
        std::function<void(CTaggedArchive&)> fields;
        bool kept;
        size_t infoSize;
    };
    // length is the value stored as item 2 and infoBytes the amount stored as item 3, so the two
    // can disagree. The inner lambda captures by value because it runs after this call has
    // returned.
    auto withAddress = [&](std::array<uint8_t, 16> raw, uint32_t length, int32_t infoBytes) {
        return [=](CTaggedArchive& archive) {
            auto copy = raw;
            archive.ExchangeData(1, copy.data(), 16);
            auto n = length;
            archive.ExchangeData(2, &n, 4);
            std::vector<std::byte> info(static_cast<size_t>(infoBytes), std::byte{9});
            archive.ExchangeData(3, info.data(), infoBytes);
        };
    };
    std::array<uint8_t, 16> raw = good.bytes;
    std::array<uint8_t, 16> otherFamily = raw;
    otherFamily[0] = 23;
    std::array<uint8_t, 16> trailing = raw;
    // An IPv4 socket address ends in padding behind family, port and host. A byte set there must
    // still give an address equal to good.
    trailing[12] = 0x55;
    // A bad address drops the entry, a bad length merely empties its info. A length of 4 with no
    // bytes stored still gives 4 bytes, so the declared length sets the size.
    const SCase cases[] = {
        {"plain", withAddress(raw, 3, 3), true, 3},
        {"another family", withAddress(otherFamily, 3, 3), false, 0},
        {"trailing bytes", withAddress(trailing, 3, 3), true, 3},
        {"no address",
         [](CTaggedArchive& archive) {
             uint32_t n = 0;
             archive.ExchangeData(2, &n, 4);
         },
         false, 0},
        {"huge info length", withAddress(raw, 0xFFFFFFF0u, 3), true, 0},
        {"info just too long", withAddress(raw, 1025, 1025), true, 0},
        {"info shorter than its length", withAddress(raw, 4, 0), true, 4},
    };
    std::ostringstream log;
    netLogStream = &log;
    for (const SCase& c : cases) {
        CMemoryStream file = WriteRawEntry(c.fields);
        CAddressBook book;
        ReadFile(file, book);
        // The key stands behind the entry in the file, so finding 5 shows that a damaged entry
        // does not stop the rest from being read.
        EXPECT_EQ(book.GetClientKey(), 5) << c.name;
        ASSERT_EQ(book.GetEntries().size(), c.kept ? 1u : 0u) << c.name;
        if (c.kept) {
            EXPECT_EQ(book.GetEntries()[0].address, good) << c.name;
            EXPECT_EQ(book.GetEntries()[0].cachedInfo.size(), c.infoSize) << c.name;
        }
    }
    // The pointer is global and log is local, so it is cleared before log goes out of scope.
    netLogStream = nullptr;
    EXPECT_NE(log.str().find("config\\addrbook.ini: address book entry 1 is not an IPv4 address, skipped"),
              std::string::npos);
}

} // namespace
