// The sector graph: building it with the tile search, searching it with two
// fronts, asking it about regions, and its stream.
//
// Graph stream, little-endian:
//   int32 Ws, int32 Hs                      sector columns and rows, 1..512 each
//   for each class 0..7, for each row 0..Hs - 1:
//     Ws x 8 int16                          link costs, entry d - 1 for direction d, -1 none
//     Ws x uint8                            portal: bits 0..3 x in the sector, bits 4..7 y
//     Ws x uint16                           region label
// A stream is only taken whole, for the map it was made for.

#include "ai/PathFinder.h"

#include "ai/AIMap.h"
#include "ai/PathNode.h"
#include "net/Stream.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int32_t kDirections = 8;
// A tile search costs 1024 a straight step; links count 8 a tile.
constexpr int32_t kLinkScale = 128;
// The largest cost an int16 link can hold. ComputeLinks caps dearer links here, because a wrapped
// value would turn negative and read as no link.
constexpr int32_t kMaxLink = 32767;
constexpr uint16_t kMaxLabel = 0xFFFF;
// The portal of a sector where no tile is open for a class.
constexpr uint8_t kDefaultPortal = 3 | (3 << 4);
// Bytes of one sector in one class's rows of the stream: 8 links, portal, label.
constexpr int64_t kSectorBytes = kDirections * 2 + 1 + 2;
// Bounds of the kept answers: about 2 MB of portal costs, 1 MB of region
// searches and the chains of a few thousand requests.
constexpr size_t kMaxKeptPortals = 16384;
constexpr size_t kMaxKeptReaches = 8192;
constexpr size_t kMaxKeptChains = 4096;
// Kept answers are keyed by tile coordinates of 16 bits.
constexpr int32_t kKeyTiles = 1 << 16;
// CanReachRegion's window: the 3 x 3 sectors around a tile's sector.
constexpr int32_t kReachWindow = 24;

// Directions count from 1 to 8, so a link of direction d sits at entry d - 1. A 0 in a node's
// `back` field means no step at all.
int32_t DxOf(int32_t d) {
    return Direction::kDx[d];
}
int32_t DyOf(int32_t d) {
    return Direction::kDy[d];
}

} // namespace

// ---- Fronts ----------------------------------------------------------------------

void CAIPathFront::Reset(int32_t newColumns, int32_t newRows) {
    if (newColumns != columns || newRows != rows || nodes.size() != static_cast<size_t>(columns) * rows) {
        columns = std::max(newColumns, 0);
        rows = std::max(newRows, 0);
        nodes.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), SNode{});
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < columns; ++x) {
                SNode& node = nodes[static_cast<size_t>(IndexOf(x, y))];
                node.x = static_cast<int16_t>(x);
                node.y = static_cast<int16_t>(y);
            }
        touched.clear();
        // Touch lists a node at most once, so the list never outgrows this capacity during a
        // search.
        touched.reserve(nodes.size());
    } else {
        for (int32_t index : touched) {
            SNode& node = nodes[static_cast<size_t>(index)];
            const int16_t x = node.x;
            const int16_t y = node.y;
            // Wipes cost, back direction, list links and flags in one go. The coordinates are
            // saved around it because they belong to the node's place in the grid and are set
            // nowhere else than in a resize.
            node = SNode{};
            node.x = x;
            node.y = y;
        }
        touched.clear();
    }
    open.Clear();
    best = -1;
    current = -1;
    currentCost = 0;
    active = false;
    links = nullptr;
}

// Starts a search over one class's links. The nodes are not cleaned here: the front must come from
// Reset, or costs of an earlier search would block cheaper-looking ways. The pointer is borrowed,
// so the link array must stay in place until the search ends.
void CAIPathFront::Begin(const int16_t* classLinks) {
    links = classLinks;
    open.Clear();
    best = -1;
    current = -1;
    active = true;
}

// Records a node for the next Reset. The flag keeps it from being listed twice, however often its
// cost drops.
void CAIPathFront::Touch(int32_t index) {
    SNode& node = nodes[static_cast<size_t>(index)];
    if (!node.touched) {
        node.touched = 1;
        touched.push_back(index);
    }
}

// Queues a node whose cost was just set or lowered. The cost must be written first, since the open
// lists sort by the value found in the node.
void CAIPathFront::Requeue(int32_t index) {
    Touch(index);
    open.Requeue(nodes, index, ListOf(index));
}

// Refreshes the cached `best` that Expand takes next. After seeding it has to be called once by
// hand; after that Expand calls it at its own end.
int32_t CAIPathFront::FindBest() {
    best = open.FindBest(nodes);
    return best;
}

// Offers the neighbour in `direction` a way through the current node. `back` is the direction that
// leads from the neighbour to the current node, which Trace follows later. Links are not negative
// here, so a closed node, whose cost is no higher than the current one, fails the test below and
// is not opened again.
void CAIPathFront::Relax(int32_t direction, int32_t back) {
    if (current < 0 || !links)
        return;
    const int32_t link = links[static_cast<size_t>(current) * kDirections + static_cast<size_t>(direction - 1)];
    if (link < 0)
        return;
    const SNode& from = nodes[static_cast<size_t>(current)];
    const int32_t x = from.x + DxOf(direction);
    const int32_t y = from.y + DyOf(direction);
    // A graph read from a stream may link past the grid's edge.
    if (!IsInside(x, y))
        return;
    const int32_t index = IndexOf(x, y);
    SNode& to = nodes[static_cast<size_t>(index)];
    // Added in 64 bits so that a long way cannot overflow before the comparison.
    const int64_t cost = int64_t{currentCost} + link;
    if (currentCost < to.cost && cost < to.cost) {
        // The cap keeps a reached node apart from kUnreached, however dear its way is.
        to.cost = static_cast<int32_t>(std::min<int64_t>(cost, kUnreached - 1));
        to.back = back;
        Requeue(index);
    }
}

