#include "server/PrintableName.h"

namespace {

// The printable class of the C locale, without depending on the process's locale.
bool IsPrintableByte(unsigned char c) {
    return c >= 0x20 && c <= 0x7E;
}

} // namespace

bool IsPrintableName(const char* text, int32_t maxLength, int32_t minLength) {
    if (text == nullptr)
        return false;
    for (int32_t i = 0; i < maxLength; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0)
            return i >= minLength;
        if (!IsPrintableByte(c))
            return false;
    }
    return true;
}
