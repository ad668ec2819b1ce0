#pragma once

// CWorldServer: the authoritative half of the world, one global object
// (GetWorldServer) living from start-up to exit: the only place where units
// act, the AI thinks, scripts run and the clock advances. On top of the world
// base it keeps the zone's indexes of objects by key, the weather, the zone's
// kind and state, the AI map, the two script runtimes, the relation table and
// the message base its player links answer from.
//
// It never reads a clock: one Segment is one tick. Main thread only; objects
// leave the indexes only through DeleteObject, ClearWorld and the tick's own
// deferred deletions, never while the index is walked.

#include "ai/AIMap.h"
#include "client/ZoneExit.h"
#include "items/SpellVisual.h"
#include "ai/SoundEventWheel.h"
#include "core/FileRegistry.h"
#include "script/Script.h"
#include "script/ScriptServerHost.h"
#include "server/ObjectKeyMap.h"
#include "world/MapObjectRecords.h"
#include "world/ObjectPtr.h"
#include "world/RelationTable.h"
#include "world/World.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CItem;
class CLinkListener;
class CMemoryStream;
class CParty;
class CSessionServer;
class CPlayer;
class CPlayerServer;
class CUnit;
class CSpell;

// What the world server plays: set once per session (SetGameType).
enum EGameType : int32_t {
    GameTypeNone = 0,
    GameTypeSingle = 1,
    // Both network types get the network link listener.
    GameTypeNetwork = 2,
    GameTypeNetworkOther = 3,
    GameTypeMainMenu = 4,
};

// What the current zone is; the game session sets it before the zone starts.
enum EZoneKind : int32_t {
    ZoneKindNone = 0,
    // A game zone (also the multiplayer zone): only AI-active units step.
    ZoneKindGame = 1,
    ZoneKindMainMenu = 2,
    ZoneKindBrief = 3,
    ZoneKindEdge = 4,
    ZoneKindCommandLine = 7,
    ZoneKindEndOfGame = 8,
};

enum EWeatherKind : int32_t {
    WeatherNone = 0,
    WeatherRain = 1,
    WeatherSnow = 2,
    WeatherTornado = 3,
};

enum ESkyKind : int32_t {
    SkyOpen = 0,
    SkyCave = 1,
};

enum EPrecipitation : int32_t {
    PrecipitationDry = 0,
    PrecipitationRain = 1,
    PrecipitationSnow = 2,
};

// Bits of a player's notification mask: world state still to be sent.
enum ENotifyBits : int32_t {
    NotifyJoinSnapshot = 0x01,
    NotifyWeather = 0x02,
    NotifyClock = 0x04,
    NotifySunLight = 0x08,
    NotifyZoneKind = 0x10,
    NotifyValueRamps = 0x20,
};

class CWorldServer : public CWorld {
public:
    // Rain falls at this intensity, snow at the other.
    static constexpr float kRainIntensity = 20.0f;
    static constexpr float kSnowIntensity = 40.0f;
    // The environment job runs when the tick counter modulo this is kEnvironmentPhase.
    static constexpr int32_t kEnvironmentPeriod = 64;
    static constexpr int32_t kEnvironmentPhase = 3;
    // The message base, under the resources path.
    static constexpr const char* kMessageBaseName = "SMessBase.reg";

    CWorldServer();
    ~CWorldServer() override;
    CWorldServer(const CWorldServer&) = delete;
    CWorldServer& operator=(const CWorldServer&) = delete;

    // Destroys what there is, then builds the world base, opens the message
    // base and sets the server's starting state. A missing or unreadable
    // message base ends the program. Answers 1.
    int Create() override;
    // Empties the world (ClearWorld), resets the zone's set-up and closes the
    // message base, then destroys the world base. Safe on a world never created.
    void Destroy() override;
    // The server's state as after construction: an empty world and a cleared zone set-up.
    void Reset();
    // Empties the world's contents and keeps its set-up (game type, weather,
    // zone kind, creation switches, AI map): every indexed object lets go of
    // its links and is released, every index is emptied with its highest key 0.
    void ClearWorld();

