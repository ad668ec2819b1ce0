/*
 * Keeps positioned, tick-stamped events in one index-linked pool where each live event hangs on
 * two lists: a time slot's, which decides when it expires, and a grid cell's, which decides where
 * it is found. Both kinds of list are split by channel, and -1 ends a list. Advance drops a whole
 * slot at once, while RemoveSource picks out one unit's events; both take an event off its two
 * lists before its pool entry is reused. Write walks the cell lists, and Read rebuilds both kinds
 * of list in a separate wheel that replaces this one on success. The grid must be sized by Init or
 * Reset before events can be placed or read.
 */
#include "ai/SoundEventWheel.h"

#include "core/Trace.h"
#include "net/Stream.h"
#include "world/Unit.h"

#include <cmath>
#include <memory>

namespace {

// Bytes of one saved event after its leading 1.
constexpr int32_t kSavedEventBytes = 36;

// The mask works as a modulo only while kSlots is a power of two. Going through unsigned keeps
// negative ticks in range: tick -1 lands in slot kSlots - 1.
int32_t SlotOf(int32_t tick) {
    return static_cast<int32_t>(static_cast<uint32_t>(tick) & (CSoundEventWheel::kSlots - 1));
}

} // namespace

// ---- The store ---------------------------------------------------------------------------

void CSoundEventWheel::Init(CAIMap* map, float mapWidth, float mapHeight) {
    // Clear has to run first, because it zeroes the grid sizes and empties the cells that are set
    // below.
    Clear();
    owner = map;
    const auto cellsFor = [](float size) {
        const double n = std::floor(static_cast<double>(size) / kCellSize) + 1.0;
        // A map never spans more than this many cells; a bad size gives one.
        return std::isfinite(n) && n >= 1.0 && n <= 65536.0 ? static_cast<int32_t>(n) : 1;
    };
    gridWidth = cellsFor(mapWidth);
    gridHeight = cellsFor(mapHeight);
    SHeads empty;
    empty.fill(-1);
    cells.assign(static_cast<size_t>(gridWidth) * static_cast<size_t>(gridHeight), empty);
}

void CSoundEventWheel::Clear() {
    tick = -1;
    for (SHeads& slot : slots)
        slot.fill(-1);
    pool.clear();
    freeList.clear();
    cells.clear();
    gridWidth = 0;
    gridHeight = 0;
}

void CSoundEventWheel::Reset() {
    Clear();
    gridWidth = 1;
    gridHeight = 1;
    SHeads empty;
    empty.fill(-1);
    cells.assign(1, empty);
}

int32_t CSoundEventWheel::Allocate(const SEvent& event) {
    if (!freeList.empty()) {
        const int32_t index = freeList.back();
        freeList.pop_back();
        pool[static_cast<size_t>(index)] = event;
        return index;
    }
    pool.push_back(event);
    return static_cast<int32_t>(pool.size() - 1);
}

// The caller must already have taken the event off both lists, since wiping the entry loses its
// links.
void CSoundEventWheel::Free(int32_t index) {
    pool[static_cast<size_t>(index)] = SEvent{};
    pool[static_cast<size_t>(index)].channel = -1;
    freeList.push_back(index);
}

void CSoundEventWheel::UnlinkFromCell(int32_t index) {
    SEvent& event = pool[static_cast<size_t>(index)];
    // Without a predecessor the event is the head of its cell's list, so the head itself moves on.
    // An event with no cell has no head to update.
    if (event.cellPrev >= 0)
        pool[static_cast<size_t>(event.cellPrev)].cellNext = event.cellNext;
    else if (event.cell >= 0)
        cells[static_cast<size_t>(event.cell)][static_cast<size_t>(event.channel)] = event.cellNext;
    if (event.cellNext >= 0)
        pool[static_cast<size_t>(event.cellNext)].cellPrev = event.cellPrev;
    event.cellNext = -1;
    event.cellPrev = -1;
    event.cell = -1;
}

// Rounds to the nearest cell rather than down: 2.6 cells gives column 3, and -0.4 still gives
// column 0. The negated test also turns NaN into -1.
int32_t CSoundEventWheel::CellOf(float x, float y) const {
    const double cx = std::nearbyint(static_cast<double>(x) / kCellSize);
    const double cy = std::nearbyint(static_cast<double>(y) / kCellSize);
    if (!(cx >= 0.0 && cy >= 0.0 && cx < gridWidth && cy < gridHeight))
        return -1;
    return static_cast<int32_t>(cy) * gridWidth + static_cast<int32_t>(cx);
}

void CSoundEventWheel::Advance(int32_t now) {
    tick = now;
    SHeads& slot = slots[static_cast<size_t>(SlotOf(now))];
    for (int32_t& head : slot) {
        for (int32_t index = head; index >= 0;) {
            // Read the link before Free wipes the entry.
            const int32_t next = pool[static_cast<size_t>(index)].slotNext;
            UnlinkFromCell(index);
            Free(index);
            index = next;
        }
        head = -1;
    }
}

