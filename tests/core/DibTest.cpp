/*
 * Exercises bitmaps through surface capture, reading, writing and direct creation. File tests
 * start from a small valid bitmap described field by field, change a few fields, turn it into
 * bytes and read it through a string stream; the corruption table does the same with one fault per
 * row. Capture tests start from a surface whose bytes follow a known pattern, so each copied byte
 * can be traced to its source. Written files are checked at fixed offsets or read back into a
 * second bitmap and compared.
 */
#include "core/Dib.h"

#include "core/ByteReader.h"
#include "tests/support/FatalCatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace {

// The fields of a bitmap file, written out field by field; tests change one
// field at a time to make a corrupted file.
struct SBmpFile {
    uint16_t type = 0x4D42;
    uint32_t offBits = 0; // 0: computed
    // A value above 40 adds the extra header bytes to the file; a smaller one changes only this
    // field, and the 40 bytes are still written.
    uint32_t headerSize = 40;
    int32_t width = 2;
    int32_t height = 2;
    uint16_t planes = 1;
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    // Zero is accepted on reading; the size then follows from the dimensions, 8 bytes for the
    // defaults.
    uint32_t sizeImage = 0;
    uint32_t clrUsed = 4;
    std::vector<uint32_t> masks; // written after the header
    // Each entry reads 0x00RRGGBB, which puts blue first in the file. The count should match
    // clrUsed unless a test wants them to disagree.
    std::vector<uint32_t> colors = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};
    // Two rows of two 8-bit pixels, each padded from 2 to 4 bytes. The value 3 is the last valid
    // index into the four colours. A test that changes the depth or the dimensions has to adjust
    // the rows itself.
    std::vector<std::byte> rows = std::vector<std::byte>(8, std::byte{3});
    size_t cutTo = SIZE_MAX; // truncates the file

    // Lays the file out as headers, masks, rest of a larger header, colours, rows. The defaults
    // give 54 + 16 + 8 = 78 bytes, with the bits at offset 70. Only the offset field follows
    // offBits; the rows stay where they are, which is how a test makes the header disagree with
    // the contents.
    std::string Bytes() const {
        CByteWriter w;
        const uint32_t tail = headerSize > 40 ? headerSize - 40 : 0;
        // For a header of 108 bytes the tail is 68 and already covers three masks (12 bytes), so
        // the bits start at 54 + 68 = 122. With a header of 40 the same masks add 12 bytes of
        // their own.
        const uint32_t afterHeader = std::max(tail, 4 * uint32_t(masks.size())); // masks sit inside a larger header
        const uint32_t bitsAt = offBits ? offBits : 54 + afterHeader + 4 * uint32_t(colors.size());
        w.U16(type);
        w.U32(bitsAt + uint32_t(rows.size()));
        w.U32(0);
        w.U32(bitsAt);
        w.U32(headerSize);
        w.I32(width);
        w.I32(height);
        w.U16(planes);
        w.U16(bitCount);
        w.U32(compression);
        w.U32(sizeImage);
        w.I32(2835);
        w.I32(2835);
        w.U32(clrUsed);
        w.U32(0);
        for (uint32_t m : masks)
            w.U32(m);
        // The sizes are unsigned: without this test, masks after a 40-byte header would make the
        // difference wrap to a huge count.
        if (tail > 4 * masks.size())
            w.Zeros(tail - 4 * masks.size());
        for (uint32_t c : colors)
            w.U32(c);
        w.Bytes(rows);
        std::string out(reinterpret_cast<const char*>(w.Buffer().data()), w.Size());
        // Cutting comes last, so the header fields still describe the whole file.
        if (cutTo < out.size())
            out.resize(cutTo);
        return out;
    }
};

int ReadFrom(CDib& dib, const std::string& file) {
    std::istringstream in(file);
    return dib.Read(in);
}

std::string WriteOut(CDib& dib) {
    std::ostringstream out;
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(dib.Write(out), 1) << dib.GetLastProblem();
    return out.str();
}

