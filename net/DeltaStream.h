#pragma once

// Delta coding of replicated object state.
//
// CDeltaStream codes one block of state (one update channel of an object, or
// one effect) as the difference against two remembered copies at once:
// reference A, the baseline every client has, and reference B, the state last
// written. One pass yields output1 (against A) and output2 (against B), so the
// per-player update only copies bytes. Unchanged blocks and unchanged 4-byte
// words cost one bit; nothing carries a length, so a reader must repeat the
// writer's calls with the same sizes. Writer and reader agree bit for bit.
//
// The coder keeps a little process-wide state (whether A and B are updated
// while writing, and which reference and input are read): coding happens on
// the main thread, one block at a time, between Begin/BeginRead (or
// CDeltaUpdateBlock::SelectChannel) and End. A write must never be ended while
// a read is open.
//
// Encoded input comes from a peer and is never trusted: a record that does not
// match the reader's calls yields wrong values or zeros and clears the input's
// good flag; nothing is read or written outside a stream's block.
//
// CDeltaUpdateBlock (embedded in every map object, which sizes it) gathers the
// channel deltas of one object into the two update records the server chooses
// between: record1 (all channels changed since the reference pass, against A)
// and record2 (channels changed in the last send pass, against B).

#include "core/Math.h"
#include "net/MemoryStream.h"

#include <cstdint>
#include <string>
#include <vector>

// Sub-streams: a prepared stream embedded in a packet behind a length prefix of
// one byte holding length * 2 (length up to 127) or four bytes holding
// length * 2 + 1. This prefix is not the blob prefix of CStream::WriteBlob.
inline constexpr int32_t kMaxSubStreamLength = 100000;

// Flushes the source's bit byte and writes prefix and bytes to target. A source
// longer than kMaxSubStreamLength (which no reader accepts) writes nothing,
// clears target's good flag and answers false.
bool WriteSubStream(CStream& target, CMemoryStream& source);
// Reads one sub-stream from input into target (rewound, good flag set) and
// answers 1. A declared length above kMaxSubStreamLength, a cut-short prefix or
// a short read answers 0 and leaves target empty.
int32_t ReadSubStream(CStream& input, CMemoryStream& target);

class CDeltaStream {
public:
    // Writing ------------------------------------------------------------
    // sendFlag 0: reference mode (A and B take the new bytes); otherwise send mode (only B does).
    void Begin(int32_t sendFlag);
    // The block delta-coded into output1 against A and into output2 against B.
    void Write(const void* bytes, int32_t n);
    // Bytes unchanged into both outputs; the references are not touched.
    void WriteRaw(const void* bytes, int32_t n);
    // Text with its terminating NUL, unchanged, into both outputs.
    void WriteString(const std::string& text);
    // Sub-stream prefix and bytes into both outputs (no delta).
    bool WriteSubStream(CMemoryStream& stream);

    // Typed forms: each value quantised to one 16-bit delta-coded block.
    void WritePosition(const CVector3& point);
    void WritePoint2D(float x, float y);
    void WriteRange(float value, float minimum, float maximum);
    void WriteHalfFloat(float value);
    void WriteHalfVector(const CVector3& vector);
    // The names the map and effect code use for the two-value and range forms.
    void WriteMapPoint(float x, float y) { WritePoint2D(x, y); }
    void WriteRangedFloat(float value, float low, float high) { WriteRange(value, low, high); }

    // Reading ------------------------------------------------------------
    // againstB 0 decodes unchanged values from A, otherwise from B; input is the record.
    void BeginRead(int32_t againstB, CMemoryStream& input);
    // Inverse of Write. Decoded blocks that changed are stored into B.
    void Read(void* destination, int32_t n);
    void ReadRaw(void* destination, int32_t n);
    void ReadString(std::string& text);
    // A string of length size - 1 or more gives an empty string in buffer.
    void ReadStringLimited(char* buffer, int32_t size);
    int32_t ReadSubStream(CMemoryStream& target);

    void ReadPosition(CVector3& point);
    void ReadPoint2D(float& x, float& y);
    float ReadRange(float minimum, float maximum);
    float ReadHalfFloat();
    void ReadHalfVector(CVector3& vector);
    void ReadMapPoint(float& x, float& y) { ReadPoint2D(x, y); }
    float ReadRangedFloat(float low, float high) { return ReadRange(low, high); }

    // Ends a write (flushes both outputs' bits, truncates the updated
    // references) or, while a read is open, a read (the input's next bit
    // starts a new byte; the read pointers are cleared).
    void End();

    // After a read: the reference read against was consumed to its length, so
    // the record did not stop short of the state it was made from.
    bool IsAtEnd() const;
    // While a read is open: whether its input is still intact, and how many
    // whole bytes it has left (0 when no read is open). Readers of counted
    // lists check a count against the bytes left before they trust it.
    bool ReadGood() const;
    int32_t ReadBytesLeft() const;

    // Used by CDeltaUpdateBlock::SelectChannel to open this stream.
    void PrepareWrite(bool updateA);
    void PrepareRead(int32_t againstB, CMemoryStream* input);

    CMemoryStream referenceA; // baseline copy
    CMemoryStream referenceB; // copy of the state last written
    CPacketStream output1;    // encoding against A
    CPacketStream output2;    // encoding against B

private:
    void Write16(uint16_t value);
    uint16_t Read16();

    int32_t lastReadAgainstB = 0;
};

// Quantisations shared by the typed writers and readers; exposed for tests.
namespace delta {
// Single-precision product rounded to nearest (ties to even), low 16 bits kept;
// a value beyond the 32-bit range or NaN stores 0.
uint16_t Quantise(float product);
uint16_t PackHalfFloat(float value);
float UnpackHalfFloat(uint16_t packed);
} // namespace delta

class CDeltaUpdateBlock {
public:
    static constexpr int32_t kMaxChannels = 16;

    enum EMode : int32_t {
        ModeReference = 0,
        ModeSend = 1,
        ModeReadA = 2,
        ModeReadB = 3,
        ModeIdle = 4,
    };

    CDeltaUpdateBlock() { Reset(); }

    // Every channel's streams empty, all masks 0, idle, both records empty.
    void Reset();
    // The number of channels the owning object replicates (at most kMaxChannels are coded).
    void SetChannelCount(int32_t count);
    int32_t GetChannelCount() const { return static_cast<int32_t>(channels.size()); }

    // sendFlag 0: reference pass, every channel selected; otherwise send pass, the marked ones.
    void SetMode(int32_t sendFlag);
    // Takes the record's 16-bit channel mask from input; reads against B when againstB is set.
    void SetReadMode(int32_t againstB, CMemoryStream& input);
    // The channel's coder opened for the current mode, or null when the channel
    // is not in the changed mask (or does not exist).
    CDeltaStream* SelectChannel(int32_t channel);
    // Closes a pass: builds the records after a send pass, clears them after a
    // reference pass; always ends idle with no input.
    void Commit();

    // Marks a channel changed (what the object's SetChanged does to the block).
    void MarkChanged(int32_t channel);

    std::vector<CDeltaStream> channels;
    uint16_t accumulatedMask = 0;
    uint16_t lastMask = 0;
    uint16_t changedMask = 0;
    CMemoryStream* input = nullptr;
    int32_t mode = ModeIdle;
    CPacketStream record1;
    CPacketStream record2;

private:
    void BuildRecord(CPacketStream& record, uint16_t mask, bool againstA);
};
