// Objects that take their settings from an XML definition file of the
// resource group "XMLTemplates".
//
// A rsc::CXMLDefinedObject is a visitor of the parsed tree of its definition
// file: attaching a file reads it and walks the tree into the object's
// dispatch target (the object itself unless set otherwise), and every reread
// does the same. After each walk the definition change listeners hear of it,
// the listeners of the parent chain first, so a listener of a parent hears of
// every descendant. The object holds its file with a reference; parents and
// listeners are not owned (listeners remove themselves). Kinds of objects
// derive from this class and override the dispatch handlers they need.
// Main thread only.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "base/File.h"
#include "base/String.h"
#include "base/XMLParser.h"

namespace rsc {

class CXMLFile;
class CXMLDefinedObject;

constexpr const char* kXMLTemplatesGroup = "XMLTemplates";
constexpr uint32_t kDefinitionListenerCapacity = 16;

class IObjectDefinitionChangeListener
{
public:
	virtual void OnObjectDefinitionChanged(CXMLDefinedObject* object, const char* definitionName) = 0;

protected:
	~IObjectDefinitionChangeListener() = default;
};

class CXMLDefinedObject : public base::IBCom, public base::IFileChangeListener, public base::IXMLDispatch
{
public:
	CXMLDefinedObject();
	~CXMLDefinedObject() override;

	// Reads the file again and walks it into the dispatch target; files that
	// are no XML files are ignored.
	void OnFileChanged(base::IFile* file, unsigned long time) override;

	void OnOpen(const char*, base::TXMLAttributes*) override {}
	void OnCDATA(const char*) override {}
	void OnClose(const char*) override {}
	void OnFinishedXML() override {}
	void OnBeginXML() override {}

	// The file of that name in "XMLTemplates", any format; null when missing.
	static base::IFile* IsObjectDefintionFile(const char* name);
	// The same lookup, answering XML files only.
	static base::IFile* GetXMLResource(const char* name);

	// Attaches an XML file (others are not attached) and reads it.
	void AttachObjectDefinitionFile(base::IFile* file);
	// Attaches the definition of that name; nothing changes when it is missing.
	void AttachObjectDefinitionFile(const char* name);
	// Reads the definition of that name into the dispatch target without
	// attaching it; false when it is missing.
	bool Dispatch(const char* name);
	void Reload();

	bool HasObjectDefinitionFile() const { return m_pFile != nullptr; }
	const char* GetObjectDefinitionName() const { return m_Name.c_str(); }
	base::CStdXMLTreeNode* GetRoot() const;
	CXMLFile* GetObjectDefinitionFile() const { return m_pFile; }
	void SetObservePeriod(float seconds);
	void SetParent(CXMLDefinedObject* parent) { m_pParent = parent; }
	CXMLDefinedObject* GetParent() const { return m_pParent; }
	void SetIXMLDispatch(base::IXMLDispatch* dispatch) { m_pDispatch = dispatch; }
	base::IXMLDispatch* GetIXMLDispatch() const { return m_pDispatch; }

	void AddObjectDefinitionChangeListener(IObjectDefinitionChangeListener* listener);
	void RemoveObjectDefinitionChangeListener(IObjectDefinitionChangeListener* listener);
	void InformDefinitionChangeListeners(CXMLDefinedObject* object, const char* name);

private:
	void ReleaseFile();

	CXMLDefinedObject* m_pParent = nullptr;
	base::IXMLDispatch* m_pDispatch;
	CXMLFile* m_pFile = nullptr;
	base::CString m_Name;
	base::TArray<IObjectDefinitionChangeListener*> m_Listeners;
};

}  // namespace rsc
