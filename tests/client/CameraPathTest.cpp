/*
 * Checks that a camera loads key files, plays them by time and appends recorded keys, and that the
 * script access layer drives the shared camera in the same way. The fixture points the global
 * WorkPath at a temporary folder, whose camera subfolder holds the path files. Playback needs its
 * calls in order: LoadPath fills pathKeys, StartPath ties the first key to the given time and sets
 * the Playing flag, and PlayPath then writes localPosition and localOrientation until the last key
 * has passed. Recording needs no load, but its flag, a bare file name and an existing file.
 */
#include "client/Camera.h"

#include "client/WorldClient.h"
#include "server/WorldAccess.h"
#include "tests/client/CameraChecks.h"
#include "tests/support/CameraPathWriter.h"
#include "tests/support/TempDir.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Camera paths under a work path of the test's own.
class CameraPathTest : public ::testing::Test {
protected:
    CameraPathTest() { WorkPath = dir.Path().string() + "/"; }
    // Runs before the members are destroyed, so WorkPath is put back while the temporary folder
    // object still exists.
    ~CameraPathTest() override { WorkPath = savedWorkPath; }

    std::filesystem::path PathFile(const std::string& name) const { return dir.Path() / "camera" / name; }
    void WritePath(const std::string& name, const std::vector<SCameraPathKey>& keys) const {
        WriteCameraPath(PathFile(name), keys);
    }

    // Initialised before the constructor body replaces WorkPath, so it holds the value to restore.
    std::string savedWorkPath = WorkPath;
    CTempDir dir;
    CCamera camera;
};

// Keys at 0, 10 and 20 moving along x and turning about z.
std::vector<SCameraPathKey> ThreeKeys() {
    // The movement changes from x to y at the middle key while the turn grows evenly, so playing
    // the wrong stretch shows in the position.
    return {{0.0f, {0.0f, 0.0f, 5.0f}, Turn(0.0f)},
            {10.0f, {10.0f, 0.0f, 5.0f}, Turn(0.4f)},
            {20.0f, {10.0f, 20.0f, 5.0f}, Turn(0.8f)}};
}

TEST_F(CameraPathTest, APathStartedAtOneHundredPlaysItsKeysOnTime) {
    WritePath("fly.cam", ThreeKeys());
    ASSERT_TRUE(camera.LoadPath("fly.cam", 0));
    // The key at time 0 falls due at 100, so 105 is path time 5: halfway along the first stretch,
    // x = 5 and a turn of 0.2.
    ASSERT_TRUE(camera.StartPath(100.0f));
    EXPECT_TRUE(camera.flags & CCamera::Playing);

    EXPECT_TRUE(camera.PlayPath(105.0f));
    ExpectNear(camera.localPosition, {5.0f, 0.0f, 5.0f});
    ExpectSameRotation(camera.localOrientation, Turn(0.2f));

    // Path time 15 is halfway from the second key to the third, hence y = 10 and a turn of 0.6.
    EXPECT_TRUE(camera.PlayPath(115.0f));
    ExpectNear(camera.localPosition, {10.0f, 10.0f, 5.0f});
    ExpectSameRotation(camera.localOrientation, Turn(0.6f));

    EXPECT_TRUE(camera.PlayPath(120.0f)); // the end of the last stretch still plays
    ExpectNear(camera.localPosition, {10.0f, 20.0f, 5.0f});
    EXPECT_TRUE(camera.flags & CCamera::Playing);

    // Past the last key the call places the camera exactly on that key, clears Playing and returns
    // false. With the flag clear, a further call returns false as well.
    EXPECT_FALSE(camera.PlayPath(120.5f));
    EXPECT_FALSE(camera.flags & CCamera::Playing);
    ExpectNear(camera.localPosition, {10.0f, 20.0f, 5.0f}, 0.0f);
    ExpectSameRotation(camera.localOrientation, Turn(0.8f));
    EXPECT_FALSE(camera.PlayPath(121.0f));
}

TEST_F(CameraPathTest, ATimeBeforeTheFirstKeyExtrapolatesBackwards) {
    WritePath("fly.cam", ThreeKeys());
    ASSERT_TRUE(camera.LoadPath("fly.cam", 0));
    ASSERT_TRUE(camera.StartPath(100.0f));
    // Path time is -2 and the first stretch covers one unit of x per unit of time, so x becomes
    // -2; the time is not held at the first key.
    EXPECT_TRUE(camera.PlayPath(98.0f));
    ExpectNear(camera.localPosition, {-2.0f, 0.0f, 5.0f});
}

