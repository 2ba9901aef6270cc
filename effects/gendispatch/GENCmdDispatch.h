// Generic dispatch: the one text form of game-database values, one XML file
// per property, and a small command language over both.
//
// CGENCmdDispatch::DataToString and StringToData turn one value into text and
// back by its type code: a fixed form per type, numbers in the "C" locale;
// types without a text form convert in neither direction. Every text is
// bounded by the caller's buffer: a text that does not fit gives false and
// an empty buffer, never a cut text.
//
// Property files lie below the XML root "$0\Content\Data\Xml\", in a folder
// named after the property's data type (T_EFFECTTEMPLATE: "Effecttemplate"),
// one "<name>.xml" per property; a property whose name is no plain file name
// (letters, digits, '_', '-', '.' not first) is not saved. Templates live in
// the game database below "\SceneGraph\Data\XMLTemplates". A member that
// refers to another property (PROPERTYID) is written as that property's
// path; reading queues the paths of a batch of files (AddProperty) and
// PostProcessProperties resolves them later. The queue holds property ids,
// so a property deleted meanwhile is skipped.
//
// CompileCmd and DispatchCmd carry out one command line such as
// `write xml property path="\Folder\Name" target="Effecttemplate\x.xml"`.
// Command paths are relative paths below the XML root. Limits: command texts
// of kCommandTextChars, parameter names of kParamNameChars and values of
// kParamValueChars characters (longer pairs are dropped, logged), attribute
// texts of kValueTextBytes.
//
// All state is static (the XML root, the queue): main thread only, and
// reading is not re-entrant.
#pragma once

#include "engine/gdb/GdbTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace base {
class IFile;
class CStdXMLParser;
class CStdXMLTreeNode;
}  // namespace base
namespace gdb {
class CDataType;
class CDataTypeList;
}  // namespace gdb

namespace gendispatch {

// Results of the saving and command operations.
constexpr uint32_t kResultOk = 0;
constexpr uint32_t kResultFail = 0x80004005u;

// Value texts, attribute texts and their UTF-8 form: the longest texts (the
// effect containers, a weather state) fit.
constexpr int kValueTextBytes = 8192;
constexpr int kParamNameChars = 259;
constexpr int kParamValueChars = 1023;
constexpr int kPathChars = 260;        // path buffers, terminator included
constexpr int kFolderNameChars = 63;   // a type's folder name
constexpr int kCommandTextChars = 2046;
constexpr int kCommandKeyChars = 255;
constexpr int kRecordNameChars = 255;  // a name token of an effect record

constexpr const char* kXMLRootPath = "$0\\Content\\Data\\Xml\\";
constexpr const char* kTemplateFolderPath = "\\SceneGraph\\Data\\XMLTemplates";

}  // namespace gendispatch

// One named value: a parameter of a command, or a reference read from a file
// (member path, path of the referenced property).
struct T_GENERIC_PARAM
{
	char name[gendispatch::kParamNameChars + 1];
	char value[gendispatch::kParamValueChars + 1];
};

class T_GENERIC_PARAM_LIST
{
public:
	// Adds a pair when name and value are both non-empty and fit; the new
	// pair, or null.
	T_GENERIC_PARAM* Add(const char* name, const char* value);
	// The value of the first pair of that name (any case), or null.
	const char* Find(const char* name) const;
	size_t GetCount() const { return m_Pairs.size(); }
	const T_GENERIC_PARAM& Get(size_t index) const { return *m_Pairs[index]; }

private:
	std::vector<std::unique_ptr<T_GENERIC_PARAM>> m_Pairs;
};

// What a read fills: the property read into or created (a caller may preset
// it to read into an existing one) and the references met.
struct _T_PROPERTY_DISPATCH
{
	gdb::PropertyId property = 0;
	std::unique_ptr<T_GENERIC_PARAM_LIST> references;
};

