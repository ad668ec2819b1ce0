/*
 * Stands in for a real display: clears and draws are appended to public vectors in the order they
 * arrive, and nothing is rasterised. The back end starts from the default profile, gives each new
 * device its own copy with the requested display size, and keeps a plain pointer to the latest one
 * so that a test can reach its records. The recording methods read render states, stage states,
 * textures and viewport back from the base class at the time of the call, so later state changes
 * do not alter earlier records.
 */
#include "platform/RecordingGraphicsDevice.h"

namespace platform {

SDeviceProfile CRecordingGraphicsDevice::DefaultProfile(uint32_t width, uint32_t height) {
    SDeviceProfile profile;
    profile.driverCaps.caps = SDriverCaps::k3D;
    profile.driverCaps.caps2 = SDriverCaps::kPrimaryGamma;
    profile.driverCaps.surfaceCaps = caps::k3DDevice | caps::kTexture | caps::kMipMap | caps::kZBuffer;
    profile.driverCaps.totalVideoMemory = 64u << 20;
    profile.driverCaps.freeVideoMemory = 64u << 20;
    profile.displayModes = {{640, 480, 16, 0}, {640, 480, 32, 0}, {800, 600, 16, 0},
                            {800, 600, 32, 0}, {1024, 768, 32, 0}};
    SDeviceDesc desc;
    desc.renderBitDepths = depth::k16 | depth::k32;
    desc.zBufferBitDepths = depth::k16 | depth::k24 | depth::k32;
    // Operation n owns bit n - 1, so operation 24 sets bit 23. The two bump mapping operations
    // keep their bits clear and are thereby reported as unsupported.
    for (uint32_t op = TOP_DISABLE; op <= 24; ++op)
        if (op != TOP_BUMPENVMAP && op != TOP_BUMPENVMAPLUMINANCE)
            desc.textureOpCaps |= 1u << (op - 1);
    desc.maxSimultaneousTextures = 2;
    desc.maxTextureBlendStages = 8;
    desc.maxTextureWidth = 2048;
    desc.maxTextureHeight = 2048;
    SDeviceInfo software{"Software", "Software rasteriser", EDeviceKind::Software, desc};
    SDeviceInfo hardware{"Hardware", "Recording hardware device", EDeviceKind::Hardware, desc};
    SDeviceInfo transform{"Hardware T&L", "Recording device with transform", EDeviceKind::HardwareTransform, desc};
    profile.devices = {software, hardware, transform};
    profile.textureFormats = RgbTextureFormats();
    profile.textureFormats.insert(profile.textureFormats.end(), {
        SPixelFormat::FromFourCC(MakeFourCC('Y', 'U', 'Y', '2')),
        SPixelFormat::FromFourCC(MakeFourCC('D', 'X', 'T', '1')),
        SPixelFormat::FromFourCC(MakeFourCC('D', 'X', 'T', '2')),
        SPixelFormat::FromFourCC(MakeFourCC('D', 'X', 'T', '3')),
        SPixelFormat::FromFourCC(MakeFourCC('D', 'X', 'T', '4')),
        SPixelFormat::FromFourCC(MakeFourCC('D', 'X', 'T', '5')),
    });
    profile.zBufferFormats = {SPixelFormat::ZBuffer(16), SPixelFormat::ZBuffer(24), SPixelFormat::ZBuffer(32),
                              SPixelFormat::ZBuffer(24, 8)};
    profile.displayWidth = width;
    profile.displayHeight = height;
    return profile;
}

CRecordingGraphicsDevice::CRecordingGraphicsDevice(SDeviceProfile deviceProfile)
    : CGraphicsDevice(std::move(deviceProfile)) {}

int32_t CRecordingGraphicsDevice::Present() {
    NotePresented();
    return gfx::kOk;
}

void CRecordingGraphicsDevice::DoClear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
    clears.push_back({flags, colour, z, stencil, Viewport()});
}

void CRecordingGraphicsDevice::DoDraw(uint32_t type, uint32_t format, const std::byte* vertices, uint32_t vertexCount,
                                      const uint16_t* indices, uint32_t indexCount) {
    SRecordedDraw draw;
    draw.type = type;
    draw.format = format;
    draw.vertexCount = vertexCount;
    // The count is widened before the multiplication so that on a 64-bit build a large draw does
    // not wrap at 32 bits. The bytes are copied, so the caller may reuse its buffer after the
    // call.
    draw.vertices.assign(vertices, vertices + static_cast<size_t>(vertexCount) * VertexStride(format));
    if (indices != nullptr)
        draw.indices.assign(indices, indices + indexCount);
    draw.renderStates = RenderStates();
    for (uint32_t stage = 0; stage < kStageCount; ++stage) {
        for (uint32_t state = 0; state < TSS_COUNT; ++state)
            draw.stageStates[stage][state] = StageState(stage, state);
        const CGraphicsSurface* texture = GetTexture(stage);
        // Only the id is stored, so reading the record later does not need the surface to be
        // alive.
        draw.textures[stage] = texture != nullptr ? texture->GetId() : 0;
    }
    draws.push_back(std::move(draw));
}

CRecordingGraphicsBackend::CRecordingGraphicsBackend()
    : drivers{{"display", "Recording display", true}}, profile(CRecordingGraphicsDevice::DefaultProfile()) {
    // driverCaps is declared before profile and therefore constructed first, so it can take the
    // profile's capabilities only here in the body.
    driverCaps.push_back(profile.driverCaps);
}

int32_t CRecordingGraphicsBackend::EnumerateDrivers(std::vector<SDisplayDriver>& out) {
    out = drivers;
    return gfx::kOk;
}

int32_t CRecordingGraphicsBackend::GetDriverCaps(size_t driver, SDriverCaps& out) {
    // A refused index leaves out untouched.
    if (driver >= driverCaps.size())
        return gfx::kInvalidParams;
    out = driverCaps[driver];
    return gfx::kOk;
}

std::unique_ptr<CGraphicsDevice> CRecordingGraphicsBackend::CreateDevice(size_t driver, CWindow*, uint32_t width,
                                                                         uint32_t height, std::string& error) {
    if (driver >= drivers.size()) {
        error = "no such display driver";
        return nullptr;
    }
    // Working on a copy keeps the requested size and the driver's capabilities out of the profile
    // used for the next device.
    SDeviceProfile made = profile;
    made.displayWidth = width;
    made.displayHeight = height;
    // When a test lists more drivers than capabilities, the extra drivers keep those of the
    // profile.
    if (driver < driverCaps.size())
        made.driverCaps = driverCaps[driver];
    auto device = std::make_unique<CRecordingGraphicsDevice>(std::move(made));
    // This pointer owns nothing and dangles once the caller destroys the device.
    lastDevice = device.get();
    lastDriver = driver;
    return device;
}

} // namespace platform
