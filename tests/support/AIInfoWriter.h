#pragma once

// Builders of the AI data archive "aiinfo.res": the ground kind registry
// "tileDesc.reg" (one section per kind, named by its number, with the keys
// Name, CostMul, Speed, StepLook, StepSmell and StepSound) and the 4096-byte
// table "normal.dat". A key left unset is not written, so the reader's
// default applies.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr size_t kAINormalTableSize = 4096;

struct STileKindDesc {
    // The section name: the kind's number, or anything else for tests.
    std::string section;
    std::optional<std::string> name;
    std::optional<int32_t> costMul;
    std::optional<int32_t> speed;
    std::optional<int32_t> stepLook;
    std::optional<int32_t> stepSmell;
    std::optional<int32_t> stepSound;
};

std::vector<std::byte> BuildTileDescRegistry(const std::vector<STileKindDesc>& kinds);
// 4096 bytes of a fixed pattern.
std::vector<std::byte> BuildNormalTable();
// The archive with "tileDesc.reg" and "normal.dat" (either left out when null).
std::vector<std::byte> BuildAIInfoArchive(const std::vector<std::byte>* tileDesc,
                                          const std::vector<std::byte>* normalTable);
// The usual data set: every ground kind 0..15 open and even (CostMul 1).
std::vector<std::byte> BuildDefaultAIInfoArchive();
