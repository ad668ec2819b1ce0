/*
 * Makes the world's objects by kind code and fills them with values from the units database.
 * Registration runs through the base manager, which gets the bare object from the factory here,
 * and then adds an animation system and companions if the manager's container has a world.
 * Prototype values pass one gate that checks prototype, model and body-part types; what fails it
 * gets default values, or ends the program when a hero is being built. Equipping is a separate
 * step that needs a unit whose world has an item manager as soon as the prototype lists anything
 * to carry. Animation databases are parsed on first request and shared from a cache that lasts
 * until the next Create or Destroy.
 */
#include "world/MapObjectManager.h"

#include "app/LogChannel.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/AsciiCase.h"
#include "core/Trace.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "models/AnimationDatabase.h"
#include "models/AnimationSystem2.h"
#include "models/FigureManager.h"
#include "platform/FileSystem.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitStats.h"
#include "rules/UnitVitals.h"
#include "world/FakeUnit.h"
#include "world/MapObject.h"
#include "world/StaticObjects.h"
#include "world/Unit.h"
#include "world/World.h"

#include <cmath>
#include <numbers>
#include <span>

namespace {

// Used where a prototype has no character sheet: health 90 gives strength 30, and mana 60 gives
// dexterity 20.
constexpr float kThird = 0.33333334f;
constexpr float kDefaultPoseSpeed = 0.13333334f;
// GetKindCode's answer when the prototype or its model cannot be found.
constexpr int32_t kUnknownKindCode = 51;

// Decides which objects get the unit companion. Fake units count here although CreateInstant
// builds them from a class of their own.
bool IsUnitKind(ETypeID kindCode) {
    return kindCode == CMapObjectManager::kHumanoidKind || kindCode == CMapObjectManager::kUnitKind ||
           kindCode == CMapObjectManager::kMonsterKind || kindCode == CMapObjectManager::kFakeUnitKind;
}

// A skill byte from a float of the data: rounded or truncated, wrapping like
// a raised skill does; a value no integer can hold gives 0 instead of
// undefined behaviour.
uint8_t ToSkillByte(float value, bool round) {
    // nearbyint follows the current rounding mode, by default half to even: 2.5 gives 2 and 3.5
    // gives 4. Truncation turns 2.9 into 2.
    const double v = round ? std::nearbyint(static_cast<double>(value)) : std::trunc(static_cast<double>(value));
    // Has to come before the cast, because converting a double outside the int32_t range is
    // undefined. NaN and the infinities end here as well.
    if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0)
        return 0;
    // Going through int32_t first makes the wrap well defined, modulo 256: 300 becomes 44 and -1
    // becomes 255.
    return static_cast<uint8_t>(static_cast<int32_t>(v));
}

// The world's companion manager registers a companion of the kind and the
// object takes it; one it did not take goes straight back to the pool.
void AttachCompanion(CBaseManager* companions, CObject3D* object, ETypeID kindCode) {
    CBaseObject* companion = companions->RegisterInstant(kindCode);
    if (!companion)
        return;
    object->AttachSpecific(companion);
    // Read after the attach: a count still at zero means nobody holds the companion, so it would
    // otherwise stay registered without a user.
    if (companion->refCount == 0)
        companions->ReleaseInstance(companion);
}

// An item made for the unit that the unit did not take goes back to its manager.
void GiveBackUnheld(CItem* item) {
    // A count above zero means the unit, or someone else, holds the item, and then it must not be
    // released here. The owner is tested because the release goes through it.
    if (item->refCount == 0 && item->GetOwner())
        item->GetOwner()->ReleaseInstance(item);
}

} // namespace

CMapObjectManager::CMapObjectManager() = default;
CMapObjectManager::~CMapObjectManager() = default;

// Answers 0 only when the base class fails, and then the cache is left untouched. A missing
// archive still counts as success.
int CMapObjectManager::Create() {
    if (!CResourceManager::Create())
        return 0;
    // Cached results, including the null ones for models without a database, belong to the archive
    // attached before; kept, they would hide what the new archive holds.
    animationDatabases.clear();
    // Without the archive the models simply have no animation databases; a
    // present archive that cannot be read ends the program as every archive does.
    const std::string archive = ResourcesPath + kDatabaseArchive;
    if (platform::FileSize(platform::ResolveDataPath(archive)))
        AttachResource(archive);
    return 1;
}

