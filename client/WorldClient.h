#pragma once

// CWorldClient: the presenting half of the world, one global object
// (GetWorldClient) living from start-up to exit. It keeps the client's copy
// of the zone's objects, which the server fills and updates through the own
// player's link, ticks them once per client tick (Segment) and owns what the
// player sees and hears of a zone: terrain, sky, weather, fog of visibility,
// particles, lightning, ground prints, bridges, the object grids, the
// renderer's texture, material and light managers, sound, music and texts.
//
// It never decides the game: the server world does. A packet the own link
// cannot parse drops that link (logged) and the main loop goes back to the
// main menu; the program goes on. Objects that exist only here take keys
// from -100000 downward. Main thread only.
//
// Life cycle (WorldClient.cpp), object table (WorldClient_Objects.cpp), links
// and connection (WorldClient_Links.cpp), lighting by the hour
// (WorldClient_Lighting.cpp), zone loading and exits (WorldClient_Zone.cpp),
// quest variables, party objects and item and spell instances
// (WorldClient_Quests.cpp), and what else the server's records ask of the
// client, its companions and the interface (WorldClient_Records.cpp).

#include "client/BridgeManager.h"
#include "client/ClientObjectGrid.h"
#include "server/ZoneExit.h"
#include "core/AlignedArray.h"
#include "core/Math.h"
#include "environment/TerrainPrint.h"
#include "environment/Weather.h"
#include "net/LinkListener.h"
#include "core/TransformTypes.h"
#include "server/UnitSnapshot.h"
#include "ui/FlyingHitPoints.h"
#include "world/World.h"

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CCamera;
class CClientEffectPresenter;
class CDXDirect3DDevice;
class CFigureLibrary;
class CLightManager;
class CLightningManager;
class CLink;
class CMapObject;
class CMaterial;
class CMaterialManager;
class CMemoryStream;
class CMoveOrder;
class CNetConnection;
class CMusicSystem;
class CParticle;
class CObject3D;
class CParticleManager;
class CItem;
class CPartyMember;
class CPlayer;
class CPlayerClient;
class CPolyline;
class CSky;
class CSoundManager;
class CTerrain;
class CTextManager;
class CTexture;
class CTextureManager;
class CUnit;
class CVisFogManager;
class CVisualizator3D;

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

// What an object's enter-view record says about its looks beyond its state.
struct SObjectLook {
    std::string textureName;
    // Empty when the server sent "none".
    std::string secondTextureName;
    int32_t unitValue = 0;
};

// The client world's own link listener: it never holds a pending link, so the
// client world accepts nothing through it.
class CClientLinkListener : public CLinkListener {
public:
    void DestroyInPlace() override {}
    CClonable* Clone() const override { return new CClientLinkListener; }
    bool IsNetwork() const override { return false; }
    void TakePending(LinkList& /*list*/) override {}
};

// What the client world asks of the interface above it (the screens and the
// statistics window live above the world library); the start-up installs it.
// Without one, interface commands are only recorded.
class CClientInterface {
public:
    virtual ~CClientInterface() = default;
    virtual void ExecuteCommand(const std::string& command) = 0;
    // Screens open on the interface's stack.
    virtual int32_t GetScreenCount() const = 0;
    // Takes an entry out of the statistics window.
    virtual void RemoveStatistic(const std::string& name) = 0;
    // The screen number the server chose for the player.
    virtual void ActivateScreen(int32_t /*screenNumber*/) {}
    // What the player link hears for the top screen: items (and money) the
    // party received, a unit that became or stopped being one of the party's,
    // the hero's death, a unit's speech event and a quest's new state.
    virtual void PickedUpItems(std::span<CItem* const> /*items*/, int32_t /*money*/, int32_t /*flag*/) {}
    virtual void PartyUnitChanged(CUnit* /*unit*/, bool /*joined*/) {}
    virtual void HeroDied() {}
    virtual void UnitEvent(int32_t /*unitKey*/, int32_t /*code*/) {}
    virtual void QuestEvent(const std::string& /*name*/, float /*state*/) {}
};

class CWorldClient : public CWorld {
public:
    // Render option bits of the flags word.
    static constexpr uint32_t kRenderObjectPass = 0x40;
    static constexpr uint32_t kRenderUnitPass = 0x80;
    static constexpr uint32_t kRenderTerrain = 0x100;
    static constexpr uint32_t kRenderShadows = 0x200;
    static constexpr uint32_t kRenderEffects = 0x400;
    static constexpr uint32_t kRenderSky = 0x1000;
    static constexpr uint32_t kRenderHitPoints = 0x2000;
    static constexpr uint32_t kDefaultRenderFlags = 0x3dc0;
    // Statistics groups shown (statisticsFlags).
    static constexpr uint32_t kStatFps = 0x1;
    static constexpr uint32_t kStatRenderInfo = 0x2;
    static constexpr uint32_t kStatManagers = 0x4;
    static constexpr uint32_t kStatWorldData = 0x8;
    // Keys of objects that exist on the client only count down from here.
    static constexpr int32_t kFirstClientKey = -100000;
    // The client tick in milliseconds.
    static constexpr int32_t kTickMilliseconds = 55;
    // Ticks into a zone at which the autosave runs and the music may start.
    static constexpr int32_t kAutosaveSegment = 10;
    static constexpr int32_t kMusicStartSegment = 90;
    // The texture manager trims its released textures on ticks divisible by this.
    static constexpr int32_t kTextureTrimInterval = 32;
    // The key of the sky's figure object.
    static constexpr int32_t kSkyFigureKey = -666;
    // Selection and highlight bits of an object's flag word.
    static constexpr uint32_t kFlagSelected = 0x10;
    static constexpr uint32_t kFlagHighlighted = 0x100;
    // The mark in a building's or lever's figure volume (its bounds' flags)
    // of a part that carries walkable bridge surfaces.
    static constexpr uint32_t kFigureFlagBridge = 0x400;

