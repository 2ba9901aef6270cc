/*
 * Keeps the console's commands in a vector searched front to back by case-insensitive name, so
 * SetCommand replaces an entry of the same name and FindCommand and ExecCommand share one lookup
 * in Find. ExecCommand refuses every line until InitInstance has set the initialised flag, then
 * splits "/name arguments" and calls the handler; everything printed is appended to one string.
 * The kill-message console also owns a one-second ticker, made in InitInstance and removed in its
 * destructor; its step listener only logs.
 */
#include "engine/standins/Script.h"

#include "engine/standins/Journal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

using engine::standins::Note;
using engine::standins::NoteRepeated;
using engine::standins::NoteWith;

CGameConsole::CGameConsole()
{
	Note("CGameConsole::CGameConsole");
}

CGameConsole::~CGameConsole()
{
	Note("CGameConsole::~CGameConsole");
}

void CGameConsole::InitInstance()
{
	Note("CGameConsole::InitInstance");
	m_bInitialised = true;
}

const CGameConsole::SCommand* CGameConsole::Find(const char* name) const
{
	if (!name)
		return nullptr;
	for (const SCommand& command : m_Commands)
		if (strcasecmp(command.name.c_str(), name) == 0)
			return &command;
	return nullptr;
}

void CGameConsole::SetCommand(const char* name, ConsoleCommandHandler handler, void* context)
{
	NoteWith("CGameConsole::SetCommand", "(\"%s\")", name ? name : "");
	// A null or empty name is ignored, so no entry ever has an empty name.
	if (!name || !*name)
		return;
	for (SCommand& command : m_Commands)
		if (strcasecmp(command.name.c_str(), name) == 0) {
			command.handler = handler;
			command.context = context;
			return;
		}
	m_Commands.push_back({name, handler, context});
}

ConsoleCommandHandler CGameConsole::FindCommand(const char* name, void** context) const
{
	const SCommand* command = Find(name);
	if (context)
		*context = command ? command->context : nullptr;
	return command ? command->handler : nullptr;
}

bool CGameConsole::ExecCommand(const char* line)
{
	NoteWith("CGameConsole::ExecCommand", "(%s)", line ? line : "");
	// A line such as "help" without '/' or '!' gives false, and so does any line before
	// InitInstance.
	if (!m_bInitialised || !line || (line[0] != '/' && line[0] != '!'))
		return false;
	// The line ends at its first line break; the name runs to the first
	// blank and the arguments follow that blank.
	std::string text = line + 1;
	// Text after the first line break is dropped. For "/say hi there\n" text becomes "say hi
	// there", the name length is 3 and the arguments are "hi there".
	text.resize(strcspn(text.c_str(), "\n"));
	const size_t length = strcspn(text.c_str(), " ");
	char name[kCommandNameChars + 1];
	// Names longer than kCommandNameChars are cut to that many characters before the lookup.
	const size_t kept = length < sizeof name - 1 ? length : sizeof name - 1;
	memcpy(name, text.c_str(), kept);
	name[kept] = '\0';
	// "/say " gives length 3 and size 4, so 4 < 4 fails and the handler receives null rather than
	// an empty string.
	const bool hasArguments = length + 1 < text.size();
	const std::string arguments = hasArguments ? text.substr(length + 1) : std::string();
	const SCommand* command = Find(name);
	// A command stored with a null handler counts as unknown.
	if (!command || !command->handler) {
		Printf("** Unknown Command. '%s' **\n", name);
		return false;
	}
	command->handler(hasArguments ? arguments.c_str() : nullptr, command->context);
	return true;
}

void CGameConsole::Print(const char* text, int)
{
	NoteWith("CGameConsole::Print", "%s", text ? text : "");
	if (text)
		m_Output += text;
}

void CGameConsole::Printf(const char* format, ...)
{
	char text[kPrintChars + 1] = "";
	if (format) {
		va_list args;
		va_start(args, format);
		// vsnprintf cuts longer output to kPrintChars characters; a null format prints the empty
		// string.
		vsnprintf(text, sizeof text, format, args);
		va_end(args);
	}
	Print(text, 1);
}

CKillMessageConsole::CKillMessageConsole()
{
	Note("CKillMessageConsole::CKillMessageConsole");
}

CKillMessageConsole::~CKillMessageConsole()
{
	Note("CKillMessageConsole::~CKillMessageConsole");
	if (m_pTicker)
		CTickControl::RemoveTicker(m_pTicker);
}

void CKillMessageConsole::InitInstance()
{
	Note("CKillMessageConsole::InitInstance");
	m_bInitialised = true;
	// A second call keeps the existing ticker instead of adding another.
	if (m_pTicker)
		return;
	m_pTicker = CTickControl::AddTicker(1.0f);
	// When AddTicker gives null the console runs without a ticker and the destructor has nothing
	// to remove.
	if (m_pTicker)
		m_pTicker->AddStepListener(this);
}

void CKillMessageConsole::OnTick(machine::_TTicker*) {}

void CKillMessageConsole::OnStep(float)
{
	static bool logged = false;
	NoteRepeated("CKillMessageConsole::OnStep", logged);
}

CXMLParser::CXMLParser()
{
	Note("CXMLParser::CXMLParser");
}

CXMLParser::~CXMLParser()
{
	Note("CXMLParser::~CXMLParser");
}
