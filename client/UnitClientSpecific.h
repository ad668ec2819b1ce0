#pragma once

// CUnitClientSpecific: the client half of a unit (companion kind 72). It turns
// what the server sends about a unit into what the player sees and hears
// between server updates: the fade-in of a new unit, its animation and
// predicted walk every frame, the sounds of its animations (steps, blows,
// idle mutters, hits, deaths), the hit sound and blood, footprints, the
// acknowledgement voices, the talking mouth, and the armour and weapons it
// wears (those are in UnitClientSpecific_Appearance.cpp).
//
// The unit holds it with one reference and it points back uncounted; it
// holds one reference on each of its particle effects and on the mouth
// texture. It never decides anything the server decides: it only shows.
// Random choices go through the core's 15-bit run-time sequence (CrtRand),
// the one exception (a long gap's catch-up) through the ISAAC generator.
// Main thread only.

#include "world/UnitSpecific.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class CObject3DClientSpecific;
class CParticle;
class CSoundManager;
class CTexture;
class CTextureManager;
struct SAnimationEntry;
struct SUnitModel;
struct SUnitPrototype;

// The sound fields of an animation entry, read from its stored record.
struct SAnimationSounds {
    // Record offsets (little-endian) of the fields the base reader leaves
    // alone: +36 u32 sound time, +40 four u8 variant numbers, +44 four u32
    // step times (stored plus one), +60 u32 strike time, +68 u32 draw time,
    // +72 u32 release time, +80 f32 stride, +84 f32 stride at the third
    // morph parameter 1. (+24 is the second flag word, +64 the hit frame.)
    static constexpr size_t kSoundTimeOffset = 36;
    static constexpr size_t kVariantsOffset = 40;
    static constexpr size_t kStepTimesOffset = 44;
    static constexpr size_t kStrikeTimeOffset = 60;
    static constexpr size_t kDrawTimeOffset = 68;
    static constexpr size_t kReleaseTimeOffset = 72;
    static constexpr size_t kStrideOffset = 80;
    static constexpr size_t kWideStrideOffset = 84;

    static SAnimationSounds From(const SAnimationEntry& entry);

    // The entry's kind: its flag bits 0x3C0000.
    uint32_t kind = 0;
    float soundTime = 0.0f;
    std::array<uint8_t, 4> variants{};
    // Stored plus one; 0 ends the list.
    std::array<uint32_t, 4> stepTimes{};
    float strikeTime = 0.0f;
    float drawTime = 0.0f;
    float releaseTime = 0.0f;
    // The stride at the third morph parameter 0 and at 1.
    float stride = 0.0f;
    float wideStride = 0.0f;
};

// One acknowledgement voice: its kind and the sample it plays.
struct SVoice {
    int32_t kind = 0;
    std::string soundName;
    bool operator==(const SVoice&) const = default;
};

class CUnitClientSpecific : public CUnitSpecific {
public:
    // Entry kinds (flag bits 0x3C0000 of an animation entry).
    static constexpr uint32_t kKindMask = 0x3C0000;
    static constexpr uint32_t kKindSkill = 0x40000;
    static constexpr uint32_t kKindAttack = 0x80000;
    static constexpr uint32_t kKindWalk = 0x100000;
    static constexpr uint32_t kKindRun = 0x140000;
    static constexpr uint32_t kKindIdle = 0x180000;
    static constexpr uint32_t kKindDeath = 0x1C0000;
    static constexpr uint32_t kKindHit = 0x200000;
    // Unit flag bits read or written here.
    static constexpr uint32_t kFlagNoShadow = 0x08;
    static constexpr uint32_t kFlagInvisible = 0x10000;
    static constexpr uint32_t kFlagStunned = 0x40000;
    static constexpr uint32_t kFlagInSight = 0x400000;
    static constexpr uint32_t kFlagTalking = 0x800000;
    static constexpr uint32_t kFlagMotionLocked = 0x4000000;
    static constexpr uint32_t kFlagAnimationLocked = 0x10000000;
    // The spell effect that silences a unit's steps.
    static constexpr uint8_t kSilenceEffect = 16;
    static constexpr int32_t kBodyParts = 6;
    static constexpr int32_t kArmourSlots = 7;
    static constexpr int32_t kWeaponSlots = 4;
    static constexpr float kFadeStep = 1.0f / 15.0f;
    // A frame gap above this is a unit that was not updated; it catches up
    // by a random 500..600 ticks instead of the whole gap.
    static constexpr float kLongGap = 500.0f;
    static constexpr uint32_t kVoiceRepeatMilliseconds = 5000;
    static constexpr int32_t kVoicePriority = 100;
    static constexpr int32_t kActionPriority = 1000;
    static constexpr float kSoundNear = 8.0f;
    static constexpr float kSoundFar = 40.0f;

