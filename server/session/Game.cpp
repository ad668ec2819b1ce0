#include "server/session/Game.h"

// The request handling, the zone change and the zone entry. What a request
// does is decided here; the worlds, the zone list and the campaign profile do
// the work. A zone name from outside (a peer's zone-change record, a saved
// party) is looked up in the zone list before anything is built from it.

#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "core/FatalError.h"
#include "client/PlayerClient.h"
#include "net/NetworkSessions.h"
#include "platform/Clock.h"
#include "server/CampaignProfile.h"
#include "server/GameDatabases.h"
#include "server/MapList.h"
#include "server/Player.h"
#include "server/SaveFiles.h"
#include "server/WorldAccess.h"
#include "server/WorldServer.h"
#include "server/session/SessionPresentation.h"

#include <cmath>
#include <optional>
#include <utility>
#include <strings.h>

namespace {

constexpr float kMinuteHours = 0.016666668f;
constexpr const char* kAutoexecCommand = "exec autoexec.cfg";
constexpr const char* kRecordingFile = "autoplay.apl";
// The zone whose entry plays the one waiting movie, and that movie.
constexpr const char* kMovieZone = "bz3g";
constexpr const char* kMovieFile = "Movies\\dcity.bik";
// The zone that has two maps, chosen by a party value.
constexpr const char* kTwoMapZone = "gz6g";
constexpr const char* kTwoMapSwitch = "z.gz6g.frozen";

bool EqualsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// Zone kind of a zone list type: game 1, edge 4, brief 3; others leave 0.
int32_t KindOfZoneType(int32_t type) {
    switch (type) {
    case ZoneTypeGame:
        return ZoneKindGame;
    case ZoneTypeEdge:
        return ZoneKindEdge;
    case ZoneTypeBrief:
        return ZoneKindBrief;
    default:
        return ZoneKindNone;
    }
}

} // namespace

CGame::CGame() = default;

void CGame::Disconnect() {
    CloseSessions();
    request = RequestMainMenu;
}

void CGame::AttachClientWorld() {
    CWorldClient::SetSessionHooks({
        .requestZone = [this](const std::string& zoneName, int32_t entrance) { RequestZone(zoneName, entrance); },
        .disconnect = [this] { Disconnect(); },
        .sessionConnection = [] { return FirstSessionConnection(); },
        .networkZoneLoaded = [this] { OnNetworkZoneLoaded(); },
        .saveNetworkParty = [this] { SaveNetworkParty(); },
        .updateMultiplayerBriefings = [this] { UpdateMultiplayerBriefings(); },
        .heroUnitKey = [](int32_t key) { SetSessionHeroUnitKey(key); },
    });
    InstallSessionHooks();
    // The server's scripts show camera paths, movies and colours in this view.
    GetWorldServer().SetScriptPresentation(&GetSessionPresentation());
}

void CGame::RequestLoad(const std::string& saveName, bool record) {
    request = RequestLoadGame;
    argument = saveName;
    option = record ? 1 : 0;
}

void CGame::RequestNewGame() {
    request = RequestNewSingleGame;
}

void CGame::RequestZone(const std::string& zoneName, int32_t entranceNumber) {
    request = RequestZoneChange;
    argument = zoneName;
    option = entranceNumber;
}

void CGame::RequestJoin(const std::string& address, const CParty& joiningParty) {
    request = RequestJoinGame;
    argument = address;
    requestParty.Assign(joiningParty);
}

void CGame::RequestHost(const std::string& zoneName, const CParty& hostingParty) {
    request = RequestHostGame;
    argument = zoneName;
    requestParty.Assign(hostingParty);
}

void CGame::RunConsoleCommand(const std::string& line) {
    if (shell)
        shell->RunConsoleCommand(line);
}

void CGame::ConnectLocalClient() {
    CWorldClient& client = GetWorldClient();
    client.ConnectLocal(GetWorldServer().GetLocalLinkListener());
    if (CPlayerClient* end = client.GetPlayerClient())
        end->SetSendParty(false);
}

void CGame::DrawFrame() {
    CWorldClient& client = GetWorldClient();
    if (client.IsLoggedIn())
        client.Draw();
}

