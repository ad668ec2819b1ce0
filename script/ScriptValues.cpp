/*
 * Turns floats into script integers, keeps sets of held objects in key order, stores typed
 * variables by index and name, tests points against areas, and saves effect records. Adding to and
 * combining groups both rely on the key order, so loading a group ends with a sort. Saved data
 * holds object keys instead of objects; each Read turns a key back into an object through the
 * resolver it is given, and leaves null for -1 or when there is no resolver. The streams carry no
 * field tags, so each Read must take its values in exactly the order its Write put them.
 */
#include "script/ScriptValues.h"

#include "core/BaseObject.h"
#include "net/Stream.h"
#include "net/StreamVector.h"
#include "script/ScriptHost.h"
#include "script/ScriptState.h"
#include "world/MapObject.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The range test has to come before the cast, because casting a float that does not fit int32 is
// undefined in C++. 2.9 gives 2 and -2.9 gives -2. INT32_MIN is also the true result for -2^31, so
// a caller cannot tell that value from a failure.
int32_t ScriptTruncate(float value) {
    // Every float in [-2^31, 2^31) truncates into int32; NaN fails both tests.
    if (!(value >= -2147483648.0f && value < 2147483648.0f))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t ScriptRound(float value) {
    // With the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    // Working in double makes the upper bound 2147483647 exact, which float could not represent.
    const double rounded = std::nearbyint(static_cast<double>(value));
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}

// ---- CObjectGroup ----------------------------------------------------------------

namespace {

// The order of a group: null first, then by key.
int64_t OrderOf(const CBaseObject* object) {
    // The 64-bit result leaves room for a value below every 32-bit key, so a null member cannot
    // tie with a real object, not even one with a negative key.
    return object ? object->GetKey() : std::numeric_limits<int64_t>::min();
}

bool Before(const CObjectPtr& a, const CObjectPtr& b) {
    return OrderOf(a.Get()) < OrderOf(b.Get());
}

// Null counts as removed, so a purge also drops the null members left by keys that found no object
// on loading.
bool IsRemoved(const CBaseObject* object) {
    return object == nullptr || (object->flags & ObjectFlagRemoved) != 0;
}

// Two objects never share a key while both are in the world, but a removed
// object and its key's next owner may meet before a purge; members of equal
// order are therefore kept as a run and compared by identity.
enum class EMerge { Union, Difference, Intersection };

// Walks two sorted lists side by side in one pass and appends the result to out, which therefore
// comes out sorted too. With keys 1, 3, 5 in a and 3, 4 in b, and the same object behind key 3,
// the union is 1, 3, 4, 5, the difference 1, 5 and the intersection 3. Both inputs must be in
// group order, and out must not be one of them.
void Merge(const std::vector<CObjectPtr>& a, const std::vector<CObjectPtr>& b, EMerge mode,
           std::vector<CObjectPtr>& out) {
    const auto inRun = [](const std::vector<CObjectPtr>& run, size_t from, size_t to, const CBaseObject* object) {
        for (size_t i = from; i < to; ++i)
            if (run[i].Get() == object)
                return true;
        return false;
    };
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const int64_t orderA = OrderOf(a[i].Get());
        const int64_t orderB = OrderOf(b[j].Get());
        // The smaller order has no partner in the other list, since everything still ahead there
        // is larger. A member found only in a belongs to the union and the difference, one found
        // only in b to the union alone.
        if (orderA < orderB) {
            if (mode != EMerge::Intersection)
                out.push_back(a[i]);
            ++i;
        } else if (orderB < orderA) {
            if (mode == EMerge::Union)
                out.push_back(b[j]);
            ++j;
        } else {
            // Both runs of this order are measured before anything is compared, so members match
            // whatever their place within the run. If a holds X and b holds Y under the same key
            // 7, the union keeps both, the difference keeps X and the intersection is empty.
            size_t endA = i;
            while (endA < a.size() && OrderOf(a[endA].Get()) == orderA)
                ++endA;
            size_t endB = j;
            while (endB < b.size() && OrderOf(b[endB].Get()) == orderA)
                ++endB;
            for (size_t k = i; k < endA; ++k) {
                const bool inB = inRun(b, j, endB, a[k].Get());
                // For the two modes other than union, the comparison keeps a member of a when it
                // is absent from b (difference) or present in b (intersection).
                if (mode == EMerge::Union || (mode == EMerge::Difference) != inB)
                    out.push_back(a[k]);
            }
            if (mode == EMerge::Union)
                for (size_t k = j; k < endB; ++k)
                    if (!inRun(a, i, endA, b[k].Get()))
                        out.push_back(b[k]);
            i = endA;
            j = endB;
        }
    }
    // At most one list still has members here, and they all sort after what has been written, so
    // they can be appended without comparing.
    if (mode != EMerge::Intersection)
        out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
    if (mode == EMerge::Union)
        out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(j), b.end());
}

} // namespace

