#pragma once

// CMoveOrder: what a unit's body does from a given server tick on: stand
// facing a heading, turn in place, walk a run of AI tiles, turn toward an
// object and keep facing it, or aim. The server half of a unit keeps one
// inside its CMovePlan; the unit holds a plain copy, replicates it on its
// update channel 10 and turns it into a CMotionPath on the server and on every
// client alike, so both ends move the unit the same way.
//
// Positions are AI tile coordinates (twice world coordinates) as floats;
// headings are radians (0 faces +x, pi/2 faces +y); times are server ticks.
// The three parameters A, B, C are raw 32-bit values whose meaning depends on
// the type (floats travel as their bit patterns):
//
//   type 0 stand  -                 -                      -
//   type 1 turn   target heading    turn rate (0: own)     -
//   type 2 path   destination x     destination y          -
//   type 3 face   object key (-1)   aim tick               turn-end tick
//   type 4 aim    target heading    tick of the action     second tick
//
// The order checks nothing when it is set up; what comes from a peer or a
// save is checked by ReadUpdate and Load, which leave the order as it was
// when the record is damaged.

#include "ai/PathNode.h"
#include "core/Math.h"

#include <bit>
#include <cstdint>

class CDeltaStream;
class CStream;

enum EMoveOrderType : int32_t {
    MoveOrderStand = 0,
    MoveOrderTurn = 1,
    MoveOrderPath = 2,
    MoveOrderFace = 3,
    MoveOrderAim = 4,
};

class CMoveOrder {
public:
    // The largest node speed the replicated form carries.
    static constexpr uint16_t kMaxWireSpeed = 1023;
    // Bytes of one node in the saved form.
    static constexpr int32_t kSavedNodeSize = 8;

    // Type, start point, heading, start tick, A, B, C all 0; no nodes.
    void Clear();
    // A stand order at 2 x the position's x and y, facing the direction's
    // heading (0 for a zero vector), from `tick`, without nodes. False when
    // the order already was a stand order at exactly this point and heading
    // (the tick does not count).
    bool SetStand(const CVector3& position, const CVector3& direction, int32_t tick);
    void SetTurn(const CVector3& direction, float rate);
    void SetFace(int32_t key, int32_t aimTick, int32_t endTick);
    void SetAim(const CVector3& direction, int32_t tick1, int32_t tick2);
    // A walk of the node list to (x, y), tile coordinates.
    void SetPath(float x, float y);
    void SetNodeSpeeds(uint16_t speed);
    // A face order on `key` keeps its place but faces nobody (key -1).
    void ForgetTarget(int32_t key);
    // The start tick moves by `delta`; a face order's aim and turn-end ticks too.
    void ShiftTime(int32_t delta);
    // Where the order ends, in world coordinates (z 0).
    CVector3 GetDestination() const;

    // The replicated form (channel 10 of a unit, the player link's order).
    void WriteUpdate(CDeltaStream& stream) const;
    // False, with the order unchanged, when the record is damaged: a type
    // above 4, a float parameter that is not finite, more nodes than the
    // record holds, or a record cut short.
    bool ReadUpdate(CDeltaStream& stream);

    // The saved form: type, start x, start y, heading, start tick, A, B, C,
    // node count, then 8 bytes per node; all little-endian.
    void Save(CStream& stream) const;
    // False, with the order unchanged, when the record is damaged.
    bool Load(CStream& stream);
    // A node list as both saved forms keep it: int32 count, then per node
    // int16 x, int16 y, uint16 speed, int16 mark. LoadNodes appends; false
    // when the count promises more than the stream holds or the read fails.
    static void SaveNodes(CStream& stream, const CPointList& list);
    static bool LoadNodes(CStream& stream, CPointList& list);

    float FloatA() const { return std::bit_cast<float>(a); }
    float FloatB() const { return std::bit_cast<float>(b); }
    int32_t IntA() const { return static_cast<int32_t>(a); }
    int32_t IntB() const { return static_cast<int32_t>(b); }
    int32_t IntC() const { return static_cast<int32_t>(c); }
    void SetFloatA(float value) { a = std::bit_cast<uint32_t>(value); }
    void SetFloatB(float value) { b = std::bit_cast<uint32_t>(value); }
    void SetIntA(int32_t value) { a = static_cast<uint32_t>(value); }
    void SetIntB(int32_t value) { b = static_cast<uint32_t>(value); }
    void SetIntC(int32_t value) { c = static_cast<uint32_t>(value); }

    bool operator==(const CMoveOrder& other) const = default;

    int32_t type = MoveOrderStand;
    float startX = 0.0f;
    float startY = 0.0f;
    float heading = 0.0f;
    int32_t startTick = 0;
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    CPointList nodes;
};
