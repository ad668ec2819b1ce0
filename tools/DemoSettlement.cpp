/*
 * Builds the pieces of one demo village and writes some of them to disk. The Build functions
 * return text, records or bytes, while WriteDemoSettlement writes the hero files and the object
 * file itself. The pieces refer to one another by name: townsfolk, texts, briefing values, the
 * reward and the speech entries repeat the same keys, so a renamed person or topic must change in
 * all of them. The header's constants cover part of this, but the text list spells its names out.
 */
#include "tools/DemoSettlement.h"

#include "core/NamedValues.h"
#include "items/ItemDatabase.h"
#include "items/SpellDatabase.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "server/PartyFolder.h"
#include "server/QuestDatabase.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"
#include "render/MmpFormat.h"
#include "tests/support/BriefingScriptWriter.h"
#include "tests/support/MmpWriter.h"
#include "tests/support/Mp3Writer.h"
#include "tools/DemoZone.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectRecords.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace {

// The townsfolk stand by the house, east of where the party comes in from
// the west border, facing the way it comes.
constexpr CVector3 kElderPlace{22.0f, 64.0f, 0.0f};
constexpr CVector3 kTraderPlace{24.0f, 72.0f, 0.0f};
// Townsfolk belong to a side of their own, at peace with the party.
constexpr int32_t kTownsfolkSide = 2;

// Reward of the greeting.
constexpr float kWelcomeExperience = 50.0f;
constexpr float kWelcomeMoney = 100.0f;

// The spoken phrases: a voice-like hum per phrase, mono.
constexpr uint32_t kSpeechRate = 22050;
constexpr int kSpeechKbps = 64;

// The handler's "then" branch is empty, so a finished briefing changes nothing in the zone.
const char* const kZoneScript = R"(// The settlement: a finished briefing is told to the zone.
Script #OnBriefingComplete( player:float, name:string ) (if(IsNight()) then())
)";

// Every keyword of the briefing scripts, with the elder and the party's
// leader (Brenna) on stage; the key is shown as a picture in slot 1.
std::string WelcomeScript() {
    // The elder's phrases are numbered 1 to 3, matching the file names BuildDemoSettlementSpeech
    // makes; Brenna's carry 0. A further numbered phrase needs kDemoWelcomeSpeeches raised, or no
    // sound is built for it.
    return CBriefingScriptWriter("Welcome to the village")
        .Comment("The elder greets a party coming in from the meadow.")
        .Show("elder")
        .Show("Brenna")
        .Camera(1)
        .Phrase("elder", 1, "Welcome, travellers. Few come up the road from the meadow these days.")
        .Animation(3)
        .Phrase("Brenna", 0, "We heard the wolves howl all the way here.")
        .Camera(3, 45, 4, 2)
        .Show("old_key", 1)
        .Phrase("elder", 2, "Then you know our trouble. Take this key: it opens the gate by the den.")
        .Hide("old_key")
        .NoLips()
        .Phrase("Brenna", 0, "(She turns the key in her hand.)")
        .Camera(7)
        .Phrase("elder", 3, "Speak to me again when you are rested, and to the trader for your gear.")
        .Hide("Brenna")
        .Build();
}

// Every phrase here carries 0, and no speech entries are built for this briefing.
std::string WolvesScript() {
    return CBriefingScriptWriter("The wolves of the meadow")
        .Show("elder")
        .Show("Brenna")
        .Show("trader")
        .Camera(5)
        .Phrase("elder", 0, "The wolves have a den east of the ridge. Drive them off and open the gate.")
        .Phrase("trader", 0, "And come back to me for arrows when you are done.")
        .Hide("trader", true)
        .Phrase("Brenna", 0, "We will see to it.")
        .Build();
}

