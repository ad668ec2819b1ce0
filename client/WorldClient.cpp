#include "client/WorldClient.h"

#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "client/Camera.h"
#include "items/EffectManager.h"
#include "items/ItemManager.h"
#include "items/SpellManager.h"
#include "net/LocalLink.h"
#include "net/MemoryStream.h"
#include "net/PlayerClient.h"
#include "render/LightManager.h"
#include "render/MaterialManager.h"
#include "render/TextureManager.h"
#include "render/CameraProjection.h"
#include "server/Game.h"
#include "server/Player.h"
#include "server/PlayerManager.h"
#include "world/ClientSpecificManager.h"
#include "world/MapObject.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <utility>

CWorldClient::CWorldClient() = default;

CWorldClient::~CWorldClient() {
    CWorldClient::Destroy();
    // The camera is a global of its own that may already be gone at exit:
    // forget it without touching it.
    camera = nullptr;
}

int CWorldClient::Create() {
    CWorld::Create();
    auto companions = std::make_unique<CClientSpecificManager>();
    companions->Create(this);
    SetSpecificManager(std::move(companions));
    textureManager = std::make_unique<CTextureManager>(GetGameSettings().WorkPath, GetGameSettings().ResourcesPath);
    textureManager->Create();
    SetTextureManager(textureManager.get());
    materialManager = std::make_unique<CMaterialManager>(GetGameSettings().ResourcesPath);
    materialManager->Create();
    lightManager = std::make_unique<CLightManager>();
    lightManager->Create();
    SetRendererLightManager(lightManager.get());
    SetProjectionSource([](float& nearPlane, float& farPlane, float& fieldOfView) {
        ::GetCamera().GetProjection(nearPlane, farPlane, fieldOfView);
    });
    interpolationFraction = 0.0f;
    return 1;
}

void CWorldClient::InitGraphics(CDXDirect3DDevice* device) {
    if (textureManager && device != nullptr)
        textureManager->SetDevice(device);
}

CBaseManager* CWorldClient::GetTextureManager() {
    return textureManager.get();
}

CBaseManager* CWorldClient::GetMaterialManager() {
    return materialManager.get();
}

CBaseManager* CWorldClient::GetLightManager() {
    return lightManager.get();
}

void CWorldClient::Destroy() {
    DropOwnLink();
    ReleaseObjects();
    zone = SClientZone{};
    flyingHitPoints.clear();
    deferredCalls.clear();
    broadcastValue = 0;
    alarmLevel = 0;
    serverTick = 0;
    unitChoices.clear();
    if (lightManager) {
        if (GetRendererLightManager() == lightManager.get()) {
            SetRendererLightManager(nullptr);
            SetProjectionSource(nullptr);
        }
        lightManager->Destroy();
        lightManager.reset();
    }
    if (materialManager) {
        materialManager->Destroy();
        materialManager.reset();
    }
    if (textureManager) {
        if (::GetTextureManager() == textureManager.get())
            SetTextureManager(nullptr);
        textureManager->Destroy();
        textureManager.reset();
    }
    CWorld::Destroy();
}

int CWorldClient::Segment() {
    ++tickCounter;
    if (textureManager)
        textureManager->TrimReleased();
    CPlayerClient* end = ownPlayer ? ownPlayer->GetClientEnd() : nullptr;
    if (!end || !ownPlayer->GetLink())
        return 1;
    end->Segment();
    // Every packet that waits is handled: nothing is drawn yet that would
    // want them paced over the frames.
    for (int32_t waiting = ownPlayer->GetLink()->CountPackets(); waiting > 0 && ownPlayer->GetLink(); --waiting)
        if (end->Receive() == 0) {
            Log(ELogChannel::Net) << "Dropping the link to the server" << std::endl;
            ownPlayer->Disconnect();
            break;
        }
    // The copies of the server's effects move on between their records;
    // what a step answers ends nothing here: only record 82 removes one.
    if (!paused && GetEffectManager()) {
        CManagerIterator walk;
        for (CBaseObject* effect = walk.First(GetEffectManager()); effect; effect = walk.Next())
            effect->Segment();
    }
    return 1;
}

void CWorldClient::MoveObject(CMapObject* object, const CVector3& position) {
    if (object)
        object->localPosition = position;
}

