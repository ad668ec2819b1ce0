#pragma once

// A graphics device without pixels: it keeps every clear and draw with a copy
// of its vertices, indices and the device state at that moment (render
// states, stage states, bound textures), and counts presents. Tests of the
// renderer draw through it and read back what reached the device; its
// profile (drivers, devices, formats, capabilities) is theirs to change.

#include "platform/GraphicsDevice.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace platform {

struct SRecordedDraw {
    uint32_t type = 0;
    uint32_t format = 0;
    uint32_t vertexCount = 0;
    std::vector<std::byte> vertices; // vertexCount x VertexStride(format) bytes
    std::vector<uint16_t> indices;   // empty for a non-indexed draw
    std::array<uint32_t, RS_COUNT> renderStates{};
    std::array<std::array<uint32_t, TSS_COUNT>, CGraphicsDevice::kStageCount> stageStates{};
    // Surface id bound on each stage, 0 for none.
    std::array<uint32_t, CGraphicsDevice::kStageCount> textures{};

    uint32_t RenderState(uint32_t state) const { return renderStates[state]; }
    uint32_t StageState(uint32_t stage, uint32_t state) const { return stageStates[stage][state]; }
    // Vertex i read as the type of the draw's format (STexturedScreenVertex and the like).
    template <typename T>
    T Vertex(size_t i) const {
        T out{};
        std::memcpy(&out, vertices.data() + i * sizeof(T), sizeof(T));
        return out;
    }
};

struct SRecordedClear {
    uint32_t flags = 0;
    uint32_t colour = 0;
    float z = 0.0f;
    uint32_t stencil = 0;
    // The viewport the clear filled.
    SViewport viewport;
};

class CRecordingGraphicsDevice : public CGraphicsDevice {
public:
    // One hardware device (two simultaneous textures, every texture operation
    // but bump mapping), 16- and 32-bit rendering, the texture formats 565,
    // 555, 1555, 4444, 8888 and DXT1 to DXT5 (and one YUV format to be
    // skipped), z-buffers of 16, 24 and 32 bits, a display of width x height.
    static SDeviceProfile DefaultProfile(uint32_t width = 800, uint32_t height = 600);

    explicit CRecordingGraphicsDevice(SDeviceProfile deviceProfile = DefaultProfile());

    int32_t Present() override;

    std::vector<SRecordedDraw> draws;
    std::vector<SRecordedClear> clears;

protected:
    void DoClear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) override;
    void DoDraw(uint32_t type, uint32_t format, const std::byte* vertices, uint32_t vertexCount,
                const uint16_t* indices, uint32_t indexCount) override;
};

// Makes recording devices from one profile; drivers and their capabilities are the test's to set.
class CRecordingGraphicsBackend : public CGraphicsBackend {
public:
    CRecordingGraphicsBackend();

    int32_t EnumerateDrivers(std::vector<SDisplayDriver>& out) override;
    int32_t GetDriverCaps(size_t driver, SDriverCaps& out) override;
    std::unique_ptr<CGraphicsDevice> CreateDevice(size_t driver, CWindow* window, uint32_t width, uint32_t height,
                                                  std::string& error) override;

    std::vector<SDisplayDriver> drivers;
    std::vector<SDriverCaps> driverCaps; // one per driver
    SDeviceProfile profile;              // of every device made; the display takes the asked size
    // The last device made (owned by its caller), null before the first.
    CRecordingGraphicsDevice* lastDevice = nullptr;
    size_t lastDriver = 0;
};

// Installs a recording back end for the lifetime of the object.
class CScopedRecordingBackend {
public:
    CScopedRecordingBackend() { SetGraphicsBackend(&backend); }
    ~CScopedRecordingBackend() { SetGraphicsBackend(nullptr); }
    CScopedRecordingBackend(const CScopedRecordingBackend&) = delete;
    CScopedRecordingBackend& operator=(const CScopedRecordingBackend&) = delete;

    CRecordingGraphicsBackend backend;
};

} // namespace platform
