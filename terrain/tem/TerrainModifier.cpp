#include "terrain/tem/TerrainModifier.h"

namespace tem {

ITerrainModifier::~ITerrainModifier() = default;

}  // namespace tem
