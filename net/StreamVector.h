#pragma once

// A vector in a saved state: three little-endian floats, x, y, z.

#include "core/Math.h"
#include "net/Stream.h"

inline void WriteVector(CStream& stream, const CVector3& v) {
    stream.WriteFloat(v.x);
    stream.WriteFloat(v.y);
    stream.WriteFloat(v.z);
}

inline CVector3 ReadVector(CStream& stream) {
    CVector3 v;
    v.x = stream.ReadFloat();
    v.y = stream.ReadFloat();
    v.z = stream.ReadFloat();
    return v;
}
