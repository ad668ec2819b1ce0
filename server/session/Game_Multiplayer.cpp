#include "server/session/Game.h"

// Network play as the game session sees it: the two session objects (the
// hosting program's session server and every player's session client), the
// local player's record, the trip between the base (the multiplayer zone of
// the game mode) and the mission zone, the network party and its base flag,
// and the per-frame network tick. The sessions reach the game only through
// the hooks installed here; the simulation reaches the session server only
// through CSessionShare, set on the world server while the server lives.
//
// A session created here logs to the network log channel; every fault a peer
// causes is a line there, never the end of the program.

#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "client/PlayerClient.h"
#include "client/WorldClient.h"
#include "core/AsciiCase.h"
#include "core/TextManager.h"
#include "net/LinkListener.h"
#include "net/NetConnection.h"
#include "net/NetHost.h"
#include "net/NetworkSessions.h"
#include "net/UpdateStream.h"
#include "net/SessionClient.h"
#include "net/SessionGlobals.h"
#include "net/SessionServer.h"
#include "platform/Clock.h"
#include "platform/Sockets.h"
#include "server/CampaignProfile.h"
#include "server/GameDatabases.h"
#include "server/MapList.h"
#include "server/PartyFolder.h"
#include "server/PartyMember.h"
#include "server/Player.h"
#include "server/PlayerServer.h"
#include "server/SaveFiles.h"
#include "server/WorldAccess.h"
#include "server/WorldServer.h"
#include "server/session/Briefings.h"
#include "server/session/MapFiles.h"
#include "server/session/MapPackages.h"
#include "server/session/MultiplayerBriefings.h"
#include "world/Unit.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace {

// The base of each game mode.
constexpr const char* kBaseZones[] = {"bz1mpg", "bz2mpg", "bz3mpg", "bz4mpg"};
// The network tick's time: a pause longer than this counts as one second,
// and milliseconds become seconds by 1/1024.
constexpr uint32_t kMaxTickGapMs = 5000;
constexpr uint32_t kLongGapMs = 1000;
constexpr float kSecondsPerTimerUnit = 1.0f / 1024.0f;
// The link state of a player whose party stands in the zone.
constexpr int32_t kLinkInZone = 1;
// The session server's command that starts a game at a zone.
constexpr int32_t kCommandStartZone = 0;
constexpr const char* kLoopbackHost = "127.0.0.1";
constexpr uint8_t kLoopbackFirstOctet = 127;
// What the console's host asks for.
constexpr const char* kConsoleGameName = "Server";
constexpr int32_t kConsoleMaxPlayers = 8;

bool Alive(const CRefCounted* object) {
    return object != nullptr && !object->IsDead();
}

CSessionServer* LiveServer() {
    CSessionServer* server = GetSessionServer();
    return Alive(server) ? server : nullptr;
}

CSessionClient* LiveClient() {
    CSessionClient* client = GetSessionClient();
    return Alive(client) ? client : nullptr;
}

// The own record changed: the server learns it on the next update.
void SetOwnStatus(int32_t status) {
    if (CSessionClient* client = LiveClient())
        client->SetOwnStatus(status);
}

CNetConnection* FirstConnection(CNetHost& host) {
    for (const CRefPtr<CNetConnection>& connection : host.GetConnections()) {
        if (Alive(connection.Get()))
            return connection.Get();
    }
    return nullptr;
}

// The network party: the global party of network play and its file.
CPartyFile& NetworkParty() {
    return GetPartyFolder().current;
}

// Whether a connection of the hosted server is the one of this program's own
// client: from the loopback address, the client's port and its link id.
bool IsOwnClientConnection(const CNetConnection& connection) {
    CSessionClient* client = LiveClient();
    const CNetConnection* own = client != nullptr ? FirstConnection(*client) : nullptr;
    if (own == nullptr || own->GetLinkId() != connection.GetLinkId())
        return false;
    const auto* udp = dynamic_cast<const CUdpSocket*>(&client->GetSocket());
    const std::optional<SNetAddress> local = udp != nullptr ? udp->GetLocalAddress() : std::nullopt;
    const SNetAddress& from = connection.GetAddress();
    return local.has_value() && from.GetOctets()[0] == kLoopbackFirstOctet && from.GetPort() == local->GetPort();
}

