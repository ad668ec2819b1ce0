// The client's side of an item exchange between two players. Each side
// shares an offer (its items in serialised form and its money) addressed to
// the other; the server pairs two opposite offers into an exchange and marks
// it done once both accepted each other's current version. A side accepts a
// version of the partner's offer and remembers the parties as they stood;
// any change of the partner's offer withdraws that acceptance, and the trade
// is carried out only with the parties remembered for exactly the pair of
// versions the server exchanged, so neither side can be handed something it
// did not see.

#include "net/SessionClient.h"

#include "core/BaseObject.h"
#include "items/Item.h"
#include "net/NetHost.h"
#include "net/SessionClientView.h"
#include "net/SessionExchangeItem.h"

#include <algorithm>
#include <string>

namespace {

bool IsAlive(const CRefCounted* object) {
    return object != nullptr && !object->IsDead();
}

bool SameBytes(const CMemoryStream& a, const CMemoryStream& b) {
    const int32_t length = a.GetLength();
    return length == b.GetLength() &&
           (length == 0 || std::equal(a.GetBuffer(), a.GetBuffer() + length, b.GetBuffer()));
}

} // namespace

void CSessionClient::StartExchange(CSessionPlayer* target) {
    CSessionPlayer* own = GetOwnPlayer();
    if (own == nullptr)
        return;
    auto* offer = new CSessionExchangeOffer;
    offer->from.Assign(own);
    offer->to.Assign(target);
    ownOffer.Hold(offer);
}

void CSessionClient::EndExchange() {
    ownOffer.Reset();
}

void CSessionClient::UpdateExchangeOffer() {
    if (!ownOffer)
        return;
    std::vector<CRefPtr<CSessionExchangeItem>> kept;
    for (CItem* item : ownExchangeParty.items) {
        if (item == nullptr)
            continue;
        auto* fresh = new CSessionExchangeItem;
        CRefPtr<CSessionExchangeItem> holder(fresh);
        WriteExchangeItem(fresh->data, *item);
        // An item already offered with the same contents stays, so the partner sees no change of it.
        const auto same = std::find_if(ownOffer->items.begin(), ownOffer->items.end(), [&](const auto& offered) {
            return offered && std::find(kept.begin(), kept.end(), offered) == kept.end() &&
                   SameBytes(offered->data, fresh->data);
        });
        kept.push_back(same != ownOffer->items.end() ? *same : holder);
        if (static_cast<int32_t>(kept.size()) >= CSessionExchangeOffer::kMaxItems)
            break;
    }
    ownOffer->items = std::move(kept);
    ownOffer->money = ownExchangeParty.money;
    ++ownOffer->offerVersion;
    ownOffer->accepted = 0;
    ownOffer->RaiseVersion();
}

CSessionExchangeOffer* CSessionClient::FindPartnerOffer() const {
    if (!ownOffer)
        return nullptr;
    for (const CRefPtr<CSessionExchangeOffer>& offer : offers) {
        if (!IsAlive(offer.Get()))
            continue;
        if (offer->from.Get() == ownOffer->to.Get() && offer->to.Get() == ownOffer->from.Get() &&
            offer->from.Get() != nullptr)
            return offer.Get();
    }
    return nullptr;
}

void CSessionClient::AcceptExchange(const CParty& party) {
    const CSessionExchangeOffer* partner = FindPartnerOffer();
    if (partner == nullptr || !ownOffer)
        return;
    ownOffer->accepted = 1;
    ownOffer->acceptedVersion = partner->offerVersion;
    ownOffer->RaiseVersion();
    const bool known = std::any_of(acceptedStates.begin(), acceptedStates.end(), [&](const SAcceptedState& accepted) {
        return accepted.acceptedVersion == ownOffer->acceptedVersion &&
               accepted.ownOfferVersion == ownOffer->offerVersion;
    });
    if (known)
        return;
    SAcceptedState& added = acceptedStates.emplace_back();
    added.acceptedVersion = ownOffer->acceptedVersion;
    added.ownOfferVersion = ownOffer->offerVersion;
    added.ownParty = std::make_unique<CParty>(ownExchangeParty);
    added.partnerParty = std::make_unique<CParty>(partnerParty);
    added.party = std::make_unique<CParty>(party);
}

void CSessionClient::WithdrawAcceptance() {
    if (ownOffer && ownOffer->accepted != 0) {
        ownOffer->accepted = 0;
        ownOffer->RaiseVersion();
    }
}

void CSessionClient::OnOfferChanged(CSessionExchangeOffer& offer) {
    if (&offer != FindPartnerOffer())
        return;
    WithdrawAcceptance();
    RebuildPartnerParty();
}

void CSessionClient::OnPartnerItemsChanged() {
    WithdrawAcceptance();
    RebuildPartnerParty();
}

void CSessionClient::RebuildPartnerParty() {
    const CSessionExchangeOffer* partner = FindPartnerOffer();
    if (partner == nullptr)
        return;
    // A reference alone makes a placeholder: wait for every item's own state.
    for (const CRefPtr<CSessionExchangeItem>& item : partner->items)
        if (!IsAlive(item.Get()) || !arrivedItems.contains(item.Get()))
            return;

    partnerParty.Clear(true, false);
    partnerParty.money = partner->money;
    for (const CRefPtr<CSessionExchangeItem>& offered : partner->items) {
        CMemoryStream stream(offered->data);
        stream.Seek(0);
        std::string error;
        CItem* item = ReadExchangeItem(stream, *partnerParty.GetItemManager(), *partnerParty.GetSpellManager(), &error);
        if (item == nullptr) {
            // The partner's item cannot be shown; the rest of the offer still can.
            NetLog("ERROR: Exchange item not rebuilt (" + error + ") from ", GetServerAddress());
            continue;
        }
        ++item->refCount;
        partnerParty.items.push_back(item);
    }
    std::erase_if(acceptedStates,
                  [&](const SAcceptedState& accepted) { return accepted.acceptedVersion < partner->offerVersion; });
}

void CSessionClient::OnExchangeCreated(CSessionExchange& created) {
    exchange.Assign(&created);
    acceptedStates.clear();
    ownExchangeParty.Clear(true, false);
    partnerParty.Clear(true, false);
}

void CSessionClient::OnExchangeUpdated(CSessionExchange& updated) {
    if (exchange.Get() != &updated || updated.done == 0)
        return;
    const bool ownFirst = ownOffer && updated.firstOffer.Get() == ownOffer.Get();
    const int32_t ownVersion = ownFirst ? updated.firstVersion : updated.secondVersion;
    const int32_t partnerVersion = ownFirst ? updated.secondVersion : updated.firstVersion;
    const auto match = std::find_if(acceptedStates.begin(), acceptedStates.end(), [&](const SAcceptedState& accepted) {
        return accepted.ownOfferVersion == ownVersion && accepted.acceptedVersion == partnerVersion;
    });
    if (match != acceptedStates.end()) {
        // Taken out first: the screen may end the exchange while it trades.
        SAcceptedState taken = std::move(*match);
        acceptedStates.erase(match);
        if (ISessionClientView* view = GetSessionClientView())
            view->CompleteExchange(*taken.partnerParty, *taken.ownParty, *taken.party);
    }
    CloseExchange();
}

void CSessionClient::OnExchangeRemoved(CSessionExchange& removed) {
    if (exchange.Get() != &removed)
        return;
    CloseExchange();
}

void CSessionClient::CloseExchange() {
    exchange = nullptr;
    ownOffer.Reset();
    acceptedStates.clear();
}
