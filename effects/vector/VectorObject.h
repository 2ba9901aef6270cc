// Vector models (".v2d", file format 7): 3D objects made only of coloured
// lines, one "x1,y1,z1,x2,y2,z2,w,AARRGGBB" line per record ("#" starts a
// comment), with instance slots that can be queued with the vector drawing
// system for the current frame.
//
// The object is the scene renderer's loaded object of type 7
// (IObjectInterfaceBase, made by Create2DVectorObjectInterface, which the
// start-up registers with the renderer); a placed copy's InstanceID is the
// index of its instance slot.
//
// Placing instances is switched off: Transform only reports, once per run,
// that .v2d objects are disabled, so instances hold no lines and queued
// instances draw nothing. Models still load and instances are managed.
//
// Input from mods is taken as it comes, but safely: fields a line does not
// supply are 0, the colour keeps its low 32 bits, and lines with a non-finite
// coordinate are dropped.
// Main thread only.
#pragma once

#include "base/File.h"
#include "effects/vector/VectorSystem.h"
#include "render/scene/Brell3DObject.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kV2DLineChars = 300;       // a line is read in pieces of 299 characters
constexpr uint32_t kV2DObjectType = 7;   // the object type GetObject answers

// The caller's record of an instance: its fourth 32-bit field is the index.
struct SVectorInstanceHandle
{
	uint32_t words[3] = {};
	int32_t index = -1;
};

class C2DVectorObject final : public IObjectInterfaceBase
{
public:
	C2DVectorObject();
	~C2DVectorObject() override;
	C2DVectorObject(const C2DVectorObject&) = delete;
	C2DVectorObject& operator=(const C2DVectorObject&) = delete;

	// Reads the model; 1 (malformed lines are taken as they parse).
	long Load(base::IFile* file) override;
	// The same from bytes of a file.
	bool LoadBytes(const char* data, size_t size);

	// Queues the handle's instance with the vector system (object 6).
	void QueueInstance(const SVectorInstanceHandle& handle);
	// The instance of the handle, null (reported) for an index out of range.
	S2DVectorInstance* GetInstance(const SVectorInstanceHandle& handle);
	// Reports once per run that .v2d objects are disabled.
	void Transform(S2DVectorInstance* instance);
	// The first free slot, or a new one; its index goes into the handle.
	void CreateInstance(SVectorInstanceHandle& handle);
	void ReleaseInstance(SVectorInstanceHandle& handle);
	// Id 1 (OBJECTINTERFACE_BASE) answers the object itself; "ppInterface is
	// 0." for a null out.
	void QueryInterface(long id, void** out) override;
	void GetObject(uint32_t* type, C2DVectorObject** object);
	// Destroys and frees the object.
	void Destroy() override;

	// --- The loaded-object interface over a placed copy's record ---
	// A vector model answers false, unlike the interface's other objects.
	bool IsObjectValid() override { return false; }
	// Queues the record's instance with the vector system.
	void Render(float depth, float distance, const TRecord* record) override;
	void RenderImmediate(float, const TRecord*, bool) override {}
	// The record's instance placement; null (reported) out of range.
	base::_SMatrix* GetMatrixPtr(const TRecord* record, base::EMatrixAccess access) override;
	base::_SMatrix* GetPartMatrix(const TRecord*, int, base::EMatrixAccess) override { return nullptr; }
	base::_SMatrix* GetPartSiblingMatrix(const TRecord*, int, base::EMatrixAccess) override { return nullptr; }
	void Transform(const TRecord* record) override;
	int CreateInstance(TRecord* record) override;
	void DeleteInstance(const TRecord* record) override;
	void GetObject(base::EFileFormat& type, void** object) override;
	void Animate(const TRecord*) override {}
	void GetAxisBox(const TRecord*, base::SVector3D&, base::SVector3D&) override {}
	void SetModTFactor(int, float) override {}
	void SetBlendTFactor(int, float) override {}
	void SetBaseTFactor(const char*, int, float, bool) override {}
	void SetTexMatrix(const char*, int, base::_SMatrix*, bool) override {}
	int GetShadowMode() override { return 0; }
	void AllocStaticMesh(uint32_t* handle, const TRecord*, float) override
	{
		if (handle)
			*handle = 0;
	}
	bool HasFrameChanged(const TRecord*, float) override { return false; }
	void FreeStaticMesh(uint32_t*) override {}
	bool CanUseImpostor() override { return false; }

	const std::vector<SLineRecord>& Lines() const { return m_Lines; }
	int InstanceCount() const { return static_cast<int>(m_Instances.size()); }
	S2DVectorInstance* InstanceAt(int index) { return &m_Instances[static_cast<size_t>(index)]; }

	// Whether Transform has reported (for tests: once per run).
	static bool& TransformReported();

private:
	void ParseLine(const char* line);
	bool InRange(int index) const;

	std::vector<SLineRecord> m_Lines;
	std::vector<S2DVectorInstance> m_Instances;
};

// A new object, null when it cannot be made.
C2DVectorObject* Create2DVectorObject();
// The scene renderer's creator of type 7 (base::FILEFORMAT_V2D).
IObjectInterfaceBase* Create2DVectorObjectInterface(IBrellMaterialManager* materials);
