#pragma once

// CSpellVisual: one cast of a spell at one target, from the cast until the
// spell's work is done. It shows the spell (missiles, emitters, walls, bolts,
// lights and sounds, made as effects of the server world) and applies it:
// hits through hit records, heals, tames, teleports, reveals, and marks
// burning ground in the AI map so that units keep out of it. What each of
// the 42 spell kinds does lives in SpellVisual_Strikes.cpp (missiles, bolts
// and burning areas) and SpellVisual_Kinds.cpp (the others).
//
// The world server makes one per target of a cast, steps it every tick after
// the effects, saves it with the zone and drops it when its target object is
// deleted; the list's reference is the only one that lasts, so the visual is
// deleted when the world lets it go. It holds its caster, its target and up
// to three effects (main, sound, light); a held effect is also live in the
// world's update map, and letting it go takes it out of that map first.
// Server only: it never reaches the view, which learns of its effects
// through their own update records.
//
// Saved record (little-endian), as Save writes it:
//   point P 3 x f32 | caster key i32 | target key i32 | target point T 3 x f32
//   | state i32 | spell (CSpell, 62 bytes) | spell kind word u32
//   | main, sound, light effect keys i32 each | timer i32 | flags i32
//   | point P again 3 x f32
// Keys are -1 for none. A record whose two copies of P differ is refused:
// it was not written in this layout.

#include "ai/Footprint.h"
#include "core/Math.h"
#include "items/Spell.h"
#include "net/RefCounted.h"
#include "rules/HitRecord.h"
#include "world/ObjectPtr.h"

#include <cstdint>
#include <string>

class CBaseObject;
class CEffect;
class CEffectParticle;
class CMapObject;
class CStream;
class CUnit;
class CWorldServer;
struct SSpellPrototype;

class CSpellVisual : public CRefCounted {
public:
    enum EState : int32_t {
        StateStart = 0,
        StateUpdate = 1,
        StateEnd = 2,
        // This and every larger value: the visual lets go of its effects and is done.
        StateFinish = 3,
    };
    // Set once a lasting spell has hit for the first time: later hits name no attacker.
    static constexpr int32_t kFlagNoAttacker = 0x1;
    static constexpr int32_t kKindCount = 42;
    // The saved record: P twice and T, nine int32 fields and the spell (134 bytes).
    static constexpr int32_t kPointSize = 12;
    static constexpr int32_t kRecordSize = 3 * kPointSize + 9 * 4 + CSpell::kSavedSize;
    // Radii of the visual's sounds unless a kind says otherwise.
    static constexpr float kSoundMinimumRadius = 10.0f;
    static constexpr float kSoundMaximumRadius = 50.0f;
    // The light flags of every light the visual makes.
    static constexpr int32_t kLightFlags = 0x840;
    // Particle kinds made as walls (fire wall, link).
    static constexpr int32_t kFireWallParticle = 8208;
    static constexpr int32_t kLinkParticle = 8212;

    CSpellVisual() = default;
    ~CSpellVisual() override;
    CSpellVisual(const CSpellVisual&) = delete;
    CSpellVisual& operator=(const CSpellVisual&) = delete;

    // A copy of the spell; world, P, caster, target, T and cast flag stored
    // (caster and target held); state 0.
    void Init(CWorldServer* world, const CSpell& spell, CMapObject* caster, const CVector3& point, CMapObject* target,
              const CVector3& targetPoint, int32_t castFlag);
    // One step: start, update or end by state, answering 1; in state 3 and
    // above the effects go and the answer is 0 (the visual is done), as it is
    // without a world.
    int Segment();
    // The object is being deleted: 0 when it is the target (the visual is to
    // be dropped); a caster is let go and the visual goes on without it.
    int ForgetObject(const CBaseObject* object);

    void Save(CStream& stream) const;
    // Reads the record into this fresh visual of the world; false, with
    // GetLoadError saying what is wrong, when the record is cut short, its
    // spell cannot be read or its two copies of P differ. Nothing is taken
    // over from a refused record.
    bool Load(CStream& stream, CWorldServer* world);
    const std::string& GetLoadError() const { return loadError; }

    // ---- What the spell gives ----
    int32_t GetKind() const { return spell.GetSpellKind(); }
    float GetPower() const { return spell.effect.power; }
    float GetRadius() const { return spell.effect.radius; }
    int32_t GetDuration() const { return spell.effect.value; }
    // clamp(power / prototype power, 1, 8)^0.33 - 0.2; the ratio is 1
    // without a prototype or when its power is 0.
    float GetSizeFactor() const;
    // The same shape over the area pi R^2 against the prototype's area.
    float GetAreaFactor() const;
    CVector3 GetLightColour() const;
    float GetLightRadius() const;
    // (0, 0, light radius / max(1, rise time)) per tick.
    CVector3 GetRisingVelocity() const;

