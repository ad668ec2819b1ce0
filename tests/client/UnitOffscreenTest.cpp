// A unit of the client world on the real display back end (offscreen): a
// demo wolf made as an arriving unit is, walking, seen from straight above,
// and a healing glow it carries, read back pixel by pixel against the same
// frame without them; likewise a fire arrow flying over the ground.

#include "client/WorldClient.h"

#include "client/Object3DClientSpecific.h"
#include "client/UnitClientSpecific.h"
#include "core/IsaacRandom.h"
#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "items/EffectArrow.h"
#include "items/EffectManager.h"
#include "models/AnimationDatabase.h"
#include "models/AnimationSystem2.h"
#include "models/FigureLibrary.h"
#include "render/MmpFormat.h"
#include "render/Visualizator3D.h"
#include "rules/UnitDatabase.h"
#include "tests/client/TopDownZoneFixture.h"
#include "tests/support/MmpWriter.h"
#include "tools/DemoDatabaseArchive.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoModels.h"
#include "tools/DemoSky.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSize = 128;
constexpr ETypeID kCreatureKind = 51;
constexpr int32_t kUnitKey = 40;
constexpr const char* kCoat = "testcoat";
// The unit's coat: pure red, so lit it tints the body red against the ground.
constexpr uint32_t kCoatColour = 0xFFFF0000u;
constexpr ETypeID kHealingKind = 8198;
// Where the wolf stands (dry ground of the zone's western half) and how high
// above it the eye hangs: the wolf spans a few dozen pixels.
constexpr float kStandX = 16.0f;
constexpr float kStandY = 44.0f;
constexpr float kEyeHeight = 6.0f;
// Half the side of the square of pixels around the unit's centre whose
// brightness the glow must raise.
constexpr int32_t kRegionHalf = 8;

std::vector<std::byte> Image8888(uint32_t side, const std::vector<uint32_t>& pixels) {
    SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, side, side, 1);
    mmp_pixels::Append(file.pixels, mmp_pixels::Pixels32(pixels));
    return file.Build();
}

// A 4 x 4 atlas of soft white round spots, one a cell.
std::vector<std::byte> SpotAtlas() {
    constexpr uint32_t kSide = 64;
    constexpr float kCell = kSide / 4.0f;
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const float u = std::fmod(static_cast<float>(x) + 0.5f, kCell) / kCell - 0.5f;
            const float v = std::fmod(static_cast<float>(y) + 0.5f, kCell) / kCell - 0.5f;
            const float fade = 1.0f - std::min(1.0f, std::sqrt(u * u + v * v) / 0.5f);
            pixels.push_back((static_cast<uint32_t>(255.0f * fade) << 24) | 0xFFFFFFu);
        }
    return Image8888(kSide, pixels);
}

uint32_t Red(uint32_t colour) {
    return (colour >> 16) & 0xFFu;
}
uint32_t Green(uint32_t colour) {
    return (colour >> 8) & 0xFFu;
}
uint32_t Blue(uint32_t colour) {
    return colour & 0xFFu;
}

class UnitOffscreenTest : public TopDownZoneFixture {
protected:
    void SetUp() override {
        GetIsaacRandom().InitWithSeed(20261216u);
        GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
        OpenWorld();
        if (!OpenRenderer(EBackend::Display, kSize, kSize))
            GTEST_SKIP() << "no display driver or window: " << window.GetLastError();
        // The models' figures and animation databases, as the game's archives
        // serve them (the figure library keeps its own list of archives).
        const auto databases = zoneDir.WriteFile("res/database.res", BuildDemoDatabaseArchive());
        world.GetMapObjectManager()->AttachResource(databases.string());
        AttachDemoModels(world, zoneDir.Path() / "res");
        ASSERT_NE(world.GetFigureLibrary(), nullptr);
        world.GetClientFigureLibrary()->AttachArchive((zoneDir.Path() / "res" / "figures.res").string());
        // Textures the world has cached under its work path (written after
        // the texture manager cleared that folder on creation).
        zoneDir.WriteFile(std::string("textures/") + kCoat + ".mmp",
                          Image8888(64, std::vector<uint32_t>(64 * 64, kCoatColour)));
        zoneDir.WriteFile("textures/Healing.mmp", SpotAtlas());
    }
    void BeforeWorldCloses() override {
        if (unit)
            unit->Release();
        unit = nullptr;
    }
    void TearDown() override {
        TopDownZoneFixture::TearDown();
        GetUnitDatabase().Clear();
    }