bool CWorldClient::HasServerData() const {
    const CLink* link = ownPlayer ? ownPlayer->GetLink() : nullptr;
    return link && link->IsConnected() && link->HasPacket();
}

int32_t CWorldClient::GetPendingUpdates() const {
    const CLink* link = ownPlayer ? ownPlayer->GetLink() : nullptr;
    return link && link->IsConnected() ? link->CountPackets() : 0;
}

bool CWorldClient::IsDisconnected() const {
    if (!ownPlayer || !ownPlayer->GetClientEnd())
        return false;
    const CLink* link = ownPlayer->GetLink();
    return !link || !link->IsConnected();
}

bool CWorldClient::IsLoggedIn() const {
    const CPlayerClient* end = ownPlayer ? ownPlayer->GetClientEnd() : nullptr;
    return end && end->GetLinkState() == CPlayerClient::kStateLoggedIn;
}

std::string CWorldClient::GetTexturePath() const {
    return WorkPath + "textures\\";
}

void CWorldClient::ConnectLocal(CLocalLinkListener* serverListener) {
    ReleaseNetLinkListener();
    DropOwnLink();
    if (serverListener == nullptr)
        return;
    ownLink = CLocalLink::CreateLocalPair(*serverListener);
    if (!ownPlayer && GetPlayerManager())
        ownPlayer = GetPlayerManager()->AddPlayer();
    if (ownPlayer)
        ownPlayer->SetLink(ownLink.Get());
}

void CWorldClient::DropOwnLink() {
    if (ownPlayer) {
        ownPlayer->Disconnect();
        if (GetPlayerManager())
            GetPlayerManager()->ReleasePlayer(ownPlayer);
        ownPlayer = nullptr;
    }
    if (ownLink)
        ownLink->Disconnect();
    ownLink = nullptr;
}

void CWorldClient::SetCamera(CCamera* newCamera) {
    if (newCamera == camera)
        return;
    if (newCamera)
        ++newCamera->refCount;
    CCamera* old = camera;
    camera = newCamera;
    if (old)
        old->Release();
}

CWorldClient& GetWorldClient() {
    static CWorldClient world;
    return world;
}

CPlayerClient* CWorldClient::GetPlayerClient() const {
    return ownPlayer ? ownPlayer->GetClientEnd() : nullptr;
}

void CWorldClient::RequestPause(bool pause) {
    if (CPlayerClient* end = GetPlayerClient())
        end->SendPause(pause);
}

bool CWorldClient::LoadMap(CMemoryStream& zoneData) {
    SClientZone loaded;
    auto fail = [](const std::string& problem) {
        Log(ELogChannel::Net) << "Zone data refused: " << problem << std::endl;
        return false;
    };
    loaded.serverTick = zoneData.ReadInt32();
    loaded.mapName = CStream::ReadString(zoneData);
    loaded.objectName = CStream::ReadString(zoneData);
    const int32_t exitCount = zoneData.ReadInt32();
    if (!zoneData.good)
        return fail("cut short before the zone exits");
    // Each exit takes at least its fixed fields and the target's terminator:
    // a count the bytes left cannot hold is refused before anything is made.
    const int64_t exitBytes = CZoneExit::MinStreamSize(zoneData.dataVersion);
    const int64_t bytesLeft = static_cast<int64_t>(zoneData.GetLength()) - zoneData.GetPosition();
    if (exitCount < 0 || static_cast<int64_t>(exitCount) * exitBytes > bytesLeft)
        return fail("zone exit count " + std::to_string(exitCount) + " with " + std::to_string(bytesLeft) +
                    " bytes left");
    loaded.exits.resize(static_cast<size_t>(exitCount));
    for (CZoneExit& exit : loaded.exits)
        exit.Read(zoneData);
    if (!zoneData.good)
        return fail("zone exits cut short");
    loaded.skyKind = zoneData.ReadInt32();
    if (!zoneData.good)
        return fail("cut short before the sky kind");
    std::string error;
    if (!CUnitSnapshot::Read(zoneData, loaded.units, loaded.looks, &error))
        return fail("unit looks: " + error);

    ReleaseObjects();
    // A new zone starts without the last zone's released textures and composed files.
    if (textureManager) {
        textureManager->DeleteReleased();
        textureManager->DeleteCachedTextures();
    }
    zone = std::move(loaded);
    if (CPlayerClient* end = GetPlayerClient())
        end->SendZoneLoaded();
    return true;
}