    // One server tick; answers 1.
    int Segment() override;
    // The world step of a tick: the tick counter, effects, sounds, ramps,
    // scripts (the zone script when it runs or when forced), objects and AI.
    // The game session calls it on its own while it prepares a zone.
    void StepWorld(bool forceZoneScript);
    // Objects and AI: in game zones the AI-active units (and the other
    // AI-active objects), elsewhere every placed object; then the ticking
    // items; then units fall asleep and removed objects are deleted.
    void StepObjects();
    // The 64-tick job: darkness, weather, the objects' periodic hook, game time.
    void UpdateEnvironment();
    // Wakes the AI of every unit in the object-grid cells within the radius
    // (world units) of the point.
    void UpdateVisibleArea(const CVector3& point, float radius);
    // Admits the links waiting in the listener as new players (nothing while
    // the game type is not set: they keep waiting).
    void AcceptLinks(CLinkListener& listener);
    // ---- Per-player update ----
    // Sends the player what it must learn this tick: the join snapshot once,
    // the world state whose bits are set, then the objects and effects that
    // entered, changed and left its view, and its status. 0 when the player
    // must be disconnected (a refused record or a failed send).
    int UpdatePlayer(CPlayer& player);
    // The join packet: zone files, exits, sky and the looks of every unit,
    // then the view point at the player's first unit when the world asks for
    // it and the player's received items. 1 when the link is not in the zone.
    int SendJoinSnapshot(CPlayer& player);
    // Adds the ticks since each player's last visit (as hours) and the extra hours to its game time.
    void AdvanceGameTime(float extraHours);
    // ORs the bits (ENotifyBits) into every player's notification mask.
    void NotifyPlayers(int32_t bits);

    const char* GetClassName() const override { return "CWorldServer"; }
    EClassId GetClassId() const override { return EClassId::WorldServer; }
    int IsServer() const override { return 1; }

    // The ground (and the water surface) of the zone's AI map at a point; 0 off the map.
    float GetTerrainHeight(float x, float y) override {
        const int32_t tileX = WorldToTile(x);
        const int32_t tileY = WorldToTile(y);
        return aiMap.IsInside(tileX, tileY) ? aiMap.GetGroundHeight(tileX, tileY) : 0.0f;
    }
    float GetSurfaceHeight(float x, float y) override { return aiMap.GetSurfaceHeight({x, y, 0.0f}); }
    float GetWalkHeight(float x, float y) override { return GetTerrainHeight(x, y); }
    float GetSurfaceWalkHeight(float x, float y) override { return GetSurfaceHeight(x, y); }

    // Loads a zone: the AI map from the map archive with its graph (the
    // map-object file's graph section, else the map's ".grp"), then the
    // map-object file, under one area update. Each name is taken as given or
    // under the maps folder; false, quietly, when a named file is found at
    // neither. A file that exists but cannot be loaded ends the program.
    bool NewZone(const std::string& mapFile, const std::string& objectFile, const std::string& zoneName = {});
    // The graph of a zone: section kAIGraphSection of the map-object file,
    // else the whole of the map's ".grp" file; false when neither is there.
    bool LoadAIGraph(const std::string& mapFile, const std::string& objectFile, CMemoryStream& graph);
    // The map (read again only when its name changed), its graph (when the
    // stream holds one) and the objects, in place of the current ones.
    // With fromSave the active objects are not made: the save brings them.
    bool LoadZoneFiles(const std::string& mapFile, const std::string& objectFile, CMemoryStream& graph,
                       bool fromSave = false);
    // One more map-object file into the current zone; 1 at once when it is already loaded.
    bool LoadMap(const std::string& path);
    // Builds and closes the zone of the two files when either differs from
    // the current ones, so that the map and static objects are theirs.
    void ReloadZoneIfChanged(const std::string& mapFile, const std::string& objectFile);
    // Ends the running zone: players released, scripts and relations reset,
    // objects removed, game type and zone kind back to 0.
    void CloseZone();
    // The whole state of the zone as a saved game keeps it, and back. LoadSave
    // answers 1, or 0 when the save cannot be loaded (its map or graph is
    // missing, or it is damaged); a map override replaces the saved map name.
    void SaveWorld(CStream& stream);
    int LoadSave(CStream& stream, const std::string& mapOverride = {});
    // Every living placed unit gets its health back.
    void HealAllUnits();
    // The loading movie for a zone (by its island), kept for the loading screen.
    static std::string SelectLoadingMovie(const std::string& zoneName);
    // The names the current zone was loaded from, and its name.
    const std::string& GetMapFile() const { return mapFileName; }
    const std::string& GetObjectFile() const { return objectFileName; }
    const std::string& GetZoneName() const { return zoneName; }
    // The map-object files loaded into the current zone.
    const std::vector<std::string>& GetLoadedObjectFiles() const { return loadedObjectFiles; }
    static constexpr int32_t kAIGraphSection = 0x31415926;
    // Sets the game type once (EGameType); network types get a network link
    // listener. Answers the type in force.
    int32_t SetGameType(int32_t type);
    int32_t GetGameType() const { return gameType; }