void CObjectGroup::Add(CBaseObject* object) {
    if (!object)
        return;
    // The binary search finds the start of the run with this key, and the loop then looks for the
    // object itself. A different object with the same key does not block the insertion; the new
    // one goes to the end of the run, which keeps the group sorted.
    const int64_t order = OrderOf(object);
    auto place = std::lower_bound(members.begin(), members.end(), order, [](const CObjectPtr& member, int64_t value) {
        return OrderOf(member.Get()) < value;
    });
    for (; place != members.end() && OrderOf(place->Get()) == order; ++place)
        if (place->Get() == object)
            return;
    members.insert(place, CObjectPtr(object));
}

void CObjectGroup::Remove(CBaseObject* object) {
    const int32_t index = IndexOf(object);
    if (index >= 0)
        members.erase(members.begin() + index);
}

// Searches by identity from the front, so the cost grows with the group. Asked for null, it finds
// the first null member, and Remove(nullptr) would drop that one.
int32_t CObjectGroup::IndexOf(const CBaseObject* object) const {
    for (size_t i = 0; i < members.size(); ++i)
        if (members[i].Get() == object)
            return static_cast<int32_t>(i);
    return -1;
}

void CObjectGroup::RemoveRange(int32_t index, int32_t count) {
    if (index < 0 || count <= 0 || index >= Size())
        return;
    // The sum is made in 64 bits so that a huge count cannot overflow: with 5 members, index 2 and
    // count 2147483647, last becomes 5 and members 2 to 4 go.
    const auto last = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(index) + count, Size()));
    members.erase(members.begin() + index, members.begin() + static_cast<std::ptrdiff_t>(last));
}

void CObjectGroup::Union(const CObjectGroup& a, const CObjectGroup& b) {
    // The result is built aside and swapped in at the end, because a or b may be this very group
    // and must stay intact while it is read. Difference and Intersection do the same.
    std::vector<CObjectPtr> out;
    out.reserve(a.members.size() + b.members.size());
    Merge(a.members, b.members, EMerge::Union, out);
    members.swap(out);
}

void CObjectGroup::Difference(const CObjectGroup& a, const CObjectGroup& b) {
    std::vector<CObjectPtr> out;
    out.reserve(a.members.size());
    Merge(a.members, b.members, EMerge::Difference, out);
    members.swap(out);
}

void CObjectGroup::Intersection(const CObjectGroup& a, const CObjectGroup& b) {
    std::vector<CObjectPtr> out;
    out.reserve(std::max(a.members.size(), b.members.size()));
    Merge(a.members, b.members, EMerge::Intersection, out);
    members.swap(out);
}

void CObjectGroup::Assign(const CObjectGroup& other) {
    if (&other != this)
        members = other.members;
}

// Goes through Add for each entry, so the list may be unsorted and may hold nulls or repeats.
void CObjectGroup::AddList(const std::vector<CObjectPtr>& list) {
    for (const CObjectPtr& entry : list)
        Add(entry.Get());
}

void CObjectGroup::ToList(std::vector<CObjectPtr>& list) const {
    list = members;
}

void CObjectGroup::PurgeRemoved() {
    std::erase_if(members, [](const CObjectPtr& member) { return IsRemoved(member.Get()); });
}

// The stable sort keeps members of equal order in their present sequence, so sorting a sorted
// group changes nothing.
void CObjectGroup::Sort() {
    std::stable_sort(members.begin(), members.end(), Before);
}

void CObjectGroup::Write(CStream& stream) const {
    stream.WriteInt32(Size());
    for (const CObjectPtr& member : members)
        stream.WriteInt32(member.GetKey());
}

void CObjectGroup::Read(CScriptStateReader& reader, const ScriptKeyResolver& resolve) {
    // The 4 is the size of one saved key, the least a member can take up in the stream.
    const int32_t count = reader.ReadCount(4, "group members");
    std::vector<CObjectPtr> read(static_cast<size_t>(count));
    for (CObjectPtr& member : read) {
        const int32_t key = reader.ReadInt();
        // A key that cannot be resolved leaves its member null instead of shortening the group.
        // Those nulls may stand anywhere, which is why the sort below is needed: saved keys 3, 8,
        // 9 with 8 not found become null, 3, 9.
        if (key != -1 && resolve)
            member.Assign(resolve(key));
    }
    members.swap(read);
    Sort();
}

