#include "ai/UnitAlertState.h"

#include "core/MsRand.h"
#include "net/MemoryStream.h"
#include "tests/app/LogCapture.h"
#include "tests/rules/UnitServerFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class AlertStateTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        CrtRand().Seed(11);
        // A player whose link knows the units: it receives their acknowledgements.
        watcher = world.AddPlayer(6);
    }
    CUnit* MakeGuard(const CVector3& at) {
        CUnit* unit = MakeUnit("town_guard", at);
        watcher->GetServerEnd()->knownGroup.Add(unit);
        return unit;
    }
    static void Update(CUnit* unit) { Half(unit).alertState.Update(Half(unit)); }
    std::vector<int32_t> Sent() const { return Acks(watcher); }

    CPlayer* watcher = nullptr;
};

TEST_F(AlertStateTest, TwoRequestsInATickAcknowledgeOnceWithTheHigher) {
    CLogCapture log;
    SetLogFilter(LogCategoryUnitAcks);
    CUnit* unit = MakeGuard({20.0f, 20.0f, 0.0f});
    CUnitAlertState& alert = Half(unit).alertState;
    alert.Request(5);
    alert.Request(6);
    alert.Request(0);
    Update(unit);
    EXPECT_EQ(Sent(), std::vector<int32_t>{46});
    EXPECT_EQ(log.received,
              std::vector<std::string>{"Unit " + std::to_string(unit->GetKey()) + " acknowledges with to Aggression\n"});
    EXPECT_EQ(alert.active, 6);
    EXPECT_EQ(alert.requested, 0);
    Update(unit);
    EXPECT_EQ(Sent().size(), 1u) << "a request is acknowledged once";
}

TEST_F(AlertStateTest, AFriendsCallSilencesRequestsUpToItsLevelFor19Updates) {
    CUnit* caller = MakeGuard({20.0f, 20.0f, 0.0f});
    CUnit* mate = MakeGuard({22.0f, 20.0f, 0.0f});
    CUnit* stranger = MakeGuard({21.0f, 22.0f, 0.0f});
    stranger->SetPlayerNumber(4);
    Half(caller).ai.perception.Update(Half(caller)); // finds its neighbours
    Half(caller).alertState.Request(6);
    const auto tick = [&](int32_t mateRequest, int32_t strangerRequest) {
        Update(caller);
        Half(mate).alertState.Request(mateRequest);
        Half(stranger).alertState.Request(strangerRequest);
        Update(mate);
        Update(stranger);
    };
    tick(6, 6);
    EXPECT_EQ(Sent(), (std::vector<int32_t>{46, 46})) << "the caller and the stranger, not the mate";
    for (int i = 2; i <= 19; ++i)
        tick(i % 2 ? 5 : 6, 0);
    EXPECT_EQ(Sent().size(), 2u) << "silent through the 19th update";
    tick(7, 0);
    EXPECT_EQ(Sent().size(), 2u) << "7 is acknowledged but has no code";
    EXPECT_EQ(Half(mate).alertState.active, 7);
    tick(0, 0);
    Half(mate).alertState.Clear();
    tick(6, 0);
    EXPECT_EQ(Sent().size(), 3u) << "after 19 updates the caller is quiet again";
}

TEST_F(AlertStateTest, EveryLevelHasItsTextAndOnlySomeSendACode) {
    CLogCapture log;
    SetLogFilter(LogCategoryUnitAcks);
    const struct {
        int32_t level;
        const char* text;
        int32_t code;
    } rows[] = {
        {1, "idleSound = AAn4XyU", 49}, {2, "idleSound = AAn4XyU", 50}, {3, "back from Suspection", -1},
        {4, "back from Aggression", -1}, {5, "to Suspection", 47},      {6, "to Aggression", 46},
        {7, "to Alarm!", -1},           {8, "ALARM ALARM ALARM", -1},  {9, "poluchi gadina", 48},
        {12, "error... :)", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level);
        CUnit* unit = MakeGuard({20.0f, 20.0f, 0.0f});
        ForgetRecords(watcher);
        log.received.clear();
        Half(unit).alertState.Request(row.level);
        Update(unit);
        ASSERT_EQ(log.received.size(), 1u);
        EXPECT_NE(log.received[0].find(std::string("acknowledges with ") + row.text), std::string::npos);
        EXPECT_EQ(Sent(), row.code < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{row.code});
        world.DeleteObject(unit->GetKey());
    }
}

TEST_F(AlertStateTest, AcknowledgementsGoOnlyToPlayersWhoKnowTheUnit) {
    CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    Half(unit).alertState.Request(9);
    Update(unit);
    EXPECT_TRUE(Sent().empty());
}

TEST(UnitAlertState, SavedAsFourValuesAndAShortRecordChangesNothing) {
    CUnitAlertState alert;
    alert.received = 1;
    alert.requested = 2;
    alert.active = 6;
    alert.timer = 13;
    CMemoryStream stream;
    alert.Write(stream);
    ASSERT_EQ(stream.GetLength(), 16);
    const std::vector<uint8_t> bytes(stream.GetBuffer(), stream.GetBuffer() + 16);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0, 13, 0, 0, 0}));
    stream.Seek(0);
    CUnitAlertState copy;
    ASSERT_TRUE(copy.Read(stream));
    EXPECT_EQ(copy.active, 6);
    EXPECT_EQ(copy.timer, 13);

    CMemoryStream shortRecord;
    shortRecord.Write(bytes.data(), 15);
    shortRecord.Seek(0);
    CUnitAlertState target;
    target.active = 3;
    EXPECT_FALSE(target.Read(shortRecord));
    EXPECT_EQ(target.active, 3);
    EXPECT_EQ(target.received, 0);
}
