#include "server/GameDatabases.h"

// Stand-in bodies: the database switch replaces them.

namespace {
std::string archiveName = "database.res";
int savedDifficulty = 0;
} // namespace

const std::string& GetDatabaseArchiveName() {
    return archiveName;
}

void LoadDatabases(bool multiplayer) {
    archiveName = multiplayer ? "databaseKWD.res" : "database.res";
}

void ReloadDatabases(const std::string& name) {
    archiveName = name;
}

int GetSavedDifficulty() {
    return savedDifficulty;
}

void SetSavedDifficulty(int difficulty) {
    savedDifficulty = difficulty;
}