// The cache owns the databases, so pointers handed out by GetModelAnimations, FindAnimation and
// FindAnimationByName dangle after this.
void CMapObjectManager::Destroy() {
    animationDatabases.clear();
    CResourceManager::Destroy();
}

// Plain factory: no world, animation system or companions yet, which RegisterInstant adds. Three
// kinds share CUnit, so code that must tell them apart asks for the kind, as EquipFromPrototype
// does. An unlisted kind gives null.
CBaseObject* CMapObjectManager::CreateInstant(ETypeID kindCode) {
    switch (kindCode) {
    case kHumanoidKind:
    case kUnitKind:
    case kMonsterKind:
        return new CUnit;
    case kTreeKind:
        return new CTree;
    case kBuildingKind:
        return new CBuilding;
    case kStoneKind:
        return new CStone;
    case kStuffKind:
        return new CStuffObject;
    case kFakeUnitKind:
        return new CFakeUnit;
    case kTorchKind:
        return new CTorchObject;
    case kMagicTrapKind:
        return new CMagicTrapObject;
    case kLeverKind:
        return new CLeverObject;
    case kAnimationSystemKind:
        return new CAnimationSystem2;
    case kTrapKind:
        return new CTrapObject;
    default:
        return nullptr;
    }
}

// Whatever the base class returns is passed on, even null. The extras are added only to a
// CObject3D, and only when the container has a world; a missing figure or companion manager skips
// just its own part.
CBaseObject* CMapObjectManager::RegisterInstant(ETypeID kindCode, int32_t wantedKey) {
    CBaseObject* made = CBaseManager::RegisterInstant(kindCode, wantedKey);
    auto* object = dynamic_cast<CObject3D*>(made);
    if (!object)
        return made;
    // The manager itself has no owner: its world is the container it was created in.
    CManagerContainer* holder = GetOwnContainer();
    CWorld* world = holder ? holder->GetWorld() : nullptr;
    if (!world)
        return made;

    if (CFigureManager* figures = world->GetFigureManager()) {
        CBaseObject* system = figures->RegisterInstant(kAnimationSystemKind, -1);
        auto* animation = dynamic_cast<CAnimationSystem2*>(system);
        if (animation)
            object->SetAnimationSystem(animation);
        // Covers two cases: an instance of another class, which was not handed to the object, and
        // an animation system the object did not take.
        if (system && system->refCount == 0)
            figures->ReleaseInstance(system);
    }

    // Every CObject3D that gets this far is offered the first two companions. Unit kinds are
    // offered a third and torches a different third.
    if (CBaseManager* companions = world->GetSpecificManager()) {
        AttachCompanion(companions, object, kObject3DCompanion);
        AttachCompanion(companions, object, kMapObjectCompanion);
        if (IsUnitKind(kindCode))
            AttachCompanion(companions, object, kUnitCompanion);
        else if (kindCode == kTorchKind)
            AttachCompanion(companions, object, kTorchCompanion);
    }
    return made;
}

// ---- Animation databases ----

const CAnimationDatabase* CMapObjectManager::GetModelAnimations(const std::string& modelName) {
    // A cached null is a valid answer too: it means an earlier attempt found no file or a
    // malformed one, so the archive is not searched again.
    const auto cached = animationDatabases.find(modelName);
    if (cached != animationDatabases.end())
        return cached->second.get();

    // The empty slot is inserted before the file is opened. That is what makes a failure stick,
    // since each failing path below leaves the slot null.
    std::unique_ptr<CAnimationDatabase>& slot = animationDatabases[modelName];
    const std::string entryName = modelName + ".adb";
    uint32_t size = 0;
    const std::byte* data = OpenFile(entryName, &size);
    if (!data)
        return nullptr;
    try {
        // If Parse throws, the assignment does not happen and the slot stays null. The database
        // outlives the buffer, which is closed below, so it must not keep pointers into the span.
        slot = std::make_unique<CAnimationDatabase>(CAnimationDatabase::Parse(std::span(data, size), entryName));
    } catch (const CFormatError& error) {
        Log(ELogChannel::Console) << "Animation database not loaded: " << error.what() << std::endl;
    }
    CloseFile(data);
    return slot.get();
}

