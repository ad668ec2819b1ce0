#pragma once

// CAddressBook: the player's saved servers and the client key. Each entry
// keeps, beside the server's address, the last description that server sent
// (its info object in the bit-packed form of the info datagram), so the
// browser can show the server before it answers again. The connection screen
// reads and writes the book through Serialize inside record 1 of its
// "config\addrbook.ini" archive; the session client holds a copy.
//
// Serialize, inside the caller's open record:
//   record 1 (the list) holding, per entry in order, record 1 with
//     field 1 = the 16-byte socket address, field 2 = u32 length n of the
//     cached info, field 3 = the n bytes;
//   then field 2 = the i32 client key.
// The file comes from the player's disk and may be damaged: an entry whose
// address is not an IPv4 socket address is skipped, and cached info longer
// than an info object can be is dropped (the entry stays).

#include "platform/Sockets.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CTaggedArchive;

class CAddressBook {
public:
    // The largest cached info kept: an info object is written with this much room.
    static constexpr uint32_t kMaxCachedInfo = 1024;

    struct SEntry {
        SNetAddress address;
        std::vector<std::byte> cachedInfo; // empty until the server answered
    };

    // Reading replaces the entries when the list record exists and leaves them
    // as they were without it; a missing client key reads as 0 (none yet).
    void Serialize(CTaggedArchive& archive);

    std::vector<SEntry>& GetEntries() { return entries; }
    const std::vector<SEntry>& GetEntries() const { return entries; }
    // Position of the entry with the address, or -1.
    int32_t Find(const SNetAddress& address) const;
    bool Contains(const SNetAddress& address) const { return Find(address) >= 0; }

    int32_t GetClientKey() const { return clientKey; }
    void SetClientKey(int32_t key) { clientKey = key; }

private:
    std::vector<SEntry> entries;
    int32_t clientKey = 0;
};