// Settles the cheapest open node: takes it off its list, closes it, relaxes its eight neighbours
// and picks the next best. Returns the index of the closed node, or -1 when the front has nothing
// left to open.
int32_t CAIPathFront::Expand() {
    if (best < 0)
        return -1;
    const int32_t index = best;
    // The node leaves the list while its cost and links are still the ones it was queued with; the
    // relaxing below changes the lists around it.
    open.Unlink(nodes, index, ListOf(index));
    SNode& node = nodes[static_cast<size_t>(index)];
    node.closed = 1;
    Touch(index);
    // Relax reads the current node and its cost from these two fields, so they are set before the
    // loop.
    current = index;
    currentCost = node.cost;
    for (int32_t d = 1; d <= kDirections; ++d)
        Relax(d, Direction::Opposite(d));
    FindBest();
    return index;
}

// Walks the back directions from a sector to the seed its way began at. Each sector is pushed to
// the front, so the finished list runs from the seed to (x, y). Seeds have a `back` of 0, which
// ends the walk.
void CAIPathFront::Trace(int32_t x, int32_t y, CPointList& list) const {
    list.Clear();
    if (!IsInside(x, y))
        return;
    // Back directions form a tree; the bound only guards a damaged one.
    for (size_t steps = 0; steps <= nodes.size(); ++steps) {
        const SNode& node = nodes[static_cast<size_t>(IndexOf(x, y))];
        CPathNode sector;
        sector.x = static_cast<int16_t>(x);
        sector.y = static_cast<int16_t>(y);
        list.PushFront(sector);
        if (node.back == 0)
            return;
        x += DxOf(node.back);
        y += DyOf(node.back);
        if (!IsInside(x, y))
            return;
    }
}

// Bars a sector from this search by a special cost, which Seed and Relax compare before they queue
// a node. Call it after Begin and before the seeds: a sector that already has a cost is left as it
// is. The node is touched so that Reset lifts the bar again.
void CAIPathFront::Exclude(int32_t x, int32_t y) {
    if (!IsInside(x, y))
        return;
    const int32_t index = IndexOf(x, y);
    SNode& node = nodes[static_cast<size_t>(index)];
    if (node.cost != kUnreached)
        return;
    node.cost = kExcluded;
    Touch(index);
}

// Gives a sector a starting cost, in link units. A sector seeded twice keeps the lower cost. Its
// `back` stays 0, which marks it as an end for Trace. FindBest must follow the last seed.
void CAIPathFront::Seed(int32_t x, int32_t y, int32_t cost) {
    if (!IsInside(x, y))
        return;
    const int32_t index = IndexOf(x, y);
    SNode& node = nodes[static_cast<size_t>(index)];
    if (node.cost >= cost) {
        node.cost = cost;
        Requeue(index);
    }
}

// ---- Graph -------------------------------------------------------------------------

CAIPathFinder::CAIPathFinder() {
    SizeGraph(1, 1);
    ResetFronts();
}

// Sizes the graph of every class and blanks it: no links, portals at tile (0, 0) of their sectors,
// and label 0, which stands for no region. The fronts are not resized here, so ResetFronts must
// follow.
void CAIPathFinder::SizeGraph(int32_t newColumns, int32_t newRows) {
    columns = std::max(newColumns, 0);
    rows = std::max(newRows, 0);
    const size_t count = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    for (SClassGraph& graph : graphs) {
        graph.links.assign(count * kDirections, kNoLink);
        graph.portals.assign(count, 0);
        graph.regions.assign(count, 0);
    }
}

void CAIPathFinder::ResetFronts() {
    for (CAIPathFront& front : fronts)
        front.Reset(columns, rows);
}

// Binds the finder to a map and leaves it with a blank graph, which Rebuild or Read fills. Sectors
// are whole ones: a map 20 tiles wide gets 20 / 8 = 2 columns, and the 4 tiles left over have no
// sector of their own.
void CAIPathFinder::SetupForMap(CAIMap& newMap) {
    map = &newMap;
    // Comes after the map is set, so that the new map hears of the change and no answer kept for
    // the old one survives.
    GraphChanged();
    keptHits = {};
    search.Attach(newMap, CAISearchGrid::ModeForward);
    SizeGraph(newMap.GetWidth() / kSectorSize, newMap.GetHeight() / kSectorSize);
    ResetFronts();
    const size_t count = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    flood.reserve(count);
    nextFlood.reserve(count);
}

// Finds the sector of a tile, clamped to the grid. Tiles past the last whole sector count to that
// sector: with 2 columns, x = 19 gives 19 / 8 = 2 and is clamped to 1. Negative tiles fall to 0.
void CAIPathFinder::SectorOf(int32_t x, int32_t y, int32_t& sx, int32_t& sy) const {
    sx = std::clamp(x / kSectorSize, 0, std::max(columns - 1, 0));
    sy = std::clamp(y / kSectorSize, 0, std::max(rows - 1, 0));
}

// Takes directions 1 to 8 and answers kNoLink for any argument out of range, so callers may ask
// past the grid's edge.
int32_t CAIPathFinder::GetLink(int32_t passClass, int32_t sx, int32_t sy, int32_t direction) const {
    if (passClass < 0 || passClass >= kPassClassCount || !IsSector(sx, sy) || direction < 1 || direction > 8)
        return kNoLink;
    return graphs[static_cast<size_t>(passClass)].links[SectorIndex(sx, sy) * kDirections + (direction - 1)];
}

// A bad class or sector gives 0, which is also the valid portal at tile (0, 0). The result alone
// does not tell the two apart, so callers check IsSector first where it matters.
uint8_t CAIPathFinder::GetPortal(int32_t passClass, int32_t sx, int32_t sy) const {
    if (passClass < 0 || passClass >= kPassClassCount || !IsSector(sx, sy))
        return 0;
    return graphs[static_cast<size_t>(passClass)].portals[SectorIndex(sx, sy)];
}

