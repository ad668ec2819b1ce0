// Briefing scripts read whole and walked phrase by phrase: what each step
// meets, a phrase's transcript line and how long it stays, the reward lines,
// picture slots, and the camera's framing of an actor or the scene's middle.

#include "screens/BriefingCamera.h"
#include "screens/BriefingScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace {

using namespace briefing;

// Runs small scripts through ParseScript and then NextStep, which moves a cursor forward, so calls
// on one script must stay in order: a step starts where the previous one stopped. The remaining
// tests give the line, slot and camera helpers hand-worked numbers and need no script. This script
// mixes an upper-case keyword, a ## comment, an unknown keyword, a one-word camera line and a bare
// # at the end among good lines, so moving a line changes what the steps below report.
constexpr const char* kScript = "The title\r\n"
                                "## a comment #phrase nobody\r\n"
                                "#SHOW elder\r\n"
                                "#show old_key 2\r\n"
                                "#camera 3 45 4 2\r\n"
                                "#animation 6\r\n"
                                "#phrase elder 2\r\n"
                                "Hello there.\r\n"
                                "Second line.\r\n"
                                "#nolips\r\n"
                                "#hide old_key\r\n"
                                "#hide helper run\r\n"
                                "#unknown keyword here\r\n"
                                "#camera\r\n"
                                "#phrase Brenna\r\n"
                                "Silent words.\r\n"
                                "#camera 7\r\n"
                                "#";

TEST(BriefingScriptTest, StepsGatherWhatComesBeforeEachPhrase) {
    const SBriefingScript script = ParseScript(kScript);
    EXPECT_EQ(script.title, "The title");
    size_t cursor = 0;

    // The first step runs up to and including the elder's phrase. The ## line adds nothing
    // although it contains #phrase, and #SHOW counts the same as #show.
    const SBriefingStep first = NextStep(script, cursor);
    ASSERT_EQ(first.stage.size(), 2u);
    EXPECT_EQ(first.stage[0].name, "elder");
    // Without a number the slot is -1, which keeps "none given" apart from slot 0, the script's 1.
    EXPECT_EQ(first.stage[0].slot, -1);
    EXPECT_EQ(first.stage[1].name, "old_key");
    EXPECT_EQ(first.stage[1].slot, 1) << "the script counts slots from 1";
    EXPECT_TRUE(first.freeCamera);
    EXPECT_EQ(first.cameraNumber, 3);
    EXPECT_FLOAT_EQ(first.cameraDegrees, 45.0f);
    EXPECT_FLOAT_EQ(first.cameraDistance, 4.0f);
    EXPECT_FLOAT_EQ(first.cameraHeight, 2.0f);
    EXPECT_EQ(first.animation, 6);
    EXPECT_TRUE(first.lips);
    ASSERT_TRUE(first.phraseRead);
    EXPECT_EQ(first.speaker, "elder");
    EXPECT_EQ(first.speech, 2);
    EXPECT_EQ(first.text, "Hello there.\nSecond line.");
    EXPECT_FALSE(first.last);

    // Nothing carries over from the first step: the camera is back to -1 and the stage holds just
    // the two hides. The unknown keyword between them and the phrase is skipped without ending the
    // step.
    const SBriefingStep second = NextStep(script, cursor);
    EXPECT_FALSE(second.lips);
    ASSERT_EQ(second.stage.size(), 2u);
    EXPECT_EQ(second.stage[0].kind, SBriefingStageAction::EKind::Hide);
    EXPECT_FALSE(second.stage[0].run);
    EXPECT_TRUE(second.stage[1].run);
    EXPECT_EQ(second.cameraNumber, -1) << "a camera line of one word is ignored";
    EXPECT_EQ(second.speaker, "Brenna");
    EXPECT_EQ(second.speech, 0);
    // A step is last when no phrase follows it, even though a camera line and a bare # are still
    // unread here.
    EXPECT_TRUE(second.last);

    // Past the last phrase: what is left is read, no phrase comes.
    const SBriefingStep end = NextStep(script, cursor);
    EXPECT_FALSE(end.phraseRead);
    EXPECT_EQ(end.cameraNumber, 7);
    EXPECT_TRUE(end.last);
    EXPECT_FALSE(HasMoreSections(script, cursor));
}

