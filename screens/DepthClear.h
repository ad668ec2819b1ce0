#pragma once

// What screens that show the zone behind them share: the interface always
// lies in front of the world, so the depth (and stencil) buffer is cleared
// between the world and the screen's own figures. Nothing without a device.

class CVisualizator3D;

void ClearDepthForInterface(CVisualizator3D& renderer);
