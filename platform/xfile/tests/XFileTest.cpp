/*
 * Tests for the text .x parser. Each test builds a parser with the standard templates through
 * Parser and runs text through Parse, which creates the enumerator and then calls
 * GetNextDataObject until it stops. The tests check the delivered objects, their typed data read
 * through CXFileDataReader, the enumerator's counts of skipped objects and references, and the
 * error text. The refusal test drives one table of inputs with a fresh parser per case. The last
 * test reads a Frame with a Mesh and checks that assimp, reading the same text, sees the same
 * corners and transform.
 */
#include "platform/xfile/XFile.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace xfile;

// The header every valid case starts with; the refusal cases change its format field ("bin",
// "tzip", "bzip"), its version ("0201") or its float size ("0016").
const char kHeader[] = "xof 0303txt 0032\n";

// A parser with the standard templates.
std::unique_ptr<CXFile> Parser()
{
	std::unique_ptr<CXFile> parser;
	// EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions returning
	// void and this one returns the parser.
	EXPECT_EQ(DirectXFileCreate(&parser), XFILE_OK);
	// The error text is streamed only when the check fails, to show why the templates were
	// refused.
	EXPECT_EQ(parser->RegisterTemplates(kStandardTemplates, kStandardTemplatesSize), XFILE_OK)
	    << parser->GetErrorText();
	return parser;
}

// Everything one Parse run leaves, so that a test can still ask the enumerator for its counters
// after the run.
struct SParsed
{
	int result = XFILE_OK;                        // of CreateEnumObject
	// Kept alive after the loop because GetSkippedObjects and GetSkippedReferences are read from
	// it afterwards.
	std::unique_ptr<CXFileEnumObject> enumerator;
	std::vector<std::shared_ptr<CXFileData>> objects;
	// XFILE_NOMOREOBJECTS after a complete read; any other code is the error that stopped the
	// enumeration.
	int end = XFILE_OK;                           // what ended the enumeration
	std::string error;
};

// name is the file name that error texts are built with, e.g. "bad.x(2): ..." in the refusal
// table.
SParsed Parse(CXFile& parser, const std::string& text, const char* name = "test.x")
{
	SParsed p;
	p.result = parser.CreateEnumObject(text.data(), text.size(), name, &p.enumerator);
	// A refused header leaves no enumerator, so objects stays empty and end keeps XFILE_OK.
	if (p.result != XFILE_OK)
	{
		p.error = parser.GetErrorText();
		return p;
	}
	std::shared_ptr<CXFileData> object;
	// Stops at the first result other than XFILE_OK; objects delivered before an error are kept,
	// which the refusal table counts as objects.
	while ((p.end = p.enumerator->GetNextDataObject(&object)) == XFILE_OK)
		p.objects.push_back(object);
	// Read after every run, also a successful one, so the asserts can print it.
	p.error = p.enumerator->GetErrorText();
	return p;
}

// The object's data as floats, read until none is left or a value is not a float; a non-float ends
// the list without any report.
std::vector<float> Floats(const CXFileData& data)
{
	CXFileDataReader reader;
	data.GetData(&reader);
	std::vector<float> out;
	float f;
	while (reader.Remaining() && reader.ReadFloat(f) == XFILE_OK)
		out.push_back(f);
	return out;
}

