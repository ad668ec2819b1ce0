// The fuzz build has no display: the graphics back end it answers is a
// recording one that lists no driver, so nothing can open a device.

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

} // namespace platform
