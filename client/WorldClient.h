#pragma once

// CWorldClient: the presenting half of the world, one global object
// (GetWorldClient) living from start-up to exit. Minimal form: set-up and
// tear-down, the tick counter, the pause flag, the interpolation fraction,
// the camera and the link queries of the main loop; the client world's own
// tick, drawing and player link replace it. It never simulates.

#include "client/ZoneExit.h"
#include "net/Link.h"
#include "server/UnitSnapshot.h"
#include "world/World.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CCamera;
class CMapObject;
class CMemoryStream;
class CPlayer;
class CPlayerClient;
class CLocalLinkListener;
class CDXDirect3DDevice;
class CLightManager;
class CMaterialManager;
class CTextureManager;

// What the join data of a zone told the client: the zone's files, its exits,
// the sky and the looks of its units (to prepare their figures before the zone starts).
struct SClientZone {
    int32_t serverTick = 0;
    std::string mapName;
    std::string objectName;
    // The exits as the server sent them, in its order.
    std::vector<CZoneExit> exits;
    int32_t skyKind = 0;
    std::vector<SUnitSnapshotEntry> units;
    std::vector<SUnitLook> looks;
};

// A number shown over a unit for a while.
struct SFlyingHitPoints {
    int32_t unitKey = -1;
    int32_t amount = 0;
    int32_t kind = 0;
};

// What an object's enter-view record says about its looks beyond its state.
struct SObjectLook {
    std::string textureName;
    // Empty when the server sent "none".
    std::string secondTextureName;
    int32_t unitValue = 0;
};

class CWorldClient : public CWorld {
public:
    CWorldClient();
    ~CWorldClient() override;

    // The world base, then the client companion manager; answers 1.
    int Create() override;
    void Destroy() override;
    // One client tick; answers 1 (0 would stop the ticking of this pass).
    int Segment() override;
    const char* GetClassName() const override { return "CWorldClient"; }
    EClassId GetClassId() const override { return EClassId::WorldClient; }
    std::string GetTexturePath() const override;

    float GetTerrainHeight(float /*x*/, float /*y*/) override { return 0.0f; }
    float GetSurfaceHeight(float /*x*/, float /*y*/) override { return 0.0f; }
    float GetWalkHeight(float x, float y) override { return GetTerrainHeight(x, y); }
    float GetSurfaceWalkHeight(float x, float y) override { return GetSurfaceHeight(x, y); }
    // Takes a received position; there is no grid of cells yet to move the object between.
    void MoveObject(CMapObject* object, const CVector3& position) override;

    // Creates the device-dependent resources once the display exists: the
    // texture manager takes the renderer's device.
    void InitGraphics(CDXDirect3DDevice* device);

    // The renderer's managers, made by Create and destroyed by Destroy (null
    // outside). The texture manager is the renderer's (SetTextureManager) while
    // it exists and lets go of released textures over its budget every tick.
    CBaseManager* GetTextureManager() override;
    CBaseManager* GetMaterialManager() override;
    CBaseManager* GetLightManager() override;
    CTextureManager* GetTextures() const { return textureManager.get(); }
    CMaterialManager* GetMaterials() const { return materialManager.get(); }
    CLightManager* GetLights() const { return lightManager.get(); }
    // Connects to the in-process server: drops the network listener and any
    // earlier link, then makes a local link pair whose other end waits in the
    // server's listener.
    void ConnectLocal(CLocalLinkListener* serverListener);
    // The client's end of the link to the server (null before a connect).
    CLink* GetOwnLink() const { return ownLink.Get(); }

    // The local player, its end of the player link logged in to the server.
    CPlayer* GetOwnPlayer() const { return ownPlayer; }
    // The own player's end of the link, or null.
    CPlayerClient* GetPlayerClient() const;
    bool IsLoggedIn() const;
    // Packets from the server wait on the own player's link (the main loop
    // ticks the client only then, once logged in).
    bool HasServerData() const;
    // How many packets wait on the own player's link; 0 without one.
    int32_t GetPendingUpdates() const;
    // The own player's link is gone or no longer connected (false while
    // there is no own player).
    bool IsDisconnected() const;

    void SetPaused(bool pause) { paused = pause ? 1 : 0; }
    bool IsPaused() const { return paused != 0; }
    // Asks the server to pause or go on (request 16 through the own link).
    void RequestPause(bool pause);

    // ---- Zone and instances from the server ----
    // Reads the join data of a zone (tick, map and object file names, zone
    // exits, sky kind, unit looks), forgets the objects of the previous zone
    // and tells the server the zone is loaded. False (the reason logged,
    // nothing kept) when the data is cut short or damaged.
    bool LoadMap(CMemoryStream& zoneData);
    const SClientZone& GetZone() const { return zone; }
    // The client's item and spell instances: replaced whole, or added and
    // replaced by key. False when the lists are damaged; what was read before
    // the damage stays.
    bool LoadItemsAndSpells(CMemoryStream& stream);
    bool UpdateItemsAndSpells(CMemoryStream& stream);

