// .x model texts for the tests: the program's own templates as every model
// file declares them, and builders for frames, meshes and their children.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace xfixture {

// Every model text begins with this header and these template declarations. The builders below
// write their fields in the same order as the templates: MeshProperties takes all keys and then
// all values, and TextureCoordSets takes its coordinates set by set.
inline const char kTemplates[] = R"(xof 0303txt 0032
template VertexChannelIDs { <3e0f9355-a9f7-40b4-862c-b3d45967f505> DWORD n; array DWORD channel[n]; }
template MeshProperties { <3fe3e3d5-b5be-43f6-8f85-f3c2258daeb8> DWORD n; array STRING key[n]; array STRING value[n]; }
template OrientedBox { <e1b0e008-2df2-424f-a1c1-4e4df7b9ed49> Vector centre; Vector extents; Vector axis0; Vector axis1; Vector axis2; }
template BoundingSphere { <27f45be4-adae-4307-ac83-923908c7b182> Vector centre; FLOAT radius; }
template TextureCoordSets { <9f6f8e64-43da-4f25-b0a8-709cf89e30c2> DWORD nVertices; DWORD nSets; array DWORD kind[nSets]; array Vector coords[nSets][nVertices]; }
template MaterialList { <06594b1f-554f-43eb-8926-5fac6ecc196c> DWORD n; [...] }
template MaterialV1 { <0afbec32-9b0b-4501-8094-c6a79d49291d>
  ColorRGBA face; FLOAT power; ColorRGB specular; ColorRGB emissive; FLOAT unused; DWORD a; DWORD b;
  DWORD nDiffuse; DWORD nReflection; DWORD nBump;
  array DWORD diffuseOp[nDiffuse]; array STRING diffuseTexture[nDiffuse]; array DWORD diffuseMapChannel[nDiffuse];
  array DWORD reflectionOp[nReflection]; array STRING reflectionTexture[nReflection]; array DWORD reflectionMapChannel[nReflection];
  array DWORD bumpOp[nBump]; array STRING bumpTexture[nBump]; array DWORD bumpMapChannel[nBump]; }
template MaterialV2 { <65f4cac5-2352-4d5b-97ba-6c7a7df913aa> STRING name;
  ColorRGBA face; FLOAT power; ColorRGB specular; ColorRGB emissive; FLOAT unused; DWORD a; DWORD b;
  DWORD nDiffuse; DWORD nReflection; DWORD nBump;
  array DWORD diffuseOp[nDiffuse]; array STRING diffuseTexture[nDiffuse]; array DWORD diffuseMapChannel[nDiffuse];
  array DWORD reflectionOp[nReflection]; array STRING reflectionTexture[nReflection]; array DWORD reflectionMapChannel[nReflection];
  array DWORD bumpOp[nBump]; array STRING bumpTexture[nBump]; array DWORD bumpMapChannel[nBump]; }
)";

// A plain aggregate, so builders and callers can write vertices as brace lists such as {0, 0, 1}.
struct SV
{
	float x, y, z;
};

inline std::string Num(float f)
{
	// std::to_string formats with "%f", which gives six decimals and no exponent. For example,
	// 12.5 becomes "12.500000", and a value below 0.0000005 in magnitude prints as zero.
	std::string s = std::to_string(f);
	return s;
}

inline std::string Vec(const SV& v)
{
	// Every component is followed by ';', so {1, 2, 3} gives "1.000000;2.000000;3.000000;".
	// Callers then append the ',' or ';' that separates or ends the list.
	return Num(v.x) + ";" + Num(v.y) + ";" + Num(v.z) + ";";
}

inline std::string Frame(const std::string& name, const std::string& body, SV translation = {0, 0, 0})
{
	// The matrix is identity except for the translation, which fills elements 13 to 15 and ends
	// with ";;". The body follows the matrix inside the frame's braces, so nested frames and
	// meshes go in the body.
	return "Frame " + name + " {\n FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, " + Num(translation.x) + "," +
	       Num(translation.y) + "," + Num(translation.z) + ",1;; }\n" + body + "}\n";
}

