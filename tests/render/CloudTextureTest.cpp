#include "render/CloudTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kTexels = 256 * 256;

// Clouds from a freshly seeded generator, with their curve set and both images built.
std::unique_ptr<CNoiseCloudTexture> Started(CIsaacRandom& random, uint32_t seed, int32_t offset, int32_t base,
                                            float speed) {
    random.InitWithSeed(seed);
    auto clouds = CNoiseCloudTexture::Create(256, random);
    EXPECT_NE(clouds, nullptr);
    clouds->SetCurve(offset, base, speed);
    clouds->Init();
    return clouds;
}

uint64_t Fnv1a(const void* data, size_t bytes) {
    uint64_t hash = 0xCBF29CE484222325ull;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        hash ^= p[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}

TEST(CloudTextureTest, RefusesEverySizeButTheOneItIsMadeFor) {
    CIsaacRandom random;
    random.InitWithSeed(1u);
    for (const int32_t size : {0, -256, 8, 128, 255, 257, 512, 1 << 30})
        EXPECT_EQ(CNoiseCloudTexture::Create(size, random), nullptr) << size;
    const auto clouds = CNoiseCloudTexture::Create(256, random);
    ASSERT_NE(clouds, nullptr);
    EXPECT_EQ(clouds->GetSize(), 256);
}

TEST(CloudTextureTest, SameSeedSameBytes) {
    // Pinned: a change of the noise, the composition, the curve or the blend shows here.
    constexpr uint64_t kPinnedHash = 14209909789532202373ull;
    uint64_t hashes[2] = {};
    for (uint64_t& hash : hashes) {
        CIsaacRandom random;
        auto clouds = Started(random, 20261215u, 40, 250, 2.0f);
        std::vector<uint16_t> texels(kTexels);
        // Twenty steps: through the first rotation and part way into the next cycle.
        for (int i = 0; i < 40; ++i)
            clouds->Update(texels, 0.25f);
        hash = Fnv1a(texels.data(), texels.size() * sizeof(uint16_t));
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(hashes[0], kPinnedHash);
}

TEST(CloudTextureTest, InitFillsCurrentAndNextAndLeavesTheWorkImage) {
    CIsaacRandom random;
    auto clouds = Started(random, 7u, 0, 128, 1.0f);
    const auto a = clouds->GetCurrentImage();
    const auto b = clouds->GetNextImage();
    const auto w = clouds->GetWorkImage();
    // Noise images have texture: many distinct densities, clouds and clear sky both.
    for (const auto& image : {a, b}) {
        std::vector<bool> seen(256);
        for (const uint8_t d : image)
            seen[d] = true;
        EXPECT_GT(std::count(seen.begin(), seen.end(), true), 40);
    }
    EXPECT_FALSE(std::equal(a.begin(), a.end(), b.begin()));
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](uint8_t d) { return d == 0; }));
    EXPECT_EQ(clouds->GetStep(), 0);
}

TEST(CloudTextureTest, OneStepPerCallAndARotationAfterSixteen) {
    CIsaacRandom random;
    auto clouds = Started(random, 99u, 0, 128, 2.0f);
    const std::vector<uint8_t> oldNext(clouds->GetNextImage().begin(), clouds->GetNextImage().end());
    std::vector<uint16_t> texels(kTexels);
    for (int32_t call = 1; call <= 15; ++call) {
        clouds->Update(texels, 0.5f);
        EXPECT_EQ(clouds->GetStep(), call);
        EXPECT_EQ(clouds->GetProgress(), 0.0f);
    }
    const std::vector<uint8_t> built(clouds->GetWorkImage().begin(), clouds->GetWorkImage().end());
    clouds->Update(texels, 0.5f);
    EXPECT_EQ(clouds->GetStep(), 0);
    // The old next image became the current one and the image just built the next.
    EXPECT_TRUE(std::equal(oldNext.begin(), oldNext.end(), clouds->GetCurrentImage().begin()));
    EXPECT_TRUE(std::equal(built.begin(), built.end(), clouds->GetNextImage().begin()));
}

