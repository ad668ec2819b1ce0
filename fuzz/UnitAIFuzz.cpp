// Reads arbitrary bytes as a unit AI controller's saved state, at the data
// version the first byte picks (one on each side of every version that
// changes the form), into an unbound controller that already holds a
// motivation, a template, an action and a changed help radius.
//
// A refused record must leave the controller's written form exactly as it
// was. An accepted one must leave the stream good, and its written form must
// be a fixed point: read again at the same version it is accepted whole and
// writes back to exactly the same bytes.
//
// The bytes read are not written back unchanged in general, so the check
// against them is narrower:
// - Without a world no key resolves: object keys come back as -1, and the
//   perception's unit lists and ignore list come back empty.
// - The index of the current motivation is kept only when it names a
//   motivation that was read; any other value comes back as -1.
// - A motivation type outside the table ends the read right after it: the
//   fields before the motivations and the motivations read so far are taken,
//   everything after them is the controller's own, unchanged.
// - Some forms drop what nothing reads: the old action form's second field
//   and the player motivation's obsolete strings. Those are left to the
//   fixed-point check.
// So the fields before the motivations are compared byte for byte (keys
// aside), the motivation count and current index checked as above, and the
// fields after the motivations of an ended read compared to the controller's
// own from before.

#include "ai/AIParams.h"
#include "ai/HoldingMotivations.h"
#include "ai/UnitAI.h"
#include "core/FormatError.h"
#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace {

// One version on each side of every change of the form: the stops' look
// flag (68), the player motivation's obsolete strings (70 to 93), the attack
// actions (75), the templates' reaction set and the fear's players flag (83),
// the support actions and the full action form (90), the guard's failure
// counter (102), the fear's flee point (112) and the template index (113).
constexpr int32_t kVersions[] = {67, 68, 74, 82, 89, 93, 101, 111, 112, CStream::kCurrentVersion};
constexpr size_t kVersionCount = sizeof kVersions / sizeof kVersions[0];

// Offsets in the written form, counted from the end of the stops.
constexpr int32_t kOrderTargetAt = 4;
constexpr int32_t kLastAttackerAt = 8;
constexpr int32_t kHelpRadiusAt = 12;
constexpr int32_t kMotivationCountAt = 56;
constexpr int32_t kCurrentIndexAt = 60;
constexpr int32_t kMotivationsAt = 64;
// The stop count's offset from the start: order mode, waypoint position.
constexpr int32_t kStopCountAt = 16;

// An unbound controller holding something of every part read after the motivations too.
void Prepare(CUnitAI& ai) {
    ai.AddMotivation(MakeMotivation<CMotivationSentry>(CVector3{1.0f, 1.0f, 0.0f}));
    ai.helpRadius = 3.0f;
    ai.alerted = 1;
    ai.alarmNumber = 4;
    ai.stayActive = 1;
    ai.templateIndex = 1;
    CPointSet set;
    set.type = CPointSet::TypePatrol;
    set.route.push_back({{2.0f, 3.0f, 0.0f}, {{{4.0f, 3.0f, 0.0f}, 0.5f, 9, 1, 0}}});
    ai.templates.push_back(set);
    CCombatAction action;
    action.type = 2;
    action.slot = 1;
    ai.combatActions.attacks.push_back(action);
    ai.combatActions.supports.push_back(action);
    ai.perception.HearCommand(1u << 2, 12, "help");
    ai.perception.attentionLevel = 300;
}

CMemoryStream Written(const CUnitAI& ai, int32_t version) {
    CMemoryStream stream;
    stream.dataVersion = version;
    ai.Write(stream);
    return stream;
}

bool SameBytes(const uint8_t* a, const uint8_t* b, int32_t size) {
    return size <= 0 || std::memcmp(a, b, static_cast<size_t>(size)) == 0;
}

bool SameStream(const CMemoryStream& a, const CMemoryStream& b) {
    return a.GetLength() == b.GetLength() && SameBytes(a.GetBuffer(), b.GetBuffer(), a.GetLength());
}

int32_t IntAt(const uint8_t* bytes, int32_t at) {
    uint32_t value = 0;
    for (int32_t i = 3; i >= 0; --i)
        value = value << 8 | bytes[at + i];
    return static_cast<int32_t>(value);
}

// Where the fields after the stops begin in a written form.
int32_t StopsEnd(const uint8_t* bytes, int32_t version) {
    return kStopCountAt + 4 + IntAt(bytes, kStopCountAt) * (version >= CWaypoint::kLookFlagVersion ? 13 : 12);
}

