/*
 * Encodes blocks of object state against two remembered copies and decodes them again. When
 * writing, the typed forms turn floats into 16-bit blocks, Write compares each block with both
 * references, and End cuts the references to what was written. When reading, the same sequence of
 * calls takes the bits back and fills unchanged parts from the chosen reference. The update block
 * opens one channel at a time and joins the channel outputs into records in Commit. The open pass
 * lives in one shared state, so passes cannot be nested.
 */
#include "net/DeltaStream.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Shared by every coder: valid only between an open (Begin, BeginRead,
// SelectChannel) and the matching End.
struct SDeltaState {
    bool updateA = false;
    bool updateB = false;
    CMemoryStream* readReference = nullptr;
    CMemoryStream* readInput = nullptr;
};

SDeltaState state;

// 65535 / 120.46875 is 544, so with the offset of 16 x and y cover -16 to 528; z covers -32 to
// 160, and the 2D form -32 to 1056. The unscale factors are the reciprocals, so both sets must
// change together.
constexpr float kScaleXY = 120.46875f;
constexpr float kScaleZ = 341.328125f;
constexpr float kScale2D = 60.234375f;
constexpr float kUnscaleXY = 0.008300908f;
constexpr float kUnscaleZ = 0.0029297322f;
constexpr float kUnscale2D = 0.016601816f;
constexpr float kUnscaleRange = 0.000015259022f;

void Store16(uint8_t out[2], uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

// Delta of one block against one reference into one output.
void EncodeBlock(const uint8_t* block, int32_t n, CMemoryStream& reference, CMemoryStream& output, bool update) {
    const int32_t p = reference.GetPosition();
    // Only whole words get a bit of their own. For a 10-byte block whose second word changed, the
    // output is bit 0 for the block, bits 1 and 0 for the words, the 4 changed bytes and the 2
    // tail bytes.
    const int32_t words = n / 4;
    const int32_t tail = n % 4;
    if (static_cast<int64_t>(reference.GetLength()) < static_cast<int64_t>(p) + n) {
        // The reference does not hold these bytes yet: everything goes out.
        // Only a reference that is being updated learns them: reference A is
        // the baseline of a client that builds the object fresh, and taking
        // the first values sent into it would code a later entering client's
        // record against values that client never had.
        output.WriteBit(0);
        // Uses the layout of a changed block with every word changed, so the reader needs no
        // special case.
        for (int32_t w = 0; w < words; ++w) {
            output.WriteBit(0);
            output.Write(block + w * 4, 4);
        }
        output.Write(block + words * 4, tail);
        if (update)
            reference.Write(block, n);
        return;
    }
    const uint8_t* old = reference.GetBuffer() + p;
    if (n == 0 || std::memcmp(block, old, static_cast<size_t>(n)) == 0) {
        output.WriteBit(1);
    } else {
        output.WriteBit(0);
        for (int32_t w = 0; w < words; ++w) {
            if (std::memcmp(block + w * 4, old + w * 4, 4) == 0) {
                output.WriteBit(1);
            } else {
                output.WriteBit(0);
                output.Write(block + w * 4, 4);
            }
        }
        // The tail has no bit, so it goes out whenever anything in the block differs, even if the
        // tail itself did not.
        output.Write(block + words * 4, tail);
    }
    // Both branches leave the reference at p + n, lined up for the next block.
    if (update) {
        reference.Seek(p);
        reference.Write(block, n);
    } else {
        reference.Seek(p + n);
    }
}

// Copies n reference bytes from offset at; a reference that lacks them means
// the record does not match this object's state: zeros, and the input is marked bad.
void CopyFromReference(CMemoryStream& reference, int32_t at, uint8_t* out, int32_t n, CStream& input) {
    if (at < 0 || static_cast<int64_t>(at) + n > reference.GetLength()) {
        if (n > 0)
            std::memset(out, 0, static_cast<size_t>(n));
        input.good = 0;
        return;
    }
    if (n > 0)
        std::memcpy(out, reference.GetBuffer() + at, static_cast<size_t>(n));
}

} // namespace

// ---------------------------------------------------------------------------
// Sub-streams