    CWorldClient();
    ~CWorldClient() override;

    // ---- Life cycle (WorldClient.cpp) ----
    // The world base, the client's managers, the own player and the link
    // listener; answers 1. Called once before the display exists.
    int Create() override;
    // Everything Create and InitGraphics made, in reverse; safe twice.
    void Destroy() override;
    // One client tick; 0 only when the own link could not parse a packet
    // (the link is then dropped and the failure logged), else 1.
    int Segment() override;
    const char* GetClassName() const override { return "CWorldClient"; }
    EClassId GetClassId() const override { return EClassId::WorldClient; }
    std::string GetTexturePath() const override { return texturesPath; }

    // Heights: the terrain's at the point clamped into the map; the walk
    // heights corrected by the bridges.
    float GetTerrainHeight(float x, float y) override;
    float GetSurfaceHeight(float x, float y) override;
    float GetWalkHeight(float x, float y) override;
    float GetSurfaceWalkHeight(float x, float y) override;
    float GetBridgeHeight(const CVector3& point, float defaultHeight) override {
        return bridges.GetHeight(point, defaultHeight);
    }
    // The AI map of this program's server world while it holds the same zone; else nothing blocks.
    float GetLineOfSight(const CVector3& from, const CVector3& to) override;
    // Takes a received position and moves the object between the cells of the object grid.
    void MoveObject(CMapObject* object, const CVector3& position) override;
    // The same on the effect grid.
    void MoveEffect(CMapObject* effect, const CVector3& position);

    // Device-dependent resources once the display exists: the texture
    // manager takes the device, the sky, a new figure library.
    void InitGraphics(CDXDirect3DDevice* device);
    // The drawing figure library InitGraphics made (null before it).
    CFigureLibrary* GetClientFigureLibrary();

    // The renderer's managers, made by Create and destroyed by Destroy (null
    // outside). The texture manager is the renderer's (SetTextureManager) while it exists.
    CBaseManager* GetTextureManager() override;
    CBaseManager* GetMaterialManager() override;
    CBaseManager* GetLightManager() override;
    CTextureManager* GetTextures() const { return textureManager.get(); }
    CMaterialManager* GetMaterials() const { return materialManager.get(); }
    CLightManager* GetLights() const { return lightManager.get(); }
    // A new, empty texture of the kind registered under key -1, or null
    // while there is no texture manager.
    CTexture* CreateTexture(int32_t textureKind);
    // A new material of the number, or null while there is no material manager.
    CMaterial* CreateMaterial(int32_t materialNumber);

    CTerrain* GetTerrain() const { return terrain.get(); }
    CParticleManager* GetParticles() const { return particleManager.get(); }
    // Puts another particle manager in place of the world's own (a test's,
    // which may refuse kinds); the zone's exit effects go with the old one.
    void SetParticleManager(std::unique_ptr<CParticleManager> manager);
    CVisFogManager* GetVisFog() const { return visFogManager.get(); }
    CLightningManager* GetLightning() const { return lightningManager.get(); }
    CMusicSystem* GetMusic() const { return musicSystem.get(); }
    CSky* GetSky() const { return sky.get(); }
    CTextManager* GetTexts() const { return textManager.get(); }
    CWeather& GetWeather() { return weather; }
    CBridgeManager& GetBridges() { return bridges; }
    CClientObjectGrid& GetObjectGrid() { return objectGrid; }
    CClientObjectGrid& GetEffectGrid() { return effectGrid; }
    // The sound manager the client world plays through: the program's one
    // unless another was set (a test's recording manager); never null.
    CSoundManager& GetSounds() const;
    // Effects' ambient sets play on GetSounds; their fogs come from the fog manager.
    CAmbientSoundPlayer* GetAmbientSoundPlayer() override;
    CPositionalSoundPlayer* GetPositionalSoundPlayer() override;
    CVisibilityFogBase* AddVisibilityFog() override;
    // Effects' lights, emitters, bolts, figures, burn marks and shakes; never null.
    CEffectPresenter* GetEffectPresenter() override;
    // The terrain's ambient sounds follow it.
    void SetSoundManager(CSoundManager* manager);
    void SetInterface(CClientInterface* newInterface) { interfaceRoot = newInterface; }