// Where the fields after the motivations begin in the controller's written form.
int32_t TailStart(const CUnitAI& ai, const CMemoryStream& written, int32_t version) {
    int32_t at = StopsEnd(written.GetBuffer(), version) + kMotivationsAt;
    for (const COwnerPtr<CMotivation>& motivation : ai.GetMotivations()) {
        CMemoryStream one;
        one.dataVersion = version;
        motivation->Write(one);
        at += 4 + one.GetLength();
    }
    return at;
}

float FloatAt(const uint8_t* bytes, int32_t at) {
    const int32_t bits = IntAt(bytes, at);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The fields before the motivations, the count and the current index, as an
// accepted read of `read` must write them back.
void CheckLeadingFields(const uint8_t* read, const CMemoryStream& written, int32_t version) {
    const uint8_t* back = written.GetBuffer();
    const int32_t stopsEnd = StopsEnd(read, version);
    Check(written.GetLength() >= stopsEnd + kMotivationsAt);
    Check(SameBytes(read, back, stopsEnd + kOrderTargetAt));
    Check(IntAt(back, stopsEnd + kOrderTargetAt) == -1);
    Check(IntAt(back, stopsEnd + kLastAttackerAt) == -1);
    // A template's stand-in for the rules' help radius is read as that radius.
    const CAIParams& rules = GetAIParams();
    const float radius = FloatAt(read, stopsEnd + kHelpRadiusAt);
    if (radius == rules.callForHelpRadiusDefault)
        Check(FloatAt(back, stopsEnd + kHelpRadiusAt) == rules.callForHelpRadius);
    else
        Check(SameBytes(read + stopsEnd + kHelpRadiusAt, back + stopsEnd + kHelpRadiusAt, 4));
    Check(SameBytes(read + stopsEnd + kHelpRadiusAt + 4, back + stopsEnd + kHelpRadiusAt + 4,
                    kMotivationCountAt - kHelpRadiusAt - 4));
    const int32_t count = IntAt(back, stopsEnd + kMotivationCountAt);
    Check(count >= 0 && count <= IntAt(read, stopsEnd + kMotivationCountAt));
    const int32_t index = IntAt(read, stopsEnd + kCurrentIndexAt);
    Check(IntAt(back, stopsEnd + kCurrentIndexAt) == (index >= 0 && index < count ? index : -1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 18))
        return 0;
    const int32_t version = kVersions[data[0] % kVersionCount];
    const uint8_t* saved = data + 1;
    CMemoryStream stream = StreamOf(saved, size - 1);
    stream.dataVersion = version;

    CUnitAI target;
    Prepare(target);
    const CMemoryStream before = Written(target, version);
    const int32_t oldTail = TailStart(target, before, version);
    std::string error;
    if (!target.TryRead(stream, error)) {
        Check(!error.empty());
        Check(SameStream(Written(target, version), before));
        return 0;
    }
    Check(stream.good);
    const int32_t consumed = stream.GetPosition();
    const CMemoryStream again = Written(target, version);
    CheckLeadingFields(saved, again, version);
    Check(!target.orderTarget && !target.lastAttacker);

    const int32_t stopsEnd = StopsEnd(saved, version);
    const bool complete =
        IntAt(again.GetBuffer(), stopsEnd + kMotivationCountAt) == IntAt(saved, stopsEnd + kMotivationCountAt);
    if (complete) {
        const CUnitPerception& perception = target.perception;
        Check(perception.GetCandidates().empty() && perception.GetSeen().empty() && perception.GetCorpses().empty() &&
              perception.GetAllyCorpses().empty() && perception.GetIgnored().empty());
        // What is written back only ever drops bytes that were read.
        Check(again.GetLength() <= consumed);
    } else {
        // The read ended on a type the table does not have, and kept the rest.
        Check(!CreateMotivation(IntAt(saved, consumed - 4)));
        const int32_t tail = TailStart(target, again, version);
        Check(again.GetLength() - tail == before.GetLength() - oldTail);
        Check(SameBytes(again.GetBuffer() + tail, before.GetBuffer() + oldTail, again.GetLength() - tail));
    }

    // The written form reads back whole into another controller and writes the same bytes.
    CUnitAI copy;
    Prepare(copy);
    CMemoryStream reread;
    reread.Write(again.GetBuffer(), again.GetLength());
    reread.Seek(0);
    reread.dataVersion = version;
    Check(copy.TryRead(reread, error));
    Check(reread.good && reread.GetPosition() == reread.GetLength());
    Check(SameStream(Written(copy, version), again));
    return 0;
}