TEST(CloudTextureTest, CurveEnds) {
    CIsaacRandom random;
    auto clouds = Started(random, 3u, 0, 128, 1.0f);
    struct SCase {
        int32_t offset;
        int32_t base;
        int32_t density;
        uint16_t texel;
    };
    const SCase cases[] = {
        // Offset 255: every density is transparent.
        {255, 100, 0, 0x0FFF},
        {255, 100, 255, 0x0FFF},
        // Base 0: transparent up to the offset, fully opaque above it.
        {100, 0, 100, 0x0FFF},
        {100, 0, 101, 0xFFFF},
        {100, 0, 255, 0xFFFF},
        // Base 255: x stays 1, nothing is ever opaque.
        {0, 255, 255, 0x0FFF},
        // Base 128, one step above the offset: 255 - 255 x 128/255 = 127, alpha 7.
        {10, 128, 11, 0x7FFF},
        // Offsets far outside 0..255 saturate instead of overflowing.
        {std::numeric_limits<int32_t>::min(), 128, 0, 0xFFFF},
        {std::numeric_limits<int32_t>::max(), 128, 255, 0x0FFF},
    };
    for (const SCase& c : cases) {
        clouds->SetCurve(c.offset, c.base, 1.0f);
        EXPECT_EQ(clouds->GetCurveTexel(c.density), c.texel) << c.offset << " " << c.base << " " << c.density;
    }
}

TEST(CloudTextureTest, TransparentCurveGivesAnAllTransparentImage) {
    CIsaacRandom random;
    auto clouds = Started(random, 5u, 255, 10, 1.0f);
    std::vector<uint16_t> texels(kTexels, 0xABCD);
    clouds->Update(texels, 0.3f);
    EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](uint16_t t) { return t == 0x0FFF; }));
}

TEST(CloudTextureTest, BlendFollowsTheCycle) {
    // c = integer part of ((step + progress) x 0.0625 x 254 + 1); each texel
    // is the curve at (c B + (256 - c) A) / 256.
    struct SCase {
        float elapsed; // steps from the start, speed 1
        int32_t c;
    };
    for (const SCase& blend : {SCase{0.0f, 1}, SCase{8.5f, 135}, SCase{15.75f, 251}}) {
        CIsaacRandom random;
        auto clouds = Started(random, 11u, 0, 250, 1.0f);
        std::vector<uint16_t> texels(kTexels);
        clouds->Update(texels, blend.elapsed);
        const auto a = clouds->GetCurrentImage();
        const auto b = clouds->GetNextImage();
        for (size_t i = 0; i < texels.size(); i += 97)
            ASSERT_EQ(texels[i], clouds->GetCurveTexel((blend.c * b[i] + (256 - blend.c) * a[i]) >> 8))
                << blend.elapsed << " " << i;
    }
}

TEST(CloudTextureTest, TimeNeverRunsBackwardsOrAway) {
    CIsaacRandom random;
    auto clouds = Started(random, 13u, 0, 200, 1.0f);
    std::vector<uint16_t> texels(kTexels);
    clouds->Update(texels, 0.5f);
    for (const float elapsed : {-100.0f, std::numeric_limits<float>::quiet_NaN()}) {
        clouds->Update(texels, elapsed);
        EXPECT_EQ(clouds->GetStep(), 0);
        EXPECT_EQ(clouds->GetProgress(), 0.5f);
    }
    // A huge time performs at most two cycles and returns.
    clouds->Update(texels, 1e30f);
    EXPECT_GE(clouds->GetProgress(), 0.0f);
    EXPECT_LT(clouds->GetProgress(), 1.0f);
    clouds->Update(texels, std::numeric_limits<float>::infinity());
    EXPECT_EQ(clouds->GetProgress(), 0.0f);
    // A short buffer gets what fits.
    std::vector<uint16_t> shortBuffer(10, 0);
    clouds->Update(shortBuffer, 0.0f);
    EXPECT_EQ(shortBuffer[9] & 0x0FFF, 0x0FFF);
}

} // namespace
