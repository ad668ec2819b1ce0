#pragma once

// CSessionClient: the player's end of a multiplayer session. It logs in to
// the session server (as a CNetClient), shares its own records with it (the
// join record, commands and chat lines for a minute each, requests for the
// shared files it lacks, its side of an item exchange) and keeps local copies
// of what the server shares back: players, chat and event lines, the open
// zone, quests, variables, shared files, notices, the partner's offer and
// the server's pairing of an exchange. Handlers per record kind turn their
// arrival, change and removal into calls of the interface (through the view
// seam, net/SessionClientView.h) and of the game flow (through the hooks the
// game set-up installs, SSessionClientGame); both may be absent, and then
// the client only keeps its lists.
//
// Records received exist only while the connection lasts: its removal runs
// their removed handlers. Everything a peer sends is untrusted: a shared
// file is written only under a bare "<name>.mq" with its chunks complete and
// unique, never over a file that exists, and the own requests are capped.
//
// The game flow creates one while the player is in a multiplayer game and
// keeps it in the program-wide holder (GetSessionClient). Main thread only.

#include "net/NetClient.h"
#include "net/SessionMessages.h"
#include "server/Party.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

class CWorldServer;

// What the session client asks of the game flow. The game's hooks may be
// empty: an empty one does nothing and answers false or null. The maps
// folder's and briefings' hooks are there for tests: empty, the client calls
// the map packages (server/session/MapPackages.h, MapFiles.h, Briefings.h).
struct SSessionClientGame {
    // The server accepted the login: send the player into the multiplayer zone
    // (the game flow sets the own record's status to 1 with SetOwnStatus).
    std::function<void()> enterMultiplayerZone;
    // A session variable came, changed or went.
    std::function<void()> updateMultiplayerBriefings;
    // Whether waiting notices may be applied now: the zone mode is 3 and the
    // local server world runs with a player 0 whose link is in state 1.
    std::function<bool()> noticesMayApply;
    // The local server world the notices are applied to.
    std::function<CWorldServer*()> worldServer;
    // Whether a live session server runs in the same program (it loaded the quest itself).
    std::function<bool()> sessionServerRunning;
    // The current quest arrived: load its message file and then its map package.
    std::function<void(const std::string& quest)> loadQuest;
    // A quest state came or went (its text, the quest name with "_1", "_2" or "_3").
    std::function<void(const std::string& text)> markBriefingAvailable;
    std::function<void(const std::string& text)> clearBriefing;
    // Whether the maps folder holds the file; the file written there (never
    // over an existing one), true when it was.
    std::function<bool(const std::string& fileName)> mapFileExists;
    std::function<bool(const std::string& fileName, std::span<const std::byte> bytes)> writeMapFile;
};

class CSessionClient : public CNetClient {
public:
    // Seconds commands and chat lines stay shared with the server.
    static constexpr float kTimedRecordLifetime = 60.0f;
    // Requests for missing files held at once; a server that shares more
    // files than this gets no further requests.
    static constexpr size_t kMaxOwnFileRequests = 64;
    // Priority level of everything this client shares.
    static constexpr int kSharedLevel = 1;

    // One acceptance of the partner's offer, matched when the exchange completes.
    struct SAcceptedState {
        int32_t acceptedVersion = 0;
        int32_t ownOfferVersion = 0;
        std::unique_ptr<CParty> ownParty;
        std::unique_ptr<CParty> partnerParty;
        std::unique_ptr<CParty> party;
    };
    struct STimedRecord {
        float secondsLeft = 0.0f;
        COwnerPtr<CSessionMessage> message;
    };

    // Null: a UDP socket opened unbound; a given socket is used as it is (tests).
    explicit CSessionClient(std::unique_ptr<CDatagramSocket> socket = nullptr);
    ~CSessionClient() override;

    void SetGameHooks(SSessionClientGame hooks) { game = std::move(hooks); }

    void CollectShared(std::vector<std::pair<CNetObject*, int>>& list) override;
    int Receive(float dt) override;
    void OnConnected() override;
    CRefPtr<CServerListEntry> CreateInfoObject() override;

    // Shares the message with the server for the given seconds.
    void ShareTimed(float seconds, CSessionMessage* message);
    // A command for the server (CSessionCommand codes), shared for 60 s.
    void SendCommand(int32_t code, const std::string& text);
    // Turns a master server's list into browser entries; -1 when ignored.
    int32_t ReadServerList(std::span<const std::byte> buffer);

    // The own record's status, raised so the server learns it.
    void SetOwnStatus(int32_t status);
    // The own record's hero unit key, raised only when it changes.
    void SetOwnHeroUnitKey(int32_t heroUnitKey);
    CSessionJoinRequest& GetOwnRecord() { return *ownRecord; }
    const CSessionJoinRequest& GetOwnRecord() const { return *ownRecord; }
    // The own player record (through the own link); null before the server linked it.
    CSessionPlayer* GetOwnPlayer() const;