// Answers the first entry in file order whose code CodeMatches accepts, which may be looser than
// equality. Null means either no database or no matching entry; only the first is traced, and on
// every call. The result points into the cache, so it must not be kept past Create or Destroy.
const SAnimationEntry* CMapObjectManager::FindAnimation(const std::string& modelName, uint32_t code) {
    const CAnimationDatabase* database = GetModelAnimations(modelName);
    if (!database) {
        Trace("Can't find animation database file for \"%s\".\n", modelName.c_str());
        return nullptr;
    }
    for (const SAnimationEntry& entry : database->entries)
        if (CAnimationDatabase::CodeMatches(entry.code, code))
            return &entry;
    return nullptr;
}

// Same lookup and lifetime as FindAnimation, but by name without regard to case; with duplicate
// names the first entry wins.
const SAnimationEntry* CMapObjectManager::FindAnimationByName(const std::string& modelName,
                                                              const std::string& animationName) {
    const CAnimationDatabase* database = GetModelAnimations(modelName);
    if (!database) {
        Trace("Can't find animation database file for \"%s\".\n", modelName.c_str());
        return nullptr;
    }
    for (const SAnimationEntry& entry : database->entries)
        if (EqualsNoCase(entry.name, animationName))
            return &entry;
    return nullptr;
}

// ---- Unit prototypes ----

const SUnitPrototype* CMapObjectManager::FindUsablePrototype(const std::string& prototypeName,
                                                             const SUnitModel** model) const {
    // The gate for everything that builds stats. The model pointer is written only on success, so
    // callers start it at null. An unknown prototype is not logged here, which leaves the report
    // to the caller; a missing model or body-part type is logged, because the database contradicts
    // itself.
    const CUnitDatabase& database = GetUnitDatabase();
    const SUnitPrototype* prototype = database.FindPrototype(prototypeName);
    if (!prototype)
        return nullptr;
    const SUnitModel* found = database.GetModelOf(*prototype);
    if (!found) {
        Log(ELogChannel::Console) << "Prototype \"" << prototypeName << "\" names the model \"" << prototype->modelName
                                  << "\" that the units database does not have" << std::endl;
        return nullptr;
    }
    for (const SModelBodyPart& part : found->bodyParts) {
        // A share of exactly 0 marks a part the model does not have, the same test
        // FillStatsFromPrototype uses, so its type may be missing.
        if (part.healthShare != 0.0f && !database.GetBodyPartType(part.typeIndex)) {
            Log(ELogChannel::Console) << "Model \"" << found->name << "\" of prototype \"" << prototypeName
                                      << "\" names the body-part type \"" << part.typeName
                                      << "\" that the units database does not have" << std::endl;
            return nullptr;
        }
    }
    *model = found;
    return prototype;
}

// Does not check body-part types. A prototype can therefore have a proper kind here and still be
// refused by FindUsablePrototype.
int32_t CMapObjectManager::GetKindCode(const std::string& prototypeName) const {
    const CUnitDatabase& database = GetUnitDatabase();
    const SUnitPrototype* prototype = database.FindPrototype(prototypeName);
    const SUnitModel* model = prototype ? database.GetModelOf(*prototype) : nullptr;
    return model ? model->kindCode : kUnknownKindCode;
}

// Replaces the contents of all four outputs. The code after the check relies on ReportFatalError
// not returning.
void CMapObjectManager::GetPrototypeItems(const std::string& prototypeName, std::vector<std::string>& armour,
                                          std::string& weapon, std::string& secondWeapon,
                                          std::vector<std::string>& spells) const {
    const SUnitPrototype* prototype = GetUnitDatabase().FindPrototype(prototypeName);
    if (!prototype)
        ReportFatalError("Can't find prototype \"%s\".\n", prototypeName.c_str());
    armour = prototype->armour;
    weapon = prototype->weapon;
    secondWeapon = prototype->secondWeapon;
    spells = prototype->spells;
}