// A surface filled with a recognisable pattern: byte = row * 16 + column.
struct STestSurface {
    // Builds rows of w whole pixels plus extraPitch spare bytes, with 5-6-5 masks at 16 bits and
    // 8-8-8 masks at other depths. The pattern wraps at 256. The view points into this object's
    // own memory, so a copy of the struct would still point at the original's bytes.
    STestSurface(int32_t w, int32_t h, uint32_t bpp, int64_t extraPitch = 0) {
        view.width = w;
        view.height = h;
        view.bitsPerPixel = bpp;
        view.pitch = w * int64_t(bpp / 8) + extraPitch;
        view.redMask = bpp == 16 ? 0xF800 : 0xFF0000;
        view.greenMask = bpp == 16 ? 0x07E0 : 0x00FF00;
        view.blueMask = bpp == 16 ? 0x001F : 0x0000FF;
        memory.resize(size_t(view.pitch * h));
        for (int64_t r = 0; r < h; ++r)
            for (int64_t c = 0; c < view.pitch; ++c)
                memory[size_t(r * view.pitch + c)] = std::byte(uint8_t(r * 16 + c));
        view.pixels = memory.data();
    }
    std::vector<std::byte> memory;
    SSurfacePixels view;
};

// Does not check the length: the string must hold at least at + 4 bytes.
uint32_t U32At(const std::string& s, size_t at) {
    return bytes::LoadU32(reinterpret_cast<const std::byte*>(s.data() + at));
}
uint16_t U16At(const std::string& s, size_t at) {
    return bytes::LoadU16(reinterpret_cast<const std::byte*>(s.data() + at));
}

} // namespace

// Both widths give rows that are already a multiple of 4 bytes (2400 and 1600), so no padding
// enters the sizes. The 16-bit file carries three 4-byte masks after the 54 bytes of headers,
// which moves its bits to offset 66.
TEST(Dib, FullScreenCapturesHaveTheDocumentedFileSizes) {
    STestSurface rgb(800, 600, 24);
    auto dib24 = CDib::FromSurface(rgb.view);
    std::string file24 = WriteOut(*dib24);
    EXPECT_EQ(file24.size(), 54u + 1440000u);
    EXPECT_EQ(U32At(file24, 2), 54u + 1440000u);
    EXPECT_EQ(U32At(file24, 10), 54u);
    EXPECT_EQ(U16At(file24, 0), 0x4D42u);
    EXPECT_EQ(U16At(file24, 28), 24u);
    EXPECT_EQ(U32At(file24, 30), 0u) << "uncompressed";

    STestSurface hi(800, 600, 16);
    auto dib16 = CDib::FromSurface(hi.view);
    std::string file16 = WriteOut(*dib16);
    EXPECT_EQ(file16.size(), 54u + 12u + 960000u);
    EXPECT_EQ(U32At(file16, 10), 66u);
    EXPECT_EQ(U32At(file16, 30), 3u) << "bit fields";
    EXPECT_EQ(U32At(file16, 54), 0xF800u);
    EXPECT_EQ(U32At(file16, 58), 0x07E0u);
    EXPECT_EQ(U32At(file16, 62), 0x001Fu);
}

