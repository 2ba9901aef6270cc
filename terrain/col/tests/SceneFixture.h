// Test helpers of the collision code: a game database with placed 3D objects
// (T_SGP3DOBJECT properties) for the tests that need scene objects.
#pragma once

#include "base/tests/AssertWatch.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

class CSceneFixture : public ::testing::Test
{
protected:
	void SetUp() override
	{
		gdb::IGameDataBase::CreateSingleton();
		db = gdb::IGameDataBase::m_pSingleton;
		ASSERT_NE(db, nullptr);
		m_Folder = db->CreateFolder(0, "Scene");
	}
	void TearDown() override { gdb::IGameDataBase::DeleteSingleton(); }

	// A new placed 3D object with these flags, the rest zero.
	gdb::PropertyId AddSceneObject(const char* name, uint16_t flags = 0)
	{
		const gdb::PropertyId id = db->CreateProperty(m_Folder, name, gdb::fccT_SGP3DOBJECT, 1);
		Write(id, [&](gdb::T_SGP3DOBJECT& r) { r.flags = flags; });
		return id;
	}

	// Changes the record without firing events.
	template <class F>
	void Write(gdb::PropertyId id, F change)
	{
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, gdb::kLockSilent));
		ASSERT_NE(record, nullptr);
		change(*record);
		db->Unlock(id);
	}

	gdb::T_SGP3DOBJECT Read(gdb::PropertyId id)
	{
		gdb::T_SGP3DOBJECT copy{};
		if (auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, gdb::kLockSilent))) {
			memcpy(&copy, record, sizeof copy);
			db->Unlock(id);
		}
		return copy;
	}

	gdb::IGameDataBase* db = nullptr;
	gdb::FolderId m_Folder = 0;
};
