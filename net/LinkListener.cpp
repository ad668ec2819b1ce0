#include "net/LinkListener.h"

#include <utility>

void CLocalLinkListener::DestroyInPlace() {
    pending = nullptr;
}

CClonable* CLocalLinkListener::Clone() const {
    auto* copy = new CLocalLinkListener;
    copy->pending = pending;
    return copy;
}

void CLocalLinkListener::TakePending(LinkList& list) {
    if (pending)
        list.push_back(std::move(pending));
    pending = nullptr;
}

void CNetLinkListener::DestroyInPlace() {
    LinkList released = std::exchange(links, {});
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
