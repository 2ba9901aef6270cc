// Terrain objects and a producer for the tests of the terrain object family
// and its fuzz target: an object of a few state bits that records what it is
// told, and a producer of a class name.
#pragma once

#include "base/BitStream.h"
#include "base/File.h"
#include "base/String.h"
#include "terrain/tof/TerrainObject.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace toftest {

// A function-local static counter shared by every test in the process; CStateObject's constructor
// raises it and Destroy lowers it.
inline int& LiveObjects()
{
	static int s_Live = 0;
	return s_Live;
}

// The private destructor makes Destroy the only way to delete an object, so the live count always
// matches the objects that exist.
class CStateObject final : public tof::ITerrainObject
{
public:
	explicit CStateObject(uint32_t bits = 3, uint32_t value = 5) : m_uBits(bits), m_uValue(value) { ++LiveObjects(); }

	void SetID(uint16_t id) override { m_uId = id; }
	// Records the owner even when the test has made the answer false.
	bool Attach(tof::ETerrainObjectOwner kind, void* owner) override
	{
		m_eOwnerKind = kind;
		m_pOwner = owner;
		return m_bAttachAnswer;
	}
	void Destroy() override
	{
		--LiveObjects();
		delete this;
	}
	uint32_t GetStateBitCount() const override { return m_uBits; }
	// The value's low bits, most significant first, 32 at most; further
	// bits are zeros.
	void WriteState(base::CBitStream& stream) const override
	{
		for (uint32_t i = 0; i < m_uBits; ++i) {
			// Each bit travels in the top bit of its own byte, the form ReadState's bit >> 7
			// expects; with 3 bits and the value 5, the bits written are 1, 0, 1.
			const uint8_t bit = i < 32 && (m_uValue >> (std::min(m_uBits, 32u) - 1 - i)) & 1u ? 0x80 : 0;
			stream.writeBits(&bit, 1);
		}
	}
	// Stops at the end of the stream and returns how many bits it read. Only the first 32 bits
	// make up the value, and a short read leaves a smaller value.
	uint32_t ReadState(base::CBitStream& stream) override
	{
		uint32_t value = 0, read = 0;
		for (uint32_t i = 0; i < m_uBits; ++i) {
			uint8_t bit = 0;
			if (!stream.readBits(&bit, 1))
				break;
			++read;
			if (i < 32)
				value = value << 1 | (bit >> 7);
		}
		m_uValue = value;
		return read;
	}
	bool SaveStates(base::IFileAccessor& accessor) const override
	{
		// When m_bSaveAnswer is false the save fails without writing anything.
		return m_bSaveAnswer && accessor.Write(&m_uValue, sizeof m_uValue) == int(sizeof m_uValue);
	}
	bool LoadStates(base::IFileAccessor& accessor) override
	{
		return accessor.Read(&m_uValue, sizeof m_uValue) == int(sizeof m_uValue);
	}
	void ReattachSGP3DObjectProperty(gdb::PropertyId id) override { reattached.push_back(id); }
	uint32_t GetContactFlags() const override { return m_uContactFlags; }
	const char* GetObjectClassName() const override { return "CStateObject"; }
	uint16_t GetID() const override { return m_uId; }
	void OnDraw() override {}
	void DrawLabel(O2DS::C2DMultiTextWindow&, int, int) override {}

	uint32_t m_uBits;
	uint32_t m_uValue;
	uint16_t m_uId = 0xFFFF;
	tof::ETerrainObjectOwner m_eOwnerKind = tof::OWNER_LIST;
	void* m_pOwner = nullptr;
	bool m_bAttachAnswer = true;
	bool m_bSaveAnswer = true;
	uint32_t m_uContactFlags = 0;
	std::vector<gdb::PropertyId> reattached;

private:
	// Private, so only Destroy deletes the object.
	~CStateObject() = default;
};

class CStateObjectProducer final : public tof::ITerrainObjectProducer
{
public:
	explicit CStateObjectProducer(const char* name, int* released = nullptr) : m_Name(name), m_pReleased(released) {}

	// The two-argument overload makes 2-bit objects and the one-argument overload 1-bit objects,
	// and both record the arguments they were given.
	tof::ITerrainObject* CreateTerrainObject(void* argument, void* second) override
	{
		lastArguments = {argument, second};
		return new CStateObject(2, 1);
	}
	tof::ITerrainObject* CreateTerrainObject(void* argument) override
	{
		lastArguments = {argument, nullptr};
		return new CStateObject(1, 1);
	}
	// Counts the release, when a counter was given, before deleting itself.
	void Release() override
	{
		if (m_pReleased)
			++*m_pReleased;
		delete this;
	}
	const base::CString& GetClassName() const override { return m_Name; }
	void SetClassID(uint16_t classId) override { m_uClassId = classId; }

	base::CString m_Name;
	// Stays 0xFFFF until the factory calls SetClassID.
	uint16_t m_uClassId = 0xFFFF;
	std::vector<void*> lastArguments;

private:
	~CStateObjectProducer() = default;
	int* m_pReleased;
};

}  // namespace toftest
