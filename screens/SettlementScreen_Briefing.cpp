// The settlement screen's briefings: placing the actors, the script's steps
// with their phrases, shows, hides, gestures and camera shots, the rewards
// at the end and the close that tells the server. The units are moved and
// animated through the server world's halves (a briefing is a single-play
// scene of the local server); a client without a server world only shows
// the text and hears the phrases.

#include "screens/SettlementScreen.h"

#include "audio/MusicSystem.h"
#include "audio/SoundManager.h"
#include "client/Camera.h"
#include "client/UnitClientSpecific.h"
#include "client/WorldClient.h"
#include "core/IsaacRandom.h"
#include "core/NamedValues.h"
#include "core/TextManager.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/ItemText.h"
#include "models/AnimationDatabase.h"
#include "render/TextureManager.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitServer.h"
#include "screens/BriefingCamera.h"
#include "screens/SettlementTopics.h"
#include "server/Player.h"
#include "server/PlayerServer.h"
#include "server/QuestDatabase.h"
#include "server/WorldAccess.h"
#include "server/WorldServer.h"
#include "ui/I3DFigure.h"
#include "ui/InfoPanel.h"
#include "ui/ScrollBar.h"
#include "ui/ScrollText.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <strings.h>

namespace {

// Action numbers given to FindAnimationEntry for models that have a single gesture of each kind.
// PlayActorGesture swaps them for a random pick from the arrays below when the model is
// kVariedModel.
constexpr int32_t kTalkAction = 1;
constexpr int32_t kListenAction = 2;
// The human male model gestures from a few animations of each kind.
constexpr const char* kVariedModel = "unhuma";
// Indexed with two random bits, so this table and the listening one must both keep exactly four
// entries.
constexpr int32_t kTalkActions[4] = {1, 6, 7, 8};
constexpr int32_t kListenActions[4] = {2, 10, 12, 13};
// Phrase sounds: speech priority, full volume, as a voice, decoded from MP3.
constexpr int32_t kSpeechPriority = 256;
// Script and shot angles are in degrees while PlaceCamera takes radians, so a script angle of 90
// becomes about 1.571.
constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;
// Quest item pictures.
constexpr int32_t kPictureSlots = 7;
constexpr float kPictureDepth = 12.0f;
constexpr float kPictureBoxDepth = 20.0f;
// Half the side of the square behind a picture. With a slot centre at x = 200 the square runs from
// 140 to 260, and its frame, 5 wider on each side, from 135 to 265.
constexpr int32_t kPictureHalf = 60;
constexpr uint32_t kPictureBackColour = 0xA0000000u;
constexpr uint32_t kFadedPicture = 0x82FFFFFFu;
// A unit with this flag gets no walking order from MoveActorTo, though it can still be placed
// instantly.
constexpr uint32_t kScriptHeldFlag = 0x800000;

// A unit faces along its negative local Y axis, so the axis is negated here. Code that needs a
// heading should come through this function rather than read the axis itself.
CVector3 FacingOf(const CUnit& unit) {
    const CVector3 axis = unit.localOrientation.GetAxisY();
    return {-axis.x, -axis.y, -axis.z};
}

// Drops the height and scales the rest to length 1, so (3, 4, 9) gives (0.6, 0.8, 0).
CVector3 Flat(const CVector3& v) {
    const float length = std::hypot(v.x, v.y);
    // The negated comparison also catches NaN, which would pass a plain "length <= 0" test. Zero,
    // NaN and infinite input all fall back to the +Y direction, so callers get a usable heading
    // and no division by zero.
    if (!(length > 0.0f) || !std::isfinite(length))
        return {0.0f, 1.0f, 0.0f};
    return {v.x / length, v.y / length, 0.0f};
}

CVector3 Towards(const CVector3& from, const CVector3& to) {
    return Flat({to.x - from.x, to.y - from.y, 0.0f});
}

// Turns a script word or item name into the lookup form: "Old Key" becomes "old_key". The cast to
// unsigned char is needed because tolower is undefined for negative char values.
std::string QuestItemName(std::string name) {
    for (char& c : name)
        c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

// ---- Placing ----

float CBaseScreen::PrototypeReach(int32_t unitKey) const {
    // A missing unit or prototype counts as reach 0, which leaves only kSceneGap between the
    // actors in SelectTopic.
    const CUnit* unit = SceneUnit(unitKey);
    const SUnitPrototype* prototype = unit != nullptr ? unit->GetPrototype() : nullptr;
    return prototype != nullptr ? static_cast<float>(prototype->value37) : 0.0f;
}

float CBaseScreen::PrototypeEyeHeight(int32_t unitKey) const {
    const CUnit* unit = SceneUnit(unitKey);
    const SUnitPrototype* prototype = unit != nullptr ? unit->GetPrototype() : nullptr;
    return prototype != nullptr ? static_cast<float>(prototype->value38) : 0.0f;
}

// Works out who plays in the chosen topic and where they stand, then sends them there. A goodbye,
// a constructor topic, an unreadable script or a script without a partner goes back to kModeFree
// without starting a scene. The script is read here only to find the cast; StartBriefing reads it
// again for playing.
void CBaseScreen::SelectTopic(bool instant, bool recordPlaces) {
    CUnit* leader = SceneUnit(leaderKey);
    if (leader == nullptr || chosenTopic == settlement::kGoodbye) {
        mode = kModeFree;
        return;
    }
    if (settlement::IsConstructorTopic(chosenTopic)) {
        const std::optional<int32_t> stage = settlement::ConstructorStage(chosenTopic);
        if (stage && HasCampStage(*stage))
            OpenCamp(*stage);
        mode = kModeFree;
        return;
    }
    // The keys must be cleared first, since the scan below fills the first empty one and would
    // otherwise keep the cast of the previous topic.
    partner1Key = -1;
    partner2Key = -1;
    CTextManager* texts = GetResources().GetTexts();
    const std::optional<SBriefingScript> read =
        texts != nullptr ? briefing::ReadScript(*texts, settlement::TopicEntryName(chosenTopic)) : std::nullopt;
    if (!read) {
        mode = kModeFree;
        arrivalBriefing = 0;
        return;
    }
    // The cast comes from the script's #show lines. The first unit other than the leader becomes
    // partner 1, and a different one after that becomes partner 2. With leader, A, A, B shown in
    // that order, partner 1 is A and partner 2 is B. Names that match no unit, such as quest
    // items, are passed over.
    for (const SBriefingSection& section : read->sections) {
        if (section.words[0] != "#show" || section.words.size() < 2)
            continue;
        const int32_t who = NameToId(section.words[1]);
        if (who == leaderKey || SceneUnit(who) == nullptr)
            continue;
        if (partner1Key < 0)
            partner1Key = who;
        else if (who != partner1Key)
            partner2Key = who;
    }
    CUnit* partner1 = SceneUnit(partner1Key);
    if (partner1 == nullptr) {
        mode = kModeFree;
        arrivalBriefing = 0;
        return;
    }

    // Only one of the two main actors moves. When restricted is set, the leader keeps his place
    // and partner 1 is put in front of him; otherwise partner 1 stays and the leader comes to him.
    // The gap uses partner 1's reach in both cases.
    const float gap = PrototypeReach(partner1Key) + kSceneGap;
    CVector3 leaderAt = leader->localPosition;
    CVector3 partner1At = partner1->localPosition;
    if (restricted != 0) {
        const CVector3 facing = FacingOf(*leader);
        partner1At = {leaderAt.x + gap * facing.x, leaderAt.y + gap * facing.y, leaderAt.z + gap * facing.z};
    } else {
        const CVector3 facing = FacingOf(*partner1);
        leaderAt = {partner1At.x + gap * facing.x, partner1At.y + gap * facing.y, partner1At.z + gap * facing.z};
    }
    const CVector3 middle{(leaderAt.x + partner1At.x) / 2.0f, (leaderAt.y + partner1At.y) / 2.0f,
                          (leaderAt.z + partner1At.z) / 2.0f};
    // Partner 2 stands a quarter turn to the side of the line between the other two, as far from
    // its middle as they are. With the leader at (0, 0) and partner 1 at (3, 0), the middle is
    // (1.5, 0) and partner 2 gets (1.5, -1.5).
    const CVector3 partner2At{middle.x + (partner1At.y - middle.y), middle.y - (partner1At.x - middle.x), middle.z};

    CUnit* partner2 = SceneUnit(partner2Key);
    // Home places must be read before anyone is moved, because HideActor and EndBriefing send the
    // partners back to them. Slot 0 belongs to partner 2 and slot 1 to partner 1, who needs a home
    // only when he is the one who moves.
    if (recordPlaces) {
        if (restricted != 0)
            homePlaces[1] = {partner1->localPosition, FacingOf(*partner1)};
        if (partner2 != nullptr)
            homePlaces[0] = {partner2->localPosition, FacingOf(*partner2)};
    }
    scenePlaces[0] = {leaderAt, Towards(leaderAt, partner1At)};
    scenePlaces[1] = {partner1At, Towards(partner1At, leaderAt)};
    scenePlaces[2] = {partner2At, Towards(partner2At, middle)};
    // The camera frames the places at the height the client shows the
    // actors on the ground (the server may keep its units at 0).
    scenePlaces[0].point.z = ShownHeight(leaderKey);
    scenePlaces[1].point.z = ShownHeight(partner1Key);
    scenePlaces[2].point.z = (scenePlaces[0].point.z + scenePlaces[1].point.z) / 2.0f;

    // A partner still walking home from an earlier briefing stops going there.
    const auto dropMove = [this](int32_t who, const SPlace& home) {
        // A move with wait unset is a walk home. Its unit is then somewhere along the way, so the
        // position recorded above is not its home, and the target of the dropped move replaces it.
        // A move with wait set was a walk into a scene and is dropped without touching the home
        // place.
        for (auto move = actorMoves.begin(); move != actorMoves.end(); ++move) {
            if (move->unitKey != who)
                continue;
            // The address of the passed place tells which slot to fill, so callers must pass an
            // element of homePlaces itself and not a copy.
            if (!move->wait)
                homePlaces[&home == &homePlaces[0] ? 0 : 1] = {move->target, move->direction};
            // Erasing invalidates the iterator, so the function returns at once. Only the first
            // move found for the unit is dropped.
            actorMoves.erase(move);
            return;
        }
    };
    // Old moves are dropped before the new ones are queued below; the other way round, this search
    // could erase the walk into the scene.
    if (partner2Key >= 0)
        dropMove(partner2Key, homePlaces[0]);
    if (restricted != 0)
        dropMove(partner1Key, homePlaces[1]);

    if (restricted == 0)
        MoveActorTo(leaderKey, scenePlaces[0].point, scenePlaces[0].facing, true, instant, false);
    else
        MoveActorTo(partner1Key, scenePlaces[1].point, scenePlaces[1].facing, true, instant, false);
    if (partner2Key >= 0)
        MoveActorTo(partner2Key, scenePlaces[2].point, scenePlaces[2].facing, true, instant, false);

    // Instant placing leaves nothing to wait for, so the first phrase plays within this call.
    // Otherwise the queued moves are carried on by UpdateActorMoves while the mode is
    // kModeWalking.
    if (instant)
        StartBriefing();
    else
        mode = kModeWalking;
}

// Prefers the height of the client's unit and falls back to the scene unit, then to 0 when neither
// exists.
float CBaseScreen::ShownHeight(int32_t unitKey) const {
    if (const CUnit* shown = ClientUnit(unitKey))
        return shown->localPosition.z;
    const CUnit* unit = SceneUnit(unitKey);
    return unit != nullptr ? unit->localPosition.z : 0.0f;
}

// For the three cast members this gives the planned scene place, not where the unit is at the
// moment, so a camera shot does not depend on how exactly they arrived. Other units give their
// current position.
bool CBaseScreen::PlaceOf(int32_t unitKey, SPlace& place) const {
    // Needed because an absent partner has the key -1: without this test a key of -1 would match
    // the empty partner and return a stale scene place.
    if (unitKey < 0)
        return false;
    if (unitKey == leaderKey) {
        place = scenePlaces[0];
        return true;
    }
    if (unitKey == partner1Key) {
        place = scenePlaces[1];
        return true;
    }
    if (unitKey == partner2Key) {
        place = scenePlaces[2];
        return true;
    }
    const CUnit* unit = SceneUnit(unitKey);
    if (unit == nullptr)
        return false;
    place = {unit->localPosition, FacingOf(*unit)};
    place.point.z = ShownHeight(unitKey);
    return true;
}

// Places a unit at once, without walking. If the grid refuses the move, the unit keeps its
// position and its heading.
void CBaseScreen::PutUnitAt(int32_t unitKey, const CVector3& point, const CVector3& direction) {
    CUnitServer* half = ServerUnit(unitKey);
    if (half == nullptr || half->unit == nullptr)
        return;
    if (!GetWorldServer().GetObjectGrid().Move(half->unit, point))
        return;
    const CVector3 facing = Flat(direction);
    // The heading is set on the server's unit and on the client's, so the shown actor turns at
    // once too.
    half->unit->SetHeading(facing);
    if (CUnit* shown = ClientUnit(unitKey))
        shown->SetHeading(facing);
    // Standing at the new place (a stop alone would walk it back to where its
    // last move left off), and the clients told.
    half->Reset();
    half->unit->SetChanged(UpdateChannelPlacement);
}

// Sends an actor to a place, either at once or on foot. The wait flag is kept with the move and
// marks a walk into the scene (true) or home (false), which SelectTopic relies on when it drops
// old moves.
void CBaseScreen::MoveActorTo(int32_t unitKey, const CVector3& point, const CVector3& direction, bool wait,
                              bool instant, bool run) {
    CUnitServer* half = ServerUnit(unitKey);
    if (half == nullptr || half->unit == nullptr)
        return;
    CVector3 target = point;
    // The height of the given point is ignored and the server unit's own height used. Scene places
    // carry the height shown by the client, which may differ from the server's.
    target.z = half->unit->localPosition.z;
    if (instant) {
        PutUnitAt(unitKey, target, direction);
        return;
    }
    // Tested after the instant branch, so a held unit can still be placed but gets neither a
    // walking order nor an entry in actorMoves.
    if ((half->unit->flags & kScriptHeldFlag) != 0)
        return;
    actorMoves.push_back({target, direction, kMoveWalking, unitKey, 0.0f, wait});
    half->ai.MoveToPoint(target, run ? 1 : 0, false);
}

// Takes each queued move from walking to turning to done. Orders go to the server's half, but
// arrival is judged by the client's unit, so a move ends only when the player sees it end.
void CBaseScreen::UpdateActorMoves() {
    const float elapsed = FrameSeconds();
    for (SActorMove& move : actorMoves) {
        move.elapsed += elapsed;
        CUnitServer* half = ServerUnit(move.unitKey);
        const CUnit* shown = ClientUnit(move.unitKey);
        // Without both halves the move can be neither steered nor observed, so it is given up
        // rather than left in the list.
        if (half == nullptr || shown == nullptr) {
            move.state = kMoveDone;
            continue;
        }
        // An actor that is blocked or cannot finish turning would keep its move open forever.
        // After kActorMoveLimit seconds it is put at its target, facing the right way.
        if (move.elapsed > kActorMoveLimit) {
            PutUnitAt(move.unitKey, move.target, move.direction);
            move.state = kMoveDone;
            continue;
        }
        if (move.state == kMoveWalking) {
            const float dx = shown->localPosition.x - move.target.x;
            const float dy = shown->localPosition.y - move.target.y;
            // Squared distances are compared, which saves a square root; kArrivedSquared must
            // therefore hold a squared value. Height is left out, as the server and the client may
            // disagree on it.
            if (dx * dx + dy * dy < kArrivedSquared) {
                move.state = kMoveTurning;
                half->ai.RotateTo(Flat(move.direction), 1.0f);
            }
        } else if (move.state == kMoveTurning) {
            const CVector3 facing = FacingOf(*shown);
            const CVector3 wanted = Flat(move.direction);
            const float dx = facing.x - wanted.x;
            const float dy = facing.y - wanted.y;
            // Both directions have length 1 when flat, so their squared difference runs from 0
            // when equal to 4 when opposite, and the arrival limit serves here as well.
            if (dx * dx + dy * dy < kArrivedSquared)
                move.state = kMoveDone;
        }
    }
    // Finished moves are removed only after the loop, because erasing inside it would invalidate
    // the range being walked.
    std::erase_if(actorMoves, [](const SActorMove& move) { return move.state == kMoveDone; });
}

// Lowers a unit for a camera shot and remembers its height. A unit already sunk is left alone; a
// second pass would store the lowered height as the original, and Raise could no longer bring it
// back.
void CBaseScreen::Sink(int32_t unitKey) {
    CUnitServer* half = ServerUnit(unitKey);
    if (half == nullptr || half->unit == nullptr || sunkHeights.contains(unitKey))
        return;
    sunkHeights[unitKey] = half->unit->localPosition.z;
    CWorldAccess::SetUnitHeight(unitKey, kSunkHeight);
}

void CBaseScreen::Raise(int32_t unitKey) {
    const auto sunk = sunkHeights.find(unitKey);
    if (sunk == sunkHeights.end())
        return;
    if (ServerUnit(unitKey) != nullptr)
        CWorldAccess::SetUnitHeight(unitKey, sunk->second);
    // The entry goes even when the server's unit no longer exists. RaiseAll loops until the map is
    // empty and would never end if a vanished unit kept its entry.
    sunkHeights.erase(sunk);
}

void CBaseScreen::RaiseAll() {
    while (!sunkHeights.empty())
        Raise(sunkHeights.begin()->first);
}

// ---- Playing ----

void CBaseScreen::StartBriefing() {
    CSoundManager& sounds = GetResources().GetSounds();
    if (phraseSound >= 0)
        phraseSound = sounds.StopSound(phraseSound);
    if (CMusicSystem* music = GetResources().GetMusic())
        music->FadeOut();
    CTextManager* texts = GetResources().GetTexts();
    script = texts != nullptr ? briefing::ReadScript(*texts, settlement::TopicEntryName(chosenTopic)) : std::nullopt;
    scriptCursor = 0;
    if (!script) {
        mode = kModeFree;
        return;
    }
    SendEvent(kEventClearSelection, -1);
    const CCamera& camera = GetCamera();
    savedCameraEye = camera.localPosition;
    const CVector3 axis = camera.localOrientation.GetAxisZ();
    // The camera has no stored target, so a point one unit along its Z axis stands for its
    // direction. EndBriefing sends the eye and this point back to restore the view.
    savedCameraTarget = {savedCameraEye.x + axis.x, savedCameraEye.y + axis.y, savedCameraEye.z + axis.z};
    transcript.clear();
    textView->SetText("");
    mode = kModePlaying;
    // Must be set before the first step, which uses it for the phrase's duration and the opening
    // camera shot and then clears it.
    firstPhrase = 1;
    StepBriefing(false);
}

// The transcript gets every line, also while skipping, when the text view is left alone.
// FinishSkippedBriefing then shows the whole transcript in one go.
void CBaseScreen::AppendLine(const std::string& line, bool skip) {
    transcript += line;
    if (!skip)
        textView->AppendText(line);
}

// Plays one step of the script, or with skip set only applies its lasting effects: actors and
// pictures come and go and the transcript grows, but no sound, timer or gestures start. The stage
// actions run before the phrase because the camera and the gestures look the speaker up among the
// shown actors.
void CBaseScreen::StepBriefing(bool skip) {
    if (!script) {
        mode = kModeFree;
        return;
    }
    // The previous shot may have sunk some actors. They come back up before the new step shows,
    // hides or frames anyone.
    RaiseAll();
    const SBriefingStep step = briefing::NextStep(*script, scriptCursor);
    for (const SBriefingStageAction& action : step.stage) {
        if (action.kind == SBriefingStageAction::EKind::Show)
            ShowActor(action.name, action.slot);
        else
            HideActor(action.name, skip, action.run);
    }

    CSoundManager& sounds = GetResources().GetSounds();
    std::string line;
    if (step.phraseRead) {
        // The displayed name is the unit's own, then the one remembered in speakerNames, and last
        // the plain word from the script, which also serves speakers without a unit.
        const int32_t speakerKey = NameToId(step.speaker);
        std::string name = step.speaker;
        if (const CUnit* unit = SceneUnit(speakerKey)) {
            name = unit->GetName();
            if (name.empty()) {
                const auto known = speakerNames.find(speakerKey);
                name = known != speakerNames.end() ? known->second : step.speaker;
            }
        }
        line = briefing::PhraseLine(name, step.text, step.lips);
        transcript += line;
    }
    if (phraseSound >= 0)
        phraseSound = sounds.StopSound(phraseSound);
    if (!skip && step.phraseRead) {
        if (step.speech > 0) {
            SSoundParams params;
            params.sampleName = briefing::SpeechFile(chosenTopic, step.speech);
            params.priority = kSpeechPriority;
            params.volume = 100;
            params.voice = true;
            params.decodeMp3 = true;
            phraseSound = sounds.PlaySound(params);
        }
        // The duration comes from the finished line including the speaker's name, and it is set
        // whether or not the phrase has a sound.
        phraseTimer = briefing::PhraseSeconds(line, firstPhrase != 0);
        textView->AppendText(line);
    }
    // The rewards follow the last phrase, so the step leaves kModePlaying here. The blank line
    // before them goes to the text view only, not to the transcript.
    if (step.last) {
        if (!skip)
            textView->AppendText("\n");
        ListRewards(skip);
        mode = kModeFinished;
    }
    // While skipping, the shots of passed steps are not set; only the last one is, so the camera
    // ends where normal playing would leave it.
    if (!skip || step.last)
        FrameSpeaker(step);
    if (!skip && step.phraseRead)
        StageGestures(step);
    firstPhrase = 0;
    if (skip && step.last)
        FinishSkippedBriefing();
}

void CBaseScreen::FrameSpeaker(const SBriefingStep& step) {
    Raise(leaderKey);
    Raise(partner1Key);
    // The camera follows only a phrase that a shown actor speaks.
    const int32_t speaker = step.phraseRead ? ShownActorNamed(step.speaker) : -1;
    if (speaker < 0)
        return;
    // A free camera is given by the script as angle, distance and height. The number picks what it
    // turns around: 2 the leader, 3 partner 1, 4 partner 2, anything else the middle between the
    // first two. An absent partner leaves the camera as it was.
    if (step.freeCamera) {
        const float angle = step.cameraDegrees * kDegrees;
        switch (step.cameraNumber) {
        case 2:
            if (leaderKey >= 0)
                PlaceCamera(leaderKey, angle, step.cameraDistance, step.cameraHeight);
            return;
        case 3:
            if (partner1Key >= 0)
                PlaceCamera(partner1Key, angle, step.cameraDistance, step.cameraHeight);
            return;
        case 4:
            if (partner2Key >= 0)
                PlaceCamera(partner2Key, angle, step.cameraDistance, step.cameraHeight);
            return;
        default:
            PlaceCamera(-1, angle, step.cameraDistance, step.cameraHeight);
            return;
        }
    }
    if (step.cameraNumber > 0) {
        SetCameraShot(step.cameraNumber);
        return;
    }
    // Without a camera in the script the shot follows the speaker: shot 1 opens the briefing, then
    // 2 is for the leader, 4 for partner 2 and 3 for anyone else.
    if (firstPhrase != 0)
        SetCameraShot(1);
    else if (speaker == leaderKey)
        SetCameraShot(2);
    else if (speaker == partner2Key)
        SetCameraShot(4);
    else
        SetCameraShot(3);
}

// Gives the speaker a talking gesture and, if the phrase asks for it, moving lips, while the other
// shown actors listen with closed mouths.
void CBaseScreen::StageGestures(const SBriefingStep& step) {
    const int32_t speaker = ShownActorNamed(step.speaker);
    for (const SShownActor& actor : shownActors) {
        if (actor.unitKey != speaker) {
            PlayActorGesture(actor.unitKey, false);
            SetLips(actor.unitKey, false);
            continue;
        }
        speakingKey = speaker;
        SetLips(speaker, step.lips);
        CUnitServer* half = ServerUnit(speaker);
        if (step.animation > 0 && half != nullptr && half->unit != nullptr) {
            half->Reset();
            CInterface3D* root = interfaceRoot;
            // The handler captures the interface root and not this screen, and finds the screen
            // anew when the animation ends. If another screen is on top by then, the cast fails
            // and nothing happens. An actor hidden meanwhile is left alone too.
            half->onAnimationEnd = [root](CUnit& unit) {
                if (auto* screen = dynamic_cast<CBaseScreen*>(root->GetTopScreen()))
                    if (screen->IsShown(unit.GetKey()))
                        screen->PlayActorGesture(unit.GetKey(), false);
            };
            if (const SAnimationEntry* entry = half->unit->FindAnimationEntry(static_cast<uint32_t>(step.animation)))
                half->PlayNamedAnimation(entry->name);
        } else {
            PlayActorGesture(speaker, true);
        }
    }
}

// Brings the screen to the state normal playing would end in: the full text scrolled to its end,
// everybody listening and no pictures left.
void CBaseScreen::FinishSkippedBriefing() {
    textView->SetText(transcript);
    textView->SetPosition(textView->GetRange());
    for (const SShownActor& actor : shownActors) {
        PlayActorGesture(actor.unitKey, false);
        SetLips(actor.unitKey, false);
    }
    speakingKey = -1;
    RemoveAllQuestPictures();
}

// Adds the reward lines after the last phrase. It only writes text and grants nothing; the
// briefing is completed in EndBriefing.
void CBaseScreen::ListRewards(bool skip) {
    const CBriefingRecord* record = GetQuestDatabase().FindBriefing(chosenTopic);
    CTextManager* texts = GetResources().GetTexts();
    const auto label = [texts](const char* who) {
        std::string text;
        if (texts != nullptr)
            texts->GetString(who, text);
        return text;
    };
    if (NetworkGame() && !chosenTopic.empty() && std::tolower(static_cast<unsigned char>(chosenTopic[0])) == 'z')
        if (CPlayer* player = GetWorldServer().GetPlayer(0))
            for (CBaseObject* received : player->GetReceivedItems()) {
                const auto* item = dynamic_cast<const CItemQuest*>(received);
                if (item == nullptr)
                    continue;
                std::string name;
                if (texts != nullptr)
                    texts->FormatItemName(MakeTextInfo(*item), name);
                AppendLine(briefing::RewardLine(label("brief_lost_item"), ScrollText::PlainText(name)), skip);
            }
    if (record == nullptr)
        return;
    // Amounts are cut to whole numbers, not rounded, so 12.9 is listed as 12. The isfinite tests
    // at the calls matter because converting an infinite float to an integer is undefined.
    const auto whole = [](float value) { return std::to_string(static_cast<int64_t>(value)); };
    if (record->experience > 0.0f && std::isfinite(record->experience))
        AppendLine(briefing::RewardLine(label("brief_get_exp"), whole(record->experience)), skip);
    if (record->money > 0.0f && std::isfinite(record->money))
        AppendLine(briefing::RewardLine(label("brief_get_money"), whole(record->money)), skip);
    const auto listItems = [&](const std::vector<std::string>& names, const char* who) {
        CItemManager* items = GetResources().GetItemManager();
        for (const std::string& text : names) {
            if (items == nullptr || !IsKnownItemText(text))
                continue;
            // The item is created only to have its name formatted. It is released right after
            // that, before the line is added, and never reaches an inventory.
            CItem* item = items->CreateItemFromText(text);
            if (item == nullptr)
                continue;
            std::string name;
            if (texts != nullptr)
                texts->FormatItemName(MakeTextInfo(*item), name);
            item->Release();
            AppendLine(briefing::RewardLine(label(who), ScrollText::PlainText(name)), skip);
        }
    };
    listItems(record->giveItems, "brief_get_item");
    listItems(record->removeItems, "brief_lost_item");
    const auto listQuests = [&](const std::vector<std::string>& keys, const char* who) {
        for (const std::string& quest : keys) {
            const auto parts = settlement::SplitBriefingName(quest);
            // The third part of the briefing name selects the "quest ..." text, whose first line
            // is the title. A text that was opened must be closed again below before the next
            // quest opens its own.
            if (!parts || texts == nullptr || !texts->OpenText("quest " + (*parts)[2]))
                continue;
            std::string title;
            texts->ReadLine(title, false);
            texts->CloseText();
            AppendLine(briefing::RewardLine(label(who), title), skip);
        }
    };
    listQuests(record->giveQuests, "brief_get_quest");
    listQuests(record->completeQuests, "brief_complete_quest");
    // The number becomes part of the text key, so a value of 3 shows the text
    // "brief_get_specials_3".
    if (record->value10 > 0)
        AppendLine(briefing::RewardLine(label(("brief_get_specials_" + std::to_string(record->value10)).c_str())),
                   skip);
}

// ---- Stage ----

void CBaseScreen::SetLips(int32_t unitKey, bool moving) {
    CUnit* unit = ClientUnit(unitKey);
    auto* look = unit != nullptr ? dynamic_cast<CUnitClientSpecific*>(unit->GetUnitSpecific()) : nullptr;
    if (look == nullptr)
        return;
    // The companion animates the mouth of a unit carrying the talking flag.
    if (moving) {
        unit->flags |= CUnitClientSpecific::kFlagTalking;
    } else {
        // Clearing the flag stops the talking, but the mouth could be left half open, so it is
        // closed explicitly.
        unit->flags &= ~CUnitClientSpecific::kFlagTalking;
        look->CloseMouth(true);
    }
}

void CBaseScreen::SetWeaponShown(int32_t unitKey, bool shown) {
    CUnit* unit = ClientUnit(unitKey);
    if (auto* look = unit != nullptr ? dynamic_cast<CUnitClientSpecific*>(unit->GetUnitSpecific()) : nullptr)
        look->SetWeaponsHidden(!shown);
}

bool CBaseScreen::IsShown(int32_t unitKey) const {
    return std::any_of(shownActors.begin(), shownActors.end(),
                       [unitKey](const SShownActor& actor) { return actor.unitKey == unitKey; });
}

// Compares with the word the actor was shown under, ignoring case, and not with the unit's name.
// Returns -1 for a speaker who is not on stage.
int32_t CBaseScreen::ShownActorNamed(const std::string& word) const {
    for (const SShownActor& actor : shownActors)
        if (strcasecmp(actor.name.c_str(), word.c_str()) == 0)
            return actor.unitKey;
    return -1;
}

// Shows a unit if the name belongs to one, otherwise a quest item's picture in the given slot. A
// name that fits neither is ignored.
void CBaseScreen::ShowActor(const std::string& name, int32_t slot) {
    const int32_t who = NameToId(name);
    if (SceneUnit(who) != nullptr) {
        // Removing an earlier entry first keeps a unit in the list once even if the script shows
        // it twice; the newer word then replaces the older.
        std::erase_if(shownActors, [who](const SShownActor& actor) { return actor.unitKey == who; });
        shownActors.push_back({who, name});
        SendEvent(kEventMark, who);
        if (who == leaderKey)
            SetWeaponShown(who, false);
        if (CUnitServer* half = ServerUnit(who)) {
            CInterface3D* root = interfaceRoot;
            half->onAnimationEnd = [root](CUnit& unit) {
                if (auto* screen = dynamic_cast<CBaseScreen*>(root->GetTopScreen()))
                    if (screen->IsShown(unit.GetKey()))
                        screen->PlayActorGesture(unit.GetKey(), false);
            };
        }
        return;
    }
    if (slot < 0)
        return;
    // Showing the same item again replaces its picture, so it can move to another slot without
    // leaving a copy behind.
    for (size_t i = 0; i < questPictures.size(); ++i)
        if (strcasecmp(questPictures[i].name.c_str(), name.c_str()) == 0) {
            RemoveQuestPicture(i);
            break;
        }
    // A script's word has no blanks: "old_key" also names the item "old key".
    const SQuestItemPrototype* record = GetItemDatabase().FindQuestItem(QuestItemName(name));
    if (record == nullptr) {
        std::string spaced = QuestItemName(name);
        std::replace(spaced.begin(), spaced.end(), '_', ' ');
        record = GetItemDatabase().FindQuestItem(spaced);
    }
    if (record == nullptr)
        return;
    const briefing::SSlotCentre centre = briefing::SlotCentre(slot);
    SQuestPicture picture;
    picture.name = name;
    // The slot number decides the look: below kPictureSlots the picture gets a backing and a
    // frame, at exactly kPictureSlots it stands alone, and above that it is drawn faded.
    if (slot < kPictureSlots) {
        picture.backing = AddFigure(nullptr);
        if (picture.backing != nullptr) {
            picture.backing->SetQuad(kPictureBoxDepth, 100.0f, static_cast<float>(centre.x - kPictureHalf),
                                     static_cast<float>(centre.y - kPictureHalf),
                                     static_cast<float>(centre.x + kPictureHalf),
                                     static_cast<float>(centre.y + kPictureHalf), 0.0f, 0.0f, 256.0f, 256.0f);
            picture.backing->SetUntextured(kPictureBackColour);
        }
        picture.frame = AddFigure(nullptr);
        if (picture.frame != nullptr)
            picture.frame->SetFrame(kPictureBoxDepth, 100.0f, static_cast<float>(centre.x - kPictureHalf - 5),
                                    static_cast<float>(centre.y - kPictureHalf - 5),
                                    static_cast<float>(centre.x + kPictureHalf + 5),
                                    static_cast<float>(centre.y + kPictureHalf + 5), 5.0f, 2.0f, 254.0f, 180.0f,
                                    249.0f);
    }
    const std::string figureName = "initqu" + std::to_string(record->pictureNumber) + "item";
    picture.picture = AddFigure(figureName.c_str());
    // Without the main figure there is nothing to show. The picture is not in the list yet, so
    // RemoveQuestPicture cannot reach it and its box must be removed here.
    if (picture.picture == nullptr) {
        if (picture.backing != nullptr)
            RemoveFigure(picture.backing);
        if (picture.frame != nullptr)
            RemoveFigure(picture.frame);
        return;
    }
    if (slot > kPictureSlots)
        picture.picture->SetUntextured(kFadedPicture);
    picture.texture = CreateTexture(256, 256, CTextureManager::kKindBlank1555);
    char image[16];
    // The number is padded to four digits, so picture 7 loads "quitem0007", while the figure name
    // above uses it unpadded, as "initqu7item".
    std::snprintf(image, sizeof(image), "quitem%04d", record->pictureNumber);
    LoadImageToTexture(picture.texture, image, 64, 64, 64, 64, 0, 192);
    picture.picture->SetTexture(picture.texture);
    picture.picture->SetScreenPosition(static_cast<float>(centre.x), static_cast<float>(centre.y), kPictureDepth);
    picture.picture->localOrientation = CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, std::numbers::pi_v<float>);
    questPictures.push_back(picture);
}

// Undoes what the briefing did to an actor: mark, lips, hidden weapons, height and gesture. It
// leaves shownActors unchanged, so EndBriefing can call it while walking that list; the caller
// removes the entry.
void CBaseScreen::ResetActor(int32_t unitKey) {
    SendEvent(kEventUnmark, unitKey);
    SetLips(unitKey, false);
    SetWeaponShown(unitKey, true);
    Raise(unitKey);
    if (CUnitServer* half = ServerUnit(unitKey)) {
        // The handler is dropped before the reset, so the end of an animation can no longer start
        // another gesture on an actor that has left the stage.
        half->onAnimationEnd = nullptr;
        half->Reset();
    }
}

void CBaseScreen::HideActor(const std::string& name, bool skip, bool run) {
    const int32_t who = NameToId(name);
    if (IsShown(who)) {
        ResetActor(who);
        std::erase_if(shownActors, [who](const SShownActor& actor) { return actor.unitKey == who; });
        // Partner 2 goes home as soon as he is hidden, at once when skipping. Clearing his key
        // afterwards keeps EndBriefing from sending him a second time. Partner 1 stays until the
        // briefing ends.
        if (who == partner2Key) {
            MoveActorTo(who, homePlaces[0].point, homePlaces[0].facing, false, skip, run);
            partner2Key = -1;
        }
        return;
    }
    for (size_t i = 0; i < questPictures.size(); ++i)
        if (strcasecmp(questPictures[i].name.c_str(), name.c_str()) == 0) {
            RemoveQuestPicture(i);
            return;
        }
}

void CBaseScreen::RemoveQuestPicture(size_t index) {
    // The index must be valid. The reference dies with the erase at the end, so the texture and
    // the figures have to be removed before it.
    SQuestPicture& picture = questPictures[index];
    if (picture.texture != nullptr)
        RemoveTexture(picture.texture);
    for (CI3DFigure* figure : {picture.picture, picture.backing, picture.frame})
        if (figure != nullptr)
            RemoveFigure(figure);
    questPictures.erase(questPictures.begin() + static_cast<std::ptrdiff_t>(index));
}

void CBaseScreen::RemoveAllQuestPictures() {
    while (!questPictures.empty())
        RemoveQuestPicture(questPictures.size() - 1);
}

// Starts a talking or listening animation. When it ends, the handler calls this again for
// listening, so an actor talks through one animation and then keeps listening until he is hidden
// or given another gesture.
void CBaseScreen::PlayActorGesture(int32_t unitKey, bool talking) {
    CUnitServer* half = ServerUnit(unitKey);
    if (half == nullptr || half->unit == nullptr)
        return;
    int32_t action = talking ? kTalkAction : kListenAction;
    const SUnitPrototype* prototype = half->unit->GetPrototype();
    if (prototype != nullptr && prototype->modelName == kVariedModel) {
        // Masking with 3 gives 0 to 3. A pick of 2 plays action 7 for talking or 12 for listening,
        // and each repeat draws again.
        const uint32_t pick = GetIsaacRandom().Next() & 3u;
        action = talking ? kTalkActions[pick] : kListenActions[pick];
    }
    half->Reset();
    CInterface3D* root = interfaceRoot;
    half->onAnimationEnd = [root](CUnit& unit) {
        if (auto* screen = dynamic_cast<CBaseScreen*>(root->GetTopScreen()))
            if (screen->IsShown(unit.GetKey()))
                screen->PlayActorGesture(unit.GetKey(), false);
    };
    if (const SAnimationEntry* entry = half->unit->FindAnimationEntry(static_cast<uint32_t>(action)))
        half->PlayNamedAnimation(entry->name);
}

// ---- Camera ----

void CBaseScreen::PlaceCamera(int32_t actorKey, float angle, float distance, float height) {
    CVector3 lookAt{};
    CVector3 reference{};
    if (actorKey >= 0) {
        SPlace place;
        if (!PlaceOf(actorKey, place))
            return;
        const CVector3 facing = Flat(place.facing);
        lookAt = briefing::ActorLookAt(place.point, facing, PrototypeReach(actorKey), PrototypeEyeHeight(actorKey));
        reference = facing;
    } else {
        const CVector3& leaderAt = scenePlaces[0].point;
        const CVector3& partner1At = scenePlaces[1].point;
        lookAt = {(leaderAt.x + partner1At.x) / 2.0f, (leaderAt.y + partner1At.y) / 2.0f,
                  (leaderAt.z + partner1At.z) / 2.0f};
        reference = briefing::MiddleReference(leaderAt, partner1At);
    }
    const briefing::SCameraPlacement placement = briefing::PlaceAround(lookAt, reference, angle, distance, height);
    SendCameraPlacement(placement.eye, placement.target, 1);
}

// Plays one of the numbered shots. An unknown number leaves the camera and the actors as they are.
void CBaseScreen::SetCameraShot(int32_t number) {
    const std::optional<briefing::SCameraShot> shot = briefing::FindShot(number);
    if (!shot)
        return;
    const float width = std::hypot(scenePlaces[0].point.x - scenePlaces[1].point.x,
                                   scenePlaces[0].point.y - scenePlaces[1].point.y);
    const auto sink = [this](int32_t who) {
        if (who < 0)
            return;
        Sink(who);
    };
    // Actors the shot does not want in place are sunk here and stay down until the next step or
    // the end raises them.
    if (shot->sinkLeader)
        sink(leaderKey);
    if (shot->sinkPartner1)
        sink(partner1Key);
    // Some shots give their distance as a multiple of the gap between the two main actors. With a
    // gap of 3, a factor of 1.5 puts the camera 4.5 away, while a fixed distance is used
    // unchanged.
    const float distance = shot->distanceTimesWidth ? shot->distance * width : shot->distance;
    const float angle = shot->degrees * kDegrees;
    switch (shot->framed) {
    case briefing::EFramed::Middle:
        PlaceCamera(-1, angle, distance, shot->height);
        return;
    case briefing::EFramed::Leader:
        if (leaderKey >= 0)
            PlaceCamera(leaderKey, angle, distance, shot->height);
        return;
    case briefing::EFramed::Partner1:
        if (partner1Key >= 0)
            PlaceCamera(partner1Key, angle, distance, shot->height);
        return;
    case briefing::EFramed::Partner2:
        if (partner2Key >= 0)
            PlaceCamera(partner2Key, angle, distance, shot->height);
        return;
    }
}

// ---- The end ----

void CBaseScreen::EndBriefing() {
    CSoundManager& sounds = GetResources().GetSounds();
    if (phraseSound >= 0)
        phraseSound = sounds.StopSound(phraseSound);
    if (CMusicSystem* music = GetResources().GetMusic())
        music->FadeIn();
    RemoveAllQuestPictures();
    for (const SShownActor& actor : shownActors)
        ResetActor(actor.unitKey);
    shownActors.clear();
    // Everyone must be raised before the walks home below, because MoveActorTo takes the target's
    // height from the unit's current one.
    RaiseAll();
    speakingKey = -1;
    if (partner2Key >= 0) {
        MoveActorTo(partner2Key, homePlaces[0].point, homePlaces[0].facing, false, false, false);
        partner2Key = -1;
    }
    // Partner 1 was moved only when restricted is set, and only then was his home place recorded,
    // so otherwise he stays where he stands.
    if (restricted != 0 && partner1Key >= 0)
        MoveActorTo(partner1Key, homePlaces[1].point, homePlaces[1].facing, false, false, false);

    CNamedValues values;
    CopyPlayerValues("b.", values);
    // The briefing is looked up among the player's values starting with "b." and completed under
    // the name found there. Without a match nothing is reported.
    if (const auto valueName = settlement::FindBriefingValueName(values, chosenTopic))
        CompleteBriefing(*valueName);
    mode = kModeFree;
    script.reset();
    SendEvent(kEventSelect, leaderKey);

    CPlayerServer* link = ServerLink();
    // A briefing played on arrival has no earlier view worth returning to, so the view point is
    // set at the leader and the camera is unfixed. Otherwise the view saved by StartBriefing comes
    // back.
    if (arrivalBriefing != 0) {
        if (link != nullptr)
            if (const CUnit* leader = SceneUnit(leaderKey))
                link->SendViewPoint(leader->localPosition, 0.0f, 1);
        GetCamera().SetFixed(false);
        arrivalBriefing = 0;
    } else {
        SendCameraPlacement(savedCameraEye, savedCameraTarget, 0);
    }
}