// Fills one record, not both: when stats are given, vitals are left as the caller passed them.
// Vitals get their defaults only when stats is null, and two nulls are accepted as nothing to do.
int CMapObjectManager::FillDefaults(CUnitVitals* vitals, CUnitStats* stats) const {
    if (!stats) {
        if (!vitals)
            return 1;
        vitals->health = vitals->maxHealth = 1000.0f;
        vitals->healthRegen = 10.0f;
        vitals->mana = vitals->maxMana = 1000.0f;
        vitals->manaRegen = 10.0f;
        for (CUnitVitals::SProtection& pair : vitals->protection)
            pair.base = pair.current = 100.0f;
        return 1;
    }
    CUnitStats& s = *stats;
    s.experience = 0.0f;
    s.spentExperience = 0.0f;
    // For attributes and speeds only the base values are set here; ApplyDefaultPrototype has the
    // object recalculate afterwards. Perception and exposure get base and current value together.
    s.strengthBase = s.dexterityBase = s.intelligenceBase = 50.0f;
    s.speedBase = 0.2f;
    s.attackSpeedBase = 1.0f;
    s.poseSpeeds.fill(kDefaultPoseSpeed);
    s.capacity = 0.0f;
    s.movementType = 0;
    s.perceptionBase.fill(100.0f);
    s.perception.fill(100.0f);
    s.exposureBase.fill(100.0f);
    s.exposure.fill(100.0f);
    // Every body part is made present and sound with 100 health and empty armour layers, whatever
    // a model would say.
    for (CUnitStats::CBodyPart& part : s.bodyParts) {
        part.partClass = 1;
        part.vulnerableKinds = 0;
        part.state = static_cast<int32_t>(EBodyPartState::Sound);
        part.health = part.maxHealth = 100.0f;
        for (CUnitStats::CArmorLayer& layer : part.layers) {
            layer.coverageFlags = 0;
            layer.protection.fill(0.0f);
            layer.reserved.fill(0.0f);
            layer.layerState = 0;
        }
    }
    return 1;
}

int CMapObjectManager::ApplyDefaultPrototype(CMapObject* object) const {
    if (!object)
        return 0;
    // Both records are cleared first because FillDefaults does not write every field, and a local
    // record could otherwise carry random values into the object.
    CUnitVitals vitals;
    vitals.Clear();
    CUnitStats stats;
    stats.Reset();
    if (object->GetClassId() == EClassId::Unit) {
        FillDefaults(&vitals, &stats);
        object->SetStats(stats);
    } else {
        FillDefaults(&vitals, nullptr);
        object->SetVitals(vitals);
    }
    // Must follow SetStats or SetVitals, so that the recalculation works on the new values.
    object->RecalculateStats(false);
    object->savedValue = 0;
    return 1;
}

