// The flying numbers on the recording device with a stepped clock: the quads
// of a number and its labels, rising and fading over its life, the late start
// of experience, the box that must fit the screen, the anchor figure, the
// units that show nothing, and the frames that draw nothing.

#include "ui/FlyingHitPoints.h"

#include "app/GameSettings.h"
#include "models/Figure.h"
#include "models/FigureClientSpecific.h"
#include "platform/Clock.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/Texture.h"
#include "core/TransformTypes.h"
#include "render/Visualizator3D.h"
#include "server/Player.h"
#include "tests/support/FatalCatcher.h"
#include "world/Unit.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::SRecordedDraw;

constexpr uint32_t kStart = 70000;
constexpr int32_t kUnitKey = 12;
constexpr uint32_t kUnitShown = 0x20 | 0x400000;
constexpr float kHalfTexel = 1.0f / 512.0f;

// A world that knows the units the test hands it.
class CUnitsWorld : public CWorld {
public:
    float GetTerrainHeight(float, float) override { return 0.0f; }
    float GetSurfaceHeight(float, float) override { return 0.0f; }
    float GetWalkHeight(float, float) override { return 0.0f; }
    float GetSurfaceWalkHeight(float, float) override { return 0.0f; }
    const char* GetClassName() const override { return "CUnitsWorld"; }
    EClassId GetClassId() const override { return EClassId::WorldClient; }
    CBaseObject* GetObjectByKey(int32_t objectKey) override {
        const auto found = objects.find(objectKey);
        return found != objects.end() ? found->second : nullptr;
    }

    std::map<int32_t, CBaseObject*> objects;
};

// A figure of the unit with its client companion, which keeps the rectangle
// the figure was drawn in.
struct SAnchorFigure {
    explicit SAnchorFigure(const std::string& figureName, SScreenRect drawn, bool wasDrawn) {
        figure.name = figureName;
        companion.screenRect = drawn;
        figure.AttachSpecific(&companion);
        if (wasDrawn)
            figure.flags |= CFigure::FlagDrawn;
    }
    CFigureClientSpecific companion;
    CFigure figure;
};

// What one drawn quad shows.
struct SQuad {
    float left, top, right, bottom;
    float u0, u1, vTop, vBottom;
    uint32_t colour;
};

class FlyingHitPointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedDrawSetting = GetGameSettings().DrawFlyingHP;
        GetGameSettings().DrawFlyingHP = 1;
        settings.FullScreen = 0;
        renderer.Create(&window, settings);
        ASSERT_TRUE(renderer.HasDevice());
        renderer.SetActive(true);
        ASSERT_EQ(renderer.BeginScene(), 1);
        numbers.SetClock(&clock);
        numbers.SetWorld(&world);
        numbers.SetTexture(&texture);
        unit.flags = kUnitShown;
        unit.screenRect = {380, 280, 420, 320};
        world.objects[kUnitKey] = &unit;
    }
    void TearDown() override {
        unit.SetPlayer(nullptr);
        while (unit.figures.GetSize() > 0)
            unit.RemoveFigure(unit.figures[0]);
        renderer.EndScene();
        renderer.Destroy();
        GetGameSettings().DrawFlyingHP = savedDrawSetting;
    }

    // The unit's head figure, drawn in the rectangle centred on (cx, cy).
    void HeadAt(int32_t cx, int32_t cy) {
        figures.push_back(
            std::make_unique<SAnchorFigure>("hd01", SScreenRect{cx - 10, cy - 10, cx + 10, cy + 10}, true));
        unit.AddFigure(&figures.back()->figure);
    }

    std::vector<SRecordedDraw>& Draws() { return recording.backend.lastDevice->draws; }

    // The quads of one frame drawn at `at` (clock time); none when nothing
    // was drawn. Every frame draws at most one entry in these tests.
    std::vector<SQuad> FrameAt(uint32_t at) {
        clock.Set(at);
        Draws().clear();
        EXPECT_EQ(numbers.Draw(renderer), 1);
        std::vector<SQuad> quads;
        if (Draws().empty())
            return quads;
        EXPECT_EQ(Draws().size(), 1u) << "one draw to an entry";
        const SRecordedDraw& draw = Draws().back();
        EXPECT_EQ(draw.format, STexturedScreenVertex::kFormat);
        EXPECT_EQ(draw.vertexCount % 4, 0u);
        EXPECT_EQ(draw.indices.size(), draw.vertexCount / 4 * 6);
        for (uint32_t q = 0; q < draw.vertexCount / 4; ++q) {
            const auto v = [&](uint32_t i) { return draw.Vertex<STexturedScreenVertex>(4 * q + i); };
            // Top-left, top-right, bottom-left, bottom-right.
            EXPECT_EQ(v(0).x, v(2).x);
            EXPECT_EQ(v(1).x, v(3).x);
            EXPECT_EQ(v(0).y, v(1).y);
            EXPECT_EQ(v(2).y, v(3).y);
            for (uint32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(v(i).z, 1.0f);
                EXPECT_EQ(v(i).rhw, 1.0f);
                EXPECT_EQ(v(i).specular, 0xFF000000u);
                EXPECT_EQ(v(i).diffuse, v(0).diffuse);
            }
            const auto c = static_cast<uint16_t>(4 * q);
            const std::vector<uint16_t> triangles(draw.indices.begin() + 6 * q, draw.indices.begin() + 6 * q + 6);
            EXPECT_EQ(triangles, (std::vector<uint16_t>{c, uint16_t(c + 2), uint16_t(c + 1), uint16_t(c + 1),
                                                        uint16_t(c + 2), uint16_t(c + 3)}));
            quads.push_back({v(0).x, v(0).y, v(3).x, v(3).y, v(0).u - kHalfTexel, v(3).u - kHalfTexel,
                             v(0).v + kHalfTexel, v(3).v + kHalfTexel, v(0).diffuse});
        }
        return quads;
    }

    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings settings;
    CVisualizator3D renderer;
    platform::CSteppedClock clock{kStart};
    CTexture texture;
    CUnitsWorld world;
    std::vector<std::unique_ptr<SAnchorFigure>> figures;
    CUnit unit;
    CFlyingHitPoints numbers;
    int32_t savedDrawSetting = 1;
};

void ExpectQuad(const SQuad& got, const SQuad& want) {
    EXPECT_FLOAT_EQ(got.left, want.left);
    EXPECT_FLOAT_EQ(got.top, want.top);
    EXPECT_FLOAT_EQ(got.right, want.right);
    EXPECT_FLOAT_EQ(got.bottom, want.bottom);
    EXPECT_NEAR(got.u0, want.u0, 1e-6f);
    EXPECT_NEAR(got.u1, want.u1, 1e-6f);
    EXPECT_NEAR(got.vTop, want.vTop, 1e-6f);
    EXPECT_NEAR(got.vBottom, want.vBottom, 1e-6f);
    EXPECT_EQ(got.colour, want.colour);
}

// The number's quads at the start of its life, anchored at (400, 300).
TEST_F(FlyingHitPointsTest, QuadsOfTheDigitsAndTheLabels) {
    struct SRow {
        const char* name;
        int32_t amount;
        uint32_t flags;
        bool playerUnit;
        std::vector<SQuad> quads;
    };
    const std::vector<SRow> rows = {
        // 8 x 12, a green seven.
        {"PlainSeven", 7, 0, false, {{396, 294, 404, 306, 0.375f, 0.5f, 0.84375f, 0.6875f, 0xFF40FF40}}},
        // 64 x 32: the digit centred over the flag-1 label, then the flag-8 label; cyan.
        {"SevenWithLabelsOneAndEight",
         7,
         1 | 8,
         false,
         {{396, 284, 404, 296, 0.375f, 0.5f, 0.84375f, 0.6875f, 0xFF40FFFF},
          {368, 296, 432, 306, 0.0f, 1.0f, 0.5390625f, 0.390625f, 0xFF40FFFF},
          {368, 306, 432, 316, 0.0f, 1.0f, 0.2421875f, 0.09375f, 0xFF40FFFF}}},
        // A unit of a player shows red; the carried flag changes nothing.
        {"PlayerUnitWithSecondLabel",
         90,
         2 | 4,
         true,
         {{392, 289, 400, 301, 0.125f, 0.25f, 0.6875f, 0.53125f, 0xFFFF4040},
          {400, 289, 408, 301, 0.0f, 0.125f, 1.0f, 0.84375f, 0xFFFF4040},
          {368, 301, 432, 311, 0.0f, 1.0f, 0.390625f, 0.2421875f, 0xFFFF4040}}},
        // Zero is a valid amount: one "0".
        {"Zero", 0, 0, false, {{396, 294, 404, 306, 0.0f, 0.125f, 1.0f, 0.84375f, 0xFF40FF40}}},
    };
    HeadAt(400, 300);
    CPlayer player;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        unit.SetPlayer(row.playerUnit ? &player : nullptr);
        numbers.Add(kUnitKey, row.amount, row.flags);
        const uint32_t delay = (row.flags & 8) != 0 ? 500 : 0;
        const std::vector<SQuad> quads = FrameAt(clock.Now() + delay);
        ASSERT_EQ(quads.size(), row.quads.size());
        for (size_t i = 0; i < quads.size(); ++i)
            ExpectQuad(quads[i], row.quads[i]);
        // Past its life the entry goes.
        FrameAt(clock.Now() + 3001);
        EXPECT_TRUE(numbers.GetEntries().empty());
    }
    unit.SetPlayer(nullptr);
}

