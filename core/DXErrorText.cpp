/*
 * Turns a numeric error result into a printable text through one lookup table keyed by the full
 * 32-bit code. The table is filled on the first lookup from four groups: codes written out whole,
 * sentences and constant names listed by their low number, and a few longer texts set one by one.
 * DisplayCode turns the low numbers into full codes, and DXErrorText searches the finished table
 * and supplies the fallback. Nothing changes the table after that first fill, so the pointers
 * handed out keep their contents.
 */
#include "core/FatalError.h"

#include <string>
#include <unordered_map>

// The texts of the display error codes that fatal reports show beside the code:
// the generic and input codes, one sentence for each display-object (DirectDraw)
// code saying what failed, and for the 3D device codes their constant names or a
// sentence. Every text ends with a line feed; any other code reads as
// "Unrecognized error value.\n".
namespace {

// The display codes share their upper 16 bits, so the lists below give just the low number in
// decimal. 225 is 0xE1 and becomes 0x887600E1; 2086 is 0x826 and becomes 0x88760826. The OR acts
// as an addition as long as n stays below 0x10000; a larger n could change the shared upper half
// and file the text under another code.
constexpr uint32_t DisplayCode(uint32_t n) {
    return 0x88760000u | n;
}

// The function-local static is built once, on the first call, and C++ makes other threads that
// arrive meanwhile wait for it. Building it in a lambda lets the table be const although it takes
// loops and assignments to fill. The texts are std::string and not plain pointers because some are
// put together during the fill and need storage that lives as long as the table.
const std::unordered_map<uint32_t, std::string>& Table() {
    static const std::unordered_map<uint32_t, std::string> table = [] {
        std::unordered_map<uint32_t, std::string> t;
        // These codes lie outside the range DisplayCode builds, so they are written whole.
        // Assigning through operator[] means that a code entered twice would silently keep the
        // later text; no code is entered twice here, so the order of the groups does not matter.
        t[0x80004001u] = "Action not supported.\n";
        t[0x80004005u] = "Generic failure.\n";
        // Windows also uses this code for access denied in general. The table knows only the
        // number, so such a result from any other source reads as this sentence too.
        t[0x80070005u] = "Another application has a higher priority level, preventing this call from succeeding\n";
        t[0x8007000Cu] = "The operation cannot be performed unless the device is acquired\n";
        // The same sentence is stored again under display number 380, which is 0x8876017C, so the
        // text alone does not tell which of the two codes was returned.
        t[0x8007000Eu] = "DirectDraw does not have enough memory to perform the operation.\n";
        t[0x80070015u] = "This object has not been initialized\n";
        t[0x8007001Eu] = "Access to the input device has been lost. It must be reacquired\n";
        t[0x80070057u] = "One or more of the parameters passed to the function are incorrect.\n";

        // The display object's own failures, one sentence each.
        const std::pair<int, const char*> drawTexts[] = {
            {5, "This object is already initialized.\n"},
            {10, "The surface could not be attached to the other surface.\n"},
            {20, "The surface could not be detached from the surface it hangs on.\n"},
            {40, "The support asked for is not available at this moment.\n"},
            {55, "An exception was raised while the operation was running.\n"},
            {90, "The rectangle's height is not a multiple of the alignment the hardware needs.\n"},
            {95, "The primary surface asked for does not match the one that already exists.\n"},
            {100, "One or more of the caps bits passed to the callback are incorrect.\n"},
            {110, "The display driver cannot use the clip list that was given.\n"},
            {120, "The display mode asked for is not supported.\n"},
            {130, "An object passed to the call is not a valid display object.\n"},
            {145, "The pixel format that was given is not valid.\n"},
            {150, "The rectangle that was given is not valid.\n"},
            {160, "The operation cannot run while surfaces are locked.\n"},
            {170, "Neither 3D hardware nor 3D emulation is present.\n"},
            {180, "The hardware cannot blend with an alpha channel.\n"},
            {205, "There is no clip list to hand back.\n"},
            {210, "The hardware cannot convert between colour formats.\n"},
            {212, "The display was used before its cooperative level was set.\n"},
            {215, "The surface has no colour key.\n"},
            {220, "The hardware has no colour key support.\n"},
            {225, "The call needs exclusive full-screen access, which the program does not hold.\n"},
            {230, "The hardware cannot flip surfaces.\n"},
            {240, "No desktop display driver is present.\n"},
            {250, "The hardware cannot mirror an image.\n"},
            {255, "The item asked for could not be found.\n"},
            {260, "The hardware has no overlay support.\n"},
            {280, "The hardware cannot perform the raster operation that was asked for.\n"},
            {290, "The hardware cannot rotate an image.\n"},
            {310, "The hardware cannot stretch an image.\n"},
            {316, "The operation needs a surface with a 4-bit colour palette.\n"},
            {317, "The operation needs a surface with 4-bit palette indices.\n"},
            {320, "The operation needs a surface with 8-bit colour.\n"},
            {330, "The hardware cannot map textures.\n"},
            {335, "The hardware cannot wait for the vertical blank.\n"},
            {340, "The hardware has no depth buffer support.\n"},
            {350, "The hardware cannot order overlays by depth.\n"},
            {360, "The hardware the operation needs is already taken by other work.\n"},
            {380, "DirectDraw does not have enough memory to perform the operation.\n"},
            {382, "The hardware cannot clip an overlay.\n"},
            {384, "Only one overlay colour key can be active at a time.\n"},
            {387, "The palette is locked by another thread and cannot be used now.\n"},
            {400, "No source colour key has been set.\n"},
            {410, "The surface is already attached to the surface it was to be attached to.\n"},
            {420, "The surface already depends on the surface it was to be made dependent on.\n"},
            {430, "The surface is in use by another operation and cannot be reached now.\n"},
            {440, "The surface cannot be locked.\n"},
            {450, "The surface is covered by other windows, so the operation cannot reach it.\n"},
            {460, "The surface's memory was lost and the surface must be restored before use.\n"},
            {470, "The surface to be detached is not attached.\n"},
            {480, "The height asked for is larger than the hardware allows.\n"},
            {490, "The size asked for is larger than the hardware allows.\n"},
            {510, "The pixel format asked for is not supported.\n"},
            {520, "The colour masks given for the pixel format are not supported.\n"},
            {537, "The vertical blank is in progress.\n"},
            {540, "The previous blit or flip on this surface has not finished yet.\n"},
            {560, "The rectangle's left edge or width is not on the alignment the hardware needs.\n"},
            {561, "The GUID passed to the DirectDrawCreate function is not a valid DirectDraw driver identifier\n"
                  "Probably you have a wrong driver\n"},
            {562, "A display object has already been made for this process.\n"},
            {563, "No display acceleration hardware is present.\n"},
            {564, "This process already has a primary surface.\n"},
            {565, "Software emulation is not available.\n"},
            {566, "The region that was given is too small to hold the clip list.\n"},
            {567, "The clipper follows a window, so its clip list cannot be set by hand.\n"},
            {568, "No clipper is attached to the surface.\n"},
            {569, "No window was given with the cooperative level.\n"},
            {570, "The window's message handling was replaced, so the display state cannot be put back.\n"},
            {571, "A window is already set and cannot change while surfaces or palettes exist.\n"},
            {572, "No palette is attached to the surface.\n"},
            {573, "The hardware has no palette support.\n"},
            {574, "A fast blit cannot be done onto a surface that has a clipper attached.\n"},
            {575, "The hardware cannot blit.\n"},
            {576, "The hardware has no raster operations at all.\n"},
            {577, "The overlay is hidden, so its position cannot be read.\n"},
            {578, "The overlay has not been shown yet, so it has no destination.\n"},
            {579, "The position given for the overlay is not valid.\n"},
            {580, "The surface is not an overlay surface.\n"},
            {581, "Another program already holds exclusive access to the display.\n"},
            {582, "The surface is not part of a flipping chain.\n"},
            {583, "The surface cannot be duplicated.\n"},
            {584, "The surface is not locked, so it cannot be unlocked.\n"},
            {585, "No device context could be made for the surface.\n"},
            {586, "The surface has no device context.\n"},
            {587, "The surface was made in another display mode and cannot be restored in this one.\n"},
            {588, "The surface was made together with another one and cannot be restored on its own.\n"},
            {589, "The surface does not use palette indices.\n"},
            {591, "The hardware has no mipmap texture support.\n"},
            {630, "The device has no non-local video memory to put the surface in.\n"},
        };
        // The sentences go in as they stand, so each row has to carry its own closing line feed.
        // Number 5 ends up under 0x88760005.
        for (auto [n, text] : drawTexts)
            t[DisplayCode(n)] = text;

        // These rows hold the bare constant name without a line feed, unlike the rows above; the
        // loop below adds it. A new row written with its own line feed would print an empty line
        // after the name.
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
        // 700 is 0x2BC, so the first row becomes the text D3DERR_BADMAJORVERSION plus a line feed
        // under 0x887602BC.
        for (auto [n, name] : named)
            t[DisplayCode(n)] = std::string(name) + "\n";
        // From here the 3D codes carry sentences in place of names. They are kept out of the list
        // above because its loop would add a second line feed to texts that already end with one.
        t[DisplayCode(747)] =
            "The device could not be created because the render target surface is not located in video memory\n";
        // The text spans two lines, so whoever shows it must allow for a line feed inside it and
        // not just at its end.
        t[DisplayCode(760)] = "Previous scene has not been completed\nCall EndScene() first!\n";
        t[DisplayCode(761)] =
            "Attempts to call rendering methods when a scene is not in progress!\nCall BeginScene() first.\n";
        // Adjacent literals are joined into one text, so the space between "yet" and "been" has to
        // stay inside one of them.
        t[DisplayCode(773)] = "The requested operation could not be completed because viewport parameters have not yet "
                              "been set\n";
        t[DisplayCode(2060)] =
            "The requested operation could not be completed because the vertex buffer is optimized\n";
        t[DisplayCode(2061)] = "The vertex buffer could not be created. This can happen when there is insufficient "
                               "memory to allocate a vertex buffer\n";
        t[DisplayCode(2062)] = "The requested operation could not be completed because the vertex buffer is locked\n";
        // The space after the inner line feed is part of the text and indents the second line by
        // one column.
        t[DisplayCode(2063)] =
            "The vertex buffer could not be unlocked because the vertex buffer memory was overrun.\n "
            "Be sure that your application does not write beyond the size of the vertex buffer\n";
        return t;
    }();
    return table;
}

} // namespace

// The code is taken as unsigned because failure results have the top bit set: a signed result of
// -2147467259 converts to 0x80004005 and finds its entry. The match is exact, with no masking or
// nearest code. Zero, the usual success result, has no entry and also gets the fallback.
const char* DXErrorText(uint32_t result) {
    const auto& table = Table();
    auto it = table.find(result);
    // Callers get a borrowed pointer in both cases, to a literal or to a string inside the table,
    // and must not free it. The search uses find because operator[] would add an empty text for an
    // unknown code and cannot be called on a const map.
    return it == table.end() ? "Unrecognized error value.\n" : it->second.c_str();
}
