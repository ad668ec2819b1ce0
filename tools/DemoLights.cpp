/*
 * Turns a table of day colours into a light file, returned as text or written under a root folder.
 * Both public functions get a fresh writer from DemoLightFile, so their contents come from the
 * same table.
 */
#include "tools/DemoLights.h"

#include "tests/support/LightFileWriter.h"

#include <cstdint>

namespace {

// The colours of one hour, each as red, green, blue: the night sun {40, 50, 90} is a dark blue.
struct SHourColours {
    int32_t hour;
    int32_t sun[3];
    int32_t ambient[3];
    int32_t sky[3];
};

// Keys up to 23 o'clock, so that no hour keeps the empty start colour.
constexpr SHourColours kDay[] = {
    {0, {40, 50, 90}, {25, 30, 60}, {10, 15, 45}},        // night
    {4, {45, 55, 95}, {28, 32, 62}, {20, 25, 60}},        // before dawn
    {6, {255, 170, 110}, {120, 90, 80}, {240, 160, 120}}, // dawn
    {9, {250, 235, 210}, {150, 150, 150}, {150, 190, 235}},
    {12, {255, 250, 240}, {170, 170, 170}, {135, 190, 250}}, // noon
    {16, {250, 235, 200}, {150, 145, 135}, {150, 185, 235}},
    {19, {255, 140, 60}, {130, 80, 60}, {240, 120, 60}}, // dusk
    {21, {60, 60, 110}, {35, 35, 70}, {30, 30, 80}},
    {23, {40, 50, 90}, {25, 30, 60}, {10, 15, 45}}, // night again
};

CLightFileWriter DemoLightFile() {
    using ESection = CLightFileWriter::ESection;
    CLightFileWriter file;
    // Each key sets all three sections at its hour, so sun, ambient and sky change at the same
    // nine hours.
    for (const SHourColours& entry : kDay) {
        file.Set(ESection::Sunlight, entry.hour, entry.sun[0], entry.sun[1], entry.sun[2]);
        file.Set(ESection::Ambient, entry.hour, entry.ambient[0], entry.ambient[1], entry.ambient[2]);
        file.Set(ESection::Sky, entry.hour, entry.sky[0], entry.sky[1], entry.sky[2]);
    }
    return file;
}

} // namespace

std::string BuildDemoLights() {
    return DemoLightFile().Build();
}

void WriteDemoLights(const std::filesystem::path& root) {
    DemoLightFile().WriteFile(root / "config" / "LightsRuvev.ini");
}
