// The fuzz build has no display: the graphics back end it answers is a
// recording one that lists no driver, so nothing can open a device; and the
// statistics window the renderer reports to has no font (every open fails).

#include "platform/GlyphCache.h"
#include "platform/OpenGLGraphicsDevice.h"
#include "platform/RecordingGraphicsDevice.h"

namespace platform {

CGraphicsBackend& GetOpenGLBackend() {
    static CRecordingGraphicsBackend backend = [] {
        CRecordingGraphicsBackend made;
        made.drivers.clear();
        made.driverCaps.clear();
        return made;
    }();
    return backend;
}

struct CGlyphCache::SFont {};

CGlyphCache::CGlyphCache() = default;
CGlyphCache::~CGlyphCache() = default;

bool CGlyphCache::Open(const std::string& /*path*/, uint32_t /*pixelSize*/) {
    lastError = "no fonts in the fuzz build";
    return false;
}

void CGlyphCache::Close() {
    font.reset();
}

void CGlyphCache::DrawText(const SPixelBuffer& /*target*/, int32_t /*x*/, int32_t /*y*/, std::string_view /*text*/,
                           uint32_t /*rgb*/, const STextRect* /*clip*/) const {}

} // namespace platform
