/*
 * Builds skinned test figures as glTF models made of boxes, loads model files in memory through a
 * handle, and runs a fixture that puts the renderer's scene test on top of a game database and a
 * resource system over a temporary install folder. SetUp saves the framework config and command
 * line before replacing them, and TearDown undoes its steps in reverse order and restores both.
 * AddMeshFile and AddMeshPack write into the install folder and then call Restart, because the
 * resource system reads that folder only when it starts.
 */
#include "render/scene/tests/GrannyTestUtil.h"
#include "render/scene/ObjectGrannyFile.h"

#include <string>

namespace grannytest {

namespace {

// The 8 corners of a box weighed by one joint, as 12 triangles.
void AddBox(std::vector<granny::testing::SSkinnedVertex>& v, std::vector<uint16_t>& idx, uint16_t joint,
            const float c[3], const float h[3])
{
	// The index of the box's first vertex, added to each face index below so that boxes share one
	// vertex list; as a uint16_t it wraps once a figure passes 65535 vertices.
	const uint16_t first = uint16_t(v.size());
	// Bits 0, 1 and 2 of k choose the + or - half extent in x, y and z: corner 5 (binary 101) is
	// at +x, -y, +z.
	for (int k = 0; k < 8; ++k)
	{
		granny::testing::SSkinnedVertex s{
		    {c[0] + ((k & 1) ? h[0] : -h[0]), c[1] + ((k & 2) ? h[1] : -h[1]), c[2] + ((k & 4) ? h[2] : -h[2])},
		    {0, 1, 0},
		    {0, 0},
		    {joint, 0, 0, 0},
		    {1, 0, 0, 0}};
		v.push_back(s);
	}
	// Two triangles per side, using the same bit numbering of the corners.
	const uint16_t faces[36] = {0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5,
	                            2, 3, 6, 3, 7, 6, 0, 2, 4, 2, 6, 4, 1, 5, 3, 3, 5, 7};
	for (uint16_t f : faces)
		idx.push_back(uint16_t(first + f));
}

}  // namespace

SLoaded::SLoaded(const std::string& name, granny::testing::CGltfBuilder b) : file(name, b.Glb())
{
	handle.Load(&file, nullptr);
}

CObjectGrannyFile* SLoaded::Object() const
{
	return static_cast<CObjectGrannyFile*>(handle.GetLoadedObject());
}

// Joint indices are positions in the figure's skin list: root, spine, finger.
const std::vector<SBox> kBody = {{0, {0, 0.5f, 0}, {0.2f, 0.5f, 0.2f}},
                                 {1, {0, 1.5f, 0}, {0.3f, 0.5f, 0.1f}},
                                 {2, {0, 2.1f, 0}, {0.05f, 0.1f, 0.05f}}};

granny::testing::CGltfBuilder Figure(const std::vector<std::vector<SBox>>& meshes)
{
	granny::testing::CGltfBuilder b;
	int root = b.Node("Bip01");
	int spine = b.Node("Bip01 Spine", root, {0, 1, 0});
	int finger = b.Node("Bip01 L Finger0", spine, {0, 1, 0});
	// The skin's order (root, spine, finger) is what the boxes' joint numbers 0, 1 and 2 refer to.
	int skin = b.Skin({root, spine, finger});
	std::vector<int> roots = {root};
	int material = b.Material("Body_fcc:grn", b.Texture("body.dds"));
	for (size_t m = 0; m < meshes.size(); ++m)
	{
		std::vector<granny::testing::SSkinnedVertex> v;
		std::vector<uint16_t> idx;
		for (const SBox& box : meshes[m])
			AddBox(v, idx, box.joint, box.centre, box.half);
		// The first list becomes "Body" and every later one "Armour"; all share the one material.
		int mesh = b.Mesh(m == 0 ? "Body" : "Armour", v, idx, true, material, true);
		roots.push_back(b.MeshNode("Node" + std::to_string(m), mesh, skin));
	}
	b.Scene("Figure", roots);
	return b;
}

void GrannyScene::SetUp()
{
	m_pSavedConfig = base::pFrameworkConfig;
	m_Config.lognoconsole = 1;
	base::pFrameworkConfig = &m_Config;
	root = std::make_unique<rsctest::CTempRoot>();
	gdb::IGameDataBase::CreateSingleton();
	// Static, so the command line stays valid after SetUp returns, and non-const because
	// pCommandLine is a char*.
	static char commandLine[] = "KorvathQuarrow.exe";
	m_pSavedCommandLine = base::osGlobal.pCommandLine;
	base::osGlobal.pCommandLine = commandLine;
	rsc::CCbsRscSystem::CreateSingleton();
	// The "Meshes" group must exist before the scene test's setup runs.
	rsc::CCbsRscSystem::m_pSingleton->CreateGroup("Meshes", -1);
	scenetest::SceneTest::SetUp();
}

void GrannyScene::TearDown()
{
	// The scene test is torn down first, before the systems it was set up over.
	scenetest::SceneTest::TearDown();
	rsc::CCbsRscSystem::DeleteSingleton();
	gdb::IGameDataBase::DeleteSingleton();
	root.reset();
	base::osGlobal.pCommandLine = m_pSavedCommandLine;
	base::pFrameworkConfig = m_pSavedConfig;
}

void GrannyScene::AddMeshFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
	// Meshes files go under the temporary root and only become visible after the restart.
	root->Write("Meshes/" + name, std::string(bytes.begin(), bytes.end()));
	Restart();
}

void GrannyScene::AddMeshPack(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
	std::vector<std::pair<std::string, std::string>> entries;
	for (const auto& [name, bytes] : files)
		entries.emplace_back("\\Meshes\\" + name, std::string(bytes.begin(), bytes.end()));
	// The pack is written at the top of the temporary root, with its entries named under
	// "\\Meshes\\".
	rsctest::MakePack(root->root / "korvath1.pak", entries);
	Restart();
}

void GrannyScene::Restart()
{
	// The install folder is read when the resource system starts: start anew.
	rsc::CCbsRscSystem::DeleteSingleton();
	rsc::CCbsRscSystem::CreateSingleton();
	rsc::CCbsRscSystem::m_pSingleton->CreateGroup("Meshes", -1);
	// Imports the install folder's Meshes folder into the recreated group, which picks up files
	// written since the last start.
	rsc::CCbsRscSystem::m_pSingleton->ImportDirectory("Meshes", "$0\\Meshes", rsc::ENABLE_EXTENSIONS);
}

}  // namespace grannytest
