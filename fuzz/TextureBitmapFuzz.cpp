// Reads arbitrary bytes as a texture's bitmap and its alpha bitmap (the first
// two bytes give the image's length) and fills a surface from them: a fill
// must stay inside the surface, whatever the headers claim.

#include "fuzz/FuzzSupport.h"
#include "core/Dib.h"
#include "core/FatalError.h"
#include "render/TextureBitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 2)
        return 0;
    const size_t imageBytes = std::min<size_t>(size - 2, static_cast<size_t>(data[0] | data[1] << 8));
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    try {
        std::istringstream imageFile(std::string(bytes, imageBytes));
        CDib image;
        if (!image.Read(imageFile))
            return 0;
        std::istringstream alphaFile(std::string(bytes + imageBytes, size - 2 - imageBytes));
        CDib alpha;
        std::string why;
        const bool withAlpha = alpha.Read(alphaFile) && IsUsableAlphaBitmap(alpha, image, "a_fuzz.bmp", why);

        const SDibSize extent = image.GetSize();
        if (extent.width <= 0 || extent.height <= 0 || extent.width > 1024 || extent.height > 1024)
            return 0;
        const int32_t pitch = extent.width * 2 + 2;
        // Exactly what the image needs: a write past it is caught by the sanitizer.
        std::vector<std::byte> surface(static_cast<size_t>(pitch) * static_cast<size_t>(extent.height - 1) +
                                       static_cast<size_t>(extent.width) * 2);
        const SPixelFormat format = SPixelFormat::FromMasks(16, 0, 0xF800, 0x07E0, 0x001F);
        CPixelFormatInfo info;
        info.Set(&format);
        FillFromBitmaps(image, withAlpha ? &alpha : nullptr, info, surface, pitch, why);
    } catch (const SFatal&) {
    }
    return 0;
}
