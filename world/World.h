#pragma once

// CWorld: what the server world and the client world share.
//
// Each world is one global object living from start-up to exit. The base
// owns the managers that create and key every game object (players, map
// objects, figures, effects, spells, items and the two constructors), the
// companion manager the derived world installs, the figure library, the two
// link listeners through which player links arrive, the world clock with its
// time of day and darkness, the sun light, the tick and update counters, the
// pause flag and the value ramps. Objects reach their world through their
// owning manager (GetWorld answers the world itself) and the other managers
// through the virtual accessors below.
//
// The world is the only owner of its managers: it destroys each exactly once
// in Destroy. Time in a world is counted in ticks, never read from a clock.
// Main thread only.

#include "core/BaseManager.h"
#include "core/Math.h"
#include "net/RefCounted.h"
#include "server/ValueRamps.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CClientSpecificManager;
class CAIMap;
class CAmbientSoundPlayer;
class CPositionalSoundPlayer;
class CEffectManager;
class CEffectPresenter;
class CFigureLibraryBase;
class CFigureManager;
class CItem;
class CItemConstructor;
class CItemManager;
class CLocalLinkListener;
class CMapObject;
class CMapObjectManager;
class CNetLinkListener;
class CPlayerManager;
class CScript;
class CSpellConstructor;
class CSpellManager;
class CStream;
class CVisibilityFogBase;

// The program's path strings: set at start-up, read by many subsystems. All
// start empty. Folder strings end in a backslash as the data spells paths.
extern std::string RegistryRootKey;
extern std::string StartDirectory;
extern std::string WorkPath;
extern std::string ResourcesPath;
extern std::string CdRomPath;

class CWorld : public CManagerContainer {
public:
    CWorld();
    ~CWorld() override;

    // Builds and starts the managers and the local link listener; answers 1.
    int Create() override;
    // Destroys the managers and listeners; safe on a world never created.
    void Destroy() override;
    void DropLinks() override {}
    int Segment() override { return 1; }
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;

    CWorld* GetWorld() override { return this; }

    virtual CEffectManager* GetEffectManager() { return effectManager.get(); }
    virtual CFigureManager* GetFigureManager() { return figureManager.get(); }
    virtual CItemConstructor* GetItemConstructor() { return itemConstructor.get(); }
    virtual CSpellConstructor* GetSpellConstructor() { return spellConstructor.get(); }
    virtual CItemManager* GetItemManager() { return itemManager.get(); }
    virtual CMapObjectManager* GetMapObjectManager() { return mapObjectManager.get(); }
    virtual CPlayerManager* GetPlayerManager() { return playerManager.get(); }
    virtual CBaseManager* GetSpecificManager() { return specificManager.get(); }
    virtual CSpellManager* GetSpellManager() { return spellManager.get(); }
    // Null on a world that draws nothing (the server's).
    virtual CFigureLibraryBase* GetFigureLibrary() { return figureLibrary; }
    // A new item equal to the given one (its own copy of a held spell); null
    // when the item manager cannot make one.
    virtual CItem* CloneItem(CItem* item);
    // Folder of composed textures; empty when the world has none.
    virtual std::string GetTexturePath() const { return {}; }
    virtual int IsServer() const { return 0; }
    virtual float GetTerrainHeight(float x, float y) = 0;
    virtual float GetSurfaceHeight(float x, float y) = 0;
    virtual float GetWalkHeight(float x, float y) = 0;
    virtual float GetSurfaceWalkHeight(float x, float y) = 0;
    // Sets the time of day in hours; it advances from there with the clock rate.
    virtual void SetTime(float hour);
    // One game hour lasts 15 x scale ticks; 0 stops the clock, below 0 takes
    // the setting "DefaultTimeScale". The time of day does not jump.
    virtual void SetDayLength(float scale);
    virtual CBaseManager* GetMaterialManager() { return nullptr; }
    virtual CBaseManager* GetTextureManager() { return nullptr; }
    virtual CBaseManager* GetLightManager() { return nullptr; }
    virtual CBaseManager* GetParticleManager() { return nullptr; }
    // The object registered under the key in the map-object manager, or null.
    virtual CBaseObject* GetObjectByKey(int32_t objectKey);
    // Stores a position received in an update; the client world moves the
    // object between the cells of its grid.
    virtual void MoveObject(CMapObject* object, const CVector3& position);
    // What placed objects ask of the server world (a client world has none):
    // the AI map with its object grid, and the runtime one-off world scripts
    // compile into.
    virtual CAIMap* GetServerAIMap() { return nullptr; }
    virtual CScript* GetServerWorldScript() { return nullptr; }
    // What effects show and play through in a world that has a view (a server
    // world has none): the sound output ambient sets play on, and a new fog
    // that reveals a visible area (null when none can be made).
    virtual CAmbientSoundPlayer* GetAmbientSoundPlayer() { return nullptr; }
    virtual CPositionalSoundPlayer* GetPositionalSoundPlayer() { return nullptr; }
    virtual CVisibilityFogBase* AddVisibilityFog() { return nullptr; }
    // Lights, emitters, bolts and figures of effects' client copies.
    virtual CEffectPresenter* GetEffectPresenter() { return nullptr; }
    // How much of a ray between two points gets through the ground and what
    // stands on it (0..1), as the zone's AI map tells; 1 where the world
    // knows no AI map.
    virtual float GetLineOfSight(const CVector3& from, const CVector3& to);
    // The highest bridge surface at the point, never below the default; the
    // default in a world that keeps no bridges.
    virtual float GetBridgeHeight(const CVector3& /*point*/, float defaultHeight) { return defaultHeight; }

