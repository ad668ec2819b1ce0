/*
 * Parses a BMP stream into members, writes those members back as a BMP, and builds new bitmaps
 * from a form or from surface memory. Read works on local variables and fills the members after
 * its last check, so a refusal leaves a released bitmap. Create sets only the form and the byte
 * count; AllocateBits must follow before there are rows to fill or write, which is the order
 * FromSurface keeps. Write relies on the header fields, masks, colour table, extraBytes and
 * imageSize agreeing with one another, so they are set together.
 */
#include "core/Dib.h"

#include "core/ByteReader.h"
#include "core/FatalError.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>

namespace {

constexpr uint16_t kBitmapType = 0x4D42; // "BM"
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kMaskBytes = 12;
constexpr uint64_t kMaxImageBytes = UINT32_MAX; // the file's size fields are 32 bits wide

bool IsKnownDepth(uint32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        return true;
    default:
        return false;
    }
}

bool UsesBitFields(uint32_t bitsPerPixel) {
    return bitsPerPixel == 16 || bitsPerPixel == 32;
}

// Rounds the bits of a row up to whole 32-bit words. A width of 3 at 24 bits is 72 bits: 71 / 32 +
// 1 = 3 words, so 12 bytes. The width must be at least 1, because 0 would wrap the subtraction.
uint64_t RowBytes(uint64_t bitsPerPixel, uint64_t width) {
    return ((bitsPerPixel * width - 1) / 32 + 1) * 4;
}

// Widens before negating, because the lowest 32-bit height, -2147483648, has no positive
// counterpart in 32 bits.
uint64_t AbsHeight(int32_t height) {
    return height < 0 ? uint64_t{0} - static_cast<uint64_t>(int64_t{height}) : uint64_t(height);
}

// Reads exactly n bytes. The buffer starts small and at most doubles with
// the bytes that actually arrived, so a size field that lies costs no more
// memory (nor time to clear it) than about twice what the file holds.
bool ReadExactly(std::istream& file, uint64_t n, std::vector<std::byte>& out) {
    constexpr uint64_t kFirstStep = uint64_t{4} << 10;
    out.clear();
    while (out.size() < n) {
        // For n = 10000 the steps are 4096, 4096 and 1808 bytes: each step is at most what has
        // already arrived, or 4096 while there is less than that.
        const uint64_t want = std::max<uint64_t>(kFirstStep, out.size());
        const size_t step = static_cast<size_t>(std::min<uint64_t>(n - out.size(), want));
        const size_t old = out.size();
        out.resize(old + step);
        file.read(reinterpret_cast<char*>(out.data() + old), static_cast<std::streamsize>(step));
        if (static_cast<size_t>(file.gcount()) != step) {
            out.clear();
            return false;
        }
    }
    return true;
}

} // namespace

// Answers 0 so that Read can return its result directly. Release leaves both texts alone, so they
// describe the failure after the bitmap itself is gone.
int CDib::Fail(const char* message, std::string problem) {
    Release();
    lastMessage = message;
    lastProblem = std::move(problem);
    return 0;
}

void CDib::Release() {
    hasHeader = false;
    info = SBitmapInfoHeader{};
    masks = {};
    colorTable.clear();
    bits.clear();
    // clear alone would keep the capacity, and the rows are by far the largest block a bitmap can
    // hold.
    bits.shrink_to_fit();
    imageSize = 0;
    colorCount = 0;
    extraBytes = 0;
    palette.clear();
}

