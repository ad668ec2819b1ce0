#pragma once

// CSessionServer: the multiplayer session of the hosting program, the lobby
// beside the game. It admits clients on the session port, keeps the players
// and who leads them, relays chat and posts event lines, runs the leader's
// quest cycle (offers, variables, shared message files, rewards), pairs item
// exchanges, answers browsers and announces itself to the master server.
// Everything it shares is a session record replicated per connection.
//
// The program holds at most one (net/SessionGlobals.h). It reaches the game
// session only through the hooks of SSessionServerGame, which the game flow
// installs; the simulation reaches it only through CSessionShare.
//
// Peers are not trusted: a join request counts once per connection, a
// client's hero key only when the game agrees the unit is that client's,
// an offer only when it comes from its own player; file requests and offers
// per connection are capped, and a peer beyond a cap is dropped.
//
// Main thread only; handlers and CollectShared run inside Receive.

#include "net/NetServer.h"
#include "net/SessionMessages.h"
#include "server/SessionShare.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CStream;
class CSessionServer;
struct CBriefingRecord;

// What the session server asks of the game session. An empty hook does nothing
// (answers nothing, an empty list, the key itself).
struct SSessionServerGame {
    // Starts a new game at the zone; an empty name starts one with no zone.
    std::function<void(const std::string& zone)> startNewGame;
    // The display text of a quest ("quest " + name in the texts, else the name).
    std::function<std::string(const std::string& quest)> questText;
    // The quests on offer for the session mode, the last quest excluded.
    std::function<std::vector<std::string>(int32_t mode, const std::string& lastQuest)> choosePackages;
    // Loads a quest's message file and shares it (CSessionServer::ShareFile).
    std::function<void(CSessionServer& server, const std::string& quest)> loadMessageFile;
    // Drops the message texts loaded for the offers.
    std::function<void()> detachMessageFiles;
    // Makes the quest the game session's current one.
    std::function<void(const std::string& quest)> loadQuest;
    // The text of a text key; false leaves the key as the text.
    std::function<bool(const std::string& key, std::string& text)> lookUpText;
    // Whether a live session client runs in this program (the host's own
    // player); then the join request with the host flag leads, else the first.
    std::function<bool()> hasLocalClient;
    // Whether the unit of that key belongs to the player the connection
    // plays; empty accepts every key (tests only).
    std::function<bool(const CNetConnection& connection, int32_t heroUnitKey)> heroKeyBelongsTo;
};

// The multiplayer event types, each a text key posted as a line.
enum EMultiplayerEvent : int32_t {
    EventPlayerConnected = 0,
    EventPlayerDisconnected = 1,
    EventPlayerKicked = 2,
    EventPlayerBanned = 3,
    EventPlayerLostConnection = 4,
    EventQuestTaken = 5,
    EventQuestCanceled = 6,
    EventQuestCompleted = 7,
    EventZoneEnabled = 8,
    EventZoneDisabled = 9,
    EventTradeRequested = 10,
    EventTradeCanceled = 11,
    EventPause = 12,
};

class CSessionServer : public CNetServer, public CSessionShare {
public:
    static constexpr int32_t kSessionPort = 8888;
    static constexpr int32_t kMasterServerPort = 28004;
    static constexpr size_t kMaxTextLines = 50;
    static constexpr size_t kPasswordLength = 20;
    static constexpr float kAnnouncePeriod = 20.0f;
    static constexpr float kNoticeLifetime = 60.0f;
    static constexpr float kFinishedExchangeLifetime = 60.0f;
    static constexpr int32_t kDefaultMaxPlayers = 8;
    // Live records one connection may keep on this server; beyond, the peer
    // is faulty and dropped. A client asks for the few files of one quest and
    // offers to one partner at a time.
    static constexpr size_t kMaxFileRequestsPerConnection = 64;
    static constexpr size_t kMaxOffersPerConnection = 8;

    struct STimedNotice {
        float secondsLeft = 0.0f;
        COwnerPtr<CSessionNotice> notice;
    };
    struct STimedExchange {
        float secondsLeft = 0.0f;
        COwnerPtr<CSessionExchange> exchange;
    };

    // A null socket makes a UDP socket; a socket that is not open is opened on
    // the port (0: the system chooses). Then offers the quests of the mode.
    explicit CSessionServer(int32_t mode, SSessionServerGame game = {}, std::unique_ptr<CDatagramSocket> socket = nullptr,
                            int32_t port = kSessionPort);
    ~CSessionServer() override;

