// Frames of many copies of one prop (a minimal-frame .x model of kPropVertices
// vertices), each frame ending with glFinish so that the drawing counts:
// kCopies copies through the instanced mesh renderer (batches of 61 copies
// through shader constants), the same copies one by one through
// CMinimalFrame::Render and the scene renderer's opaque pass, and a plain
// OpenGL program drawing them with one glDrawElementsInstanced from
// per-instance matrix rows uploaded every frame; then kPooled copies drawn
// from the static mesh pool (one draw per page) against one draw per copy
// (CMinimalFrame::RenderImmediate). llvmpipe, EGL surfaceless, one thread
// unless LP_NUM_THREADS is set.
//
// On llvmpipe the rasteriser, not the draw call, is the cost of these frames,
// so the "EngineCpu" rows draw the same frames with the draws dropped at the
// OpenGL boundary (benchdevice::CDroppedDraws): their processor time per
// copy ("engine_cpu_per_copy") is the engine's work for a copy drawn, with
// the driver's state calls but none of its drawing.
// The program ends with the ratios of each way against one draw per copy.
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "bench/BenchDevice.h"
#include "bench/BenchRatios.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/odb/tests/TestODB.h"
#include "platform/gfx/Gfx.h"
#include "render/device/Brell3DHal.h"
#include "render/device/ImageHelper.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/device/tests/ImageFiles.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/InstancedMeshRenderer.h"
#include "render/scene/MinimalFrame.h"
#include "render/scene/ObjectXFile.h"
#include "render/scene/SceneRenderer.h"
#include "render/scene/StaticMeshPool.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kSize = 256;
constexpr int kCopies = 2000;
constexpr int kPooled = 5000;
constexpr int kSegments = 50;  // two rings of 50: 100 vertices
constexpr int kPropVertices = 2 * kSegments;
constexpr float kDistance = 10.0f;

// A file of the program's own folder (the model's file title is its
// object-definition key).
std::filesystem::path WriteText(const std::string& name, const std::string& text)
{
	const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("props_bench_" + std::to_string(getpid()));
	std::filesystem::create_directories(folder);
	std::ofstream(folder / name, std::ios::binary) << text;
	return folder / name;
}

// A tube of two rings (millimetres), its side as triangles, with normals
// and a texture "propbench".
std::string PropFile()
{
	std::string v, n, uv, faces;
	for (int ring = 0; ring < 2; ++ring)
		for (int s = 0; s < kSegments; ++s) {
			const float a = 6.2831853f * float(s) / kSegments;
			char line[128];
			std::snprintf(line, sizeof line, "%.1f;%.1f;%.1f;%s", 400 * std::cos(a), 800.0f * float(ring),
			              400 * std::sin(a), ring == 1 && s == kSegments - 1 ? ";" : ",");
			v += line;
			std::snprintf(line, sizeof line, "%.4f;0;%.4f;%s", std::cos(a), std::sin(a),
			              ring == 1 && s == kSegments - 1 ? ";" : ",");
			n += line;
			std::snprintf(line, sizeof line, "%.3f;%d;0;", float(s) / kSegments, ring);
			uv += line;
		}
	for (int s = 0; s < kSegments; ++s) {
		const int a = s, b = (s + 1) % kSegments, c = kSegments + b, d = kSegments + s;
		char line[96];
		std::snprintf(line, sizeof line, "3;%d,%d,%d;,3;%d,%d,%d;%s", a, d, c, a, c, b, s == kSegments - 1 ? ";" : ",");
		faces += line;
	}
	const int triangles = 2 * kSegments;
	return std::string("xof 0303txt 0032\n"
	                   "template TextureCoordSets { <9f6f8e64-43da-4f25-b0a8-709cf89e30c2> DWORD nVertices; DWORD "
	                   "nSets; array DWORD kind[nSets]; array Vector coords[nSets][nVertices]; }\n"
	                   "template MaterialList { <06594b1f-554f-43eb-8926-5fac6ecc196c> DWORD n; [...] }\n"
	                   "template MaterialV1 { <0afbec32-9b0b-4501-8094-c6a79d49291d> ColorRGBA face; FLOAT power; "
	                   "ColorRGB specular; ColorRGB emissive; FLOAT unused; DWORD a; DWORD b; DWORD nDiffuse; DWORD "
	                   "nReflection; DWORD nBump; array DWORD diffuseOp[nDiffuse]; array STRING "
	                   "diffuseTexture[nDiffuse]; array DWORD diffuseMapChannel[nDiffuse]; array DWORD "
	                   "reflectionOp[nReflection]; array STRING reflectionTexture[nReflection]; array DWORD "
	                   "reflectionMapChannel[nReflection]; array DWORD bumpOp[nBump]; array STRING bumpTexture[nBump]; "
	                   "array DWORD bumpMapChannel[nBump]; }\n"
	                   "Frame Tube { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\nMesh {\n") +
	       std::to_string(kPropVertices) + ";\n" + v + "\n" + std::to_string(triangles) + ";\n" + faces +
	       "\nMeshNormals {\n" + std::to_string(kPropVertices) + ";\n" + n + "\n0;;\n}\nTextureCoordSets {\n" +
	       std::to_string(kPropVertices) + ";1;2;" + uv +
	       "\n}\nMaterialList { 1;\n MaterialV1 { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; 0; 0; 0; 1;0;0; 1; \"propbench\"; 0; "
	       "}\n}\n}\n}\n";
}

