// The pose update of a crowd: 1,000 animated objects of 25 skeleton nodes
// each, every one advancing its looping record by one tick and recomputing its
// pose (track evaluation: position lerp, rotation slerp; placement: quaternion
// product and bone rotation down the tree), beside a flat loop over plain
// arrays that does the same lerp, slerp and products for the same nodes. The
// summary prints the cost per node of both, their ratio, and the whole
// crowd's pose update per frame.

#include "bench/BenchMain.h"
#include "core/ByteReader.h"
#include "models/AnimationDatabase.h"
#include "models/AnimationNode.h"
#include "models/AnimationSystem2.h"
#include "models/AnimationTrack.h"
#include "tests/support/PlainAnimationManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace {

// Both benchmarks draw on the same generator functions for the tree, the keys and the bones, once
// packed into track blocks for the animation system and once laid out in arrays for the flat loop.
// Each builds its crowd before its clock starts, steps every unit once per iteration and leaves
// the mean seconds per iteration in a file-level variable. The summary printer, handed to the
// runner in main, reads those variables after the runs and needs both.
constexpr int kUnits = 1000;
constexpr int kNodes = 25;
constexpr int kKeys = 32;
constexpr float kStep = 0.37f; // key units per tick

// The write position is kept as an offset, not a pointer, because resize may move the buffer.
void Put(std::vector<std::byte>& out, float v) {
    const size_t at = out.size();
    out.resize(at + 4);
    bytes::StoreU32(out.data() + at, std::bit_cast<uint32_t>(v));
}
void PutCount(std::vector<std::byte>& out, uint32_t n) {
    const size_t at = out.size();
    out.resize(at + 4);
    bytes::StoreU32(out.data() + at, n);
}

// Neighbouring keys of a node turn about one axis and differ by 0.05, so every slerp spans a small
// angle.
CQuaternion KeyRotation(int node, int key) {
    const float angle = 0.05f * float(key) + 0.1f * float(node);
    return CQuaternion::FromAxisAngle({0.3f, 0.5f + 0.01f * float(node), 1.0f}, angle);
}
CVector3 KeyPosition(int node, int key) {
    return {0.01f * float(key), 0.02f * float(node), 0.001f * float(key * node)};
}
// A body-like tree: a spine of five, then five limbs of four hanging off it.
int ParentOf(int node) {
    if (node == 0)
        return -1;
    if (node < 5)
        return node - 1;
    // Nodes 5 to 24 fall into runs of four, and limb i hangs from spine node i: node 13 gives limb
    // 2, along 0, parent 2, while node 14 gets parent 13. A parent's index is below its child's
    // throughout, which the flat loop relies on.
    const int limb = (node - 5) / 4;
    const int along = (node - 5) % 4;
    return along == 0 ? limb : node - 1;
}
CVector3 BoneOf(int node) {
    return {0.1f * float(node % 3), 0.2f, 0.05f * float(node % 5)};
}

// One track block per node: kKeys rotation and position keys, no vertex frames.
std::vector<std::vector<std::byte>> TrackBlocks() {
    std::vector<std::vector<std::byte>> blocks(kNodes);
    for (int n = 0; n < kNodes; ++n) {
        std::vector<std::byte>& out = blocks[size_t(n)];
        PutCount(out, kKeys);
        for (int k = 0; k < kKeys; ++k) {
            const CQuaternion q = KeyRotation(n, k);
            // The scalar part goes first; this order has to match what the track's Load reads.
            Put(out, q.w);
            Put(out, q.x);
            Put(out, q.y);
            Put(out, q.z);
        }
        PutCount(out, kKeys);
        for (int k = 0; k < kKeys; ++k) {
            const CVector3 p = KeyPosition(n, k);
            Put(out, p.x);
            Put(out, p.y);
            Put(out, p.z);
        }
        // Two empty counts end the block, which comes to 4 + 32 * 16 + 4 + 32 * 12 + 8 = 912
        // bytes.
        PutCount(out, 0);
        PutCount(out, 0);
    }
    return blocks;
}

struct SCrowd {
    CPlainAnimationManager manager;
    SAnimationEntry record;
    std::vector<std::vector<std::byte>> blocks = TrackBlocks();
    std::vector<CAnimationSystem2*> systems;

    SCrowd() {
        manager.Create();
        record.name = "walk";
        record.code = 0x80000000u;
        // 32 keys enclose 31 intervals, the same length at which the flat loop wraps its time.
        record.frameCount = kKeys - 1;
        for (int u = 0; u < kUnits; ++u) {
            auto* system = static_cast<CAnimationSystem2*>(manager.RegisterInstant(CAnimationSystem2::kKindCode));
            // The crowd holds one reference to each system, given back by Release in the
            // destructor.
            ++system->refCount;
            for (int n = 0; n < kNodes; ++n) {
                const int parent = ParentOf(n);
                // Parents are given by name and, having lower indices, are already added when
                // their children come; the root passes an empty name.
                CAnimationNode* node = system->AddNode(nullptr, "n" + std::to_string(n),
                                                       parent < 0 ? std::string() : "n" + std::to_string(parent));
                node->boneOffset = BoneOf(n);
            }
            system->FindRoot();
            // This comes before the loading loop, which dereferences each node's currentTrack.
            system->PlayAnimation(&record);
            for (int n = 0; n < kNodes; ++n) {
                // A fresh span for each node lets all units load from the same blocks, whatever
                // Load does to its cursor.
                std::span<const std::byte> cursor(blocks[size_t(n)]);
                system->nodes[size_t(n)]->currentTrack->Load(cursor, "bench.ast");
            }
            // Start times are spread over the keys, with units 0 and 32 both at 0; the flat crowd
            // starts the same way.
            system->SetTime(float(u % kKeys));
            systems.push_back(system);
        }
    }
    // The destructor body runs before the members are destroyed, so the manager, record and blocks
    // still exist while the systems are released.
    ~SCrowd() {
        for (CAnimationSystem2* system : systems)
            system->Release();
    }
};

