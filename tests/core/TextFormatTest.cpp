/*
 * Runs a table of printf-style formats, each with typed arguments, and compares the outcome with
 * an exact text or with a refusal. One parameterised body hands each row to both FormatTextChecked
 * and IsTextFormatValid, so the formatter and the validity check must agree on it. A separate test
 * covers a text argument that has no terminating zero.
 */
#include "core/TextFormat.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct SFormatRow {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* label;
    const char* format;
    std::vector<TextFormatArg> args;
    std::optional<std::string> expected; // nothing: the format must be refused
};

class TextFormatTest : public ::testing::TestWithParam<SFormatRow> {};

using A = std::vector<TextFormatArg>;
// The literals behind these views live for the whole run, so an argument that only keeps a view of
// them stays valid.
constexpr std::string_view kKind = "Sword";
constexpr std::string_view kName = "Blade of Dawn";

} // namespace

TEST_P(TextFormatTest, FormatsOnlyWhatFitsTheArguments) {
    const SFormatRow& row = GetParam();
    EXPECT_EQ(FormatTextChecked(row.format, row.args), row.expected);
    // Surplus arguments still count as valid: "%s only" with three arguments gives "Sword only",
    // while a conversion without an argument is refused.
    EXPECT_EQ(IsTextFormatValid(row.format, row.args), row.expected.has_value());
}

// In WidthAndPrecision, .3 cuts "Sword" to "Swo" and -7 pads it on the right with four blanks; 42
// gets three blanks in front to fill five columns; -7 with zero fill counts its sign, giving
// "-0007". In HexAndUnsigned, -1 is read as 32 unsigned bits, hence 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Formats, TextFormatTest,
    ::testing::Values(SFormatRow{"TwoTexts", "%s %s", A{kKind, kName}, "Sword Blade of Dawn"},
                      SFormatRow{"TextsAndCount", "%s: %s (%d)", A{kKind, kName, 3}, "Sword: Blade of Dawn (3)"},
                      SFormatRow{"FewerConversionsThanArguments", "%s only", A{kKind, kName, 3}, "Sword only"},
                      SFormatRow{"NoConversions", "format_item1", A{kKind, kName}, "format_item1"},
                      SFormatRow{"PercentLiteral", "100%% %s", A{kKind}, "100% Sword"},
                      SFormatRow{"WidthAndPrecision", "[%-7.3s|%5d|%05d]", A{kKind, 42, -7}, "[Swo    |   42|-0007]"},
                      SFormatRow{"HexAndUnsigned", "%x %X %#x %u", A{255, 255, 255, -1}, "ff FF 0xff 4294967295"},
                      SFormatRow{"LongModifierOnInteger", "%ld", A{12}, "12"},
                      SFormatRow{"Character", "%c", A{65}, "A"},
                      SFormatRow{"IntegerWhereTextGoes", "%d %s", A{kKind, kName}, std::nullopt},
                      SFormatRow{"TextWhereIntegerGoes", "%s %s %s", A{kKind, kName, 3}, std::nullopt},
                      SFormatRow{"MoreConversionsThanArguments", "%s %s %d %s", A{kKind, kName, 3}, std::nullopt},
                      SFormatRow{"WritesThroughN", "%s%n", A{kKind, 0}, std::nullopt},
                      SFormatRow{"StarWidth", "%*s", A{5, kKind}, std::nullopt},
                      SFormatRow{"PositionalArgument", "%2$s %1$s", A{kKind, kName}, std::nullopt},
                      SFormatRow{"FloatingPoint", "%f", A{1}, std::nullopt},
                      SFormatRow{"Pointer", "%p", A{kKind}, std::nullopt},
                      SFormatRow{"WideText", "%ls", A{kKind}, std::nullopt},
                      SFormatRow{"HugeWidth", "%999999999d", A{1}, std::nullopt},
                      SFormatRow{"WidthOverLimit", "%2000s", A{kKind}, std::nullopt},
                      SFormatRow{"ZeroFlagOnText", "%05s", A{kKind}, std::nullopt},
                      SFormatRow{"AlternateFormOnDecimal", "%#d", A{1}, std::nullopt},
                      SFormatRow{"PrecisionOnCharacter", "%.2c", A{65}, std::nullopt},
                      SFormatRow{"TrailingPercent", "%s %", A{kKind}, std::nullopt}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.label); });

TEST(TextFormatStandaloneTest, TextArgumentNeedNotBeTerminated) {
    const char buffer[] = {'a', 'b', 'c', 'd'};
    // The view covers two of the four bytes and no zero follows, so "<ab>" comes out only if the
    // view's length is respected.
    const TextFormatArg args[] = {std::string_view(buffer, 2)};
    EXPECT_EQ(FormatTextChecked("<%s>", args), "<ab>");
}
