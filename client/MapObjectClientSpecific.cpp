/*
 * Keeps the particles, sounds and glow light of a map object in step with its host.
 * OnSpellEffectsChanged compares the host's effect list with the records kept from the last call,
 * starts what is new and ends what is gone. Segment does the work of each tick: it counts effects
 * down, sounds the warning before they run out, and carries the looping sound and the light along
 * with the host. Particle records and the glow light each hold a counted reference that must be
 * given back. World, managers and terrain may be absent, and then the part that needs them is
 * skipped.
 */
#include "client/MapObjectClientSpecific.h"

#include "app/GameSettings.h"
#include "audio/SoundManager.h"
#include "client/Object3DClientSpecific.h"
#include "client/WorldClient.h"
#include "core/IsaacRandom.h"
#include "core/NamedValues.h"
#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "environment/Terrain.h"
#include "render/Light.h"
#include "render/LightManager.h"
#include "world/MapObject.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr float kSpellSoundMinRadius = 10.0f;
constexpr float kSpellSoundMaxRadius = 50.0f;
// The warning carries less far than the spell sounds: its outer radius is 20 against 50.
constexpr float kWarningMinRadius = 8.0f;
constexpr float kWarningMaxRadius = 20.0f;
// The repeat answer of the FeebleMind sequence: loop its second sample.
constexpr int32_t kLoopSecondSample = 0x40000001;
// Grades are sixteenths of the full scale.
constexpr float kPowerUnit = 16.0f;

const char* const kWarningSound = "magic\\end1.wav";
const char* const kFeebleMindStart = "magic\\FeebleMind\\start.wav";
const char* const kFeebleMindCircle = "magic\\FeebleMind\\circle.wav";
const char* const kFeebleMindEnd = "magic\\FeebleMind\\end.wav";
const char* const kStartSuffix = "\\start.wav";
const char* const kEndSuffix = "\\end.wav";

// The folder is joined directly with a suffix that begins with a backslash, so it ends without
// one. An empty folder means neither a start nor an end sound.
struct SEffectLook {
    int32_t kind;
    const char* soundFolder;
    // The held particle kind; 0 for none.
    int32_t particleKind;
};

// What each effect kind shows. Kinds 17, 29 and 30 show one-shot particles
// at start and end instead of a held one; kinds missing here show the default particle.
constexpr SEffectLook kEffectLooks[] = {
    {9, "magic\\Fireshield", 8215},
    {10, "magic\\Lightsheild", 8214},
    {11, "magic\\PoisonShield", 8213},
    {12, "magic\\Eaglesight", 8260},
    {13, "magic\\Infravision", 8261},
    {14, "magic\\Detectlife", 8262},
    {15, "magic\\Invisibility", 0},
    {16, "magic\\Silence", 8268},
    {17, "magic\\Lichdom", 0},
    {19, "", 8211},
    {25, "magic\\Stun", 0},
    {26, "magic\\Antimagic", 8218},
    {28, "", 0},
    {29, "magic\\Strengthen", 0},
    {30, "magic\\Weaken", 0},
    {31, "magic\\Regeneration", 8264},
    {32, "", 8265},
    {33, "magic\\Speed", 8267},
    {34, "magic\\Slow", 8266},
    {37, "magic\\Enlarge", 0},
    {38, "magic\\Shrink", 0},
};

const SEffectLook* FindLook(int32_t effectKind) {
    for (const SEffectLook& look : kEffectLooks)
        if (look.kind == effectKind)
            return &look;
    return nullptr;
}

// Kinds of which a second effect only raises the power of the first.
bool MergesPower(int32_t effectKind) {
    return (effectKind >= 9 && effectKind <= 14) || effectKind == 16 || effectKind == 19 || effectKind == 25 ||
           effectKind == 26 || (effectKind >= 29 && effectKind <= 34);
}

// The one-shot particle kind of the start and end of an effect; 0 for none.
int32_t OneShotParticleKind(int32_t effectKind) {
    switch (effectKind) {
    case CMapObjectClientSpecific::kLichdomKind:
        return 8216;
    case CMapObjectClientSpecific::kStrengthenKind:
    case CMapObjectClientSpecific::kWeakenKind:
        return 8219;
    default:
        return 0;
    }
}

// Kinds that change only the owner (bits) or nothing at all here.
bool ShowsNoParticle(int32_t effectKind) {
    return effectKind == CMapObjectClientSpecific::kInvisibilityKind ||
           effectKind == CMapObjectClientSpecific::kStunKind || effectKind == 28 || effectKind == 37 ||
           effectKind == 38;
}

