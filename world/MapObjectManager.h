#pragma once

// CMapObjectManager: creates, keys and owns every placed object of a world
// (static objects, torches, traps, levers, units, the unit double); its key
// map is the world's key map for objects. A new object gets its animation
// system from the figure manager and its companions from the world's
// companion manager. As a resource manager it holds the database archive
// "database.res", where the models' animation databases (".adb") live.
//
// It also turns a unit prototype of the units database into a unit: vitals
// and characteristics from the prototype, its model and its character sheet,
// and the prototype's starting equipment. Indexes that come from the data
// (a prototype's model, a model part's body-part type) are checked before
// use; a prototype that cannot be used gives the defaults, never a read
// outside a table.
//
// One manager per world, made and destroyed by the world. Main thread only.

#include "core/ResourceManager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CAnimationDatabase;
class CMapObject;
class CUnit;
struct CUnitStats;
struct CUnitVitals;
struct SAnimationEntry;
struct SCharacterSheet;
struct SUnitModel;
struct SUnitPrototype;

class CMapObjectManager : public CResourceManager {
public:
    // Kind codes of the factory.
    static constexpr ETypeID kHumanoidKind = 50;
    static constexpr ETypeID kUnitKind = 51;
    static constexpr ETypeID kMonsterKind = 52;
    static constexpr ETypeID kTreeKind = 53;
    static constexpr ETypeID kBuildingKind = 54;
    static constexpr ETypeID kStoneKind = 55;
    static constexpr ETypeID kStuffKind = 56;
    static constexpr ETypeID kFakeUnitKind = 57;
    static constexpr ETypeID kTorchKind = 58;
    static constexpr ETypeID kMagicTrapKind = 59;
    static constexpr ETypeID kLeverKind = 60;
    static constexpr ETypeID kAnimationSystemKind = 12301;
    static constexpr ETypeID kTrapKind = 12304;
    // Companion kinds asked of the world's companion manager.
    static constexpr ETypeID kObject3DCompanion = 70;
    static constexpr ETypeID kMapObjectCompanion = 71;
    static constexpr ETypeID kUnitCompanion = 72;
    static constexpr ETypeID kTorchCompanion = 75;
    // The archive attached at Create, under the resources path.
    static constexpr const char* kDatabaseArchive = "database.res";

    CMapObjectManager();
    ~CMapObjectManager() override;

    using CResourceManager::Create;
    // Resets the registry and attaches ResourcesPath + "database.res"; 0 when
    // the registry could not be reset.
    int Create() override;
    // Drops the cached animation databases, closes the archives, empties the registry.
    void Destroy() override;
    const char* GetClassName() const override { return "CMapObjectManager"; }
    EClassId GetClassId() const override { return EClassId::MapObjectManager; }
    const char* GetResourceName() const override { return "map objects"; }
    // The factory by kind code; null for any other kind.
    CBaseObject* CreateInstant(ETypeID kindCode) override;
    // Registers the object, then gives it an animation system and its
    // companions (70, 71; then 72 for units and the double, 75 for torches).
    CBaseObject* RegisterInstant(ETypeID kindCode, int32_t wantedKey = -1) override;

    // The first entry of the model's animation database whose code matches,
    // or null (also when the model has no database).
    const SAnimationEntry* FindAnimation(const std::string& modelName, uint32_t code);
    // The first entry whose name equals the given one ignoring case, or null.
    const SAnimationEntry* FindAnimationByName(const std::string& modelName, const std::string& animationName);

    // ---- Unit prototypes ----
    // The model's kind code of the prototype; 51 when the prototype or its model is unknown.
    int32_t GetKindCode(const std::string& prototypeName) const;
    // Copies the prototype's starting items; an unknown prototype is fatal.
    void GetPrototypeItems(const std::string& prototypeName, std::vector<std::string>& armour, std::string& weapon,
                           std::string& secondWeapon, std::vector<std::string>& spells) const;
    // The defaults of a map object (stats null) or of a unit; answers 1.
    int FillDefaults(CUnitVitals* vitals, CUnitStats* stats) const;
    // Gives the object the defaults of its class; answers 1.
    int ApplyDefaultPrototype(CMapObject* object) const;
    // Fills both blocks from the prototype (the defaults when it is unknown);
    // 0 when either block is missing.
    int FillFromPrototype(CUnitVitals* vitals, CUnitStats* stats, const std::string& prototypeName) const;
    // Sets a placed object up from the prototype; answers 1.
    int ApplyPrototypeToObject(CMapObject* object, const std::string& prototypeName) const;
    // The characteristics of a new hero; an unknown prototype is fatal.
    int FillHeroStats(CUnitStats& stats, const std::string& prototypeName) const;
    // Equips a new unit with the prototype's armour, weapons and spells;
    // an unknown prototype or an item that cannot be made is fatal.
    int EquipFromPrototype(CUnit* unit, const std::string& prototypeName) const;

private:
    // The model's animation database, read and parsed once; null when absent or damaged.
    const CAnimationDatabase* GetModelAnimations(const std::string& modelName);
    // FillFromPrototype steps 5..12 on the characteristics.
    void FillStatsFromPrototype(CUnitStats& stats, const SUnitPrototype& prototype, const SUnitModel& model,
                                const SCharacterSheet* sheet, bool hero) const;
    // The prototype when it and everything it links to can be used, else null
    // (with a trace line saying which link is broken).
    const SUnitPrototype* FindUsablePrototype(const std::string& prototypeName, const SUnitModel** model) const;

    // Parsed databases by model name; a null entry remembers one that is absent or damaged.
    std::map<std::string, std::unique_ptr<CAnimationDatabase>> animationDatabases;
};