// A mesh of the vertices (millimetres) and triangles, with children.
inline std::string Mesh(const std::vector<SV>& vertices, const std::vector<std::vector<int>>& faces,
                        const std::string& children = "")
{
	// Vertices are separated by ',' and the last one ends with ';'. For two vertices this gives
	// "…;,\n…;;\n". With no vertices, only the count line is written.
	std::string s = "Mesh {\n" + std::to_string(vertices.size()) + ";\n";
	for (size_t i = 0; i < vertices.size(); ++i)
		s += Vec(vertices[i]) + (i + 1 < vertices.size() ? "," : ";") + "\n";
	s += std::to_string(faces.size()) + ";\n";
	// Each face is written as its index count, then its comma-separated indices ending in ';',
	// then a ',' or ';' for the face list. A single face {0, 1, 2} gives "3;0,1,2;;".
	for (size_t i = 0; i < faces.size(); ++i) {
		s += std::to_string(faces[i].size()) + ";";
		for (size_t k = 0; k < faces[i].size(); ++k)
			s += std::to_string(faces[i][k]) + (k + 1 < faces[i].size() ? "," : ";");
		s += i + 1 < faces.size() ? "," : ";";
		s += "\n";
	}
	// The children are placed inside the mesh's braces, after the face list.
	return s + children + "}\n";
}

inline std::string Normals(const std::vector<SV>& normals)
{
	std::string s = "MeshNormals {\n" + std::to_string(normals.size()) + ";\n";
	for (size_t i = 0; i < normals.size(); ++i)
		s += Vec(normals[i]) + (i + 1 < normals.size() ? "," : ";");
	// After the normals comes a zero count followed by an empty list, so no per-face normal
	// indices are given.
	return s + "\n0;;\n}\n";
}

inline std::string Properties(const std::vector<std::pair<std::string, std::string>>& p)
{
	// Keys and values are quoted exactly as given, with no escaping.
	std::string s = "MeshProperties {\n" + std::to_string(p.size()) + ";\n";
	for (const auto& kv : p)
		s += "\"" + kv.first + "\";";
	for (const auto& kv : p)
		s += "\"" + kv.second + "\";";
	return s + "\n}\n";
}

// Set kinds and per set one (u, v) per vertex.
inline std::string TextureSets(const std::vector<int>& kinds, const std::vector<std::vector<std::pair<float, float>>>& sets,
                               size_t vertices)
{
	// Nothing here checks that sets.size() equals kinds.size() or that every set holds `vertices`
	// pairs, so the caller must keep the counts in step. Each (u, v) pair is written as a vector
	// with z set to 0.
	std::string s = "TextureCoordSets {\n" + std::to_string(vertices) + ";" + std::to_string(kinds.size()) + ";";
	for (int k : kinds)
		s += std::to_string(k) + ";";
	for (const auto& set : sets)
		for (const auto& uv : set)
			s += Vec({uv.first, uv.second, 0});
	return s + "\n}\n";
}

// A MaterialV1 in a MaterialList: specular colour, diffuse textures (op,
// name, map channel).
inline std::string Material(SV specular, const std::vector<std::string>& diffuse, int reflections = 0)
{
	// The face colour is 1,1,1,1 and the power is 12.5. Emissive and the three following fields
	// are zero. The counts are the diffuse list's size, the reflection count, and zero bump
	// textures.
	std::string s = "MaterialList { 1;\n MaterialV1 { 1;1;1;1;; 12.5; " + Vec(specular) + "; 0;0;0;; 0; 0; 0; " +
	                std::to_string(diffuse.size()) + ";" + std::to_string(reflections) + ";0;";
	// Each diffuse texture gets operation 1, its quoted name, and map channel 0, written as three
	// separate arrays.
	for (size_t i = 0; i < diffuse.size(); ++i)
		s += "1;";
	for (const std::string& name : diffuse)
		s += "\"" + name + "\";";
	for (size_t i = 0; i < diffuse.size(); ++i)
		s += "0;";
	// Each reflection gets the same operation, the name "r", and channel 0.
	for (int i = 0; i < reflections; ++i)
		s += "1;";
	for (int i = 0; i < reflections; ++i)
		s += "\"r\";";
	for (int i = 0; i < reflections; ++i)
		s += "0;";
	return s + " }\n}\n";
}

// A unit quad of four vertices in millimetres and its two triangles.
inline std::vector<SV> Quad(float size = 1000.0f)
{
	// The corners run counter-clockwise in the z = 0 plane. With the default size they are (0,0),
	// (1000,0), (1000,1000) and (0,1000).
	return {{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}};
}
inline std::vector<std::vector<int>> QuadFaces()
{
	// The two triangles share the diagonal from vertex 0 to vertex 2.
	return {{0, 1, 2}, {0, 2, 3}};
}
// The unit quad as a mesh facing +z.
inline const std::string kQuad = Mesh(Quad(), QuadFaces(), Normals(std::vector<SV>(4, {0, 0, 1})));

}  // namespace xfixture