// ---- CScriptVariables --------------------------------------------------------------

int32_t CScriptVariables::Count(int32_t kind) const {
    switch (kind) {
    case ScriptKindFloat:
        return static_cast<int32_t>(floats.size());
    case ScriptKindString:
        return static_cast<int32_t>(strings.size());
    case ScriptKindObject:
        return static_cast<int32_t>(objects.size());
    case ScriptKindGroup:
        return static_cast<int32_t>(groups.size());
    default:
        return 0;
    }
}

// Table sizes stay as they are, so indexes found earlier still name the same variables afterwards.
void CScriptVariables::Clear() {
    std::fill(floats.begin(), floats.end(), 0.0f);
    for (std::string& text : strings)
        text.clear();
    for (CObjectPtr& object : objects)
        object.Release();
    // Emptied with their storage.
    for (CObjectGroup& group : groups)
        group = CObjectGroup();
}

// Unlike Clear, this makes every index and every reference into the tables invalid.
void CScriptVariables::Erase() {
    *this = CScriptVariables();
}

int32_t CScriptVariables::HasVariable(const std::string& name) const {
    int32_t index = -1;
    int32_t kind = 0;
    return FindVariable(name, index, kind);
}

// Earlier kinds win: a float and a string of the same name yield the float. On failure index
// becomes -1 but kind keeps whatever the caller had in it, so test the result before using kind.
// The loop relies on the kind values being consecutive.
int32_t CScriptVariables::FindVariable(const std::string& name, int32_t& index, int32_t& kind) const {
    for (int32_t k = ScriptKindFloat; k <= ScriptKindGroup; ++k) {
        const int32_t found = FindIndex(k, name);
        if (found >= 0) {
            index = found;
            kind = k;
            return 1;
        }
    }
    index = -1;
    return 0;
}

int32_t CScriptVariables::FindIndex(int32_t kind, const std::string& name) const {
    const std::vector<std::string>* names = nullptr;
    switch (kind) {
    case ScriptKindFloat:
        names = &floatNames;
        break;
    case ScriptKindString:
        names = &stringNames;
        break;
    case ScriptKindObject:
        names = &objectNames;
        break;
    case ScriptKindGroup:
        names = &groupNames;
        break;
    default:
        return -1;
    }
    // The first match wins, so a later variable of the same name and kind can be reached only by
    // index.
    const auto found = std::find(names->begin(), names->end(), name);
    return found == names->end() ? -1 : static_cast<int32_t>(found - names->begin());
}

// Value and name are pushed together because a variable's index must be the same in both tables.
// Names are not checked for repeats; a caller that wants them unique has to search first. An
// unknown kind adds nothing and gives -1.
int32_t CScriptVariables::AddVariable(int32_t kind, const std::string& name) {
    switch (kind) {
    case ScriptKindFloat:
        floats.push_back(0.0f);
        floatNames.push_back(name);
        break;
    case ScriptKindString:
        strings.emplace_back();
        stringNames.push_back(name);
        break;
    case ScriptKindObject:
        objects.emplace_back();
        objectNames.push_back(name);
        break;
    case ScriptKindGroup:
        groups.emplace_back();
        groupNames.push_back(name);
        break;
    default:
        return -1;
    }
    return Count(kind) - 1;
}

// An appended variable's new index is its old one plus the count this set had for that kind: with
// 3 floats here, the other's float 1 becomes float 4. This holds for names only while each name
// table is as long as its value table.
void CScriptVariables::Append(const CScriptVariables& other) {
    floats.insert(floats.end(), other.floats.begin(), other.floats.end());
    floatNames.insert(floatNames.end(), other.floatNames.begin(), other.floatNames.end());
    strings.insert(strings.end(), other.strings.begin(), other.strings.end());
    stringNames.insert(stringNames.end(), other.stringNames.begin(), other.stringNames.end());
    // One at a time: the deques keep their elements in place while they grow.
    for (const CObjectPtr& object : other.objects)
        objects.push_back(object);
    objectNames.insert(objectNames.end(), other.objectNames.begin(), other.objectNames.end());
    for (const CObjectGroup& group : other.groups)
        groups.push_back(group);
    groupNames.insert(groupNames.end(), other.groupNames.begin(), other.groupNames.end());
}

