/*
 * Makes the demo data for the camp screens: textures drawn texel by texel, item icons, interface
 * texts and a list of sound names. Each texture function draws on a CCanvas of its own at fixed
 * texel rectangles and returns the finished file bytes, so these functions share no state and can
 * run in any order. BuildDemoCampIcons works differently: it loads the demo items and spells into
 * the global databases, creates items through a scratch party, and asks each for its picture's
 * name. The texts and sound names are plain tables that depend on nothing else here.
 */
#include "tools/DemoCamp.h"

#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/SpellDatabase.h"
#include "render/MmpFormat.h"
#include "server/Party.h"
#include "tests/support/MmpWriter.h"
#include "tools/DemoColour.h"
#include "tools/DemoHudIcons.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>

namespace {

// A signed copy of the side, so that coordinates can go below zero and still compare correctly in
// Put's bounds test.
constexpr int32_t kSide = static_cast<int32_t>(kDemoCampTextureSide);
constexpr uint32_t kIconSide = 64;

// A texture being drawn, texel rows top down (y as the interface addresses them).
class CCanvas {
public:
    // Zero has alpha 0, so whatever no shape covers stays fully transparent in the finished
    // texture.
    CCanvas() : texels(static_cast<size_t>(kSide) * kSide, 0) {}

    // Every shape ends up here, so this one test clips them all: texels outside the canvas are
    // dropped. The new colour replaces the old one, alpha included. Nothing is blended, so the
    // order of drawing decides what shows, and a see-through colour drawn later makes an opaque
    // texel see-through.
    void Put(int32_t x, int32_t y, uint32_t colour) {
        if (x >= 0 && y >= 0 && x < kSide && y < kSide)
            texels[static_cast<size_t>(y) * kSide + static_cast<size_t>(x)] = colour;
    }
    // [left, right) x [top, bottom), in whichever order the corners come.
    void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) {
        // The right and bottom edges are left out, so two rectangles that share an edge neither
        // overlap nor leave a gap, and equal corners draw nothing.
        for (int32_t y = std::min(top, bottom); y < std::max(top, bottom); ++y)
            for (int32_t x = std::min(left, right); x < std::max(left, right); ++x)
                Put(x, y, colour);
    }
    // A plate shading from light at the top to dark at the bottom.
    void Plate(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t r, uint32_t g, uint32_t b) {
        // The corners are sorted here because the shading needs to know which row is the top one.
        const int32_t y0 = std::min(top, bottom), y1 = std::max(top, bottom);
        for (int32_t y = y0; y < y1; ++y) {
            const float t = y1 > y0 ? static_cast<float>(y - y0) / static_cast<float>(y1 - y0) : 0.0f;
            // The factor falls from 1.15 in the top row to nearly 0.70 in the last. On a plate 100
            // rows high a channel of 100 gives 115 at the top and 70 at the bottom.
            const float shade = 1.15f - 0.45f * t;
            // The clamp matters in the upper rows, where the factor is above 1: a channel of 230
            // would come to 264 and spill out of its eight bits.
            const auto c = [shade](uint32_t v) { return std::min(255u, static_cast<uint32_t>(static_cast<float>(v) * shade)); };
            for (int32_t x = std::min(left, right); x < std::max(left, right); ++x)
                Put(x, y, Argb(255, c(r), c(g), c(b)));
        }
    }
    // The border lies inside the rectangle, so a frame given the same corners as a plate covers
    // the plate's edge and must be drawn after it. The four strips overlap at the corners, which
    // does no harm as they share one colour.
    void Frame(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width, uint32_t colour) {
        const int32_t l = std::min(left, right), r = std::max(left, right);
        const int32_t t = std::min(top, bottom), b = std::max(top, bottom);
        Fill(l, t, r, t + width, colour);
        Fill(l, b - width, r, b, colour);
        Fill(l, t, l + width, b, colour);
        Fill(r - width, t, r, b, colour);
    }
    void Disc(float cx, float cy, float radius, uint32_t colour) {
        for (int32_t y = static_cast<int32_t>(cy - radius); y <= static_cast<int32_t>(cy + radius); ++y)
            for (int32_t x = static_cast<int32_t>(cx - radius); x <= static_cast<int32_t>(cx + radius); ++x) {
                // Distances are measured from texel centres, hence the half. A disc centred on a
                // whole number is therefore symmetric: round 16.0, texels 15 and 16 both lie 0.5
                // away.
                const float dx = static_cast<float>(x) + 0.5f - cx, dy = static_cast<float>(y) + 0.5f - cy;
                if (dx * dx + dy * dy <= radius * radius)
                    Put(x, y, colour);
            }
    }
    // A triangle pointing left or right inside the rectangle.
    void Arrow(int32_t left, int32_t top, int32_t right, int32_t bottom, bool pointsRight, uint32_t colour) {
        // Unlike Fill, this does not sort its corners: with left past right or top past bottom it
        // draws nothing.
        const int32_t height = bottom - top;
        for (int32_t y = top; y < bottom; ++y) {
            // The share of the full width this row gets, largest in the middle and near zero at
            // the top and bottom. For a rectangle 16 wide and 20 high, row 0 gets 0.05, which
            // truncates to no texels, and row 9 gets 0.95, which gives 15.
            const float half = 1.0f - std::fabs(static_cast<float>(y - top) + 0.5f - height * 0.5f) / (height * 0.5f);
            const int32_t reach = static_cast<int32_t>(half * static_cast<float>(right - left));
            // Rows grow from the flat side towards the tip, so the longest, middle row forms the
            // point.
            for (int32_t x = 0; x < reach; ++x)
                Put(pointsRight ? left + x : right - 1 - x, y, colour);
        }
    }
    // A triangle pointing up or down inside the rectangle.
    void Chevron(int32_t left, int32_t top, int32_t right, int32_t bottom, bool pointsUp, uint32_t colour) {
        const int32_t width = right - left;
        for (int32_t x = left; x < right; ++x) {
            // The same rule as in Arrow, turned by a quarter: each column gets a share of the
            // height. At 20 wide and 10 high, column 9 reaches 9 texels. Columns grow from the
            // bottom when pointing up and from the top when pointing down.
            const float half = 1.0f - std::fabs(static_cast<float>(x - left) + 0.5f - width * 0.5f) / (width * 0.5f);
            const int32_t reach = static_cast<int32_t>(half * static_cast<float>(bottom - top));
            for (int32_t y = 0; y < reach; ++y)
                Put(x, pointsUp ? bottom - 1 - y : top + y, colour);
        }
    }
    // Both measures count from the centre outwards, so a bar is twice `half` long and twice
    // `thickness` thick: 6 and 2 give bars of 12 by 4 texels.
    void Plus(int32_t cx, int32_t cy, int32_t half, int32_t thickness, uint32_t colour) {
        Fill(cx - half, cy - thickness, cx + half, cy + thickness, colour);
        Fill(cx - thickness, cy - half, cx + thickness, cy + half, colour);
    }

