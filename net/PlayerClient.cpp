/*
 * Drives the login and then the steady traffic of the client's end of the link. Segment writes
 * requests according to linkState and sends them, while Receive parses one packet and passes its
 * records to the handlers registered in Create. The two meet in linkState: Segment moves it from
 * logged out to login sent, and the server's acceptance moves it to logged in, after which view
 * centres go out.
 */
#include "net/PlayerClient.h"

#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "client/Camera.h"
#include "net/Link.h"
#include "server/Player.h"
#include "server/PlayerManager.h"

#include <algorithm>
#include <cstring>

namespace {

// The texts take two record ids in hex, the previous one first: record 128 after record 1 shows as
// prevID=1 curID=80.
constexpr CPlayerSpecific::SParseRules kClientParse{
    false,
    false,
    "Pkt read error prevID=%x curID=%x\n",
    "Wrong packet ID prevID=%x curID=%x\n",
    "Packet has no handler prevID=%x curID=%x\n",
    "Error during parsing update prevID=%x curID=%x\n",
};

// The cast is unchecked; it holds because Create registers these handlers on a CPlayerClient only.
CPlayerClient& ClientEnd(CPlayerSpecific& end) {
    return static_cast<CPlayerClient&>(end);
}

// A login name field: the text cut to 63 characters, the rest zero.
void WriteNameField(CMemoryStream& out, const std::string& text) {
    char field[kLoginNameSize] = {};
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), kLoginNameSize - 1));
    out.Write(field, kLoginNameSize);
}

} // namespace

CPlayerClient::CPlayerClient() {
    CPlayerClient::Create();
}

int CPlayerClient::Create() {
    Destroy();
    ClearHandlers();
    SetHandler(RecordLoginAccepted, &CPlayerClient::HandleLoginAccepted);
    SetHandler(RecordLinkClosed, &CPlayerClient::HandleLinkClosed);
    SetHandler(RecordParty, &CPlayerClient::HandleParty);
    return 1;
}

void CPlayerClient::Destroy() {
    ResetLinkEnd();
    incoming.SetSize(0);
    sendParty = 0;
}

int CPlayerClient::Send() {
    CLink* link = GetPlayerLink();
    if (!link)
        return 1;
    if (!link->IsConnected()) {
        outgoing.SetSize(0);
        return 0;
    }
    return SqueezeAndSend(*link, "client to server, size = ", " squeezed size = ") ? 1 : 0;
}

// After the id byte the fields add up to kLoginRecordSize: 4 + 64 + 64 + 4 = 136 bytes. Their
// order must match the reads in the server's HandleLogin.
void CPlayerClient::WriteLogin() {
    const CPlayer* player = GetOwningPlayer();
    const CGameSettings& settings = GetGameSettings();
    outgoing.WriteUInt8(RequestLogin);
    outgoing.WriteInt32(kProtocolVersion);
    WriteNameField(outgoing, settings.LoginUserName);
    WriteNameField(outgoing, settings.LoginPassword);
    outgoing.WriteInt32(player ? player->partyKey : 0);
}

int CPlayerClient::Segment() {
    switch (linkState) {
    case kStateLoggedOut: {
        CLink* link = GetPlayerLink();
        if (!link || !link->IsConnected())
            return 1;
        // The hero goes into the same stream ahead of the login, so its record comes first in the
        // packet. The flag stays set here; Destroy clears it.
        if (sendParty) {
            if (CPlayer* player = GetOwningPlayer()) {
                outgoing.WriteUInt8(RequestHeroUpload);
                player->party.Write(outgoing, true);
            }
        }
        WriteLogin();
        // Leaving the logged-out state keeps the next tick from writing a second login, which the
        // server refuses once its own end has left that state.
        linkState = kStateLoginSent;
        return Send();
    }
    case kStateLoggedIn: {
        const CVector3 focus = GetCamera().GetPosition();
        outgoing.WriteUInt8(RequestViewCentre);
        outgoing.WriteFloat(focus.x);
        outgoing.WriteFloat(focus.y);
        return Send();
    }
    default:
        return 1;
    }
}

int CPlayerClient::Receive() {
    CLink* link = GetPlayerLink();
    if (!link)
        return 0;
    if (!link->HasPacket())
        return 1;
    if (!ReceiveOne(*link, incoming))
        return 0;
    // Any parse end other than Finished counts as failure.
    return ParseRecords(incoming, kClientParse) == EParseEnd::Finished ? 1 : 0;
}

bool CPlayerClient::HandleLoginAccepted(CPlayerSpecific& end, CMemoryStream& in) {
    CPlayerClient& self = ClientEnd(end);
    const int32_t serverKey = in.ReadInt32();
    if (!in.good)
        return false;
    self.linkState = kStateLoggedIn;
    CPlayer* player = self.GetOwningPlayer();
    // The local player takes over the key the server knows it by. Without a player, or with an
    // owner that is no CPlayerManager, the login still stands and no key changes.
    if (auto* manager = player ? dynamic_cast<CPlayerManager*>(player->GetOwner()) : nullptr)
        manager->ChangePlayerKey(player, serverKey);
    return true;
}

bool CPlayerClient::HandleParty(CPlayerSpecific& end, CMemoryStream& in) {
    CMemoryStream record;
    // The whole blob is taken out of the packet first, so with no player to fill, the handler can
    // still succeed and leave the packet at the next record.
    in.ReadBlob(record);
    if (!in.good)
        return false;
    record.Seek(0);
    CPlayer* player = ClientEnd(end).GetOwningPlayer();
    if (!player)
        return true;
    if (!player->party.Read(record, true)) {
        Log(ELogChannel::Net) << "Party record refused: " << player->party.GetReadError() << std::endl;
        return false;
    }
    Log(ELogChannel::Net) << "party received on client" << std::endl;
    return true;
}

// The record is its id byte alone, so there is nothing to read.
bool CPlayerClient::HandleLinkClosed(CPlayerSpecific& end, CMemoryStream& /*in*/) {
    if (CPlayer* player = ClientEnd(end).GetOwningPlayer())
        player->Disconnect();
    return true;
}
