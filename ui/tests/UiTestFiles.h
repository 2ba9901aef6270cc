// Files of the user interface's tests: files made of bytes, a file source
// for the surface manager, pictures of framed tiles, TGA files and surface
// descriptions.
#pragma once

#include "base/File.h"
#include "base/tests/BytesFile.h"
#include "ui/SurfaceManager.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace uitest {

// A file of bytes in memory; its data format follows the name's extension.
using CBytesFile = basetest::CBytesFile;

// The surface manager's files, by group and name.
class CFileSource : public ISurfaceFiles
{
public:
	~CFileSource();
	base::IFile* Open(const char* group, const char* name) override;
	// The file's own name (its extension gives its data format) defaults to
	// the name it is found by.
	void Add(const std::string& group, const std::string& name, const std::string& bytes, const std::string& fileName = "");
	std::vector<std::string> opened;  // "group/name" of every Open

private:
	std::map<std::string, base::IFile*> m_Files;
};

// A picture: width x height texels of a background with framed boxes
// (magenta frames of the given interiors) at the given positions.
struct SBox
{
	int x, y;                  // the frame's top-left texel
	int interiorW, interiorH;  // texels inside the frame
	uint32_t fill;
};
std::vector<uint32_t> FramedPicture(int width, int height, const std::vector<SBox>& boxes, uint32_t background = 0);
// A 32-bit TGA file of a picture.
std::string TGAFile(int width, int height, const std::vector<uint32_t>& picture);

// A surface description file of its eight lines.
std::string Description(const std::vector<std::string>& lines);

}  // namespace uitest
