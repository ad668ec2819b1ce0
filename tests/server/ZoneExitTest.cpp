/*
 * Checks that a zone exit survives a round trip through a memory stream and that its turned
 * rectangle holds the right points. The stream tests write exits, rewind with Seek(0), since
 * writing leaves the position at the end, and read back. They then compare the fields and the
 * final position, because a reader that takes one byte too many or too few would shift whatever
 * follows. Older data is laid out by hand, field by field, as Write is only used here for the
 * current form.
 */
#include "server/ZoneExit.h"

#include "net/MemoryStream.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>

namespace {

// Gives nearly every field its own nonzero value, so a swapped or skipped field shows up in a
// comparison. The name "gz2g" has 4 letters, which the size and offset checks below count on.
CZoneExit FullExit() {
    CZoneExit exit;
    exit.passTime = 3.0f;
    exit.deployX1 = 1.0f;
    exit.deployY1 = 2.0f;
    exit.deployX2 = 5.0f;
    exit.deployY2 = 6.0f;
    exit.x1 = 10.0f;
    exit.y1 = 20.0f;
    exit.x2 = 30.0f;
    exit.y2 = 40.0f;
    exit.angle = 0.75f;
    exit.target = "gz2g";
    exit.entrance = 4;
    exit.viewAngle = -1.5f;
    exit.hasDeployAngle = 1;
    exit.deployAngle = 2.5f;
    return exit;
}

// A target name with a zero byte inside is written up to it, so the fields
// after the name stay where the reader looks for them.
TEST(ZoneExitTest, TargetWithAZeroByteKeepsTheFieldsInPlace) {
    CZoneExit exit = FullExit();
    // The explicit length 9 (4 letters, the zero, 4 letters) is needed: built from the literal
    // alone, the string would end at the zero and the test would prove nothing.
    exit.target = std::string("gz2g\0tail", 9);
    CMemoryStream stream;
    exit.Write(stream);
    stream.Seek(0);
    CZoneExit read;
    read.Read(stream);
    EXPECT_EQ(read.target, "gz2g");
    EXPECT_EQ(read.entrance, 4);
    EXPECT_FLOAT_EQ(read.angle, 0.75f);
    // Had "tail" been written too, the reader would stop at the zero and take those letters for
    // the entrance, leaving bytes over at the end.
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
}

TEST(ZoneExitTest, StreamFormHasItsLayoutAndReadsBack) {
    CMemoryStream stream;
    FullExit().Write(stream);
    // A second exit right behind the first shows that a read ends exactly where the next exit
    // begins.
    FullExit().Write(stream);
    // The minimum size already counts the zero that ends an empty name, so the name adds only its
    // 4 letters.
    const int32_t oneExit = CZoneExit::MinStreamSize(CStream::kCurrentVersion) + 4;
    ASSERT_EQ(stream.GetLength(), 2 * oneExit);

    // Byte offsets of the fields after the target.
    stream.Seek(36);
    // Nine floats of 4 bytes come first, hence offset 36; the name with its closing zero takes 5
    // bytes and ends at 41.
    EXPECT_EQ(CStream::ReadString(stream), "gz2g");
    EXPECT_EQ(stream.GetPosition(), 41);
    EXPECT_EQ(stream.ReadInt32(), 4);
    EXPECT_FLOAT_EQ(stream.ReadFloat(), -1.5f);
    EXPECT_EQ(stream.ReadUInt8(), 1);
    EXPECT_FLOAT_EQ(stream.ReadFloat(), 2.5f);
    // The rectangle's angle is stored last, behind the deploy heading, and not beside the corners
    // it turns.
    EXPECT_FLOAT_EQ(stream.ReadFloat(), 0.75f);

    stream.Seek(0);
    CZoneExit read;
    read.Read(stream);
    // Overwrites the first result, so the comparisons below look at the second exit.
    read.Read(stream);
    EXPECT_TRUE(stream.good);
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
    const CZoneExit want = FullExit();
    EXPECT_EQ(read.passTime, want.passTime);
    EXPECT_EQ(read.deployX1, want.deployX1);
    EXPECT_EQ(read.deployY2, want.deployY2);
    EXPECT_EQ(read.x1, want.x1);
    EXPECT_EQ(read.y2, want.y2);
    EXPECT_EQ(read.angle, want.angle);
    EXPECT_EQ(read.target, want.target);
    EXPECT_EQ(read.entrance, want.entrance);
    EXPECT_EQ(read.viewAngle, want.viewAngle);
    EXPECT_EQ(read.hasDeployAngle, want.hasDeployAngle);
    EXPECT_EQ(read.deployAngle, want.deployAngle);
}

TEST(ZoneExitTest, AnOlderStreamHasNoTurnAndNoDeployHeading) {
    // A version-103 exit ends after the view angle; the next one follows at once.
    CMemoryStream stream;
    const CZoneExit full = FullExit();
    for (int i = 0; i < 2; ++i) {
        stream.WriteFloat(full.passTime);
        for (const float value : {1.0f, 2.0f, 5.0f, 6.0f, 10.0f, 20.0f, 30.0f, 40.0f})
            stream.WriteFloat(value);
        // An empty name is just its closing zero byte.
        stream.Write("", 1);
        // Entrances 7 and 8 tell the two exits apart when they are read back.
        stream.WriteInt32(7 + i);
        stream.WriteFloat(0.5f);
    }
    // Each old exit takes 36 + 1 + 4 + 4 = 45 bytes.
    ASSERT_EQ(stream.GetLength(), 2 * CZoneExit::MinStreamSize(CZoneExit::kAngleVersion - 1));
    stream.Seek(0);
    // Has to be set before Read, which would otherwise look for the newer fields and run into the
    // second exit.
    stream.dataVersion = CZoneExit::kAngleVersion - 1;

    // Starts from a filled exit, so the zeros expected below can only come from Read resetting the
    // fields that the old form lacks.
    CZoneExit read = FullExit();
    read.Read(stream);
    EXPECT_EQ(read.target, "");
    EXPECT_EQ(read.entrance, 7);
    EXPECT_EQ(read.viewAngle, 0.5f);
    EXPECT_EQ(read.angle, 0.0f);
    EXPECT_EQ(read.hasDeployAngle, 0);
    EXPECT_EQ(read.deployAngle, 0.0f);
    read.Read(stream);
    EXPECT_EQ(read.entrance, 8);
    EXPECT_TRUE(stream.good);
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
}

TEST(ZoneExitTest, ACutStreamIsNoticed) {
    CMemoryStream stream;
    FullExit().Write(stream);
    CMemoryStream cut;
    // Two bytes short, the stream ends in the middle of the last float, the angle, while all the
    // fields before it are complete.
    cut.Write(stream.GetBuffer(), stream.GetLength() - 2);
    cut.Seek(0);
    CZoneExit read;
    read.Read(cut);
    EXPECT_FALSE(cut.good);
}

struct SPointRow {
    const char* what;
    float angle;
    float x, y;
    bool inside;
};

// Corners count as inside. Half the length is 10 and half the width 2, so a point 9 from the
// centre is inside along the long side and outside across it; a quarter turn swaps the answers for
// (20, 31) and (29, 22).
TEST(ZoneExitTest, ContainsTestsTheRectangleInItsOwnFrame) {
    // The rectangle (10, 20)..(30, 24): centre (20, 22), 20 long and 4 wide.
    constexpr float kQuarter = std::numbers::pi_v<float> / 2.0f;
    const SPointRow rows[] = {
        {"lower left corner", 0.0f, 10.0f, 20.0f, true},
        {"upper right corner", 0.0f, 30.0f, 24.0f, true},
        {"just past the right edge", 0.0f, 30.01f, 22.0f, false},
        {"just below", 0.0f, 20.0f, 19.99f, false},
        {"centre, turned", 0.6f, 20.0f, 22.0f, true},
        // Turned a quarter, the long side stands along y.
        {"along y, turned a quarter", kQuarter, 20.0f, 31.0f, true},
        {"along x, turned a quarter", kQuarter, 29.0f, 22.0f, false},
        {"along x, not turned", 0.0f, 29.0f, 22.0f, true},
        {"along y, not turned", 0.0f, 20.0f, 31.0f, false},
    };
    for (const SPointRow& row : rows) {
        SCOPED_TRACE(row.what);
        CZoneExit exit;
        exit.x1 = 10.0f;
        exit.y1 = 20.0f;
        exit.x2 = 30.0f;
        exit.y2 = 24.0f;
        exit.angle = row.angle;
        EXPECT_EQ(exit.Contains(row.x, row.y), row.inside);
    }
}

} // namespace
