// The instanced mesh renderer on the recording device: the slots a model
// gets, the LOD a distance selects, the batches and constants of a frame,
// the models it declines and the clamped settings.
#include "render/scene/InstancedMeshRenderer.h"

#include "base/tests/AssertWatch.h"
#include "base/tests/LogWatch.h"
#include "render/scene/MinimalFrame.h"
#include "render/scene/tests/XObjectFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace xfixture;
using xobject::THandle;

// A quad mesh of the LOD band (LODMIN, LODMAX, LODFADEOUT as texts).
std::string QuadLOD(const char* lodMin, const char* lodMax, const char* fadeOut)
{
	return Mesh(Quad(), QuadFaces(),
	            Normals(std::vector<SV>(4, {0, 0, 1})) +
	                Properties({{"LODMIN", lodMin}, {"LODMAX", lodMax}, {"LODFADEOUT", fadeOut}}));
}

// A mesh of n vertices on a line, every three of them a triangle.
std::string LongMesh(int n, const char* lodMax)
{
	std::vector<SV> vertices;
	std::vector<std::vector<int>> faces;
	for (int i = 0; i < n; ++i)
		vertices.push_back({float(i), float(i % 3), 0});
	for (int i = 0; i + 2 < n; i += 3)
		faces.push_back({i, i + 1, i + 2});
	return Mesh(vertices, faces, Properties({{"LODMIN", "0"}, {"LODMAX", lodMax}}));
}

class InstancedMeshes : public xobject::XObject
{
protected:
	void SetUp() override
	{
		XObject::SetUp();
		device->maxVertexShaderConstants = 256;
		config.RenderTree = 1;
		config.InstancedMeshes.MaxBytesPerPool = kInstancedDefaultBytesPerPool;
		config.InstancedMeshes.MaxShaderConstants = kInstancedDefaultShaderConstants;
		config.InstancedMeshes.MinMeshesPerPool = kInstancedDefaultMinMeshesPerPool;
		config.InstancedMeshes.Enable = 1;
		config.InstancedMeshes.Render = 1;
		instanced = IInstancedMeshRenderer::createSingleton();
		ASSERT_NE(instanced, nullptr);
		instanced->SetConfig(config.InstancedMeshes);
		MeshInfo("<MeshInfo><_prop bMinimalFrame=\"TRUE\" fResistance=\"1\"/><_bands bMinimalFrame=\"TRUE\" "
		         "fResistance=\"1\"/><_big bMinimalFrame=\"TRUE\" fResistance=\"1\"/><_flat bMinimalFrame=\"TRUE\" "
		         "fResistance=\"1\"/></MeshInfo>");
	}
	void TearDown() override
	{
		copies.clear();
		handles.clear();
		IInstancedMeshRenderer::deleteSingleton();
		XObject::TearDown();
	}
	CObjectXFile* Prop(const char* name, const std::string& body)
	{
		handles.push_back(Load(name, Frame("Body", body)));
		return X(handles.back());
	}
	// A copy of the model placed at x.
	gdb::T_SGP3DOBJECT& Copy(CObjectXFile* x, float at)
	{
		copies.push_back(std::make_unique<gdb::T_SGP3DOBJECT>());
		gdb::T_SGP3DOBJECT& r = *copies.back();
		r.Scale = {1, 1, 1};
		r.opacity = 1.0f;
		x->CreateInstance(&r);
		*x->GetMatrixPtr(&r, base::MATRIX_WRITE) = scenetest::Translation(at, 0, 0);
		x->Transform(&r);
		return r;
	}
	static uint32_t Code(IBrellMaterial* m) { return m ? m->GetDescPtr()->entries[0].effectCode : 0; }

	IInstancedMeshRenderer* instanced = nullptr;
	std::vector<THandle> handles;
	std::vector<std::unique_ptr<gdb::T_SGP3DOBJECT>> copies;
};