// The server a message file loaded right now is for: set while the server's
// own hook loads one (its constructor offers quests before it is installed).
CSessionServer* loadingServer = nullptr;

// The map packages' share hook while a session server lives.
void ShareWithServer(const std::string& fileName, std::span<const std::byte> bytes) {
    CSessionServer* server = loadingServer != nullptr ? loadingServer : LiveServer();
    if (server == nullptr)
        return;
    CMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    server->ShareFile(fileName, stream);
}

// The local party stands in the base: the client world has loaded the base
// zone's objects and the own player's link is in the zone.
bool PartyStandsInBase(const std::string& baseZone) {
    const SZoneRecord* base = GetMapList().FindZone(baseZone);
    if (base == nullptr || !EqualsNoCase(GetWorldClient().GetZone().objectName, base->objectFile + ".mob"))
        return false;
    const CPlayer* player = GetWorldServer().GetPlayer(0);
    const CPlayerServer* end = player ? player->GetServerEnd() : nullptr;
    return end != nullptr && end->GetLinkState() == kLinkInZone;
}

void PointLogAtNetChannel() {
    netLogStream = &Log(ELogChannel::Net);
}

} // namespace

bool CGame::IsNetworkGame() const {
    return LiveClient() != nullptr;
}

std::string CGame::MultiplayerZoneName(int32_t gameMode) {
    if (gameMode < 0 || gameMode >= static_cast<int32_t>(std::size(kBaseZones)))
        gameMode = 0;
    return kBaseZones[gameMode];
}

std::string CGame::GetMultiplayerZoneName() const {
    return MultiplayerZoneName(sessionGameMode);
}

std::array<std::byte, CGame::kPasswordFieldSize> CGame::MakePasswordField(const std::string& password) {
    std::array<std::byte, kPasswordFieldSize> field{};
    std::memcpy(field.data(), password.data(), std::min(password.size(), field.size()));
    return field;
}

void CGame::SetSessionAddress(std::array<uint8_t, 4> bindAddress, uint16_t port) {
    sessionBindAddress = bindAddress;
    sessionPort = port;
    sessionPortSet = true;
}

void CGame::SetSessionBindAddress(std::array<uint8_t, 4> bindAddress) {
    sessionBindAddress = bindAddress;
}

void CGame::SetMultiplayerStatus(bool watch) {
    statusByte = watch ? 1 : 0;
    if (shell)
        shell->SetMultiplayerStatus(watch);
}

void CGame::SetZoneChangeFlag() {
    if (shell)
        shell->SetZoneChangeFlag();
}

void CGame::InstallSessionHooks() {
    SetNetworkSessionsTick([this] { RunNetworkTick(); });
}

SSessionServerGame CGame::MakeServerHooks() {
    SSessionServerGame hooks;
    hooks.startNewGame = [this](const std::string& zone) { StartNewGame(zone); };
    hooks.questText = [](const std::string& quest) { return QuestDisplayText(quest); };
    hooks.choosePackages = [](int32_t mode, const std::string& lastQuest) {
        std::vector<std::string> quests;
        ChoosePackages(quests, mode, lastQuest);
        return quests;
    };
    // Loading shares the file too, through the map packages' share hook.
    hooks.loadMessageFile = [](CSessionServer& server, const std::string& quest) {
        CSessionServer* const previous = std::exchange(loadingServer, &server);
        LoadMessageFile(quest);
        loadingServer = previous;
    };
    hooks.detachMessageFiles = [] { DetachMessageFiles(); };
    hooks.loadQuest = [](const std::string& quest) { LoadMapPackage(quest); };
    hooks.lookUpText = [](const std::string& key, std::string& text) {
        CTextManager* texts = GetWorldClient().GetTexts();
        return texts != nullptr && texts->GetString(key, text);
    };
    hooks.hasLocalClient = [] { return LiveClient() != nullptr; };
    // A hero key names a unit only when that unit plays for the player whose
    // game link runs over the same connection. The host's own client plays
    // over the in-process link: its loopback connection answers for the
    // players that no network link serves.
    hooks.heroKeyBelongsTo = [](const CNetConnection& connection, int32_t heroUnitKey) {
        const bool ownClient = IsOwnClientConnection(connection);
        for (const CPlayer* player : GetWorldServer().CollectPlayers()) {
            if (player == nullptr)
                continue;
            const auto* link = dynamic_cast<const CUpdateStream*>(player->GetLink());
            const bool playsOverIt = link != nullptr ? link->GetConnection() == &connection : ownClient;
            if (playsOverIt && std::any_of(player->party.members.begin(), player->party.members.end(),
                                           [&](const CPartyMember& member) { return member.unitKey == heroUnitKey; }))
                return true;
        }
        return false;
    };
    return hooks;
}

