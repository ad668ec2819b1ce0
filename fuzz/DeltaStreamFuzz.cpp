// Feeds arbitrary bytes to the receiving side of the game traffic: as a
// squeezed packet (unsqueezed under a size limit), as an object update record
// applied to an object with a baseline and as a bare delta-coded effect with
// strings and sub-streams. None may read or write outside a buffer or produce
// more than its limit. The same bytes, taken as two states of an object, must
// also survive a reference pass and a send pass and decode exactly.

#include "fuzz/FuzzSupport.h"
#include "core/LzCompressor.h"
#include "net/DeltaStream.h"
#include "net/PacketSqueeze.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kChannels = 4;
constexpr uint32_t kUnpackLimit = 1u << 16;

CPacketStream PacketOf(const uint8_t* data, size_t size) {
    CPacketStream packet;
    if (size > 0)
        packet.Write(data, static_cast<int32_t>(size));
    packet.Seek(0);
    return packet;
}

void FuzzUnsqueeze(const uint8_t* data, size_t size) {
    CLzCompressor receiving;
    CPacketStream packet = PacketOf(data, size);
    CPacketStream unpacked;
    if (Unsqueeze(packet, receiving, unpacked, kUnpackLimit))
        Check(static_cast<uint32_t>(unpacked.GetLength()) <= kUnpackLimit);
    else
        Check(unpacked.GetLength() == 0);
}

// One channel's fields as an object might read them.
void ReadFields(CDeltaStream& coder) {
    uint8_t block[6];
    coder.Read(block, sizeof block);
    std::string name;
    coder.ReadString(name);
    CMemoryStream inner;
    if (coder.ReadSubStream(inner) == 1)
        Check(inner.GetLength() <= kMaxSubStreamLength);
    CVector3 point;
    coder.ReadPosition(point);
    coder.ReadHalfFloat();
    char limited[16];
    coder.ReadStringLimited(limited, sizeof limited);
    Check(std::strlen(limited) < sizeof limited);
    float x = 0.0f;
    float y = 0.0f;
    coder.ReadMapPoint(x, y);
    coder.ReadRangedFloat(0.0f, 1.0f);
    (void)coder.IsAtEnd();
}

void FuzzUpdateRecord(const uint8_t* data, size_t size, int againstB) {
    CDeltaUpdateBlock block;
    block.SetChannelCount(kChannels);
    block.SetMode(0);
    for (int channel = 0; channel < kChannels; ++channel) {
        CDeltaStream* coder = block.SelectChannel(channel);
        const uint8_t baseline[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        coder->Write(baseline, 4 + channel * 2);
        coder->End();
    }
    block.Commit();

    CPacketStream record = PacketOf(data, size);
    block.SetReadMode(againstB, record);
    for (int channel = 0; channel < kChannels; ++channel) {
        CDeltaStream* coder = block.SelectChannel(channel);
        if (coder == nullptr)
            continue;
        ReadFields(*coder);
        coder->End();
    }
    block.Commit();
}

void FuzzEffect(const uint8_t* data, size_t size) {
    CDeltaStream effect;
    CPacketStream record = PacketOf(data, size);
    effect.BeginRead(0, record);
    ReadFields(effect);
    effect.End();
}

// The input split into a baseline and a new state, both cut into blocks of varying sizes.
void FuzzRoundTrip(const uint8_t* data, size_t size) {
    const size_t half = size / 2;
    const std::vector<uint8_t> baseline(data, data + half);
    const std::vector<uint8_t> current(data + half, data + size);
    auto writeState = [](CDeltaStream& coder, const std::vector<uint8_t>& bytes) {
        size_t at = 0;
        for (size_t n = 1; at < bytes.size(); n = n % 9 + 1) {
            const size_t take = std::min(n, bytes.size() - at);
            coder.Write(bytes.data() + at, static_cast<int32_t>(take));
            at += take;
        }
    };
    CDeltaStream writer;
    writer.Begin(0);
    writeState(writer, baseline);
    writer.End();
    writer.Begin(1);
    writeState(writer, current);
    writer.End();

    for (int againstB = 0; againstB <= 1; ++againstB) {
        CDeltaStream reader;
        reader.Begin(0);
        writeState(reader, baseline);
        reader.End();
        CPacketStream& output = againstB ? writer.output2 : writer.output1;
        CPacketStream input = PacketOf(output.GetBuffer(), static_cast<size_t>(output.GetLength()));
        reader.BeginRead(againstB, input);
        std::vector<uint8_t> decoded(current.size());
        size_t at = 0;
        for (size_t n = 1; at < decoded.size(); n = n % 9 + 1) {
            const size_t take = std::min(n, decoded.size() - at);
            reader.Read(decoded.data() + at, static_cast<int32_t>(take));
            at += take;
        }
        reader.End();
        Check(decoded == current);
        Check(input.good == 1 && input.GetPosition() == input.GetLength());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size > (1u << 18))
        return 0;
    try {
        FuzzUnsqueeze(data, size);
        FuzzUpdateRecord(data, size, 0);
        FuzzUpdateRecord(data, size, 1);
        FuzzEffect(data, size);
        FuzzRoundTrip(data, size);
    } catch (const SFatal&) {
    }
    return 0;
}
