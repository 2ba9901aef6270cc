// The generic command language: verbs and key="value" parameters compiled
// into a _T_GENERIC_CMD, and the command carried out over the property files
// and the game database.
#include "base/Assert.h"
#include "base/File.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "effects/gendispatch/GENCmdDispatch.h"
#include "effects/particles/ParticleSystem.h"
#include "engine/gdb/GameDataBase.h"
#include "script/Console.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

using namespace gendispatch;

namespace {

// A command word and the verb bit it sets; a word matches only as a whole, in any letter case, so
// "create_template" sets only GENCMD_CREATE_TEMPLATE and not GENCMD_CREATE.
struct SVerb
{
	const char* word;
	uint32_t bit;
};

constexpr SVerb kVerbs[] = {
    {"read", GENCMD_READ},     {"write", GENCMD_WRITE},
    {"xml", GENCMD_XML},       {"property", GENCMD_PROPERTY},
    {"create_template", GENCMD_CREATE_TEMPLATE},
    {"create", GENCMD_CREATE}, {"delete", GENCMD_DELETE},
    {"emittertemplate", GENCMD_EMITTERTEMPLATE},
    {"set", GENCMD_SET},       {"get", GENCMD_GET},
    {"next", GENCMD_NEXT},
};

// Words that start a parameter (their beginning, letter case counts).
constexpr const char* kParameterKeys[] = {"id", "source", "target", "path", "type", "name"};

// Property names for which a create command sends a console line: the emitter dummy gives "!cpe",
// the effect dummy "!ceffect".
constexpr const char* kEmitterDummy = "ParticleEdit_T_EMITTER_dummy";
constexpr const char* kEffectDummy = "ParticleEdit_T_EFFECT_dummy";

bool IsSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// A prefix test: "identity" or "pathname" also starts a parameter, while "Path" does not.
bool StartsParameter(const char* word)
{
	for (const char* key : kParameterKeys)
		if (strncmp(word, key, strlen(key)) == 0)
			return true;
	return false;
}

using gdb::Database;

// The property of a full path ("\Folder\Name"), 0 when it names none.
gdb::PropertyId PropertyAt(const char* path)
{
	gdb::IGameDataBase* db = Database();
	// A path without a backslash, an empty one or null (Find gives null for a missing parameter)
	// names no property.
	if (!db || !path || !strchr(path, '\\'))
		return 0;
	return db->GetPropertyIDIfExists(path);
}

// A file path of a command: relative, below the XML root (no leading
// separator, no drive or stream, no ".." component).
bool IsPathBelowRoot(const char* path)
{
	// Refuses empty and absolute paths and any path with ':', which covers drives such as "C:" and
	// named streams.
	if (!path || !path[0] || path[0] == '\\' || path[0] == '/' || strchr(path, ':'))
		return false;
	const char* component = path;
	for (const char* p = path;; ++p) {
		if (*p == '\\' || *p == '/' || *p == 0) {
			// Only a whole ".." component is refused: "a\..\b" fails, while "a..b\x.xml" and
			// "Effecttemplate\x.xml" pass.
			if (p - component == 2 && component[0] == '.' && component[1] == '.')
				return false;
			if (*p == 0)
				return true;
			component = p + 1;
		}
	}
}

// A new file object of a command's path below the XML root, or null (logged).
base::IFile* CommandFile(const char* key, const char* path)
{
	if (!IsPathBelowRoot(path)) {
		logging.Log(base::LOG_WARN, "CGENCmdDispatch: %s \"%s\" refused: not a relative path below the XML root", key, path);
		return nullptr;
	}
	const std::string full = std::string(CGENCmdDispatch::GetXMLRoot()) + path;
	// The joined path must leave room for the terminator of a kPathChars buffer, so 260 characters
	// or more are refused.
	if (full.size() >= static_cast<size_t>(kPathChars)) {
		logging.Log(base::LOG_WARN, "CGENCmdDispatch: %s \"%s\" refused: longer than %d characters", key, path, kPathChars - 1);
		return nullptr;
	}
	return new base::CStdFile(full.c_str());
}

// A name a console line may carry: letters, digits and '_'.
bool IsConsoleWord(const char* name)
{
	if (!name || !name[0])
		return false;
	for (const char* p = name; *p; ++p)
		if (!isalnum(static_cast<unsigned char>(*p)) && *p != '_')
			return false;
	return true;
}

}  // namespace

