// The string table: the localised texts of the game by text index.
//
// CStringTableImpl is a member of the resource system and is reached through
// it. Load imports the XML files of a folder into the resource group
// "StringTable" and reads "__init__.xml" first, then every other XML file:
//
//   <STRINGTABLE defaultLanguage="en">
//     <STRING index="MENU_OK"><ITEM language="en">OK</ITEM></STRING>
//   </STRINGTABLE>
//
// Only ITEMs in the loaded language or in the default language the files
// declare are kept. A lookup falls back from the loaded language to the
// default language, then to a marker text "INDEX_language", which is also
// remembered for the report of unknown texts. Indexes and languages compare
// without regard to case. Lookups never fail and never allocate once a marker
// exists. The files come from content and mods: a file that does not parse is
// reported and contributes nothing. References returned by the lookups stay
// valid until a later load replaces that text or the table is destroyed.
// Main thread only; one file is read at a time.
#pragma once

#include "base/HashMap.h"
#include "base/String.h"
#include "base/UniString.h"
#include "base/XMLParser.h"

namespace base {
class IFile;
}

namespace rsc {
class ICbsRscSystem;
}

struct SStringTableEntry
{
	base::CString Text;        // as read (UTF-8)
	base::CUniString UniText;  // built on first request
	base::CString XMLText;     // escaped, built on first request
};

// Name (language or marker) to entry; owns its entries.
class CStringEntryTable : public base::GenericObjectHashTable<SStringTableEntry*, 16>
{
public:
	CStringEntryTable();
	~CStringEntryTable() override;
	void OnDelete(SStringTableEntry* entry) override;
};

// Text index to the entries of that index; owns its tables.
class CStringIndexTable : public base::GenericObjectHashTable<CStringEntryTable*, 16>
{
public:
	CStringIndexTable();
	~CStringIndexTable() override;
	void OnDelete(CStringEntryTable* table) override;
};

class CStringTableImpl : public base::IXMLDispatch
{
public:
	static constexpr const char* kGroupName = "StringTable";
	static constexpr const char* kInitFile = "__init__.xml";
	static constexpr int kReportRuleChars = 80;

	// The files are found through owner, or without one through the
	// resource system of the object registry.
	explicit CStringTableImpl(rsc::ICbsRscSystem* owner = nullptr);
	virtual ~CStringTableImpl();

	void OnOpen(const char* name, base::TXMLAttributes* attributes) override;
	void OnCDATA(const char* text) override;
	void OnClose(const char* name) override;
	void OnFinishedXML() override {}
	void OnBeginXML() override {}

	void Load(const char* folder, const char* language);
	void LoadFile(base::IFile* file);
	// The report of unknown indexes; false when the file cannot be opened or
	// written.
	bool WriteUnknownStrings(const char* fileName);
	const base::CString& GetString(const char* index);
	const base::CUniString& GetUniString(const char* index);
	const base::CString& GetXMLString(const char* index);
	bool HasString(const char* index);
	// Never null: a marker entry stands in for a missing text.
	SStringTableEntry* FindEntry(const char* index, const char* language);
	SStringTableEntry* GetUnknownEntry(const char* index, const char* language);

	void* GetValue() const { return m_pValue; }
	void SetValue(void* value) { m_pValue = value; }
	const base::CString& GetLanguage() const { return m_Language; }
	const base::CString& GetDefaultLanguage() const { return m_DefaultLanguage; }
	const CStringEntryTable& GetUnknownStrings() const { return m_UnknownStrings; }

	CStringTableImpl(const CStringTableImpl&) = delete;
	CStringTableImpl& operator=(const CStringTableImpl&) = delete;

private:
	void onOpenStringTable(base::TXMLAttributes* attributes);
	void onOpenString(base::TXMLAttributes* attributes);
	void onOpenItem(base::TXMLAttributes* attributes);
	rsc::ICbsRscSystem* Owner() const;

	void* m_pValue = nullptr;  // stored for the resource system, never read
	rsc::ICbsRscSystem* m_pOwner;
	base::CStdXMLParser m_Parser;
	base::CString m_Language;
	base::CString m_DefaultLanguage;
	CStringIndexTable m_Strings;
	CStringEntryTable m_UnknownStrings;
	SStringTableEntry* m_pCurrentEntry = nullptr;
	base::CString m_CurrentIndex;
	base::CString m_Marker;  // reused, so that repeated misses allocate nothing
};
