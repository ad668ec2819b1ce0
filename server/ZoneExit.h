#pragma once

// CZoneExit: one exit of a zone. The zone list defines it, the server writes
// it into the join data, the client reads it and finds the units standing in
// it. A party that arrives through the exit is deployed in the deploy
// rectangle; units inside the exit rectangle (turned by `angle` about its
// centre) may leave through it.
//
// Stream form (little-endian): passTime f32; deploy rectangle 4 x f32; exit
// rectangle 4 x f32; target (bytes and a zero); entrance i32; viewAngle f32;
// from data version 104 on also hasDeployAngle u8, deployAngle f32, angle f32.

#include <cstdint>
#include <string>

class CStream;

class CZoneExit {
public:
    // First data version whose exits carry the deploy heading and the angle.
    static constexpr int32_t kAngleVersion = 104;

    // The fewest bytes one exit takes in a stream of that data version (an
    // empty target); lets a reader check a count before making the exits.
    static constexpr int32_t MinStreamSize(int32_t dataVersion) { return dataVersion >= kAngleVersion ? 54 : 45; }

    // All fields; a stream older than kAngleVersion leaves the three late ones 0.
    void Write(CStream& stream) const;
    void Read(CStream& stream);

    // Whether the point lies in the exit rectangle (edges included), tested in
    // the rectangle's own frame when it is turned.
    bool Contains(float x, float y) const;
    float GetCenterX() const { return (x1 + x2) * 0.5f; }
    float GetCenterY() const { return (y1 + y2) * 0.5f; }
    float GetDeployCenterX() const { return (deployX1 + deployX2) * 0.5f; }
    float GetDeployCenterY() const { return (deployY1 + deployY2) * 0.5f; }

    // Hours that pass while the party travels through the exit.
    float passTime = 0.0f;
    float deployX1 = 0.0f, deployY1 = 0.0f, deployX2 = 0.0f, deployY2 = 0.0f;
    float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
    // Radians; 0 keeps the rectangle axis-aligned.
    float angle = 0.0f;
    // The zone it leads to; "none" marks an exit that cannot be used.
    std::string target;
    // Entrance number in the target zone, counted from 0.
    int32_t entrance = 0;
    // Camera heading on arrival, radians.
    float viewAngle = 0.0f;
    uint8_t hasDeployAngle = 0;
    // Heading of the deployed units when hasDeployAngle is set, radians.
    float deployAngle = 0.0f;
};