    std::vector<std::byte> Build() const {
        // Stored bottom up, as interface quads read them.
        std::vector<uint32_t> stored(texels.size());
        // Row y goes to row kSide - 1 - y, so the top row drawn is stored last. The flip is made
        // in a copy and the canvas itself stays as drawn.
        for (int32_t y = 0; y < kSide; ++y)
            std::copy_n(texels.begin() + static_cast<ptrdiff_t>(y) * kSide, kSide,
                        stored.begin() + static_cast<ptrdiff_t>(kSide - 1 - y) * kSide);
        SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, kDemoCampTextureSide, kDemoCampTextureSide, 1);
        mmp_pixels::Append(file.pixels, mmp_pixels::Pixels32(stored));
        return file.Build();
    }

private:
    std::vector<uint32_t> texels;
};

const uint32_t kGold = Argb(255, 214, 180, 96);
const uint32_t kDarkGold = Argb(255, 120, 92, 40);
const uint32_t kLight = Argb(255, 240, 230, 200);
// The well of a cell is see-through: pictures lie behind the frames.
const uint32_t kSlotInside = Argb(70, 38, 34, 30);

// A cell of the item grids: a dim well with a gilt frame.
void Cell(CCanvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // The well goes first because its fill covers the whole rectangle and would wipe out the
    // frames. The two frames take 3 + 1 texels on each side, so the see-through part starts 4
    // texels in.
    canvas.Fill(left, top, right, bottom, kSlotInside);
    canvas.Frame(left, top, right, bottom, 3, kDarkGold);
    canvas.Frame(left + 3, top + 3, right - 3, bottom - 3, 1, kGold);
}

// A square button with a symbol of its own.
void Button(CCanvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t r, uint32_t g,
            uint32_t b, const std::function<void(int32_t, int32_t, int32_t)>& symbol) {
    // The symbol is drawn last, over the plate and frame. It receives the button's centre and a
    // half size that keeps 5 texels clear of the shorter sides: 10 for a 40 x 30 button, 15 for a
    // 40 x 40 one. It is called before Button returns, so callers may capture their locals by
    // reference.
    canvas.Plate(left, top, right, bottom, r, g, b);
    canvas.Frame(left, top, right, bottom, 2, kDarkGold);
    const int32_t cx = (left + right) / 2, cy = (top + bottom) / 2;
    symbol(cx, cy, std::min(right - left, bottom - top) / 2 - 5);
}

