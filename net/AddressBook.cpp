/*
 * Saves and loads a list of server addresses, the cached info bytes of each and one client key,
 * using a single Serialize for both directions. Loading collects entries in a separate vector and
 * puts it in place after the whole list record has been walked. An entry that cannot be used is
 * logged and left out while its neighbours still load.
 */
#include "net/AddressBook.h"

#include "core/TaggedArchive.h"
#include "net/NetAddressCheck.h"
#include "net/NetHost.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

constexpr uint8_t kListRecord = 1;
constexpr uint8_t kEntryRecord = 1;
constexpr uint8_t kAddressField = 1;
constexpr uint8_t kInfoLengthField = 2;
constexpr uint8_t kInfoField = 3;
constexpr uint8_t kClientKeyField = 2;

constexpr const char* kFileName = "config\\addrbook.ini";

void LogEntry(int32_t index, const char* what) {
    NetLog(std::string(kFileName) + ": address book entry " + std::to_string(index) + ' ' + what);
}

// Reads the entry record the archive is in; false when it is to be skipped.
bool ReadEntry(CTaggedArchive& archive, int32_t index, CAddressBook::SEntry& entry) {
    std::array<std::byte, SNetAddress::kSize> raw{};
    if (!archive.ExchangeData(kAddressField, raw.data(), static_cast<int32_t>(raw.size()))) {
        LogEntry(index, "has no address, skipped");
        return false;
    }
    if (!TakeInetAddress(raw, entry.address)) {
        LogEntry(index, "is not an IPv4 address, skipped");
        return false;
    }
    uint32_t length = 0;
    archive.ExchangeData(kInfoLengthField, &length, 4);
    // Checked before the resize, so a damaged length cannot cause a huge allocation. A length of
    // 1024 passes; 1025 leaves the info empty and keeps the address.
    if (length > CAddressBook::kMaxCachedInfo) {
        LogEntry(index, "claims more cached info than a server sends, dropped");
        return true;
    }
    entry.cachedInfo.resize(length);
    // A failed read clears the zero bytes made by the resize, so they are not taken for a
    // description.
    if (length != 0 && !archive.ExchangeData(kInfoField, entry.cachedInfo.data(), static_cast<int32_t>(length)))
        entry.cachedInfo.clear();
    return true;
}

} // namespace

int32_t CAddressBook::Find(const SNetAddress& address) const {
    const auto it =
        std::find_if(entries.begin(), entries.end(), [&](const SEntry& entry) { return entry.address == address; });
    return it == entries.end() ? -1 : static_cast<int32_t>(it - entries.begin());
}

void CAddressBook::Serialize(CTaggedArchive& archive) {
    if (archive.IsReading()) {
        if (archive.BeginRecord(kListRecord)) {
            std::vector<SEntry> read;
            const int32_t count = archive.CountFields(kEntryRecord);
            for (int32_t i = 1; i <= count; ++i) {
                // Records count from 1, as do the logged numbers, while Find counts from 0.
                archive.SetIndex(i);
                if (!archive.BeginRecord(kEntryRecord))
                    continue;
                SEntry entry;
                if (ReadEntry(archive, i, entry))
                    read.push_back(std::move(entry));
                // Also closes a skipped entry's record; otherwise the next one would be looked for
                // inside it.
                archive.EndRecord();
            }
            archive.EndRecord();
            // A list record without entries therefore empties the book.
            entries = std::move(read);
        }
    } else {
        archive.BeginRecord(kListRecord);
        for (SEntry& entry : entries) {
            archive.BeginRecord(kEntryRecord);
            archive.ExchangeData(kAddressField, entry.address.bytes.data(), static_cast<int32_t>(SNetAddress::kSize));
            auto length = static_cast<uint32_t>(entry.cachedInfo.size());
            archive.ExchangeData(kInfoLengthField, &length, 4);
            archive.ExchangeData(kInfoField, entry.cachedInfo.data(), static_cast<int32_t>(length));
            archive.EndRecord();
        }
        archive.EndRecord();
    }
    // Comes after the list record is closed, because the field belongs to the caller's record.
    archive.ExchangeData(kClientKeyField, &clientKey, 4);
}
