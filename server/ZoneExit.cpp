/*
 * Moves a zone exit's fields to and from a stream and tests whether a point lies in its rectangle.
 * The stream carries no field names, so Write and Read must keep the same order and widths.
 */
#include "server/ZoneExit.h"

#include "net/Stream.h"

#include <cmath>
#include <cstring>

void CZoneExit::Write(CStream& stream) const {
    stream.WriteFloat(passTime);
    for (const float value : {deployX1, deployY1, deployX2, deployY2, x1, y1, x2, y2})
        stream.WriteFloat(value);
    // As a C string: a name with a zero byte inside ends there, so the fields
    // after it stay where a reader looks for them.
    stream.Write(target.c_str(), static_cast<int32_t>(std::strlen(target.c_str()) + 1));
    stream.WriteInt32(entrance);
    stream.WriteFloat(viewAngle);
    stream.WriteUInt8(hasDeployAngle);
    stream.WriteFloat(deployAngle);
    stream.WriteFloat(angle);
}

void CZoneExit::Read(CStream& stream) {
    passTime = stream.ReadFloat();
    for (float* value : {&deployX1, &deployY1, &deployX2, &deployY2, &x1, &y1, &x2, &y2})
        *value = stream.ReadFloat();
    target = CStream::ReadString(stream);
    entrance = stream.ReadInt32();
    viewAngle = stream.ReadFloat();
    if (stream.dataVersion >= kAngleVersion) {
        hasDeployAngle = stream.ReadUInt8();
        deployAngle = stream.ReadFloat();
        angle = stream.ReadFloat();
    } else {
        // Set rather than left alone, so an object that is read into again keeps no old heading; a
        // zero angle also makes Contains skip the turn.
        hasDeployAngle = 0;
        deployAngle = 0.0f;
        angle = 0.0f;
    }
}

bool CZoneExit::Contains(float x, float y) const {
    if (angle != 0.0f) {
        const float cx = GetCenterX();
        const float cy = GetCenterY();
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const float dx = x - cx;
        const float dy = y - cy;
        // Turns the point back by angle about the centre, so the plain edge test below fits. With
        // centre (0, 0) and a quarter turn, (0, 3) becomes (3, 0).
        x = cx + dx * c + dy * s;
        y = cy - dx * s + dy * c;
    }
    return x1 <= x && x <= x2 && y1 <= y && y <= y2;
}