// A 2 x 2 TGA of two colours.
std::string TextureFile()
{
	imagefiles::STga t;
	t.pixels = imagefiles::Bgra({0xFFC08040, 0xFF604020, 0xFF604020, 0xFFC08040});
	const std::vector<uint8_t> bytes = imagefiles::Tga(t);
	return std::string(bytes.begin(), bytes.end());
}

struct SScene
{
	IBrell3DHal* device = nullptr;
	CBrell3D* renderer = nullptr;
	IInstancedMeshRenderer* instanced = nullptr;
	gdb::T_CONFIG config = {};
	IBrell3DObject* handle = nullptr;
	CObjectXFile* prop = nullptr;
	std::vector<gdb::T_SGP3DOBJECT> copies;
	bool ready = false;
};

void AddContentEffect(IBrell3DHal* device, const char (&code)[5])
{
	auto* file = new base::CStdFile((std::string(KQ_SOURCE_DIR "/content/Effects/") + code + ".fx").c_str());
	device->AddEffect(MakeFourCC(code), -1, file);
	file->Release();
}

SScene& Scene()
{
	static SScene s;
	static ImageHelper images;  // before the renderer's texture manager
	if (s.ready)
		return s;
	s.device = benchdevice::Device(kSize);
	if (!s.device)
		return s;
	gdb::T_CONFIG& c = s.config;
	c.RenderOpaqueMesh = c.RenderXFile = c.RenderTree = 1;
	c.MinimalFrameModulo = 1;
	c.MinVertices = 32;
	c.TerrainObjectRenderDepth = 1000;
	c.InstancedMeshes.MaxBytesPerPool = kInstancedDefaultBytesPerPool;
	c.InstancedMeshes.MaxShaderConstants = kInstancedDefaultShaderConstants;
	c.InstancedMeshes.MinMeshesPerPool = kInstancedDefaultMinMeshesPerPool;
	c.InstancedMeshes.Enable = c.InstancedMeshes.Render = 1;
	c.MeshPool.enabled = c.MeshPool.render = c.MeshPool.minFrame = 1;
	base::blGlobal.pConfig = &c;
	base::pFrameworkConfig->bLoadXFilesOnDemand = 0;
	AddContentEffect(s.device, "d__m");
	AddContentEffect(s.device, "inme");
	AddContentEffect(s.device, "inml");
	SLight light = {};
	light.Type = 3;
	light.Diffuse = {1, 1, 1, 1};
	light.Ambient = {0.3f, 0.3f, 0.3f, 0};
	light.Direction[1] = -1.0f, light.Direction[2] = 0.5f;
	benchdevice::LitClipSpace(s.device, light);

	IBrell3D::CreateSingleton();
	s.renderer = static_cast<CBrell3D*>(IBrell3D::m_pSingleton);
	s.instanced = IInstancedMeshRenderer::createSingleton();
	s.instanced->SetConfig(c.InstancedMeshes);
	IStaticMeshPool::createSingleton();
	gdb::IGameDataBase::CreateSingleton();  // the object database keeps its keys there
	auto* odb = new odbtest::CTestODB;
	CObjectDataBase::m_pSingleton = odb;
	odbtest::LoadFile(*odb, "MeshInfo",
	                  WriteText("MeshInfo.xml", "<MeshInfo><_tube bMinimalFrame=\"TRUE\" fResistance=\"1\"/></MeshInfo>"));
	STextureDesc desc = {103, TP_MANAGED, 0, 0, 1, 0, "propbench"};
	IBrellTextureManager::m_pSingleton->AddTexture("propbench", &desc,
	                                               new base::CStdFile(WriteText("propbench.tga", TextureFile()).c_str()));
	IBrellMaterialManager* materials = nullptr;
	s.renderer->GetMaterialManager(&materials, 0);
	s.handle = new IBrell3DObject();
	auto* model = new base::CStdFile(WriteText("tube.x", PropFile()).c_str());
	s.handle->Load(model, materials);
	model->Release();
	s.prop = static_cast<CObjectXFile*>(s.handle->GetLoadedObject());
	// Copies on a grid over the screen, each a little turned.
	s.copies.resize(kPooled);
	for (int i = 0; i < kPooled; ++i) {
		gdb::T_SGP3DOBJECT& r = s.copies[size_t(i)];
		r.Scale = {1, 1, 1};
		r.opacity = 1.0f;
		s.prop->CreateInstance(&r);
		base::_SMatrix scale, turn, move, a;
		base::CBrell3DMath::SetScaleMatrix(scale, base::SVector3D(0.04f, 0.04f, 0.04f));
		base::CBrell3DMath::SetRotateXMatrix(turn, 0.3f + 0.01f * float(i));
		base::CBrell3DMath::SetTranslateMatrix(move, base::SVector3D(-0.95f + 1.9f * float(i % 50) / 50.0f,
		                                                             -0.95f + 1.9f * float((i / 50) % 45) / 45.0f, 0.5f));
		base::CBrell3DMath::MatrixMultiply(a, turn, scale);
		base::CBrell3DMath::MatrixMultiply(*s.prop->GetMatrixPtr(&r, base::MATRIX_WRITE), move, a);
		s.prop->Transform(&r);
	}
	s.ready = s.prop->GetInstancedObject() != nullptr;
	return s;
}

