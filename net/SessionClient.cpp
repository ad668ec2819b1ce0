// The session client's records and their handlers, the shared files it
// assembles, and the notices it applies to the local server world. The item
// exchange lives in SessionClient_Exchange.cpp.
//
// A shared file is the server's, but its name and bytes come over the wire:
// it is written only under a bare "<name>.mq", once every chunk index from 0
// to the header's count has come exactly once, and never over a file that is
// already there.

#include "net/SessionClient.h"

#include "core/BaseObject.h"
#include "items/Item.h"
#include "net/ServerList.h"
#include "net/SessionClientView.h"
#include "net/SessionServerInfo.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "server/session/Briefings.h"
#include "server/session/MapFiles.h"
#include "server/session/MapPackages.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// Registers a handler of one record class; the host calls it only with objects its creator of that kind made.
template <class T> void OnEvent(CNetHost& host, int event, std::function<void(T&)> handler) {
    host.RegisterHandler(event, T::kKind,
                         [handler = std::move(handler)](CNetHost&, CNetObject& object) {
                             handler(static_cast<T&>(object));
                         });
}

// Matches by address, not by content. Dropping the list's reference may delete the object, so a
// caller that still wants to read it afterwards needs another holder.
template <class T> void Erase(std::vector<CRefPtr<T>>& list, const T& object) {
    std::erase_if(list, [&](const CRefPtr<T>& held) { return held.Get() == &object; });
}

// A null test is not enough for a held pointer: an owner can end the life of a shared object,
// which then stays in memory, marked dead, until its last holder lets go.
bool IsAlive(const CRefCounted* object) {
    return object != nullptr && !object->IsDead();
}

// The peer a fault is told against: the connection at work, else the server.
void LogFault(const std::string& text, const SNetAddress& server) {
    if (const CNetConnection* connection = CNetConnection::GetCurrent())
        NetLog(text, connection->GetAddress());
    else
        NetLog(text, server);
}

// The holder is a function-local static, so it is built on first use and starts out null.
CRefPtr<CSessionClient>& ProgramSessionClient() {
    static CRefPtr<CSessionClient> holder;
    return holder;
}

} // namespace

// A dead client is answered as null although the holder may still keep its memory.
CSessionClient* GetSessionClient() {
    CSessionClient* client = ProgramSessionClient().Get();
    return client != nullptr && !client->IsDead() ? client : nullptr;
}

// Takes a counted reference, so the client lives at least until another one or null is set here.
// Setting null deletes it if no one else holds it.
void SetSessionClient(CSessionClient* client) {
    ProgramSessionClient().Assign(client);
}

CSessionClient::CSessionClient(std::unique_ptr<CDatagramSocket> datagramSocket)
    : CNetClient(datagramSocket ? std::move(datagramSocket) : nullptr) {
    // A socket of our own goes on any free port; a given one is the caller's.
    if (!GetSocket().IsOpen())
        GetSocket().Open(-1);
    // The status and hero key setters use ownRecord without a null test, so it has to exist from
    // construction on.
    ownRecord.Hold(new CSessionJoinRequest);
    SetProtocolId(kSessionProtocolId);
    RegisterSessionClasses(*this);
    RegisterHandlers();
    ownExchangeParty.Create();
    partnerParty.Create();
}

CSessionClient::~CSessionClient() {
    // The records first, so the connections see the own ones dead; then the host.
    CloseExchange();
    timedRecords.clear();
    // These are owning pointers: a request that something else still references is marked dead and
    // emptied in place, and its memory goes with the last reference.
    ownFileRequests.clear();
    ownRecord.Reset();
    players.clear();
    textLines.clear();
    fileChunks.clear();
    files.clear();
    zone = nullptr;
    ownLink = nullptr;
    currentQuest = nullptr;
    questStates.clear();
    variables.clear();
    notices.clear();
    offers.clear();
}