int CDib::Read(std::istream& file) {
    Release();
    lastMessage.clear();
    lastProblem.clear();
    try {
        std::vector<std::byte> fileHeader;
        if (!ReadExactly(file, kFileHeaderSize, fileHeader))
            return Fail("read error 1", "the file is shorter than its 14-byte file header");
        CByteReader head(fileHeader, "bitmap");
        if (head.U16() != kBitmapType)
            return Fail("Invalid bitmap file", "the file does not start with the letters BM");
        // Steps over the file size and the two reserved words. The stated file size is not
        // compared with anything; the reads below find out how much is there.
        head.Skip(8);
        const uint32_t offBits = head.U32();
        // Keeps the subtraction below from wrapping and gives the block at least 40 bytes, enough
        // for every header field read from it.
        if (offBits < kFileHeaderSize + kInfoHeaderSize)
            return Fail("Invalid bitmap file", "the offset of the bits (" + std::to_string(offBits) +
                                                   ") lies inside the 54 bytes of the headers");

        std::vector<std::byte> block;
        if (!ReadExactly(file, offBits - kFileHeaderSize, block))
            return Fail("Read error 1",
                        "the file ends before the offset of the bits (" + std::to_string(offBits) + ")");
        // The block starts right after the file header, so a position in it is the file offset
        // minus 14. It holds the information header, the masks, the colour table and any gap
        // before the rows.
        CByteReader r(block, "bitmap");
        SBitmapInfoHeader h;
        h.size = r.U32();
        h.width = r.I32();
        h.height = r.I32();
        h.planes = r.U16();
        h.bitCount = r.U16();
        h.compression = r.U32();
        h.sizeImage = r.U32();
        h.xPelsPerMeter = r.I32();
        h.yPelsPerMeter = r.I32();
        h.clrUsed = r.U32();
        h.clrImportant = r.U32();

        if (h.size < kInfoHeaderSize || h.size > block.size())
            return Fail("Invalid bitmap file", "information header size " + std::to_string(h.size) +
                                                   " is not between 40 and the " + std::to_string(block.size()) +
                                                   " bytes before the bits");
        // RowBytes needs a width of at least 1, and the size check below divides by the number of
        // rows. A negative height is accepted and means top-down rows.
        if (h.width <= 0 || h.height == 0)
            return Fail("Invalid bitmap file",
                        "size " + std::to_string(h.width) + " x " + std::to_string(h.height) + " is empty or negative");
        if (h.planes != 1)
            return Fail("Invalid bitmap file", "plane count " + std::to_string(h.planes) + " is not 1");
        if (!IsKnownDepth(h.bitCount))
            return Fail("Invalid bitmap file",
                        "bit depth " + std::to_string(h.bitCount) + " is not 1, 4, 8, 16, 24 or 32");
        const bool bitFields = h.compression == kCompressionBitFields;
        // Compression 3 is accepted at 16 and 32 bits only. Those depths may also come with
        // compression 0, and then the masks stay zero.
        if (!(h.compression == kCompressionRgb || (bitFields && UsesBitFields(h.bitCount))))
            return Fail("Invalid bitmap file", "compression " + std::to_string(h.compression) + " at " +
                                                   std::to_string(h.bitCount) + " bits is not supported");

        // Masks follow a 40-byte header; larger headers hold them at the same place.
        const uint64_t tableStart = std::max<uint64_t>(h.size, bitFields ? kInfoHeaderSize + kMaskBytes : 0);
        // A 40-byte header with masks puts the table at 52, without masks at 40; a 108-byte header
        // already contains the masks, so its table starts at 108. This check keeps the mask reads
        // inside the block and the subtraction in the table check from wrapping.
        if (tableStart > block.size())
            return Fail("Invalid bitmap file", "the colour masks do not fit before the bits");
        std::array<uint32_t, 3> readMasks{};
        if (bitFields)
            for (int i = 0; i < 3; ++i)
                readMasks[i] = bytes::LoadU32(block.data() + kInfoHeaderSize + 4 * i);

        // A stated count wins over the depth. With a count of 0, 4 bits give 16 entries and 8 bits
        // give 256, while 16 bits and more give none. The 64-bit type keeps colors * 4 from
        // wrapping for a huge stated count.
        const uint64_t colors = h.clrUsed != 0 ? h.clrUsed : (h.bitCount <= 8 ? uint64_t{1} << h.bitCount : 0);
        if (colors * 4 > block.size() - tableStart)
            return Fail("Invalid bitmap file",
                        "a colour table of " + std::to_string(colors) + " entries does not fit in the " +
                            std::to_string(block.size() - tableStart) + " bytes before the bits");

        const uint64_t rowBytes = RowBytes(h.bitCount, static_cast<uint64_t>(h.width));
        const uint64_t rows = AbsHeight(h.height);
        // Past this check the product of row bytes and rows fits in 32 bits, which the casts to
        // imageSize here and in Create depend on.
        if (rowBytes > kMaxImageBytes / rows)
            return Fail("Invalid bitmap file", "an image of " + std::to_string(h.width) + " x " + std::to_string(rows) +
                                                   " at " + std::to_string(h.bitCount) + " bits is too large");
        const uint64_t needed = rowBytes * rows;
        // A stated size may exceed what the rows need, and the surplus is read and kept. A 2 x 2
        // image at 24 bits has 8-byte rows and needs 16 bytes: a stated 0 becomes 16, 18 reads 18,
        // and 15 is refused.
        const uint64_t size = h.sizeImage != 0 ? h.sizeImage : needed;
        if (size < needed)
            return Fail("Invalid bitmap file", "image size " + std::to_string(size) + " is smaller than the " +
                                                   std::to_string(needed) + " bytes its rows need");

        std::vector<std::byte> rowData;
        if (!ReadExactly(file, size, rowData))
            return Fail("Read error 1",
                        "the file ends inside the pixel rows (" + std::to_string(size) + " bytes expected)");

        std::vector<SRgbQuad> table(static_cast<size_t>(colors));
        for (size_t i = 0; i < table.size(); ++i) {
            const std::byte* e = block.data() + tableStart + 4 * i;
            table[i] = {std::to_integer<uint8_t>(e[0]), std::to_integer<uint8_t>(e[1]), std::to_integer<uint8_t>(e[2]),
                        std::to_integer<uint8_t>(e[3])};
        }

        h.size = kInfoHeaderSize; // kept, and written again, in the 40-byte form
        // The members are filled only from here on, when nothing can be refused any more.
        info = h;
        masks = readMasks;
        colorTable = std::move(table);
        bits = std::move(rowData);
        imageSize = static_cast<uint32_t>(size);
        colorCount = static_cast<uint32_t>(colors);
        // Write uses this count to decide whether masks go out. It is 12 even when the masks came
        // from inside a larger header, since the 40-byte form needs them stored separately.
        extraBytes = bitFields ? kMaskBytes : 0;
        hasHeader = true;
        // The answer 0 for a bitmap without a colour table is no failure, so it is ignored.
        CreatePalette();
        return 1;
    } catch (const std::ios_base::failure&) {
        // Reached when the caller has switched on exceptions for the stream; the result is the
        // same as for a short read.
        return Fail("Read error 1", "the stream reported a read failure");
    }
}

