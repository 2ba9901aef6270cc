// Property XML files: one "PROPERTY" tree per property, the template folders
// of the game database, and the queue of references resolved after a batch
// of files.
#include "base/Assert.h"
#include "base/File.h"
#include "base/Logging.h"
#include "base/StringUtil.h"
#include "base/XMLParser.h"
#include "effects/gendispatch/GENCmdDispatch.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/rsc/XMLFile.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

using namespace gendispatch;

namespace {

// The tag of every property file's root element; its one child is named after the property's data
// type.
constexpr const char* kRootTag = "PROPERTY";
// The root attribute holding the property name; the child's attributes hold the members, one per
// member name.
constexpr const char* kNameAttribute = "Name";
constexpr const char* kFileExtension = ".xml";

// Filled by the first construction with "$0" expanded; snprintf cuts a longer expansion to
// kPathChars - 1 characters.
char g_XMLRoot[kPathChars] = {};
// Set by the first constructor even when the root folder cannot be made, so no later construction
// tries again until ResetStatic.
bool g_bStaticInit = false;
// Records owned here between AddProperty, which appends those with references, and
// PostProcessProperties, which takes them all out.
std::vector<std::unique_ptr<_T_PROPERTY_DISPATCH>> g_PostProcessList;

using gdb::Database;

// The type of that exact name (letter case counts), or null.
gdb::CDataType* TypeNamed(const char* name)
{
	gdb::IGameDataBase* db = Database();
	gdb::CDataTypeList* types = db ? db->GetDataTypeList() : nullptr;
	if (!types || !name)
		return nullptr;
	for (int i = 0; i < types->GetDataTypeCount(); ++i) {
		gdb::CDataType* type = types->GetDataType(i);
		if (type && strcmp(type->GetName(), name) == 0)
			return type;
	}
	return nullptr;
}

// A property name that may become a file name: letters, digits, '_', '-' and
// '.', not beginning with '.'.
bool IsPlainFileName(const char* name)
{
	// Example: "Fire_01.v2" passes, while ".x", "a b" and "a\b" fail; with no separator and no
	// leading dot the file stays in its type's folder.
	if (!name || !name[0] || name[0] == '.')
		return false;
	for (const char* p = name; *p; ++p)
		if (!isalnum(static_cast<unsigned char>(*p)) && *p != '_' && *p != '-' && *p != '.')
			return false;
	return true;
}

// The attribute's value in UTF-8 in out; false when it does not fit.
bool AttributeText(const base::CUniString& value, char* out, int size)
{
	// A null result of the conversion is taken as a text that did not fit.
	return value.ToCharBuffer(out, size) != nullptr;
}

// The path of a referenced property: its folder's full name, a backslash and
// its name; "0" for a property that no longer exists.
std::string ReferencePath(gdb::IGameDataBase& db, gdb::PropertyId id)
{
	const char* name = db.GetPropertyName(id);
	// Reading takes "0" as a reference that PostProcessProperties skips, leaving the member as it
	// was.
	if (!db.PropertyExists(id) || !name)
		return "0";
	return std::string(db.GetFullFolderName(db.GetFolderID(id)).c_str()) + "\\" + name;
}

}  // namespace

CGENCmdDispatch::CGENCmdDispatch()
{
	// Only the first construction in the process, or the first after ResetStatic, expands the root
	// and makes its folder.
	if (g_bStaticInit)
		return;
	snprintf(g_XMLRoot, sizeof g_XMLRoot, "%s", base::CreatePathName(kXMLRootPath).c_str());
	logging.Log(base::LOG_INFO, "CGENCmdDispatch got XML root path '%s'", g_XMLRoot);
	base::CExtStdFile root(g_XMLRoot);
	// A root folder that cannot be made is only logged; construction goes on.
	if (!root.MkDir())
		logging.Log(base::LOG_WARN, "CGENCmdDispatch: the XML root folder '%s' cannot be made", g_XMLRoot);
	g_bStaticInit = true;
}

CGENCmdDispatch::~CGENCmdDispatch() = default;

const char* CGENCmdDispatch::GetXMLRoot() { return g_XMLRoot; }

CGENCmdDispatch& CGENCmdDispatch::GetProcessDispatcher()
{
	// Constructed once per process; after ResetStatic a short-lived second instance runs the
	// constructor again, because this one is never rebuilt.
	static CGENCmdDispatch s_Dispatcher;
	if (!g_bStaticInit)
		const CGENCmdDispatch rootAgain;
	return s_Dispatcher;
}