TEST(XFileParser, ReadsArraysByMemberCountsNestedTemplatesGuidsCommentsAndBothSeparators)
{
	auto parser = Parser();
	// The Table template sizes cells by rows x cols = 2 x 3, so six Pair records follow the two
	// counts, written with mixed ';' and ',' and with doubled separators. The object also carries
	// a GUID after its name, a nested Vector and a reference.
	const std::string text = std::string(kHeader) + R"(
# a comment
template Pair { <11111111-2222-3333-4444-555555555555> DWORD a; FLOAT b; }
template Table {
  <aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee>
  DWORD rows; DWORD cols;
  array Pair cells[rows][cols];   // sized by two members
  STRING label;
  Vector where;
}
Table MyTable <01234567-89ab-cdef-0123-456789abcdef> {
  2, 3;
  1;0.5;, 2;1.5;, 3;2.5;,
  4,3.5, 5,4.5; 6;5.5;;
  "hello world";
  1.0;2.0;-3e2;;
  Vector inner { 7; 8; 9; }
  { SomeReference }
}
)";
	SParsed p = Parse(*parser, text);
	ASSERT_EQ(p.result, XFILE_OK) << p.error;
	ASSERT_EQ(p.end, XFILE_NOMOREOBJECTS) << p.error;
	ASSERT_EQ(p.objects.size(), 1u);
	CXFileData& table = *p.objects[0];
	SGuid type, expected;
	// 38 is the length of the GUID text with its angle brackets: 36 characters plus two.
	ASSERT_TRUE(ParseGuid("<aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee>", 38, expected));
	table.GetType(&type);
	EXPECT_EQ(type, expected);
	// GuidText gives the GUID without the angle brackets.
	EXPECT_EQ(GuidText(type), "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
	char name[256];
	uint32_t size = sizeof name;
	ASSERT_EQ(table.GetName(name, &size), XFILE_OK);
	EXPECT_STREQ(name, "MyTable");
	// A buffer of 3 is too small for "MyTable": the call fails and writes back the size it needs,
	// 7 characters plus the terminator, so 8.
	uint32_t small = 3;
	EXPECT_EQ(table.GetName(name, &small), XFILE_BADARGUMENT);
	EXPECT_EQ(small, 8u);

	CXFileDataReader reader;
	table.GetData(&reader);
	uint32_t rows = 0, cols = 0;
	ASSERT_EQ(reader.ReadDword(rows), XFILE_OK);
	ASSERT_EQ(reader.ReadDword(cols), XFILE_OK);
	// 2 x 3 = 6 Pair records follow, each a DWORD and then a FLOAT.
	EXPECT_EQ(rows * cols, 6u);
	for (uint32_t i = 0; i < 6; ++i)
	{
		uint32_t a = 0;
		float b = 0;
		ASSERT_EQ(reader.ReadDword(a), XFILE_OK);
		ASSERT_EQ(reader.ReadFloat(b), XFILE_OK);
		EXPECT_EQ(a, i + 1);
		// The cells were written as 1;0.5 through 6;5.5, so record i holds i + 1 and 0.5 + i.
		EXPECT_FLOAT_EQ(b, 0.5f + float(i));
	}
	float wrong;
	// A refused typed read does not consume the value: the string is still read next.
	EXPECT_EQ(reader.ReadFloat(wrong), XFILE_BADTYPE);  // the label is a string
	std::string label;
	ASSERT_EQ(reader.ReadString(label), XFILE_OK);
	EXPECT_EQ(label, "hello world");
	float v[3];
	for (float& f : v)
		ASSERT_EQ(reader.ReadFloat(f), XFILE_OK);
	// The text's -3e2 is read as -300.
	EXPECT_FLOAT_EQ(v[2], -300.0f);
	// The data ends after the Vector member: the nested object and the reference are not part of
	// the data stream.
	EXPECT_EQ(reader.Remaining(), 0u);
	EXPECT_EQ(reader.ReadFloat(wrong), XFILE_NOMOREDATA);

	std::shared_ptr<CXFileData> child;
	// A nested object comes through GetNextObject on its parent, not from the top-level
	// enumeration, which delivered only the Table.
	ASSERT_EQ(table.GetNextObject(&child), XFILE_OK);
	EXPECT_EQ(child->GetName(), "inner");
	EXPECT_EQ(Floats(*child), (std::vector<float>{7, 8, 9}));
	EXPECT_EQ(table.GetNextObject(&child), XFILE_NOMOREOBJECTS);  // the reference is no object
	// The reference that GetNextObject passed over is counted on the enumerator.
	EXPECT_EQ(p.enumerator->GetSkippedReferences(), 1u);
}

TEST(XFileParser, SkipsObjectsOfUndeclaredTemplatesByTheirBraces)
{
	auto parser = Parser();
	// The unknown object is skipped by matching its braces, with the brace inside the string not
	// counted, and the Vector after it still parses.
	SParsed p = Parse(*parser, std::string(kHeader) +
	                               "Unknown x { 1; { nested \"}\" } 2; }\nVector v { 1; 2; 3; }\n");
	ASSERT_EQ(p.end, XFILE_NOMOREOBJECTS) << p.error;
	ASSERT_EQ(p.objects.size(), 1u);
	EXPECT_EQ(p.objects[0]->GetName(), "v");
	EXPECT_EQ(p.enumerator->GetSkippedObjects(), 1u);
}

