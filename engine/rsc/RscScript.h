// The functions of the scripts' "rsc" module, as plain functions: resource
// groups, script resources, a group's file names and the string table. The
// script system registers them as the Python module "rsc" with the constants
// below; each call reaches the resource system through
// rsc::CCbsRscSystem::m_pSingleton, and without one it is reported and
// answers as for a missing file. Defaults are those of the module's argument
// formats. The module's ImportFile, SetCreateFileDirectory, DefineLanguage
// and SetLanguage parse nothing and do nothing: they need no function here.
// Main thread only.
#pragma once

#include "base/String.h"

#include <string>
#include <vector>

namespace rsc::script {

// Resource types of the module's constants "rtTexture", "rtMesh", "rtEffect".
enum EResourceType : int
{
	rtTexture = 0,
	rtMesh = 1,
	rtEffect = 2,
};

// The module's constants, names and values ("ENABLE_EXTENSIONS" 1 ... "rtEffect" 2).
struct SConstant
{
	const char* name;
	int value;
};
extern const SConstant kConstants[];
extern const int kConstantCount;

constexpr int kDefaultGroupId = -1;

// "s|i:CreateGroup"
void CreateGroup(const char* group, int id = kDefaultGroupId);
// "s:DestroyGroup"
void DestroyGroup(const char* group);
// "ss|i:ImportDirectory"
void ImportDirectory(const char* group, const char* folder, int flags = 0);
// "ss:FindScriptResource": 1 when the group holds the file, else 0.
int FindScriptResource(const char* group, const char* file);
// "ss:LoadScriptResource": the file's content read in text mode; false
// (Python's None) when the file is missing or cannot be opened.
bool LoadScriptResource(const char* group, const char* file, std::string& content);
// "s:FindGroup": 1 when the group holds at least one file, else 0.
int FindGroup(const char* group);
// "s:GetFileNames": the file names of the group's files in its order; an
// index that yields no file gives an empty name.
std::vector<base::CString> GetFileNames(const char* group);
// "s|s:LoadStringTable": an empty language means the configured one.
void StringTableLoad(const char* table = "", const char* language = "");
// "s:StringTableWriteUnknowns"
void StringTableWriteUnknowns(const char* file = "");
// "s:GetString": the text as UTF-8, made from its 16-bit form.
base::CString GetString(const char* key);
// "s:GetString" (sic): the text in its 8-bit XML form.
base::CString GetStringXML(const char* key);

}  // namespace rsc::script
