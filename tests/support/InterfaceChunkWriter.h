#pragma once

// The interface's chunk of a saved game, as bytes of any data version: the
// three panel bytes, the panel values (the third from version 71), from
// version 86 a count of (name, page) pairs with the pairs and the queued
// tutorial's name, from 93 its page and from 95 the last quest name part.
// Strings end in a zero; numbers are little-endian int32.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SInterfaceChunkFields {
    uint8_t bytes[3] = {};
    int32_t values[3] = {};
    std::vector<std::pair<std::string, int32_t>> pairs;
    std::string queuedTutorial;
    int32_t queuedTutorialPage = 0;
    std::string lastQuestPart;
};

std::vector<uint8_t> InterfaceChunkBytes(const SInterfaceChunkFields& fields, int32_t version);