    // ---- Set by the hosting code ----
    void SetName(const std::string& text) { name = text; }
    void SetMaxPlayers(int32_t count) { maxPlayers = count; }
    // At most 20 characters; the rest of the 20 bytes stays zero.
    void SetPassword(const std::string& text);
    // Announcing resolves the master server's address ("host" or "host:port").
    void SetAnnounce(bool on, const std::string& masterServerName);
    void SetClientKey(int32_t key) { clientKey = key; }
    void SetGame(SSessionServerGame hooks) { game = std::move(hooks); }

    // ---- Lines and events ----
    // A line for everyone, or for the connection of the target's link.
    void PostLine(const std::string& text, const CSessionPlayer* target);
    void SendEvent(int32_t type, const std::string& argument, const CSessionPlayer* target);
    // One line to each player that does not lead.
    void BroadcastEvent(int32_t type, const std::string& argument);
    // The event's text from the texts, with the argument in place of its "%s".
    std::string EventText(int32_t type, const std::string& argument) const;

    // ---- Players ----
    CSessionPlayer* FindPlayer(int32_t heroUnitKey) const;
    // The live player the connection's link leads to, or null.
    CSessionPlayer* FindPlayerOf(const CNetConnection* connection) const;
    bool IsLeader(const CNetConnection* connection) const;
    // Whether the connection's player may open its game link (status 3).
    bool IsEnteringZone(const CNetConnection* connection) const;
    // The connection of the first player whose name begins with the text
    // (without case), leaders skipped; null when none.
    CNetConnection* FindPeerByName(const std::string& prefix) const;
    void Kick(CNetConnection* connection);
    void Ban(CNetConnection* connection);

    // ---- The open zone ----
    // Address: the host's own "a.b.c.d:8000"; posts the zone-enabled event.
    void OpenZone(const std::string& address, const std::string& zone);
    void CloseZone();

    // ---- Variables, files and quests (SessionServer_Quests.cpp) ----
    void SetVariable(const std::string& variableName, float value);
    void RaiseVariable(const std::string& variableName, float value);
    void RemoveVariable(const std::string& variableName);
    float GetVariable(const std::string& variableName) const;
    void ShareFile(const std::string& fileName, CStream& stream);
    bool QuestCompleted(const std::string& quest);
    void RefreshQuestOffers();
    void TakeQuest(const std::string& quest);
    void CancelQuest();
    void ClaimQuest(const std::string& quest);
    void GiveQuestItems(const CBriefingRecord& record, bool ended);
    void PostNotice(CNetConnection* target, int32_t type, int32_t value, const std::string& text);

    // ---- CSessionShare ----
    bool IsValid() const override { return !IsDead(); }
    float GetSharedValue(const std::string& variableName) const override { return GetVariable(variableName); }
    void SetSharedValue(const std::string& variableName, float value) override { SetVariable(variableName, value); }
    void EraseSharedValue(const std::string& variableName) override { RemoveVariable(variableName); }
    int32_t GetLeaderUnitKey() const override;
    bool ConfirmQuest(const std::string& quest) override { return QuestCompleted(quest); }
    int32_t FindSessionPlayerId(int32_t heroUnitKey) const override;
    void PostEventToAll(int32_t type, int32_t heroUnitKey) override;
    CNetHost* GetSessionHost() override { return this; }
    bool MayOpenGameLink(const CNetConnection* connection) const override { return IsEnteringZone(connection); }

    // ---- The transport ----
    void OnMaster(const SNetAddress& address, CBitReader& reader) override;
    void OnClientDropped(CNetConnection& connection) override;
    void OnClientClosed(CNetConnection& connection) override;
    void CollectShared(std::vector<std::pair<CNetObject*, int>>& list) override;
    int Receive(float dt) override;
    CRefPtr<CServerListEntry> GetInfoObject() override;
    bool AcceptLogin(const SNetAddress& address, CBitReader& reader, uint8_t& reason) override;
    void Announce();

