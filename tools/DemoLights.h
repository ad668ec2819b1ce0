#pragma once

// The demo data set's light file "config\LightsRuvev.ini": the colours of
// the day by hour for the sun, the ambient light and the sky: a dark blue
// night, a warm dawn, a bright day and an orange dusk. The start-up reads it,
// and so does every zone of the demo island "ruvev", since light file names
// compare without case ("Lights" + "ruvev" + ".ini" is the same file).

#include <filesystem>
#include <string>

std::string BuildDemoLights();
// Writes the file under the demo folder's "config" folder.
void WriteDemoLights(const std::filesystem::path& root);
