/*
 * Turns small tables of spoken lines into the demo's acknowledgement database, its list of sample
 * names and its text entries. The three public functions walk the same tables through ForEachLine,
 * which derives key, sample name and mask from a line's voice, kind and position; that is what
 * keeps the database, sounds and texts in step. BuildDemoAcks then sorts the entries into
 * prototype, order and model records, with one copy for each name that shares a voice.
 */
#include "tools/DemoAcks.h"

#include <algorithm>

#include "audio/AcksDatabase.h"
#include "tests/support/AcksDatabaseWriter.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace {

// Situation masks: every context, and every context but the two dry weathers
// (snow 0x1000, clear 0x2000), so the line comes only in rain.
constexpr uint32_t kAnySituation = 0xFFFFFFFFu;
// The two bits make 0x3000, so the mask is 0xFFFFCFFF: every bit but those two.
constexpr uint32_t kRainOnly = ~(0x1000u | 0x2000u);

// One line of a voice. Lines of the same kind must stand next to each other in a table, because
// their numbering starts again whenever the kind changes.
struct SDemoLine {
    int32_t kind;
    int32_t chance;
    const char* text;
    // Named lines only (kind 42: asked by name).
    const char* name = "";
    uint32_t mask = kAnySituation;
};

// What people say, by the event kinds the server sends.
const SDemoLine kHumanLines[] = {
    {1, 100, "On my way."},
    {1, 60, "Moving."},
    {9, 100, "As you wish."},
    {11, 100, "I can't get close enough to strike."},
    {12, 100, "It's too high to reach."},
    {13, 100, "Not here."},
    {14, 100, "I can't get there."},
    {15, 100, "I haven't the mana for that."},
    {17, 100, "I can't use that."},
    {18, 100, "I've lost it."},
    {19, 100, "The spell won't come."},
    {20, 100, "I carry too much to run."},
    {21, 100, "My legs won't carry me."},
    {28, 100, "Attack!"},
    {28, 50, "For the town!"},
    {29, 100, "My strength is spent."},
    {30, 100, "My arm!"},
    {31, 100, "My leg!"},
    {32, 80, "Who struck me?"},
    {33, 100, "Waiting for the others."},
    {34, 100, "Nothing worth taking."},
    {35, 100, "My armour is done for!"},
    {36, 100, "My weapon broke!"},
    {39, 100, "Keeping low."},
    {40, 100, "Not from down here."},
    {41, 30, "Quiet around here."},
    {41, 60, "This rain won't stop.", "", kRainOnly},
    {42, 100, "Well met.", "greet"},
    {42, 100, "Farewell.", "farewell"},
    // The gate's sentry when the wolves of the demo zone are dead (its script asks by name).
    {42, 100, "The wolves are dead. The gate is yours to open.", "wolves_gone"},
    {44, 100, "Understood."},
    {45, 100, "Right away."},
};

// Each kind appears once, so the keys are wolf_28_1, wolf_32_1 and wolf_41_1.
const SDemoLine kWolfLines[] = {
    {28, 100, "*snarls*"},
    {32, 100, "*yelps*"},
    {41, 20, "*howls*"},
};

const SDemoLine kBatLines[] = {
    {28, 100, "*screeches*"},
    {32, 100, "*squeaks*"},
};

// The model rows' lines (kinds 46..50). Kind 48 is the striker's cry: the
// player hears it when a unit of theirs has killed its foe, and from a unit
// of no player that lands a blow on one of theirs. The speaker is alive and
// winning: no cry of pain or death belongs here.
const SDemoLine kHumanModelLines[] = {{48, 100, "Take that!"}};
const SDemoLine kWolfModelLines[] = {{48, 100, "*snarls*"}};
const SDemoLine kBatModelLines[] = {{48, 100, "*screeches*"}};

// The span only points at a line table, so that table must live as long as the voice. In the model
// table the prototypes field holds the names of models.
struct SDemoVoice {
    const char* voice;
    std::span<const SDemoLine> lines;
    std::vector<const char*> prototypes;
};

const SDemoVoice kPrototypeVoices[] = {
    {"human", kHumanLines, {"Aldren", "Human Hero", "town_guard", "watch_guard", "gate_sentry", "townsman"}},
    {"wolf", kWolfLines, {"grey_wolf", "den_wolf"}},
    {"bat", kBatLines, {"cave_bat"}},
};

// These voices have the same names as the ones above, so keys stay distinct only because the two
// sets of tables use different kinds: human_48_1 cannot meet a prototype line.
const SDemoVoice kModelVoices[] = {
    {"human", kHumanModelLines, {"human"}},
    {"wolf", kWolfModelLines, {"wolf"}},
    {"bat", kBatModelLines, {"bat"}},
};

