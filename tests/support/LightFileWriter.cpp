/*
 * Gathers key and value lines by section and renders them as text with CRLF line ends. Set formats
 * a colour and hands it to AddRaw, so both kinds of line share one list in call order. Build puts
 * the sections in a fixed order, however they were filled, and WriteFile stores its result.
 */
#include "tests/support/LightFileWriter.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

CLightFileWriter& CLightFileWriter::Set(ESection section, int32_t hour, int32_t red, int32_t green, int32_t blue) {
    char key[16];
    // Hour 7 becomes "hour07". Even the longest int32, -2147483648, fits the buffer exactly with
    // its ending zero.
    std::snprintf(key, sizeof key, "hour%02d", hour);
    return AddRaw(section, key, std::to_string(red) + ", " + std::to_string(green) + ", " + std::to_string(blue));
}

CLightFileWriter& CLightFileWriter::AddRaw(ESection section, std::string key, std::string value) {
    // The enum value is the array index, so a further section needs a larger array, a name and a
    // place in Build's list.
    sections[static_cast<size_t>(section)].emplace_back(std::move(key), std::move(value));
    return *this;
}

const char* CLightFileWriter::SectionName(ESection section) {
    switch (section) {
    case ESection::Sunlight:
        return "sunlight";
    case ESection::Ambient:
        return "ambient";
    case ESection::Sky:
        return "sky";
    }
    return "";
}

std::string CLightFileWriter::Build() const {
    std::string text;
    for (ESection section : {ESection::Sunlight, ESection::Ambient, ESection::Sky}) {
        const auto& entries = sections[static_cast<size_t>(section)];
        if (entries.empty())
            continue;
        text += "[" + std::string(SectionName(section)) + "]\r\n";
        for (const auto& [key, value] : entries)
            text += key + " = " + value + "\r\n";
        text += "\r\n";
    }
    return text;
}

void CLightFileWriter::WriteFile(const std::filesystem::path& file) const {
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    const std::string text = Build();
    // Binary mode keeps the CRLF pairs as built; text mode on Windows would add a second carriage
    // return.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}