    // ---- Weather and sky ----
    // Stops any precipitation (players are told), then stores the kind (EWeatherKind).
    void SetWeatherKind(int32_t weather);
    void SetSkyKind(int32_t sky) { skyKind = sky; }
    // Stores the precipitation state (EPrecipitation) and intensity; players are told.
    void SetPrecipitation(int32_t state, float intensity);
    int32_t GetWeatherKind() const { return weatherKind; }
    int32_t GetSkyKind() const { return skyKind; }
    int32_t GetPrecipitationState() const { return precipitationState; }
    float GetPrecipitationIntensity() const { return precipitationIntensity; }

    // The registry of texts the server sends its players; open while the world exists.
    const CFileRegistry& GetMessageBase() const { return messageBase; }

    // How the 32 players stand to each other; reset with the world.
    CRelationTable& GetRelationTable() { return relations; }

    // ---- Indexes of objects by key ----
    // Every object the world placed; it holds one reference on each.
    const CObjectKeyMap<CMapObject>& GetObjectsByKey() const { return objectsByKey; }
    // Static objects taken out of replication; still owned and findable.
    const CObjectKeyMap<CMapObject>& GetFrozenStaticObjects() const { return frozenStaticObjects; }
    // Every replicated map object and unit.
    const CObjectKeyMap<CMapObject>& GetPlacedObjects() const { return placedObjects; }
    const CObjectKeyMap<CMapObject>& GetReplicatedNonUnits() const { return replicatedNonUnits; }
    // Placed objects with a script name.
    const CObjectKeyMap<CMapObject>& GetNamedObjects() const { return namedObjects; }
    // The objects stepped in game zones.
    const CObjectKeyMap<CMapObject>& GetAIActiveUnits() const { return aiActiveUnits; }
    // The effects that tick; the world holds one reference on each.
    const CObjectKeyMap<CBaseObject>& GetActiveEffects() const { return activeEffects; }
    // The items that recharge, each held; an item leaves when its step answers 0.
    const std::vector<CItem*>& GetTickingItems() const { return tickingItems; }

    // ---- Zone objects ----
    // Stores the sun with its level clamped to 0..1.
    void SetSunLight(const CVector3& direction, float level);
    // Reads the map-object file into the world; a file that cannot be read or
    // is damaged ends the program. Answers true.
    bool LoadMapObjects(const std::string& path, bool keepScript);
    // Creates the object a record describes and answers its key (written back
    // into a record without key), or -1 when nothing was created: the
    // creation switch of its kind is off, effects (lights, sounds, particle
    // sources) are not built yet, a kind code the factory has no map object
    // for, or a key already taken.
    int32_t CreateMapObject(CMobRecord& record);

    // ---- Services the units use ----
    // The server's player with that number, or null.
    CPlayer* GetPlayer(int32_t number) const;
    // Every player in the manager's order (a copy: a step may drop one).
    std::vector<CPlayer*> CollectPlayers() const;
    // Makes a player with that number (or answers the one there is).
    CPlayer* AddPlayer(int32_t number);
    // Shares `amount` among the units of `player` (null: every player's units).
    void GiveExperience(CPlayer* player, float amount);
    // Gives the object a fresh AI countdown and enters it among the AI-active units.
    void ActivateUnitAI(CMapObject* object);

