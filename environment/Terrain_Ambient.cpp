/*
 * Ties ambient sound to the built sectors near the listener. ChooseIsland fixes the sample folder
 * and counts the one-shot files per surface kind; UpdateAmbient relies on both when it builds
 * sample names. Each UpdateAmbient call gives every sector it obtains one kind, ranks the kinds by
 * closeness, and carries running loops over from the circles array by kind, so a loop is not
 * restarted while its kind stays among the leaders. StopAmbient empties that same array.
 */
#include "environment/Terrain.h"

#include "audio/SoundManager.h"
#include "core/AsciiCase.h"
#include "core/IsaacRandom.h"
#include "environment/TerrainSector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <strings.h>

// The ground around the listener sounds like what it is made of: up to three
// looping circle sounds for the surface kinds that dominate the nine sectors
// around the listener, and now and then a one-shot of one of them.

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Reaches one and a half sectors. With the listener at a sector's centre, that sector scores 100,
// a side neighbour (32 units away) about 55.6 and a diagonal one about 11.1.
constexpr float kHearing2 = 2304.0f; // 48 units squared
constexpr int32_t kCirclePriority = 1000;
constexpr int32_t kOneShotPriority = 1;
constexpr float kOneShotMinRadius = 32.0f;
constexpr float kOneShotMaxRadius = 48.0f;
constexpr int32_t kMaxPickTries = 64;

std::string Format(const char* format, const std::string& a, const std::string& b) {
    char text[512];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
    return text;
}

bool EqualNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

} // namespace

// The result is a folder name in the one-shot sample path. Both ends of the day range are
// inclusive, while exactly 22 and exactly 2 fall through to night.
const char* CTerrain::TimeOfDayName(float hour) {
    if (hour >= 6.0f && hour <= 18.0f)
        return "day";
    if (hour > 18.0f && hour < 22.0f)
        return "evening";
    if (hour > 2.0f && hour < 6.0f)
        return "morning";
    return "night";
}

// A dungeon overrides the island name, and an unrecognised name falls back to Ruvev. Matching
// ignores case, but the stored spelling is the fixed one used in paths.
void CTerrain::ChooseIsland(const std::string& island, bool dungeon) {
    if (dungeon)
        islandName = "Dungeon";
    else if (EqualNoCase(island, "Vizaz"))
        islandName = "Vizaz";
    else if (EqualNoCase(island, "Vuvavovor"))
        islandName = "Vuvavovor";
    else
        islandName = "Ruvev";
    for (int32_t k = 0; k < kSurfaceKindCount; ++k) {
        int32_t count = 0;
        // Kinds that redirect to another, and all kinds when there is no sound manager, keep a
        // count of 0, which silences their one-shots.
        if (soundManager && SurfaceKinds()[static_cast<size_t>(k)].redirect < 0)
            while (true) {
                char name[512];
                std::snprintf(name, sizeof name, "ambient\\%s\\%s\\day\\%i.wav", islandName.c_str(),
                              SurfaceKinds()[static_cast<size_t>(k)].name, count + 1);
                // Files must be numbered from 1 without gaps: with 1, 2 and 4 present the count is
                // 2. Only the day folder is probed, yet the count also bounds the variant number
                // at other times of day.
                if (!soundManager->LocateFile(name))
                    break;
                ++count;
            }
        variantCounts[static_cast<size_t>(k)] = count;
    }
}

void CTerrain::StopAmbient() {
    // UpdateAmbient does not test this flag itself, so calling it afterwards can start loops
    // again.
    options &= ~kAmbientSounds;
    for (SCircleSound& circle : circles) {
        if (soundManager && circle.handle != -1)
            soundManager->StopSound(circle.handle);
        circle = {};
    }
}