// Ties each record class to the member that mirrors it: a created handler stores the record before
// it tells the view or the game, and a removed handler takes it out again. The handlers capture
// this, so they must not run once the client is gone.
void CSessionClient::RegisterHandlers() {
    CNetHost& host = *this;
    // The view is looked up at each event instead of being kept, and a handler skips the display
    // when there is none.
    auto view = [] { return GetSessionClientView(); };

    OnEvent<CSessionPlayerLink>(host, kCreated, [this](CSessionPlayerLink& link) { ownLink.Assign(&link); });
    OnEvent<CSessionPlayerLink>(host, kRemoved, [this](CSessionPlayerLink& link) {
        // Only the link held now is cleared. If a new link was created before the old one's
        // removal arrives, the new one stays. The zone and current quest handlers follow the same
        // rule.
        if (ownLink.Get() == &link)
            ownLink = nullptr;
    });

    OnEvent<CSessionPlayer>(host, kCreated, [this, view](CSessionPlayer& player) {
        players.emplace_back(&player);
        if (ISessionClientView* shown = view())
            shown->RefreshPlayerStatus(1);
    });
    // The view gets 0 here because only a player's fields changed; it gets 1 when a player joins
    // or leaves the list.
    OnEvent<CSessionPlayer>(host, kUpdated, [view](CSessionPlayer&) {
        if (ISessionClientView* shown = view())
            shown->RefreshPlayerStatus(0);
    });
    OnEvent<CSessionPlayer>(host, kRemoved, [this, view](CSessionPlayer& player) {
        Erase(players, player);
        if (ISessionClientView* shown = view())
            shown->RefreshPlayerStatus(1);
    });

    OnEvent<CSessionTextLine>(host, kCreated, [this, view](CSessionTextLine& line) {
        textLines.emplace_back(&line);
        if (ISessionClientView* shown = view())
            shown->ShowChatLine(line.text, line.serial);
    });
    OnEvent<CSessionTextLine>(host, kRemoved, [this](CSessionTextLine& line) { Erase(textLines, line); });

    OnEvent<CSessionZoneInfo>(host, kCreated, [this](CSessionZoneInfo& info) { zone.Assign(&info); });
    OnEvent<CSessionZoneInfo>(host, kRemoved, [this](CSessionZoneInfo& info) {
        if (zone.Get() == &info)
            zone = nullptr;
    });

    OnEvent<CSessionQuestState>(host, kCreated, [this](CSessionQuestState& quest) {
        questStates.emplace_back(&quest);
        // The game's hooks are optional. Where one is unset, the client calls the program's own
        // function instead.
        if (game.markBriefingAvailable)
            game.markBriefingAvailable(quest.text);
        else
            MarkBriefingAvailable(quest.text);
    });
    OnEvent<CSessionQuestState>(host, kRemoved, [this](CSessionQuestState& quest) {
        Erase(questStates, quest);
        if (game.clearBriefing)
            game.clearBriefing(quest.text);
        else
            ClearBriefing(quest.text);
    });

    OnEvent<CSessionCurrentQuest>(host, kCreated, [this](CSessionCurrentQuest& quest) {
        currentQuest.Assign(&quest);
        // With the session server running in this program the quest is only recorded, not loaded.
        // An unset hook counts as no server here.
        const bool serverHere = game.sessionServerRunning && game.sessionServerRunning();
        if (serverHere)
            return;
        if (game.loadQuest) {
            game.loadQuest(quest.text);
        } else {
            LoadMessageFile(quest.text);
            LoadMapPackage(quest.text);
        }
    });
    OnEvent<CSessionCurrentQuest>(host, kRemoved, [this](CSessionCurrentQuest& quest) {
        if (currentQuest.Get() == &quest)
            currentQuest = nullptr;
    });

    // Copied into the three variable handlers below, which outlive this function; it captures
    // nothing but this, so the copies stay usable.
    auto briefings = [this] {
        if (game.updateMultiplayerBriefings)
            game.updateMultiplayerBriefings();
    };
    OnEvent<CSessionVariable>(host, kCreated, [this, briefings](CSessionVariable& variable) {
        variables.emplace_back(&variable);
        briefings();
    });
    // The list already holds this same object, so an update only has to refresh the briefings.
    OnEvent<CSessionVariable>(host, kUpdated, [briefings](CSessionVariable&) { briefings(); });
    OnEvent<CSessionVariable>(host, kRemoved, [this, briefings](CSessionVariable& variable) {
        Erase(variables, variable);
        briefings();
    });

    OnEvent<CSessionFile>(host, kCreated, [this](CSessionFile& file) { OnFileCreated(file); });
    OnEvent<CSessionFile>(host, kRemoved, [this](CSessionFile& file) { OnFileRemoved(file); });
    OnEvent<CSessionFileChunk>(host, kCreated, [this](CSessionFileChunk& chunk) {
        fileChunks.emplace_back(&chunk);
        // A chunk may come before its file's header. It then just waits in the list, and
        // OnFileCreated tries the assembly again.
        if (IsAlive(chunk.file.Get()))
            TryAssemble(*chunk.file);
    });
    OnEvent<CSessionFileChunk>(host, kRemoved, [this](CSessionFileChunk& chunk) { Erase(fileChunks, chunk); });

    OnEvent<CSessionNotice>(host, kCreated, [this](CSessionNotice& notice) { notices.emplace_back(&notice); });

    OnEvent<CSessionExchangeOffer>(host, kCreated, [this](CSessionExchangeOffer& offer) {
        offers.emplace_back(&offer);
        OnOfferChanged(offer);
    });
    OnEvent<CSessionExchangeOffer>(host, kUpdated, [this](CSessionExchangeOffer& offer) { OnOfferChanged(offer); });
    OnEvent<CSessionExchangeOffer>(host, kRemoved, [this](CSessionExchangeOffer& offer) { Erase(offers, offer); });

    OnEvent<CSessionExchangeItem>(host, kCreated, [this](CSessionExchangeItem& item) {
        // The set changes before OnPartnerItemsChanged runs, here and on removal, so that call
        // finds the item already in or already out.
        arrivedItems.insert(&item);
        OnPartnerItemsChanged();
    });
    OnEvent<CSessionExchangeItem>(host, kUpdated, [this](CSessionExchangeItem&) { OnPartnerItemsChanged(); });
    OnEvent<CSessionExchangeItem>(host, kRemoved, [this](CSessionExchangeItem& item) {
        arrivedItems.erase(&item);
        OnPartnerItemsChanged();
    });

    OnEvent<CSessionExchange>(host, kCreated, [this](CSessionExchange& created) { OnExchangeCreated(created); });
    OnEvent<CSessionExchange>(host, kUpdated, [this](CSessionExchange& updated) { OnExchangeUpdated(updated); });
    OnEvent<CSessionExchange>(host, kRemoved, [this](CSessionExchange& removed) { OnExchangeRemoved(removed); });
}