TEST_F(CameraPathTest, AOneKeyPathHoldsItsKeyAndEndsOnceTheTimeHasPassedIt) {
    WritePath("still.cam", {{{3.0f, {1.0f, 2.0f, 3.0f}, Turn(1.0f)}}});
    ASSERT_TRUE(camera.LoadPath("still.cam", 0));
    ASSERT_TRUE(camera.StartPath(50.0f));
    // A single key has no stretch to play, so the result is false even on time. Here the flag, not
    // the return value, tells whether the path is still running: it clears once the time is past
    // 50.
    EXPECT_FALSE(camera.PlayPath(50.0f));
    ExpectNear(camera.localPosition, {1.0f, 2.0f, 3.0f}, 0.0f);
    EXPECT_TRUE(camera.flags & CCamera::Playing);
    EXPECT_FALSE(camera.PlayPath(50.5f));
    EXPECT_FALSE(camera.flags & CCamera::Playing);
}

TEST_F(CameraPathTest, KeysOfEqualTimeGiveTheEarlierKeysPlacement) {
    WritePath("same.cam", {{{5.0f, {1.0f, 0.0f, 0.0f}, Turn(0.0f)},
                            {5.0f, {9.0f, 0.0f, 0.0f}, Turn(1.0f)},
                            {8.0f, {9.0f, 9.0f, 0.0f}, Turn(1.0f)}}});
    ASSERT_TRUE(camera.LoadPath("same.cam", 0));
    ASSERT_TRUE(camera.StartPath(0.0f)); // offset -5: the first key falls due at 0
    // The first stretch has length zero, so no fraction can be formed by dividing by it. The
    // earlier key is taken whole, hence the tolerance of 0.
    EXPECT_TRUE(camera.PlayPath(0.0f));
    ExpectNear(camera.localPosition, {1.0f, 0.0f, 0.0f}, 0.0f);
}

TEST_F(CameraPathTest, NeighbouringOrientationsOfOppositeSignTakeTheShorterArc) {
    const CQuaternion a = Turn(0.2f);
    const CQuaternion b = Turn(0.6f);
    // The same rotation as b with all signs flipped. Blending towards it unchanged would go the
    // long way round; the expected 0.4 is the middle of 0.2 and 0.6.
    const CQuaternion negated{-b.w, -b.x, -b.y, -b.z};
    WritePath("arc.cam", {{{0.0f, {}, a}, {10.0f, {}, negated}}});
    ASSERT_TRUE(camera.LoadPath("arc.cam", 0));
    ASSERT_TRUE(camera.StartPath(0.0f));
    ASSERT_TRUE(camera.PlayPath(5.0f));
    ExpectSameRotation(camera.localOrientation, Turn(0.4f));
}

TEST_F(CameraPathTest, ATrailingPartialKeyIsIgnored) {
    std::vector<std::byte> bytes = CameraPathBytes(ThreeKeys());
    // A key takes 36 bytes, so 80 bytes hold two whole keys (72) and 8 bytes of the third.
    bytes.resize(80);
    dir.WriteFile("camera/part.cam", bytes);
    ASSERT_TRUE(camera.LoadPath("part.cam", 0));
    ASSERT_EQ(camera.pathKeys.size(), 2u);
    EXPECT_EQ(camera.pathKeys[1].time, 10.0f);
    ExpectNear(camera.pathKeys[1].position, {10.0f, 0.0f, 5.0f}, 0.0f);
}

TEST_F(CameraPathTest, TheGapCheckMovesTheKeysBeforeALongPauseOntoTheKeyAfterIt) {
    const std::vector<SCameraPathKey> keys = {{0.0f, {1.0f, 0.0f, 0.0f}, Turn(0.1f)},
                                              {1.0f, {2.0f, 0.0f, 0.0f}, Turn(0.2f)},
                                              {600.0f, {3.0f, 0.0f, 0.0f}, Turn(0.3f)},
                                              {601.0f, {4.0f, 0.0f, 0.0f}, Turn(0.4f)}};
    WritePath("gap.cam", keys);
    // The non-zero argument turns the gap check on. Times 1 and 600 are 599 apart, so keys 0 and 1
    // take the position and turn of key 2 but keep their own times; key 3, after the pause, is
    // untouched.
    ASSERT_TRUE(camera.LoadPath("gap.cam", 3));
    ASSERT_EQ(camera.pathKeys.size(), 4u);
    for (size_t i : {0u, 1u}) {
        EXPECT_EQ(camera.pathKeys[i].time, keys[i].time);
        ExpectNear(camera.pathKeys[i].position, {3.0f, 0.0f, 0.0f}, 0.0f);
        ExpectSameRotation(camera.pathKeys[i].orientation, Turn(0.3f));
    }
    ExpectNear(camera.pathKeys[3].position, {4.0f, 0.0f, 0.0f}, 0.0f);

    // Without the check (as every caller asks) the keys stay as written.
    ASSERT_TRUE(camera.LoadPath("gap.cam", 0));
    ExpectNear(camera.pathKeys[0].position, {1.0f, 0.0f, 0.0f}, 0.0f);
}

