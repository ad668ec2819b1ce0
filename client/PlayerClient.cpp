/*
 * Runs the client's side of the player's link as a small state machine over two record streams.
 * The Send... requests append records to outgoing and leave them there; Segment, called each tick,
 * adds the login or the view centre according to linkState and passes the stream to Send. In the
 * other direction, Receive takes one packet into incoming and parses it with the handler table
 * that Create fills, and a handler's effect on linkState decides what the next Segment does.
 * Leaving the zone and coming back also go through linkState, so the requests that need the zone
 * call ReturnFirst before writing their own record.
 */
#include "client/PlayerClient.h"

#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "net/Link.h"
#include "server/Player.h"
#include "server/PlayerManager.h"
#include "world/Unit.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr CPlayerSpecific::SParseRules kClientParse{
    false,
    false,
    "Pkt read error prevID=%x curID=%x\n",
    "Wrong packet ID prevID=%x curID=%x\n",
    "Packet has no handler prevID=%x curID=%x\n",
    "Error during parsing update prevID=%x curID=%x\n",
};

// Handlers are static and receive the base type, so they get back to the client end here. The cast
// is unchecked: the handlers may be registered on CPlayerClient objects only.
CPlayerClient& ClientEnd(CPlayerSpecific& end) {
    return static_cast<CPlayerClient&>(end);
}

// A login name field: the text cut to 63 characters, the rest zero.
void WriteNameField(CMemoryStream& out, const std::string& text) {
    // The zero fill ends the text and clears the tail. A name of 70 characters is copied as 63,
    // leaving the last byte zero; an empty name sends a field of zeros. The field has the same
    // size in the record either way.
    char field[kLoginNameSize] = {};
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), kLoginNameSize - 1));
    out.Write(field, kLoginNameSize);
}

} // namespace

// The player's client end is defined beside it: the server's player knows
// the class by name only.
CPlayerClient* CPlayer::GetClientEnd() const {
    // The class id is compared before the static cast, so a companion of another class gives null
    // instead of a wrongly typed pointer.
    return companion && companion->GetClassId() == EClassId::PlayerClient ? static_cast<CPlayerClient*>(companion)
                                                                          : nullptr;
}

CPlayerClient::CPlayerClient() {
    // A virtual call made in a constructor does not reach a further derived class; the qualified
    // name makes that plain.
    CPlayerClient::Create();
}

int CPlayerClient::Create() {
    // Resetting first lets Create run again on an end that was already in use, and the table is
    // cleared before it is filled, so no earlier entry survives.
    Destroy();
    ClearHandlers();
    SetHandler(RecordLoginAccepted, &CPlayerClient::HandleLoginAccepted);
    SetHandler(RecordLinkClosed, &CPlayerClient::HandleLinkClosed);
    SetHandler(RecordZoneData, &CPlayerClient::HandleZoneData);
    SetHandler(RecordItemsAndSpells, &CPlayerClient::HandleItemsAndSpells);
    SetHandler(RecordViewPoint, &CPlayerClient::HandleViewPoint);
    SetHandler(RecordItemsAndSpellsUpdate, &CPlayerClient::HandleItemsAndSpellsUpdate);
    SetHandler(RecordItemsReceived, &CPlayerClient::HandleItemsReceived);
    SetHandler(RecordPlayerMode, &CPlayerClient::HandlePlayerMode);
    SetHandler(RecordChangeZone, &CPlayerClient::HandleChangeZone);
    SetHandler(RecordHeroDied, &CPlayerClient::HandleHeroDied);
    SetHandler(RecordReceivedItemRemoved, &CPlayerClient::HandleReceivedItemRemoved);
    SetHandler(RecordUnitEvent, &CPlayerClient::HandleUnitEvent);
    SetHandler(RecordItemStates, &CPlayerClient::HandleItemStates);
    SetHandler(RecordZoneMusic, &CPlayerClient::HandleZoneMusic);
    SetHandler(RecordEffect, &CPlayerClient::HandleEffect);
    SetHandler(RecordCameraPlacement, &CPlayerClient::HandleCameraPlacement);
    SetHandler(RecordPlayerValue, &CPlayerClient::HandlePlayerValue);
    SetHandler(RecordInterfaceCommand, &CPlayerClient::HandleInterfaceCommand);
    SetHandler(RecordItemValue, &CPlayerClient::HandleItemValue);
    SetHandler(RecordExperienceAll, &CPlayerClient::HandleExperienceAll);
    SetHandler(RecordWeaponRemoved, &CPlayerClient::HandleWeaponRemoved);
    SetHandler(RecordReceivedItemsCleared, &CPlayerClient::HandleReceivedItemsCleared);
    SetHandler(RecordExperienceOne, &CPlayerClient::HandleExperienceOne);
    SetHandler(RecordSettlementSelection, &CPlayerClient::HandleSettlementSelection);
    SetHandler(RecordObjectEnters, &CPlayerClient::HandleObjectEnters);
    SetHandler(RecordObjectUpdate, &CPlayerClient::HandleObjectUpdate);
    SetHandler(RecordObjectLeaves, &CPlayerClient::HandleObjectLeaves);
    SetHandler(RecordUnitRefresh, &CPlayerClient::HandleUnitRefresh);
    SetHandler(RecordEffectEnters, &CPlayerClient::HandleEffectEnters);
    SetHandler(RecordEffectUpdate, &CPlayerClient::HandleEffectUpdate);
    SetHandler(RecordEffectLeaves, &CPlayerClient::HandleEffectLeaves);
    SetHandler(RecordPlayerStatus, &CPlayerClient::HandlePlayerStatus);
    SetHandler(RecordWeather, &CPlayerClient::HandleWeather);
    SetHandler(RecordClock, &CPlayerClient::HandleClock);
    SetHandler(RecordSunLight, &CPlayerClient::HandleSunLight);
    SetHandler(RecordValueRamps, &CPlayerClient::HandleValueRamps);
    SetHandler(RecordParty, &CPlayerClient::HandleParty);
    SetHandler(RecordNamedValue, &CPlayerClient::HandleNamedValue);
    SetHandler(RecordNamedValueErased, &CPlayerClient::HandleNamedValueErased);
    SetHandler(RecordPartyQuiet, &CPlayerClient::HandlePartyQuiet);
    return 1;
}

