// What the server's records ask of the client world beyond its object
// table, the zone, the quest variables and the instances: the value ramps
// and hit-point numbers, the unit companions' refreshes and highlight, and
// the calls into the interface, music, weather and game session. Each call
// also notes one line in the call log, which keeps only the latest lines.

#include "client/WorldClient.h"

#include "app/LogChannel.h"
#include "audio/MusicSystem.h"
#include "client/UnitClientSpecific.h"
#include "ai/MoveOrder.h"
#include "environment/ParticleManager.h"
#include "environment/Terrain.h"
#include "net/MemoryStream.h"
#include "server/PartyMember.h"
#include "server/Player.h"
#include "world/MapObjectManager.h"
#include "world/Object3DSpecific.h"
#include "world/Unit.h"
#include "world/UnitSpecific.h"

#include <bit>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

bool CWorldClient::ApplyValueRamps(CMemoryStream& stream) {
    // Read aside: a level that is no finite number would reach the terrain's
    // conversions to whole heights, so such a set is refused whole.
    CValueRamps read;
    if (!read.Read(stream))
        return false;
    for (const CValueRamps::SEntry& entry : read.GetEntries())
        if (!std::isfinite(entry.value) || !std::isfinite(entry.step)) {
            Log(ELogChannel::Net) << "Record \"value ramps\" refused: the value of key " << entry.key
                                  << " is not a finite number" << std::endl;
            return false;
        }
    GetValueRamps() = std::move(read);
    if (terrain)
        for (const CValueRamps::SEntry& entry : GetValueRamps().GetEntries())
            terrain->SetRampValue(entry.key, entry.value);
    return true;
}

void CWorldClient::AddFlyingHitPoints(int32_t unitKey, int32_t amount, uint32_t numberFlags) {
    if (flyingHitPoints && GetUnitById(unitKey) != nullptr)
        flyingHitPoints->Add(unitKey, amount, numberFlags);
}

const std::vector<CFlyingHitPoints::FlyingNumber>& CWorldClient::GetFlyingHitPoints() const {
    static const std::vector<CFlyingHitPoints::FlyingNumber> kNone;
    return flyingHitPoints ? flyingHitPoints->GetEntries() : kNone;
}

void CWorldClient::RecordCall(std::string line) {
    // A whole session makes calls without end; only the latest are of use.
    if (deferredCalls.size() >= kMaxDeferredCalls)
        deferredCalls.erase(deferredCalls.begin());
    deferredCalls.push_back(std::move(line));
}

namespace {

// A route preview's dots are drawn at half their kind's size.
constexpr float kTrailScale = 0.5f;

template <typename... Args> std::string CallLine(const char* name, const Args&... args) {
    std::ostringstream line;
    line << name;
    ((line << ' ' << args), ...);
    return line.str();
}

} // namespace

void CWorldClient::LoadMouthTextures() {
    RecordCall(CallLine("LoadMouthTextures"));
    for (CMapObject* object : objects) {
        CUnit* unit = ToUnit(object);
        if (auto* half = unit ? dynamic_cast<CUnitClientSpecific*>(unit->GetUnitSpecific()) : nullptr)
            half->LoadMouthTexture();
    }
}

void CWorldClient::AdoptPartyUnits() {
    if (!ownPlayer)
        return;
    std::vector<int32_t> keys;
    for (const CPartyMember& member : ownPlayer->party.members)
        keys.push_back(member.unitKey);
    for (int32_t memberKey : keys)
        AdoptPartyUnit(ToUnit(GetUnitById(memberKey)));
}

void CWorldClient::AdoptPartyUnit(CUnit* unit) {
    if (!ownPlayer || !unit || unit->GetPlayer() != nullptr || (unit->flags & ObjectFlagRemoved) != 0)
        return;
    if (ownPlayer->party.FindMember(unit->GetKey()) != nullptr)
        unit->SetPlayer(ownPlayer);
}

void CWorldClient::InterfaceReportPickedUpItems(std::span<CItem* const> items, int32_t moneyGained, int32_t flag) {
    RecordCall(CallLine("ReportPickedUpItems", items.size(), moneyGained, flag));
    if (interfaceRoot)
        interfaceRoot->PickedUpItems(items, moneyGained, flag);
}

void CWorldClient::InterfaceActivateScreen(int32_t screen) {
    RecordCall(CallLine("ActivateScreen", screen));
    if (interfaceRoot)
        interfaceRoot->ActivateScreen(screen);
}

void CWorldClient::InterfaceExecuteCommand(std::string_view command) {
    RecordCall(CallLine("ExecuteCommand", command));
    if (interfaceRoot)
        interfaceRoot->ExecuteCommand(std::string(command));
}

void CWorldClient::InterfaceReportQuestEvent(std::string_view name, float state) {
    RecordCall(CallLine("ReportQuestEvent", name));
    if (interfaceRoot)
        interfaceRoot->QuestEvent(std::string(name), state);
}

void CWorldClient::TopScreenHeroDied() {
    RecordCall(CallLine("HeroDied"));
    if (interfaceRoot)
        interfaceRoot->HeroDied();
}

void CWorldClient::TopScreenUnitEvent(int32_t unitKey, int32_t code) {
    RecordCall(CallLine("UnitEvent", unitKey, code));
    if (interfaceRoot)
        interfaceRoot->UnitEvent(unitKey, code);
}

