#include "effects/testing/RecordingScene.h"

#include "base/InstanceMill.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"

#include <algorithm>

namespace effectstest {

CRecordingScene::CRecordingScene() : m_pSaved(IBrell3D::m_pSingleton)
{
	IBrell3D::m_pSingleton = this;
	IBrellTextureManager::CreateSingleton();
	base::InstanceMill.RegisterObject(base::IID_TEXTUREMANAGER, IBrellTextureManager::m_pSingleton);
	IBrellMaterialManager::CreateSingleton();
	base::InstanceMill.RegisterObject(base::IID_MATERIALMANAGER, IBrellMaterialManager::m_pSingleton);
}

CRecordingScene::~CRecordingScene()
{
	base::InstanceMill.RegisterObject(base::IID_MATERIALMANAGER, nullptr);
	IBrellMaterialManager::DeleteSingleton();
	base::InstanceMill.RegisterObject(base::IID_TEXTUREMANAGER, nullptr);
	IBrellTextureManager::DeleteSingleton();
	IBrell3D::m_pSingleton = m_pSaved;
}

bool CRecordingScene::IsBoxVisible(const base::SVector3D& minimum, const base::SVector3D& maximum)
{
	return !m_Visibility || m_Visibility(minimum, maximum);
}

void CRecordingScene::AddPreTransformedObject(float depth, TCustomCallback draw, void* first, void* second)
{
	m_Log.Log("AddPreTransformedObject %.3f", depth);
	m_Objects.push_back({depth, draw, first, second});
}

void CRecordingScene::DrawTransparent()
{
	std::vector<SObject> objects;
	objects.swap(m_Objects);
	std::stable_sort(objects.begin(), objects.end(), [](const SObject& a, const SObject& b) { return a.depth > b.depth; });
	for (const SObject& o : objects)
		if (o.draw)
			o.draw(o.depth, o.first, o.second);
}

}  // namespace effectstest
