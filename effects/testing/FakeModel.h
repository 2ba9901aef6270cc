// A loaded model for the effects tests and fuzz targets: CFakeModel is the
// engine object of a model property, answering the base interface (id 1)
// with a CFakeModelObject, whose box is a cube of half edge `half` around
// the scene object's position and which records the immediate draws asked
// of it (and calls onDraw after each). Every other operation does nothing.
#pragma once

#include "base/Com.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/Brell3DObject.h"

#include <functional>
#include <vector>

namespace effectstest {

class CFakeModelObject : public IObjectInterfaceBase
{
public:
	bool IsObjectValid() override { return true; }
	void Render(float, float, const TRecord*) override {}
	void RenderImmediate(float distance, const TRecord* record, bool applyMaterial) override
	{
		drawn.push_back({distance, record, applyMaterial});
		if (onDraw)
			onDraw(record);
	}
	base::_SMatrix* GetMatrixPtr(const TRecord*, base::EMatrixAccess) override { return nullptr; }
	base::_SMatrix* GetPartMatrix(const TRecord*, int, base::EMatrixAccess) override { return nullptr; }
	base::_SMatrix* GetPartSiblingMatrix(const TRecord*, int, base::EMatrixAccess) override { return nullptr; }
	void Transform(const TRecord*) override {}
	int CreateInstance(TRecord*) override { return 0; }
	void DeleteInstance(const TRecord*) override {}
	long Load(base::IFile*) override { return 1; }
	void QueryInterface(long, void** out) override
	{
		if (out)
			*out = nullptr;
	}
	void GetObject(base::EFileFormat&, void**) override {}
	void Destroy() override {}
	void Animate(const TRecord*) override {}
	void GetAxisBox(const TRecord* record, base::SVector3D& minimum, base::SVector3D& maximum) override
	{
		const base::SVector3D p(static_cast<float>(record->Position.x), static_cast<float>(record->Position.y),
		                        static_cast<float>(record->Position.z));
		minimum = base::SVector3D(p.x - half, p.y - half, p.z - half);
		maximum = base::SVector3D(p.x + half, p.y + half, p.z + half);
	}
	void SetModTFactor(int, float) override {}
	void SetBlendTFactor(int, float) override {}
	void SetBaseTFactor(const char*, int, float, bool) override {}
	void SetTexMatrix(const char*, int, base::_SMatrix*, bool) override {}
	int GetShadowMode() override { return 0; }
	void AllocStaticMesh(uint32_t*, const TRecord*, float) override {}
	bool HasFrameChanged(const TRecord*, float) override { return false; }
	void FreeStaticMesh(uint32_t*) override {}
	bool CanUseImpostor() override { return false; }

	struct SDrawn
	{
		float distance;
		const TRecord* record;
		bool ownMaterials;
	};
	std::vector<SDrawn> drawn;
	std::function<void(const TRecord*)> onDraw;  // after each recorded draw
	float half = 0.5f;
};

class CFakeModel : public base::IBCom
{
public:
	void QueryInterface(unsigned int id, void** out) const override
	{
		if (out)
			*out = id == OBJECTINTERFACE_BASE ? const_cast<CFakeModelObject*>(&object) : nullptr;
	}
	CFakeModelObject object;
};

}  // namespace effectstest