// Unpacks the portal into map tiles: in sector (2, 1) a portal byte of 52 has x 4 and y 3, which
// gives tile (20, 11).
void CAIPathFinder::GetPortalTile(int32_t passClass, int32_t sx, int32_t sy, int32_t& x, int32_t& y) const {
    const uint8_t portal = GetPortal(passClass, sx, sy);
    x = kSectorSize * sx + (portal & 0xF);
    y = kSectorSize * sy + (portal >> 4);
}

int32_t CAIPathFinder::GetRegion(int32_t passClass, int32_t sx, int32_t sy) const {
    if (passClass < 0 || passClass >= kPassClassCount || !IsSector(sx, sy))
        return 0;
    return graphs[static_cast<size_t>(passClass)].regions[SectorIndex(sx, sy)];
}

// ---- Building ----------------------------------------------------------------------

void CAIPathFinder::Rebuild(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    if (!map)
        return;
    x0 = std::clamp(x0, 0, columns);
    x1 = std::clamp(x1, 0, columns);
    y0 = std::clamp(y0, 0, rows);
    y1 = std::clamp(y1, 0, rows);
    // All portals are chosen before any link is computed: a link measures the way to the
    // neighbour's portal, so both ends must be final.
    for (int32_t sy = y0; sy < y1; ++sy)
        for (int32_t sx = x0; sx < x1; ++sx)
            ChoosePortal(sx, sy);
    for (int32_t sy = y0; sy < y1; ++sy)
        for (int32_t sx = x0; sx < x1; ++sx)
            ComputeLinks(sx, sy);
    // Must come before the labels: the flood follows links in one direction and relies on each
    // link being the same from both sides.
    FinishLinks();
    ResetFronts();
    LabelRegions();
    GraphChanged();
}

// Tells whether the tile (i, j) of a sector is joined to both its left and right sides, or to both
// its top and bottom. It floods from the tile and looks for a reached tile on each of the two
// sides. They need not lie in the same row or column: both were reached from the same tile, so a
// way through it joins them.
bool CAIPathFinder::PortalCrossesSector(int32_t passClass, int32_t sx, int32_t sy, int32_t i, int32_t j) {
    const int32_t left = kSectorSize * sx;
    const int32_t top = kSectorSize * sy;
    search.SetMode(CAISearchGrid::ModeForward);
    if (!search.SetWindow(passClass, left, top, left + kSectorSize, top + kSectorSize, left + i, top + j))
        return false;
    search.Run();
    auto reached = [&](int32_t x, int32_t y) { return search.CostAt(x, y) != CAISearchGrid::kUnreached; };
    bool first = false;
    bool last = false;
    // The far side is the first column of the next sector, hence `<=` here and `left +
    // kSectorSize` below.
    for (int32_t y = top; y <= top + kSectorSize; ++y) {
        first = first || reached(left, y);
        last = last || reached(left + kSectorSize, y);
    }
    bool crosses = first && last;
    // Top to bottom is tried when left to right failed; one of the two is enough.
    if (!crosses) {
        first = false;
        last = false;
        for (int32_t x = left; x <= left + kSectorSize; ++x) {
            first = first || reached(x, top);
            last = last || reached(x, top + kSectorSize);
        }
        crosses = first && last;
    }
    search.Reset();
    return crosses;
}

// Picks one tile per class to stand for the sector. A tile that crosses the sector beats one that
// does not, whatever their values; among crossing tiles the higher ClassValue wins, and on a tie
// the one met first, which is nearer the centre. If none crosses, the last open tile visited is
// taken.
void CAIPathFinder::ChoosePortal(int32_t sx, int32_t sy) {
    GraphChanged();
    if (!map || !IsSector(sx, sy))
        return;
    for (int32_t n = 0; n < kPassClassCount; ++n) {
        uint8_t portal = kDefaultPortal;
        int32_t bestValue = 0;
        bool crossing = false;
        // Squares of 2, 4, 6 and 8 tiles around the sector's centre; the
        // inner tiles are visited again by the larger squares.
        for (int32_t size = 2; size <= kSectorSize; size += 2) {
            const int32_t offset = (kSectorSize - size) / 2;
            for (int32_t j = offset; j < offset + size; ++j)
                for (int32_t i = offset; i < offset + size; ++i) {
                    const int32_t x = kSectorSize * sx + i;
                    const int32_t y = kSectorSize * sy + j;
                    if (!map->IsInside(x, y))
                        continue;
                    const int32_t value = map->Tile(x, y).ClassValue(n);
                    // Once a crossing tile is held, a tile of equal or lower value cannot replace
                    // it, so the costly crossing test is skipped. With a crossing tile of value 3,
                    // another 3 is passed over and a 5 is tested.
                    if (value == 0 || (value <= bestValue && crossing))
                        continue;
                    const bool crosses = PortalCrossesSector(n, sx, sy, i, j);
                    // Before a crossing tile is found any open tile is taken, even one of lower
                    // value; afterwards another has to cross as well.
                    if (crosses || !crossing) {
                        // Packs x in the low four bits and y in the high four: i = 4, j = 3 gives
                        // 4 | 48 = 52.
                        portal = static_cast<uint8_t>(i | (j << 4));
                        bestValue = value;
                        crossing = crosses;
                    }
                }
        }
        graphs[static_cast<size_t>(n)].portals[SectorIndex(sx, sy)] = portal;
    }
}