// Makes the hum for one phrase; a higher number gives a longer and higher sound, so the phrases
// can be told apart by ear. Phrase 1 lasts 1.5 seconds, which is 33075 samples, at a pitch of 160
// Hz.
std::vector<int16_t> SpeechSamples(int phrase) {
    const double seconds = 1.2 + 0.3 * phrase;
    const auto count = static_cast<size_t>(seconds * kSpeechRate);
    std::vector<int16_t> samples(count);
    const double pitch = 140.0 + 20.0 * phrase;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kSpeechRate;
        // Syllables: a slow swell over a voiced tone with one overtone.
        const double envelope = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * 4.0 * t));
        const double tone = std::sin(2.0 * std::numbers::pi * pitch * t) +
                            0.4 * std::sin(2.0 * std::numbers::pi * 2.0 * pitch * t);
        // The envelope stays within 0 to 1 and the tone within 1.4 either way, so a sample never
        // passes 8400 and fits 16 bits. Raising the factor 6000 above about 23400 could overflow
        // the cast.
        samples[i] = static_cast<int16_t>(6000.0 * envelope * tone);
    }
    return samples;
}

} // namespace

// Adjacent literals join into one string, so each line must bring its own "\r\n". The exit leads
// back to gz2g, and the camera point 20 66 is close to the places of the elder and the trader.
std::string BuildDemoSettlementZone() {
    return "## The village north of the east meadow, where briefings are heard\r\n"
           "#zone bz1g ruvev brief\r\n"
           "#res\r\n"
           "demo bz1g\r\n"
           "#maps\r\n"
           "4 4\r\n"
           "demo_map demo_map\r\n"
           "#weather\r\n"
           "none\r\n"
           "#sky\r\n"
           "day\r\n"
           "## the camera turns to the townsfolk by the house\r\n"
           "#camera\r\n"
           "20 66 12\r\n"
           "## 1: the west border, back to gz2g's north exit\r\n"
           "#exit\r\n"
           "gz2g 3\r\n"
           "#deploy\r\n"
           "8 60 12 68\r\n"
           "#remove\r\n"
           "0 56 4 72\r\n"
           "#view\r\n"
           "0\r\n"
           "\r\n";
}

// Assembles the object file from a late morning hour, an untouched players table, the two
// townsfolk and the zone script.
std::vector<std::byte> BuildDemoSettlementObjects() {
    CMobEnvironment environment;
    environment.hour = 11.0f;
    CMobPlayersTable players;
    std::vector<std::unique_ptr<CMobRecord>> records;
    // AddDemoUnit puts the new record in the list and returns a reference to it, which is trimmed
    // at once. The record's id is made from the person's name, so it stays the link to that name
    // after the text is cleared.
    const auto person = [&](const char* name, const CVector3& place) {
        CMobUnitRecord& unit = AddDemoUnit(records, NameToId(name), CMapObjectManager::kHumanoidKind, "townsman",
                                           "human", kTownsfolkSide, place);
        // No name of its own: the shown name comes from the "pers" texts;
        // scripts and briefings find the person by the key of its name.
        unit.name.clear();
        // Townsfolk carry no quick items, whatever the shared helper may have filled in.
        unit.quickItems.clear();
    };
    person(kDemoElder, kElderPlace);
    person(kDemoTrader, kTraderPlace);
    return BuildDemoObjectFile("bz1g.mob", environment, players, records, kZoneScript);
}

