// The session server's lobby: admission, players and their lead, lines and
// events, commands, kicks and bans, file requests, what each connection is
// sent, and the announcements. The quest cycle is SessionServer_Quests.cpp,
// the item exchange SessionServer_Exchange.cpp.

#include "net/SessionServer.h"

#include "core/BitReader.h"
#include "core/GrowingWriteBuffer.h"
#include "net/GameDescription.h"
#include "net/NetDatagram.h"
#include "net/SessionServerInfo.h"
#include "ui/Interface3D_Data.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace {

// Priority levels of what a connection is sent: every record, but the file
// chunks, which yield to them.
constexpr int kRecordLevel = 2;
// File chunks sit one level below all other records, so a long file transfer does not hold back
// lobby changes.
constexpr int kChunkLevel = 1;

// Adds an owned, default-made record at the end of the list and returns a plain pointer to it. The
// pointer targets the record, not the list slot, so it stays good when the vector grows, but only
// until the entry is erased.
template <class T> T* Append(std::vector<COwnerPtr<T>>& list) {
    list.emplace_back();
    return list.back().Hold(new T);
}

// A record can be ended by its owner while others still hold references to it, so a non-null
// pointer is not enough; the walks below skip dead records as if they were absent.
template <class T> bool IsAlive(const T* object) {
    return object != nullptr && !object->IsDead();
}

// An empty prefix matches every text. The size test must come first, because std::equal is given
// no end for the text and would read past a shorter one.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size())
        return false;
    // The casts matter for names with bytes above 127: std::tolower is undefined for a negative
    // char.
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

} // namespace

// The classes must be registered before the handlers, since RegisterSessionHandler finds the kind
// through the host and registers nothing for an unknown class.
CSessionServer::CSessionServer(int32_t sessionMode, SSessionServerGame hooks,
                               std::unique_ptr<CDatagramSocket> datagramSocket, int32_t port)
    : CNetServer(std::move(datagramSocket)), game(std::move(hooks)), mode(sessionMode) {
    // The socket may be handed in already open, and then the port argument is not used. A failed
    // open is only logged; construction goes on.
    if (!GetSocket().IsOpen() && !GetSocket().Open(port))
        NetLog("ERROR: Can`t open the session port " + std::to_string(port));
    SetProtocolId(kSessionProtocolId);
    RegisterSessionClasses(*this);
    RegisterHandlers();
    RefreshQuestOffers();
}

CSessionServer::~CSessionServer() = default;

void CSessionServer::RegisterHandlers() {
    // T is deduced from the parameter of the method, so the record type a method takes decides
    // which kind it is called for. The result of the registration is dropped here, so a class
    // missing from RegisterSessionClasses would simply never call its method.
    auto on = [this]<class T>(int event, void (CSessionServer::*method)(T&)) {
        RegisterSessionHandler<T>(*this, event, [this, method](CNetHost&, T& record) { (this->*method)(record); });
    };
    on(kCreated, &CSessionServer::OnJoin);
    on(kUpdated, &CSessionServer::OnJoinUpdated);
    on(kRemoved, &CSessionServer::OnLeave);
    on(kCreated, &CSessionServer::OnChat);
    on(kCreated, &CSessionServer::OnCommand);
    on(kCreated, &CSessionServer::OnFileRequest);
    on(kRemoved, &CSessionServer::OnFileRequestRemoved);
    on(kCreated, &CSessionServer::OnOffer);
    on(kUpdated, &CSessionServer::OnOfferUpdated);
    on(kRemoved, &CSessionServer::OnOfferRemoved);
    // Offer items use one method for both events, so it has to cope with being called repeatedly
    // for the same record.
    on(kCreated, &CSessionServer::OnOfferItem);
    on(kUpdated, &CSessionServer::OnOfferItem);
}

// Cuts a longer text to the array and pads a shorter one with zeros. AcceptLogin compares the
// whole array, so the padding is part of the password; an empty text leaves the first byte zero,
// which means no password is asked.
void CSessionServer::SetPassword(const std::string& text) {
    password.fill(0);
    std::copy_n(text.begin(), std::min(text.size(), password.size()), password.begin());
}