bool CWorldClient::ReadInstanceList(CMemoryStream& stream, CBaseManager& manager, const char* what) {
    auto fail = [&](const std::string& problem) {
        Log(ELogChannel::Net) << what << " instances refused: " << problem << std::endl;
        return false;
    };
    for (;;) {
        const uint8_t marker = stream.ReadUInt8();
        if (!stream.good)
            return fail("the list has no end");
        if (marker == 0)
            return true;
        if (marker != 1)
            return fail("entry marker " + std::to_string(marker));
        const int32_t instanceKey = stream.ReadInt32();
        const int32_t kindCode = stream.ReadInt32();
        const int32_t saved = stream.ReadInt32();
        if (!stream.good)
            return fail("an entry cut short");
        if (instanceKey < 0)
            return fail("key " + std::to_string(instanceKey));
        CBaseObject* instance = manager.FindInstant(instanceKey);
        if (instance && instance->kind != kindCode)
            return fail("key " + std::to_string(instanceKey) + " holds another kind");
        const bool made = instance == nullptr;
        if (made)
            instance = manager.RegisterInstant(kindCode, instanceKey);
        if (!instance)
            return fail("kind " + std::to_string(kindCode) + " cannot be made");
        instance->savedValue = saved;
        if (!instance->Read(stream) || !stream.good) {
            if (made && instance->refCount == 0)
                manager.ReleaseInstance(instance);
            return fail("the state of key " + std::to_string(instanceKey));
        }
    }
}

bool CWorldClient::ReadItemsAndSpells(CMemoryStream& stream) {
    CItemManager* items = GetItemManager();
    CSpellManager* spells = GetSpellManager();
    if (!items || !spells)
        return false;
    // The spells first, so that the items carrying them find them.
    return ReadInstanceList(stream, *spells, "Spell") && ReadInstanceList(stream, *items, "Item");
}

bool CWorldClient::LoadItemsAndSpells(CMemoryStream& stream) {
    if (CItemManager* items = GetItemManager())
        items->ReleaseAll();
    if (CSpellManager* spells = GetSpellManager())
        spells->ReleaseAll();
    return ReadItemsAndSpells(stream);
}

bool CWorldClient::UpdateItemsAndSpells(CMemoryStream& stream) {
    return ReadItemsAndSpells(stream);
}

void CWorldClient::AddObject(CMapObject* object) {
    if (!object || objects.count(object->GetKey()) != 0)
        return;
    ++object->refCount;
    objects.emplace(object->GetKey(), object);
}

void CWorldClient::RemoveObject(int32_t objectKey) {
    const auto found = objects.find(objectKey);
    if (found == objects.end())
        return;
    CMapObject* object = found->second;
    objects.erase(found);
    std::erase(selection, objectKey);
    looks.erase(objectKey);
    object->Release();
}

CMapObject* CWorldClient::FindObject(int32_t objectKey) const {
    const auto found = objects.find(objectKey);
    return found == objects.end() ? nullptr : found->second;
}

const SObjectLook* CWorldClient::FindObjectLook(int32_t objectKey) const {
    const auto found = looks.find(objectKey);
    return found == looks.end() ? nullptr : &found->second;
}

void CWorldClient::ReleaseObjects() {
    std::map<int32_t, CMapObject*> held;
    held.swap(objects);
    selection.clear();
    looks.clear();
    for (auto& [objectKey, object] : held)
        object->Release();
}

void CWorldClient::SelectObject(CMapObject* object) {
    if (!object)
        return;
    object->flags |= kFlagSelected;
    if (!IsSelected(object->GetKey()))
        selection.push_back(object->GetKey());
}

void CWorldClient::DeselectObject(CMapObject* object) {
    if (object) {
        object->flags &= ~kFlagSelected;
        std::erase(selection, object->GetKey());
        return;
    }
    for (int32_t selectedKey : selection)
        if (CBaseObject* selected = GetObjectByKey(selectedKey))
            selected->flags &= ~kFlagSelected;
    selection.clear();
}

bool CWorldClient::IsSelected(int32_t objectKey) const {
    return std::find(selection.begin(), selection.end(), objectKey) != selection.end();
}

void CWorldClient::CenterCamera(const CVector3& point) {
    CCamera& view = ::GetCamera();
    view.MoveTo({point.x, point.y, view.focus.z});
    view.PlaceAroundFocus();
    view.KeepAboveGround();
}

