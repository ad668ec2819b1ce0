/*
 * Writes the controller to a stream as an untagged run of fields and restores it from one. Write
 * and ReadInto must therefore handle the same fields in the same order, with those at the end
 * depending on the data version. Read fills a temporary controller through ReadInto and hands it
 * to TakeSaved; a format error thrown on the way skips TakeSaved, and TryRead turns it into a
 * message. An unknown motivation type is milder: the read stops there and what came before it is
 * still taken.
 */
#include "ai/UnitAI.h"

#include "ai/AIParams.h"
#include "ai/SavedStateReader.h"
#include "net/Stream.h"
#include "net/StreamVector.h"
#include "world/Unit.h"
#include "world/World.h"

#include <utility>

// The controller's saved form, read aside into a fresh controller and taken
// over only when complete: a damaged record leaves the unit's controller as
// it was. Every count is checked against the bytes left before anything is
// allocated for it.

namespace {

// A template takes at least its type, node count, anchor and eight fields.
constexpr int64_t kLeastTemplateSize = 4 + 4 + 12 + 8 * 4;
// A motivation takes at least its type id.
constexpr int64_t kLeastMotivationSize = 4;

// Turns a saved key back into an object; -1 stands for no object, and without a world there is
// nothing to look in.
CBaseObject* ObjectOfKey(CWorld* world, int32_t key) {
    return key == -1 || !world ? nullptr : world->GetObjectByKey(key);
}

} // namespace

void CUnitAI::Write(CStream& stream) const {
    stream.WriteInt32(orderMode);
    WriteVector(stream, orderWaypoint.position);
    CWaypoint::WriteStops(stream, orderWaypoint.stops);
    stream.WriteInt32(stopTimer);
    stream.WriteInt32(orderTarget.GetKey());
    stream.WriteInt32(lastAttacker.GetKey());
    stream.WriteFloat(helpRadius);
    stream.WriteFloat(margins[0]);
    stream.WriteFloat(margins[1]);
    stream.WriteFloat(relaxation);
    WriteVector(stream, previousRoutePoint);
    WriteVector(stream, currentRoutePoint);
    stream.WriteInt32(alertMode);
    stream.WriteInt32(static_cast<int32_t>(motivations.size()));
    // The current motivation is saved as its place in the list, as a pointer would mean nothing on
    // loading; -1 says there is none.
    int32_t currentIndex = -1;
    for (size_t i = 0; i < motivations.size(); ++i)
        if (motivations[i].Get() == current.Get())
            currentIndex = static_cast<int32_t>(i);
    stream.WriteInt32(currentIndex);
    for (const COwnerPtr<CMotivation>& motivation : motivations) {
        // The type goes first so that ReadInto can create the right class before that class reads
        // its own data.
        stream.WriteInt32(motivation->GetType());
        motivation->Write(stream);
    }
    perception.Write(stream);
    stream.WriteUInt8(alerted);
    stream.WriteUInt8(alarmNumber);
    stream.WriteInt32(static_cast<int32_t>(templates.size()));
    for (const CPointSet& set : templates)
        set.Write(stream);
    stream.WriteInt32(alarmDelay);
    stream.WriteUInt8(stayActive);
    // An older data version ends the record early; ReadInto has to test the same version limits or
    // it would read past the end.
    const int32_t version = stream.dataVersion;
    if (version < kActionListVersion)
        return;
    CCombatActionList::WriteList(stream, combatActions.attacks);
    if (version >= kSupportListVersion) {
        CCombatActionList::WriteList(stream, combatActions.supports);
        stream.WriteFloat(combatActions.bestValue);
    }
    if (version >= kTemplateIndexVersion)
        stream.WriteUInt8(templateIndex);
}