// The first word of an entry name tells its group: "pers", "briefing", "string" or "tip". Plain
// bodies end in a line break and "#", tooltips in "#" alone; the two briefing scripts get their
// form from the script writer. "briefing welcome" and "briefing demo_wolves_1" must keep in step
// with kDemoArrivalTopic and kDemoQuestName, which are not used here.
std::vector<std::pair<std::string, std::string>> BuildDemoSettlementTexts() {
    return {
        {"pers elder", "Elder Maren\r\n#"},
        {"pers trader", "Osk the trader\r\n#"},
        {"briefing welcome", WelcomeScript()},
        {"briefing demo_wolves_1", WolvesScript()},
        {"briefing constr", "Trade and gear\r\n#"},
        {"briefing goodbye", "Farewell\r\n#"},
        {"string topic_prefix", "-\r\n#"},
        {"string brief_get_exp", "Experience gained:\r\n#"},
        {"string brief_get_money", "Money received:\r\n#"},
        {"string brief_get_item", "Item received:\r\n#"},
        {"string brief_lost_item", "Item given away:\r\n#"},
        {"string brief_get_quest", "New quest:\r\n#"},
        {"string brief_complete_quest", "Quest completed:\r\n#"},
        {"string brief_get_specials_1", "A special ability was learned.\r\n#"},
        {"string kwd_status_zone", "in zone\r\n#"},
        {"string kwd_status_base", "village\r\n#"},
        {"string kwd_status_camp", "camp\r\n#"},
        {"string kwd_status_connect", "joining\r\n#"},
        {"string kwd_exch_we_offer", "offered\r\n#"},
        {"string kwd_exch_they_offer", "offers\r\n#"},
        {"string xch_current_money", "Your money:\r\n#"},
        {"string xch_accept", "Accept the exchange\r\n#"},
        {"string xch_money_offer", "Money you offer:\r\n#"},
        {"string xch_money_remote", "Money offered to you:\r\n#"},
        {"string xch_remote_header", "Your partner\r\n#"},
        {"string xch_remote_ok", "accepts\r\n#"},
        {"string xch_remote_cancel", "has not accepted\r\n#"},
        {"string kwd_pers_new", "New hero\r\n#"},
        {"string kwd_pers_rename", "Rename\r\n#"},
        {"string kwd_pers_delete", "Delete\r\n#"},
        {"string kwd_pers_redress", "Equip at the camp\r\n#"},
        {"string kwd_deletepers", "Delete hero\r\n#"},
        {"string kwd_deletepers_msg", "Delete this hero for good?\r\n#"},
        {"string kwd_no_pers", "No hero\r\n#"},
        {"string kwd_no_pers_msg", "Pick a hero first, or make a new one.\r\n#"},
        {"string reserved_04", "Multiplayer\r\n#"},
        {"tip 40100", "Go on with this hero#"},
        {"tip 40101", "Back to the main menu#"},
        {"tip 40200", "Make a new hero#"},
        {"tip 40201", "Rename the hero#"},
        {"tip 40202", "Delete the hero#"},
        {"tip 40203", "Equip the hero at the camp#"},
        {"tip 41000", "Accept the exchange#"},
        {"tip 41001", "Withdraw your acceptance#"},
        {"tip 41003", "Leave the exchange#"},
    };
}

// BuildDemoQuests appends this list to the quest's three briefings, so the reward ends up in the
// same database. The record is matched to its script by the topic name.
std::vector<CBriefingRecord> BuildDemoSettlementBriefings() {
    CBriefingRecord welcome;
    welcome.name = kDemoArrivalTopic;
    welcome.experience = kWelcomeExperience;
    welcome.money = kWelcomeMoney;
    welcome.giveItems = {"healing potion"};
    return {welcome};
}

// A key is "b.", the holder, a dot and the topic. The arrival briefing is held by the zone itself,
// giving "b.bz1g.welcome", while the other two are held by a person.
void AddDemoSettlementValues(CNamedValues& values) {
    values.Set(std::string("b.") + kDemoSettlementZone + "." + kDemoArrivalTopic, 1.0f);
    values.Set(std::string("b.") + kDemoElder + ".demo_wolves_1", 1.0f);
    // The number after "constr_" is the camp stage the trader's topic opens.
    values.Set(std::string("b.") + kDemoTrader + ".constr_3", 1.0f);
}

std::vector<std::pair<std::string, std::vector<std::byte>>> BuildDemoSettlementSpeech() {
    std::vector<std::pair<std::string, std::vector<std::byte>>> entries;
    // Counts from 1 because the number is both the file name and the argument that sets length and
    // pitch: the first entry is "briefing\welcome\1.mp3".
    for (int n = 1; n <= kDemoWelcomeSpeeches; ++n) {
        const std::vector<int16_t> samples = SpeechSamples(n);
        entries.emplace_back(std::string("briefing\\") + kDemoArrivalTopic + "\\" + std::to_string(n) + ".mp3",
                             Mp3Bytes(samples, 1, kSpeechRate, kSpeechKbps));
    }
    return entries;
}