    // ---- Object table (WorldClient_Objects.cpp) ----
    // Holds the object once per key, enters it in the grid, the update list,
    // the bridges and the named units as its kind asks; answers 1.
    int AddObject(CMapObject* object);
    // Lets go of the object under the key (its bridge and update entries
    // go even when the key is unknown).
    void RemoveObject(int32_t objectKey);
    // Puts an object the table did not add on the update list; false when
    // its key is there already.
    bool RegisterObject(CMapObject* object);
    // Empties the object table but keeps the client-only objects (keys 0 or below).
    void ClearObjects();
    // Drops the effect grid, the client's effects and the quest effect.
    void ResetZoneState();
    // The bridges of a building or lever rebuilt from its parts.
    void RebuildBridges(CMapObject* object);
    CMapObject* FindObject(int32_t objectKey) const;
    int32_t GetObjectCount() const { return static_cast<int32_t>(objects.size()); }
    const std::vector<CMapObject*>& GetObjects() const { return objects; }
    int32_t GetUpdateCount() const { return static_cast<int32_t>(updateList.size()); }
    bool IsOnUpdateList(int32_t objectKey) const { return updateIndex.count(objectKey) != 0; }
    const std::vector<CUnit*>& GetNamedUnits() const { return namedUnits; }
    // The key for the next object made on the client only (counts down).
    int32_t TakeClientKey() { return nextClientKey--; }
    int32_t PeekClientKey() const { return nextClientKey; }
    void SetObjectLook(int32_t objectKey, SObjectLook look) { looks[objectKey] = std::move(look); }
    const SObjectLook* FindObjectLook(int32_t objectKey) const;
    // Selection: flag 0x10 on the object and its key in the selection.
    void SelectObject(CMapObject* object);
    // Null deselects everything.
    void DeselectObject(CMapObject* object);
    bool IsSelected(int32_t objectKey) const;
    // The screen rectangles of the units and levers drawn in the last frame,
    // in draw order; picking reads them.
    const std::vector<SDrawRecord>& GetDrawRecords() const { return drawRecords; }

    // ---- Drawing (WorldClient_Draw.cpp) ----
    // Draw buckets by class: units, class 82, buildings, levers, the rest.
    enum EDrawClass : int32_t { kDrawUnits, kDrawClass82, kDrawBuildings, kDrawLevers, kDrawOthers, kDrawClassCount };
    // One entry of a draw bucket: the object and what the draw order compares.
    struct SDrawEntry {
        CMapObject* object = nullptr;
        // The key of the primary texture and the serial of the figure mesh; -1 for none.
        int64_t textureId = -1;
        int64_t meshId = -1;
        // Depth along the view (the view's rotation applied to the position).
        float depth = 0.0f;
    };
    // The whole frame's world, inside the renderer's scene; answers 1.
    int Draw();
    // The objects of the cells around the camera's focus with their prints,
    // shadows and selection markers; 0 (nothing drawn) without a terrain or map.
    int DrawObjects();
    // Sorts the objects of one list into the buckets; answers how many went
    // into the relight bucket. The deferred round takes the units held back
    // by the cell round; the named round also takes the named units.
    int ClassifyObjects(std::span<CBaseObject* const> list, const CMatrix4& view, float time,
                        uint32_t frameMilliseconds, bool deferred, bool named);
    // Appends the record of an object drawn (0x20) and not hidden (0x40).
    static void RecordDrawnObject(const CMapObject& object, std::vector<SDrawRecord>& records);
    // After the options changed the shadows: companions whose class lost its
    // shadow free their shadow data.
    void UpdateShadowSettings();
    // Draw order: primary texture, then figure mesh, then depth.
    static bool DrawOrderLess(const SDrawEntry& a, const SDrawEntry& b);
    // The view matrix of a camera: its axes as rows, its eye moved to the origin.
    static CMatrix4 ViewMatrixOf(const CPositionedObject& camera);
    // Line strips drawn over the world every frame, by key; nothing of the
    // client adds any yet.
    std::map<int32_t, std::unique_ptr<CPolyline>>& GetDrawHooks() { return drawHooks; }
    const std::vector<SDrawEntry>& GetDrawBucket(EDrawClass drawClass) const { return drawBuckets[drawClass]; }
    const std::vector<SDrawEntry>& GetShadowBucket(EDrawClass drawClass) const { return shadowBuckets[drawClass]; }
    const std::vector<SDrawEntry>& GetRelightBucket() const { return relightBucket; }
    // Frames whose flying hit points were drawn.
    int32_t GetFlyingHitPointsDraws() const { return flyingHitPointsDraws; }

