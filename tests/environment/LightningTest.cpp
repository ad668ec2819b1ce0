/*
 * Follows lightning from its table of curve samples to the draw calls. The table is static in
 * CLightningManager and filled from an archive, so both fixtures clear it before and after a test
 * to keep tests apart. A bolt's points come from its two ends, that table and the random
 * generator, which the bolt fixture seeds. Drawing goes to a recording renderer, and tests count
 * the recorded draws and read their vertices. Bolts are reference counted, and the manager itself
 * holds new ones until they have been drawn.
 */
#include "environment/Lightning.h"

#include "core/IsaacRandom.h"
#include "environment/LightningManager.h"
#include "tests/environment/RecordingRenderer.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/LightningDataWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "tools/DemoSky.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::SRecordedDraw;

// The points of a strip as plain numbers, to compare whole strips.
std::vector<float> Coordinates(const SLightningBolt& bolt) {
    std::vector<float> out;
    for (const CVector3& p : bolt.points)
        out.insert(out.end(), {p.x, p.y, p.z});
    return out;
}

// Smooth rows, each its own wave.
std::vector<SLightningRow> WaveRows() {
    // Frequencies repeat every seven rows, but the row number is also the phase, so no two rows
    // are alike. The amplitude of 0.3 keeps the curves moderate.
    std::vector<SLightningRow> rows(32);
    for (int32_t r = 0; r < 32; ++r)
        for (int32_t i = 0; i < 400; ++i)
            rows[static_cast<size_t>(r)][static_cast<size_t>(i)] =
                0.3f * std::sin(0.1f * static_cast<float>(i) * static_cast<float>(r % 7 + 1) + static_cast<float>(r));
    return rows;
}

// Rows whose samples tell row and index apart.
std::vector<SLightningRow> CountingRows(int32_t count) {
    // Row 17, sample 5 holds 17.005. The index adds at most 0.399, so the whole part always names
    // the row.
    std::vector<SLightningRow> rows(static_cast<size_t>(count));
    for (int32_t r = 0; r < count; ++r)
        for (int32_t i = 0; i < 400; ++i)
            rows[static_cast<size_t>(r)][static_cast<size_t>(i)] =
                static_cast<float>(r) + 0.001f * static_cast<float>(i);
    return rows;
}

// Gives the table tests a resources folder of their own. ResourcesPath is a global that Create
// reads, so it is saved here and put back afterwards for the tests that follow.
class LightningTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedResources = ResourcesPath;
        // Paths are made by plain joining, as in ResourcesPath + "gfx.res", so the slash at the
        // end is needed.
        ResourcesPath = dir.Path().string() + "/";
        // A table left by an earlier test would make Create skip the loading that these tests are
        // about.
        CLightningManager::ResetBasisTable();
    }
    void TearDown() override {
        CLightningManager::ResetBasisTable();
        ResourcesPath = savedResources;
    }

    CTempDir dir;
    std::string savedResources;
};

TEST_F(LightningTableTest, FirstCreateLoadsAllRowsOnce) {
    const std::vector<SLightningRow> rows = CountingRows(32);
    dir.WriteFile("gfx.res", BuildGfxArchive(WriteLightningData(rows)));
    CLightningManager manager;
    EXPECT_EQ(manager.Create(), 1);
    const auto& table = CLightningManager::BasisTable();
    EXPECT_EQ(table[0][0], 0.0f);
    EXPECT_EQ(table[17][5], rows[17][5]);
    EXPECT_EQ(table[31][399], rows[31][399]);

    // A second manager does not read the archive again.
    std::filesystem::remove(dir / "gfx.res");
    CLightningManager second;
    // With the archive gone, another attempt to load it would end in a fatal error, whose text
    // would be caught here. Empty text means the table was reused.
    EXPECT_EQ(FatalTextOf([&] { second.Create(); }), "");
    EXPECT_EQ(CLightningManager::BasisTable()[31][399], rows[31][399]);
}

