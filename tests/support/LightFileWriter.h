#pragma once

// Writes light files, the text files under "config\" that give the colours
// of the day by hour: sections "sunlight", "ambient" and "sky", one key per
// hour ("hour" and two digits: the hour stands at the key's fifth and sixth
// characters) whose value is red, green and blue from 0 to 255. Keys keep
// the order they were added in, which is the order the reader fills by.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class CLightFileWriter {
public:
    enum class ESection { Sunlight, Ambient, Sky };

    // The colour of an hour of the day.
    CLightFileWriter& Set(ESection section, int32_t hour, int32_t red, int32_t green, int32_t blue);
    // A key and value written as given (keys a reader must pass over).
    CLightFileWriter& AddRaw(ESection section, std::string key, std::string value);

    std::string Build() const;
    // Creates the folders on the way; throws std::runtime_error when the file cannot be written.
    void WriteFile(const std::filesystem::path& file) const;

    static const char* SectionName(ESection section);

private:
    std::array<std::vector<std::pair<std::string, std::string>>, 3> sections;
};
