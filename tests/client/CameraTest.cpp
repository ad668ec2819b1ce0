/*
 * Checks the free camera: its settings and shortcuts, its saved state, its motion, its clearance
 * over ground and objects, and the shakes and sound listener it drives. The fixture ties one
 * camera to a settings object and to a small world whose ground is a function the tests can
 * replace. Requests such as SetRotateSpeed, Scroll or SetCarrier change speeds or targets, and
 * Update then moves heading, pitch, distance and focus and derives the eye from them. A fixed or
 * playing camera keeps its eye and orientation through Update, so the fixture must release it
 * first.
 */
#include "client/Camera.h"

#include "tests/client/CameraChecks.h"
#include "app/GameSettings.h"
#include "audio/SoundManager.h"
#include "net/MemoryStream.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

class CPlainObject : public CMapObject {
public:
    const char* GetClassName() const override { return "CPlainObject"; }
    EClassId GetClassId() const override { return EClassId::Tree; }
};

class CPlainObjects : public CMapObjectManager {
public:
    // Ignores the requested kind, so whatever RegisterInstant is asked for is a CPlainObject; the
    // static_cast in Place relies on that.
    CBaseObject* CreateInstant(ETypeID /*kindCode*/) override { return new CPlainObject; }
};

// A world with a ground the test shapes and a table of plain objects.
class CGroundWorld : public CWorld {
public:
    // All four height queries answer with the same ground, so the results do not depend on which
    // of them the camera asks.
    float GetTerrainHeight(float x, float y) override { return ground(x, y); }
    float GetSurfaceHeight(float x, float y) override { return ground(x, y); }
    float GetWalkHeight(float x, float y) override { return ground(x, y); }
    float GetSurfaceWalkHeight(float x, float y) override { return ground(x, y); }
    const char* GetClassName() const override { return "CGroundWorld"; }
    EClassId GetClassId() const override { return EClassId::WorldClient; }
    CMapObjectManager* GetMapObjectManager() override { return &objects; }
    CBaseObject* GetObjectByKey(int32_t objectKey) override { return objects.FindInstant(objectKey); }

    // Looked up at each query, so a test may swap the ground after the camera has been given the
    // world.
    std::function<float(float, float)> ground = [](float, float) { return 0.0f; };
    CPlainObjects objects;
};

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.objects.Create(&world);
        camera.Create();
        camera.ApplySettings(settings, 2.0f, 100.0f, 2.0f * kPi / 7.0f);
        camera.SetClientWorld(&world);
        // ApplySettings leaves the camera fixed, and a fixed camera would ignore the motion the
        // tests ask for.
        camera.SetFixed(false);
        // Settled over flat ground: the focus stands at its height offset.
        camera.focus = {50.0f, 50.0f, 2.0f};
    }
    void TearDown() override { world.objects.Destroy(); }

    // A placed object whose box spans `half` each way around a centre `lift` above its position.
    CPlainObject* Place(const CVector3& at, const CVector3& half, float lift = 0.0f) {
        auto* object = static_cast<CPlainObject*>(world.objects.RegisterInstant(82));
        object->refCount = 1;
        object->localPosition = at;
        object->bounds.centre = {0.0f, 0.0f, lift};
        // The box is stored relative to bounds.centre, so its corners are plus and minus `half`
        // whatever the lift.
        object->bounds.boxMin = half.Negate();
        object->bounds.boxMax = half;
        return object;
    }

    // The camera goes on using the settings and the world after SetUp: tests change settings
    // fields later and Update obeys them, and StoreShortcut writes into them. Declared before the
    // camera, both are destroyed after it.
    CGameSettings settings;
    CGroundWorld world;
    CCamera camera;
};

// Exactly the same four values.
bool Same(const CQuaternion& a, const CQuaternion& b) {
    // Stricter than ExpectSameRotation, under which q and -q are equal; meant for values that must
    // be carried over untouched.
    return a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z;
}

std::vector<std::byte> BytesOf(CMemoryStream& stream) {
    std::vector<std::byte> out(static_cast<size_t>(stream.GetLength()));
    // Rewinds before reading and leaves the position at the end, so a caller that reads the stream
    // again must seek first.
    stream.Seek(0);
    stream.Read(out.data(), static_cast<int32_t>(out.size()));
    return out;
}

CMemoryStream StreamOf(const std::vector<std::byte>& bytes, int32_t version) {
    CMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position at the end, and Read starts from wherever the stream stands.
    stream.Seek(0);
    stream.dataVersion = version;
    return stream;
}

// ---- Start-up and shortcuts ----

TEST_F(CameraTest, ApplySettingsTakesStartValuesAndTheFourStoredShortcuts) {
    settings.CameraDefaultXDeploy = 12.0f;
    settings.CameraDefaultYDeploy = 34.0f;
    settings.CameraDefaultHeight = 5.0f;
    settings.CameraDefaultDistanceToCarrier = 25.0f;
    // In order: distance, axis x, y and z, angle, pitch. The axis has length 2, yet the heading
    // must equal a plain turn of 0.5, so the axis has to be normalised on loading.
    settings.CameraShortcuts[2] = {40.0f, 0.0f, 0.0f, 2.0f, 0.5f, 0.9f};
    CCamera fresh;
    fresh.shortcuts[5].distance = 77.0f;

    EXPECT_TRUE(fresh.ApplySettings(settings, 2.0f, 100.0f, 0.5f));

    ExpectNear(fresh.focus, {12.0f, 34.0f, 5.0f});
    EXPECT_EQ(fresh.distance, 25.0f);
    EXPECT_FLOAT_EQ(fresh.pitch, kPi / 4.0f);
    EXPECT_TRUE(fresh.flags & CCamera::Fixed);
    float nearPlane = 0.0f, farPlane = 0.0f, fov = 0.0f;
    fresh.GetProjection(nearPlane, farPlane, fov);
    EXPECT_EQ(nearPlane, 2.0f);
    EXPECT_EQ(farPlane, 100.0f);
    EXPECT_EQ(fov, 0.5f);
    EXPECT_EQ(fresh.shortcuts[2].distance, 40.0f);
    EXPECT_FLOAT_EQ(fresh.shortcuts[2].pitch, 0.9f);
    ExpectSameRotation(fresh.shortcuts[2].heading, Turn(0.5f));
    for (uint32_t i : {6u, 7u}) {
        EXPECT_EQ(fresh.shortcuts[i].distance, 25.0f);
        EXPECT_FLOAT_EQ(fresh.shortcuts[i].pitch, kPi / 4.0f);
    }
    EXPECT_EQ(fresh.shortcuts[5].distance, 77.0f); // only 0..3, 6 and 7 are set
}

