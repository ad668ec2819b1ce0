#include "server/WorldServer.h"

#include "app/LogChannel.h"
#include "core/AsciiCase.h"
#include "core/ChunkFile.h"
#include "platform/FileSystem.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/Trace.h"
#include "items/EffectAmbientSound.h"
#include "items/EffectManager.h"
#include "items/EffectParticle.h"
#include "items/EffectPointLight.h"
#include "items/EffectSound.h"
#include "items/Item.h"
#include "items/Spell.h"
#include "items/SpellManager.h"
#include "server/PlayerServer.h"
#include "core/NamedValues.h"
#include "server/GameMode.h"
#include "net/MemoryStream.h"
#include "items/ItemManager.h"
#include "models/FigureManager.h"
#include "rules/UnitServer.h"
#include "server/Player.h"
#include "server/PlayerManager.h"
#include "world/MapObjectLoader.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectServer.h"
#include "world/ServerSpecificManager.h"
#include "world/StaticObjects.h"
#include "world/Unit.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <iterator>
#include <memory>
#include <utility>

// The services the rest of the server calls between and inside ticks:
// objects, spells, alarms, items and loot.

namespace {

// Kind codes under which the map-object manager makes map objects.
bool IsMapObjectKind(int32_t kindCode) {
    return (kindCode >= CMapObjectManager::kHumanoidKind && kindCode <= CMapObjectManager::kLeverKind) ||
           kindCode == CMapObjectManager::kTrapKind;
}

bool IsUnitKind(int32_t kindCode) {
    return kindCode == CMapObjectManager::kHumanoidKind || kindCode == CMapObjectManager::kUnitKind ||
           kindCode == CMapObjectManager::kMonsterKind;
}

} // namespace