TEST_F(FlyingHitPointsTest, TenDigitsSitSideBySideCentredOnTheAnchor) {
    HeadAt(400, 300);
    numbers.Add(kUnitKey, 2147483647, 0);
    const std::vector<SQuad> quads = FrameAt(kStart);
    ASSERT_EQ(quads.size(), 10u);
    const std::string digits = "2147483647";
    for (size_t i = 0; i < quads.size(); ++i) {
        const int d = digits[i] - '0';
        EXPECT_FLOAT_EQ(quads[i].left, 360.0f + 8.0f * static_cast<float>(i));
        EXPECT_NEAR(quads[i].u0, 0.125f * static_cast<float>(d % 4), 1e-6f);
        EXPECT_NEAR(quads[i].vTop, 1.0f - 0.15625f * static_cast<float>(d / 4), 1e-6f);
    }
}

// Numbers that meet print one under the other, oldest on top: two heroes'
// experience at once (each number with its label) and a hit number of the
// same moment, all over one point.
TEST_F(FlyingHitPointsTest, ANumberThatWouldOverlapAnEarlierOneMovesBelowIt) {
    HeadAt(400, 300);
    numbers.Add(kUnitKey, 12, CFlyingHitPoints::kFlagExperience);
    numbers.Add(kUnitKey, 12, CFlyingHitPoints::kFlagExperience);
    clock.Set(kStart + CFlyingHitPoints::kExperienceDelay);
    numbers.Add(kUnitKey, 5, 0);
    Draws().clear();
    ASSERT_EQ(numbers.Draw(renderer), 1);
    ASSERT_EQ(Draws().size(), 3u) << "every number is drawn";
    // The top edge of each draw's first quad (its digits) and of its last (its label or digits).
    const auto top = [&](size_t draw) { return Draws()[draw].Vertex<STexturedScreenVertex>(0).y; };
    const auto bottom = [&](size_t draw) {
        const SRecordedDraw& d = Draws()[draw];
        return d.Vertex<STexturedScreenVertex>(d.vertexCount - 1).y;
    };
    // A 64 x 22 box for a number with its label, 8 x 12 for a bare one, centred on (400, 300).
    EXPECT_FLOAT_EQ(top(0), 289.0f);
    EXPECT_FLOAT_EQ(bottom(0), 311.0f);
    EXPECT_FLOAT_EQ(top(1), 311.0f) << "the second experience number sits under the first";
    EXPECT_FLOAT_EQ(bottom(1), 333.0f);
    EXPECT_FLOAT_EQ(top(2), 333.0f) << "the hit number under both";
    EXPECT_FLOAT_EQ(Draws()[2].Vertex<STexturedScreenVertex>(0).x, 396.0f) << "it moves only down";
}

