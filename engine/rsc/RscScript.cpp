/*
 * Free functions through which scripts reach the resource system. Each looks up the CCbsRscSystem
 * singleton at call time, and when there is none it does nothing or returns 0, false or an empty
 * result. Group, import and string-table calls pass straight through to the system.
 * LoadScriptResource reads a file's whole text through its accessor into a std::string. kConstants
 * pairs script-visible names with flag and type values, and kConstantCount is its length.
 */
#include "engine/rsc/RscScript.h"

#include "base/File.h"
#include "base/UniString.h"
#include "engine/rsc/RscSystem.h"
#include "platform/heapwarden/Heapwarden.h"

namespace rsc::script {

const SConstant kConstants[] = {
	{"ENABLE_EXTENSIONS", ENABLE_EXTENSIONS},
	{"ENABLE_RECURSION", ENABLE_RECURSION},
	{"LOAD_ON_DEMAND", LOAD_ON_DEMAND},
	{"NO_SOUNDINFO_PRESENT", NO_SOUNDINFO_PRESENT},
	{"ADD_PATH_TWO_LEVELS", ADD_PATH_TWO_LEVELS},
	{"rtTexture", rtTexture},
	{"rtMesh", rtMesh},
	{"rtEffect", rtEffect},
};
// Computed from the array's size, so it stays right when entries are added.
const int kConstantCount = static_cast<int>(sizeof kConstants / sizeof kConstants[0]);

namespace {

constexpr int kScriptReadMode = base::FILEMODE_READ | base::FILEMODE_TEXT;  // 0x11

CCbsRscSystem* System()
{
	return CCbsRscSystem::GetSingletonPtr();
}

}  // namespace

void CreateGroup(const char* group, int id)
{
	if (CCbsRscSystem* system = System())
		system->CreateGroup(group, id);
}

void DestroyGroup(const char* group)
{
	if (CCbsRscSystem* system = System())
		system->DestroyGroup(group);
}

void ImportDirectory(const char* group, const char* folder, int flags)
{
	if (CCbsRscSystem* system = System())
		system->ImportDirectory(group, folder, flags);
}

int FindScriptResource(const char* group, const char* file)
{
	CCbsRscSystem* system = System();
	// 1 when the group holds the file, 0 when it does not or there is no system.
	return system && system->GetFile(group, file, nullptr) ? 1 : 0;
}

bool LoadScriptResource(const char* group, const char* file, std::string& content)
{
	// The content is cleared first, so every false return leaves it empty.
	content.clear();
	CCbsRscSystem* system = System();
	base::IFile* resource = system ? system->GetFile(group, file, nullptr) : nullptr;
	if (!resource)
		return false;
	base::IFileAccessor* accessor = resource->GetFileAccessor();
	if (!accessor)
		return false;
	// Once the accessor exists, every return path releases it.
	if (!accessor->Open(kScriptReadMode)) {
		accessor->Release();
		return false;
	}
	// Text mode may read fewer bytes than the size: the string takes what came.
	const int size = accessor->GetSize();
	if (size > 0) {
		// The buffer is pooled and freed before returning; a zero size or a failed allocation
		// leaves the content empty but still returns true.
		char* buffer = static_cast<char*>(memory::MemMemory.AllocPooled(static_cast<unsigned>(size), 0));
		if (buffer) {
			const int got = accessor->Read(buffer, size);
			if (got > 0)
				content.assign(buffer, static_cast<size_t>(got));
			memory::MemMemory.FreePooled(buffer);
		}
	}
	accessor->Close();
	accessor->Release();
	// True means the file was found and opened; the content may still be empty.
	return true;
}

int FindGroup(const char* group)
{
	CCbsRscSystem* system = System();
	// A group counts as found only when it holds at least one file, so an empty group gives 0.
	return system && system->GetGroupFileCount(group) > 0 ? 1 : 0;
}

std::vector<base::CString> GetFileNames(const char* group)
{
	std::vector<base::CString> names;
	CCbsRscSystem* system = System();
	if (!system)
		return names;
	const int count = system->GetGroupFileCount(group);
	for (int i = 0; i < count; ++i) {
		base::IFile* file = system->GetGroupFile(group, i);
		// A missing file or name gives an empty entry, so each index in the result matches the
		// group's index.
		names.emplace_back(file && file->GetFileName() ? file->GetFileName() : "");
	}
	return names;
}

void StringTableLoad(const char* table, const char* language)
{
	// A null table is passed as empty text; the language is passed as given.
	if (CCbsRscSystem* system = System())
		system->LoadStringTable(table ? table : "", language);
}

void StringTableWriteUnknowns(const char* file)
{
	if (CCbsRscSystem* system = System())
		system->WriteUnknownStrings(file ? file : "");
}

base::CString GetString(const char* key)
{
	CCbsRscSystem* system = System();
	return system ? static_cast<base::CString>(system->GetUniString(key)) : base::CString("");
}

base::CString GetStringXML(const char* key)
{
	CCbsRscSystem* system = System();
	return system ? system->GetXMLString(key) : base::CString("");
}

}  // namespace rsc::script
