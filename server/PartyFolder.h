#pragma once

// The party files of network play: one hero's party per file, named by a
// number ("17.mp"), in one folder (the hero screen sets it to the work path +
// "mp\"). Each file is a save container block of magic 0x114 holding the
// party record with its named values.
//
// CPartyFile pairs a party with the bare name of its file. CPartyFolder is the
// one program-wide folder (GetPartyFolder): the files found there, in name
// order, and the current party of network play. Files are replaced whole
// through a temporary file, never emptied first, so a save cut off half-way
// keeps the previous file. Main thread only.

#include "server/Party.h"

#include <string>
#include <vector>

class CStream;

class CPartyFile {
public:
    // Reads folder + file name; true when it holds a readable party block.
    // On failure the party keeps what it held.
    bool LoadFile(const std::string& folder);
    // The same from the file's bytes, read from the stream's position.
    bool LoadFrom(CStream& source);
    // Writes the party to folder + file name. A file name that is not made of
    // digits before its last '.' is deleted instead and nothing is written; a
    // name that is not a bare file name (a separator, ':', "..") is left
    // alone. True when the file was written.
    bool SaveFile(const std::string& folder) const;

    // True when the name is one SaveFile writes (such as "17.mp").
    static bool IsNumberedName(const std::string& name);

    CParty party;
    std::string fileName;
};

class CPartyFolder {
public:
    // Lists the "*.mp" files of the folder whose party loads and has exactly
    // one member; the others are skipped and stay on disk.
    void Enumerate();
    // Writes every file of the list, then deletes the folder's other files.
    // Nothing happens without a folder path. True when every numbered file
    // was written.
    bool SaveAll();
    // The current party becomes a copy of the file's party, with its name.
    void Select(const CPartyFile& file);

    std::string folderPath; // ends in a backslash
    std::vector<CPartyFile> files;
    CPartyFile current;
};

CPartyFolder& GetPartyFolder();
