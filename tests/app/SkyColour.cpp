/*
 * Returns the renderer's fog colour with its top byte masked off.
 */
#include "tests/app/SkyColour.h"

#include "render/Visualizator3D.h"

uint32_t SkyColourOfTheFrame() {
    return GetVisualizator().fogColor & 0xFFFFFFu;
}