// Brings the end back to a state from which a login can start, but leaves the handler table alone.
// Reset comes here too, so an end can be reused without registering its handlers again.
void CPlayerClient::Destroy() {
    ResetLinkEnd();
    incoming.SetSize(0);
    sendParty = 0;
    // Goes through the listed units to take off their marks and empties that list itself, which is
    // why only the lootable list is cleared by hand.
    UnmarkListedUnits();
    lootableUnits.clear();
}

int CPlayerClient::Send() {
    CLink* link = GetPlayerLink();
    if (!link)
        return 1;
    if (!link->IsConnected()) {
        // Segment adds a view centre record on each call while logged in, so the stream would keep
        // growing on a broken link if it were not emptied.
        outgoing.SetSize(0);
        return 0;
    }
    return SqueezeAndSend(*link, "client to server, size = ", " squeezed size = ") ? 1 : 0;
}

// The record has a fixed layout: id, protocol version, two name fields of equal size, then the
// party key, which is 0 without a player. A change to the order or sizes has to be made at the
// reading end as well.
void CPlayerClient::WriteLogin() {
    const CPlayer* player = GetOwningPlayer();
    const CGameSettings& settings = GetGameSettings();
    outgoing.WriteUInt8(RequestLogin);
    outgoing.WriteInt32(kProtocolVersion);
    WriteNameField(outgoing, settings.LoginUserName);
    WriteNameField(outgoing, settings.LoginPassword);
    outgoing.WriteInt32(player ? player->partyKey : 0);
}

