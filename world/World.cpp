/*
 * Builds, owns and tears down the managers of one world and keeps its clock and light. Create
 * makes the managers in a fixed order; Destroy first cuts the links held by spells, then takes the
 * managers apart. The specific manager and the figure library come in through their setters, yet
 * Destroy lets go of them too. Time of day is not stored but worked out from the tick counter, a
 * rate and an offset.
 */
#include "world/World.h"

#include "ai/AIMap.h"
#include "app/GameSettings.h"
#include "core/IsaacRandom.h"
#include "items/EffectManager.h"
#include "items/Item.h"
#include "items/ItemConstructor.h"
#include "items/ItemManager.h"
#include "items/SpellConstructor.h"
#include "items/SpellManager.h"
#include "models/FigureLibraryBase.h"
#include "models/FigureManager.h"
#include "net/LinkListener.h"
#include "net/Stream.h"
#include "server/PlayerManager.h"
#include "world/MapObjectManager.h"

#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

std::string RegistryRootKey;
std::string StartDirectory;
std::string WorkPath;
std::string ResourcesPath;
std::string CdRomPath;

namespace {

// Hours of game time per tick at day-length scale 1 are 1 / this.
constexpr float kTicksPerHourAtScaleOne = 15.0f;

// The world's counted hold on a manager it made.
template <class T> void Hold(std::unique_ptr<T>& field, std::unique_ptr<T> made) {
    ++made->refCount;
    field = std::move(made);
}

// Drops the world's hold and destroys the manager; the field ends null.
template <class T> void DestroyHeld(std::unique_ptr<T>& field) {
    // The field is emptied first, so code run by the manager's Destroy finds null in the world
    // instead of a manager half taken apart.
    std::unique_ptr<T> held = std::move(field);
    if (!held)
        return;
    --held->refCount;
    held->Destroy();
}

} // namespace

CWorld::CWorld() = default;

CWorld::~CWorld() {
    CWorld::Destroy();
    valueRamps.Clear();
    localLinkListener.Reset();
    netLinkListener.Reset();
    ReleaseFigureLibrary();
}

int CWorld::Create() {
    paused = 0;
    const CGameSettings& settings = GetGameSettings();
    WorkPath = settings.WorkPath;
    ResourcesPath = settings.ResourcesPath;
    CdRomPath = settings.CdRomPath;
    sunDirection = CVector3{1.0f, 0.0f, 0.0f};
    sunLevel = 0.0f;
    tickCounter = 0;
    updateCounter = 0;

    // A second Create must not leak the first set of managers.
    if (playerManager)
        CWorld::Destroy();

    // Made first, the player manager serves above as the sign of an earlier Create. The managers
    // made below do not exist yet while its own Create runs.
    Hold(playerManager, std::make_unique<CPlayerManager>());
    playerManager->Create(this);
    Hold(mapObjectManager, std::make_unique<CMapObjectManager>());
    mapObjectManager->Create(this);
    Hold(figureManager, std::make_unique<CFigureManager>());
    figureManager->Create(this);
    Hold(effectManager, std::make_unique<CEffectManager>());
    effectManager->Create(this);
    Hold(spellConstructor, std::make_unique<CSpellConstructor>());
    spellConstructor->Create();
    Hold(spellManager, std::make_unique<CSpellManager>());
    spellManager->Create(this);
    Hold(itemConstructor, std::make_unique<CItemConstructor>());
    itemConstructor->Create();
    Hold(itemManager, std::make_unique<CItemManager>());
    itemManager->Create(this);

    localLinkListener.Hold(new CLocalLinkListener);

    CIsaacRandom& random = GetIsaacRandom();
    if (!random.IsInitialised())
        random.Init();

    valueRamps.Clear();
    return 1;
}

void CWorld::Destroy() {
    // No spell may keep a reference into the objects destroyed below.
    if (spellManager) {
        CManagerIterator walk;
        for (CBaseObject* spell = walk.First(spellManager.get()); spell; spell = walk.Next())
            spell->DropLinks();
    }
    DestroyHeld(playerManager);
    localLinkListener.Reset();
    netLinkListener.Reset();
    DestroyHeld(mapObjectManager);
    DestroyHeld(figureManager);
    ReleaseFigureLibrary();
    // Create makes no specific manager, so after a Destroy, a second Create included, it has to be
    // set again.
    DestroyHeld(specificManager);
    DestroyHeld(itemConstructor);
    DestroyHeld(itemManager);
    DestroyHeld(spellConstructor);
    DestroyHeld(spellManager);
    DestroyHeld(effectManager);
}

bool CWorld::Read(CStream& /*stream*/) {
    return true;
}

void CWorld::Write(CStream& /*stream*/) {}

void CWorld::SetSpecificManager(std::unique_ptr<CBaseManager> manager) {
    DestroyHeld(specificManager);
    if (manager)
        Hold(specificManager, std::move(manager));
}