SSessionClientGame CGame::MakeClientHooks() {
    SSessionClientGame hooks;
    hooks.enterMultiplayerZone = [this] { EnterMultiplayerZone(); };
    hooks.updateMultiplayerBriefings = [this] { UpdateMultiplayerBriefings(); };
    hooks.noticesMayApply = [] {
        CWorldServer& world = GetWorldServer();
        const CPlayer* player = world.GetPlayer(0);
        const CPlayerServer* end = player ? player->GetServerEnd() : nullptr;
        return world.zoneKind == ZoneKindBrief && end != nullptr && end->GetLinkState() == kLinkInZone;
    };
    hooks.worldServer = [] { return &GetWorldServer(); };
    hooks.sessionServerRunning = [] { return LiveServer() != nullptr; };
    return hooks;
}

std::unique_ptr<CDatagramSocket> CGame::MakeSessionSocket(bool server) {
    auto socket = std::make_unique<CUdpSocket>();
    const uint16_t port = server ? SessionPort() : 0;
    if (!socket->OpenOn(SNetAddress::Make(sessionBindAddress, port)))
        Log(ELogChannel::Net) << "Can't open the session socket on port " << port << std::endl;
    return socket;
}

uint16_t CGame::SessionPort() const {
    if (sessionPortSet)
        return sessionPort;
    const int32_t setting = GetGameSettings().SessionPort;
    // 0 lets the system choose (the host's own client asks the socket which).
    return setting >= 0 && setting <= 0xFFFF ? static_cast<uint16_t>(setting) : CSessionServer::kSessionPort;
}

void CGame::StartHost(const std::string& gameName, int32_t maxPlayers, int32_t gameMode, const std::string& password,
                      bool privateGame, int32_t clientKey) {
    BuildPackageList();
    PointLogAtNetChannel();

    CloseSessions();
    // Every message file loaded while the server lives is offered to its
    // clients, from the first offers its constructor makes on.
    GetMapPackages().SetShareFileHook(ShareWithServer);
    CRefPtr<CSessionServer> server(new CSessionServer(gameMode, MakeServerHooks(), MakeSessionSocket(true)));
    SetSessionServer(server.Get());
    GetWorldServer().SetSessionShare(server.Get());
    hostingShareSet = true;
    NewClientSession();

    // The host's own client logs in to the port its server actually bound,
    // and whoever runs the host learns it (with "Session Port" 0 the system
    // chose it) from the network log.
    uint16_t port = SessionPort();
    if (const auto* udp = dynamic_cast<const CUdpSocket*>(&server->GetSocket()))
        if (const std::optional<SNetAddress> bound = udp->GetLocalAddress()) {
            port = bound->GetPort();
            Log(ELogChannel::Net) << "Session server listening on " << FormatNetAddress(*bound) << std::endl;
        }
    ConnectToServer(std::string(kLoopbackHost) + ":" + std::to_string(port), password);
    if (CSessionClient* client = LiveClient())
        client->GetOwnRecord().hostFlag = 1;

    server->SetName(gameName.empty() ? std::string("Server") : gameName);
    server->SetMaxPlayers(maxPlayers);
    if (!password.empty())
        server->SetPassword(password);
    server->SetAnnounce(!privateGame, GetGameSettings().MasterServerName);
    server->SetClientKey(clientKey);
    sessionGameMode = gameMode;
    PrepareLocalPlayer();
}