    // ---- Picking and selection (WorldClient_Picking.cpp) ----
    // Room kept once for the candidates of a pick.
    static constexpr size_t kPickReserve = 400;
    // The walkable point (ground or bridge deck) under a screen point of the
    // current view; (0, 0, 0) without a view or when the view is edge-on.
    CVector3 ScreenToWorld(float screenX, float screenY);
    // The same on the bare ground, the point kept inside the map.
    CVector3 ScreenToTerrain(float screenX, float screenY);
    // The nearest drawn object whose whole screen rectangle holds the point
    // (living before dead), or null.
    CMapObject* PickObjectByRect(int32_t screenX, int32_t screenY);
    // The nearest drawn object one of whose drawn figures holds the point, or null.
    CMapObject* PickObjects(int32_t screenX, int32_t screenY);
    // The first unit among the figure hits, or null.
    CUnit* GetUnitAtPoint(int32_t screenX, int32_t screenY);
    // As GetUnitAtPoint; failing that, the first unit among the rectangle hits.
    CUnit* GetUnitNearPoint(int32_t screenX, int32_t screenY);
    // The selectable objects of the last frame (those its draw records hold)
    // one of whose drawn figures meets the screen rectangle, each once, in
    // draw order; `found` is emptied first.
    void CollectObjectsInRect(const SScreenRect& rect, std::vector<CMapObject*>& found);
    // Appends the objects of the grid whose horizontal reach (bounds centre
    // and half extents) comes within the radius of the point.
    void GetObjectsInRadius(const CVector3& point, float radius, std::vector<CObject3D*>& found);
    // The nearest living unit of the own player's list hostile to the given
    // one (first on ties), or null.
    CUnit* FindNearestUnit(CUnit* unit);
    const std::vector<int32_t>& GetSelection() const { return selection; }
    // The candidates of the last pick in the order tried, and where it stopped.
    const std::vector<SDrawRecord>& GetPickBuffer() const { return pickBuffer; }
    size_t GetPickCursor() const { return pickCursor; }
    // The frame's draw records as the drawing leaves them (tests set them directly).
    void SetDrawRecords(std::vector<SDrawRecord> records) { drawRecords = std::move(records); }

    // ---- Links and connection (WorldClient_Links.cpp) ----
    // Single play: drops the network listener, clears the objects and the
    // zone state, then gives the own player a new in-process link whose
    // other end waits in the server world's listener (the old link is
    // disconnected by the player).
    void ConnectLocal(CLocalLinkListener* serverListener);
    // A joined session: the own player's link becomes a network link over the
    // client session's first connection (through the session hooks). False,
    // changing nothing, without a live session client or a connection.
    bool ConnectNetwork();
    // Closes the own player's link.
    void Disconnect();
    // The own player's link (null before a connect).
    CLink* GetOwnLink() const;
    CPlayer* GetOwnPlayer() const { return ownPlayer; }
    // Units the server replicates name their player by the server's key,
    // which the client cannot resolve; the own player's units are known by
    // the party's member records instead. Gives the own player each member's
    // unit present in the world (and so reports it to the screen), once.
    void AdoptPartyUnits();
    void AdoptPartyUnit(CUnit* unit);
    // The own player's link companion, or null.
    CPlayerClient* GetPlayerClient() const;
    CClientLinkListener* GetClientLinkListener() const { return linkListener.Get(); }
    bool IsLoggedIn() const;
    // Packets from the server wait on the own player's link (the main loop
    // ticks the client only then, once logged in).
    bool HasServerData() const;
    // How many packets wait on the own player's link; 0 without one.
    int32_t GetPendingUpdates() const;
    // The own player's link is missing, or no longer connected with nothing
    // left to read (false without an own player or its link companion).
    bool IsDisconnected() const;
    void SetPaused(bool pause) { paused = pause ? 1 : 0; }
    bool IsPaused() const { return paused != 0; }
    // Asks the server to pause or go on (request 16 through the own link).
    void RequestPause(bool pause);
    // The server's view point: the camera's focus moves there at once.
    int CenterCamera(const CVector3& point);

    // ---- Queries ----
    // The context mask by which a unit's voice line is chosen: mood, island,
    // night, cave and weather bits.
    int32_t GetAcknowledgementFlags(int32_t mood) const;
    // The unit's behaviour setting serves as its mood.
    int32_t GetAcknowledgementFlags(const CUnit& unit) const;
    // Statistics groups of the console's "show": showing sets the bit,
    // hiding clears it and removes the group's entries.
    void ShowFps() { statisticsFlags |= kStatFps; }
    void HideFps();
    void ShowRenderInfo() { statisticsFlags |= kStatRenderInfo; }
    void HideRenderInfo();
    void ShowManagers() { statisticsFlags |= kStatManagers; }
    void HideManagers();
    void ShowWorldData() { statisticsFlags |= kStatWorldData; }
    void HideWorldData();
    uint32_t GetStatisticsFlags() const { return statisticsFlags; }