int32_t CWorldServer::CreateMapObject(CMobRecord& record) {
    if (auto* effectRecord = dynamic_cast<CMobEffectRecord*>(&record))
        return CreateEffect(*effectRecord);
    auto* objectRecord = dynamic_cast<CMobObjectRecord*>(&record);
    CMapObjectManager* manager = GetMapObjectManager();
    if (!objectRecord || !manager || !IsMapObjectKind(objectRecord->kindCode))
        return -1;
    auto* unitRecord = dynamic_cast<CMobUnitRecord*>(objectRecord);
    // A unit record makes a unit and nothing else; a unit kind makes a unit
    // only from a unit record (it needs the characteristics).
    if ((unitRecord != nullptr) != IsUnitKind(objectRecord->kindCode))
        return -1;
    auto* torchRecord = dynamic_cast<CMobTorchRecord*>(objectRecord);

    // A negative key from the file takes the next free key.
    const int32_t wantedKey = record.key >= 0 ? record.key : -1;
    CBaseObject* made = manager->RegisterInstant(objectRecord->kindCode, wantedKey);
    auto* object = dynamic_cast<CMapObject*>(made);
    if (!object) {
        Trace("CreateMapObject: no object of kind %d under key %d\n", objectRecord->kindCode, record.key);
        return -1;
    }
    // The world holds every object it placed until DeleteObject takes it out
    // (the key map's reference): without that hold the first holder that lets
    // go (a player the unit leaves, an AI that stops seeing it) would hand it
    // back to its pool.
    ++object->refCount;

    // The creation switches: while one is off (a saved game restoring its own
    // objects) the kind it governs is refused and goes straight back. A
    // torch's script name does not make it active.
    if (!torchRecord && (!objectRecord->name.empty() || objectRecord->active))
        object->flags |= ObjectFlagActiveObject;
    const bool active = object->IsActiveObject() || unitRecord != nullptr;
    if (!(active ? createActiveObjects : createStaticObjects)) {
        object->Release();
        return -1;
    }

    object->localPosition = record.position;
    object->worldPosition = record.position;
    object->localOrientation = record.orientation;
    object->worldOrientation = record.orientation;
    object->SetMorphParams(objectRecord->morphParams[0], objectRecord->morphParams[1], objectRecord->morphParams[2]);
    std::copy(objectRecord->morphParams.begin(), objectRecord->morphParams.end(), object->baseMorph);
    if (objectRecord->modelName != "none")
        object->LoadParts(objectRecord->modelName);
    if (!torchRecord)
        object->SetName(objectRecord->name);
    if (!objectRecord->visible || record.typeCode == MobRecordMagicTrap)
        object->flags |= ObjectFlagHidden;
    if (CMapObjectServer* server = object->GetServerSpecific()) {
        server->firstText = objectRecord->companionTextA;
        server->secondText = objectRecord->companionTextB;
        server->texts = objectRecord->companionTexts;
    }
    object->checkCountdown = FreshAICountdown(object->GetKey());

    if (auto* lever = dynamic_cast<CLeverObject*>(object); lever) {
        if (auto* leverRecord = dynamic_cast<CMobLeverRecord*>(objectRecord)) {
            SLeverPlacement placement;
            placement.position = leverRecord->leverPosition;
            placement.positionCount = leverRecord->positionCount;
            placement.cyclic = leverRecord->cyclic ? 1 : 0;
            placement.lock.kindMask = static_cast<uint32_t>(leverRecord->lock.mask);
            placement.lock.keyId = leverRecord->lock.keyId;
            placement.lock.level = static_cast<uint32_t>(leverRecord->lock.level);
            placement.optionA = leverRecord->optionA ? 1 : 0;
            placement.optionB = leverRecord->optionB ? 1 : 0;
            lever->Setup(placement);
        }
    }
    if (auto* trap = dynamic_cast<CMagicTrapObject*>(object); trap) {
        if (auto* trapRecord = dynamic_cast<CMobMagicTrapRecord*>(objectRecord)) {
            trap->playerMask = static_cast<uint32_t>(trapRecord->playerMask);
            trap->areas.clear();
            for (const auto& area : trapRecord->areas)
                trap->areas.push_back({area.x, area.y, area.radius});
            trap->targetPoints.clear();
            for (const auto& point : trapRecord->targetPoints)
                trap->targetPoints.push_back({point.x, point.y});
            trap->period = trapRecord->period;
            trap->singleTarget = trapRecord->singleTarget ? 1 : 0;
            // A text that names no spell leaves the trap without one: it never fires.
            CSpellManager* spells = GetSpellManager();
            trap->SetSpell(spells && !trapRecord->spellText.empty() ? spells->CreateSpell(trapRecord->spellText)
                                                                    : nullptr);
        }
    }

    if (auto* unit = dynamic_cast<CUnit*>(object); unit && unitRecord) {
        unit->SetName(objectRecord->name);
        unit->SetPlayer(nullptr);
        // A player byte outside 0..31 is not a player: the unit keeps player 0
        // and gains no hostility from the table.
        if (const std::optional<int> player = objectRecord->GetPlayerIndex()) {
            unit->SetPlayerNumber(*player);
            unit->SetHostileMask(relations.GetHostileMask(*player));
        } else {
            Trace("CreateMapObject: unit %d has player %d outside 0..31\n", object->GetKey(), objectRecord->player);
        }
        manager->ApplyPrototypeToObject(unit, unitRecord->unitPrototypeName);
        manager->EquipFromPrototype(unit, unitRecord->unitPrototypeName);
        // The quick items are added by ApplyToUnit alone, so none is added twice.
        unitRecord->ApplyToUnit(*unit);
        // The packed vitals and characteristics (speeds among them) are what the
        // unit's rules read; they start from the applied prototype, not from zeros.
        unit->CMapObject::PackVitals();
        if (auto* half = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific())) {
            half->stats.Pack(unit->stats);
            // The unit's AI knows its unit from the start, not only from its first tick.
            half->ai.SetUnit(unit);
        }
    } else {
        manager->ApplyDefaultPrototype(object);
    }

    // A torch whose fire burns at ground level lights a campfire there; the
    // cast has no caster, so it runs in every kind of zone.
    if (torchRecord) {
        // The flame, its light and its crackle, sent to every client on the
        // torch's own channel.
        if (auto* torch = dynamic_cast<CTorchObject*>(object))
            if (CTorchObjectSpecific* companion = torch->GetTorchSpecific()) {
                companion->SetFlame(kTorchFlameKind, torchRecord->fireOffset, torchRecord->fireSize);
                companion->SetLight(torchRecord->fireOffset, torchRecord->fireSize * kTorchLightPerSize,
                                    kTorchLightColour);
                companion->SetSound(torchRecord->fireSound);
            }
        const CVector3 firePoint{record.position.x + torchRecord->fireOffset.x,
                                 record.position.y + torchRecord->fireOffset.y,
                                 record.position.z + torchRecord->fireOffset.z};
        if (std::fabs(firePoint.z) < kCampfireHeight)
            if (CSpellManager* spells = GetSpellManager())
                if (CSpell* campfire = spells->CreateSpell(kCampfireSpell)) {
                    ++campfire->refCount;
                    CastSpell(*campfire, nullptr, firePoint, nullptr, firePoint, 0);
                    campfire->Release();
                }
    }

    // Magic traps act on areas and stay out of the index of objects.
    const bool magicTrap = record.typeCode == MobRecordMagicTrap || dynamic_cast<CMagicTrapObject*>(object);
    if (!magicTrap)
        GetObjectGrid().Add(object);

    const int32_t madeKey = object->GetKey();
    objectsByKey.Insert(madeKey, object);
    placedObjects.Insert(madeKey, object);
    if (!unitRecord)
        replicatedNonUnits.Insert(madeKey, object);
    if (object->flags & ObjectFlagChanged)
        object->WriteUpdateToBlock();
    // Levers, traps and torches act on their own: they step from the start.
    const int32_t kindCode = objectRecord->kindCode;
    if (magicTrap || kindCode == CMapObjectManager::kLeverKind || kindCode == CMapObjectManager::kTrapKind ||
        kindCode == CMapObjectManager::kTorchKind)
        ActivateUnitAI(object);
    if (!torchRecord && !objectRecord->name.empty())
        namedObjects.Insert(madeKey, object);

    if (record.key < 0)
        record.key = object->GetKey();
    record.worldObject = object;
    return object->GetKey();
}

