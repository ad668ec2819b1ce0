#pragma once

// A game folder in a temporary directory whose "res\database.res" the test
// fills entry by entry, for the record databases that load from the archive.

#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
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
