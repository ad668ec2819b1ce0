// The local path finder's dynamic program and its lane table.
//
// Every direction code has a set of moves relative to a path node: the step
// itself, the same step shifted one tile to either side, the steps that
// change lane, and for a diagonal the two straight steps that cut its corner.
// Between the step into a node (code i) and the step out of it (code j) the
// table says which moves of i are the very same moves of j (their cost and
// history carry over), which moves of j may follow a move of i, and which
// moves of j may follow each other within the same step. A slot per move
// holds the cheapest way found to end with that move; slots only ever hold
// chains of moves that join end to start, so the path rebuilt from them is
// always a walk between neighbouring tiles from the first node to the last.

#include "ai/LocalPathFinder.h"

#include "ai/AIMap.h"
#include "ai/PathNode.h"
#include "ai/SearchGrid.h"
#include "world/Unit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr int64_t kUnpriced = std::numeric_limits<int64_t>::max();
constexpr int32_t kStraight = 1024;
constexpr int32_t kDiagonal = 1448;
// A turn is priced at the turn factor times this many cost units per count.
constexpr double kTurnScale = 60.0;
// What a diagonal arrival at the last node costs when the weight is 0.
constexpr double kDiagonalArrival = 2048.0;
// The most moves a code has (a diagonal: the step, two shifted steps, two
// lane changes, two corner cuts of two straight steps each).
constexpr size_t kMaxMoves = 9;
// Index of the "arriving at the last node" move set as the second code.
constexpr int32_t kArrive = 0;
// Turns beyond the first that one link can make (a reversal: four turns).
constexpr int32_t kMaxTurnCount = 3;

struct SVec {
    int32_t x;
    int32_t y;
    bool operator==(const SVec&) const = default;
};
SVec operator+(SVec a, SVec b) {
    return {a.x + b.x, a.y + b.y};
}
SVec operator-(SVec a, SVec b) {
    return {a.x - b.x, a.y - b.y};
}
SVec operator-(SVec a) {
    return {-a.x, -a.y};
}

struct SMove {
    SVec from;
    SVec to;
    bool operator==(const SMove&) const = default;
    SVec Step() const { return to - from; }
    int32_t Code() const { return Direction::CodeOf(to.x - from.x, to.y - from.y); }
};

SVec StepOf(int32_t code) {
    return {Direction::kDx[code], Direction::kDy[code]};
}

// The moves of a code relative to the node the step leaves. Code 0 stands
// for the eight steps away from the node (`arriving` false) or into it.
std::vector<SMove> MovesOf(int32_t code, bool arriving) {
    std::vector<SMove> moves;
    const SVec origin{0, 0};
    if (code == 0) {
        for (int32_t k = 1; k <= 8; ++k)
            moves.push_back(arriving ? SMove{StepOf(k), origin} : SMove{origin, StepOf(k)});
        return moves;
    }
    const SVec v = StepOf(code);
    if (!Direction::IsDiagonal(code)) {
        // The side vector: a quarter turn of the step.
        const SVec p{-v.y, v.x};
        moves = {{origin, v}, {-p, v - p}, {p, v + p}, {-p, v}, {origin, v + p}, {p, v}, {origin, v - p}};
        return moves;
    }
    // The component of the diagonal the first corner cut walks first.
    static constexpr SVec kComponent[9] = {{0, 0}, {0, 0}, {0, -1}, {0, 0}, {-1, 0}, {0, 0}, {0, 1}, {0, 0}, {1, 0}};
    const SVec q = kComponent[code];
    moves = {{origin, v}, {q, v + q},      {q - v, q}, {v - q, v + v - q}, {-q, v - q},
             {origin, q}, {origin, v - q}, {q, v},     {v - q, v}};
    return moves;
}

struct SLink {
    uint8_t from;
    uint8_t to;
    // The second move's start and step, relative to the current node.
    SVec start;
    SVec step;
    int32_t turnCount;
    int32_t lengthFactor;
    int32_t backCode;
};

struct SLanePair {
    uint8_t oldMove;
    uint8_t newMove;
};

struct SLaneEntry {
    size_t oldCount = 0;
    size_t newCount = 0;
    std::vector<SLanePair> pairs;
    std::vector<SLink> links;
    std::vector<SLink> within;
    // Per new move: the step's code (to spot diagonal arrivals).
    std::array<int32_t, kMaxMoves> newCodes{};
};

SLink MakeLink(const SMove& first, const SMove& second, size_t from, size_t to) {
    const int32_t firstCode = first.Code();
    const int32_t secondCode = second.Code();
    const int32_t turn = Direction::AngularDistance(firstCode, secondCode);
    int32_t factor = 0;
    switch (turn) {
    case 0:
        factor = Direction::IsDiagonal(secondCode) ? kDiagonal : kStraight;
        break;
    case 1:
        factor = 1145;
        break;
    case 2:
        factor = Direction::IsDiagonal(firstCode) ? 1608 : 1134;
        break;
    case 3:
        factor = 512;
        break;
    default:
        factor = 0;
        break;
    }
    return {static_cast<uint8_t>(from),
            static_cast<uint8_t>(to),
            second.from,
            second.Step(),
            std::max(turn - 1, 0),
            factor,
            Direction::Opposite(secondCode)};
}

