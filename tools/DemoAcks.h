#pragma once

// The acknowledgement voices of the demo data set ("acks.db" in
// "database.res") and the "say " texts the battle screen shows for them.
// Every demo unit prototype speaks with the voice of its kind (human, wolf,
// bat); the unit models carry the death cries every prototype of the model
// falls back to. Samples
// are named "speech\<voice>\<key>.wav"; the sound generator writes them
// into "res\speech.res". Written through the test-side writer, so the game
// reads what the tests check.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

std::vector<std::byte> BuildDemoAcks();

// The sample names of every line, once each, for the demo's speech archive.
std::vector<std::string> DemoAckSampleNames();

// The text entries of the lines: ("say <key>", the entry's body).
std::vector<std::pair<std::string, std::string>> BuildDemoAckTexts();
