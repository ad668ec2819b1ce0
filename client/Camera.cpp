/*
 * Keeps a view that orbits a focus point: focus, heading, pitch and distance are the state, and
 * the eye's position and orientation are rebuilt from them on each free step. Control calls mostly
 * set requested speeds. Update eases the actual speeds toward them, moves the focus, places the
 * eye around it, lifts it clear of ground and objects, and adds the shakes last. In the Fixed and
 * Playing modes Update leaves the eye where it is, while the carrier view sets it on top of the
 * followed object. Distance and pitch limits come from the game settings, which also keep the
 * first shortcuts; the rest travel in the saved state.
 */
#include "client/Camera.h"

#include "client/WorldClient.h"

// The camera's motion, placement, shortcuts, shakes and saved state. What it
// never does: change the world it looks at, or lower the eye into the ground
// or into the objects near it.

#include "app/GameSettings.h"
#include "audio/SoundManager.h"
#include "core/BaseManager.h"
#include "net/Stream.h"
#include "net/StreamVector.h"
#include "world/MapObjectManager.h"
#include "world/Object3D.h"
#include "world/World.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// This is 45 degrees, the pitch the camera starts with and the one given to shortcuts 6 and 7.
constexpr float kQuarterTurn = kPi / 4.0f;
constexpr float kDegrees = kPi / 180.0f;
constexpr CVector3 kUp{0.0f, 0.0f, 1.0f};

// An easing step shorter than this lands on the request.
constexpr float kEaseSnap = 0.001f;
// Following and the focus height close a fixed fraction of the gap per call.
constexpr float kFollowFraction = 0.2f;
// Applied per call without regard to elapsed time: a height gap of 10 leaves 9 after one step and
// 8.1 after two.
constexpr float kFocusHeightFraction = 0.1f;
// Scrolling: the speed factor at the minimum distance, and the stretch of the
// distance range over which it grows by one.
constexpr float kScrollBaseFactor = 0.2f;
constexpr float kScrollDistanceStretch = 1.125f;
// Between a soft and a hard distance limit the distance springs back by this
// share of the gap, relative to the gap between the two limits, per tick.
constexpr float kDistanceSpring = 1.1f;
// Distance multiplier for one unit of zoom power, so equal steps in and out cancel: 1.05 and then
// 1 / 1.05.
constexpr float kZoomStep = 1.05f;
// Eye clearance: ground samples around the eye, and the objects near it.
constexpr float kClearanceStep = 1.0f;
constexpr float kClearanceHalfWidth = 2.0f;
constexpr float kClearanceRadius = 16.0f;
// An object lifts the eye fully while the eye is within its reach, and the lift fades to nothing
// over this many units beyond it.
constexpr float kClearanceFade = 10.0f;
// Objects with bounds larger than this (terrain-sized meshes) do not lift the eye.
constexpr float kClearanceLargestBounds = 100.0f;
// Shakes: full strength up to kShakeFullRange, none from kShakeRange; the
// duration factor counts in units of 30 ticks; one swing lasts 15 ticks.
constexpr float kShakeFullRange = 8.0f;
constexpr float kShakeRange = 20.0f;
constexpr float kShakeDurationUnit = 30.0f;
constexpr float kShakePeriod = 15.0f;
// The roll is corrected by a tenth per call and left alone below one degree.
constexpr float kRollTolerance = kDegrees;
constexpr float kRollFraction = 0.1f;
constexpr float kRollAxisMinimum = 0.1f;
constexpr float kGroundPlaneMinimum = 0.00001f;
constexpr float kLookMinimum = 1e-18f;
constexpr float kShortcutAxisMinimum = 1e-8f;

// A zero vector comes back as exact zero instead of NaN, which lets callers test for a missing
// direction with IsZero or a length check.
CVector3 Normalised(const CVector3& v) {
    const float length = v.Length();
    return length > 0.0f ? CVector3::Scale(v, 1.0f / length) : CVector3{};
}

// The horizontal part of v, unit length (zero when v is vertical).
CVector3 Horizontal(const CVector3& v) {
    return Normalised({v.x, v.y, 0.0f});
}

// One easing step of a scalar motion.
void Ease(float& current, float requested, float easing, float elapsed) {
    // The snap test looks at the scaled gap before elapsed time is applied. From 0 toward 1 with
    // easing 0.5, one tick gives 0.5; a step of 3 ticks would reach 1.5, so the squares 0 < 1 <
    // 2.25 show the overshoot and the value becomes 1.
    const float d = (requested - current) * easing;
    if (std::fabs(d) < kEaseSnap) {
        current = requested;
        return;
    }
    const float a = current * current;
    current += d * elapsed;
    const float b = current * current;
    const float q = requested * requested;
    // Overshooting the requested magnitude snaps onto it.
    if ((a < q && b > q) || (a > q && b < q))
        current = requested;
}