void CSessionServer::SetAnnounce(bool on, const std::string& masterServer) {
    announce = on;
    masterServerName = masterServer;
    if (on && !masterServerName.empty() && !ParseNetAddress(masterAddress, masterServerName, kMasterServerPort))
        NetLog("ERROR: Can`t resolve the master server " + masterServerName);
}

// ---- Lines and events ----

void CSessionServer::PostLine(const std::string& text, const CSessionPlayer* target) {
    // Serials keep rising even as old lines are erased, so CollectShared can compare them with the
    // serial stored at a player's join.
    CSessionTextLine* line = Append(textLines);
    line->serial = lineSerial++;
    line->text = text;
    line->target.Assign(ConnectionOf(target));
    // One line is added per call, so dropping the single oldest one is enough to keep the cap.
    if (textLines.size() > kMaxTextLines)
        textLines.erase(textLines.begin());
}

std::string CSessionServer::EventText(int32_t type, const std::string& argument) const {
    const std::string key(MultiplayerEventKey(type));
    std::string text = key;
    // The text is set back to the key after a failed lookup, because the hook received it by
    // reference and may have changed it.
    if (game.lookUpText && !game.lookUpText(key, text))
        text = key;
    return FormatEventText(text, argument);
}

void CSessionServer::SendEvent(int32_t type, const std::string& argument, const CSessionPlayer* target) {
    PostLine(EventText(type, argument), target);
}

void CSessionServer::BroadcastEvent(int32_t type, const std::string& argument) {
    // A copy: posting may not change the players, but the walk must not care.
    std::vector<const CSessionPlayer*> targets;
    // The leader is left out, and every other player gets a line of their own. With five players
    // and one leader this takes four entries of the capped line list.
    for (const auto& player : players)
        if (IsAlive(player.Get()) && player->leader == 0)
            targets.push_back(player.Get());
    for (const CSessionPlayer* player : targets)
        SendEvent(type, argument, player);
}

void CSessionServer::PostEventToAll(int32_t type, int32_t heroUnitKey) {
    const CSessionPlayer* player = FindPlayer(heroUnitKey);
    SendEvent(type, player != nullptr ? player->name : std::string(), nullptr);
}

// ---- Players ----

CSessionPlayer* CSessionServer::FindPlayer(int32_t heroUnitKey) const {
    for (const auto& player : players)
        if (IsAlive(player.Get()) && player->heroUnitKey == heroUnitKey)
            return player.Get();
    return nullptr;
}

int32_t CSessionServer::FindSessionPlayerId(int32_t heroUnitKey) const {
    // Players without a hero carry the key -1, so looking up -1 would return the first of them
    // instead of nobody.
    const CSessionPlayer* player = heroUnitKey != -1 ? FindPlayer(heroUnitKey) : nullptr;
    return player != nullptr ? player->sessionPlayerId : -1;
}

int32_t CSessionServer::GetLeaderUnitKey() const {
    for (const auto& player : players)
        if (IsAlive(player.Get()) && player->leader != 0)
            return player->heroUnitKey;
    return -1;
}

// The link records are the only tie between a connection and its player, and this method and
// ConnectionOf walk them in opposite directions. Once a link is erased both answer null, so
// anything that needs the player's name must run before the removal.
CSessionPlayer* CSessionServer::FindPlayerOf(const CNetConnection* connection) const {
    if (!IsAlive(connection))
        return nullptr;
    for (const auto& link : playerLinks)
        if (IsAlive(link.Get()) && link->connection.Get() == connection && IsAlive(link->player.Get()))
            return link->player.Get();
    return nullptr;
}

CNetConnection* CSessionServer::ConnectionOf(const CSessionPlayer* player) const {
    if (!IsAlive(player))
        return nullptr;
    for (const auto& link : playerLinks)
        if (IsAlive(link.Get()) && link->player.Get() == player && IsAlive(link->connection.Get()))
            return link->connection.Get();
    return nullptr;
}

bool CSessionServer::IsLeader(const CNetConnection* connection) const {
    const CSessionPlayer* player = FindPlayerOf(connection);
    return player != nullptr && player->leader != 0;
}

// The status is the one last copied from the client's join request by OnJoin or OnJoinUpdated.
bool CSessionServer::IsEnteringZone(const CNetConnection* connection) const {
    const CSessionPlayer* player = FindPlayerOf(connection);
    return player != nullptr && player->status == 3;
}

