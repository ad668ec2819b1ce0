/*
 * Builds a flat list of name and body pairs that holds the demo's tutorial pages, quest, zones,
 * interface words and tooltips. Tutorial sections and their texts go through CTutorialTextWriter,
 * which forms both the entry names and the bodies; the other entries are spelled out here with
 * their prefix and line ends. The helpers append to one list that the public function owns and
 * returns, so entries keep the order of the calls. Nothing checks for repeated names.
 */
#include "tools/DemoTutorial.h"

#include "tests/support/TutorialTextWriter.h"
#include "tools/DemoQuests.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The key must be spelled exactly as in the section that uses it, since a mismatch still compiles
// and goes unnoticed here.
void AddTutorText(Entries& entries, const std::string& key, const std::string& text) {
    entries.emplace_back(CTutorialTextWriter::TextEntryName(key), CTutorialTextWriter::TextEntry(text));
}

// The quest log: the list, the description and the map, each page pointing at its panel.
void AddQuestMission(Entries& entries) {
    CTutorialTextWriter section("tq_title");
    // Page and Text receive keys, not wording; the wording follows in separate entries.
    section.Page("tq_list").Position(430, 200, 740, 4).Rectangle(50, 20, 390, 160).Text("tq_list_1").Text("tq_list_2");
    section.Page("tq_text").Position(430, 200, 740, 4).Rectangle(50, 180, 390, 520).Text("tq_text_1");
    section.Page("tq_map").Position(60, 200, 380).Rectangle(410, 20, 750, 360).Text("tq_map_1").Text("tq_map_2");
    // A section is named through EntryName, a text through TextEntryName, so the two kinds must
    // not be swapped.
    entries.emplace_back(CTutorialTextWriter::EntryName("quest_mission"), section.Build());
    // One text for each key used above: the title, three pages and five paragraphs make nine
    // entries. A new page or paragraph needs its own entry here too.
    AddTutorText(entries, "tq_title", "Quests");
    AddTutorText(entries, "tq_list", "The quest list");
    AddTutorText(entries, "tq_list_1",
                 "Every quest of this zone that you were given is listed here. A tick marks "
                 "a completed quest, a cross a failed one.");
    AddTutorText(entries, "tq_list_2", "Click a quest or use the arrow keys to read about it.");
    AddTutorText(entries, "tq_text", "The quest text");
    AddTutorText(entries, "tq_text_1", "What the quest asks of you, its reward and the goals you have learnt of.");
    AddTutorText(entries, "tq_map", "The zone map");
    AddTutorText(entries, "tq_map_1", "Arrows mark the ways out of the zone.");
    AddTutorText(entries, "tq_map_2", "Red crosses mark the places of the chosen quest.");
}

void AddOptions(Entries& entries) {
    CTutorialTextWriter section("to_title");
    // Unlike the quest pages, these set neither a position nor a rectangle.
    section.Page("to_sound").Text("to_sound_1").Text("to_sound_2");
    section.Page("to_keys").Text("to_keys_1");
    entries.emplace_back(CTutorialTextWriter::EntryName("options"), section.Build());
    AddTutorText(entries, "to_title", "Options");
    AddTutorText(entries, "to_sound", "Sound and picture");
    AddTutorText(entries, "to_sound_1", "Set the volume of effects, speech and music.");
    AddTutorText(entries, "to_sound_2", "OK keeps the changes; Cancel brings the old ones back.");
    AddTutorText(entries, "to_keys", "Keys");
    AddTutorText(entries, "to_keys_1", "Click an action, then press the key that should start it.");
}

} // namespace

std::vector<std::pair<std::string, std::string>> BuildDemoTutorialTexts() {
    Entries entries;
    AddQuestMission(entries);
    AddOptions(entries);

    const std::string quest = kDemoQuestName;
    // The literals join into one body in which \r\n alone ends a line, so the description split
    // over two literals stays one line and needs the space at the join. Each #subobj line carries
    // a key and is followed by a title line and a text line.
    entries.emplace_back("quest " + quest, "Wolves on the meadow\r\n"
                                           "A pack of wolves hunts on the meadow by the pond. Drive them off "
                                           "before they reach the guards.\r\n"
                                           "#subobj den\r\n"
                                           "Find the wolves' den\r\n"
                                           "The pack sleeps in the north-east of the meadow.\r\n"
                                           "#subobj 1\r\n"
                                           "Kill the wolves\r\n"
                                           "The pack prowls east of the ridge, beyond the gap.\r\n"
                                           "#subobj 2\r\n"
                                           "Open the gate\r\n"
                                           "Pull the lever by the gate once the wolves are dead.\r\n");
    entries.emplace_back("zone gz1g", "The meadow\r\nGrass, a pond and the wolves that come down to drink.\r\n");
    entries.emplace_back("zone gz2g", "Beyond the meadow\r\nThe road on to the east.\r\n");
    const std::pair<const char*, const char*> strings[] = {
        {"obj_cost_exp", "Experience:"}, {"obj_cost_money", "Gold:"},        {"obj_completed", "(completed)"},
        {"obj_failed", "(failed)"},      {"show_tutorial_key", "Tutorial:"},
    };
    // For example, obj_failed becomes the entry "string obj_failed" with the body "(failed)", a
    // line end and a closing #.
    for (const auto& [key, text] : strings)
        entries.emplace_back(std::string("string ") + key, std::string(text) + "\r\n#");
    const std::pair<int, const char*> tips[] = {
        {80100, "Set off"},
        {80101, "Back"},
        {80102, "Close"},
        {80110, "A way out"},
        {80111, "Read this quest"},
        {80112, "A place of the quest"},
        {80200, "Previous zone"},
        {80201, "Next zone"},
        {30100, "Close the tutorial"},
        {30101, "Previous page"},
        {30102, "Next page"},
    };
    // Here the # follows the text directly, with no line end: 80101 gives "tip 80101" with the
    // body "Back#".
    for (const auto& [number, text] : tips)
        entries.emplace_back("tip " + std::to_string(number), std::string(text) + "#");
    return entries;
}