// The vector form tests the length of the whole step and compares squared lengths, so all
// components land on the request together.
void Ease(CVector3& current, const CVector3& requested, float easing, float elapsed) {
    const CVector3 d = CVector3::Scale(CVector3::Subtract(requested, current), easing);
    if (d.Length() < kEaseSnap) {
        current = requested;
        return;
    }
    const float a = CVector3::Dot(current, current);
    current.AddAssign(CVector3::Scale(d, elapsed));
    const float b = CVector3::Dot(current, current);
    const float q = CVector3::Dot(requested, requested);
    if ((a < q && b > q) || (a > q && b < q))
        current = requested;
}

// An exact comparison is enough because Ease assigns the request itself once it is close, so a
// motion eased to a stop ends at true zero.
bool IsZero(const CVector3& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// The order w, x, y, z is part of the saved format and has to match ReadQuaternion.
void WriteQuaternion(CStream& stream, const CQuaternion& q) {
    stream.WriteFloat(q.w);
    stream.WriteFloat(q.x);
    stream.WriteFloat(q.y);
    stream.WriteFloat(q.z);
}

CQuaternion ReadQuaternion(CStream& stream) {
    CQuaternion q;
    q.w = stream.ReadFloat();
    q.x = stream.ReadFloat();
    q.y = stream.ReadFloat();
    q.z = stream.ReadFloat();
    return q;
}

// One view takes 24 bytes: 4 for the distance, 16 for the heading and 4 for the pitch. ReadView
// takes them in the same order.
void WriteView(CStream& stream, const SCameraView& view) {
    stream.WriteFloat(view.distance);
    WriteQuaternion(stream, view.heading);
    stream.WriteFloat(view.pitch);
}

SCameraView ReadView(CStream& stream) {
    SCameraView view;
    view.distance = stream.ReadFloat();
    view.heading = ReadQuaternion(stream);
    view.pitch = stream.ReadFloat();
    return view;
}

} // namespace

CCamera::CCamera() = default;

CCamera::~CCamera() = default;

// Resets the lens to defaults, with a field of view of 2 pi / 7, about 51 degrees; ApplySettings
// replaces all three lens values. Focus, heading and motion are left alone.
int CCamera::Create() {
    carrierKey = -1;
    nearClipDistance = 1.0f;
    farClipDistance = 2000.0f;
    fieldOfView = 2.0f * kPi / 7.0f;
    return 1;
}

void CCamera::Destroy() {
    carrierKey = -1;
}

// ---- Settings and shortcuts ----

bool CCamera::ApplySettings(CGameSettings& gameSettings, float nearClip, float farClip, float fieldOfViewAngle) {
    // Only the first kSettingsShortcutCount shortcuts are filled here; 6 and 7 lie beyond them and
    // get their values further down.
    LoadShortcuts(gameSettings);
    // The pointer is kept, not a copy: the settings object must outlive its use here, later
    // changes to its limits take effect at once, and StoreShortcut writes back into it.
    settings = &gameSettings;
    distance = gameSettings.CameraDefaultDistanceToCarrier;
    focus = {gameSettings.CameraDefaultXDeploy, gameSettings.CameraDefaultYDeploy, gameSettings.CameraDefaultHeight};
    nearClipDistance = nearClip;
    farClipDistance = farClip;
    fieldOfView = fieldOfViewAngle;
    // The camera starts out fixed, so Update moves nothing until this mode is cleared.
    flags |= Fixed;
    for (uint32_t index : {7u, 6u}) {
        shortcuts[index].distance = gameSettings.CameraDefaultDistanceToCarrier;
        shortcuts[index].pitch = kQuarterTurn;
    }
    pitch = kQuarterTurn;
    return true;
}

void CCamera::LoadShortcuts(const CGameSettings& gameSettings) {
    for (uint32_t i = 0; i < kSettingsShortcutCount; ++i) {
        const CGameSettings::SCameraShortcut& stored = gameSettings.CameraShortcuts[i];
        const CVector3 axis{stored.axisX, stored.axisY, stored.axisZ};
        SCameraView& view = shortcuts[i];
        view.distance = stored.distance;
        // A stored zero axis has no rotation to give; it reads as no turn
        // rather than as a heading of NaNs.
        view.heading = axis.Length() > 0.0f ? CQuaternion::FromAxisAngle(axis, stored.angle) : CQuaternion{};
        view.pitch = stored.pitch;
    }
}