TEST(Dib, CaptureCopiesTheRectangleBottomUpIntoPaddedRows) {
    STestSurface surface(8, 6, 24, 5); // a pitch larger than the row
    // Right and bottom are exclusive: 5 - 2 and 4 - 1 give the 3 x 3 pixels.
    const SDibRect rect{2, 1, 5, 4};   // 3 x 3 pixels: 9 bytes a row, padded to 12
    auto dib = CDib::FromSurface(surface.view, rect);
    ASSERT_EQ(dib->GetRowPitch(), 12u);
    EXPECT_EQ(dib->GetSize().width, 3);
    EXPECT_EQ(dib->GetSize().height, 3);
    auto bits = dib->GetBits();
    ASSERT_EQ(bits.size(), 36u);
    for (int i = 0; i < 3; ++i) {
        // The first stored row is the lowest one of the rectangle: i = 0 takes surface row 3, then
        // 2, then 1. The 6 added below skips the two pixels left of the rectangle at 3 bytes each,
        // so the first byte comes from 3 * 29 + 6 = 93.
        const int64_t sourceRow = rect.bottom - 1 - i;
        for (int c = 0; c < 9; ++c)
            EXPECT_EQ(bits[size_t(i * 12 + c)], surface.memory[size_t(sourceRow * surface.view.pitch + 6 + c)])
                << "row " << i << " byte " << c;
        for (int c = 9; c < 12; ++c)
            EXPECT_EQ(bits[size_t(i * 12 + c)], std::byte{0}) << "padding";
    }

    std::string file = WriteOut(*dib);
    EXPECT_EQ(file.size(), 54u + 36u);
    CDib back;
    ASSERT_EQ(ReadFrom(back, file), 1) << back.GetLastProblem();
    EXPECT_TRUE(std::equal(back.GetBits().begin(), back.GetBits().end(), bits.begin(), bits.end()));
}

TEST(Dib, CaptureOfOtherDepthsCopiesNothing) {
    STestSurface surface(4, 4, 8);
    auto dib = CDib::FromSurface(surface.view);
    EXPECT_EQ(dib->GetInfoHeader().bitCount, 8);
    for (std::byte b : dib->GetBits())
        EXPECT_EQ(b, std::byte{0});
}

// One way to spoil a valid capture: spoil edits the surface view or the rectangle, and text is the
// complete fatal message expected, newline included.
struct SCaptureFailure {
    const char* name;
    std::function<void(SSurfacePixels&, SDibRect&)> spoil;
    const char* text;
};

class DibCaptureFailure : public testing::TestWithParam<SCaptureFailure> {};

