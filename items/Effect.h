#pragma once

// CEffect: the base of the short-lived things a zone shows besides its map
// objects (positioned sounds, ambient sound sets, point lights, particle
// emitters). The server world creates, ticks and ends them; each client holds
// a copy of the effects near its view, made, updated and removed by the
// update records 80, 81 and 82.
//
// An effect carries its replicated state in its own delta stream: reference
// A keeps the state encoded at Create (what a client that has just made the
// effect starts from), reference B the state last encoded. One encoding per
// change serves every player: output A for players that see the effect for
// the first time, output B for those that already know it.
//
// Effects are owned and pooled by the world's effect manager; Destroy (and so
// Reset) runs on every return to the pool and must be safe to run twice.
// Other objects are named by key, never held by pointer.

#include "core/Math.h"
#include "core/PositionedObject.h"
#include "net/DeltaStream.h"

#include <cstdint>
#include <string>
#include <vector>

class CMemoryStream;
class CObjectGroup;

class CEffect : public CPositionedObject {
public:
    // Root flag bits with a meaning for effects.
    static constexpr uint32_t kFlagRemoved = 0x1;
    static constexpr uint32_t kFlagChanged = 0x2;
    // Reach of a player's view unless the class says otherwise.
    static constexpr float kDefaultViewRadius = 100.0f;

    // Reset, then the reset state encoded into both references and both outputs.
    int Create() override;
    void Destroy() override;

    // Back to the state of a fresh effect: position, streams, velocity,
    // start tick and update stamp; each class adds its own fields.
    virtual void Reset();
    virtual float GetViewRadius() const { return kDefaultViewRadius; }
    // The point tested against a player's view centre; `visible` is the
    // player's group of objects it may see.
    virtual CVector3 GetViewPosition(const CObjectGroup& visible);
    // Reads the class's update against the reference the stream was opened
    // on; 0 (the effect keeps what was read so far) when the record does not
    // consume that reference exactly.
    virtual int32_t ReadUpdate(int32_t existing, CDeltaStream& stream) = 0;
    virtual void WriteUpdate(CDeltaStream& stream) = 0;
    // Client side: makes the client's sound, light, particle, bolt and figure
    // objects match the effect (existing 0: the copy has just been made). A
    // world without a presenter or sound player makes none.
    virtual void Start(int32_t /*existing*/) {}

    // Marks a change clients must see, stamped with the world's update counter.
    void SetChanged();
    void SetVelocity(const CVector3& newVelocity);
    // Local and world position together: effects have no parent.
    void SetPosition(const CVector3& point);
    const CVector3& GetPosition() const { return localPosition; }

    // Server: encodes the current state (reference A untouched) and clears the changed flag.
    void WriteUpdateForSend();
    // Client: reads a record from `input` against A (existing 0) or B (existing 1).
    int32_t ReadUpdateFromStream(int32_t existing, CMemoryStream& input);

    CDeltaStream& GetDeltaStream() { return delta; }
    const CVector3& GetVelocity() const { return velocity; }
    int32_t IsMoving() const { return moving; }

    // The server's tick counter when the effect entered the update map; 0 before.
    int32_t startTick = 0;
    // The server's update counter at the last change; -1 when never changed.
    int32_t updateStamp = -1;

protected:
    void RecomputeMoving();
    // The end of every class's read: the reference consumed exactly,
    // then the position taken over and the client objects started.
    int32_t FinishRead(int32_t existing, CDeltaStream& stream, const CVector3& readPosition);
    // The world position moves with the local one.
    void MoveBy(const CVector3& step);

    // The name lists of the sound classes. In an update the names follow
    // their count; every name takes at least its terminator, so a count the
    // record cannot hold stops at the end of the input instead of filling a
    // list of blanks. Saved: the count (int32), then the texts; a count the
    // rest of the stream cannot hold is refused (false, `names` untouched).
    static void ReadUpdateNames(CDeltaStream& stream, int64_t count, std::vector<std::string>& names);
    static void WriteSavedNames(CStream& stream, const std::vector<std::string>& names);
    static bool ReadSavedNames(CStream& stream, std::vector<std::string>& names);

    CVector3 velocity{};
    int32_t moving = 0;
    CDeltaStream delta;
};
