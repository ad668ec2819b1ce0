#pragma once

// Where the briefing camera stands: around a look-at point, at an angle to a
// reference direction on the ground, a distance away and a height above it;
// and the twelve preset shots a script picks by number. Plain geometry, so
// that the framing can be checked without a world.

#include "core/Math.h"

#include <cstdint>
#include <optional>

namespace briefing {

enum class EFramed : uint8_t { Middle, Leader, Partner1, Partner2 };

struct SCameraPlacement {
    CVector3 eye{};
    CVector3 target{};
};

// A preset shot: who it frames, who is sunk out of the view for the phrase,
// the angle in degrees, the distance (times the leader-to-partner width for
// the shots of the middle) and the height.
struct SCameraShot {
    EFramed framed = EFramed::Middle;
    bool sinkLeader = false;
    bool sinkPartner1 = false;
    float degrees = 0.0f;
    float distance = 0.0f;
    bool distanceTimesWidth = false;
    float height = 0.0f;
};

// Shots 1..12; none for any other number.
std::optional<SCameraShot> FindShot(int32_t number);

// The look-at point of an actor standing at `base` facing `facing`: `reach`
// ahead of it on the ground and `eyeHeight` above it.
CVector3 ActorLookAt(const CVector3& base, const CVector3& facing, float reach, float eyeHeight);
// The reference direction of the scene's middle: across the line from
// partner 1 to the leader.
CVector3 MiddleReference(const CVector3& leaderPlace, const CVector3& partner1Place);
// The eye at `angle` radians from the reference (normalised on the ground;
// a zero reference is taken as +y), `distance` away and `height` above the
// look-at point.
SCameraPlacement PlaceAround(const CVector3& lookAt, const CVector3& reference, float angle, float distance,
                             float height);

} // namespace briefing