// Measures the ways from this sector's portal to the portals of its neighbours, within the 3 x 3
// sectors around it. The portals of all these sectors must be chosen already. The costs are
// one-sided until FinishLinks evens them out.
void CAIPathFinder::ComputeLinks(int32_t sx, int32_t sy) {
    GraphChanged();
    if (!map || !IsSector(sx, sy))
        return;
    for (int32_t n = 0; n < kPassClassCount; ++n) {
        int16_t* links = &graphs[static_cast<size_t>(n)].links[SectorIndex(sx, sy) * kDirections];
        std::fill(links, links + kDirections, kNoLink);
        std::array<std::pair<int32_t, int32_t>, kDirections> portals{};
        int32_t pending = 0;
        // Gathers the portals of the neighbours that exist, so that the tile search can stop as
        // soon as the last of them is settled.
        for (int32_t d = 1; d <= kDirections; ++d)
            if (IsSector(sx + DxOf(d), sy + DyOf(d))) {
                auto& [px, py] = portals[static_cast<size_t>(pending++)];
                GetPortalTile(n, sx + DxOf(d), sy + DyOf(d), px, py);
            }
        int32_t x = 0;
        int32_t y = 0;
        GetPortalTile(n, sx, sy, x, y);
        // Without a neighbouring sector every link stays unset.
        if (pending == 0 || !SearchAround(n, CAISearchGrid::ModeForward, sx, sy, x, y, false,
                                          std::span(portals.data(), static_cast<size_t>(pending))))
            continue;
        for (int32_t d = 1; d <= kDirections; ++d) {
            // A neighbour outside the grid comes back as kUnreached, so its link stays unset.
            const int32_t cost = PortalCost(n, sx + DxOf(d), sy + DyOf(d));
            // Eight straight tiles cost 8 * 1024 = 8192, which becomes a link of 64.
            if (cost != CAISearchGrid::kUnreached)
                links[d - 1] = static_cast<int16_t>(std::min(cost / kLinkScale, kMaxLink));
        }
        search.Reset();
    }
}

// Makes the links agree from both sides, which the search from the goal and the region flood
// depend on. It can run again over finished links without changing them.
void CAIPathFinder::FinishLinks() {
    GraphChanged();
    auto link = [&](SClassGraph& graph, int32_t sx, int32_t sy, int32_t d) -> int16_t& {
        return graph.links[SectorIndex(sx, sy) * kDirections + static_cast<size_t>(d - 1)];
    };
    for (SClassGraph& graph : graphs) {
        // Nothing links out of the grid.
        for (int32_t sy = 0; sy < rows; ++sy)
            for (int32_t d : {2, 3, 4}) {
                link(graph, 0, sy, d) = kNoLink;
                link(graph, columns - 1, sy, d + 4) = kNoLink;
            }
        for (int32_t sx = 0; sx < columns; ++sx)
            for (int32_t d : {8, 1, 2}) {
                link(graph, sx, 0, d) = kNoLink;
                link(graph, sx, rows - 1, Direction::Opposite(d)) = kNoLink;
            }
        // A link holds both ways at the cheaper of its two costs; a missing
        // side (-1) removes both.
        for (int32_t sy = 0; sy < rows; ++sy)
            for (int32_t sx = 0; sx < columns; ++sx)
                for (int32_t d = 1; d <= kDirections; ++d) {
                    const int32_t nx = sx + DxOf(d);
                    const int32_t ny = sy + DyOf(d);
                    if (!IsSector(nx, ny))
                        continue;
                    int16_t& there = link(graph, sx, sy, d);
                    int16_t& back = link(graph, nx, ny, Direction::Opposite(d));
                    // Since -1 is lower than any real cost, one minimum does both jobs: 64 and 70
                    // become 64, while 64 and -1 become -1.
                    const int16_t both = std::min(there, back);
                    there = both;
                    back = both;
                }
    }
}

// Gives sectors joined by links the same label, class by class, with a breadth-first flood from
// each sector not yet labelled. Equal labels therefore mean that a chain of links exists. A sector
// without links gets a label of its own, and 0 is left for "none".
void CAIPathFinder::LabelRegions() {
    GraphChanged();
    for (SClassGraph& graph : graphs) {
        std::fill(graph.regions.begin(), graph.regions.end(), 0);
        uint16_t label = 1;
        for (int32_t sy = 0; sy < rows; ++sy)
            for (int32_t sx = 0; sx < columns; ++sx) {
                if (graph.regions[SectorIndex(sx, sy)] != 0)
                    continue;
                graph.regions[SectorIndex(sx, sy)] = label;
                flood.clear();
                flood.push_back(static_cast<int32_t>(SectorIndex(sx, sy)));
                while (!flood.empty()) {
                    nextFlood.clear();
                    for (int32_t index : flood) {
                        const int32_t x = index % columns;
                        const int32_t y = index / columns;
                        for (int32_t d = 1; d <= kDirections; ++d) {
                            if (graph.links[static_cast<size_t>(index) * kDirections + static_cast<size_t>(d - 1)] < 0)
                                continue;
                            const int32_t nx = x + DxOf(d);
                            const int32_t ny = y + DyOf(d);
                            if (!IsSector(nx, ny) || graph.regions[SectorIndex(nx, ny)] != 0)
                                continue;
                            // Labelled when queued and not when visited, so that no sector enters
                            // the flood twice.
                            graph.regions[SectorIndex(nx, ny)] = label;
                            nextFlood.push_back(static_cast<int32_t>(SectorIndex(nx, ny)));
                        }
                    }
                    flood.swap(nextFlood);
                }
                // Labels are 16 bits: on a grid of isolated sectors the last
                // ones share the highest label rather than wrap to "none".
                if (label < kMaxLabel)
                    ++label;
            }
    }
}

// ---- Queries -------------------------------------------------------------------------

int32_t CAIPathFinder::PortalCost(int32_t passClass, int32_t sx, int32_t sy) const {
    if (!IsSector(sx, sy))
        return CAISearchGrid::kUnreached;
    int32_t x = 0;
    int32_t y = 0;
    GetPortalTile(passClass, sx, sy, x, y);
    return search.CostAt(x, y);
}

