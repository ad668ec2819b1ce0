// The battle screen's saved state: the stream layout, the fields older data
// versions lack, and damaged state that must not size anything.

#include "screens/BattleScreen.h"

#include "net/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The message, leavePending and exitIndex all differ from what a cleared state holds (empty, 0 and
// -1), so a field that was not read back shows up in the comparisons.
CBattleScreen::SSavedState FullState() {
    CBattleScreen::SSavedState state;
    state.selectedKeys = {0x40000001, 0x40000003};
    state.minimapZoom = 2.5f;
    state.serverPaused = 1;
    state.partyValue = 77;
    state.messageText = "\aC\xEE\xE3\x31 Quest taken\n";
    state.leavePending = 1;
    state.exitIndex = 2;
    return state;
}

TEST(BattleScreenStateTest, WritesTheFieldsInStreamOrder) {
    CMemoryStream stream;
    CBattleScreen::WriteSavedState(stream, FullState());
    const std::string text = FullState().messageText;
    // In order: key count 4, two keys 8, zoom 4, pause byte 1, party value 4, the text with its
    // zero byte, leave byte 1, exit index 4. The text therefore starts at byte 21, and the exit
    // index follows the zero byte and the leave byte.
    ASSERT_EQ(stream.GetLength(), static_cast<int32_t>(4 + 8 + 4 + 1 + 4 + text.size() + 1 + 1 + 4));
    const uint8_t* bytes = stream.GetBuffer();
    int32_t count = 0;
    std::memcpy(&count, bytes, 4);
    EXPECT_EQ(count, 2);
    int32_t second = 0;
    std::memcpy(&second, bytes + 8, 4);
    EXPECT_EQ(second, 0x40000003);
    float zoom = 0.0f;
    std::memcpy(&zoom, bytes + 12, 4);
    EXPECT_FLOAT_EQ(zoom, 2.5f);
    EXPECT_EQ(bytes[16], 1);
    EXPECT_EQ(bytes[21 + text.size()], 0) << "the message text ends in a zero byte";
    int32_t exit = 0;
    std::memcpy(&exit, bytes + 21 + text.size() + 2, 4);
    EXPECT_EQ(exit, 2);
}

// What each data version brings back of a state written in full.
TEST(BattleScreenStateTest, OlderVersionsLeaveTheirMissingFieldsCleared) {
    struct SCase {
        int32_t version;
        bool hasLog;
        bool hasLeave;
    };
    // The versions sit on both sides of the two changes: the text is read from 71 on, the leave
    // fields from 98 on.
    const SCase cases[] = {{70, false, false}, {71, true, false}, {97, true, false}, {98, true, true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.version);
        CMemoryStream stream;
        CBattleScreen::SSavedState written = FullState();
        if (!c.hasLog) {
            // A version-70 state ends after the pause byte.
            written = {};
            written.selectedKeys = FullState().selectedKeys;
            written.minimapZoom = 2.5f;
            written.serverPaused = 1;
            // WriteSavedState takes no version and writes the full layout, so the short old state
            // is put together by hand.
            stream.WriteInt32(2);
            for (int32_t key : written.selectedKeys)
                stream.WriteInt32(key);
            stream.WriteFloat(2.5f);
            stream.WriteUInt8(1);
        } else if (!c.hasLeave) {
            CBattleScreen::WriteSavedState(stream, FullState());
            // The five bytes cut off are the leave byte and the four-byte exit index at the end.
            stream.SetSize(stream.GetLength() - 5);
        } else {
            CBattleScreen::WriteSavedState(stream, FullState());
        }
        // Reading starts with the position at the end of the stream, so it succeeds only if
        // ReadSavedState goes back to the beginning itself.
        stream.Seek(stream.GetLength());
        CBattleScreen::SSavedState read;
        EXPECT_TRUE(CBattleScreen::ReadSavedState(stream, c.version, read));
        EXPECT_EQ(read.selectedKeys, FullState().selectedKeys);
        EXPECT_FLOAT_EQ(read.minimapZoom, 2.5f);
        EXPECT_EQ(read.serverPaused, 1);
        EXPECT_EQ(read.messageText, c.hasLog ? FullState().messageText : "");
        EXPECT_EQ(read.leavePending, c.hasLeave ? 1 : 0);
        EXPECT_EQ(read.exitIndex, c.hasLeave ? 2 : -1);
    }
}

TEST(BattleScreenStateTest, AKeyCountBeyondTheBytesLeftReadsNothing) {
    // Eight bytes follow the count, room for two keys. A count of -1 is negative, 3 would need
    // twelve bytes, and 0x7FFFFFFF times four overflows 32 bits, so the count has to be checked
    // against the remaining bytes before the list is sized.
    for (const int32_t count : {-1, 3, 0x7FFFFFFF}) {
        SCOPED_TRACE(count);
        CMemoryStream stream;
        stream.WriteInt32(count);
        stream.WriteInt32(5);
        stream.WriteInt32(6);
        CBattleScreen::SSavedState read;
        EXPECT_FALSE(CBattleScreen::ReadSavedState(stream, CStream::kCurrentVersion, read));
        EXPECT_TRUE(read.selectedKeys.empty());
    }
}

TEST(BattleScreenStateTest, AStateCutShortIsReported) {
    CMemoryStream full;
    CBattleScreen::WriteSavedState(full, FullState());
    CMemoryStream cut;
    // Two bytes less cuts into the exit index, the last field, so all fields before it are still
    // complete.
    cut.Write(full.GetBuffer(), full.GetLength() - 2);
    CBattleScreen::SSavedState read;
    EXPECT_FALSE(CBattleScreen::ReadSavedState(cut, CStream::kCurrentVersion, read));
    EXPECT_EQ(read.selectedKeys, FullState().selectedKeys) << "what came before the fault stays";
}

} // namespace
