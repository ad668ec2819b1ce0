// Arbitrary bytes as a package's "quest.reg" image, added twice to a quests
// database: a valid image adds one quest and up to three briefings the first
// time and nothing the second (the first definition of a name wins); places
// come in x, y pairs.

#include "fuzz/FuzzSupport.h"
#include "server/QuestDatabase.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::byte> image(reinterpret_cast<const std::byte*>(data), size);
    CQuestDatabase database;
    const bool added = database.AddQuestDefinition(image);
    if (!added) {
        Check(database.quests.empty() && database.briefings.empty());
        return 0;
    }
    Check(database.quests.size() == 1);
    Check(database.briefings.size() >= 1 && database.briefings.size() <= 3);
    const CQuestRecord& quest = database.quests[0];
    Check(quest.places.size() % 2 == 0);
    Check(database.FindQuest(quest.name) == &database.quests[0]);

    Check(database.AddQuestDefinition(image));
    Check(database.quests.size() == 1 && database.briefings.size() <= 3);
    return 0;
}