    // ---- Alarms ----
    struct SAlarmSlot {
        uint8_t active = 0;
        int32_t tick = 0;
        float x = 0.0f;
        float y = 0.0f;
    };
    static constexpr int32_t kAlarmSlots = 5;
    // Stamps the slot (0..4; others are ignored) with the tick and the
    // position and lets every unit without a player answer it, waking its AI.
    // The force flag (scripts 1, the AI 0) changes nothing yet.
    void InvokeAlarm(int32_t slot, const CVector3& position, bool force);
    // Where the slot's alarm was raised (height 0); the origin for a slot outside 0..4.
    CVector3 GetAlarmPosition(int32_t slot) const;
    const SAlarmSlot* GetAlarm(int32_t slot) const;
    // Casts a spell from `origin` at the target object or point. Minimal
    // form until the spells exist: a cast whose line is clear
    // (CUnitServer::IsCastLineClear) is counted and nothing happens; answers false.
    bool CastSpell(const CSpell& spell, CMapObject* caster, const CVector3& origin, CMapObject* target,
                   const CVector3& targetPoint, int32_t flag);
    // Takes the object out of the world (grid, indexes, manager).
    void DeleteObject(int32_t key);
    // Enters an effect among the active effects (held); it ticks until its step answers 0.
    void AddToUpdate(CBaseObject* object);
    // Marks the effect removed and lets it go; an unknown key does nothing.
    void RemoveFromUpdate(int32_t key);
    // Lists an item whose charge is to be stepped (held); null or listed: nothing.
    void AddTickingItem(CItem* item);
    // Gives the unit's loot to the player; true when it gave anything.
    bool TransferLoot(CUnit* unit, CPlayer* receiver);
    // Whether the corpse's loot may go to the looter's player.
    bool IsLootAllowed(int32_t corpseKey, int32_t looterKey) const;
    // Lays the trap item at the unit's position.
    void PlaceTrap(CItem* trap, CUnit* unit);
    // A dead unit whose death animation has played.
    void NoteDeadUnit(CUnit* unit);
    // Moves the items of every dead unit to player 0's party and deletes the units.
    void LootAll();
    // An item of the world's item manager by key, or null.
    CItem* FindItem(int32_t key) const;
    // Every living and dead unit, in registration order.
    void CollectUnits(std::vector<CUnit*>& out) const;

    // ---- Zone exits and loot bundles (world services) ----
    // The exits of the current zone: the zone list entry's exits that lead
    // somewhere (non-empty target). An exit whose entrance is below 0 while
    // its target is not "none" ends the program.
    void SetZoneExits(const std::vector<CZoneExit>& exits);
    const std::vector<CZoneExit>& GetZoneExits() const { return zoneExits; }
    // The zone and entrance an exit of the current zone leads to; false for an unknown exit.
    bool GetZoneExit(int32_t exitNumber, std::string& zone, int32_t& entrance) const;
    // Money and items left with a corpse in a network game, for its owner's
    // player (-1: anybody). The bundle holds one reference on each item.
    struct SLootBundle {
        int32_t unitKey = -1;
        int32_t owner = -1;
        int32_t money = 0;
        std::vector<CItem*> items;
    };
    // A bundle for the corpse's key; each item is held by the bundle.
    void AddLootBundle(int32_t unitKey, int32_t money, const std::vector<CBaseObject*>& items);
    const std::vector<SLootBundle>& GetLootBundles() const { return lootBundles; }
    // The corpses whose loot the hero may take.
    std::vector<int32_t> GetLootableUnits(int32_t heroKey) const;
    // The running casts, each owned by the list.
    const std::vector<std::unique_ptr<CSpellVisual>>& GetSpellVisuals() const { return spellVisuals; }

    // ---- Party deployment (WorldServer_Party.cpp) ----
    // Where a withdrawn unit stood, so that a return to the same zone puts it back.
    struct SSavedPlacement {
        int32_t unitKey = -1;
        CVector3 position;
        CQuaternion orientation;
        int32_t pose = 0;
        int32_t weaponSlot = 0;
    };
    using SavedPlacements = std::vector<SSavedPlacement>;
    // The player's party steps into the zone (placements: where it stood before).
    void DeployParty(CPlayer* /*player*/, SavedPlacements* /*saved*/, bool /*startZoneScript*/) {}
    // The party's units leave the zone back into its records (placements appended).
    void WithdrawParty(CPlayer* /*player*/, SavedPlacements* /*saved*/) {}
    // The party's records take the state of its living units.
    void RefreshPartyFromUnits(CPlayer* /*player*/) {}
    // Every item of the party's own stock goes.
    void RemoveAllPartyItems(CPlayer* /*player*/) {}
    // A briefing the player's client finished.
    void OnBriefingComplete(int32_t /*playerNumber*/, const std::string& /*briefing*/) {}
    // The hosting session, while one runs.
    CSessionServer* GetSessionServer() const { return nullptr; }

