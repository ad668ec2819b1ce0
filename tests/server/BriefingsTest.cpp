/*
 * Writes briefing texts into a resource archive and checks which figure counts as the speaker, and
 * how that name becomes part of a key among named values. A key reads b.speaker.briefing, with
 * elder in the middle when no speaker is found. Marking a briefing attaches the map package of its
 * quest before the speaker is looked up, while clearing works from the texts already attached.
 */
#include "server/session/Briefings.h"

#include "core/NamedValues.h"
#include "tests/server/MapPackagesFixture.h"
#include "tests/support/ResourceArchiveWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

class BriefingsTest : public MapPackagesFixture {
protected:
    // Each text is stored under its name with the prefix "briefing ", which is how the lookup
    // finds it.
    void AddBriefings(const std::vector<std::pair<std::string, std::string>>& briefings) {
        CResourceArchiveWriter writer;
        for (const auto& [name, text] : briefings)
            writer.Add("briefing " + name, text);
        ASSERT_TRUE(texts.AddSource(work.WriteFile("texts.res", writer.Build()).string()));
    }
    CNamedValues values;
};

TEST_F(BriefingsTest, SpeakerIsTheFirstShownFigureButTheHero) {
    AddBriefings({
        {"plain", "Title\r\n#show Smith\r\n#phrase Smith\r\nHello.\r\n"},
        {"hero_first", "Title\r\n#show Hero\r\n#show hero 2\r\n#show Shopper\r\n#show Golem\r\n"},
        {"hero_only", "Title\r\n#show HERO\r\n#phrase Hero\r\nAlone.\r\n"},
        {"one_word_show", "Title\r\n#show\r\n#hide Smith\r\n## #show Ghost\r\n#show Kuzn 1 weapon\r\n"},
        {"no_show", "Title\r\n#phrase Smith\r\nHello.\r\n"},
        {"upper_case", "Title\r\n#SHOW Hero\r\n#Show Golem\r\n"},
    });
    // Hero is passed over in any letter case and also when more words follow it. A #show without a
    // name and a line starting with ## do not count, and of "Kuzn 1 weapon" only the first word is
    // taken.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "Smith"}, {"hero_first", "Shopper"}, {"hero_only", ""},       {"one_word_show", "Kuzn"},
        {"no_show", ""},    {"missing", ""},           {"upper_case", "Golem"},
    };
    for (const auto& [briefing, speaker] : cases)
        EXPECT_EQ(GetBriefingSpeaker(&texts, briefing), speaker) << briefing;
    EXPECT_EQ(GetBriefingSpeaker(nullptr, "plain"), "");
}

TEST_F(BriefingsTest, KeyNamesTheSpeakerOrTheElder) {
    AddBriefings({{"talk", "Title\r\n#show Smith\r\n"}, {"alone", "Title\r\n#show Hero\r\n"}});
    EXPECT_EQ(GetBriefingKey(&texts, "talk"), "b.Smith.talk");
    EXPECT_EQ(GetBriefingKey(&texts, "alone"), "b.elder.alone");
    EXPECT_EQ(GetBriefingKey(&texts, "missing"), "b.elder.missing");
}

TEST_F(BriefingsTest, MarkingLoadsTheQuestsMessageFileFirst) {
    WritePackage("wolfden", "zone2", "Wolfmother");
    // The name is cut at the underscore to wolfden, whose package supplies the text. Without it
    // the key would name the elder.
    MarkBriefingAvailable(packages, &texts, values, "wolfden_1");
    EXPECT_EQ(values.Get("b.Wolfmother.wolfden_1"), 1.0f);
    EXPECT_EQ(values.Size(), 1u);
    EXPECT_EQ(packages.GetAttachedFiles().size(), 1u);

    // Takes no packages, so it rebuilds the same key only because marking has attached the file.
    ClearBriefing(&texts, values, "wolfden_1");
    EXPECT_TRUE(values.Empty());
}

TEST_F(BriefingsTest, ShortOrUnnumberedNamesLoadNoFile) {
    // Files named as the cut-off names would be, were they cut.
    WritePackage("wolfden", "zone2");
    work.WriteFile("maps/.mq", BuildMapPackage(PackageContents("x", "zone2", "Smith")));
    for (const char* briefing : {"_1", "wolfden", "wolfden_"}) {
        MarkBriefingAvailable(packages, &texts, values, briefing);
        // A briefing without a file is still marked, under the elder.
        EXPECT_EQ(values.Get(std::string("b.elder.") + briefing), 1.0f) << briefing;
    }
    EXPECT_TRUE(packages.GetAttachedFiles().empty());
    // A peer's quest state cannot reach a file outside the maps folder.
    work.WriteFile("outside.mq", BuildMapPackage(PackageContents("outside", "zone2", "Smith")));
    MarkBriefingAvailable(packages, &texts, values, "../outside_1");
    EXPECT_TRUE(packages.GetAttachedFiles().empty());
    EXPECT_EQ(values.Get("b.elder.../outside_1"), 1.0f);
}

} // namespace