int CDib::Write(std::ostream& file) {
    lastMessage.clear();
    lastProblem.clear();
    // After Create the image size is set but the rows are still empty, so such a bitmap is refused
    // until AllocateBits has run. Unlike a failed Read, a refused Write keeps the bitmap.
    if (!hasHeader || bits.size() < imageSize) {
        lastMessage = "write error";
        lastProblem = hasHeader ? "the bitmap has no pixel rows" : "the bitmap is empty";
        return 0;
    }
    const uint32_t tableBytes = static_cast<uint32_t>(colorTable.size() * 4);
    // An 8-bit bitmap with 256 colours has its rows at 14 + 40 + 1024 = 1078; a 32-bit one with
    // masks and no table has them at 14 + 40 + 12 = 66.
    const uint32_t offBits = kFileHeaderSize + kInfoHeaderSize + extraBytes + tableBytes;
    CByteWriter w;
    w.U16(kBitmapType);
    w.U32(imageSize + offBits);
    w.U16(0);
    w.U16(0);
    w.U32(offBits);
    w.U32(kInfoHeaderSize);
    w.I32(info.width);
    w.I32(info.height);
    w.U16(info.planes);
    w.U16(info.bitCount);
    w.U32(info.compression);
    // Goes out as it was read, or as 0 after Create; Read computes the size itself when it finds
    // 0.
    w.U32(info.sizeImage);
    w.I32(info.xPelsPerMeter);
    w.I32(info.yPelsPerMeter);
    w.U32(info.clrUsed);
    w.U32(info.clrImportant);
    // The masks must come before the colour table, because Read looks for them directly behind the
    // first 40 header bytes.
    if (extraBytes == kMaskBytes)
        for (uint32_t mask : masks)
            w.U32(mask);
    for (const SRgbQuad& e : colorTable) {
        w.U8(e.blue);
        w.U8(e.green);
        w.U8(e.red);
        w.U8(e.reserved);
    }
    try {
        file.write(reinterpret_cast<const char*>(w.Buffer().data()), static_cast<std::streamsize>(w.Size()));
        file.write(reinterpret_cast<const char*>(bits.data()), static_cast<std::streamsize>(imageSize));
        // Pushes buffered bytes out now, so that a failure to store them shows in the stream state
        // tested below.
        file.flush();
    } catch (const std::ios_base::failure&) {
        file.setstate(std::ios_base::badbit);
    }
    if (!file) {
        lastMessage = "write error";
        lastProblem = "the stream refused the bytes";
        return 0;
    }
    return 1;
}

// Turns the file's blue, green, red order into red, green, blue and drops the reserved byte.
// Without a table it returns before touching the existing palette.
int CDib::CreatePalette() {
    if (colorTable.empty())
        return 0;
    palette.clear();
    for (const SRgbQuad& e : colorTable)
        palette.push_back({e.red, e.green, e.blue, 0});
    return 1;
}

