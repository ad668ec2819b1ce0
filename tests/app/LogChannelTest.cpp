/*
 * Checks the log channels from the writer's side: streamed text must reach the console sink as one
 * string per flush, and only while the filter lets its channel show. The fixture holds a
 * CLogCapture, so its tests start with filter 0 and empty channels, and read what arrived from one
 * shared list. Fixture tests that loop over a table of rows set the filter and clear that list for
 * each row, because both outlive it. The mapping from words to masks needs no sink and is tested
 * without the fixture.
 */
#include "app/LogChannel.h"
#include "tests/app/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr std::array<ELogChannel, 8> kAllChannels = {
    ELogChannel::Ai,       ELogChannel::Event, ELogChannel::Graphics, ELogChannel::Rpg,
    ELogChannel::UnitAcks, ELogChannel::Net,   ELogChannel::All,      ELogChannel::Console,
};

const char* ChannelName(ELogChannel channel) {
    // Indexed by the enum's numeric value, so the names must stay in that order; a value of 8 or
    // more would read past the end.
    static constexpr const char* kNames[] = {"ai", "event", "graphics", "rpg", "unitacks", "net", "all", "console"};
    return kNames[static_cast<int>(channel)];
}

class LogChannelTest : public ::testing::Test {
protected:
    CLogCapture capture;
    // Refers into capture, so capture has to be declared first.
    std::vector<std::string>& received = capture.received;
};

struct SVisibilityRow {
    const char* name;
    int32_t filter;
    std::vector<ELogChannel> shown;
};

TEST_F(LogChannelTest, FilterDecidesWhichChannelsShow) {
    // The shown lists keep the order of kAllChannels, because whole vectors are compared and the
    // channels are written in that order.
    const SVisibilityRow rows[] = {
        {"start: only the console", 0, {ELogChannel::Console}},
        {"rpg: rpg and all, not net", LogCategoryRpg, {ELogChannel::Rpg, ELogChannel::All, ELogChannel::Console}},
        {"ai and net",
         LogCategoryAi | LogCategoryNet,
         {ELogChannel::Ai, ELogChannel::Net, ELogChannel::All, ELogChannel::Console}},
        {"all", 255, std::vector<ELogChannel>(kAllChannels.begin(), kAllChannels.end())},
        {"a bit no category uses still opens all", 0x100, {ELogChannel::All, ELogChannel::Console}},
    };
    for (const SVisibilityRow& row : rows) {
        SCOPED_TRACE(row.name);
        SetLogFilter(row.filter);
        received.clear();
        for (ELogChannel channel : kAllChannels)
            Log(channel) << ChannelName(channel) << std::endl;
        std::vector<std::string> expected;
        for (ELogChannel channel : row.shown)
            expected.push_back(std::string(ChannelName(channel)) + "\n");
        EXPECT_EQ(received, expected);
    }
}

TEST_F(LogChannelTest, LongMessagesComeOutWholeAtTheFlush) {
    SetLogFilter(LogCategoryRpg);
    // One below, at and one above the put area's size, then more than five times that size, so the
    // text must survive a full buffer.
    for (std::size_t length : {CLogChannel::kPutAreaSize - 1, CLogChannel::kPutAreaSize, CLogChannel::kPutAreaSize + 1,
                               5 * CLogChannel::kPutAreaSize + 17}) {
        SCOPED_TRACE(length);
        received.clear();
        std::string message;
        // Cycling letters expose pieces joined in the wrong order, which a run of one letter would
        // hide.
        for (std::size_t i = 0; i < length; ++i)
            message.push_back(static_cast<char>('a' + i % 26));
        Log(ELogChannel::Rpg) << message;
        EXPECT_TRUE(received.empty()) << "nothing reaches the console before the flush";
        Log(ELogChannel::Rpg) << std::endl;
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], message + "\n");
    }
}

TEST_F(LogChannelTest, UnflushedTextComesOutInFrontOfTheNextMessage) {
    // Both Log calls write to the same channel buffer, so the first part waits there and a single
    // flush delivers one string.
    Log(ELogChannel::Console) << "first part, ";
    Log(ELogChannel::Console) << 42 << ' ' << 1.5 << std::endl;
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], "first part, 42 1.5\n");
}

TEST_F(LogChannelTest, TextWrittenWhileOffNeverAppearsLater) {
    struct SRow {
        const char* name;
        bool flushedWhileOff;
        std::size_t length;
    };
    // In the last two rows the flush comes after Net is switched on, so judging visibility only at
    // the flush would let the x's out in front of "later".
    const SRow rows[] = {
        {"flushed while off", true, 10},
        {"long and flushed while off", true, 3000},
        {"left unflushed, then switched on", false, 10},
        {"long, left unflushed, then switched on", false, 3000},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SetLogFilter(0);
        received.clear();
        Log(ELogChannel::Net) << std::string(row.length, 'x');
        if (row.flushedWhileOff)
            Log(ELogChannel::Net) << std::endl;
        SetLogFilter(LogCategoryNet);
        Log(ELogChannel::Net) << "later" << std::endl;
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], "later\n");
    }
}

TEST_F(LogChannelTest, OwnChannelFollowsTheFilterAndFlushesOnlyText) {
    CLogChannel channel(LogCategoryUnitAcks);
    std::ostream stream(&channel);
    stream << std::flush;
    EXPECT_TRUE(received.empty()) << "an empty flush hands nothing on";
    SetLogFilter(LogCategoryUnitAcks);
    stream << "ack" << std::endl << "second" << std::endl;
    EXPECT_EQ(received, (std::vector<std::string>{"ack\n", "second\n"}));
    EXPECT_TRUE(stream.good());
}

TEST_F(LogChannelTest, WithoutASinkTextIsDropped) {
    SetLogConsoleSink({});
    Log(ELogChannel::Console) << std::string(3000, 'z') << std::endl;
    // Setting the empty sink replaced the capture's own, so an equal one goes in; the z's must not
    // be kept and replayed to it.
    SetLogConsoleSink([this](const std::string& text) { received.push_back(text); });
    Log(ELogChannel::Console) << "next" << std::endl;
    EXPECT_EQ(received, (std::vector<std::string>{"next\n"}));
}

TEST(LogFilterWords, MapToTheirMasks) {
    struct SRow {
        const char* word;
        std::optional<int32_t> mask;
    };
    // An unknown word gives an empty optional, which differs from the valid mask 0 of "none".
    // Matching is exact, so "AI" and "al" are refused.
    const SRow rows[] = {
        {"none", 0},
        {"ai", 1},
        {"event", 2},
        {"graphics", 4},
        {"rpg", 8},
        {"unitacks", 16},
        {"net", 32},
        {"all", 255},
        {"AI", std::nullopt},
        {"", std::nullopt},
        {"console", std::nullopt},
        {"al", std::nullopt},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.word);
        EXPECT_EQ(LogFilterFromWord(row.word), row.mask);
    }
}

} // namespace
