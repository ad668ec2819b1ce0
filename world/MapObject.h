#pragma once

// CMapObject: the abstract base of everything placed on a zone's map that
// both worlds know: the static kinds (trees, buildings, stones, traps,
// levers, torches...) and the units. On top of the 3D object it carries what
// the server replicates to every client: the packed vitals, the morph
// parameters, the placement, the active spell effects and a name.
//
// The world's map-object manager owns every map object. The object holds one
// counted reference on its map-object companion (kind 71; the server world's
// CMapObjectServer or the client world's companion), which points back at it
// uncounted; the 3D-object companion (kind 70) stays CObject3D's business.
// The saved state is written field by field in one fixed order; update
// channels carry only what changed since the last update, and a reader of
// either never trusts a count it has not checked. Nothing stored or sent
// depends on pointer size. Main thread only.

#include "rules/UnitVitals.h"
#include "world/Object3D.h"
#include "world/ObjectPtr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDeltaStream;
class CDeltaUpdateBlock;
class CMapObjectServer;
class CMapObjectSpecific;
class CMemoryStream;
class CStream;
struct CHitRecord;
struct CUnitStats;

// A spell effect active on a map object, also the record a spell carries and
// leaves on what it affects (SSpellEffect). Saved field by field (kind,
// intensity, value, power, radius: 14 bytes); sent as kind, intensity, the
// low 16 bits of value and tag (5 bytes).
struct SActiveEffect {
    static constexpr int32_t kSavedSize = 14;

    // The spell kind.
    uint8_t kind = 0;
    // The effect's grade; spells set 16.
    uint8_t intensity = 0;
    // Ticks left while the effect runs.
    int32_t value = 0;
    // What GetSpellEffectPower compares.
    float power = 0.0f;
    // Radius of the effect's area.
    float radius = 0.0f;
    // Sent, never saved.
    uint8_t tag = 0;

    void Clear() { *this = SActiveEffect{}; }
    // One tick less; false once the record has run out.
    bool Tick() { return --value > 0; }
    void Write(CStream& stream) const;
    void Read(CStream& stream);
};

// Bits of the root object's flag word that map objects use.
enum EObjectFlags : uint32_t {
    // Set by the server companion when fatal damage ends the object.
    ObjectFlagDead = 0x1,
    // The same bit as the world's removed mark: set when the server world
    // takes the object out; holders drop such objects at their next purge.
    ObjectFlagRemoved = 0x1,
    // A channel changed since the last update was stored.
    ObjectFlagChanged = 0x2,
    // Hidden: not drawn; travels with the placement channel.
    ObjectFlagHidden = 0x8,
    ObjectFlagNotDrawn = 0x40,
    // Set by the client companion while an effect of kind 15 runs.
    ObjectFlagHiddenByEffect = 0x10000,
    ObjectFlagActiveObject = 0x20000,
    // Set by the client companion while an effect of kind 25 runs.
    ObjectFlagHeldByEffect = 0x40000,
};

// Bit numbers of the changed-channel mask and parts of the update block.
enum EUpdateChannel : int32_t {
    UpdateChannelVitals = 0,
    UpdateChannelMorph = 1,
    UpdateChannelPlacement = 2,
    UpdateChannelEffects = 3,
    // Packed stats of units, torch state of torches.
    UpdateChannelStats = 4,
    // Equipment of units, lever state of levers.
    UpdateChannelEquipment = 5,
    // Channels 6..13 carry unit state.
    UpdateChannelUnitFirst = 6,
    UpdateChannelUnitLast = 13,
};

class CMapObject : public CObject3D {
public:
    // Kind code of the map-object companion.
    static constexpr ETypeID kMapSpecificKind = 71;
    // Update channels of the base and of the plain kinds.
    static constexpr int32_t kBaseChannelCount = 4;
    // The first saved-state version that carries the base morph parameters.
    static constexpr int32_t kBaseMorphVersion = 79;
    // Kind code whose width alone grows with a size effect.
    static constexpr ETypeID kNarrowSizeKind = 50;

    CMapObject();
    ~CMapObject() override;

    // ---- Overrides of CObject3D ----
    int Create() override;
    void Destroy() override;
    void DropLinks() override {}
    // Runs the companion's Segment; answers 1.
    int Segment() override;
    // The saved state; both need the companion. False when the stream ran
    // short, a count is impossible, or there is no companion.
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    // Kind 71 replaces the map-object companion; other kinds go to CObject3D.
    void AttachSpecific(CBaseObject* companion) override;
    bool IsHidden() const override { return (flags & ObjectFlagHiddenByEffect) != 0; }