TEST_F(InstancedMeshes, SixtyTwoCopiesOfASixtyOneSlotModelTakeTwoDrawsWithTheirConstants)
{
	CObjectXFile* prop = Prop("prop.x", QuadLOD("0", "100", "100"));
	const SInstancedObject* record = prop->GetInstancedObject();
	ASSERT_NE(record, nullptr);
	EXPECT_EQ(record->slotCount, 61u);  // (256 - 12) / 4
	EXPECT_EQ(record->lods[0].vertexCount, 61u * 4);
	ASSERT_EQ(instanced->GetPoolCount(), 1);
	// Every slot's vertices carry its first register.
	const std::vector<uint8_t>& vertices = scenetest::BufferBytes(instanced->GetPool(0)->GetVertexBuffer());
	for (uint32_t slot : {0u, 1u, 60u}) {
		float reg = 0;
		std::memcpy(&reg, vertices.data() + (slot * 4 + 3) * kInstancedVertexBytes + 32, 4);
		EXPECT_EQ(reg, float(kInstancedFirstRegister + 4 * slot)) << slot;
	}

	for (int i = 0; i < 62; ++i)
		ASSERT_TRUE(instanced->AddInstance(prop, &Copy(prop, float(i)), 10));
	device->draws.clear();
	device->shaderConstants.clear();
	EXPECT_TRUE(instanced->Render(1));
	ASSERT_EQ(device->draws.size(), 2u);
	EXPECT_EQ(device->draws[0].vertices, 61u * 4);
	EXPECT_EQ(device->draws[0].primitives, 61u * 2);
	EXPECT_EQ(device->draws[1].vertices, 4u);
	EXPECT_EQ(device->draws[1].primitives, 2u);
	EXPECT_EQ(device->draws[0].vertexBuffer, instanced->GetPool(0)->GetVertexBuffer());
	EXPECT_EQ(Code(device->draws[0].material), MakeFourCC("inme"));
	// Per copy three matrix rows, then its alpha; the 62nd starts again at
	// the first register.
	ASSERT_EQ(device->shaderConstants.size(), 2u * 62);
	const auto& second = device->shaderConstants[2];
	EXPECT_EQ(second.first, kInstancedFirstRegister + 4);
	EXPECT_EQ(second.second.size(), 12u);
	EXPECT_EQ(second.second[3], 1.0f);  // the transposed matrix's first row ends in x
	EXPECT_EQ(device->shaderConstants[3].first, kInstancedFirstRegister + 7);
	EXPECT_EQ(device->shaderConstants[3].second[0], 1.0f);
	EXPECT_EQ(device->shaderConstants[2 * 61].first, kInstancedFirstRegister);
	EXPECT_EQ(device->shaderConstants[2 * 61].second[3], 61.0f);

	const uint32_t* stats = instanced->GetStats();
	EXPECT_EQ(stats[IInstancedMeshRenderer::STAT_MESHES], 62u);
	EXPECT_EQ(stats[IInstancedMeshRenderer::STAT_VERTICES], 62u * 4);
	EXPECT_EQ(stats[IInstancedMeshRenderer::STAT_DRAWCALLS], 2u);
	EXPECT_EQ(stats[IInstancedMeshRenderer::STAT_TEXTURES], 1u);
	EXPECT_EQ(stats[IInstancedMeshRenderer::STAT_VERTEXBUFFERS], 1u);

	// The queue was emptied; with Render off the constants are loaded and the
	// draws counted, none issued.
	device->draws.clear();
	EXPECT_TRUE(instanced->Render(1));
	EXPECT_TRUE(device->draws.empty());
	config.InstancedMeshes.Render = 0;
	for (int i = 0; i < 62; ++i)
		instanced->AddInstance(prop, copies[size_t(i)].get(), 10);
	device->shaderConstants.clear();
	instanced->Render(1);
	EXPECT_TRUE(device->draws.empty());
	EXPECT_EQ(device->shaderConstants.size(), 2u * 62);
	EXPECT_EQ(instanced->GetStats()[IInstancedMeshRenderer::STAT_DRAWCALLS], 2u);
	EXPECT_EQ(instanced->GetStats()[IInstancedMeshRenderer::STAT_MESHES], 62u);
}