TEST(XFileParser, RefusesMalformedInputNamingFileAndLine)
{
	struct SCase
	{
		const char* what;
		std::string text;
		int result;         // of CreateEnumObject
		int end;            // what ends the enumeration
		const char* error;  // part of the error text
		size_t objects;     // delivered before the error
	};
	const std::string h = kHeader;
	// 256 characters, one more than the 255 a name may have.
	const std::string longName(256, 'n');
	const SCase cases[] = {
		{"binary", "xof 0303bin 0032", XFILE_BADFILETYPE, 0, "bad.x: binary and compressed", 0},
		{"tzip", "xof 0302tzip0032", XFILE_BADFILETYPE, 0, "bad.x: binary", 0},
		{"bzip", "xof 0303bzip0064", XFILE_BADFILETYPE, 0, "bad.x: binary", 0},
		{"no magic", "abc", XFILE_BADFILETYPE, 0, "not a .x file", 0},
		{"version", "xof 0201txt 0032", XFILE_BADFILEVERSION, 0, "version", 0},
		{"float size", "xof 0303txt 0016", XFILE_BADFILEFLOATSIZE, 0, "float size", 0},
		{"count beyond data", h + "Mesh m { 4000000000; 1;2;3;; }", XFILE_OK, XFILE_PARSEERROR,
		 "bad.x(2): array vertices of 4000000000 elements exceeds the data left", 0},
		{"too few values", h + "Vector a { 1; 2; 3; }\nVector b { 1; 2; }", XFILE_OK, XFILE_PARSEERROR,
		 "bad.x(3): number expected, found '}'", 1},
		{"too many values", h + "Vector b { 1; 2; 3; 4; }", XFILE_OK, XFILE_PARSEERROR, "more values", 0},
		{"unclosed", h + "Frame f { Frame g {", XFILE_OK, XFILE_PARSEERROR, "not closed", 0},
		{"unclosed unknown", h + "Nope f { {", XFILE_OK, XFILE_PARSEERROR, "object not closed", 0},
		{"long name", h + "Vector " + longName + " { 1; 2; 3; }", XFILE_OK, XFILE_PARSEERROR,
		 "longer than 255", 0},
		{"dword overflow", h + "Mesh m { 4294967296; }", XFILE_OK, XFILE_BADVALUE, "out of range", 0},
		{"negative dword", h + "Mesh m { -1; }", XFILE_OK, XFILE_BADVALUE, "out of range", 0},
		{"float overflow", h + "Vector v { 1e39; 0; 0; }", XFILE_OK, XFILE_BADVALUE, "out of range", 0},
		{"not a number", h + "Vector v { 1; x; 0; }", XFILE_OK, XFILE_PARSEERROR, "number expected", 0},
		{"unterminated string", h + "TextureFilename t { \"abc }", XFILE_OK, XFILE_PARSEERROR, "string", 0},
		{"string too long", h + "TextureFilename t { \"" + std::string(5000, 's') + "\"; }", XFILE_OK,
		 XFILE_BADVALUE, "string longer", 0},
		{"deep nesting", h + [] {
			 // 70 nested Frames, beyond the depth limit of 64.
			 std::string s;
			 for (int i = 0; i < 70; ++i)
				 s += "Frame {";
			 return s;
		 }(),
		 XFILE_OK, XFILE_PARSEERROR, "nested deeper than 64", 0},
		{"template without guid", h + "template T { DWORD a; }", XFILE_OK, XFILE_BADTEMPLATE, "no GUID", 0},
		{"template of unknown member type", h + "template T { <11111111-2222-3333-4444-555555555555> Foo a; }",
		 XFILE_OK, XFILE_BADTEMPLATE, "unknown member type", 0},
		{"array by float member",
		 h + "template T { <11111111-2222-3333-4444-555555555555> FLOAT n; array DWORD a[n]; }", XFILE_OK,
		 XFILE_BADTEMPLATE, "no integer member", 0},
		{"stray character", h + "Vector v { 1; 2; 3; } @", XFILE_OK, XFILE_PARSEERROR, "unexpected '@'", 1},
	};
	for (const SCase& c : cases)
	{
		// A fresh parser per case, so that no case sees state that another case left.
		auto parser = Parser();
		SParsed p = Parse(*parser, c.text, "bad.x");
		EXPECT_EQ(p.result, c.result) << c.what << ": " << p.error;
		// A refused header means no enumeration ran, so end and objects are not compared.
		if (c.result == XFILE_OK)
		{
			EXPECT_EQ(p.end, c.end) << c.what << ": " << p.error;
			EXPECT_EQ(p.objects.size(), c.objects) << c.what;
		}
		// The expected error is a substring of the full text, so the file-and-line prefix is
		// checked only where the case spells it out.
		EXPECT_NE(p.error.find(c.error), std::string::npos) << c.what << ": " << p.error;
	}
}