void CGENCmdDispatch::CompileCmd(const char* text, _T_GENERIC_CMD* command)
{
	if (!text || !command)
		return;
	const size_t length = strlen(text);
	if (length > static_cast<size_t>(kCommandTextChars)) {
		logging.Log(base::LOG_WARN, "CGENCmdDispatch: a command of %zu characters refused (at most %d)", length,
		            kCommandTextChars);
		return;
	}
	// A copy with a trailing blank, so the last word also ends at a blank, which the branch for a
	// word without '="' looks for.
	std::string line(text);
	if (line.empty() || line.back() != ' ')
		line += ' ';
	const char* const begin = line.c_str();
	const char* const end = begin + line.size();
	const char* p = begin;
	while (p < end) {
		while (p < end && IsSpace(*p))
			++p;
		if (p >= end)
			break;
		const char* word = p;
		const char* wordEnd = word;
		while (wordEnd < end && !IsSpace(*wordEnd))
			++wordEnd;
		const std::string token(word, wordEnd);
		bool verb = false;
		for (const SVerb& v : kVerbs) {
			// Example: `write xml property path="\F\N"` sets WRITE, XML and PROPERTY from the
			// first three words and then reads path as a parameter; words that are neither verbs
			// nor keys are skipped.
			if (strcasecmp(token.c_str(), v.word) == 0) {
				command->flags |= v.bit;
				verb = true;
				break;
			}
		}
		if (verb || !StartsParameter(token.c_str())) {
			p = wordEnd;
			continue;
		}
		// key="value": the key runs to the first '=' followed by '"'.
		const char* equals = strstr(word, "=\"");
		// The search runs over the rest of the line, not just this word; with no '="' after it,
		// the word is passed over up to the next blank.
		if (!equals) {
			const char* blank = strchr(word, ' ');
			p = blank ? blank + 1 : end;
			continue;
		}
		const char* valueBegin = equals + 2;
		// The value ends at the next quote, not at a blank, so name="a b" gives the value "a b";
		// without a closing quote it runs to the line's end, trailing blank included.
		const char* valueEnd = strchr(valueBegin, '"');
		if (!valueEnd)
			valueEnd = end;
		const size_t keyLength = static_cast<size_t>(equals - word);
		const size_t valueLength = static_cast<size_t>(valueEnd - valueBegin);
		const std::string key(word, keyLength), value(valueBegin, valueLength);
		// Keys are held to kCommandKeyChars here, below the list's kParamNameChars, so keys of 256
		// to 259 characters are dropped too; an empty key or value passes this test but Add turns
		// it away.
		if (keyLength > static_cast<size_t>(kCommandKeyChars) || valueLength > static_cast<size_t>(kParamValueChars))
			logging.Log(base::LOG_WARN, "CGENCmdDispatch: a parameter with a key of %zu or a value of %zu characters dropped",
			            keyLength, valueLength);
		else
			command->params.Add(key.c_str(), value.c_str());
		p = valueEnd;
		// Skips the closing quote and the blanks, so the scan resumes at the next word.
		while (p < end && (*p == '"' || *p == ' ' || *p == '\n' || *p == '\t' || *p == '\r'))
			++p;
	}
}

