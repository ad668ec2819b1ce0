#include "server/PrintableName.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(IsPrintableName, Table) {
    struct SCase {
        const char* name;
        std::string bytes; // the buffer as it lies, terminator included where there is one
        int32_t maxLength;
        int32_t minLength;
        bool expected;
    };
    using namespace std::string_literals;
    const SCase cases[] = {
        {"plain name", "Aldric\0"s, 16, 1, true},
        {"blank and punctuation", "Old Tom ~!\0"s, 16, 1, true},
        {"exactly the minimum", "Bo\0"s, 16, 2, true},
        {"one below the minimum", "B\0"s, 16, 2, false},
        {"empty with a minimum", "\0"s, 16, 1, false},
        {"empty without a minimum", "\0"s, 16, 0, true},
        {"tab", "Al\tdric\0"s, 16, 1, false},
        {"delete", "Al\x7F\0"s, 16, 1, false},
        {"high byte", "Ald\xE9ric\0"s, 16, 1, false},
        // The buffer ends here: nothing past maxLength may be read.
        {"full buffer without a terminator", "Aldric"s, 6, 1, true},
        {"bad byte in the last place", "Aldri\x01"s, 6, 1, false},
        {"bad byte after the examined part", "Aldric\x01\0"s, 6, 1, true},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Exactly the bytes of the row, so that a read past them is caught.
        const std::vector<char> buffer(row.bytes.begin(), row.bytes.end());
        EXPECT_EQ(IsPrintableName(buffer.data(), row.maxLength, row.minLength), row.expected);
    }
}

TEST(IsPrintableName, NoTextIsNoName) {
    EXPECT_FALSE(IsPrintableName(nullptr, 16, 0));
}

} // namespace
