// Reads the input as a heightfield map from memory. A map the reader takes
// is written to a file and opened again through the generator's file object,
// which must agree; then blocks at levels 0 to 2 at the corners, in the middle
// and past the edge are generated and their samples checked against the map.
#include "base/File.h"
#include "terrain/generator/HeightfieldGenerator.h"
#include "terrain/generator/HeightfieldMap.h"
#include "terrain/generator/TerrainPieces.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

const std::string& FilePath()
{
	static const std::string path = "/tmp/heightfield_map_fuzz_" + std::to_string(getpid()) + ".hmap";
	return path;
}

void CheckBlock(teg::CHeightfieldGenerator& generator, uint32_t sampleX, uint32_t sampleY, uint32_t level)
{
	teg::CHeightfieldInfo* block = static_cast<teg::CHeightfieldInfo*>(generator.CreateTerrainInfo());
	if (!block)
		return;
	const uint32_t side = teg::kBlockSamples << level;
	const uint32_t rect[4] = {sampleX << 8, sampleY << 8, (sampleX + side) << 8, (sampleY + side) << 8};
	block->SetRect(rect);
	block->SetResolutionShift(8 + level);
	for (unsigned char type : {teg::kDataTypeElevation, teg::kDataTypeWater, teg::kDataTypeTexture,
	                           teg::kDataTypeTerrainObjects})
		generator.ComputeDataType(type, block);
	const teg::CHeightfieldMap& map = generator.GetMap();
	const auto* elevation = static_cast<const uint16_t*>(block->GetData(teg::kDataTypeElevation));
	if (!elevation)
		__builtin_trap();
	for (uint32_t j = 0; j < teg::kBlockPitch; ++j)
		for (uint32_t i = 0; i < teg::kBlockPitch; ++i) {
			const uint64_t x = sampleX + (uint64_t(i) << level), y = sampleY + (uint64_t(j) << level);
			const bool inside = x < map.GetWidth() && y < map.GetHeight();
			const uint16_t expected = inside ? map.Elevation(uint32_t(x), uint32_t(y)) : teg::kNoSample;
			if (elevation[j * teg::kBlockPitch + i] != expected)
				__builtin_trap();
		}
	if (map.HasWater() != (block->GetData(teg::kDataTypeWater) != nullptr))
		__builtin_trap();
	block->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	teg::CHeightfieldMap map;
	std::string error;
	const bool read = map.Read(data, size, error);
	if (!read) {
		if (error.empty() || map.IsLoaded())
			__builtin_trap();  // a refusal says why and keeps nothing
		return 0;
	}
	if (teg::CHeightfieldMap::FileSize(map.GetHeader()) != size)
		__builtin_trap();

	FILE* f = fopen(FilePath().c_str(), "wb");
	if (!f)
		return 0;
	const bool written = fwrite(data, 1, size, f) == size;
	fclose(f);
	if (written) {
		base::CStdFile file(FilePath().c_str());
		teg::CHeightfieldGenerator generator;
		if (!generator.open(&file) || generator.getMapWidth() != map.GetWidth() ||
		    generator.getMapHeight() != map.GetHeight())
			__builtin_trap();
		const uint32_t w = map.GetWidth(), h = map.GetHeight();
		for (uint32_t level = 0; level <= 2; ++level) {
			CheckBlock(generator, 0, 0, level);
			CheckBlock(generator, (w / 2) & ~15u, (h / 2) & ~15u, level);
			CheckBlock(generator, w - 16, h - 16, level);
			CheckBlock(generator, w, h, level);
		}
		generator.close();
	}
	remove(FilePath().c_str());
	return 0;
}
