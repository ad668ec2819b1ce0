#pragma once

// printf-style formatting of texts that come from the data (the text
// archives), where the format itself is outside input. Before anything is
// formatted, every conversion of the format is checked against the arguments
// the caller really supplies, in order: %s takes a text, %d %i %u %x %X %c an
// integer; flags, width and precision are limited to what is defined for the
// conversion, '*' widths and positional arguments are refused. A format that
// does not agree is never used as a format: the caller gets nothing and
// chooses its own fallback. Fewer conversions than arguments is allowed (the
// rest are simply not shown), as with printf.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

using TextFormatArg = std::variant<std::string_view, int32_t>;

// The formatted text, or nothing when the format does not fit the arguments.
std::optional<std::string> FormatTextChecked(std::string_view format, std::span<const TextFormatArg> args);

// True when the format's conversions fit the arguments (see above).
bool IsTextFormatValid(std::string_view format, std::span<const TextFormatArg> args);
