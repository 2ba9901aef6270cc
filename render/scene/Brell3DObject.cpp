/*
 * Implements the model handle. Load picks a loader by the file's data format, and the handle then
 * owns exactly one loaded object, ended through its Destroy. Interface queries and GetObjectA are
 * passed to that loaded object, and give empty answers when there is none.
 */
#include "render/scene/Brell3DObject.h"

#include "base/Assert.h"

IObjectInterfaceBase::~IObjectInterfaceBase() = default;

IBrell3DObject::IBrell3DObject() = default;

IBrell3DObject::~IBrell3DObject()
{
	if (m_pObject)
		m_pObject->Destroy();
	m_pObject = nullptr;
	m_ObjectName.free();
}

long IBrell3DObject::Load(base::IFile* file, IBrellMaterialManager* materials)
{
	if (!file)
	{
		base::BrellAssert(1, "IBrell3DObject::Load() [?]: no file.");
		return 1;
	}
	m_eObjectType = file->GetDataFormat();
	TObjectCreator creator = IBrell3D::GetSingleton().GetObjectCreator(static_cast<uint32_t>(m_eObjectType));
	const char* name = file->GetFileName();
	// The name is stored before the creator check, so the report for an unknown type can include
	// it.
	m_ObjectName = name ? name : "";
	if (!creator)
	{
		base::BrellAssert(1, "IBrell3DObject::Load() [?]: Unknown ObjectType %d for file \"%s\".",
		                  static_cast<int>(m_eObjectType), m_ObjectName.c_str());
		return 1;
	}
	// The old loaded object is destroyed only once a creator is found. A failed lookup keeps it.
	if (m_pObject)
		m_pObject->Destroy();
	m_pObject = creator(materials);
	if (m_pObject)
		m_pObject->Load(file);
	return 1;
}

void IBrell3DObject::GetObjectA(base::EFileFormat& type, void** object)
{
	if (m_pObject)
		m_pObject->GetObject(type, object);
}

void IBrell3DObject::QueryInterface(unsigned int id, void** out) const
{
	// A null out pointer is a caller's fault: reported, nothing written.
	if (!out)
	{
		base::BrellAssert(1, "ppInterface is 0.");
		return;
	}
	*out = nullptr;
	if (m_pObject)
		m_pObject->QueryInterface(static_cast<long>(id), out);
}

bool IBrell3DObject::IsInterfaceSupported(long id) const
{
	void* found = nullptr;
	if (m_pObject)
		m_pObject->QueryInterface(id, &found);
	return found != nullptr;
}
