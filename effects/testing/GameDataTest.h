// The fixture of effects tests that need the game database: a temporary
// install folder as "$0" (so the XML root is Content/Data/Xml below it), a
// fresh game database, a configuration that keeps log lines in the ring, the
// generic dispatch's static state reset around each test, and readers of the
// log ring and of files below the install folder.
#pragma once

#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/tests/AssertWatch.h"
#include "effects/gendispatch/GENCmdDispatch.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/rsc/tests/RscTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace effectstest {

class CGameDataTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_pSavedConfig = base::pFrameworkConfig;
		m_Config.lognoconsole = 1;
		m_Config.lognofile = 1;
		base::pFrameworkConfig = &m_Config;
		gdb::IGameDataBase::CreateSingleton();
		db = gdb::IGameDataBase::m_pSingleton;
		CGENCmdDispatch::ResetStatic();
	}
	void TearDown() override
	{
		CGENCmdDispatch::ResetStatic();
		gdb::IGameDataBase::DeleteSingleton();
		db = nullptr;
		base::pFrameworkConfig = m_pSavedConfig;
	}

	// The XML root on disk.
	std::filesystem::path XMLRoot() const { return m_Root.root / "Content" / "Data" / "Xml"; }
	// A file below the XML root ("Effecttemplate/defaultEffect.xml").
	std::string ReadXML(const std::string& relative) const { return rsctest::CTempRoot::Read(XMLRoot() / relative); }
	std::string WriteXML(const std::string& relative, const std::string& content) const
	{
		return rsctest::CTempRoot::WriteAt(XMLRoot() / relative, content);
	}
	// Whether a log line written since the test began (or the last MarkLog)
	// holds the text.
	bool Logged(const std::string& text) const { return m_Logs.Contains(text); }
	void MarkLog() { m_Logs = rsctest::CLogs(); }

	rsctest::CTempRoot m_Root;
	base::CFrameworkConfig m_Config;
	gdb::IGameDataBase* db = nullptr;

private:
	base::CFrameworkConfig* m_pSavedConfig = nullptr;
	rsctest::CLogs m_Logs;
};

}  // namespace effectstest
