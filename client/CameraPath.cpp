// Camera paths: recorded flights of the camera's eye, played back against the
// client time and appended to while recording. Paths live only in the work
// path's "camera\" folder: a path name is a bare file name, and the recorder
// never writes anywhere else nor creates a file.
//
// File layout (".cam", little-endian, no header): keys of 36 bytes each, the
// count being the file length / 36 (a trailing partial key is ignored):
//   0 time (float, ticks of client time)   4 reserved (written 0, ignored)
//   8 eye position x, y, z (floats)       20 orientation w, x, y, z (floats)

#include "client/Camera.h"

#include "core/ByteReader.h"
#include "platform/FileSystem.h"
#include "world/World.h"

#include <bit>
#include <cstddef>
#include <fstream>
#include <optional>
#include <span>
#include <string_view>

namespace {

constexpr size_t kKeySize = 36;
// Keys further apart than this (in ticks) mark where a recording was resumed.
constexpr float kPathGap = 500.0f;

SCameraPathKey ReadKey(std::span<const std::byte> raw) {
    SCameraPathKey key;
    key.time = bytes::LoadF32(&raw[0]);
    key.position = {bytes::LoadF32(&raw[8]), bytes::LoadF32(&raw[12]), bytes::LoadF32(&raw[16])};
    key.orientation = {bytes::LoadF32(&raw[20]), bytes::LoadF32(&raw[24]), bytes::LoadF32(&raw[28]),
                       bytes::LoadF32(&raw[32])};
    return key;
}

void StoreFloat(std::byte* at, float value) {
    bytes::StoreU32(at, std::bit_cast<uint32_t>(value));
}

} // namespace

bool CCamera::IsBarePathName(const std::string& fileName) {
    if (fileName.empty() || fileName.find("..") != std::string::npos)
        return false;
    return fileName.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
}

std::string CCamera::GetPathFileName(const std::string& fileName) {
    return WorkPath + "camera\\" + fileName;
}

std::vector<SCameraPathKey> CCamera::ReadPathKeys(std::span<const std::byte> content, int32_t gapCheckCount) {
    const size_t count = content.size() / kKeySize;
    std::vector<SCameraPathKey> keys;
    keys.reserve(count);
    for (size_t i = 0; i < count; ++i)
        keys.push_back(ReadKey(content.subspan(i * kKeySize, kKeySize)));

    // A recording resumed after a long pause: the keys before the gap take
    // the placement of the first key after it (their times stay).
    const size_t checked = gapCheckCount > 1 ? static_cast<size_t>(gapCheckCount) : 0;
    if (checked > 1 && checked < count) {
        for (size_t i = 1; i < checked; ++i) {
            if (keys[i].time - keys[i - 1].time > kPathGap) {
                for (size_t j = 0; j < i; ++j) {
                    keys[j].position = keys[i].position;
                    keys[j].orientation = keys[i].orientation;
                }
                break;
            }
        }
    }
    return keys;
}

bool CCamera::LoadPath(const std::string& fileName, int32_t gapCheckCount) {
    if (!IsBarePathName(fileName))
        return false;
    const std::optional<std::vector<std::byte>> content = platform::ReadWholeFile(GetPathFileName(fileName));
    if (!content)
        return false;
    pathKeys = ReadPathKeys(*content, gapCheckCount);
    return true;
}

bool CCamera::ApplyPathStart() {
    if (pathKeys.empty())
        return false;
    localPosition = pathKeys.front().position;
    localOrientation = pathKeys.front().orientation;
    return true;
}

bool CCamera::StartPath(float now) {
    if (pathKeys.empty())
        return false;
    flags |= Playing;
    pathIndex = 0;
    pathTimeOffset = now - pathKeys.front().time;
    return true;
}

bool CCamera::PlayPath(float now) {
    if (!(flags & Playing))
        return false;
    const auto count = static_cast<int32_t>(pathKeys.size());
    auto finish = [&] {
        localPosition = pathKeys.back().position;
        localOrientation = pathKeys.back().orientation;
    };
    if (count == 0) {
        // Nothing to play: the camera goes back to its own motion.
        flags &= ~static_cast<uint32_t>(Playing);
        return false;
    }
    if (pathIndex < 0)
        pathIndex = 0;
    if (pathIndex >= count - 1) {
        // Held at the last key until the time passes it, then the path ends.
        finish();
        if (now > pathKeys.back().time + pathTimeOffset)
            flags &= ~static_cast<uint32_t>(Playing);
        return false;
    }
    while (now > pathKeys[static_cast<size_t>(pathIndex) + 1].time + pathTimeOffset) {
        ++pathIndex;
        if (pathIndex == count - 1) {
            flags &= ~static_cast<uint32_t>(Playing);
            finish();
            return false;
        }
    }
    const SCameraPathKey& from = pathKeys[static_cast<size_t>(pathIndex)];
    const SCameraPathKey& to = pathKeys[static_cast<size_t>(pathIndex) + 1];
    const float t0 = from.time + pathTimeOffset;
    const float t1 = to.time + pathTimeOffset;
    // Not clamped below: a time before the key extrapolates backwards.
    const float u = t1 == t0 ? 0.0f : (now - t0) / (t1 - t0);
    localPosition = CVector3::Add(from.position, CVector3::Scale(CVector3::Subtract(to.position, from.position), u));
    localOrientation = CQuaternion::Slerp(from.orientation, to.orientation, u);
    return true;
}

bool CCamera::RecordPathKey(float now) {
    if (!(flags & Recording) || !IsBarePathName(recordingFileName))
        return false;
    const std::filesystem::path file = platform::ResolveDataPath(GetPathFileName(recordingFileName));
    // The file must exist already: opening for update never creates it.
    if (!platform::FileSize(file))
        return false;
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    if (!out)
        return false;
    std::byte raw[kKeySize] = {};
    StoreFloat(&raw[0], now);
    StoreFloat(&raw[8], localPosition.x);
    StoreFloat(&raw[12], localPosition.y);
    StoreFloat(&raw[16], localPosition.z);
    StoreFloat(&raw[20], localOrientation.w);
    StoreFloat(&raw[24], localOrientation.x);
    StoreFloat(&raw[28], localOrientation.y);
    StoreFloat(&raw[32], localOrientation.z);
    out.seekp(0, std::ios::end);
    out.write(reinterpret_cast<const char*>(raw), static_cast<std::streamsize>(kKeySize));
    out.close();
    return !out.fail();
}
