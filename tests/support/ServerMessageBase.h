#pragma once

// The server world's message base ("SMessBase.reg"): the texts the server
// sends its players, read from a registry file in the resources folder. The
// demo data generator and the tests that create a server world write it with
// these functions, so that both hold the same texts.

#include <cstddef>
#include <filesystem>
#include <vector>

// The registry image: section "SrvErrMsg" with the refusal text of a client
// whose version does not match ("WrongClientVersion").
std::vector<std::byte> BuildServerMessageBase();
// Writes the image as "SMessBase.reg" into the folder (made when missing).
void WriteServerMessageBase(const std::filesystem::path& resourcesFolder);
