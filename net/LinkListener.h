#pragma once

// Link listeners: where new player links wait until the server world admits
// them as players. A world owns one local listener (the pending in-process
// link of single play) and, for a network game, one network listener, which
// opens a network link on every session connection whose player has joined
// and keeps pumping the links it opened.
//
// Listeners are clonable service objects: the world holds each through an
// owner pointer, so letting go of a listener others still hold marks it dead
// and empties it in place instead of freeing it under their feet. A listener
// never hands out a link twice: TakePending forgets what it handed over.

#include "net/Link.h"
#include "net/RefCounted.h"
#include "net/UpdateStream.h"

#include <functional>
#include <vector>

class CNetConnection;
class CNetHost;

class CLinkListener : public CClonable {
public:
    using LinkList = std::vector<CRefPtr<CLink>>;

    // True for the listener of network links.
    virtual bool IsNetwork() const = 0;
    // Per-tick hook; nothing to do for the listeners here.
    virtual void Poll() {}
    // Moves every pending link into the caller's list (one reference each).
    virtual void TakePending(LinkList& list) = 0;
};

class CLocalLinkListener : public CLinkListener {
public:
    void DestroyInPlace() override;
    CClonable* Clone() const override;
    bool IsNetwork() const override { return false; }
    void TakePending(LinkList& list) override;

    // Replaces (and releases) any earlier pending link.
    void SetPending(CLink* link) { pending.Assign(link); }
    CLink* GetPending() const { return pending.Get(); }

private:
    CRefPtr<CLink> pending;
};

class CNetLinkListener : public CLinkListener {
public:
    using NetLinkList = std::vector<CRefPtr<CUpdateStream>>;
    // Whether a connection's player may open its game link now (the session
    // server's answer: that player is entering the zone).
    using MayOpenLink = std::function<bool(const CNetConnection*)>;
    using CLinkListener::Poll;

    void DestroyInPlace() override;
    CClonable* Clone() const override;
    bool IsNetwork() const override { return true; }
    // Only links that are not dead are handed over; the pending list empties.
    void TakePending(LinkList& list) override;

    // Once per tick. Opens a link on each live connection of the host that has
    // none from this listener yet, has stream data waiting and that the
    // predicate lets in (an empty predicate, for a missing or dead session
    // server, opens none), and queues it as pending; then pumps every link
    // and forgets those whose connection is gone. The host is the session
    // server's on the hosting side, the session client's on a client.
    void Poll(CNetHost* host, const MayOpenLink& mayOpenLink);
    // The client's link to its server: drops every link of this listener, opens
    // one on the connection, throws away the whole packets already waiting on
    // it and returns it (it stays among the links, so Poll pumps it).
    CRefPtr<CUpdateStream> ConnectClient(CNetConnection* connection);

    NetLinkList& GetLinks() { return links; }
    const NetLinkList& GetLinks() const { return links; }
    LinkList& GetPendingLinks() { return pendingLinks; }
    const LinkList& GetPendingLinks() const { return pendingLinks; }

private:
    // The links this listener serves, and those waiting for admission.
    NetLinkList links;
    LinkList pendingLinks;
};