TEST(BriefingScriptTest, BadNumbersAndShortLinesAreHarmless) {
    // A #show without a name and a #phrase without a speaker are dropped, so the phrase found is
    // the second one. The camera line has all four operands and stays a free shot, with each
    // unreadable or non-finite number read as 0.
    const SBriefingScript script = ParseScript("t\n#show\n#camera x 1e40 nan 2\n#phrase\n#phrase who 99999999999\n"
                                               "text");
    size_t cursor = 0;
    const SBriefingStep step = NextStep(script, cursor);
    EXPECT_TRUE(step.stage.empty());
    EXPECT_EQ(step.cameraNumber, 0);
    EXPECT_TRUE(step.freeCamera);
    EXPECT_FLOAT_EQ(step.cameraDegrees, 0.0f) << "out of range is no angle";
    EXPECT_FLOAT_EQ(step.cameraDistance, 0.0f);
    EXPECT_EQ(step.speaker, "who");
    EXPECT_EQ(step.speech, 0) << "a speech number out of range plays nothing";
    EXPECT_EQ(step.text, "text");
    EXPECT_TRUE(ParseScript("").sections.empty());
}

TEST(BriefingScriptTest, APhraseWithoutSpeechLastsByTheLengthOfItsShownLine) {
    // The literals are split after \x07 because a hex escape would otherwise swallow the C that
    // follows it.
    const std::string line = PhraseLine("Elder", "Welcome.", true);
    EXPECT_EQ(line, std::string("\x07" "C\xFF\xB3\x31 Elder:\n\x07" "C\xE4\xD7\xA7 Welcome.\n"));
    // The colour bytes and line breaks count too: the line is 13 + 15 = 28 bytes, giving 1.4
    // seconds, or 2.4 with the flag set.
    EXPECT_FLOAT_EQ(PhraseSeconds(line, false), 0.05f * static_cast<float>(line.size()));
    EXPECT_FLOAT_EQ(PhraseSeconds(line, true), 0.05f * static_cast<float>(line.size()) + 1.0f);
    // Without lips the text is grey; a name's control bytes never reach the transcript.
    EXPECT_EQ(PhraseLine("Ev\x07" "Cil\n", "...", false),
              std::string("\x07" "C\xFF\xB3\x31 Ev Cil :\n\x07" "C\xA8\xA8\xA8 ...\n"));
    // Reward text is joined by one space, and the one-argument form leaves no trailing space
    // before the line break.
    EXPECT_EQ(RewardLine("Money:", "100"), std::string("\x07" "C\xFF\xFF\xFF Money: 100\n"));
    EXPECT_EQ(RewardLine("Special."), std::string("\x07" "C\xFF\xFF\xFF Special.\n"));
    EXPECT_EQ(SpeechFile("welcome", 3), "briefing\\welcome\\3.mp3");
}

TEST(BriefingScriptTest, PictureSlotsWrapAtSeven) {
    EXPECT_EQ(SlotCentre(0).x, 300);
    EXPECT_EQ(SlotCentre(6).x, 725);
    EXPECT_EQ(SlotCentre(6).y, 500);
    EXPECT_EQ(SlotCentre(7).x, SlotCentre(0).x);
    EXPECT_EQ(SlotCentre(8).x, 500);
    // Negative slots wrap upwards, -1 to 6. The plain C++ remainder of -1 by 7 is -1, so it would
    // not be enough by itself.
    EXPECT_EQ(SlotCentre(-1).x, 725);
}