// Names what this client shares at the moment. The pointers are not counted, so the list is good
// only while the members below keep their records. A record dropped from its member is simply
// missing from the next list.
void CSessionClient::CollectShared(std::vector<std::pair<CNetObject*, int>>& list) {
    if (ownRecord)
        list.emplace_back(ownRecord.Get(), kSharedLevel);
    for (const STimedRecord& record : timedRecords)
        list.emplace_back(record.message.Get(), kSharedLevel);
    for (const COwnerPtr<CSessionFileRequest>& request : ownFileRequests)
        list.emplace_back(request.Get(), kSharedLevel);
    if (ownOffer) {
        list.emplace_back(ownOffer.Get(), kSharedLevel);
        // The items are shared objects of their own, so each is listed beside the offer, and only
        // while there is an offer.
        for (const CRefPtr<CSessionExchangeItem>& item : ownOffer->items)
            list.emplace_back(item.Get(), kSharedLevel);
    }
}

// The base class runs first, so notices that arrive in this call can be applied at its end.
int CSessionClient::Receive(float dt) {
    const int ticks = CNetClient::Receive(dt);
    for (STimedRecord& record : timedRecords)
        record.secondsLeft -= dt;
    // A record at exactly 0 lives on for one more call. With 0.5 seconds left and dt 0.25 it goes
    // to 0.25, then 0, and is dropped on the third call at -0.25.
    std::erase_if(timedRecords, [](const STimedRecord& record) { return record.secondsLeft < 0.0f; });
    // Notices wait in the list until the game allows them; without the hook they are never applied
    // from here.
    if (!notices.empty() && game.noticesMayApply && game.noticesMayApply())
        ApplyNotices();
    return ticks;
}

void CSessionClient::OnConnected() {
    if (game.enterMultiplayerZone)
        game.enterMultiplayerZone();
}

CRefPtr<CServerListEntry> CSessionClient::CreateInfoObject() {
    auto* info = new CSessionServerInfo;
    info->name = "?";
    info->quest = "?";
    info->mode = 4;
    // A new entry starts with count 0; the returned pointer gives it its first reference.
    return CRefPtr<CServerListEntry>(info);
}

// Shares a message for a limited time. Hold clones a message that another holder has already
// taken, so the shared object may be a copy and later changes to the caller's object would not
// reach it.
void CSessionClient::ShareTimed(float seconds, CSessionMessage* message) {
    if (message == nullptr)
        return;
    STimedRecord& record = timedRecords.emplace_back();
    record.secondsLeft = seconds;
    record.message.Hold(message);
}

