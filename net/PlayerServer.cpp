#include "net/PlayerServer.h"

#include "net/Link.h"
#include "server/Player.h"
#include "server/PrintableName.h"
#include "server/WorldServer.h"

namespace {

constexpr CPlayerSpecific::SParseRules kServerParse{
    true,
    true,
    "Serv pkt read error prevID=%x curID=%x",
    "Serv wrong packet ID prevID=%x curID=%x",
    "Serv packet has no handler prevID=%x curID=%x",
    "Serv error during parsing command prevID=%x curID=%x",
};

// Game types of the server world.
constexpr int32_t kSinglePlay = 1;
constexpr int32_t kMainMenu = 4;

CPlayerServer& ServerEnd(CPlayerSpecific& end) {
    return static_cast<CPlayerServer&>(end);
}

} // namespace

CPlayerServer::CPlayerServer() {
    CPlayerServer::Create();
}

int CPlayerServer::Create() {
    Destroy();
    ClearHandlers();
    SetHandler(RequestLogin, &CPlayerServer::HandleLogin);
    SetHandler(RequestHeroUpload, &CPlayerServer::HandleHeroUpload);
    return 1;
}

void CPlayerServer::Destroy() {
    ResetLinkEnd();
}

bool CPlayerServer::Send() {
    CLink* link = GetPlayerLink();
    if (!link)
        return false;
    return SqueezeAndSend(*link, "server to client, size = ", " squeezed to ");
}

void CPlayerServer::Leave() {
    if (linkState != kStateClosed) {
        linkState = kStateClosed;
        outgoing.WriteUInt8(RecordLinkClosed);
    }
    Send();
}

int CPlayerServer::Receive() {
    if (linkState == kStateClosed)
        return 0;
    CLink* link = GetPlayerLink();
    if (!link)
        return 0;
    static CPacketStream incoming;
    while (link->HasPacket()) {
        if (!ReceiveOne(*link, incoming))
            return 0;
        switch (ParseRecords(incoming, kServerParse)) {
        case EParseEnd::Finished:
        case EParseEnd::Skipped:
            break;
        case EParseEnd::Closed:
        case EParseEnd::Failed:
            return 0;
        }
    }
    return 1;
}

void CPlayerServer::SendPlayerValue(int32_t value) {
    outgoing.WriteUInt8(RecordPlayerValue);
    outgoing.WriteUInt8(0);
    outgoing.WriteInt32(value);
}

void CPlayerServer::SendInterfaceCommand(std::string_view text) {
    outgoing.WriteUInt8(RecordInterfaceCommand);
    const std::string terminated(text);
    outgoing.Write(terminated.c_str(), static_cast<int32_t>(terminated.size()) + 1);
}

std::string CPlayerServer::RefusalText() {
    return "This client version cannot join the game.";
}

bool CPlayerServer::HandleLogin(CPlayerSpecific& end, CMemoryStream& in) {
    CPlayerServer& self = ServerEnd(end);
    if (self.linkState != kStateLoggedOut)
        return false;
    const int32_t version = in.ReadInt32();
    char userName[kLoginNameSize];
    char password[kLoginNameSize];
    in.Read(userName, kLoginNameSize);
    in.Read(password, kLoginNameSize);
    in.ReadInt32(); // the client's party key: the server keeps its own
    if (!in.good)
        return false;
    CPlayer* player = self.GetOwningPlayer();
    if (!player)
        return false;
    if (version != kProtocolVersion) {
        // The refusal goes out as plain text: the client's player sees it,
        // and nothing in it is read as a format.
        const std::string text = RefusalText();
        self.outgoing.WriteUInt8(RecordLoginRefused);
        self.outgoing.Write(text.c_str(), static_cast<int32_t>(text.size()) + 1);
        self.linkState = kStateClosed;
        return true;
    }
    constexpr int32_t kLongestName = kLoginNameSize - 1;
    if (!IsPrintableName(userName, kLongestName, 1) || !IsPrintableName(password, kLongestName, 1))
        return false;
    CWorldServer* world = ToWorldServer(self.GetWorld());
    const int32_t gameType = world ? world->GetGameType() : 0;
    // Network games take their party from the session's stored parties,
    // which do not exist in single play.
    if (gameType != kSinglePlay && gameType != kMainMenu)
        return false;
    self.outgoing.WriteUInt8(RecordLoginAccepted);
    self.outgoing.WriteInt32(player->GetKey());
    self.linkState = kStateInZone;
    return true;
}

bool CPlayerServer::HandleHeroUpload(CPlayerSpecific& /*end*/, CMemoryStream& /*in*/) {
    // The hero's party is read and checked once parties exist.
    return false;
}
