// Reads arbitrary bytes as a saved move order, move plan and motion path. A
// refused record must leave the object as it was and must not allocate from a
// damaged count; an accepted one saves back to exactly the bytes it consumed.
// An accepted order is built into a motion path, which must answer positions
// that are numbers at any time, without running away.

#include "ai/MotionPath.h"
#include "ai/MoveOrder.h"
#include "ai/MovePlan.h"
#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

template <typename T> CMemoryStream Saved(const T& object) {
    CMemoryStream out;
    object.Save(out);
    return out;
}

bool SameBytes(CMemoryStream& a, const uint8_t* data, int32_t size) {
    return a.GetLength() == size && (size == 0 || std::memcmp(a.GetBuffer(), data, static_cast<size_t>(size)) == 0);
}

// Loads one kind of record; refused: untouched; accepted: saves back to the bytes read.
template <typename T> bool LoadChecked(T& object, const uint8_t* data, size_t size) {
    CMemoryStream before = Saved(object);
    CMemoryStream input = StreamOf(data, size);
    if (!object.Load(input)) {
        CMemoryStream after = Saved(object);
        Check(SameBytes(after, before.GetBuffer(), before.GetLength()));
        return false;
    }
    CMemoryStream after = Saved(object);
    Check(SameBytes(after, data, input.GetPosition()));
    return true;
}

// Asks the path at several times, out of order. A path built from a checked
// order must answer numbers; a loaded one only must not fail.
void Drive(CMotionPath& path, const CMoveOrder& order, bool built) {
    const float start = static_cast<float>(order.startTick);
    for (const float offset : {-1.0f, 0.0f, 0.5f, 3.0f, 40.0f, 1000.0f, 2.5f}) {
        SMotionPoint point;
        path.Advance(nullptr, order, start + offset, point);
        if (built)
            Check(!std::isnan(point.x) && !std::isnan(point.y));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size > (1u << 18))
        return 0;
    try {
        CMoveOrder order;
        order.SetPath(3.0f, 4.0f);
        if (LoadChecked(order, data, size)) {
            CMotionPath path;
            path.moveSpeed = 0.3f;
            path.ownTurnRate = 0.2f;
            path.Build(order);
            Drive(path, order, true);
        }
        CMovePlan plan;
        plan.finalX = 9.0f;
        LoadChecked(plan, data, size);
        CMotionPath path;
        CMoveOrder walk;
        walk.nodes.PushBack(CPathNode{});
        walk.SetPath(1.0f, 1.0f);
        path.Build(walk);
        if (LoadChecked(path, data, size))
            Drive(path, walk, false);
    } catch (const SFatal&) {
    }
    return 0;
}