// The one-shot scale of an effect's start; Weaken shrinks.
float OneShotScale(int32_t effectKind, int32_t power) {
    const float scale = static_cast<float>(power) / kPowerUnit;
    return effectKind == CMapObjectClientSpecific::kWeakenKind ? -scale : scale;
}

} // namespace

// Covers an object deleted without Destroy; after a Destroy both calls find nothing left to
// release.
CMapObjectClientSpecific::~CMapObjectClientSpecific() {
    ReleaseParticles();
    ReleaseGlowLight();
}

// 0 means that no particle is kept for the kind: 15 and 17 give 0, 9 gives 8215, and a kind
// without a table row gives the default.
int32_t CMapObjectClientSpecific::HeldParticleKind(int32_t effectKind) {
    if (ShowsNoParticle(effectKind) || OneShotParticleKind(effectKind) != 0)
        return 0;
    const SEffectLook* look = FindLook(effectKind);
    return look ? look->particleKind : kDefaultParticleKind;
}

// Returns an empty string and not null for a kind without a row, so PlaySpellSound can test the
// first character directly.
const char* CMapObjectClientSpecific::SoundFolder(int32_t effectKind) {
    const SEffectLook* look = FindLook(effectKind);
    return look ? look->soundFolder : "";
}

int CMapObjectClientSpecific::Create() {
    CMapObjectSpecific::Create();
    // Forgets the warning of an earlier use, so that Segment does not wait for a sound that is not
    // this object's.
    endSound = CSoundManager::kNoSound;
    ReleaseParticles();
    return 1;
}

void CMapObjectClientSpecific::Destroy() {
    // Done before the base class's Destroy, because taking the light off the terrain goes through
    // the host and its world.
    ReleaseParticles();
    ReleaseGlowLight();
    // The sounds end on their own; a FeebleMind loop is the sound manager's to end.
    sounds.clear();
    CMapObjectSpecific::Destroy();
}

void CMapObjectClientSpecific::ReleaseParticles() {
    // Emptied before the releases: a released effect may reach back here.
    std::vector<SParticleRecord> held;
    held.swap(particles);
    for (SParticleRecord& record : held)
        ReleaseAndClear(record.particle);
}

void CMapObjectClientSpecific::ReleaseGlowLight() {
    if (!glowLight)
        return;
    // SetState leaves a lit light locked, and DisableGlowLight does nothing to a locked one.
    // Without clearing the bit first the light would stay on the terrain after its release.
    glowLight->flags &= ~kLightLocked;
    DisableGlowLight();
    if (CWorldClient* world = GetClientWorld())
        if (CLightManager* lights = world->GetLights())
            lights->RemoveLightKey(glowLight->GetKey());
    ReleaseAndClear(glowLight);
}

// The host's world comes first and the companion's own is the fallback. A world that is not a
// client world gives null through the cast, so callers have to test the result.
CWorldClient* CMapObjectClientSpecific::GetClientWorld() const {
    CWorld* world = host ? host->GetWorld() : nullptr;
    if (!world)
        world = GetWorld();
    return dynamic_cast<CWorldClient*>(world);
}

// Falls back to the global sound manager, so sounds still work when no client world is found.
CSoundManager& CMapObjectClientSpecific::GetSounds() const {
    if (CWorldClient* world = GetClientWorld())
        return world->GetSounds();
    return GetSoundManager();
}

CObject3DClientSpecific* CMapObjectClientSpecific::GetHostCompanion() const {
    return host ? dynamic_cast<CObject3DClientSpecific*>(host->GetSpecific3D()) : nullptr;
}

CVector3 CMapObjectClientSpecific::HostPosition() const {
    return host ? host->localPosition : CVector3{};
}

// ---- Spell effects ----

void CMapObjectClientSpecific::OnSpellEffectsChanged(int32_t initial) {
    if (!host)
        return;
    SyncParticles(initial != 0);
    SyncSounds(initial != 0);
}

// Scale takes a ratio, while the wanted scale is absolute, so it is divided by the present size in
// paramH: going from 2 to 3 calls Scale with 1.5. A size of 0 allows no ratio and is left alone.
void CMapObjectClientSpecific::ScaleTo(CParticle& particle, float scale) {
    if (particle.paramH == 0.0f)
        return;
    particle.Scale(scale / particle.paramH);
}

