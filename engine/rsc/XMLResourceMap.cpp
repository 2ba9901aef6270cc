/*
 * Caches one CXMLDefinedObject per definition name: the object is made and read on the first
 * request and reread on later ones, and OnDelete releases objects only when the map is owning.
 */
#include "engine/rsc/XMLResourceMap.h"

#include "engine/Global.h"
#include "engine/rsc/XMLFile.h"

namespace rsc {

CXMLResourceMap::CXMLResourceMap(bool owning) : m_bOwning(owning)
{
	SetUnknownResult(nullptr);
}

CXMLResourceMap::~CXMLResourceMap()
{
	Clear();
}

void CXMLResourceMap::OnDelete(CXMLDefinedObject* object)
{
	if (m_bOwning && object)
		object->Release();
}

CXMLDefinedObject* CXMLResourceMap::AttachObjectDefinitionFile(const char* name, base::IXMLDispatch* dispatch)
{
	if (!name)
		return nullptr;
	// For a known name the dispatch argument is ignored; the object keeps its first target.
	if (CXMLDefinedObject* known = (*this)[name]) {
		known->OnFileChanged(known->GetObjectDefinitionFile(), base::blGlobal.ActTime);
		return known;
	}
	CXMLDefinedObject* object = new CXMLDefinedObject();
	if (!object)
		return nullptr;
	object->SetParent(m_pParent);
	object->SetIXMLDispatch(dispatch);
	object->AttachObjectDefinitionFile(name);
	// An object without a definition is released and not cached, so a later request tries again.
	if (!object->HasObjectDefinitionFile()) {
		object->Release();
		return nullptr;
	}
	Set(name, object);
	return object;
}

}  // namespace rsc
