/*
 * Pins down the byte layout of a CGameDescription record and how reading treats bad input. Written
 * turns a description into bytes, SReadBuffer turns bytes back into something readable, and
 * RawRecord builds records that the normal writer would have shortened. The tests join these into
 * round trips, compare exact bytes, and feed in overlong, truncated or lying records. A failed
 * read must leave the target description as it was.
 */
#include "net/GameDescription.h"

#include "core/GrowingWriteBuffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Written(const CGameDescription& description) {
    CGrowingWriteBuffer buffer;
    description.Write(buffer);
    const std::span<const std::byte> data = buffer.GetData();
    std::vector<uint8_t> bytes(data.size());
    std::memcpy(bytes.data(), data.data(), data.size());
    return bytes;
}

// A buffer holding the bytes for reading, as the master list hands them over.
struct SReadBuffer {
    // Tests pass temporaries here, which die at the end of the declaration, so later reads must
    // not depend on the vector still existing.
    explicit SReadBuffer(const std::vector<uint8_t>& bytes) {
        buffer.Assign({reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});
    }
    CGrowingWriteBuffer buffer;
};

// A record of the given name and quest, written without the writer's limit.
std::vector<uint8_t> RawRecord(const std::string& name, const std::string& quest) {
    CGrowingWriteBuffer buffer;
    // Two little-endian integers, client key 1 and master id 2, which come before the texts.
    const uint8_t head[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    buffer.Write(head, sizeof head);
    buffer.WriteByteString({reinterpret_cast<const std::byte*>(name.data()), name.size()});
    buffer.WriteByteString({reinterpret_cast<const std::byte*>(quest.data()), quest.size()});
    // Players 3, max players 8, password 1, mode 2, then the four bytes of the protocol id.
    const uint8_t tail[8] = {3, 8, 1, 2, 0x07, 0xAD, 0xC0, 0xDE};
    buffer.Write(tail, sizeof tail);
    const std::span<const std::byte> data = buffer.GetData();
    std::vector<uint8_t> bytes(data.size());
    std::memcpy(bytes.data(), data.data(), data.size());
    return bytes;
}

// Neighbouring fields get different values, so two fields swapped in the layout change the bytes.
// The negative master id also checks the sign: -5 is written as FB FF FF FF.
CGameDescription Sample() {
    CGameDescription description;
    description.name = "Hall";
    description.quest = "Wolves";
    description.players = 3;
    description.maxPlayers = 8;
    description.mode = 2;
    description.password = 1;
    description.clientKey = 0x11223344;
    description.masterId = -5;
    return description;
}

} // namespace

TEST(GameDescription, WritesTheFieldsInWireOrderWithPasswordBeforeMode) {
    const std::vector<uint8_t> expected = {
        0x44, 0x33, 0x22, 0x11,                // client key
        0xFB, 0xFF, 0xFF, 0xFF,                // master id
        8,    'H',  'a',  'l',  'l',           // name: one-byte length 2n
        12,   'W',  'o',  'l',  'v', 'e', 's', // quest
        3,    8,                               // players, max players
        1,    2,                               // password, then mode
        0x07, 0xAD, 0xC0, 0xDE,                // the session protocol id
    };
    EXPECT_EQ(Written(Sample()), expected);
}

TEST(GameDescription, ReadsBackWhatItWrote) {
    SReadBuffer in(Written(Sample()));
    CGameDescription read;
    // A stale name shows that reading replaces the text rather than appending to it.
    read.name = "old";
    ASSERT_TRUE(read.Read(in.buffer));
    EXPECT_EQ(read, Sample());
    EXPECT_EQ(in.buffer.GetPosition(), in.buffer.GetDataEnd());
}

