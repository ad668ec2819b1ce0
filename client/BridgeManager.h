#pragma once

// CBridgeManager: the walkable bridge surfaces of buildings and levers.
// Least form until the surfaces are built from the parts' geometry: it keeps
// which object and part each bridge came from and answers the default height
// everywhere. Embedded in the client world.

#include "core/Math.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

class CBridgeManager {
public:
    struct SBridge {
        int32_t objectKey = -1;
        std::string partName;
        CVector3 position{};
        CQuaternion orientation{};
    };

    int Create() {
        bridges.clear();
        return 1;
    }
    void Destroy() { bridges.clear(); }
    void AddBridge(int32_t objectKey, const std::string& partName, const CVector3& position,
                   const CQuaternion& orientation) {
        bridges.push_back({objectKey, partName, position, orientation});
    }
    void RemoveBridges(int32_t objectKey) {
        std::erase_if(bridges, [objectKey](const SBridge& bridge) { return bridge.objectKey == objectKey; });
    }
    void Clear() { bridges.clear(); }
    // The walk height at a point: a bridge's surface, else the given ground height.
    float GetHeight(float /*x*/, float /*y*/, float groundHeight) const { return groundHeight; }
    const std::vector<SBridge>& GetBridges() const { return bridges; }

private:
    std::vector<SBridge> bridges;
};