    // A wolf made as the object-enters record makes a unit: registered by
    // kind, its prototype applied, its model's parts loaded; standing on the
    // ground, not yet added to the world.
    CUnit* MakeWolf() {
        CMapObjectManager& manager = *world.GetMapObjectManager();
        auto* made = dynamic_cast<CUnit*>(manager.RegisterInstant(kCreatureKind, kUnitKey));
        if (!made)
            return nullptr;
        ++made->refCount;
        unit = made;
        manager.ApplyPrototypeToObject(made, "grey_wolf");
        std::vector<std::string> parts = DemoModelParts(BuildDemoModel(kDemoWolfModel));
        made->SetModel(kDemoWolfModel, parts, 1);
        made->localPosition = {kStandX, kStandY, world.GetTerrainHeight(kStandX, kStandY)};
        // In the player's sight, as the server marks a unit it shows.
        made->flags |= CUnitClientSpecific::kFlagInSight;
        // The look its record names.
        if (auto* look = dynamic_cast<CObject3DClientSpecific*>(made->GetSpecific3D()))
            look->SetTextureNames(kCoat, nullptr);
        return made;
    }

    // The index of the model's first walk record.
    static int32_t WalkIndex(CUnit& walker) {
        const CAnimationDatabase* database = walker.GetAnimationDatabase();
        if (!database)
            return -1;
        for (size_t i = 0; i < database->entries.size(); ++i)
            if ((database->entries[i].code & CUnitClientSpecific::kKindMask) == CUnitClientSpecific::kKindWalk)
                return static_cast<int32_t>(i);
        return -1;
    }

    // The unit's centre: the middle of its bounds, placed as the unit stands.
    CVector3 Centre() const {
        return CVector3::Add(unit->localPosition, unit->localOrientation.RotateVector(unit->bounds.centre));
    }

    // Mean brightness (0..255) of the square of pixels around a screen point.
    static double Brightness(const SPicture& picture, const CVector3& at) {
        double sum = 0.0;
        int32_t count = 0;
        for (int32_t dy = -kRegionHalf; dy <= kRegionHalf; ++dy)
            for (int32_t dx = -kRegionHalf; dx <= kRegionHalf; ++dx) {
                const uint32_t colour = picture.At(at.x + static_cast<float>(dx), at.y + static_cast<float>(dy));
                sum += (Red(colour) + Green(colour) + Blue(colour)) / 3.0;
                ++count;
            }
        return sum / count;
    }

    CUnit* unit = nullptr;
};

