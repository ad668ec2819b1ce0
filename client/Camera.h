#pragma once

// CCamera: the one camera of the 3D view (GetCamera), built before start-up
// and destroyed at exit. It looks at a focus point on the ground from a
// distance, a heading (a turn about the vertical) and a pitch (how steeply it
// looks down); eases its scroll, rotate, pitch and zoom motions; follows a
// carrier object; keeps its eye above the ground and above nearby objects;
// keeps eight remembered views; adds shakes; feeds the sound listener; saves
// its state with the game; and plays or records camera paths
// (CameraPath.cpp).
//
// The positioned object's local position is the eye and its local
// orientation the view: X points to the right, Y toward the bottom of the
// screen, Z along the view. The renderer, the terrain, the particles and the
// sky read both directly. Screens and the game session set and clear the mode
// bits in `flags` directly.
//
// The camera never owns the world it looks at: it asks the attached world for
// ground heights and objects and only keeps the carrier's key. Time comes in
// ticks (fractions allowed) from the main loop, never from a clock. Main
// thread only.

#include "core/Math.h"
#include "core/PositionedObject.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CGameSettings;
class CObject3D;
class CWorld;

// A remembered view: distance, heading and pitch (24 bytes in a stream, in this order).
struct SCameraView {
    float distance = 30.0f;
    CQuaternion heading;
    float pitch = 0.7853982f;

    bool operator==(const SCameraView& other) const {
        return distance == other.distance && heading.w == other.heading.w && heading.x == other.heading.x &&
               heading.y == other.heading.y && heading.z == other.heading.z && pitch == other.pitch;
    }
};

// One shake: a damped vertical oscillation of the eye with a period of 15 ticks.
struct SCameraShake {
    float elapsed = 0.0f;
    float duration = 0.0f;
    float amplitude = 0.0f;
    float damping = 0.0f;
};

// One key of a camera path: when (client time in ticks) the eye stands where, looking how.
struct SCameraPathKey {
    float time = 0.0f;
    CVector3 position;
    CQuaternion orientation;
};

class CCamera : public CPositionedObject {
public:
    // Mode bits, kept in `flags`; saved games store them.
    enum ECameraFlags : uint32_t {
        CarrierView = 0x08,    // the eye sits on the carrier and looks where it faces
        Recording = 0x10,      // RecordPathKey appends keys to the recording file
        Playing = 0x20,        // a camera path drives the eye
        Fixed = 0x40,          // eye and orientation are placed explicitly; Update leaves them
        ScrollCircle = 0x100,  // scrolling keeps the focus inside the scroll circle
        BriefingLimits = 0x200 // the briefing distance and pitch limits apply
    };

    static constexpr uint32_t kShortcutCount = 8;
    // Shortcuts 0..3 mirror the settings; 4..7 travel only in the saved state.
    static constexpr uint32_t kSettingsShortcutCount = 4;
    // Bytes Write produces: the fixed part and shortcuts 4..7.
    static constexpr int32_t kStateSize = 208;
    // Streams of data version 110 and older carry all eight shortcuts.
    static constexpr int32_t kAllShortcutsLastVersion = 110;

    // Ground-or-water heights around a point.
    struct SGroundSample {
        float average = 0.0f;
        float minimum = 0.0f;
        float maximum = 0.0f;
    };

    CCamera();
    ~CCamera() override;

    // Carrier -1; near 1, far 2000, field of view 2 pi / 7.
    int Create() override;
    void Destroy() override;
    int Segment() override { return 1; }
    // False, with nothing changed, when the stream ends before the state does.
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    const char* GetClassName() const override { return "CCamera"; }
    EClassId GetClassId() const override { return EClassId::Camera; }

    // Start-up: shortcuts 0..3 from the settings, start values, projection; sets Fixed.
    bool ApplySettings(CGameSettings& gameSettings, float nearClip, float farClip, float fieldOfViewAngle);
    void GetProjection(float& nearPlane, float& farPlane, float& fieldOfViewAngle) const {
        nearPlane = nearClipDistance;
        farPlane = farClipDistance;
        fieldOfViewAngle = fieldOfView;
    }

    // The world whose ground and objects the camera looks at (null: flat
    // ground at height 0, no objects, no carrier).
    void SetClientWorld(CWorld* world) { clientWorld = world; }
    CWorld* GetClientWorld() const { return clientWorld; }
    // The extent of the loaded ground, x in [0, width), y in [0, height); 0 x 0
    // while no terrain is loaded: the focus is then not clamped and every
    // sample point counts.
    void SetGroundExtent(float width, float height);
    bool HasGround() const { return groundWidth > 0.0f && groundHeight > 0.0f; }

    // Carrier: followed by key; a key whose object is absent has no effect.
    void SetCarrier(const CBaseObject* object);
    void SetCarrierId(int32_t objectKey);

    // Motion requests, taken up by Update.
    void Scroll(float dx, float dy);
    void SetRotateSpeed(float speed);
    void SetPitchSpeed(float speed);
    void SetZoomSpeed(float speed);
    void Stop();
    // distance x 1.05^power, held inside [Min, Max] when settings are attached.
    void Zoom(float power);

