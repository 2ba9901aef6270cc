// The object database with its loading steps open, and a definition file
// read and loaded through them; for tests and benchmarks alike (no test
// framework needed).
#pragma once

#include "base/File.h"
#include "base/XMLParser.h"
#include "engine/odb/ObjectDataBase.h"

#include <memory>
#include <string>

namespace odbtest {

// Opens the loading steps that follow the reading of a file's tree.
class CTestODB : public CObjectDataBase
{
public:
	using CObjectDataBase::CalcFileChecksum;
	using CObjectDataBase::LoadDefinition;
	using CObjectDataBase::ReloadDefinition;
};

// Reads the tree of the file and loads (or reloads) it under rootName.
inline bool LoadFile(CTestODB& odb, const char* rootName, const std::string& path, bool reload = false)
{
	base::CStdFile* file = new base::CStdFile(path.c_str());
	base::CStdXMLParser parser;
	parser.SetXML(*file);
	std::unique_ptr<base::CStdXMLTreeNode> root(parser.Parse());
	const bool ok =
	    reload ? odb.ReloadDefinition(rootName, file, root.get()) : odb.LoadDefinition(rootName, file, root.get());
	file->Release();
	return ok;
}

}  // namespace odbtest