// Returns the key to store for the player: -1 (no hero) passes as it is, and so does any key when
// no ownership hook is set. A key the hook refuses becomes -1, so the player stays in the lobby
// without a hero instead of being dropped.
int32_t CSessionServer::CheckedHeroKey(const CNetConnection* connection, int32_t key) const {
    if (key == -1 || !game.heroKeyBelongsTo)
        return key;
    if (IsAlive(connection) && game.heroKeyBelongsTo(*connection, key))
        return key;
    if (connection != nullptr)
        NetLog("ERROR: hero key " + std::to_string(key) + " is not the player's own, from ", connection->GetAddress());
    return -1;
}

// Turns a client's join request into a player and the link that ties it to the current connection.
// The request keeps a reference to the link, through which OnJoinUpdated and OnLeave find the
// player again without depending on the current connection.
void CSessionServer::OnJoin(CSessionJoinRequest& request) {
    CNetConnection* connection = CNetConnection::GetCurrent();
    if (!IsAlive(connection))
        return;
    // One player per connection: a second record is ignored, and stays
    // without a player whatever it later says.
    const bool joined = std::any_of(playerLinks.begin(), playerLinks.end(), [&](const auto& link) {
        return IsAlive(link.Get()) && link->connection.Get() == connection;
    });
    if (joined) {
        NetLog("ERROR: second join request ignored from ", connection->GetAddress());
        return;
    }

    CSessionPlayer* player = Append(players);
    CSessionPlayerLink* link = Append(playerLinks);
    player->name = request.name;
    player->status = request.status;
    player->figure = request.figure;
    player->heroUnitKey = CheckedHeroKey(connection, request.heroUnitKey);
    // Finds the smallest free slot: with 1 and 3 taken the new player gets 2. The new player is
    // already in the list, but its slot is still -1 and blocks nothing.
    int32_t slot = 1;
    while (std::any_of(players.begin(), players.end(),
                       [&](const auto& other) { return IsAlive(other.Get()) && other->slotIndex == slot; }))
        ++slot;
    player->slotIndex = slot;
    player->sessionPlayerId = nextSessionPlayerId++;
    // Taken before the connect event is posted below. If the serial is 12 here, that event gets 12
    // and CollectShared sends this player only lines above 12, so newcomers do not see their own
    // arrival.
    player->lineSerialAtJoin = lineSerial;
    link->player.Assign(player);
    link->connection.Assign(connection);
    request.playerLink.Assign(link);

    // Without a local client the first to join leads. The new link is already in the list, so a
    // size of 1 means nobody else is linked.
    if (!game.hasLocalClient || !game.hasLocalClient())
        player->leader = playerLinks.size() == 1 ? 1 : 0;
    else
        player->leader = request.hostFlag != 0 ? 1 : 0;
    SendEvent(EventPlayerConnected, player->name, nullptr);
}

void CSessionServer::OnJoinUpdated(CSessionJoinRequest& request) {
    // An ignored second join request never got a link, so its updates end here.
    CSessionPlayerLink* link = request.playerLink.Get();
    if (!IsAlive(link) || !IsAlive(link->player.Get()))
        return;
    CSessionPlayer& player = *link->player;
    // Only the status and the hero key follow the request; the name and figure stay as they were
    // at the join. The raised version is what makes the connections send the changed record again.
    player.status = request.status;
    player.heroUnitKey = CheckedHeroKey(link->connection.Get(), request.heroUnitKey);
    player.RaiseVersion();
}

void CSessionServer::OnLeave(CSessionJoinRequest& request) {
    // Holds its own references to the link and the player, because the erasures below end the
    // owners' hold while both are still used for comparison.
    const CRefPtr<CSessionPlayerLink> link = request.playerLink;
    if (!IsAlive(link.Get()))
        return;
    const CRefPtr<CSessionPlayer> player = link->player;
    if (IsAlive(player.Get())) {
        const bool led = player->leader != 0;
        std::erase_if(players, [&](const auto& entry) { return entry.Get() == player.Get(); });
        // The lead passes to the front of the list, which is the player who joined earliest among
        // those left, since players are appended at the end.
        if (led && !players.empty() && IsAlive(players.front().Get())) {
            players.front()->leader = 1;
            players.front()->RaiseVersion();
        }
    }
    std::erase_if(playerLinks, [&](const auto& entry) { return entry.Get() == link.Get(); });
}