void CWorld::SetFigureLibrary(CFigureLibraryBase* library) {
    if (library == figureLibrary)
        return;
    if (library)
        ++library->refCount;
    // The new library is counted before the old one is released, so it survives even if the old
    // one held the last other reference to it.
    ReleaseFigureLibrary();
    figureLibrary = library;
}

void CWorld::ReleaseFigureLibrary() {
    CFigureLibraryBase* library = std::exchange(figureLibrary, nullptr);
    if (library)
        library->Release();
}

CItem* CWorld::CloneItem(CItem* item) {
    if (!item || !itemManager)
        return nullptr;
    // The prototype index sits in the high 16 bits and the material index in the low 16:
    // 0x00030005 gives 3 and 5. Unsigned, the shift cannot spread a sign bit into the prototype
    // index.
    const auto packed = static_cast<uint32_t>(item->savedValue);
    const auto prototypeIndex = static_cast<int32_t>(packed >> 16);
    const auto materialIndex = static_cast<int32_t>(packed & 0xFFFFu);
    CItem* copy = itemManager->CreateItem(item->kind, prototypeIndex, materialIndex, -1);
    if (copy)
        item->CopyInto(*copy, spellManager.get());
    return copy;
}

float CWorld::GetTimeOfDay() const {
    return std::fmod(static_cast<float>(tickCounter) * clockRate + clockOffset, 24.0f);
}

void CWorld::SetTime(float hour) {
    // The offset makes up for the hours the ticks already account for: with 50 hours elapsed, 50
    // mod 24 is 2, so hour 6 stores 4, and GetTimeOfDay gets 54 mod 24, which is 6 again.
    clockOffset = hour - std::fmod(static_cast<float>(tickCounter) * clockRate, 24.0f);
}

void CWorld::SetDayLength(float scale) {
    // The hour is read before the rate changes and set again afterwards; otherwise all elapsed
    // ticks would be revalued at the new rate and the clock would jump. Scale 2 gives 1/30 hour
    // per tick, 0 stops the clock, and a negative scale takes the default from the settings.
    const float now = GetTimeOfDay();
    float rate = 0.0f;
    if (scale > 0.0f)
        rate = 1.0f / scale;
    else if (scale < 0.0f)
        rate = 1.0f / static_cast<float>(GetGameSettings().DefaultTimeScale);
    clockRate = rate / kTicksPerHourAtScaleOne;
    SetTime(now);
}

void CWorld::GetTime(float& hour, float& scale) const {
    hour = GetTimeOfDay();
    scale = clockRate != 0.0f ? 1.0f / (clockRate * kTicksPerHourAtScaleOne) : 0.0f;
}

int CWorld::IsNight() const {
    const float t = GetTimeOfDay();
    return (t >= 22.0f || t < 6.0f) ? 1 : 0;
}

float CWorld::GetDarkness() const {
    // Darkness rises evenly from hour 20, so 22 gives 0.5 and midnight nears 1. It stays 1 until
    // hour 8, then drops to 0 in one step.
    const float t = GetTimeOfDay();
    if (t > 20.0f)
        return (t - 20.0f) * 0.25f;
    if (t >= 8.0f)
        return 0.0f;
    return 1.0f;
}

void CWorld::SetGlobalLight(const CVector3& direction, float level) {
    sunDirection = direction;
    sunLevel = level;
}

void CWorld::CreateNetLinkListener() {
    netLinkListener.Hold(new CNetLinkListener);
}

void CWorld::ReleaseNetLinkListener() {
    netLinkListener.Reset();
}

CBaseObject* CWorld::GetObjectByKey(int32_t objectKey) {
    return mapObjectManager ? mapObjectManager->FindInstant(objectKey) : nullptr;
}

void CWorld::MoveObject(CMapObject* /*object*/, const CVector3& /*position*/) {}

float CWorld::GetLineOfSight(const CVector3& from, const CVector3& to) {
    const CAIMap* map = GetServerAIMap();
    return map ? map->LineOfSight(from, to) : 1.0f;
}

CBaseObject* CWorld::GetUnitById(int32_t unitKey) {
    CBaseObject* object = GetObjectByKey(unitKey);
    return object && object->GetClassId() == EClassId::Unit ? object : nullptr;
}

std::string CWorld::GetMapsPath() {
    return WorkPath + "maps\\";
}

void CWorld::ReadStartDirectory() {
    std::error_code error;
    std::string directory = std::filesystem::current_path(error).string();
    // On failure the result is a lone backslash, not an empty string.
    if (error)
        directory.clear();
    StartDirectory = directory + "\\";
}

void CWorld::WriteInstanceList(const std::vector<CBaseObject*>& objects, CStream& stream) {
    for (CBaseObject* object : objects) {
        if (!object)
            continue;
        // A 1 announces an object and the 0 after the loop ends the list, so no count is needed
        // and null entries leave no trace. Key, kind and saved value precede the object's own
        // data, which tells a reader what follows.
        stream.WriteUInt8(1);
        stream.WriteInt32(object->key);
        stream.WriteInt32(object->kind);
        stream.WriteInt32(object->savedValue);
        object->Write(stream);
    }
    stream.WriteUInt8(0);
}