void CScriptVariables::CopyValuesFrom(const CScriptVariables& other) {
    floats = other.floats;
    strings = other.strings;
    objects = other.objects;
    groups = other.groups;
    // The name tables are refilled to the new sizes so that they stay parallel to the values and a
    // later AddVariable puts its name at the right index.
    floatNames.assign(floats.size(), std::string());
    stringNames.assign(strings.size(), std::string());
    objectNames.assign(objects.size(), std::string());
    groupNames.assign(groups.size(), std::string());
}

// Object variables keep their slots, so their indexes stay good, while groups shrink and the
// positions of their members may shift.
void CScriptVariables::PurgeRemoved() {
    for (CObjectPtr& object : objects)
        object.PurgeIfRemoved();
    for (CObjectGroup& group : groups)
        group.PurgeRemoved();
}

namespace {

void WriteString(CStream& stream, const std::string& text) {
    // The extra byte is the terminating zero, so even an empty text takes one byte. The minimum
    // entry sizes given to ReadCount when loading count on that.
    stream.Write(text.c_str(), static_cast<int32_t>(text.size()) + 1);
}

// A name as the saved forms have it; a missing name is the empty string.
const std::string& NameAt(const std::vector<std::string>& names, size_t index) {
    // Static, because the function returns a reference that must outlive the call.
    static const std::string kNone;
    return index < names.size() ? names[index] : kNone;
}

} // namespace

void CScriptVariables::Write(CStream& stream) const {
    stream.WriteInt32(static_cast<int32_t>(floats.size()));
    for (size_t i = 0; i < floats.size(); ++i) {
        stream.WriteFloat(floats[i]);
        WriteString(stream, NameAt(floatNames, i));
    }
    stream.WriteInt32(static_cast<int32_t>(strings.size()));
    for (size_t i = 0; i < strings.size(); ++i) {
        WriteString(stream, strings[i]);
        WriteString(stream, NameAt(stringNames, i));
    }
    stream.WriteInt32(static_cast<int32_t>(objects.size()));
    for (size_t i = 0; i < objects.size(); ++i) {
        stream.WriteInt32(objects[i].GetKey());
        WriteString(stream, NameAt(objectNames, i));
    }
    stream.WriteInt32(static_cast<int32_t>(groups.size()));
    for (size_t i = 0; i < groups.size(); ++i) {
        groups[i].Write(stream);
        WriteString(stream, NameAt(groupNames, i));
    }
}

void CScriptVariables::Read(CScriptStateReader& reader, const ScriptKeyResolver& resolve) {
    // Everything is read into a separate set and moved over at the end, so the present variables
    // stay untouched until all four tables have been read.
    CScriptVariables read;
    // The number is the least one entry can occupy: four bytes of float and the terminator of its
    // name. In the same way a string variable needs 2 for two terminators, an object 5 for key and
    // name, and a group 5 for its member count and name.
    const int32_t floatCount = reader.ReadCount(5, "float variables");
    for (int32_t i = 0; i < floatCount; ++i) {
        read.floats.push_back(reader.ReadFloat());
        read.floatNames.push_back(reader.ReadString());
    }
    const int32_t stringCount = reader.ReadCount(2, "string variables");
    for (int32_t i = 0; i < stringCount; ++i) {
        read.strings.push_back(reader.ReadString());
        read.stringNames.push_back(reader.ReadString());
    }
    const int32_t objectCount = reader.ReadCount(5, "object variables");
    for (int32_t i = 0; i < objectCount; ++i) {
        const int32_t key = reader.ReadInt();
        // The slot is added even when the key resolves to nothing, so later variables keep the
        // indexes they had when saved.
        read.objects.emplace_back();
        if (key != -1 && resolve)
            read.objects.back().Assign(resolve(key));
        read.objectNames.push_back(reader.ReadString());
    }
    const int32_t groupCount = reader.ReadCount(5, "group variables");
    for (int32_t i = 0; i < groupCount; ++i) {
        read.groups.emplace_back();
        read.groups.back().Read(reader, resolve);
        read.groupNames.push_back(reader.ReadString());
    }
    *this = std::move(read);
}

// ---- Areas -------------------------------------------------------------------------

void CScriptArea::AddRect(float x1, float y1, float x2, float y2) {
    // The corners are not put in order: Contains finds points inside only when x1 <= x2 and y1 <=
    // y2.
    shapes.push_back({1, {x1, y1, x2, y2}});
}

// Storing the square spares Contains a square root. Radius 5 is kept as 25, and a point 3 across
// and 4 up from the centre gives 9 + 16 = 25, which is not below 25 and so lies outside.
void CScriptArea::AddRound(float x, float y, float radius) {
    shapes.push_back({0, {x, y, radius * radius, 0.0f}});
}