    // ---- Objects in view ----
    // Holds the object as one of the world's objects (once per key).
    void AddObject(CMapObject* object);
    // Lets go of the object under the key.
    void RemoveObject(int32_t objectKey);
    CMapObject* FindObject(int32_t objectKey) const;
    int32_t GetObjectCount() const { return static_cast<int32_t>(objects.size()); }
    void SetObjectLook(int32_t objectKey, SObjectLook look) { looks[objectKey] = std::move(look); }
    const SObjectLook* FindObjectLook(int32_t objectKey) const;
    // Selection: flag 0x10 on the object and its key in the selection.
    static constexpr uint32_t kFlagSelected = 0x10;
    static constexpr uint32_t kFlagHighlighted = 0x100;
    void SelectObject(CMapObject* object);
    // Null deselects everything.
    void DeselectObject(CMapObject* object);
    bool IsSelected(int32_t objectKey) const;

    // ---- World state from the server ----
    void CenterCamera(const CVector3& point);
    // Reads the value-ramps record from the stream and keeps it; false when it is damaged.
    bool ApplyValueRamps(CMemoryStream& stream);
    void AddFlyingHitPoints(int32_t unitKey, int32_t amount, int32_t numberKind);
    const std::vector<SFlyingHitPoints>& GetFlyingHitPoints() const { return flyingHitPoints; }
    void SetBroadcastValue(int32_t value) { broadcastValue = value; }
    int32_t GetBroadcastValue() const { return broadcastValue; }
    void SetAlarmLevel(int32_t level) { alarmLevel = level; }
    int32_t GetAlarmLevel() const { return alarmLevel; }
    // What the player last chose for a unit: its weapon and its behaviour.
    struct SUnitChoices {
        uint8_t weapon = 0;
        uint8_t behaviour = 0;
    };
    SUnitChoices& GetUnitChoices(int32_t unitKey) { return unitChoices[unitKey]; }
    // The server's tick as the last player-mode record gave it.
    int32_t serverTick = 0;

    // ---- Calls into parts of the client that do not exist yet ----
    // Each records one line (its name and arguments) in the order made, so
    // that their effects can be checked; the interface, top screen, music,
    // weather, particle effects, renderer and game session replace them.
    void ApplyLighting();
    void ApplyQuestVariables();
    void SetQuestVariable(std::string_view name, float value);
    void RebuildBridges(CMapObject* object);
    void LoadMouthTextures();
    void InterfaceReportPickedUpItems(int32_t itemCount, int32_t moneyGained, int32_t flag);
    void InterfaceActivateScreen(int32_t screen);
    void InterfaceExecuteCommand(std::string_view command);
    void InterfaceReportQuestEvent(std::string_view name);
    void TopScreenHeroDied();
    void TopScreenUnitEvent(int32_t unitKey, int32_t code);
    void TopScreenUnitChanged(int32_t unitKey, bool joined);
    void TopScreenHighlight(int32_t unitKey, bool on);
    void PlayZoneTrack(std::string_view name);
    void SetWeatherMode(int32_t weatherKind, float intensity);
    void ShowTrailEffect(int32_t effectKind, int32_t trailParameter);
    void ShowUnitEffect(int32_t unitKey, int32_t effectKind, int32_t first, int32_t second);
    void RefreshUnit(int32_t unitKey);
    void RefreshUnitWeapons(int32_t unitKey);
    void GreetUnit(int32_t unitKey);
    void GameRequestZone(std::string_view zoneName, int32_t entrance);
    void GameSaveNetworkParty();
    void GameUpdateMultiplayerBriefings();
    const std::vector<std::string>& GetDeferredCalls() const { return deferredCalls; }
    void ClearDeferredCalls() { deferredCalls.clear(); }
    void SetInterpolationFraction(float fraction) { interpolationFraction = fraction; }
    float GetInterpolationFraction() const { return interpolationFraction; }

    // Attaches the camera (one counted reference) or, with null, detaches it.
    void SetCamera(CCamera* newCamera);
    CCamera* GetCamera() const { return camera; }

private:
    // Disconnects (breaking the local pair's cycle) and releases the own link.
    void DropOwnLink();
    // Lets go of every object in view and forgets the selection.
    void ReleaseObjects();
    // Per entry: byte 1, key, kind code, saved value, the instance's own
    // state; byte 0 ends the list. An instance already under the key (of the
    // same kind) is read over.
    bool ReadInstanceList(CMemoryStream& stream, CBaseManager& manager, const char* what);
    bool ReadItemsAndSpells(CMemoryStream& stream);
    void RecordCall(std::string line);

    // Until the own player link exists, the world keeps its link to the server.
    CRefPtr<CLink> ownLink;
    // Holds the reference the player manager handed out.
    CPlayer* ownPlayer = nullptr;
    float interpolationFraction = 0.0f;
    CCamera* camera = nullptr;
    SClientZone zone;
    // The objects in view by key, each held once.
    std::map<int32_t, CMapObject*> objects;
    std::map<int32_t, SObjectLook> looks;
    std::vector<int32_t> selection;
    std::vector<SFlyingHitPoints> flyingHitPoints;
    int32_t broadcastValue = 0;
    int32_t alarmLevel = 0;
    std::map<int32_t, SUnitChoices> unitChoices;
    std::vector<std::string> deferredCalls;
    std::unique_ptr<CTextureManager> textureManager;
    std::unique_ptr<CMaterialManager> materialManager;
    std::unique_ptr<CLightManager> lightManager;
};

CWorldClient& GetWorldClient();
