#include "net/PlayerServer.h"

#include "ai/PlayerMotivation.h"
#include "app/LogChannel.h"
#include "core/IsaacRandom.h"
#include "ai/UnitAI.h"
#include "net/Link.h"
#include "rules/UnitServer.h"
#include "server/Player.h"
#include "server/PrintableName.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

#include <cmath>
#include <vector>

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
// Where the keys of uploaded heroes start.
constexpr int32_t kFirstHeroKey = 1000000013;

CPlayerServer& ServerEnd(CPlayerSpecific& end) {
    return static_cast<CPlayerServer&>(end);
}

// Unit flag of a unit the world is taking out.
constexpr uint32_t kFlagBeingRemoved = 0x800000;

CVector3 ReadPoint(CMemoryStream& in) {
    CVector3 point;
    point.x = in.ReadFloat();
    point.y = in.ReadFloat();
    point.z = in.ReadFloat();
    return point;
}

CUnit* FindUnit(CPlayerSpecific& end, int32_t unitKey) {
    CWorld* world = end.GetWorld();
    return world ? dynamic_cast<CUnit*>(world->GetUnitById(unitKey)) : nullptr;
}

// Found, not being taken out and not dead.
CUnit* FindUsableUnit(CPlayerSpecific& end, int32_t unitKey) {
    CUnit* unit = FindUnit(end, unitKey);
    return unit && !(unit->flags & kFlagBeingRemoved) && !unit->IsDead() ? unit : nullptr;
}

// A count of four-byte entries must fit in what is left of the record.
bool ReadCount(CMemoryStream& in, int32_t& count) {
    count = in.ReadInt32();
    const int64_t left = int64_t{in.GetLength()} - in.GetPosition();
    return in.good && count >= 0 && int64_t{count} * 4 <= left;
}

// The units of an order in the order given: found and not being taken out
// (dead ones stay). False when the list cannot be read.
bool ReadUnitList(CPlayerSpecific& end, CMemoryStream& in, std::vector<CUnit*>& units) {
    int32_t count = 0;
    if (!ReadCount(in, count))
        return false;
    units.clear();
    for (int32_t i = 0; i < count; ++i) {
        CUnit* unit = FindUnit(end, in.ReadInt32());
        if (unit && !(unit->flags & kFlagBeingRemoved))
            units.push_back(unit);
    }
    return in.good;
}

// Any object of the world by key, as a map object (the targets of orders).
CMapObject* FindObject(CPlayerSpecific& end, int32_t objectKey) {
    CWorld* world = end.GetWorld();
    return world ? dynamic_cast<CMapObject*>(world->GetObjectByKey(objectKey)) : nullptr;
}

// Hands the order to the unit's player motivation; a unit without one is passed over.
template <class FOrder> void GiveOrder(CUnit* unit, FOrder order) {
    CUnitServer* half = CUnitServer::ServerHalf(unit);
    if (CMotivationPlayer* motivation = half ? half->ai.FindPlayerMotivation() : nullptr)
        order(*motivation, half->ai);
}

// Unit vectors in x and y from the group's centroid to each unit; zero for a
// lone unit and for a unit on the centroid.
std::vector<CVector3> FormationOffsets(const std::vector<CUnit*>& units) {
    std::vector<CVector3> offsets(units.size(), CVector3{});
    if (units.size() < 2)
        return offsets;
    float cx = 0.0f;
    float cy = 0.0f;
    for (const CUnit* unit : units) {
        cx += unit->localPosition.x;
        cy += unit->localPosition.y;
    }
    cx /= static_cast<float>(units.size());
    cy /= static_cast<float>(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const float dx = units[i]->localPosition.x - cx;
        const float dy = units[i]->localPosition.y - cy;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length > 0.0f)
            offsets[i] = {dx / length, dy / length, 0.0f};
    }
    return offsets;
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
    SetHandler(RequestLeaveGame, &CPlayerServer::HandleLeaveGame);
    SetHandler(RequestPause, &CPlayerServer::HandlePause);
    SetHandler(RequestMove, &CPlayerServer::HandleMove);
    SetHandler(RequestAttack, &CPlayerServer::HandleAttack);
    SetHandler(RequestCastAtPoint, &CPlayerServer::HandleCastAtPoint);
    SetHandler(RequestCastAtObject, &CPlayerServer::HandleCastAtObject);
    SetHandler(RequestWeaponChoice, &CPlayerServer::HandleWeaponChoice);
    SetHandler(RequestBehaviour, &CPlayerServer::HandleBehaviour);
    SetHandler(RequestObjectAction, &CPlayerServer::HandleObjectAction);
    SetHandler(RequestRefused, &CPlayerServer::HandleRefused);
    SetHandler(RequestIgnored, &CPlayerServer::HandleIgnored);
    SetHandler(RequestFollow, &CPlayerServer::HandleFollow);
    SetHandler(RequestMoveSecond, &CPlayerServer::HandleMoveSecond);
    SetHandler(RequestUnitSetting, &CPlayerServer::HandleUnitSetting);
    SetHandler(RequestViewCentre, &CPlayerServer::HandleViewCentre);
    return 1;
}