void CGENCmdDispatch::ResetStatic()
{
	// GetXMLRoot gives "" again, and any queued references are dropped unresolved.
	g_XMLRoot[0] = 0;
	g_bStaticInit = false;
	g_PostProcessList.clear();
}

size_t CGENCmdDispatch::GetPostProcessCount() { return g_PostProcessList.size(); }

int CGENCmdDispatch::AssureFolderID(const char* path)
{
	gdb::IGameDataBase* db = Database();
	return db && path ? db->CreateFolderBranch(path) : 0;
}

void CGENCmdDispatch::MakeFolderName(const char* typeName, char* out)
{
	if (!out)
		return;
	out[0] = 0;
	if (!typeName || strlen(typeName) < 3)
		return;
	int n = 0;
	// Example: "T_EFFECTTEMPLATE" skips "T_", keeps 'E' and lowers the rest to "Effecttemplate";
	// at most kFolderNameChars characters are kept, and names under three characters give "".
	for (const char* p = typeName + 2; *p && n < kFolderNameChars; ++p, ++n)
		out[n] = n == 0 ? *p : static_cast<char>(tolower(static_cast<unsigned char>(*p)));
	out[n] = 0;
}

int CGENCmdDispatch::GetTemplateFolderID(const gdb::CDataType* type)
{
	if (!type)
		return 0;
	char folder[kFolderNameChars + 1];
	MakeFolderName(type->GetName(), folder);
	// Example: T_EFFECTTEMPLATE gives "\SceneGraph\Data\XMLTemplates\Effecttemplate".
	const std::string path = std::string(kTemplateFolderPath) + "\\" + folder;
	return AssureFolderID(path.c_str());
}

base::CStdXMLParser* CGENCmdDispatch::CreateParser() const
{
	auto* parser = new (std::nothrow) base::CStdXMLParser();
	// Reports only when the allocation failed; the caller then gets null.
	base::BrellAssert(parser == nullptr, "Failed to create xml parser.");
	return parser;
}

base::IFile* CGENCmdDispatch::GetPropertyFile(gdb::PropertyId property, gdb::CDataTypeList* types)
{
	gdb::IGameDataBase* db = Database();
	if (!db || !db->PropertyExists(property)) {
		base::BrellAssert(1, "Failed to create XML file. pProperty == NULL");
		return nullptr;
	}
	if (!types) {
		base::BrellAssert(1, "Failed to create XML file. pDataTypeList == NULL");
		return nullptr;
	}
	const gdb::CDataType* type = db->GetDataType(property);
	const char* name = db->GetPropertyName(property);
	if (!type || !name)
		return nullptr;
	if (!IsPlainFileName(name)) {
		logging.Log(base::LOG_WARN, "CGENCmdDispatch: the property name '%s' is no plain file name; no file", name);
		return nullptr;
	}
	char folderName[kFolderNameChars + 1];
	MakeFolderName(type->GetName(), folderName);
	// Example: property "x" of T_EFFECTTEMPLATE gives the XML root followed by
	// "Effecttemplate\x.xml".
	const std::string folder = std::string(g_XMLRoot) + folderName;
	const std::string path = folder + "\\" + name + kFileExtension;
	// Checked before any folder is made, so a path that is too long leaves the disk as it was.
	if (path.size() >= static_cast<size_t>(kPathChars)) {
		logging.Log(base::LOG_WARN, "CGENCmdDispatch: the file of property '%s' has a path longer than %d characters",
		            name, kPathChars - 1);
		return nullptr;
	}
	// The type folder, named with a trailing backslash, is made before the file object is handed
	// out.
	auto* directory = new (std::nothrow) base::CExtStdFile((folder + "\\").c_str());
	if (!directory) {
		base::BrellAssert(1, "Failed to create Directory.");
		return nullptr;
	}
	const bool made = directory->MkDir();
	directory->Release();
	if (!made) {
		base::BrellAssert(1, "Failed to create XML file.");
		return nullptr;
	}
	return new (std::nothrow) base::CStdFile(path.c_str());
}