TEST_F(CameraTest, AStoredZeroAxisReadsAsNoTurn) {
    // An axis of length zero cannot be normalised, so the heading falls back to the identity and
    // the angle of 1 is dropped.
    settings.CameraShortcuts[1] = {30.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f};
    camera.LoadShortcuts(settings);
    EXPECT_TRUE(Same(camera.shortcuts[1].heading, CQuaternion{}));
}

TEST_F(CameraTest, StoreShortcutKeepsTheViewAndWritesTheFourSettingsShortcuts) {
    camera.distance = 44.0f;
    camera.pitch = 0.6f;
    camera.heading = Turn(-1.2f);
    // Shortcut 0 is set up too, because storing shortcut 3 writes all four settings shortcuts and
    // not just the one named.
    camera.shortcuts[0].heading = CQuaternion{};

    EXPECT_TRUE(camera.StoreShortcut(3));
    EXPECT_EQ(camera.shortcuts[3], (SCameraView{44.0f, Turn(-1.2f), 0.6f}));
    const CGameSettings::SCameraShortcut& stored = settings.CameraShortcuts[3];
    EXPECT_EQ(stored.distance, 44.0f);
    EXPECT_EQ(stored.pitch, 0.6f);
    // The angle is written as a positive number: -1.2 about +z goes out as 1.2 about -z, which is
    // the same rotation.
    EXPECT_NEAR(stored.angle, 1.2f, 1e-5f);
    EXPECT_NEAR(stored.axisZ, -1.0f, 1e-6f);
    // The identity heading of shortcut 0 goes out as axis (1, 0, 0), angle 0.
    EXPECT_EQ(settings.CameraShortcuts[0].axisX, 1.0f);
    EXPECT_EQ(settings.CameraShortcuts[0].axisZ, 0.0f);
    EXPECT_EQ(settings.CameraShortcuts[0].angle, 0.0f);

    // Written settings read back into the same views.
    CCamera other;
    other.LoadShortcuts(settings);
    EXPECT_EQ(other.shortcuts[3].distance, 44.0f);
    ExpectSameRotation(other.shortcuts[3].heading, Turn(-1.2f));
}

TEST_F(CameraTest, ShortcutIndicesOutsideTheEightAreRefused) {
    const auto before = camera.shortcuts;
    const float distance = camera.distance;
    EXPECT_FALSE(camera.StoreShortcut(8));
    EXPECT_FALSE(camera.RecallShortcut(8));
    // The value -1 becomes when passed as an unsigned index.
    EXPECT_FALSE(camera.StoreShortcut(0xFFFFFFFFu));
    EXPECT_EQ(camera.shortcuts, before);
    EXPECT_EQ(camera.distance, distance);
}

TEST_F(CameraTest, RecallShortcutTakesDistanceAndPitchKeepsTheHeadingAndStopsMotion) {
    camera.shortcuts[5] = {60.0f, Turn(2.0f), 0.4f};
    camera.heading = Turn(0.3f);
    // A request faster than the current rotation takes effect at once, so here both the current
    // and the requested speed are non-zero, and the recall has to clear the two of them.
    camera.SetRotateSpeed(0.1f);
    camera.SetPitchSpeed(0.1f);
    camera.SetZoomSpeed(1.0f);
    camera.Scroll(1.0f, 1.0f);

    EXPECT_TRUE(camera.RecallShortcut(5));
    EXPECT_EQ(camera.distance, 60.0f);
    EXPECT_EQ(camera.pitch, 0.4f);
    // The shortcut holds a turn of 2.0, but recalling it changes just distance and pitch, so the
    // view keeps facing the same way.
    EXPECT_TRUE(Same(camera.heading, Turn(0.3f)));
    EXPECT_EQ(camera.rotateSpeed, 0.0f);
    EXPECT_EQ(camera.requestedRotateSpeed, 0.0f);
    EXPECT_EQ(camera.requestedPitchSpeed, 0.0f);
    EXPECT_EQ(camera.requestedZoomSpeed, 0.0f);
    ExpectNear(camera.requestedScrollVelocity, {});
}

// ---- Saved state ----

TEST_F(CameraTest, WriteAndReadRoundTripInTwoHundredAndEightBytes) {
    camera.focus = {1.0f, 2.0f, 3.0f};
    camera.focusHeightOffset = 4.0f;
    camera.heading = Turn(0.7f);
    camera.pitch = 0.8f;
    camera.distance = 33.0f;
    camera.rotateSpeed = 0.05f;
    camera.requestedPitchSpeed = -0.02f;
    camera.zoomSpeed = 1.5f;
    camera.carrierKey = 41;
    camera.flags |= CCamera::CarrierView;
    for (uint32_t i = 0; i < CCamera::kShortcutCount; ++i)
        camera.shortcuts[i] = {10.0f + static_cast<float>(i), Turn(0.1f * static_cast<float>(i)), 0.2f};
    CMemoryStream stream;
    camera.Write(stream);
    ASSERT_EQ(stream.GetLength(), CCamera::kStateSize);

    CCamera loaded;
    stream.Seek(0);
    ASSERT_TRUE(loaded.Read(stream));
    EXPECT_EQ(stream.GetPosition(), 208);
    ExpectNear(loaded.focus, {1.0f, 2.0f, 3.0f}, 0.0f);
    EXPECT_EQ(loaded.focusHeightOffset, 4.0f);
    // Compared value by value: the heading must come back as stored, without being normalised or
    // having its sign flipped.
    EXPECT_TRUE(Same(loaded.heading, Turn(0.7f)));
    EXPECT_EQ(loaded.pitch, 0.8f);
    EXPECT_EQ(loaded.distance, 33.0f);
    EXPECT_EQ(loaded.rotateSpeed, 0.05f);
    EXPECT_EQ(loaded.requestedPitchSpeed, -0.02f);
    EXPECT_EQ(loaded.zoomSpeed, 1.5f);
    EXPECT_EQ(loaded.carrierKey, 41);
    EXPECT_TRUE(loaded.flags & CCamera::CarrierView);
    // Shortcuts 0 to 3 belong to the settings and are not part of the saved state, so in a camera
    // without settings they keep their defaults. Shortcuts 4 to 7 come from the stream.
    for (uint32_t i = 0; i < CCamera::kShortcutCount; ++i)
        EXPECT_EQ(loaded.shortcuts[i], i < 4 ? SCameraView{} : camera.shortcuts[i]) << i;

    // Written again, the loaded camera gives the same bytes.
    CMemoryStream again;
    loaded.Write(again);
    // The two cameras differ in shortcuts 0 to 3, so equal bytes also prove that those four are
    // not written.
    EXPECT_EQ(BytesOf(again), BytesOf(stream));
}

