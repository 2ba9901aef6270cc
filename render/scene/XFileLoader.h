// The .x frame walk and mesh loading behind CObjectXFile::Load: every Frame
// of the file becomes a CFrame, every Mesh a render mesh, billboard, shadow
// mesh, bounding volume or collision box of its frame. Private to the scene.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CFrame;
class CObjectXFile;

namespace xfile {
class CXFileData;
}

class CXFileLoader
{
public:
	CXFileLoader(CObjectXFile& object, const char* fileName);

	// Parses the file and walks its top-level objects into the root.
	void Run(const char* data, size_t size, CFrame* root);

private:
	void Walk(xfile::CXFileData& data, CFrame* parent, int depth);
	void LoadMesh(xfile::CXFileData& data, CFrame* frame, int depth);
	// One report per refused part: file and frame named.
	void Refuse(CFrame* frame, const char* what);

	CObjectXFile& m_Object;
	std::string m_FileName;
};
