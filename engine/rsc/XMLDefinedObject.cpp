/*
 * Binds an object to an XML definition in the "XMLTemplates" resource group. A name is resolved to
 * a file, and the file is held with a reference and a change listener. Each read walks the parsed
 * tree into m_pDispatch. OnFileChanged is the common path for attaching, reloading and change
 * notices, and it ends by telling the definition listeners. Dispatch reads a named definition once
 * without attaching to it or listening to it.
 */
#include "engine/rsc/XMLDefinedObject.h"

#include "base/Logging.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "engine/rsc/RscSystem.h"
#include "engine/rsc/XMLFile.h"

namespace rsc {

namespace {

CXMLFile* AsXMLFile(base::IFile* file)
{
	// The cast rejects files that are not CXMLFile, and the format test rejects a CXMLFile holding
	// another format, so null means "not an XML definition".
	auto* xml = dynamic_cast<CXMLFile*>(file);
	return xml && xml->GetDataFormat() == base::FILEFORMAT_XML ? xml : nullptr;
}

base::IFile* FindTemplate(const char* name)
{
	CCbsRscSystem* system = RegisteredRscSystem();
	if (!system) {
		app.BrellAssert(1, "Could not obtain access to ResourceSystem.");
		return nullptr;
	}
	// The group names its files with or without their extension, as they
	// were imported.
	if (base::IFile* file = system->GetFile(kXMLTemplatesGroup, name, nullptr))
		return file;
	// Second try with ".xml" appended: "Unit" is tried as "Unit", then as "Unit.xml". A null or
	// empty name skips it.
	return name && *name ? system->GetFile(kXMLTemplatesGroup, (base::CString(name) += ".xml").c_str(), nullptr)
	                     : nullptr;
}

}  // namespace

// The dispatch target starts as this object, so derived handlers receive the walk unless
// SetIXMLDispatch redirects it.
CXMLDefinedObject::CXMLDefinedObject()
	: m_pDispatch(static_cast<base::IXMLDispatch*>(this)), m_Listeners(kDefinitionListenerCapacity)
{
	// Removal keeps the order in which the others are told.
	m_Listeners.SetDeletionMode(base::TArray<IObjectDefinitionChangeListener*>::ARRAY_DELETE_ORDERED);
}

CXMLDefinedObject::~CXMLDefinedObject()
{
	ReleaseFile();
}

void CXMLDefinedObject::ReleaseFile()
{
	if (!m_pFile)
		return;
	// The listener is removed while the reference is still held, since Release may destroy the
	// file.
	m_pFile->RemoveFileChangeListener(this);
	m_pFile->Release();
	m_pFile = nullptr;
}

base::IFile* CXMLDefinedObject::IsObjectDefintionFile(const char* name)
{
	// Unlike GetXMLResource, the format is not checked.
	base::IFile* file = FindTemplate(name);
	if (!file)
		logging.Log(base::LOG_INFO, "CXMLDefinedObject::IsObjectDefintionFile() The file '%s' could not be found.",
		            name ? name : "");
	return file;
}

base::IFile* CXMLDefinedObject::GetXMLResource(const char* name)
{
	base::IFile* file = FindTemplate(name);
	if (!file) {
		logging.Log(base::LOG_INFO, "The file %s could not be found.", name ? name : "");
		return nullptr;
	}
	// A file of another format gives null, without a log line.
	return file->GetDataFormat() == base::FILEFORMAT_XML ? file : nullptr;
}

void CXMLDefinedObject::AttachObjectDefinitionFile(base::IFile* file)
{
	CXMLFile* xml = AsXMLFile(file);
	if (!xml)
		return;
	// Attaching the held file again keeps its reference and listener and only rereads it; a
	// different file replaces the held one.
	if (xml != m_pFile) {
		xml->AddRef();
		ReleaseFile();
		m_pFile = xml;
		m_pFile->AddFileChangeListener(this);
	}
	// A name set by the name overload is kept. Otherwise the title GetFileTitle derives from the
	// file name is used, which is the name listeners receive.
	if (m_Name.empty()) {
		char title[base::kMaxPath];
		base::CStdFile::GetFileTitle(m_pFile->GetFileName(), title);
		m_Name = title;
	}
	OnFileChanged(m_pFile, base::blGlobal.ActTime);
}

void CXMLDefinedObject::AttachObjectDefinitionFile(const char* name)
{
	base::IFile* file = GetXMLResource(name);
	if (!file)
		return;
	// Set before attaching so the file title does not replace it.
	m_Name = name;
	AttachObjectDefinitionFile(file);
}

void CXMLDefinedObject::OnFileChanged(base::IFile* file, unsigned long)
{
	CXMLFile* xml = AsXMLFile(file);
	if (!xml)
		return;
	// Listeners are told even when parsing fails. In that case there is no tree and nothing is
	// walked.
	xml->ReadXML();
	if (base::CStdXMLTreeNode* root = xml->GetRoot(); root && m_pDispatch)
		root->Dispatch(m_pDispatch);
	InformDefinitionChangeListeners(this, m_Name.c_str());
}

bool CXMLDefinedObject::Dispatch(const char* name)
{
	base::IFile* file = GetXMLResource(name);
	if (!file)
		return false;
	// The reference keeps the file alive through the walk and the listener calls.
	file->AddRef();
	if (CXMLFile* xml = AsXMLFile(file)) {
		// An already parsed file is walked as it stands; unlike OnFileChanged, it is not reread.
		if (!xml->GetRoot()) {
			logging.Log(base::LOG_INFO, "CXMLDefinedObject::Dispatch(%s) ReadXML()", name);
			xml->ReadXML();
		}
		if (base::CStdXMLTreeNode* root = xml->GetRoot(); root && m_pDispatch)
			root->Dispatch(m_pDispatch);
	}
	InformDefinitionChangeListeners(this, m_Name.c_str());
	file->Release();
	return true;
}

void CXMLDefinedObject::Reload()
{
	if (m_pFile)
		OnFileChanged(m_pFile, CAppTimer::GetAppTime());
}

base::CStdXMLTreeNode* CXMLDefinedObject::GetRoot() const
{
	return m_pFile ? m_pFile->GetRoot() : nullptr;
}

void CXMLDefinedObject::SetObservePeriod(float seconds)
{
	if (m_pFile)
		m_pFile->SetObservePeriod(seconds);
}

void CXMLDefinedObject::AddObjectDefinitionChangeListener(IObjectDefinitionChangeListener* listener)
{
	if (!listener)
		return;
	// A listener already present is not added again, so it is told only once per change.
	for (IObjectDefinitionChangeListener* present : m_Listeners)
		if (present == listener)
			return;
	m_Listeners.Add(listener);
}

void CXMLDefinedObject::RemoveObjectDefinitionChangeListener(IObjectDefinitionChangeListener* listener)
{
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i) {
		if (m_Listeners[i] == listener) {
			m_Listeners.Delete(i);
			return;
		}
	}
}

void CXMLDefinedObject::InformDefinitionChangeListeners(CXMLDefinedObject* object, const char* name)
{
	// The recursion climbs the whole parent chain, so the parent chain must not loop.
	if (m_pParent)
		m_pParent->InformDefinitionChangeListeners(object, name);
	// By index: a listener may remove listeners while it is told.
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		m_Listeners[i]->OnObjectDefinitionChanged(object, name);
}

}  // namespace rsc