void CSessionServer::OnChat(CSessionChatInput& input) {
    const CSessionPlayer* sender = FindPlayerOf(CNetConnection::GetCurrent());
    if (sender == nullptr)
        return;
    // The slot number after the caret colours the name and ^7 ends that colour: slot 2, name Anna
    // and text hi give "^2Anna^7: hi".
    PostLine("^" + std::to_string(sender->slotIndex) + sender->name + "^7: " + input.text, nullptr);
}

// Skips the leader and players without a live connection, so the caller gets only peers that Kick
// and Ban will act on. The kick loop in OnCommand relies on this to make progress in each round.
CNetConnection* CSessionServer::FindPeerByName(const std::string& prefix) const {
    for (const auto& player : players) {
        if (!IsAlive(player.Get()) || !StartsWithNoCase(player->name, prefix))
            continue;
        CNetConnection* connection = ConnectionOf(player.Get());
        if (connection != nullptr && !IsLeader(connection))
            return connection;
    }
    return nullptr;
}

void CSessionServer::OnCommand(CSessionCommand& command) {
    // Commands count only from the current leader; those from anyone else are dropped without an
    // answer.
    const CSessionPlayer* sender = FindPlayerOf(CNetConnection::GetCurrent());
    if (sender == nullptr || sender->leader == 0)
        return;
    const std::string& argument = command.argument;
    switch (command.code) {
    case CSessionCommand::CodeStartGame:
        if (game.startNewGame)
            game.startNewGame(argument);
        break;
    case CSessionCommand::CodeQuestAction: {
        // The argument must equal a quest state now on offer, so a client cannot claim a quest
        // that is merely taken or act on an unknown one. For "wolves_3" to pass, that exact text
        // must be in the list; it then splits into the quest "wolves" and the action "_3".
        const bool offered = std::any_of(questStates.begin(), questStates.end(), [&](const auto& state) {
            return IsAlive(state.Get()) && state->text == argument;
        });
        // The length test keeps the subtraction below from wrapping around for a text of one byte
        // or none.
        if (!offered || argument.size() < 2)
            break;
        const std::string action = argument.substr(argument.size() - 2);
        const std::string quest = argument.substr(0, argument.size() - 2);
        if (action == "_1")
            TakeQuest(quest);
        else if (action == "_2")
            CancelQuest();
        else if (action == "_3")
            ClaimQuest(quest);
        break;
    }
    case CSessionCommand::CodeKickByName:
    // The argument is a prefix and every match goes: "an" removes both Anna and Andy, but not the
    // leader. The search starts afresh each round, because a removal changes the player list.
    case CSessionCommand::CodeBanByName: {
        // Each round removes one player; the bound only guards the walk.
        for (size_t round = 0; round <= players.size() + 1; ++round) {
            CNetConnection* connection = FindPeerByName(argument);
            if (connection == nullptr)
                break;
            if (command.code == CSessionCommand::CodeKickByName)
                Kick(connection);
            else
                Ban(connection);
        }
        break;
    }
    case CSessionCommand::CodeKickById:
    case CSessionCommand::CodeBanById: {
        int32_t id = 0;
        // The whole argument must be a number that fits 32 bits: "12" is accepted, while "12x", an
        // empty text and an overflowing number do nothing.
        const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), id);
        if (error != std::errc() || end != argument.data() + argument.size())
            break;
        for (const auto& player : players) {
            if (!IsAlive(player.Get()) || player->sessionPlayerId != id)
                continue;
            CNetConnection* connection = ConnectionOf(player.Get());
            if (command.code == CSessionCommand::CodeKickById)
                Kick(connection);
            else
                Ban(connection);
            // Ids are unique, and the removal may have erased from the list being walked, so the
            // loop must end here and not step on.
            break;
        }
        break;
    }
    default:
        break;
    }
}

// The event is posted first, while the link still leads to the player's name. The disconnect
// message goes out before the removal, and the held reference keeps the connection's address
// usable throughout.
void CSessionServer::Kick(CNetConnection* connection) {
    if (!IsAlive(connection) || IsLeader(connection))
        return;
    if (const CSessionPlayer* player = FindPlayerOf(connection))
        SendEvent(EventPlayerKicked, player->name, nullptr);
    const CRefPtr<CNetConnection> held(connection);
    SendDisconnect(held->GetAddress(), held->GetLinkId());
    const CScope current(this);
    RemoveClient(FindClient(held->GetAddress()));
}

