// Reads arbitrary bytes as a unit's replicated move order (update channel 10),
// against a baseline order the reader already holds and against none. A
// refused record must leave the order exactly as it was; an accepted one holds
// a type of 0..4 and finite floats, and sends and reads back to the same order.

#include "ai/MoveOrder.h"
#include "fuzz/FuzzSupport.h"
#include "net/DeltaStream.h"
#include "net/MemoryStream.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

CMoveOrder Baseline() {
    CMoveOrder order;
    order.startX = 40.5f;
    order.startY = 12.25f;
    order.heading = 1.0f;
    order.startTick = 300;
    for (int16_t i = 0; i < 5; ++i) {
        CPathNode node;
        node.x = static_cast<int16_t>(20 + i);
        node.y = static_cast<int16_t>(6 + i / 2);
        order.nodes.PushBack(node);
    }
    order.SetPath(25.5f, 8.5f);
    return order;
}

void ReadRecord(const uint8_t* data, size_t size, bool primed, int32_t againstB) {
    CDeltaStream channel;
    const CMoveOrder baseline = Baseline();
    if (primed) {
        channel.Begin(0);
        baseline.WriteUpdate(channel);
        channel.End();
    }
    CPacketStream record;
    if (size > 0)
        record.Write(data, static_cast<int32_t>(size));
    record.Seek(0);

    CMoveOrder order = baseline;
    channel.BeginRead(againstB, record);
    const bool accepted = order.ReadUpdate(channel);
    channel.End();
    if (!accepted) {
        Check(order == baseline);
        return;
    }
    Check(order.type >= MoveOrderStand && order.type <= MoveOrderAim);
    Check(std::isfinite(order.startX) && std::isfinite(order.startY) && std::isfinite(order.heading));
    Check(order.nodes.Count() <= 0xFFFF);

    // What was accepted travels again unchanged (it is already quantised).
    CDeltaStream writer;
    writer.Begin(0);
    order.WriteUpdate(writer);
    writer.End();
    CDeltaStream reader;
    CPacketStream copy;
    copy.Write(writer.output1.GetBuffer(), writer.output1.GetLength());
    copy.Seek(0);
    reader.BeginRead(0, copy);
    CMoveOrder again;
    Check(again.ReadUpdate(reader));
    reader.End();
    Check(again.type == order.type && again.startTick == order.startTick && again.a == order.a && again.b == order.b &&
          again.c == order.c && again.nodes == order.nodes);
    Check(std::fabs(again.startX - order.startX) < 0.02f && std::fabs(again.startY - order.startY) < 0.02f);
    Check(std::fabs(again.heading - order.heading) < 0.001f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size > (1u << 18))
        return 0;
    try {
        ReadRecord(data, size, false, 0);
        ReadRecord(data, size, true, 0);
        ReadRecord(data, size, true, 1);
    } catch (const SFatal&) {
    }
    return 0;
}
