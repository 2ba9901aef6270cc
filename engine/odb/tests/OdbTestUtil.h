// Helpers of the object-database tests: a fixture that loads definition
// texts through files of a temporary folder, and the assertion watch.
#pragma once

#include "base/tests/AssertWatch.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/odb/tests/TestODB.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace odbtest {

// Records the root of each OnDefinitionLoaded call in call order; each root is copied into a
// std::string, so the caller's text need not outlive the call.
struct SDefinitionCalls : IODBDefinitionListener
{
	void OnDefinitionLoaded(const char* root) override { roots.push_back(root); }
	std::vector<std::string> roots;
};

// Records the handle of each OnKeyReloaded call in call order, duplicates included.
struct SKeyCalls : IODBKeyListener
{
	void OnKeyReloaded(long handle) override { handles.push_back(handle); }
	std::vector<long> handles;
};

class SObjectDataBase : public ::testing::Test
{
protected:
	SObjectDataBase()
	{
		// mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array; if it
		// fails, the fixture uses /tmp itself.
		char folder[] = "/tmp/odb_test_XXXXXX";
		m_Folder = mkdtemp(folder) ? folder : "/tmp";
		// The game database singleton exists before the CTestODB is made, and the destructor
		// removes it only after releasing the CTestODB.
		gdb::IGameDataBase::CreateSingleton();
		odb = new CTestODB;
	}
	~SObjectDataBase() override
	{
		odb->Release();
		gdb::IGameDataBase::DeleteSingleton();
		// Only files written through Write are removed, and rmdir succeeds only on an empty
		// folder, so anything else left there keeps the folder.
		for (const std::string& path : m_Files)
			remove(path.c_str());
		rmdir(m_Folder.c_str());
	}

	std::string Write(const char* name, const std::string& bytes)
	{
		const std::string path = m_Folder + "/" + name;
		if (FILE* f = fopen(path.c_str(), "wb")) {
			fwrite(bytes.data(), 1, bytes.size(), f);
			fclose(f);
		}
		// The path is recorded even when fopen fails, so the caller still gets it and the later
		// load fails on a missing file.
		m_Files.push_back(path);
		return path;
	}

	// Writes the text to a file, reads its tree and loads (or reloads) it
	// under rootName.
	bool Load(const char* rootName, const std::string& xml, bool reload = false, const char* fileName = "def.xml")
	{
		return LoadFile(*odb, rootName, Write(fileName, xml), reload);
	}

	gdb::IGameDataBase& db() { return *gdb::IGameDataBase::m_pSingleton; }

	int KeyIndexProperty(long handle)
	{
		gdb::SDataRef ref{};
		// Returns the first two bytes of the property's data as int16_t, or -1 when Lock gives no
		// data; the unlock happens only after a successful lock.
		const void* data = db().Lock(static_cast<gdb::PropertyId>(handle), nullptr, &ref, gdb::kLockSilent);
		int16_t index = -1;
		if (data) {
			memcpy(&index, data, sizeof index);
			db().UnlockWithoutEvents(static_cast<gdb::PropertyId>(handle));
		}
		return index;
	}

	std::vector<std::string> Paths(const std::vector<long>& handles)
	{
		std::vector<std::string> out;
		for (long h : handles)
			out.push_back(odb->GetKeyName(h) ? odb->GetKeyName(h) : "(null)");
		return out;
	}

	CTestODB* odb = nullptr;
	std::string m_Folder;
	std::vector<std::string> m_Files;
};

}  // namespace odbtest