TEST_F(LightningTableTest, ShortEntryKeepsItsMissingRowsAtZero) {
    const std::vector<SLightningRow> rows = CountingRows(5);
    std::vector<std::byte> data = WriteLightningData(rows);
    // Eight bytes are two float samples, so the row ends at index 397 and indexes 398 and 399 stay
    // zero.
    data.resize(data.size() - 8); // the fifth row loses its last two samples
    dir.WriteFile("gfx.res", BuildGfxArchive(data));
    CLightningManager::LoadBasisTable(ResourcesPath + "gfx.res");
    const auto& table = CLightningManager::BasisTable();
    EXPECT_EQ(table[3][399], rows[3][399]);
    EXPECT_EQ(table[4][397], rows[4][397]);
    EXPECT_EQ(table[4][398], 0.0f);
    EXPECT_EQ(table[5][0], 0.0f);
    EXPECT_EQ(table[31][10], 0.0f);

    CLightningManager::Table read;
    // The result counts complete rows. The cut fifth row is left out of the count although the
    // samples it does have are kept.
    EXPECT_EQ(CLightningManager::ReadBasisTable(data, read), 4);
}

TEST_F(LightningTableTest, MissingEntryOrArchiveIsFatal) {
    // Two failures with different messages: here the archive opens but lacks the entry, so the
    // text names the entry; below the archive itself is absent and the text names that.
    CResourceArchiveWriter archive;
    archive.Add("other.dat", std::string_view("x"));
    dir.WriteFile("gfx.res", archive.Build());
    const std::string text = FatalTextOf([&] { CLightningManager::LoadBasisTable(ResourcesPath + "gfx.res"); });
    EXPECT_NE(text.find("Unable to open file gfx.res\\lightning.dat"), std::string::npos) << text;

    const std::string missing = FatalTextOf([&] { CLightningManager::LoadBasisTable(ResourcesPath + "none.res"); });
    EXPECT_NE(missing.find("none.res"), std::string::npos) << missing;
}

TEST_F(LightningTableTest, DemoTableFillsEveryRowWithSmoothCurves) {
    dir.WriteFile("gfx.res", BuildDemoGfxArchive());
    CLightningManager::LoadBasisTable(ResourcesPath + "gfx.res");
    const auto& table = CLightningManager::BasisTable();
    // A row that was not loaded would be all zeros and fail the first check. The limits on height
    // and on the step between neighbours catch samples read at a wrong offset or in a wrong
    // format, which would jump about.
    for (int32_t r = 0; r < CLightningManager::kRows; ++r) {
        float largest = 0.0f;
        float largestStep = 0.0f;
        for (int32_t i = 0; i < CLightningManager::kSamples; ++i) {
            largest = std::max(largest, std::fabs(table[r][i]));
            if (i > 0)
                largestStep = std::max(largestStep, std::fabs(table[r][i] - table[r][i - 1]));
        }
        EXPECT_GT(largest, 0.0f) << "row " << r;
        EXPECT_LE(largest, 1.0f) << "row " << r;
        EXPECT_LT(largestStep, 0.5f) << "row " << r;
    }
}

// ---- Bolts ----

class LightningTest : public ::testing::Test {
protected:
    void SetUp() override {
        CLightningManager::ResetBasisTable();
        dir.WriteFile("gfx.res", BuildGfxArchive(WriteLightningData(WaveRows())));
        CLightningManager::LoadBasisTable((dir.Path() / "gfx.res").string());
        // A fixed seed makes the random shapes the same on every run.
        GetIsaacRandom().InitWithSeed(1234u);
        // The world is a global object, so the tick and fraction an earlier test left behind must
        // be cleared.
        world.tickCounter = 0;
        world.SetInterpolationFraction(0.0f);
        manager.SetContainer(&world);
        // The qualified name calls the base version directly and passes by the lightning manager's
        // own Create. The table is already loaded above, and this fixture does not set
        // ResourcesPath.
        manager.CBaseManager::Create();
    }
    void TearDown() override {
        manager.Destroy();
        CLightningManager::ResetBasisTable();
    }

    // Takes a reference for the test, so the bolt can still be examined after the manager lets go
    // of it. The test has to give it back with Release.
    CLightning* NewBolt() {
        auto* bolt = dynamic_cast<CLightning*>(manager.RegisterInstant(CLightningManager::kBoltKind));
        ++bolt->refCount;
        return bolt;
    }
    std::vector<SRecordedDraw>& Draws() { return renderer.Draws(); }

