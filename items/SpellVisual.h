#pragma once

// CSpellVisual: one running cast of a spell, from the caster (or an origin
// point) to its target object or aim point. The world server steps it every
// tick until its step answers false, and keeps it in saves. It holds the
// spell; caster and target are kept by key so that a deleted object is
// never reached through it.
//
// Until the spell effects exist the visual is only the cast's flight: it
// moves from the origin toward the aim point (following a target that is
// still in the world) at the spell's flight speed, in world units per tick,
// and ends on arrival; a spell without flight speed arrives at once. The
// spell does nothing to its target yet.
//
// Saved form (little-endian): spell kind word u32, caster key i32, target key
// i32, origin 3 x f32, aim point 3 x f32, position 3 x f32, mode i32, steps
// i32, then the spell's own saved form (CSpell).

#include "core/Math.h"

#include <cstdint>

class CMapObject;
class CSpell;
class CStream;
class CWorld;

class CSpellVisual {
public:
    CSpellVisual() = default;
    ~CSpellVisual();
    CSpellVisual(const CSpellVisual&) = delete;
    CSpellVisual& operator=(const CSpellVisual&) = delete;

    // The visual holds the spell (one reference, given back when it ends).
    void Setup(CWorld* world, CSpell* spell, CMapObject* caster, const CVector3& origin, CMapObject* target,
               const CVector3& aimPoint, int32_t mode);
    // One tick; false when the cast is over.
    bool Segment();
    // The object is leaving the world: false when it was the caster (the
    // visual ends), else a target that was it is dropped and true answered.
    bool OnObjectRemoved(const CMapObject& object);
    void Write(CStream& stream) const;
    // False when the record is cut short or names a spell the world cannot make.
    bool Read(CStream& stream, CWorld* world);

    CSpell* GetSpell() const { return spell; }
    int32_t GetCasterKey() const { return casterKey; }
    int32_t GetTargetKey() const { return targetKey; }
    const CVector3& GetOrigin() const { return origin; }
    const CVector3& GetAimPoint() const { return aimPoint; }
    const CVector3& GetPosition() const { return position; }
    int32_t GetMode() const { return mode; }

private:
    void ReleaseSpell();

    CWorld* world = nullptr;
    CSpell* spell = nullptr;
    int32_t casterKey = -1;
    int32_t targetKey = -1;
    CVector3 origin;
    CVector3 aimPoint;
    CVector3 position;
    int32_t mode = 0;
    int32_t steps = 0;
};