// The pieces share one texture, each at its own rectangle. Moving or enlarging one can run it over
// a neighbour, and as Put overwrites, the piece drawn later would win.
std::vector<std::byte> CampInfo() {
    CCanvas c;
    // The backdrop of the item cells and its border pieces.
    Cell(c, 14, 14, 114, 114);
    c.Plate(233, 76, 254, 176, 90, 70, 40);
    c.Frame(233, 76, 254, 176, 2, kDarkGold);
    c.Plate(154, 2, 254, 32, 100, 78, 44);
    c.Frame(154, 2, 254, 32, 2, kDarkGold);
    c.Plate(154, 34, 254, 74, 110, 86, 48);
    c.Fill(154, 50, 254, 58, kGold);
    // The hero arrows, the name plate, the editor's and the skills' small parts.
    c.Arrow(2, 129, 18, 149, true, kGold);
    c.Plate(145, 76, 231, 136, 70, 56, 36);
    c.Frame(145, 76, 231, 136, 3, kGold);
    c.Plate(144, 177, 164, 192, 90, 72, 40);
    c.Frame(144, 177, 164, 192, 1, kGold);
    c.Chevron(130, 3, 150, 13, true, kGold);
    c.Plus(144, 145, 6, 2, kGold);
    // Accept (a tick-like wedge on green) and cancel (a cross on red).
    Button(c, 165, 172, 205, 212, 60, 140, 60, [&c](int32_t x, int32_t y, int32_t s) {
        for (int32_t i = -s; i <= s; ++i)
            c.Fill(x + i - 1, y + (i < 0 ? -i : i / 2) - 1, x + i + 2, y + (i < 0 ? -i : i / 2) + 3, kLight);
    });
    Button(c, 165, 214, 205, 254, 150, 50, 40, [&c](int32_t x, int32_t y, int32_t s) {
        // Squares of 3 x 3 texels are stepped along both diagonals. Neighbouring squares overlap,
        // so the strokes have no gaps.
        for (int32_t i = -s; i <= s; ++i) {
            c.Fill(x + i - 1, y + i - 1, x + i + 2, y + i + 2, kLight);
            c.Fill(x + i - 1, y - i - 1, x + i + 2, y - i + 2, kLight);
        }
    });
    // The eight mode buttons: weapons, spells, spell trade, spell making,
    // item trade, item making, repair, leave.
    struct SMode {
        int32_t left, top;
        uint32_t r, g, b;
    };
    // The position in this table is the mode number the switch below goes by, so the two must be
    // changed together. It does not follow the places on the texture: mode 4 sits at (43, 193),
    // above mode 2 at (43, 224).
    const SMode modes[8] = {{2, 193, 150, 120, 80},  {2, 224, 80, 90, 160},   {43, 224, 110, 80, 150},
                            {84, 224, 70, 120, 150}, {43, 193, 170, 150, 60}, {84, 193, 130, 110, 70},
                            {125, 193, 120, 120, 120}, {125, 224, 140, 60, 50}};
    for (int32_t m = 0; m < 8; ++m) {
        const SMode& at = modes[m];
        Button(c, at.left, at.top, at.left + 40, at.top + 30, at.r, at.g, at.b, [&c, m](int32_t x, int32_t y, int32_t s) {
            // The half size s is 10 here, as every mode button is 40 x 30. Both trades share the
            // coins and both kinds of making share the hammer, so only the plate's colour and
            // place tell those buttons apart.
            switch (m) {
            case 0: // a blade
                c.Fill(x - 1, y - s, x + 2, y + s, kLight);
                c.Fill(x - 5, y + s - 5, x + 6, y + s - 3, kLight);
                break;
            case 1: // a star of mana
                c.Plus(x, y, s, 1, kLight);
                c.Disc(static_cast<float>(x), static_cast<float>(y), 3.5f, kLight);
                break;
            case 2:
            case 4: // coins
                // The centres are 8 texels apart and the radii are 5, so the light coin, drawn
                // second, partly covers the gold one.
                c.Disc(static_cast<float>(x - 4), static_cast<float>(y), 5.0f, kGold);
                c.Disc(static_cast<float>(x + 4), static_cast<float>(y), 5.0f, kLight);
                break;
            case 3:
            case 5: // a hammer
                c.Fill(x - 1, y - s, x + 2, y + s, kLight);
                c.Fill(x - 6, y - s, x + 7, y - s + 5, kLight);
                break;
            case 6: // a wrench-like bar
                c.Fill(x - s, y - 1, x + s, y + 2, kLight);
                c.Disc(static_cast<float>(x - s), static_cast<float>(y), 3.5f, kLight);
                break;
            default: // leave: an arrow out
                c.Arrow(x - s, y - s, x + s, y + s, true, kLight);
                break;
            }
        });
    }
    return c.Build();
}

