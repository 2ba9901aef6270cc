// What the administration tests stand on: the server's install root in a
// scratch folder with its "bin/config", and the environment and game console
// that the administration commands reach through the registry.
#pragma once

#include "base/Environment.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "script/Console.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace servicetest {

class CAdminRoot
{
public:
	// Makes "<temp>/<name>_<pid>/bin/config", points the install root at it and
	// registers a fresh environment and game console.
	void Open(const std::string& name)
	{
		m_Root = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
		std::filesystem::remove_all(m_Root);
		std::filesystem::create_directories(Config());
		memcpy(m_SavedRoot, base::blGlobal.InstallDirectory0, sizeof m_SavedRoot);
		snprintf(base::blGlobal.InstallDirectory0, sizeof m_SavedRoot, "%s", m_Root.c_str());
		m_pEnvironment = CreateEnvironment();
		base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, m_pEnvironment);
		m_pConsole = static_cast<CGameConsole*>(static_cast<base::IBCom*>(script::CreateGameConsole()));
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, m_pConsole);
	}
	// Undoes Open: the registrations, the install root and the folder.
	void Close()
	{
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
		m_pConsole->Release();
		m_pConsole = nullptr;
		base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, nullptr);
		m_pEnvironment->Release();
		m_pEnvironment = nullptr;
		memcpy(base::blGlobal.InstallDirectory0, m_SavedRoot, sizeof m_SavedRoot);
		std::filesystem::remove_all(m_Root);
	}
	std::filesystem::path Config() const { return m_Root / "bin" / "config"; }
	CGameConsole* Console() const { return m_pConsole; }

private:
	std::filesystem::path m_Root;
	char m_SavedRoot[sizeof base::blGlobal.InstallDirectory0] = {};
	base::IBComInterface* m_pEnvironment = nullptr;
	CGameConsole* m_pConsole = nullptr;
};

}  // namespace servicetest