TEST_F(CameraTest, OldStreamsCarryAllEightShortcuts) {
    camera.carrierKey = -1;
    CMemoryStream written;
    camera.Write(written);
    std::vector<std::byte> bytes = BytesOf(written);
    // Cuts off the shortcuts. Each takes six floats, or 24 bytes: the current layout is 112 + 4 *
    // 24 = 208 bytes and the old one 112 + 8 * 24 = 304.
    bytes.resize(112);
    CMemoryStream views;
    for (uint32_t i = 0; i < CCamera::kShortcutCount; ++i) {
        views.WriteFloat(100.0f + static_cast<float>(i));
        for (float value : {1.0f, 0.0f, 0.0f, 0.0f, 0.3f})
            views.WriteFloat(value);
    }
    const std::vector<std::byte> viewBytes = BytesOf(views);
    bytes.insert(bytes.end(), viewBytes.begin(), viewBytes.end());
    ASSERT_EQ(bytes.size(), 304u);

    CCamera old;
    // Up to version 110 the stream holds all eight views. Read as version 111, the same bytes are
    // consumed only up to 208.
    CMemoryStream oldStream = StreamOf(bytes, 110);
    ASSERT_TRUE(old.Read(oldStream));
    EXPECT_EQ(oldStream.GetPosition(), 304);
    for (uint32_t i = 0; i < CCamera::kShortcutCount; ++i)
        EXPECT_EQ(old.shortcuts[i].distance, 100.0f + static_cast<float>(i)) << i;

    CCamera current;
    current.shortcuts[0].distance = 5.0f;
    CMemoryStream newStream = StreamOf(bytes, 111);
    ASSERT_TRUE(current.Read(newStream));
    EXPECT_EQ(newStream.GetPosition(), 208);
    EXPECT_EQ(current.shortcuts[0].distance, 5.0f);
    // In the newer layout the first view in the stream belongs to shortcut 4, so it receives the
    // 100 that the old layout gave to shortcut 0.
    EXPECT_EQ(current.shortcuts[4].distance, 100.0f);
}

// The stored fields describe the camera that was saved; `bitBefore` is the CarrierView flag of the
// camera that reads the stream. Scrolling is expected to stop exactly where that flag ends up set.
struct SCarrierViewRow {
    const char* name;
    bool storedBit;
    int32_t storedCarrier;
    bool bitBefore;
    bool bitAfter;
    bool scrollingStopped;
};

class CameraCarrierViewTest : public CameraTest, public ::testing::WithParamInterface<SCarrierViewRow> {};

TEST_P(CameraCarrierViewTest, OnlyAStoredCarrierViewWithACarrierSetsTheBit) {
    const SCarrierViewRow& row = GetParam();
    CCamera stored;
    stored.carrierKey = row.storedCarrier;
    // Two more modes are saved along with the view, so that the test can show they are not taken
    // over.
    stored.flags = (row.storedBit ? CCamera::CarrierView : 0u) | CCamera::Recording | CCamera::BriefingLimits;
    stored.scrollVelocity = {1.0f, 2.0f, 0.0f};
    stored.requestedScrollVelocity = {3.0f, 4.0f, 0.0f};
    CMemoryStream stream;
    stored.Write(stream);
    stream.Seek(0);

    CCamera loaded;
    loaded.flags = (row.bitBefore ? CCamera::CarrierView : 0u) | CCamera::Fixed;
    ASSERT_TRUE(loaded.Read(stream));
    EXPECT_EQ((loaded.flags & CCamera::CarrierView) != 0, row.bitAfter);
    // Other stored modes are not taken over; the current ones stay.
    EXPECT_EQ(loaded.flags & ~static_cast<uint32_t>(CCamera::CarrierView), static_cast<uint32_t>(CCamera::Fixed));
    EXPECT_EQ(loaded.carrierKey, row.storedCarrier);
    EXPECT_EQ(loaded.scrollVelocity.x, row.scrollingStopped ? 0.0f : 1.0f);
    EXPECT_EQ(loaded.requestedScrollVelocity.y, row.scrollingStopped ? 0.0f : 4.0f);
}

