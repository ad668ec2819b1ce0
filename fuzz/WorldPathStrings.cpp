// The fuzz build has no world library; the map-object manager reads this one
// of the world's path strings when it is created. Empty: no archive is attached.
// Weak: a target that links the world itself takes the world's definition.

#include <string>

__attribute__((weak)) std::string ResourcesPath;