// Below 128 the length n is one byte holding 2n, so 127 gives 0xFE. From 128 on it is four
// little-endian bytes holding 2n + 1: 128 gives 257, or 01 01 00 00, and 256 gives 513, or 01 02
// 00 00. The low bit of the first byte tells a reader which form follows.
TEST(GameDescription, LengthFormSwitchesAt128Bytes) {
    struct SRow {
        size_t length;
        std::vector<uint8_t> prefix;
    };
    const SRow rows[] = {
        {0, {0x00}},
        {127, {0xFE}},
        {128, {0x01, 0x01, 0x00, 0x00}},
        {256, {0x01, 0x02, 0x00, 0x00}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.length);
        CGameDescription description;
        description.name = std::string(row.length, 'n');
        const std::vector<uint8_t> bytes = Written(description);
        ASSERT_GE(bytes.size(), 8 + row.prefix.size());
        // The first 8 bytes are client key and master id, so the name's length starts at offset 8.
        EXPECT_EQ(
            std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 8 + static_cast<ptrdiff_t>(row.prefix.size())),
            row.prefix);
        SReadBuffer in(bytes);
        CGameDescription read;
        ASSERT_TRUE(read.Read(in.buffer));
        EXPECT_EQ(read.name, description.name);
    }
}

// 257 is the first length refused, as the 256-byte name in the length test still reads back. In
// the last row the name is valid and only the quest fails, so a reader that stored fields as it
// went would leave a half-changed record.
TEST(GameDescription, TextsOverTheLimitFailAndLeaveTheRecordAlone) {
    struct SRow {
        const char* what;
        std::string name;
        std::string quest;
    };
    const SRow rows[] = {
        {"name of 300 bytes", std::string(300, 'x'), "q"},
        {"name of 257 bytes", std::string(257, 'x'), "q"},
        {"quest of 257 bytes", "n", std::string(257, 'y')},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        SReadBuffer in(RawRecord(row.name, row.quest));
        CGameDescription read = Sample();
        EXPECT_FALSE(read.Read(in.buffer));
        EXPECT_TRUE(in.buffer.Failed());
        EXPECT_EQ(read, Sample());
    }
}

TEST(GameDescription, WriterShortensToWhatReadersAccept) {
    CGameDescription description;
    description.name = std::string(300, 'x');
    SReadBuffer in(Written(description));
    CGameDescription read;
    ASSERT_TRUE(read.Read(in.buffer));
    EXPECT_EQ(read.name, std::string(CGameDescription::kMaxTextLength, 'x'));
}

TEST(GameDescription, ControlBytesReadBackAsBars) {
    // The NUL is added as a char because a literal would end there. It also keeps the c apart from
    // \x1f, which would otherwise take it in as another hex digit.
    SReadBuffer in(RawRecord(std::string("a\tb\x1f") + '\0' + "c \x7f\xe9", "\n"));
    CGameDescription read;
    ASSERT_TRUE(read.Read(in.buffer));
    // Tab, 0x1F and NUL each become one bar, while space, 0x7F and 0xE9 pass unchanged.
    EXPECT_EQ(read.name, "a|b||c \x7f\xe9");
    EXPECT_EQ(read.quest, "|");
    EXPECT_EQ(read.players, 3);
    EXPECT_EQ(read.mode, 2);
}

// The sample record is 28 bytes, of which the last 4 are the protocol id. Cuts at 24 to 27
// therefore hold all the fields and must still fail for the incomplete id.
TEST(GameDescription, EveryCutShortRecordFails) {
    const std::vector<uint8_t> whole = Written(Sample());
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        SReadBuffer in(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length)));
        CGameDescription read;
        EXPECT_FALSE(read.Read(in.buffer));
        EXPECT_EQ(read, CGameDescription());
    }
}

TEST(GameDescription, ClaimedLengthBeyondTheDataFailsWithoutReading) {
    // A name claiming 200 bytes (within the limit), and three behind it.
    SReadBuffer in({1, 0, 0, 0, 2, 0, 0, 0, 0x91, 0x01, 0x00, 0x00, 'a', 'b', 'c'});
    CGameDescription read;
    EXPECT_FALSE(read.Read(in.buffer));
}