// Verb bits of a command.
enum EGenericVerb : uint32_t
{
	GENCMD_READ = 0x1,
	GENCMD_WRITE = 0x2,
	GENCMD_XML = 0x4,
	GENCMD_PROPERTY = 0x8,
	GENCMD_CREATE_TEMPLATE = 0x10,
	GENCMD_CREATE = 0x20,
	GENCMD_DELETE = 0x40,
	GENCMD_EMITTERTEMPLATE = 0x80,
	GENCMD_SET = 0x100,
	GENCMD_GET = 0x200,
	GENCMD_NEXT = 0x400,
};

struct _T_GENERIC_CMD
{
	uint32_t flags = 0;
	T_GENERIC_PARAM_LIST params;
};

class CGENCmdDispatch
{
public:
	// The first construction in the process sets up the XML root folder.
	CGENCmdDispatch();
	virtual ~CGENCmdDispatch();

	// --- Value texts ---

	// Writes the text of the first element ref names into buffer (size
	// bytes): true for every type with a text form. False, with an empty
	// buffer, for the others and for a text that does not fit (a string is
	// cut to size - 1 characters instead).
	static bool DataToString(const gdb::SDataRef* ref, char* buffer, int size);
	// Parses text into the value ref names; whether the type could be
	// converted. Numbers that do not read give 0 (or leave a vector as it
	// was); a record text that ends early keeps what was read before.
	static bool StringToData(gdb::SDataRef* ref, const char* text);

	// --- Property files and templates ---

	// The game-database folder of the path, made with every missing level.
	int AssureFolderID(const char* path);
	// The folder name of a data type: its name from the third character on,
	// lower case but the first (kFolderNameChars + 1 bytes of out).
	static void MakeFolderName(const char* typeName, char* out);
	// The type's template folder, made when missing; 0 without a type.
	int GetTemplateFolderID(const gdb::CDataType* type);
	// A new XML reader and writer that the caller releases.
	base::CStdXMLParser* CreateParser() const;
	// A new file object of the property's file (its folder made first), that
	// the caller releases; null when the property, its type or its folder is
	// missing or its name is no plain file name.
	static base::IFile* GetPropertyFile(gdb::PropertyId property, gdb::CDataTypeList* types);
	// The template of that name in the type's template folder, made (and
	// each member initialised) when missing; also stored in the record.
	gdb::PropertyId CreatePropertyTemplate(const gdb::CDataType* type, const char* name, _T_PROPERTY_DISPATCH* record);
	gdb::PropertyId CreatePropertyTemplate(const char* typeName, const char* name, _T_PROPERTY_DISPATCH* record);
	// Writes the property into file (its property file when null): kResultOk
	// or kResultFail. Takes over the reference to file.
	uint32_t SavePropertyAsXML(gdb::PropertyId id, base::IFile* file);
	// Reads a "PROPERTY" file into the record's property, or into a new one
	// in folder (its type's template folder when 0). Takes over the
	// reference to file. The property, or 0.
	gdb::PropertyId ReadPropertyFromXML(base::IFile* file, int folder, _T_PROPERTY_DISPATCH* record);
	gdb::PropertyId ReadPropertyFromXMLTreeNode(base::CStdXMLTreeNode* node, int folder, _T_PROPERTY_DISPATCH* record);
	// Reads a parsed XML resource (rsc::CXMLFile) whose root is "PROPERTY"
	// into a new template and queues its references: whether a property
	// resulted.
	static bool AddProperty(base::IFile* file);
	// Resolves the queued references and empties the queue.
	static void PostProcessProperties();
	static size_t GetPostProcessCount();

	// --- Commands ---

	// Adds the verb bits and parameters of text to the command.
	void CompileCmd(const char* text, _T_GENERIC_CMD* command);
	// Carries the command out: kResultOk, kResultFail or the result of the
	// save of "write" and "create_template".
	uint32_t DispatchCmd(_T_GENERIC_CMD* command);

	// The XML root with "$0" expanded, ending in a backslash; "" before the
	// first construction.
	static const char* GetXMLRoot();
	// The one dispatcher the effect managers keep for the process (it sets
	// the XML root up again after ResetStatic).
	static CGENCmdDispatch& GetProcessDispatcher();
	// Forgets the XML root and the queue (tests, between install folders).
	static void ResetStatic();
};
