#pragma once

// CMapObjectClientSpecific: the client world's companion of a map object
// (kind 71, units included). It shows on the object what the server's spell
// effects do to it: one particle effect and one spell sound per running
// effect, the invisible and stunned bits while those effects last, the
// warning shortly before an effect of a named object runs out, the quest or
// hero glow light on the terrain, and the hit-point numbers over units.
//
// Made and pooled by the client companion manager; the map object holds one
// reference and the companion points back at it uncounted (`host`). It holds
// one reference on each kept particle and on its glow light and gives them
// back in Destroy; sound handles are only remembered, never owned. It decides
// nothing about the game: effects come and go with the server's updates.
// Main thread only.

#include "core/Math.h"
#include "world/MapObjectSpecific.h"

#include <cstdint>
#include <string>
#include <vector>

class CLight;
class CObject3DClientSpecific;
class CParticle;
class CSoundManager;
class CWorldClient;

class CMapObjectClientSpecific : public CMapObjectSpecific {
public:
    // One particle effect that lasts as long as its spell effect.
    struct SParticleRecord {
        int32_t kind = 0;
        int32_t power = 0;
        // One reference, or null for kinds shown without a held effect.
        CParticle* particle = nullptr;
        uint8_t matched = 0;
    };
    // The sound side of one running effect kind.
    struct SSoundRecord {
        int32_t kind = 0;
        // A sequence handle for kind 32; -1 for none.
        int32_t sound = -1;
        // Ticks until the next stench sound (kind 19).
        int32_t timer = 0;
        uint8_t matched = 0;
    };

    // Spell-effect kinds with a behaviour of their own here.
    static constexpr int32_t kInvisibilityKind = 15;
    static constexpr int32_t kLichdomKind = 17;
    static constexpr int32_t kStenchKind = 19;
    static constexpr int32_t kStunKind = 25;
    static constexpr int32_t kStrengthenKind = 29;
    static constexpr int32_t kWeakenKind = 30;
    static constexpr int32_t kFeebleMindKind = 32;
    // The particle kind of every effect kind the table does not list.
    static constexpr int32_t kDefaultParticleKind = 8211;
    // A new particle of an effect present on arrival runs this many ticks at once.
    static constexpr int32_t kDevelopTicks = 30;
    // The warning plays when an effect's remaining ticks fall below this.
    static constexpr int32_t kWarningTicks = 30;
    // Ticks between two stench sounds, less one.
    static constexpr int32_t kStenchInterval = 16;
    // The glow light floats this far above the object.
    static constexpr float kGlowHeight = 2.0f;
    // The owner's flag bit of a unit in the own player's sight.
    static constexpr uint32_t kFlagInSight = 0x400000;
    // Bits of the glow light's flag word.
    static constexpr uint32_t kLightOff = 0x80;
    static constexpr uint32_t kLightLocked = 0x200;
    static constexpr uint32_t kLightDynamic = 0x100;
    static constexpr uint32_t kLightNoShadow = 0x400;
    static constexpr uint32_t kLightMarked = 0x40;

    CMapObjectClientSpecific() = default;
    ~CMapObjectClientSpecific() override;

    int Create() override;
    void Destroy() override;
    // Counts the owner's effects down (warning sound), plays the stench
    // sounds, moves the FeebleMind sequence and the glow light with the owner.
    int Segment() override;
    const char* GetClassName() const override { return "CMapObjectClientSpecific"; }
    EClassId GetClassId() const override { return EClassId::MapObjectClientSpecific; }

    // The owner read its effects from an update; `initial` for an object new to the client.
    void OnSpellEffectsChanged(int32_t initial) override;
    // The number over a living unit in the own player's sight.
    void ShowHitPoints(int32_t amount, int32_t styleBits) override;
    // Packed health 0 or less.
    int IsDead() override;
    // Packed health below -5 times the packed maximum.
    int IsBodyDestroyed() override;
    // 1 puts the quest light up, 2 takes it down; other states do nothing.
    void SetState(int32_t state) override;

    // ---- Glow light (also the unit companion's) ----
    void SetGlowLight(const CVector3& colour, float radius, bool marked);
    void EnableGlowLight();
    void DisableGlowLight();
    CLight* GetGlowLight() const { return glowLight; }

    const std::vector<SParticleRecord>& GetParticleRecords() const { return particles; }
    const std::vector<SSoundRecord>& GetSoundRecords() const { return sounds; }
    int32_t GetEndSound() const { return endSound; }

    // The particle kind an effect kind shows while it lasts; 0 for none.
    static int32_t HeldParticleKind(int32_t effectKind);
    // The sound folder of an effect kind ("" for none).
    static const char* SoundFolder(int32_t effectKind);

private:
    // One working entry of SyncParticles.
    struct SEffectEntry {
        int32_t kind = 0;
        int32_t power = 0;
    };

    void SyncParticles(bool initial);
    void SyncSounds(bool initial);
    void PlaySpellSound(bool play, SSoundRecord& record, const char* suffix);
    // A kept or one-shot particle of the kind on the owner, scaled to `scale`.
    CParticle* StartParticle(int32_t particleKind, float scale);
    // Scales the effect so that its accumulated scale becomes `scale`;
    // nothing while the accumulated scale is 0 (it could never be undone).
    static void ScaleTo(CParticle& particle, float scale);
    void ReleaseParticles();
    void ReleaseGlowLight();
    CWorldClient* GetClientWorld() const;
    CSoundManager& GetSounds() const;
    CObject3DClientSpecific* GetHostCompanion() const;
    CVector3 HostPosition() const;

    std::vector<SParticleRecord> particles;
    std::vector<SSoundRecord> sounds;
    CLight* glowLight = nullptr;
    int32_t endSound = -1;
    // Reused by every SyncParticles.
    std::vector<SEffectEntry> working;
};