TEST_F(CameraPathTest, AMissingFileKeepsTheKeysAnEmptyOneHasNone) {
    WritePath("fly.cam", ThreeKeys());
    ASSERT_TRUE(camera.LoadPath("fly.cam", 0));
    // A failed load leaves the earlier keys in place, so callers must go by the return value and
    // not by whether pathKeys is filled.
    EXPECT_FALSE(camera.LoadPath("absent.cam", 0));
    EXPECT_EQ(camera.pathKeys.size(), 3u);

    dir.WriteFile("camera/empty.cam", std::string_view());
    // An empty file loads successfully with no keys; it is ApplyPathStart and StartPath that
    // refuse it.
    ASSERT_TRUE(camera.LoadPath("empty.cam", 0));
    EXPECT_TRUE(camera.pathKeys.empty());
    EXPECT_FALSE(camera.ApplyPathStart());
    EXPECT_FALSE(camera.StartPath(0.0f));
    EXPECT_FALSE(camera.flags & CCamera::Playing);
    // A path emptied under a playing camera ends rather than holding the camera forever.
    camera.flags |= CCamera::Playing;
    EXPECT_FALSE(camera.PlayPath(1.0f));
    EXPECT_FALSE(camera.flags & CCamera::Playing);
}

TEST_F(CameraPathTest, ApplyPathStartPlacesTheEyeAtTheFirstKeyWithoutPlaying) {
    WritePath("Menu.cam", ThreeKeys());
    ASSERT_TRUE(camera.LoadPath("MENU.CAM", 0)); // names compare without case
    ASSERT_TRUE(camera.ApplyPathStart());
    ExpectNear(camera.localPosition, {0.0f, 0.0f, 5.0f}, 0.0f);
    EXPECT_FALSE(camera.flags & CCamera::Playing);
    // Time 3 lies within the keys, but StartPath was not called, so nothing plays.
    EXPECT_FALSE(camera.PlayPath(3.0f));
}

TEST_F(CameraPathTest, PathNamesOutsideTheCameraFolderAreRefused) {
    // A path the name would reach if it were taken as it stands.
    WriteCameraPath(dir.Path() / "outside.cam", ThreeKeys());
    WriteCameraPath(dir.Path() / "camera" / "sub" / "inner.cam", ThreeKeys());
    // Both kinds of slash are refused on any platform, as are "..", the empty name and a name with
    // a zero byte inside. The length of 9 keeps that zero and the letter after it; without it the
    // string would end at "fly.cam".
    const std::vector<std::string> names = {
        "..\\outside.cam", "../outside.cam", "sub\\inner.cam", "sub/inner.cam", "..", "", std::string("fly.cam\0x", 9)};
    for (const std::string& name : names) {
        EXPECT_FALSE(CCamera::IsBarePathName(name)) << name;
        EXPECT_FALSE(camera.LoadPath(name, 0)) << name;
        EXPECT_TRUE(camera.pathKeys.empty()) << name;
    }
    EXPECT_TRUE(CCamera::IsBarePathName("MainMenu.cam"));
}

class CameraRecordTest : public CameraPathTest {
protected:
    // Sets the flag and the file name but creates no file, since recording only appends to one
    // that exists.
    void SetUp() override {
        camera.flags |= CCamera::Recording;
        camera.recordingFileName = "rec.cam";
    }
};

