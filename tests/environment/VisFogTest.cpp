/*
 * Checks the client's vision fog: how cells are made from a vision area, fade in and out tick by
 * tick, leave the fog, and reach the renderer as sprites. Tests build areas in their saved form,
 * hand them to a fog with SetVisibleArea, step time with Tick, then read the cells back or look at
 * the sprite calls the spying renderer kept. The fogs sit in a list owned by the world's fog
 * manager, so a test takes its own reference beside the list's and releases it at the end. Jitter
 * and frames come from the shared random generator, which SetUp seeds again for each test.
 */
#include "environment/VisFogManager.h"

#include "ai/VisionArea.h"
#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "core/IsaacRandom.h"
#include "environment/Terrain.h"
#include "net/MemoryStream.h"
#include "platform/Clock.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/GeometryProcessor.h"
#include "render/TLPipeline.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"
#include "tests/environment/RecordingRenderer.h"
#include "tests/environment/TerrainTestZone.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

namespace {

// A vision area in the AI's saved form: origin column and row, width and
// height, then the bytes row by row.
CVisionArea Area(int32_t column, int32_t row, int32_t width, int32_t height, const std::vector<uint8_t>& bytes) {
    // The area has to come through Read, so the stream is written first and wound back to 0;
    // without the seek the read would start behind the last byte. The check is EXPECT_TRUE because
    // ASSERT_TRUE cannot be used in a function that returns a value.
    CMemoryStream stream;
    for (const int32_t value : {column, row, width, height})
        stream.WriteInt32(value);
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    CVisionArea area;
    EXPECT_TRUE(area.Read(stream));
    return area;
}

// Every cell of the rectangle visible.
CVisionArea Filled(int32_t column, int32_t row, int32_t width, int32_t height) {
    // The width is widened to size_t before the multiplication, so the product is not formed in
    // 32-bit int. Each byte is 1, which marks its cell visible.
    return Area(column, row, width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 1));
}

// What an ended effect hands over: one cell, not visible.
CVisionArea Emptied() {
    CVisionArea area;
    area.Reset();
    return area;
}

// Finds a cell by column and row, or answers null when the fog has none there. CellKey takes the
// row first, the other way round from this helper. The pointer leads into the fog's own container,
// so it may be used only while that cell is still in the fog.
const SFogCell* CellAt(const CVisibilityFog& fog, int32_t column, int32_t row) {
    const auto found = fog.GetCells().find(CVisibilityFog::CellKey(row, column));
    return found == fog.GetCells().end() ? nullptr : &found->second;
}

// One sprite call as the renderer got it.
struct SSpriteCall {
    bool additive = false;
    // Both lists are copies of the caller's arrays, so they can still be checked after the draw
    // call has returned.
    std::vector<SSpriteCentre> centres;
    std::vector<SSpriteLook> looks;
};

// The renderer, noting every sprite call before drawing it.
class CSpyRenderer : public CVisualizator3D {
public:
    // The call is noted before the real renderer sees it, so a test can tell a fog that was culled
    // whole (no call at all) from one that was handed over, whatever the base class then does with
    // the sprites.
    int32_t DrawSprites(bool additive, int32_t count, const SSpriteCentre* centres, const SSpriteLook* looks) override {
        calls.push_back({additive, {centres, centres + count}, {looks, looks + count}});
        return CVisualizator3D::DrawSprites(additive, count, centres, looks);
    }
    std::vector<SSpriteCall> calls;
};

// The client world (its fog manager belongs to it and takes heights from it)
// and a spying renderer on a recording device inside a begun scene. The eye
// looks along +z from 20 units below the ground, so a ground cell near the
// origin lies 20.5 units ahead of it, in view; cells a thousand units away
// are not.
class VisFogTest : public ::testing::Test {
protected:
    static constexpr float kEyeDepth = 20.0f;

    void SetUp() override {
        // A fixed seed makes the jitter and the first frame of each cell the same in each run,
        // whatever earlier tests drew from the shared generator.
        GetIsaacRandom().InitWithSeed(20261216u);
        renderer.ApplyCamera({0, 0, 800, 600}, 0.0f);
        // No rotation and a shift of 20 along z: a cell at height 0.5 ends up at 20.5 in front of
        // the eye.
        renderer.pipeline->PushMatrix(CTLPipeline::kStackClip,
                                      CMatrix4::Placement(CQuaternion{}, {0.0f, 0.0f, kEyeDepth}));
        // Whatever setting up the camera may have drawn must not count, since one test expects the
        // device to have no draws at all.
        device->draws.clear();
        fogs = world.GetVisFog();
    }

