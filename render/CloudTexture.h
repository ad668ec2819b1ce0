#pragma once

// CCloudTexture: a slowly drifting layer of clouds for the global map, as a
// square 16-bit ARGB 4444 image of white texels whose alpha is the cloud
// density. Images are four octaves of smoothed value noise from the ISAAC
// generator. A new image is built a step at a time (sixteen steps a cycle)
// while the visible image cross-fades from the current one to the next, so no
// frame pays for a whole image.
//
// The base keeps the images, the alpha curve and the animation; a derived
// class makes the noise. CNoiseCloudTexture is the one the map uses. The
// output is a plain buffer of size x size texels, row after row with no
// padding: the caller copies it into its texture (or hands the texture's own
// memory when its rows are packed). Main thread only.

#include "core/IsaacRandom.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CCloudTexture {
public:
    static constexpr int32_t kSteps = 16;
    static constexpr int32_t kOctaves = 4;

    virtual ~CCloudTexture() = default;
    CCloudTexture(const CCloudTexture&) = delete;
    CCloudTexture& operator=(const CCloudTexture&) = delete;

    // Builds a complete image into the current and into the next image.
    void Init();
    // Stores the curve parameters and builds the alpha curve: densities up to
    // the offset are transparent, above it the opacity rises the faster the
    // smaller the base (0..255).
    void SetCurve(int32_t offset, int32_t base, float speed);
    // Advances the animation by elapsed x speed steps and writes size x size
    // texels (fewer when the buffer is shorter). A negative or non-number
    // elapsed time does not move it back; one call performs at most two full
    // cycles, the steps beyond being overwritten by them anyway.
    void Update(std::span<uint16_t> texels, float elapsed);

    int32_t GetSize() const { return size; }
    int32_t GetStep() const { return step; }
    float GetProgress() const { return progress; }
    uint16_t GetCurveTexel(int32_t density) const { return curve[static_cast<uint8_t>(density)]; }
    // Density bytes of the current (A), next (B) and in-progress (W) images.
    std::span<const uint8_t> GetCurrentImage() const { return images[current]; }
    std::span<const uint8_t> GetNextImage() const { return images[nextImage]; }
    std::span<const uint8_t> GetWorkImage() const { return images[work]; }

protected:
    explicit CCloudTexture(int32_t sideLength);

    // Fills one octave layer of (size / 8)^2 noise bytes.
    virtual void GenerateOctave(std::span<uint8_t> layer) = 0;
    // Does the work of one of the sixteen steps of building an image.
    virtual void BuildStep(std::span<uint8_t> image, int32_t buildStep) = 0;

    int32_t GetGridSide() const { return size / 8; }
    std::span<uint32_t> GetNoise() { return noise; }
    std::span<uint8_t> GetLayer(int32_t octave);

private:
    int32_t curveOffset = 0;
    int32_t curveBase = 0;
    float speed = 0.0f;
    uint16_t curve[256] = {};
    std::vector<uint32_t> noise;
    std::vector<uint8_t> layers;
    std::vector<uint8_t> images[3];
    int32_t current = 0;
    int32_t nextImage = 1;
    int32_t work = 2;
    float progress = 0.0f;
    int32_t step = 0;
    int32_t size = 0;
};

// The map's clouds: octave grids of 32 x 32 from the given generator,
// composed into a 256 x 256 image. Other sizes are refused.
class CNoiseCloudTexture final : public CCloudTexture {
public:
    static constexpr int32_t kSize = 256;

    // Null unless size is 256, the one size the noise arithmetic is made for.
    static std::unique_ptr<CNoiseCloudTexture> Create(int32_t size, CIsaacRandom& random = GetIsaacRandom());

protected:
    void GenerateOctave(std::span<uint8_t> layer) override;
    void BuildStep(std::span<uint8_t> image, int32_t buildStep) override;

private:
    explicit CNoiseCloudTexture(CIsaacRandom& generator);

    CIsaacRandom& random;
};
