// The terrain object factory (object registry id 20): the producers of
// terrain objects by class id and name, the objects of each sub-tile in a
// 16 x 16 cell index (tof::STerrainObjects), their T_STATES properties in
// "\States" with the objects' state bits, the states saved while a sub-tile
// is unloaded, and the older per-sub-tile lists (TerrainObjectList.h).
//
// The factory owns the records, their objects, the producers and the lists.
// A record's T_STATES property outlives it: the record forgets it, and the
// next record of the sub-tile finds it again by name. Only the authority
// creates states properties. Objects named by scene object records
// (T_SGP3DOBJECT::TerrainObjectPtr) are named by handles of the factory's
// table, which end when the object is destroyed. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "base/String.h"
#include "engine/gdb/GdbTypes.h"
#include "engine/gdb/HandleTable.h"
#include "terrain/tof/TerrainObject.h"
#include "terrain/tof/TerrainObjectList.h"

#include <cstdint>
#include <unordered_map>

class INetworkService;

namespace base {
class CMemFile;
class IFileAccessor;
}  // namespace base
namespace gdb {
class IMsgSys;
}

namespace tof {

constexpr uint32_t kMaxTerrainObjects = 250;
constexpr uint32_t kTerrainObjectCells = 16 * 16;
constexpr uint32_t kTerrainObjectCellSide = 16;
constexpr uint8_t kNoTerrainObject = 255;
constexpr uint32_t kNoTerrainObjects = 0xFFFFFFFFu;  // no record id
constexpr uint16_t kNoClassId = 65535;
constexpr uint32_t kMaxProducers = 65535;            // class ids 0..65534
constexpr uint32_t kMaxStateBits = 8192;             // T_STATES::data
constexpr uint32_t kStatesNetFlags = 0x14;           // retained, first send waits for the first update
constexpr uint32_t kListStatesNetFlags = 0x4;        // retained
constexpr uint32_t kStatesMaxAgeMs = 2000;           // saved states older than this are dropped
constexpr int kMemFileOpenMode = 66;

struct STerrainObjectEntry
{
	ITerrainObject* pObject;  // owned by the factory
	uint32_t next;            // the next object of the same cell; 255 ends
};

// The objects of one sub-tile, in a 16 x 16 cell index.
struct STerrainObjects
{
	uint8_t cellHeads[kTerrainObjectCells];  // first object of cell y * 16 + x; 255 empty
	STerrainObjectEntry entries[kMaxTerrainObjects];
	uint32_t count;                     // entries in use; an index is the object's id
	gdb::PropertyId statesPropertyId;   // the sub-tile's T_STATES property, 0 until known
	uint32_t subTileX;
	uint32_t subTileY;
	uint8_t physical;  // set while the objects' physical forms exist; replicated states apply only then
};

class ITerrainInstanceMill : public base::IBCom
{
public:
	~ITerrainInstanceMill() override;