    // A fog held by the test as an effect holds it.
    CVisibilityFog* HeldFog() {
        // AddFog leaves one reference with the list and the increment adds the test's own, making
        // two. That keeps the fog in the list through ticks even when it has no cells; each user
        // has to pair this with Release.
        CVisibilityFog* fog = fogs->AddFog();
        ++fog->refCount;
        return fog;
    }
    void Tick(int32_t ticks = 1) {
        for (int32_t i = 0; i < ticks; ++i)
            fogs->Segment();
    }

    // The rig has to stay declared before renderer and device: members are initialised in the
    // order of their declaration, and both are taken from it.
    CRecordingRendererOf<CSpyRenderer> rig;
    CWorldClient& world = GetWorldClient();
    CSpyRenderer& renderer = rig.visualizator;
    platform::CRecordingGraphicsDevice* device = rig.device;
    CVisFogManager* fogs = nullptr;
};

// ---- Fading ----

TEST_F(VisFogTest, ARevealedCellRisesByHalvesOfWhatIsLeft) {
    // Each tick adds half of the distance to 1: 0, 0.5, 0.75, 0.875, 0.9375. These are exact in
    // binary, so the test compares with EXPECT_EQ. The pointer taken before the ticks stays usable
    // because a visible cell is not removed.
    CVisibilityFog* fog = HeldFog();
    fog->SetVisibleArea(Filled(3, 4, 1, 1));
    const SFogCell* cell = CellAt(*fog, 3, 4);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->alpha, 0.0f);
    EXPECT_EQ(cell->visible, 1);
    for (const float wanted : {0.5f, 0.75f, 0.875f, 0.9375f}) {
        Tick();
        EXPECT_EQ(cell->alpha, wanted);
    }
    fog->Release();
}

// Forty halvings bring the opacity to 1 within float precision. Hidden, it halves each tick: after
// six ticks it is 1/64 = 0.015625, still above the limit of 0.01, and the seventh gives 0.0078,
// which removes the cell.
TEST_F(VisFogTest, AHiddenCellAtFullOpacityIsGoneAfterExactlySevenTicks) {
    CVisibilityFog* fog = HeldFog();
    fog->SetVisibleArea(Filled(0, 0, 1, 1));
    Tick(40);
    ASSERT_NEAR(CellAt(*fog, 0, 0)->alpha, 1.0f, 1e-6f);

    fog->SetVisibleArea(Emptied());
    EXPECT_EQ(CellAt(*fog, 0, 0)->visible, 0);
    Tick(6);
    ASSERT_NE(CellAt(*fog, 0, 0), nullptr) << "1/64 is still above the limit";
    EXPECT_NEAR(CellAt(*fog, 0, 0)->alpha, 1.0f / 64.0f, 1e-6f);
    Tick();
    EXPECT_EQ(CellAt(*fog, 0, 0), nullptr);
    fog->Release();
}

// Cell (6, 5) is revealed and hidden with no tick between, so its opacity is still 0 when it
// starts to fade; half of 0 is below the limit and the first tick drops it. Its neighbour (5, 5)
// is in both areas and rises to 0.5 as usual.
TEST_F(VisFogTest, ACellRevealedAndHiddenBeforeTheNextTickIsDroppedAtThatTick) {
    CVisibilityFog* fog = HeldFog();
    fog->SetVisibleArea(Filled(5, 5, 2, 1));
    fog->SetVisibleArea(Filled(5, 5, 1, 1));
    Tick();
    EXPECT_EQ(CellAt(*fog, 6, 5), nullptr);
    ASSERT_NE(CellAt(*fog, 5, 5), nullptr);
    EXPECT_EQ(CellAt(*fog, 5, 5)->alpha, 0.5f);
    fog->Release();
}

