// Items over a scene fixture of the terrain tests (a game database with its
// message object, an event system, the terrain service): the object
// database with the given item definitions and the item manager, on the
// authority.
#pragma once

#include "engine/odb/ObjectDataBase.h"
#include "engine/rsc/XMLFile.h"
#include "game/items/ItemMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace itemtest {

template <class TScene>
class TItemScene : public TScene
{
protected:
	// Each definition is (root key, XML text).
	void StartItems(const std::vector<std::pair<const char*, const char*>>& definitions)
	{
		CObjectDataBase::CreateSingleton();
		for (const auto& [key, xml] : definitions) {
			auto* file = new rsc::CXMLFile();
			m_Files.push_back(file);
			file->Write(xml, static_cast<int>(strlen(xml)));
			ASSERT_TRUE(file->ReadXML(nullptr));
			ASSERT_TRUE(CObjectDataBase::m_pSingleton->LoadDefinitionFile(key, file));
		}
		CItemMgr::createSingleton();
		m_pMgr = CItemMgr::m_pSingleton;
	}
	void TearDown() override
	{
		if (m_pMgr) {
			m_pMgr->ClearAllItems();
			CItemMgr::deleteSingleton();
		}
		for (rsc::CXMLFile* file : m_Files)
			file->Release();
		CObjectDataBase::DeleteSingleton();
		TScene::TearDown();
	}

	// An item of the definition at a world position.
	int32_t CreateAt(const char* definition, double x, double y, double z, bool visible = true)
	{
		SItemCreateInfo info{{x, y, z}, base::SQuaternion(), 0, 0, 0, visible};
		return m_pMgr->createItem(definition, definition, &info);
	}

	CItemMgr* m_pMgr = nullptr;
	std::vector<rsc::CXMLFile*> m_Files;
};

}  // namespace itemtest