    CUnitClientSpecific();
    ~CUnitClientSpecific() override;

    int Create() override;
    void Destroy() override;
    int Segment() override;
    const char* GetClassName() const override { return "CUnitClientSpecific"; }
    EClassId GetClassId() const override { return EClassId::UnitClientSpecific; }

    // ---- The unit's hooks ----
    void OnActionTick(float tick) override { PlayStance(tick); }
    void SetEquipmentIds(const int32_t* armorIds, const int32_t* weaponIds) override;
    void SelectWeapon(int32_t slot) override;
    void RefreshEquipment() override { RefreshTextures(); }
    // The server's damage report: a part lost `change` of its health share.
    void OnPartHealthChanged(int32_t part, float change, uint8_t report) override;
    void RefreshWounds() override { UpdateWounds(); }
    bool HasLayer1Armor() const override;
    bool HasLayer2Armor() const override;
    int32_t GetConsiderLevel() const override { return GetLevel(); }
    // The client's view of the unit's attack, from the packed stats the
    // server sends and the weapon records of the worn weapon.
    CAttackInfo& GetAttackInfo(CAttackInfo& info) const override;
    bool GetWeaponPoint(CVector3& point) const override;
    // The client world draws the unit: advance to the client time.
    void OnSightUpdated() override;
    void StartFadeIn() override;
    void Advance(float time) override;

    // ---- Animation ----
    void PlayStance(float time);
    void PlayWeaponStance(bool playNow);
    void PlayAnimationSounds();
    void ApplyOpacity();

    // ---- Rules ----
    // ln(v / c) / ln(b) rounded, 0 where that has no meaning.
    int32_t GetLevel() const;
    static int32_t ConsiderLevel(uint32_t value, float modifier, float logBase);

    // ---- Light ----
    // On: the unit carries the hero's glow light; off leaves the light alone.
    void SetHeroLight(bool on);

    // ---- Hits ----
    void OnHit(int32_t bodyPart, float damage, uint32_t hitFlags);
    void OnSpellHit();
    void OnDeath();

    // ---- Voices ----
    void QueueVoice(const SVoice& voice, int32_t voiceKind);
    void StopVoices();

    // ---- Equipment slots ----
    void SetArmour(const int32_t* keys, int32_t count);
    void SetWeapons(const int32_t* keys, int32_t count);
    int AddWeapon(int32_t itemKey);
    void RemoveWeapon(int32_t itemKey);
    void SetParticleEffects(CParticle* a, CParticle* b);

    // ---- Appearance (UnitClientSpecific_Appearance.cpp) ----
    int AddArmour(int32_t itemKey);
    void RemoveArmour(int32_t itemKey);
    void SetWeaponsHidden(bool hidden);
    void UpdateArrow();
    void RefreshTextures();
    void RefreshWeaponTexture();
    void UpdateWounds();
    // The six regions' wound levels (0..3) as the packed body parts give them.
    std::array<int32_t, kBodyParts> GetWoundLevels() const;
    static int32_t WoundLevel(int32_t health, int32_t maxHealth);
    bool LoadMouthTexture();
    void ReleaseMouthTexture();
    void OpenMouth(bool force);
    void CloseMouth(bool force);
    // Where a mouth band goes at the top level of a skin: the source rows and
    // columns in the mouth texture and the destination in the skin, clipped
    // to both textures (empty when nothing is left).
    struct SMouthBlit {
        int32_t sourceX = 0, sourceY = 0, width = 0, height = 0;
        int32_t destX = 0, destY = 0;
    };
    static SMouthBlit PlaceMouthBand(uint32_t skinWidth, uint32_t skinHeight, uint32_t mouthWidth, uint32_t mouthHeight,
                                     const std::array<int32_t, 4>& mouthRect, bool open);
    // The client world's skin composition names the armour figures the same way.
    static void CollectArmourPartNames(const std::array<int32_t, kArmourSlots>& armourKeys, int32_t hairStyle,
                                       std::vector<std::string>& armourParts, std::vector<std::string>& bodyParts);