void CWorldClient::TopScreenUnitChanged(int32_t unitKey, bool joined) {
    RecordCall(CallLine(joined ? "UnitJoined" : "UnitLeft", unitKey));
    if (interfaceRoot)
        if (CUnit* unit = ToUnit(GetUnitById(unitKey)))
            interfaceRoot->PartyUnitChanged(unit, joined);
}

void CWorldClient::HighlightUnit(int32_t unitKey, bool on) {
    RecordCall(CallLine(on ? "Highlight" : "Unhighlight", unitKey));
    CUnit* unit = ToUnit(GetUnitById(unitKey));
    if (CObject3DSpecific* companion = unit ? unit->GetSpecific3D() : nullptr)
        companion->SetHighlighted(on);
}

void CWorldClient::PlayZoneTrack(std::string_view name) {
    RecordCall(CallLine("PlayZoneTrack", name));
    if (musicSystem)
        musicSystem->PlayZoneTrack(std::string(name));
}

void CWorldClient::SetWeatherMode(int32_t weatherKind, float intensity) {
    RecordCall(CallLine("SetWeatherMode", weatherKind, intensity));
    weather.SetMode(weatherKind, intensity);
}

CParticle* CWorldClient::ShowTrailEffect(int32_t effectKind, const CMoveOrder& route, float mode,
                                         int32_t trailParameter) {
    RecordCall(CallLine("TrailEffect", effectKind, trailParameter));
    CMapObjectManager* manager = GetMapObjectManager();
    if (!particleManager || !manager)
        return nullptr;
    // The dots are laid along where a walker of the order would be, all in
    // their first update: a walker of no key that nobody else sees carries
    // the order for that one update and goes again.
    std::unique_ptr<CBaseObject> made(manager->CreateInstant(CMapObjectManager::kHumanoidKind));
    CUnit* walker = ToUnit(made.get());
    if (!walker)
        return nullptr;
    walker->SetOwner(manager);
    walker->Create();
    walker->moveOrder = route;
    CParticle* trail = particleManager->CreateParticle(effectKind);
    if (trail) {
        trail->Scale(kTrailScale);
        trail->paramD = mode;
        trail->paramE = static_cast<float>(trailParameter);
        walker->AddParticle(trail);
        trail->Segment();
        walker->RemoveParticle(trail);
    }
    walker->Destroy();
    walker->SetOwner(nullptr);
    return trail;
}

void CWorldClient::ShowUnitEffect(int32_t unitKey, int32_t effectKind, int32_t first, int32_t second,
                                  CParticle* trail) {
    RecordCall(CallLine("UnitEffect", unitKey, effectKind, first, second));
    if (!particleManager)
        return;
    const float x = std::bit_cast<float>(first);
    const float y = std::bit_cast<float>(second);
    // The record's reader refuses points that are not finite; a caller that
    // did not check gets no mark.
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    CParticle* mark = particleManager->CreateParticle(effectKind);
    if (!mark)
        return;
    mark->localPosition = {x, y, GetSurfaceHeight(x, y)};
    mark->SetCarrier(nullptr);
    CUnit* unit = ToUnit(GetUnitById(unitKey));
    if (auto* companion = dynamic_cast<CUnitClientSpecific*>(unit ? unit->GetUnitSpecific() : nullptr))
        companion->SetParticleEffects(trail, mark);
}

void CWorldClient::RefreshUnit(int32_t unitKey) {
    RecordCall(CallLine("RefreshUnit", unitKey));
    CUnit* unit = ToUnit(GetUnitById(unitKey));
    // The companion's refresh composes its skin and armour textures anew.
    if (CUnitSpecific* half = unit ? unit->GetUnitSpecific() : nullptr)
        half->RefreshEquipment();
}

void CWorldClient::RefreshUnitWeapons(int32_t unitKey) {
    RecordCall(CallLine("RefreshUnitWeapons", unitKey));
    CUnit* unit = ToUnit(GetUnitById(unitKey));
    // Choosing the slot in hand again loads its weapon's figures (those of a
    // weapon no longer carried go) and composes the equipment texture.
    if (CUnitSpecific* half = unit ? unit->GetUnitSpecific() : nullptr)
        half->SelectWeapon(unit->weaponSlot);
}

void CWorldClient::GreetUnit(int32_t unitKey) {
    RecordCall(CallLine("GreetUnit", unitKey));
}

namespace {

CWorldClient::SSessionHooks& SessionHooks() {
    static CWorldClient::SSessionHooks hooks;
    return hooks;
}

} // namespace

void CWorldClient::SetSessionHooks(SSessionHooks hooks) {
    SessionHooks() = std::move(hooks);
}

const CWorldClient::SSessionHooks& CWorldClient::GetSessionHooks() {
    return SessionHooks();
}

void CWorldClient::RequestSessionDisconnect() {
    if (SessionHooks().disconnect)
        SessionHooks().disconnect();
}

void CWorldClient::GameRequestZone(std::string_view zoneName, int32_t entrance) {
    RecordCall(CallLine("RequestZone", zoneName, entrance));
    if (SessionHooks().requestZone)
        SessionHooks().requestZone(std::string(zoneName), entrance);
}

void CWorldClient::GameSaveNetworkParty() {
    RecordCall(CallLine("SaveNetworkParty"));
    if (SessionHooks().saveNetworkParty)
        SessionHooks().saveNetworkParty();
}

void CWorldClient::GameUpdateMultiplayerBriefings() {
    RecordCall(CallLine("UpdateMultiplayerBriefings"));
    if (SessionHooks().updateMultiplayerBriefings)
        SessionHooks().updateMultiplayerBriefings();
}
