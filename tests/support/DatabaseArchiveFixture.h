#pragma once

// A game folder in a temporary directory whose "res\database.res" the test
// fills entry by entry, for the record databases that load from the archive;
// and the check of a database entry's fatal load text.

#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class DatabaseArchiveTest : public ::testing::Test {
protected:
    // Writes the archive and answers the resources folder to load it from.
    std::string WriteArchive(const std::vector<std::pair<std::string, std::vector<std::byte>>>& entries) {
        CResourceArchiveWriter writer;
        for (const auto& [name, data] : entries)
            writer.Add(name, data);
        dir.WriteFile("res/database.res", writer.Build());
        return (dir.Path() / "res").string() + "/";
    }
    CTempDir dir;
};

// One single corruption of a database entry: the fatal text names the entry,
// the byte offset where reading failed and the problem.
struct SDatabaseCorruptionRow {
    const char* name;
    std::vector<std::byte> data;
    uint64_t offset;
    const char* problem;
};

inline void ExpectCorruptEntryText(const std::string& text, const std::string& heading, const std::string& entry,
                                   uint64_t offset, const std::string& problem) {
    const std::string head = heading + "\n\"" + entry + "\" at byte " + std::to_string(offset) + ": ";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_NE(text.find(problem), std::string::npos) << text;
}
