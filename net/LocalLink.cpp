#include "net/LocalLink.h"

#include "net/LinkListener.h"

#include <utility>

CRefPtr<CLocalLink> CLocalLink::CreateLocalPair(CLocalLinkListener& listener) {
    CRefPtr<CLocalLink> first(new CLocalLink);
    CRefPtr<CLocalLink> second(new CLocalLink);
    first->peer = second;
    second->peer = first;
    listener.SetPending(first.Get());
    return second;
}

void CLocalLink::DestroyInPlace() {
    peer = nullptr;
    queue.clear();
    ResetRecording();
}

CClonable* CLocalLink::Clone() const {
    auto* copy = new CLocalLink;
    copy->CopyRecordingFlags(*this);
    copy->queue = queue;
    copy->peer = peer;
    return copy;
}

bool CLocalLink::IsConnected() const {
    return peer && !peer->IsDead();
}

bool CLocalLink::Send(CMemoryStream& packet) {
    if (!IsConnected())
        return false;
    CPacketStream& copy = peer->queue.emplace_back();
    copy.CopyFrom(packet);
    return true;
}

bool CLocalLink::Receive(CMemoryStream& target) {
    if (queue.empty())
        return false;
    target.CopyFrom(queue.front());
    queue.pop_front();
    RecordReceived(target);
    target.Seek(0);
    return true;
}

void CLocalLink::Disconnect() {
    // The local reference keeps the peer alive while it lets go of this end,
    // which may free this end: nothing here touches a member after that call.
    const CRefPtr<CLocalLink> other = std::exchange(peer, nullptr);
    if (other)
        other->Disconnect();
}