TEST_P(DibCaptureFailure, IsFatal) {
    // At 32 bits a row takes 8 * 4 = 32 bytes, which is also the pitch. The rows of the table rely
    // on these numbers: a pitch of 31 is one byte short, and a right edge of 9 is one pixel
    // outside.
    STestSurface surface(8, 8, 32);
    SDibRect rect{0, 0, 8, 8};
    GetParam().spoil(surface.view, rect);
    EXPECT_EQ(FatalTextOf([&] { CDib::FromSurface(surface.view, rect); }), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DibCaptureFailure,
    testing::Values(
        SCaptureFailure{"UnknownDepth", [](SSurfacePixels& s, SDibRect&) { s.bitsPerPixel = 12; },
                        "Can't get pixel format from surface.\n"},
        SCaptureFailure{"RectangleOutside", [](SSurfacePixels&, SDibRect& r) { r.right = 9; }, "Can't lock surface.\n"},
        SCaptureFailure{"NegativeCorner", [](SSurfacePixels&, SDibRect& r) { r.left = -1; }, "Can't lock surface.\n"},
        SCaptureFailure{"EmptyRectangle", [](SSurfacePixels&, SDibRect& r) { r.bottom = r.top; },
                        "Can't lock surface.\n"},
        SCaptureFailure{"NoPixels", [](SSurfacePixels& s, SDibRect&) { s.pixels = nullptr; }, "Can't lock surface.\n"},
        SCaptureFailure{"PitchShorterThanARow", [](SSurfacePixels& s, SDibRect&) { s.pitch = 31; },
                        "Can't lock surface.\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Dib, EightBitFileWithoutColourCountGets256PaletteEntries) {
    SBmpFile f;
    f.clrUsed = 0;
    // A count of zero at 8 bits stands for the full 256 entries, so all 1024 bytes of them have to
    // be in the file.
    f.colors.assign(256, 0);
    f.colors[1] = 0x00102030; // blue 0x30, green 0x20, red 0x10
    CDib dib;
    ASSERT_EQ(ReadFrom(dib, f.Bytes()), 1) << dib.GetLastProblem();
    EXPECT_EQ(dib.GetColorCount(), 256u);
    ASSERT_EQ(dib.GetPalette().size(), 256u);
    EXPECT_EQ(dib.GetPalette()[1].red, 0x10);
    EXPECT_EQ(dib.GetPalette()[1].green, 0x20);
    EXPECT_EQ(dib.GetPalette()[1].blue, 0x30);
    EXPECT_EQ(dib.GetPalette()[1].flags, 0);
}

TEST(Dib, TwentyFourBitFileHasNoColourTableAndNoPalette) {
    SBmpFile f;
    f.bitCount = 24;
    f.clrUsed = 0;
    f.colors.clear();
    f.rows.assign(16, std::byte{7}); // 2 rows of 6 bytes padded to 8
    CDib dib;
    ASSERT_EQ(ReadFrom(dib, f.Bytes()), 1) << dib.GetLastProblem();
    EXPECT_EQ(dib.GetColorCount(), 0u);
    EXPECT_TRUE(dib.GetPalette().empty());
    // Without a colour table there is nothing to build a palette from, and the result is 0.
    EXPECT_EQ(dib.CreatePalette(), 0);
    EXPECT_EQ(dib.GetImageSize(), 16u);
}

TEST(Dib, TopDownBitmapReportsItsRowCount) {
    SBmpFile f;
    // A negative height marks rows stored from the top down; the size is still reported as a
    // positive count.
    f.height = -2;
    CDib dib;
    ASSERT_EQ(ReadFrom(dib, f.Bytes()), 1) << dib.GetLastProblem();
    EXPECT_TRUE(dib.IsTopDown());
    EXPECT_EQ(dib.GetSize().width, 2);
    EXPECT_EQ(dib.GetSize().height, 2);
    EXPECT_EQ(dib.GetImageSize(), 8u);
}

// The masks lie at offset 54 in both forms: inside the 108-byte header here, behind the 40-byte
// header once written. Reading the written file back therefore covers the second form as well.
TEST(Dib, LargerHeaderWithMasksIsReadAndWrittenInTheShortForm) {
    SBmpFile f;
    f.headerSize = 108;
    f.bitCount = 16;
    f.compression = 3;
    f.clrUsed = 0;
    f.colors.clear();
    f.masks = {0x7C00, 0x03E0, 0x001F};
    CDib dib;
    ASSERT_EQ(ReadFrom(dib, f.Bytes()), 1) << dib.GetLastProblem();
    EXPECT_EQ(dib.GetMasks(), (std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}));
    std::string written = WriteOut(dib);
    EXPECT_EQ(U32At(written, 14), 40u);
    EXPECT_EQ(U32At(written, 10), 66u);
    EXPECT_EQ(U32At(written, 54), 0x7C00u);
    CDib back;
    ASSERT_EQ(ReadFrom(back, written), 1) << back.GetLastProblem();
    EXPECT_EQ(back.GetMasks(), dib.GetMasks());
}

// Taking even one byte beyond the first 78 would make the second read start in the wrong place.
// Comparing the written file byte by byte also requires the header fields to come back as they
// were read, including the zero image size.
TEST(Dib, ColourTableBitmapRoundTripsAndReadStopsAtItsEnd) {
    SBmpFile f;
    const std::string one = f.Bytes();
    // Two bitmaps back to back in one stream: each read takes exactly its own.
    std::istringstream in(one + one);
    CDib first;
    CDib second;
    ASSERT_EQ(first.Read(in), 1) << first.GetLastProblem();
    ASSERT_EQ(second.Read(in), 1) << second.GetLastProblem();
    std::string written = WriteOut(first);
    EXPECT_EQ(written, one);
    CDib back;
    ASSERT_EQ(ReadFrom(back, written), 1);
    EXPECT_EQ(back.GetColorCount(), 4u);
    EXPECT_EQ(back.GetPalette()[3].red, 0xAA);
}

TEST(Dib, WriteRefusesBitmapsWithoutRowsAndFailingStreams) {
    CDib empty;
    std::ostringstream out;
    EXPECT_EQ(empty.Write(out), 0);
    EXPECT_EQ(empty.GetLastMessage(), "write error");

    CDib noRows;
    ASSERT_TRUE(noRows.Create(4, 4, 24, 0, 0, 0));
    EXPECT_EQ(noRows.Write(out), 0);
    EXPECT_EQ(noRows.GetLastMessage(), "write error");
    // A refusal has to come before the first byte goes out, or a header without rows would be left
    // in the stream.
    EXPECT_TRUE(out.str().empty());

    // With rows in place the bitmap itself can be written, so the next failure can only come from
    // the stream.
    noRows.AllocateBits();
    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    EXPECT_EQ(noRows.Write(broken), 0);
    EXPECT_EQ(noRows.GetLastMessage(), "write error");
}

// Rows are padded to 4 bytes: 3 pixels at 24 bits take 9 bytes and become 12, and 7 pixels at 1
// bit take 1 byte and become 4. A refused Create also drops the bitmap held before, hence the
// width of 0 at the end.
TEST(Dib, AllocateBitsPadsRowsAsTheHeaderDescribes) {
    CDib dib;
    ASSERT_TRUE(dib.Create(3, 5, 24, 0, 0, 0));
    dib.AllocateBits();
    EXPECT_EQ(dib.GetBits().size(), 5u * 12u);
    ASSERT_TRUE(dib.Create(7, 2, 1, 0, 0, 0));
    dib.AllocateBits();
    EXPECT_EQ(dib.GetBits().size(), 2u * 4u);
    EXPECT_FALSE(dib.Create(0, 5, 24, 0, 0, 0));
    EXPECT_FALSE(dib.Create(5, 5, 12, 0, 0, 0));
    EXPECT_EQ(dib.GetSize().width, 0);
}

// One fault in an otherwise valid file. The message must match exactly, while problem needs to be
// only a part of the detailed text.
struct SBmpCorruption {
    const char* name;
    std::function<void(SBmpFile&)> spoil;
    const char* message;
    const char* problem;
};

class DibCorruption : public testing::TestWithParam<SBmpCorruption> {};

TEST_P(DibCorruption, IsRefusedAndLeavesTheBitmapReleased) {
    // A bitmap read earlier must not survive a failed read.
    CDib dib;
    // Gives the bitmap a header, a palette and rows first, so that the checks for emptiness below
    // show a release and not just a fresh object.
    ASSERT_EQ(ReadFrom(dib, SBmpFile{}.Bytes()), 1);
    SBmpFile f;
    GetParam().spoil(f);
    EXPECT_EQ(ReadFrom(dib, f.Bytes()), 0);
    EXPECT_EQ(dib.GetLastMessage(), GetParam().message);
    EXPECT_NE(dib.GetLastProblem().find(GetParam().problem), std::string::npos) << dib.GetLastProblem();
    EXPECT_FALSE(dib.HasHeader());
    EXPECT_TRUE(dib.GetBits().empty());
    EXPECT_TRUE(dib.GetPalette().empty());
    EXPECT_EQ(dib.GetSize().width, 0);
}

// Letter case matters in the messages: a file shorter than its first header gives "read error 1",
// later shortages give "Read error 1". Faults in the fields give "Invalid bitmap file". Several
// rows sit right at a limit, such as an image size of 7 where the rows need 8.
INSTANTIATE_TEST_SUITE_P(
    Rows, DibCorruption,
    testing::Values(
        SBmpCorruption{"ShorterThanFileHeader", [](SBmpFile& f) { f.cutTo = 13; }, "read error 1",
                       "14-byte file header"},
        SBmpCorruption{"NotBM", [](SBmpFile& f) { f.type = 0x4D58; }, "Invalid bitmap file", "letters BM"},
        SBmpCorruption{"BitsInsideHeaders", [](SBmpFile& f) { f.offBits = 40; }, "Invalid bitmap file",
                       "offset of the bits (40)"},
        SBmpCorruption{"BitsBeyondTheFile", [](SBmpFile& f) { f.offBits = 0xFFFFFFF0; }, "Read error 1",
                       "ends before the offset"},
        SBmpCorruption{"CoreHeader", [](SBmpFile& f) { f.headerSize = 12; }, "Invalid bitmap file", "header size 12"},
        SBmpCorruption{"HeaderLongerThanBlock",
                       [](SBmpFile& f) {
                           f.headerSize = 200;
                           // The header would end at 14 + 200 = 214, far behind the offset of 70
                           // where the bits are said to start.
                           f.offBits = 70;
                       },
                       "Invalid bitmap file", "header size 200"},
        SBmpCorruption{"ZeroWidth", [](SBmpFile& f) { f.width = 0; }, "Invalid bitmap file", "empty or negative"},
        SBmpCorruption{"NegativeWidth", [](SBmpFile& f) { f.width = -2; }, "Invalid bitmap file", "empty or negative"},
        SBmpCorruption{"ZeroHeight", [](SBmpFile& f) { f.height = 0; }, "Invalid bitmap file", "empty or negative"},
        SBmpCorruption{"TwoPlanes", [](SBmpFile& f) { f.planes = 2; }, "Invalid bitmap file", "plane count 2"},
        SBmpCorruption{"OddDepth", [](SBmpFile& f) { f.bitCount = 7; }, "Invalid bitmap file", "bit depth 7"},
        SBmpCorruption{"RunLengthCompression", [](SBmpFile& f) { f.compression = 1; }, "Invalid bitmap file",
                       "compression 1"},
        SBmpCorruption{"BitFieldsAt24Bits",
                       [](SBmpFile& f) {
                           f.compression = 3;
                           f.bitCount = 24;
                       },
                       "Invalid bitmap file", "compression 3 at 24 bits"},
        SBmpCorruption{"MasksMissing",
                       [](SBmpFile& f) {
                           f.bitCount = 16;
                           f.compression = 3;
                           f.clrUsed = 0;
                           // With the colours gone the bits start at 54, directly after the
                           // headers. Left in, their 16 bytes would make room for the 12 bytes of
                           // masks and hide the fault.
                           f.colors.clear();
                       },
                       "Invalid bitmap file", "colour masks do not fit"},
        SBmpCorruption{"ColourTableTooLong", [](SBmpFile& f) { f.clrUsed = 1000; }, "Invalid bitmap file",
                       "colour table of 1000 entries"},
        SBmpCorruption{"DefaultColourTableMissing", [](SBmpFile& f) { f.clrUsed = 0; }, "Invalid bitmap file",
                       "colour table of 256 entries"},
        SBmpCorruption{"ImageSizeTooSmall", [](SBmpFile& f) { f.sizeImage = 7; }, "Invalid bitmap file",
                       "smaller than the 8 bytes"},
        SBmpCorruption{"ImageSizeBeyondTheFile", [](SBmpFile& f) { f.sizeImage = 0xFFFFFFFF; }, "Read error 1",
                       "ends inside the pixel rows"},
        SBmpCorruption{"AbsurdDimensions",
                       [](SBmpFile& f) {
                           // A row alone comes to 2^31 bytes after padding, and there are almost
                           // as many rows, so the product is far beyond 32 bits.
                           f.width = 0x7FFFFFFF;
                           f.height = 0x7FFFFFFF;
                       },
                       "Invalid bitmap file", "too large"},
        SBmpCorruption{"MostNegativeHeight",
                       [](SBmpFile& f) {
                           // This height has no positive counterpart in 32 signed bits. Even at
                           // the smallest row of 4 bytes, 2^31 rows make 2^33 bytes.
                           f.height = INT32_MIN;
                           f.bitCount = 1;
                           f.width = 1;
                           // Two colours suit a depth of 1 bit, so the table is in order and only
                           // the size is at fault.
                           f.clrUsed = 2;
                           f.colors.resize(2);
                       },
                       "Invalid bitmap file", "too large"},
        SBmpCorruption{"RowsCutShort", [](SBmpFile& f) { f.rows.resize(5); }, "Read error 1",
                       "ends inside the pixel rows"}),
    [](const auto& row) { return std::string(row.param.name); });
