/*
 * Draws the demo's cursor pictures texel by texel and writes its key binding file.
 * BuildDemoCursorPictures walks the cursor set and picks a painter by each name, then hands it to
 * BuildCursorStrip as a callback from frame and position to colour. The painters keep no state, so
 * a picture depends on its name alone.
 */
#include "tools/DemoCursors.h"

#include "tests/support/CursorStripWriter.h"
#include "tests/support/KeyboardIniWriter.h"
#include "ui/CursorManager.h"

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace {

// The painters' centre of 15.5 is (32 - 1) / 2, so another side needs new figures in the painters
// too.
constexpr uint32_t kSide = 32;
constexpr uint32_t kWaitFrames = 4;
constexpr uint32_t kOutline = 0x202020;

// The pointer arrow with its tip at (0, 0): a filled wedge with a stem, an outline round it.
bool InArrow(int32_t x, int32_t y) {
    const bool wedge = y < 20 && x <= y && x + y / 2 < 18;
    // Four texels wide, moving one to the right every two rows: x is 6 to 9 at y = 12 and 13 to 16
    // at y = 27.
    const bool stem = y >= 12 && y < 28 && x >= 6 + (y - 12) / 2 && x < 10 + (y - 12) / 2;
    return wedge || stem;
}

uint32_t Arrow(uint32_t colour, uint32_t x, uint32_t y) {
    const auto ix = static_cast<int32_t>(x);
    const auto iy = static_cast<int32_t>(y);
    if (!InArrow(ix, iy))
        return 0;
    const bool edge = !InArrow(ix - 1, iy) || !InArrow(ix + 1, iy) || !InArrow(ix, iy - 1) || !InArrow(ix, iy + 1);
    return edge ? kOutline : colour;
}

// A triangle pointing from the centre towards (dx, dy), its tip at the frame's edge.
uint32_t ScrollArrow(int32_t dx, int32_t dy, uint32_t x, uint32_t y) {
    const float cx = static_cast<float>(x) - 15.5f;
    const float cy = static_cast<float>(y) - 15.5f;
    const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    // Splits the offset from the centre into a part along the way and a part across it. Dividing
    // by the length gives diagonal arrows the size of straight ones. At along = 5 the half width
    // is (15 - 5) * 0.6 = 6, with the outline beyond 4.5.
    const float along = (cx * static_cast<float>(dx) + cy * static_cast<float>(dy)) / length;
    const float across = std::fabs(cx * static_cast<float>(-dy) + cy * static_cast<float>(dx)) / length;
    if (along < -4.0f || along > 15.0f || across > (15.0f - along) * 0.6f)
        return 0;
    return across > (15.0f - along) * 0.6f - 1.5f ? kOutline : 0xF0D060;
}

// A ring with a dot going round it, a quarter turn a frame.
uint32_t Wait(uint32_t frame, uint32_t x, uint32_t y) {
    const float cx = static_cast<float>(x) - 15.5f;
    const float cy = static_cast<float>(y) - 15.5f;
    const float radius = std::sqrt(cx * cx + cy * cy);
    constexpr float kQuarter = 1.5707964f;
    const float angle = static_cast<float>(frame) * kQuarter;
    const float dotX = 9.0f * std::cos(angle) - cx;
    const float dotY = 9.0f * std::sin(angle) - cy;
    // Tested before the ring, so the dot of radius 4 covers it. Frame 1 puts the dot at (0, 9)
    // from the centre, and four quarter turns close the loop.
    if (dotX * dotX + dotY * dotY < 16.0f)
        return 0xFFFFFF;
    if (radius > 7.5f && radius < 10.5f)
        return 0x6080C0;
    return 0;
}

uint32_t ColourOf(std::string_view name) {
    // The first match wins, so the order matters: a name with "spellcancel" must turn grey here
    // before the "spell" test below can claim it.
    if (name.find("spellcancel") != std::string_view::npos || name.find("cancel") != std::string_view::npos)
        return 0x909090;
    if (name.find("attack") != std::string_view::npos)
        return 0xE03020;
    if (name.find("spell") != std::string_view::npos)
        return 0x6060F0;
    if (name.find("talk") != std::string_view::npos)
        return 0x40C0E0;
    if (name.find("move") != std::string_view::npos)
        return 0x40D040;
    if (name.find("use") != std::string_view::npos || name.find("steal") != std::string_view::npos)
        return 0xE0A030;
    if (name.find("camera") != std::string_view::npos)
        return 0xC0C0C0;
    return 0xF8F0D0;
}

struct SScrollWay {
    const char* suffix;
    int32_t dx;
    int32_t dy;
};
// Rows count downwards, so up is dy = -1. No row may be (0, 0), since ScrollArrow divides by the
// length.
constexpr SScrollWay kScrollWays[] = {
    {"_u", 0, -1}, {"_ur", 1, -1}, {"_r", 1, 0},  {"_dr", 1, 1},
    {"_d", 0, 1},  {"_dl", -1, 1}, {"_l", -1, 0}, {"_ul", -1, -1},
};

} // namespace

std::vector<SDemoCursorPicture> BuildDemoCursorPictures() {
    std::vector<SDemoCursorPicture> pictures;
    for (const CCursorManager::SSetEntry& entry : CCursorManager::CursorSet()) {
        const std::string_view name = entry.image;
        std::vector<std::byte> bytes;
        if (name == "cursor_wait") {
            bytes = BuildCursorStrip(kSide, kWaitFrames, Wait);
        } else if (name.starts_with("cursor_scroll")) {
            const std::string_view way = name.substr(std::string_view("cursor_scroll").size());
            for (const SScrollWay& scroll : kScrollWays)
                if (way == scroll.suffix)
                    bytes = BuildCursorStrip(kSide, 1, [&scroll](uint32_t, uint32_t x, uint32_t y) {
                        return ScrollArrow(scroll.dx, scroll.dy, x, y);
                    });
        } else {
            const uint32_t colour = ColourOf(name);
            bytes =
                BuildCursorStrip(kSide, 1, [colour](uint32_t, uint32_t x, uint32_t y) { return Arrow(colour, x, y); });
        }
        // A scroll name whose ending is not in kScrollWays leaves the bytes empty and stops the
        // build here.
        if (bytes.empty())
            throw std::runtime_error("no picture for cursor " + std::string(name));
        pictures.push_back({std::string(name) + ".mmp", std::move(bytes)});
    }
    return pictures;
}

void WriteDemoKeyboard(const std::filesystem::path& root) {
    const std::filesystem::path file = root / "config" / "keyboard.ini";
    std::filesystem::create_directories(file.parent_path());
    const std::string text = BuildKeyboardIni(DefaultKeyBindingLines());
    // Opening a stream makes no folders, hence the step above; an existing file is replaced.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}