    // ---- Scripts ----
    // The zone's mission scripts (ticked while runZoneScript is set) and the
    // one-off world scripts of the console and the game flow (every tick).
    CScript& GetZoneScript() { return zoneScript; }
    CScript& GetWorldScript() { return worldScript; }
    // Keeps the zone script's text and compiles it into the zone script; a
    // text that does not compile is noted (the compiler keeps the error).
    void LoadZoneScript(const std::string& text);
    // Both runtimes back to empty; the zone script does not run.
    void ResetScripts();

    CAIMap& GetAIMap() { return aiMap; }
    CAIMap* GetServerAIMap() override { return &aiMap; }
    CScript* GetServerWorldScript() override { return &worldScript; }
    // The index of placed objects: the AI map's grid.
    CObjectGrid& GetObjectGrid() { return aiMap.GetObjectGrid(); }
    CSoundEventWheel& GetSoundWheel() { return soundWheel; }

    // The AI countdown a unit gets whenever it becomes AI-active: 128..143
    // ticks, spread by key (not by address: the same on every run) so that
    // units woken together do not all fall asleep in the same tick.
    static int32_t FreshAICountdown(int32_t key) { return 128 + (key & 15); }

    // Darkness of the hour, refreshed by the environment job.
    float darkness = 0.0f;
    // Light left by the weather: 0.9 while something falls, else 1.0; it
    // scales the units' sight.
    float weatherLightFactor = 1.0f;
    int32_t spellsCast = 0;
    std::vector<int32_t> deadUnitsNoted;
    std::array<SAlarmSlot, kAlarmSlots> alarms{};
    // Cleared before a map loads, set once the map and its objects have loaded.
    uint8_t mapReady = 0;
    // When set a joining player is also sent a view point at its first unit.
    uint8_t viewPointOnJoin = 0;
    // When clear, CreateMapObject refuses objects that report themselves
    // active (units, objects with the active flag), or the others.
    uint8_t createActiveObjects = 1;
    uint8_t createStaticObjects = 1;
    // Set while a zone's objects are loaded; players are updated only then.
    int32_t zoneLive = 0;
    // While set the zone script ticks every tick.
    int32_t runZoneScript = 0;
    // Copied into every newly accepted player link as its first view point.
    std::array<int32_t, 3> deployPoint{};
    // EZoneKind of the current zone.
    int32_t zoneKind = ZoneKindNone;

    // The zone script's text as the last load left it.
    std::string scriptText;
    // Each unit's AI point sets by unit key. Minimal form of the units' AI
    // controllers, which will keep their own copies.
    std::map<int32_t, std::array<CPointSet, CMobUnitRecord::kPointSets>> unitPointSets;

private:
    // ---- The player steps of a tick, filled in by the player link ----
    // Step 1: every player's link reads and applies its packets, and the
    // areas its units see wake up; a player whose link is gone is dropped.
    // Disconnects the player, gives the world's reference back and notes it on the net channel.
    void DropPlayer(CPlayer* player);
    // Every object index empty, its highest key back to 0.
    void ClearObjectIndexes();
    void ReceivePlayerPackets();
    // Step 2: the link listeners hand over their new links as new players.
    void AdmitNewPlayers();
    // Step 3 before the world step: each player's own per-tick step.
    void StepPlayers();
    // Step 4: each player link rebuilds the group of objects its units perceive.
    void UpdateKnownGroups();
    // Step 5: every player link sees what any of them sees, plus the heroes.
    void ShareView();
    // Step 6: every player gets its update; one whose update fails is dropped.
    void UpdatePlayers();
    // The per-player update's passes: candidates collected, compared with
    // what the player's client has in view, and the records written.
    void UpdateObjectsInView(CPlayerServer& end, CPlayer& player);
    void UpdateEffectsInView(CPlayerServer& end);
    void CollectObjectCandidates(CPlayerServer& end, CPlayer& player);
    // Moves the world's value ramps one tick; true when a value changed.
    bool AdvanceValueRamps();
    // Starts a tornado along the segment.
    void LaunchTornado(const CVector3& from, const CVector3& to);
    // Disconnects every player and gives it back to the player manager.
    void ReleaseAllPlayers();
    // Every player back to its state before it played in this world.
    void ResetPlayers();

