/*
 * Fades between two finished density images while a third is built behind them, and maps each
 * blended byte through a 256-entry curve to a white texel with 4-bit alpha. Update drives it:
 * whole steps go to the derived class's BuildStep, and after the sixteenth the three image roles
 * rotate. The noise class fills the four octave layers first and composes the image from them in
 * later steps. Init and SetCurve must run before the first Update, or it blends empty images
 * through an all-zero curve.
 */
#include "render/CloudTexture.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A call performs at most this many steps: two full cycles rebuild all three images.
constexpr int32_t kMaxStepsPerUpdate = 2 * CCloudTexture::kSteps;

} // namespace

CCloudTexture::CCloudTexture(int32_t sideLength) : size(std::max(sideLength, 0)) {
    const int32_t grid = size / 8;
    noise.assign(static_cast<size_t>(grid) * grid, 0);
    layers.assign(static_cast<size_t>(grid) * grid * kOctaves, 0);
    for (auto& image : images)
        image.assign(static_cast<size_t>(size) * size, 0);
}

std::span<uint8_t> CCloudTexture::GetLayer(int32_t octave) {
    const size_t layerSize = layers.size() / kOctaves;
    return std::span<uint8_t>(layers).subspan(static_cast<size_t>(octave) * layerSize, layerSize);
}

void CCloudTexture::Init() {
    // Both images run through all sixteen steps and share the octave layers, so the second
    // replaces the first one's noise. BuildStep is virtual, so the base constructor could not do
    // this.
    for (const int32_t image : {current, nextImage})
        for (int32_t s = 0; s < kSteps; ++s)
            BuildStep(images[image], s);
}

void CCloudTexture::SetCurve(int32_t offset, int32_t base, float newSpeed) {
    curveOffset = offset;
    curveBase = std::clamp(base, 0, 255);
    speed = newSpeed;
    const float ratio = static_cast<float>(curveBase) / 255.0f;
    for (int32_t i = 0; i < 256; ++i) {
        // In 64 bits: any offset a caller passes keeps the difference in range.
        const int64_t exponent = std::max<int64_t>(int64_t{i} - offset, 0);
        // Exponent 0 gives x = 1 and alpha 0, even with base 0. With base 128, one density above
        // the offset gives x of about 0.502 and the texel 0x7FFF.
        const float x = std::pow(ratio, static_cast<float>(exponent));
        const int32_t density = static_cast<int32_t>(255.0f - 255.0f * x);
        curve[i] = static_cast<uint16_t>((density / 16) * 4096 + 0x0FFF);
    }
}

void CCloudTexture::Update(std::span<uint16_t> texels, float elapsed) {
    const float advance = elapsed * speed;
    if (advance > 0.0f)
        progress += advance;
    // Whole steps are capped but the fraction is kept, so 40.25 becomes 32.25. An infinite sum has
    // no fraction and becomes 32.
    if (progress >= static_cast<float>(kMaxStepsPerUpdate + 1)) {
        const float fraction = std::isfinite(progress) ? progress - std::floor(progress) : 0.0f;
        progress = static_cast<float>(kMaxStepsPerUpdate) + fraction;
    }
    while (progress >= 1.0f) {
        progress -= 1.0f;
        BuildStep(images[work], step);
        if (step == kSteps - 1) {
            // The fade has all but reached the next image by now, so making it the current one
            // causes no visible jump; the old current image is free to be overwritten.
            const int32_t oldCurrent = current;
            current = nextImage;
            nextImage = work;
            work = oldCurrent;
            step = 0;
        } else {
            ++step;
        }
    }

    // c runs from 1 at the start of a cycle to about 254 at its end, and c + d is 256, so the
    // blend stays a valid curve index. At step 8 with no fraction both are 128: a = 50 and b = 100
    // give 19200 >> 8 = 75.
    const int32_t c = static_cast<int32_t>((static_cast<float>(step) + progress) * 0.0625f * 254.0f + 1.0f);
    const int32_t d = 256 - c;
    const std::vector<uint8_t>& a = images[current];
    const std::vector<uint8_t>& b = images[nextImage];
    const size_t count = std::min(texels.size(), a.size());
    for (size_t i = 0; i < count; ++i)
        texels[i] = curve[(c * b[i] + d * a[i]) >> 8];
}

// ---------------------------------------------------------------------------

