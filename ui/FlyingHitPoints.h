#pragma once

// CFlyingHitPoints: the numbers that rise from units in the 3D world, the
// hit points a unit has just lost and the experience it has just gained.
// Each number starts at the unit's head (or body), drifts 120 pixels right
// and 100 up over three seconds while it fades out, and may carry up to
// three label rows under it. The client world owns the one instance, adds
// to it and draws it last in its frame, with the depth test off.
//
// Digits and labels come from one 256-texel texture ("numbers"): a digit
// atlas of four columns of 32 texels by rows of 40 from v = 1 downward, and
// three label rows at fixed v ranges (kLabelRows). A number whose box would
// overlap a box drawn before it in the same frame moves down below that box,
// so numbers that meet (the experience of two heroes side by side, hits in
// quick succession) stay readable instead of printing over each other. A
// number whose box would cross the screen edge is skipped for that frame,
// never clipped; an entry whose unit is gone or unseen simply waits and
// still expires on time.
//
// Time is the millisecond clock (the real one unless a test sets its own);
// differences are taken in unsigned arithmetic read as signed, so the clock
// may wrap. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class CTexture;
class CUnit;
class CVisualizator3D;
class CWorld;
struct STexturedScreenVertex;
namespace platform {
class CClock;
}

class CFlyingHitPoints {
public:
    // Flag bits of an entry.
    static constexpr uint32_t kFlagFirstLabel = 0x1;
    static constexpr uint32_t kFlagSecondLabel = 0x2;
    // Carried with the number, no effect on its look.
    static constexpr uint32_t kFlagCarried = 0x4;
    // Experience: cyan, the third label row and a late start.
    static constexpr uint32_t kFlagExperience = 0x8;

    // An entry lives this long after its start, milliseconds.
    static constexpr int32_t kLifeMilliseconds = 3000;
    // An experience entry starts this long after Add.
    static constexpr uint32_t kExperienceDelay = 500;

    // Colours (0xRRGGBB) of the number.
    static constexpr uint32_t kColourExperience = 0x40FFFF;
    static constexpr uint32_t kColourPlayerUnit = 0xFF4040;
    static constexpr uint32_t kColourOtherUnit = 0x40FF40;

    // Pixel sizes of a digit and a label row.
    static constexpr int32_t kDigitWidth = 8;
    static constexpr int32_t kDigitHeight = 12;
    static constexpr int32_t kLabelWidth = 64;
    static constexpr int32_t kLabelHeight = 10;

    // One number on screen.
    struct FlyingNumber {
        int32_t unitKey = 0;
        int32_t amount = 0;
        uint32_t flags = 0;
        // Milliseconds of the clock at which the number starts to move.
        uint32_t startTime = 0;
    };

    // A label row: the flag that selects it and its v at the top and bottom edge.
    struct SLabelRow {
        uint32_t flag;
        float vTop;
        float vBottom;
    };
    // In the order the rows stack under the digits.
    static constexpr std::array<SLabelRow, 3> kLabelRows = {{
        {kFlagFirstLabel, 0.5390625f, 0.390625f},
        {kFlagSecondLabel, 0.390625f, 0.2421875f},
        {kFlagExperience, 0.2421875f, 0.09375f},
    }};

    // At most ten digits and three labels to an entry.
    static constexpr size_t kMaxQuads = 16;

    CFlyingHitPoints();
    ~CFlyingHitPoints();
    CFlyingHitPoints(const CFlyingHitPoints&) = delete;
    CFlyingHitPoints& operator=(const CFlyingHitPoints&) = delete;

    // Holds the texture (one reference; the previous one is released). Null
    // leaves the numbers without a texture: Draw then draws nothing.
    void SetTexture(CTexture* newTexture);
    CTexture* GetTexture() const { return texture; }

    // Appends a number; ignored for key 0 or a negative amount. Nothing checks
    // the key here: the caller adds only for units.
    void Add(int32_t unitKey, int32_t amount, uint32_t flags);
    // Expires old entries and draws the others; 0 without a texture (nothing
    // else done), else 1. A renderer that refuses the texture is fatal.
    int32_t Draw(CVisualizator3D& renderer);

    const std::vector<FlyingNumber>& GetEntries() const { return entries; }

    // The world whose units the numbers hang over; null reads the client
    // world's. Not owned.
    void SetWorld(CWorld* unitWorld) { world = unitWorld; }
    // The clock; null puts the real one back. Not owned.
    void SetClock(platform::CClock* timer) { clock = timer; }

private:
    uint32_t Now() const;
    CUnit* FindUnit(int32_t unitKey) const;
    // A box drawn in the current frame, in screen pixels.
    struct SBox {
        float left, top, width, height;
    };
    // Builds and draws the quads of one entry at age t (0..1) below the boxes
    // already drawn that it would overlap, and adds its box to them; false
    // when it is skipped.
    bool DrawEntry(CVisualizator3D& renderer, const FlyingNumber& entry, float t, int32_t screenWidth,
                   int32_t screenHeight, std::vector<SBox>& drawn);

    CTexture* texture = nullptr; // one reference held
    std::vector<FlyingNumber> entries;
    CWorld* world = nullptr;
    platform::CClock* clock = nullptr;
};