gdb::PropertyId CGENCmdDispatch::CreatePropertyTemplate(const gdb::CDataType* type, const char* name,
                                                        _T_PROPERTY_DISPATCH* record)
{
	gdb::IGameDataBase* db = Database();
	if (!record || !db)
		return 0;
	// Without a type, a name or a template folder, the record's preset property comes back
	// unchanged.
	if (!type || !name)
		return record->property;
	const int folder = GetTemplateFolderID(type);
	if (!folder)
		return record->property;
	// An existing template is reused as it is; its members are not set up again.
	if (const gdb::PropertyId existing = db->GetPropertyIDIfExists(folder, name, false)) {
		record->property = existing;
		return existing;
	}
	const gdb::PropertyId id = db->CreateProperty(folder, name, type->GetFCC(), 1);
	// A failed creation gives 0 while the record keeps what it held.
	if (!id)
		return 0;
	record->property = id;
	// One unlock per member: the type's handlers see the template created,
	// then each member changed.
	for (unsigned i = 0; i < type->GetMemberCount(); ++i) {
		if (db->Lock(id, type->GetMember(i)->GetName(), nullptr, 0))
			db->Unlock(id);
	}
	return id;
}

gdb::PropertyId CGENCmdDispatch::CreatePropertyTemplate(const char* typeName, const char* name,
                                                        _T_PROPERTY_DISPATCH* record)
{
	// An unknown or differently cased type name leads to the null-type case and so to the record's
	// property.
	return CreatePropertyTemplate(TypeNamed(typeName), name, record);
}

uint32_t CGENCmdDispatch::SavePropertyAsXML(gdb::PropertyId id, base::IFile* file)
{
	gdb::IGameDataBase* db = Database();
	// Every return from here on releases the file it holds, whether the caller's or its own.
	if (!db || id == 0 || !db->PropertyExists(id)) {
		if (file)
			file->Release();
		return kResultFail;
	}
	if (!file)
		file = GetPropertyFile(id, db->GetDataTypeList());
	if (!file)
		return kResultFail;
	const std::string fileName = file->GetFileName() ? file->GetFileName() : "";
	const std::string realPath = base::CreatePathName(fileName.c_str()).c_str();
	// The check uses the expanded path; an existing read-only file is never overwritten.
	if (base::CExtStdFile::IsFile(realPath.c_str()) && base::CExtStdFile::IsReadOnly(realPath.c_str())) {
		// The save path never waits on a box: the refusal is logged.
		logging.Log(base::LOG_WARN, "Locked File: Can not write file %s\nIt is marked as readonly", fileName.c_str());
		file->Release();
		return kResultFail;
	}
	const gdb::CDataType* type = db->GetDataType(id);
	const char* name = db->GetPropertyName(id);
	logging.Log(base::LOG_INFO, "write property %s-%d->%s type = %s", name, id, fileName.c_str(), type->GetName());

	// The tree: "PROPERTY" with the name, and one element of the type.
	base::CStdXMLTreeNode* root = nullptr;
	base::TXMLAttributes* childAttributes = nullptr;
	bool failed = false;
	{
		auto* rootAttributes = new (std::nothrow) base::TXMLAttributes();
		childAttributes = new (std::nothrow) base::TXMLAttributes();
		root = rootAttributes ? new (std::nothrow) base::CStdXMLTreeNode(rootAttributes, kRootTag) : nullptr;
		base::CStdXMLTreeNode* child =
		    childAttributes ? new (std::nothrow) base::CStdXMLTreeNode(childAttributes, type->GetName()) : nullptr;
		// Where a node could not be made, its attribute list is deleted here; once both nodes
		// exist, the child hangs below the root and only the root is deleted at the end.
		if (!rootAttributes || !childAttributes)
			base::BrellAssert(1, "Failed to created base::TXMLParamList.");
		else if (!root || !child)
			base::BrellAssert(1, "Failed to created base::CXMLTreeNode.");
		if (!root)
			delete rootAttributes;
		if (!child)
			delete childAttributes;
		if (root && child) {
			rootAttributes->SetResult(base::CUniString(base::StrTrim(base::CString(name)).c_str()), kNameAttribute);
			root->AddChildNode(child);
		} else {
			delete root;
			delete child;
			root = nullptr;
			failed = true;
		}
	}
	if (!failed) {
		std::vector<char> text(kValueTextBytes);
		for (unsigned i = 0; i < type->GetMemberCount() && !failed; ++i) {
			const char* member = type->GetMember(i)->GetName();
			gdb::SDataRef ref = {};
			// Each Lock is matched by the Unlock at the end of the loop body; a member that cannot
			// be locked stops the save.
			if (!db->Lock(id, member, &ref, gdb::kLockSilent)) {
				base::BrellAssert(1, "Failed to dispatch Property Value.");
				failed = true;
				break;
			}
			if (ref.fcc == gdb::fccPROPERTYID) {
				gdb::PropertyId target = 0;
				memcpy(&target, ref.pData, sizeof target);
				// A null reference writes no attribute, so reading the file later leaves that
				// member as it is.
				if (target != 0)
					childAttributes->SetResult(base::CUniString(ReferencePath(*db, target).c_str()), member);
			} else if (!DataToString(&ref, text.data(), kValueTextBytes)) {
				base::BrellAssert(1, "Failed to dispatch Property Value.");
				failed = true;
			} else {
				childAttributes->SetResult(base::CUniString(base::StrTrim(base::CString(text.data())).c_str()), member);
			}
			db->Unlock(id);
		}
	}
	if (!failed) {
		base::CStdXMLParser* parser = CreateParser();
		failed = !parser || !parser->CreateXMLFile(*file, root);
		if (parser)
			parser->Release();
		if (failed)
			logging.Log(base::LOG_WARN, "CGENCmdDispatch: the file %s cannot be written", fileName.c_str());
	}
	if (failed)
		logging.Log(base::LOG_INFO, "FAILED to write property %s-%d->%s type = %s", name, id, fileName.c_str(),
		            type->GetName());
	delete root;
	file->Release();
	return failed ? kResultFail : kResultOk;
}