namespace {

constexpr int32_t kGrid = 32;
constexpr int32_t kCells = kGrid * kGrid;

int32_t Wrap(int32_t k) {
    // The remainder of a negative k is negative in C++, hence the second modulo: -1 becomes 1023.
    return ((k % kCells) + kCells) % kCells;
}

// Bilinear sample of a 32 x 32 layer whose cells are `cell` pixels wide; the
// result is the weighted sum out of cell x cell (not divided).
int32_t SampleSum(std::span<const uint8_t> layer, int32_t y, int32_t x, int32_t cell) {
    // With cell 4, x = 5 lies in column 1 with fx = 1, so that column weighs 3 and column 2 weighs
    // 1. Finer cells run past 32 columns and repeat the layer.
    const int32_t row = (y / cell) % kGrid;
    const int32_t column = (x / cell) % kGrid;
    const int32_t fx = x % cell;
    const int32_t fy = y % cell;
    const int32_t here = kGrid * row + column;
    const int32_t right = kGrid * row + (column + 1) % kGrid;
    const int32_t below = Wrap(here + kGrid);
    const int32_t belowRight = Wrap(right + kGrid);
    return layer[here] * (cell - fx) * (cell - fy) + layer[right] * fx * (cell - fy) + layer[below] * (cell - fx) * fy +
           layer[belowRight] * fx * fy;
}

// First and last composition step: eight bands of 32 rows.
constexpr int32_t kFirstBandStep = 7;
constexpr int32_t kLastBandStep = 14;
constexpr int32_t kBandRows = 32;

} // namespace

std::unique_ptr<CNoiseCloudTexture> CNoiseCloudTexture::Create(int32_t size, CIsaacRandom& random) {
    if (size != kSize)
        return nullptr;
    return std::unique_ptr<CNoiseCloudTexture>(new CNoiseCloudTexture(random));
}

CNoiseCloudTexture::CNoiseCloudTexture(CIsaacRandom& generator) : CCloudTexture(kSize), random(generator) {}

void CNoiseCloudTexture::GenerateOctave(std::span<uint8_t> layer) {
    const uint32_t r1 = random.Next();
    const uint32_t r2 = random.Next();
    const uint32_t r3 = random.Next();
    std::span<uint32_t> w = GetNoise();
    for (uint32_t a = 0; a < kGrid; ++a) {
        for (uint32_t b = 0; b < kGrid; ++b) {
            uint32_t n = a + 57 * b;
            n ^= n << 13;
            w[kGrid * a + b] = (r3 + n * (r2 + n * n * r1)) & 0x1FFFFFFF;
        }
    }
    for (int32_t k = 0; k < kCells; ++k) {
        const auto at = [&](int32_t offset) { return w[Wrap(k + offset)]; };
        // Each w is below 2^29, so four add up without overflow. Edges weigh 1/8 each, corners
        // 1/16 and the cell 1/4, together 1; all cells at 2^28 give 128.
        const uint32_t edges = (at(-1) + at(1) + at(-kGrid) + at(kGrid)) >> 3;
        const uint32_t corners = (at(-kGrid - 1) + at(-kGrid + 1) + at(kGrid - 1) + at(kGrid + 1)) >> 4;
        layer[k] = static_cast<uint8_t>((edges + corners + (w[k] >> 2)) >> 21);
    }
}

void CNoiseCloudTexture::BuildStep(std::span<uint8_t> image, int32_t buildStep) {
    if (buildStep >= 1 && buildStep <= kOctaves) {
        GenerateOctave(GetLayer(buildStep - 1));
        return;
    }
    // Steps 0, 5, 6 and 15 do nothing. The bands read all four layers, so steps 1 to 4 must have
    // run before them.
    if (buildStep < kFirstBandStep || buildStep > kLastBandStep)
        return;
    const std::span<const uint8_t> o1 = GetLayer(0);
    const std::span<const uint8_t> o2 = GetLayer(1);
    const std::span<const uint8_t> o3 = GetLayer(2);
    const std::span<const uint8_t> o4 = GetLayer(3);
    const int32_t firstRow = kBandRows * (buildStep - kFirstBandStep);
    for (int32_t y = firstRow; y < firstRow + kBandRows; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            // 64 o1 + 32 o2 + 16 o3 + 8 o4 with each octave's sum taken whole:
            // its weights add up to 64, 16, 4 and 1.
            const int32_t sum = SampleSum(o1, y, x, 8) + 2 * SampleSum(o2, y, x, 4) + 4 * SampleSum(o3, y, x, 2) +
                                8 * o4[kGrid * (y % kGrid) + x % kGrid];
            // All octaves at 128 sum to 15360, which gives 128. Sums below 7232 end as 0, those
            // from 23488 up as 255.
            image[static_cast<size_t>(kSize) * y + x] = static_cast<uint8_t>(std::clamp((sum - 7168) >> 6, 0, 255));
        }
    }
}