std::vector<std::byte> CampSlots() {
    CCanvas c;
    Cell(c, 14, 14, 114, 114);
    Cell(c, 142, 14, 242, 114);
    // The tint fills exactly the well inside the 4 texels of frame, from 142 + 4 to 242 - 4. It
    // replaces the well's colour rather than adding to it, so this cell is as see-through as the
    // first.
    c.Fill(146, 18, 238, 110, Argb(70, 30, 36, 48));
    Cell(c, 14, 142, 114, 242);
    c.Fill(18, 146, 110, 238, Argb(70, 36, 28, 48));
    // The soft glow behind pictures.
    for (int32_t y = 157; y < 227; ++y)
        for (int32_t x = 157; x < 227; ++x) {
            // 191.5 is the middle of texels 157 to 226, which keeps the glow symmetric.
            const float dx = static_cast<float>(x) - 191.5f, dy = static_cast<float>(y) - 191.5f;
            const float d = std::sqrt(dx * dx + dy * dy) / 35.0f;
            // Alpha falls in a straight line from about 160 in the middle to 0 at 35 texels; at
            // 17.5 texels it is 80. The test keeps the square's corners unpainted, and without it
            // 1 - d would be negative there, which cannot be converted to an unsigned value.
            if (d < 1.0f)
                c.Put(x, y, Argb(static_cast<uint32_t>(160.0f * (1.0f - d)), 255, 230, 160));
        }
    return c.Build();
}

// Rune glyphs: 8 x 8 cells of 32 texels, each a small figure of its own.
std::vector<std::byte> RuneGlyphs() {
    CCanvas c;
    for (int32_t i = 0; i < 64; ++i) {
        // The low three bits give the column and the rest the row: glyph 13 stands in column 5,
        // row 1, at (160, 32).
        const int32_t left = (i & 7) * 32, top = (i >> 3) * 32;
        c.Disc(static_cast<float>(left) + 16.0f, static_cast<float>(top) + 16.0f, 13.0f, Argb(220, 60, 40, 90));
        // The number of bars follows i % 4 and the crossbar i / 4 % 2, so the figure depends on
        // the column alone and repeats in each row. Glyph 13 has two bars and the crossbar.
        const int32_t bars = 1 + i % 4;
        for (int32_t b = 0; b < bars; ++b)
            c.Fill(left + 8 + b * 5, top + 8, left + 10 + b * 5, top + 24, Argb(255, 220, 200, 255));
        if (i / 4 % 2 == 1)
            c.Fill(left + 7, top + 15, left + 25, top + 17, Argb(255, 220, 200, 255));
    }
    return c.Build();
}

// One quarter (q: 0 upper left, 1 upper right, 2 lower left, 3 lower right)
// of a 400 x 400 picture drawn by `paint` in picture units, put into the
// texel square (28, 28)-(228, 228) at half scale.
std::vector<std::byte> Quarter(int32_t q, const std::function<uint32_t(int32_t, int32_t)>& paint) {
    CCanvas c;
    // The offset picks the quarter of the picture: for q = 1, texel (28, 28) takes picture point
    // (200, 0). Each step of one texel is a step of one picture unit. `paint` is only asked for
    // points from 0 to 399, so painters need not handle negative coordinates. The margin round the
    // square stays transparent.
    const int32_t ox = (q % 2) * 200, oy = (q / 2) * 200;
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 200; ++x)
            c.Put(28 + x, 28 + y, paint(ox + x, oy + y));
    return c.Build();
}