// Runs the tile search from (x, y) over the 3 x 3 sectors around a sector. With `stopAt` it ends
// once those tiles are settled; an empty span searches the window to the end, as CanReachRegion
// needs. On true the costs stay in `search`: the caller reads them and then calls its Reset. On
// false there is nothing to read.
bool CAIPathFinder::SearchAround(int32_t passClass, int32_t mode, int32_t sx, int32_t sy, int32_t x, int32_t y,
                                 bool hideProximity, std::span<const STile> stopAt) {
    const int32_t left = kSectorSize * sx;
    const int32_t top = kSectorSize * sy;
    search.SetMode(mode);
    if (!search.SetWindow(passClass, left - kSectorSize, top - kSectorSize, left + 2 * kSectorSize,
                          top + 2 * kSectorSize, x, y))
        return false;
    if (hideProximity)
        search.IgnoreProximity();
    if (stopAt.empty())
        search.Run();
    else
        RunUntilSettled(stopAt);
    return true;
}

// The tiles should differ from each other, as portals of different sectors do: a settled tile
// lowers the count by one. A tile that cannot be reached is never counted, and the loop then ends
// when the search has nothing left to expand.
void CAIPathFinder::RunUntilSettled(std::span<const STile> tiles) {
    // A settled cost is final: once every tile asked for is settled, more
    // expanding changes none of their costs.
    size_t pending = tiles.size();
    while (pending > 0) {
        int32_t bestX = 0;
        int32_t bestY = 0;
        int32_t cost = 0;
        search.GetBest(bestX, bestY, cost);
        if (cost == CAISearchGrid::kUnreached)
            break;
        // The best open tile is settled by the ExpandOne that follows, so it is counted just
        // before.
        for (const auto& [px, py] : tiles)
            if (px == bestX && py == bestY) {
                --pending;
                break;
            }
        search.ExpandOne();
    }
}

// Opens a span in which CollectPortalCosts reuses its last result for each mode. ForgetAnswers
// does not touch these memos, so the tiles and the graph must stay unchanged until EndRequest.
void CAIPathFinder::BeginRequest() {
    requestOpen = true;
    for (SPortalMemo& memo : memos)
        memo.valid = false;
}

void CAIPathFinder::EndRequest() {
    requestOpen = false;
    for (SPortalMemo& memo : memos)
        memo.valid = false;
}

// Forgets in both cases, so that switching on starts from empty tables and switching off leaves
// nothing behind.
void CAIPathFinder::SetKeepAnswers(bool on) {
    keepAnswers = on;
    ForgetAnswers();
}

// Must be called by everything that alters portals, links or labels. It drops the answers kept
// here and reports the change to the map.
void CAIPathFinder::GraphChanged() {
    ForgetAnswers();
    if (map)
        map->NoteTilesChanged();
}

// Empties the three kinds of kept answers. The early return trusts `anyKept`, so whatever stores
// an answer has to set that flag, or the answer would outlive the graph it was made from.
void CAIPathFinder::ForgetAnswers() {
    // A rebuild forgets once per sector: clearing tables already empty
    // must cost nothing.
    if (!anyKept)
        return;
    anyKept = false;
    for (auto& table : keptPortals)
        table.clear();
    keptPortalCount = 0;
    keptReaches.clear();
    keptChains.clear();
}

// The gate in front of every kept answer: false when keeping is off or no map is set. If the map's
// tile epoch has moved since the answers were stored, they are forgotten first, so a lookup after
// a true result sees answers of the present tiles.
bool CAIPathFinder::UseKeptAnswers() {
    if (!keepAnswers || !map)
        return false;
    if (map->GetTileEpoch() != keptEpoch) {
        ForgetAnswers();
        keptEpoch = map->GetTileEpoch();
    }
    return true;
}

bool CAIPathFinder::IsKeyTile(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < kKeyTiles && y < kKeyTiles;
}

// Finds or computes the portal costs of a tile, with one table for each pair of class and mode.
// Callers must have passed IsKeyTile and UseKeptAnswers. A miss overwrites `seeds`, which serves
// as scratch space. The reference is for use at once, as a later call may clear the tables.
CAIPathFinder::SKeptPortals& CAIPathFinder::KeptPortals(int32_t passClass, int32_t mode, int32_t x, int32_t y) {
    auto& table = keptPortals[static_cast<size_t>(2 * passClass + mode)];
    // x fills the high 16 bits and y the low ones: tile (3, 5) gives 3 * 65536 + 5 = 196613.
    const uint32_t key = (static_cast<uint32_t>(x) << 16) | static_cast<uint32_t>(y);
    if (const auto found = table.find(key); found != table.end()) {
        ++keptHits.portals;
        return found->second;
    }
    // The bound counts the entries of all tables together, and all are emptied at once. This is
    // done before the new entry is added, so the one about to be returned survives.
    if (keptPortalCount >= kMaxKeptPortals) {
        for (auto& other : keptPortals)
            other.clear();
        keptPortalCount = 0;
    }
    ComputePortalCosts(passClass, mode, x, y, seeds);
    SKeptPortals& kept = table[key];
    ++keptPortalCount;
    anyKept = true;
    // At most the nine portals of the 3 x 3 sectors.
    kept.count = static_cast<uint8_t>(std::min(seeds.size(), kept.costs.size()));
    std::copy_n(seeds.begin(), kept.count, kept.costs.begin());
    return kept;
}

// Lists what it costs to get between a tile and the portals around it, from the cheapest source:
// the kept tables, then the memo of an open request, then a new search. All three give the same
// list; an empty one means that no portal was reached.
void CAIPathFinder::CollectPortalCosts(int32_t passClass, int32_t mode, int32_t x, int32_t y,
                                       std::vector<SPortalCost>& list) {
    const bool known = passClass >= 0 && passClass < kPassClassCount &&
                       (mode == CAISearchGrid::ModeForward || mode == CAISearchGrid::ModeReverse);
    if (known && IsKeyTile(x, y) && UseKeptAnswers()) {
        const SKeptPortals& kept = KeptPortals(passClass, mode, x, y);
        list.assign(kept.costs.begin(), kept.costs.begin() + kept.count);
        return;
    }
    if (!requestOpen || (mode != CAISearchGrid::ModeForward && mode != CAISearchGrid::ModeReverse)) {
        ComputePortalCosts(passClass, mode, x, y, list);
        return;
    }
    // One memo per mode, so the start (forward) and the goal (reverse) of a request do not push
    // each other out.
    SPortalMemo& memo = memos[static_cast<size_t>(mode)];
    if (!memo.valid || memo.passClass != passClass || memo.x != x || memo.y != y) {
        ComputePortalCosts(passClass, mode, x, y, memo.list);
        memo.valid = true;
        memo.passClass = passClass;
        memo.x = x;
        memo.y = y;
    }
    list = memo.list;
}