    // The unit under the key; null for free keys and for objects that are not units.
    CBaseObject* GetUnitById(int32_t unitKey);
    // Time of day in hours and the day-length scale; the scale of a stopped
    // clock reads 0 (there is no finite scale to report).
    void GetTime(float& hour, float& scale) const;
    int IsNight() const;
    // 1 from midnight until 8, 0 from 8 to 20, then rising by 0.25 an hour.
    float GetDarkness() const;
    void SetGlobalLight(const CVector3& direction, float level);
    // Replaces the network link listener with a new, empty one.
    void CreateNetLinkListener();
    void ReleaseNetLinkListener();

    // Work path + "maps\".
    static std::string GetMapsPath();
    // StartDirectory = the process's current directory + a backslash.
    static void ReadStartDirectory();
    // Per object: byte 1, key, kind code and saved value (int32 each), the
    // object's own state; then byte 0.
    static void WriteInstanceList(const std::vector<CBaseObject*>& objects, CStream& stream);

    CLocalLinkListener* GetLocalLinkListener() const { return localLinkListener.Get(); }
    CNetLinkListener* GetNetLinkListener() const { return netLinkListener.Get(); }
    // Takes a counted reference on the library; the previous one is dropped.
    void SetFigureLibrary(CFigureLibraryBase* library);
    CValueRamps& GetValueRamps() { return valueRamps; }

    float clockOffset = 0.0f;
    float clockRate = 0.0f;
    CVector3 sunDirection{};
    float sunLevel = 0.0f;
    int32_t tickCounter = 0;
    int32_t updateCounter = 0;
    uint8_t paused = 0;

protected:
    // Installs the companion manager a derived world created; the world takes ownership.
    void SetSpecificManager(std::unique_ptr<CBaseManager> manager);
    // Hours of the day now, 0 <= t < 24.
    float GetTimeOfDay() const;
    void ReleaseFigureLibrary();

    CFigureLibraryBase* figureLibrary = nullptr;
    std::unique_ptr<CPlayerManager> playerManager;
    std::unique_ptr<CFigureManager> figureManager;
    std::unique_ptr<CMapObjectManager> mapObjectManager;
    std::unique_ptr<CBaseManager> specificManager;
    std::unique_ptr<CEffectManager> effectManager;
    std::unique_ptr<CSpellManager> spellManager;
    std::unique_ptr<CSpellConstructor> spellConstructor;
    std::unique_ptr<CItemManager> itemManager;
    std::unique_ptr<CItemConstructor> itemConstructor;
    COwnerPtr<CLocalLinkListener> localLinkListener;
    COwnerPtr<CNetLinkListener> netLinkListener;
    CValueRamps valueRamps;
};