void CGame::HandleRequest() {
    if (request == RequestNone)
        return;
    // The request is taken before it is handled: a zone load runs the
    // network tick (its loading progress does), whose sessions may ask for
    // the next step (the base, the hosted zone) meanwhile; that request is
    // handled next, not lost under this one's end.
    const int32_t handling = std::exchange(request, RequestNone);
    const std::string handlingArgument = argument;
    const int32_t handlingOption = option;
    // A saved game that cannot be loaded is refused before the running game is given up.
    if (handling == RequestLoadGame && RefusesSavedGame(handlingArgument))
        return;
    CWorldServer& server = GetWorldServer();
    CCampaignProfile& profile = GetCampaignProfile();

    // Leaving a zone in single play keeps its state in the working folder.
    if (handling == RequestZoneChange) {
        const int32_t gameType = server.GetGameType();
        if (gameType == GameTypeSingle && (server.zoneKind == ZoneKindGame || server.zoneKind == ZoneKindBrief)) {
            CParty party;
            profile.LoadHeroParty(party);
            SaveZone(party);
            profile.StoreHeroParty(party);
        } else if (gameType == GameTypeNetwork && server.zoneKind == ZoneKindGame) {
            // The zone file is written; the party values it sets are not kept.
            CParty scratch;
            SaveZone(scratch);
        }
    }

    if (shell)
        shell->PopScreensToBottom();
    server.CloseZone();
    LoadDatabases(IsNetworkGame());

    switch (handling) {
    case RequestMainMenu:
        ChangeZone(kMainMenuZone, ZoneKindMainMenu);
        break;
    case RequestLoadGame: {
        ConnectLocalClient();
        server.SetGameType(GameTypeSingle);
        CWorldClient& client = GetWorldClient();
        // Two rounds let the client's login reach the server before the load.
        for (int round = 0; round < 2; ++round) {
            client.Segment();
            server.Segment();
        }
        LoadGame(handlingArgument);
        if (handlingOption == 1) {
            if (CPlayerClient* end = client.GetPlayerClient())
                end->StartRecording(kRecordingFile);
            server.viewPointOnJoin = 1;
        }
        break;
    }
    case RequestNewSingleGame: {
        RunConsoleCommand(kAutoexecCommand);
        // A join asked for by the start script replaces the single game: the
        // session it opened would otherwise bring the party to the base while
        // the join's own set-up never ran.
        if (request == RequestJoinGame) {
            Log(ELogChannel::Console) << "The new game gives way to joining " << argument << std::endl;
            break;
        }
        profile.ResetForCampaign();
        if (!ClearSaveFolder(WorkingFolder()))
            Log(ELogChannel::Console) << "Can't clear the folder " << WorkingFolder() << std::endl;
        CParty party;
        profile.LoadHeroParty(party);
        ChangeZone(party.zoneName, ZoneKindNone);
        break;
    }
    case RequestZoneChange:
        // The zone name may come from a peer: one that the zone list does not
        // hold ends in the main menu rather than the program.
        if (!EqualsNoCase(handlingArgument, kEndOfGameZone) && !GetMapList().FindZone(handlingArgument)) {
            Log(ELogChannel::Console) << "Zone " << handlingArgument
                                      << " is not in the zone list; back to the main menu" << std::endl;
            ChangeZone(kMainMenuZone, ZoneKindMainMenu);
        } else {
            ChangeZone(handlingArgument, ZoneKindNone);
        }
        break;
    case RequestJoinGame:
        HandleJoinRequest(handlingArgument);
        break;
    case RequestHostGame:
        HandleHostRequest(handlingArgument);
        break;
    default:
        break;
    }

    UpdateNetworkSessions();
}

void CGame::HandleJoinRequest(const std::string& address) {
    CWorldClient& client = GetWorldClient();
    if (CPlayer* own = client.GetOwnPlayer())
        own->SetParty(requestParty);
    GetWorldServer().CloseZone();
    if (!client.ConnectNetwork()) {
        // No connection yet: a live session still takes the party to the base
        // (its zone request is dropped below; the session asks again).
        if (IsNetworkGame()) {
            EnterMultiplayerZone();
        } else {
            Log(ELogChannel::Net) << "Can't join " << address << ": no network session" << std::endl;
            SetZoneChangeFlag();
            ChangeZone(kMainMenuZone, ZoneKindMainMenu);
        }
    }
    if (CPlayerClient* end = client.GetPlayerClient())
        end->SetSendParty(true);
}