void CSessionServer::Ban(CNetConnection* connection) {
    if (!IsAlive(connection) || IsLeader(connection))
        return;
    if (const CSessionPlayer* player = FindPlayerOf(connection))
        SendEvent(EventPlayerBanned, player->name, nullptr);
    const CRefPtr<CNetConnection> held(connection);
    // AcceptLogin looks this set up first, so a banned address is refused before its password is
    // read.
    bannedAddresses.insert(held->GetAddress());
    SendDisconnect(held->GetAddress(), held->GetLinkId());
    const CScope current(this);
    RemoveClient(FindClient(held->GetAddress()));
}

void CSessionServer::OpenZone(const std::string& address, const std::string& zone) {
    // Each opening makes a new record in place of the former one, so peers see a removal and a
    // creation, not an update.
    CSessionZoneInfo* info = zoneInfo.Hold(new CSessionZoneInfo);
    info->address = address;
    info->zone = zone;
    BroadcastEvent(EventZoneEnabled, zone);
}

void CSessionServer::CloseZone() {
    if (!IsAlive(zoneInfo.Get()))
        return;
    // The event needs the zone name, so it goes out before the record is released.
    BroadcastEvent(EventZoneDisabled, zoneInfo->zone);
    zoneInfo.Reset();
}

// ---- File requests ----

void CSessionServer::OnFileRequest(CSessionFileRequest& request) {
    CNetConnection* connection = CNetConnection::GetCurrent();
    if (!IsAlive(connection))
        return;
    // Only live requests of this connection count towards its limit; one that is removed frees its
    // place.
    const auto count = static_cast<size_t>(std::count_if(fileRequests.begin(), fileRequests.end(), [&](const auto& r) {
        return IsAlive(r.Get()) && r->connection.Get() == connection;
    }));
    if (count >= kMaxFileRequestsPerConnection) {
        DropFaultyPeer(connection, "too many file requests");
        return;
    }
    // The connection is a local field that never travels, so the server fills it in. CollectShared
    // sends a file's chunks for as long as the request stays in this list.
    request.connection.Assign(connection);
    fileRequests.emplace_back(&request);
}

void CSessionServer::OnFileRequestRemoved(CSessionFileRequest& request) {
    std::erase_if(fileRequests, [&](const auto& entry) { return entry.Get() == &request; });
}

// ---- Faulty peers ----

void CSessionServer::DropFaultyPeer(CNetConnection* connection, const std::string& what) {
    if (!IsAlive(connection))
        return;
    if (std::find(faultyPeers.begin(), faultyPeers.end(), CRefPtr<CNetConnection>(connection)) != faultyPeers.end())
        return;
    NetLog("ERROR: client sent " + what + ", dropping ", connection->GetAddress());
    faultyPeers.emplace_back(connection);
}

void CSessionServer::DropMarkedPeers() {
    // Dropped here, not inside the handler that found the fault: the
    // connection is still reading that update.
    std::vector<CRefPtr<CNetConnection>> marked;
    // Swapping empties the member list first, so a peer marked while this loop runs is kept for
    // the next call and does not disturb the walk.
    marked.swap(faultyPeers);
    const CScope current(this);
    for (const CRefPtr<CNetConnection>& connection : marked) {
        const int position = FindClient(connection->GetAddress());
        // The peer may have left since it was marked, and its address may now belong to a newer
        // connection. Comparing the connection itself keeps that newcomer from being dropped.
        if (position >= static_cast<int>(GetConnections().size()) ||
            GetConnections()[static_cast<size_t>(position)] != connection)
            continue;
        OnClientDropped(*connection);
        // The position is looked up again, because the call before it may have changed the client
        // list.
        RemoveClient(FindClient(connection->GetAddress()));
    }
}

// ---- The transport ----

void CSessionServer::OnClientDropped(CNetConnection& connection) {
    // Posted before the base class acts, while the link to the player still exists.
    if (const CSessionPlayer* player = FindPlayerOf(&connection))
        SendEvent(EventPlayerLostConnection, player->name, nullptr);
    CNetServer::OnClientDropped(connection);
}