// The body with its seven armour places (in picture units of the panel's
// 400 x 400 middle, which starts at screen (200, 100)).
uint32_t Body(int32_t x, int32_t y) {
    // An ellipse test: each distance is divided by its own radius, so the outline lies where the
    // squares add up to 1.
    const auto inside = [x, y](float cx, float cy, float rx, float ry) {
        const float dx = (static_cast<float>(x) - cx) / rx, dy = (static_cast<float>(y) - cy) / ry;
        return dx * dx + dy * dy <= 1.0f;
    };
    // The armour places of the equipment panel, screen centres less (200, 100).
    constexpr std::array<std::array<int32_t, 2>, 7> kPlaces{{{50, 50}, {50, 200}, {50, 350}, {350, 50}, {350, 250},
                                                              {350, 350}, {350, 150}}};
    // The places are tested before the figure and return at once, so they always cover it. Each
    // reaches 38 units from its centre, with a gold rim over the last four: the one at (50, 50)
    // spans 12 to 88.
    for (const auto& [px, py] : kPlaces) {
        const int32_t dx = std::abs(x - px), dy = std::abs(y - py);
        if (dx <= 38 && dy <= 38)
            return dx >= 35 || dy >= 35 ? kGold : Argb(235, 44, 38, 32);
    }
    const bool figure = inside(200, 55, 30, 36) ||                                   // head
                        (x >= 150 && x <= 250 && y >= 95 && y <= 245) ||              // torso
                        inside(125, 170, 18, 75) || inside(275, 170, 18, 75) ||       // arms
                        inside(170, 320, 22, 80) || inside(230, 320, 22, 80);         // legs
    // A dim silhouette: the hero's own figure stands in front of it.
    if (figure)
        return Argb(255, 78 + static_cast<uint32_t>(y / 16), 64 + static_cast<uint32_t>(y / 20), 48);
    // The background is made of diagonal stripes 20 units wide, since x + y is constant along a
    // diagonal: a sum of 10 gives shade 36, a sum of 30 gives 30.
    const uint32_t shade = 30 + static_cast<uint32_t>((x + y) % 40 < 20 ? 6 : 0);
    return Argb(255, shade + 10, shade + 6, shade);
}

// A board of 4 x 4 cells of 100 (trade, repair), or the constructors'
// boards with their part cells, tinted.
uint32_t Board(int32_t x, int32_t y, uint32_t r, uint32_t g, uint32_t b) {
    // Only the position within the cell counts, so one rule draws all sixteen. Quarters are cut at
    // 200, a multiple of 100, so each texture holds 2 x 2 whole cells.
    const int32_t cx = x % 100, cy = y % 100;
    if (cx < 3 || cy < 3 || cx >= 97 || cy >= 97)
        return kDarkGold;
    if (cx < 5 || cy < 5 || cx >= 95 || cy >= 95)
        return kGold;
    // The cell gets lighter downwards, and the tints are percentages of that shade: at cy = 60 the
    // shade is 50, and a tint of 110 makes it 55.
    const uint32_t shade = 40 + static_cast<uint32_t>(cy / 6);
    return Argb(240, std::min(255u, shade * r / 100), std::min(255u, shade * g / 100), std::min(255u, shade * b / 100));
}

// The strips' texture: the arrow (its lit copy 50 texels right), the tabs
// of the three sets (84 texels apart) and a cell.
std::vector<std::byte> Strip(bool top) {
    // `top` changes nothing but the blue of the tabs; the layout is the same in both strips.
    CCanvas c;
    Cell(c, 14, 14, 114, 114);
    c.Plate(142, 14, 192, 114, 70, 60, 40);
    c.Arrow(150, 44, 186, 84, true, kDarkGold);
    c.Plate(192, 14, 242, 114, 90, 76, 44);
    c.Arrow(200, 44, 236, 84, true, kLight);
    for (int32_t set = 0; set < 3; ++set)
        for (int32_t t = 0; t < 6; ++t) {
            // Each set is two columns of three tabs, 42 texels apart both ways. Tab 4 of set 1
            // starts at (2 + 84 + 42, 130 + 42) = (128, 172). The last tab ends at (252, 254), so
            // there is no room for a fourth set or row.
            const int32_t left = 2 + 84 * set + (t < 3 ? 0 : 42);
            const int32_t rowTop = 130 + 42 * (t % 3);
            // Spreads the tabs' colours. Set 1, tab 4 gives 220, hence red 80 + 100 = 180 and
            // green 70 + 60 = 130. The light disc also grows with the tab number, from radius 4 to
            // 9.
            const uint32_t hue = static_cast<uint32_t>(40 * t + 60 * set);
            c.Plate(left, rowTop, left + 40, rowTop + 40, 80 + hue % 120, 70 + (hue * 3) % 100, top ? 60 : 90);
            c.Frame(left, rowTop, left + 40, rowTop + 40, 2, kDarkGold);
            c.Disc(static_cast<float>(left) + 20.0f, static_cast<float>(rowTop) + 20.0f, 4.0f + static_cast<float>(t),
                   kLight);
        }
    return c.Build();
}

