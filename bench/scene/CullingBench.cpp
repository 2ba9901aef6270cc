// The scene graph driver's culling of a frame: kGroups object groups of
// kMembers placed objects each, spread over a square around the camera so
// that some groups are outside the view, some inside and some crossing its
// edge (whose members are then tested one by one), through
// CSceneGraphParser::RenderObjectGroup on the null device; against a plain
// loop of the same sphere and plane tests over the same bounds in a flat
// array, object by object, without the groups. The members have no model,
// so the decision after the culling ends at once: the figures are the
// culling's (with the driver's record look-ups). The counter "visible"
// gives the members that passed: the driver takes every member of a group
// wholly inside the frustum's planes, where the plain loop also holds each
// against the frustum sphere, which ends at the render depth.
#include "base/Global.h"
#include "base/Plane.h"
#include "bench/BenchRatios.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/NullDevice.h"
#include "render/scene/Brell3D.h"
#include "render/scene/SceneGraphParser.h"
#include "render/scene/tests/RecordingServices.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kGroups = 100;
constexpr int kMembers = 100;
constexpr float kSpan = 1600.0f;  // the square of the groups, metres
constexpr float kMemberRadius = 2.0f;

struct SCullScene
{
	gdb::T_CONFIG config = {};
	CNulls3DDirectX8* device = nullptr;
	scenedriver::TJournal journal;
	std::unique_ptr<scenedriver::CRecordingServices> services;
	std::unique_ptr<CSceneGraphParser> driver;
	std::vector<gdb::T_SGPOBJECTGROUP*> groups;
	std::vector<SSGPCullRecord> flat;  // every member's bounds, for the plain loop
};

