// Offered items as a trading partner may stream them. Input: a switch byte
// (bit 0: the items also come as the partner's offer to the session client;
// bit 1: the offer comes before its items), then the items to the end, each
// a u16 length and that many bytes (the last takes what is left).
// Each item is read by ReadExchangeItem into fresh managers: a refused one
// leaves nothing registered; an accepted one writes back to bytes that read
// again, consumed exactly, to an item that writes the same (but for the
// keys, which are the managers' own). As an offer, the client's copy of the
// partner's party holds exactly the accepted items, in order, each writing
// what its lone read wrote; every line on the network log names the server.

#include "fuzz/FuzzSupport.h"
#include "fuzz/NetLogLines.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellManager.h"
#include "net/MemoryStream.h"
#include "net/NetHost.h"
#include "net/SessionClient.h"
#include "net/SessionExchangeItem.h"
#include "net/SessionMessages.h"
#include "tests/support/ItemWorkshop.h"
#include "tests/support/SessionClientTesting.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Streamed(CItem& item) {
    CMemoryStream stream;
    WriteExchangeItem(stream, item);
    const auto* begin = static_cast<const uint8_t*>(stream.GetBuffer());
    return Bytes(begin, begin + stream.GetLength());
}

// The stream with the spell's and the item's keys zeroed: they are the
// writing managers' and mean nothing to a reader.
Bytes WithoutKeys(Bytes bytes, bool hasSpell) {
    const size_t itemStart = hasSpell ? 12 + CSpell::kSavedSize : 4;
    const size_t itemKey = itemStart + 8 + 36;
    if (hasSpell)
        std::memset(bytes.data(), 0, 4);
    Check(bytes.size() >= itemKey + 4);
    std::memset(bytes.data() + itemKey, 0, 4);
    return bytes;
}

CMemoryStream StreamOfBytes(const Bytes& bytes) {
    CMemoryStream stream;
    if (!bytes.empty())
        stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    return stream;
}

// Reads one item into fresh managers and checks it as the header says;
// answers its stream without keys when it was accepted.
std::optional<Bytes> ReadAlone(const Bytes& input) {
    SItemWorkshop first;
    CMemoryStream stream = StreamOfBytes(input);
    std::string error;
    CItem* item = ReadExchangeItem(stream, first.items, first.spells, &error);
    if (item == nullptr) {
        Check(!error.empty());
        Check(first.items.GetCount() == 0 && first.spells.GetCount() == 0);
        return std::nullopt;
    }
    ++item->refCount;
    const bool hasSpell = item->GetSpell() != nullptr;
    const Bytes once = Streamed(*item);

    SItemWorkshop second;
    CMemoryStream back = StreamOfBytes(once);
    CItem* again = ReadExchangeItem(back, second.items, second.spells, &error);
    Check(again != nullptr);
    ++again->refCount;
    Check(back.GetPosition() == back.GetLength());
    Check((again->GetSpell() != nullptr) == hasSpell);
    Check(again->GetKind() == item->GetKind() && again->GetRecordWord() == item->GetRecordWord());
    const Bytes twice = Streamed(*again);
    Check(WithoutKeys(twice, hasSpell) == WithoutKeys(once, hasSpell));
    again->Release();
    item->Release();
    return WithoutKeys(once, hasSpell);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1 || size > 4096)
        return 0;
    static const bool loaded = [] {
        LoadDemoItemDatabases();
        return true;
    }();
    (void)loaded;

    std::vector<Bytes> inputs;
    for (size_t at = 1; at < size;) {
        size_t length = size - at;
        if (length >= 2) {
            length = std::min<size_t>(data[at] | (data[at + 1] << 8), length - 2);
            at += 2;
        }
        inputs.emplace_back(data + at, data + at + length);
        at += length;
    }
    if (inputs.size() > CSessionExchangeOffer::kMaxItems)
        inputs.resize(CSessionExchangeOffer::kMaxItems);

    std::vector<Bytes> accepted;
    for (const Bytes& input : inputs)
        if (std::optional<Bytes> bytes = ReadAlone(input))
            accepted.push_back(std::move(*bytes));
    if ((data[0] & 1) == 0)
        return 0;

    std::ostringstream log;
    netLogStream = &log;
    {
        const CRefPtr<CSessionClient> client = MakeTestSessionClient();
        CSessionPlayer* ann = &Deliver(*client, MakeSessionPlayer(0, "Ann", "hero", 1, -1));
        CSessionPlayer* bob = &Deliver(*client, MakeSessionPlayer(1, "Bob", "hero", 1, -1));
        auto* link = new CSessionPlayerLink;
        link->player.Assign(ann);
        Deliver(*client, link);
        client->StartExchange(bob);
        Check(client->GetOwnOffer() != nullptr);

        const CRefPtr<CSessionExchangeOffer> offer(new CSessionExchangeOffer);
        offer->from.Assign(bob);
        offer->to.Assign(ann);
        offer->money = static_cast<int32_t>(size);
        std::vector<CRefPtr<CSessionExchangeItem>> items;
        for (const Bytes& input : inputs) {
            auto* item = new CSessionExchangeItem;
            if (!input.empty())
                item->data.Write(input.data(), static_cast<int32_t>(input.size()));
            items.emplace_back(item);
            offer->items.emplace_back(item);
        }
        const bool offerFirst = (data[0] & 2) != 0;
        if (offerFirst)
            Deliver(*client, offer.Get());
        for (const CRefPtr<CSessionExchangeItem>& item : items)
            Deliver(*client, item.Get());
        if (!offerFirst)
            Deliver(*client, offer.Get());

        const CParty& partner = client->GetPartnerParty();
        Check(partner.money == offer->money);
        Check(partner.items.size() == accepted.size());
        for (size_t i = 0; i < accepted.size(); ++i)
            Check(WithoutKeys(Streamed(*partner.items[i]), partner.items[i]->GetSpell() != nullptr) == accepted[i]);
    }
    netLogStream = nullptr;

    for (const std::string& line : netloglines::Lines(log.str()))
        Check(netloglines::EndsWithAddress(line));
    return 0;
}