int32_t CWorldServer::CreateEffect(CMobEffectRecord& record) {
    if (!createActiveObjects)
        return -1;
    ETypeID kindCode = 0;
    switch (record.typeCode) {
    case MobRecordLight:
        kindCode = kPointLightKind;
        break;
    case MobRecordSound: {
        const auto* sound = dynamic_cast<const CMobSoundRecord*>(&record);
        if (sound && !sound->ambient && sound->soundFiles.empty())
            // The world library has no window to block on: the notice goes to the log.
            Log(ELogChannel::All) << "Adding sound without wave name" << std::endl;
        kindCode = sound && sound->ambient ? kAmbientSoundKind : kSoundKind;
        break;
    }
    case MobRecordParticleSource:
        kindCode = kParticleKind;
        break;
    default:
        return -1;
    }
    CEffectManager* effects = GetEffectManager();
    auto* effect = dynamic_cast<CEffect*>(
        effects ? effects->RegisterInstant(kindCode, record.key >= 0 ? record.key : -1) : nullptr);
    if (!effect) {
        // A key already taken: the zone goes on without the source.
        Trace("CreateMapObject: no effect of kind %d for record %d\n", kindCode, record.key);
        return -1;
    }
    effect->SetPosition(record.position);
    // The record's own values; a record of the type without them (none the
    // loader makes) leaves the effect as it was reset.
    const auto* lightSource = dynamic_cast<const CMobLightRecord*>(&record);
    const auto* soundSource = dynamic_cast<const CMobSoundRecord*>(&record);
    const auto* particleSource = dynamic_cast<const CMobParticleSourceRecord*>(&record);
    if (auto* light = dynamic_cast<CEffectPointLight*>(effect); light && lightSource) {
        light->colour = lightSource->colour;
        light->radius = lightSource->range;
    } else if (auto* ambient = dynamic_cast<CEffectAmbientSound*>(effect); ambient && soundSource) {
        ambient->fileNames = soundSource->soundFiles;
        ambient->innerRadius = static_cast<float>(soundSource->minimumRadius);
        ambient->outerRadius = static_cast<float>(soundSource->maximumRadius);
        ambient->shortestPause = soundSource->firstInterval;
        ambient->longestPause = soundSource->secondInterval;
    } else if (auto* sound = dynamic_cast<CEffectSound*>(effect); sound && soundSource) {
        // A plain source plays its first wave, looping as a fresh sound does.
        if (!soundSource->soundFiles.empty())
            sound->SetSoundName(soundSource->soundFiles.front());
        sound->minimumRadius = static_cast<float>(soundSource->minimumRadius);
        sound->maximumRadius = static_cast<float>(soundSource->maximumRadius);
    } else if (auto* particle = dynamic_cast<CEffectParticle*>(effect); particle && particleSource) {
        particle->particleKind = particleSource->particleKind;
        particle->scale = particleSource->scale;
    }
    effect->savedValue = tickCounter;
    record.effectObject = effect;
    AddToUpdate(effect);
    if (record.key < 0)
        record.key = effect->GetKey();
    return effect->GetKey();
}

