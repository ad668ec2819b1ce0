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
#include "ai/PathBudget.h"
#include "server/ZoneExit.h"
#include "items/Hoover.h"
#include "items/SpellVisual.h"
#include "net/MemoryStream.h"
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
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CItem;
class CLinkListener;
class CMemoryStream;
class CParty;
class CPartyMember;
class CScriptPresentation;
class CSessionShare;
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
    // LoadMap for a file a script names: a name that is not under the maps
    // folder, a missing file or a damaged one is refused with the reason in
    // `error` (naming the file) and the zone unchanged.
    bool TryLoadMap(const std::string& path, std::string& error);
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
    // The loading movie for a zone (by its island), kept in loadingMovie for the loading screen.
    static std::string SelectLoadingMovie(const std::string& zoneName);
    // The loading movie the last zone or save load chose, and where the loads
    // report their progress frames (the shell shows them; none in tests and tools).
    static inline std::string loadingMovie = "progres.bik";
    static inline std::function<void(int32_t)> loadingProgress;
    // Told true while the map-object file of a zone loads and false after:
    // the loading movie holds still meanwhile.
    static inline std::function<void(bool)> loadingProgressSuppressed;
    // The file a zone name stands for: the name under the maps folder. Empty
    // (refused) for an absolute name, a drive, a ".." part, a control
    // character or a name longer than kMaxMapNameLength.
    static std::string ResolveMapPath(const std::string& name);
    static constexpr size_t kMaxMapNameLength = 260;
    // Why NewZone refuses these files: one line for each that is not a name
    // under the maps folder, or is missing or not a regular file; empty when
    // both are usable (an empty name is not asked for).
    static std::string DescribeZoneFileProblems(const std::string& mapFile, const std::string& objectFile);
    // Compiles the script section of a map-object file (plain or scrambled)
    // into the zone script; false, with a log line, when the file has none.
    bool LoadZoneScript(const std::string& path);
    // The enter-view records of every frozen static object, rendered once
    // per object file; the client world reads them when it loads the zone.
    const CMemoryStream& GetStaticObjectsStream() const { return staticObjectsStream; }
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
    // Stores the sun with its level clamped to 0..1; players are told.
    void SetSunLight(const CVector3& direction, float level);
    // The clock: in game and brief zones the players' game time is brought up
    // to date first; players are told and the environment job runs at once.
    void SetTime(float hour) override;
    void SetDayLength(float scale) override;
    // Sets one of the world's value ramps (CValueRamps::Set).
    void SetRamp(int32_t rampKey, float target, int32_t steps);
    // Reads the map-object file (a name under the maps folder) into the
    // world; with staticOnly its script is not compiled. A file that cannot
    // be read or is damaged ends the program. Answers true.
    bool LoadMapObjects(const std::string& path, bool staticOnly);
    // Creates the object a record describes and answers its key (written back
    // into a record without key), or -1 when nothing was created: the
    // creation switch of its kind is off, the effect manager makes no effect
    // of the kind (lights, sounds, particle sources), a kind code the factory
    // has no map object for, or a key already taken.
    int32_t CreateMapObject(CMobRecord& record);
    // Record type of a trap laid by a unit (no file record has it).
    static constexpr int32_t kTrapRecordType = 9;
    // A torch whose fire burns this close to height 0 lights a campfire.
    static constexpr float kCampfireHeight = 0.7f;
    // The spell a torch's fire casts at ground level.
    static constexpr const char* kCampfireSpell = "campfire";
    // What a torch's fire shows: a campfire's flame, scaled by the fire's
    // size, and a pale light whose range is ten times that size.
    static constexpr ETypeID kTorchFlameKind = 0x2001;
    static constexpr float kTorchLightPerSize = 10.0f;
    static constexpr float kTorchLightColour[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    // Effect kinds made from light, sound and particle-source records.
    static constexpr ETypeID kSoundKind = 72;
    static constexpr ETypeID kAmbientSoundKind = 73;
    static constexpr ETypeID kParticleKind = 74;
    static constexpr ETypeID kPointLightKind = 75;

    // ---- Services the units use ----
    // The server's player with that number, or null.
    CPlayer* GetPlayer(int32_t number) const;
    // Record 11 (unit, code) to every player whose link knows the unit.
    void BroadcastUnitEvent(const CMapObject* unit, int32_t code);
    // Record 67 to every player whose link's known group holds the object.
    void RefreshObjectForPlayers(const CMapObject* object);
    // Unheld items of the world's item manager; null when none can be made.
    CItem* CreateItemFromText(const std::string& text);
    CItem* CreateSpellContainer(const std::string& spellText);
    // A world item copied from an item of another manager (a party's): same
    // kind, prototype and material, the source's state and charge; one that
    // still recharges is listed among the ticking items. Unheld; null when
    // the world cannot make the kind.
    CItem* CreateObjectFromPackedId(const CItem* source);
    // A unit used one of the item: the item loses 1 from its count, and so
    // does the party item it was made from when the unit is a party member.
    void ConsumeItem(CUnit* unit, CItem* item);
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
    // An active slot changes only with force (scripts); slot 0 with force
    // silences every slot first.
    void InvokeAlarm(int32_t slot, const CVector3& position, bool force);
    // Where the slot's alarm was raised (height 0); the origin for a slot outside 0..4.
    CVector3 GetAlarmPosition(int32_t slot) const;
    const SAlarmSlot* GetAlarm(int32_t slot) const;
    // Casts a spell from the caster (or, without one, from `origin`) at the
    // target object or point: once for a plain spell, else at up to its
    // target count of units around the caster that it may reach. A unit's
    // cast takes effect only in game zones; casts without a caster (traps,
    // torches, scripts) everywhere. Answers whether any cast started.
    bool CastSpell(const CSpell& spell, CMapObject* caster, const CVector3& origin, CMapObject* target,
                   const CVector3& targetPoint, int32_t mode);
    // One cast: a spell visual set up and stepped once, kept while it runs.
    void StartSpellVisual(const CSpell& spell, CMapObject* caster, const CVector3& origin, CMapObject* target,
                          const CVector3& targetPoint, int32_t mode);
    // Spell kinds that never reach CastSpell's effect, and the kinds whose
    // cast on a unit counts as an attack on it.
    static bool IsSpellKindNeverCast(int32_t spellKind);
    static bool IsAttackSpellKind(int32_t spellKind);
    // A target needs this much of a clear line from the caster's eye.
    static constexpr float kSpellSightThreshold = 0.1f;
    // A cast aims this high above the surface under its aim point.
    static constexpr float kSpellAimLift = 0.3f;
    // Takes the object out of the world (grid, indexes, scripts, running
    // casts, the players' views) and lets it go; an unknown key does nothing.
    void DeleteObject(int32_t key);
    // Enters an effect among the active effects (held); it ticks until its step answers 0.
    void AddToUpdate(CBaseObject* object);
    // Marks the effect removed and lets it go; an unknown key does nothing.
    void RemoveFromUpdate(int32_t key);
    // Lists an item whose charge is to be stepped (held); null or listed: nothing.
    void AddTickingItem(CItem* item);
    // Gives the corpse's loot to the player; true when it gave anything. A
    // unit that died in a network game yields only its loot bundle.
    bool Loot(CUnit* corpse, CPlayer* receiver);
    // Whether the corpse's loot bundle may go to the looter's player.
    bool IsLootableBy(int32_t corpseKey, int32_t looterKey) const;
    // Lays a trap at the unit's feet (height 0); -1 when none was made.
    int32_t PlaceTrap(CUnit* unit);
    static constexpr const char* kLaidTrapPrototype = "st.tr.130";
    static constexpr const char* kLaidTrapCompanion = "unhuma";
    static constexpr uint32_t kLaidTrapFlags = 0x180000;
    // Unit flags: gathered by the loot gatherer; died in a network game (its
    // loot is its bundle).
    static constexpr uint32_t kLootedFlag = CHoover::kLootedFlag;
    static constexpr uint32_t kDiedInNetworkGameFlag = 0x20000000;
    // A dead unit whose death animation has played.
    void NoteDeadUnit(CUnit* unit);
    // Player 0 loots every dead unit, which is then deleted.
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
    // The corpses (still in the world) whose loot the hero may take.
    std::vector<int32_t> GetLootableUnits(int32_t heroKey) const;
    // The session player id behind a hero's key; -1 without a session server.
    int32_t GetLootOwner(int32_t heroKey) const;
    // The running casts; the list's reference keeps each alive.
    const std::vector<CRefPtr<CSpellVisual>>& GetSpellVisuals() const { return spellVisuals; }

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
    // The player's party steps into the zone: its stock's items reach the
    // player, then (game and brief zones while the zone is live) its members
    // become units at the entrance's deploy area, or where `saved` says they
    // stood; `saved` is emptied. With startZoneScript the zone script starts
    // and ticks five times at once. Nothing without a player.
    void DeployParty(CPlayer* player, SavedPlacements* saved, bool startZoneScript);
    // The party's units leave the zone back into its records: received items
    // go to the party, members whose unit is gone (or dead, in single play)
    // leave the party, the others are stored (placements appended to `saved`).
    void WithdrawParty(CPlayer* player, SavedPlacements* saved);
    // Makes one unit per member, in a line behind `position` along the
    // orientation's heading (or at its saved placement), each on the nearest
    // free cell, with copies of the member's items that point back at them.
    // A member whose unit cannot be made is skipped. With a player the units
    // join it and a script that adds them to the heroes is compiled.
    void CreatePartyUnits(CPlayer* player, std::vector<CPartyMember>& members, const CVector3& position,
                          const CQuaternion& orientation, SavedPlacements* saved);
    // Writes each member's unit back into its record (items as copies made in
    // `party`, statistics healed) and takes the unit out of the world; a dead
    // unit stays as a corpse without a player.
    void StorePartyUnits(std::vector<CPartyMember>& members, CParty& party, SavedPlacements* saved);
    // The party's records take the items and statistics of its living units,
    // which stay; the received items are added to the party's stock as well.
    void RefreshPartyFromUnits(CPlayer* player);
    // Every received item of the player goes into the party's stock; the received list is emptied.
    void ReturnReceivedItems(CPlayer* player, CParty& party);
    // Moves the quest items of the party's stock that this zone needs into `out` (each with its reference).
    void TakeZoneQuestItems(CParty& party, std::vector<CItem*>& out);
    // The party's items that belong in this zone become world items given to the player.
    void DeployPartyItems(CPlayer* player);
    // Every item of the party's own stock goes.
    void RemoveAllPartyItems(CPlayer* player);
    // A unit of the prototype under the key, made as a one-member party without player is deployed.
    void CreateUnitFromPrototype(int32_t unitKey, const std::string& prototypeName, const std::string& shownName,
                                 const CVector3& position);
    // The player's party members whose unit stands alive, less the hero; 0 without such a player.
    int32_t GetMercenaryCount(int32_t playerNumber);
    // Rewrites every player's mercenary briefing values from its party and the zone.
    void UpdateMercenaryValues();
    // The same for one player as if the zone had that name.
    void UpdateMercenaryValues(CPlayer& player, const std::string& zone);
    // The mercenary side of a finished briefing: mercenaries join or leave the party.
    void ApplyMercenaryBriefing(CPlayer* player, const std::string& briefing);
    // A briefing the player's client finished: its record's rewards, then the
    // zone script is told (only for a name of letters, digits, '_' and '.').
    void OnBriefingComplete(int32_t playerNumber, const std::string& briefing);

    // Where the member with that index in the line stands when the party is
    // deployed at `first` facing along `orientation` (before the free-cell search).
    static CVector3 PartyLinePosition(const CVector3& first, const CQuaternion& orientation, int32_t index);
    // Whether deploying at the position in the zone opens the game with the hero's special animation.
    static bool IsSpecialStart(const std::string& zoneName, const CVector3& position);
    // The script that adds the deployed units to the heroes (and plays the special animation).
    static std::string PartyScriptText(const std::vector<int32_t>& unitKeys, bool specialAnimation);
    // The script line that tells the zone script of a finished briefing; empty
    // when the name could carry anything but letters, digits, '_' and '.'.
    static std::string BriefingScriptText(int32_t playerNumber, const std::string& briefing);
    // The mercenaries' object names ("merc1".."merc10") and home zones by number 1..10.
    static constexpr int32_t kMercenaryCount = 10;
    static std::string MercenaryObjectName(int32_t number);
    static const char* MercenaryHomeZone(int32_t number);
    // Whether the party traffic treats the game as a network game; unset,
    // the game mode says (CGameMode::IsNetworkGame).
    std::optional<bool> networkGameOverride;
    // Whether the game is a network game for the party traffic.
    bool IsNetworkParty() const;
    // What the scripts share with the running network session; null without
    // one. The session sets it and clears it before it ends.
    CSessionShare* GetSessionShare() const { return sessionShare; }
    void SetSessionShare(CSessionShare* share) { sessionShare = share; }

    // ---- Scripts ----
    // The zone's mission scripts (ticked while runZoneScript is set) and the
    // one-off world scripts of the console and the game flow (every tick).
    CScript& GetZoneScript() { return zoneScript; }
    CScript& GetWorldScript() { return worldScript; }
    // Keeps the zone script's text and compiles it into the zone script; a
    // text that does not compile is noted (the compiler keeps the error).
    void CompileZoneScript(const std::string& text);
    // Both runtimes back to empty; the zone script does not run.
    void ResetScripts();

    // What the scripts show at this machine (camera paths, movies, the
    // background colour): not owned, installed by the game session, which
    // outlives the world; null where nothing shows (a dedicated server, tests).
    // Creating, clearing and destroying the world leave it in place.
    void SetScriptPresentation(CScriptPresentation* shown) { scriptPresentation = shown; }
    CScriptPresentation* GetScriptPresentation() const { return scriptPresentation; }

    CAIMap& GetAIMap() { return aiMap; }
    CAIMap* GetServerAIMap() override { return &aiMap; }
    CScript* GetServerWorldScript() override { return &worldScript; }
    // The index of placed objects: the AI map's grid.
    CObjectGrid& GetObjectGrid() { return aiMap.GetObjectGrid(); }
    CSoundEventWheel& GetSoundWheel() { return soundWheel; }
    // The path searches the units may start this tick.
    CPathBudget& GetPathBudget() { return pathBudget; }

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
    // Each running cast steps once; those that are done leave the list.
    void StepSpellVisuals();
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
    // DeleteObject's steps for one object, shared by the single and the bulk
    // removal. Held by the caller: leaves the grid and indexes (answers
    // whether the key map held it), then lets go of its own links.
    bool TakeOutOfIndexes(CMapObject& object);
    void DropObjectLinks(CMapObject& object);
    // After the holders forgot it: running casts and the players' views let
    // go, the key leaves the manager and the holds are released.
    void LetGoOfObject(CMapObject& object, bool placedByWorld, const std::vector<CPlayer*>& players);
    // Deletes many objects at once, in the given order, each as DeleteObject
    // would, except that only `holders` forget them: the doomed let go of one
    // another as their links drop (a unit) or as they are pooled (a trap).
    void DeleteObjects(const std::vector<CMapObject*>& doomed, const std::vector<CMapObject*>& holders);

    // ---- Zone loading and saves: private (WorldServer_Zone.cpp) ----
    // The smallest player block of a save: party key, an empty party, zone
    // kind, the end of the received items, god mode, changed-item count.
    static constexpr int64_t kMinPlayerBlockSize = 17;
    // Moves the static objects that are not active out of replication into
    // the frozen map and renders their enter-view records once.
    void FreezeStaticObjects();
    void WriteObjectStates(CStream& stream);
    bool ReadObjectStates(CStream& stream, int32_t version);
    // The part of a save read after the zone's files: objects, effects,
    // scripts, players, owners. 0 (saveError says why) when it is refused.
    int ReadZoneState(CStream& stream, int32_t version, const std::vector<CPlayer*>& players);
    // One player block into the player; null reads it aside and drops it.
    bool ReadPlayerBlock(CStream& stream, int32_t version, CPlayer* player);
    // Loaded object files and loot bundles, read after the zone is ready.
    void ReadZoneTail(CStream& stream, int32_t version);
    // Run-time units on cells the map refuses move to a free cell; map units there go.
    void MoveUnitsOffInvalidCells();
    bool FailSave(CStream& stream, std::string reason);
    void ReleaseSpellVisuals();
    void DestroyLootBundles();
    // The map-object, effect, spell and item managers let go of what nobody holds.
    void ReleaseUnheldInstances();
    std::string saveError;
    CPacketStream staticObjectsStream;
    // Set while LoadMap adds a further map-object file to the zone.
    bool loadingAdditionalObjects = false;

    // ---- World services: private (WorldServer_Services.cpp) ----
    // Lights, sounds and particle sources become effects.
    int32_t CreateEffect(CMobEffectRecord& record);
    // The running casts end and the loot bundles let their items go (ClearWorld).
    void ReleaseServiceState();
    // Candidates of a multi-target cast that the caster may reach.
    bool MayTargetWithSpell(const CSpell& spell, CMapObject* caster, const CVector3& origin, CUnit* candidate);
    // Set while SetTime/SetDayLength run, so that the base's inner SetTime
    // does not tell the players and run the environment a second time.
    bool settingClock = false;
    std::vector<CZoneExit> zoneExits;
    std::vector<SLootBundle> lootBundles;
    // The world's loot gatherer.
    CHoover hoover;
    std::vector<CRefPtr<CSpellVisual>> spellVisuals;

    // ---- Party deployment: private (WorldServer_Party.cpp) ----
    // Sets a value of the player's party, telling its client when it has a link.
    static void SetPartyValue(CPlayer& player, const std::string& name, float value);
    // The game session's share of a finished briefing in a network game.
    void SendQuestAction(const std::string& action);

    // ---- Zone state ----
    std::string mapFileName;
    std::string objectFileName;
    std::string zoneName;
    std::vector<std::string> loadedObjectFiles;
    // Where the last graph came from, for the report of a graph that does not fit.
    std::string graphSource;

    int32_t gameType = GameTypeNone;
    CSessionShare* sessionShare = nullptr;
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
    CPathBudget pathBudget;
    CSoundEventWheel soundWheel;
    // The host outlives both runtimes, which are reset while it exists.
    CScriptServerHost scriptHost{*this};
    CScript zoneScript{&scriptHost};
    CScript worldScript{&scriptHost};
    CScriptPresentation* scriptPresentation = nullptr;
};

// The server world behind a world, or null. The class id alone is not proof:
// stand-in worlds answer WorldServer without being one.
inline CWorldServer* ToWorldServer(CWorld* world) {
    return dynamic_cast<CWorldServer*>(world);
}

CWorldServer& GetWorldServer();