TEST(BriefingCameraTest, AFreeShotFramesTheActorFromItsAngleDistanceAndHeight) {
    // Partner 1 stands at (10, 20) facing +x, its reach 0.5 and its eyes 1.6 up.
    const CVector3 facing{1.0f, 0.0f, 0.0f};
    // The point lies the reach ahead of the actor and the eye height above its position: 10 + 0.5
    // and 3 + 1.6.
    const CVector3 lookAt = ActorLookAt({10.0f, 20.0f, 3.0f}, facing, 0.5f, 1.6f);
    EXPECT_FLOAT_EQ(lookAt.x, 10.5f);
    EXPECT_FLOAT_EQ(lookAt.z, 4.6f);
    const float angle = 45.0f * std::numbers::pi_v<float> / 180.0f;
    const SCameraPlacement shot = PlaceAround(lookAt, facing, angle, 4.0f, 2.0f);
    const float dx = shot.eye.x - lookAt.x;
    const float dy = shot.eye.y - lookAt.y;
    EXPECT_NEAR(std::hypot(dx, dy), 4.0f, 1e-5f) << "4 away on the ground";
    EXPECT_NEAR(shot.eye.z - lookAt.z, 2.0f, 1e-5f) << "2 high";
    // The dot product divided by the ground distance is the cosine of the angle. It is the same to
    // the left and to the right, so this holds for either turning direction.
    EXPECT_NEAR(std::acos((dx * facing.x + dy * facing.y) / 4.0f), angle, 1e-5f) << "45 degrees off the facing";
    // At angle 0 the eye stands straight ahead of the actor, looking back at it.
    const SCameraPlacement ahead = PlaceAround(lookAt, facing, 0.0f, 4.0f, 2.0f);
    EXPECT_NEAR(ahead.eye.x, 14.5f, 1e-5f);
    EXPECT_NEAR(ahead.eye.y, 20.0f, 1e-5f);
    EXPECT_FLOAT_EQ(ahead.target.x, lookAt.x);
}

TEST(BriefingCameraTest, TheMiddleIsSeenAcrossTheLineBetweenTheTwo) {
    // The line between the two, (4, 0), is turned a quarter to (0, 4) and keeps its length, so a
    // reference need not be a unit vector.
    const CVector3 reference = MiddleReference({0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(reference.x, 0.0f);
    EXPECT_FLOAT_EQ(reference.y, 4.0f);
    // A zero reference still gives a placement at the asked distance.
    const SCameraPlacement shot = PlaceAround({1.0f, 1.0f, 0.0f}, {}, 0.0f, 3.0f, 1.0f);
    // A zero reference has no direction to normalise, as when both actors stand on one spot. Only
    // the distance is checked, since the side the eye falls on is arbitrary.
    EXPECT_NEAR(std::hypot(shot.eye.x - 1.0f, shot.eye.y - 1.0f), 3.0f, 1e-5f);
}

TEST(BriefingCameraTest, PresetShotsSinkWhoWouldBlockTheView) {
    const struct {
        int32_t number;
        EFramed framed;
        bool sinkLeader;
        bool sinkPartner1;
        float degrees;
    } rows[] = {
        {1, EFramed::Middle, false, false, 0.0f},    {2, EFramed::Leader, false, true, -30.0f},
        {3, EFramed::Partner1, true, false, 30.0f},  {7, EFramed::Partner1, true, false, 45.0f},
        {12, EFramed::Partner2, true, true, -15.0f},
    };
    // Framing a partner sinks those who stand in the way: partner 1's shots sink the leader, and
    // partner 2's shot sinks both.
    for (const auto& row : rows) {
        const std::optional<SCameraShot> shot = FindShot(row.number);
        // The shot is dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(shot.has_value()) << row.number;
        EXPECT_EQ(shot->framed, row.framed) << row.number;
        EXPECT_EQ(shot->sinkLeader, row.sinkLeader) << row.number;
        EXPECT_EQ(shot->sinkPartner1, row.sinkPartner1) << row.number;
        EXPECT_FLOAT_EQ(shot->degrees, row.degrees) << row.number;
    }
    // 0 and 13 lie just outside the table's ends; an unknown number yields an empty optional, not
    // a default shot.
    EXPECT_FALSE(FindShot(0).has_value());
    EXPECT_FALSE(FindShot(13).has_value());
}

} // namespace
