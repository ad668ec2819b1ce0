#include "server/ObjectKeyMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

struct SThing {
    int32_t id = 0;
};

using CThingMap = CObjectKeyMap<SThing>;
using SWalk = std::vector<std::pair<int32_t, SThing*>>;

SWalk Walk(const CThingMap& map) {
    SWalk walked;
    for (const auto& [key, thing] : map)
        walked.emplace_back(key, thing);
    return walked;
}

// Inserts (new keys and replacements, rising and out of order) and erasures
// (present and absent keys) drawn at random against a plain ordered map:
// after every operation the walk, the answers of Find and Contains, and the
// highest key must agree.
TEST(ObjectKeyMapTest, AgreesWithAnOrderedMapUnderMixedOperations) {
    std::array<SThing, 8> things{};
    for (size_t i = 0; i < things.size(); ++i)
        things[i].id = static_cast<int32_t>(i);
    std::mt19937 draw(44);
    CThingMap map;
    std::map<int32_t, SThing*> model;
    int32_t highest = 0;
    int32_t nextKey = 1;
    for (int step = 0; step < 4000; ++step) {
        const uint32_t choice = draw() % 8;
        SThing* thing = &things[draw() % things.size()];
        if (choice < 3) {
            // The next key handed out: the common case.
            map.Insert(nextKey, thing);
            model[nextKey] = thing;
            highest = std::max(highest, nextKey);
            nextKey += 1 + static_cast<int32_t>(draw() % 3);
        } else if (choice < 5) {
            // Any key up to a little beyond the next: gaps, replacements.
            const auto key = static_cast<int32_t>(draw() % static_cast<uint32_t>(nextKey + 4));
            map.Insert(key, thing);
            model[key] = thing;
            highest = std::max(highest, key);
        } else {
            const auto key = static_cast<int32_t>(draw() % static_cast<uint32_t>(nextKey + 4));
            EXPECT_EQ(map.Erase(key), model.erase(key) != 0) << "step " << step;
        }
        ASSERT_EQ(Walk(map), SWalk(model.begin(), model.end())) << "step " << step;
        ASSERT_EQ(map.Size(), model.size());
        ASSERT_EQ(map.GetHighestKey(), highest);
        const auto probe = static_cast<int32_t>(draw() % static_cast<uint32_t>(nextKey + 4));
        const auto found = model.find(probe);
        ASSERT_EQ(map.Find(probe), found == model.end() ? nullptr : found->second) << "key " << probe;
        ASSERT_EQ(map.Contains(probe), found != model.end()) << "key " << probe;
    }
}

// The highest key is a high-water mark: erasing the top keeps it, and only
// clearing brings it back to 0.
TEST(ObjectKeyMapTest, HighestKeySurvivesErasureUntilCleared) {
    SThing thing;
    CThingMap map;
    map.Insert(7, &thing);
    map.Insert(3, &thing);
    EXPECT_TRUE(map.Erase(7));
    EXPECT_EQ(map.GetHighestKey(), 7);
    EXPECT_FALSE(map.Erase(7));
    map.Clear();
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(map.GetHighestKey(), 0);
    EXPECT_EQ(map.Find(3), nullptr);
}

} // namespace
