#pragma once

// CSpellVisual: one running cast of a spell, from the caster (or an origin
// point) to its target object or aim point. The world server steps it every
// tick until its step answers false, and keeps it in saves. It holds the
// spell; caster and target are kept by key so that a deleted object is
// never reached through it.
//
// Stand-in until the spell effects exist: it keeps and saves its set-up and
// ends after its first step; the spell does nothing to its target yet.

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

private:
    CWorld* world = nullptr;
    CSpell* spell = nullptr;
    int32_t casterKey = -1;
    int32_t targetKey = -1;
    CVector3 origin;
    CVector3 aimPoint;
    int32_t mode = 0;
    int32_t steps = 0;
};