bool CWorldClient::ApplyValueRamps(CMemoryStream& stream) {
    // No terrain takes the water levels yet: the ramps are kept for it.
    return GetValueRamps().Read(stream);
}

void CWorldClient::AddFlyingHitPoints(int32_t unitKey, int32_t amount, int32_t numberKind) {
    flyingHitPoints.push_back({unitKey, amount, numberKind});
}

void CWorldClient::RecordCall(std::string line) {
    deferredCalls.push_back(std::move(line));
}

namespace {

template <typename... Args> std::string CallLine(const char* name, const Args&... args) {
    std::ostringstream line;
    line << name;
    ((line << ' ' << args), ...);
    return line.str();
}

} // namespace

void CWorldClient::ApplyLighting() {
    RecordCall(CallLine("ApplyLighting"));
}

void CWorldClient::ApplyQuestVariables() {
    RecordCall(CallLine("ApplyQuestVariables"));
}

void CWorldClient::SetQuestVariable(std::string_view name, float value) {
    RecordCall(CallLine("SetQuestVariable", name, value));
}

void CWorldClient::RebuildBridges(CMapObject* object) {
    RecordCall(CallLine("RebuildBridges", object ? object->GetKey() : -1));
}

void CWorldClient::LoadMouthTextures() {
    RecordCall(CallLine("LoadMouthTextures"));
}

void CWorldClient::InterfaceReportPickedUpItems(int32_t itemCount, int32_t moneyGained, int32_t flag) {
    RecordCall(CallLine("ReportPickedUpItems", itemCount, moneyGained, flag));
}

void CWorldClient::InterfaceActivateScreen(int32_t screen) {
    RecordCall(CallLine("ActivateScreen", screen));
}

void CWorldClient::InterfaceExecuteCommand(std::string_view command) {
    RecordCall(CallLine("ExecuteCommand", command));
}

void CWorldClient::InterfaceReportQuestEvent(std::string_view name) {
    RecordCall(CallLine("ReportQuestEvent", name));
}

void CWorldClient::TopScreenHeroDied() {
    RecordCall(CallLine("HeroDied"));
}

void CWorldClient::TopScreenUnitEvent(int32_t unitKey, int32_t code) {
    RecordCall(CallLine("UnitEvent", unitKey, code));
}

void CWorldClient::TopScreenUnitChanged(int32_t unitKey, bool joined) {
    RecordCall(CallLine(joined ? "UnitJoined" : "UnitLeft", unitKey));
}

void CWorldClient::TopScreenHighlight(int32_t unitKey, bool on) {
    RecordCall(CallLine(on ? "Highlight" : "Unhighlight", unitKey));
}

void CWorldClient::PlayZoneTrack(std::string_view name) {
    RecordCall(CallLine("PlayZoneTrack", name));
}

void CWorldClient::SetWeatherMode(int32_t weatherKind, float intensity) {
    RecordCall(CallLine("SetWeatherMode", weatherKind, intensity));
}

void CWorldClient::ShowTrailEffect(int32_t effectKind, int32_t trailParameter) {
    RecordCall(CallLine("TrailEffect", effectKind, trailParameter));
}

void CWorldClient::ShowUnitEffect(int32_t unitKey, int32_t effectKind, int32_t first, int32_t second) {
    RecordCall(CallLine("UnitEffect", unitKey, effectKind, first, second));
}

void CWorldClient::RefreshUnit(int32_t unitKey) {
    RecordCall(CallLine("RefreshUnit", unitKey));
}

void CWorldClient::RefreshUnitWeapons(int32_t unitKey) {
    RecordCall(CallLine("RefreshUnitWeapons", unitKey));
}

void CWorldClient::GreetUnit(int32_t unitKey) {
    RecordCall(CallLine("GreetUnit", unitKey));
}

void CWorldClient::GameRequestZone(std::string_view zoneName, int32_t entrance) {
    RecordCall(CallLine("RequestZone", zoneName, entrance));
    GetGame().RequestZone(std::string(zoneName), entrance);
}

void CWorldClient::GameSaveNetworkParty() {
    RecordCall(CallLine("SaveNetworkParty"));
}

void CWorldClient::GameUpdateMultiplayerBriefings() {
    RecordCall(CallLine("UpdateMultiplayerBriefings"));
}
