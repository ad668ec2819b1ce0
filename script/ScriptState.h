#pragma once

// The checked reader of a saved script state. Every read value is taken only
// when the bytes are there; every count is checked against the bytes left
// (at the smallest size an element can have) before anything is allocated.
// A failure throws CFormatError naming the state, the byte offset within it
// and what was wrong; CScript::Read turns that into a refused load.
//
// Layout of the block (little-endian; int and float 4 bytes; string: bytes and
// a zero byte; key: -1 for none):
//   lights: count (<= 256), per slot key, id, delete-at-end, moving, remaining ticks, step (3 floats)
//   particle sources: count, per record key, id, delete-at-end, moving, remaining, step, lifetime
//   effect sources: count, per record key, id, wave, centre (3 floats), minimum and maximum
//     radius, random flag, spread, minimum delay, maximum delay, countdown
//   lightning: count, per record key, id
//   next automatic id of bolts and particle sources; of effect sources
//   script lists, then world lists: count, per list id, call count, calls
//     call: code, float count and floats, string count and strings, object slot count,
//     group slot count, local and global bindings (count, {kind, slot, variable}),
//     nested calls (count, {kind, slot, call}), body list id (-1 none)
//   declarations: count, per row kill flag, name, signature, section count,
//     {condition list id, then list id} per section, the four parameter tables
//   globals: the four tables (floats, strings, objects, groups: count, per
//     variable the value (a group: member count and keys) and the name)
//   instances: count, each as a declaration
//   contexts: count, per context list id, index, run counter, sleep start,
//     instance position (-1 none), the four tables of its locals
//   loaded flag, load counter
//   areas (data version 87 and later): count, per area id, shape count, shapes
//     (shape word, 4 floats)

#include "core/Math.h"

#include <cstdint>
#include <string>

class CStream;

class CScriptStateReader {
public:
    explicit CScriptStateReader(CStream& source);

    int32_t ReadInt();
    float ReadFloat();
    CVector3 ReadVector();
    // The bytes up to a zero byte, which must come before the end.
    std::string ReadString();
    // A count that is not negative and leaves room for that many elements of
    // at least `elementBytes` bytes each.
    int32_t ReadCount(int64_t elementBytes, const char* what);
    int32_t GetDataVersion() const;
    // Throws the reader's error at the current offset.
    [[noreturn]] void Fail(const std::string& problem) const;

private:
    int64_t Remaining() const;
    void Need(int64_t bytes, const char* what);

    CStream& stream;
    int64_t start = 0;
};
