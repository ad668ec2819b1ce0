#include "ai/PointSet.h"

#include "core/ByteReader.h"
#include "core/FormatError.h"
#include "net/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

Bytes Content(const CMemoryStream& stream) {
    const auto* data = reinterpret_cast<const std::byte*>(stream.GetBuffer());
    return Bytes(data, data + stream.GetLength());
}

CMemoryStream StreamOf(const Bytes& bytes, int32_t version = CStream::kCurrentVersion) {
    CMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    stream.dataVersion = version;
    return stream;
}

Bytes Written(const CPointSet& set, int32_t version = CStream::kCurrentVersion) {
    CMemoryStream stream;
    stream.dataVersion = version;
    set.Write(stream);
    return Content(stream);
}

// A patrol with two nodes, the second with two stops, and every scalar away from its default.
CPointSet MakePatrol() {
    CPointSet set;
    set.type = CPointSet::TypePatrol;
    set.route.push_back({{1.0f, 2.0f, 0.0f}, {}});
    set.route.push_back({{5.5f, -3.0f, 1.0f},
                         {{{6.0f, -3.0f, 0.0f}, 0.25f, 40, CPointSet::SRouteItem::kFlagLook, 0},
                          {{5.5f, -2.0f, 0.0f}, 0.5f, -2, 0x80, 7}}});
    set.anchor = {9.0f, 8.0f, 7.0f};
    set.cyclic = 0;
    set.flags = CPointSet::kFlagStayActive | 0x2;
    set.radius = 12.5f;
    set.alarmNumber = 0x103;
    set.reactToAlarm = 1;
    set.helpRadius = 7.0f;
    set.alertMode = 2;
    set.alarmDelay = 0;
    set.reactionSet = 3;
    return set;
}

void ExpectSame(const CPointSet& a, const CPointSet& b) {
    EXPECT_EQ(Written(a), Written(b));
}

} // namespace

TEST(PointSet, NewRecordIsASentryWithTheUsualAlarmTimes) {
    const CPointSet set;
    EXPECT_EQ(set.type, CPointSet::TypeSentry);
    EXPECT_TRUE(set.route.empty());
    EXPECT_EQ(set.cyclic, 1);
    EXPECT_EQ(set.flags, 0);
    EXPECT_EQ(set.radius, 10.0f);
    EXPECT_EQ(set.helpRadius, 10.0f);
    EXPECT_EQ(set.alarmNumber, 0);
    EXPECT_EQ(set.reactToAlarm, 0);
    EXPECT_EQ(set.alertMode, 0);
    EXPECT_EQ(set.alarmDelay, 75);
    EXPECT_EQ(set.reactionSet, 0);
}

// The layout others read (saved games, the unit records' templates) byte by byte.
TEST(PointSet, WritesTheSavedLayout) {
    CPointSet set;
    set.type = CPointSet::TypePatrol;
    set.route.push_back({{1.0f, 2.0f, 3.0f}, {{{4.0f, 5.0f, 6.0f}, 0.5f, -3, 1, 0}}});
    set.anchor = {7.0f, 8.0f, 9.0f};

    CByteWriter expected;
    expected.I32(2);
    expected.I32(1);
    for (float v : {1.0f, 2.0f, 3.0f})
        expected.F32(v);
    expected.I32(1);
    for (float v : {4.0f, 5.0f, 6.0f, 0.5f})
        expected.F32(v);
    expected.I16(-3);
    expected.U8(1);
    expected.U8(0);
    for (float v : {7.0f, 8.0f, 9.0f})
        expected.F32(v);
    expected.I32(1);     // cyclic
    expected.I32(0);     // flags
    expected.F32(10.0f); // radius
    expected.I32(0);     // alarm number
    expected.I32(0);     // react to alarm
    expected.F32(10.0f); // help radius
    expected.I32(0);     // alert mode
    expected.I32(75);    // alarm delay
    expected.I32(0);     // reaction set
    EXPECT_EQ(Written(set), expected.Buffer());
}

TEST(PointSet, RoundTripsAtTheCurrentVersionAndStopsAtItsEnd) {
    const CPointSet patrol = MakePatrol();
    CMemoryStream stream;
    patrol.Write(stream);
    const int32_t end = stream.GetPosition();
    stream.WriteInt32(0x5EED); // whatever follows the record in a saved state
    stream.Seek(0);
    CPointSet read;
    read.Read(stream);
    ExpectSame(read, patrol);
    EXPECT_EQ(stream.GetPosition(), end);
    ASSERT_EQ(read.route.size(), 2u);
    EXPECT_EQ(read.route[1].items[1].duration, -2);
    EXPECT_EQ(read.route[1].items[1].reserved, 7);
}

