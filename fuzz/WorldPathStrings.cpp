// The fuzz build has no world library; the map-object manager reads this one
// of the world's path strings when it is created. Empty: no archive is attached.

#include <string>

std::string ResourcesPath;