CParticle* CMapObjectClientSpecific::StartParticle(int32_t particleKind, float scale) {
    CWorldClient* world = GetClientWorld();
    CParticleManager* manager = world ? world->GetParticles() : nullptr;
    if (!manager)
        return nullptr;
    // The pointer is returned without a reference for the caller; one that keeps it has to count
    // its own, as SyncParticles does for held particles.
    CParticle* particle = manager->CreateParticle(particleKind);
    if (!particle)
        return nullptr;
    particle->SetCarrier(host);
    ScaleTo(*particle, scale);
    return particle;
}

void CMapObjectClientSpecific::SyncParticles(bool initial) {
    // First the host's effects are boiled down to the entries that should show, then the entries
    // are matched with the records, and last the records without an entry are ended.
    working.clear();
    for (const SActiveEffect& effect : host->effects) {
        const int32_t effectKind = effect.kind;
        const int32_t power = effect.intensity;
        if (MergesPower(effectKind)) {
            auto listed = std::find_if(working.begin(), working.end(),
                                       [effectKind](const SEffectEntry& entry) { return entry.kind == effectKind; });
            if (listed != working.end()) {
                // The strongest one wins and powers do not add up: two effects of kind 9 with
                // powers 32 and 48 make one entry of 48, shown at scale 3.
                listed->power = std::max(listed->power, power);
                continue;
            }
        }
        working.push_back({effectKind, power});
    }

    // A mark lets each record answer for one entry only, so two equal entries of a kind that does
    // not merge need two records.
    for (SParticleRecord& record : particles)
        record.matched = 0;

    for (const SEffectEntry& entry : working) {
        auto exact = std::find_if(particles.begin(), particles.end(), [&entry](const SParticleRecord& record) {
            return !record.matched && record.kind == entry.kind && record.power == entry.power;
        });
        if (exact != particles.end()) {
            exact->matched = 1;
            continue;
        }
        // The same effect at another power keeps its particle, rescaled.
        auto rescaled = std::find_if(particles.begin(), particles.end(), [&entry](const SParticleRecord& record) {
            // Only a record with a particle can be rescaled. For Strengthen going from 16 to 32, a
            // new record is added and plays its one-shot at 2, and the old record ends below with
            // one at -1.
            return !record.matched && record.kind == entry.kind && record.particle;
        });
        if (rescaled != particles.end()) {
            rescaled->power = entry.power;
            ScaleTo(*rescaled->particle, static_cast<float>(entry.power) / kPowerUnit);
            rescaled->matched = 1;
            continue;
        }

        SParticleRecord added{entry.kind, entry.power, nullptr, 1};
        if (entry.kind == kInvisibilityKind) {
            // The flag belongs to the host and not to the record; it is cleared below once the
            // last record of this kind has ended.
            host->flags |= ObjectFlagHiddenByEffect;
        } else if (entry.kind == kStunKind) {
            host->flags |= ObjectFlagHeldByEffect;
        } else if (ShowsNoParticle(entry.kind)) {
            // Shown by the size change alone, or not at all.
        } else if (const int32_t oneShot = OneShotParticleKind(entry.kind)) {
            // Not kept: the manager holds it until it has run its course.
            if (!initial)
                StartParticle(oneShot, OneShotScale(entry.kind, entry.power));
        } else if (CParticle* particle =
                       StartParticle(HeldParticleKind(entry.kind), static_cast<float>(entry.power) / kPowerUnit)) {
            // The record's own reference, given back when the effect ends or in ReleaseParticles.
            ++particle->refCount;
            added.particle = particle;
            // Runs the new particle ahead by kDevelopTicks steps, so that an effect which began
            // earlier does not appear to be just starting.
            if (initial)
                for (int32_t tick = 0; tick < kDevelopTicks; ++tick)
                    particle->Segment();
        }
        // Stored even when there is no particle, so that the next call finds the effect matched
        // and does not start it again, and so that its end is noticed.
        particles.push_back(added);
    }

    // What is left unmatched has ended. Taken out first: the particle calls
    // below may run code that looks at the records.
    std::vector<SParticleRecord> ended;
    // The copy in the ended list takes over the particle's reference, so erasing the record must
    // not release it; the loop below does.
    std::erase_if(particles, [&ended](const SParticleRecord& record) {
        if (record.matched)
            return false;
        ended.push_back(record);
        return true;
    });
    // Asked after the new records are in and the ended ones are out. If one of two Invisibility
    // effects ends, the other still counts and the host stays hidden.
    auto stillRuns = [this](int32_t effectKind) {
        return std::any_of(particles.begin(), particles.end(),
                           [effectKind](const SParticleRecord& record) { return record.kind == effectKind; });
    };
    for (SParticleRecord& record : ended) {
        if (record.kind == kInvisibilityKind && !stillRuns(kInvisibilityKind)) {
            host->flags &= ~static_cast<uint32_t>(ObjectFlagHiddenByEffect);
            if (CObject3DClientSpecific* companion = GetHostCompanion())
                companion->ResetTransparency();
        } else if (record.kind == kStunKind && !stillRuns(kStunKind)) {
            host->flags &= ~static_cast<uint32_t>(ObjectFlagHeldByEffect);
            if (CObject3DClientSpecific* companion = GetHostCompanion())
                companion->ResetGlow();
        } else if (const int32_t oneShot = OneShotParticleKind(record.kind); oneShot && !IsDead()) {
            StartParticle(oneShot, -OneShotScale(record.kind, record.power));
        }
        if (record.particle) {
            // It fades out on its own once nobody holds it.
            record.particle->Stop();
            ReleaseAndClear(record.particle);
        }
    }
}