void CGame::ConnectToServer(const std::string& address, const std::string& password) {
    CSessionClient* client = LiveClient();
    if (client == nullptr)
        return;
    SNetAddress server;
    if (!ParseNetAddress(server, address, CSessionServer::kSessionPort)) {
        Log(ELogChannel::Net) << "Can't connect to " << address << ": not an address" << std::endl;
        return;
    }
    const std::array<std::byte, kPasswordFieldSize> field = MakePasswordField(password);
    client->Connect(server, field);
}

void CGame::NewClientSession() {
    PointLogAtNetChannel();
    CRefPtr<CSessionClient> client(new CSessionClient(MakeSessionSocket(false)));
    client->SetGameHooks(MakeClientHooks());
    SetSessionClient(client.Get());
    GetGameMode().SetNetworkGame(true);
}

void CGame::CreateClientSession() {
    ReleaseServerSession();
    NewClientSession();
    sessionGameMode = 0;
    PrepareLocalPlayer();
}

void CGame::RecreateClientSession() {
    SetSessionClient(nullptr);
    GetGameMode().SetNetworkGame(false);
    NewClientSession();
    PrepareLocalPlayer();
}

void CGame::ReleaseServerSession() {
    GetMapPackages().SetShareFileHook({});
    if (!hostingShareSet && GetSessionServer() == nullptr)
        return;
    // The world forgets the server before the server goes, even one that ended in place.
    if (hostingShareSet)
        GetWorldServer().SetSessionShare(nullptr);
    hostingShareSet = false;
    if (CNetLinkListener* listener = GetWorldServer().GetNetLinkListener())
        listener->Poll(nullptr, [](const CNetConnection*) { return false; });
    SetSessionServer(nullptr);
}

void CGame::CloseSessions() {
    heroesReported.clear();
    ReleaseServerSession();
    SetSessionClient(nullptr);
    GetGameMode().SetNetworkGame(false);
    consoleStart = EConsoleStart::None;
    SetMultiplayerStatus(false);
}

void CGame::ExitMultiplayer() {
    CloseSessions();
    LoadDatabases(false);
}

void CGame::PrepareLocalPlayer() {
    LoadDatabases(true);
    CParty& party = NetworkParty().party;
    party.values.Clear();
    party.RemoveQuestItems();
    CSessionClient* client = LiveClient();
    if (client == nullptr)
        return;
    CSessionJoinRequest& record = client->GetOwnRecord();
    if (party.members.size() == 1) {
        record.figure = party.members.front().prototypeName;
        record.name = party.members.front().name;
    } else {
        record.figure = "Human Hero";
        record.name = "Bug";
    }
    client->SetOwnStatus(kStatusInBase);
}

void CGame::StartNewGame(const std::string& zoneName) {
    if (!ClearSaveFolder(WorkingFolder()))
        Log(ELogChannel::Console) << "Can't clear the folder " << WorkingFolder() << std::endl;
    startZone = zoneName;
    if (LiveServer() && !LiveClient() && !zoneName.empty())
        StartMultiplayerZone(zoneName);
}