gdb::PropertyId CGENCmdDispatch::ReadPropertyFromXMLTreeNode(base::CStdXMLTreeNode* node, int folder,
                                                             _T_PROPERTY_DISPATCH* record)
{
	gdb::IGameDataBase* db = Database();
	if (!node || !record || !db)
		return 0;
	// A root other than "PROPERTY", or one without children, changes nothing and gives the
	// record's property, 0 when none was preset.
	if (strcmp(node->Name().c_str(), kRootTag) != 0 || node->GetChildNodeList().GetSize() == 0)
		return record->property;
	// Only the first child is read; its tag, an exact type name, chooses the type of a new
	// property.
	base::CStdXMLTreeNode* child = node->GetChildNodeList()[0];
	std::vector<char> text(kValueTextBytes);
	if (!record->property) {
		gdb::CDataType* type = TypeNamed(child->Name().c_str());
		if (!type || !AttributeText((*node)[kNameAttribute], text.data(), kValueTextBytes)) {
			base::BrellAssert(1, "Failed to create Property.");
			return 0;
		}
		// Folder 0 puts the new property, named by the root's Name attribute, in its type's
		// template folder.
		const int into = folder ? folder : GetTemplateFolderID(type);
		record->property = into ? db->CreateProperty(into, text.data(), type->GetFCC(), 1) : 0;
		if (!record->property) {
			base::BrellAssert(1, "Failed to create Property.");
			return 0;
		}
	} else if (!db->PropertyExists(record->property)) {
		base::BrellAssert(1, "Failed to create Property.");
		return 0;
	}
	const gdb::PropertyId id = record->property;
	const base::TXMLAttributes* attributes = child->GetAttributes();
	const unsigned count = attributes ? attributes->GetSize() : 0;
	for (unsigned i = 0; i < count; ++i) {
		// Each attribute key names a member; an unknown one stops the read, keeping the members
		// set before it.
		const char* member = attributes->GetKeyForIndex(i);
		gdb::SDataRef ref = {};
		if (!db->Lock(id, member, &ref, 0)) {
			base::BrellAssert(1, "ReadPropertyFromXMLTreeNode(): invalid property member '%s'", member);
			break;
		}
		bool failed = !AttributeText((*attributes)[member], text.data(), kValueTextBytes);
		if (failed) {
			base::BrellAssert(1, "Failed to dispatch Property Value.");
		} else if (ref.fcc == gdb::fccPROPERTYID) {
			if (!record->references)
				record->references.reset(new (std::nothrow) T_GENERIC_PARAM_LIST);
			base::BrellAssert(!record->references, "Failed to create T_GENERIC_PARAM_LIST.");
			if (record->references && text[0]) {
				if (!record->references->Add(member, text.data()))
					logging.Log(base::LOG_WARN, "CGENCmdDispatch: the reference '%s' of '%s' is too long; dropped", member,
					            db->GetPropertyName(id));
				else if (text[0] != '0')
					logging.Log(base::LOG_INFO, "marked PROPERTYID reference '%s' for dispatch after read", text.data());
			}
		} else if (!StringToData(&ref, text.data())) {
			base::BrellAssert(1, "Failed to dispatch Property Value.");
			failed = true;
		}
		db->Unlock(id);
		if (failed)
			break;
	}
	// A read that stopped early still gives the property, partly filled.
	return record->property;
}