// Expects freshly reset stats, since several fields are written only in some cases, and a model
// that passed FindUsablePrototype. The hero flag also sets the current speed, attack speed,
// perception and exposure; otherwise just their bases are set. A null sheet means the attributes
// and skills are derived from the prototype.
void CMapObjectManager::FillStatsFromPrototype(CUnitStats& s, const SUnitPrototype& p, const SUnitModel& model,
                                               const SCharacterSheet* sheet, bool hero) const {
    // Attributes.
    if (sheet) {
        s.strengthBase = s.strength = sheet->strength;
        s.dexterityBase = s.dexterity = sheet->dexterity;
        s.intelligenceBase = s.intelligence = sheet->intelligence;
        s.speedBase = p.speed;
        // Half the dexterity: 30 gives 15, which is also the fixed value used without a sheet.
        s.attackSpeedBase = sheet->dexterity * 0.5f;
        if (hero) {
            s.speed = p.speed;
            s.attackSpeed = sheet->dexterity * 0.5f;
        }
    } else {
        s.strengthBase = s.strength = p.health * kThird;
        s.dexterityBase = s.dexterity = p.mana * kThird;
        s.intelligenceBase = s.intelligence = 25.0f;
        s.attackSpeedBase = 15.0f;
        s.speedBase = p.speed;
        if (hero) {
            s.attackSpeed = 15.0f;
            s.speed = p.speed;
        }
    }

    // Rates, senses and the model's shape.
    s.naturalRecovery = p.naturalRecovery;
    s.poseSpeeds = model.poseSpeeds;
    s.perceptionBase = p.perception;
    s.exposureBase = p.exposure;
    if (hero) {
        s.perception = s.perceptionBase;
        s.exposure = s.exposureBase;
    }
    // Cosine of half the view angle, so a wider view gives a smaller number: 120 degrees gives cos
    // 60 = 0.5, and 360 gives -1.
    s.sightCone = static_cast<float>(std::cos(static_cast<double>(model.viewAngle) * 0.5 * std::numbers::pi / 180.0));
    s.prototypeValue = p.value24;
    // Not folded to 0: the cone keeps the tiny remainder of the cosine.
    volatile double rightAngle = 90.0;
    // About 6.1e-17, small but well within what a float can hold.
    s.secondCone = static_cast<float>(std::cos(rightAngle * std::numbers::pi / 180.0));
    s.movementType = model.movementType;

    // Skills.
    if (sheet) {
        s.specialSkills = sheet->specialSkills;
        s.skills = sheet->skills;
    } else {
        // The general level goes into every slot first and the specific levels overwrite some of
        // them, so the fills must stay ahead. Special skills 0 to 2 and skills 3 to 5 end up with
        // their own values. The magic levels are truncated while the others are rounded: 20.9
        // gives 20 there but 21 elsewhere.
        const uint8_t level = ToSkillByte(p.skillLevel, true);
        s.specialSkills.fill(level);
        s.skills.fill(level);
        s.specialSkills[0] = s.specialSkills[1] = ToSkillByte(p.specialSkillLevel, true);
        s.specialSkills[2] = ToSkillByte(p.tamingLevel, true);
        for (size_t i = 0; i < 3; ++i)
            s.skills[3 + i] = ToSkillByte(p.magicSkillLevels[i], false);
    }

    s.modelValue = model.modelValue;
    // Keeps the low 16 bits and reads them as signed: 70000 becomes 4464 and 40000 becomes -25536.
    s.passClassStand = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(model.modelValueA) & 0xFFFFu));
    s.passClassLie = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(model.modelValueB) & 0xFFFFu));
    s.passClassCrawl = s.passClassLie;

    // Body parts; the caller made sure every present part has its type.
    const CUnitDatabase& database = GetUnitDatabase();
    for (size_t i = 0; i < static_cast<size_t>(CUnitStats::kBodyParts); ++i) {
        const SModelBodyPart& from = model.bodyParts[i];
        CUnitStats::CBodyPart& part = s.bodyParts[i];
        // An absent part gets just its state; the remaining fields stay as the caller's Reset left
        // them.
        if (from.healthShare == 0.0f) {
            part.state = static_cast<int32_t>(EBodyPartState::Absent);
            continue;
        }
        const SBodyPartType* type = database.GetBodyPartType(from.typeIndex);
        if (type) {
            part.partClass = type->partClass;
            part.vulnerableKinds = type->vulnerableKinds;
        }
        part.healthShare = from.healthShare;
        part.conditionShare = from.conditionShare;
        for (CUnitStats::CArmorLayer& layer : part.layers)
            layer.layerState = 0;
        part.state = static_cast<int32_t>(EBodyPartState::Sound);
    }

    // Natural weapon and body.
    s.naturalValue = p.naturalValue;
    s.naturalAttack = p.naturalAttack;
    s.attackSpread = p.attackSpread;
    s.naturalDefence = p.naturalDefence;
    s.naturalWeight = p.naturalWeight;
    s.naturalMinDamage = p.naturalMinDamage;
    s.naturalDamageRange = p.naturalDamageRange;
    s.naturalDamageShares = model.naturalDamageShares;
    s.naturalAttackClass = p.naturalAttackClass;

    // Experience and perks; what the sheet gives counts as spent.
    s.spentExperience = 0.0f;
    if (sheet) {
        s.AddExperience(sheet->experience);
        const CPerkTable& perks = GetPerkTable();
        // Perk names the table does not know are skipped without a message.
        for (const std::string& perkName : sheet->perks)
            if (const SPerkRecord* perk = perks.FindPerk(perkName))
                s.AddPerk(perks, *perk);
        // Taken after the experience and the perks have been added, so it matches the final total.
        s.spentExperience = s.experience;
    }
}