// Does the tile search behind CollectPortalCosts. The result holds sector coordinates and costs in
// tile search units, row by row from the upper left sector. VoteRegion settles ties by this order.
void CAIPathFinder::ComputePortalCosts(int32_t passClass, int32_t mode, int32_t x, int32_t y,
                                       std::vector<SPortalCost>& list) {
    list.clear();
    if (!map || columns <= 0 || rows <= 0 || passClass < 0 || passClass >= kPassClassCount)
        return;
    int32_t sx = 0;
    int32_t sy = 0;
    SectorOf(x, y, sx, sy);
    // Only the portals' costs are read: the search ends once they are all settled.
    std::array<STile, 9> portals{};
    size_t count = 0;
    for (int32_t ny = sy - 1; ny <= sy + 1; ++ny)
        for (int32_t nx = sx - 1; nx <= sx + 1; ++nx)
            if (IsSector(nx, ny)) {
                auto& [px, py] = portals[count++];
                GetPortalTile(passClass, nx, ny, px, py);
            }
    if (count == 0 || !SearchAround(passClass, mode, sx, sy, x, y, true, std::span(portals.data(), count)))
        return;
    for (int32_t ny = sy - 1; ny <= sy + 1; ++ny)
        for (int32_t nx = sx - 1; nx <= sx + 1; ++nx) {
            const int32_t cost = PortalCost(passClass, nx, ny);
            if (cost != CAISearchGrid::kUnreached)
                list.push_back({nx, ny, cost});
        }
    search.Reset();
}

// Finds a chain of sectors from the start tile to the goal tile, or takes a kept one. Failures are
// kept as well, so an unreachable goal is not searched again while the tiles stay the same. On
// false the path is empty.
bool CAIPathFinder::Search(int32_t passClass, int32_t startX, int32_t startY, int32_t goalX, int32_t goalY,
                           CPointList& path, std::span<const SSector> excluded) {
    path.Clear();
    if (!map || columns <= 0 || rows <= 0 || passClass < 0 || passClass >= kPassClassCount)
        return false;
    // A chain asked without excluded sectors depends on its two ends alone.
    if (excluded.empty() && IsKeyTile(startX, startY) && IsKeyTile(goalX, goalY) && UseKeptAnswers()) {
        // Packs the request into 64 bits: goal y from bit 0, goal x from 15, start y from 30,
        // start x from 45 and the class in the top three from 61. Each coordinate has 15 bits,
        // fewer than IsKeyTile allows.
        const uint64_t key = (static_cast<uint64_t>(passClass) << 61) | (static_cast<uint64_t>(startX) << 45) |
                             (static_cast<uint64_t>(startY) << 30) | (static_cast<uint64_t>(goalX) << 15) |
                             static_cast<uint64_t>(goalY);
        // A coordinate of 32768 or more would spill into its neighbour's bits and could match
        // another request, so such requests are searched without being kept.
        if (startX < (1 << 15) && startY < (1 << 15) && goalX < (1 << 15) && goalY < (1 << 15)) {
            if (const auto found = keptChains.find(key); found != keptChains.end()) {
                ++keptHits.chains;
                path = found->second.path;
                return found->second.found;
            }
            const bool found = SearchChain(passClass, startX, startY, goalX, goalY, path, excluded);
            if (keptChains.size() >= kMaxKeptChains)
                keptChains.clear();
            keptChains[key] = {found, path};
            anyKept = true;
            return found;
        }
    }
    return SearchChain(passClass, startX, startY, goalX, goalY, path, excluded);
}

// Searches from both ends at once, one sector a side in turn. The front from the goal can use the
// same links as the one from the start because FinishLinks made them equal both ways. The fronts
// must be clean on entry and are reset before the return.
bool CAIPathFinder::SearchChain(int32_t passClass, int32_t startX, int32_t startY, int32_t goalX, int32_t goalY,
                                CPointList& path, std::span<const SSector> excluded) {
    const int16_t* links = graphs[static_cast<size_t>(passClass)].links.data();
    for (CAIPathFront& front : fronts)
        front.Begin(links);
    // Excluded before the seeds go in, since Exclude leaves alone a sector that already has a
    // cost.
    for (const SSector& sector : excluded)
        for (CAIPathFront& front : fronts)
            front.Exclude(sector.x, sector.y);

    bool found = false;
    int32_t meeting = -1;
    const int32_t ends[2][2] = {{startX, startY}, {goalX, goalY}};
    bool seeded = true;
    for (int32_t f = 0; f < 2 && seeded; ++f) {
        // The goal's costs are taken in reverse mode, because its tiles are walked towards the
        // goal and not away from it.
        CollectPortalCosts(passClass, f == 0 ? CAISearchGrid::ModeForward : CAISearchGrid::ModeReverse, ends[f][0],
                           ends[f][1], seeds);
        for (const SPortalCost& seed : seeds)
            fronts[static_cast<size_t>(f)].Seed(seed.x, seed.y, seed.cost / kLinkScale);
        fronts[static_cast<size_t>(f)].FindBest();
        // An end that reaches no portal settles the answer: the other end is not searched, the
        // loop below is skipped and the path stays empty.
        seeded = !seeds.empty();
    }
    // The fronts meet at a sector that both have closed: each side then has
    // its cheapest way there.
    int64_t closedNodes = 0;
    while (seeded) {
        const int32_t closed0 = fronts[0].Expand();
        const int32_t closed1 = fronts[1].Expand();
        closedNodes += (closed0 >= 0 ? 1 : 0) + (closed1 >= 0 ? 1 : 0);
        if (closed0 < 0)
            break;
        // Both fronts have expanded by now, so a sector that both closed in this same round counts
        // too. This is the usual end when start and goal lie close together.
        if (fronts[1].Node(closed0).closed) {
            meeting = closed0;
            break;
        }
        if (closed1 < 0)
            break;
        if (fronts[0].Node(closed1).closed) {
            meeting = closed1;
            break;
        }
    }
    if (meeting >= 0) {
        const CAIPathFront::SNode& node = fronts[0].Node(meeting);
        CPointList tail;
        // The first trace runs from the start to the meeting sector and the second from the goal
        // to it. With the second reversed, A B C and E D C join as A B C C D E; the doubled
        // meeting sector is why the repeats are removed.
        fronts[0].Trace(node.x, node.y, path);
        fronts[1].Trace(node.x, node.y, tail);
        path.AppendList(tail.Reversed());
        path.RemoveRepeats();
        found = !path.Empty();
    }
    // Comes after the traces, which still read the nodes.
    ResetFronts();
    if (map)
        map->CountSectorNodes(closedNodes);
    return found;
}