TEST_F(UnitOffscreenTest, AWalkingUnitCoversItsCentreAndItsGlowBrightensIt) {
    ASSERT_TRUE(GetVisualizator().HasDevice());
    LoadZone();
    LightAtNoon();
    LookDownAt({kStandX, kStandY, world.GetTerrainHeight(kStandX, kStandY)}, kEyeHeight);

    CUnit* wolf = MakeWolf();
    ASSERT_NE(wolf, nullptr);
    ASSERT_GT(wolf->figures.GetSize(), 0);
    SPicture ground;
    ASSERT_TRUE(DrawFrame(ground));

    // The server's walk began half a stride before the tick that reported it:
    // the companion plays it from there.
    world.AddObject(wolf);
    auto* half = dynamic_cast<CUnitClientSpecific*>(wolf->GetUnitSpecific());
    ASSERT_NE(half, nullptr);
    const int32_t walk = WalkIndex(*wolf);
    ASSERT_GE(walk, 0);
    const SAnimationEntry* walkEntry = wolf->GetAnimationEntry(static_cast<uint32_t>(walk));
    ASSERT_NE(walkEntry, nullptr);
    const int32_t halfStride = static_cast<int32_t>(walkEntry->frameCount / 2);
    ASSERT_GT(halfStride, 1);
    const int32_t now = static_cast<int32_t>(world.tickCounter);
    wolf->action = static_cast<uint8_t>(walk);
    wolf->actionVariant = 0xFF;
    wolf->actionTime = now - halfStride;
    half->OnActionTick(static_cast<float>(now - 1));
    CAnimationSystem2* animation = wolf->GetAnimationSystem();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->GetCurrent(), walkEntry);
    EXPECT_FLOAT_EQ(animation->GetTime(), static_cast<float>(halfStride));

    SPicture walking;
    ASSERT_TRUE(DrawFrame(walking));
    EXPECT_EQ(animation->GetCurrent(), walkEntry) << "still walking when drawn";
    EXPECT_FLOAT_EQ(animation->GetTime(), static_cast<float>(halfStride)) << "mid-stride when drawn";
    const CVector3 centre = ScreenOf(Centre());
    ASSERT_TRUE(centre.x >= 0.0f && centre.x < kSize && centre.y >= 0.0f && centre.y < kSize);
    const uint32_t seen = walking.At(centre);
    EXPECT_NE(seen, ground.At(centre)) << std::hex << seen;
    // Coarsely the coat's colour: redder than the ground it covers.
    const auto redness = [](uint32_t colour) {
        return static_cast<int32_t>(Red(colour)) - static_cast<int32_t>(Blue(colour));
    };
    EXPECT_GT(redness(seen), redness(ground.At(centre)) + 15) << std::hex << seen << " over " << ground.At(centre);

    // The healing glow, carried by the unit and held by its companion, a dozen
    // ticks on: its spiral starts at the carrier's base, a sphere's radius
    // below its centre (under the ground for a body as long and low as the
    // wolf's), and shows once it has climbed out.
    CParticle* glow = world.GetParticles()->CreateParticle(kHealingKind);
    ASSERT_NE(glow, nullptr);
    ASSERT_NE(glow->additive, 0);
    glow->SetCarrier(wolf);
    half->SetParticleEffects(glow, nullptr);
    for (int32_t tick = 0; tick < 12; ++tick)
        world.GetParticles()->Update(false);
    ASSERT_GT(glow->GetSpriteCount(), 0);

    SPicture glowing;
    ASSERT_TRUE(DrawFrame(glowing));
    const double without = Brightness(walking, centre);
    const double with = Brightness(glowing, centre);
    EXPECT_GT(with, without + 10.0) << "without " << without << ", with " << with;
}

} // namespace

namespace {

// A blow's blood spray reads its drops from the demo's weather atlas, which
// it shares with the rain: what it adds to the frame must be red, not the
// rain's pale streaks.
TEST_F(UnitOffscreenTest, ABloodSprayOnTheDemoAtlasDrawsRedDrops) {
    ASSERT_TRUE(GetVisualizator().HasDevice());
    for (const SDemoPicture& picture : BuildDemoSkyPictures())
        if (picture.name == "RainSnow.mmp")
            zoneDir.WriteFile("textures/RainSnow.mmp", Image8888(picture.width, picture.pixels));
    LoadZone();
    LightAtNoon();
    LookDownAt({kStandX, kStandY, world.GetTerrainHeight(kStandX, kStandY)}, kEyeHeight);
    CUnit* wolf = MakeWolf();
    ASSERT_NE(wolf, nullptr);
    world.AddObject(wolf);
    SPicture before;
    ASSERT_TRUE(DrawFrame(before));

    CParticle* spray = world.GetParticles()->CreateParticle(8207);
    ASSERT_NE(spray, nullptr);
    spray->SetCarrier(wolf);
    for (int32_t tick = 0; tick < 3; ++tick)
        world.GetParticles()->Update(false);
    ASSERT_GT(spray->GetSpriteCount(), 0);
    SPicture after;
    ASSERT_TRUE(DrawFrame(after));
    int64_t changed = 0;
    int64_t red = 0;
    int64_t green = 0;
    int64_t blue = 0;
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            const uint32_t colour = after.At(static_cast<float>(x), static_cast<float>(y));
            if (colour == before.At(static_cast<float>(x), static_cast<float>(y)))
                continue;
            ++changed;
            red += Red(colour);
            green += Green(colour);
            blue += Blue(colour);
        }
    ASSERT_GT(changed, 0) << "the spray drew nothing";
    EXPECT_GT(red, green + 30 * changed) << "mean " << red / changed << " " << green / changed << " " << blue / changed;
    EXPECT_GT(red, blue + 30 * changed) << "mean " << red / changed << " " << green / changed << " " << blue / changed;
    spray->Release();
}

} // namespace

