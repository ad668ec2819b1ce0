#include "core/TextFormat.h"

#include <cstdio>
#include <vector>

namespace {

// Wider fields than this are refused: no text of the game needs them, and a
// width taken from the data must not make us allocate without bound.
constexpr unsigned kMaxField = 1024;

struct SConversion {
    size_t start = 0, end = 0;  // where the conversion stands in the format, '%' included
    std::string conversionText; // the conversion rebuilt without length modifiers
    char conversion = 0;
};

// Parses one conversion starting at format[at] == '%'. Nothing when it is not
// one this formatter accepts.
std::optional<SConversion> ParseConversion(std::string_view format, size_t at) {
    SConversion c;
    c.start = at;
    size_t i = at + 1;
    std::string flags;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos)
        flags += format[i++];
    std::string width, precision;
    bool hasPrecision = false;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9' && width.size() < 5)
        width += format[i++];
    if (i < format.size() && format[i] == '.') {
        hasPrecision = true;
        ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9' && precision.size() < 5)
            precision += format[i++];
    }
    if (!width.empty() && std::stoul(width) > kMaxField)
        return std::nullopt;
    if (!precision.empty() && std::stoul(precision) > kMaxField)
        return std::nullopt;
    bool lengthModifier = false;
    if (i < format.size() && (format[i] == 'l' || format[i] == 'h')) {
        lengthModifier = true;
        ++i;
    }
    if (i >= format.size())
        return std::nullopt;
    c.conversion = format[i++];
    c.end = i;

    const bool isText = c.conversion == 's';
    const bool isInteger = std::string_view("diuxXc").find(c.conversion) != std::string_view::npos;
    if (!isText && !isInteger)
        return std::nullopt; // '*', '$', '%n', floating point and the rest
    if (isText && lengthModifier)
        return std::nullopt; // a wide string would be read from our narrow text
    if (flags.find('#') != std::string::npos && c.conversion != 'x' && c.conversion != 'X')
        return std::nullopt;
    if (flags.find('0') != std::string::npos && (isText || c.conversion == 'c'))
        return std::nullopt;
    if (hasPrecision && c.conversion == 'c')
        return std::nullopt;

    c.conversionText = "%" + flags + width + (hasPrecision ? "." + precision : "") + c.conversion;
    return c;
}

// Every conversion of the format in order, or nothing when one does not fit
// the argument in its place (or there is no argument for it).
std::optional<std::vector<SConversion>> CheckFormat(std::string_view format, std::span<const TextFormatArg> args) {
    std::vector<SConversion> conversions;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        auto c = ParseConversion(format, i);
        if (!c || conversions.size() >= args.size())
            return std::nullopt;
        const bool wantsText = c->conversion == 's';
        if (wantsText != std::holds_alternative<std::string_view>(args[conversions.size()]))
            return std::nullopt;
        i = c->end - 1;
        conversions.push_back(std::move(*c));
    }
    return conversions;
}

template <typename T> void AppendFormatted(std::string& out, const std::string& conversionText, T value) {
    const int n = std::snprintf(nullptr, 0, conversionText.c_str(), value);
    if (n <= 0)
        return;
    std::string piece(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(piece.data(), piece.size(), conversionText.c_str(), value);
    piece.resize(static_cast<size_t>(n));
    out += piece;
}

} // namespace

bool IsTextFormatValid(std::string_view format, std::span<const TextFormatArg> args) {
    return CheckFormat(format, args).has_value();
}

std::optional<std::string> FormatTextChecked(std::string_view format, std::span<const TextFormatArg> args) {
    auto conversions = CheckFormat(format, args);
    if (!conversions)
        return std::nullopt;
    std::string out;
    size_t at = 0;
    auto appendLiteral = [&](size_t until) {
        for (; at < until; ++at) {
            out += format[at];
            if (format[at] == '%' && at + 1 < until && format[at + 1] == '%')
                ++at; // "%%" shows one percent sign
        }
    };
    for (size_t k = 0; k < conversions->size(); ++k) {
        const SConversion& c = (*conversions)[k];
        appendLiteral(c.start);
        if (const auto* text = std::get_if<std::string_view>(&args[k])) {
            const std::string copy(*text); // the argument need not be terminated
            AppendFormatted(out, c.conversionText, copy.c_str());
        } else {
            const int32_t value = std::get<int32_t>(args[k]);
            if (c.conversion == 'u' || c.conversion == 'x' || c.conversion == 'X')
                AppendFormatted(out, c.conversionText, static_cast<unsigned>(value));
            else
                AppendFormatted(out, c.conversionText, static_cast<int>(value));
        }
        at = c.end;
    }
    appendLiteral(format.size());
    return out;
}
