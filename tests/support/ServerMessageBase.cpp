/*
 * Holds the server's message texts in one place: MakeMessageBase fills a registry writer, and the
 * two public functions return its image or write it to disk, so a text added there reaches both.
 */
#include "tests/support/ServerMessageBase.h"

#include "tests/support/RegistryFileWriter.h"

namespace {

CRegistryFileWriter MakeMessageBase() {
    CRegistryFileWriter messages;
    // Sent as it stands: the text carries no format specifiers.
    messages.AddString("SrvErrMsg", "WrongClientVersion",
                       "The server runs another version of the game and cannot take your connection.");
    return messages;
}

} // namespace

std::vector<std::byte> BuildServerMessageBase() {
    return MakeMessageBase().Build();
}

void WriteServerMessageBase(const std::filesystem::path& resourcesFolder) {
    std::filesystem::create_directories(resourcesFolder);
    MakeMessageBase().WriteFile(resourcesFolder / "SMessBase.reg");
}
