// A fuzz input as a definition file: an object database made for it reads
// the bytes as the definition file of a root key ("IronSights", "PostFX")
// and names the definitions the file holds; when the object goes, the
// database's objects folder is emptied and the database deleted. Main
// thread only; the game database must exist.
#pragma once

#include "engine/gdb/GameDataBase.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/rsc/XMLFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace effectstest {

class CDefinitionInput
{
public:
	CDefinitionInput(const char* rootKey, const uint8_t* data, size_t size)
	{
		CObjectDataBase::CreateSingleton();
		CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
		auto* file = new rsc::CXMLFile();
		file->Write(data, static_cast<int>(size));
		if (file->ReadXML())
			odb->LoadDefinitionFile(rootKey, file);
		file->Release();
		std::vector<long> keys;
		odb->GetSubKeys(odb->OpenKey(rootKey), keys, nullptr);
		for (long key : keys) {
			const char* path = odb->GetKeyName(key);
			if (const char* name = path ? strrchr(path, '\\') : nullptr)
				m_Names.emplace_back(name + 1);
		}
	}
	~CDefinitionInput()
	{
		gdb::IGameDataBase::m_pSingleton->ClearFolder(CObjectDataBase::m_pSingleton->GetObjectsFolderID());
		CObjectDataBase::DeleteSingleton();
	}
	CDefinitionInput(const CDefinitionInput&) = delete;
	CDefinitionInput& operator=(const CDefinitionInput&) = delete;

	// The names of the definitions the file holds, in the database's order.
	const std::vector<std::string>& Names() const { return m_Names; }

private:
	std::vector<std::string> m_Names;
};

}  // namespace effectstest
