/*
 * Serves heightfield maps to the terrain service. openMap or open reads a map into m_Map through a
 * byte source, which wraps either a stdio file or an engine file accessor, and Opened then records
 * the map's name and borders. ComputeDataType later fills a block's elevation, water or texture
 * array by sampling m_Map at the block's level, and marks each filled type as held. Coordinates
 * convert linearly, with 256 units per sample. Every open calls close first, which empties the
 * map, name, borders and prepared area.
 */
#include "terrain/generator/HeightfieldGenerator.h"

#include "base/File.h"
#include "base/Logging.h"
#include "platform/os/Os.h"
#include "terrain/generator/TerrainPieces.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace teg {

namespace {

constexpr const char* kMapFolder = "$0\\Content\\maps\\";
constexpr const char* kMapExtension = ".hmap";

// Returned by getAreaManager as a shared static; it adds nothing to IAreaManager.
class CNoAreaManager : public IAreaManager
{
};

class CNoStreetDatabase : public sdb::IStreetDatabaseV2
{
};

// Reads from a stdio file that the caller opens and closes; a short read of any size fails the
// whole request.
class CFileSource : public IHeightfieldSource
{
public:
	explicit CFileSource(FILE* file) : m_pFile(file) {}
	bool Read(void* destination, size_t size) override { return fread(destination, 1, size, m_pFile) == size; }

private:
	FILE* m_pFile;
};

class CAccessorSource : public IHeightfieldSource
{
public:
	explicit CAccessorSource(base::IFileAccessor* accessor) : m_pAccessor(accessor) {}
	bool Read(void* destination, size_t size) override
	{
		auto* out = static_cast<uint8_t*>(destination);
		while (size > 0) {
			// Each request is capped at 0x40000000 bytes so the count fits the accessor's int, and
			// partial reads loop until size reaches zero.
			const int want = size > 0x40000000u ? 0x40000000 : static_cast<int>(size);
			const int got = m_pAccessor->Read(out, want);
			// Zero or a negative count means end of data or an error, which fails the read rather
			// than looping forever.
			if (got <= 0)
				return false;
			out += got;
			size -= static_cast<size_t>(got);
		}
		return true;
	}

private:
	base::IFileAccessor* m_pAccessor;
};

// Turns a scaled float into a coordinate by flooring it, and values at or above 4294967295
// saturate; for example 1.5 m times 256 is 384.0, which gives 384.
uint32_t ToCoordinate(float value)
{
	// Written as !(value > 0) so that NaN, for which every comparison is false, gives 0 along with
	// negatives.
	if (!(value > 0.0f))
		return 0;
	const double coordinate = std::floor(double(value));
	return coordinate >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(coordinate);
}

// The base name of an engine path: after the last separator, before the
// last dot.
base::CString BaseName(const char* path)
{
	// Works in two passes: first the text after the last backslash or slash, then the last dot
	// within that. So "maps\alps.v2.hmap" gives "alps.v2", and a name with no dot is kept whole.
	const char* name = path;
	for (const char* p = path; *p; ++p)
		if (*p == '\\' || *p == '/')
			name = p + 1;
	const char* dot = nullptr;
	for (const char* p = name; *p; ++p)
		if (*p == '.')
			dot = p;
	base::CString base;
	base.assign(name, dot ? static_cast<uint32_t>(dot - name) : base::CString::kWholeText);
	return base;
}

}  // namespace

bool IsValidMapName(const char* name)
{
	if (!name || !name[0])
		return false;
	size_t n = 0;
	for (const char* p = name; *p; ++p, ++n) {
		const char c = *p;
		const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
		                     c == '-';
		// n counts the characters already accepted, so the 65th character fails; 64 is the longest
		// name accepted.
		if (!allowed || n >= kMaxMapNameChars)
			return false;
	}
	return true;
}

// A null name gives just the folder and the extension; openMap checks the name before calling
// this.
std::string MapPath(const char* name) { return std::string(kMapFolder) + (name ? name : "") + kMapExtension; }