// Starts the frame and draws the function once, untimed. A row whose frame
// shows no pixel stops there with the message, before any timing, so that
// every repetition of it ends alike.
template <class F>
bool FirstFrameDraws(benchmark::State& state, SScene& s, F&& frame)
{
	benchdevice::StartFrame(s.device);
	frame(s);
	glFinish();
	if (benchdevice::LitPixels(s.device, kSize) > 0)
		return true;
	s.device->EndScene();
	s.device->Present(nullptr, nullptr);
	state.SkipWithError("the first frame shows no pixel: the row cannot draw");
	return false;
}

// How a row's frames reach the driver.
enum class EDraws
{
	Drawn,    // drawn to their end on llvmpipe
	Dropped,  // dropped at the OpenGL boundary: the engine's time alone
};

// Frames of the function on the back buffer; count copies a frame. The
// OpenGL calls and draws the device made per frame are shown beside the
// time: on llvmpipe a call costs little against the shading of the vertices
// and pixels, which every way of drawing shares. Drawn frames are each drawn
// to their end; dropped ones show the processor time per copy and the draws
// dropped per frame (the first frame is drawn, to show the row draws).
template <class F>
void TimedFrames(benchmark::State& state, int count, F&& frame, EDraws draws = EDraws::Drawn)
{
	SScene& s = Scene();
	if (!s.ready)
		return state.SkipWithError("no OpenGL device or the prop is not instanced");
	if (!FirstFrameDraws(state, s, frame))
		return;
	const gfx::SCounters before = gfx::Counters();
	const uint64_t droppedBefore = benchdevice::CDroppedDraws::Count();
	if (draws == EDraws::Drawn) {
		for (auto _ : state) {
			frame(s);
			glFinish();
		}
	} else {
		const benchdevice::CDroppedDraws dropped;
		for (auto _ : state)
			frame(s);
	}
	const gfx::SCounters after = gfx::Counters();
	const double frames = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
	state.counters["gl_calls"] = static_cast<double>(after.glCalls - before.glCalls) / frames;
	state.counters["gl_draws"] = static_cast<double>(after.draws - before.draws) / frames;
	state.SetItemsProcessed(state.iterations() * count);
	if (draws == EDraws::Drawn)
		return benchdevice::FinishFrame(state, s.device, kSize);
	state.counters["dropped_draws"] =
	    static_cast<double>(benchdevice::CDroppedDraws::Count() - droppedBefore) / frames;
	state.counters["engine_cpu_per_copy"] = benchmark::Counter(
	    static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	s.device->EndScene();
	s.device->Present(nullptr, nullptr);
}

// The frames of each way of drawing.
void InstancedFrame(SScene& s)
{
	for (int i = 0; i < kCopies; ++i)
		s.instanced->AddInstance(s.prop, &s.copies[size_t(i)], kDistance);
	s.instanced->Render(1);
}

void PerCopyFrame(SScene& s)
{
	for (int i = 0; i < kCopies; ++i)
		s.prop->GetMinimalFrame()->Render(kDistance, kDistance, s.copies[size_t(i)].InstanceID);
	s.renderer->RenderOpaque(0);
	s.renderer->RenderPreTransformedList();
	s.renderer->ResetRenderLists();
}

void PooledFrame(SScene&) { IStaticMeshPool::Instance()->Render(); }

void PerObjectFrame(SScene& s)
{
	for (int i = 0; i < kPooled; ++i)
		s.prop->GetMinimalFrame()->RenderImmediate(kDistance, s.copies[size_t(i)].InstanceID, true);
}

void InstancedRows(benchmark::State& state, EDraws draws)
{
	TimedFrames(state, kCopies, InstancedFrame, draws);
	if (Scene().ready)
		state.counters["draws"] = Scene().instanced->GetStats()[IInstancedMeshRenderer::STAT_DRAWCALLS];
}

// The copies are in the static mesh pool while its frames run.
void PooledRows(benchmark::State& state, EDraws draws)
{
	SScene& s = Scene();
	std::vector<uint32_t> handles(kPooled, 0);
	for (int i = 0; s.ready && i < kPooled; ++i)
		s.prop->AllocStaticMesh(&handles[size_t(i)], &s.copies[size_t(i)], kDistance);
	TimedFrames(state, kPooled, PooledFrame, draws);
	if (s.ready)
		state.counters["pages"] = IStaticMeshPool::Instance()->GetActivePageCount();
	for (uint32_t& handle : handles)
		s.prop->FreeStaticMesh(&handle);
}

void BM_InstancedRenderer(benchmark::State& state) { InstancedRows(state, EDraws::Drawn); }
void BM_MinimalFramePerCopy(benchmark::State& state) { TimedFrames(state, kCopies, PerCopyFrame); }

// The same copies from one plain program: the prop's vertices and indices in
// buffers of its own, three matrix rows per copy as instanced attributes.
void BM_RawInstancedGL(benchmark::State& state)
{
	SScene& s = Scene();
	if (!s.ready)
		return state.SkipWithError("no OpenGL device");
	const SMeshRenderData& mesh = s.prop->GetMinimalFrame()->GetMesh(0)->GetRenderData();
	const char* vertexSource =
	    "#version 330 core\n"
	    "layout(location = 0) in vec3 position; layout(location = 1) in vec3 normal; layout(location = 2) in vec2 uv;\n"
	    "layout(location = 3) in vec4 row0; layout(location = 4) in vec4 row1; layout(location = 5) in vec4 row2;\n"
	    "out vec2 vUV; out vec3 vNormal;\n"
	    "void main() { vec4 p = vec4(position, 1.0);\n"
	    "  gl_Position = vec4(dot(row0, p), -dot(row1, p), 2.0 * dot(row2, p) - 1.0, 1.0);\n"
	    "  vNormal = vec3(dot(row0.xyz, normal), dot(row1.xyz, normal), dot(row2.xyz, normal)); vUV = uv; }\n";
	const char* fragmentSource =
	    "#version 330 core\n"
	    "uniform sampler2D tex; uniform vec3 light; in vec2 vUV; in vec3 vNormal; out vec4 colour;\n"
	    "void main() { float l = max(dot(normalize(vNormal), -light), 0.0);\n"
	    "  colour = vec4(texture(tex, vUV).rgb * min(vec3(0.3) + vec3(l), vec3(1.0)), 1.0); }\n";
	const auto compile = [](GLenum stage, const char* source) {
		const GLuint shader = glCreateShader(stage);
		glShaderSource(shader, 1, &source, nullptr);
		glCompileShader(shader);
		return shader;
	};
	const GLuint program = glCreateProgram();
	glAttachShader(program, compile(GL_VERTEX_SHADER, vertexSource));
	glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragmentSource));
	glLinkProgram(program);
	// Every binding the row changes is put back at its end: the device keeps
	// its own record of what is bound and does not bind again what it
	// believes bound.
	GLint savedProgram = 0, savedArray = 0, savedVao = 0, savedSampler = 0, savedUnit = 0, savedTexture = 0;
	glGetIntegerv(GL_ACTIVE_TEXTURE, &savedUnit);
	glActiveTexture(GL_TEXTURE0);
	glGetIntegerv(GL_TEXTURE_BINDING_2D, &savedTexture);
	glGetIntegerv(GL_SAMPLER_BINDING, &savedSampler);
	glBindSampler(0, 0);  // the texture's own filters
	glGetIntegerv(GL_CURRENT_PROGRAM, &savedProgram);
	glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &savedArray);
	glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &savedVao);
	GLuint vao = 0, buffers[3] = {}, texture = 0;
	glGenVertexArrays(1, &vao);
	glBindVertexArray(vao);
	glGenBuffers(3, buffers);
	glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
	glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertexCount) * 48, mesh.systemVertices, GL_STATIC_DRAW);
	glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 48, nullptr);
	glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<const void*>(12));
	glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<const void*>(32));
	for (GLuint a = 0; a < 3; ++a)
		glEnableVertexAttribArray(a);
	glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
	glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.primitiveCount) * 6, mesh.systemIndices, GL_STATIC_DRAW);
	glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
	glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kCopies) * 48, nullptr, GL_STREAM_DRAW);
	for (GLuint a = 0; a < 3; ++a) {
		glVertexAttribPointer(3 + a, 4, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<const void*>(uintptr_t(16 * a)));
		glVertexAttribDivisor(3 + a, 1);
		glEnableVertexAttribArray(3 + a);
	}
	const uint32_t texels[4] = {0xFF4080C0, 0xFF204060, 0xFF204060, 0xFF4080C0};
	glGenTextures(1, &texture);
	glActiveTexture(GL_TEXTURE0);
	glBindTexture(GL_TEXTURE_2D, texture);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	GLint savedViewport[4] = {};
	glGetIntegerv(GL_VIEWPORT, savedViewport);
	glViewport(0, 0, kSize, kSize);  // the device sets its own at its next draw
	glUseProgram(program);
	glUniform1i(glGetUniformLocation(program, "tex"), 0);
	glUniform3f(glGetUniformLocation(program, "light"), 0.0f, -0.894f, 0.447f);
	std::vector<float> rows(size_t(kCopies) * 12);
	const auto frame = [&](SScene&) {
		// The rows of each copy's transposed matrix, as the instanced renderer
		// loads them.
		for (int i = 0; i < kCopies; ++i) {
			const base::_SMatrix* t = s.prop->GetMinimalFrame()->GetTransposedMatrixPtr(s.copies[size_t(i)].InstanceID);
			std::memcpy(&rows[size_t(i) * 12], t, 48);
		}
		glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
		glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(rows.size() * sizeof(float)), rows.data());
		glDrawElementsInstanced(GL_TRIANGLES, GLsizei(mesh.primitiveCount * 3), GL_UNSIGNED_SHORT, nullptr, kCopies);
	};
	const bool draws = FirstFrameDraws(state, s, frame);
	for (auto _ : state) {
		frame(s);
		glFinish();
	}
	glBindVertexArray(GLuint(savedVao));
	glBindBuffer(GL_ARRAY_BUFFER, GLuint(savedArray));
	glUseProgram(GLuint(savedProgram));
	glBindSampler(0, GLuint(savedSampler));
	glBindTexture(GL_TEXTURE_2D, GLuint(savedTexture));
	glActiveTexture(GLenum(savedUnit));
	glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
	glDeleteTextures(1, &texture);
	glDeleteBuffers(3, buffers);
	glDeleteVertexArrays(1, &vao);
	glDeleteProgram(program);
	if (!draws)
		return;
	benchdevice::FinishFrame(state, s.device, kSize);
	state.SetItemsProcessed(state.iterations() * kCopies);
}