// Searches only the channel derived from the unit's player number, but in every slot.
void CSoundEventWheel::RemoveSource(const CUnit& unit) {
    const auto channel = static_cast<size_t>(static_cast<uint32_t>(unit.playerNumber) % kChannels);
    const int32_t key = unit.GetKey();
    for (SHeads& slot : slots) {
        // Points at the link that leads to the current event, so head and inner removals are the
        // same store. After a removal it stays put, which handles neighbouring matches; Free never
        // resizes the pool, so the pointer stays valid.
        int32_t* link = &slot[channel];
        while (*link >= 0) {
            const int32_t index = *link;
            SEvent& event = pool[static_cast<size_t>(index)];
            if (event.sourceKey != key) {
                link = &event.slotNext;
                continue;
            }
            *link = event.slotNext;
            UnlinkFromCell(index);
            Free(index);
        }
    }
}

int32_t CSoundEventWheel::GetEventCount() const {
    return static_cast<int32_t>(pool.size() - freeList.size());
}

std::vector<CSoundEventWheel::SEvent> CSoundEventWheel::GetSlotEvents(int32_t slot, int32_t channel) const {
    std::vector<SEvent> out;
    if (slot < 0 || slot >= kSlots || channel < 0 || channel >= kChannels)
        return out;
    for (int32_t index = slots[static_cast<size_t>(slot)][static_cast<size_t>(channel)]; index >= 0;
         index = pool[static_cast<size_t>(index)].slotNext)
        out.push_back(pool[static_cast<size_t>(index)]);
    return out;
}

// ---- Saved form --------------------------------------------------------------------------

void CSoundEventWheel::Write(CStream& stream) const {
    // Links and cell numbers are not saved, as Read works them out again. The nine four-byte
    // fields must keep the order Read expects and add up to kSavedEventBytes.
    for (const SHeads& cell : cells)
        for (const int32_t head : cell)
            for (int32_t index = head; index >= 0; index = pool[static_cast<size_t>(index)].cellNext) {
                const SEvent& event = pool[static_cast<size_t>(index)];
                stream.WriteUInt8(1);
                stream.WriteFloat(event.x);
                stream.WriteFloat(event.y);
                stream.WriteUInt32(event.values0[0]);
                stream.WriteUInt32(event.values0[1]);
                stream.WriteInt32(event.tick);
                stream.WriteUInt32(event.values1[0]);
                stream.WriteUInt32(event.values1[1]);
                stream.WriteInt32(event.sourceKey);
                stream.WriteInt32(event.channel);
            }
    stream.WriteUInt8(0);
}

bool CSoundEventWheel::Read(CStream& stream) {
    // Read aside: the wheel takes the events over only once the form is whole.
    auto aside = std::make_unique<CSoundEventWheel>();
    CSoundEventWheel& read = *aside;
    read.owner = owner;
    // The saved form holds no current tick or grid size, so both carry over from this wheel.
    read.tick = tick;
    read.gridWidth = gridWidth;
    read.gridHeight = gridHeight;
    SHeads empty;
    empty.fill(-1);
    read.cells.assign(cells.size(), empty);
    for (;;) {
        const uint8_t more = stream.ReadUInt8();
        if (!stream.good || (more != 0 && stream.GetLength() - stream.GetPosition() < kSavedEventBytes)) {
            Trace("CSoundEventWheel::Read: the events are cut short\n");
            stream.good = 0;
            return false;
        }
        if (more == 0)
            break;
        SEvent event;
        event.x = stream.ReadFloat();
        event.y = stream.ReadFloat();
        event.values0[0] = stream.ReadUInt32();
        event.values0[1] = stream.ReadUInt32();
        event.tick = stream.ReadInt32();
        event.values1[0] = stream.ReadUInt32();
        event.values1[1] = stream.ReadUInt32();
        event.sourceKey = stream.ReadInt32();
        // Only 16 channels exist: a larger number names one of them.
        event.channel = static_cast<int32_t>(static_cast<uint32_t>(stream.ReadInt32()) % kChannels);
        event.cell = read.CellOf(event.x, event.y);
        // The event's bytes are already consumed, so dropping one that lies off the grid leaves
        // the stream at the next marker.
        if (event.cell < 0)
            continue;
        const auto channel = static_cast<size_t>(event.channel);
        int32_t& cellHead = read.cells[static_cast<size_t>(event.cell)][channel];
        // An event stamped 100 goes into the slot of tick 99, so Advance(100) leaves it alone and
        // Advance(99 + kSlots) frees it. The unsigned subtraction avoids overflow at the lowest
        // tick.
        int32_t& slotHead = read.slots[static_cast<size_t>(SlotOf(static_cast<int32_t>(static_cast<uint32_t>(event.tick) - 1u)))][channel];
        event.cellNext = cellHead;
        event.slotNext = slotHead;
        // Allocate may move the pool, but the two head references point into cells and slots and
        // stay valid.
        const int32_t index = read.Allocate(event);
        if (cellHead >= 0)
            read.pool[static_cast<size_t>(cellHead)].cellPrev = index;
        cellHead = index;
        slotHead = index;
    }
    *this = std::move(read);
    return true;
}
