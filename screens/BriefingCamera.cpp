/*
 * Turns shot numbers and actor positions into a camera eye and target. FindShot picks a framing
 * from a table, ActorLookAt and MiddleReference supply points and directions, and PlaceAround
 * builds the placement. No state is kept. The table holds degrees but PlaceAround takes radians,
 * so the angle must be converted in between.
 */
#include "screens/BriefingCamera.h"

#include <array>
#include <cmath>

namespace briefing {

std::optional<SCameraShot> FindShot(int32_t number) {
    using enum EFramed;
    static constexpr std::array<SCameraShot, 12> kShots = {{
        {Middle, false, false, 0.0f, 3.0f, true, 1.5f},
        {Leader, false, true, -30.0f, 4.0f, false, 1.5f},
        {Partner1, true, false, 30.0f, 4.0f, false, 1.5f},
        {Partner2, false, false, 0.0f, 4.0f, false, 1.5f},
        {Middle, false, false, 15.0f, 2.7f, true, 3.0f},
        {Leader, false, true, -45.0f, 3.5f, false, 3.0f},
        {Partner1, true, false, 45.0f, 3.5f, false, 3.0f},
        {Partner2, false, false, 15.0f, 3.5f, false, 3.0f},
        {Middle, false, false, -15.0f, 2.4f, true, 3.0f},
        {Leader, false, false, -15.0f, 3.0f, false, 1.0f},
        {Partner1, false, false, 15.0f, 3.0f, false, 1.0f},
        {Partner2, true, true, -15.0f, 3.0f, false, 1.0f},
    }};
    if (number < 1 || number > static_cast<int32_t>(kShots.size()))
        return std::nullopt;
    return kShots[static_cast<size_t>(number - 1)];
}

CVector3 ActorLookAt(const CVector3& base, const CVector3& facing, float reach, float eyeHeight) {
    // Facing is not normalised here, so reach is a true distance only for a unit facing.
    return {base.x + reach * facing.x, base.y + reach * facing.y, base.z + eyeHeight};
}

CVector3 MiddleReference(const CVector3& leaderPlace, const CVector3& partner1Place) {
    // Leader (0, 0) and partner (2, 0) give (0, 2), a quarter turn from their line.
    return {leaderPlace.y - partner1Place.y, partner1Place.x - leaderPlace.x, 0.0f};
}

SCameraPlacement PlaceAround(const CVector3& lookAt, const CVector3& reference, float angle, float distance,
                             float height) {
    float dx = reference.x;
    float dy = reference.y;
    const float length = std::hypot(dx, dy);
    // Actors on one spot give a zero reference, and dividing by its length would make the eye NaN.
    if (length > 0.0f && std::isfinite(length)) {
        dx /= length;
        dy /= length;
    } else {
        dx = 0.0f;
        dy = 1.0f;
    }
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    SCameraPlacement placement;
    placement.target = lookAt;
    // A positive angle turns from +y towards +x: reference (0, 1) at 90 degrees puts the eye at
    // lookAt.x + distance.
    placement.eye = {lookAt.x + distance * (dy * s + dx * c), lookAt.y + distance * (dy * c - dx * s),
                     lookAt.z + height};
    return placement;
}

} // namespace briefing