// [code into the node, 0 at the first node][code out of it, 0 at the last node].
class CLaneTable {
public:
    CLaneTable() {
        for (int32_t i = 0; i <= 8; ++i)
            for (int32_t j = 0; j <= 8; ++j)
                Build(i, j);
    }
    const SLaneEntry& At(int32_t i, int32_t j) const { return entries[static_cast<size_t>(i)][static_cast<size_t>(j)]; }

private:
    void Build(int32_t i, int32_t j) {
        SLaneEntry& entry = entries[static_cast<size_t>(i)][static_cast<size_t>(j)];
        // The moves of i end at the current node once shifted back by i's step.
        std::vector<SMove> before = MovesOf(i, false);
        if (i != 0)
            for (SMove& move : before) {
                move.from = move.from - StepOf(i);
                move.to = move.to - StepOf(i);
            }
        const std::vector<SMove> after = MovesOf(j, j == kArrive);
        entry.oldCount = before.size();
        entry.newCount = after.size();
        for (size_t b = 0; b < after.size(); ++b)
            entry.newCodes[b] = after[b].Code();
        for (size_t a = 0; a < before.size(); ++a)
            for (size_t b = 0; b < after.size(); ++b)
                if (before[a] == after[b])
                    entry.pairs.push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(b)});
        for (size_t a = 0; a < before.size(); ++a)
            for (size_t b = 0; b < after.size(); ++b)
                if (after[b].from == before[a].to)
                    entry.links.push_back(MakeLink(before[a], after[b], a, b));
        for (size_t a = 0; a < after.size(); ++a)
            for (size_t b = 0; b < after.size(); ++b)
                if (a != b && after[b].from == after[a].to)
                    entry.within.push_back(MakeLink(after[a], after[b], a, b));
    }

    std::array<std::array<SLaneEntry, 9>, 9> entries;
};

const CLaneTable& LaneTable() {
    static const CLaneTable table;
    return table;
}

int64_t TurnCost(int32_t count, float turnFactor) {
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(count) * turnFactor * kTurnScale));
}

} // namespace

int32_t CAILocalPathFinder::NewState(int32_t code, int32_t parent) {
    states.push_back({code, parent});
    return static_cast<int32_t>(states.size()) - 1;
}

bool CAILocalPathFinder::Price(const CAIMap& map, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY,
                               int32_t& valueCost, int32_t& slopeCost) const {
    if (!map.IsInside(fromX, fromY) || !map.IsInside(toX, toY))
        return false;
    if (!CAISearchGrid::StepFactors(params, proximityLimit, map.Tile(fromX, fromY), map.Tile(toX, toY), valueCost,
                                    slopeCost))
        return false;
    return valueCost >= 0 && slopeCost >= 1;
}

