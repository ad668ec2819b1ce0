// The item exchange between two players. Each client owns its side, an offer
// from its own player to another; the server forwards an offer to the player
// it is for, pairs two opposite offers into an exchange, and marks the
// exchange done once each side has accepted the other's current offer
// version. The clients then carry it out and withdraw their offers; a done
// exchange stays visible for a while after the first withdrawal.
//
// An offer counts only from the connection whose player it names as its
// sender: a client cannot offer in another player's name.

#include "net/SessionServer.h"

#include <algorithm>

namespace {

template <class T> bool IsAlive(const T* object) {
    return object != nullptr && !object->IsDead();
}

} // namespace

bool CSessionServer::ForgetOffer(const CSessionExchangeOffer& offer) {
    for (size_t i = 0; i < offers.size(); ++i) {
        if (offers[i].Get() != &offer)
            continue;
        offers.erase(offers.begin() + static_cast<std::ptrdiff_t>(i));
        offerSenders.erase(offerSenders.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    return false;
}

CSessionExchangeOffer* CSessionServer::FindOppositeOffer(const CSessionExchangeOffer& offer) const {
    for (const auto& other : offers) {
        if (IsAlive(other.Get()) && other.Get() != &offer && other->from.Get() == offer.to.Get() &&
            other->to.Get() == offer.from.Get())
            return other.Get();
    }
    return nullptr;
}

CSessionExchange* CSessionServer::FindExchange(const CSessionExchangeOffer* first,
                                               const CSessionExchangeOffer* second) const {
    for (const auto& exchange : exchanges) {
        if (!IsAlive(exchange.Get()))
            continue;
        const CSessionExchangeOffer* a = exchange->firstOffer.Get();
        const CSessionExchangeOffer* b = exchange->secondOffer.Get();
        if ((a == first && b == second) || (a == second && b == first))
            return exchange.Get();
    }
    return nullptr;
}

void CSessionServer::OnOffer(CSessionExchangeOffer& offer) {
    CNetConnection* connection = CNetConnection::GetCurrent();
    if (!IsAlive(connection))
        return;
    const CSessionPlayer* sender = FindPlayerOf(connection);
    if (sender == nullptr || offer.from.Get() != sender) {
        NetLog("ERROR: offer in another player's name ignored from ", connection->GetAddress());
        return;
    }
    const auto count = static_cast<size_t>(std::count(offerSenders.begin(), offerSenders.end(),
                                                      CRefPtr<CNetConnection>(connection)));
    if (count >= kMaxOffersPerConnection) {
        DropFaultyPeer(connection, "too many offers");
        return;
    }
    offers.emplace_back(&offer);
    offerSenders.emplace_back(connection);

    if (CSessionExchangeOffer* opposite = FindOppositeOffer(offer)) {
        CSessionExchange* exchange = exchanges.emplace_back().Hold(new CSessionExchange);
        exchange->firstOffer.Assign(&offer);
        exchange->secondOffer.Assign(opposite);
        exchange->fromPlayer = offer.from;
        exchange->toPlayer = offer.to;
        offer.paired = 1;
        opposite->paired = 1;
    } else if (IsAlive(offer.to.Get())) {
        SendEvent(EventTradeRequested, offer.from->name, offer.to.Get());
    }
}

void CSessionServer::OnOfferUpdated(CSessionExchangeOffer& offer) {
    const auto kept = std::find_if(offers.begin(), offers.end(), [&](const auto& entry) { return entry.Get() == &offer; });
    if (kept == offers.end())
        return;
    // The sender may not rename its side after the fact: the offer stops
    // being forwarded.
    const CNetConnection* sender = offerSenders[static_cast<size_t>(kept - offers.begin())].Get();
    if (offer.from.Get() != FindPlayerOf(sender)) {
        if (sender != nullptr)
            NetLog("ERROR: offer moved to another player's name, dropped from ", sender->GetAddress());
        ForgetOffer(offer);
        return;
    }
    offer.RaiseVersion();

    CSessionExchange* exchange = FindExchange(&offer, FindOppositeOffer(offer));
    if (!IsAlive(exchange))
        return;
    const CSessionExchangeOffer* first = exchange->firstOffer.Get();
    const CSessionExchangeOffer* second = exchange->secondOffer.Get();
    if (!IsAlive(first) || !IsAlive(second))
        return;
    if (first->accepted != 0 && first->acceptedVersion == second->offerVersion && second->accepted != 0 &&
        second->acceptedVersion == first->offerVersion) {
        exchange->done = 1;
        exchange->firstVersion = first->offerVersion;
        exchange->secondVersion = second->offerVersion;
        exchange->RaiseVersion();
    }
}

void CSessionServer::OnOfferRemoved(CSessionExchangeOffer& offer) {
    if (!ForgetOffer(offer))
        return;
    const CSessionExchangeOffer* opposite = FindOppositeOffer(offer);
    if (offer.paired == 0 && IsAlive(offer.from.Get()) && IsAlive(offer.to.Get()))
        SendEvent(EventTradeCanceled, offer.from->name, offer.to.Get());
    // The exchange named this offer; the opposite one may be gone already.
    CSessionExchange* exchange = FindExchange(&offer, opposite);
    if (exchange == nullptr)
        exchange = FindExchange(&offer, nullptr);
    if (!IsAlive(exchange))
        return;
    const auto found = std::find_if(exchanges.begin(), exchanges.end(),
                                    [&](const auto& entry) { return entry.Get() == exchange; });
    if (exchange->done != 0) {
        STimedExchange& finished = finishedExchanges.emplace_back();
        finished.secondsLeft = kFinishedExchangeLifetime;
        finished.exchange = std::move(*found);
    }
    exchanges.erase(found);
}

void CSessionServer::OnOfferItem(CSessionExchangeItem& item) {
    // Raised so the changed item goes on to the offer's target.
    item.RaiseVersion();
}