// Answers 1 even when the prototype is unusable and defaults were used. 0 means a usable prototype
// but a missing output record.
int CMapObjectManager::FillFromPrototype(CUnitVitals* vitals, CUnitStats* stats,
                                         const std::string& prototypeName) const {
    const SUnitModel* model = nullptr;
    const SUnitPrototype* prototype = FindUsablePrototype(prototypeName, &model);
    if (!prototype) {
        FillDefaults(vitals, stats);
        return 1;
    }
    const SCharacterSheet* sheet = GetUnitDatabase().FindCharacterSheet(prototypeName);
    // Comes after the fallback because FillDefaults accepts null records, while the code below
    // writes to both.
    if (!vitals || !stats)
        return 0;
    vitals->Clear();
    stats->Reset();

    vitals->health = vitals->maxHealth = prototype->health;
    vitals->healthRegen = model->healthRegen;
    vitals->mana = vitals->maxMana = prototype->mana;
    vitals->manaRegen = model->manaRegen;
    stats->fixedMaxHealth = vitals->maxHealth;

    FillStatsFromPrototype(*stats, *prototype, *model, sheet, false);

    // Base and current protection start equal: a natural value of 40 with a factor of 1.5 gives 60
    // for both.
    for (size_t k = 0; k < static_cast<size_t>(CUnitVitals::kDamageKinds); ++k)
        vitals->protection[k].base = vitals->protection[k].current =
            model->naturalProtection[k] * prototype->protectionFactor;
    return 1;
}

// Only units receive vitals, stats, shape and sound; any other object just has its prototype index
// stored. An unusable prototype falls back to the defaults and still answers 1, so 0 means a null
// object.
int CMapObjectManager::ApplyPrototypeToObject(CMapObject* object, const std::string& prototypeName) const {
    if (!object)
        return 0;
    const SUnitModel* model = nullptr;
    const SUnitPrototype* prototype = FindUsablePrototype(prototypeName, &model);
    if (!prototype) {
        Trace("Can't find prototype \"%s\" for object %d.\n", prototypeName.c_str(), object->GetKey());
        ApplyDefaultPrototype(object);
        return 1;
    }
    if (object->GetClassId() == EClassId::Unit) {
        CUnitVitals vitals;
        CUnitStats stats;
        // Looks the prototype up again, but cannot end in the defaults, because the same check has
        // just succeeded.
        FillFromPrototype(&vitals, &stats, prototypeName);
        // Set after FillFromPrototype, which clears both records at its start, and before the
        // setters pass them to the object.
        vitals.reserved |= 1u;
        stats.reserved0 |= 1u;
        object->SetVitals(vitals);
        object->SetStats(stats);
        // Lowers the root by the model's centre height: a height of 0.9 gives an offset of (0,
        // -0.9, 0).
        object->rootOffset = CVector3{0.0f, -model->centreHeight, 0.0f};
        const std::array<float, 3>& morph = prototype->morphParams;
        object->SetMorphParams(morph[0], morph[1], morph[2]);
        object->baseMorph[0] = morph[0];
        object->baseMorph[1] = morph[1];
        object->baseMorph[2] = morph[2];
        object->ResetMorphParams();
        if (auto* unit = dynamic_cast<CUnit*>(object))
            unit->SetSoundPrototype(prototypeName);
    }
    object->savedValue = GetUnitDatabase().FindPrototypeIndex(prototypeName);
    return 1;
}