int64_t CAILocalPathFinder::Pass(const CAIMap& map, const CPointList& nodes, int32_t headingCode, float diagonalWeight,
                                 int32_t& finalState) {
    const CLaneTable& table = LaneTable();
    states.clear();
    finalState = -1;
    std::array<SSlot, kMaxMoves> previous{};
    std::array<SSlot, kMaxMoves> current{};

    // The turn costs of the pass, by count of turns beyond the first.
    std::array<int64_t, kMaxTurnCount + 1> turnCosts{};
    for (int32_t turns = 0; turns <= kMaxTurnCount; ++turns)
        turnCosts[static_cast<size_t>(turns)] = TurnCost(turns, params.turnFactor);

    // The first node: a step toward each neighbour, dearer the further it
    // turns from the unit's heading.
    const CPathNode& first = nodes[0];
    for (int32_t k = 1; k <= 8; ++k) {
        SSlot& slot = previous[static_cast<size_t>(k - 1)];
        slot = {kUnpriced, -1};
        const int32_t x = first.x + Direction::kDx[k];
        const int32_t y = first.y + Direction::kDy[k];
        int32_t valueCost = 0;
        int32_t slopeCost = 0;
        if (!Price(map, first.x, first.y, x, y, valueCost, slopeCost))
            continue;
        const int32_t length = Direction::IsDiagonal(k) ? kDiagonal : kStraight;
        const int32_t turns = std::max(Direction::AngularDistance(k, headingCode) - 1, 0);
        slot.cost = CAISearchGrid::ScaleStep(valueCost, slopeCost, length) + turnCosts[static_cast<size_t>(turns)];
        slot.state = NewState(Direction::Opposite(k), -1);
    }

    // Every link into the same new move prices the same step: the factors
    // of each move are looked up once per node, on first need.
    enum EPriced : uint8_t { NotPriced, Open, Closed };
    std::array<EPriced, kMaxMoves> priced{};
    std::array<int32_t, kMaxMoves> moveValue{};
    std::array<int32_t, kMaxMoves> moveSlope{};
    auto relax = [&](const SLink& link, const SSlot& source, SSlot& target, const CPathNode& node) {
        if (source.cost == kUnpriced)
            return;
        EPriced& known = priced[link.to];
        if (known == NotPriced) {
            const int32_t fromX = node.x + link.start.x;
            const int32_t fromY = node.y + link.start.y;
            known = Price(map, fromX, fromY, fromX + link.step.x, fromY + link.step.y, moveValue[link.to],
                          moveSlope[link.to])
                        ? Open
                        : Closed;
        }
        if (known == Closed)
            return;
        const int64_t cost = source.cost +
                             CAISearchGrid::ScaleStep(moveValue[link.to], moveSlope[link.to], link.lengthFactor) +
                             turnCosts[static_cast<size_t>(link.turnCount)];
        if (cost < target.cost)
            target = {cost, NewState(link.backCode, source.state)};
    };

    const size_t count = nodes.Count();
    int32_t into = 0;
    const SLaneEntry* entry = nullptr;
    size_t t = 0;
    for (const CPathNode& node : nodes) {
        const int32_t out = t + 1 < count ? codes[t] : kArrive;
        entry = &table.At(into, out);
        current.fill({kUnpriced, -1});
        priced.fill(NotPriced);
        for (const SLanePair& pair : entry->pairs)
            current[pair.newMove] = previous[pair.oldMove];
        for (const SLink& link : entry->links)
            relax(link, previous[link.from], current[link.to], node);
        for (const SLink& link : entry->within)
            relax(link, current[link.from], current[link.to], node);
        previous = current;
        into = out;
        ++t;
    }

    // The moves into the last node close the program.
    const int64_t diagonalArrival =
        static_cast<int64_t>(std::nearbyint((1.0 - static_cast<double>(diagonalWeight)) * kDiagonalArrival));
    int64_t result = kUnpriced;
    for (size_t m = 0; m < entry->newCount; ++m) {
        const SSlot& slot = previous[m];
        if (slot.cost == kUnpriced)
            continue;
        const int64_t cost = slot.cost + (Direction::IsDiagonal(entry->newCodes[m]) ? diagonalArrival : 0);
        if (cost < result) {
            result = cost;
            finalState = slot.state;
        }
    }
    return result;
}

int32_t CAILocalPathFinder::Refine(const CUnit& unit, const CAIMap& map, CPointList& nodes, int32_t headingCode,
                                   float diagonalWeight) {
    const size_t count = nodes.Count();
    if (count < 3)
        return 0;
    codes.resize(count - 1);
    for (size_t i = 0; i + 1 < count; ++i) {
        const int32_t dx = nodes[i + 1].x - nodes[i].x;
        const int32_t dy = nodes[i + 1].y - nodes[i].y;
        codes[i] = Direction::CodeOf(dx, dy);
        if (codes[i] == 0)
            return 0;
    }
    map.InitUnitStepParams(unit, params);
    passClass = std::clamp(unit.passClass, 0, kPassClassCount - 1);
    proximityLimit = CAIMap::GetUnitProximityLimit(unit);
    states.reserve(count * 10 + 50);

    int64_t best = kUnpriced;
    CPointList rebuilt;
    for (;;) {
        int32_t finalState = -1;
        const int64_t result = Pass(map, nodes, headingCode, diagonalWeight, finalState);
        // The list holds the best pass's path, which the next pass can always
        // walk again: its result is never above the best.
        if (result >= best || finalState < 0)
            return static_cast<int32_t>(std::min<int64_t>(std::min(result, best), kNoPath));
        // Walk the chain of moves back from the last node.
        rebuilt.Clear();
        CPathNode tile = nodes.Back();
        rebuilt.PushFront(tile);
        for (int32_t s = finalState; s >= 0; s = states[static_cast<size_t>(s)].parent) {
            tile = tile.Step(states[static_cast<size_t>(s)].code);
            rebuilt.PushFront(tile);
        }
        if (!rebuilt.Front().SameTile(nodes.Front()))
            return static_cast<int32_t>(std::min<int64_t>(best, kNoPath));
        best = result;
        nodes = rebuilt;
        const size_t rebuiltCount = nodes.Count();
        codes.resize(rebuiltCount - 1);
        for (size_t i = 0; i + 1 < rebuiltCount; ++i)
            codes[i] = Direction::CodeOf(nodes[i + 1].x - nodes[i].x, nodes[i + 1].y - nodes[i].y);
    }
}
