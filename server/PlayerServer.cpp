#include "server/PlayerServer.h"

#include "ai/AIParams.h"
#include "ai/MovePlan.h"
#include "ai/ObjectGrid.h"
#include "ai/PlayerMotivation.h"
#include "ai/UnitAI.h"
#include "app/LogChannel.h"
#include "core/IsaacRandom.h"
#include "core/Math.h"
#include "net/Link.h"
#include "rules/UnitCommand.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitServer.h"
#include "server/CampaignProfile.h"
#include "server/GameMode.h"
#include "server/Player.h"
#include "server/PrintableName.h"
#include "server/SessionShare.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <string>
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
// A lone hero changing zones in this game type travels under this key.
constexpr int32_t kTravellingHeroKey = 1000011214;
// The session event that tells the leader's record the game paused.
constexpr int32_t kPauseEvent = 12;
// No path search of an object action is cut short.
constexpr float kNoPathLimit = 1000000.0f;
// Where the keys of uploaded heroes start.
constexpr int32_t kFirstHeroKey = 1000000013;

CPlayerServer& ServerEnd(CPlayerSpecific& end) {
    return static_cast<CPlayerServer&>(end);
}

CWorldServer* ServerWorld(CPlayerSpecific& end) {
    return ToWorldServer(end.GetWorld());
}

// A game of several players over the network. The game session answers
// that once it hosts and joins; until then a network game type stands for it.
bool IsNetworkGame(const CWorldServer* world) {
    if (GetGameMode().IsNetworkGame())
        return true;
    return world && (world->GetGameType() == GameTypeNetwork || world->GetGameType() == GameTypeNetworkOther);
}

// The zone kinds in which a hero must be alive to leave.
bool IsGameOrBriefZone(const CWorldServer* world) {
    return world && (world->zoneKind == ZoneKindGame || world->zoneKind == ZoneKindBrief);
}