// Turns each heading quaternion back into the axis and angle that LoadShortcuts expects. A quarter
// turn about z has w and z near 0.7071, which gives the angle 2 * acos(0.7071) = 1.5708 and the
// axis (0, 0, 1).
void CCamera::SaveShortcuts(CGameSettings& gameSettings) const {
    for (uint32_t i = 0; i < kSettingsShortcutCount; ++i) {
        const SCameraView& view = shortcuts[i];
        CGameSettings::SCameraShortcut& stored = gameSettings.CameraShortcuts[i];
        stored.distance = view.distance;
        stored.pitch = view.pitch;
        const CQuaternion& q = view.heading;
        const float axisSquared = q.x * q.x + q.y * q.y + q.z * q.z;
        if (axisSquared > kShortcutAxisMinimum) {
            const float length = std::sqrt(axisSquared);
            // Rounding can push w slightly past 1, where acos would answer NaN, hence the clamp.
            stored.angle = 2.0f * std::acos(ClampUnit(q.w));
            stored.axisX = q.x / length;
            stored.axisY = q.y / length;
            stored.axisZ = q.z / length;
        } else {
            // With almost no turn the axis cannot be recovered from the tiny x, y and z. A unit x
            // axis with angle 0 loads again as no turn.
            stored.angle = 0.0f;
            stored.axisX = 1.0f;
            stored.axisY = 0.0f;
            stored.axisZ = 0.0f;
        }
    }
}

bool CCamera::StoreShortcut(uint32_t index) {
    if (index >= kShortcutCount)
        return false;
    shortcuts[index] = {distance, heading, pitch};
    // Shortcuts beyond the settings' share are held in memory and reach storage only through
    // Write.
    if (settings)
        SaveShortcuts(*settings);
    return true;
}

bool CCamera::RecallShortcut(uint32_t index) {
    if (index >= kShortcutCount)
        return false;
    // The stored heading stays unused: a recalled view keeps the direction the player looks in.
    distance = shortcuts[index].distance;
    pitch = shortcuts[index].pitch;
    // Speeds still running from before would carry the view straight off the recalled distance and
    // pitch.
    ZeroMotion();
    return true;
}

// Before ApplySettings has run, a shared default object answers, so limits and heights can be read
// at any time.
const CGameSettings& CCamera::Settings() const {
    static const CGameSettings defaults;
    return settings ? *settings : defaults;
}

CCamera::SLimits CCamera::GetLimits() const {
    // The values must stand in the field order of SLimits: hard minimum, soft minimum, soft
    // maximum, hard maximum, then the pitches. Pitches are stored in degrees and converted here,
    // since the rest of the camera works in radians.
    const CGameSettings& s = Settings();
    if (flags & BriefingLimits)
        return {s.CameraBriefingMinLimitDistanceToCarrier, s.CameraBriefingMinDistanceToCarrier,
                s.CameraBriefingMaxDistanceToCarrier,      s.CameraBriefingMaxLimitDistanceToCarrier,
                s.CameraBriefingMinPitch * kDegrees,       s.CameraBriefingMaxPitch * kDegrees};
    return {s.CameraMinLimitDistanceToCarrier, s.CameraMinDistanceToCarrier,       s.CameraMaxDistanceToCarrier,
            s.CameraMaxLimitDistanceToCarrier, s.CameraDefaultMinPitch * kDegrees, s.CameraDefaultMaxPitch * kDegrees};
}

// ---- The world looked at ----

void CCamera::SetGroundExtent(float width, float height) {
    // If either side is not above zero, NaN included, both are cleared, so a half-valid extent is
    // never stored.
    const bool valid = width > 0.0f && height > 0.0f;
    groundWidth = valid ? width : 0.0f;
    groundHeight = valid ? height : 0.0f;
}

float CCamera::GetSurfaceHeight(float x, float y) const {
    return clientWorld ? clientWorld->GetSurfaceHeight(x, y) : 0.0f;
}

CObject3D* CCamera::FindCarrier() const {
    // The carrier is looked up by key at each use rather than held by pointer, so one that has
    // left the world simply gives null. An object that is no CObject3D gives null as well.
    if (carrierKey == -1 || !clientWorld)
        return nullptr;
    return dynamic_cast<CObject3D*>(clientWorld->GetObjectByKey(carrierKey));
}

void CCamera::GetObjectsInRadius(const CVector3& point, float radius, std::vector<CObject3D*>& found) const {
    found.clear();
    // The client world finds them through its object grid; another world's
    // object table is scanned whole.
    if (auto* client = dynamic_cast<CWorldClient*>(clientWorld)) {
        client->GetObjectsInRadius(point, radius, found);
        return;
    }
    CBaseManager* objects = clientWorld ? clientWorld->GetMapObjectManager() : nullptr;
    if (!objects)
        return;
    CManagerIterator walk;
    for (CBaseObject* object = walk.First(objects); object; object = walk.Next()) {
        auto* placed = dynamic_cast<CObject3D*>(object);
        if (!placed)
            continue;
        const CBoundingVolume& bounds = placed->bounds;
        const float centreX = placed->localPosition.x + bounds.centre.x;
        const float centreY = placed->localPosition.y + bounds.centre.y;
        // The box is treated as a circle around its centre. With maxima of 3 and 4 the reach is 5,
        // so a search radius of 16 finds the object up to 21 units away.
        const float reach = std::hypot(bounds.boxMax.x, bounds.boxMax.y);
        if (std::hypot(point.x - centreX, point.y - centreY) <= radius + reach)
            found.push_back(placed);
    }
}