bool WriteSubStream(CStream& target, CMemoryStream& source) {
    // Pending bits have to be closed before the length is taken, as the prefix must match the
    // bytes copied below.
    source.FlushBits();
    const int32_t length = source.GetLength();
    if (length > kMaxSubStreamLength) {
        target.good = 0;
        return false;
    }
    // The low bit of the first byte tells the forms apart: length 127 is sent as 254, while 128
    // becomes 257, sent as 1, 1, 0, 0.
    if (length * 2 <= 254) {
        const uint8_t prefix = static_cast<uint8_t>(length * 2);
        target.Write(&prefix, 1);
    } else {
        const uint32_t value = static_cast<uint32_t>(length) * 2 + 1;
        const uint8_t prefix[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                   static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        target.Write(prefix, 4);
    }
    if (length > 0)
        target.Write(source.GetBuffer(), length);
    return true;
}

int32_t ReadSubStream(CStream& input, CMemoryStream& target) {
    uint8_t prefix[4] = {0, 0, 0, 0};
    bool prefixRead = input.Read(prefix, 1) == 1;
    if (prefixRead && (prefix[0] & 1) != 0)
        prefixRead = input.Read(prefix + 1, 3) == 3;
    const uint32_t value = prefix[0] | uint32_t{prefix[1]} << 8 | uint32_t{prefix[2]} << 16 | uint32_t{prefix[3]} << 24;
    // The shift undoes both forms, 254 to 127 and 257 to 128. The length is checked before
    // Allocate, so a peer cannot demand more than the limit.
    const uint32_t length = value >> 1;
    if (!prefixRead || length > static_cast<uint32_t>(kMaxSubStreamLength)) {
        target.SetSize(0);
        return 0;
    }
    target.FlushBits();
    target.Allocate(static_cast<int32_t>(length));
    if (length > 0 && input.Read(target.GetBuffer(), static_cast<int32_t>(length)) != static_cast<int32_t>(length)) {
        target.SetSize(0);
        return 0;
    }
    target.Seek(0);
    target.good = 1;
    return 1;
}

// ---------------------------------------------------------------------------
// Quantisation

namespace delta {

uint16_t Quantise(float product) {
    const float rounded = std::nearbyint(product);
    // The x87 store of an out-of-range value gives 0x80000000, whose low half is 0.
    if (!(rounded >= -2147483648.0f && rounded < 2147483648.0f))
        return 0;
    // Values wrap and are not clamped: -1 gives 65535 and 65536 gives 0, so callers must keep a
    // value inside its form's range.
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(rounded)));
}

// The layout is one sign bit, 7 exponent bits rebased by 64 and the top 8 mantissa bits. 1.5 has
// exponent 127 and mantissa 0x400000, giving field 63 and top 128, packed as 0x3F80. Normal
// results need a magnitude from 2^-62 to just below 2^65; the exponent field wraps above that.
uint16_t PackHalfFloat(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = bits >> 31;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t mantissa = bits & 0x7FFFFF;
    uint32_t field = exponent >= 64 ? (exponent - 64) & 127 : 0;
    uint32_t top = (mantissa + 0x4000) >> 15;
    // Rounding can carry out of the mantissa: 1.999 rounds to top 256, which becomes 0 with the
    // exponent raised by one, that is 2.0.
    if (top > 255) {
        top = 0;
        field = (field + 1) & 127;
    }
    return static_cast<uint16_t>(sign << 15 | field << 8 | top);
}

float UnpackHalfFloat(uint16_t packed) {
    const uint32_t sign = packed >> 15;
    const uint32_t field = (packed >> 8) & 127;
    // Field 0 maps to exponent 0 so that a packed 0 gives exactly 0.0 and not 2^-63.
    const uint32_t exponent = field != 0 ? field + 64 : 0;
    const uint32_t mantissa = uint32_t{packed & 0xFFu} << 15;
    return std::bit_cast<float>(sign << 31 | exponent << 23 | mantissa);
}

} // namespace delta

// ---------------------------------------------------------------------------
// CDeltaStream writing

void CDeltaStream::PrepareWrite(bool updateA) {
    referenceA.Seek(0);
    referenceB.Seek(0);
    // Close any bit group left open so a stale placeholder cannot land in the new content.
    output1.FlushBits();
    output2.FlushBits();
    output1.SetSize(0);
    output2.SetSize(0);
    // A read left open (a reader that gave up before End) must not turn this write's End into a read's.
    state.readReference = nullptr;
    state.readInput = nullptr;
    state.updateA = updateA;
    state.updateB = true;
}