TEST_F(InstancedMeshes, TheDistanceSelectsTheFirstLODThatHoldsIt)
{
	// LOD 0..50 of more vertices than a slot takes, 50..100 fading out from
	// 80, 100..200 opaque to its end.
	CObjectXFile* bands =
	    Prop("bands.x", LongMesh(1001, "50") + Frame("Mid", QuadLOD("50", "100", "80")) +
	                        Frame("Far", QuadLOD("100", "200", "200")));
	const SInstancedObject* record = bands->GetInstancedObject();
	ASSERT_NE(record, nullptr);
	ASSERT_EQ(record->lodCount, 3u);
	for (uint32_t i = 0; i < record->lodCount; ++i)
		EXPECT_EQ(record->lods[i].vertexCount == 0, record->lods[i].lodMin == 0.0f) << i;
	const struct
	{
		float distance;
		bool queued;
		float alpha;
		uint32_t effect;
	} rows[] = {
	    {10, false, 0, 0},                         // only the long LOD is in band
	    {50, true, 1.0f, MakeFourCC("inml")},      // the long LOD draws nothing; the next holds 50
	    {90, true, 0.5f, MakeFourCC("inml")},      // halfway through the fade-out
	    {100, true, 0.0f, MakeFourCC("inml")},     // a band's maximum is its own
	    {150, true, 1.0f, MakeFourCC("inme")},     // fade-out start at the maximum: opaque
	    {200.5f, false, 0, 0},                     // beyond the last LOD
	};
	for (const auto& row : rows) {
		gdb::T_SGP3DOBJECT& copy = Copy(bands, 0);
		EXPECT_EQ(instanced->AddInstance(bands, &copy, row.distance), row.queued) << row.distance;
		device->draws.clear();
		device->shaderConstants.clear();
		instanced->Render(1);
		ASSERT_EQ(device->draws.size(), row.queued ? 1u : 0u) << row.distance;
		if (!row.queued)
			continue;
		EXPECT_EQ(Code(device->draws[0].material), row.effect) << row.distance;
		EXPECT_FLOAT_EQ(device->shaderConstants[1].second[0], row.alpha) << row.distance;
	}
}

TEST_F(InstancedMeshes, ModelsThatNoPoolTakesDrawThroughTheirMinimalFrame)
{
	const struct
	{
		const char* name;
		std::string body;
		const char* report;
	} rows[] = {
	    // No LOD of at most 1000 vertices: no pool is made for it.
	    {"big.x", LongMesh(1001, "1000"), nullptr},
	    // Meshes without triangles divide nothing.
	    {"flat.x", Mesh(Quad(), {}), "Mesh has too many vertices !"},
	};
	for (const auto& row : rows) {
		CAssertWatch watch;
		CObjectXFile* x = Prop(row.name, row.body);
		EXPECT_EQ(x->GetInstancedObject(), nullptr) << row.name;
		EXPECT_EQ(instanced->GetPoolCount(), 0) << row.name;
		if (row.report) {
			EXPECT_TRUE(watch.Contains(row.report)) << row.name << ": " << watch.Last();
		}
		EXPECT_FALSE(instanced->AddInstance(x, &Copy(x, 0), 10)) << row.name;
	}
	// Too few shader constants for MinMeshesPerPool slots: no pool, silently.
	device->maxVertexShaderConstants = 36;  // 9 copies of four registers
	CAssertWatch watch;
	CObjectXFile* prop = Prop("prop.x", QuadLOD("0", "100", "100"));
	EXPECT_EQ(prop->GetInstancedObject(), nullptr);
	EXPECT_EQ(watch.Raised(), 0u) << watch.Last();
}

TEST_F(InstancedMeshes, TheObjectOffersOnlyOpaqueUndamagedCopies)
{
	config.MinVertices = 32;  // the quad's own draw goes to the pre-transformed list
	CObjectXFile* prop = Prop("prop.x", QuadLOD("0", "100", "100"));
	ASSERT_NE(prop->GetInstancedObject(), nullptr);
	const struct
	{
		const char* what;
		float opacity;
		int damage;
		uint8_t enable;
		bool instanced;
	} rows[] = {
	    {"opaque", 1.0f, 0, 1, true},
	    {"half transparent", 0.5f, 0, 1, false},
	    {"damaged", 1.0f, 1, 1, false},
	    {"instancing off", 1.0f, 0, 0, false},
	};
	for (const auto& row : rows) {
		config.InstancedMeshes.Enable = row.enable;
		gdb::T_SGP3DOBJECT& copy = Copy(prop, 0);
		copy.opacity = row.opacity;
		prop->SetDamageLevel(copy.InstanceID, row.damage);
		Queued();
		prop->Render(10, 10, &copy);
		const int own = Queued();
		device->draws.clear();
		instanced->Render(1);
		EXPECT_EQ(device->draws.size(), row.instanced ? 1u : 0u) << row.what;
		// A damaged copy shows its own level's meshes: none here.
		EXPECT_EQ(own, row.instanced || row.damage ? 0 : 1) << row.what;
	}
}