void CSessionServer::OnClientClosed(CNetConnection& connection) {
    if (const CSessionPlayer* player = FindPlayerOf(&connection))
        SendEvent(EventPlayerDisconnected, player->name, nullptr);
    CNetServer::OnClientClosed(connection);
}

// Lists what the current connection should hold at this moment, each record with its priority
// level. Players, variables, file headers, the zone and the current quest go to every connection;
// the rest depends on the player linked to it. A connection that has not joined yet has no player
// and gets no lines, quest states, offers or exchanges.
void CSessionServer::CollectShared(std::vector<std::pair<CNetObject*, int>>& list) {
    CNetConnection* connection = CNetConnection::GetCurrent();
    auto add = [&](CNetObject* object, int level) {
        if (IsAlive(object))
            list.emplace_back(object, level);
    };
    for (const auto& player : players)
        add(player.Get(), kRecordLevel);
    for (const auto& variable : variables)
        add(variable.Get(), kRecordLevel);

    const CSessionPlayer* peer = nullptr;
    for (const auto& link : playerLinks) {
        if (!IsAlive(link.Get()) || link->connection.Get() != connection)
            continue;
        add(link.Get(), kRecordLevel);
        if (IsAlive(link->player.Get()))
            peer = link->player.Get();
    }
    const bool leads = peer != nullptr && peer->leader != 0;

    if (peer != nullptr) {
        for (const auto& line : textLines) {
            if (!IsAlive(line.Get()))
                continue;
            if ((line->target == nullptr || line->target.Get() == connection) && line->serial > peer->lineSerialAtJoin)
                add(line.Get(), kRecordLevel);
        }
    }

    for (const auto& file : sharedFiles) {
        if (!IsAlive(file.Get()))
            continue;
        add(file.Get(), kRecordLevel);
        // The header goes to everyone, so that a client can see the file exists and ask for it;
        // the chunks follow only to a connection with a live request for this file.
        const bool requested = std::any_of(fileRequests.begin(), fileRequests.end(), [&](const auto& request) {
            return IsAlive(request.Get()) && request->connection.Get() == connection &&
                   request->file.Get() == file.Get();
        });
        if (requested)
            for (const auto& chunk : file->chunks)
                add(chunk.Get(), kChunkLevel);
    }

    if (leads)
        for (const auto& state : questStates)
            add(state.Get(), kRecordLevel);
    add(zoneInfo.Get(), kRecordLevel);
    add(currentQuest.Get(), kRecordLevel);

    for (const STimedNotice& entry : notices)
        if (IsAlive(entry.notice.Get()) && entry.notice->target.Get() == connection)
            add(entry.notice.Get(), kRecordLevel);

    if (peer == nullptr)
        return;
    for (const auto& offer : offers) {
        if (!IsAlive(offer.Get()) || offer->to.Get() != peer)
            continue;
        // An offer whose items have not all arrived waits for them.
        const bool whole = std::all_of(offer->items.begin(), offer->items.end(),
                                       [](const auto& item) { return IsAlive(item.Get()); });
        if (!whole)
            continue;
        add(offer.Get(), kRecordLevel);
        for (const auto& item : offer->items)
            add(item.Get(), kRecordLevel);
    }
    auto concerns = [&](const CSessionExchange* exchange) {
        return IsAlive(exchange) && (exchange->fromPlayer.Get() == peer || exchange->toPlayer.Get() == peer);
    };
    for (const auto& exchange : exchanges)
        if (concerns(exchange.Get()))
            add(exchange.Get(), kRecordLevel);
    // Finished exchanges are still sent until their time in Receive runs out, which gives both
    // players a chance to get the final state.
    for (const STimedExchange& entry : finishedExchanges)
        if (concerns(entry.exchange.Get()))
            add(entry.exchange.Get(), kRecordLevel);
}