// One step per call. The login-sent state falls to the default branch: nothing is sent while the
// answer is awaited, and requests made meanwhile stay in outgoing until a later Send.
int CPlayerClient::Segment() {
    switch (linkState) {
    case kStateLoggedOut: {
        CLink* link = GetPlayerLink();
        // Checked before anything is written, so waiting for a connection does not stack up
        // logins; the state stays logged out and the next call tries again.
        if (!link || !link->IsConnected())
            return 1;
        // The upload is written ahead of the login and leaves in the same Send. The flag is not
        // cleared here; it holds until SetSendParty or Destroy changes it.
        if (sendParty) {
            if (CPlayer* player = GetOwningPlayer()) {
                outgoing.WriteUInt8(RequestHeroUpload);
                player->party.Write(outgoing, true);
            }
        }
        WriteLogin();
        // Moved on before sending, so the login is written once whatever Send returns.
        linkState = kStateLoginSent;
        return Send();
    }
    case kStateLoggedIn: {
        // Only x and y of the camera's focus go up; the height is left out.
        const CVector3 focus = GetCamera().focus;
        outgoing.WriteUInt8(RequestViewCentre);
        outgoing.WriteFloat(focus.x);
        outgoing.WriteFloat(focus.y);
        return Send();
    }
    case kStateOutOfZone:
        // Out of the zone (in the camp) nothing new is asked, but the leave
        // request itself still has to go.
        return outgoing.GetLength() > 0 ? Send() : 1;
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
    // The parse result is kept while the hero key is reported, because records handled before a
    // parse error may already have changed the party or the world.
    const int result = ParseRecords(incoming, kClientParse) == EParseEnd::Finished ? 1 : 0;
    if (const auto& report = CWorldClient::GetSessionHooks().heroUnitKey)
        report(GetHeroUnitKey());
    return result;
}

// A party with one member of key 12 gives 12 once unit 12 is in the world and belongs to this
// player. With no members, with two, or with unit 12 held by another player, the result is -1.
int32_t CPlayerClient::GetHeroUnitKey() {
    CPlayer* player = GetOwningPlayer();
    auto* world = player != nullptr ? dynamic_cast<CWorldClient*>(player->GetWorld()) : nullptr;
    if (world == nullptr || player->party.members.size() != 1)
        return -1;
    const int32_t key = player->party.members.front().unitKey;
    const CUnit* unit = ToUnit(world->GetUnitById(key));
    // The party can name a unit that the world does not hold, that is not this player's, or that
    // is flagged as removed, so all three are checked before the key is given out.
    if (unit == nullptr || unit->GetPlayer() != player || (unit->flags & ObjectFlagRemoved) != 0)
        return -1;
    return key;
}

bool CPlayerClient::HandleLoginAccepted(CPlayerSpecific& end, CMemoryStream& in) {
    CPlayerClient& self = ClientEnd(end);
    // The key is read and checked before any state changes, so a record cut short leaves the end
    // still waiting for its login.
    const int32_t serverKey = in.ReadInt32();
    if (!in.good)
        return false;
    self.linkState = kStateLoggedIn;
    CPlayer* player = self.GetOwningPlayer();
    // The player is rekeyed through its manager to the key the server sent. An owner of another
    // class, or no player at all, skips this and the login still counts.
    if (auto* manager = player ? dynamic_cast<CPlayerManager*>(player->GetOwner()) : nullptr)
        manager->ChangePlayerKey(player, serverKey);
    return true;
}

bool CPlayerClient::HandleLinkClosed(CPlayerSpecific& end, CMemoryStream& /*in*/) {
    if (CPlayer* player = ClientEnd(end).GetOwningPlayer())
        player->Disconnect();
    return true;
}

void CPlayerClient::AppendIncoming(const CMemoryStream& stream) {
    const int32_t position = incoming.GetPosition();
    // Writing happens at the current position, hence the move to the end and back. With length 100
    // and position 40, 20 added bytes give length 120 and position 40 again, so the added records
    // come after those still unread.
    incoming.Seek(incoming.GetLength());
    incoming.Write(stream.GetBuffer(), stream.GetLength());
    incoming.Seek(position);
}

void CPlayerClient::StartRecording(std::string_view path) {
    // The request is queued even without a link and goes out with the next Send, while the
    // recording itself starts at once.
    outgoing.WriteUInt8(RequestRecordingStarted);
    if (CLink* link = GetPlayerLink())
        link->StartRecording(path);
}

void CPlayerClient::StopRecording() {
    if (CLink* link = GetPlayerLink())
        link->StopRecording();
}

namespace {

int32_t KeyOf(const CBaseObject* object) {
    return object ? object->GetKey() : -1;
}

void WritePoint(CMemoryStream& out, const CVector3& point) {
    out.WriteFloat(point.x);
    out.WriteFloat(point.y);
    out.WriteFloat(point.z);
}

// Null when there is no player or its world is not a client world, so callers test the result
// before using it.
CWorldClient* WorldOfPlayer(const CPlayer* player) {
    return player ? dynamic_cast<CWorldClient*>(player->GetWorld()) : nullptr;
}

// The spell field's top bit marks a quick-item slot.
constexpr uint32_t kQuickItemBit = 0x80000000u;

// Slot 2 becomes 0x80000002, a negative number once signed, so a slot and a spell can share one
// field. The bit is set on the unsigned value to keep the sign out of the operation.
int32_t QuickItemField(int32_t slot) {
    return static_cast<int32_t>(static_cast<uint32_t>(slot) | kQuickItemBit);
}

// A scroll is used up by one as soon as it is ordered.
void UseScroll(CUnit* unit, int32_t slot) {
    // The count stops at 0, and the item stays in its slot even then. Quick items of other
    // subtypes are left as they are.
    CItem* item = unit ? unit->GetQuickItem(slot) : nullptr;
    if (item && item->GetSubtype() == SQuickItemPrototype::kScrollSubtype && item->count > 0)
        --item->count;
}

} // namespace

// The count comes first, then one key per unit. A null unit still takes its place as -1, so the
// count matches what follows; an empty list is a single 0.
void CPlayerClient::WriteUnitList(std::span<CUnit* const> units) {
    outgoing.WriteInt32(static_cast<int32_t>(units.size()));
    for (const CUnit* unit : units)
        outgoing.WriteInt32(KeyOf(unit));
}

// Both move requests share this layout and differ in the id alone. The mode goes before the point,
// unlike the order of the parameters.
void CPlayerClient::WriteMoveOrder(uint8_t id, std::span<CUnit* const> units, const CVector3& target, int32_t mode) {
    outgoing.WriteUInt8(id);
    WriteUnitList(units);
    outgoing.WriteInt32(mode);
    WritePoint(outgoing, target);
}

void CPlayerClient::SendMoveOrder(std::span<CUnit* const> units, const CVector3& target, int32_t mode) {
    WriteMoveOrder(RequestMove, units, target, mode);
}

void CPlayerClient::SendMoveOrder2(std::span<CUnit* const> units, const CVector3& target, int32_t mode) {
    WriteMoveOrder(RequestMoveSecond, units, target, mode);
}

// The target key is written last although it is passed before the flag and the parameter.
void CPlayerClient::SendTargetOrder(std::span<CUnit* const> units, int32_t targetKey, int32_t flag, int32_t parameter) {
    outgoing.WriteUInt8(RequestAttack);
    WriteUnitList(units);
    outgoing.WriteInt32(flag);
    outgoing.WriteInt32(parameter);
    outgoing.WriteInt32(targetKey);
}

// The spell field may also hold a quick-item slot, as SendQuickItemAtPoint reuses this record.
void CPlayerClient::SendCastAtPoint(int32_t spell, CUnit* unit, const CVector3& point, uint8_t flag) {
    outgoing.WriteUInt8(RequestCastAtPoint);
    outgoing.WriteInt32(spell);
    outgoing.WriteInt32(KeyOf(unit));
    WritePoint(outgoing, point);
    outgoing.WriteUInt8(flag);
}

void CPlayerClient::SendCastAtObject(int32_t spell, CUnit* unit, int32_t targetKey, uint8_t flag) {
    outgoing.WriteUInt8(RequestCastAtObject);
    outgoing.WriteInt32(spell);
    outgoing.WriteInt32(KeyOf(unit));
    outgoing.WriteInt32(targetKey);
    outgoing.WriteUInt8(flag);
}

void CPlayerClient::SendQuickItemAtPoint(int32_t slot, CUnit* unit, const CVector3& point, uint8_t flag) {
    SendCastAtPoint(QuickItemField(slot), unit, point, flag);
    UseScroll(unit, slot);
}

void CPlayerClient::SendQuickItemAtObject(int32_t slot, CUnit* unit, int32_t targetKey, uint8_t flag) {
    SendCastAtObject(QuickItemField(slot), unit, targetKey, flag);
    UseScroll(unit, slot);
}

void CPlayerClient::SendWeaponChoice(CUnit* unit, uint8_t choice) {
    outgoing.WriteUInt8(RequestWeaponChoice);
    outgoing.WriteInt32(KeyOf(unit));
    outgoing.WriteUInt8(choice);
    // The choice is kept in the client world under the unit's key, not in the unit. A null unit is
    // still sent, as -1, but nothing is stored for it.
    if (CWorldClient* world = WorldOfPlayer(GetOwningPlayer()); world && unit)
        world->GetUnitChoices(unit->GetKey()).weapon = choice;
}

void CPlayerClient::SendBehaviour(CUnit* unit, uint8_t behaviour) {
    outgoing.WriteUInt8(RequestBehaviour);
    outgoing.WriteInt32(KeyOf(unit));
    outgoing.WriteUInt8(behaviour);
    // The dial shows the new mode at once; the server's postures overwrite it
    // (a refused posture, running that ends) with its next update.
    if (unit)
        unit->desiredPosture = behaviour;
}

void CPlayerClient::SendObjectAction(CUnit* unit, int32_t targetKey, int32_t action, int32_t parameter, int32_t flag) {
    // A single unit is sent as a list of one, so this record has the same layout as the group form
    // below.
    CUnit* const units[] = {unit};
    outgoing.WriteUInt8(RequestObjectAction);
    WriteUnitList(units);
    outgoing.WriteInt32(flag);
    outgoing.WriteInt32(action);
    outgoing.WriteInt32(parameter);
    outgoing.WriteInt32(targetKey);
}

void CPlayerClient::SendObjectAction(std::span<CUnit* const> units, int32_t targetKey, int32_t flag) {
    outgoing.WriteUInt8(RequestObjectAction);
    WriteUnitList(units);
    outgoing.WriteInt32(flag);
    outgoing.WriteInt32(kGroupAction);
    // The group form has no parameter of its own and fills that place with -1, keeping the field
    // order of the single form.
    outgoing.WriteInt32(-1);
    outgoing.WriteInt32(targetKey);
}

void CPlayerClient::SendFollow(CUnit* unit, CUnit* leader) {
    outgoing.WriteUInt8(RequestFollow);
    outgoing.WriteInt32(KeyOf(unit));
    outgoing.WriteInt32(KeyOf(leader));
}

void CPlayerClient::SendUnitSetting(CUnit* unit, uint8_t setting) {
    if (unit)
        unit->SetPlayerSetting(setting);
    outgoing.WriteUInt8(RequestUnitSetting);
    outgoing.WriteInt32(KeyOf(unit));
    outgoing.WriteUInt8(setting);
}

void CPlayerClient::SendPause(bool pause) {
    outgoing.WriteUInt8(RequestPause);
    outgoing.WriteUInt8(pause ? 1 : 0);
}

void CPlayerClient::SendPartyUpload() {
    const CPlayer* player = GetOwningPlayer();
    if (!player)
        return;
    // The party is built in a stream of its own because this record carries it as one blob. The
    // hero upload in Segment writes the party straight into outgoing and with the other flag
    // value, so the two records are not interchangeable.
    CMemoryStream party;
    player->party.Write(party, false);
    party.Seek(0);
    outgoing.WriteUInt8(RequestPartyUpload);
    outgoing.WriteBlob(party);
}

// Does nothing in other link states, so callers need not check. Once it has run the state is
// logged in, and a second call adds no second return request.
void CPlayerClient::ReturnFirst() {
    if (linkState != kStateOutOfZone)
        return;
    // Comes before the upload, which writes the party as it stands at that moment.
    if (CWorldClient* world = WorldOfPlayer(GetOwningPlayer()))
        world->GameSaveNetworkParty();
    SendPartyUpload();
    outgoing.WriteUInt8(RequestReturnToZone);
    // From here Segment reports the view centre again.
    linkState = kStateLoggedIn;
}

void CPlayerClient::SendUseZoneExit(int32_t exitNumber) {
    ReturnFirst();
    outgoing.WriteUInt8(RequestUseZoneExit);
    outgoing.WriteInt32(exitNumber);
}

void CPlayerClient::SendGoToZone(std::string_view zoneName, int32_t entrance) {
    ReturnFirst();
    outgoing.WriteUInt8(RequestGoToZone);
    // A string view need not end in a zero, so the name is copied to get one. It is sent up to its
    // first zero byte with the terminator included: a name of 5 characters takes 6 bytes.
    const std::string name(zoneName);
    outgoing.Write(name.c_str(), static_cast<int32_t>(std::strlen(name.c_str())) + 1);
    outgoing.WriteInt32(entrance);
}

void CPlayerClient::SendLeaveZone(int32_t playerMode) {
    outgoing.WriteUInt8(RequestLeaveZone);
    outgoing.WriteInt32(playerMode);
    // The state changes while the request is still queued; Segment's out-of-zone branch is what
    // sends it. A later zone request then finds this state and uploads the party first.
    linkState = kStateOutOfZone;
}

void CPlayerClient::SendReturnToZone() {
    ReturnFirst();
}

void CPlayerClient::SendZoneLoaded() {
    outgoing.WriteUInt8(RequestZoneLoaded);
}