void CMapObjectClientSpecific::SyncSounds(bool initial) {
    for (SSoundRecord& record : sounds)
        record.matched = 0;
    // Sounds go by kind alone. Several effects of one kind share a record, and a change of power
    // makes no sound.
    std::vector<int32_t> kinds;
    for (const SActiveEffect& effect : host->effects)
        if (std::find(kinds.begin(), kinds.end(), effect.kind) == kinds.end())
            kinds.push_back(effect.kind);

    for (int32_t effectKind : kinds) {
        auto found = std::find_if(sounds.begin(), sounds.end(), [effectKind](const SSoundRecord& record) {
            return !record.matched && record.kind == effectKind;
        });
        if (found != sounds.end()) {
            found->matched = 1;
            continue;
        }
        SSoundRecord added{effectKind, CSoundManager::kNoSound, 0, 1};
        // Called even when the start is to be silent, because Stench and FeebleMind set up their
        // record here regardless. It writes into the record, so it has to run before the copy is
        // stored.
        PlaySpellSound(!initial, added, kStartSuffix);
        sounds.push_back(added);
    }

    std::vector<SSoundRecord> ended;
    std::erase_if(sounds, [&ended](const SSoundRecord& record) {
        if (record.matched)
            return false;
        ended.push_back(record);
        return true;
    });
    // A dead host plays no ordinary end sounds, but the call is still made so that a FeebleMind
    // loop is stopped.
    const bool alive = !IsDead();
    for (SSoundRecord& record : ended)
        PlaySpellSound(alive, record, kEndSuffix);
}

void CMapObjectClientSpecific::PlaySpellSound(bool play, SSoundRecord& record, const char* suffix) {
    CSoundManager& soundManager = GetSounds();
    const CVector3 position = HostPosition();
    if (record.kind == kStenchKind) {
        // Stench has no start or end sound of its own. With the timer at 0, the next Segment
        // counts it to -1 and plays the first sample at once.
        record.timer = 0;
        return;
    }
    // The sound handle tells start from end: a new record has none and starts the sequence, while
    // a record with a running sequence stops it and plays the end sample.
    if (record.kind == kFeebleMindKind) {
        // The sequence starts and ends whether or not the rest is heard.
        if (record.sound == CSoundManager::kNoSound) {
            // The first sample once, then the second looping.
            auto repeat = [](int32_t /*index*/, int32_t asked) { return asked != 0 ? kLoopSecondSample : 0; };
            record.sound = soundManager.PlaySequence({kFeebleMindStart, kFeebleMindCircle}, 0, position,
                                                     kSpellSoundMinRadius, kSpellSoundMaxRadius, 0, -1, repeat);
        } else {
            record.sound = soundManager.StopSequence(record.sound);
            SSound3DParams params;
            params.sampleName = kFeebleMindEnd;
            params.position = position;
            params.minRadius = kSpellSoundMinRadius;
            params.maxRadius = kSpellSoundMaxRadius;
            soundManager.PlaySound3D(std::move(params));
        }
        return;
    }
    const char* folder = SoundFolder(record.kind);
    // From here on the play flag counts. Kinds 19, 28 and 32 have an empty folder and stay silent,
    // as do kinds without a row.
    if (!play || folder[0] == '\0')
        return;
    SSound3DParams params;
    // Kind 9 with the start suffix gives magic\Fireshield\start.wav.
    params.sampleName = std::string(folder) + suffix;
    params.position = position;
    params.minRadius = kSpellSoundMinRadius;
    params.maxRadius = kSpellSoundMaxRadius;
    soundManager.PlaySound3D(std::move(params));
}

