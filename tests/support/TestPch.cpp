// Gives the tests' shared precompiled header a source to build from.