    // ---- What tests and the game flow look at ----
    const std::vector<COwnerPtr<CSessionPlayer>>& GetPlayers() const { return players; }
    const std::vector<COwnerPtr<CSessionPlayerLink>>& GetPlayerLinks() const { return playerLinks; }
    const std::vector<COwnerPtr<CSessionTextLine>>& GetTextLines() const { return textLines; }
    const std::vector<COwnerPtr<CSessionVariable>>& GetVariables() const { return variables; }
    const std::vector<COwnerPtr<CSessionFile>>& GetSharedFiles() const { return sharedFiles; }
    const std::vector<CRefPtr<CSessionFileRequest>>& GetFileRequests() const { return fileRequests; }
    const std::vector<COwnerPtr<CSessionQuestState>>& GetQuestStates() const { return questStates; }
    const std::vector<STimedNotice>& GetNotices() const { return notices; }
    const std::vector<CRefPtr<CSessionExchangeOffer>>& GetOffers() const { return offers; }
    const std::vector<COwnerPtr<CSessionExchange>>& GetExchanges() const { return exchanges; }
    const std::vector<STimedExchange>& GetFinishedExchanges() const { return finishedExchanges; }
    const CSessionCurrentQuest* GetCurrentQuest() const { return currentQuest.Get(); }
    const CSessionZoneInfo* GetZoneInfo() const { return zoneInfo.Get(); }
    const std::set<SNetAddress>& GetBannedAddresses() const { return bannedAddresses; }
    const std::string& GetQuestName() const { return questName; }
    int32_t GetMode() const { return mode; }
    int32_t GetMasterId() const { return masterId; }
    int32_t GetLineSerial() const { return lineSerial; }

    // The handlers of the records clients share (registered by the constructor).
    void OnJoin(CSessionJoinRequest& request);
    void OnJoinUpdated(CSessionJoinRequest& request);
    void OnLeave(CSessionJoinRequest& request);
    void OnChat(CSessionChatInput& input);
    void OnCommand(CSessionCommand& command);
    void OnFileRequest(CSessionFileRequest& request);
    void OnFileRequestRemoved(CSessionFileRequest& request);
    // Item exchange (SessionServer_Exchange.cpp).
    void OnOffer(CSessionExchangeOffer& offer);
    void OnOfferUpdated(CSessionExchangeOffer& offer);
    void OnOfferRemoved(CSessionExchangeOffer& offer);
    void OnOfferItem(CSessionExchangeItem& item);

private:
    void RegisterHandlers();
    // The connection of the live link whose player is this one, or null.
    CNetConnection* ConnectionOf(const CSessionPlayer* player) const;
    // The hero key a client's record may give its player: -1 unless the game
    // agrees the unit is the connection's own.
    int32_t CheckedHeroKey(const CNetConnection* connection, int32_t key) const;
    // Drops the peer at the end of this Receive: it broke a cap.
    void DropFaultyPeer(CNetConnection* connection, const std::string& what);
    void DropMarkedPeers();
    std::string QuestDisplayText(const std::string& quest) const;
    // Empties the quest states, the variables and, when asked, the shared files.
    void ClearQuestState(bool withFiles);
    CSessionVariable* FindOrAddVariable(const std::string& variableName);
    CSessionExchangeOffer* FindOppositeOffer(const CSessionExchangeOffer& offer) const;
    CSessionExchange* FindExchange(const CSessionExchangeOffer* first, const CSessionExchangeOffer* second) const;
    // Forgets a received offer (and its sender); false when it was not kept.
    bool ForgetOffer(const CSessionExchangeOffer& offer);

    // Program-wide running numbers, never reset: every session of a run counts on.
    static inline int32_t nextSessionPlayerId = 0;
    static inline int32_t nextVariableSerial = 0;

    SSessionServerGame game;
    float announceTimer = 0.0f;
    bool announce = false;
    int32_t masterId = 0;
    SNetAddress masterAddress{};
    std::string masterServerName;
    int32_t lineSerial = 0;
    std::vector<COwnerPtr<CSessionPlayer>> players;
    std::vector<COwnerPtr<CSessionTextLine>> textLines;
    std::vector<COwnerPtr<CSessionFile>> sharedFiles;
    std::vector<CRefPtr<CSessionFileRequest>> fileRequests;
    COwnerPtr<CSessionZoneInfo> zoneInfo;
    std::vector<COwnerPtr<CSessionPlayerLink>> playerLinks;
    COwnerPtr<CSessionCurrentQuest> currentQuest;
    std::vector<COwnerPtr<CSessionQuestState>> questStates;
    std::vector<COwnerPtr<CSessionVariable>> variables; // newest first
    std::vector<STimedNotice> notices;
    std::vector<CRefPtr<CSessionExchangeOffer>> offers;
    // The connection each received offer came from, beside it.
    std::vector<CRefPtr<CNetConnection>> offerSenders;
    std::vector<COwnerPtr<CSessionExchange>> exchanges;
    std::vector<STimedExchange> finishedExchanges;
    std::set<SNetAddress> bannedAddresses;
    std::vector<CRefPtr<CNetConnection>> faultyPeers;
    std::string name = "Server";
    std::string questName;
    int32_t maxPlayers = kDefaultMaxPlayers;
    int32_t mode = 0;
    std::array<uint8_t, kPasswordLength> password{};
    int32_t clientKey = 0;
};
