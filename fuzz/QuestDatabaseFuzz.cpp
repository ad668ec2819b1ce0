// Arbitrary bytes as the "quests.qdb" entry of a database archive. A load
// either ends with the fatal report (caught here) or gives records that the
// indexes find; what loaded, written again, must load again the same.

#include "fuzz/FuzzSupport.h"
#include "server/QuestDatabase.h"
#include "tests/support/QuestDatabaseWriter.h"
#include "tests/support/ResourceArchiveWriter.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

// Writes the entry into "<folder>/database.res" and answers the folder as the game writes it.
std::string WriteArchive(const std::filesystem::path& folder, std::span<const std::byte> entry) {
    CResourceArchiveWriter writer;
    writer.Add("quests.qdb", entry);
    const std::vector<std::byte> archive = writer.Build();
    std::ofstream out(folder / "database.res", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    return folder.string() + "/";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path folder = [] {
        ThrowOnFatalReports();
        auto dir = std::filesystem::temp_directory_path() /
                   ("qv-fuzz-quests-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        return dir;
    }();

    CQuestDatabase database;
    try {
        database.Load(WriteArchive(folder, std::span(reinterpret_cast<const std::byte*>(data), size)));
    } catch (const SFatal&) {
        return 0;
    }
    for (const CQuestRecord& quest : database.quests)
        Check(database.FindQuest(quest.name) != nullptr && database.FindQuest(quest.name)->name == quest.name);
    for (const CBriefingRecord& briefing : database.briefings)
        Check(database.FindBriefing(briefing.name) != nullptr);

    CQuestDatabase again;
    // A fatal report here escapes and is a finding.
    again.Load(WriteArchive(folder, BuildQuestDatabase(database.quests, database.briefings)));
    Check(again.quests.size() == database.quests.size() && again.briefings.size() == database.briefings.size());
    for (size_t i = 0; i < database.quests.size(); ++i)
        Check(again.quests[i].name == database.quests[i].name &&
              again.quests[i].places.size() == database.quests[i].places.size());
    for (size_t i = 0; i < database.briefings.size(); ++i)
        Check(again.briefings[i].giveItems == database.briefings[i].giveItems &&
              again.briefings[i].completeZones == database.briefings[i].completeZones);
    return 0;
}
