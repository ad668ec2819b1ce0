#pragma once

// CPositionedObject: a game object with a place in the world, a position and
// an orientation relative to a parent, composed into a world position and
// orientation by UpdateTransform. Units, map objects, effects, the camera and
// figures are positioned objects. The owner sets the positions before use;
// only the local placement is saved, the world placement is always recomputed.

#include "core/BaseObject.h"
#include "core/Math.h"

#include <cstddef>
#include <cstdint>

class CStream;

class CPositionedObject : public CBaseObject {
public:
    // Bytes SavePlacement writes: local position then local orientation (w, x, y, z).
    static constexpr int32_t kPlacementSize = 28;

    CPositionedObject() = default;

    virtual void CopyPlacement(const CPositionedObject& other);
    // world orientation = parent orientation x local orientation
    virtual void ComposeOrientation(const CQuaternion& parentOrientation);
    virtual void UpdateTransform(const CQuaternion& parentOrientation, const CVector3& parentPosition);
    virtual void SavePlacement(CStream& file);
    // False, with the placement unchanged, when the 28 bytes are not all there.
    virtual bool LoadPlacement(CStream& file);

    // The world orientation as rows of axes with the world position as translation.
    CMatrix4 GetWorldMatrix() const;
    // local orientation = rotation(axis, angle) x local orientation
    void Rotate(const CVector3& axis, float angle);
    // Faces the forward axis along the direction's horizontal part.
    void SetHeading(const CVector3& direction);
    // The direction the object faces, as SetHeading takes it: the negated
    // local Y axis in the ground plane, unit length (zero when that axis is vertical).
    CVector3 GetHeading() const;

    // The turning family: each turns the local orientation through Rotate and
    // leaves it alone when the turn axis is shorter than 0.00001.
    void TurnTo(const CVector3& direction);
    void TurnToward(const CVector3& direction, bool damped);
    void TurnForwardStep(const CVector3& direction);
    void TurnUpTo(const CVector3& direction);

    CVector3 localPosition;
    CVector3 worldPosition;
    CQuaternion localOrientation;
    CQuaternion worldOrientation;

private:
    // Turns `current` (a local axis mapped by the orientation) toward the
    // normalised direction by part of the angle.
    void TurnAxis(const CVector3& current, const CVector3& direction, float part);
};

// Storage for n 16-bit values starting on a 32-byte boundary (index arrays of
// the renderer and the terrain); never null, even for n = 0. Free it with
// FreeAlignedWords only.
uint16_t* AllocAlignedWords(size_t n);
void FreeAlignedWords(uint16_t* words);
