// Arbitrary bytes as the camera's saved state (first byte: the data version
// picks the old or the current layout) or as a camera path file (first byte
// odd). A state read must take everything or nothing; an accepted state
// writes back the same bytes (the mode bits aside, which are not taken over,
// and the scroll velocities, which a carrier stops);
// steps of a camera in any read state, and playing any path, must end.

#include "fuzz/FuzzSupport.h"
#include "client/Camera.h"
#include "net/MemoryStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

std::vector<std::byte> WrittenBytes(CCamera& camera) {
    CMemoryStream out;
    camera.Write(out);
    std::vector<std::byte> bytes(static_cast<size_t>(out.GetLength()));
    out.Seek(0);
    out.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

void FuzzState(const uint8_t* data, size_t size, bool oldLayout) {
    CCamera camera;
    camera.Create();
    const std::vector<std::byte> before = WrittenBytes(camera);
    CMemoryStream stream = StreamOf(data, size);
    stream.dataVersion = oldLayout ? CCamera::kAllShortcutsLastVersion : CStream::kCurrentVersion;
    const size_t needed = oldLayout ? 304 : CCamera::kStateSize;
    const bool read = camera.Read(stream);
    Check(read == (size >= needed));
    if (!read) {
        Check(WrittenBytes(camera) == before);
        return;
    }
    Check(stream.GetPosition() == static_cast<int32_t>(needed));
    const std::vector<std::byte> after = WrittenBytes(camera);
    Check(after.size() == static_cast<size_t>(CCamera::kStateSize));
    // Focus to distance, and the easing speeds, come back as they were.
    Check(std::memcmp(after.data(), data, 40) == 0);
    Check(std::memcmp(after.data() + 64, data + 64, 40) == 0);
    // The carrier key too; with a carrier the scroll velocities read as 0.
    Check(std::memcmp(after.data() + 108, data + 108, 4) == 0);
    if (camera.carrierKey == -1)
        Check(std::memcmp(after.data() + 40, data + 40, 24) == 0);
    else
        Check(std::all_of(after.begin() + 40, after.begin() + 64, [](std::byte b) { return b == std::byte{0}; }));
    // The last four shortcuts sit at the end of either layout.
    Check(std::memcmp(after.data() + 112, data + needed - 96, 96) == 0);

    camera.SetFixed(false);
    for (float elapsed : {1.0f, 0.5f, 1.0f}) {
        camera.Update(elapsed);
        camera.Shake(camera.focus, 1.0f, 1.0f, 0.25f);
    }
    (void)camera.GetGroundPlanePoint();
}

void FuzzPath(const uint8_t* data, size_t size, int32_t gapCheckCount) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    CCamera camera;
    camera.pathKeys = CCamera::ReadPathKeys(bytes, gapCheckCount);
    Check(camera.pathKeys.size() == size / 36);
    if (!camera.StartPath(0.0f)) {
        Check(camera.pathKeys.empty());
        return;
    }
    (void)camera.ApplyPathStart();
    // Times from the keys themselves and around them.
    for (const SCameraPathKey& key : camera.pathKeys) {
        (void)camera.PlayPath(key.time + camera.pathTimeOffset);
        Check(camera.pathIndex >= 0 && camera.pathIndex < static_cast<int32_t>(camera.pathKeys.size()));
    }
    (void)camera.PlayPath(1e30f);
    Check(camera.pathIndex >= 0 && camera.pathIndex < static_cast<int32_t>(camera.pathKeys.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    if (mode & 1)
        FuzzPath(data + 1, size - 1, (mode >> 1) & 7);
    else
        FuzzState(data + 1, size - 1, (mode & 2) != 0);
    return 0;
}