// Names the region a tile belongs to: the label held by most of the portals it can reach, or 0
// when it reaches none. The vote is stored beside the kept portal costs, where a negative region
// means that it was not taken yet.
int32_t CAIPathFinder::GetRegionAt(int32_t passClass, int32_t x, int32_t y) {
    if (passClass >= 0 && passClass < kPassClassCount && IsKeyTile(x, y) && UseKeptAnswers()) {
        SKeptPortals& kept = KeptPortals(passClass, CAISearchGrid::ModeForward, x, y);
        if (kept.region < 0)
            kept.region = VoteRegion(passClass, std::span(kept.costs.data(), kept.count));
        return kept.region;
    }
    CollectPortalCosts(passClass, CAISearchGrid::ModeForward, x, y, seeds);
    return VoteRegion(passClass, seeds);
}

// Returns the most frequent label. Labels 4, 7, 7, 4 give two votes each, and 4 wins because a
// later label needs strictly more. With no portals the answer is 0.
int32_t CAIPathFinder::VoteRegion(int32_t passClass, std::span<const SPortalCost> portals) const {
    // At most nine portals: count their labels in place, first met wins a tie.
    int32_t bestLabel = 0;
    int32_t bestCount = 0;
    for (size_t i = 0; i < portals.size(); ++i) {
        const int32_t label = GetRegion(passClass, portals[i].x, portals[i].y);
        bool seen = false;
        // A label seen earlier in the list was counted in full then, so it is skipped.
        for (size_t k = 0; k < i && !seen; ++k)
            seen = GetRegion(passClass, portals[k].x, portals[k].y) == label;
        if (seen)
            continue;
        int32_t count = 0;
        for (size_t k = i; k < portals.size(); ++k)
            count += GetRegion(passClass, portals[k].x, portals[k].y) == label ? 1 : 0;
        if (count > bestCount) {
            bestCount = count;
            bestLabel = label;
        }
    }
    return bestLabel;
}

// Tells whether a portal of region `label` within the 3 x 3 sectors has a way to the tile, and
// leaves marks in the map's direction bytes: 1 on the searched tiles if it has, 2 if not. Callers
// get the marks as well as the result, so a kept answer has to write them again.
bool CAIPathFinder::CanReachRegion(int32_t passClass, int32_t x, int32_t y, int32_t label) {
    if (!map || columns <= 0 || rows <= 0 || passClass < 0 || passClass >= kPassClassCount)
        return false;
    int32_t sx = 0;
    int32_t sy = 0;
    SectorOf(x, y, sx, sy);
    auto mark = [&](int32_t tx, int32_t ty, uint8_t value) {
        if (map->IsInside(tx, ty))
            map->DirectionAt(tx, ty) = value;
    };
    bool nearby = false;
    for (int32_t ny = sy - 1; ny <= sy + 1 && !nearby; ++ny)
        for (int32_t nx = sx - 1; nx <= sx + 1 && !nearby; ++nx)
            nearby = IsSector(nx, ny) && GetRegion(passClass, nx, ny) == label;
    // No sector around has the label, so no search is needed; just the tiles of the tile's own
    // sector are marked 2.
    if (!nearby) {
        for (int32_t ty = kSectorSize * sy; ty < kSectorSize * (sy + 1); ++ty)
            for (int32_t tx = kSectorSize * sx; tx < kSectorSize * (sx + 1); ++tx)
                mark(tx, ty, 2);
        return false;
    }
    const int32_t left = kSectorSize * sx;
    const int32_t top = kSectorSize * sy;
    // The search, its answer and the tiles it reached, or the kept copy of
    // them: the marks are made alike either way.
    SKeptReach searched;
    SKeptReach* kept = &searched;
    // Each part of the key has 16 bits, so a label or tile that does not fit is searched without
    // being kept.
    const bool keep = map->IsInside(x, y) && IsKeyTile(x, y) && label >= 0 && label <= kMaxLabel && UseKeptAnswers();
    const uint64_t key = (static_cast<uint64_t>(passClass) << 48) | (static_cast<uint64_t>(label) << 32) |
                         (static_cast<uint64_t>(x) << 16) | static_cast<uint64_t>(y);
    const auto found = keep ? keptReaches.find(key) : keptReaches.end();
    if (found != keptReaches.end()) {
        ++keptHits.reaches;
        kept = &found->second;
    } else {
        // Searched in reverse from the tile, so one search covers the ways from every portal
        // around it. No stop tiles are given, because the marks need all the tiles reached.
        searched.placed = SearchAround(passClass, CAISearchGrid::ModeReverse, sx, sy, x, y, true);
        if (searched.placed) {
            for (int32_t ny = sy - 1; ny <= sy + 1 && !searched.reaches; ++ny)
                for (int32_t nx = sx - 1; nx <= sx + 1 && !searched.reaches; ++nx) {
                    if (GetRegion(passClass, nx, ny) == label)
                        searched.reaches = PortalCost(passClass, nx, ny) != CAISearchGrid::kUnreached;
                }
            for (int32_t j = 0; j < kReachWindow; ++j)
                for (int32_t i = 0; i < kReachWindow; ++i)
                    if (search.CostAt(left - kSectorSize + i, top - kSectorSize + j) != CAISearchGrid::kUnreached) {
                        // One bit per tile of the 24 x 24 window, row by row: i = 5, j = 3 is bit
                        // 3 * 24 + 5 = 77, which is bit 13 of word 1.
                        const int32_t bit = j * kReachWindow + i;
                        searched.reached[static_cast<size_t>(bit / 64)] |= uint64_t{1} << (bit % 64);
                    }
            search.Reset();
        }
        if (keep) {
            if (keptReaches.size() >= kMaxKeptReaches)
                keptReaches.clear();
            // Kept even when the search could not be placed, so that this failure is not tried
            // again either.
            keptReaches[key] = searched;
            anyKept = true;
        }
    }
    // Without a placed search no tile was reached, so nothing is marked.
    if (!kept->placed)
        return false;
    const uint8_t value = kept->reaches ? 1 : 2;
    for (int32_t j = 0; j < kReachWindow; ++j)
        for (int32_t i = 0; i < kReachWindow; ++i) {
            const int32_t bit = j * kReachWindow + i;
            if (kept->reached[static_cast<size_t>(bit / 64)] & (uint64_t{1} << (bit % 64)))
                mark(left - kSectorSize + i, top - kSectorSize + j, value);
        }
    return kept->reaches;
}