// The 400 cells are enough for each of the frames 0 to 14 to turn up as a first frame with this
// seed. Sixteen ticks are one more than a full round, so each cell passes the step from 14 back to
// 0.
TEST_F(VisFogTest, FramesStepThroughFifteenTilesAndNeverShowTheSixteenth) {
    CVisibilityFog* fog = HeldFog();
    fog->SetVisibleArea(Filled(0, 0, 20, 20));
    std::set<int32_t> firstFrames;
    for (const auto& [key, cell] : fog->GetCells())
        firstFrames.insert(cell.frame);
    EXPECT_EQ(firstFrames.size(), 15u);
    EXPECT_EQ(*firstFrames.rbegin(), 14);

    for (int32_t tick = 0; tick < 16; ++tick) {
        // The frames are noted by key before the tick, so each cell is compared with its own
        // earlier frame and not with a common counter.
        std::vector<std::pair<int64_t, int32_t>> before;
        for (const auto& [key, cell] : fog->GetCells())
            before.emplace_back(key, cell.frame);
        Tick();
        for (const auto& [key, frame] : before)
            ASSERT_EQ(fog->GetCells().at(key).frame, (frame + 1) % 15) << "tick " << tick;
    }
    fog->Release();
}

// ---- Making cells ----

TEST_F(VisFogTest, ANewCellTakesJitterXThenYThenTheGroundThenItsFrame) {
    // The zone object is used for its folder and work path only; the map goes into the world's own
    // terrain, because that is where the fog takes its heights. It must live until the load is
    // done, as its destructor puts the old work path back.
    STerrainTestZone zone;
    zone.dir.WriteFile("maps/zone.mpr", BuildTerrainArchive(TwoByTwoZone()));
    ASSERT_EQ(world.GetTerrain()->LoadMap("zone.mpr", "ruvev", false), 1);

    // A copy of the generator foretells the draws without using up any of the real one. The order
    // of the three calls is what is being tested: x jitter, y jitter, frame.
    CIsaacRandom expected = GetIsaacRandom();
    const double u1 = expected.Next();
    const double u2 = expected.Next();
    const uint32_t u3 = expected.Next();
    CVisibilityFog* fog = HeldFog();
    fog->SetVisibleArea(Filled(40, 30, 1, 1));
    const SFogCell* cell = CellAt(*fog, 40, 30);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->column, 40);
    EXPECT_EQ(cell->row, 30);
    // The draw is scaled to 0..0.5 and shifted by -0.25 cells, then cells become units at 0.5
    // each. Column 40 therefore lies between 19.875 and 20.125, with 20 as the middle.
    EXPECT_FLOAT_EQ(cell->position.x, static_cast<float>((40.0 + 0.5 * u1 / 4294967295.0 - 0.25) * 0.5));
    EXPECT_FLOAT_EQ(cell->position.y, static_cast<float>((30.0 + 0.5 * u2 / 4294967295.0 - 0.25) * 0.5));
    // The height is asked for at the jittered position, not at the cell's middle, so on a slope
    // the two would differ. The cell floats 0.5 above that ground.
    const float ground = world.GetSurfaceWalkHeight(cell->position.x, cell->position.y);
    EXPECT_GT(ground, 4.0f) << "the zone's slope, not a flat zero";
    EXPECT_EQ(cell->position.z, ground + 0.5f);
    EXPECT_EQ(cell->frame, u3 % 15);
    fog->Release();
}

// A quarter of a cell is 0.125 units, since a cell is 0.5 units wide. The area starts at -10 so
// that negative columns and rows are covered too.
TEST_F(VisFogTest, JitterStaysWithinAQuarterCell) {
    CVisibilityFog* fog = HeldFog();
    fog->SetVisibleArea(Filled(-10, -10, 20, 20));
    for (const auto& [key, cell] : fog->GetCells()) {
        EXPECT_LE(std::abs(cell.position.x - 0.5f * cell.column), 0.125f);
        EXPECT_LE(std::abs(cell.position.y - 0.5f * cell.row), 0.125f);
        EXPECT_EQ(cell.position.z, 0.5f) << "no map: the ground is at 0";
    }
    fog->Release();
}

