/*
 * Checks lights and the manager that creates, pools and holds them. A light keeps a device record
 * beside its own range values and lit material colours; the setters fill the record and mark the
 * light as changed, and the shading and intensity methods work from that state. Create has to
 * succeed before a manager is asked for lights. Reference counts tie the two together: the last
 * release returns a light to its manager's pool, from which a later registration can take it
 * again.
 */
#include "render/Light.h"

#include "render/LightManager.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using SColor = CLight::SColor;

// A point light of colour (0.5, 0.25, 1) and range 10 (squared 100, inverse 0.01).
void MakePointLight(CLight& light, const CVector3& position = {}) {
    // The range, its square and the inverse of that square are three separate values, and shading
    // and intensity depend on them. Change them together, or the cut-off and the fading no longer
    // describe the same range.
    light.SetPointLight({0.5f, 0.25f, 1.0f}, position);
    light.record.range = 10.0f;
    light.squaredRange = 100.0f;
    light.inverseSquaredRange = 0.01f;
}

void ExpectColor(const SColor& actual, const SColor& expected, const std::string& name) {
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_FLOAT_EQ(actual[channel], expected[channel]) << name << " channel " << channel;
}

TEST(Light, NewLightFromTheManagerHasTheStartValues) {
    CLightManager manager;
    ASSERT_EQ(manager.Create(), 1);
    EXPECT_STREQ(manager.GetClassName(), "CLightManager");
    EXPECT_EQ(static_cast<int>(manager.GetClassId()), 41);
    for (ETypeID kind : {CLight::kPointKind, CLight::kDirectionalKind}) {
        auto* light = dynamic_cast<CLight*>(manager.RegisterInstant(kind));
        ASSERT_NE(light, nullptr) << kind;
        EXPECT_EQ(light->GetKind(), kind);
        EXPECT_STREQ(light->GetClassName(), "CLight");
        EXPECT_EQ(static_cast<int>(light->GetClassId()), 10);
        // The start range lies just below 2^64, so its square still fits a float, while 2^64
        // itself would overflow to infinity. The type stays 0 until a setter chooses one.
        const SLightRecord& r = light->record;
        EXPECT_EQ(r.type, 0u);
        const struct {
            const char* name;
            float actual;
            float expected;
        } rows[] = {
            {"range", r.range, 1.8446743e19f},
            {"falloff", r.falloff, 1.0f},
            {"constant attenuation", r.constantAttenuation, 1.0f},
            {"linear attenuation", r.linearAttenuation, 0.0f},
            {"quadratic attenuation", r.quadraticAttenuation, 0.0f},
            {"inner cone", r.innerConeAngle, 0.0f},
            {"outer cone", r.outerConeAngle, 0.0f},
            {"squared range", light->squaredRange, 3.4028235e38f},
            {"diffuse alpha", r.diffuse[3], 0.0f},
            {"position x", r.position[0], 0.0f},
            {"direction z", r.direction[2], 0.0f},
        };
        for (const auto& row : rows)
            EXPECT_EQ(row.actual, row.expected) << row.name;
        // This is the subnormal float 2^-128, the inverse of the largest float. Comparing the bits
        // pins it exactly.
        EXPECT_EQ(std::bit_cast<uint32_t>(light->inverseSquaredRange), 0x00200000u);
        EXPECT_EQ(light->spareWord, 0u);
        ExpectColor(light->litDiffuse, {}, "lit diffuse");
        ExpectColor(light->litSpecular, {}, "lit specular");
    }
    // The start range is the largest the device takes: the root of the largest float.
    EXPECT_EQ(CLight::kMaximumRange, std::sqrt(std::numeric_limits<float>::max()));
    EXPECT_NEAR(CLight::kMinimumInverseSquaredRange, 2.938736e-39f, 1e-45f);
}

TEST(Light, RecordKeepsTheDeviceLayout) {
    SLightRecord record = CLight::StartRecord();
    record.type = SLightRecord::kPoint;
    record.diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
    record.position = {5.0f, 6.0f, 7.0f};
    // The device reads fields at fixed places: type in word 0, diffuse in 1 to 4, position from
    // 13, range in 19. A member added or moved would shift the words behind it. The copy takes the
    // whole record, so the record must not outgrow these 104 bytes.
    std::array<uint32_t, 26> words{};
    std::memcpy(words.data(), &record, sizeof(record));
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], std::bit_cast<uint32_t>(0.1f));
    EXPECT_EQ(words[4], std::bit_cast<uint32_t>(0.4f));
    EXPECT_EQ(words[13], std::bit_cast<uint32_t>(5.0f));
    EXPECT_EQ(words[19], std::bit_cast<uint32_t>(CLight::kMaximumRange));
    EXPECT_EQ(words[20], std::bit_cast<uint32_t>(1.0f)); // falloff
    EXPECT_EQ(words[21], std::bit_cast<uint32_t>(1.0f)); // constant attenuation
}