void CGame::HandleHostRequest(const std::string& zoneName) {
    if (StartMultiplayerZone(zoneName) == 0)
        Log(ELogChannel::Net) << "Can't open the zone " << zoneName << " for the network game" << std::endl;
    if (CPlayer* own = GetWorldClient().GetOwnPlayer())
        own->SetParty(requestParty);
    ConnectLocalClient();
    if (CPlayerClient* end = GetWorldClient().GetPlayerClient())
        end->SetSendParty(true);
}

void CGame::ChangeZone(const std::string& zoneName, int32_t kind) {
    CWorldServer& server = GetWorldServer();
    CGameSettings& settings = GetGameSettings();

    // Copied: building a zone may read more zone lists and move the records.
    std::optional<SZoneRecord> zone;
    if (EqualsNoCase(zoneName, kEndOfGameZone)) {
        kind = ZoneKindEndOfGame;
    } else if (const SZoneRecord* found = GetMapList().FindZone(zoneName)) {
        zone = *found;
    }

    server.CloseZone();
    if (kind == ZoneKindNone && zone)
        kind = KindOfZoneType(zone->type);
    else if (!zone && kind != ZoneKindMainMenu && kind != ZoneKindEndOfGame)
        ReportFatalError("Zone %s not found", zoneName.c_str());

    server.SetDayLength(static_cast<float>(settings.DefaultTimeScale));

    int32_t gameType = GameTypeSingle;
    if (kind == ZoneKindMainMenu) {
        server.NewZone(kMainMenuMap, kMainMenuObjects);
        const platform::SLocalTimeOfDay now = platform::GetLocalTimeOfDay();
        server.SetTime(static_cast<float>(now.hour) + static_cast<float>(now.minute) * kMinuteHours);
        gameType = GameTypeMainMenu;
    } else if (kind != ZoneKindEndOfGame) {
        CCampaignProfile& profile = GetCampaignProfile();
        CParty party;
        profile.LoadHeroParty(party);
        EnterZone(party);
        profile.StoreHeroParty(party);
        server.SetTime(std::fmod(party.values.Get("gtime"), 24.0f));
        if (zone) {
            server.SetWeatherKind(zone->weather);
            server.SetSkyKind(zone->sky);
        }
    }

    server.zoneKind = kind;
    GetGameMode().modeValue = kind;
    if (kind == ZoneKindGame)
        settings.DrawVisibleOnly = 1;
    server.SetGameType(gameType);
    ConnectLocalClient();
}

int CGame::EnterZone(CParty& party) {
    CWorldServer& server = GetWorldServer();
    CMapList& list = GetMapList();
    const SZoneRecord* found = list.FindZone(party.zoneName);
    if (!found)
        return 0;
    const std::string zoneName = found->name;

    // One movie waits in the party until its zone is entered; any other value goes.
    if (static_cast<int32_t>(party.values.Get("movie")) == 1) {
        if (zoneName == kMovieZone) {
            // No movie player exists yet: the movie is noted and skipped.
            Log(ELogChannel::Console) << "Movie " << kMovieFile << " skipped" << std::endl;
            party.values.Erase("movie");
        }
    } else {
        party.values.Erase("movie");
    }

    // A zone without a map of its own builds nothing: only its exits count.
    if (found->mapFile.empty()) {
        server.SetZoneExits(found->exits);
        return 1;
    }

    std::string mapOverride;
    if (EqualsNoCase(zoneName, kTwoMapZone))
        mapOverride = party.values.Get(kTwoMapSwitch) != 0.0f ? "zone6_2.mpr" : "zone6.mpr";
    int result = 1;
    if (party.values.Get("zs." + zoneName) != 0.0f) {
        const SZoneRecord zone = *found;
        result = RestoreZone(zone, party, mapOverride);
    } else {
        const std::string mapFile = mapOverride.empty() ? found->mapFile + ".mpr" : mapOverride;
        if (!server.NewZone(mapFile, found->objectFile + ".mob", zoneName))
            return 0;
        server.SetTime(kNewZoneHour);
    }
    // Building a zone can read more zone lists: the record may have moved.
    found = list.FindZone(zoneName);
    if (!found)
        return 0;

    if (found->type == ZoneTypeBrief)
        server.LoadZoneScript(found->objectFile + ".mob");
    else
        server.runZoneScript = 0;
    server.SetZoneExits(found->exits);
    return result;
}

CGame& GetGame() {
    static CGame game;
    return game;
}