// ---- Per tick ----

int CMapObjectClientSpecific::Segment() {
    if (!host)
        return 0;
    CSoundManager& soundManager = GetSounds();
    const CVector3 position = HostPosition();
    const bool named = IsNameId(host->GetKey());
    // Counts down the host's own effect entries, in which value holds the ticks left. An entry at
    // 0 or below is left as it is, so the count does not go negative.
    for (SActiveEffect& effect : host->effects) {
        if (effect.value <= 0)
            continue;
        --effect.value;
        // Tested after the countdown, so tagged effects and hosts without a name id still run down
        // and only go without the warning.
        if (effect.value >= kWarningTicks || effect.tag != 0 || !named)
            continue;
        // All effects of the object share one warning sound. If two run low in the same tick, the
        // second finds the first one's sound playing and adds none; once it has ended, an effect
        // still running down starts it again.
        const bool warningBusy = endSound != CSoundManager::kNoSound && soundManager.IsSoundPlaying(endSound);
        if (warningBusy)
            continue;
        SSound3DParams params;
        params.sampleName = kWarningSound;
        params.position = position;
        params.minRadius = kWarningMinRadius;
        params.maxRadius = kWarningMaxRadius;
        endSound = soundManager.PlaySound3D(std::move(params));
    }

    for (SSoundRecord& record : sounds) {
        if (record.kind == kStenchKind) {
            // A sound is due when the count drops below 0, so the gap is one tick longer than the
            // interval: an interval of 2 counts 1, 0, -1 and plays on the third tick.
            if (--record.timer < 0) {
                char name[64];
                // The remainder is 0 to 2 and the file numbers run from 1 to 3: a draw of 7 leaves
                // 1 and picks file 2.
                std::snprintf(name, sizeof(name), "magic\\Stench\\%u.wav", GetIsaacRandom().Next() % 3u + 1u);
                SSound3DParams params;
                params.sampleName = name;
                params.position = position;
                params.minRadius = kSpellSoundMinRadius;
                params.maxRadius = kSpellSoundMaxRadius;
                soundManager.PlaySound3D(std::move(params));
                record.timer = kStenchInterval;
            }
        } else if (record.kind == kFeebleMindKind && record.sound != CSoundManager::kNoSound) {
            // Only the looping sequence follows the host; the other sounds are given a position
            // once, when they start.
            soundManager.MoveSequence(record.sound, position);
        }
    }

    // A light that is off stays where it was, and the first tick after it is lit again brings it
    // to the host.
    if (glowLight && !(glowLight->flags & kLightOff)) {
        const CVector3 wanted{position.x, position.y, position.z + kGlowHeight};
        const CVector3& at = glowLight->localPosition;
        // The terrain takes a shift and not a place. It is worked out before the call because
        // MoveLight may change localPosition, which the reference above reads.
        const CVector3 offset{wanted.x - at.x, wanted.y - at.y, wanted.z - at.z};
        // For a host that has not moved, the terrain is not asked to do anything.
        if (offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f) {
            if (CWorldClient* world = GetClientWorld())
                if (CTerrain* terrain = world->GetTerrain())
                    terrain->MoveLight(glowLight, offset);
            // Written as an absolute position, so the result is the same whether the terrain has
            // shifted the light already or is not there.
            glowLight->localPosition = wanted;
            glowLight->worldPosition = wanted;
            glowLight->record.position = {wanted.x, wanted.y, wanted.z};
        }
    }
    return 1;
}

// ---- Health ----

void CMapObjectClientSpecific::ShowHitPoints(int32_t amount, int32_t styleBits) {
    // Nothing floats up over a host that is dead or out of sight. Health is read at this moment,
    // so a number asked for after the health has dropped to 0 is not shown.
    if (!host || IsDead() || !(host->flags & kFlagInSight))
        return;
    if (CWorldClient* world = GetClientWorld())
        world->AddFlyingHitPoints(host->GetKey(), amount, styleBits);
}

int CMapObjectClientSpecific::IsDead() {
    // Health of exactly 0 is dead; a companion without a host counts as not dead.
    return host && host->vitals.health <= 0 ? 1 : 0;
}

