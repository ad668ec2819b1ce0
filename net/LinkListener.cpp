/*
 * Passes new links to whoever admits them. The local listener holds a single link; the network
 * listener's Poll opens links on connections and enters each in two lists, `links` for pumping and
 * `pendingLinks` for admission. TakePending empties the second list alone, so an admitted link
 * goes on being pumped.
 */
#include "net/LinkListener.h"

#include "net/NetConnection.h"
#include "net/NetHost.h"

#include <algorithm>
#include <utility>

void CLocalLinkListener::DestroyInPlace() {
    pending = nullptr;
}

CClonable* CLocalLinkListener::Clone() const {
    auto* copy = new CLocalLinkListener;
    // The clone refers to the same link; the link itself is not duplicated.
    copy->pending = pending;
    return copy;
}

void CLocalLinkListener::TakePending(LinkList& list) {
    if (pending)
        list.push_back(std::move(pending));
    pending = nullptr;
}

void CNetLinkListener::DestroyInPlace() {
    // The lists are emptied before the references go at the end of the function, so code run by a
    // release finds this listener already empty.
    NetLinkList released = std::exchange(links, {});
    LinkList releasedPending = std::exchange(pendingLinks, {});
}

CClonable* CNetLinkListener::Clone() const {
    auto* copy = new CNetLinkListener;
    copy->links = links;
    copy->pendingLinks = pendingLinks;
    return copy;
}

void CNetLinkListener::TakePending(LinkList& list) {
    for (CRefPtr<CLink>& link : pendingLinks) {
        if (link && !link->IsDead())
            list.push_back(std::move(link));
    }
    pendingLinks.clear();
}

void CNetLinkListener::Poll(CNetHost* host, const MayOpenLink& mayOpenLink) {
    if (host != nullptr && mayOpenLink) {
        for (const CRefPtr<CNetConnection>& connection : host->GetConnections()) {
            if (!connection || connection->IsDead())
                continue;
            // Without this test a connection with data waiting would get another link on the next
            // call.
            const bool bound = std::any_of(links.begin(), links.end(), [&](const CRefPtr<CUpdateStream>& link) {
                return link->GetConnection() == connection.Get();
            });
            if (bound || connection->GetIncoming().empty() || !mayOpenLink(connection.Get()))
                continue;
            CRefPtr<CUpdateStream> link(new CUpdateStream);
            link->Bind(connection.Get());
            links.push_back(link);
            pendingLinks.emplace_back(link);
        }
    }
    // Runs without a host too, so links whose connection has ended still leave the list.
    for (const CRefPtr<CUpdateStream>& link : links)
        link->Pump();
    std::erase_if(links, [](const CRefPtr<CUpdateStream>& link) { return !link->IsConnected(); });
}

CRefPtr<CUpdateStream> CNetLinkListener::ConnectClient(CNetConnection* connection) {
    links.clear();
    pendingLinks.clear();
    CRefPtr<CUpdateStream> link(new CUpdateStream);
    link->Bind(connection);
    links.push_back(link);
    link->Pump();
    CPacketStream stale;
    // Pump has made the waiting packets visible to HasPacket; a packet that has arrived only in
    // part is not counted and stays.
    while (link->HasPacket())
        link->Receive(stale);
    return link;
}
