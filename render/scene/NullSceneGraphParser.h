// A scene graph driver that drives nothing: every operation does nothing and
// answers neutrally (no camera, zero vectors, the default field of view).
// What stands where the driver is missing, and the tests' drivers, derive
// from it and give the few operations they need; SetPostFX, which owns the
// post-effects object it is handed, is theirs. Main thread only.
#pragma once

#include "render/scene/SceneGraphParser.h"

class CNullSceneGraphParser : public ISceneGraphParser
{
public:
	void Run(long, long) override {}
	void RefreshScene() override {}
	void SetDataFolder(int, int) override {}
	int GetDataFolder(int) override { return 0; }
	const base::SVector3D* GetCameraUp() override { return &m_vZero; }
	const base::SVector3D* GetCameraRight() override { return &m_vZero; }
	const base::SVector3D* GetCameraDirection() override { return &m_vZero; }
	const base::SVector3D* GetCameraPosition() override { return &m_vZero; }
	void SetAfterOpaqueCallback(TSceneCallback, void*) override {}
	void SetAfterDecalsCallback(TSceneCallback, void*) override {}
	void SetAfterSceneCallback(TSceneCallback, void*) override {}
	void SetBeforeExecuteCallback(TSceneCallback, void*) override {}
	void SetBeforeRenderCallback(TSceneCallback, void*) override {}
	CIronSight* GetIronSight() override { return nullptr; }
	void SetDefaultFOV(float) override {}
	float GetDefaultFOV() override { return kSceneDefaultFOV; }
	void SetFOV(float) override {}
	float GetFOV() override { return kSceneDefaultFOV; }
	long GetCameraPropertyID() override { return 0; }
	bool GetCameraViewMatrix(base::_SMatrix&, const base::SVector3D&) override { return false; }
	base::IBCom* GetReticle() override { return nullptr; }
	void ReleaseMeshes() override {}
	void SetRender3D(bool) override {}
	float HeightAt(float, float) override { return 0.0f; }
	CPostFX* GetPostFX() override { return nullptr; }
	CHorizonOcclusionMap* GetHorizonOcclusionMap() override { return nullptr; }

private:
	base::SVector3D m_vZero{0.0f, 0.0f, 0.0f};
};