    CTempDir dir;
    CRecordingRenderer renderer;
    CWorldClient& world = GetWorldClient();
    CLightningManager manager;
};

TEST_F(LightningTest, PointCountsFollowTheLength) {
    const struct {
        float length;
        int32_t points;
        float sideLength;
    } rows[] = {{5.0f, 48, 5.0f}, {12.0f, 60, 12.0f}, {100.0f, 72, 15.0f}, {10.0f, 48, 10.0f}, {15.0f, 72, 15.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        SLightningBolt bolt;
        bolt.SetEnds({1.0f, 2.0f, 3.0f}, {1.0f + row.length, 2.0f, 3.0f});
        EXPECT_EQ(bolt.PointCount(), row.points);
        EXPECT_NEAR(bolt.side1.Length(), row.sideLength, 1e-3f);
        EXPECT_NEAR(bolt.side2.Length(), row.sideLength, 1e-3f);
        // The tolerance is wider because the product of two vectors up to 15 long scales rounding
        // errors by up to 225.
        EXPECT_NEAR(CVector3::Dot(bolt.side1, bolt.side2), 0.0f, 1e-2f);
    }
}

TEST_F(LightningTest, BoltWithoutLengthHasNoSidesOrStep) {
    SLightningBolt bolt;
    // Both ends coincide, so there is no direction to normalise. Sides and step must come out as
    // zero vectors, not as a division by zero, and the built points all stay on the one spot.
    bolt.SetEnds({4.0f, 4.0f, 4.0f}, {4.0f, 4.0f, 4.0f});
    EXPECT_EQ(bolt.PointCount(), 48);
    EXPECT_EQ(bolt.side1.Length(), 0.0f);
    EXPECT_EQ(bolt.side2.Length(), 0.0f);
    EXPECT_EQ(bolt.step.Length(), 0.0f);
    bolt.Build(0.0f, 1.5f, GetIsaacRandom());
    for (const CVector3& p : bolt.points)
        EXPECT_EQ(CVector3::Distance(p, {4.0f, 4.0f, 4.0f}), 0.0f);
}

// With the table all zeros the strip is straight and stops one step short of its end.
TEST_F(LightningTest, StraightStripStopsOneStepShort) {
    CLightningManager::ResetBasisTable();
    SLightningBolt bolt;
    bolt.SetEnds({0.0f, 0.0f, 0.0f}, {12.0f, 0.0f, 0.0f});
    bolt.Build(0.0f, 1.5f, GetIsaacRandom());
    ASSERT_EQ(bolt.PointCount(), 60);
    // Point i lies i steps from the start and a step is 12 / 60 = 0.2, so point 30 is at 6.0 and
    // the last, point 59, at 11.8.
    EXPECT_NEAR(bolt.points.back().x, 12.0f * 59.0f / 60.0f, 1e-4f);
    EXPECT_NEAR(bolt.points[30].x, 6.0f, 1e-4f);
    EXPECT_EQ(bolt.points[30].y, 0.0f);
}

TEST_F(LightningTest, LongTimeJumpCatchesUpAtMostNinetyNineSteps) {
    SLightningBolt bolt;
    bolt.SetEnds({0.0f, 0.0f, 0.0f}, {12.0f, 0.0f, 0.0f});
    bolt.lastTime = 0.0f;
    // The bolt advances in whole units of time. A jump of 1000 is worked off 99 at a time, so one
    // call has bounded work and the next call goes on from 99 to 198.
    bolt.Build(1000.0f, 1.5f, GetIsaacRandom());
    EXPECT_EQ(bolt.lastTime, 99.0f);
    bolt.Build(1000.0f, 1.5f, GetIsaacRandom());
    EXPECT_EQ(bolt.lastTime, 198.0f);
}

TEST_F(LightningTest, ShapeWeightsHaveTheAmplitudeAsTheirLength) {
    SBoltShape shape = SBoltShape::Make(1.5f, GetIsaacRandom());
    // The two weights share the amplitude like the sides of a right triangle, so the random split
    // between them does not change the bolt's overall swing.
    EXPECT_NEAR(std::hypot(shape.weight[0], shape.weight[1]), 1.5f, 1e-5f);
    for (int32_t e = 0; e < 2; ++e) {
        EXPECT_GE(shape.curve[e], 0);
        EXPECT_LT(shape.curve[e], 16);
    }
}

TEST_F(LightningTest, NegativeStrengthDrawsAThreeWideStillStripWithoutGlow) {
    CLightning* bolt = NewBolt();
    bolt->Start({-2.0f, 0.0f, 20.0f}, {2.0f, 1.0f, 20.0f}, -2.0f, false);
    EXPECT_EQ(bolt->main.width, 3.0f);
    EXPECT_EQ(bolt->swing, 0.3f);
    // Kept as plain numbers to show later that drawing left the strip alone and that new ends did
    // not.
    const std::vector<float> shaped = Coordinates(bolt->main);
    world.tickCounter = 400; // a hundred bolt-time units later
    EXPECT_EQ(bolt->Draw(renderer.visualizator), 1);
    EXPECT_EQ(Coordinates(bolt->main), shaped) << "drawing never changes a negative bolt";
    ASSERT_EQ(Draws().size(), 7u) << "seven strips and no glow";
    for (const SRecordedDraw& draw : Draws()) {
        for (uint32_t i = 0; i < draw.vertexCount; ++i) {
            const auto v = draw.Vertex<STexturedScreenVertex>(i);
            // With u fixed at 0.875 and v just 0 or 0.25, all strips show the same quarter band,
            // however many ticks have passed.
            EXPECT_EQ(v.u, 0.875f) << "the texture does not scroll";
            EXPECT_TRUE(v.v == 0.0f || v.v == 0.25f);
        }
    }
    // Re-aiming reshapes it.
    bolt->SetEnds({-2.0f, 0.0f, 20.0f}, {2.0f, 2.0f, 20.0f});
    EXPECT_NE(Coordinates(bolt->main), shaped);
    bolt->Release();
}

TEST_F(LightningTest, PositiveStrengthDrawsStripsAndAGlowOfEightSprites) {
    CLightning* bolt = NewBolt();
    // With the last argument true the bolt uses the demon textures, as the names below show.
    bolt->Start({-5.0f, 0.0f, 40.0f}, {5.0f, 0.0f, 40.0f}, 1.0f, true);
    EXPECT_EQ(bolt->swing, 0.05f);
    EXPECT_EQ(bolt->boltTexture->name, "DemonLightning");
    EXPECT_EQ(bolt->glowTexture->name, "DemonLight");
    // The box holds every point with a margin of 1.
    for (const CVector3& p : bolt->main.points) {
        // The box corners are relative to its centre, so the centre is added before comparing.
        // Each point must stay 1 inside the edge, give or take rounding.
        EXPECT_LE(p.x, bolt->bounds.centre.x + bolt->bounds.boxMax.x - 1.0f + 1e-3f);
        EXPECT_GE(p.x, bolt->bounds.centre.x + bolt->bounds.boxMin.x + 1.0f - 1e-3f);
    }
    world.tickCounter = 3;
    ASSERT_EQ(bolt->Draw(renderer.visualizator), 1);
    ASSERT_EQ(Draws().size(), 8u);
    // The glow is drawn after the strips, so it is the last record. Its sprites are quads, which
    // is why the vertex count divides by four.
    const SRecordedDraw& glow = Draws().back();
    EXPECT_EQ(glow.vertexCount % 4, 0u);
    for (uint32_t i = 0; i < glow.vertexCount; ++i)
        EXPECT_EQ(glow.Vertex<STexturedScreenVertex>(i).diffuse, 0xA0FFFFFFu);
    // Strips scroll their texture by one of four bands.
    const auto strip = Draws()[0].Vertex<STexturedScreenVertex>(0);
    // Multiples of 0.25 are exact in a float, so the remainder can be compared with zero without a
    // tolerance.
    EXPECT_EQ(std::fmod(strip.v, 0.25f), 0.0f);
    bolt->Release();
}

TEST_F(LightningTest, StrengthZeroBranchesAreShiftedCopiesWithGlowAtBothEnds) {
    CLightning* bolt = NewBolt();
    const CVector3 from{-10.0f, 0.0f, 30.0f};
    const CVector3 to{10.0f, 0.0f, 30.0f};
    bolt->Start(from, to, 0.0f, false);
    EXPECT_EQ(bolt->main.width, 4.0f);
    for (const SLightningBolt& branch : bolt->branches) {
        // The ends are 20 apart and a branch may move by 0.05 of that along each axis, so at most
        // 1 either way.
        const CVector3 shift = CVector3::Subtract(branch.start, from);
        for (float d : {shift.x, shift.y, shift.z})
            EXPECT_LE(std::fabs(d), 0.05f * 20.0f + 1e-4f);
        // An equal step vector means the same direction, length and number of points, so a branch
        // differs from the main strip by its shift and its own width and shape.
        EXPECT_NEAR(CVector3::Distance(branch.step, bolt->main.step), 0.0f, 1e-5f) << "parallel, same steps";
        EXPECT_GE(branch.width, 2.45f);
        EXPECT_LE(branch.width, 5.25f);
    }
    ASSERT_EQ(bolt->Draw(renderer.visualizator), 1);
    EXPECT_EQ(Draws().size(), 9u) << "seven strips and two glows";
    bolt->Release();
}

// The first glow cell is (tick + 15 x) mod 15 taken positive: at x = -0.4 it
// is cell 9, whose corner is (0.25, 0.25).
TEST_F(LightningTest, GlowCellIsAPositiveModulo) {
    CLightning* bolt = NewBolt();
    // At tick 0 the sum is 15 x -0.4 = -6. The C++ remainder keeps the sign and gives -6, which is
    // no valid cell; adding 15 makes it 9. Both ends have the same x, so the cell does not depend
    // on where along the bolt a sprite sits.
    bolt->Start({-0.4f, -5.0f, 30.0f}, {-0.4f, 0.0f, 30.0f}, 1.0f, false);
    ASSERT_EQ(bolt->Draw(renderer.visualizator), 1);
    const SRecordedDraw& glow = Draws().back();
    ASSERT_GE(glow.vertexCount, 4u);
    std::set<float> us;
    std::set<float> vs;
    // The first sprite is the farthest and is drawn first.
    for (uint32_t i = 0; i < 4; ++i) {
        // Sets reduce the four corners to the two edges per axis, so the order of the vertices
        // does not matter.
        us.insert(glow.Vertex<STexturedScreenVertex>(i).u);
        vs.insert(glow.Vertex<STexturedScreenVertex>(i).v);
    }
    EXPECT_EQ(us, (std::set<float>{0.25f, 0.5f}));
    EXPECT_EQ(vs, (std::set<float>{0.25f, 0.5f}));
    bolt->Release();
}

TEST_F(LightningTest, FreshBoltsLiveUntilTheNextDraw) {
    CLightning* bolt = NewBolt();
    bolt->Start({-1.0f, 0.0f, 20.0f}, {1.0f, 0.0f, 20.0f}, 1.0f, false);
    EXPECT_EQ(manager.GetFreshCount(), 1);
    // Gives up the test's reference. The one held by the fresh list keeps the bolt alive, so an
    // effect started and released in the same tick is still seen once.
    bolt->Release();
    EXPECT_EQ(manager.GetCount(), 1) << "held by the fresh list";
    // Drawing empties the fresh list, which drops the last reference and removes the bolt from the
    // manager.
    EXPECT_EQ(manager.DrawAll(renderer.visualizator), 1);
    EXPECT_FALSE(Draws().empty());
    EXPECT_EQ(manager.GetFreshCount(), 0);
    EXPECT_EQ(manager.GetCount(), 0);
}

TEST_F(LightningTest, OutsideTheViewNothingIsUpdatedOrDrawn) {
    CLightning* bolt = NewBolt();
    // Negative z is behind the viewer here; the bolts in the other tests stand at positive z and
    // are drawn.
    bolt->Start({-1.0f, 0.0f, -30.0f}, {1.0f, 0.0f, -30.0f}, 1.0f, false);
    const std::vector<float> shaped = Coordinates(bolt->main);
    // Forty ticks are ten units of bolt time, enough to reshape a bolt of positive strength if the
    // update were not skipped.
    world.tickCounter = 40;
    // Being out of view is not a failure: Draw still answers 1.
    EXPECT_EQ(bolt->Draw(renderer.visualizator), 1);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(Coordinates(bolt->main), shaped);
    bolt->Release();
}

} // namespace
