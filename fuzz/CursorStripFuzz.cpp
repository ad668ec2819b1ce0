// Reads arbitrary bytes as every picture of the cursor set: a picture the
// cursor cannot show is refused with a format error; one it can show is
// animated and moved over the screen, and its rectangles never leave the
// screen, the picture or the cursor size.

#include "core/FormatError.h"
#include "core/ResourceManager.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Clock.h"
#include "ui/CursorManager.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
// Keeps a crafted header from decoding pictures of gigabytes.
constexpr uint64_t kLargestPicture = uint64_t{1} << 20;

// Serves the fuzz input under every name.
class COneEntryArchive : public CResourceManager {
public:
    explicit COneEntryArchive(std::span<const std::byte> entry) : bytes(entry) {}
    const std::byte* OpenFile(const std::string&, uint32_t* size) override {
        if (size != nullptr)
            *size = static_cast<uint32_t>(bytes.size());
        return bytes.data();
    }
    bool CloseFile(const void*) override { return true; }
    const char* GetResourceName() const override { return "cursors"; }
    const char* GetClassName() const override { return "COneEntryArchive"; }
    // It stands where the texture manager serves the cursor pictures.
    EClassId GetClassId() const override { return EClassId::TextureManager; }
    CBaseObject* CreateInstant(ETypeID) override { return nullptr; }

private:
    std::span<const std::byte> bytes;
};

bool Inside(const SCursorRect& inner, const SCursorRect& outer) {
    return inner.IsEmpty() || (inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
                               inner.bottom <= outer.bottom);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
    CCursorManager::SCursor cursor;
    try {
        // The width and height fields, read before the decode to keep it small.
        if (size >= 12) {
            const uint64_t width = data[4] | data[5] << 8 | data[6] << 16 | uint64_t{data[7]} << 24;
            const uint64_t height = data[8] | data[9] << 8 | data[10] << 16 | uint64_t{data[11]} << 24;
            if (width * height > kLargestPicture)
                return 0;
        }
        cursor = CCursorManager::DecodeCursor(file, "fuzz.mmp", 32, 32, CCursorManager::kCursorSize);
    } catch (const CFormatError&) {
        return 0;
    }
    Check(cursor.frameCount >= 1 && cursor.frameWidth >= 1 && cursor.frameHeight >= 1);
    Check(cursor.frameCount * cursor.frameWidth <= cursor.imageWidth);
    Check(cursor.pixels.size() == static_cast<size_t>(cursor.imageWidth) * cursor.imageHeight);

    COneEntryArchive archive(file);
    platform::CSteppedClock clock;
    int32_t x = 0;
    int32_t y = 0;
    CCursorManager manager;
    CCursorManager::SSetup setup;
    setup.images = &archive;
    setup.clock = &clock;
    setup.boundsWidth = kWidth;
    setup.boundsHeight = kHeight;
    setup.position = [&](int32_t& px, int32_t& py) {
        px = x;
        py = y;
    };
    manager.Start(setup);
    const SCursorRect bounds{0, 0, kWidth, kHeight};
    const int32_t positions[][2] = {{0, 0}, {-50, 700}, {639, 479}, {320, 1}, {100000, -100000}, {17, 240}};
    uint32_t step = size > 0 ? data[size - 1] : 0;
    for (int32_t id = 0; id < CCursorManager::kCursorCount; id += 3) {
        manager.SelectCursor(id);
        for (const auto& position : positions) {
            x = position[0];
            y = position[1];
            clock.Advance(step * 37 + 1);
            step = step * 5 + 3;
            manager.Update();
            const SCursorRect& rect = manager.GetCursorRect();
            const SCursorRect& source = manager.GetSourceRect();
            Check(Inside(rect, bounds));
            Check(Inside(source, {0, 0, cursor.imageWidth, cursor.imageHeight}));
            Check(rect.right - rect.left <= CCursorManager::kCursorSize);
            Check(rect.bottom - rect.top <= CCursorManager::kCursorSize);
            Check(rect.right - rect.left == source.right - source.left);
            Check(rect.bottom - rect.top == source.bottom - source.top);
            manager.Draw();
        }
    }
    manager.Stop();
    return 0;
}