void CDeltaStream::Begin(int32_t sendFlag) {
    PrepareWrite(sendFlag == 0);
}

void CDeltaStream::Write(const void* bytes, int32_t n) {
    if (n < 0 || (n > 0 && bytes == nullptr))
        return;
    const auto* block = static_cast<const uint8_t*>(bytes);
    EncodeBlock(block, n, referenceA, output1, state.updateA);
    EncodeBlock(block, n, referenceB, output2, state.updateB);
}

void CDeltaStream::WriteRaw(const void* bytes, int32_t n) {
    output1.Write(bytes, n);
    output2.Write(bytes, n);
}

void CDeltaStream::WriteString(const std::string& text) {
    // Up to the first NUL, like every C string on the wire.
    const int32_t length = static_cast<int32_t>(std::strlen(text.c_str()));
    WriteRaw(text.c_str(), length + 1);
}

bool CDeltaStream::WriteSubStream(CMemoryStream& stream) {
    // Both calls are made before the results are combined, because a short-circuit could leave
    // output2 without the sub-stream.
    const bool first = ::WriteSubStream(output1, stream);
    const bool second = ::WriteSubStream(output2, stream);
    return first && second;
}

void CDeltaStream::Write16(uint16_t value) {
    uint8_t bytes[2];
    Store16(bytes, value);
    Write(bytes, 2);
}

void CDeltaStream::WritePosition(const CVector3& point) {
    // x = 0 gives 16 * 120.46875 = 1927.5, stored as 1928 and read back as about 0.004.
    Write16(delta::Quantise((point.x + 16.0f) * kScaleXY));
    Write16(delta::Quantise((point.y + 16.0f) * kScaleXY));
    Write16(delta::Quantise((point.z + 32.0f) * kScaleZ));
}

void CDeltaStream::WritePoint2D(float x, float y) {
    Write16(delta::Quantise((x + 32.0f) * kScale2D));
    Write16(delta::Quantise((y + 32.0f) * kScale2D));
}

void CDeltaStream::WriteRange(float value, float minimum, float maximum) {
    // The bounds must differ, and the reader must pass the same ones. For 2.5 in 0 to 10 the
    // product is 16383.75, stored as 16384 and read back as about 2.50004.
    const float factor = 65535.0f / (maximum - minimum);
    Write16(delta::Quantise(factor * (value - minimum)));
}

void CDeltaStream::WriteHalfFloat(float value) {
    Write16(delta::PackHalfFloat(value));
}

void CDeltaStream::WriteHalfVector(const CVector3& vector) {
    WriteHalfFloat(vector.x);
    WriteHalfFloat(vector.y);
    WriteHalfFloat(vector.z);
}

void CDeltaStream::End() {
    if (state.readReference != nullptr) {
        if (state.readInput != nullptr)
            state.readInput->FlushBits();
        state.readReference = nullptr;
        state.readInput = nullptr;
        return;
    }
    output1.FlushBits();
    output2.FlushBits();
    // Cuts off what a longer earlier state left behind: 8 bytes written over a 12-byte state drop
    // the last 4.
    if (state.updateA)
        referenceA.SetSize(referenceA.GetPosition());
    if (state.updateB)
        referenceB.SetSize(referenceB.GetPosition());
}

// ---------------------------------------------------------------------------
// CDeltaStream reading

void CDeltaStream::PrepareRead(int32_t againstB, CMemoryStream* readInput) {
    // Both are rewound because Read also stores into B when it decodes against A.
    referenceA.Seek(0);
    referenceB.Seek(0);
    // Kept outside the shared state because IsAtEnd needs it after End has cleared the read
    // pointers.
    lastReadAgainstB = againstB != 0 ? 1 : 0;
    state.readReference = lastReadAgainstB != 0 ? &referenceB : &referenceA;
    state.readInput = readInput;
}

void CDeltaStream::BeginRead(int32_t againstB, CMemoryStream& input) {
    PrepareRead(againstB, &input);
}