// Frames at times after Add: whether the number shows, its alpha and how
// far it has moved; and whether the entry is still kept after the frame.
TEST_F(FlyingHitPointsTest, NumbersRiseFadeAndExpireOnTime) {
    struct SFrame {
        uint32_t after;
        bool shown;
        uint32_t alpha;
        float dx, dy;
        bool kept;
    };
    struct SRow {
        const char* name;
        uint32_t flags;
        std::vector<SFrame> frames;
    };
    const SRow rows[] = {
        {"HitPoints",
         0,
         {{0, true, 255, 0, 0, true},
          {1500, true, 127, 60, -50, true},
          {3000, true, 0, 120, -100, true},
          {3001, false, 0, 0, 0, false}}},
        {"Experience",
         8,
         {{0, false, 0, 0, 0, true},
          {499, false, 0, 0, 0, true},
          {500, true, 255, 0, 0, true},
          {2000, true, 127, 60, -50, true},
          {3500, true, 0, 120, -100, true},
          {3501, false, 0, 0, 0, false}}},
    };
    HeadAt(400, 300);
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        const uint32_t added = clock.Now();
        numbers.Add(kUnitKey, 5, row.flags);
        // The box of a one-digit number: 8 x 12, or 64 x 22 with one label.
        const float left = (row.flags & 8) != 0 ? 368.0f : 396.0f;
        const float top = (row.flags & 8) != 0 ? 289.0f : 294.0f;
        for (const SFrame& frame : row.frames) {
            SCOPED_TRACE(frame.after);
            const std::vector<SQuad> quads = FrameAt(added + frame.after);
            EXPECT_EQ(numbers.GetEntries().size(), frame.kept ? 1u : 0u);
            ASSERT_EQ(!quads.empty(), frame.shown);
            if (!frame.shown)
                continue;
            EXPECT_EQ(quads[0].colour >> 24, frame.alpha);
            // The digit is centred in the box: its left edge sits 28 in with a label.
            const float digitLeft = (row.flags & 8) != 0 ? left + 28.0f : left;
            EXPECT_FLOAT_EQ(quads[0].left, digitLeft + frame.dx);
            EXPECT_FLOAT_EQ(quads[0].top, top + frame.dy);
        }
    }
}

// A one-digit number (8 x 12) whose anchor puts its box on each edge of
// the 800 x 600 screen, and one pixel beyond.
TEST_F(FlyingHitPointsTest, ABoxThatWouldCrossTheScreenEdgeIsNotDrawn) {
    struct SRow {
        const char* name;
        int32_t cx, cy;
        bool shown;
    };
    const SRow rows[] = {
        {"RightEdge", 796, 300, true},   {"RightPlusOne", 797, 300, false},  {"LeftEdge", 4, 300, true},
        {"LeftMinusOne", 3, 300, false}, {"TopEdge", 400, 6, true},          {"TopMinusOne", 400, 5, false},
        {"BottomEdge", 400, 594, true},  {"BottomPlusOne", 400, 595, false},
    };
    numbers.Add(kUnitKey, 3, 0);
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        unit.screenRect = {row.cx - 20, row.cy - 20, row.cx + 20, row.cy + 20};
        HeadAt(row.cx, row.cy);
        EXPECT_EQ(!FrameAt(kStart).empty(), row.shown);
        unit.RemoveFigure(&figures.back()->figure);
        EXPECT_EQ(numbers.GetEntries().size(), 1u) << "a skipped number waits";
    }
}

