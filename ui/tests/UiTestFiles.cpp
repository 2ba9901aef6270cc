/*
 * Implements the in-memory files of the UI tests. A file source keeps its files under
 * "group/name", owns them and records every lookup. Helpers build pictures of magenta-framed
 * boxes, uncompressed 32-bit TGA bytes and surface descriptions with CRLF line ends.
 */
#include "ui/tests/UiTestFiles.h"

#include <algorithm>
#include <cstring>

namespace uitest {

CFileSource::~CFileSource()
{
	// Each file holds the one reference that Add created with new, and it is given back here.
	for (auto& entry : m_Files)
		entry.second->Release();
}

base::IFile* CFileSource::Open(const char* group, const char* name)
{
	const std::string key = std::string(group) + "/" + name;
	// The key is recorded before the lookup, so a name that has no file is listed too.
	opened.push_back(key);
	const auto it = m_Files.find(key);
	return it == m_Files.end() ? nullptr : it->second;
}

void CFileSource::Add(const std::string& group, const std::string& name, const std::string& bytes, const std::string& fileName)
{
	// A second Add under the same key releases the older file, so the last Add wins.
	base::IFile*& file = m_Files[group + "/" + name];
	if (file)
		file->Release();
	file = new CBytesFile(fileName.empty() ? name : fileName, bytes);
}

std::vector<uint32_t> FramedPicture(int width, int height, const std::vector<SBox>& boxes, uint32_t background)
{
	std::vector<uint32_t> p(static_cast<size_t>(width) * static_cast<size_t>(height), background);
	for (const SBox& b : boxes) {
		// The frame is one texel around the interior: an interior of 10 x 12 makes a 12 x 14 box.
		const int w = b.interiorW + 2, h = b.interiorH + 2;
		for (int y = 0; y < h; ++y)
			for (int x = 0; x < w; ++x) {
				const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
				// Texels past the right or bottom edge are dropped.
				if (b.x + x < width && b.y + y < height)
					p[static_cast<size_t>(b.y + y) * width + b.x + x] = frame ? 0xFFFF00FF : b.fill;
			}
	}
	return p;
}

std::string TGAFile(int width, int height, const std::vector<uint32_t>& picture)
{
	std::string file(18, '\0');
	// Image type 2 is uncompressed true colour. Byte 16 gives 32 bits a texel, and 0x28 gives 8
	// alpha bits with the origin at the top left.
	file[2] = 2;
	file[12] = static_cast<char>(width & 0xFF);
	file[13] = static_cast<char>(width >> 8);
	file[14] = static_cast<char>(height & 0xFF);
	file[15] = static_cast<char>(height >> 8);
	file[16] = 32;
	file[17] = 0x28;
	// Each texel is written low byte first, so 0xAARRGGBB becomes B, G, R, A.
	for (uint32_t p : picture)
		for (int i = 0; i < 4; ++i)
			file.push_back(static_cast<char>(p >> (8 * i)));
	return file;
}

std::string Description(const std::vector<std::string>& lines)
{
	std::string text;
	// Every line ends in CRLF, the last one included.
	for (const std::string& line : lines)
		text += line + "\r\n";
	return text;
}

}  // namespace uitest