    // ---- Where the companion reaches its surroundings ----
    // Tests stand fakes in; null puts the client world's back.
    using FSurfaceKind = int32_t (*)(float x, float y);
    static void SetSurfaceKindSource(FSurfaceKind source);
    static void SetSoundManager(CSoundManager* manager);
    // A footprint: answers the track of a blood pool it fell into, else -1.
    struct SFootprint {
        float x = 0.0f, y = 0.0f, width = 0.0f, length = 0.0f, angle = 0.0f;
        uint32_t textureCode = 0;
        float revealRadius = 0.0f;
        bool visible = true;
        int32_t trail = -1;
    };
    using FFootprint = int32_t (*)(const SFootprint& print);
    static void SetFootprintSink(FFootprint sink);
    struct SBloodprint {
        CVector3 position;
        float startSize = 0.0f, finalSize = 0.0f;
        uint32_t textureCode = 0;
        int32_t tag = 0;
    };
    using FBloodprint = void (*)(const SBloodprint& print);
    static void SetBloodprintSink(FBloodprint sink);

    // ---- State (read by tests, the shadow and the dialogue) ----
    struct SVoiceRecord {
        SVoice voice;
        int32_t delay = 0;
        int32_t kind = 0;
        int32_t sound = -1;
        bool talks = false;
    };
    const std::deque<SVoiceRecord>& GetVoices() const { return voices; }
    float GetOpacity() const { return opacity; }
    float GetLastAdvanceTime() const { return lastAdvanceTime; }
    const std::array<int32_t, kArmourSlots>& GetArmour() const { return armour; }
    const std::array<int32_t, kWeaponSlots>& GetWeapons() const { return weapons; }
    int32_t GetFootprintTrail() const { return footprintTrail; }
    CTexture* GetMouthTexture() const { return mouthTexture; }
    int32_t GetMouthOpen() const { return mouthOpen; }
    void SetMouthMoving(bool moving);
    bool IsMouthMoving() const { return mouthMoving != 0; }
    int32_t GetMouthTicks() const { return mouthTicks; }

    float lastAnimTime = 0.0f;
    const SAnimationEntry* lastAnimEntry = nullptr;
    float lastAdvanceTime = 0.0f;
    // The speed the animation runs at while the unit walks (1 standing).
    float animationSpeed = 1.0f;

private:
    CSoundManager& Sounds() const;
    // The texture manager of the unit's client world (the program's for a unit in none).
    CTextureManager* Textures() const;
    CObject3DClientSpecific* Companion3D() const;
    const SUnitModel* Model() const;
    const SUnitPrototype* Prototype() const;
    bool IsHeroUnit() const;
    bool WeaponStance() const;
    bool WalksUpright() const;
    void UpdateMotion(float time, float dt);
    void PlayStepSound(int32_t surface);
    void LeaveFootprint(int32_t stepIndex);
    // The sample for the entry's kind between the times; empty for none.
    std::string AnimationSoundName(const SAnimationEntry& entry, const SAnimationSounds& sounds, float from, float to);
    int32_t Play3D(const std::string& sample, int32_t priority);
    bool HasEnded(int32_t handle) const;
    void PlayVoice(SVoiceRecord& record);
    void SetTalking(bool talking);
    // Stops the effect (its sprites gone at once, or left to fade) and lets it go.
    void ReleaseEffect(CParticle*& effect, bool immediately);
    bool ComposeWounds();
    // The equipment texture of the current weapon and the head armour.
    void ComposeEquipmentTexture();
    // False without a skin or a mouth texture to copy between.
    bool BlitMouthBand(bool open);

    CParticle* effectA = nullptr;
    CParticle* effectB = nullptr;
    CParticle* effectC = nullptr;
    uint8_t weaponsHidden = 0;
    // The composed body texture had no slot to go to yet (RefreshTextures).
    uint8_t bodyTexturePending = 0;
    uint8_t arrowHidden = 0;
    float opacity = 1.0f;
    int32_t blinkTicks = 0;
    int32_t footprintTrail = -1;
    int32_t footprintGap = 0;
    int32_t idleSound = -1;
    int32_t attackSound = -1;
    std::deque<SVoiceRecord> voices;
    SVoice lastVoice;
    uint32_t lastVoiceTime = 0;
    bool hasLastVoice = false;
    std::array<int32_t, kArmourSlots> armour{};
    std::array<int32_t, kWeaponSlots> weapons{};
    // The weapon slot whose figures are loaded (-1 none).
    int32_t shownWeaponSlot = -1;
    std::vector<std::string> weaponParts;
    CTexture* mouthTexture = nullptr;
    uint8_t mouthMoving = 0;
    int32_t mouthTicks = 0;
    int32_t mouthOpen = 0;
    // The client tick the unit was first seen dead (-1 alive).
    int64_t deadSince = -1;
    int32_t segmentTicks = 0;
};