    // ---- Operations added by map objects, in slot order ----
    // Recomputes the morph parameters from the size effects (29, 30, 37, 38).
    virtual void UpdateSpellEffects();
    virtual void OnEffectsChanged() {}
    virtual bool IsActiveObject() const { return (flags & ObjectFlagActiveObject) != 0; }
    // Current morph parameters = baseMorph.
    virtual void ResetMorphParams();
    // Forwarded (hit, attacker) to the companion; map-object companions answer 0.
    virtual int TakeHit(CHitRecord& hit, CMapObject* attacker, int32_t value);
    // With the server companion, packs its vitals into `vitals` and answers 1; else 0.
    virtual int PackVitals();
    virtual int RecalculateStats(bool /*full*/) { return 1; }
    // Fills the vitals from the named prototype and packs them into `vitals`.
    virtual void ApplyPrototype(const std::string& prototypeName);
    virtual void SetStats(const CUnitStats& /*stats*/) {}
    // With the server companion, copies the whole block and marks channel 0.
    virtual void SetVitals(const CUnitVitals& newVitals);
    virtual void SpecificHookA() {}
    virtual int IsLocked() { return 0; }
    virtual int GetOptionA() { return 0; }
    virtual int GetKeyId() { return -123; }
    // Only traps and levers take science; the base answers false.
    virtual bool ApplyScience(CMapObject* opener, int32_t value);
    virtual int CanApplyScience(CMapObject* /*opener*/) { return 0; }
    // Whether a change of the object's footprint rebuilds the AI's path graph:
    // true for every map object and unit; levers answer their own option byte.
    virtual bool GetOptionB() { return true; }
    // Where a unit stands to use the object; the base has none (empties the array).
    virtual void GetUsePoints(std::vector<CVector3>& points, float value);
    // Appends the effect, marks channel 3 and runs the effect hooks.
    virtual void AddSpellEffect(const SActiveEffect& effect);
    virtual void SetHeld(bool /*held*/) {}
    // The quest state (0, 1 or 2), forwarded to the companion.
    virtual void SetState(int32_t value);
    // Position plus bounding-volume centre, its height taken over the terrain.
    virtual CVector3 GetEffectPoint();
    // Reads channels 0..3 of an update; 1 when every channel read back consistently.
    virtual int ReadUpdate(int32_t mode);
    // Writes channels 0..3 (each only when the update block selects it).
    virtual void WriteUpdate();
    // Height = terrain height under the object + dz.
    virtual void PlaceOnGround(float dz);
    virtual CVector3 GetPosition(CVector3& out, int32_t /*time*/) { return out = localPosition; }
    virtual CVector3 GetPosition(CVector3& out) { return out = localPosition; }
    virtual int IsMoving() { return 0; }
    // Forwarded to the companion; an object without one counts as not dead.
    virtual int IsDead();
    virtual void ForgetObject(CBaseObject* /*object*/) {}
    virtual void SpecificHookB() {}
    virtual void OnHealthChanged() {}
    virtual float GetMoveSpeed() { return 0.0f; }
    virtual float GetRadius() { return 0.75f; }

    // ---- Non-virtual operations ----
    // The record of a named body part (the box the AI map takes the object's
    // footprint from). A name the object has no record for ends the program.
    const CBoundingVolume& GetBodyPart(const std::string& partName) const;
    // Marks a channel (0..15) changed, sets flag 0x2 and stamps the object with
    // the world's update counter. A negative channel marks no channel.
    void SetChanged(int32_t channel);
    // Writes the current state into the update block as the reference for later deltas.
    void StoreUpdateReference();
    // Writes the pending delta update into the update block for sending.
    void WriteUpdateToBlock();
    // Applies a received update record (mode 0: record 1 against reference A,
    // the first update; otherwise record 2 against B); 1 when every channel
    // read back consistently, 0 also for a missing stream.
    int ReadUpdateFromStream(int32_t mode, CMemoryStream* stream);
    // Attaches a map-object companion without the kind check (one reference held).
    void SetSpecific(CMapObjectSpecific* companion);
    void SetName(const std::string& text) { name = text; }
    // 0.0 -> state 0, 1.0 -> state 1, anything else -> state 2.
    void SetStateFromFloat(float value);
    int HasSpellEffect(uint8_t effectKind) const;
    // The largest power among active effects of the kind; 0.0 when none is larger.
    float GetSpellEffectPower(uint8_t effectKind) const;
    // Removes every effect, marks channel 3 and runs the effect hooks.
    void ClearSpellEffects();
    // With the server companion, zeroes the base of the seven protection pairs.
    void ClearVitalsKinds();

    CMapObjectSpecific* GetSpecific() const { return specific; }
    // The server companion, or null in the client world or without companion.
    CMapObjectServer* GetServerSpecific() const;
    CDeltaUpdateBlock& GetUpdateBlock() { return *updateBlock; }
    // Channels marked since the last send pass.
    uint16_t GetChangedChannels() const;

    // The AI tile under which the object grid entered the object; -1 while
    // it is not in the grid. Not saved or sent.
    int32_t gridTileX = -1;
    int32_t gridTileY = -1;
    // Ticks until the server world's next periodic check; not saved or sent.
    int32_t checkCountdown = 5;
    float motionFactor = 1.0f;
    CUnitVitalsPacked vitals;
    std::vector<SActiveEffect> effects;
    std::string name;
    float baseMorph[3] = {0.0f, 0.0f, 0.0f};
    // The world's update counter when a channel was last marked; -1 before.
    int32_t updateStamp = -1;

protected:
    // Sizes the update block to the class's channels and resets it (Create of each kind).
    void SetUpdateChannelCount(int32_t count);

    // The map-object companion; hides CObject3D::specific (the 3D companion, GetSpecific3D).
    CMapObjectSpecific* specific = nullptr;
    std::unique_ptr<CDeltaUpdateBlock> updateBlock;
};