bool CHeightfieldGenerator::openMap(const char* name)
{
	// Closing first means that any failure below leaves the generator with no map, not the
	// previous one.
	close();
	if (!IsValidMapName(name)) {
		// %.64s bounds the echoed name, since a refused name may be of any length.
		logging.Log(base::LOG_WARN, "CHeightfieldGenerator::openMap(): map name \"%.64s\" refused: only letters, "
		                            "digits, '_' and '-', at most 64.",
		            name ? name : "");
		return false;
	}
	const std::string path = MapPath(name);
	FILE* file = os::FOpen(base::CreatePathName(path.c_str()).c_str(), "rb");
	if (!file) {
		logging.Log(base::LOG_WARN, "CHeightfieldGenerator::openMap(): no map %s.", path.c_str());
		return false;
	}
	bool read = false;
	std::string error;
	// The file size comes from seeking to the end and back. Read compares it with the size the
	// header describes, so a truncated or padded file is refused.
	if (fseeko(file, 0, SEEK_END) == 0) {
		const off_t size = ftello(file);
		if (size >= 0 && fseeko(file, 0, SEEK_SET) == 0) {
			CFileSource source(file);
			read = m_Map.Read(source, static_cast<uint64_t>(size), error);
		}
	}
	// Once opened, the file is closed on every path, whether or not the read succeeded.
	fclose(file);
	if (!read) {
		logging.Log(base::LOG_WARN, "CHeightfieldGenerator::openMap(): map %s refused: %s.", path.c_str(),
		            error.empty() ? "it cannot be read" : error.c_str());
		return false;
	}
	Opened(name);
	return true;
}

bool CHeightfieldGenerator::open(base::IFile* file)
{
	close();
	if (!file)
		return false;
	base::IFileAccessor* accessor = file->GetFileAccessor();
	if (!accessor)
		return false;
	bool read = false;
	std::string error;
	// The accessor is released whether or not Open succeeds; Close only follows a successful Open.
	if (accessor->Open(base::FILEMODE_READ | base::FILEMODE_BINARY)) {
		const int size = accessor->GetSize();
		CAccessorSource source(accessor);
		// A negative size from GetSize counts as a failed read.
		read = size >= 0 && m_Map.Read(source, static_cast<uint64_t>(size), error);
		accessor->Close();
	}
	accessor->Release();
	const char* name = file->GetFileName() ? file->GetFileName() : "";
	if (!read) {
		logging.Log(base::LOG_WARN, "CHeightfieldGenerator::open(): map %s refused: %s.", name,
		            error.empty() ? "it cannot be read" : error.c_str());
		return false;
	}
	// The stored name is the file name without its folder and extension, matching the bare name
	// that openMap stores.
	Opened(BaseName(name).c_str());
	return true;
}

void CHeightfieldGenerator::Opened(const char* name)
{
	m_Name = name;
	// The borders span the map in coordinates, 256 per sample: a 1024 x 512 map gives 0, 0,
	// 262144, 131072.
	m_Borders = {0, 0, m_Map.GetWidth() << 8, m_Map.GetHeight() << 8};
	// A prepared area left from the previous map is dropped.
	m_Prepared.m_Area = {};
	logging.Log(base::LOG_INFO, "heightfield map %s opened: %u x %u samples", name, m_Map.GetWidth(),
	            m_Map.GetHeight());
}

void CHeightfieldGenerator::close()
{
	m_Map.Clear();
	m_Name.clear();
	m_Borders = {};
	m_Prepared.m_Area = {};
}

const IAreaManager& CHeightfieldGenerator::getAreaManager() const
{
	// Function-local statics are built on first use and shared by every generator.
	static const CNoAreaManager s_Manager;
	return s_Manager;
}

const sdb::IStreetDatabaseV2& CHeightfieldGenerator::getStreetDatabase() const
{
	static const CNoStreetDatabase s_Streets;
	return s_Streets;
}

float CHeightfieldGenerator::CoordinateToMeters(uint32_t coordinate) const
{
	return static_cast<float>(double(coordinate) / kCoordinatesPerMeter);
}

float CHeightfieldGenerator::CoordinateToDegrees(uint32_t coordinate) const
{
	// Both axes use the same linear scale: 28497920 coordinates (111320 m times 256) make one
	// degree.
	return static_cast<float>(double(coordinate) / kCoordinatesPerMeter / kMetersPerDegree);
}

uint32_t CHeightfieldGenerator::MetersToCoordinate(float meters) const
{
	return ToCoordinate(meters * kCoordinatesPerMeter);
}

uint32_t CHeightfieldGenerator::DegreesToCoordinate(float degrees) const
{
	// Computed in double so that large degree values keep their precision before ToCoordinate
	// floors and saturates them.
	return ToCoordinate(static_cast<float>(double(degrees) * kMetersPerDegree * kCoordinatesPerMeter));
}

