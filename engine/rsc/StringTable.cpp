/*
 * Builds the table of localised texts from XML. Load imports a folder into a resource group, reads
 * the init file first and then each XML file. LoadFile parses one file and walks its tree back
 * into this object's OnOpen, OnCDATA and OnClose handlers. Those handlers keep a cursor made of
 * the current STRING index and the current ITEM entry, so text lands in the entry opened last.
 * Every lookup goes through FindEntry, which tries the loaded language, then the default language,
 * and then creates or reuses a marker entry in m_UnknownStrings. WriteUnknownStrings lists those
 * markers in a text report.
 */
#include "engine/rsc/StringTable.h"

#include "base/File.h"
#include "base/Logging.h"
#include "engine/App.h"
#include "engine/rsc/RscSystem.h"

#include <cstring>

namespace {

// An attribute of an element as UTF-8; "" when it or the table is missing.
base::CString Attribute(base::TXMLAttributes* attributes, const char* name)
{
	// Callers test the result with empty(), so a missing table or attribute has to come back as an
	// empty string.
	base::CString value("");
	if (attributes)
		base::CStdXMLParser::GetStringParam(*attributes, name, value, "");
	return value;
}

// The open mode WriteUnknownStrings passes to the report's file accessor.
constexpr int kReportMode = base::FILEMODE_WRITE | 4 | base::FILEMODE_TEXT | base::FILEMODE_QUIET;  // 0x96

}  // namespace

// --- Tables ---

CStringEntryTable::CStringEntryTable()
{
	// With a null unknown result, looking up a key that is not present yields null, which
	// onOpenItem and FindEntry test for.
	SetUnknownResult(nullptr);
}

CStringEntryTable::~CStringEntryTable()
{
	Clear();
}

void CStringEntryTable::OnDelete(SStringTableEntry* entry)
{
	delete entry;
}

CStringIndexTable::CStringIndexTable()
{
	// An index with no table yields null, the case FindEntry turns into a marker entry.
	SetUnknownResult(nullptr);
}

CStringIndexTable::~CStringIndexTable()
{
	Clear();
}

void CStringIndexTable::OnDelete(CStringEntryTable* table)
{
	delete table;
}

// --- CStringTableImpl ---

CStringTableImpl::CStringTableImpl(rsc::ICbsRscSystem* owner) : m_pOwner(owner) {}

CStringTableImpl::~CStringTableImpl() = default;

rsc::ICbsRscSystem* CStringTableImpl::Owner() const
{
	// Resolved on every call, so a table made without an owner uses whatever resource system is
	// registered at the time; null when neither exists, which Load asserts on.
	return m_pOwner ? m_pOwner : rsc::RegisteredRscSystem();
}

void CStringTableImpl::Load(const char* folder, const char* language)
{
	// Set before any file is read, because onOpenItem keeps only ITEMs in this language or the
	// default one.
	m_Language = language ? language : "";
	// Cleared so that the files of this load declare the default anew instead of onOpenStringTable
	// comparing against the previous load's value.
	m_DefaultLanguage = "";
	rsc::ICbsRscSystem* system = Owner();
	if (!system) {
		app.BrellAssert(1, "CStringTableImpl::Load(): there is no resource system.");
		return;
	}
	system->CreateGroup(kGroupName, -1);
	// ENABLE_EXTENSIONS keeps extensions in the group's file names, which is why the init file is
	// looked up as "__init__.xml".
	system->ImportDirectory(kGroupName, folder, rsc::ENABLE_EXTENSIONS);
	// Read first, so that it can declare the default language of all others.
	if (base::IFile* init = system->GetFile(kGroupName, kInitFile, nullptr)) {
		LoadFile(init);
		// Removed after reading so the loop below does not load it a second time.
		system->RemoveFile(kGroupName, kInitFile, nullptr);
	}
	const int count = system->GetGroupFileCount(kGroupName);
	for (int i = 0; i < count; ++i) {
		base::IFile* file = system->GetGroupFile(kGroupName, i);
		// Only files whose data format is XML are parsed; others in the folder are skipped. When
		// two files give the same index and language, the one read later wins (see onOpenItem).
		if (file && file->GetDataFormat() == base::FILEFORMAT_XML)
			LoadFile(file);
	}
}