    // ---- Quest variables, party objects, items and spells (WorldClient_Quests.cpp) ----
    // "q." + the own party's zone + "." + the object's name.
    std::string QuestVariableName(std::string_view objectName) const;
    // Every named object takes the state of its quest variable (0 when unset).
    // This and SetQuestVariable also note their call in the call log.
    void ApplyQuestVariables();
    // The objects named by the part after the name's second "." (the whole
    // name with fewer dots) take the state of the value; exactly 2.0 on a
    // plain object name sends the quest bird to the party leader.
    void SetQuestVariable(std::string_view name, float value);
    // Makes a hero unit (kind 50) for each member under its unit key, with
    // its model, morph, weapons, armour (every piece with `allArmour`, else
    // all but position 0) and quick items, and adds it to the world; stops
    // at the first member whose unit or model cannot be made (those before
    // it stay). Answers how many were added.
    int32_t AddMemberObjects(std::span<const CPartyMember> members, bool allArmour);
    // Takes the members' unit objects out of the world.
    void RemoveMemberObjects(std::span<const CPartyMember> members);
    // The client's item and spell instances. The whole lists (the managers'
    // instance lists, then their states) replace every instance; the changed
    // instances (per entry: a non-zero byte, key, kind code, saved value, the
    // instance's own state; a 0 byte ends each list, spells first) add or
    // replace by key. False when the lists are damaged (logged); what was
    // read before the damage stays.
    bool LoadItemsAndSpells(CMemoryStream& stream);
    bool UpdateItemsAndSpells(CMemoryStream& stream);
    // The client world holds every item and spell instance once.
    void AddRefItemsAndSpells();
    // Lets go of that hold; the managers then destroy what is left.
    void ReleaseItemsAndSpells();

    // ---- Lighting by the hour (WorldClient_Lighting.cpp) ----
    // A colour as four floats 0..1: red, green, blue, alpha.
    using SColour = std::array<float, 4>;
    using SColourTable = std::array<SColour, 24>;
    // Fills the three colour tables from the light file "config\" + name
    // under the work path (sections "sunlight", "ambient", "sky"; a key's
    // fifth and sixth characters give its hour, its value red, green and
    // blue 0..255; hours between two keys are filled in equal steps). A
    // missing file or section leaves the tables as they were; answers 1. A
    // name that is not a bare file name (a separator, a drive or "..") is
    // not read: 0, and the tables stay.
    int LoadLightsIni(std::string_view name);
    // The light file of the zone: "Lights" + ("Cave" for a cave) + the island's name + ".ini".
    int LoadZoneLightsIni();
    // Lights the zone for the hour of the world clock: fog, the renderer's
    // sun, ambient, clear and fog colour, the sky's colours; relights the
    // terrain when a whole hour has passed since it was last lit (1), else 0.
    // Nothing happens before the renderer exists.
    int ApplyLighting();
    // Makes the next ApplyLighting relight the terrain (every map load).
    void ResetLastLitHour() { lastLitHour = -1.0f; }
    float GetLastLitHour() const { return lastLitHour; }
    const SColourTable& GetSunTable() const { return sunTable; }
    const SColourTable& GetAmbientTable() const { return ambientTable; }
    const SColourTable& GetSkyTable() const { return skyTable; }
    const SColour& GetSunColour() const { return sunColour; }
    const SColour& GetAmbientColour() const { return ambientColour; }

    // ---- Zone loading and exits (WorldClient_Zone.cpp) ----
    // The zone-exit effect's kind.
    static constexpr int32_t kZoneExitEffectKind = 8248;
    // Loads the zone of a map packet: the packet is read whole and its file
    // names checked first (a zone of the zone list, or the files this
    // program's server world holds, under the maps folder and present); then
    // the previous zone goes and the terrain, grids, sky, light tables,
    // sound, music, exit effects and unit skins of the new one come, the
    // records of the frozen static objects that this program's server world
    // keeps for the same files are handed to the own link (handled after this
    // packet's record), and the server is told the zone is loaded. 1 after a
    // load; 0 with a log line when the packet is damaged, names other files
    // or the terrain refuses the map (the caller drops the link).
    int LoadMap(CMemoryStream& zoneData);
    const SClientZone& GetZone() const { return zone; }
    const std::vector<CZoneExit>& GetZoneExits() const { return zone.exits; }
    // The first exit (in order) that holds the point (x, y) and whose target
    // is not exactly "none"; its index goes to `index` when given.
    bool FindZoneExitAt(const CVector3& point, int32_t* index = nullptr) const;
    // The centre of exit n's rectangle (z 0); the origin for an unknown exit.
    CVector3 GetZoneExitCenter(int32_t exitIndex) const;
    // Collects the members whose living units stand in exit n; true only
    // when at least one living unit was found and every living one stands in
    // exit n (a usable exit found first for its position). Missing and dead
    // units do not count.
    bool GetUnitsInZoneExit(std::span<const CPartyMember> members, int32_t exitIndex,
                            std::vector<const CPartyMember*>& out);
    // One running effect for each exit whose target is not "none" (any case).
    void CreateZoneExitEffects();
    // Each exit's effect shows whether the party's value "z." + target is 1
    // (called by every ApplyLighting).
    void UpdateZoneExitEffects();
    // Lets go of the exit effects' references and empties the slots.
    void ReleaseZoneExitEffects();
    // One slot per exit (null for an exit without an effect); each slot holds a reference.
    const std::vector<CParticle*>& GetZoneExitEffects() const { return zoneExitEffects; }
    // Composes the skins of the zone's snapshot in advance, under the names
    // the unit companions ask for (client/UnitSkin.h).
    void ComposeUnitSkins(const std::vector<SUnitSnapshotEntry>& units, const std::vector<SUnitLook>& lookList);