ITerrainDataTypeSet* CHeightfieldGenerator::CreateTerrainDataTypeSet() const
{
	return new (std::nothrow) CTerrainDataTypeSet();
}

ITerrainInfo* CHeightfieldGenerator::CreateTerrainInfo() const { return new (std::nothrow) CHeightfieldInfo(); }

void CHeightfieldGenerator::ComputeDataType(unsigned char type, ITerrainInfo* info)
{
	// An info not created by CreateTerrainInfo, or a call with no open map, leaves the info
	// untouched, so the type stays unheld.
	auto* block = dynamic_cast<CHeightfieldInfo*>(info);
	if (!block || !isOpen())
		return;
	switch (type) {
	case kDataTypeElevation:
		FillElevation(*block);
		break;
	case kDataTypeWater:
		// Without a water layer the type is not marked held, so GetData keeps returning null for
		// water.
		if (m_Map.HasWater())
			FillWater(*block);
		break;
	case kDataTypeTexture:
		FillTexture(*block);
		break;
	default:
		// Terrain objects and other types: the maps have none.
		return;
	}
}

namespace {

// Calls fill(index in the block, sample x, sample y, inside) for the 17 x 17
// stored samples of a block.
template <class TFill>
void ForEachSample(const CHeightfieldInfo& block, uint32_t width, uint32_t height, TFill&& fill)
{
	// The block's left and top coordinates divided by 256 give its first sample.
	uint32_t rect[4];
	block.GetRect(rect);
	const uint32_t level = block.GetLevel();
	const uint64_t x0 = rect[0] >> 8, y0 = rect[1] >> 8;
	for (uint32_t j = 0; j < kBlockPitch; ++j)
		for (uint32_t i = 0; i < kBlockPitch; ++i) {
			// Sample steps grow as 2^level, and 64-bit math keeps large offsets from wrapping. At
			// level 2 with rect[0] 4096, x runs 16, 20, ... 80. The 17th column and row may fall
			// past the map edge, and then the fill writes kNoSample or 0.
			const uint64_t x = x0 + (uint64_t(i) << level), y = y0 + (uint64_t(j) << level);
			const bool inside = x < width && y < height;
			fill(j * kBlockPitch + i, static_cast<uint32_t>(x), static_cast<uint32_t>(y), inside);
		}
}

}  // namespace

void CHeightfieldGenerator::FillElevation(CHeightfieldInfo& block) const
{
	uint16_t* out = block.ElevationStore();
	ForEachSample(block, m_Map.GetWidth(), m_Map.GetHeight(), [&](uint32_t index, uint32_t x, uint32_t y, bool inside) {
		out[index] = inside ? m_Map.Elevation(x, y) : kNoSample;
	});
	// Marking after filling means GetData hands out the array only once every stored sample is
	// written.
	block.MarkHeld(kDataTypeElevation);
}

void CHeightfieldGenerator::FillWater(CHeightfieldInfo& block) const
{
	uint16_t* out = block.WaterStore();
	ForEachSample(block, m_Map.GetWidth(), m_Map.GetHeight(), [&](uint32_t index, uint32_t x, uint32_t y, bool inside) {
		out[index] = inside ? m_Map.Water(x, y) : kNoSample;
	});
	block.MarkHeld(kDataTypeWater);
}

void CHeightfieldGenerator::FillTexture(CHeightfieldInfo& block) const
{
	uint64_t* out = block.TextureStore();
	// A map without a texture layer still yields a held texture block, with all weights zero.
	const bool has = m_Map.HasTexture();
	ForEachSample(block, m_Map.GetWidth(), m_Map.GetHeight(), [&](uint32_t index, uint32_t x, uint32_t y, bool inside) {
		out[index] = inside && has ? m_Map.Texture(x, y) : 0;
	});
	block.MarkHeld(kDataTypeTexture);
}

void CHeightfieldGenerator::prepareArea(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, bool, bool, uint32_t)
{
	// Only the rectangle is kept; the flags and the trailing value are ignored, and each call
	// replaces the previous area.
	m_Prepared.m_Area = {x0, y0, x1, y1};
}

// The id is ignored, and the single prepared area is cleared.
void CHeightfieldGenerator::unprepareArea(uint32_t) { m_Prepared.m_Area = {}; }

}  // namespace teg