TEST_F(InstancedMeshes, AModelThatGoesLeavesNoCopyBehind)
{
	CObjectXFile* prop = Prop("prop.x", QuadLOD("0", "100", "100"));
	ASSERT_TRUE(instanced->AddInstance(prop, &Copy(prop, 0), 10));
	copies.clear();
	handles.clear();  // the model goes with a copy queued
	device->draws.clear();
	EXPECT_TRUE(instanced->Render(1));
	EXPECT_TRUE(device->draws.empty());
	// Its vertices stay; a new model goes into the same pool after them.
	CObjectXFile* again = Prop("prop.x", QuadLOD("0", "100", "100"));
	ASSERT_NE(again->GetInstancedObject(), nullptr);
	EXPECT_EQ(instanced->GetPoolCount(), 1);
	EXPECT_EQ(again->GetInstancedObject()->firstVertex, 61u * 4);

	// Rebuild writes the registered models into new pools.
	base::blGlobal.m_iResetMask |= base::SGlobal::EModule_InstancedMeshes;
	instanced->Rebuild();
	EXPECT_EQ(base::blGlobal.m_iResetMask & base::SGlobal::EModule_InstancedMeshes, 0u);
	ASSERT_NE(again->GetInstancedObject(), nullptr);
	EXPECT_EQ(again->GetInstancedObject()->firstVertex, 0u);
}

TEST_F(InstancedMeshes, OutOfRangeSettingsAreClampedWithOneWarning)
{
	const struct
	{
		uint32_t bytes;
		uint16_t constants;
		uint8_t minimum;
		SInstancedSettings expected;
	} rows[] = {
	    {2097152, 256, 10, {2097152, 256, 10}},
	    {kInstancedMaxBytesPerPool + 36, 256, 10, {kInstancedMaxBytesPerPool, 256, 10}},  // 16-bit indices
	    {2097152, 11, 10, {2097152, 12, 10}},    // below the first register
	    {2097152, 1000, 10, {2097152, 256, 10}},  // past the device's
	    {2097152, 256, 0, {2097152, 256, 1}},
	};
	{
		CLogWatch log;
		for (const auto& row : rows) {
			gdb::T_INSTANCEDMESHES record{};
			record.MaxBytesPerPool = row.bytes;
			record.MaxShaderConstants = row.constants;
			record.MinMeshesPerPool = row.minimum;
			EXPECT_TRUE(instanced->SetConfig(record));
			const SInstancedSettings& s = instanced->GetSettings();
			EXPECT_EQ(s.maxBytesPerPool, row.expected.maxBytesPerPool) << row.bytes;
			EXPECT_EQ(s.maxShaderConstants, row.expected.maxShaderConstants) << row.constants;
			EXPECT_EQ(s.minMeshesPerPool, row.expected.minMeshesPerPool) << int(row.minimum);
		}
		EXPECT_EQ(log.Count("out of range"), 1);
	}

	// The clamped pool keeps its indices within 16 bits.
	gdb::T_INSTANCEDMESHES huge{};
	huge.MaxBytesPerPool = 0xFFFFFFFFu;
	huge.MaxShaderConstants = 256;
	huge.MinMeshesPerPool = 10;
	instanced->SetConfig(huge);
	Prop("prop.x", QuadLOD("0", "100", "100"));
	ASSERT_EQ(instanced->GetPoolCount(), 1);
	EXPECT_EQ(instanced->GetPool(0)->GetMaxVertices(), kInstancedMaxPoolVertices);
}

}  // namespace