TEST(LightManager, UnknownKindsMakeNoLight) {
    CLightManager manager;
    ASSERT_EQ(manager.Create(), 1);
    for (ETypeID kind : {ETypeID{'x'}, ETypeID{'2'}, ETypeID{0}, ETypeID{-1}}) {
        EXPECT_EQ(manager.CreateInstant(kind), nullptr) << kind;
        EXPECT_EQ(manager.RegisterInstant(kind), nullptr) << kind;
    }
    // Counted after both calls, so a light that was registered and then not returned would show up
    // here.
    EXPECT_EQ(manager.GetCount(), 0);
}

TEST(LightManager, ReusedLightStartsSwitchedOn) {
    CLightManager manager;
    ASSERT_EQ(manager.Create(), 1);
    CBaseObject* light = manager.RegisterInstant(CLight::kPointKind);
    ASSERT_NE(light, nullptr);
    light->flags |= CLight::kSwitchedOffFlag | CLight::kDestroyClearedFlag;
    // A registered light starts at a count of 0, so it is raised to 1 for Release to bring it back
    // down. Reaching 0 sends it to the pool of its kind, still carrying the flags set just before.
    ++light->refCount;
    light->Release();
    ASSERT_EQ(manager.GetPooledCount(CLight::kPointKind), 1);

    CBaseObject* again = manager.RegisterInstant(CLight::kPointKind, 77);
    ASSERT_EQ(again, light); // taken from the pool
    EXPECT_EQ(again->flags & CLight::kSwitchedOffFlag, 0u);
    EXPECT_EQ(again->GetKey(), 77);
}

TEST(Light, DestroyClearsOnlyItsBit) {
    CLight light;
    light.flags = 0xFFFu;
    light.Destroy();
    EXPECT_EQ(light.flags, 0xFFFu & ~0x20u);
}

TEST(Light, SetPointLightPlacesTheLightAndKeepsDiffuseAlpha) {
    CLight light;
    // The colour passed to the setter has three channels, so this alpha must come through
    // unchanged. The position, in contrast, goes to three places: the record, the local position
    // and the world position.
    light.record.diffuse[3] = 0.6f;
    EXPECT_EQ(light.SetPointLight({0.1f, 0.2f, 0.3f}, {4.0f, -5.0f, 6.0f}), 1);
    EXPECT_EQ(light.record.type, SLightRecord::kPoint);
    ExpectColor(light.record.diffuse, {0.1f, 0.2f, 0.3f, 0.6f}, "diffuse");
    EXPECT_EQ(light.record.position, (std::array<float, 3>{4.0f, -5.0f, 6.0f}));
    EXPECT_EQ(light.localPosition.x, 4.0f);
    EXPECT_EQ(light.localPosition.y, -5.0f);
    EXPECT_EQ(light.worldPosition.z, 6.0f);
    EXPECT_NE(light.flags & CLight::kChangedFlag, 0u);
}