void CCamera::ClampToGround(CVector3& point) const {
    if (!HasGround())
        return;
    // A width of 128 keeps x within 0 to 127. The lower bound is applied last, so an extent below
    // 1 yields 0 and not a negative coordinate. The height z is untouched.
    point.x = std::fmax(0.0f, std::fmin(point.x, groundWidth - 1.0f));
    point.y = std::fmax(0.0f, std::fmin(point.y, groundHeight - 1.0f));
}

CCamera::SGroundSample CCamera::SampleGround(const CVector3& point, float step, float halfWidthX,
                                             float halfWidthY) const {
    SGroundSample sample;
    // The point itself is sampled first, even off the ground, so the count is at least 1 and the
    // average never divides by zero.
    float height = GetSurfaceHeight(point.x, point.y);
    float sum = height;
    sample.minimum = sample.maximum = height;
    int32_t count = 1;
    auto add = [&](float x, float y) {
        height = GetSurfaceHeight(x, y);
        sum += height;
        sample.minimum = std::fmin(sample.minimum, height);
        sample.maximum = std::fmax(sample.maximum, height);
        ++count;
    };
    auto inside = [&](float value, float extent) { return !HasGround() || (value >= 0.0f && value < extent); };
    // No step (an area of 0 or less) samples the point alone; a step too
    // small to move a coordinate ends that row rather than looping forever.
    if (step > 0.0f) {
        // The grid is centred on the point: step 1 with half widths of 2 visits offsets -2 to 2,
        // about 25 samples besides the first. Halving the step roughly quadruples the height
        // queries.
        for (float x = point.x - halfWidthX; x <= point.x + halfWidthX;) {
            if (inside(x, groundWidth)) {
                for (float y = point.y - halfWidthY; y <= point.y + halfWidthY;) {
                    if (inside(y, groundHeight))
                        add(x, y);
                    const float next = y + step;
                    if (!(next > y))
                        break;
                    y = next;
                }
            }
            const float next = x + step;
            if (!(next > x))
                break;
            x = next;
        }
    }
    sample.average = sum / static_cast<float>(count);
    return sample;
}

// ---- Carrier and motion requests ----

void CCamera::SetCarrier(const CBaseObject* object) {
    // A null object releases the carrier, since -1 is the key for none.
    SetCarrierId(object ? object->GetKey() : -1);
}

void CCamera::SetCarrierId(int32_t objectKey) {
    carrierKey = objectKey;
    // Update drops the carrier whenever the scroll velocity is not zero, so leftover scrolling
    // would undo this call on the next step.
    if (carrierKey != -1)
        ZeroScrolling();
}

void CCamera::ZeroScrolling() {
    scrollVelocity = {};
    requestedScrollVelocity = {};
}

// Halts at once by clearing both actual and requested speeds. Stop clears only the requests, so
// the motion eases out.
void CCamera::ZeroMotion() {
    ZeroScrolling();
    rotateSpeed = requestedRotateSpeed = 0.0f;
    pitchSpeed = requestedPitchSpeed = 0.0f;
    zoomSpeed = requestedZoomSpeed = 0.0f;
}

void CCamera::Scroll(float dx, float dy) {
    // The axes are flattened and brought back to unit length, so a steep pitch does not slow
    // scrolling. While the view slopes downward, the camera's y axis laid flat points back toward
    // the viewer.
    const CVector3 right = Horizontal(localOrientation.GetAxisX());
    const CVector3 down = Horizontal(localOrientation.GetAxisY());
    requestedScrollVelocity = CVector3::Add(CVector3::Scale(right, dx), CVector3::Scale(down, dy));
    requestedScrollVelocity.z = 0.0f;
}

void CCamera::SetRotateSpeed(float speed) {
    requestedRotateSpeed = speed;
    // A faster request starts at once; a slower one is eased toward.
    if (std::fabs(rotateSpeed) < std::fabs(speed))
        rotateSpeed = speed;
}

void CCamera::SetPitchSpeed(float speed) {
    requestedPitchSpeed = speed;
    if (std::fabs(pitchSpeed) < std::fabs(speed))
        pitchSpeed = speed;
}

void CCamera::SetZoomSpeed(float speed) {
    // Unlike rotation and pitch, a faster zoom request does not start at once; Update eases toward
    // it in either direction.
    requestedZoomSpeed = speed;
}

void CCamera::Stop() {
    requestedScrollVelocity = {};
    requestedRotateSpeed = 0.0f;
    requestedPitchSpeed = 0.0f;
    requestedZoomSpeed = 0.0f;
}

void CCamera::Zoom(float power) {
    // Power 2 turns a distance of 100 into 110.25, and power -2 brings it back.
    distance *= std::pow(kZoomStep, power);
    if (!settings)
        return;
    // This jump stops at the soft limits directly, whereas motion by zoom speed may run past them
    // and spring back in Update.
    const SLimits limits = GetLimits();
    if (distance < limits.min)
        distance = limits.min;
    if (distance > limits.max)
        distance = limits.max;
}