void BM_StaticMeshPool(benchmark::State& state) { PooledRows(state, EDraws::Drawn); }
void BM_PerObjectDraws(benchmark::State& state) { TimedFrames(state, kPooled, PerObjectFrame); }

void BM_EngineCpu_InstancedRenderer(benchmark::State& state) { InstancedRows(state, EDraws::Dropped); }
void BM_EngineCpu_MinimalFramePerCopy(benchmark::State& state)
{
	TimedFrames(state, kCopies, PerCopyFrame, EDraws::Dropped);
}
void BM_EngineCpu_StaticMeshPool(benchmark::State& state) { PooledRows(state, EDraws::Dropped); }
void BM_EngineCpu_PerObjectDraws(benchmark::State& state)
{
	TimedFrames(state, kPooled, PerObjectFrame, EDraws::Dropped);
}

}  // namespace

BENCHMARK(BM_InstancedRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimalFramePerCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawInstancedGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticMeshPool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerObjectDraws)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineCpu_InstancedRenderer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineCpu_MinimalFramePerCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineCpu_StaticMeshPool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineCpu_PerObjectDraws)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
	using benchratios::EValue;
	return benchratios::Main(
	    argc, argv, "Props: one draw per copy over each way; the instanced renderer over a plain draw",
	    {
	        {"engine CPU per copy: per-copy / instanced", "BM_EngineCpu_MinimalFramePerCopy",
	         "BM_EngineCpu_InstancedRenderer", EValue::Counter, "engine_cpu_per_copy", 3.0, false},
	        {"engine CPU per copy: per-object / pooled", "BM_EngineCpu_PerObjectDraws", "BM_EngineCpu_StaticMeshPool",
	         EValue::Counter, "engine_cpu_per_copy", 3.0, false},
	        {"llvmpipe frame: per-copy / instanced", "BM_MinimalFramePerCopy", "BM_InstancedRenderer", EValue::RealTime,
	         nullptr, 3.0, false},
	        {"llvmpipe frame: per-object / pooled", "BM_PerObjectDraws", "BM_StaticMeshPool", EValue::RealTime,
	         nullptr, 3.0, false},
	        {"llvmpipe frame: instanced / one plain instanced draw", "BM_InstancedRenderer", "BM_RawInstancedGL",
	         EValue::RealTime, nullptr, 2.0, true},
	    });
}