TEST_F(VisFogTest, RevealingACellAgainKeepsItWhereItWasAndHowItLooked) {
    CVisibilityFog* fog = HeldFog();
    // Two ticks raise the cells to 0.75 and one hidden tick halves that to 0.375, so the cell is
    // caught in the middle of its fade. The copy below is taken by value, because the cell itself
    // is about to change.
    fog->SetVisibleArea(Filled(7, 8, 3, 3));
    Tick(2);
    fog->SetVisibleArea(Emptied());
    Tick();
    const SFogCell before = *CellAt(*fog, 8, 9);
    EXPECT_EQ(before.alpha, 0.375f);

    // A cell made anew would take three numbers from the generator, so an unchanged count of
    // remaining numbers shows that the old cell was reused.
    const CIsaacRandom drawsBefore = GetIsaacRandom();
    fog->SetVisibleArea(Filled(8, 9, 1, 1));
    const SFogCell* after = CellAt(*fog, 8, 9);
    EXPECT_EQ(after->visible, 1);
    EXPECT_EQ(after->position.x, before.position.x);
    EXPECT_EQ(after->position.y, before.position.y);
    EXPECT_EQ(after->position.z, before.position.z);
    EXPECT_EQ(after->frame, before.frame);
    EXPECT_EQ(after->alpha, before.alpha);
    EXPECT_EQ(GetIsaacRandom().GetRemaining(), drawsBefore.GetRemaining()) << "no numbers drawn";
    EXPECT_EQ(CellAt(*fog, 7, 8)->visible, 0);
    fog->Release();
}

