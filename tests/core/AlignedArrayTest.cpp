/*
 * Checks an aligned array template through its size, capacity, growth step and data pointer. The
 * tests mostly call SetSize and compare what the getters report, since that one call allocates,
 * grows, shrinks and frees. In the growth rows the first call fixes the capacity, the second the
 * element count, and the third is the one being measured.
 */
#include "core/AlignedArray.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct SBlock {
    float lanes[4];
};

// A null pointer also has remainder 0 and would pass, so callers give the array at least one
// element first.
template <typename T> bool IsAligned(const CAlignedArray<T>& array) {
    return reinterpret_cast<uintptr_t>(array.GetData()) % 32 == 0;
}

TEST(AlignedArrayTest, StorageStartsOnA32ByteBoundaryForEveryElementSize) {
    for (int32_t n : {1, 3, 17, 1000}) {
        CAlignedArray<uint8_t> bytes;
        CAlignedArray<int16_t> shorts;
        CAlignedArray<SBlock> blocks;
        bytes.SetSize(n);
        shorts.SetSize(n);
        blocks.SetSize(n);
        EXPECT_TRUE(IsAligned(bytes)) << n;
        EXPECT_TRUE(IsAligned(shorts)) << n;
        EXPECT_TRUE(IsAligned(blocks)) << n;
    }
}

struct SGrowthCase {
    const char* name;
    int32_t firstSize;  // allocated first (exact capacity)
    int32_t secondSize; // then set, within the capacity
    int32_t step;       // argument of the growing call
    int32_t finalSize;
    // Beyond the capacity the rows expect the larger of finalSize and capacity + step, where a
    // step of -1 means an eighth of the count, held between 4 and 1024. With 16000 elements, 2000
    // is cut to 1024, giving 17024.
    int32_t expectedCapacity;
};

class AlignedArrayGrowthTest : public ::testing::TestWithParam<SGrowthCase> {};

TEST_P(AlignedArrayGrowthTest, CapacityFollowsTheGrowthRule) {
    const SGrowthCase& c = GetParam();
    CAlignedArray<int32_t> array;
    array.SetSize(c.firstSize);
    // Lowers the count but not the capacity, which shows where the step comes from: 80 then 5
    // gives 80 + 4 = 84, not 90.
    array.SetSize(c.secondSize);
    array.SetSize(c.finalSize, c.step);
    EXPECT_EQ(array.GetSize(), c.finalSize);
    EXPECT_EQ(array.GetCapacity(), c.expectedCapacity);
}

INSTANTIATE_TEST_SUITE_P(Rows, AlignedArrayGrowthTest,
                         ::testing::Values(SGrowthCase{"FreshArrayTakesExactly", 0, 0, -1, 10, 10},
                                           SGrowthCase{"ShrinkKeepsCapacity", 10, 10, -1, 5, 10},
                                           SGrowthCase{"RegrowWithinCapacity", 10, 3, -1, 10, 10},
                                           SGrowthCase{"SmallCountGrowsByAtLeastFour", 10, 10, -1, 11, 14},
                                           SGrowthCase{"StepIsAnEighthOfTheCount", 80, 80, -1, 81, 90},
                                           SGrowthCase{"StepIsAtMost1024", 16000, 16000, -1, 16001, 17024},
                                           SGrowthCase{"StepComesFromCountNotCapacity", 80, 5, -1, 81, 84},
                                           SGrowthCase{"LargeRequestTakesItsOwnSize", 10, 10, -1, 100, 100},
                                           SGrowthCase{"GivenStepIsUsed", 10, 10, 50, 11, 60}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(AlignedArrayTest, GrowingKeepsTheElementsAndAStepOfMinusOneKeepsTheStep) {
    CAlignedArray<int32_t> array;
    // The first allocation takes exactly 10 despite the step of 7; the step counts at the next
    // growth, 10 + 7 = 17.
    array.SetSize(10, 7);
    for (int32_t i = 0; i < 10; ++i)
        array[i] = i * i;
    array.SetSize(11);
    EXPECT_EQ(array.GetCapacity(), 17);
    EXPECT_EQ(array.GetGrowthStep(), 7);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(array[i], i * i);
}

TEST(AlignedArrayTest, SizeZeroFreesTheStorage) {
    CAlignedArray<float> array(5);
    array.SetSize(20);
    array.SetSize(0);
    EXPECT_EQ(array.GetData(), nullptr);
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.GetGrowthStep(), 5);
    // The step of 5 survives the freeing but does not pad a first allocation, so the capacity is
    // 3.
    array.SetSize(3);
    EXPECT_EQ(array.GetCapacity(), 3);
}

TEST(AlignedArrayTest, CopiesOwnTheirStorageAndMovesTakeIt) {
    CAlignedArray<int32_t> original;
    original.SetSize(3);
    original[0] = 1;
    original[1] = 2;
    original[2] = 3;

    CAlignedArray<int32_t> copy(original);
    copy[0] = 99;
    EXPECT_EQ(original[0], 1);
    EXPECT_TRUE(IsAligned(copy));

    const int32_t* storage = original.GetData();
    CAlignedArray<int32_t> moved(std::move(original));
    EXPECT_EQ(moved.GetData(), storage);
    EXPECT_EQ(moved.GetSize(), 3);
    EXPECT_EQ(original.GetSize(), 0);

    copy = moved;
    EXPECT_EQ(copy[0], 1);
    EXPECT_NE(copy.GetData(), moved.GetData());
}

} // namespace