gdb::PropertyId CGENCmdDispatch::ReadPropertyFromXML(base::IFile* file, int folder, _T_PROPERTY_DISPATCH* record)
{
	if (!file)
		return 0;
	gdb::PropertyId result = 0;
	if (base::CStdXMLParser* parser = CreateParser()) {
		parser->SetXML(*file);
		base::CStdXMLTreeNode* root = parser->Parse();
		if (!root)
			logging.Log(base::LOG_WARN, "CGENCmdDispatch: '%s' is not read: %s", file->GetFileName() ? file->GetFileName() : "",
			            parser->getErrorString().c_str());
		// The parser is released before the tree is read, and the tree is deleted right after the
		// read.
		parser->Release();
		if (root) {
			result = ReadPropertyFromXMLTreeNode(root, folder, record);
			delete root;
		}
	}
	// The file is released on every path, parse errors included.
	file->Release();
	return result;
}

bool CGENCmdDispatch::AddProperty(base::IFile* file)
{
	// Only an rsc::CXMLFile that already holds a parsed tree is read; its root is not deleted
	// here.
	auto* xml = dynamic_cast<rsc::CXMLFile*>(file);
	base::CStdXMLTreeNode* root = xml ? xml->GetRoot() : nullptr;
	if (!root || strcmp(root->Name().c_str(), kRootTag) != 0)
		return false;
	std::unique_ptr<_T_PROPERTY_DISPATCH> record(new (std::nothrow) _T_PROPERTY_DISPATCH);
	if (!record) {
		base::BrellAssert(1, "Failed to create T_PROPERTY_DISPATCH.");
		return false;
	}
	// A local dispatcher; constructing it also sets up the XML root if no dispatcher was made
	// before.
	CGENCmdDispatch dispatch;
	// The record starts at 0, so each file makes a new template in its type's template folder.
	const bool read = dispatch.ReadPropertyFromXMLTreeNode(root, 0, record.get()) != 0;
	// Only records with references are queued; the others are freed on return.
	if (record->references && record->references->GetCount() > 0) {
		logging.Log(base::LOG_INFO, "Property needs post dispatching %d elements!!!",
		            static_cast<int>(record->references->GetCount()));
		g_PostProcessList.push_back(std::move(record));
	}
	return read;
}

void CGENCmdDispatch::PostProcessProperties()
{
	gdb::IGameDataBase* db = Database();
	std::vector<std::unique_ptr<_T_PROPERTY_DISPATCH>> queue;
	// Swapping first empties the queue even when there is no database, in which case the records
	// are dropped.
	queue.swap(g_PostProcessList);
	if (!db)
		return;
	// Resolution waits for the whole batch, so a reference may name a property read from a later
	// file of it.
	for (const auto& record : queue) {
		if (!record->references || record->references->GetCount() == 0)
			continue;
		// A property deleted since it was read is skipped.
		const gdb::PropertyId id = record->property;
		const gdb::CDataType* type = db->GetDataType(id);
		if (!db->PropertyExists(id) || !type)
			continue;
		// A lock with no member gives the whole property's data; type->Get then finds each
		// member's place in it.
		auto* data = static_cast<char*>(db->Lock(id, nullptr, nullptr, 0));
		if (!data)
			continue;
		for (size_t i = 0; i < record->references->GetCount(); ++i) {
			const T_GENERIC_PARAM& pair = record->references->Get(i);
			gdb::SDataRef ref = {};
			void* member = type->Get(pair.name, &ref, data);
			if (!member || ref.fcc != gdb::fccPROPERTYID || strcasecmp(pair.value, "0") == 0)
				continue;
			// A value without a backslash, or a path naming no property, stores 0 in the member.
			const gdb::PropertyId target = strchr(pair.value, '\\') ? db->GetPropertyIDIfExists(pair.value) : 0;
			memcpy(member, &target, sizeof target);
		}
		// One Unlock matches the Lock above for each property whose data was locked.
		db->Unlock(id);
	}
}