void CTerrain::UpdateAmbient() {
    if (!soundManager || !loaded)
        return;
    const CVector3 listener = soundManager->GetListenerPosition();
    const float dirX = soundManager->GetListenerDirectionX();
    const float dirY = soundManager->GetListenerDirectionY();
    const int32_t column = static_cast<int32_t>(std::nearbyint(listener.x)) / kSectorUnits;
    const int32_t row = static_cast<int32_t>(std::nearbyint(listener.y)) / kSectorUnits;

    struct SNear {
        int32_t kind = -1;
        CVector3 offset;
        float closeness = 0.0f;
    };
    // Entries whose sector could not be obtained keep kind -1 and so never match a surface below.
    std::array<SNear, 9> around;
    std::array<float, kSurfaceKindCount> sums{};
    for (int32_t n = 0; n < 9; ++n) {
        const int32_t c = column - 1 + n % 3;
        const int32_t r = row - 1 + n / 3;
        CTerrainSector* sector = GetSector(c, r, CTerrainSector::kBuilt, true);
        if (!sector)
            continue;
        int32_t best = 0;
        // Starting below zero lets a weight of 0 win, so a sector with no weighted tiles still
        // gets a kind. On a tie the lower kind index stays.
        float bestWeight = -1.0f;
        for (int32_t k = 0; k < kSurfaceKindCount; ++k) {
            const float weight = static_cast<float>(sector->kindCounts[static_cast<size_t>(k)]) *
                                 SurfaceKinds()[static_cast<size_t>(k)].ambientWeight;
            if (weight > bestWeight) {
                bestWeight = weight;
                best = k;
            }
        }
        const float cx = kSectorUnits * (static_cast<float>(c) + 0.5f);
        const float cy = kSectorUnits * (static_cast<float>(r) + 0.5f);
        // Uses the higher of the two layers, so over deep water the sound sits at the surface
        // rather than on the bed.
        const CVector3 centre{cx, cy, std::max(GetHeight(cx, cy, 0), GetHeight(cx, cy, 1))};
        const CVector3 offset = CVector3::Subtract(centre, listener);
        // Falls from 100 at the listener to 0 at 48 units, by squared horizontal distance: 24
        // units gives (2304 - 576) / 2304 * 100 = 75.
        const float closeness =
            (kHearing2 - std::min(offset.x * offset.x + offset.y * offset.y, kHearing2)) / kHearing2 * 100.0f;
        around[static_cast<size_t>(n)] = {best, offset, closeness};
        sums[static_cast<size_t>(best)] += closeness * closeness;
    }

    std::array<int32_t, kSurfaceKindCount> order{};
    for (int32_t k = 0; k < kSurfaceKindCount; ++k)
        order[static_cast<size_t>(k)] = k;
    // Stable, so kinds with equal sums keep index order and the ranking does not depend on the
    // sort's internals.
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return sums[static_cast<size_t>(a)] > sums[static_cast<size_t>(b)]; });

    CIsaacRandom& random = GetIsaacRandom();
    std::array<SCircleSound, 3> chosen{};
    int32_t chosenCount = 0;
    for (int32_t rank = 0; rank < 3; ++rank) {
        const int32_t surface = order[static_cast<size_t>(rank)];
        const float sum = sums[static_cast<size_t>(surface)];
        // The sums are in descending order, so no later rank can be audible either.
        if (!(sum > 0.001f))
            break;
        const SSurfaceKind& row16 = SurfaceKinds()[static_cast<size_t>(surface)];
        CVector3 mean{};
        for (const SNear& near : around)
            if (near.kind == surface)
                mean = CVector3::Add(mean, CVector3::Scale(near.offset, near.closeness));
        // Root of the summed squares: one sector at 75 gives 75, two give about 106, capped to
        // 100.
        const int32_t volume = std::min(100, static_cast<int32_t>(std::nearbyint(std::sqrt(sum))));
        const float k = dirX * mean.x + dirY * mean.y;
        const float length = std::sqrt(mean.x * mean.x + mean.y * mean.y);
        float pan = 0.0f;
        // Rounding can push the dot product past the length when the sound lies straight ahead;
        // the pan then stays 0. A zero-length mean also ends at 0, through the ratio of 1 below.
        if (!(k > length)) {
            const float a = std::acos(std::clamp(length > 0.0f ? k / length : 1.0f, -1.0f, 1.0f));
            // Angles behind the listener are folded forward, so straight ahead and straight behind
            // are both centred and a right angle gives 100. Facing (1, 0) with the mean at (0, 5),
            // the cross product test below turns that into -100.
            pan = 100.0f / (kPi / 2.0f) * (a > kPi / 2.0f ? kPi - a : a);
            if (dirX * mean.y > dirY * mean.x)
                pan = -pan;
        }
        const int32_t panValue = static_cast<int32_t>(std::clamp(pan, -row16.panLimit, row16.panLimit));

        // The roll is 1 to 100, so a chance of 0 never passes and 100 always does.
        if (row16.chance >= static_cast<int32_t>(random.Next() % 100) + 1) {
            // Draws random cells of the 3 x 3 block until one has this kind. At least one does,
            // since its sum is positive, but the cap bounds the loop; a lone matching cell is
            // missed about once in 1900 times.
            for (int32_t tries = 0; tries < kMaxPickTries; ++tries) {
                const int32_t pc = static_cast<int32_t>(random.Next() % 3);
                const int32_t pr = static_cast<int32_t>(random.Next() % 3);
                const SNear& near = around[static_cast<size_t>(pr * 3 + pc)];
                if (near.kind != surface)
                    continue;
                const int32_t variants = variantCounts[static_cast<size_t>(surface)];
                if (variants > 0) {
                    const int32_t variant = static_cast<int32_t>(random.Next() % static_cast<uint32_t>(variants)) + 1;
                    char name[512];
                    std::snprintf(name, sizeof name, "ambient\\%s\\%s\\%s\\%i.wav", islandName.c_str(), row16.name,
                                  TimeOfDayName(timeOfDayHour), variant);
                    SSound3DParams params;
                    params.sampleName = name;
                    params.priority = kOneShotPriority;
                    // Half a sector each way, so the sound stays within the picked sector's square
                    // around its centre.
                    const float jx = random.NextBetween(-16.0f, 16.0f);
                    const float jy = random.NextBetween(-16.0f, 16.0f);
                    params.position = {listener.x + near.offset.x + jx, listener.y + near.offset.y + jy,
                                       listener.z + near.offset.z};
                    params.minRadius = kOneShotMinRadius;
                    params.maxRadius = kOneShotMaxRadius;
                    soundManager->PlaySound3D(params);
                }
                break;
            }
        }

        SCircleSound circle{-1, surface};
        for (SCircleSound& slot : circles)
            if (slot.kind == surface && slot.handle != -1) {
                circle.handle = slot.handle;
                // Emptying the slot hands the loop over to the new set; otherwise the clean-up
                // after the ranking would stop it.
                slot = {};
                soundManager->SetSoundVolume(circle.handle, volume, panValue);
                break;
            }
        if (circle.handle == -1) {
            SSoundParams params;
            params.sampleName = Format("ambient\\%s\\%s\\circle.wav", islandName, row16.name);
            params.priority = kCirclePriority;
            params.volume = volume;
            params.pan = panValue;
            params.loop = true;
            params.heightFade = true;
            circle.handle = soundManager->PlaySound(params);
        }
        chosen[static_cast<size_t>(chosenCount++)] = circle;
    }
    // Handles still here belong to kinds that dropped out of the ranking. This must run before the
    // array is overwritten, or those loops would play on with no handle to stop them.
    for (SCircleSound& slot : circles)
        if (slot.handle != -1)
            soundManager->StopSound(slot.handle);
    circles = chosen;
    for (int32_t k = chosenCount; k < 3; ++k)
        circles[static_cast<size_t>(k)] = {};
}