void CPlayerServer::Destroy() {
    ResetLinkEnd();
    DrawResendCountdown();
}

void CPlayerServer::DrawResendCountdown() {
    partyResendCountdown = kResendBase + static_cast<int32_t>(GetIsaacRandom().Next() % kResendSpread);
}

void CPlayerServer::SendParty() {
    CPlayer* player = GetOwningPlayer();
    if (!player)
        return;
    CMemoryStream record;
    player->party.Write(record, true);
    record.Seek(0);
    outgoing.WriteUInt8(RecordParty);
    outgoing.WriteBlob(record);
    DrawResendCountdown();
}

bool CPlayerServer::Send() {
    CLink* link = GetPlayerLink();
    if (!link)
        return false;
    return SqueezeAndSend(*link, "server to client, size = ", " squeezed to ");
}

void CPlayerServer::ResendParty() {
    // Rebuilding the party from its units comes with party deployment.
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
    // Single play takes the hero's party from the campaign profile, which
    // does not exist yet: the player starts with the party it has.
    if (gameType == kMainMenu)
        player->party.Clear(true, false);
    self.outgoing.WriteUInt8(RecordLoginAccepted);
    self.outgoing.WriteInt32(player->GetKey());
    self.SendParty();
    self.linkState = kStateInZone;
    return true;
}

bool CPlayerServer::HandleHeroUpload(CPlayerSpecific& end, CMemoryStream& in) {
    CPlayerServer& self = ServerEnd(end);
    CParty hero;
    if (!hero.Read(in, true)) {
        Log(ELogChannel::Net) << "Hero upload refused: " << hero.GetReadError() << std::endl;
        return false;
    }
    const std::string problem = hero.CheckUpload(true);
    if (!problem.empty()) {
        Log(ELogChannel::Net) << "Hero upload refused: " << problem << std::endl;
        return false;
    }
    // The hero's unit takes the first key at or above the process-wide
    // counter that no object of the world holds.
    static int32_t nextHeroKey = kFirstHeroKey;
    CWorld* world = self.GetWorld();
    while (world && world->GetObjectByKey(nextHeroKey))
        ++nextHeroKey;
    hero.members.front().unitKey = nextHeroKey++;
    // The campaign profile that keeps the uploaded hero under the player's
    // party key comes with the game session; until then the party goes no further.
    return true;
}

bool CPlayerServer::HandleLeaveGame(CPlayerSpecific& end, CMemoryStream& /*in*/) {
    ServerEnd(end).Leave();
    return true;
}

bool CPlayerServer::HandlePause(CPlayerSpecific& end, CMemoryStream& in) {
    const uint8_t pause = in.ReadUInt8();
    if (!in.good)
        return false;
    // Single play: whoever asks pauses (network games let only the session leader).
    if (CWorld* world = end.GetWorld())
        world->CWorld::paused = pause != 0 ? 1 : 0;
    return true;
}

bool CPlayerServer::HandleMoveOrder(CPlayerSpecific& end, CMemoryStream& in, bool formation) {
    std::vector<CUnit*> units;
    if (!ReadUnitList(end, in, units))
        return false;
    const int32_t mode = in.ReadInt32();
    const CVector3 target = ReadPoint(in);
    if (!in.good)
        return false;
    const std::vector<CVector3> offsets = FormationOffsets(units);
    const bool several = units.size() > 1;
    const uint8_t run = mode != 0 ? 1 : 0;
    for (size_t i = 0; i < units.size(); ++i)
        GiveOrder(units[i], [&](CMotivationPlayer& motivation, CUnitAI& ai) {
            if (formation)
                motivation.FormationMove(ai, target, several, run, offsets[i]);
            else
                motivation.MoveTo(ai, target, several, run, offsets[i]);
        });
    return true;
}

bool CPlayerServer::HandleMove(CPlayerSpecific& end, CMemoryStream& in) {
    return HandleMoveOrder(end, in, false);
}

bool CPlayerServer::HandleMoveSecond(CPlayerSpecific& end, CMemoryStream& in) {
    return HandleMoveOrder(end, in, true);
}