// Paints four square tiles, two above and two below. The left and right tile of a pair are
// identical; only the lower pair is darker.
std::vector<std::pair<std::string, std::vector<std::byte>>> BuildDemoHeroScreenTextures() {
    // A dim hall behind the hero figure: stone blocks darkening towards the
    // floor, the same on every tile but for its place in the picture.
    constexpr int32_t kSide = 256;
    std::vector<std::pair<std::string, std::vector<std::byte>>> tiles;
    for (int32_t tile = 0; tile < 4; ++tile) {
        std::vector<uint32_t> texels(static_cast<size_t>(kSide) * kSide);
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                // Tiles 0 and 1 start at picture row 0, tiles 2 and 3 at row 200. That is four
                // courses of 50 rows, an even number, so the joints computed from y alone also fit
                // the lower tiles.
                const int32_t pictureY = y + (tile / 2) * 200;
                // Joints are 2 texels wide. Every second course is shifted by 40, half a block:
                // upright joints start at columns 0, 80, 160 and 240 in the first course and at
                // 40, 120 and 200 in the next.
                const bool joint = (y % 50) < 2 || ((x + ((y / 50) % 2) * 40) % 80) < 2;
                // Brightness drops by 1 every 10 rows and by 16 more in a joint. At picture row
                // 455 a block has 19, while a joint would have 3 and is held at 8. The signed
                // maximum must come before the cast, or a negative value would wrap.
                const uint32_t shade = static_cast<uint32_t>(std::max(8, 64 - pictureY / 10 - (joint ? 16 : 0)));
                // Stored bottom up, as interface quads read them.
                texels[static_cast<size_t>(kSide - 1 - y) * kSide + static_cast<size_t>(x)] =
                    0xFF000000u | (shade + 12) << 16 | (shade + 6) << 8 | shade;
            }
        SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, kSide, kSide, 1);
        mmp_pixels::Append(file.pixels, mmp_pixels::Pixels32(texels));
        tiles.emplace_back("campm" + std::to_string(tile + 1) + ".mmp", file.Build());
    }
    return tiles;
}

// Fills the shared databases with the demo data before the first party is made, since AddMember is
// given its hero only by name. The demo contents stay loaded after the return.
void WriteDemoHeroFiles(const std::filesystem::path& root) {
    GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
    GetItemDatabase().LoadFromBytes(BuildDemoItems());
    GetPerkTable().LoadFromBytes(BuildDemoPerks());
    GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
    const std::filesystem::path folder = root / "mp";
    std::filesystem::create_directories(folder);
    int number = 1;
    for (const char* name : kDemoHeroNames) {
        CPartyFile file;
        file.party.Create();
        file.party.AddMember("Hero", "Human Hero", name);
        // Files are named by number, so "Ann | Red" becomes "1.mp" and the bar, which Windows
        // forbids in file names, stays out of the path.
        file.fileName = std::to_string(number++) + ".mp";
        // The result is kept so that the party is destroyed on failure too, before the exception
        // leaves the loop.
        const bool written = file.SaveFile(folder.string() + "/");
        file.party.Destroy();
        if (!written)
            throw std::runtime_error("cannot write the hero file " + file.fileName);
    }
}

// The hero files come first; if one fails, the exception leaves before the object file is touched.
void WriteDemoSettlement(const std::filesystem::path& root) {
    WriteDemoHeroFiles(root);
    const std::vector<std::byte> objects = BuildDemoSettlementObjects();
    std::filesystem::create_directories(root / "maps");
    std::ofstream out(root / "maps" / (std::string(kDemoSettlementZone) + ".mob"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(objects.data()), static_cast<std::streamsize>(objects.size()));
    // A stream that failed to open stays in its failed state through the write, so this one test
    // covers both cases.
    if (!out)
        throw std::runtime_error("cannot write the settlement's object file");
}