void CDeltaStream::Read(void* destination, int32_t n) {
    if (n < 0 || (n > 0 && destination == nullptr))
        return;
    auto* out = static_cast<uint8_t*>(destination);
    CMemoryStream* reference = state.readReference;
    CMemoryStream* in = state.readInput;
    if (reference == nullptr || in == nullptr) {
        // Not reading: the caller still gets defined values.
        if (n > 0)
            std::memset(out, 0, static_cast<size_t>(n));
        return;
    }
    const int32_t p = reference->GetPosition();
    // Even an empty block was written as its one bit: it is read, or every
    // later bit and byte of the record would be taken out of step.
    if (in->ReadBit() == 1) {
        CopyFromReference(*reference, p, out, n, *in);
    } else if (n > 0) {
        const int32_t words = n / 4;
        for (int32_t w = 0; w < words; ++w) {
            if (in->ReadBit() == 1)
                CopyFromReference(*reference, p + w * 4, out + w * 4, 4, *in);
            else
                in->Read(out + w * 4, 4);
        }
        in->Read(out + words * 4, n % 4);
        // Stored only once the whole block is decoded, since B may itself be the reference the
        // unchanged words came from. The seek matters when reading against A, where B's position
        // has not followed along.
        referenceB.Seek(p);
        referenceB.Write(out, n);
    }
    reference->Seek(p + n);
}

void CDeltaStream::ReadRaw(void* destination, int32_t n) {
    if (n <= 0 || destination == nullptr)
        return;
    if (state.readInput == nullptr) {
        std::memset(destination, 0, static_cast<size_t>(n));
        return;
    }
    state.readInput->Read(destination, n);
}

void CDeltaStream::ReadString(std::string& text) {
    text = state.readInput != nullptr ? CStream::ReadString(*state.readInput) : std::string();
}