// Builds stats alone, without vitals, and leaves fixedMaxHealth as Reset set it. Unlike the other
// fillers it has no default fallback: an unknown or unusable prototype is fatal. A missing
// character sheet is only traced, and the attributes are then derived from the prototype.
int CMapObjectManager::FillHeroStats(CUnitStats& stats, const std::string& prototypeName) const {
    const CUnitDatabase& database = GetUnitDatabase();
    if (!database.FindPrototype(prototypeName))
        ReportFatalError("Can't find prototype \"%s\" for new HERO.\n", prototypeName.c_str());
    // The name is known to exist by now, so a null here means a missing model or body-part type,
    // which is why it has its own message.
    const SUnitModel* model = nullptr;
    const SUnitPrototype* prototype = FindUsablePrototype(prototypeName, &model);
    if (!prototype)
        ReportFatalError("Can't use prototype \"%s\" for new HERO: its model or a body-part type is missing.\n",
                         prototypeName.c_str());
    const SCharacterSheet* sheet = database.FindCharacterSheet(prototypeName);
    if (!sheet)
        Trace("Can't find NPC prototype \"%s\" for new HERO.\n", prototypeName.c_str());

    stats.Reset();
    FillStatsFromPrototype(stats, *prototype, *model, sheet, true);
    const CPerkTable& perks = GetPerkTable();
    // The order matters: health is restored on the results of the first calculation, and the
    // second one then works with the restored health.
    stats.Recalculate(perks, 1.0f);
    stats.RestoreHealth();
    stats.Recalculate(perks, 1.0f);
    return 1;
}

// The prototype is checked before the unit, so an unknown name is fatal even with a null unit.
// Calling this twice creates the items again, as nothing checks what the unit already carries.
int CMapObjectManager::EquipFromPrototype(CUnit* unit, const std::string& prototypeName) const {
    const SUnitPrototype* prototype = GetUnitDatabase().FindPrototype(prototypeName);
    if (!prototype)
        ReportFatalError("Can't find prototype \"%s\".\n", prototypeName.c_str());
    if (!unit)
        return 0;
    CWorld* world = unit->GetWorld();
    // May be null without harm as long as the prototype lists nothing; the first item that has to
    // be made then ends the program.
    CItemManager* items = world ? world->GetItemManager() : nullptr;
    const char* unitName = prototypeName.c_str();

    // Other kinds get no armour or weapons from the prototype, just the spells below.
    if (unit->GetKind() == kHumanoidKind) {
        for (const std::string& text : prototype->armour) {
            CItem* item = items ? items->CreateItemFromText(text) : nullptr;
            if (!item)
                ReportFatalError("Can't create armor \"%s\" for unit \"%s\".\n", text.c_str(), unitName);
            // A piece the new one displaces comes back with the slot's reference.
            if (CItem* previous = unit->EquipArmor(item))
                previous->Release();
            GiveBackUnheld(item);
        }
        // An empty text or exactly "none" in lower case means no weapon. A slot of -1 means the
        // unit did not add it, so the current slot stays as it was. The first weapon is made
        // current; the second is merely added.
        const auto addWeapon = [&](const std::string& text, bool makeCurrent) {
            if (text.empty() || text == "none")
                return;
            CItem* item = items ? items->CreateItemFromText(text) : nullptr;
            if (!item)
                ReportFatalError("Can't create weapon \"%s\" for unit \"%s\".\n", text.c_str(), unitName);
            const int slot = unit->AddWeapon(item);
            if (makeCurrent && slot != -1)
                unit->weaponSlot = slot;
            GiveBackUnheld(item);
        };
        addWeapon(prototype->weapon, true);
        addWeapon(prototype->secondWeapon, false);
    }

    for (const std::string& text : prototype->spells) {
        // The world is dereferenced only when items is set, and items can come only from a world
        // that exists.
        CItem* spell = items ? items->CreateSpellContainer(text, world->GetSpellManager()) : nullptr;
        if (!spell)
            ReportFatalError("Can't create spell \"%s\" for unit \"%s\".\n", text.c_str(), unitName);
        unit->AddSpellItem(spell);
        GiveBackUnheld(spell);
    }
    return 1;
}