int CGame::StartMultiplayerZone(const std::string& zoneName) {
    SetZoneChangeFlag();
    const SZoneRecord* found = GetMapList().FindZone(zoneName);
    if (found == nullptr || found->type != ZoneTypeGame)
        return 0;
    // Copied: building a zone may read more zone lists and move the records.
    const SZoneRecord zone = *found;
    CWorldServer& server = GetWorldServer();
    server.CloseZone();

    const int restored = RestoreZoneFromWorkingCopy(zone);
    if (restored == 0)
        return 0;
    if (restored < 0) {
        if (!server.NewZone(zone.mapFile + ".mpr", zone.objectFile + ".mob", zone.name))
            return 0;
        server.SetTime(kNewZoneHour);
    }

    // Every way out of a mission leads back to the base.
    std::vector<CZoneExit> exits = zone.exits;
    for (CZoneExit& exit : exits)
        exit.target = kBaseExitZone;
    server.SetZoneExits(exits);
    server.SetWeatherKind(zone.weather);
    server.SetSkyKind(zone.sky);

    server.zoneKind = ZoneKindGame;
    GetGameMode().modeValue = ZoneKindGame;
    server.SetGameType(GameTypeNetwork);
    GetGameSettings().DrawVisibleOnly = 1;

    if (CSessionServer* session = LiveServer()) {
        // Joining players are told where the zone runs.
        const std::optional<std::array<uint8_t, 4>> machine = FindMachineAddress();
        const SNetAddress host =
            SNetAddress::Make(machine.value_or(std::array<uint8_t, 4>{127, 0, 0, 1}), kZoneInfoPort);
        session->OpenZone(FormatNetAddress(host), zone.name);
        server.LoadMap(zone.name + ".mob");
    }
    return 1;
}

void CGame::UseNetworkZoneExit() {
    CSessionServer* session = LiveServer();
    CSessionClient* client = LiveClient();
    if (awayFlag != 0) {
        // Back from the mission to the base.
        SetOwnStatus(kStatusInBase);
        SetZoneChangeFlag();
        CWorldAccess::GoToZone(GetMultiplayerZoneName(), 0);
        if (session != nullptr && session->GetZoneInfo() != nullptr)
            session->CloseZone();
        awayFlag = 0;
        return;
    }

    // From the base to the mission: the party leaves the world it stood in.
    CParty party;
    CWorldServer& world = GetWorldServer();
    CPlayer* player = world.GetPlayer(0);
    const CPlayerServer* end = player ? player->GetServerEnd() : nullptr;
    if (player != nullptr && end != nullptr && end->GetLinkState() == kLinkInZone && world.zoneKind != ZoneKindMainMenu) {
        world.WithdrawParty(player, nullptr);
        world.RemoveAllPartyItems(player);
        party.Assign(player->party);
    } else {
        party.Assign(NetworkParty().party);
    }
    party.zoneName = startZone;
    SetOwnStatus(kStatusLeavingBase);
    if (session != nullptr) {
        request = RequestHostGame;
        argument = startZone;
    } else if (client != nullptr && client->GetZone() != nullptr) {
        party.zoneName = client->GetZone()->zone;
        request = RequestJoinGame;
        argument = client->GetZone()->address;
    }
    requestParty.Assign(party);
    awayFlag = 1;
}

void CGame::EnterMultiplayerZone() {
    GetCampaignProfile().ResetForNetworkPlay();
    CParty& party = NetworkParty().party;
    if (party.members.size() == 1)
        party.members.front().unitKey = kBaseHeroKey;
    party.zoneName = GetMultiplayerZoneName();
    party.values.Set(kBaseFlagValue, 1.0f);
    GetCampaignProfile().StoreHeroParty(party);
    RequestZone(GetMultiplayerZoneName(), 0);
    awayFlag = 0;
    SetOwnStatus(kStatusInBase);
    SetMultiplayerStatus(true);
}

void CGame::SaveNetworkParty() {
    if (!IsNetworkGame())
        return;
    CPlayer* own = GetWorldClient().GetOwnPlayer();
    CPartyFile& file = NetworkParty();
    if (own != nullptr)
        file.party.Assign(own->party);
    GetCampaignProfile().StoreHeroParty(file.party);
    if (!file.fileName.empty() && !file.SaveFile(GetPartyFolder().folderPath))
        Log(ELogChannel::Net) << "Can't write the party file " << file.fileName << std::endl;
    UpdateMultiplayerBriefings();
}