TEST(XFileParser, FileTemplatesStayInTheirFileAndFirstDeclarationOfAGuidHolds)
{
	auto parser = Parser();
	// The template count is taken before the parse, so the count afterwards shows whether the
	// file's templates were kept.
	const size_t standard = parser->GetTemplateCount();
	SParsed p = Parse(*parser, std::string(kHeader) +
	                               "template Mine { <11111111-2222-3333-4444-555555555555> DWORD a; }\n"
	                               "template Vector { <3d82ab5e-62da-11cf-ab39-0020af71e433> DWORD only; }\n"
	                               "Mine m { 5; }\nVector v { 1.5; 2; 3; }\n");
	ASSERT_EQ(p.end, XFILE_NOMOREOBJECTS) << p.error;
	ASSERT_EQ(p.objects.size(), 2u);
	// 1.5 reads back as a float: the standard Vector still holds, not the file's DWORD-only
	// redeclaration with the same GUID.
	EXPECT_EQ(Floats(*p.objects[1]), (std::vector<float>{1.5f, 2, 3}));
	EXPECT_EQ(parser->GetTemplateCount(), standard);
	// The same parser no longer knows Mine, so its object is skipped and counted.
	SParsed q = Parse(*parser, std::string(kHeader) + "Mine m { 5; }\n");
	EXPECT_TRUE(q.objects.empty());
	EXPECT_EQ(q.enumerator->GetSkippedObjects(), 1u);
}

// A model of standard objects read by assimp as well: what both see must agree.
TEST(XFileParser, StandardObjectsAgreeWithAssimp)
{
	const std::string text = std::string(kHeader) + R"(
Frame Body {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0,0.0,0.8,0.6,0.0,0.0,-0.6,0.8,0.0,10.0,20.0,30.0,1.0;; }
  Mesh Box {
    5;
    0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 0.5;0.5;2;;
    3;
    3;0,1,2;, 3;0,2,3;, 3;1,2,4;;
    MeshNormals { 1; 0;0;1;; 3; 3;0,0,0;, 3;0,0,0;, 3;0,0,0;; }
  }
}
)";
	auto parser = Parser();
	SParsed p = Parse(*parser, text);
	ASSERT_EQ(p.end, XFILE_NOMOREOBJECTS) << p.error;
	ASSERT_EQ(p.objects.size(), 1u);
	CXFileData& frame = *p.objects[0];
	std::shared_ptr<CXFileData> matrixObject, meshObject;
	// The children come in file order: the matrix first, then the mesh.
	ASSERT_EQ(frame.GetNextObject(&matrixObject), XFILE_OK);
	ASSERT_EQ(frame.GetNextObject(&meshObject), XFILE_OK);
	const std::vector<float> matrix = Floats(*matrixObject);
	ASSERT_EQ(matrix.size(), 16u);

	CXFileDataReader reader;
	meshObject->GetData(&reader);
	uint32_t nVertices = 0;
	reader.ReadDword(nVertices);
	// Three floats per vertex: 5 vertices give 15.
	std::vector<float> vertices(nVertices * 3);
	for (float& f : vertices)
		ASSERT_EQ(reader.ReadFloat(f), XFILE_OK);
	uint32_t nFaces = 0;
	reader.ReadDword(nFaces);
	std::vector<uint32_t> faces;
	// Each face is its index count followed by its indices; the three faces of three indices give
	// 9 entries.
	for (uint32_t i = 0; i < nFaces; ++i)
	{
		uint32_t n = 0, index = 0;
		reader.ReadDword(n);
		for (uint32_t k = 0; k < n; ++k)
			reader.ReadDword(index), faces.push_back(index);
	}

	Assimp::Importer importer;
	const aiScene* scene = importer.ReadFileFromMemory(text.data(), text.size(),
	                                                   aiProcess_MakeLeftHanded | aiProcess_FlipWindingOrder, "x");
	ASSERT_NE(scene, nullptr) << importer.GetErrorString();
	ASSERT_EQ(scene->mNumMeshes, 1u);
	const aiMesh* mesh = scene->mMeshes[0];
	ASSERT_EQ(mesh->mNumFaces, nFaces);
	// assimp may split vertices per face: compare the corners face by face.
	for (uint32_t f = 0; f < nFaces; ++f)
	{
		ASSERT_EQ(mesh->mFaces[f].mNumIndices, 3u);
		for (uint32_t k = 0; k < 3; ++k)
		{
			const aiVector3D& v = mesh->mVertices[mesh->mFaces[f].mIndices[k]];
			// faces holds three indices per face, as every face of this mesh has three.
			const uint32_t mine = faces[f * 3 + k];
			EXPECT_FLOAT_EQ(v.x, vertices[mine * 3 + 0]) << f << " " << k;
			EXPECT_FLOAT_EQ(v.y, vertices[mine * 3 + 1]) << f << " " << k;
			EXPECT_FLOAT_EQ(v.z, vertices[mine * 3 + 2]) << f << " " << k;
		}
	}
	const aiNode* body = scene->mRootNode->FindNode("Body");
	ASSERT_NE(body, nullptr);
	// The file's matrices are row-vector matrices; assimp's column-vector.
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			EXPECT_NEAR(body->mTransformation[c][r], matrix[r * 4 + c], 1e-6f) << r << "," << c;
}

}  // namespace