    // ---- World state from the server ----
    // The server's global light: kept by the world, and handed to the
    // terrain (the wind of its water waves) and the weather (the drift of
    // rain and snow).
    void SetGlobalLight(const CVector3& direction, float level);
    // Reads the value-ramps record from the stream, keeps it and sets each
    // value as the terrain's water level of its key; false when it is damaged
    // (then nothing is set).
    bool ApplyValueRamps(CMemoryStream& stream);
    // A number over the unit of the key (nothing for another object or
    // without the numbers); flags as CFlyingHitPoints takes them.
    void AddFlyingHitPoints(int32_t unitKey, int32_t amount, uint32_t numberFlags);
    // The numbers waiting or shown, oldest first.
    const std::vector<CFlyingHitPoints::FlyingNumber>& GetFlyingHitPoints() const;
    // Made by Create, given the "numbers" texture by InitGraphics; null outside.
    CFlyingHitPoints* GetFlyingNumbers() const { return flyingHitPoints.get(); }
    void SetBroadcastValue(int32_t value) { broadcastValue = value; }
    int32_t GetBroadcastValue() const { return broadcastValue; }
    void SetAlarmLevel(int32_t level) { alarmLevel = level; }
    int32_t GetAlarmLevel() const { return alarmLevel; }
    // What the player last chose for a unit: its weapon.
    struct SUnitChoices {
        uint8_t weapon = 0;
    };
    SUnitChoices& GetUnitChoices(int32_t unitKey) { return unitChoices[unitKey]; }
    // The server's tick as the last player-mode record gave it.
    int32_t serverTick = 0;

    // ---- Calls the server's records make (WorldClient_Records.cpp) ----
    // Each notes one line (its name and arguments) in the call log, in the
    // order made, then does its work where its service exists (the
    // interface's and the top screen's through the installed interface);
    // the greeting and the network party and briefings are only noted. The
    // log keeps the latest kMaxDeferredCalls lines.
    static constexpr size_t kMaxDeferredCalls = 256;
    void LoadMouthTextures();
    void InterfaceReportPickedUpItems(std::span<CItem* const> items, int32_t moneyGained, int32_t flag);
    void InterfaceActivateScreen(int32_t screen);
    // Recorded, and run by the interface when one is installed.
    void InterfaceExecuteCommand(std::string_view command);
    void InterfaceReportQuestEvent(std::string_view name, float state);
    void TopScreenHeroDied();
    void TopScreenUnitEvent(int32_t unitKey, int32_t code);
    void TopScreenUnitChanged(int32_t unitKey, bool joined);
    // The unit's 3D companion lights the unit up or stops.
    void HighlightUnit(int32_t unitKey, bool on);
    void PlayZoneTrack(std::string_view name);
    void SetWeatherMode(int32_t weatherKind, float intensity);
    // The dots of a route preview along the order, coloured by the mode;
    // the particle manager holds them (null without one).
    CParticle* ShowTrailEffect(int32_t effectKind, const CMoveOrder& route, float mode, int32_t trailParameter);
    // The mark at the point whose x and y are the bits of `first` and
    // `second`; the unit's companion takes it with the trail, in place of the last pair.
    void ShowUnitEffect(int32_t unitKey, int32_t effectKind, int32_t first, int32_t second, CParticle* trail = nullptr);
    // The unit companion composes its skin and armour textures anew.
    void RefreshUnit(int32_t unitKey);
    // The unit companion shows the weapon in hand again: its figures and the
    // equipment texture.
    void RefreshUnitWeapons(int32_t unitKey);
    void GreetUnit(int32_t unitKey);
    // Asks the game session for the zone and entrance (through the session hooks).
    void GameRequestZone(std::string_view zoneName, int32_t entrance);
    void GameSaveNetworkParty();
    void GameUpdateMultiplayerBriefings();
    const std::vector<std::string>& GetDeferredCalls() const { return deferredCalls; }
    void ClearDeferredCalls() { deferredCalls.clear(); }

    // What the client world asks of the game session above it, which it does
    // not know: a zone change, leaving the game for the main menu, the
    // connection a network link runs over, and the network game's steps when
    // a zone arrives, a party comes back and the party's values change. The
    // session installs them (CGame::AttachClientWorld); without them such a
    // request goes nowhere. They belong to no one client world: a link whose
    // world is gone can still ask to leave.
    struct SSessionHooks {
        std::function<void(const std::string& zoneName, int32_t entrance)> requestZone;
        std::function<void()> disconnect;
        // The live client session's first connection; null without one.
        std::function<CNetConnection*()> sessionConnection;
        std::function<void()> networkZoneLoaded;
        std::function<void()> saveNetworkParty;
        std::function<void()> updateMultiplayerBriefings;
        // The own player's hero unit key after a packet of its link, -1 while
        // it holds no hero here (CPlayerClient::GetHeroUnitKey).
        std::function<void(int32_t heroUnitKey)> heroUnitKey;
    };
    static void SetSessionHooks(SSessionHooks hooks);
    static const SSessionHooks& GetSessionHooks();
    // Asks the game session to leave the game for the main menu.
    static void RequestSessionDisconnect();