// Nothing is sent at this point: the command becomes a timed record, which CollectShared lists
// until its lifetime runs out.
void CSessionClient::SendCommand(int32_t code, const std::string& text) {
    auto* command = new CSessionCommand;
    command->code = code;
    command->argument = text;
    ShareTimed(kTimedRecordLifetime, command);
}

int32_t CSessionClient::ReadServerList(std::span<const std::byte> buffer) {
    // The leading :: selects the free function. Without it the name finds this one-argument member
    // and the call does not compile.
    return ::ReadServerList(*this, buffer);
}

void CSessionClient::SetOwnStatus(int32_t status) {
    ownRecord->status = status;
    // The version rises even when the status is the same as before, unlike in the hero key setter,
    // which returns early on an unchanged key.
    ownRecord->RaiseVersion();
}

void CSessionClient::SetOwnHeroUnitKey(int32_t heroUnitKey) {
    if (ownRecord->heroUnitKey == heroUnitKey)
        return;
    ownRecord->heroUnitKey = heroUnitKey;
    ownRecord->RaiseVersion();
}

// The link and the player can each be dead while still pointed at, so both are tested. The result
// is not counted; a caller that keeps it must take its own reference.
CSessionPlayer* CSessionClient::GetOwnPlayer() const {
    if (!IsAlive(ownLink.Get()) || !IsAlive(ownLink->player.Get()))
        return nullptr;
    return ownLink->player.Get();
}

// ---- Shared files ----

void CSessionClient::OnFileCreated(CSessionFile& file) {
    files.emplace_back(&file);
    if (file.name.empty())
        return;
    // The name is checked before the existence test, so only a bare map file name gets as far as a
    // file lookup.
    if (!IsMapFileName(file.name)) {
        settledFiles.insert(&file);
        LogFault("ERROR: Shared file refused, not a bare map file name " + QuoteFileName(file.name) + " from ",
                 GetServerAddress());
        return;
    }
    if (game.mapFileExists ? game.mapFileExists(file.name) : MapFileExists(file.name)) {
        // Settling is what keeps TryAssemble from writing over the existing file if its chunks
        // arrive anyway.
        settledFiles.insert(&file);
        return;
    }
    // Tested before adding, so the list never grows past the limit here. DropRequestsFor frees a
    // place when a file is written or removed.
    if (ownFileRequests.size() >= kMaxOwnFileRequests) {
        LogFault("ERROR: Too many shared files, not requested " + QuoteFileName(file.name) + " from ",
                 GetServerAddress());
        return;
    }
    auto* request = new CSessionFileRequest;
    request->file.Assign(&file);
    // The owner is created empty and then filled through Hold, because only Hold sets the held
    // flag; the constructor would count a reference without it.
    ownFileRequests.emplace_back(nullptr).Hold(request);
    // Chunks that came before their header are assembled now.
    TryAssemble(file);
}

// Once Erase has dropped the list's reference, only the address of the file is used.
void CSessionClient::OnFileRemoved(CSessionFile& file) {
    Erase(files, file);
    DropRequestsFor(file);
    // The set is keyed by address. A stale entry would make a later file allocated at the same
    // address look settled, and it would never be assembled.
    settledFiles.erase(&file);
}

// Erasing an owner ends the request's life even if others still reference it. Empty owners are
// swept out along with the matches.
void CSessionClient::DropRequestsFor(const CSessionFile& file) {
    std::erase_if(ownFileRequests, [&](const COwnerPtr<CSessionFileRequest>& request) {
        return !request || request->file.Get() == &file;
    });
}