void CDeltaStream::ReadStringLimited(char* buffer, int32_t size) {
    std::string text;
    // The whole text is consumed before any check, so an unusable buffer or an overlong text
    // leaves the input in step.
    ReadString(text);
    if (buffer == nullptr || size < 1)
        return;
    // With size 8, six characters fit and seven are refused; size 1 gives an empty string for any
    // text.
    if (static_cast<int64_t>(text.size()) >= static_cast<int64_t>(size) - 1) {
        buffer[0] = '\0';
        return;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

int32_t CDeltaStream::ReadSubStream(CMemoryStream& target) {
    if (state.readInput == nullptr) {
        target.SetSize(0);
        return 0;
    }
    return ::ReadSubStream(*state.readInput, target);
}

uint16_t CDeltaStream::Read16() {
    uint8_t bytes[2] = {0, 0};
    Read(bytes, 2);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void CDeltaStream::ReadPosition(CVector3& point) {
    // Separate statements fix the order of the three reads, which must be x, y, z as written.
    point.x = static_cast<float>(Read16()) * kUnscaleXY - 16.0f;
    point.y = static_cast<float>(Read16()) * kUnscaleXY - 16.0f;
    point.z = static_cast<float>(Read16()) * kUnscaleZ - 32.0f;
}

void CDeltaStream::ReadPoint2D(float& x, float& y) {
    x = static_cast<float>(Read16()) * kUnscale2D - 32.0f;
    y = static_cast<float>(Read16()) * kUnscale2D - 32.0f;
}

float CDeltaStream::ReadRange(float minimum, float maximum) {
    const float step = (maximum - minimum) * kUnscaleRange;
    return static_cast<float>(Read16()) * step + minimum;
}

float CDeltaStream::ReadHalfFloat() {
    return delta::UnpackHalfFloat(Read16());
}

void CDeltaStream::ReadHalfVector(CVector3& vector) {
    vector.x = ReadHalfFloat();
    vector.y = ReadHalfFloat();
    vector.z = ReadHalfFloat();
}

bool CDeltaStream::IsAtEnd() const {
    const CMemoryStream& reference = lastReadAgainstB != 0 ? referenceB : referenceA;
    // A state that grew past the reference also consumed all of it.
    return reference.GetPosition() >= reference.GetLength();
}

bool CDeltaStream::ReadGood() const {
    return state.readInput != nullptr && state.readInput->good != 0;
}

int32_t CDeltaStream::ReadBytesLeft() const {
    if (state.readInput == nullptr)
        return 0;
    const int32_t left = state.readInput->GetLength() - state.readInput->GetPosition();
    return left > 0 ? left : 0;
}

// ---------------------------------------------------------------------------
// CDeltaUpdateBlock

void CDeltaUpdateBlock::Reset() {
    for (CDeltaStream& channel : channels) {
        channel.referenceA.Reset();
        channel.referenceB.Reset();
        channel.output1.Reset();
        channel.output2.Reset();
    }
    accumulatedMask = 0;
    lastMask = 0;
    changedMask = 0;
    input = nullptr;
    mode = ModeIdle;
    record1.Reset();
    record2.Reset();
}

void CDeltaUpdateBlock::SetChannelCount(int32_t count) {
    channels.resize(static_cast<size_t>(count < 0 ? 0 : count));
}

void CDeltaUpdateBlock::SetMode(int32_t sendFlag) {
    if (sendFlag == 0) {
        mode = ModeReference;
        // Selecting every channel lets a reference pass rewrite the complete state, not just what
        // was marked.
        changedMask = 0xFFFF;
    } else {
        mode = ModeSend;
    }
}

void CDeltaUpdateBlock::SetReadMode(int32_t againstB, CMemoryStream& readInput) {
    input = &readInput;
    uint8_t bytes[2] = {0, 0};
    readInput.Read(bytes, 2);
    // The mask replaces any marks, since SelectChannel tests changedMask for reads and writes
    // alike. Bytes 5, 0 select channels 0 and 2.
    changedMask = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    mode = againstB != 0 ? ModeReadB : ModeReadA;
}

CDeltaStream* CDeltaUpdateBlock::SelectChannel(int32_t channel) {
    if (channel < 0 || channel >= kMaxChannels || channel >= GetChannelCount())
        return nullptr;
    if ((changedMask & (1u << channel)) == 0)
        return nullptr;
    CDeltaStream& stream = channels[static_cast<size_t>(channel)];
    switch (mode) {
    case ModeReference:
    case ModeSend:
        // Opening empties both outputs, so a channel not opened in this pass keeps its last delta,
        // which BuildRecord can use again for record1.
        stream.PrepareWrite(mode == ModeReference);
        break;
    case ModeReadA:
    case ModeReadB:
        stream.PrepareRead(mode == ModeReadB ? 1 : 0, input);
        break;
    default:
        break;
    }
    return &stream;
}

void CDeltaUpdateBlock::BuildRecord(CPacketStream& record, uint16_t mask, bool againstA) {
    record.FlushBits();
    record.SetSize(0);
    uint8_t bytes[2];
    Store16(bytes, mask);
    record.Write(bytes, 2);
    // Channel outputs follow in rising index order with no lengths between them, so a reader must
    // select the channels in that order. Each starts on a fresh byte, matching the flush of the
    // input in End.
    for (int32_t index = 0; index < kMaxChannels && index < GetChannelCount(); ++index) {
        if ((mask & (1u << index)) == 0)
            continue;
        record.FlushBits();
        CPacketStream& output =
            againstA ? channels[static_cast<size_t>(index)].output1 : channels[static_cast<size_t>(index)].output2;
        output.FlushBits();
        record.Write(output.GetBuffer(), output.GetLength());
    }
}

void CDeltaUpdateBlock::Commit() {
    if (mode == ModeSend) {
        // Reference A stays put during send passes, so record1 has to carry every channel changed
        // since it was set. Marking channel 0 in one pass and channel 2 in the next gives record1
        // mask 5 and record2 mask 4. Each marked channel must have been written first, as the mask
        // alone decides whose output is copied.
        accumulatedMask = static_cast<uint16_t>(accumulatedMask | changedMask);
        lastMask = changedMask;
        changedMask = 0;
        BuildRecord(record1, accumulatedMask, true);
        BuildRecord(record2, lastMask, false);
    } else if (mode == ModeReference) {
        // A reference pass starts a new baseline, so deltas gathered against the old one are
        // dropped along with their masks.
        record1.FlushBits();
        record2.FlushBits();
        record1.SetSize(0);
        record2.SetSize(0);
        accumulatedMask = 0;
        lastMask = 0;
        changedMask = 0;
    }
    if (input != nullptr && state.readInput == input) {
        // A channel read that was never ended must not outlive its record.
        state.readReference = nullptr;
        state.readInput = nullptr;
    }
    mode = ModeIdle;
    input = nullptr;
}

// Marks gather between passes until a write pass commits; channel 3 adds the value 8. Numbers
// outside 0 to 15 are ignored.
void CDeltaUpdateBlock::MarkChanged(int32_t channel) {
    if (channel >= 0 && channel < kMaxChannels)
        changedMask = static_cast<uint16_t>(changedMask | 1u << channel);
}