void CStringTableImpl::LoadFile(base::IFile* file)
{
	if (!file) {
		app.BrellAssert(1, "CStringTableImpl::LoadFile(): pFile is 0.");
		return;
	}
	const char* name = file->GetFileName() ? file->GetFileName() : "";
	logging.Log(base::LOG_INFO, "Stringtable: Loading file '%s'", name);
	// Clearing the cursor means no text reaches an entry until this file opens its own STRING and
	// ITEM.
	m_pCurrentEntry = nullptr;
	m_CurrentIndex = "";
	m_Parser.SetXML(*file);
	base::CStdXMLTreeNode* root = m_Parser.Parse();
	if (!root) {
		const char* error = m_Parser.getErrorString().c_str();
		app.BrellAssert(1, "Stringtable: Error parsing XML file '%s' : %s.", name, error);
		logging.Log(base::LOG_ERROR, "Stringtable: Error parsing XML file '%s' : %s.", name, error);
		return;
	}
	// The walk calls this object's handlers for each element; the tree can be deleted right after,
	// since every text has been copied into entries.
	root->Dispatch(this);
	delete root;
	m_pCurrentEntry = nullptr;
	m_CurrentIndex = "";
}

void CStringTableImpl::OnOpen(const char* name, base::TXMLAttributes* attributes)
{
	// Names compare without case, so <Item> and <ITEM> act alike; any other element is ignored.
	if (base::CStdXMLParser::CmpUCase(name, "STRINGTABLE"))
		onOpenStringTable(attributes);
	else if (base::CStdXMLParser::CmpUCase(name, "ITEM"))
		onOpenItem(attributes);
	else if (base::CStdXMLParser::CmpUCase(name, "STRING"))
		onOpenString(attributes);
}

void CStringTableImpl::OnCDATA(const char* text)
{
	// Text outside an open ITEM, or in an ITEM dropped for its language, finds no current entry
	// and is discarded. Assignment replaces, so if one ITEM delivers several text pieces the last
	// one is kept.
	if (m_pCurrentEntry)
		m_pCurrentEntry->Text = text ? text : "";
}

void CStringTableImpl::OnClose(const char* name)
{
	// Clearing the index on STRING close makes onOpenItem ignore an ITEM outside any STRING.
	if (base::CStdXMLParser::CmpUCase(name, "ITEM"))
		m_pCurrentEntry = nullptr;
	else if (base::CStdXMLParser::CmpUCase(name, "STRING"))
		m_CurrentIndex = "";
}

void CStringTableImpl::onOpenStringTable(base::TXMLAttributes* attributes)
{
	// A STRINGTABLE without defaultLanguage keeps the default declared earlier. A differing value
	// still replaces it, but asserts: "en" from the init file followed by "de" leaves "de" as the
	// default and fires the assert. The compare here is case-sensitive.
	const base::CString previous = m_DefaultLanguage;
	m_DefaultLanguage = Attribute(attributes, "defaultLanguage");
	if (m_DefaultLanguage.empty()) {
		m_DefaultLanguage = previous;
		return;
	}
	if (!previous.empty() && strcmp(previous.c_str(), m_DefaultLanguage.c_str()) != 0)
		app.BrellAssert(1, "CStringTableImpl::onOpenStringTable() -> trying to set a new default language!");
}

void CStringTableImpl::onOpenString(base::TXMLAttributes* attributes)
{
	// The index is kept even when empty or already known. The ITEMs that follow then add to the
	// existing table of that index, and an empty index makes onOpenItem skip them.
	m_CurrentIndex = Attribute(attributes, "index");
	if (m_CurrentIndex.empty() || m_Strings.KeyExists(m_CurrentIndex.c_str()))
		return;
	// From here on m_Strings owns the new table.
	if (CStringEntryTable* table = new CStringEntryTable)
		m_Strings.Set(m_CurrentIndex.c_str(), table);
}

void CStringTableImpl::onOpenItem(base::TXMLAttributes* attributes)
{
	if (m_CurrentIndex.empty())
		return;
	CStringEntryTable* table = m_Strings[m_CurrentIndex.c_str()];
	if (!table)
		return;
	const base::CString language = Attribute(attributes, "language");
	// Only the loaded or the default language is kept, compared without case, and an ITEM without
	// a language is dropped. With "de" loaded and "en" as the default, "DE" and "en" are stored,
	// while "fr" is not.
	if (language.empty() || (!language.isCaseInsensitiveEqualTo(m_Language.c_str()) &&
	                         !language.isCaseInsensitiveEqualTo(m_DefaultLanguage.c_str())))
		return;
	// An entry already stored under this language is removed and freed first, so the new ITEM
	// replaces it. The cursor is cleared if it pointed there, so OnCDATA cannot write into the
	// freed entry.
	if (SStringTableEntry* previous = (*table)[language.c_str()]) {
		table->RemovePair(language.c_str());
		if (m_pCurrentEntry == previous)
			m_pCurrentEntry = nullptr;
		delete previous;
	}
	SStringTableEntry* entry = new SStringTableEntry;
	if (!entry)
		return;
	// The new entry becomes the cursor, so the ITEM's text reaches it through OnCDATA.
	m_pCurrentEntry = entry;
	table->Set(language.c_str(), entry);
}