int CMapObjectClientSpecific::IsBodyDestroyed() {
    if (!host)
        return 0;
    // The body is gone only below minus five times the full health: with a maximum of 20 it still
    // lies there at -100 and is destroyed at -101. The casts keep the product signed.
    return static_cast<int32_t>(host->vitals.health) < -5 * static_cast<int32_t>(host->vitals.maxHealth) ? 1 : 0;
}

// ---- Glow light ----

void CMapObjectClientSpecific::SetState(int32_t state) {
    CWorldClient* world = GetClientWorld();
    CLightManager* lights = world ? world->GetLights() : nullptr;
    if (state == 1) {
        if (!glowLight) {
            const CGameSettings& settings = GetGameSettings();
            // Makes the light and switches it on. It can leave glowLight null when there is no
            // light manager, hence the second test below.
            SetGlowLight({settings.QuestLightR, settings.QuestLightG, settings.QuestLightB}, settings.QuestLightRadius,
                         true);
        } else {
            glowLight->flags &= ~kLightLocked;
            EnableGlowLight();
        }
        if (glowLight) {
            glowLight->flags |= kLightLocked;
            if (lights)
                lights->AddLightKey(glowLight->GetKey());
        }
    } else if (state == 2 && glowLight) {
        glowLight->flags &= ~kLightLocked;
        DisableGlowLight();
        glowLight->flags |= kLightLocked;
        // The key is read from the light itself, so it has to be taken off the list before the
        // reference is given back.
        if (lights)
            lights->RemoveLightKey(glowLight->GetKey());
        ReleaseAndClear(glowLight);
    }
}

void CMapObjectClientSpecific::SetGlowLight(const CVector3& colour, float radius, bool marked) {
    // The old light comes off the terrain while glowLight still points to it, as DisableGlowLight
    // works on that member.
    if (glowLight && !(glowLight->flags & kLightOff) && !(glowLight->flags & kLightLocked))
        DisableGlowLight();
    CWorldClient* world = GetClientWorld();
    CLightManager* lights = world ? world->GetLights() : nullptr;
    auto* light = lights ? dynamic_cast<CLight*>(lights->RegisterInstant(CLight::kPointKind, -1)) : nullptr;
    // Without a new light the old one stays held, so a later EnableGlowLight can still use it.
    if (!light)
        return;
    ++light->refCount;
    ReleaseAndClear(glowLight);
    glowLight = light;
    const CVector3 position = HostPosition();
    light->SetPointLight(colour, {position.x, position.y, position.z + kGlowHeight});
    light->record.range = radius;
    light->squaredRange = radius * radius;
    // A radius of 10 gives 100 and 0.01; a radius of 0 leaves the inverse at 0 and avoids the
    // division.
    light->inverseSquaredRange = light->squaredRange != 0.0f ? 1.0f / light->squaredRange : 0.0f;
    // Starts marked as off, because EnableGlowLight acts only on a light that is off; it clears
    // the bit and files the light on the terrain.
    light->flags |= kLightOff | kLightDynamic | kLightNoShadow;
    if (marked)
        light->flags |= kLightMarked;
    EnableGlowLight();
}

// The off bit stands for not being on the terrain. Testing it first means that a second call
// cannot file the same light twice.
void CMapObjectClientSpecific::EnableGlowLight() {
    if (!glowLight || !(glowLight->flags & kLightOff) || (glowLight->flags & kLightLocked))
        return;
    glowLight->flags &= ~kLightOff;
    if (CWorldClient* world = GetClientWorld())
        if (CTerrain* terrain = world->GetTerrain())
            terrain->AddLight(glowLight);
    // Only units are highlighted along with the light, while DisableGlowLight takes the highlight
    // off any kind of host.
    if (host && host->GetClassId() == EClassId::Unit)
        if (CObject3DClientSpecific* companion = GetHostCompanion())
            companion->SetHighlighted(true);
}

// Takes the light off the terrain but keeps the reference, so EnableGlowLight can bring the same
// light back. A locked light is left untouched.
void CMapObjectClientSpecific::DisableGlowLight() {
    if (!glowLight || (glowLight->flags & kLightOff) || (glowLight->flags & kLightLocked))
        return;
    glowLight->flags |= kLightOff;
    if (CWorldClient* world = GetClientWorld())
        if (CTerrain* terrain = world->GetTerrain())
            terrain->RemoveLight(glowLight);
    if (CObject3DClientSpecific* companion = GetHostCompanion())
        companion->SetHighlighted(false);
}