TEST(Light, SetDirectionalLightFacesTheObjectAlongTheDirection) {
    const struct {
        const char* name;
        CVector3 direction;
        CVector3 forward; // unit
    } rows[] = {
        {"already facing", {0.0f, -2.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
        {"quarter turn", {-1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
        {"oblique", {3.0f, 4.0f, 0.0f}, {0.6f, 0.8f, 0.0f}},
    };
    // The record keeps the direction as given, length included, while the orientation turns the
    // rest direction (0, -1, 0) onto its unit vector: (3, 4, 0) / 5 = (0.6, 0.8, 0). In the first
    // row the two are already parallel, so their cross product is zero and offers no axis to turn
    // about.
    for (const auto& row : rows) {
        CLight light(CLight::kDirectionalKind);
        EXPECT_EQ(light.SetDirectionalLight({1.0f, 0.9f, 0.8f}, row.direction), 1) << row.name;
        EXPECT_EQ(light.record.type, SLightRecord::kDirectional) << row.name;
        EXPECT_EQ(light.record.direction, (std::array<float, 3>{row.direction.x, row.direction.y, row.direction.z}));
        ExpectColor(light.record.diffuse, {1.0f, 0.9f, 0.8f, 0.0f}, row.name);
        const CVector3 forward = light.localOrientation.RotateVector({0.0f, -1.0f, 0.0f});
        EXPECT_NEAR(forward.x, row.forward.x, 1e-5f) << row.name;
        EXPECT_NEAR(forward.y, row.forward.y, 1e-5f) << row.name;
        EXPECT_NEAR(forward.z, row.forward.z, 1e-5f) << row.name;
        EXPECT_NE(light.flags & CLight::kChangedFlag, 0u) << row.name;
    }
}

TEST(Light, PrepareMaterialScalesByIntensityWithoutClamping) {
    CLight light;
    MakePointLight(light);
    SMaterialRecord material;
    material.diffuse = {0.5f, 0.6f, 0.7f, 0.9f};
    material.specular = {0.2f, 0.4f, 1.0f, 0.3f};
    // Each colour channel is material * light * intensity, so blue diffuse is 0.7 * 1 * 2 = 1.4
    // and stays above 1. The diffuse alpha is the material's 0.9, while the specular alpha is 1
    // and not the material's 0.3.
    light.PrepareMaterial(material, 2.0f);
    ExpectColor(light.litDiffuse, {0.5f, 0.3f, 1.4f, 0.9f}, "lit diffuse");
    ExpectColor(light.litSpecular, {0.2f, 0.2f, 2.0f, 1.0f}, "lit specular");
}

TEST(Light, ShadeDirectional) {
    CLight light(CLight::kDirectionalKind);
    light.SetDirectionalLight({0.5f, 0.25f, 1.0f}, {0.0f, 0.0f, -1.0f}); // straight down
    const SColor in{0.2f, 0.3f, 0.4f, 0.7f};
    const struct {
        const char* name;
        CVector3 normal;
        SColor in;
        SColor expected;
    } rows[] = {
        {"facing the light", {0.0f, 0.0f, 1.0f}, in, {0.6f, 0.5f, 1.0f, 0.0f}},
        {"oblique", {0.0f, 0.6f, 0.8f}, in, {0.52f, 0.46f, 1.0f, 0.0f}},
        {"edge-on", {1.0f, 0.0f, 0.0f}, in, in},
        {"facing away", {0.0f, 0.0f, -1.0f}, in, in},
        {"bright input clamped", {0.0f, 0.0f, 1.0f}, {2.0f, 1.5f, 3.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 0.0f}},
    };
    // The light adds colour * intensity * cosine: oblique red is 0.2 + 0.5 * 0.8 * 0.8 = 0.52, and
    // blue 0.4 + 0.64 is clamped to 1. A lit result gets alpha 0. When the cosine is 0 or less the
    // input comes back whole, its alpha included.
    for (const auto& row : rows) {
        // Starts at values that no row expects, so a branch that leaves the output unwritten is
        // noticed.
        SColor out{-9.0f, -9.0f, -9.0f, -9.0f};
        light.ShadeDirectional(out, 0.8f, row.in, row.normal);
        ExpectColor(out, row.expected, row.name);
    }
}

TEST(Light, ShadePoint) {
    CLight light;
    MakePointLight(light);
    const SColor in{0.2f, 0.3f, 0.4f, 0.7f};
    const CVector3 up{0.0f, 0.0f, 1.0f};
    const struct {
        const char* name;
        CVector3 toLight;
        float distance;
        SColor in;
        SColor expected;
    } rows[] = {
        // a = 1 - r^2 k: 0.75 at 5, 0 at the range, negative beyond it; intensity 0.8.
        {"beyond the range", up, 11.0f, in, in},
        {"not a number", up, std::nanf(""), in, in},
        {"at the range", up, 10.0f, in, {0.2f, 0.3f, 0.4f, 0.0f}},
        {"at the range, bright input clamped", up, 10.0f, {1.5f, 0.5f, 2.0f, 0.9f}, {1.0f, 0.5f, 1.0f, 0.0f}},
        {"within, facing", up, 5.0f, in, {0.5f, 0.45f, 1.0f, 0.0f}},
        {"within, edge-on", {1.0f, 0.0f, 0.0f}, 5.0f, in, {0.5f, 0.45f, 1.0f, 0.0f}},
        {"within, half turned away", {0.0f, 0.0f, -0.5f}, 5.0f, in, {0.35f, 0.375f, 0.7f, 0.0f}},
        {"within, facing exactly away", {0.0f, 0.0f, -1.0f}, 5.0f, in, {0.2f, 0.3f, 0.4f, 0.0f}},
    };
    // Surfaces facing the light or edge-on to it get the full amount; those turned away get 1 +
    // cosine of it. Half turned away, red is 0.2 + 0.5 * 0.8 * 0.75 * 0.5 = 0.35. Exactly at the
    // range nothing is added, but the colour is still clamped and its alpha zeroed. Past the range
    // the input passes through untouched, and the range test must send a NaN distance the same
    // way.
    for (const auto& row : rows) {
        SColor out{-9.0f, -9.0f, -9.0f, -9.0f};
        light.ShadePoint(out, 0.8f, row.in, up, row.toLight, row.distance);
        ExpectColor(out, row.expected, row.name);
    }
}

TEST(Light, GetIntensityAt) {
    // Luminance of (0.5, 0.25, 1): 0.15 + 0.15 + 0.1 = 0.4.
    CLight point;
    MakePointLight(point, {1.0f, 2.0f, 3.0f});
    CLight mismatched;
    MakePointLight(mismatched, {1.0f, 2.0f, 3.0f});
    mismatched.squaredRange = 64.0f; // inverse still 0.01: the squared range alone decides the cut-off
    CLight directional(CLight::kDirectionalKind);
    directional.SetDirectionalLight({0.5f, 0.25f, 1.0f}, {0.0f, 0.0f, -1.0f});
    CLight sun(CLight::kDirectionalKind);
    sun.SetDirectionalLight({1.0f, 1.0f, 1.0f}, {5.0f, 5.0f, -8.0f});

    const struct {
        const char* name;
        const CLight& light;
        CVector3 point;
        float expected;
    } rows[] = {
        {"at the light", point, {1.0f, 2.0f, 3.0f}, 0.4f},
        {"within", point, {7.0f, 2.0f, 3.0f}, 0.4f * 0.64f},
        {"at the squared range", point, {11.0f, 2.0f, 3.0f}, 0.0f},
        {"beyond", point, {1.0f, 2.0f, 20.0f}, 0.0f},
        {"at a squared range the inverse disagrees with", mismatched, {9.0f, 2.0f, 3.0f}, 0.0f},
        {"just inside that squared range", mismatched, {8.9f, 2.0f, 3.0f}, 0.4f * (1.0f - 7.9f * 7.9f * 0.01f)},
        {"directional ignores distance", directional, {1e6f, -1e6f, 5.0f}, 0.4f},
        {"the sun", sun, {}, 1.0f},
    };
    // Six units away the result is 0.4 * (1 - 36 * 0.01) = 0.256. With a squared range of 64 the
    // light ends at distance 8, although the inverse alone would still give 0.4 * 0.36 = 0.144
    // there. At 7.9 the square is 62.41, just inside.
    for (const auto& row : rows)
        EXPECT_FLOAT_EQ(row.light.GetIntensityAt(row.point), row.expected) << row.name;
}

TEST(LightManager, KeyListAddsAndRemovesByValue) {
    CLightManager manager;
    for (int32_t key : {5, 7, 5, 9})
        manager.AddLightKey(key);
    // Key 5 was added twice, and one removal takes out both while the others keep their order.
    manager.RemoveLightKey(5);
    manager.RemoveLightKey(42); // absent: nothing changes
    EXPECT_EQ(manager.GetLightKeys(), (std::vector<int32_t>{7, 9}));
}

TEST(LightManager, HeldObjectIsReleasedWithTheManager) {
    // Declared outside the inner scope so that it outlives the holder: the light goes back to the
    // manager that made it, not to the one that held it. Holding raises the count from 0 to 1, and
    // the holder's destructor takes it down again.
    CLightManager owner;
    ASSERT_EQ(owner.Create(), 1);
    CBaseObject* light = owner.RegisterInstant(CLight::kPointKind);
    ASSERT_NE(light, nullptr);
    {
        CLightManager holder;
        ASSERT_EQ(holder.Create(), 1);
        holder.SetHeldObject(light);
        EXPECT_EQ(light->refCount, 1);
        EXPECT_EQ(holder.GetHeldObject(), light);
    }
    // The last reference went: the light is back in its owner's pool.
    EXPECT_EQ(owner.GetPooledCount(CLight::kPointKind), 1);
    EXPECT_EQ(owner.GetCount(), 0);
}

TEST(LightManager, HoldingOneOfItsOwnLightsSurvivesTeardown) {
    // Destroy and a second Create delete every light; the held one must be let go first.
    CLightManager manager;
    ASSERT_EQ(manager.Create(), 1);
    // The manager holds a reference to a light it also owns. If it deleted its lights first,
    // letting go would reach an object that no longer exists.
    manager.SetHeldObject(manager.RegisterInstant(CLight::kDirectionalKind));
    manager.Destroy();
    EXPECT_EQ(manager.GetHeldObject(), nullptr);

    ASSERT_EQ(manager.Create(), 1);
    manager.SetHeldObject(manager.RegisterInstant(CLight::kDirectionalKind));
    // No Destroy comes before this second Create, so Create itself has to let the held light go.
    ASSERT_EQ(manager.Create(), 1);
    EXPECT_EQ(manager.GetHeldObject(), nullptr);
    manager.SetHeldObject(manager.RegisterInstant(CLight::kPointKind)); // released by the destructor
}

} // namespace
