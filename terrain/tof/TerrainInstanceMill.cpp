#include "terrain/tof/TerrainInstanceMill.h"

namespace tof {

ITerrainInstanceMill::~ITerrainInstanceMill() = default;

}  // namespace tof