bool CPlayerServer::HandleAttack(CPlayerSpecific& end, CMemoryStream& in) {
    std::vector<CUnit*> units;
    if (!ReadUnitList(end, in, units))
        return false;
    const int32_t flag = in.ReadInt32();
    const int32_t parameter = in.ReadInt32();
    const int32_t targetKey = in.ReadInt32();
    if (!in.good)
        return false;
    CMapObject* target = FindObject(end, targetKey);
    if (!target)
        return true;
    for (CUnit* unit : units)
        GiveOrder(unit, [&](CMotivationPlayer& motivation, CUnitAI& ai) {
            motivation.Attack(ai, target, parameter, flag != 0 ? 1 : 0);
        });
    return true;
}

bool CPlayerServer::HandleCastAtPoint(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t spell = in.ReadInt32();
    const int32_t unitKey = in.ReadInt32();
    const CVector3 point = ReadPoint(in);
    in.ReadUInt8(); // the flag: a cast order carries none further
    if (!in.good)
        return false;
    GiveOrder(FindUsableUnit(end, unitKey),
              [&](CMotivationPlayer& motivation, CUnitAI& ai) { motivation.CastAtPoint(ai, spell, point); });
    return true;
}

bool CPlayerServer::HandleCastAtObject(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t spell = in.ReadInt32();
    const int32_t unitKey = in.ReadInt32();
    const int32_t targetKey = in.ReadInt32();
    in.ReadUInt8(); // the flag: a cast order carries none further
    if (!in.good)
        return false;
    CMapObject* target = FindObject(end, targetKey);
    if (target)
        GiveOrder(FindUsableUnit(end, unitKey),
                  [&](CMotivationPlayer& motivation, CUnitAI& ai) { motivation.CastAt(ai, spell, target); });
    return true;
}

bool CPlayerServer::HandleWeaponChoice(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t unitKey = in.ReadInt32();
    const uint8_t choice = in.ReadUInt8();
    if (!in.good)
        return false;
    if (CUnit* unit = FindUsableUnit(end, unitKey))
        if (CUnitServer* half = CUnitServer::ServerHalf(unit))
            half->weaponChoice = choice;
    return true;
}

bool CPlayerServer::HandleBehaviour(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t unitKey = in.ReadInt32();
    const uint8_t behaviour = in.ReadUInt8();
    if (!in.good)
        return false;
    CUnit* unit = FindUnit(end, unitKey);
    if (unit && !unit->IsDead())
        if (CUnitServer* half = CUnitServer::ServerHalf(unit))
            half->SetBehaviour(behaviour);
    return true;
}

bool CPlayerServer::HandleObjectAction(CPlayerSpecific& end, CMemoryStream& in) {
    std::vector<CUnit*> units;
    if (!ReadUnitList(end, in, units))
        return false;
    in.ReadInt32(); // the flag: the skill order carries none
    const int32_t action = in.ReadInt32();
    const int32_t parameter = in.ReadInt32();
    const int32_t targetKey = in.ReadInt32();
    if (!in.good)
        return false;
    CMapObject* target = FindObject(end, targetKey);
    if (units.empty() || !target)
        return true;
    // The unit nearest to the target acts.
    CUnit* actor = units.front();
    float nearest = 1e30f;
    for (CUnit* unit : units) {
        const float d = CVector3::GroundDistanceSquared(unit->localPosition, target->localPosition);
        if (d < nearest) {
            nearest = d;
            actor = unit;
        }
    }
    GiveOrder(actor, [&](CMotivationPlayer& motivation, CUnitAI& ai) {
        motivation.UseSkill(ai, target, action, target->localPosition, parameter);
    });
    return true;
}

bool CPlayerServer::HandleRefused(CPlayerSpecific& /*end*/, CMemoryStream& /*in*/) {
    return false;
}

bool CPlayerServer::HandleIgnored(CPlayerSpecific& /*end*/, CMemoryStream& in) {
    in.ReadInt32();
    in.ReadInt32();
    return in.good != 0;
}

bool CPlayerServer::HandleFollow(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t unitKey = in.ReadInt32();
    const int32_t leaderKey = in.ReadInt32();
    if (!in.good)
        return false;
    CUnit* leader = FindUnit(end, leaderKey);
    GiveOrder(FindUnit(end, unitKey),
              [&](CMotivationPlayer& motivation, CUnitAI& ai) { motivation.SetLeader(ai, leader); });
    return true;
}

bool CPlayerServer::HandleUnitSetting(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t unitKey = in.ReadInt32();
    const uint8_t setting = in.ReadUInt8();
    if (!in.good)
        return false;
    if (CUnit* unit = FindUnit(end, unitKey))
        unit->SetPlayerSetting(setting);
    return true;
}

bool CPlayerServer::HandleViewCentre(CPlayerSpecific& end, CMemoryStream& in) {
    const float x = in.ReadFloat();
    const float y = in.ReadFloat();
    if (!in.good)
        return false;
    ServerEnd(end).viewPoint.x = x;
    ServerEnd(end).viewPoint.y = y;
    return true;
}