    // Applies the waiting notices to the local server world's player 0; they
    // wait when there is none.
    void ApplyNotices();

    // ---- Item exchange (SessionClient_Exchange.cpp) ----
    // A new own offer to the player; nothing without an own player record.
    void StartExchange(CSessionPlayer* target);
    void EndExchange();
    // The own offer becomes the own exchange party's items and money.
    void UpdateExchangeOffer();
    // Accepts the partner's current offer and remembers the parties as they are.
    void AcceptExchange(const CParty& party);
    void WithdrawAcceptance();
    CSessionExchangeOffer* FindPartnerOffer() const;
    CParty& GetOwnExchangeParty() { return ownExchangeParty; }
    CParty& GetPartnerParty() { return partnerParty; }

    // ---- What the server shared ----
    const std::vector<CRefPtr<CSessionPlayer>>& GetPlayers() const { return players; }
    const std::vector<CRefPtr<CSessionTextLine>>& GetTextLines() const { return textLines; }
    const std::vector<CRefPtr<CSessionFile>>& GetFiles() const { return files; }
    const std::vector<CRefPtr<CSessionFileChunk>>& GetFileChunks() const { return fileChunks; }
    const std::vector<COwnerPtr<CSessionFileRequest>>& GetOwnFileRequests() const { return ownFileRequests; }
    const CSessionZoneInfo* GetZone() const { return zone.Get(); }
    const CSessionPlayerLink* GetOwnLink() const { return ownLink.Get(); }
    const CSessionCurrentQuest* GetCurrentQuest() const { return currentQuest.Get(); }
    const std::vector<CRefPtr<CSessionQuestState>>& GetQuestStates() const { return questStates; }
    const std::vector<CRefPtr<CSessionVariable>>& GetVariables() const { return variables; }
    const std::vector<STimedRecord>& GetTimedRecords() const { return timedRecords; }
    const std::vector<CRefPtr<CSessionNotice>>& GetNotices() const { return notices; }
    const CSessionExchangeOffer* GetOwnOffer() const { return ownOffer.Get(); }
    const std::vector<CRefPtr<CSessionExchangeOffer>>& GetOffers() const { return offers; }
    const std::vector<SAcceptedState>& GetAcceptedStates() const { return acceptedStates; }
    const CSessionExchange* GetExchange() const { return exchange.Get(); }

private:
    void RegisterHandlers();

    void OnFileCreated(CSessionFile& file);
    void OnFileRemoved(CSessionFile& file);
    // Writes the file once all its chunks are here.
    void TryAssemble(CSessionFile& file);
    void DropRequestsFor(const CSessionFile& file);

    // Exchange handlers (SessionClient_Exchange.cpp).
    void OnOfferChanged(CSessionExchangeOffer& offer);
    void OnPartnerItemsChanged();
    void RebuildPartnerParty();
    void OnExchangeCreated(CSessionExchange& created);
    void OnExchangeUpdated(CSessionExchange& updated);
    void OnExchangeRemoved(CSessionExchange& removed);
    // Clears the exchange, releases the own offer and forgets the acceptances.
    void CloseExchange();

    SSessionClientGame game;

    std::vector<CRefPtr<CSessionPlayer>> players;
    std::vector<CRefPtr<CSessionTextLine>> textLines;
    std::vector<CRefPtr<CSessionFile>> files;
    std::vector<CRefPtr<CSessionFileChunk>> fileChunks;
    std::vector<COwnerPtr<CSessionFileRequest>> ownFileRequests;
    CRefPtr<CSessionZoneInfo> zone;
    CRefPtr<CSessionPlayerLink> ownLink;
    CRefPtr<CSessionCurrentQuest> currentQuest;
    std::vector<CRefPtr<CSessionQuestState>> questStates;
    std::vector<CRefPtr<CSessionVariable>> variables;
    COwnerPtr<CSessionJoinRequest> ownRecord;
    std::vector<STimedRecord> timedRecords;
    std::vector<CRefPtr<CSessionNotice>> notices;
    COwnerPtr<CSessionExchangeOffer> ownOffer;
    std::vector<CRefPtr<CSessionExchangeOffer>> offers;
    std::vector<SAcceptedState> acceptedStates;
    CRefPtr<CSessionExchange> exchange;
    CParty ownExchangeParty;
    CParty partnerParty;

    // Exchange items whose first state has come (a reference alone makes a placeholder).
    std::unordered_set<const CSessionExchangeItem*> arrivedItems;
    // Shared files already written (or refused): their chunks are not assembled again.
    std::unordered_set<const CSessionFile*> settledFiles;
};

// The program's session client, held while installed; null while there is
// none or it was ended in place.
CSessionClient* GetSessionClient();
// Holds the client (one reference); null lets go of it.
void SetSessionClient(CSessionClient* client);