// The sizes must be compared first, because std::equal reads as many characters of b as a has. The
// casts are needed because std::tolower is undefined for negative char values.
bool SameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A badge icon in the name's own colour: a rounded square with a light corner.
std::vector<std::byte> Icon(const std::string& name) {
    // Equal names get equal colours within one run. The standard does not fix the values of
    // std::hash, so another library may give other colours, and nothing should compare these icons
    // with stored bytes.
    const size_t hash = std::hash<std::string>{}(name);
    const uint32_t r = 70 + static_cast<uint32_t>(hash & 0x7F);
    const uint32_t g = 70 + static_cast<uint32_t>((hash >> 8) & 0x7F);
    const uint32_t b = 70 + static_cast<uint32_t>((hash >> 16) & 0x7F);
    std::vector<uint32_t> texels(static_cast<size_t>(kIconSide) * kIconSide, 0);
    for (uint32_t y = 4; y < kIconSide - 4; ++y)
        for (uint32_t x = 4; x < kIconSide - 4; ++x) {
            // The loops leave 4 texels clear all round, so the rim is 4 texels wide: 4 to 7 and 56
            // to 59. The rim wins over the corner, which leaves the corner a small triangle from
            // (8, 8) to texels such as (8, 21).
            const bool rim = x < 8 || y < 8 || x >= kIconSide - 8 || y >= kIconSide - 8;
            const bool corner = x + y < 30;
            texels[static_cast<size_t>(y) * kIconSide + x] =
                rim ? Argb(255, r / 2, g / 2, b / 2) : corner ? Argb(255, r + 60, g + 60, b + 60) : Argb(255, r, g, b);
        }
    SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, kIconSide, kIconSide, 1);
    mmp_pixels::Append(file.pixels, mmp_pixels::Pixels32(texels));
    return file.Build();
}

// The key gets its kind as a prefix and the text ends in a line break and '#': "skills" becomes
// the pair "string skills" and "Skills\r\n#".
std::pair<std::string, std::string> Text(const std::string& key, const std::string& text) {
    return {"string " + key, text + "\r\n#"};
}

// Tips end in '#' directly, without the line break the other two kinds have.
std::pair<std::string, std::string> Tip(int32_t number, const std::string& text) {
    return {"tip " + std::to_string(number), text + "#"};
}

// The title takes the first line and the body follows it: code 4 gives "camphelp 4" with "Head",
// then "Armour for the head.", then '#'.
std::pair<std::string, std::string> Help(int32_t code, const std::string& title, const std::string& body) {
    return {"camphelp " + std::to_string(code), title + "\r\n" + body + "\r\n#"};
}

} // namespace

std::vector<std::pair<std::string, std::vector<std::byte>>> BuildDemoCampTextures() {
    std::vector<std::pair<std::string, std::vector<std::byte>>> textures;
    textures.emplace_back("campinfo.mmp", CampInfo());
    textures.emplace_back("campslots.mmp", CampSlots());
    textures.emplace_back("modifiers2.mmp", RuneGlyphs());
    textures.emplace_back("Inventory01.mmp", Strip(false));
    textures.emplace_back("Inventory02.mmp", Strip(true));
    struct SBoard {
        const char* stem;
        uint32_t r, g, b;
    };
    // Quarters count from 0 but file names from 1, so "trade1.mmp" is the upper left quarter and
    // "trade4.mmp" the lower right. The four numbers are the board's file name and its tint in
    // percent.
    for (const SBoard& board : {SBoard{"trade", 110, 100, 70}, SBoard{"repair", 90, 100, 110},
                                SBoard{"constrspell", 90, 80, 120}, SBoard{"constritem", 110, 95, 80}})
        for (int32_t q = 0; q < 4; ++q)
            textures.emplace_back(std::string(board.stem) + std::to_string(q + 1) + ".mmp",
                                  Quarter(q, [&board](int32_t x, int32_t y) { return Board(x, y, board.r, board.g, board.b); }));
    for (int32_t q = 0; q < 4; ++q)
        textures.emplace_back("camp" + std::to_string(q + 1) + ".mmp", Quarter(q, Body));
    return textures;
}