    // The steps of the world step and of the environment job.
    void StepEffects();
    void StepPrecipitation();
    void TryTornado();
    void PrepareLightning();
    // Steps one index of objects (a copy of it, each held while it is
    // walked); with countdowns, units whose AI countdown runs out fall asleep
    // unless they are busy.
    void StepObjectMap(const CObjectKeyMap<CMapObject>& objects, bool countdowns);
    // Deletes the object under the key when it still carries the removed mark.
    void DeleteIfRemoved(int32_t key);
    // Takes every object out of the indexes and lets it go; the key map's
    // references are released last.
    void ReleaseAllObjects();
    // Lets every active effect go.
    void ReleaseAllEffects();
    void ReleaseTickingItems();
    // The fields that Reset and Destroy clear.
    void ClearZoneState();
    // Marks an object the world takes out and lets the scripts drop it.
    void MarkRemoved(CBaseObject* object);
    // Takes every placed object out of the world.
    void RemoveAllObjects();

    // ---- Zone loading and saves: private (WorldServer_Zone.cpp) ----

    // ---- World services: private (WorldServer_Services.cpp) ----
    std::vector<CZoneExit> zoneExits;
    std::vector<SLootBundle> lootBundles;
    std::vector<std::unique_ptr<CSpellVisual>> spellVisuals;

    // ---- Party deployment: private (WorldServer_Party.cpp) ----

    // ---- Zone state ----
    std::string mapFileName;
    std::string objectFileName;
    std::string zoneName;
    std::vector<std::string> loadedObjectFiles;
    // Where the last graph came from, for the report of a graph that does not fit.
    std::string graphSource;

    int32_t gameType = GameTypeNone;
    int32_t weatherKind = WeatherRain;
    int32_t skyKind = SkyOpen;
    int32_t precipitationState = PrecipitationDry;
    float precipitationIntensity = kRainIntensity;
    // Environment runs until the next chance of the precipitation to change.
    int32_t precipitationCountdown = 0;
    CFileRegistry messageBase;

    CObjectKeyMap<CMapObject> objectsByKey;
    CObjectKeyMap<CMapObject> frozenStaticObjects;
    CObjectKeyMap<CMapObject> placedObjects;
    CObjectKeyMap<CMapObject> replicatedNonUnits;
    CObjectKeyMap<CMapObject> namedObjects;
    CObjectKeyMap<CMapObject> aiActiveUnits;
    CObjectKeyMap<CBaseObject> activeEffects;
    std::vector<CItem*> tickingItems;

    // Scratch of the object step, kept so that a tick allocates nothing once
    // the zone has settled: the objects walked (each held), the keys of
    // objects to delete and of units falling asleep.
    std::vector<CMapObject*> walkedObjects;
    std::vector<CBaseObject*> walkedEffects;
    std::vector<int32_t> deleteKeys;
    std::vector<int32_t> sleepKeys;

    CRelationTable relations{this};
    CAIMap aiMap;
    CSoundEventWheel soundWheel;
    // The host outlives both runtimes, which are reset while it exists.
    CScriptServerHost scriptHost{*this};
    CScript zoneScript{&scriptHost};
    CScript worldScript{&scriptHost};
};

// The server world behind a world, or null (cheap for the common case).
inline CWorldServer* ToWorldServer(CWorld* world) {
    if (!world)
        return nullptr;
    if (world->GetClassId() == EClassId::WorldServer)
        return static_cast<CWorldServer*>(world);
    return dynamic_cast<CWorldServer*>(world);
}

CWorldServer& GetWorldServer();