    // How far the client time stands into the next tick (written by the main loop every frame).
    void SetInterpolationFraction(float fraction) { frameFraction = fraction; }
    float GetInterpolationFraction() const { return frameFraction; }
    // Attaches the camera (one counted reference) or, with null, detaches it.
    void SetCamera(CCamera* newCamera);
    CCamera* GetCamera() const { return camera; }

    // Ticks since Create or the last map load.
    int32_t GetSegmentCount() const { return segmentCount; }
    const std::string& GetIslandName() const { return islandName; }
    void SetIslandName(std::string name) { islandName = std::move(name); }
    // 1 for a cave zone (fixed lighting), else 0.
    int32_t lightingMode = 0;

    // The quest bird, the client world's own (held; null when none).
    void SetQuestEffect(CBaseObject* effect);
    CBaseObject* GetQuestEffect() const { return questEffect; }

    // ---- Prints and footprints (WorldClient_Prints.cpp) ----
    // Ground prints: made with the row of the ground's surface kind in the
    // prints database (its wet set while rain or snow falls), faded every
    // tick, blood prints relit now and then, drawn after the objects. Each
    // kind is made only while its setting is on, and only when its row's
    // set has an alpha and both tick counts above 0.
    // A blood pool; tag 0 pools (a body's) colour the footprints stepping into them.
    void AddBloodprint(float x, float y, float startSize, float finalSize, int32_t textureCode, uint8_t tag);
    // A footprint; a tag-0 pool within reach replaces the trail, and then its
    // quadrant is the answer (also when no print is made), else -1. With a
    // trail the row comes from the blood kinds, without from the foot kinds.
    int32_t AddFootprint(float x, float y, float width, float length, float angle, int32_t textureCode,
                         float revealRadius, bool enabled, int32_t trail);
    // A burn mark of the given alpha; the row gives only its tick counts.
    void AddFireprint(float x, float y, float width, float length, float angle, float alpha);
    // Every footprint within factor times its own reveal radius of the point
    // (measured on the ground) is drawn from now on.
    void RevealFootprints(const CVector3& point, float factor);
    int32_t GetPrintCount() const;
    const std::vector<CBloodPrint>& GetBloodPrints() const { return bloodPrints; }
    const std::vector<CFootprint>& GetFootPrints() const { return footPrints; }
    const std::vector<CFirePrint>& GetFirePrints() const { return firePrints; }

    // ---- Decals (WorldClient_Decals.cpp) ----
    // Lays a decal on the ground and, with `onBridges`, on the bridge parts
    // it touches: the box's columns are its corner points (3 the origin, 2
    // the end of the U edge, 0 the end of the V edge), projected along
    // `direction`; only what lies beyond the plane `size` x 0.33 past `point`
    // along the direction is kept. The three arrays are emptied and receive
    // the triangles (unshared vertices, 16-bit indices); answers the vertex
    // count. A degenerate box or direction gives an empty decal.
    int32_t BuildDecal(const CVector3& direction, const CVector3& point, float size, const CMatrix4& box,
                       CAlignedArray<SPositionBlock>& positions, CAlignedArray<STexCoord>& texCoords,
                       CAlignedArray<uint16_t>& indices, bool onBridges);

private:
    // ---- Drawing (WorldClient_Draw.cpp) ----
    // The bucket of a class id.
    static EDrawClass DrawClassOf(EClassId classId);
    void ClassifyObject(CMapObject* object, const CMatrix4& view, uint32_t frameMilliseconds, bool deferred, bool named,
                        int& relit);
    // Empties the buckets but keeps their room.
    void EmptyDrawBuckets();
    void ReleaseDeferredUnits();
    void RelightStaleObjects(int relightTotal);
    void DrawPrints(CVisualizator3D& renderer);
    void DrawShadows();
    void DrawSelectionMarkers(CVisualizator3D& renderer);
    // The numbers over hit units, blended over the world.
    void DrawFlyingHitPoints(CVisualizator3D& renderer);