	// Files an object into cell (x, y) of the objects; the object's answer to
	// its attachment, false when it was refused.
	virtual bool addTerrainObject(STerrainObjects& objects, uint32_t x, uint32_t y, ITerrainObject* object) = 0;
	virtual void releaseTerrainObjects(STerrainObjects& objects) = 0;
	virtual ITerrainObject* createTerrainObject(void* argument, const base::CString& className,
	                                            void* secondArgument) = 0;
	virtual ITerrainObject* createTerrainObject(void* argument, const base::CString& className) = 0;
	virtual ITerrainObject* createTerrainObject(void* argument, uint16_t classId, void* secondArgument) = 0;
	virtual ITerrainObject* createTerrainObject(void* argument, uint16_t classId) = 0;
	virtual ITerrainObjectList* CreateTerrainObjectList(uint32_t subTileX, uint32_t subTileY) = 0;
	// The id of the sub-tile's record, made when missing; kNoTerrainObjects
	// when it cannot be made.
	virtual uint32_t createTerrainObjects(uint32_t subTileX, uint32_t subTileY) = 0;
	virtual void DestroyObjectList(ITerrainObjectList* list) = 0;
	virtual void destroyAllTerrainObjects() = 0;
	virtual void destroyTerrainObjects(uint32_t id) = 0;
	virtual uint32_t getStateOffsetByID(const STerrainObjects& objects, uint16_t id) = 0;
	virtual gdb::PropertyId getStatesPropertyID(STerrainObjects& objects, ECreationMode mode) = 0;
	virtual ITerrainObject* getTerrainObject(uint32_t subTileX, uint32_t subTileY, uint32_t index) = 0;
	// Null for an unknown id or a free record.
	virtual STerrainObjects* getTerrainObjects(uint32_t id) = 0;
	virtual uint32_t getTerrainObjectsID(const STerrainObjects* objects) = 0;
	virtual uint32_t findTerrainObjectsID(uint32_t subTileX, uint32_t subTileY) = 0;
	virtual uint32_t getProducerCount() const = 0;
	virtual uint16_t getClassID(const base::CString& className) const = 0;
	virtual const base::CString& getClassName(uint32_t index) const = 0;
	virtual ITerrainObjectProducer* getProducer(uint16_t classId) const = 0;
	virtual ITerrainObjectProducer* findProducer(const base::CString& className) const = 0;
	virtual void resetTerrainObjects(STerrainObjects& objects) = 0;
	virtual uint16_t registerProducer(ITerrainObjectProducer* producer) = 0;
	virtual ITerrainObjectList* ObtainTerrainObjectListPointer(uint32_t subTileX, uint32_t subTileY) = 0;
	// The objects of the first record of the sub-tile, or null.
	virtual STerrainObjects* getTerrainObjectsAt(uint32_t subTileX, uint32_t subTileY) = 0;
	virtual void resetAll() = 0;
	virtual bool restoreTerrainObjectStates(const STerrainObjects& objects) = 0;
	// Keeps the states of the objects for their next creation.
	virtual bool saveTerrainObjectStates(const STerrainObjects& objects) = 0;
	virtual void unregisterAllProducers() = 0;
	virtual void unregisterProducer(uint16_t classId) = 0;
	virtual void unregisterProducer(const base::CString& className) = 0;
};

class CTerrainInstanceMill : public ITerrainInstanceMill
{
public:
	struct SSubTileRecord
	{
		STerrainObjects* pObjects;  // null: free for reuse
		uint32_t subTileX;
		uint32_t subTileY;
	};

	struct STerrainObjectStates
	{
		uint32_t subTileX;
		uint32_t subTileY;
		uint32_t savedAt;  // game time, milliseconds
		base::CMemFile* pFile;
		base::IFileAccessor* pAccessor;
	};

	CTerrainInstanceMill();
	~CTerrainInstanceMill() override;

	// Registry id 20 is the factory itself; any other id gives null.
	void QueryInterface(unsigned int id, void** out) const override;