// --- Lookups ---

SStringTableEntry* CStringTableImpl::FindEntry(const char* index, const char* language)
{
	// A null index is looked up as an empty one.
	if (!index)
		index = "";
	CStringEntryTable* table = m_Strings[index];
	if (!table)
		return GetUnknownEntry(index, language);
	// The language parameter only names the marker; both lookups use m_Language and
	// m_DefaultLanguage.
	if (SStringTableEntry* entry = (*table)[m_Language.c_str()])
		return entry;
	// Skipped when both languages are the same, since it would repeat the lookup above.
	if (strcmp(m_Language.c_str(), m_DefaultLanguage.c_str()) != 0) {
		if (SStringTableEntry* entry = (*table)[m_DefaultLanguage.c_str()])
			return entry;
	}
	return GetUnknownEntry(index, language);
}

SStringTableEntry* CStringTableImpl::GetUnknownEntry(const char* index, const char* language)
{
	// The marker is index_language: "BYE" with "de" gives "BYE_de". A repeated miss finds the
	// stored entry and allocates nothing.
	m_Marker = index ? index : "";
	m_Marker += "_";
	m_Marker += language ? language : "";
	if (SStringTableEntry* entry = m_UnknownStrings[m_Marker.c_str()])
		return entry;
	SStringTableEntry* entry = new SStringTableEntry;
	if (!entry) {
		static SStringTableEntry s_OutOfMemory;
		return &s_OutOfMemory;
	}
	// The marker doubles as the displayed text, so a missing text shows its key. m_UnknownStrings
	// owns the entry, and its keys are what the report lists.
	entry->Text = m_Marker;
	m_UnknownStrings.Set(m_Marker.c_str(), entry);
	return entry;
}

const base::CString& CStringTableImpl::GetString(const char* index)
{
	return FindEntry(index, m_Language.c_str())->Text;
}

const base::CUniString& CStringTableImpl::GetUniString(const char* index)
{
	SStringTableEntry* entry = FindEntry(index, m_Language.c_str());
	// Built once from Text and cached in the entry.
	if (entry->UniText.length() == 0)
		entry->UniText = entry->Text;
	return entry->UniText;
}

const base::CString& CStringTableImpl::GetXMLString(const char* index)
{
	SStringTableEntry* entry = FindEntry(index, m_Language.c_str());
	// Escaped once and cached: "Grüße & mehr" becomes "Grüße &amp; mehr".
	if (entry->XMLText.empty())
		base::CStdXMLParser::EscapeString(entry->Text.c_str(), entry->XMLText);
	return entry->XMLText;
}

bool CStringTableImpl::HasString(const char* index)
{
	CStringEntryTable* table = m_Strings[index ? index : ""];
	// Unlike FindEntry, this checks only the loaded language: an index present only in the default
	// language answers false, and no marker is created.
	return table && (*table)[m_Language.c_str()] != nullptr;
}

// --- Report ---

bool CStringTableImpl::WriteUnknownStrings(const char* fileName)
{
	base::CStdFile* file = new base::CStdFile(fileName ? fileName : "");
	if (!file)
		return false;
	base::IFileAccessor* accessor = file->GetFileAccessor();
	// On failure the accessor (if any) and the file are both released before returning false.
	if (!accessor || !accessor->Open(kReportMode)) {
		if (accessor)
			accessor->Release();
		file->Release();
		return false;
	}
	base::CString rule;
	// A rule of kReportRuleChars asterisks (80) frames the header and the list.
	for (int i = 0; i < kReportRuleChars; ++i)
		rule += '*';
	bool written = true;
	// PutString is called before written is tested, so every later line is still attempted after a
	// failed write, while the result stays false.
	auto put = [&](const char* text) { written = accessor->PutString(text) != 0 && written; };
	put(rule.c_str());
	put("\r\n");
	put("**\r\n");
	put("**\r\n");
	put("** List of unknown strings referenced in code\t\r\n");
	put("**\r\n");
	put("**\r\n");
	put(rule.c_str());
	put("\r\n\r\n");
	const unsigned count = m_UnknownStrings.GetSize();
	// Each marker key becomes one line: "Unknown string index: BYE_de" followed by CRLF, in the
	// table's index order.
	for (unsigned i = 0; i < count; ++i) {
		put("Unknown string index: ");
		put(m_UnknownStrings.GetKeyForIndex(i));
		put("\r\n");
	}
	put("\r\n");
	put(rule.c_str());
	put("\r\n");
	accessor->Close();
	accessor->Release();
	file->Release();
	return written;
}
