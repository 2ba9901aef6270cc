// Stand-in of the console: the game console with its command table, the
// kill-message view and the console's XML command object. Main thread only.
#pragma once

#include "base/Com.h"
#include "base/Ticker.h"

#include <string>
#include <vector>

// A console command: the text after the command name (null when there is
// none) and the context given at registration.
using ConsoleCommandHandler = void (*)(const char* arguments, void* context);

// Registry id 11. Commands are matched by name without regard to case.
class CGameConsole : public base::IBCom
{
public:
	static constexpr int kCommandNameChars = 99;
	static constexpr int kPrintChars = 4095;

	CGameConsole();
	~CGameConsole() override;

	// Called once right after the construction.
	virtual void InitInstance();
	// Stores the handler and the context under the name, replacing an earlier
	// entry; a null handler makes the command unknown.
	virtual void SetCommand(const char* name, ConsoleCommandHandler handler, void* context);
	// Runs a line "/name arguments" (or "!name ..."); false when the line is no
	// command or names none that is known.
	virtual bool ExecCommand(const char* line);
	virtual void Print(const char* text, int kind);
	virtual void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

	bool IsInitialised() const { return m_bInitialised; }
	// Everything printed so far.
	const std::string& GetOutput() const { return m_Output; }
	// The handler registered under the name, or null; context receives its
	// context when given.
	ConsoleCommandHandler FindCommand(const char* name, void** context = nullptr) const;

private:
	struct SCommand
	{
		std::string name;
		ConsoleCommandHandler handler;
		void* context;
	};

	const SCommand* Find(const char* name) const;

	std::vector<SCommand> m_Commands;
	std::string m_Output;

protected:
	bool m_bInitialised = false;
};

// Registry id 12: advanced by a one-second ticker of the tick control.
class CKillMessageConsole : public CGameConsole, public machine::ITickListener
{
public:
	CKillMessageConsole();
	~CKillMessageConsole() override;

	// Creates the ticker and becomes its step listener.
	void InitInstance() override;
	void OnTick(machine::_TTicker* ticker) override;
	void OnStep(float seconds) override;

	machine::_TTicker* GetTicker() const { return m_pTicker; }

private:
	machine::_TTicker* m_pTicker = nullptr;
};

// Registry id 13: the console's XML command object.
class CXMLParser : public base::IBCom
{
public:
	CXMLParser();
	~CXMLParser() override;
};