	bool addTerrainObject(STerrainObjects& objects, uint32_t x, uint32_t y, ITerrainObject* object) override;
	void releaseTerrainObjects(STerrainObjects& objects) override;
	ITerrainObject* createTerrainObject(void* argument, const base::CString& className, void* secondArgument) override;
	ITerrainObject* createTerrainObject(void* argument, const base::CString& className) override;
	ITerrainObject* createTerrainObject(void* argument, uint16_t classId, void* secondArgument) override;
	ITerrainObject* createTerrainObject(void* argument, uint16_t classId) override;
	ITerrainObjectList* CreateTerrainObjectList(uint32_t subTileX, uint32_t subTileY) override;
	uint32_t createTerrainObjects(uint32_t subTileX, uint32_t subTileY) override;
	void DestroyObjectList(ITerrainObjectList* list) override;
	void destroyAllTerrainObjects() override;
	void destroyTerrainObjects(uint32_t id) override;
	uint32_t getStateOffsetByID(const STerrainObjects& objects, uint16_t id) override;
	gdb::PropertyId getStatesPropertyID(STerrainObjects& objects, ECreationMode mode) override;
	ITerrainObject* getTerrainObject(uint32_t subTileX, uint32_t subTileY, uint32_t index) override;
	STerrainObjects* getTerrainObjects(uint32_t id) override;
	uint32_t getTerrainObjectsID(const STerrainObjects* objects) override;
	uint32_t findTerrainObjectsID(uint32_t subTileX, uint32_t subTileY) override;
	uint32_t getProducerCount() const override { return m_uProducerCount; }
	uint16_t getClassID(const base::CString& className) const override;
	const base::CString& getClassName(uint32_t index) const override;
	ITerrainObjectProducer* getProducer(uint16_t classId) const override;
	ITerrainObjectProducer* findProducer(const base::CString& className) const override;
	void resetTerrainObjects(STerrainObjects& objects) override;
	uint16_t registerProducer(ITerrainObjectProducer* producer) override;
	ITerrainObjectList* ObtainTerrainObjectListPointer(uint32_t subTileX, uint32_t subTileY) override;
	STerrainObjects* getTerrainObjectsAt(uint32_t subTileX, uint32_t subTileY) override;
	void resetAll() override;
	bool restoreTerrainObjectStates(const STerrainObjects& objects) override;
	bool saveTerrainObjectStates(const STerrainObjects& objects) override;
	void unregisterAllProducers() override;
	void unregisterProducer(uint16_t classId) override;
	void unregisterProducer(const base::CString& className) override;

	// The handle a scene object record names an object by, made on first
	// use; 0 for none or a full table.
	uint32_t GetTerrainObjectHandle(ITerrainObject* object);
	// Ends the object's handle (before the object goes).
	void ForgetTerrainObject(ITerrainObject* object);
	// The object of a handle of the live factory, or null.
	static ITerrainObject* ResolveTerrainObject(uint32_t handle);

	const base::TArray<STerrainObjectStates>& GetSavedStates() const { return m_SavedStates; }
	gdb::IMsgSys* GetMsgSys() const { return m_pMsgSys; }
	INetworkService* GetNetworkService() const { return m_pNetworkService; }
	// The folder "\States", looked up once; 0 (reported) when missing.
	gdb::FolderId StatesFolder(gdb::FolderId& cache) const;

private:
	// The index of the sub-tile's new states record, or -1.
	int createTerrainObjectStates(uint32_t subTileX, uint32_t subTileY);
	void destroyTerrainObjectStates(uint32_t index);
	void DropSavedStates();
	// Releases the record's objects and frees it, whatever its flags.
	void ReleaseRecord(uint32_t id);
	ITerrainObject* Create(ITerrainObjectProducer* producer, void* argument, void* secondArgument, bool two);
	// The producer slot of a class id, or null (reported) for none.
	ITerrainObjectProducer* ProducerOf(uint16_t classId) const;

	ITerrainObjectProducer** m_ppProducers = nullptr;  // kMaxProducers slots
	uint32_t m_uProducerCount = 0;
	base::TArray<SSubTileRecord> m_Records;
	base::CString m_NameCache;
	uint32_t m_uNameX = 0xFFFFFFFFu;
	uint32_t m_uNameY = 0xFFFFFFFFu;
	gdb::IMsgSys* m_pMsgSys = nullptr;              // one reference
	INetworkService* m_pNetworkService = nullptr;   // one reference
	base::TArray<STerrainObjectStates> m_SavedStates;
	gdb::FolderId m_StatesFolder = 0;
	gdb::THandleTable<ITerrainObject> m_ObjectHandles;
	std::unordered_map<const ITerrainObject*, uint32_t> m_HandleOfObject;
	// Last, so that it goes first: its lists forget their objects' handles.
	CTerrainObjectListFactory m_ListFactory;

	static CTerrainInstanceMill* s_pLive;
};

// The object registry's creation of id 20; null when memory runs out.
base::IBComInterface* CreateTerrainInstanceMill();

}  // namespace tof
