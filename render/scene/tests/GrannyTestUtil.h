// What the skinned model tests share: a fixture with the renderer (and so the skinned mesh pool and creator 6) on
// the recording device, and a resource system whose "Meshes" group holds the
// level-of-detail files a test writes.
#pragma once

#include "render/scene/tests/GlbFile.h"
#include "render/scene/Brell3DObject.h"
#include "engine/rsc/tests/RscTestUtil.h"
#include "platform/granny/tests/GltfFixture.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <memory>
#include <string>
#include <vector>

class CObjectGrannyFile;

namespace grannytest {

// Whether a log line written since the mark holds a text.
using rsctest::CLogs;

// The renderer on the recording device, a game database and a resource
// system over a temporary install folder with an empty "Meshes" group.
class GrannyScene : public scenetest::SceneTest
{
protected:
	void SetUp() override;
	void TearDown() override;
	// Writes a file into the install folder's Meshes folder and starts the
	// resource system again over it.
	void AddMeshFile(const std::string& name, const std::vector<uint8_t>& bytes);
	// The same with files in a pack "korvath1.pak" below "\\Meshes\\".
	void AddMeshPack(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files);

	std::unique_ptr<rsctest::CTempRoot> root;

private:
	void Restart();

	base::CFrameworkConfig m_Config;
	base::CFrameworkConfig* m_pSavedConfig = nullptr;
	char* m_pSavedCommandLine = nullptr;
};

// A model file in memory loaded through a handle (creator 6).
struct SLoaded
{
	SLoaded(const std::string& name, granny::testing::CGltfBuilder b);
	CObjectGrannyFile* Object() const;
	CGlbFile file;
	IBrell3DObject handle;
};

// A box of vertices around a joint, weighed wholly to it.
struct SBox
{
	uint16_t joint;
	float centre[3];
	float half[3];
};

// Joints "Bip01" (root), "Bip01 Spine" (1 m up) and "Bip01 L Finger0" (2 m
// up); one mesh of boxes per list ("Body", then "Armour").
granny::testing::CGltfBuilder Figure(const std::vector<std::vector<SBox>>& meshes);
// A root box, a spine box and a finger box.
extern const std::vector<SBox> kBody;

}  // namespace grannytest
