// Arbitrary text as an interface command from the server, as a multiplayer
// event text with a name, and arbitrary numbers as server screen numbers:
// nothing may crash, a command word is lower case, the name appears at most
// once and only the accepted screen numbers pass.

#include "fuzz/FuzzSupport.h"
#include "ui/Interface3D_Data.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SInterfaceCommand command = ParseInterfaceCommand(text);
    for (const char c : command.word)
        Check(!std::isupper(static_cast<unsigned char>(c)));

    // No "%" in the name, so the substituted name is the only source of the marker.
    const std::string formatted = FormatEventText(text, "\x01NAME\x01");
    size_t names = 0;
    for (size_t at = formatted.find("\x01NAME\x01"); at != std::string::npos;
         at = formatted.find("\x01NAME\x01", at + 1))
        ++names;
    Check(names <= 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\x01')));
    Check(formatted.size() <= text.size() + 6);

    if (size >= 4) {
        int32_t number = 0;
        std::memcpy(&number, data, sizeof number);
        const bool accepted = IsServerScreenNumber(number);
        Check(accepted == ((number >= 1 && number <= 5) || (number >= 7 && number <= 9)));
        (void)MultiplayerEventKey(number);
    }
    return 0;
}
