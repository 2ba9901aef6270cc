// The terrain plug-in's engine object for the effects tests: the post
// effects switch its fog, which it records ("TerrainFog 1", "TerrainFog 0").
#pragma once

#include "effects/postfx/PostFX.h"

#include <string>
#include <vector>

namespace effectstest {

class CFakeTerrainGame : public CTerrainGame, public ITerrainRenderer
{
public:
	ITerrainRenderer* GetTerrainRenderer() override { return this; }
	void SetFogHandling(bool on) override { calls.push_back(on ? "TerrainFog 1" : "TerrainFog 0"); }
	std::vector<std::string> calls;
};

}  // namespace effectstest