std::vector<std::pair<std::string, std::vector<std::byte>>> BuildDemoCampIcons() {
    // Both databases are global and are read by everything below, so they are loaded before any
    // item is created. Nothing here restores their earlier contents: a caller is left with the
    // demo data loaded.
    GetItemDatabase().LoadFromBytes(BuildDemoItems());
    GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
    std::set<std::string> made;
    // Starts with the names that already have a HUD icon, less the four characters of ".mmp", so
    // that no second file is made for them.
    for (const auto& [name, bytes] : BuildDemoHudIcons())
        made.insert(name.substr(0, name.size() - 4));
    std::vector<std::pair<std::string, std::vector<std::byte>>> icons;
    CParty scratch;
    scratch.Create();
    CItemManager& items = *scratch.GetItemManager();
    // Makes an icon the first time a picture name turns up; insert reports false for a known one.
    // A null item or an empty name adds nothing, so records that cannot be created are passed over
    // without an error.
    const auto note = [&](CItem* item) {
        if (item == nullptr)
            return;
        const std::string name = item->GetPictureTexture();
        if (!name.empty() && made.insert(name).second)
            icons.emplace_back(name + ".mmp", Icon(name));
        // A reference is taken first so that Release has one to drop. The item must not be used
        // after that.
        ++item->refCount;
        item->Release();
    };
    // The record text is the same for a whole kind, so the index is what tells one instruction,
    // prototype or rune from another, and it must be set before note asks for the picture. A null
    // item passes through the cast as null and is ignored by note.
    const auto part = [&](const char* record, int32_t index) {
        CItem* item = items.CreateItemFromText(record);
        if (auto* loot = dynamic_cast<CItemLoot*>(item))
            loot->partIndex = index;
        note(item);
    };
    const CItemDatabase& database = GetItemDatabase();
    for (int32_t m = 0; m < database.GetMaterialCount(); ++m)
        note(items.CreateItemFromText("material." + database.GetMaterial(m)->name));
    // Only plain loot is made from its bare name. Instructions, prototypes and runes need an index
    // and go through part further down.
    for (int32_t l = 0; l < database.GetLootCount(); ++l)
        if (database.GetLoot(l)->lootType == SLootPrototype::kPlainLoot)
            note(items.CreateItemFromText(database.GetLoot(l)->name));
    for (int32_t a = 0; a < database.GetArmorCount(); ++a) {
        const SArmorPrototype* armor = database.GetArmor(a);
        // Armour is created once for each material of its group, as "armour.material", since the
        // picture's name is asked of the finished item. Materials that share a picture yield one
        // icon. The instruction follows once per armour, outside this loop.
        for (int32_t m = 0; m < database.GetMaterialCount(); ++m)
            if (SameNoCase(database.GetMaterial(m)->group, armor->materialGroup))
                note(items.CreateItemFromText(armor->name + "." + database.GetMaterial(m)->name));
        part("instruction armor", a);
    }
    // Weapons, like the quick items below, are not created themselves here; only their
    // instructions are.
    for (int32_t w = 0; w < database.GetWeaponCount(); ++w)
        part("instruction weapon", w);
    for (int32_t q = 0; q < database.GetQuickItemCount(); ++q)
        part("instruction quick item", q);
    const CSpellDatabase& spells = GetSpellDatabase();
    // Empty places in the prototype table are skipped without renumbering, so p remains the
    // prototype's own index.
    for (int32_t p = 0; p < spells.GetPrototypeCount(); ++p)
        if (spells.GetPrototype(p) != nullptr)
            part("prototype", p);
    for (int32_t r = 0; r < spells.GetRuneCount(); ++r)
        part("rune", r);
    // Comes after the last use of `items`, which refers to the manager owned by this party.
    scratch.Destroy();
    return icons;
}

