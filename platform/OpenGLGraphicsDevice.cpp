#include "platform/OpenGLGraphicsDevice.h"

namespace platform {

namespace {

// Placeholder until the OpenGL device lands: no drivers, no devices.
class COpenGLBackend : public CGraphicsBackend {
public:
    int32_t EnumerateDrivers(std::vector<SDisplayDriver>& out) override {
        out.clear();
        return gfx::kOk;
    }
    int32_t GetDriverCaps(size_t, SDriverCaps& out) override {
        out = {};
        return gfx::kInvalidParams;
    }
    std::unique_ptr<CGraphicsDevice> CreateDevice(size_t, CWindow*, uint32_t, uint32_t, std::string& error) override {
        error = "no OpenGL device";
        return nullptr;
    }
};

} // namespace

CGraphicsBackend& GetOpenGLBackend() {
    static COpenGLBackend backend;
    return backend;
}

} // namespace platform