void CGame::OnNetworkZoneLoaded() {
    if (!IsNetworkGame())
        return;
    UpdateMultiplayerBriefings();
    CSessionClient* client = LiveClient();
    if (client != nullptr && client->GetOwnRecord().status == kStatusLeavingBase)
        client->SetOwnStatus(kStatusInMission);
}

void CGame::UpdateMultiplayerFlag() {
    CSessionClient* client = LiveClient();
    if (client == nullptr)
        return;
    CPlayer* own = GetWorldClient().GetOwnPlayer();
    if (own == nullptr)
        return;
    CNamedValues& values = own->party.values;
    bool inBase = true;
    if (LiveServer() == nullptr)
        inBase = client->GetZone() == nullptr;
    else if (awayFlag != 0)
        inBase = GetWorldServer().CollectPlayers().size() > 1;
    else
        inBase = client->GetCurrentQuest() == nullptr;
    if (inBase)
        values.Set(kBaseFlagValue, 1.0f);
    else
        values.Erase(kBaseFlagValue);
}

std::string CGame::QuestDisplayText(const std::string& quest) {
    CTextManager* texts = GetWorldClient().GetTexts();
    std::string line;
    if (texts != nullptr && texts->OpenText("quest " + quest) && texts->ReadLine(line, false)) {
        texts->CloseText();
        return line;
    }
    return quest;
}

std::string CGame::GetQuestText() const {
    const CSessionCurrentQuest* quest = nullptr;
    if (const CSessionClient* client = LiveClient())
        quest = client->GetCurrentQuest();
    if (quest == nullptr)
        if (const CSessionServer* server = LiveServer())
            quest = server->GetCurrentQuest();
    if (!Alive(quest))
        return {};
    return QuestDisplayText(quest->text);
}

void CGame::SendQuestAction(const std::string& stateText) {
    if (CSessionClient* client = LiveClient())
        client->SendCommand(1, stateText);
}

void CGame::ReportQuestCompleted(const std::string& questName) {
    if (CSessionClient* client = LiveClient())
        client->SendCommand(1, questName + "_3");
}

void CGame::UpdateMultiplayerBriefings() {
    CSessionClient* client = LiveClient();
    CPlayer* own = GetWorldClient().GetOwnPlayer();
    if (client == nullptr || own == nullptr)
        return;
    std::vector<std::string> states;
    for (const CRefPtr<CSessionQuestState>& state : client->GetQuestStates())
        if (Alive(state.Get()))
            states.push_back(state->text);
    std::vector<SGameVariable> variables;
    for (const CRefPtr<CSessionVariable>& variable : client->GetVariables())
        if (Alive(variable.Get()))
            variables.push_back({variable->name, variable->value, static_cast<uint32_t>(variable->serial)});
    SMultiplayerBriefingInputs inputs;
    inputs.packages = &GetMapPackages();
    inputs.texts = GetWorldClient().GetTexts();
    inputs.partyValues = &own->party.values;
    if (const CSessionCurrentQuest* quest = client->GetCurrentQuest(); Alive(quest))
        inputs.currentQuest = quest->text;
    inputs.questStates = states;
    inputs.variables = variables;
    inputs.gameMode = sessionGameMode;
    inputs.playerMode = own->mode;
    inputs.reportQuestEvent = [this](const std::string& name, float value) {
        if (shell)
            shell->ReportQuestEvent(name, value);
    };
    inputs.setQuestVariable = [](const std::string& name, float value) {
        GetWorldClient().SetQuestVariable(name, value);
    };
    ::UpdateMultiplayerBriefings(inputs, GetBriefingSequence());
    UpdateMultiplayerFlag();
}

CNetConnection* CGame::FirstSessionConnection() {
    CSessionClient* client = LiveClient();
    return client != nullptr ? FirstConnection(*client) : nullptr;
}

void CGame::SetSessionHeroUnitKey(int32_t heroUnitKey) {
    if (CSessionClient* client = LiveClient())
        client->SetOwnHeroUnitKey(heroUnitKey);
}

bool CGame::IsSessionClientConnected() const {
    const CSessionClient* client = LiveClient();
    return client != nullptr && client->GetState() == NetClientActive;
}

