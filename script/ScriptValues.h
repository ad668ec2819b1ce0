#pragma once

// The values mission scripts compute with besides floats and strings: groups
// of held objects (CObjectGroup), the named variable tables of script sets and
// running contexts (CScriptVariables), the areas scripts build and test, and
// the records of the effects a script runtime has placed in the world.
//
// Everything here holds game objects through counted holders (CObjectPtr) and
// never deletes one. A group is ordered by object key: the same set always
// comes out in the same order, on every run and after a save. Saved forms go
// through the script state's checked reader, which refuses what does not fit.
// Main thread only.

#include "core/Math.h"
#include "world/ObjectPtr.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class CBaseObject;
class CScriptHost;
class CScriptStateReader;
class CStream;

// Float to integer as scripts need it: truncated toward zero or rounded to the
// nearest (ties to even). NaN and values outside int32 give INT32_MIN.
int32_t ScriptTruncate(float value);
int32_t ScriptRound(float value);

// Finds the object a saved key names; null when none has it.
using ScriptKeyResolver = std::function<CBaseObject*(int32_t key)>;

// A set of held objects, sorted by key (null members, which only a saved
// group can bring, sort first and stay until the next purge). No duplicates.
class CObjectGroup {
public:
    int32_t Size() const { return static_cast<int32_t>(members.size()); }
    bool Empty() const { return members.empty(); }
    CBaseObject* At(int32_t index) const { return members[static_cast<size_t>(index)].Get(); }

    // Null and objects already present are ignored.
    void Add(CBaseObject* object);
    // Removes the first member equal to the object.
    void Remove(CBaseObject* object);
    int32_t IndexOf(const CBaseObject* object) const;
    int32_t Contains(const CBaseObject* object) const { return IndexOf(object) >= 0 ? 1 : 0; }
    // Drops `count` members from `index` on (clamped to the group).
    void RemoveRange(int32_t index, int32_t count);
    void Clear() { members.clear(); }

    // This group becomes a ∪ b, a \ b or a ∩ b (either may be this group).
    void Union(const CObjectGroup& a, const CObjectGroup& b);
    void Difference(const CObjectGroup& a, const CObjectGroup& b);
    void Intersection(const CObjectGroup& a, const CObjectGroup& b);
    void Assign(const CObjectGroup& other);
    void AddList(const std::vector<CObjectPtr>& list);
    // Replaces the list's entries by the members, in group order.
    void ToList(std::vector<CObjectPtr>& list) const;

    // Drops marked and null members, keeping the order of the rest.
    void PurgeRemoved();
    void Sort();

    // Count, then each member's key (-1 for a null member).
    void Write(CStream& stream) const;
    void Read(CScriptStateReader& reader, const ScriptKeyResolver& resolve);

private:
    std::vector<CObjectPtr> members;
};

enum EScriptValueKind : int32_t {
    ScriptKindFloat = 1,
    ScriptKindString = 2,
    ScriptKindObject = 3,
    ScriptKindGroup = 4,
};

// Named, typed variables: the globals of a script set, the parameters of a
// declared script and the locals of a running context. Object and group
// tables never move their elements when they grow, so a call's argument slot
// that refers to a variable stays valid while later texts add globals.
class CScriptVariables {
public:
    std::vector<float> floats;
    std::vector<std::string> floatNames;
    std::vector<std::string> strings;
    std::vector<std::string> stringNames;
    std::deque<CObjectPtr> objects;
    std::vector<std::string> objectNames;
    std::deque<CObjectGroup> groups;
    std::vector<std::string> groupNames;

    int32_t Count(int32_t kind) const;
    // Values back to 0, "", empty; names and table sizes stay.
    void Clear();
    // Names, values and tables all gone.
    void Erase();
    int32_t HasVariable(const std::string& name) const;
    // Searches floats, strings, objects, groups in that order (names with case).
    int32_t FindVariable(const std::string& name, int32_t& index, int32_t& kind) const;
    // The index of the name in one kind's table, or -1.
    int32_t FindIndex(int32_t kind, const std::string& name) const;
    // Adds a variable at the end of its kind's table; answers its index.
    int32_t AddVariable(int32_t kind, const std::string& name);
    // Appends the other set's tables to the ends of these (objects held again).
    void Append(const CScriptVariables& other);
    // Becomes a copy of the other set's values, every name empty.
    void CopyValuesFrom(const CScriptVariables& other);
    void PurgeRemoved();

    // The four tables: floats, strings, objects, groups, each a count and
    // per variable its value and its name.
    void Write(CStream& stream) const;
    void Read(CScriptStateReader& reader, const ScriptKeyResolver& resolve);
};

// One shape of an area: lowest byte of `shape` 0 a circle (centre x, y, the
// square of the radius, 0), otherwise a rectangle (x1, y1, x2, y2 as given).
struct SScriptAreaShape {
    int32_t shape = 0;
    float values[4] = {};
};

class CScriptArea {
public:
    int32_t id = 0;
    std::vector<SScriptAreaShape> shapes;

    void AddRect(float x1, float y1, float x2, float y2);
    void AddRound(float x, float y, float radius);
    // Inside any shape: a circle strictly within its radius, a rectangle with its edges.
    bool Contains(float x, float y) const;
};

// The records of effects a script placed. Each holds its effect; the runtime
// also enters it into the server world's update map and takes it out before
// letting go (ReleaseScriptEffect).
struct SScriptLightSlot {
    CObjectPtr light;
    int32_t id = 0;
    int32_t deleteAtEnd = 0;
    int32_t moving = 0;
    int32_t remaining = 0;
    CVector3 step;

    void Write(CStream& stream) const;
    void Read(CScriptStateReader& reader, const ScriptKeyResolver& resolveEffect);
};

struct SScriptParticleSource {
    CObjectPtr effect;
    int32_t id = 0;
    int32_t deleteAtEnd = 0;
    int32_t moving = 0;
    int32_t remaining = 0;
    CVector3 step;
    // Ticks left; -1 for a source that stays until deleted.
    int32_t lifetime = -1;

    void Write(CStream& stream) const;
    void Read(CScriptStateReader& reader, const ScriptKeyResolver& resolveEffect);
};

struct SScriptFXSource {
    CObjectPtr effect;
    int32_t id = 0;
    std::string wave;
    CVector3 centre;
    float minRadius = 0.0f;
    float maxRadius = 0.0f;
    // 0: one sound made at once; 1: a new sound after each random delay.
    int32_t random = 0;
    float spread = 0.0f;
    int32_t minDelay = 0;
    int32_t maxDelay = 0;
    int32_t countdown = 0;

    void Write(CStream& stream) const;
    void Read(CScriptStateReader& reader, const ScriptKeyResolver& resolveEffect);
};

struct SScriptLightning {
    CObjectPtr effect;
    int32_t id = -1;

    void Write(CStream& stream) const;
    void Read(CScriptStateReader& reader, const ScriptKeyResolver& resolveEffect);
};

// Takes the effect out of the host's update map (when there is a host), then
// lets go of it.
void ReleaseScriptEffect(CObjectPtr& effect, CScriptHost* host);
