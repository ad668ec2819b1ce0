// A completed exchange as a trading partner may make it. Input: the
// partner's offered money, the own offered money and the party's money
// (three little-endian i32), then the partner's offered items to the end,
// each a u16 length and that many bytes, read as the session reads offered
// items. The deal either leaves the party exactly as it was and says why,
// or adds the partner's items and moves the money by both sums, never below
// 0 nor past what an int32 holds.

#include "fuzz/FuzzSupport.h"
#include "items/Item.h"
#include "net/MemoryStream.h"
#include "net/SessionExchangeItem.h"
#include "screens/ExchangeScreen.h"
#include "server/Party.h"
#include "tests/support/ItemWorkshop.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

int32_t LoadI32(const uint8_t* p) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | p[i];
    return static_cast<int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 12 || size > 4096)
        return 0;
    static const bool loaded = [] {
        LoadDemoItemDatabases();
        return true;
    }();
    (void)loaded;
    try {
        CParty partner;
        partner.Create();
        CParty own;
        own.Create();
        CParty party;
        party.Create();
        partner.money = LoadI32(data);
        own.money = LoadI32(data + 4);
        party.money = LoadI32(data + 8);
        for (size_t at = 12; at < size;) {
            size_t length = size - at;
            if (length >= 2) {
                length = std::min<size_t>(data[at] | (data[at + 1] << 8), length - 2);
                at += 2;
            }
            CMemoryStream stream;
            if (length > 0)
                stream.Write(data + at, static_cast<int32_t>(length));
            stream.Seek(0);
            at += length;
            std::string error;
            if (CItem* item = ReadExchangeItem(stream, *partner.GetItemManager(), *partner.GetSpellManager(), &error)) {
                ++item->refCount;
                partner.items.push_back(item);
            }
        }
        const int32_t moneyBefore = party.money;
        const size_t itemsBefore = party.items.size();
        std::string refusal;
        if (CExchangeScreen::ApplyDeal(party, partner, own, refusal)) {
            Check(refusal.empty());
            Check(int64_t{party.money} == int64_t{moneyBefore} + partner.money - own.money);
            Check(party.money >= 0);
            Check(party.items.size() <= itemsBefore + partner.items.size());
        } else {
            Check(!refusal.empty());
            Check(party.money == moneyBefore && party.items.size() == itemsBefore);
        }
        party.Destroy();
        own.Destroy();
        partner.Destroy();
    } catch (const SFatal&) {
    }
    return 0;
}
