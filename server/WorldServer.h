#pragma once

// CWorldServer: the authoritative half of the world, one global object
// (GetWorldServer) living from start-up to exit. Minimal form: set-up and
// tear-down, the tick counter and the game type; the server's own tick,
// zones and players replace it. It never reads a clock: one Segment is one tick.

#include "ai/AIMap.h"
#include "ai/SoundEventWheel.h"
#include "script/Script.h"
#include "script/ScriptServerHost.h"
#include "world/MapObjectRecords.h"
#include "world/ObjectPtr.h"
#include "world/RelationTable.h"
#include "world/World.h"

#include <array>
#include <map>
#include <string>
#include <vector>

class CItem;
class CMemoryStream;
class CPlayer;
class CUnit;
class CSpell;

class CWorldServer : public CWorld {
public:
    CWorldServer() = default;
    ~CWorldServer() override;

    // The world base, then the server companion manager; answers 1.
    int Create() override;
    void Destroy() override;
    // One server tick; answers 1 (0 would stop the ticking of this pass).
    int Segment() override;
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
    bool LoadZoneFiles(const std::string& mapFile, const std::string& objectFile, CMemoryStream& graph);
    // The names the current zone was loaded from, and its name.
    const std::string& GetMapFile() const { return mapFileName; }
    const std::string& GetObjectFile() const { return objectFileName; }
    const std::string& GetZoneName() const { return zoneName; }
    static constexpr int32_t kAIGraphSection = 0x31415926;
    // Sets the game type once (1 single play, 2 and 3 network play, 4 main
    // menu); network types get a network link listener. Answers the type in force.
    int32_t SetGameType(int32_t type);
    int32_t GetGameType() const { return gameType; }

    // How the 32 players stand to each other; reset with the world.
    CRelationTable& GetRelationTable() { return relations; }

    // ---- Zone objects ----
    // Stores the sun with its level clamped to 0..1.
    void SetSunLight(const CVector3& direction, float level);
    // Reads the map-object file into the world; a file that cannot be read or
    // is damaged ends the program. Answers true.
    bool LoadMapObjects(const std::string& path, bool keepScript);
    // Creates the object a record describes and answers its key (written back
    // into a record without key), or -1 when nothing was created: effects
    // (lights, sounds, particle sources) are not built yet, a kind code the
    // factory has no map object for, or a key already taken.
    int32_t CreateMapObject(CMobRecord& record);

    // ---- Services the units use ----
    // The server's player with that number, or null.
    CPlayer* GetPlayer(int32_t number) const;
    // Makes a player with that number (or answers the one there is).
    CPlayer* AddPlayer(int32_t number);
    // Shares `amount` among the units of `player` (null: every player's units).
    void GiveExperience(CPlayer* player, float amount);
    void ActivateUnitAI(CUnit* unit);

    // ---- Alarms ----
    struct SAlarmSlot {
        uint8_t active = 0;
        int32_t tick = 0;
        float x = 0.0f;
        float y = 0.0f;
    };
    static constexpr int32_t kAlarmSlots = 5;
    // Stamps the slot (0..4; others are ignored) with the tick and the
    // position and lets every unit without a player answer it. The force
    // flag (scripts 1, the AI 0) changes nothing yet.
    void InvokeAlarm(int32_t slot, const CVector3& position, bool force);
    // Where the slot's alarm was raised (height 0); the origin for a slot outside 0..4.
    CVector3 GetAlarmPosition(int32_t slot) const;
    const SAlarmSlot* GetAlarm(int32_t slot) const;
    // Casts a spell from `origin` at the target object or point. Minimal
    // form until the spells exist: a cast whose line is clear
    // (CUnitServer::IsCastLineClear) is counted and nothing happens; answers false.
    bool CastSpell(const CSpell& spell, CMapObject* caster, const CVector3& origin, CMapObject* target,
                   const CVector3& targetPoint, int32_t flag);
    // Takes the object out of the world (grid, update map, manager).
    void DeleteObject(int32_t key);
    // The per-tick update map of world effects held by units.
    void AddToUpdate(CBaseObject* object);
    void RemoveFromUpdate(int32_t key);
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

    // ---- Scripts ----
    // The zone's mission scripts (ticked once the mission has started) and
    // the one-off world scripts of the console and the game flow (every tick).
    CScript& GetZoneScript() { return zoneScript; }
    CScript& GetWorldScript() { return worldScript; }
    // Keeps the zone script's text and compiles it into the zone script; a
    // text that does not compile is noted (the compiler keeps the error).
    void LoadZoneScript(const std::string& text);
    // Both runtimes back to empty; the mission is not started.
    void ResetScripts();

    CAIMap& GetAIMap() { return aiMap; }
    CAIMap* GetServerAIMap() override { return &aiMap; }
    CScript* GetServerWorldScript() override { return &worldScript; }
    // The index of placed objects: the AI map's grid.
    CObjectGrid& GetObjectGrid() { return aiMap.GetObjectGrid(); }
    CSoundEventWheel& GetSoundWheel() { return soundWheel; }

    // While set a walk's path is computed at once.
    bool paused = false;
    // The daylight factor of sight (the darkness is the world's).
    float daylightFactor = 1.0f;
    int32_t spellsCast = 0;
    std::vector<int32_t> deadUnitsNoted;
    std::vector<int32_t> activatedAIs;
    std::array<SAlarmSlot, kAlarmSlots> alarms{};

    // The zone script's text as the last load left it.
    std::string scriptText;
    // Set when the mission starts (a zone started from the command line);
    // until then the zone script does not tick.
    bool missionStarted = false;
    // Each unit's AI point sets by unit key. Minimal form of the units' AI
    // controllers, which will keep their own copies.
    std::map<int32_t, std::array<CPointSet, CMobUnitRecord::kPointSets>> unitPointSets;

private:
    // Marks an object the world takes out and lets the scripts drop it.
    void MarkRemoved(CBaseObject* object);
    // Takes every placed object out of the world.
    void RemoveAllObjects();

    std::string mapFileName;
    std::string objectFileName;
    std::string zoneName;
    // Where the last graph came from, for the report of a graph that does not fit.
    std::string graphSource;

    int32_t gameType = 0;
    CRelationTable relations{this};
    CAIMap aiMap;
    CSoundEventWheel soundWheel;
    std::map<int32_t, CObjectPtr> updateMap;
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
