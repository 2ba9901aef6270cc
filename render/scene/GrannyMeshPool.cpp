/*
 * Keeps converted skinned mesh descriptors under a model name and a mesh name through two levels
 * of CGrannyNameTable. The pool's table maps each model name to that model's own table, which maps
 * mesh names to descriptors. AddModel must come before AddMesh for that model, or the mesh is
 * dropped. The pool frees every table it made, every descriptor still stored and every descriptor
 * that AddMesh replaced. The static accessors fall back to an inert pool when none exists.
 */
#include "render/scene/GrannyMeshPool.h"

#include "base/Assert.h"
#include "base/Environment.h"
#include "base/Logging.h"
#include "render/scene/GrannyMesh.h"

#include <new>

// --- name table ---------------------------------------------------------------

CGrannyNameTable::CGrannyNameTable() : m_Buckets(kBuckets)
{
	// Every bucket starts null, so Set creates a bucket's list on its first name and Get returns
	// null for an untouched bucket.
	m_Buckets.Resize(kBuckets, nullptr);
}

CGrannyNameTable::~CGrannyNameTable()
{
	for (base::TIDStringObjectList* list : m_Buckets)
		delete list;
}

void* CGrannyNameTable::Set(const char* name, void* value)
{
	// The environment's bucket hash: h * 31 + (byte | 0x20), case-blind.
	base::TIDStringObjectList*& list = m_Buckets[CEnvironment::BucketOf(name)];
	if (!list)
		list = new base::TIDStringObjectList();
	int position = -1;
	// GetObjectA reports the name's place through position and leaves it at -1 when the name is
	// absent. A known name keeps its place and m_Names is not touched, so GetCount and GetName
	// count each distinct name once.
	void* old = list->GetObjectA(name, &position);
	if (position >= 0)
	{
		list->SetPairsObject(uint32_t(position), value);
		return old;
	}
	list->AddPair(name, value);
	m_Names.Add(new base::CString(name));
	return nullptr;
}

void* CGrannyNameTable::Get(const char* name) const
{
	const base::TIDStringObjectList* list = m_Buckets[CEnvironment::BucketOf(name)];
	return list ? list->GetObjectA(name) : nullptr;
}

// --- pool -------------------------------------------------------------------------

IGrannyMeshPool* IGrannyMeshPool::m_pSingleton = nullptr;

namespace {

class CInertGrannyMeshPool : public IGrannyMeshPool
{
public:
	void AddModel(const char*) override {}
	void AddMesh(const char*, const char*, SGrannyMeshDesc*) override {}
	SGrannyMeshDesc* GetMeshByIndex(const char*, int) override { return nullptr; }
	SGrannyMeshDesc* GetMesh(const char*, const char*) override { return nullptr; }
	int GetMeshCount(const char*) override { return 0; }
};

}  // namespace

IGrannyMeshPool::~IGrannyMeshPool() = default;

void IGrannyMeshPool::CreateSingleton()
{
	// A second call keeps the existing pool. With nothrow, a failed allocation leaves the pointer
	// null, and GetSingleton then hands out the inert pool.
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) CGrannyMeshPool();
}

void IGrannyMeshPool::DeleteSingleton()
{
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

IGrannyMeshPool& IGrannyMeshPool::GetSingleton()
{
	static CInertGrannyMeshPool inert;
	base::BrellAssert(m_pSingleton == nullptr, "IGrannyMeshPool Singleton object does not exist");
	return m_pSingleton ? *m_pSingleton : inert;
}

IGrannyMeshPool* IGrannyMeshPool::GetSingletonPtr()
{
	base::BrellAssert(m_pSingleton == nullptr, "IGrannyMeshPool Singleton object does not exist");
	return m_pSingleton;
}

CGrannyMeshPool::CGrannyMeshPool() : m_Entries(16), m_Replaced(16) {}

CGrannyMeshPool::~CGrannyMeshPool()
{
	int vertices = 0, indices = 0;
	for (CGrannyNameTable* entry : m_Entries)
	{
		for (uint32_t i = 0; i < entry->GetCount(); ++i)
			gr2::FreeGrannyMeshDesc(static_cast<SGrannyMeshDesc*>(entry->Get(entry->GetName(i))), &vertices, &indices);
		delete entry;
	}
	for (SGrannyMeshDesc* desc : m_Replaced)
		gr2::FreeGrannyMeshDesc(desc, &vertices, &indices);
	logging.Log(base::LOG_INFO, "~CGrannyMeshPool(): Poolstats: %d vertices, %d indices", vertices, indices);
}

void CGrannyMeshPool::AddModel(const char* modelName)
{
	auto* entry = new CGrannyNameTable();
	// Adding a model name again points the name at a new empty table. The older table stays in
	// m_Entries, so its meshes are still freed with the pool but can no longer be found by name.
	m_Models.Set(modelName, entry);
	m_Entries.Add(entry);
}

void CGrannyMeshPool::AddMesh(const char* modelName, const char* meshName, SGrannyMeshDesc* desc)
{
	auto* entry = static_cast<CGrannyNameTable*>(m_Models.Get(modelName));
	if (!entry)
		return;
	auto* old = static_cast<SGrannyMeshDesc*>(entry->Set(meshName, desc));
	// Storing the same descriptor again returns it as old; it is skipped here so that it is not
	// freed twice.
	if (old && old != desc)
		m_Replaced.Add(old);
}

SGrannyMeshDesc* CGrannyMeshPool::GetMeshByIndex(const char* modelName, int index)
{
	auto* entry = static_cast<CGrannyNameTable*>(m_Models.Get(modelName));
	if (!entry || index < 0 || uint32_t(index) >= entry->GetCount())
		return nullptr;
	return static_cast<SGrannyMeshDesc*>(entry->Get(entry->GetName(uint32_t(index))));
}

SGrannyMeshDesc* CGrannyMeshPool::GetMesh(const char* modelName, const char* meshName)
{
	auto* entry = static_cast<CGrannyNameTable*>(m_Models.Get(modelName));
	base::BrellAssert(entry == nullptr, "GrannyMeshPool: no meshes for model %s", modelName);
	return entry ? static_cast<SGrannyMeshDesc*>(entry->Get(meshName)) : nullptr;
}

int CGrannyMeshPool::GetMeshCount(const char* modelName)
{
	auto* entry = static_cast<CGrannyNameTable*>(m_Models.Get(modelName));
	return entry ? int(entry->GetCount()) : 0;
}