// ---- Placement ----

void CCamera::MoveTo(const CVector3& point) {
    const float area = Settings().CameraTerrainSensetiveArea;
    focus = point;
    // The focus height is set outright, where Update would close only a tenth of the gap per step.
    // The eye is not moved here; it follows when it is next placed around the focus.
    focus.z = SampleGround(point, area * 0.5f, area, area).average + focusHeightOffset;
}

void CCamera::SetAngle(float angle) {
    heading = CQuaternion::FromAxisAngle(kUp, angle);
    PlaceAroundFocus();
}

void CCamera::SetDistanceAndPitch(const SCameraView& view) {
    // The heading in the view is ignored, so the camera keeps its present direction.
    distance = view.distance;
    pitch = view.pitch;
    ZeroMotion();
}

bool CCamera::PlaceAt(const CVector3& position, const CVector3& target) {
    // Without the fixed mode the next Update would pull the eye back to its orbit around the
    // focus.
    flags |= Fixed;
    localPosition = position;
    // Answers false when target and position coincide. The position and the fixed mode have been
    // taken over by then; only the orientation stays as it was.
    return LookAlong(CVector3::Subtract(target, position));
}

void CCamera::SetFixed(bool fixed) {
    if (fixed)
        flags |= Fixed;
    else
        flags &= ~static_cast<uint32_t>(Fixed);
}

void CCamera::SetTargetPoint(const CVector3& centre, float radius) {
    // The circle holds the focus only while scrolling moves it; Update does not apply it when
    // following a carrier.
    scrollCircleCentre = centre;
    scrollCircleRadius = radius;
    flags |= ScrollCircle;
}

void CCamera::OrientDownFromHeading(float angle) {
    // Turning about the heading's own right axis keeps the horizon level. The extra quarter turn
    // brings the view axis from straight up to forward: with no heading turn, angle 0 looks along
    // +y and larger angles tip the view toward -z.
    const CVector3 right = heading.GetAxisX();
    localOrientation = heading;
    localOrientation.PreMultiply(CQuaternion::FromAxisAngle(right, -(kPi / 2.0f + angle)));
}

bool CCamera::LookAlong(const CVector3& direction) {
    // The negated test refuses a NaN direction along with one too short to give an angle.
    if (!(CVector3::Dot(direction, direction) > kLookMinimum))
        return false;
    const CVector3 d = Normalised(direction);
    // The slope becomes the downward angle and the ground part the heading. The direction (0, 34,
    // -22) has length 40.5, so the angle is asin(22 / 40.5), about 32.9 degrees, and the heading
    // needs no turn.
    const float down = std::asin(ClampUnit(-d.z));
    const float horizontal = std::hypot(d.x, d.y);
    CQuaternion turn;
    if (d.x != 0.0f) {
        // Turning +y onto (dx, dy): counter-clockwise toward -x, clockwise toward +x.
        const float angle = std::acos(ClampUnit(d.y / horizontal));
        turn = CQuaternion::FromAxisAngle(kUp, d.x < 0.0f ? angle : -angle);
    } else if (d.y < 0.0f) {
        turn = CQuaternion::FromAxisAngle(kUp, kPi);
    }
    // A vertical direction matches neither branch and keeps the identity turn, so it still gets a
    // defined heading.
    heading = turn;
    OrientDownFromHeading(down);
    return true;
}

void CCamera::PlaceAroundFocus() {
    OrientDownFromHeading(pitch);
    // The eye sits behind the focus along the view axis: at a pitch of 45 degrees and distance 20
    // it is about 14.1 back and 14.1 up.
    localPosition = CVector3::Subtract(focus, CVector3::Scale(localOrientation.GetAxisZ(), distance));
    const float before = localPosition.z;
    KeepAboveGround();
    // Exact comparison works because KeepAboveGround writes the height only when it raises it.
    if (localPosition.z != before) {
        // The raised eye still looks at the focus; the stored pitch stays.
        const float raised = std::atan2(localPosition.z - focus.z, CVector3::GroundDistance(localPosition, focus));
        OrientDownFromHeading(raised);
    }
}