bool CUnitAI::ReadInto(CStream& stream, CWorld* world) {
    // The perception record and the templates are read straight from the stream between the
    // reader's fields, so both must stay at the same position.
    CSavedStateReader reader(stream, "unit AI state");
    orderMode = reader.Int("order mode");
    orderWaypoint.position = reader.Vector("order waypoint");
    orderWaypoint.stops = CWaypoint::ReadStops(reader);
    stopTimer = reader.Int("stop timer");
    orderTarget = ObjectOfKey(world, reader.Int("order target"));
    lastAttacker = ObjectOfKey(world, reader.Int("last attacker"));
    helpRadius = reader.Float("help radius");
    margins[0] = reader.Float("first margin");
    margins[1] = reader.Float("second margin");
    relaxation = reader.Float("relaxation factor");
    previousRoutePoint = reader.Vector("previous route point");
    currentRoutePoint = reader.Vector("current route point");
    alertMode = reader.Int("alert mode");
    const int32_t count = reader.Count(kLeastMotivationSize, "motivations");
    const int32_t currentIndex = reader.Int("current motivation index");
    for (int32_t i = 0; i < count; ++i) {
        const int32_t type = reader.Int("motivation type");
        COwnerPtr<CMotivation> motivation = CreateMotivation(type);
        // Only known types are ever written: an unknown one ends the read.
        if (!motivation)
            return false;
        motivation->Read(reader, world);
        // The raw pointer is taken before ownership moves into the list, since motivation is empty
        // afterwards. An index matching no entry, such as -1, leaves current unset.
        CMotivation* read = motivation.Get();
        motivations.push_back(std::move(motivation));
        if (i == currentIndex)
            current.Assign(read);
    }
    if (!perception.Read(stream, world)) {
        stream.good = 1;
        reader.Fail("the perception record is damaged");
    }
    alerted = reader.Byte("alerted flag");
    alarmNumber = reader.Byte("alarm number");
    const int32_t templateCount = reader.Count(kLeastTemplateSize, "behaviour templates");
    templates.resize(static_cast<size_t>(templateCount));
    for (CPointSet& set : templates)
        set.Read(stream);
    alarmDelay = reader.Int("alarm delay");
    const CAIParams& rules = GetAIParams();
    // A radius equal to the default stands for the one in the rules, so a loaded unit follows the
    // present rules, as in ApplyTemplate.
    if (helpRadius == rules.callForHelpRadiusDefault)
        helpRadius = rules.callForHelpRadius;
    stayActive = reader.Byte("stay active flag");
    const int32_t version = reader.Version();
    // For an older record these fields keep the values of a fresh controller, and TakeSaved copies
    // those over the unit's own.
    if (version >= kActionListVersion) {
        combatActions.attacks = CCombatActionList::ReadList(reader);
        if (version >= kSupportListVersion) {
            combatActions.supports = CCombatActionList::ReadList(reader);
            combatActions.bestValue = reader.Float("best action value");
        }
        if (version >= kTemplateIndexVersion)
            templateIndex = reader.Byte("template index");
    }
    return true;
}

// With complete false it stops after the motivations, and perception, alarm state, templates and
// combat actions stay as the unit had them.
void CUnitAI::TakeSaved(CUnitAI& from, bool complete) {
    DropMotivations();
    orderMode = from.orderMode;
    orderWaypoint = std::move(from.orderWaypoint);
    stopTimer = from.stopTimer;
    orderTarget = from.orderTarget;
    lastAttacker = from.lastAttacker;
    helpRadius = from.helpRadius;
    margins = from.margins;
    relaxation = from.relaxation;
    previousRoutePoint = from.previousRoutePoint;
    currentRoutePoint = from.currentRoutePoint;
    alertMode = from.alertMode;
    CMotivation* readCurrent = from.current.Get();
    // current must refer to a motivation in the same controller's list. It is let go in the source
    // before the list moves and assigned here once this controller owns the motivations.
    from.current = nullptr;
    motivations = std::move(from.motivations);
    current.Assign(readCurrent);
    if (!complete)
        return;
    perception = std::move(from.perception);
    alerted = from.alerted;
    alarmNumber = from.alarmNumber;
    templates = std::move(from.templates);
    alarmDelay = from.alarmDelay;
    stayActive = from.stayActive;
    combatActions = std::move(from.combatActions);
    templateIndex = from.templateIndex;
}

void CUnitAI::Read(CStream& stream) {
    CWorld* world = owner ? owner->GetWorld() : nullptr;
    // The temporary gets no owner, which is why the world is passed along; TakeSaved leaves this
    // controller's owner alone.
    CUnitAI read;
    const bool complete = read.ReadInto(stream, world);
    TakeSaved(read, complete);
}

// Catches format errors only; other exceptions go through to the caller. The error text is written
// on failure alone.
bool CUnitAI::TryRead(CStream& stream, std::string& error) {
    try {
        Read(stream);
        return true;
    } catch (const CFormatError& failure) {
        error = failure.what();
        return false;
    }
}