// Keys number the lines of a voice and kind: "human_28_1", "human_28_2".
template <typename Visit> void ForEachLine(const SDemoVoice& voice, Visit visit) {
    // No line has kind -1, so the first line of a voice always starts at number 1.
    int32_t previousKind = -1;
    int32_t number = 0;
    for (const SDemoLine& line : voice.lines) {
        // For kinds 28, 28, 29 the numbers are 1, 2, 1. If a kind came back later in the table, it
        // would start at 1 again and repeat a key already given out.
        number = line.kind == previousKind ? number + 1 : 1;
        previousKind = line.kind;
        const std::string key =
            std::string(voice.voice) + "_" + std::to_string(line.kind) + "_" + std::to_string(number);
        SAckEntry entry;
        entry.chance = line.chance;
        entry.sampleName = std::string("speech\\") + voice.voice + "\\" + key + ".wav";
        entry.textKey = key;
        entry.name = line.name;
        // The mask counts for situation lines alone; other kinds get 0, although their table rows
        // default to all bits set.
        entry.situationMask = line.kind == CAcksDatabase::kKindSituation ? line.mask : 0;
        // The entry is rebuilt for each line, so a visitor has to copy whatever it wants to keep.
        visit(line, entry);
    }
}

AckList* ListOfKind(SAckPrototypeRecord& row, int32_t kind) {
    // Lines asked for by name have a tag of their own. The other kinds index the tag table
    // directly, so a kind must lie within that table.
    const int32_t tag = kind == CAcksDatabase::kKindByName
                            ? SAckPrototypeRecord::kNamedTag
                            : CAcksDatabase::kPrototypeKindTags[static_cast<size_t>(kind)];
    // ListOfTag gives a pointer to const, but the row itself was passed as writable, so the caller
    // may add to its list.
    return const_cast<AckList*>(row.ListOfTag(tag));
}

template <typename Row> AckList* ListOfKindFrom(Row& row, int32_t kind, int32_t firstKind) {
    // Tags run in step with the kinds: firstKind itself maps to kFirstListTag and a kind two
    // higher to kFirstListTag + 2.
    return const_cast<AckList*>(row.ListOfTag(Row::kFirstListTag + kind - firstKind));
}

} // namespace

std::vector<std::byte> BuildDemoAcks() {
    std::vector<SAckPrototypeRecord> prototypes;
    std::vector<SAckModelRecord> models;
    std::vector<SAckOrderRecord> orders;
    for (const SDemoVoice& voice : kPrototypeVoices) {
        SAckPrototypeRecord row;
        SAckOrderRecord orderRow;
        ForEachLine(voice, [&](const SDemoLine& line, const SAckEntry& entry) {
            // One voice table feeds two records: kinds from kFirstOrderKind upwards go to the
            // order row, lower ones to the prototype row.
            if (line.kind >= CAcksDatabase::kFirstOrderKind)
                ListOfKindFrom(orderRow, line.kind, CAcksDatabase::kFirstOrderKind)->push_back(entry);
            else
                ListOfKind(row, line.kind)->push_back(entry);
        });
        for (const char* prototype : voice.prototypes) {
            // The row is filled once per voice and then stored under each name in turn, so the six
            // human prototypes get six records with equal lists.
            row.name = prototype;
            prototypes.push_back(row);
            // A voice without order lines gets no order record at all, rather than an empty one.
            bool hasOrders = false;
            for (const AckList& list : orderRow.lists)
                hasOrders = hasOrders || !list.empty();
            if (hasOrders) {
                orderRow.name = prototype;
                orders.push_back(orderRow);
            }
        }
    }
    for (const SDemoVoice& voice : kModelVoices) {
        SAckModelRecord row;
        ForEachLine(voice, [&](const SDemoLine& line, const SAckEntry& entry) {
            ListOfKindFrom(row, line.kind, CAcksDatabase::kFirstModelKind)->push_back(entry);
        });
        for (const char* model : voice.prototypes) {
            row.name = model;
            models.push_back(row);
        }
    }
    return BuildAcksDatabase(prototypes, models, orders);
}

std::vector<std::string> DemoAckSampleNames() {
    std::vector<std::string> names;
    // Both tables can share this loop only while they have the same number of voices. The array
    // size is part of the pointer's type, so adding a voice to just one table stops this from
    // compiling.
    for (const auto* voices : {&kPrototypeVoices, &kModelVoices})
        for (const SDemoVoice& voice : *voices)
            ForEachLine(voice, [&](const SDemoLine& /*line*/, const SAckEntry& entry) {
                // Keeps the first occurrence and the table order. The search is linear, which is
                // fine for a list this short.
                if (std::find(names.begin(), names.end(), entry.sampleName) == names.end())
                    names.push_back(entry.sampleName);
            });
    return names;
}

std::vector<std::pair<std::string, std::string>> BuildDemoAckTexts() {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto* voices : {&kPrototypeVoices, &kModelVoices})
        for (const SDemoVoice& voice : *voices)
            ForEachLine(voice, [&](const SDemoLine& line, const SAckEntry& entry) {
                // Every body ends with a line break and a "#", so human_28_1 gives "Attack!"
                // followed by those. The key is the entry's textKey behind the say prefix, which
                // ties the text to its database entry.
                texts.emplace_back(CAcksDatabase::kSayTextPrefix + entry.textKey, std::string(line.text) + "\r\n#");
            });
    return texts;
}