TEST_F(CameraRecordTest, RecordedKeysAppendToTheFileAndPlayBack) {
    dir.WriteFile("camera/rec.cam", CameraPathBytes(std::vector<SCameraPathKey>{{1.0f, {}, {}}}));
    camera.localPosition = {1.0f, 2.0f, 3.0f};
    camera.localOrientation = Turn(0.5f);
    EXPECT_TRUE(camera.RecordPathKey(7.25f));
    camera.localPosition = {4.0f, 5.0f, 6.0f};
    EXPECT_TRUE(camera.RecordPathKey(8.0f));

    const std::vector<std::byte> written = ReadWholeFile(PathFile("rec.cam"));
    ASSERT_EQ(written.size(), 3u * 36u);
    // Skips the 36 bytes of the key already in the file and the first 4 bytes of the first
    // recorded key.
    EXPECT_EQ(std::vector<std::byte>(written.begin() + 36 + 4, written.begin() + 36 + 8),
              std::vector<std::byte>(4, std::byte{0})); // the reserved word
    // A second camera reads the file, so the values cannot come from the recorder's own memory.
    CCamera player;
    ASSERT_TRUE(player.LoadPath("rec.cam", 0));
    ASSERT_EQ(player.pathKeys.size(), 3u);
    EXPECT_EQ(player.pathKeys[1].time, 7.25f);
    ExpectNear(player.pathKeys[1].position, {1.0f, 2.0f, 3.0f}, 0.0f);
    ExpectSameRotation(player.pathKeys[1].orientation, Turn(0.5f));
    ExpectNear(player.pathKeys[2].position, {4.0f, 5.0f, 6.0f}, 0.0f);
}

TEST_F(CameraRecordTest, TheRecorderNeitherCreatesFilesNorWritesOutsideTheCameraFolder) {
    EXPECT_FALSE(camera.RecordPathKey(1.0f)); // the file does not exist
    EXPECT_FALSE(std::filesystem::exists(PathFile("rec.cam")));

    // This file exists, so the refusals below are due to the name, and its size of 0 shows that
    // nothing reached it.
    const std::filesystem::path outside = dir.WriteFile("outside.cam", std::string_view());
    camera.recordingFileName = "..\\outside.cam";
    EXPECT_FALSE(camera.RecordPathKey(1.0f));
    camera.recordingFileName = "../outside.cam";
    EXPECT_FALSE(camera.RecordPathKey(1.0f));
    EXPECT_EQ(std::filesystem::file_size(outside), 0u);

    dir.WriteFile("camera/rec.cam", std::string_view());
    camera.recordingFileName = "rec.cam";
    // Name and file are now both in order, which leaves the missing flag as the reason to refuse.
    camera.flags &= ~static_cast<uint32_t>(CCamera::Recording);
    EXPECT_FALSE(camera.RecordPathKey(1.0f));
    EXPECT_EQ(std::filesystem::file_size(PathFile("rec.cam")), 0u);
}

} // namespace

namespace {

// Scripts reach the one camera through the game's access layer.
class CameraAccessTest : public CameraPathTest {
protected:
    // The world client and the camera are shared by the whole process. Without this reset a later
    // test could begin with a path still playing or with old keys loaded.
    ~CameraAccessTest() override {
        GetWorldClient().tickCounter = savedTicks;
        GetCamera().flags &= ~static_cast<uint32_t>(CCamera::Playing);
        GetCamera().pathKeys.clear();
    }
    int32_t savedTicks = GetWorldClient().tickCounter;
};

TEST_F(CameraAccessTest, PlayCameraStartsThePathAtTheClientTime) {
    WritePath("fly.cam", ThreeKeys());
    // PlayCamera is given no start time and takes it from this counter, so the path runs as if
    // StartPath had been called with 100.
    GetWorldClient().tickCounter = 100;
    EXPECT_EQ(CWorldAccess::PlayCamera("fly.cam", 0), 1);
    EXPECT_TRUE(CWorldAccess::IsCameraPlaying());
    EXPECT_EQ(GetCamera().pathIndex, 0);
    EXPECT_TRUE(GetCamera().PlayPath(105.0f));
    ExpectNear(GetCamera().localPosition, {5.0f, 0.0f, 5.0f});
}

TEST_F(CameraAccessTest, APathThatIsMissingOrEmptyDoesNotPlay) {
    dir.WriteFile("camera/empty.cam", std::string_view());
    EXPECT_EQ(CWorldAccess::PlayCamera("absent.cam", 0), 0);
    // The empty file loads, but the path cannot start, and the script sees the same 0 as for a
    // missing file.
    EXPECT_EQ(CWorldAccess::PlayCamera("empty.cam", 0), 0);
    EXPECT_EQ(CWorldAccess::PlayCamera("..\\fly.cam", 0), 0);
    EXPECT_FALSE(CWorldAccess::IsCameraPlaying());
}

TEST_F(CameraAccessTest, LoadCameraPlacesTheEyeAtTheFirstKey) {
    WritePath("MainMenu.cam", ThreeKeys());
    CWorldAccess::LoadCamera("MainMenu.cam");
    ExpectNear(GetCamera().localPosition, {0.0f, 0.0f, 5.0f}, 0.0f);
    EXPECT_FALSE(CWorldAccess::IsCameraPlaying());
}

} // namespace