// Releases the old bitmap first, so a refused form leaves an empty one. A 100 x -50 bitmap at 16
// bits gets 200-byte rows and an image size of 10000. Depths up to 8 bits get no colour table
// here.
bool CDib::Create(int32_t width, int32_t height, uint32_t bitsPerPixel, uint32_t redMask, uint32_t greenMask,
                  uint32_t blueMask) {
    Release();
    if (width <= 0 || height == 0 || !IsKnownDepth(bitsPerPixel))
        return false;
    const uint64_t rowBytes = RowBytes(bitsPerPixel, static_cast<uint64_t>(width));
    const uint64_t rows = AbsHeight(height);
    if (rowBytes > kMaxImageBytes / rows)
        return false;
    info = SBitmapInfoHeader{};
    info.width = width;
    info.height = height;
    info.bitCount = static_cast<uint16_t>(bitsPerPixel);
    const bool bitFields = UsesBitFields(bitsPerPixel);
    info.compression = bitFields ? kCompressionBitFields : kCompressionRgb;
    if (bitFields)
        masks = {redMask, greenMask, blueMask};
    extraBytes = bitFields ? kMaskBytes : 0;
    imageSize = static_cast<uint32_t>(rowBytes * rows);
    hasHeader = true;
    return true;
}

// Takes its size from imageSize, so Create or Read must have succeeded first; on a released bitmap
// it yields no rows. Existing rows are overwritten with zeros.
void CDib::AllocateBits() {
    bits.assign(imageSize, std::byte{0});
}

uint32_t CDib::GetRowPitch() const {
    if (!hasHeader)
        return 0;
    return static_cast<uint32_t>(RowBytes(info.bitCount, static_cast<uint64_t>(info.width)));
}

SDibSize CDib::GetSize() const {
    if (!hasHeader)
        return {};
    // The cast loses nothing: a row takes at least 4 bytes and the image fits in 32 bits, so there
    // are at most 1073741823 rows.
    return {info.width, static_cast<int32_t>(AbsHeight(info.height))};
}

std::unique_ptr<CDib> CDib::FromSurface(const SSurfacePixels& surface) {
    return FromSurface(surface, SDibRect{0, 0, surface.width, surface.height});
}

std::unique_ptr<CDib> CDib::FromSurface(const SSurfacePixels& surface, const SDibRect& rect) {
    if (!IsKnownDepth(surface.bitsPerPixel))
        ReportFatalError("Can't get pixel format from surface.\n");
    const bool copies = surface.bitsPerPixel >= 16;
    // This is 0 for 1 and 4 bits, which does no harm because depths below 16 are never copied.
    const int64_t bytesPerPixel = surface.bitsPerPixel / 8;
    // The differences are taken in 64 bits, so extreme rectangle corners cannot overflow before
    // they are checked.
    const int64_t width = int64_t{rect.right} - rect.left;
    const int64_t height = int64_t{rect.bottom} - rect.top;
    const bool inside = rect.left >= 0 && rect.top >= 0 && width > 0 && height > 0 && rect.right <= surface.width &&
                        rect.bottom <= surface.height;
    // The pitch must cover a whole surface row, which also rules out a negative pitch. Together
    // with the rectangle check this keeps the copied rows within the surface's stated layout.
    const bool rowsFit = !copies || (surface.pixels && surface.pitch >= int64_t{surface.width} * bytesPerPixel);
    if (!inside || !rowsFit)
        ReportFatalError("Can't lock surface.\n");

    auto dib = std::make_unique<CDib>();
    if (!dib->Create(static_cast<int32_t>(width), static_cast<int32_t>(height), surface.bitsPerPixel, surface.redMask,
                     surface.greenMask, surface.blueMask))
        ReportFatalError("Can't lock surface.\n");
    dib->AllocateBits();
    if (!copies)
        return dib;
    // Leaves out the padding at the end of each row, which keeps the zeros from AllocateBits.
    const size_t rowLength = static_cast<size_t>(width * bytesPerPixel);
    const size_t pitch = dib->GetRowPitch();
    for (int64_t i = 0; i < height; ++i) {
        // The positive height given to Create means bottom row first, so the source is walked
        // upwards. With top 10 and height 3 the surface rows are taken in the order 12, 11, 10.
        const int64_t sourceRow = rect.top + height - 1 - i;
        const std::byte* from = surface.pixels + sourceRow * surface.pitch + rect.left * bytesPerPixel;
        std::memcpy(dib->bits.data() + static_cast<size_t>(i) * pitch, from, rowLength);
    }
    return dib;
}