// The experience a hero of the prototype starts with: what a death never takes.
// Null when the units database does not know the prototype.
const float* BaseExperienceOf(const std::string& prototypeName, float& storage) {
    const CUnitDatabase& units = GetUnitDatabase();
    if (!units.FindPrototype(prototypeName))
        return nullptr;
    const SCharacterSheet* sheet = units.FindCharacterSheet(prototypeName);
    storage = sheet ? sheet->experience : 0.0f;
    return &storage;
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

// A unit the player may give orders to: one of its own. A client naming
// another player's unit (or a unit nobody leads) is ignored like an unknown key.
CUnit* FindOwnUnit(CPlayerSpecific& end, int32_t unitKey) {
    CUnit* unit = FindUnit(end, unitKey);
    return unit && unit->GetPlayer() && unit->GetPlayer() == end.GetOwningPlayer() ? unit : nullptr;
}

// Own, not being taken out and not dead.
CUnit* FindUsableUnit(CPlayerSpecific& end, int32_t unitKey) {
    CUnit* unit = FindOwnUnit(end, unitKey);
    return unit && !(unit->flags & kFlagBeingRemoved) && !unit->IsDead() ? unit : nullptr;
}

// A count of four-byte entries must fit in what is left of the record.
bool ReadCount(CMemoryStream& in, int32_t& count) {
    count = in.ReadInt32();
    const int64_t left = int64_t{in.GetLength()} - in.GetPosition();
    return in.good && count >= 0 && int64_t{count} * 4 <= left;
}

// The units of an order in the order given: own and not being taken out
// (dead ones stay). False when the list cannot be read.
bool ReadUnitList(CPlayerSpecific& end, CMemoryStream& in, std::vector<CUnit*>& units) {
    int32_t count = 0;
    if (!ReadCount(in, count))
        return false;
    units.clear();
    for (int32_t i = 0; i < count; ++i) {
        CUnit* unit = FindOwnUnit(end, in.ReadInt32());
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

// A path for the unit to the target's place, searched with the target lifted
// out of the object grid (it does not block the way to itself) and the
// graph's area refresh held back while it is out.
bool FindPathTo(CWorldServer& world, CUnit& unit, CMapObject& target, const CVector3& aim, CMovePlan& plan) {
    CAIMap& map = world.GetAIMap();
    CObjectGrid& grid = world.GetObjectGrid();
    const bool refresh = map.IsGraphUpdateOn();
    map.SetGraphUpdate(false);
    const bool lifted = grid.Contains(&target);
    if (lifted)
        grid.Remove(&target);
    const bool found = map.FindPath(unit, aim, plan, kNoPathLimit, 0.0f);
    if (lifted)
        grid.Add(&target);
    map.SetGraphUpdate(refresh);
    return found;
}

// Of several units, the one that acts on the target: the nearest that can
// reach it from where it stands or from the end of a path to it; when none
// can, the nearest of all.
CUnit* ChooseActor(CPlayerSpecific& end, std::vector<CUnit*> candidates, CMapObject& target, int32_t action) {
    CWorldServer* world = ServerWorld(end);
    CVector3 aim = target.localPosition;
    target.GetPosition(aim);
    CUnitCommand command;
    command.type = CommandInteract;
    command.argument = action;
    command.target = &target;
    command.point = aim;
    CUnit* nearestOfAll = nullptr;
    while (!candidates.empty()) {
        float bound = 1e30f;
        auto nearest = candidates.begin();
        for (auto it = candidates.begin(); it != candidates.end(); ++it) {
            const CVector3& at = (*it)->localPosition;
            const float dx = at.x - aim.x;
            const float dy = at.y - aim.y;
            const float dz = at.z - aim.z;
            const float d = dx * dx + dy * dy + dz * dz;
            if (d < bound) {
                bound = d;
                nearest = it;
            }
        }
        CUnit* unit = *nearest;
        if (!nearestOfAll)
            nearestOfAll = unit;
        if (CUnitServer* half = CUnitServer::ServerHalf(unit)) {
            if (half->IsTargetInReach(command))
                return unit;
            CMovePlan plan;
            if (world && FindPathTo(*world, *unit, target, aim, plan)) {
                const CVector3 pathEnd{plan.finalX * 0.5f, plan.finalY * 0.5f, unit->localPosition.z};
                if (half->IsTargetInReachFrom(command, pathEnd))
                    return unit;
            }
        }
        candidates.erase(nearest);
    }
    return nearestOfAll;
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
    SetHandler(RequestRecordingStarted, &CPlayerServer::HandleRecordingStarted);
    SetHandler(RequestUseZoneExit, &CPlayerServer::HandleUseZoneExit);
    SetHandler(RequestLeaveZone, &CPlayerServer::HandleLeaveZone);
    SetHandler(RequestReturnToZone, &CPlayerServer::HandleReturnToZone);
    SetHandler(RequestGoToZone, &CPlayerServer::HandleGoToZone);
    SetHandler(RequestBriefingComplete, &CPlayerServer::HandleBriefingComplete);
    SetHandler(RequestZoneLoaded, &CPlayerServer::HandleZoneLoaded);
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
    SetHandler(RequestPartyUpload, &CPlayerServer::HandlePartyUpload);
    return 1;
}

void CPlayerServer::Destroy() {
    ResetLinkEnd();
    deployed = 0;
    objectList.clear();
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
    CPlayer* player = GetOwningPlayer();
    CWorldServer* world = ServerWorld(*this);
    if (linkState != kStateInZone || !deployed || !player || !world)
        return;
    Log(ELogChannel::Net) << "Resending party of player " << player->playerNumber << std::endl;
    world->RefreshPartyFromUnits(player);
    SendParty();
    world->RemoveAllPartyItems(player);
}

void CPlayerServer::WithdrawDeployedParty() {
    if (!deployed)
        return;
    if (CWorldServer* world = ServerWorld(*this))
        world->WithdrawParty(GetOwningPlayer(), nullptr);
    deployed = 0;
}

void CPlayerServer::Leave() {
    if (linkState == kStateInZone)
        WithdrawDeployedParty();
    if (const CWorldServer* world = ServerWorld(*this); world && world->GetGameType() == GameTypeNetwork)
        SendParty();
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

std::string CPlayerServer::RefusalText(const CFileRegistry& messages) {
    // The text and its terminator fit the refusal record's buffer.
    char text[kRefusalTextSize];
    messages.GetStringBuffer(kRefusalSection, kRefusalKey, text, "");
    return text;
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
        CWorldServer* world = ToWorldServer(self.GetWorld());
        const std::string text = world ? RefusalText(world->GetMessageBase()) : std::string();
        self.outgoing.WriteUInt8(RecordLoginRefused);
        self.outgoing.Write(text.c_str(), static_cast<int32_t>(text.size()) + 1);
        self.linkState = kStateClosed;
        return true;
    }
    constexpr int32_t kLongestName = kLoginNameSize - 1;
    if (!IsPrintableName(userName, kLongestName, 1) || !IsPrintableName(password, kLongestName, 1))
        return false;
    // A name that fills its field has no terminator of its own: it ends at the field's last byte.
    userName[kLoginNameSize - 1] = '\0';
    password[kLoginNameSize - 1] = '\0';
    CWorldServer* world = ToWorldServer(self.GetWorld());
    const int32_t gameType = world ? world->GetGameType() : 0;
    if (gameType == kSinglePlay) {
        // The campaign's current hero, who now knows the zones next to his own.
        GetCampaignProfile().LoadHeroParty(player->party);
        player->party.EnableNeighbourZones();
    } else if (gameType == kMainMenu) {
        player->party.Clear(true, false);
    } else if (!GetCampaignProfile().LoadParty(userName, password, player->partyKey, player->party)) {
        // A network player must have uploaded its hero first.
        return false;
    }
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
    CCampaignProfile& profile = GetCampaignProfile();
    if (CPlayer* player = self.GetOwningPlayer()) {
        player->partyKey = profile.NewPartyKey();
        profile.StoreParty(player->partyKey, hero);
    }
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
    CWorldServer* world = ServerWorld(end);
    if (!world)
        return true;
    // In a network game only the session leader's hero may pause; anyone may
    // switch the pause off.
    CSessionShare* session = world->GetSessionShare();
    if (pause != 0 && session && session->IsValid() && IsNetworkGame(world)) {
        const CPlayer* player = end.GetOwningPlayer();
        const int32_t heroKey = player && !player->party.members.empty() ? player->party.members.front().unitKey : -1;
        if (heroKey != session->GetLeaderUnitKey())
            return true;
        session->PostEventToAll(kPauseEvent, heroKey);
    }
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
    CUnit* unit = FindOwnUnit(end, unitKey);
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
    CUnit* actor = units.size() == 1 ? units.front() : ChooseActor(end, units, *target, action);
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
    GiveOrder(FindOwnUnit(end, unitKey),
              [&](CMotivationPlayer& motivation, CUnitAI& ai) { motivation.SetLeader(ai, leader); });
    return true;
}

bool CPlayerServer::HandleUnitSetting(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t unitKey = in.ReadInt32();
    const uint8_t setting = in.ReadUInt8();
    if (!in.good)
        return false;
    if (CUnit* unit = FindOwnUnit(end, unitKey))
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

// ---- Zones, briefings and the party ----

bool CPlayerServer::HandleRecordingStarted(CPlayerSpecific& end, CMemoryStream& /*in*/) {
    // Whatever the recording starts with must hold every object: they are all sent again.
    if (CPlayer* player = end.GetOwningPlayer())
        player->ResendAll();
    ServerEnd(end).SendParty();
    return true;
}

bool CPlayerServer::HandleUseZoneExit(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t exitNumber = in.ReadInt32();
    if (!in.good)
        return false;
    const CWorldServer* world = ServerWorld(end);
    std::string zone;
    int32_t entrance = 0;
    if (!world || !world->GetZoneExit(exitNumber, zone, entrance))
        return false;
    ServerEnd(end).ChangeZone(zone, entrance);
    return true;
}

bool CPlayerServer::HandleLeaveZone(CPlayerSpecific& end, CMemoryStream& in) {
    CPlayerServer& self = ServerEnd(end);
    const int32_t mode = in.ReadInt32();
    if (!in.good || self.linkState != kStateInZone)
        return false;
    CPlayer* player = self.GetOwningPlayer();
    CWorldServer* world = ServerWorld(end);
    if (!player || !world)
        return false;
    player->mode = mode;
    world->WithdrawParty(player, &self.objectList);
    self.deployed = 0;
    self.SendParty();
    // The player's mode, told at once rather than with the next update.
    self.SendPlayerMode();
    self.linkState = kStateOutOfZone;
    return true;
}

bool CPlayerServer::HandleReturnToZone(CPlayerSpecific& end, CMemoryStream& /*in*/) {
    CPlayerServer& self = ServerEnd(end);
    CPlayer* player = self.GetOwningPlayer();
    CWorldServer* world = ServerWorld(end);
    if (self.linkState != kStateOutOfZone || !player || !world)
        return false;
    self.linkState = kStateInZone;
    player->mode = world->zoneKind;
    world->DeployParty(player, &self.objectList, true);
    // The party stands in the zone again: a later zone change or leave must
    // take it out, as after the zone-loaded request.
    self.deployed = 1;
    player->notificationFlags |= CPlayer::kNotifyZoneKind;
    return true;
}

bool CPlayerServer::HandleGoToZone(CPlayerSpecific& end, CMemoryStream& in) {
    const std::string zone = CStream::ReadString(in);
    const int32_t entrance = in.ReadInt32();
    if (!in.good)
        return false;
    ServerEnd(end).ChangeZone(zone, entrance);
    return true;
}

bool CPlayerServer::HandleBriefingComplete(CPlayerSpecific& end, CMemoryStream& in) {
    const std::string briefing = CStream::ReadString(in);
    if (!in.good)
        return false;
    CWorldServer* world = ServerWorld(end);
    if (const CPlayer* player = end.GetOwningPlayer(); player && world)
        world->OnBriefingComplete(player->playerNumber, briefing);
    return true;
}

bool CPlayerServer::HandleZoneLoaded(CPlayerSpecific& end, CMemoryStream& /*in*/) {
    CPlayerServer& self = ServerEnd(end);
    if (self.linkState != kStateLoadingZone)
        return false;
    self.linkState = kStateInZone;
    if (!self.deployed) {
        if (CWorldServer* world = ServerWorld(end))
            world->DeployParty(self.GetOwningPlayer(), nullptr, true);
        self.deployed = 1;
    }
    return true;
}

bool CPlayerServer::HandlePartyUpload(CPlayerSpecific& end, CMemoryStream& in) {
    CMemoryStream blob;
    if (!ReadBlobRecord(in, blob))
        return false;
    // Read aside: a record the server cannot take leaves the player's party as it was.
    CParty uploaded;
    if (!uploaded.Read(blob, false)) {
        Log(ELogChannel::Net) << "Party upload refused: " << uploaded.GetReadError() << std::endl;
        return false;
    }
    const std::string problem = uploaded.CheckUpload(false);
    if (!problem.empty()) {
        Log(ELogChannel::Net) << "Party upload refused: " << problem << std::endl;
        return false;
    }
    if (CPlayer* player = end.GetOwningPlayer())
        player->party.Assign(uploaded);
    return true;
}

void CPlayerServer::ChangeZone(const std::string& zoneName, int32_t entrance) {
    CPlayer* player = GetOwningPlayer();
    CWorldServer* world = ServerWorld(*this);
    if (linkState != kStateInZone || !player || !world)
        return;
    if (IsGameOrBriefZone(world)) {
        const CParty& party = player->party;
        auto* hero =
            party.members.empty() ? nullptr : dynamic_cast<CUnit*>(world->GetUnitById(party.members.front().unitKey));
        if (!hero || hero->IsDead()) {
            OnHeroDied();
            if (!IsNetworkGame(world))
                return;
        }
    }
    WithdrawDeployedParty();
    linkState = kStateClosed;
    player->party.zoneName = zoneName;
    player->party.entrance = entrance;
    if (world->GetGameType() == GameTypeSingle) {
        GetCampaignProfile().StoreHeroParty(player->party);
    } else if (world->GetGameType() == GameTypeNetwork) {
        if (player->party.members.size() == 1)
            player->party.members.front().unitKey = kTravellingHeroKey;
        SendParty();
    }
    outgoing.WriteUInt8(RecordChangeZone);
    outgoing.Write(zoneName.c_str(), static_cast<int32_t>(zoneName.size()) + 1);
    outgoing.WriteInt32(entrance);
    Send();
}

void CPlayerServer::OnHeroDied() {
    CPlayer* player = GetOwningPlayer();
    CWorldServer* world = ServerWorld(*this);
    if (!player || !world)
        return;
    CParty& party = player->party;
    const int32_t heroKey = party.members.empty() ? -1 : party.members.front().unitKey;
    const bool heroExists = heroKey != -1 && world->GetUnitById(heroKey) != nullptr;
    if (!IsNetworkGame(world)) {
        outgoing.WriteUInt8(RecordHeroDied);
        if (heroExists)
            SendUnitEvent(heroKey, kHeroFellEvent);
        return;
    }

    // A lone hero pays for its fall and stands up again under a new key.
    const bool loneHero = party.members.size() == 1;
    const CAIParams& rules = GetAIParams();
    int32_t newKey = heroKey;
    if (loneHero) {
        // The largest purse is no float: taken as one it rounds up past the integer's range.
        const auto lostMoney =
            SaturatingCast<int32_t>(std::nearbyint(static_cast<float>(party.money) * rules.lostMoney));
        party.money -= lostMoney;
        if (heroExists)
            SendUnitEvent(heroKey, kHeroFellEvent);
        newKey = NextHeroKey(heroKey, [&](int32_t candidate) { return world->GetObjectByKey(candidate) != nullptr; });
        world->AddLootBundle(heroKey, lostMoney, player->GetReceivedItems());
        player->ClearReceivedItems();
    }
    WithdrawDeployedParty();
    if (loneHero) {
        CPartyMember& hero = party.members.front();
        hero.unitKey = newKey;
        hero.stats.HealFully();
        const float total = hero.stats.experience + hero.stats.experienceDebt;
        float base = 0.0f;
        const float* known = BaseExperienceOf(hero.prototypeName, base);
        const float above = known ? std::max(0.0f, total - *known) : total;
        hero.stats.experience -= rules.lostXP * above;
    }
    SendParty();
    viewPoint.z = kHeroDiedViewHeight;
    world->DeployParty(player, nullptr, true);
    deployed = 1;
    if (loneHero)
        PassOnKnownUnits(world->GetUnitById(heroKey), world->GetUnitById(newKey));
}

void CPlayerServer::PassOnKnownUnits(CBaseObject* oldHero, CBaseObject* newHero) {
    auto* oldUnit = dynamic_cast<CUnit*>(oldHero);
    auto* newUnit = dynamic_cast<CUnit*>(newHero);
    CUnitServer* oldHalf = oldUnit ? ToServerHalf(oldUnit->GetUnitSpecific()) : nullptr;
    CUnitServer* newHalf = newUnit ? ToServerHalf(newUnit->GetUnitSpecific()) : nullptr;
    if (!oldHalf || !newHalf || oldHalf == newHalf)
        return;
    // A copy: the new hero's list may grow while the old one is walked.
    const std::vector<CObjectPtr> oldKnown = oldHalf->knownUnits;
    for (const CObjectPtr& entry : oldKnown)
        if (entry.Get() && entry.Get()->GetClassId() == EClassId::Unit)
            newHalf->AddKnownUnit(entry.Get());
    newHalf->AddKnownUnit(oldUnit);
}
