#include "core/FatalError.h"

#include <string>
#include <unordered_map>

// The texts of the display error codes that fatal reports show beside the code.
// The display layer below is our own, so most DirectDraw codes only carry a
// plain description with their number; the Direct3D ones keep their names.
namespace {

constexpr uint32_t DisplayCode(uint32_t n) {
    return 0x88760000u | n;
}

const std::unordered_map<uint32_t, std::string>& Table() {
    static const std::unordered_map<uint32_t, std::string> table = [] {
        std::unordered_map<uint32_t, std::string> t;
        t[0x80004001u] = "Action not supported.\n";
        t[0x80004005u] = "Generic failure.\n";
        t[0x80070005u] = "Another application has a higher priority level, preventing this call from succeeding\n";
        t[0x8007000Cu] = "The operation cannot be performed unless the device is acquired\n";
        t[0x8007000Eu] = "DirectDraw does not have enough memory to perform the operation.\n";
        t[0x80070015u] = "This object has not been initialized\n";
        t[0x8007001Eu] = "Access to the input device has been lost. It must be reacquired\n";
        t[0x80070057u] = "One or more of the parameters passed to the function are incorrect.\n";

        const int drawCodes[] = {5,   10,  20,  40,  55,  90,  95,  100, 110, 120, 130, 145, 150, 160, 170,
                                 180, 205, 210, 212, 215, 220, 225, 230, 240, 250, 255, 260, 280, 290, 310,
                                 316, 317, 320, 330, 335, 340, 350, 360, 380, 382, 384, 387, 400, 410, 420,
                                 430, 440, 450, 460, 470, 480, 490, 510, 520, 537, 540, 591, 630};
        for (int n : drawCodes)
            t[DisplayCode(n)] = "The display surface operation failed (DirectDraw error " + std::to_string(n) + ").\n";
        for (int n = 560; n <= 589; ++n)
            t[DisplayCode(n)] = "The display surface operation failed (DirectDraw error " + std::to_string(n) + ").\n";
        t[DisplayCode(5)] = "This object is already initialized.\n";
        t[DisplayCode(100)] = "One or more of the caps bits passed to the callback are incorrect.\n";
        t[DisplayCode(380)] = "DirectDraw does not have enough memory to perform the operation.\n";
        t[DisplayCode(561)] = "The GUID passed to the DirectDrawCreate function is not a valid DirectDraw driver "
                              "identifier\nProbably you have a wrong driver\n";

        const std::pair<int, const char*> named[] = {
            {700, "D3DERR_BADMAJORVERSION"},
            {701, "D3DERR_BADMINORVERSION"},
            {710, "D3DERR_EXECUTE_CREATE_FAILED"},
            {711, "D3DERR_EXECUTE_DESTROY_FAILED"},
            {712, "D3DERR_EXECUTE_LOCK_FAILED"},
            {713, "D3DERR_EXECUTE_UNLOCK_FAILED"},
            {714, "D3DERR_EXECUTE_LOCKED"},
            {715, "D3DERR_EXECUTE_NOT_LOCKED"},
            {716, "D3DERR_EXECUTE_FAILED"},
            {717, "D3DERR_EXECUTE_CLIPPED_FAILED"},
            {720, "D3DERR_TEXTURE_NO_SUPPORT"},
            {721, "D3DERR_TEXTURE_CREATE_FAILED"},
            {722, "D3DERR_TEXTURE_DESTROY_FAILED"},
            {723, "D3DERR_TEXTURE_LOCK_FAILED"},
            {724, "D3DERR_TEXTURE_UNLOCK_FAILED"},
            {725, "D3DERR_TEXTURE_LOAD_FAILED"},
            {727, "D3DERR_TEXTURELOCKED"},
            {728, "D3DERR_TEXTURE_NOT_LOCKED"},
            {730, "D3DERR_MATRIX_CREATE_FAILED"},
            {731, "D3DERR_MATRIX_DESTROY_FAILED"},
            {732, "D3DERR_MATRIX_SETDATA_FAILED"},
            {734, "D3DERR_SETVIEWPORTDATA_FAILED"},
            {736, "D3DERR_INVALIDPRIMITIVETYPE"},
            {737, "D3DERR_INVALIDVERTEXTYPE"},
            {739, "D3DERR_INVALIDRAMPTEXTURE"},
            {740, "D3DERR_MATERIAL_CREATE_FAILED"},
            {741, "D3DERR_MATERIAL_DESTROY_FAILED"},
            {742, "D3DERR_MATERIAL_SETDATA_FAILED"},
            {746, "D3DERR_ZBUFF_NEEDS_VIDEOMEMORY"},
            {750, "D3DERR_LIGHT_SET_FAILED"},
            {762, "D3DERR_SCENE_BEGIN_FAILED"},
            {763, "D3DERR_SCENE_END_FAILED"},
            {774, "D3DERR_VIEWPORTHASNODEVICE"},
            {2070, "D3DERR_ZBUFFER_NOTPRESENT"},
            {2072, "D3DERR_WRONGTEXTUREFORMAT"},
            {2073, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
            {2074, "D3DERR_UNSUPPORTEDCOLORARG"},
            {2075, "D3DERR_UNSUPPORTEDALPHAOPERATION"},
            {2076, "D3DERR_UNSUPPORTEDALPHAARG"},
            {2077, "D3DERR_TOOMANYOPERATIONS"},
            {2078, "D3DERR_CONFLICTINGTEXTUREFILTER"},
            {2079, "D3DERR_UNSUPPORTEDFACTORVALUE"},
            {2082, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
            {2086, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
        };
        for (auto [n, name] : named)
            t[DisplayCode(n)] = std::string(name) + "\n";
        t[DisplayCode(747)] =
            "The device could not be created because the render target surface is not located in video memory\n";
        t[DisplayCode(760)] = "Previous scene has not been completed\nCall EndScene() first!\n";
        t[DisplayCode(761)] =
            "Attempts to call rendering methods when a scene is not in progress!\nCall BeginScene() first.\n";
        t[DisplayCode(773)] = "The requested operation could not be completed because viewport parameters have not yet "
                              "been set\n";
        t[DisplayCode(2060)] =
            "The requested operation could not be completed because the vertex buffer is optimized\n";
        t[DisplayCode(2061)] = "The vertex buffer could not be created. This can happen when there is insufficient "
                               "memory to allocate a vertex buffer\n";
        t[DisplayCode(2062)] = "The requested operation could not be completed because the vertex buffer is locked\n";
        t[DisplayCode(2063)] =
            "The vertex buffer could not be unlocked because the vertex buffer memory was overrun.\n "
            "Be sure that your application does not write beyond the size of the vertex buffer\n";
        return t;
    }();
    return table;
}

} // namespace

const char* DXErrorText(uint32_t result) {
    const auto& table = Table();
    auto it = table.find(result);
    return it == table.end() ? "Unrecognized error value.\n" : it->second.c_str();
}