// Records older than the stored reaction set take it from flag bits 0, 1, 2
// and 4 (the lowest set bit wins, none gives set 2) and are four bytes shorter.
struct SVersionRow {
    const char* name;
    int32_t version;
    int32_t flags;
    int32_t storedSet;
    int32_t expectedSet;
};

class PointSetVersion : public ::testing::TestWithParam<SVersionRow> {};

TEST_P(PointSetVersion, ReactionSetByDataVersion) {
    const SVersionRow& row = GetParam();
    CPointSet set = MakePatrol();
    set.flags = row.flags;
    set.reactionSet = row.storedSet;
    const Bytes bytes = Written(set, row.version);
    EXPECT_EQ(bytes.size(), Written(set).size() - (row.version < CPointSet::kReactionSetVersion ? 4u : 0u));

    CMemoryStream stream = StreamOf(bytes, row.version);
    CPointSet read;
    read.Read(stream);
    EXPECT_EQ(read.reactionSet, row.expectedSet);
    EXPECT_EQ(read.flags, row.flags);
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
    EXPECT_TRUE(stream.good);
}

const SVersionRow kVersionRows[] = {
    {"V82Flags0x12", 82, 0x12, 0, 1},
    {"V82NoReactionBits", 82, 0, 0, 2},
    {"V82StayActiveOnly", 82, 0x8, 0, 2},
    {"V82Bit0WinsOverAll", 82, 0x17, 0, 0},
    {"V82Bit2", 82, 0x4, 0, 2},
    {"V82Bit4", 82, 0x10, 0, 3},
    {"V83StoredSetIgnoresFlags", 83, 0x12, 3, 3},
    {"CurrentStoresOtherSets", CStream::kCurrentVersion, 0x1, 9, 9},
};

INSTANTIATE_TEST_SUITE_P(Rows, PointSetVersion, ::testing::ValuesIn(kVersionRows),
                         [](const auto& row) { return std::string(row.param.name); });

// One damage per row; each must be refused with the problem named and leave
// the target as it was.
struct SDamageRow {
    const char* name;
    size_t offset; // where the i32 value is written, or
    int32_t value;
    size_t cutBytes; // bytes cut from the end when not 0
    const char* expected;
};

class PointSetDamage : public ::testing::TestWithParam<SDamageRow> {};

// The patrol's layout: type 0, node count 4, node 0 at 8 (item count 20),
// node 1 at 24 (item count 36, items at 40 and 60), anchor at 80.
TEST_P(PointSetDamage, RefusedWithAnErrorAndTheTargetUntouched) {
    const SDamageRow& row = GetParam();
    Bytes bytes = Written(MakePatrol());
    ASSERT_EQ(bytes.size(), 80u + 48u);
    if (row.cutBytes) {
        bytes.resize(bytes.size() - row.cutBytes);
    } else {
        std::memcpy(bytes.data() + row.offset, &row.value, 4);
    }
    CMemoryStream stream = StreamOf(bytes);
    CPointSet target;
    target.type = 99;
    target.route.resize(1);
    try {
        target.Read(stream);
        FAIL() << "a damaged record was read";
    } catch (const CFormatError& error) {
        EXPECT_EQ(error.Source(), "behaviour template");
        EXPECT_NE(error.Problem().find(row.expected), std::string::npos) << error.what();
    }
    EXPECT_EQ(target.type, 99);
    EXPECT_EQ(target.route.size(), 1u);
    EXPECT_EQ(target.radius, 10.0f);
}

const SDamageRow kDamageRows[] = {
    {"NegativeNodeCount", 4, -1, 0, "negative count of route nodes"},
    {"NodeCountPastTheEnd", 4, 8, 0, "route nodes"},
    {"HugeNodeCount", 4, 0x7FFFFFFF, 0, "route nodes"},
    {"NegativeItemCount", 36, -2, 0, "negative count of route items"},
    {"ItemCountPastTheEnd", 36, 5, 0, "route items"},
    {"CutInsideTheTail", 0, 0, 1, "the fields after the route"},
    {"CutBeforeTheAnchor", 0, 0, 48, "the fields after the route"},
    {"CutInsideAnItem", 0, 0, 60, "route items"},
    {"CutInsideTheType", 0, 0, 126, "the type"},
};

INSTANTIATE_TEST_SUITE_P(Rows, PointSetDamage, ::testing::ValuesIn(kDamageRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PointSet, OlderRecordCutWhereTheCurrentFormStoresTheSetIsComplete) {
    // Version 82 ends after the alarm delay; the same bytes at version 83 lack the set.
    const Bytes bytes = Written(MakePatrol(), 82);
    CMemoryStream old = StreamOf(bytes, 82);
    CPointSet read;
    EXPECT_NO_THROW(read.Read(old));
    CMemoryStream current = StreamOf(bytes, 83);
    EXPECT_THROW(read.Read(current), CFormatError);
}