int CSessionServer::Receive(float dt) {
    const int ticks = CNetServer::Receive(dt);
    // Runs after the base class has handled the incoming datagrams, when no handler is still
    // reading from a marked connection.
    DropMarkedPeers();
    for (STimedExchange& entry : finishedExchanges)
        entry.secondsLeft -= dt;
    std::erase_if(finishedExchanges, [](const STimedExchange& entry) { return entry.secondsLeft < 0.0f; });
    for (STimedNotice& entry : notices)
        entry.secondsLeft -= dt;
    std::erase_if(notices, [](const STimedNotice& entry) { return entry.secondsLeft < 0.0f; });
    if (announce) {
        announceTimer -= dt;
        if (announceTimer < 0.0f) {
            // The timer restarts from the full period, so after one long frame a single
            // announcement goes out, not a burst. It also runs while no master server is named.
            announceTimer = kAnnouncePeriod;
            if (!masterServerName.empty())
                Announce();
        }
    }
    return ticks;
}

std::string CSessionServer::QuestDisplayText(const std::string& quest) const {
    return game.questText ? game.questText(quest) : quest;
}

void CSessionServer::Announce() {
    CGameDescription description;
    description.name = name;
    description.quest = IsAlive(currentQuest.Get()) ? QuestDisplayText(currentQuest->text) : std::string();
    // The description has one byte for each count, so larger numbers are held at 255 instead of
    // wrapping: 300 seats would otherwise show as 44.
    description.players = static_cast<uint8_t>(std::min<size_t>(GetConnections().size(), 255));
    description.maxPlayers = static_cast<uint8_t>(std::clamp(maxPlayers, 0, 255));
    description.mode = static_cast<uint8_t>(mode);
    // Only whether a password is set is announced, never the password.
    description.password = password[0] != 0 ? 1 : 0;
    // OnMaster expects this key back at the start of the master server's answer; the id from that
    // answer goes out with the next announcement.
    description.clientKey = clientKey;
    description.masterId = masterId;
    description.protocolId = static_cast<int32_t>(kSessionProtocolId);
    CGrowingWriteBuffer datagram;
    description.Write(datagram);
    SendTo(masterAddress, datagram);
}

void CSessionServer::OnMaster(const SNetAddress& address, CBitReader& reader) {
    if (address != masterAddress)
        return;
    // The answer is two 32-bit values, the key and then the id. A datagram cut short in either one
    // leaves the current id unchanged.
    const auto token = static_cast<int32_t>(netdatagram::ReadU32(reader));
    if (reader.Failed() || token != clientKey)
        return;
    const auto id = static_cast<int32_t>(netdatagram::ReadU32(reader));
    if (!reader.Failed())
        masterId = id;
}

// Fills the same facts as Announce under the same limits, so a change to one usually belongs in
// the other too.
CRefPtr<CServerListEntry> CSessionServer::GetInfoObject() {
    CRefPtr<CSessionServerInfo> info(new CSessionServerInfo);
    info->name = name;
    info->mode = mode;
    info->quest = IsAlive(currentQuest.Get()) ? QuestDisplayText(currentQuest->text) : std::string();
    info->players = static_cast<uint8_t>(std::min<size_t>(GetConnections().size(), 255));
    info->maxPlayers = static_cast<uint8_t>(std::clamp(maxPlayers, 0, 255));
    info->password = password[0] != 0 ? 1 : 0;
    return info;
}

// The reason is set before each test, so a refusal at any point carries the matching one. It has
// no meaning when the login is accepted, where it is left at kReasonFull.
bool CSessionServer::AcceptLogin(const SNetAddress& address, CBitReader& reader, uint8_t& reason) {
    reason = kReasonBanned;
    if (bannedAddresses.contains(address))
        return false;
    if (password[0] != 0) {
        reason = kReasonWrongPassword;
        std::array<uint8_t, kPasswordLength> given{};
        // The client must send the full fixed length, zero padding included; fewer bytes are
        // refused as a wrong password.
        reader.ReadBytes(given.data(), given.size());
        if (reader.Failed())
            return false;
        // Every byte is compared, so the time taken tells nothing of where they differ.
        uint8_t difference = 0;
        for (size_t i = 0; i < kPasswordLength; ++i)
            difference = static_cast<uint8_t>(difference | (given[i] ^ password[i]));
        if (difference != 0)
            return false;
    }
    reason = kReasonFull;
    // Logins still under way take a seat too, so several clients cannot pass for the same last
    // one. With 4 seats, 3 connections and 1 pending login, 4 < 4 is false and the login is
    // refused.
    const int64_t seats = static_cast<int64_t>(GetConnections().size()) + CountRecentPendingLogins();
    return seats < maxPlayers;
}