    // ---- Effect creators: each effect enters the world's update map ----
    CEffect* CreateMissile(const CVector3& start, CMapObject* target, int32_t particleKind, float particleScale,
                           const std::string& soundName, const CVector3& lightColour, float lightRadius);
    // A wall for the particle kinds 8208 and 8212, else a plain emitter.
    CEffectParticle* CreateParticle(bool main, int32_t particleKind, const CVector3& position, float scale,
                                    float firstParam, const CVector3& velocity = {}, CMapObject* carrier = nullptr);
    // Only with a target object; becomes the main effect.
    CEffect* CreateLightning(const CVector3& start, CMapObject* target, CMapObject* caster, float strength,
                             int32_t boltKind);
    // A bolt between two points, made the main effect.
    CEffect* CreateBolt(const CVector3& start, const CVector3& end, float strength);
    // A looping sound becomes the sound effect; a one-shot one is not held.
    CEffect* CreateSound(bool loop, const std::string& name, const CVector3& position, const CVector3& velocity = {},
                         float minimumRadius = kSoundMinimumRadius, float maximumRadius = kSoundMaximumRadius);
    // count <= 0: the pattern is the one file; otherwise it is formatted
    // with 1..count ("%i"). Becomes the sound effect.
    CEffect* CreateSoundSequence(const CVector3& position, const CVector3& velocity, const std::string& leadIn,
                                 const std::string& pattern, int32_t count, float minimumRadius = kSoundMinimumRadius,
                                 float maximumRadius = kSoundMaximumRadius);
    CEffect* CreateLight(const CVector3& position, const CVector3& colour, float radius, const CVector3& velocity);
    void SetMainEffect(CEffect* effect);
    // Each takes its effect out of the update map and lets it go.
    void RemoveMainEffect();
    void RemoveSoundEffect();
    void RemoveLightEffect();

    // ---- Hits ----
    // A hit that cannot miss, its kind's share and damage, spread over the
    // hits of a lasting spell (one every 4 ticks).
    CHitRecord BuildHitRecord() const;
    // Units of AI class 0 whose prototype's size is 0.5 or more are spared.
    static bool IsAffected(const CUnit& unit);
    void HitObject(CHitRecord& record, CMapObject* object);
    void HitArea();
    // As HitArea, for the units within 0.5 of the ground line through P along the direction.
    void HitLine(const CVector3& direction);

    // Enters (on) the danger footprint of the burning kinds 6, 7 and 8 while
    // their main effect is held, or takes out (off) the one entered. Entered
    // once, taken out once.
    void SetFootprint(int32_t kind, bool on);

    // ---- State ----
    CWorldServer* world = nullptr;
    int32_t flags = 0;
    CVector3 point{};
    CObjectPtr target;
    CObjectPtr caster;
    CVector3 targetPoint{};
    int32_t state = StateStart;
    CSpell spell;
    CObjectPtr mainEffect;
    CObjectPtr soundEffect;
    CObjectPtr lightEffect;
    int32_t timer = 0;
    int32_t castFlag = 0;
    uint8_t footprintFlag = 0;

private:
    // The kinds' steps (SpellVisual_Strikes.cpp, SpellVisual_Kinds.cpp).
    void Start(int32_t kind);
    void Update(int32_t kind);
    void End(int32_t kind);
    void StartMissile(int32_t kind);
    void UpdateMissile(int32_t kind);
    void StartLightning(int32_t kind);
    void EndLightning();
    void StartFireBall();
    void UpdateFireBall();
    void ExplodeFireBall();
    void StartInvokeLight();
    void EndInvokeLight();
    void StartAcidColumn();
    void EndAcidColumn();
    void StartFireWall();
    void EndFireWall();
    void StartLightWall();
    void EndLightWall();
    void StartPoison();
    void EndPoison();
    void StartLastingArea();
    void EndLastingArea();
    void StartFirework();
    void EndFirework();
    void StartClairvoyance();
    void EndClairvoyance();
    void StartPossession();
    void EndPossession();
    void StartVisionFog();
    void EndVisionFog();
    void StartHealing();
    void EndHealing();
    void StartLink();
    void EndLink();
    void StartTeleport();
    void EndTeleport();
    void StartCharm();
    void StartEffectRecord();
    // Counts the timer down; finishes when it was below 0 before.
    void Linger();
    // The horizontal wall across the line from L to T, of length R.
    CVector3 GetCrossVector() const;
    // (T.x, T.y, terrain height there + 1).
    CVector3 GetGroundPointAboveTarget() const;
    void Finish() { state = StateFinish; }

    const SSpellPrototype* GetPrototype() const { return spell.GetPrototype(); }
    CMapObject* GetTarget() const;
    CMapObject* GetCaster() const;
    CUnit* GetTargetUnit() const;
    CUnit* GetCasterUnit() const;
    // The caster's effect point, or P without a caster.
    CVector3 GetLaunchPoint() const;
    // Registers an effect of the class in the world's effect manager; null when none can be made.
    CEffect* MakeEffect(int32_t classId) const;
    void Enter(CEffect* effect) const;
    void Hold(CObjectPtr& role, CEffect* effect);
    void Let(CObjectPtr& role);
    // Lets every effect go and takes the footprint out.
    void ReleaseEverything();

    // The footprint entered, kept to take out the same tiles.
    CFootprintList footprint;
    std::string loadError;
};
