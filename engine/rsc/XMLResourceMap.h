// A name-keyed cache of XML-defined objects: one rsc::CXMLDefinedObject per
// definition file of "XMLTemplates", found again by its name in any case.
// Asking for a name that the map holds reads its definition again. An owning
// map releases its objects when it is cleared or destroyed; a map that does
// not own them leaves them to their other holders. Main thread only.
#pragma once

#include "base/HashMap.h"
#include "base/XMLParser.h"
#include "engine/rsc/XMLDefinedObject.h"

namespace rsc {

class CXMLResourceMap : public base::GenericObjectHashTable<CXMLDefinedObject*, 16>
{
public:
	explicit CXMLResourceMap(bool owning);
	~CXMLResourceMap() override;

	void AllowDelete() { m_bOwning = true; }
	bool IsOwning() const { return m_bOwning; }
	// The parent given to the objects the map creates.
	void SetParent(CXMLDefinedObject* parent) { m_pParent = parent; }

	// The object of the definition name, made (with dispatch as its target)
	// and read on the first request, read again on later ones; null when
	// there is no such definition.
	CXMLDefinedObject* AttachObjectDefinitionFile(const char* name, base::IXMLDispatch* dispatch);

	void OnDelete(CXMLDefinedObject* object) override;

private:
	bool m_bOwning;
	CXMLDefinedObject* m_pParent = nullptr;
};

}  // namespace rsc
