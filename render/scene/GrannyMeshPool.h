// The skinned mesh pool: every converted skinned mesh (SGrannyMeshDesc)
// under the base name of its model file and its own mesh name, so that the
// meshes a model's load converts can be given to any instance that shows the
// model. Each load registers its meshes anew under the same names; earlier
// registrations stay until the pool goes. The pool owns the descriptors and
// frees them, each shared level-of-detail array once, when it is deleted,
// and logs how much geometry it held. Names are found without regard to
// case. One pool, made and deleted by the scene renderer. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "base/StringPointerArray.h"

#include <cstdint>

struct SGrannyMeshDesc;

// Names to pointers in 16 buckets, the names also kept in insertion order.
class CGrannyNameTable
{
public:
	static constexpr uint32_t kBuckets = 16;

	CGrannyNameTable();
	CGrannyNameTable(const CGrannyNameTable&) = delete;
	CGrannyNameTable& operator=(const CGrannyNameTable&) = delete;
	~CGrannyNameTable();

	// Stores value under name; what the name held before, null when new.
	void* Set(const char* name, void* value);
	// The value of the name, null when it holds none.
	void* Get(const char* name) const;
	uint32_t GetCount() const { return m_Names.GetSize(); }
	const char* GetName(uint32_t index) const { return m_Names[index]->c_str(); }

private:
	base::TArray<base::TIDStringObjectList*> m_Buckets;  // created on first use
	base::CStringPointerArray m_Names;
};

class IGrannyMeshPool
{
public:
	static IGrannyMeshPool* m_pSingleton;
	static void CreateSingleton();
	static void DeleteSingleton();
	// Both report "IGrannyMeshPool Singleton object does not exist" when
	// there is none; the reference form then gives an inert pool that
	// stores nothing.
	static IGrannyMeshPool& GetSingleton();
	static IGrannyMeshPool* GetSingletonPtr();

	virtual ~IGrannyMeshPool();
	virtual void AddModel(const char* modelName) = 0;
	// Dropped for a model that was never added.
	virtual void AddMesh(const char* modelName, const char* meshName, SGrannyMeshDesc* desc) = 0;
	// In the order the mesh names were first stored; null past the count.
	virtual SGrannyMeshDesc* GetMeshByIndex(const char* modelName, int index) = 0;
	// Reports "GrannyMeshPool: no meshes for model %s" for an unknown model.
	virtual SGrannyMeshDesc* GetMesh(const char* modelName, const char* meshName) = 0;
	virtual int GetMeshCount(const char* modelName) = 0;
};

class CGrannyMeshPool : public IGrannyMeshPool
{
public:
	CGrannyMeshPool();
	~CGrannyMeshPool() override;

	void AddModel(const char* modelName) override;
	void AddMesh(const char* modelName, const char* meshName, SGrannyMeshDesc* desc) override;
	SGrannyMeshDesc* GetMeshByIndex(const char* modelName, int index) override;
	SGrannyMeshDesc* GetMesh(const char* modelName, const char* meshName) override;
	int GetMeshCount(const char* modelName) override;

private:
	CGrannyNameTable m_Models;                 // name -> CGrannyNameTable of its meshes
	base::TArray<CGrannyNameTable*> m_Entries;  // in the order added; owned
	// Descriptors a second mesh of the same name replaced in its model's
	// entry: freed with the pool, not lost.
	base::TArray<SGrannyMeshDesc*> m_Replaced;
};
