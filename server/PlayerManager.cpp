/*
 * Registers players together with their link companions, moves a player to another key, and fans
 * script events out to the server ends. Broadcasts only append records to each end's outgoing
 * stream; they leave with that end's next Send.
 */
#include "server/PlayerManager.h"

#include "server/PlayerServer.h"
#include "server/PlayerSpecific.h"
#include "world/World.h"

CBaseObject* CPlayerManager::CreateInstant(ETypeID /*kindCode*/) {
    return new CPlayer;
}

CPlayer* CPlayerManager::AddPlayer() {
    auto* player = dynamic_cast<CPlayer*>(RegisterInstant(kPlayerKind));
    if (!player)
        return nullptr;
    CManagerContainer* own = GetOwnContainer();
    CWorld* world = own ? own->GetWorld() : nullptr;
    // Without a container, world or companion manager the player is still returned, just with no
    // companion set here.
    if (CBaseManager* companions = world ? world->GetSpecificManager() : nullptr) {
        auto* companion = dynamic_cast<CPlayerSpecific*>(companions->RegisterInstant(kCompanionKind));
        player->SetCompanion(companion);
    }
    ++player->refCount;
    player->playerNumber = 0;
    return player;
}

void CPlayerManager::ChangePlayerKey(CPlayer* player, int32_t newKey) {
    if (!player || player->GetKey() == newKey)
        return;
    const int32_t oldKey = player->GetKey();
    // A key already in use leaves the player under its old key, and the caller gets no sign of it.
    if (keyMap.count(newKey) != 0)
        return;
    keyMap.erase(oldKey);
    const auto node = nodeMap.find(oldKey);
    player->key = newKey;
    InsertKey(newKey, player);
    if (node != nodeMap.end()) {
        // Copied out first, because erasing the entry invalidates the iterator; the player keeps
        // its stored position under the new key.
        const auto position = node->second;
        nodeMap.erase(node);
        nodeMap.emplace(newKey, position);
    }
}

void CPlayerManager::BroadcastEvent(int32_t /*code*/, int32_t value) {
    for (CBaseObject* object : instances)
        if (auto* player = dynamic_cast<CPlayer*>(object))
            if (CPlayerServer* end = player->GetServerEnd())
                end->SendPlayerValue(value);
}

void CPlayerManager::BroadcastStringEvent(int32_t /*code*/, std::string_view text) {
    // Players without a server end are passed over.
    for (CBaseObject* object : instances)
        if (auto* player = dynamic_cast<CPlayer*>(object))
            if (CPlayerServer* end = player->GetServerEnd())
                end->SendInterfaceCommand(text);
}