// Runs on every header and every chunk, and returns quietly while the set is incomplete. Refusal
// and completion both settle the file, so it is written at most once.
void CSessionClient::TryAssemble(CSessionFile& file) {
    if (file.name.empty() || settledFiles.contains(&file) || !IsMapFileName(file.name))
        return;
    const auto count = static_cast<size_t>(file.chunkCount);
    // Must come before count is used: the stated chunk count has to agree with a size in range, so
    // a negative or oversized count never reaches the allocation below.
    if (file.size < 0 || file.size > CSessionFile::kMaxSize || file.chunkCount != CSessionFile::ChunkCountFor(file.size))
        return;
    // One chunk per index; a second chunk of an index, or an index past the
    // count, would let a wrong set pass for a complete one.
    std::vector<const CSessionFileChunk*> byIndex(count, nullptr);
    for (const CRefPtr<CSessionFileChunk>& chunk : fileChunks) {
        if (!IsAlive(chunk.Get()) || chunk->file.Get() != &file)
            continue;
        // The order matters: the sign is tested before the cast, and the range before byIndex is
        // read. With a count of 3, index 3 is refused as out of range, and a second index 1 is
        // refused as a duplicate.
        if (chunk->index < 0 || static_cast<size_t>(chunk->index) >= count || byIndex[chunk->index] != nullptr) {
            settledFiles.insert(&file);
            LogFault("ERROR: Shared file refused, chunk " + std::to_string(chunk->index) + " out of place in " +
                         QuoteFileName(file.name) + " from ",
                     GetServerAddress());
            return;
        }
        byIndex[chunk->index] = chunk.Get();
    }
    // A gap means that chunks are still to come; the next one to arrive tries again.
    if (std::find(byIndex.begin(), byIndex.end(), nullptr) != byIndex.end())
        return;

    std::vector<std::byte> bytes(static_cast<size_t>(file.size));
    for (size_t i = 0; i < count; ++i) {
        const size_t offset = i * CSessionFile::kChunkSize;
        // The last chunk may be shorter. For a file of two full chunks and 5 bytes, i = 2 leaves 5
        // bytes after the offset, so 5 are copied.
        const size_t length = std::min<size_t>(CSessionFile::kChunkSize, bytes.size() - offset);
        std::memcpy(bytes.data() + offset, byIndex[i]->data.data(), length);
    }
    // Settled before the write, so a failed write is logged once and not repeated when another
    // chunk arrives.
    settledFiles.insert(&file);
    if (!(game.writeMapFile ? game.writeMapFile(file.name, bytes) : WriteMapFile(file.name, bytes)))
        LogFault("ERROR: Shared file not written " + QuoteFileName(file.name) + " from ", GetServerAddress());
    // The request is dropped after a failed write too, which frees its place under the limit.
    DropRequestsFor(file);
}

// ---- Notices ----

void CSessionClient::ApplyNotices() {
    CWorldServer* world = game.worldServer ? game.worldServer() : nullptr;
    CPlayer* player = world != nullptr ? world->GetPlayer(0) : nullptr;
    if (player == nullptr)
        return;
    // The list is taken first: giving items may run the game's code, which
    // must not see the notices half applied.
    const std::vector<CRefPtr<CSessionNotice>> waiting = std::move(notices);
    // Notices that arrive while the loop runs collect in the emptied member and are applied by a
    // later call.
    notices.clear();
    for (const CRefPtr<CSessionNotice>& notice : waiting) {
        switch (notice->type) {
        case CSessionNotice::TypeExperience:
            // The integer field carries the bits of a float, so they are reinterpreted, not
            // converted: 0x3F800000 means 1.0.
            world->GiveExperience(nullptr, std::bit_cast<float>(notice->value));
            break;
        case CSessionNotice::TypeMoney: {
            const float value = std::bit_cast<float>(notice->value);
            // A peer's float: only a finite value in range becomes money.
            if (std::isfinite(value) && std::fabs(value) < 2.0e9f) {
                // The range test above makes the cast to 32 bits valid; it cuts off any fraction.
                // The sum is formed in 64 bits and then clamped: 2000000000 held plus 1000000000
                // given is stored as 2147483647 instead of overflowing.
                const int64_t money = int64_t{player->party.money} + static_cast<int32_t>(value);
                player->party.money = static_cast<int32_t>(std::clamp<int64_t>(money, INT32_MIN, INT32_MAX));
            }
            std::vector<CBaseObject*> none;
            player->GiveItems(none);
            break;
        }
        case CSessionNotice::TypeQuestItem:
            // Text that yields no item gives null, and the notice is then dropped without effect.
            if (CItem* item = world->CreateItemFromText(notice->text)) {
                // The received list takes over this reference.
                ++item->refCount;
                std::vector<CBaseObject*> given{item};
                player->GiveItems(given);
            }
            break;
        case CSessionNotice::TypeQuestEnded: {
            player->party.RemoveQuestItems();
            // Quest items can also sit among the received items. Their keys are gathered first,
            // because removing an item while walking that list would change it under the loop.
            std::vector<int32_t> questItems;
            for (const CBaseObject* item : player->GetReceivedItems())
                if (item != nullptr && item->GetClassId() == EClassId::ItemQuest)
                    questItems.push_back(item->GetKey());
            for (const int32_t key : questItems)
                player->RemoveReceivedItem(key);
            break;
        }
        // A notice of any other type is ignored; it has already left the list, so it is not tried
        // again.
        default:
            break;
        }
    }
}