namespace {

// A fire arrow's copy flying over the ground at night: its moving light and
// its smoke trail, made through the client world's own presenter, brighten
// the ground along its path against the same frame without it; ground far
// from the path stays as it was.
TEST_F(UnitOffscreenTest, AFireArrowInFlightBrightensThePixelsAlongItsPath) {
    ASSERT_TRUE(GetVisualizator().HasDevice());
    zoneDir.WriteFile("textures/FireArrowSmoke.mmp", SpotAtlas());
    LoadZone();
    LightEvenly("LightsNight.ini", {30, 30, 40}, {40, 40, 50}, {10, 10, 30}, 0.0f);
    const float ground = world.GetTerrainHeight(kStandX, kStandY);
    LookDownAt({kStandX, kStandY, ground}, 3.0f * kEyeHeight);
    SPicture dark;
    ASSERT_TRUE(DrawFrame(dark));

    auto* arrow = dynamic_cast<CEffectArrow*>(world.GetEffectManager()->RegisterInstant('N', -1));
    ASSERT_NE(arrow, nullptr);
    const CVector3 start{kStandX - 3.0f, kStandY, ground + 1.0f};
    arrow->SetPosition(start);
    arrow->lightColour = {1.0f, 0.5f, 0.0f};
    arrow->lightRadius = 6.0f;
    arrow->particleKind = 8209;
    arrow->particleScale = 1.5f;
    // What it flies at: a thing far east along the ground.
    auto* mark = dynamic_cast<CMapObject*>(
        world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kStuffKind, world.TakeClientKey()));
    ASSERT_NE(mark, nullptr);
    mark->localPosition = mark->worldPosition = {kStandX + 40.0f, kStandY, ground + 1.0f};
    world.AddObject(mark);
    arrow->SetTarget(mark->GetKey());
    arrow->Start(0);
    for (int32_t tick = 0; tick < 6; ++tick) {
        arrow->Segment();
        world.GetParticles()->Update(false);
    }
    const CVector3 now = arrow->GetPosition();
    ASSERT_GT(now.x, start.x + 3.0f) << "it flew";

    SPicture lit;
    ASSERT_TRUE(DrawFrame(lit));
    for (const CVector3& along : {start, CVector3{(start.x + now.x) / 2.0f, (start.y + now.y) / 2.0f, start.z}, now}) {
        const CVector3 screen = ScreenOf({along.x, along.y, ground});
        ASSERT_TRUE(screen.x >= 0.0f && screen.x < kSize && screen.y >= 0.0f && screen.y < kSize);
        EXPECT_GT(Brightness(lit, screen), Brightness(dark, screen) + 10.0)
            << "at x " << along.x << ": " << Brightness(dark, screen) << " to " << Brightness(lit, screen);
    }
    const CVector3 far = ScreenOf({now.x, now.y + 12.0f, ground});
    EXPECT_NEAR(Brightness(lit, far), Brightness(dark, far), 3.0) << "far from the path";

    arrow->Reset();
    arrow->Release();
    world.RemoveObject(mark->GetKey());
}

} // namespace