    // Placement.
    void MoveTo(const CVector3& point);
    void SetAngle(float angle);
    void SetDistanceAndPitch(const SCameraView& view);
    // Sets Fixed and the eye, then looks along target - position.
    bool PlaceAt(const CVector3& position, const CVector3& target);
    void SetFixed(bool fixed);
    void SetTargetPoint(const CVector3& centre, float radius);
    // False, with nothing changed, for a direction of (nearly) zero length.
    bool LookAlong(const CVector3& direction);
    void PlaceAroundFocus();
    // Raises the eye over the ground and the objects near it; never lowers it.
    void KeepAboveGround();
    SGroundSample SampleGround(const CVector3& point, float step, float halfWidthX, float halfWidthY) const;

    // Shortcuts: false for an index outside 0..7.
    bool StoreShortcut(uint32_t index);
    bool RecallShortcut(uint32_t index);
    void LoadShortcuts(const CGameSettings& gameSettings);
    void SaveShortcuts(CGameSettings& gameSettings) const;

    // The eye while Fixed or Playing, else the focus.
    CVector3 GetViewPoint() const;
    // Where the view axis meets the plane z = 0 in front of the eye, else the eye.
    CVector3 GetGroundPlanePoint() const;

    // A shake seen from the view point: full within 8 units, none from 20.
    void Shake(const CVector3& source, float durationFactor, float amplitude, float damping);

    // One step of `elapsed` ticks: listener, carrier, easing, limits, placement, shakes.
    void Update(float elapsed);

    // Camera paths (CameraPath.cpp). Path names are bare file names under the
    // work path's "camera\" folder; names with separators or ".." are refused.
    bool LoadPath(const std::string& fileName, int32_t gapCheckCount);
    bool ApplyPathStart();
    // True while the path plays between two keys.
    bool PlayPath(float now);
    // Sets Playing and lets the first key fall due at `now`; false without keys.
    bool StartPath(float now);
    // Appends one key to the existing recording file; false when Recording is
    // clear or the file cannot be opened.
    bool RecordPathKey(float now);
    // The keys of a path file's bytes, with the gap check over the first
    // `gapCheckCount` keys (none below 2).
    static std::vector<SCameraPathKey> ReadPathKeys(std::span<const std::byte> content, int32_t gapCheckCount);
    // True for a name that stays inside the camera folder.
    static bool IsBarePathName(const std::string& fileName);
    // Work path + "camera\" + name.
    static std::string GetPathFileName(const std::string& fileName);

    // State, in the order it is declared by the game's other parts.
    CGameSettings* settings = nullptr;
    CVector3 scrollVelocity;
    CVector3 requestedScrollVelocity;
    float scrollEasing = 2.0f / 15.0f;
    float rotateSpeed = 0.0f;
    float requestedRotateSpeed = 0.0f;
    float rotateEasing = 1.0f / 3.0f;
    float pitchSpeed = 0.0f;
    float requestedPitchSpeed = 0.0f;
    float pitchEasing = 1.0f / 3.0f;
    float zoomSpeed = 0.0f;
    float requestedZoomSpeed = 0.0f;
    float zoomEasing = 1.0f / 3.0f;
    CVector3 focus{10.0f, 10.0f, 2.0f};
    float focusHeightOffset = 2.0f;
    float distance = 0.0f;
    // Rotation about (0, 0, 1); identity looks toward +y.
    CQuaternion heading;
    // Angle below the horizon, radians.
    float pitch = 0.0f;
    std::vector<SCameraShake> shakes;
    CVector3 scrollCircleCentre;
    float scrollCircleRadius = 0.0f;
    int32_t carrierKey = -1;
    std::array<SCameraView, kShortcutCount> shortcuts{};
    float nearClipDistance = 1.0f;
    float farClipDistance = 2000.0f;
    float fieldOfView = 0.8975979f;
    // A bare file name under "camera\" that RecordPathKey appends to.
    std::string recordingFileName;
    std::vector<SCameraPathKey> pathKeys;
    float pathTimeOffset = 0.0f;
    int32_t pathIndex = 0;

private:
    // Distance and pitch limits of the current mode (pitches in radians).
    struct SLimits {
        float minLimit = 0.0f;
        float min = 0.0f;
        float max = 0.0f;
        float maxLimit = 0.0f;
        float minPitch = 0.0f;
        float maxPitch = 0.0f;
    };

    const CGameSettings& Settings() const;
    SLimits GetLimits() const;
    // The carrier object, or null when there is none or it is not a 3D object.
    CObject3D* FindCarrier() const;
    float GetSurfaceHeight(float x, float y) const;
    // Objects whose bounds come within `radius` of the point horizontally.
    void GetObjectsInRadius(const CVector3& point, float radius, std::vector<CObject3D*>& found) const;
    void ClampToGround(CVector3& point) const;
    void ZeroScrolling();
    void ZeroMotion();
    // Orientation = Q(X of heading, -(pi/2 + angle)) x heading.
    void OrientDownFromHeading(float angle);
    void LevelRoll();
    void UpdateShakes(float elapsed);

    CWorld* clientWorld = nullptr;
    float groundWidth = 0.0f;
    float groundHeight = 0.0f;
};

CCamera& GetCamera();