    // ---- Segment's steps ----
    // Step 5: the player's update and every waiting packet; false when one could not be parsed.
    bool ReceivePackets();
    void SegmentObjects();
    // Prints (WorldClient_Prints.cpp).
    void FadePrints();
    void RelightBloodPrints();
    void CreateSky();
    // The flying numbers (made when missing) with the "numbers" texture, loaded.
    void InitFlyingNumbers();
    // Lets go of every object in view and forgets the selection.
    void ReleaseObjects();
    void AddBridgesOf(CMapObject* object);
    // Steps shared by the two connect operations.
    void StartConnection(CLink* link);
    // ---- Quest variables, party objects, items and spells (WorldClient_Quests.cpp) ----
    // One list of changed instances into the manager; each new instance is held.
    bool ReadInstanceList(CMemoryStream& stream, CBaseManager& manager, const char* what);
    // The objects of that name take the state of the value.
    void SetObjectsState(std::string_view objectName, float value);
    // Resets the quest bird (made on first need) and attaches it to the own party's first member's unit.
    void StartQuestBirds();
    void RecordCall(std::string line);
    // Picking: the object of a key in the map-object manager; the pick over
    // the draw records (by figures or by whole rectangles); the walk of the
    // pick buffer from the cursor to the next unit.
    CMapObject* FindPickObject(int32_t objectKey);
    CUnit* NextPickedUnit(CMapObject* picked);
    CMapObject* PickFromRecords(bool figures, int32_t screenX, int32_t screenY);
    void RemoveStatistic(const std::string& name);

    int32_t nextClientKey = kFirstClientKey;
    uint32_t statisticsFlags = kStatFps | kStatRenderInfo | kStatWorldData;
    // Held: the units whose keys are name ids.
    std::vector<CUnit*> namedUnits;
    // Held: every object, in the order added; `objectIndex` finds them by key.
    std::vector<CMapObject*> objects;
    std::unordered_map<int32_t, CMapObject*> objectIndex;
    // Held: the objects ticked every client tick, with where each key stands.
    std::list<CMapObject*> updateList;
    std::unordered_map<int32_t, std::list<CMapObject*>::iterator> updateIndex;
    // The update list as it stood at the start of a tick (objects may leave during it).
    std::vector<CMapObject*> updateWalk;
    CClientObjectGrid objectGrid;
    CClientObjectGrid effectGrid;
    std::unique_ptr<CTerrain> terrain;
    std::string islandName = "tessaly";
    std::unique_ptr<CTextureManager> textureManager;
    std::unique_ptr<CMaterialManager> materialManager;
    std::unique_ptr<CLightManager> lightManager;
    std::unique_ptr<CParticleManager> particleManager;
    std::unique_ptr<CLightningManager> lightningManager;
    std::unique_ptr<CVisFogManager> visFogManager;
    std::unique_ptr<CClientEffectPresenter> effectPresenter;
    std::unique_ptr<CMusicSystem> musicSystem;
    std::unique_ptr<CSky> sky;
    CBaseObject* questEffect = nullptr;
    std::vector<CBloodPrint> bloodPrints;
    std::vector<CFootprint> footPrints;
    std::vector<CFirePrint> firePrints;
    int32_t relightCountdown = 0;
    COwnerPtr<CClientLinkListener> linkListener;
    CSoundManager* soundOverride = nullptr;
    CClientInterface* interfaceRoot = nullptr;
    std::unique_ptr<CTextManager> textManager;
    CBridgeManager bridges;
    // Holds the reference the player manager handed out.
    CPlayer* ownPlayer = nullptr;
    CCamera* camera = nullptr;
    std::string texturesPath;
    int32_t segmentCount = 0;
    float frameFraction = 0.0f;
    CWeather weather;
    std::vector<int32_t> selection;
    std::vector<SDrawRecord> drawRecords;
    // Refilled every frame; only emptied between frames, so their room stays.
    std::array<std::vector<SDrawEntry>, kDrawClassCount> drawBuckets;
    std::array<std::vector<SDrawEntry>, kDrawClassCount> shadowBuckets;
    std::vector<SDrawEntry> relightBucket;
    // Held: the units of the cells, drawn after the cells.
    std::vector<CMapObject*> deferredUnits;
    std::vector<CBaseObject*> classifyScratch;
    std::map<int32_t, std::unique_ptr<CPolyline>> drawHooks;
    int32_t flyingHitPointsDraws = 0;
    // The candidates of the last pick, sorted, and the one it stopped at.
    std::vector<SDrawRecord> pickBuffer = [] {
        std::vector<SDrawRecord> reserved;
        reserved.reserve(kPickReserve);
        return reserved;
    }();
    size_t pickCursor = 0;

    // Colours by hour of the day, from the light files; zero until one is read.
    SColourTable sunTable{};
    SColourTable ambientTable{};
    SColourTable skyTable{};
    // The colours applied last; the sky gets its own copy of the ambient colour.
    SColour ambientColour{};
    SColour ambientForSky{};
    SColour sunColour{};
    // The whole hour at which the terrain was last relit; -1 relights at the next ApplyLighting.
    float lastLitHour = -1.0f;

    SClientZone zone;
    std::vector<CParticle*> zoneExitEffects;
    std::map<int32_t, SObjectLook> looks;
    std::unique_ptr<CFlyingHitPoints> flyingHitPoints;
    int32_t broadcastValue = 0;
    int32_t alarmLevel = 0;
    std::map<int32_t, SUnitChoices> unitChoices;
    std::vector<std::string> deferredCalls;
};

CWorldClient& GetWorldClient();
// The global client world's tick count plus the draw fraction, in ticks: the
// figures' animation clock unless a test sets its own.
float GetClientWorldTime();