bool CScriptArea::Contains(float x, float y) const {
    for (const SScriptAreaShape& shape : shapes) {
        const float* v = shape.values;
        // Only the lowest byte chooses the form; higher bits are ignored, and any value but 0
        // there means a rectangle.
        if ((shape.shape & 0xFF) == 0) {
            const float dy = y - v[1];
            const float dx = x - v[0];
            if (dy * dy + dx * dx < v[2])
                return true;
        } else if (v[0] <= x && x <= v[2] && v[1] <= y && y <= v[3]) {
            return true;
        }
    }
    // An area without shapes contains no point.
    return false;
}

// ---- Effect records ----------------------------------------------------------------

void ReleaseScriptEffect(CObjectPtr& effect, CScriptHost* host) {
    if (!effect)
        return;
    // The update map is addressed by the effect's key, so this has to happen while the effect is
    // still held. Without a host the effect is simply let go.
    if (host)
        host->RemoveFromUpdate(effect.GetKey());
    effect.Release();
}

namespace {

void ReadEffectKey(CScriptStateReader& reader, CObjectPtr& effect, const ScriptKeyResolver& resolveEffect) {
    const int32_t key = reader.ReadInt();
    // Assigns in every case, so a record that is read over loses the effect it held before, even
    // when the new key gives null. The host's update map is not touched here.
    effect.Assign(key != -1 && resolveEffect ? resolveEffect(key) : nullptr);
}

} // namespace

// The effect is saved as its key alone; its own state is not part of the record.
void SScriptLightSlot::Write(CStream& stream) const {
    stream.WriteInt32(light.GetKey());
    stream.WriteInt32(id);
    stream.WriteInt32(deleteAtEnd);
    stream.WriteInt32(moving);
    stream.WriteInt32(remaining);
    WriteVector(stream, step);
}

void SScriptLightSlot::Read(CScriptStateReader& reader, const ScriptKeyResolver& resolveEffect) {
    ReadEffectKey(reader, light, resolveEffect);
    id = reader.ReadInt();
    deleteAtEnd = reader.ReadInt();
    moving = reader.ReadInt();
    remaining = reader.ReadInt();
    step = reader.ReadVector();
}

void SScriptParticleSource::Write(CStream& stream) const {
    stream.WriteInt32(effect.GetKey());
    stream.WriteInt32(id);
    stream.WriteInt32(deleteAtEnd);
    stream.WriteInt32(moving);
    stream.WriteInt32(remaining);
    WriteVector(stream, step);
    stream.WriteInt32(lifetime);
}

void SScriptParticleSource::Read(CScriptStateReader& reader, const ScriptKeyResolver& resolveEffect) {
    ReadEffectKey(reader, effect, resolveEffect);
    id = reader.ReadInt();
    deleteAtEnd = reader.ReadInt();
    moving = reader.ReadInt();
    remaining = reader.ReadInt();
    step = reader.ReadVector();
    // Comes last, after the fields this record shares with a light slot; reading it earlier would
    // shift every value behind it.
    lifetime = reader.ReadInt();
}

void SScriptFXSource::Write(CStream& stream) const {
    stream.WriteInt32(effect.GetKey());
    stream.WriteInt32(id);
    WriteString(stream, wave);
    WriteVector(stream, centre);
    stream.WriteFloat(minRadius);
    stream.WriteFloat(maxRadius);
    stream.WriteInt32(random);
    stream.WriteFloat(spread);
    stream.WriteInt32(minDelay);
    stream.WriteInt32(maxDelay);
    stream.WriteInt32(countdown);
}

void SScriptFXSource::Read(CScriptStateReader& reader, const ScriptKeyResolver& resolveEffect) {
    ReadEffectKey(reader, effect, resolveEffect);
    id = reader.ReadInt();
    // The wave name has no fixed length, so the place of all later fields depends on reading it up
    // to its terminator.
    wave = reader.ReadString();
    centre = reader.ReadVector();
    minRadius = reader.ReadFloat();
    maxRadius = reader.ReadFloat();
    random = reader.ReadInt();
    spread = reader.ReadFloat();
    minDelay = reader.ReadInt();
    maxDelay = reader.ReadInt();
    countdown = reader.ReadInt();
}

void SScriptLightning::Write(CStream& stream) const {
    stream.WriteInt32(effect.GetKey());
    stream.WriteInt32(id);
}

// The key comes before the id, as in the other effect records.
void SScriptLightning::Read(CScriptStateReader& reader, const ScriptKeyResolver& resolveEffect) {
    ReadEffectKey(reader, effect, resolveEffect);
    id = reader.ReadInt();
}