void CCamera::KeepAboveGround() {
    // Computes the lowest allowed eye height from the highest ground sample and the nearby object
    // tops, and only ever raises the eye to it.
    const CVector3 eye = localPosition;
    const float ground = SampleGround(eye, kClearanceStep, kClearanceHalfWidth, kClearanceHalfWidth).maximum;
    float top = 0.0f;
    std::vector<CObject3D*> nearby;
    GetObjectsInRadius(eye, kClearanceRadius, nearby);
    for (const CObject3D* object : nearby) {
        const CBoundingVolume& bounds = object->bounds;
        if (bounds.boxMax.x > kClearanceLargestBounds || bounds.boxMax.y > kClearanceLargestBounds ||
            bounds.boxMax.z > kClearanceLargestBounds || bounds.centre.z > kClearanceLargestBounds)
            continue;
        const float reach = std::hypot(bounds.boxMax.x, bounds.boxMax.y);
        const CVector3& at = object->localPosition;
        const float gap = std::hypot(eye.x - (at.x + bounds.centre.x), eye.y - (at.y + bounds.centre.y)) - reach;
        // Inside the object's reach the weight is 1; a gap of 4 gives 0.6, and beyond 10 it is 0.
        // The gradual change spares the eye a jump as it nears an object.
        const float weight = gap <= 0.0f ? 1.0f : gap > kClearanceFade ? 0.0f : 1.0f - gap / kClearanceFade;
        top = std::fmax(top, weight * (at.z + bounds.centre.z + bounds.boxMax.z));
    }
    const CGameSettings& s = Settings();
    // Only the part of the weighted top above the ground counts, capped by the settings. Ground 5
    // and a top of 12 at weight 0.6 give 7.2 - 5 = 2.2, added to the minimum height.
    const float above = std::fmin(std::fmax(top - ground, 0.0f), s.CameraMaxHeight);
    const float floor = ground + s.CameraMinHeight + above;
    if (floor > localPosition.z)
        localPosition.z = floor;
}

void CCamera::LevelRoll() {
    const CVector3 right = localOrientation.GetAxisX();
    const CVector3 view = localOrientation.GetAxisZ();
    // The view direction turned a quarter clockwise on the ground: looking along +y, the level
    // right is +x.
    const CVector3 level = Normalised({view.y, -view.x, 0.0f});
    if (IsZero(level))
        return; // looking straight up or down: no level direction to roll to
    const float angle = std::acos(ClampUnit(CVector3::Dot(right, level)));
    if (std::fabs(angle) < kRollTolerance)
        return;
    const CVector3 axis = Normalised(CVector3::Cross(right, level));
    // When right already points opposite to the level direction, the cross product has no length
    // and Normalised returns zero, leaving no axis to turn about. Otherwise a roll of 20 degrees
    // becomes 18, then 16.2 on the next call.
    if (axis.Length() > kRollAxisMinimum)
        localOrientation.PreMultiply(CQuaternion::FromAxisAngle(axis, kRollFraction * angle));
    KeepAboveGround();
}

// ---- Queries ----

CVector3 CCamera::GetViewPoint() const {
    // A placed camera has no meaningful focus, so the eye stands in for it.
    return (flags & (Fixed | Playing)) ? localPosition : focus;
}

CVector3 CCamera::GetGroundPlanePoint() const {
    const CVector3 view = localOrientation.GetAxisZ();
    if (std::fabs(view.z) > kGroundPlaneMinimum) {
        // Solves for the height 0 plane: an eye at height 24 with view.z of -0.5 gives t = -48, so
        // the point lies 48 units along the view. A t of zero or more means the plane is not
        // ahead, and the eye itself is answered.
        const float t = localPosition.z / view.z;
        if (t < 0.0f)
            return CVector3::Subtract(localPosition, CVector3::Scale(view, t));
    }
    return localPosition;
}

// ---- Shakes ----

void CCamera::Shake(const CVector3& source, float durationFactor, float amplitude, float damping) {
    // Distance is measured on the ground from the view point, so a high orbiting eye does not
    // weaken a shake near the focus.
    const CVector3 reference = GetViewPoint();
    const float range = std::hypot(reference.x - source.x, reference.y - source.y);
    if (!(range < kShakeRange))
        return;
    // The amplitude falls linearly between the two ranges: at 14 it is 1 - 6 / 12, half strength.
    if (range > kShakeFullRange)
        amplitude *= 1.0f - (range - kShakeFullRange) / (kShakeRange - kShakeFullRange);
    shakes.push_back({0.0f, durationFactor * kShakeDurationUnit, amplitude, damping});
}

void CCamera::UpdateShakes(float elapsed) {
    float offset = 0.0f;
    for (auto it = shakes.begin(); it != shakes.end();) {
        const float t = it->elapsed;
        // A damped cosine: a shake starts at full amplitude, swings to the opposite side after 7.5
        // ticks and is back after 15, shrinking by the damping factor throughout. It is sampled
        // before its time advances, so even a very short one shows once.
        offset += it->amplitude * std::exp(-it->damping * t) * std::cos(2.0f * kPi * t / kShakePeriod);
        it->elapsed += elapsed;
        if (it->elapsed >= it->duration)
            it = shakes.erase(it);
        else
            ++it;
    }
    // The offset does not build up, because PlaceAroundFocus computes the height afresh before
    // each call.
    localPosition.z += offset;
}

// ---- The step ----