// A stored view with carrier key -1 clears the flag even if it was set before. A stream without
// the view leaves the flag as it was, and a flag that stays set still stops the scrolling just
// read.
INSTANTIATE_TEST_SUITE_P(Rows, CameraCarrierViewTest,
                         ::testing::Values(SCarrierViewRow{"StoredWithCarrier", true, 9, false, true, true},
                                           SCarrierViewRow{"StoredWithoutCarrier", true, -1, true, false, false},
                                           SCarrierViewRow{"NotStoredKeepsCurrentSet", false, 9, true, true, true},
                                           SCarrierViewRow{"NotStoredKeepsCurrentClear", false, -1, false, false,
                                                           false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CameraTest, AStreamCutShortChangesNothing) {
    CCamera source;
    source.focus = {7.0f, 8.0f, 9.0f};
    source.carrierKey = 3;
    source.shortcuts[7].distance = 99.0f;
    CMemoryStream written;
    source.Write(written);
    const std::vector<std::byte> bytes = BytesOf(written);

    // Every length short of the full state is tried, so Read may not assign a field before it
    // knows that the whole state is there. The expected 10, -1 and 30 are the values of a new
    // camera.
    for (size_t length = 0; length < bytes.size(); ++length) {
        CCamera target;
        const std::vector<std::byte> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        CMemoryStream stream = StreamOf(cut, CStream::kCurrentVersion);
        EXPECT_FALSE(target.Read(stream)) << length;
        EXPECT_EQ(target.focus.x, 10.0f) << length;
        EXPECT_EQ(target.carrierKey, -1) << length;
        EXPECT_EQ(target.shortcuts[7].distance, 30.0f) << length;
    }
}

// ---- Motion ----

struct SZoomRow {
    const char* name;
    float start;
    float power;
    // Without settings the camera has no minimum or maximum to hold the distance to.
    bool withSettings;
    float expected;
};

class CameraZoomTest : public CameraTest, public ::testing::WithParamInterface<SZoomRow> {};

TEST_P(CameraZoomTest, ZoomMultipliesByPowersOfOnePointZeroFiveInsideMinAndMax) {
    const SZoomRow& row = GetParam();
    CCamera subject;
    if (row.withSettings)
        subject.ApplySettings(settings, 2.0f, 100.0f, 1.0f); // Min 4, Max 100
    subject.distance = row.start;
    // Multiplies the distance by 1.05 to the given power, so a positive power moves the eye away
    // from the focus.
    subject.Zoom(row.power);
    EXPECT_FLOAT_EQ(subject.distance, row.expected);
}

// 30 * 1.05 = 31.5, and power -1 leads back to 30. 99 * 1.05 = 103.95 is held at 100 if settings
// are present, and 4.1 / 1.05 = 3.90 is held at 4.
INSTANTIATE_TEST_SUITE_P(Rows, CameraZoomTest,
                         ::testing::Values(SZoomRow{"In", 30.0f, 1.0f, true, 31.5f},
                                           SZoomRow{"Out", 31.5f, -1.0f, true, 30.0f},
                                           SZoomRow{"None", 30.0f, 0.0f, true, 30.0f},
                                           SZoomRow{"HeldAtMax", 99.0f, 1.0f, true, 100.0f},
                                           SZoomRow{"HeldAtMin", 4.1f, -1.0f, true, 4.0f},
                                           SZoomRow{"UnclampedWithoutSettings", 99.0f, 1.0f, false, 103.95f}),
                         [](const auto& row) { return std::string(row.param.name); });

struct SLimitRow {
    const char* name;
    float maxLimit;
    float start;
    float elapsed;
    float expected;
};

class CameraLimitTest : public CameraTest, public ::testing::WithParamInterface<SLimitRow> {};

TEST_P(CameraLimitTest, DistanceSpringsBackBetweenSoftAndHardLimits) {
    const SLimitRow& row = GetParam();
    // Changed after SetUp, so Update must read the limit from the settings on the spot and not
    // from a copy made earlier.
    settings.CameraMaxLimitDistanceToCarrier = row.maxLimit; // MinLimit 3, Min 4, Max 100
    camera.distance = row.start;
    camera.Update(row.elapsed);
    EXPECT_NEAR(camera.distance, row.expected, 1e-4f);
}

// Between the soft and the hard limit the excess shrinks by 1.1 times itself, divided by the width
// of that zone and scaled by elapsed time. At 110, 10 over in a zone of 20, one tick takes off
// 0.55. At 3.5, 0.5 short in a zone of 1, it adds 0.55 and ends at 4.05, just past the soft limit.
// A hard limit of 80 lies below the soft 100, so the distance is simply cut.
INSTANTIATE_TEST_SUITE_P(
    Rows, CameraLimitTest,
    ::testing::Values(SLimitRow{"DefaultsCutAboveEighty", 80.0f, 90.0f, 1.0f, 80.0f},
                      SLimitRow{"SpringTowardMax", 120.0f, 110.0f, 1.0f, 110.0f - 10.0f * 1.1f / 20.0f},
                      SLimitRow{"SpringScalesWithElapsed", 120.0f, 110.0f, 0.5f, 110.0f - 5.0f * 1.1f / 20.0f},
                      SLimitRow{"HardMaxLimit", 120.0f, 130.0f, 1.0f, 120.0f},
                      SLimitRow{"BelowMinLimit", 80.0f, 1.0f, 1.0f, 3.0f},
                      SLimitRow{"SpringTowardMin", 80.0f, 3.5f, 1.0f, 3.5f + 0.5f * 1.1f},
                      SLimitRow{"FreeBetween", 80.0f, 50.0f, 1.0f, 50.0f}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CameraTest, StoppedSpeedsEaseOutByAThirdAndSnapToZero) {
    // Current and requested speed start equal, so the only change to ease is the one Stop asks
    // for.
    camera.rotateSpeed = camera.requestedRotateSpeed = 0.09f;
    camera.Stop();
    // 0.09, 0.06, 0.04, ... each tick; once a third of the rest is below 0.001 it is 0.
    float expected = 0.09f;
    int ticks = 0;
    while (expected != 0.0f && ticks < 20) {
        expected = expected / 3.0f < 0.001f ? 0.0f : expected * 2.0f / 3.0f;
        camera.Update(1.0f);
        EXPECT_NEAR(camera.rotateSpeed, expected, 1e-6f) << ticks;
        ++ticks;
    }
    EXPECT_EQ(camera.rotateSpeed, 0.0f);
    // After nine ticks 0.09 * (2/3)^9 = 0.0023 is left. A third of that is 0.0008, below 0.001, so
    // the tenth tick ends at exactly 0.
    EXPECT_EQ(ticks, 10);
}

struct SSpeedRow {
    const char* name;
    float current;
    float request;
    float immediately;
    float afterOneTick;
};

class CameraSpeedTest : public CameraTest, public ::testing::WithParamInterface<SSpeedRow> {};

TEST_P(CameraSpeedTest, AFasterRotationStartsAtOnceASlowerOneIsEased) {
    const SSpeedRow& row = GetParam();
    camera.rotateSpeed = camera.requestedRotateSpeed = row.current;
    camera.SetRotateSpeed(row.request);
    EXPECT_FLOAT_EQ(camera.rotateSpeed, row.immediately);
    camera.Update(1.0f);
    EXPECT_NEAR(camera.rotateSpeed, row.afterOneTick, 1e-6f);
}

// Slowing from 0.05 to 0.02 closes a third of the gap in a tick: 0.05 - 0.03 / 3 = 0.04. A
// reversal to a faster turn the other way is not eased but starts at once.
INSTANTIATE_TEST_SUITE_P(Rows, CameraSpeedTest,
                         ::testing::Values(SSpeedRow{"Faster", 0.05f, 0.1f, 0.1f, 0.1f},
                                           SSpeedRow{"Slower", 0.05f, 0.02f, 0.05f, 0.04f},
                                           SSpeedRow{"Reversed", 0.05f, -0.1f, -0.1f, -0.1f}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CameraTest, RotationTurnsTheHeadingAboutTheVertical) {
    camera.SetRotateSpeed(0.1f);
    // The speed is per tick, so an elapsed time of 2 turns the heading by 0.2.
    camera.Update(2.0f);
    ExpectSameRotation(camera.heading, Turn(0.2f));
}

TEST_F(CameraTest, PitchIsClampedOnlyWhileThePitchSpeedMoves) {
    // 1.5 radians are about 86 degrees. The value survives an update without pitch speed; the
    // first update that moves the pitch brings it down to the limit, although the speed itself is
    // upward.
    camera.pitch = 1.5f; // above the default 80 degrees
    camera.Update(1.0f);
    EXPECT_EQ(camera.pitch, 1.5f);
    camera.SetPitchSpeed(0.01f);
    camera.Update(1.0f);
    EXPECT_FLOAT_EQ(camera.pitch, 80.0f * kPi / 180.0f);
    camera.flags |= CCamera::BriefingLimits; // 30 to 60 degrees
    // The narrower limits take hold with this movement, which pulls the pitch from 80 degrees down
    // to 60.
    camera.SetPitchSpeed(0.02f);
    camera.Update(1.0f);
    EXPECT_FLOAT_EQ(camera.pitch, 60.0f * kPi / 180.0f);
}

struct SScrollRow {
    const char* name;
    float minDistance;
    float maxDistance;
    float distance;
    float factor;
};

class CameraScrollTest : public CameraTest, public ::testing::WithParamInterface<SScrollRow> {};

TEST_P(CameraScrollTest, ScrollingMovesTheFocusFasterFartherAway) {
    const SScrollRow& row = GetParam();
    settings.CameraMinDistanceToCarrier = row.minDistance;
    settings.CameraMaxDistanceToCarrier = row.maxDistance;
    // Hard limits of 1 and 1000 keep the distance from being cut, since the scroll speed depends
    // on it.
    settings.CameraMinLimitDistanceToCarrier = 1.0f;
    settings.CameraMaxLimitDistanceToCarrier = 1000.0f;
    camera.distance = row.distance;
    camera.heading = CQuaternion{};
    // Brings the camera's orientation in line with the heading just set before the scroll is
    // requested.
    camera.PlaceAroundFocus();
    camera.Scroll(1.0f, 0.0f); // toward the screen's right: +x with the identity heading
    camera.Update(1.0f);
    // The velocity eased to 2/15 of the request in the one tick.
    EXPECT_NEAR(camera.focus.x, 50.0f + 2.0f / 15.0f * row.factor, 1e-5f);
    EXPECT_NEAR(camera.focus.y, 50.0f, 1e-5f);
}

// The factor is 0.2 at the minimum distance and grows by (distance - min) / ((max - min) * 1.125).
// At 40 that is 0.2 + 36 / 108 = 0.53. When the maximum does not exceed the minimum there is no
// range to divide by, and the factor stays 0.2.
INSTANTIATE_TEST_SUITE_P(Rows, CameraScrollTest,
                         ::testing::Values(SScrollRow{"AtMin", 4.0f, 100.0f, 4.0f, 0.2f},
                                           SScrollRow{"Farther", 4.0f, 100.0f, 40.0f, 0.2f + 36.0f / (96.0f * 1.125f)},
                                           SScrollRow{"MaxEqualsMin", 50.0f, 50.0f, 50.0f, 0.2f},
                                           SScrollRow{"MaxBelowMin", 60.0f, 50.0f, 55.0f, 0.2f}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CameraTest, ScrollingDropsTheCarrierAndItsView) {
    CPlainObject* carrier = Place({60.0f, 50.0f, 0.0f}, {0.5f, 0.5f, 1.0f});
    camera.SetCarrier(carrier);
    camera.Scroll(0.0f, 1.0f);
    camera.Update(1.0f);
    EXPECT_EQ(camera.carrierKey, -1);

    // A carrier view whose carrier is gone scrolls as usual and is left.
    camera.SetCarrierId(777);
    camera.flags |= CCamera::CarrierView;
    camera.Scroll(1.0f, 0.0f);
    camera.Update(1.0f);
    EXPECT_EQ(camera.carrierKey, -1);
    EXPECT_FALSE(camera.flags & CCamera::CarrierView);
}

TEST_F(CameraTest, ACarrierStopsScrolling) {
    CPlainObject* carrier = Place({60.0f, 50.0f, 0.0f}, {0.5f, 0.5f, 1.0f});
    camera.Scroll(1.0f, 1.0f);
    // Gives the camera a scroll already under way as well as a requested one; taking a carrier
    // must clear both, or the focus would drift off again.
    camera.scrollVelocity = {1.0f, 0.0f, 0.0f};
    camera.SetCarrier(carrier);
    ExpectNear(camera.scrollVelocity, {});
    ExpectNear(camera.requestedScrollVelocity, {});
    EXPECT_EQ(camera.carrierKey, carrier->GetKey());
    camera.SetCarrier(nullptr);
    EXPECT_EQ(camera.carrierKey, -1);
}

TEST_F(CameraTest, FollowingClosesAFifthOfTheGapPerCallWhateverTheElapsedTime) {
    CPlainObject* carrier = Place({60.0f, 40.0f, 0.0f}, {0.5f, 0.5f, 1.0f});
    camera.SetCarrier(carrier);
    // The gap is 10 on each axis, so the first call moves the focus by 2, although only a quarter
    // tick has passed. The second closes a fifth of the remaining 8, which is 1.6, and x reaches
    // 53.6.
    camera.Update(0.25f);
    EXPECT_FLOAT_EQ(camera.focus.x, 52.0f);
    EXPECT_FLOAT_EQ(camera.focus.y, 48.0f);
    camera.Update(1.0f);
    EXPECT_FLOAT_EQ(camera.focus.x, 53.6f);
    EXPECT_FLOAT_EQ(camera.focus.y, 46.4f);
}

TEST_F(CameraTest, FollowingAndScrollingStayInsideTheLoadedGround) {
    // Holds the focus between 0 and the extent less one, so x stops at 63. The carrier stands
    // outside on both axes, and twenty calls are enough to reach both bounds.
    camera.SetGroundExtent(64.0f, 32.0f);
    CPlainObject* carrier = Place({200.0f, -50.0f, 0.0f}, {0.5f, 0.5f, 1.0f});
    camera.SetCarrier(carrier);
    for (int i = 0; i < 20; ++i)
        camera.Update(1.0f);
    EXPECT_EQ(camera.focus.x, 63.0f);
    EXPECT_EQ(camera.focus.y, 0.0f);
}

TEST_F(CameraTest, TheScrollCircleHoldsTheFocus) {
    camera.SetTargetPoint({50.0f, 50.0f, 0.0f}, 3.0f);
    EXPECT_TRUE(camera.flags & CCamera::ScrollCircle);
    camera.heading = CQuaternion{};
    camera.PlaceAroundFocus();
    // Current and requested velocity are equal, so no easing slows the first tick, and the step is
    // far larger than the radius of 3. The focus therefore stops on the circle, at 50 + 3.
    camera.scrollVelocity = camera.requestedScrollVelocity = {100.0f, 0.0f, 0.0f};
    camera.Update(1.0f);
    EXPECT_NEAR(camera.focus.x, 53.0f, 1e-5f);
    EXPECT_NEAR(camera.focus.y, 50.0f, 1e-5f);
}

TEST_F(CameraTest, CarrierViewSitsOnTopOfTheCarrierAndLooksWhereItFaces) {
    CPlainObject* carrier = Place({20.0f, 30.0f, 1.0f}, {0.5f, 0.5f, 0.9f}, 0.9f);
    // Facing +x: the carrier's -Y axis turned onto +x.
    carrier->localOrientation = Turn(kPi / 2.0f);
    camera.SetCarrier(carrier);
    camera.flags |= CCamera::CarrierView;
    ASSERT_TRUE(camera.LookAlong({0.0f, 1.0f, 0.0f})); // level: the turn needs no roll
    camera.Update(1.0f);
    // The eye is at the carrier's z of 1, plus the lift of its box centre, plus half the box
    // height: the top of the box, at 2.8.
    ExpectNear(camera.localPosition, {20.0f, 30.0f, 1.0f + 0.9f + 0.9f});
    const CVector3 view = camera.localOrientation.GetAxisZ();
    ExpectNear(view, {1.0f, 0.0f, 0.0f});
    // The carrier view left the focus alone.
    ExpectNear(camera.focus, {50.0f, 50.0f, 2.0f});
}

TEST_F(CameraTest, FixedOrPlayingLeavesEyeAndOrientationAlone) {
    for (uint32_t mode : {static_cast<uint32_t>(CCamera::Fixed), static_cast<uint32_t>(CCamera::Playing)}) {
        // Assigned rather than added, so each pass runs with exactly one of the two modes.
        camera.flags = mode;
        camera.localPosition = {1.0f, 2.0f, 3.0f};
        camera.localOrientation = Turn(0.4f);
        // Gives Update a movement it would apply to a free camera.
        camera.SetRotateSpeed(1.0f);
        camera.Update(1.0f);
        ExpectNear(camera.localPosition, {1.0f, 2.0f, 3.0f}, 0.0f);
        EXPECT_TRUE(Same(camera.localOrientation, Turn(0.4f)));
        ExpectNear(camera.GetViewPoint(), {1.0f, 2.0f, 3.0f}, 0.0f);
    }
}

// ---- Ground and objects ----

struct SAreaRow {
    const char* name;
    float area;
    float expectedHeight;
};

class CameraAreaTest : public CameraTest, public ::testing::WithParamInterface<SAreaRow> {};

TEST_P(CameraAreaTest, TheFocusHeightAveragesTheGroundOverTheSensitiveArea) {
    settings.CameraTerrainSensetiveArea = GetParam().area;
    // Height 5 at the point itself, 20 everywhere else.
    world.ground = [](float x, float y) { return x == 10.0f && y == 10.0f ? 5.0f : 20.0f; };
    // The z passed in does not matter: the focus takes its height from the ground below plus its
    // height offset.
    camera.MoveTo({10.0f, 10.0f, 99.0f});
    EXPECT_NEAR(camera.focus.z, GetParam().expectedHeight + camera.focusHeightOffset, 1e-4f);
}

// For the last row this gives (10 + 480) / 26 = 18.85. An area of 1e-30 is too small to shift a
// float of 10, so any sample it leads to falls on the point itself.
INSTANTIATE_TEST_SUITE_P(
    Rows, CameraAreaTest,
    // With an area, the point is sampled twice (first alone, then in the 5 x 5 grid) among 26 samples.
    ::testing::Values(SAreaRow{"NoArea", 0.0f, 5.0f}, SAreaRow{"NegativeArea", -4.0f, 5.0f},
                      SAreaRow{"TinyArea", 1e-30f, 5.0f},
                      SAreaRow{"Area", 10.0f, (2.0f * 5.0f + 24.0f * 20.0f) / 26.0f}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CameraTest, GroundSamplesOutsideTheLoadedGroundDoNotCount) {
    world.ground = [](float x, float) { return x; };
    camera.SetGroundExtent(2.0f, 100.0f);
    // x = -1, 0, 1, 2, 3 around 1: only 0 and 1 lie inside; three rows of y each.
    const CCamera::SGroundSample sample = camera.SampleGround({1.0f, 50.0f, 0.0f}, 1.0f, 2.0f, 1.0f);
    // Seven samples count: the point alone with 1, three at x = 0 and three at x = 1, an average
    // of 4 / 7. Minimum and maximum leave out the rejected samples too, or they would be -1 and 3.
    EXPECT_FLOAT_EQ(sample.average, (1.0f + 3.0f * 0.0f + 3.0f * 1.0f) / 7.0f);
    EXPECT_EQ(sample.minimum, 0.0f);
    EXPECT_EQ(sample.maximum, 1.0f);
}

struct SClearanceRow {
    const char* name;
    CVector3 objectAt;
    CVector3 half;
    float expectedEyeZ;
};

class CameraClearanceTest : public CameraTest, public ::testing::WithParamInterface<SClearanceRow> {};

TEST_P(CameraClearanceTest, TheEyeStaysAboveTheGroundAndNearbyObjects) {
    const SClearanceRow& row = GetParam();
    world.ground = [](float, float) { return 1.0f; };
    settings.CameraMinHeight = 4.0f;
    settings.CameraMaxHeight = 10.0f;
    Place(row.objectAt, row.half);
    // The eye starts below the ground, so the whole expected height comes from the lift.
    camera.localPosition = {50.0f, 50.0f, 0.0f};
    camera.KeepAboveGround();
    EXPECT_NEAR(camera.localPosition.z, row.expectedEyeZ, 1e-4f);
}

// The top at 7 stands 6 over the ground at 1. Half sizes of 0.6 and 0.8 give a horizontal radius
// of 1, so an object 6 away has its edge at 5. The weight is applied before the ground is taken
// off: 21 / 2 - 1 = 9.5. In the TooFar row the edge is 11 away and the object adds nothing, nor
// does one with a half size of 101.
INSTANTIATE_TEST_SUITE_P(Rows, CameraClearanceTest,
                         ::testing::Values(
                             // Ground 1 + min height 4, then the object's top over the ground, at most 10.
                             SClearanceRow{"Underneath", {50.0f, 50.0f, 0.0f}, {1.0f, 1.0f, 7.0f}, 1.0f + 4.0f + 6.0f},
                             SClearanceRow{
                                 "TallCapped", {50.0f, 50.0f, 0.0f}, {1.0f, 1.0f, 40.0f}, 1.0f + 4.0f + 10.0f},
                             // Edge 5 units away: half weight of the top 21.
                             SClearanceRow{"HalfWeight", {56.0f, 50.0f, 0.0f}, {0.6f, 0.8f, 21.0f}, 1.0f + 4.0f + 9.5f},
                             SClearanceRow{"TooFar", {62.0f, 50.0f, 0.0f}, {0.6f, 0.8f, 21.0f}, 5.0f},
                             SClearanceRow{"HugeBoundsIgnored", {50.0f, 50.0f, 0.0f}, {101.0f, 1.0f, 7.0f}, 5.0f},
                             SClearanceRow{"OutsideTheRadius", {80.0f, 50.0f, 0.0f}, {1.0f, 1.0f, 7.0f}, 5.0f}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CameraTest, KeepAboveGroundNeverLowersTheEye) {
    // Far above the ground at 0 plus the minimum height, so there is nothing to lift.
    camera.localPosition = {50.0f, 50.0f, 70.0f};
    camera.KeepAboveGround();
    EXPECT_EQ(camera.localPosition.z, 70.0f);
}

// ---- Placement ----

TEST_F(CameraTest, PlaceAroundFocusPutsTheEyeBehindAndAboveLookingDownByThePitch) {
    camera.heading = CQuaternion{};
    camera.pitch = 0.5f;
    camera.distance = 20.0f;
    camera.PlaceAroundFocus();
    // The camera looks along its local z axis, and the identity heading faces +y. The eye lies the
    // distance of 20 back along that line from the focus.
    ExpectNear(camera.localOrientation.GetAxisZ(), {0.0f, std::cos(0.5f), -std::sin(0.5f)});
    ExpectNear(camera.localPosition, {50.0f, 50.0f - 20.0f * std::cos(0.5f), 2.0f + 20.0f * std::sin(0.5f)});
}

TEST_F(CameraTest, ARaisedEyeStillLooksAtTheFocus) {
    // Unraised, the eye would be at y = 30.9 and z = 7.9, inside the high ground that lies behind
    // the focus.
    world.ground = [](float, float y) { return y < 45.0f ? 30.0f : 0.0f; };
    camera.heading = CQuaternion{};
    camera.pitch = 0.3f;
    camera.distance = 20.0f;
    camera.PlaceAroundFocus();
    const CVector3 eye = camera.localPosition;
    EXPECT_FLOAT_EQ(eye.z, 34.0f); // ground 30 + min height 4
    const CVector3 toFocus = CVector3::Subtract(camera.focus, eye);
    const CVector3 view = camera.localOrientation.GetAxisZ();
    ExpectNear(view, CVector3::Scale(toFocus, 1.0f / toFocus.Length()));
    // The view is now steeper than the stored pitch, but the pitch is kept, so the raised eye does
    // not alter the angle that was asked for.
    EXPECT_EQ(camera.pitch, 0.3f);
}

struct SLookRow {
    const char* name;
    CVector3 direction;
    float headingAngle;
};

class CameraLookTest : public CameraTest, public ::testing::WithParamInterface<SLookRow> {};

TEST_P(CameraLookTest, LookAlongTurnsTheHeadingAndLooksAlongTheDirection) {
    const SLookRow& row = GetParam();
    // An arbitrary value that LookAlong must leave alone: it tilts the view but does not store the
    // tilt as the pitch.
    camera.pitch = 0.123f;
    EXPECT_TRUE(camera.LookAlong(row.direction));
    ExpectSameRotation(camera.heading, Turn(row.headingAngle));
    const CVector3& d = row.direction;
    ExpectNear(camera.localOrientation.GetAxisZ(), CVector3::Scale(d, 1.0f / d.Length()));
    EXPECT_EQ(camera.pitch, 0.123f);
}

// Heading 0 faces +y and positive angles turn left, so +x is -90 degrees and (-1, -1) is 135. The
// vertical part does not affect the heading, and the direction need not have unit length.
INSTANTIATE_TEST_SUITE_P(Rows, CameraLookTest,
                         ::testing::Values(SLookRow{"Back", {0.0f, -1.0f, 0.0f}, kPi},
                                           SLookRow{"AheadAndDown", {0.0f, 1.0f, -1.0f}, 0.0f},
                                           SLookRow{"Right", {2.0f, 0.0f, -1.0f}, -kPi / 2.0f},
                                           SLookRow{"LeftAndBack", {-1.0f, -1.0f, 0.5f}, 3.0f * kPi / 4.0f}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CameraTest, PlaceAtFixesTheCameraAndRefusesNoDirection) {
    camera.localOrientation = Turn(0.2f);
    // Eye and target coincide, so there is no direction to look in. The call returns false and
    // keeps the orientation, yet the position and the fixed mode are taken all the same.
    EXPECT_FALSE(camera.PlaceAt({5.0f, 5.0f, 5.0f}, {5.0f, 5.0f, 5.0f}));
    EXPECT_TRUE(camera.flags & CCamera::Fixed);
    ExpectNear(camera.localPosition, {5.0f, 5.0f, 5.0f}, 0.0f);
    EXPECT_TRUE(Same(camera.localOrientation, Turn(0.2f)));
    camera.SetFixed(false);
    EXPECT_FALSE(camera.flags & CCamera::Fixed);
}

TEST_F(CameraTest, GroundPlanePointIsWhereTheViewMeetsTheGround) {
    camera.localPosition = {0.0f, 0.0f, 10.0f};
    ASSERT_TRUE(camera.LookAlong({0.0f, 1.0f, -1.0f}));
    // From a height of 10, looking down at 45 degrees, the view meets z = 0 ten units ahead. If
    // the view does not point down, the eye's own position is returned.
    ExpectNear(camera.GetGroundPlanePoint(), {0.0f, 10.0f, 0.0f});
    ASSERT_TRUE(camera.LookAlong({0.0f, 1.0f, 1.0f})); // looking up: no ground ahead
    ExpectNear(camera.GetGroundPlanePoint(), {0.0f, 0.0f, 10.0f}, 0.0f);
}

// ---- Shakes and listener ----

struct SShakeRow {
    const char* name;
    float range;
    bool kept;
    float amplitude;
};

class CameraShakeTest : public CameraTest, public ::testing::WithParamInterface<SShakeRow> {};

TEST_P(CameraShakeTest, ShakesFadeWithTheHorizontalRange) {
    const SShakeRow& row = GetParam();
    // The height of 300 must not count: the range is measured in x and y. The duration of 2 is
    // kept as 60, which makes 30 ticks to the unit.
    camera.Shake({50.0f + row.range, 50.0f, 300.0f}, 2.0f, 1.0f, 0.25f);
    ASSERT_EQ(camera.shakes.size(), row.kept ? 1u : 0u);
    if (row.kept) {
        EXPECT_FLOAT_EQ(camera.shakes[0].amplitude, row.amplitude);
        EXPECT_EQ(camera.shakes[0].duration, 60.0f);
        EXPECT_EQ(camera.shakes[0].damping, 0.25f);
    }
}

// At 8 the shake still has its full strength and at 20 it is gone. At 14, midway between them,
// half is left. Shakes that would have no strength are not stored at all.
INSTANTIATE_TEST_SUITE_P(Rows, CameraShakeTest,
                         ::testing::Values(SShakeRow{"Close", 3.0f, true, 1.0f}, SShakeRow{"Eight", 8.0f, true, 1.0f},
                                           SShakeRow{"Fourteen", 14.0f, true, 0.5f},
                                           SShakeRow{"Twenty", 20.0f, false, 0.0f},
                                           SShakeRow{"Far", 40.0f, false, 0.0f}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CameraTest, AShakeOfNoDurationRaisesTheEyeByItsAmplitudeForOneUpdate) {
    // One update first, so that the eye's resting height is known before the shake is added to it.
    camera.Update(1.0f);
    const float settled = camera.localPosition.z;
    camera.Shake(camera.focus, 0.0f, 0.75f, 0.25f);
    camera.Update(1.0f);
    EXPECT_NEAR(camera.localPosition.z, settled + 0.75f, 1e-5f);
    // A duration of zero still lasts for one update, after which the shake is removed and the eye
    // returns to its resting height.
    EXPECT_TRUE(camera.shakes.empty());
    camera.Update(1.0f);
    EXPECT_NEAR(camera.localPosition.z, settled, 1e-5f);
}

TEST_F(CameraTest, AShakeSwingsWithAPeriodOfFifteenTicksAndDies) {
    camera.Update(1.0f);
    const float settled = camera.localPosition.z;
    camera.Shake(camera.focus, 1.0f, 1.0f, 0.0f);
    std::vector<float> offsets;
    // A duration of 1 gives 30 ticks; the extra update checks that the offset is back at zero
    // afterwards.
    for (int i = 0; i < 31; ++i) {
        camera.Update(1.0f);
        offsets.push_back(camera.localPosition.z - settled);
    }
    EXPECT_NEAR(offsets[0], 1.0f, 1e-4f);
    EXPECT_NEAR(offsets[15], 1.0f, 1e-4f);
    // The lowest point falls at 7.5 ticks, between two updates. The samples at 7 and 8 lie half a
    // tick to either side, each at -cos(pi / 15), so their sum is compared.
    EXPECT_NEAR(offsets[7] + offsets[8], -2.0f * std::cos(kPi / 15.0f), 1e-3f);
    EXPECT_NEAR(offsets[30], 0.0f, 1e-5f); // over after its 30 ticks
}

TEST_F(CameraTest, TheListenerFollowsTheFocusOrTheEye) {
    world.ground = [](float, float) { return 3.0f; };
    camera.SetGroundExtent(100.0f, 100.0f);
    camera.heading = CQuaternion{};
    camera.pitch = 0.5f;
    camera.PlaceAroundFocus();
    camera.Update(1.0f);
    // Held by reference, so the later checks see what the second update has set.
    const CSoundManager& sound = GetSoundManager();
    // While the camera is free the listener stands over the focus, 2 above the ground of 3.
    ExpectNear(sound.GetListenerPosition(), {50.0f, 50.0f, 3.0f + 2.0f});
    EXPECT_NEAR(sound.GetListenerDirectionX(), 0.0f, 1e-6f);
    // The horizontal part of the view, not stretched to unit length, so a pitch of 0.5 leaves
    // cos(0.5).
    EXPECT_NEAR(sound.GetListenerDirectionY(), std::cos(0.5f), 1e-6f);

    camera.PlaceAt({1.0f, 2.0f, 3.0f}, {1.0f, 12.0f, 3.0f});
    // PlaceAt fixed the camera. Update still moves the listener then, but to the eye and no longer
    // to the focus.
    camera.Update(1.0f);
    ExpectNear(sound.GetListenerPosition(), {1.0f, 2.0f, 3.0f}, 0.0f);
    EXPECT_NEAR(sound.GetListenerDirectionY(), 1.0f, 1e-6f);
}

} // namespace