float Distance(const base::SPlane& p, const base::SVector3D& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

SCullScene& Scene()
{
	// Made once and kept to the end of the program.
	static SCullScene& s = *new SCullScene();
	static bool ready = false;
	if (ready)
		return s;
	ready = true;
	s.config.GameObjectRenderDepth = 1000;
	s.config.TerrainObjectRenderDepth = 1000;
	base::blGlobal.pConfig = &s.config;
	base::blGlobal.bIsServer = false;
	s.device = new CNulls3DDirectX8(nullptr);
	IBrell3DHal::m_pSingleton = s.device;
	IBrell3D::CreateSingleton();
	gdb::IGameDataBase::CreateSingleton();
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	const gdb::FolderId scene = db->CreateFolderBranch("\\scenegraph\\scene");
	db->CreateFolderBranch("\\SceneGraph\\");
	s.services = std::make_unique<scenedriver::CRecordingServices>(s.journal);
	s.driver = std::make_unique<CSceneGraphParser>(s.services.get());
	const gdb::PropertyId camera =
	    db->CreateProperty(db->GetFolderID("\\SceneGraph"), "The_cam", gdb::fccT_CAMERA, 1);
	auto* cam = static_cast<gdb::T_CAMERA*>(db->Lock(camera, nullptr, nullptr, 0));
	cam->Rotation = {0.1f, 0.3f, 0.0f, 2.0f};
	cam->Position = {0.0, 20.0, 0.0};
	db->Unlock(camera);

	const int side = 10;
	const float cell = kSpan / side;
	for (int g = 0; g < kGroups; ++g) {
		const float gx = (static_cast<float>(g % side) + 0.5f) * cell - kSpan / 2;
		const float gz = (static_cast<float>(g / side) + 0.5f) * cell - kSpan / 2;
		const std::string name = "group" + std::to_string(g);
		const gdb::FolderId members = db->CreateFolder(scene, name.c_str());
		const gdb::PropertyId id = db->CreateProperty(scene, name.c_str(), gdb::fccT_SGPOBJECTGROUP, 1);
		auto* group = static_cast<gdb::T_SGPOBJECTGROUP*>(db->Lock(id, nullptr, nullptr, 0));
		group->ObjectFolder = members;
		group->Position = {gx, 0.0f, gz};
		group->SphereSize = cell * 0.75f;
		group->m_vecBoxMin = {gx - cell / 2, -kMemberRadius, gz - cell / 2};
		group->m_vecBoxMax = {gx + cell / 2, kMemberRadius, gz + cell / 2};
		db->Unlock(id);
		s.groups.push_back(group);
		TSGPCullingList* list = s.driver->GetCullingList(group->m_arrSGPObjCullingList);
		for (int m = 0; m < kMembers; ++m) {
			const std::string member = "m" + std::to_string(m);
			SSGPCullRecord r;
			r.id = static_cast<int32_t>(db->CreateProperty(members, member.c_str(), gdb::fccT_SGP3DOBJECT, 1));
			const float mx = gx + (static_cast<float>(m % 10) + 0.5f) * cell / 10 - cell / 2;
			const float mz = gz + (static_cast<float>(m / 10) + 0.5f) * cell / 10 - cell / 2;
			r.centre = base::SVector3D(mx, 0, mz);
			r.radius = kMemberRadius;
			r.boxMin = base::SVector3D(mx - 1, -1, mz - 1);
			r.boxMax = base::SVector3D(mx + 1, 1, mz + 1);
			if (list)
				list->Add(r);
			s.flat.push_back(r);
		}
	}
	s.driver->UpdateCamera();
	return s;
}

bool SphereAndBox(const SSceneFrustum& f, const SSGPCullRecord& r)
{
	bool crossing = false;
	for (int i = 5; i >= 0; --i) {
		const float d = Distance(f.planes[i], r.centre);
		if (d < -r.radius)
			return false;
		if (std::fabs(d) < r.radius) {
			crossing = true;
			break;
		}
	}
	if (!crossing)
		return true;
	const base::SVector3D mid((r.boxMin.x + r.boxMax.x) * 0.5f, (r.boxMin.y + r.boxMax.y) * 0.5f,
	                          (r.boxMin.z + r.boxMax.z) * 0.5f);
	const base::SVector3D half((r.boxMax.x - r.boxMin.x) * 0.5f, (r.boxMax.y - r.boxMin.y) * 0.5f,
	                           (r.boxMax.z - r.boxMin.z) * 0.5f);
	for (int i = 5; i >= 0; --i) {
		const base::SPlane& p = f.planes[i];
		if (Distance(p, mid) + std::fabs(p.a * half.x) + std::fabs(p.b * half.y) + std::fabs(p.c * half.z) < 0.0f)
			return false;
	}
	return true;
}

void BM_DriverGroupCulling(benchmark::State& state)
{
	SCullScene& s = Scene();
	int visible = 0;
	for (auto _ : state) {
		s.driver->Counters() = CSceneGraphParser::SFrameCounters();
		for (gdb::T_SGPOBJECTGROUP* group : s.groups)
			benchmark::DoNotOptimize(s.driver->RenderObjectGroup(group));
		visible = s.driver->Counters().objectsTested;
	}
	state.counters["visible"] = visible;
	state.SetItemsProcessed(state.iterations() * kGroups * kMembers);
}

void BM_PlainCullingLoop(benchmark::State& state)
{
	SCullScene& s = Scene();
	const SSceneFrustum& f = s.driver->GetTerrainObjectFrustum();
	const base::SVector3D centre = s.driver->GetFrustumCentre();
	const float radius = s.driver->GetFrustumRadius();
	int visible = 0;
	for (auto _ : state) {
		visible = 0;
		for (const SSGPCullRecord& r : s.flat) {
			const base::SVector3D apart(r.centre.x - centre.x, r.centre.y - centre.y, r.centre.z - centre.z);
			const float reach = radius + r.radius;
			if (apart.x * apart.x + apart.y * apart.y + apart.z * apart.z >= reach * reach)
				continue;
			visible += SphereAndBox(f, r);
		}
		benchmark::DoNotOptimize(visible);
	}
	state.counters["visible"] = visible;
	state.SetItemsProcessed(state.iterations() * kGroups * kMembers);
}

}  // namespace

BENCHMARK(BM_DriverGroupCulling)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCullingLoop)->Unit(benchmark::kMicrosecond);
// The groups are to cost no more than testing every object on its own.
int main(int argc, char** argv)
{
	return benchratios::Main(argc, argv, "Culling: the plain loop over the group culling",
	                         {{"processor time: plain loop / group culling", "BM_PlainCullingLoop",
	                           "BM_DriverGroupCulling", benchratios::EValue::CpuTime, nullptr, 1.0, false}});
}