void CCamera::Update(float elapsed) {
    const bool placed = (flags & (Fixed | Playing)) != 0;

    // The listener follows the state of the previous step.
    CVector3 listener = localPosition;
    if (!placed) {
        listener = focus;
        if (HasGround())
            listener.z = GetSurfaceHeight(focus.x, focus.y) + focusHeightOffset;
    }
    GetSoundManager().SetListener(listener, localOrientation.GetAxisZ());
    if (placed)
        return;

    CObject3D* carrier = FindCarrier();
    if ((flags & CarrierView) && carrier) {
        const CBoundingVolume& bounds = carrier->bounds;
        // The eye rides on top of the carrier's box; focus, distance and pitch are left as they
        // are for the return to the orbiting view.
        localPosition = carrier->localPosition;
        localPosition.z += bounds.centre.z + bounds.boxMax.z;
        // The carrier faces along its -Y axis.
        const CVector3 forward = Horizontal(carrier->localOrientation.GetAxisY().Negate());
        TurnUpTo(forward);
        LevelRoll();
        return;
    }

    if (carrier) {
        // A fifth of the gap closes per call whatever the elapsed time: 10 units behind becomes 8,
        // then 6.4.
        focus.x += kFollowFraction * (carrier->localPosition.x - focus.x);
        focus.y += kFollowFraction * (carrier->localPosition.y - focus.y);
        ClampToGround(focus);
    }

    const SLimits limits = GetLimits();
    Ease(scrollVelocity, requestedScrollVelocity, scrollEasing, elapsed);
    if (!IsZero(scrollVelocity)) {
        // Farther away the view scrolls faster.
        const float range = limits.max - limits.min;
        // With soft limits 10 and 30 the factor runs from 0.2 at distance 10 to 0.2 + 20 / 22.5,
        // about 1.09, at 30. Equal limits would divide by zero, so they use the base factor alone.
        const float factor = range > 0.0f
                                 ? kScrollBaseFactor + (distance - limits.min) / (range * kScrollDistanceStretch)
                                 : kScrollBaseFactor;
        focus.x += scrollVelocity.x * elapsed * factor;
        focus.y += scrollVelocity.y * elapsed * factor;
        ClampToGround(focus);
        // Scrolling by hand releases the carrier and its view. The pointer found above still
        // supplies the ground height for the rest of this step.
        carrierKey = -1;
        flags &= ~static_cast<uint32_t>(CarrierView);
        if (flags & ScrollCircle) {
            const float dx = focus.x - scrollCircleCentre.x;
            const float dy = focus.y - scrollCircleCentre.y;
            const float away = std::hypot(dx, dy);
            if (away > scrollCircleRadius) {
                // Scales the offset back onto the rim: 20 units out with a radius of 10 halves dx
                // and dy. Both were taken before the focus changes, so the direction is kept.
                focus.x = scrollCircleCentre.x + dx * (scrollCircleRadius / away);
                focus.y = scrollCircleCentre.y + dy * (scrollCircleRadius / away);
            }
        }
    }

    const float area = Settings().CameraTerrainSensetiveArea;
    // Sampling at half the area's width gives about five points a side, and the average smooths
    // small bumps. With a carrier its own height is used instead.
    const float ground = carrier ? carrier->localPosition.z : SampleGround(focus, area * 0.5f, area, area).average;
    focus.z += kFocusHeightFraction * (ground + focusHeightOffset - focus.z);

    Ease(pitchSpeed, requestedPitchSpeed, pitchEasing, elapsed);
    if (pitchSpeed != 0.0f) {
        // The limits apply only while the pitch is moving, so a pitch set by a shortcut outside
        // them stays until the next pitch motion.
        pitch += pitchSpeed * elapsed;
        if (pitch > limits.maxPitch)
            pitch = limits.maxPitch;
        if (pitch < limits.minPitch)
            pitch = limits.minPitch;
    }

    // The turn is about the world's up axis, which leaves the pitch an independent angle.
    Ease(rotateSpeed, requestedRotateSpeed, rotateEasing, elapsed);
    if (rotateSpeed != 0.0f)
        heading.PreMultiply(CQuaternion::FromAxisAngle(kUp, rotateSpeed * elapsed));

    // Zooming may pass a soft limit but not a hard one. With a hard minimum of 6 and a soft one of
    // 10, distance 8 springs back by 2 * 1.1 / 4 = 0.55 in one tick. The hard limit is tested
    // first, so the spring is reached only when the two differ and its divisor is not zero.
    Ease(zoomSpeed, requestedZoomSpeed, zoomEasing, elapsed);
    if (zoomSpeed != 0.0f)
        distance += zoomSpeed * elapsed;
    // Between a soft and a hard limit the distance springs back.
    if (distance < limits.minLimit)
        distance = limits.minLimit;
    else if (distance < limits.min)
        distance += (limits.min - distance) * elapsed * kDistanceSpring / (limits.min - limits.minLimit);
    else if (distance > limits.maxLimit)
        distance = limits.maxLimit;
    else if (distance > limits.max)
        distance -= (distance - limits.max) * elapsed * kDistanceSpring / (limits.maxLimit - limits.max);

    PlaceAroundFocus();
    // Shakes come after placement, which would otherwise overwrite their offset.
    UpdateShakes(elapsed);
}