void CGame::SendSessionCommand(int32_t code, const std::string& text) {
    if (CSessionClient* client = LiveClient())
        client->SendCommand(code, text);
}

void CGame::ConsoleHost(const std::string& zoneName, const CParty& party) {
    NetworkParty().party.Assign(party);
    StartHost(kConsoleGameName, kConsoleMaxPlayers, 0, {}, true, 0);
    StartNewGame(zoneName);
    consoleStart = EConsoleStart::HostWaitsForClient;
}

void CGame::ConsoleJoin(const std::string& address, const CParty& party) {
    NetworkParty().party.Assign(party);
    CreateClientSession();
    ConnectToServer(address, {});
    RequestJoin(address, party);
    consoleStart = EConsoleStart::JoinWaitsForZone;
}

void CGame::RunConsoleStart() {
    CSessionClient* client = LiveClient();
    if (client == nullptr) {
        consoleStart = EConsoleStart::None;
        return;
    }
    const bool ready = consoleStart == EConsoleStart::HostWaitsForClient ? client->GetState() == NetClientActive
                                                                          : client->GetZone() != nullptr;
    // The session's own entry into the base comes first; leaving it replaces
    // that request. A joiner leaves only once its party stands there: the
    // base's zone arriving after the leaving would mark the player as arrived
    // in the mission (status 0) before its game link is open, and the host
    // lets only a leaving player open one.
    const bool joinerInBase =
        consoleStart != EConsoleStart::JoinWaitsForZone || PartyStandsInBase(GetMultiplayerZoneName());
    if (ready && client->GetOwnRecord().status == kStatusInBase && joinerInBase) {
        consoleStart = EConsoleStart::None;
        awayFlag = 0;
        UseNetworkZoneExit();
    }
}

float CGame::NetworkTickSeconds(uint32_t now) {
    // Unsigned: a timer that wrapped still gives the true gap; one that went
    // back, like a long pause, counts as one second.
    uint32_t elapsed = now - networkTimerPrevious;
    if (elapsed > kMaxTickGapMs)
        elapsed = kLongGapMs;
    networkTimerPrevious = now;
    return static_cast<float>(elapsed) * kSecondsPerTimerUnit;
}

void CGame::NetworkStep() {
    if (consoleStart != EConsoleStart::None)
        RunConsoleStart();
    UpdateMultiplayerFlag();
    ReportHeroesInView();
}

void CGame::ReportHeroesInView() {
    const CSessionClient* client = LiveClient();
    if (client == nullptr)
        return;
    for (const CRefPtr<CSessionPlayer>& player : client->GetPlayers()) {
        if (!Alive(player.Get()) || player->heroUnitKey == -1)
            continue;
        const std::pair<int32_t, int32_t> seen{player->sessionPlayerId, player->heroUnitKey};
        if (heroesReported.contains(seen) || ToUnit(GetWorldClient().GetUnitById(player->heroUnitKey)) == nullptr)
            continue;
        heroesReported.insert(seen);
        Log(ELogChannel::Net) << "Hero unit " << player->heroUnitKey << " of session player \"" << player->name
                              << "\" is in this world" << std::endl;
    }
}

void CGame::RunNetworkTick() {
    if (inNetworkStep)
        return;
    inNetworkStep = true;
    const float seconds = NetworkTickSeconds(platform::ProgramClock().Now());
    // Each session is held while it receives: a handler may close the sessions.
    // The host's game links are opened and pumped by the world server's tick.
    if (CSessionServer* server = LiveServer()) {
        CRefPtr<CSessionServer> hold(server);
        server->Receive(seconds);
    }
    if (CSessionClient* client = LiveClient()) {
        CRefPtr<CSessionClient> hold(client);
        client->Receive(seconds);
        // The client's own game link runs over the session's connection: pumped here.
        if (CNetLinkListener* listener = GetWorldClient().GetNetLinkListener())
            listener->Poll(nullptr, {});
    }
    NetworkStep();
    inNetworkStep = false;
}