// Columns and rows are kept from -32768 to 32767. From origin 32766 a width of 3 gives 32766,
// 32767 and 32768, and the last is left out. The rows near INT_MAX and INT_MIN make sure that
// origin plus offset cannot wrap round into the grid.
TEST_F(VisFogTest, OnlyCellsInsideTheSixteenBitGridAreKept) {
    const struct {
        const char* what;
        int32_t column;
        int32_t row;
        int32_t width;
        int32_t height;
        std::vector<std::pair<int32_t, int32_t>> kept; // column, row
    } rows[] = {
        {"the highest corner", 32766, 32766, 3, 3, {{32766, 32766}, {32767, 32766}, {32766, 32767}, {32767, 32767}}},
        {"the lowest corner", -32769, -32769, 2, 2, {{-32768, -32768}}},
        {"columns beyond the edge", 32767, 0, 4, 1, {{32767, 0}}},
        {"rows beyond the edge", 0, -32770, 1, 4, {{0, -32768}, {0, -32767}}},
        {"wholly outside", 40000, 0, 2, 2, {}},
        {"origin where the 32-bit sums wrap", INT_MAX - 1, INT_MAX - 1, 3, 3, {}},
        {"the empty origin with a set byte", INT_MAX, INT_MAX, 1, 1, {}},
        {"the lowest origin", INT_MIN, INT_MIN, 2, 2, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CVisibilityFog* fog = HeldFog();
        fog->SetVisibleArea(Filled(row.column, row.row, row.width, row.height));
        ASSERT_EQ(fog->GetCells().size(), row.kept.size());
        for (const auto& [column, cellRow] : row.kept) {
            const SFogCell* cell = CellAt(*fog, column, cellRow);
            ASSERT_NE(cell, nullptr) << column << ", " << cellRow;
            EXPECT_EQ(cell->column, column);
            EXPECT_EQ(cell->row, cellRow);
        }
        fog->SetVisibleArea(Emptied());
        fog->Release();
    }
}

TEST_F(VisFogTest, AColumnBeyondTheGridNeverReachesACellOfTheNextRow) {
    // Row 0, column 65536 and row 1, column 0 would share a key made in 32 bits.
    CVisibilityFog* fog = HeldFog();
    // The second area lies wholly outside the grid, so it adds nothing, but it still replaces the
    // first one: the cell at column 0, row 1 remains and is now hidden. With a shared key it would
    // have been found again and shown as visible.
    fog->SetVisibleArea(Filled(0, 1, 1, 1));
    fog->SetVisibleArea(Filled(65536, 0, 1, 1));
    ASSERT_EQ(fog->GetCells().size(), 1u);
    EXPECT_EQ(CellAt(*fog, 0, 1)->visible, 0);
    fog->Release();
}

// ---- Lifecycle ----

TEST_F(VisFogTest, AnEndedEffectsFogFadesInTheListAndGoesInTheTickOfItsLastCell) {
    // The test plays the effect here: it takes a second reference, reveals, hides and lets go.
    // Three ticks give an opacity of 0.875, and from there the list alone keeps the fog until its
    // last cell has faded.
    CVisibilityFog* fog = fogs->AddFog();
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(fog->refCount, 1) << "the list's reference";
    ++fog->refCount;
    fog->SetVisibleArea(Filled(0, 0, 2, 2));
    Tick(3);

    fog->SetVisibleArea(Emptied());
    fog->Release();
    int32_t ticks = 0;
    // The limit of 20 ticks stops the loop if the fog should never leave the list. The cells are
    // counted before each tick, because the fog goes back to the pool in the same tick that
    // removes the last of them.
    while (!fogs->GetFogs().empty() && ticks < 20) {
        const size_t cellsBefore = fog->GetCells().size();
        Tick();
        ++ticks;
        if (!fogs->GetFogs().empty())
            EXPECT_FALSE(fog->GetCells().empty());
        else
            EXPECT_GT(cellsBefore, 0u) << "released in the tick that removed the last cell";
    }
    EXPECT_EQ(ticks, 7) << "0.875 halves below 0.01 on the seventh tick";
    EXPECT_EQ(fogs->GetPooledCount(CVisFogManager::kFogKind), 1);

    // The next fog is the pooled one, emptied.
    CVisibilityFog* again = fogs->AddFog();
    EXPECT_EQ(again, fog);
    EXPECT_TRUE(again->GetCells().empty());
    EXPECT_FALSE(again->HasValidBounds());
}

TEST_F(VisFogTest, AFogStaysWhileHeldEvenWithoutCellsAndGoesOnceLetGo) {
    CVisibilityFog* held = HeldFog();
    // A second fog that nobody holds and that has no cells leaves on the first tick, while the
    // held one stays. Both end up in the pool, which is why the count at the end is 2.
    fogs->AddFog();
    Tick();
    EXPECT_EQ(fogs->GetFogs(), (std::list<CVisibilityFog*>{held}));
    EXPECT_EQ(held->refCount, 2);
    held->Release();
    Tick();
    EXPECT_TRUE(fogs->GetFogs().empty());
    EXPECT_EQ(fogs->GetPooledCount(CVisFogManager::kFogKind), 2);
}

TEST_F(VisFogTest, TheClientWorldTicksItsFogOnlyWhileRunning) {
    CVisibilityFog* fog = HeldFog();
    fog->SetVisibleArea(Filled(0, 0, 1, 1));
    // The pause must be taken back before the test ends, as the flag belongs to the shared client
    // world.
    world.paused = 1;
    world.Segment();
    EXPECT_EQ(CellAt(*fog, 0, 0)->alpha, 0.0f);
    world.paused = 0;
    world.Segment();
    EXPECT_EQ(CellAt(*fog, 0, 0)->alpha, 0.5f);
    fog->Release();
}

// ---- Drawing ----

TEST_F(VisFogTest, CellsDrawAsWhiteSpritesWithTheirOpacityAndAtlasTile) {
    CVisibilityFog* fog = HeldFog();
    // Eight cells in columns -2 to 1 all rise to 0.5 in the first tick. In the second the left
    // four go on to 0.75, while the right four, now hidden, halve to 0.25.
    fog->SetVisibleArea(Filled(-2, -1, 4, 2));
    Tick();
    fog->SetVisibleArea(Filled(-2, -1, 2, 2)); // the right half starts to fade
    Tick();
    ASSERT_EQ(fogs->Draw(renderer), 1);
    ASSERT_EQ(renderer.calls.size(), 1u);
    const SSpriteCall& call = renderer.calls[0];
    EXPECT_FALSE(call.additive);
    ASSERT_EQ(call.centres.size(), 8u);
    for (size_t i = 0; i < call.centres.size(); ++i) {
        const SSpriteCentre& centre = call.centres[i];
        const SFogCell* cell = nullptr;
        // The order of the sprites is left open, so each one is matched to its cell by position;
        // the jitter makes the positions distinct enough for that.
        for (const auto& [key, candidate] : fog->GetCells())
            if (candidate.position.x == centre.x && candidate.position.y == centre.y)
                cell = &candidate;
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(centre.z, cell->position.z);
        EXPECT_EQ(centre.size, 0.4f);
        const uint32_t alpha = cell->visible ? 191u : 64u; // 0.75 and 0.25 of 255, rounded
        EXPECT_EQ(call.looks[i].diffuse, (alpha << 24) | 0x00FFFFFFu);
        // The look has to point at the manager's own rectangle for this frame: data() yields an
        // address, so the comparison is of addresses, not of four numbers.
        EXPECT_EQ(call.looks[i].texCoords, CVisFogManager::GetAtlasRect(cell->frame).data());
    }
    // The sprites reached the device with the tile's corners.
    ASSERT_FALSE(device->draws.empty());
    fog->Release();
}

// The rectangle is left, top, right, bottom on a 4 by 4 atlas, with v falling from 1 at the top.
// Tile 14 is column 14 % 4 = 2 and row 14 / 4 = 3, hence u from 0.5 to 0.75 and v from 0.25 to 0.
TEST_F(VisFogTest, AtlasTilesRunLeftToRightFromTheTop) {
    const struct {
        int32_t tile;
        CVisFogManager::AtlasRect rect;
    } rows[] = {
        {0, {0.0f, 1.0f, 0.25f, 0.75f}},
        {3, {0.75f, 1.0f, 1.0f, 0.75f}},
        {4, {0.0f, 0.75f, 0.25f, 0.5f}},
        {14, {0.5f, 0.25f, 0.75f, 0.0f}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CVisFogManager::GetAtlasRect(row.tile), row.rect) << "tile " << row.tile;
}

// Culling starts above 12000 cells. One cell more at column 4000, 2000 units to the side, gives no
// sprite call, but exactly 12000 cells there are still handed over. Draw answers 1 in both cases,
// so only the noted calls tell them apart.
TEST_F(VisFogTest, LargeFogsAreCulledAsAWholeAndSmallOnesAlwaysGoToTheRenderer) {
    const struct {
        const char* what;
        int32_t column;
        int32_t width;
        int32_t height;
        bool handed;
    } rows[] = {
        {"12001 cells far off", 4000, 12001, 1, false},
        {"12000 cells far off", 4000, 120, 100, true},
        {"12001 cells across the view", -6000, 12001, 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        renderer.calls.clear();
        CVisibilityFog* fog = HeldFog();
        fog->SetVisibleArea(Filled(row.column, 0, row.width, row.height));
        Tick();
        EXPECT_EQ(fog->Draw(renderer), 1);
        EXPECT_EQ(renderer.calls.size(), row.handed ? 1u : 0u);
        fog->SetVisibleArea(Emptied());
        fog->Release();
        // From 0.5 the cells need six ticks to fall below the limit (0.5 / 64 = 0.0078), so eight
        // surely empty the fog and let it leave the list before the next row.
        Tick(8);
    }
    EXPECT_TRUE(fogs->GetFogs().empty());
}

TEST_F(VisFogTest, ALargeFogTakesNewBoundsOnceCellsAreAdded) {
    CVisibilityFog* fog = HeldFog();
    fog->SetVisibleArea(Filled(4000, 0, 12001, 1));
    fog->Draw(renderer);
    EXPECT_TRUE(fog->HasValidBounds());
    EXPECT_TRUE(renderer.calls.empty());

    // The area moves into view: the new cells widen the bounds.
    fog->SetVisibleArea(Filled(0, 0, 4, 4));
    // Adding cells only marks the bounds as stale; the next Draw works them out again. No tick has
    // passed, so the 12001 far cells are still there and the fog is still large enough to be
    // tested against its bounds.
    EXPECT_FALSE(fog->HasValidBounds());
    fog->Draw(renderer);
    EXPECT_TRUE(fog->HasValidBounds());
    EXPECT_EQ(renderer.calls.size(), 1u);
    fog->Release();
}

TEST_F(VisFogTest, AFogThatShrankIsDrawnWhateverBoundsItHadWhenLarge) {
    CVisibilityFog* fog = HeldFog();
    fog->SetVisibleArea(Filled(4000, 0, 12001, 1));
    fog->Draw(renderer);
    ASSERT_TRUE(renderer.calls.empty());
    fog->SetVisibleArea(Emptied());
    // The cells were never ticked while visible, so their opacity is 0 and a single tick removes
    // all of them. The 16 new cells are then far below the culling limit, and the bounds far off
    // to the side no longer matter.
    Tick();
    ASSERT_TRUE(fog->GetCells().empty());

    fog->SetVisibleArea(Filled(-2, -2, 4, 4));
    fog->Draw(renderer);
    ASSERT_EQ(renderer.calls.size(), 1u);
    EXPECT_EQ(renderer.calls[0].centres.size(), 16u);
    fog->Release();
}

TEST_F(VisFogTest, BoundsBoxTheCellsWithHalfAUnitToSpare) {
    CVisibilityFog* fog = HeldFog();
    // More than 12000 cells are needed here, because Draw works out bounds only for a fog large
    // enough to be culled. They run from about x = 50 to x = 6050, and the box corners are stored
    // relative to the centre.
    fog->SetVisibleArea(Filled(100, 0, 12001, 1));
    fog->Draw(renderer);
    ASSERT_TRUE(fog->HasValidBounds());
    const CBoundingVolume& bounds = fog->GetBounds();
    EXPECT_EQ(bounds.flags, CBoundingVolume::SphereValid | CBoundingVolume::BoxValid);
    float lowest = 1e30f;
    float highest = -1e30f;
    for (const auto& [key, cell] : fog->GetCells()) {
        lowest = std::min(lowest, cell.position.x);
        highest = std::max(highest, cell.position.x);
    }
    // The corners go through the centre and back: a few float steps of 6000.
    EXPECT_NEAR(bounds.centre.x + bounds.boxMin.x, lowest - 0.5f, 1e-3f);
    EXPECT_NEAR(bounds.centre.x + bounds.boxMax.x, highest + 0.5f, 1e-3f);
    // Without a map each cell floats at 0.5, so half a unit to spare on both sides gives a box
    // from 0 to 1 in height.
    EXPECT_NEAR(bounds.centre.z + bounds.boxMin.z, 0.0f, 1e-6f);
    EXPECT_NEAR(bounds.centre.z + bounds.boxMax.z, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(bounds.radius, bounds.boxMax.Length());
    fog->Release();
}

TEST_F(VisFogTest, NothingToDrawAnswersOneWithoutACall) {
    EXPECT_EQ(fogs->Draw(renderer), 1) << "no fogs";
    CVisibilityFog* fog = HeldFog();
    EXPECT_EQ(fog->Draw(renderer), 1);
    EXPECT_EQ(fogs->Draw(renderer), 1);
    EXPECT_TRUE(renderer.calls.empty());
    EXPECT_TRUE(device->draws.empty());
    fog->Release();
}

// The second fog gets its area first, so the result shows that the order of AddFog decides, not
// the order in which cells arrive. Columns -6 and 6 lie at about x = -3 and 3, which tells the two
// calls apart by sign.
TEST_F(VisFogTest, TheManagerBindsItsAtlasAndDrawsFogsInTheOrderMade) {
    EXPECT_FALSE(fogs->texture) << "nothing taken before there is fog to draw";
    CVisibilityFog* first = HeldFog();
    CVisibilityFog* second = HeldFog();
    second->SetVisibleArea(Filled(6, 0, 1, 1));
    first->SetVisibleArea(Filled(-6, 0, 1, 1));
    ASSERT_EQ(fogs->Draw(renderer), 1);
    EXPECT_EQ(fogs->texture->name, "VisionFog");
    ASSERT_EQ(renderer.calls.size(), 2u);
    EXPECT_LT(renderer.calls[0].centres[0].x, 0.0f);
    EXPECT_GT(renderer.calls[1].centres[0].x, 0.0f);
    first->Release();
    second->Release();
}

TEST_F(VisFogTest, WithoutItsTextureTheManagerDrawsNoFog) {
    CTextureManager* textures = GetTextureManager();
    // The manager has to be put back before the second draw, and also for the tests that follow.
    // The checks in between are EXPECT and not ASSERT, so a failure cannot skip that step.
    SetTextureManager(nullptr);
    CVisibilityFog* fog = HeldFog();
    fog->SetVisibleArea(Filled(0, 0, 1, 1));
    EXPECT_EQ(fogs->Draw(renderer), 0);
    EXPECT_TRUE(renderer.calls.empty());
    SetTextureManager(textures);
    EXPECT_EQ(fogs->Draw(renderer), 1) << "taken once there is a manager";
    EXPECT_EQ(renderer.calls.size(), 1u);
    fog->Release();
}

} // namespace