uint32_t CGENCmdDispatch::DispatchCmd(_T_GENERIC_CMD* command)
{
	gdb::IGameDataBase* db = Database();
	if (!command || !db)
		return kResultFail;
	const uint32_t flags = command->flags;
	const T_GENERIC_PARAM_LIST& params = command->params;
	// A parameter read as a decimal id; a missing or non-numeric one gives 0, which every branch
	// takes as no property.
	auto number = [&params](const char* key) -> gdb::PropertyId {
		const char* text = params.Find(key);
		return text ? static_cast<gdb::PropertyId>(strtol(text, nullptr, 10)) : 0;
	};
	const bool xmlProperty = (flags & GENCMD_XML) && (flags & GENCMD_PROPERTY);

	// Only one verb branch runs, tried in the order write, read, create_template, create, delete,
	// then the selection.
	if (flags & GENCMD_WRITE) {
		if (!xmlProperty)
			return kResultFail;
		const char* path = params.Find("path");
		// A path parameter wins over id: when it is given but names nothing, id is not tried.
		const gdb::PropertyId id = path ? PropertyAt(path) : number("id");
		if (!id)
			return kResultFail;
		base::IFile* file = nullptr;
		if (const char* target = params.Find("target")) {
			file = CommandFile("target", target);
			if (!file)
				return kResultFail;
		}
		return SavePropertyAsXML(id, file);
	}

	if (flags & GENCMD_READ) {
		if (!xmlProperty)
			return kResultFail;
		base::IFile* file = nullptr;
		if (const char* source = params.Find("source")) {
			file = CommandFile("source", source);
			if (!file)
				return kResultFail;
		}
		gdb::PropertyId id = 0;
		int folder = 0;
		if (const char* path = params.Find("path")) {
			id = PropertyAt(path);
			folder = id ? db->GetFolderID(id) : 0;
		}
		// Without a source the property's own file is read, which needs a path naming an existing
		// property; with a source but no such property, the read makes a new one in its type's
		// template folder.
		if (!file && id)
			file = GetPropertyFile(id, db->GetDataTypeList());
		if (!file)
			return kResultFail;
		_T_PROPERTY_DISPATCH record;
		// Presetting the record makes the read fill the existing property rather than create one.
		record.property = id;
		return ReadPropertyFromXML(file, folder, &record) ? kResultOk : kResultFail;
	}

	if (flags & GENCMD_CREATE_TEMPLATE) {
		if (!xmlProperty)
			return kResultFail;
		const char* type = params.Find("type");
		const char* name = params.Find("name");
		logging.Log(base::LOG_INFO, "create type %s name %s\n", type ? type : "(null)", name ? name : "(null)");
		if (!type || !name)
			return kResultFail;
		_T_PROPERTY_DISPATCH record;
		CreatePropertyTemplate(type, name, &record);
		return record.property ? SavePropertyAsXML(record.property, nullptr) : kResultFail;
	}

	if (flags & GENCMD_CREATE) {
		if (!(flags & GENCMD_PROPERTY))
			return kResultFail;
		const gdb::PropertyId named = PropertyAt(params.Find("source"));
		const gdb::PropertyId id = named ? named : number("id");
		const char* name = params.Find("name");
		if (!name || !id || !params.Find("path"))
			return kResultFail;
		// For any other name, or with no console registered, create does nothing and still gives
		// kResultOk.
		const bool emitter = strcmp(name, kEmitterDummy) == 0, effect = strcmp(name, kEffectDummy) == 0;
		if ((emitter || effect) && base::InstanceMill.BComInterfaceExists(base::IID_GAMECONSOLE)) {
			void* out = nullptr;
			base::InstanceMill.BComQueryInterface(base::IID_GAMECONSOLE, &out, "CGENCmdDispatch");
			auto* registered = static_cast<base::IBComInterface*>(out);
			auto* console = dynamic_cast<CGameConsole*>(registered);
			const char* propertyName = db->GetPropertyName(id);
			// Only a name of letters, digits and '_' goes into the console line, so it cannot add
			// words to it.
			if (console && IsConsoleWord(propertyName)) {
				char line[kPathChars + 16];
				snprintf(line, sizeof line, emitter ? "!cpe %s" : "!ceffect %s", propertyName);
				console->ExecCommand(line);
			} else if (console) {
				logging.Log(base::LOG_WARN, "CGENCmdDispatch: create: the property name '%s' is no plain word; no console line",
				            propertyName ? propertyName : "");
			}
			if (registered)
				registered->Release();
		}
		return kResultOk;
	}

	if (flags & GENCMD_DELETE) {
		if (!(flags & GENCMD_PROPERTY))
			return kResultFail;
		const char* name = params.Find("name");
		const char* path = params.Find("path");
		gdb::PropertyId id = 0;
		if (name && path) {
			std::string full(path);
			// A backslash joins path and name unless the path already ends in one: path="\F"
			// name="x" and path="\F\" both give "\F\x".
			if (full.back() != '\\')
				full += '\\';
			full += name;
			if (full.size() > static_cast<size_t>(kParamNameChars))
				return kResultFail;
			id = PropertyAt(full.c_str());
		} else {
			id = number("id");
		}
		return id && db->DeleteProperty(id, true) ? kResultOk : kResultFail;
	}

	// The emitter-template selection names the particle manager's emitter;
	// its answer is the failure code whatever happens.
	constexpr uint32_t kSelection = GENCMD_SET | GENCMD_NEXT | GENCMD_EMITTERTEMPLATE;
	// All three of set, next and emittertemplate are needed; a command with none of the verbs
	// above also ends with kResultFail.
	if ((flags & kSelection) == kSelection)
		if (const char* name = params.Find("name"))
			if (ParticleSystem::CParticleMgr* particles = ParticleSystem::CParticleMgr::getSingletonPtr())
				particles->setName(name);
	return kResultFail;
}
