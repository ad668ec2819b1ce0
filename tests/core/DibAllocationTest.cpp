// A bitmap whose size fields promise far more than the file holds must be
// refused at the cost of the bytes present: reading it may not reserve (and
// clear) memory for what the header claims.

#include "core/ByteReader.h"
#include "core/Dib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

namespace {

// The largest single allocation made while counting is on.
std::atomic<bool> counting{false};
std::atomic<size_t> largestAllocation{0};

void Note(size_t size) {
    if (!counting.load(std::memory_order_relaxed))
        return;
    size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
    }
}

} // namespace

void* operator new(size_t size) {
    Note(size);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

// A 1 x 1 bitmap at 24 bits with its headers; the two size fields as given.
std::string LyingBitmap(uint32_t offBits, uint32_t sizeImage) {
    CByteWriter w;
    w.U16(0x4D42);
    w.U32(58);
    w.U32(0);
    w.U32(offBits);
    w.U32(40);
    w.I32(1);
    w.I32(1);
    w.U16(1);
    w.U16(24);
    w.U32(0);
    w.U32(sizeImage);
    w.I32(0);
    w.I32(0);
    w.U32(0);
    w.U32(0);
    w.U32(0x00FF00FF); // the one row
    return std::string(reinterpret_cast<const char*>(w.Buffer().data()), w.Size());
}

TEST(DibLyingSizes, AreRefusedWithoutReservingWhatTheHeaderClaims) {
    const struct {
        const char* name;
        std::string file;
        const char* problem;
    } rows[] = {
        {"BitsFarBeyondTheFile", LyingBitmap(0xFFFFFFF0, 0), "ends before the offset"},
        {"ImageSizeFarBeyondTheFile", LyingBitmap(54, 0xFFFFFFF0), "ends inside the pixel rows"},
        {"ImageSizeOfAMegabyte", LyingBitmap(54, 1 << 20), "ends inside the pixel rows"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::istringstream in(row.file);
        CDib dib;
        largestAllocation = 0;
        counting = true;
        const int read = dib.Read(in);
        counting = false;
        EXPECT_EQ(read, 0);
        EXPECT_EQ(dib.GetLastMessage(), "Read error 1");
        EXPECT_NE(dib.GetLastProblem().find(row.problem), std::string::npos) << dib.GetLastProblem();
        // A few kilobytes at most for a file of 58 bytes.
        EXPECT_LE(largestAllocation.load(), size_t{16} << 10);
    }
}

TEST(DibLyingSizes, AnHonestBitmapStillReads) {
    std::istringstream in(LyingBitmap(54, 4));
    CDib dib;
    ASSERT_EQ(dib.Read(in), 1) << dib.GetLastProblem();
    EXPECT_EQ(dib.GetImageSize(), 4u);
    ASSERT_EQ(dib.GetBits().size(), 4u);
    EXPECT_EQ(std::to_integer<uint8_t>(dib.GetBits()[0]), 0xFF);
}

} // namespace