// Tips 20100 to 20107 and help codes 100 to 107 name the modes, each in an order of its own that
// differs from the button table in CampInfo: button 2 is spell trade, while tip 20102 and help 100
// are item trade. A mode number therefore cannot simply be added to a base. Help codes 1 to 27
// describe the places and things on the boards.
std::vector<std::pair<std::string, std::string>> BuildDemoCampTexts() {
    return {
        Text("mode_weapons", "Weapons and armour"),
        Text("mode_spells", "Spells and skills"),
        Text("mode_spelltrade", "Spell trade"),
        Text("mode_spellconstr", "Spell making"),
        Text("mode_itemtrade", "Item trade"),
        Text("mode_itemconstr", "Item making"),
        Text("mode_itemrepair", "Repair"),
        Text("camp_current_money", "Money:"),
        Text("camp_current_exp", "Experience:"),
        Text("camp_repair_all", "Repair all"),
        Text("camp_level_up", "Learn"),
        Text("camp_spell_trade", "Trade"),
        Text("camp_item_trade", "Trade"),
        Text("camp_spell_constr", "Make the spell"),
        Text("camp_spell_deconstr", "Take the spell apart"),
        Text("camp_item_constr", "Make the item"),
        Text("camp_item_deconstr", "Take the item apart"),
        Text("camp_item_repair", "Repair"),
        Text("infounit_3", "Attack"),
        Text("infounit_4", "Defence"),
        Text("infounit_9", "Damage"),
        Text("infounit_14", "Weapon:"),
        Text("infounit_17", "Overloaded!"),
        Text("kwd_points_left", "Points left"),
        Text("kwd_pers_tall", "Height"),
        Text("magic_skills", "Magic"),
        Text("hl_skull", "Head"),
        Text("hl_arms", "Arms"),
        Text("hl_torso", "Torso"),
        Text("hl_legs", "Legs"),
        Text("skills", "Skills"),
        Text("perks", "Perks"),
        Text("perks_av", "Perks to learn"),
        Text("perk_level", "level "),
        Tip(20100, "Weapons and armour"),
        Tip(20101, "Spells and skills"),
        Tip(20102, "Item trade"),
        Tip(20103, "Item making"),
        Tip(20104, "Repair"),
        Tip(20105, "Spell trade"),
        Tip(20106, "Spell making"),
        Tip(20107, "Leave the camp"),
        Tip(20200, "Accept"),
        Tip(20201, "Cancel"),
        Tip(20300, "Previous hero"),
        Tip(20301, "Next hero"),
        Tip(20400, "Scroll left (Shift: to the start)"),
        Tip(20401, "Scroll right (Shift: to the end)"),
        Tip(21000, "Weapon instructions"),
        Tip(21001, "Armour instructions"),
        Tip(21002, "Helmet, glove and boot instructions"),
        Tip(21003, "Quick item instructions"),
        Tip(21004, "Materials"),
        Tip(21005, "Everything else"),
        Tip(21100, "Instructions and materials"),
        Tip(21101, "Prototypes and runes"),
        Tip(21102, "Equipment"),
        Tip(21103, "Loot"),
        Tip(21104, "Quest items"),
        Tip(21105, "Everything"),
        Tip(21200, "Elemental prototypes"),
        Tip(21201, "Sense prototypes"),
        Tip(21202, "Astral prototypes"),
        Tip(21203, "Runes"),
        Tip(21204, "Rare runes"),
        Tip(21205, "Everything else"),
        Help(1, "Spell", "A spell the hero can cast. Click to take it off."),
        Help(2, "Weapon", "Click a weapon in the party's things to take it in hand; right-click to choose it."),
        Help(3, "Quick item", "Potions, scrolls and wands the hero carries at hand."),
        Help(4, "Head", "Armour for the head."),
        Help(5, "Body", "Armour for the body."),
        Help(6, "Legs", "Armour for the legs."),
        Help(7, "Hands", "Armour for the hands."),
        Help(8, "Feet", "Armour for the feet."),
        Help(9, "Shoulders", "Armour for the shoulders."),
        Help(10, "Belt", "Armour for the belt."),
        Help(11, "To buy", "What you are about to buy. Click to put it back."),
        Help(12, "To sell", "What you are about to sell. Click to keep it."),
        Help(13, "Equipment", "Put a piece here to take it apart."),
        Help(14, "Instruction", "Put an instruction here to make its item."),
        Help(15, "Material", "The material the instruction asks for."),
        Help(16, "Spell", "A spell to put into the made item."),
        Help(17, "Spells to buy", "What you are about to buy. Click to put it back."),
        Help(18, "Spells to sell", "What you are about to sell. Click to keep it."),
        Help(19, "Spell", "Put a spell here to take it apart."),
        Help(20, "Prototype", "Put a prototype here to make a spell of it."),
        Help(21, "Rune", "Runes change the spell of the prototype."),
        Help(22, "The party's things", "Click a thing to use it in this mode."),
        Help(23, "The trader's things", "Click a thing to buy it or build with it."),
        Help(24, "The trader's spells", "Click a spell, prototype or rune to buy it or build with it."),
        Help(25, "To repair", "Click to take it back unrepaired."),
        Help(26, "Skill", "The party's best skill in the school, and what the spell needs."),
        Help(27, "Mana", "The party's best mana for the school, and what the spell needs."),
        Help(100, "Item trade", "Click things in the strips to buy and sell them, then accept."),
        Help(101, "Spell trade", "Click spells in the strips to buy and sell them, then accept."),
        Help(102, "Item making", "Put an instruction and its material on the board, then accept."),
        Help(103, "Spell making", "Put a prototype and runes on the board, then accept."),
        Help(104, "Repair", "Click worn pieces to repair them, then accept."),
        Help(105, "Weapons and armour", "Click things to put them on and take them off."),
        Help(106, "Spells and skills", "Choose spells and spend experience on skills and perks."),
        Help(107, "Leave", "Back to the world. Whatever lies in a basket goes back."),
    };
}

// Returns names only, no sound data. The backslashes are doubled for C++; the first name reads
// buttons\camp\put_on.wav.
std::vector<std::string> DemoCampSoundNames() {
    std::vector<std::string> names;
    for (const char* click : {"put_on", "put_off", "slot", "move", "buy", "scroll", "mode", "change", "perk", "hero"})
        names.push_back(std::string("buttons\\camp\\") + click + ".wav");
    // Added apart from the loop because it lies in another folder.
    names.emplace_back("buttons\\globalmap\\transit.wav");
    return names;
}