// Which figure the number hangs from: head, else body, else hips; the
// figure's own rectangle when it was drawn, else the unit's (380..420, 280..320).
TEST_F(FlyingHitPointsTest, TheNumberHangsFromTheHeadBodyOrHipsFigure) {
    struct SFigureAt {
        const char* name;
        int32_t cx, cy;
        bool drawn;
    };
    struct SRow {
        const char* name;
        std::vector<SFigureAt> figuresAt;
        std::optional<std::pair<float, float>> digitTopLeft;
    };
    const SRow rows[] = {
        {"HeadFirst", {{"bd1", 100, 100, true}, {"hd1", 200, 150, true}}, std::pair{196.0f, 144.0f}},
        {"BodyWithoutHead", {{"hp1", 100, 100, true}, {"bd1", 500, 400, true}}, std::pair{496.0f, 394.0f}},
        {"HipsLast", {{"arm", 100, 100, true}, {"hp1", 600, 450, true}}, std::pair{596.0f, 444.0f}},
        {"UndrawnFigureUsesTheUnit", {{"hd1", 100, 100, false}}, std::pair{396.0f, 294.0f}},
        {"NoAnchorNoNumber", {{"arm", 100, 100, true}, {"leg", 300, 300, true}}, std::nullopt},
    };
    numbers.Add(kUnitKey, 1, 0);
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        for (const SFigureAt& figure : row.figuresAt) {
            figures.push_back(std::make_unique<SAnchorFigure>(
                figure.name, SScreenRect{figure.cx - 5, figure.cy - 5, figure.cx + 5, figure.cy + 5}, figure.drawn));
            unit.AddFigure(&figures.back()->figure);
        }
        const std::vector<SQuad> quads = FrameAt(kStart);
        ASSERT_EQ(!quads.empty(), row.digitTopLeft.has_value());
        if (row.digitTopLeft) {
            EXPECT_FLOAT_EQ(quads[0].left, row.digitTopLeft->first);
            EXPECT_FLOAT_EQ(quads[0].top, row.digitTopLeft->second);
        }
        while (unit.figures.GetSize() > 0)
            unit.RemoveFigure(unit.figures[0]);
    }
}

TEST_F(FlyingHitPointsTest, UnitsThatAreGoneHiddenOrUnseenShowNothingButKeepTheirNumbers) {
    HeadAt(400, 300);
    struct SRow {
        const char* name;
        int32_t key;
        uint32_t unitFlags;
    };
    const SRow rows[] = {
        {"UnknownKey", 99, kUnitShown},
        {"NotDrawn", kUnitKey, 0x400000},
        {"Hidden", kUnitKey, kUnitShown | 0x40},
        {"NotSeen", kUnitKey, 0x20},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        unit.flags = row.unitFlags;
        const uint32_t added = clock.Now();
        numbers.Add(row.key, 4, 0);
        EXPECT_TRUE(FrameAt(added + 100).empty());
        EXPECT_EQ(numbers.GetEntries().size(), 1u);
        FrameAt(added + 3101);
        EXPECT_TRUE(numbers.GetEntries().empty()) << "still expires on time";
    }
}

TEST_F(FlyingHitPointsTest, AddRefusesKeyZeroAndNegativeAmounts) {
    numbers.Add(0, 5, 0);
    numbers.Add(kUnitKey, -1, 0);
    EXPECT_TRUE(numbers.GetEntries().empty());
    numbers.Add(kUnitKey, 0, 8);
    ASSERT_EQ(numbers.GetEntries().size(), 1u);
    EXPECT_EQ(numbers.GetEntries()[0].startTime, kStart + 500);
}

TEST_F(FlyingHitPointsTest, TurnedOffTheNumbersStillExpire) {
    GetGameSettings().DrawFlyingHP = 0;
    numbers.Add(kUnitKey, 5, 0);
    EXPECT_TRUE(FrameAt(kStart).empty());
    EXPECT_EQ(numbers.GetEntries().size(), 1u);
    FrameAt(kStart + 3001);
    EXPECT_TRUE(numbers.GetEntries().empty());
}

TEST_F(FlyingHitPointsTest, WithoutATextureNothingIsDrawnOrExpired) {
    CFlyingHitPoints bare;
    bare.SetClock(&clock);
    bare.SetWorld(&world);
    bare.Add(kUnitKey, 5, 0);
    clock.Set(kStart + 5000);
    EXPECT_EQ(bare.Draw(renderer), 0);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(bare.GetEntries().size(), 1u);
}

// A renderer that refuses every texture.
class CRefusingRenderer : public CVisualizator3D {
public:
    int32_t SetTexture(uint32_t, CTexture*) override { return 0; }
};

TEST_F(FlyingHitPointsTest, ARefusedTextureIsFatal) {
    CRefusingRenderer refusing;
    EXPECT_EQ(FatalTextOf([&] { numbers.Draw(refusing); }), "CFlyingHitPoints::Draw.\n SetTexture failed.\n");
}

} // namespace