// ---- Stream ------------------------------------------------------------------------

bool CAIPathFinder::Read(CStream& stream) {
    const int32_t newColumns = stream.ReadInt32();
    const int32_t newRows = stream.ReadInt32();
    if (!stream.good || newColumns <= 0 || newRows <= 0 || newColumns > kMaxSectors || newRows > kMaxSectors)
        return false;
    // A graph made for another map would send searches through the wrong sectors.
    if (!map || newColumns != map->GetWidth() / kSectorSize || newRows != map->GetHeight() / kSectorSize)
        return false;
    // Compared with the bytes left before anything is allocated, so a short stream is turned away
    // early. Computed in 64 bits, at 19 bytes for each sector and class.
    const int64_t needed = int64_t{kPassClassCount} * newRows * newColumns * kSectorBytes;
    if (int64_t{stream.GetLength()} - stream.GetPosition() < needed)
        return false;

    const size_t count = static_cast<size_t>(newColumns) * static_cast<size_t>(newRows);
    // Filled aside and swapped in at the end, so a read that fails halfway does not leave a mixed
    // graph.
    std::array<SClassGraph, kPassClassCount> read;
    std::vector<uint8_t> row(static_cast<size_t>(newColumns * kSectorBytes));
    for (SClassGraph& graph : read) {
        graph.links.resize(count * kDirections);
        graph.portals.resize(count);
        graph.regions.resize(count);
        for (int32_t sy = 0; sy < newRows; ++sy) {
            if (stream.Read(row.data(), static_cast<int32_t>(row.size())) != static_cast<int32_t>(row.size()))
                return false;
            const size_t first = static_cast<size_t>(sy) * static_cast<size_t>(newColumns);
            const uint8_t* at = row.data();
            for (size_t i = 0; i < static_cast<size_t>(newColumns) * kDirections; ++i, at += 2)
                graph.links[first * kDirections + i] = static_cast<int16_t>(at[0] | (at[1] << 8));
            for (size_t i = 0; i < static_cast<size_t>(newColumns); ++i, ++at)
                graph.portals[first + i] = *at;
            for (size_t i = 0; i < static_cast<size_t>(newColumns); ++i, at += 2)
                graph.regions[first + i] = static_cast<uint16_t>(at[0] | (at[1] << 8));
        }
    }
    if (!stream.good)
        return false;
    graphs.swap(read);
    columns = newColumns;
    rows = newRows;
    // The fronts must match the new grid, and answers kept for the old graph no longer hold.
    ResetFronts();
    GraphChanged();
    return true;
}

// Writes the layout that Read expects, one class after another and row by row. Bytes are placed by
// hand, so the stream is the same on machines of any byte order.
void CAIPathFinder::Write(CStream& stream) const {
    stream.WriteInt32(columns);
    stream.WriteInt32(rows);
    std::vector<uint8_t> row(static_cast<size_t>(columns * kSectorBytes));
    for (const SClassGraph& graph : graphs)
        for (int32_t sy = 0; sy < rows; ++sy) {
            const size_t first = static_cast<size_t>(sy) * static_cast<size_t>(columns);
            uint8_t* at = row.data();
            for (size_t i = 0; i < static_cast<size_t>(columns) * kDirections; ++i, at += 2) {
                // Made unsigned before it is split, so that -1 is written as FF FF and the shift
                // brings in no sign bits.
                const uint16_t link = static_cast<uint16_t>(graph.links[first * kDirections + i]);
                at[0] = static_cast<uint8_t>(link & 0xFF);
                at[1] = static_cast<uint8_t>(link >> 8);
            }
            for (size_t i = 0; i < static_cast<size_t>(columns); ++i, ++at)
                *at = graph.portals[first + i];
            for (size_t i = 0; i < static_cast<size_t>(columns); ++i, at += 2) {
                const uint16_t label = graph.regions[first + i];
                at[0] = static_cast<uint8_t>(label & 0xFF);
                at[1] = static_cast<uint8_t>(label >> 8);
            }
            stream.Write(row.data(), static_cast<int32_t>(row.size()));
        }
}