// ---- Saved state ----
//
// Layout (little-endian, 208 bytes; 304 in data versions up to 110):
//   0 focus (3 floats)          12 focus height offset     16 heading (w, x, y, z)
//  32 pitch                     36 distance                40 scroll velocity (3 floats)
//  52 requested scroll velocity 64 scroll easing
//  68 rotate speed, requested, easing   80 pitch speed, requested, easing
//  92 zoom speed, requested, easing    104 mode bits (u32)  108 carrier key (i32)
// 112 shortcuts 4..7 (or 0..7 in old versions), 24 bytes each:
//     distance, heading (w, x, y, z), pitch

void CCamera::Write(CStream& stream) {
    // The eye is not stored, since Update rebuilds it from focus, heading, pitch and distance. Any
    // change of order or size here must be made in Read too.
    WriteVector(stream, focus);
    stream.WriteFloat(focusHeightOffset);
    WriteQuaternion(stream, heading);
    stream.WriteFloat(pitch);
    stream.WriteFloat(distance);
    WriteVector(stream, scrollVelocity);
    WriteVector(stream, requestedScrollVelocity);
    stream.WriteFloat(scrollEasing);
    for (float value : {rotateSpeed, requestedRotateSpeed, rotateEasing, pitchSpeed, requestedPitchSpeed, pitchEasing,
                        zoomSpeed, requestedZoomSpeed, zoomEasing})
        stream.WriteFloat(value);
    stream.WriteUInt32(flags);
    stream.WriteInt32(carrierKey);
    // The earlier shortcuts are left out because the settings keep them.
    for (uint32_t i = kSettingsShortcutCount; i < kShortcutCount; ++i)
        WriteView(stream, shortcuts[i]);
}

bool CCamera::Read(CStream& stream) {
    // Everything is read aside and taken over only when the stream held it all.
    CCamera read;
    read.focus = ReadVector(stream);
    read.focusHeightOffset = stream.ReadFloat();
    read.heading = ReadQuaternion(stream);
    read.pitch = stream.ReadFloat();
    read.distance = stream.ReadFloat();
    read.scrollVelocity = ReadVector(stream);
    read.requestedScrollVelocity = ReadVector(stream);
    read.scrollEasing = stream.ReadFloat();
    for (float* value :
         {&read.rotateSpeed, &read.requestedRotateSpeed, &read.rotateEasing, &read.pitchSpeed,
          &read.requestedPitchSpeed, &read.pitchEasing, &read.zoomSpeed, &read.requestedZoomSpeed, &read.zoomEasing})
        *value = stream.ReadFloat();
    const uint32_t storedFlags = stream.ReadUInt32();
    const int32_t storedCarrier = stream.ReadInt32();
    // Old data holds all eight shortcuts, which accounts for the extra 4 * 24 = 96 bytes between
    // 208 and 304.
    const uint32_t first = stream.dataVersion <= kAllShortcutsLastVersion ? 0 : kSettingsShortcutCount;
    // Starts from the present shortcuts, so those the stream does not carry survive when the whole
    // array is taken over below.
    read.shortcuts = shortcuts;
    for (uint32_t i = first; i < kShortcutCount; ++i)
        read.shortcuts[i] = ReadView(stream);
    // One check after the last read covers the whole record; on failure the camera keeps its
    // former state.
    if (!stream.good)
        return false;

    focus = read.focus;
    focusHeightOffset = read.focusHeightOffset;
    heading = read.heading;
    pitch = read.pitch;
    distance = read.distance;
    scrollVelocity = read.scrollVelocity;
    requestedScrollVelocity = read.requestedScrollVelocity;
    scrollEasing = read.scrollEasing;
    rotateSpeed = read.rotateSpeed;
    requestedRotateSpeed = read.requestedRotateSpeed;
    rotateEasing = read.rotateEasing;
    pitchSpeed = read.pitchSpeed;
    requestedPitchSpeed = read.requestedPitchSpeed;
    pitchEasing = read.pitchEasing;
    zoomSpeed = read.zoomSpeed;
    requestedZoomSpeed = read.requestedZoomSpeed;
    zoomEasing = read.zoomEasing;
    shortcuts = read.shortcuts;
    carrierKey = storedCarrier;
    // Of the stored modes only the carrier view counts, and only with a carrier.
    if (storedFlags & CarrierView) {
        if (carrierKey != -1)
            flags |= CarrierView;
        else
            flags &= ~static_cast<uint32_t>(CarrierView);
    }
    // The restored scroll speeds would make the next Update let go of the carrier just restored.
    if (carrierKey != -1)
        ZeroScrolling();
    return true;
}

CCamera& GetCamera() {
    // Created on the first call and shared by every caller; Create and ApplySettings are not run
    // here.
    static CCamera camera;
    return camera;
}