namespace {

CUnitServer* ServerHalfOf(const CUnit* unit) {
    return unit ? ToServerHalf(unit->GetUnitSpecific()) : nullptr;
}

CUnit* AsWorldUnit(CBaseObject* object) {
    return object && object->GetClassId() == EClassId::Unit ? dynamic_cast<CUnit*>(object) : nullptr;
}

// Money added to a party's purse, which holds at most the int32 maximum.
int32_t AddedMoney(int32_t purse, int32_t money) {
    const int64_t sum = int64_t{purse} + money;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

float EyeHeightOf(const CMapObject& object) {
    const auto* unit = dynamic_cast<const CUnit*>(&object);
    return unit ? unit->GetEyeHeight() : 0.0f;
}

} // namespace

void CWorldServer::ActivateUnitAI(CMapObject* object) {
    // Only what the world placed (and holds) may be stepped from the index.
    if (!object || objectsByKey.Find(object->GetKey()) != object)
        return;
    object->checkCountdown = FreshAICountdown(object->GetKey());
    aiActiveUnits.Insert(object->GetKey(), object);
}

// ---- Clock, sun and ramps ---------------------------------------------------------------

void CWorldServer::SetSunLight(const CVector3& direction, float level) {
    SetGlobalLight(direction, std::clamp(level, 0.0f, 1.0f));
    NotifyPlayers(NotifySunLight);
}

void CWorldServer::SetTime(float hour) {
    if (settingClock) {
        CWorld::SetTime(hour);
        return;
    }
    settingClock = true;
    if (zoneKind == ZoneKindGame || zoneKind == ZoneKindBrief)
        AdvanceGameTime(0.0f);
    CWorld::SetTime(hour);
    settingClock = false;
    NotifyPlayers(NotifyClock);
    UpdateEnvironment();
}

void CWorldServer::SetDayLength(float scale) {
    if (settingClock) {
        CWorld::SetDayLength(scale);
        return;
    }
    settingClock = true;
    if (zoneKind == ZoneKindGame || zoneKind == ZoneKindBrief)
        AdvanceGameTime(0.0f);
    CWorld::SetDayLength(scale);
    settingClock = false;
    NotifyPlayers(NotifyClock);
    UpdateEnvironment();
}

void CWorldServer::SetRamp(int32_t rampKey, float target, int32_t steps) {
    GetValueRamps().Set(rampKey, target, steps);
}

// ---- Players ------------------------------------------------------------------------------

void CWorldServer::BroadcastUnitEvent(const CMapObject* unit, int32_t code) {
    if (!unit)
        return;
    for (CPlayer* player : CollectPlayers())
        if (CPlayerServer* end = player->GetServerEnd(); end && end->KnowsObject(unit->GetKey()))
            end->SendUnitEvent(unit->GetKey(), code);
}

void CWorldServer::RefreshObjectForPlayers(const CMapObject* object) {
    if (!object)
        return;
    for (CPlayer* player : CollectPlayers())
        if (CPlayerServer* end = player->GetServerEnd(); end && end->knownGroup.Contains(object))
            end->SendUnitRefresh(object);
}

// ---- Alarms ---------------------------------------------------------------------------------

void CWorldServer::InvokeAlarm(int32_t slot, const CVector3& position, bool force) {
    if (slot < 0 || slot >= kAlarmSlots)
        return;
    // An alarm that is sounding is not raised again by the AI; a script may.
    if (alarms[static_cast<size_t>(slot)].active && !force)
        return;
    if (slot == 0 && force)
        alarms.fill(SAlarmSlot{});
    alarms[static_cast<size_t>(slot)] = {1, tickCounter, position.x, position.y};
    // Answering may change the world's units (templates, alerts): a list taken first.
    std::vector<CUnit*> units;
    for (const auto& [unitKey, object] : objectsByKey)
        if (CUnit* unit = AsWorldUnit(object))
            units.push_back(unit);
    for (CUnit* unit : units) {
        if (unit->GetPlayer() || objectsByKey.Find(unit->GetKey()) != unit)
            continue;
        if (CUnitServer* half = ServerHalfOf(unit)) {
            half->ai.OnAlarm(slot);
            ActivateUnitAI(unit);
        }
    }
}

CVector3 CWorldServer::GetAlarmPosition(int32_t slot) const {
    const SAlarmSlot* alarm = GetAlarm(slot);
    return alarm ? CVector3{alarm->x, alarm->y, 0.0f} : CVector3{};
}

const CWorldServer::SAlarmSlot* CWorldServer::GetAlarm(int32_t slot) const {
    if (slot < 0 || slot >= kAlarmSlots)
        return nullptr;
    return &alarms[static_cast<size_t>(slot)];
}

// ---- Spells ---------------------------------------------------------------------------------

bool CWorldServer::IsSpellKindNeverCast(int32_t spellKind) {
    return spellKind == 21 || spellKind == 27 || spellKind == 36;
}

bool CWorldServer::IsAttackSpellKind(int32_t spellKind) {
    switch (spellKind) {
    case 19:
    case 25:
    case 30:
    case 32:
    case 34:
    case 38:
        return true;
    default:
        return false;
    }
}

bool CWorldServer::CastSpell(const CSpell& spell, CMapObject* caster, const CVector3& origin, CMapObject* target,
                             const CVector3& targetPoint, int32_t mode) {
    // Every request is counted, whether or not the zone lets it take effect.
    ++spellsCast;
    if (caster && zoneKind != ZoneKindGame)
        return false;
    if (IsSpellKindNeverCast(spell.GetSpellKind()))
        return false;
    if ((spell.flags & SpellFlagFilterMask) == 0 && spell.targets <= 1) {
        StartSpellVisual(spell, caster, origin, target, targetPoint, mode);
        return true;
    }

    int64_t remaining = spell.targets;
    bool started = false;
    if ((spell.flags & SpellFlagAtPoint) && !(spell.flags & SpellFlagItemCarried)) {
        StartSpellVisual(spell, caster, origin, target, targetPoint, mode);
        --remaining;
        started = true;
    }

    const CVector3 centre = caster ? caster->localPosition : origin;
    std::vector<CMapObject*> found;
    GetObjectGrid().FindInRadius(centre, found, spell.effect.radius);
    CUnit* givenUnit = AsWorldUnit(target);
    std::vector<CUnit*> candidates;
    if (givenUnit)
        candidates.push_back(givenUnit);
    for (CMapObject* object : found)
        if (CUnit* unit = AsWorldUnit(object); unit && unit != givenUnit)
            candidates.push_back(unit);

    while (remaining > 0 && !candidates.empty()) {
        size_t chosen = candidates.size();
        float nearest = 1e38f;
        for (size_t i = 0; i < candidates.size();) {
            CUnit* candidate = candidates[i];
            if (candidate->IsDead()) {
                candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (candidate == givenUnit) {
                chosen = i;
                break;
            }
            const CVector3 d{candidate->localPosition.x - targetPoint.x, candidate->localPosition.y - targetPoint.y,
                             candidate->localPosition.z - targetPoint.z};
            const float distance = CVector3::Dot(d, d);
            if (distance < nearest) {
                nearest = distance;
                chosen = i;
            }
            ++i;
        }
        if (chosen >= candidates.size())
            break;
        CUnit* candidate = candidates[chosen];
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(chosen));
        if (!MayTargetWithSpell(spell, caster, origin, candidate))
            continue;
        StartSpellVisual(spell, caster, origin, candidate, candidate->localPosition, mode);
        --remaining;
        started = true;
    }
    return started;
}

bool CWorldServer::MayTargetWithSpell(const CSpell& spell, CMapObject* caster, const CVector3& origin,
                                      CUnit* candidate) {
    if (CUnit* casterUnit = AsWorldUnit(caster)) {
        if (CPlayer* player = casterUnit->GetPlayer()) {
            const CPlayerServer* end = player->GetServerEnd();
            if (!end || !end->knownGroup.Contains(candidate))
                return false;
        } else {
            const CUnitServer* half = ServerHalfOf(casterUnit);
            const bool seen = half && half->ai.perception.IsSeen(candidate);
            const bool allied = CRelationTable::IsValidPlayer(candidate->playerNumber) &&
                                CRelationTable::IsValidPlayer(casterUnit->playerNumber) &&
                                (relations.allied[static_cast<size_t>(candidate->playerNumber)] &
                                 (1u << casterUnit->playerNumber)) != 0;
            if (!seen && !allied)
                return false;
        }
    }
    if (spell.NeedsFreeLine()) {
        CVector3 from = caster ? caster->localPosition : origin;
        if (caster)
            from.z += EyeHeightOf(*caster);
        CVector3 to = candidate->localPosition;
        to.z += EyeHeightOf(*candidate);
        if (aiMap.LineOfSight(from, to) < kSpellSightThreshold)
            return false;
    }
    return spell.IsAllowedTarget(caster, candidate);
}

void CWorldServer::StartSpellVisual(const CSpell& spell, CMapObject* caster, const CVector3& origin, CMapObject* target,
                                    const CVector3& targetPoint, int32_t mode) {
    CVector3 aim = target ? target->localPosition : targetPoint;
    aim.z = GetSurfaceHeight(aim.x, aim.y) + kSpellAimLift;
    // A ground spell lands on the point, whatever stands there.
    if (spell.flags & SpellFlagAtPoint)
        target = nullptr;
    const CVector3 from = caster ? caster->localPosition : origin;

    // The visual keeps its own copy of the spell: the caller's may be a
    // temporary (a torch's campfire) or change later (an item's).
    CRefPtr<CSpellVisual> visual(new CSpellVisual);
    visual->Init(this, spell, caster, from, target, aim, mode);
    if (visual->Segment())
        spellVisuals.push_back(std::move(visual));

    CUnit* targetUnit = AsWorldUnit(target);
    CUnit* casterUnit = AsWorldUnit(caster);
    if (targetUnit && casterUnit && IsAttackSpellKind(spell.GetSpellKind())) {
        if (CUnitServer* half = ServerHalfOf(targetUnit))
            half->ai.OnAttacked(casterUnit);
        relations.RegisterAttack(casterUnit, targetUnit);
        targetUnit->flags |= CUnit::FlagRelationsChanged;
        casterUnit->flags |= CUnit::FlagRelationsChanged;
    }
}

// ---- Deleting objects -------------------------------------------------------------------

void CWorldServer::DeleteObject(int32_t objectKey) {
    CMapObjectManager* manager = GetMapObjectManager();
    auto* object = manager ? dynamic_cast<CMapObject*>(manager->FindInstant(objectKey)) : nullptr;
    if (!object)
        return;
    // Held until every index and every other object has let go of it.
    ++object->refCount;
    const bool placedByWorld = TakeOutOfIndexes(*object);
    DropObjectLinks(*object);
    CManagerIterator walk;
    for (CBaseObject* other = walk.First(manager); other; other = walk.Next())
        if (other != object)
            if (auto* mapObject = dynamic_cast<CMapObject*>(other))
                mapObject->ForgetObject(object);
    LetGoOfObject(*object, placedByWorld, CollectPlayers());
}

void CWorldServer::DeleteObjects(const std::vector<CMapObject*>& doomed, const std::vector<CMapObject*>& holders) {
    // Every doomed object is held first, so that none reaches its pool while
    // another one's links are dropped.
    for (CMapObject* object : doomed)
        ++object->refCount;
    const std::vector<CPlayer*> players = CollectPlayers();
    for (CMapObject* object : doomed) {
        const bool placedByWorld = TakeOutOfIndexes(*object);
        DropObjectLinks(*object);
        for (CMapObject* holder : holders)
            holder->ForgetObject(object);
        LetGoOfObject(*object, placedByWorld, players);
    }
}

bool CWorldServer::TakeOutOfIndexes(CMapObject& object) {
    const int32_t objectKey = object.GetKey();
    // Magic traps never enter the grid.
    if (object.GetClassId() != EClassId::MagicTrapObject)
        GetObjectGrid().Remove(&object);
    aiActiveUnits.Erase(objectKey);
    const bool placedByWorld = objectsByKey.Find(objectKey) == &object;
    if (placedByWorld)
        objectsByKey.Erase(objectKey);
    namedObjects.Erase(objectKey);
    if (!frozenStaticObjects.Erase(objectKey)) {
        placedObjects.Erase(objectKey);
        replicatedNonUnits.Erase(objectKey);
    }
    if (activeEffects.Find(objectKey) == &object) {
        activeEffects.Erase(objectKey);
        object.Release();
    }
    return placedByWorld;
}

void CWorldServer::DropObjectLinks(CMapObject& object) {
    object.DropLinks();
    if (auto* unit = dynamic_cast<CUnit*>(&object)) {
        soundWheel.RemoveSource(*unit);
        unit->SetPlayer(nullptr);
    }
    // Scripts let go of it now.
    MarkRemoved(&object);
}

void CWorldServer::LetGoOfObject(CMapObject& object, bool placedByWorld, const std::vector<CPlayer*>& players) {
    const int32_t objectKey = object.GetKey();
    // A cast at the object ends with it; one it cast goes on without its caster.
    std::erase_if(spellVisuals,
                  [&object](const CRefPtr<CSpellVisual>& visual) { return visual->ForgetObject(&object) == 0; });
    for (CPlayer* player : players)
        if (CPlayerServer* end = player->GetServerEnd())
            end->SendObjectLeaves(objectKey, &object);
    if (CMapObjectManager* manager = GetMapObjectManager())
        manager->UnregisterKey(objectKey);
    // The key map's reference and the hold of this pass go; the last
    // reference gives the object back to its manager's pool.
    if (placedByWorld)
        --object.refCount;
    object.Release();
}

void CWorldServer::AddToUpdate(CBaseObject* object) {
    if (!object || object->GetKey() == -1)
        return;
    CBaseObject* previous = activeEffects.Find(object->GetKey());
    if (previous == object)
        return;
    ++object->refCount;
    activeEffects.Insert(object->GetKey(), object);
    if (auto* effect = dynamic_cast<CEffect*>(object)) {
        effect->startTick = tickCounter;
        effect->SetChanged();
    }
    if (previous)
        previous->Release();
}

void CWorldServer::RemoveFromUpdate(int32_t objectKey) {
    CBaseObject* effect = activeEffects.Find(objectKey);
    if (!effect)
        return;
    activeEffects.Erase(objectKey);
    // Held until the scripts have let go of it.
    MarkRemoved(effect);
    effect->Release();
}

void CWorldServer::MarkRemoved(CBaseObject* object) {
    if (!object)
        return;
    object->flags |= ObjectFlagRemoved;
    zoneScript.PurgeRemoved();
    worldScript.PurgeRemoved();
}

// ---- Items ----------------------------------------------------------------------------------

void CWorldServer::AddTickingItem(CItem* item) {
    if (!item || std::find(tickingItems.begin(), tickingItems.end(), item) != tickingItems.end())
        return;
    ++item->refCount;
    tickingItems.push_back(item);
}

CItem* CWorldServer::CreateItemFromText(const std::string& text) {
    CItemManager* items = GetItemManager();
    return items ? items->CreateItemFromText(text) : nullptr;
}

CItem* CWorldServer::CreateSpellContainer(const std::string& spellText) {
    CItemManager* items = GetItemManager();
    return items ? items->CreateSpellContainer(spellText, GetSpellManager()) : nullptr;
}

CItem* CWorldServer::CreateObjectFromPackedId(const CItem* source) {
    CItemManager* items = GetItemManager();
    if (!source || !items)
        return nullptr;
    CItem* copy = items->CreateItem(source->kind, source->GetPrototypePosition(), source->GetMaterialPosition());
    if (!copy)
        return nullptr;
    source->CopyInto(*copy, GetSpellManager());
    copy->charge = source->charge;
    if (source->maxCharge > source->charge)
        AddTickingItem(copy);
    return copy;
}

void CWorldServer::ConsumeItem(CUnit* unit, CItem* item) {
    if (!item)
        return;
    // Using a deployed member's item uses up the party's own.
    if (CPlayer* player = unit ? unit->GetPlayer() : nullptr; player && item->ownerRef)
        if (player->party.FindMember(unit->GetKey()))
            if (CItemManager* partyItems = player->party.GetItemManager())
                if (auto* partyItem = dynamic_cast<CItem*>(partyItems->FindInstant(item->ownerRef->partyItemKey)))
                    partyItem->count = std::max(partyItem->count - 1, 0);
    // A count never goes below 0: a stack used up stays empty.
    item->count = std::max(item->count - 1, 0);
}

// ---- Loot -------------------------------------------------------------------------------------

bool CWorldServer::Loot(CUnit* corpse, CPlayer* receiver) {
    if (!receiver || !corpse)
        return false;
    if (corpse->GetPlayer() && !corpse->IsDead())
        return false;

    // A hero that fell in a network game left its things in a bundle; the
    // corpse itself yields nothing else.
    if (corpse->flags & kDiedInNetworkGameFlag) {
        const auto bundle = std::find_if(lootBundles.begin(), lootBundles.end(),
                                         [corpse](const SLootBundle& b) { return b.unitKey == corpse->GetKey(); });
        if (bundle == lootBundles.end())
            return false;
        // The bundle's holds pass to the player.
        std::vector<CBaseObject*> items(bundle->items.begin(), bundle->items.end());
        receiver->party.money = AddedMoney(receiver->party.money, bundle->money);
        lootBundles.erase(bundle);
        if (!items.empty())
            receiver->GiveItems(items);
        return true;
    }

    std::vector<CBaseObject*> gathered;
    std::vector<CBaseObject*> fromLootTexts;
    int32_t money = 0;
    if (!hoover.GatherLoot(GetItemManager(), *corpse, gathered, fromLootTexts, money))
        return false;
    // In a network game the quest items go to the first player, whoever loots.
    if (GetGameMode().IsNetworkGame())
        if (CPlayer* first = GetPlayer(0)) {
            std::vector<CBaseObject*> questItems;
            std::erase_if(gathered, [&questItems](CBaseObject* item) {
                if (item->GetClassId() != EClassId::ItemQuest)
                    return false;
                questItems.push_back(item);
                return true;
            });
            if (!questItems.empty())
                first->GiveItems(questItems);
        }
    receiver->party.money = AddedMoney(receiver->party.money, money);
    const bool gave = !gathered.empty() || money > 0;
    if (!gathered.empty())
        receiver->GiveItems(gathered);
    return gave;
}

void CWorldServer::ReleaseServiceState() {
    ReleaseSpellVisuals();
    std::vector<SLootBundle> bundles;
    bundles.swap(lootBundles);
    for (SLootBundle& bundle : bundles)
        for (CItem* item : bundle.items)
            item->Release();
}

int32_t CWorldServer::GetLootOwner(int32_t /*heroKey*/) const {
    // Without a hosting session every bundle is anybody's; the session's
    // player records are what would tell the owner apart.
    return -1;
}

bool CWorldServer::IsLootableBy(int32_t corpseKey, int32_t looterKey) const {
    const int32_t looterOwner = GetLootOwner(looterKey);
    return std::any_of(lootBundles.begin(), lootBundles.end(), [&](const SLootBundle& bundle) {
        return bundle.unitKey == corpseKey && (bundle.owner == looterOwner || bundle.owner == -1);
    });
}

std::vector<int32_t> CWorldServer::GetLootableUnits(int32_t heroKey) const {
    std::vector<int32_t> corpses;
    const int32_t looterOwner = GetLootOwner(heroKey);
    for (const SLootBundle& bundle : lootBundles)
        if ((bundle.owner == looterOwner || bundle.owner == -1) && objectsByKey.Contains(bundle.unitKey))
            corpses.push_back(bundle.unitKey);
    return corpses;
}

void CWorldServer::AddLootBundle(int32_t unitKey, int32_t money, const std::vector<CBaseObject*>& items) {
    SLootBundle bundle;
    bundle.unitKey = unitKey;
    bundle.owner = GetLootOwner(unitKey);
    bundle.money = money;
    for (CBaseObject* object : items)
        if (auto* item = dynamic_cast<CItem*>(object)) {
            ++item->refCount;
            bundle.items.push_back(item);
        }
    lootBundles.push_back(std::move(bundle));
}

void CWorldServer::LootAll() {
    CPlayer* receiver = GetPlayer(0);
    if (!receiver)
        return;
    std::vector<CUnit*> dead;
    for (const auto& [unitKey, object] : objectsByKey)
        if (CUnit* unit = AsWorldUnit(object); unit && unit->IsDead())
            dead.push_back(unit);
    for (CUnit* unit : dead)
        Loot(unit, receiver);
    for (CUnit* unit : dead)
        DeleteObject(unit->GetKey());
}

int32_t CWorldServer::PlaceTrap(CUnit* unit) {
    if (!unit)
        return -1;
    CMobObjectRecord record;
    record.typeCode = kTrapRecordType;
    record.kindCode = CMapObjectManager::kTrapKind;
    record.key = -1;
    record.prototypeName = kLaidTrapPrototype;
    record.companionTextA = kLaidTrapCompanion;
    record.position = {unit->localPosition.x, unit->localPosition.y, 0.0f};
    const int32_t trapKey = CreateMapObject(record);
    if (record.worldObject)
        record.worldObject->flags |= kLaidTrapFlags;
    return trapKey;
}

void CWorldServer::NoteDeadUnit(CUnit* unit) {
    if (!unit)
        return;
    soundWheel.RemoveSource(*unit);
    if (std::find(deadUnitsNoted.begin(), deadUnitsNoted.end(), unit->GetKey()) == deadUnitsNoted.end())
        deadUnitsNoted.push_back(unit->GetKey());
}

// ---- Zone exits -------------------------------------------------------------------------------

void CWorldServer::SetZoneExits(const std::vector<CZoneExit>& exits) {
    zoneExits.clear();
    for (const CZoneExit& exit : exits) {
        if (exit.target.empty())
            continue;
        if (exit.entrance < 0 && exit.target != "none")
            ReportFatalError("Wrong entrance number in zone exits data");
        zoneExits.push_back(exit);
    }
}

bool CWorldServer::GetZoneExit(int32_t exitNumber, std::string& zone, int32_t& entrance) const {
    if (exitNumber < 0 || static_cast<size_t>(exitNumber) >= zoneExits.size())
        return false;
    zone = zoneExits[static_cast<size_t>(exitNumber)].target;
    entrance = zoneExits[static_cast<size_t>(exitNumber)].entrance;
    return true;
}