// The same work on plain arrays: per node a lerp of two position keys, a
// slerp of two rotation keys, the product with the parent's rotation and the
// bone turned by it.
struct SFlatCrowd {
    // Keys are shared by all units and stored node by node: key k of node n is at n * kKeys + k.
    std::vector<CVector3> positions;
    std::vector<CQuaternion> rotations;
    std::vector<CVector3> bones;
    std::vector<int> parents;
    std::vector<float> times;
    // World results are kept per unit, with node n of unit u at u * kNodes + n.
    std::vector<CVector3> worldPositions;
    std::vector<CQuaternion> worldRotations;

    SFlatCrowd() : times(kUnits), worldPositions(kUnits * kNodes), worldRotations(kUnits * kNodes) {
        for (int n = 0; n < kNodes; ++n) {
            for (int k = 0; k < kKeys; ++k) {
                positions.push_back(KeyPosition(n, k));
                rotations.push_back(KeyRotation(n, k));
            }
            bones.push_back(BoneOf(n));
            parents.push_back(ParentOf(n));
        }
        for (int u = 0; u < kUnits; ++u)
            times[size_t(u)] = float(u % kKeys);
    }

    void Step() {
        for (int u = 0; u < kUnits; ++u) {
            float& t = times[size_t(u)];
            t += kStep;
            // Time exactly at 31 is kept, not wrapped. For example, 30.8 + 0.37 = 31.17 becomes
            // 0.17, giving k = 0, j = 1 and f = 0.17.
            while (t > float(kKeys - 1))
                t -= float(kKeys - 1);
            const int k = int(t);
            const float f = t - float(k);
            // At time 31, k is the last key; without this limit j would reach into the next node's
            // keys, or past the array for the last node.
            const int j = k + 1 < kKeys ? k + 1 : k;
            CVector3* wp = &worldPositions[size_t(u) * kNodes];
            CQuaternion* wr = &worldRotations[size_t(u) * kNodes];
            // Ascending order matters: wp[parent] and wr[parent] must already hold this tick's
            // values.
            for (int n = 0; n < kNodes; ++n) {
                const CVector3& a = positions[size_t(n * kKeys + k)];
                const CVector3& b = positions[size_t(n * kKeys + j)];
                const CVector3 p{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
                const CQuaternion q =
                    CQuaternion::Slerp(rotations[size_t(n * kKeys + k)], rotations[size_t(n * kKeys + j)], f);
                const int parent = parents[size_t(n)];
                if (parent < 0) {
                    // Only the root is placed by its position track; the other nodes take their
                    // place from the bone and the parent.
                    wp[n] = p;
                    wr[n] = q;
                } else {
                    wp[n] = CVector3::Add(wp[parent], wr[parent].RotateVector(bones[size_t(n)]));
                    // Quaternion products depend on operand order, so the node's own rotation must
                    // stay ahead of the parent's.
                    CQuaternion::Multiply(wr[n], q, wr[parent]);
                }
            }
        }
    }
};

// Zero means the benchmark has not run. The library may call a benchmark function several times
// while it settles the iteration count, and the last call's value stays.
double poseSeconds = 0.0;
double flatSeconds = 0.0;

// Call this right after the measured loop, since the clock is read here. The lower bound of 1
// avoids dividing by zero iterations.
double SecondsPerIteration(std::chrono::steady_clock::time_point start, const benchmark::State& state) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / double(std::max<int64_t>(state.iterations(), 1));
}

void BM_PoseUpdate(benchmark::State& state) {
    SCrowd crowd;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (CAnimationSystem2* system : crowd.systems) {
            system->AdvanceTime(kStep);
            system->UpdatePose();
        }
        // Using one result from the last unit keeps the compiler from treating the pose as unused.
        benchmark::DoNotOptimize(crowd.systems.back()->nodes.back()->worldPosition);
    }
    // One iteration covers 25,000 nodes, so 0.0025 s per iteration would read as 100 ns per node.
    poseSeconds = SecondsPerIteration(start, state);
    state.counters["ns_per_node"] = poseSeconds / (kUnits * kNodes) * 1e9;
}

void BM_FlatLoop(benchmark::State& state) {
    SFlatCrowd crowd;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        crowd.Step();
        benchmark::DoNotOptimize(crowd.worldPositions.back());
    }
    flatSeconds = SecondsPerIteration(start, state);
    state.counters["ns_per_node"] = flatSeconds / (kUnits * kNodes) * 1e9;
}

BENCHMARK(BM_PoseUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatLoop)->Unit(benchmark::kMillisecond);

void PrintSummary() {
    // A benchmark filter can leave either time at zero, and the ratio below would then mean
    // nothing.
    if (poseSeconds <= 0.0 || flatSeconds <= 0.0)
        return;
    const double nodes = double(kUnits) * kNodes;
    std::printf("\n%d units x %d nodes\n", kUnits, kNodes);
    std::printf("%-22s %10s %12s\n", "", "ns/node", "ms/frame");
    std::printf("%-22s %10.1f %12.3f\n", "pose update", poseSeconds / nodes * 1e9, poseSeconds * 1e3);
    std::printf("%-22s %10.1f %12.3f\n", "flat loop", flatSeconds / nodes * 1e9, flatSeconds * 1e3);
    std::printf("pose update / flat loop: %.2f\n", poseSeconds / flatSeconds);
}

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
